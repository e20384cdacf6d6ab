#pragma once
// The chat core tests' rig: nodes that log what is done to them, and the
// chat's debug output captured while a capture lives. GUI thread.

#include <utility>

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "ChatLog.h"
#include "AbstractNode.h"
#include "Jid.h"
#include "WidgetTestSupport.h"  // prints a QString as its text

namespace ChatCoreTest {

// A waiting event or any other node: logs "activate <name>" and
// "release <name>" to the shared log.
class LoggedNode final : public AbstractNode
{
public:
    LoggedNode(QString name, int priority, const QString& jid, bool leaf, QStringList* log)
        : m_name(std::move(name)), m_priority(priority), m_jid(jid), m_hasJid(!jid.isEmpty()), m_leaf(leaf),
          m_log(log)
    {
    }

    void release() override
    {
        if (m_log != nullptr)
            *m_log << QStringLiteral("release ") + m_name;
        delete this;
    }
    QString name() override { return m_name; }
    bool isLeaf() override { return m_leaf; }
    int sortPriority() override { return m_priority; }
    const Jid* jid() override { return m_hasJid ? &m_jid : nullptr; }
    QList<QAction*> actions() override { return m_actions; }
    QAction* defaultAction() override { return m_default; }
    void activate() override
    {
        if (m_log != nullptr)
            *m_log << QStringLiteral("activate ") + m_name;
    }

    QList<QAction*> m_actions;
    QAction* m_default = nullptr;

private:
    QString m_name;
    int m_priority;
    Jid m_jid;
    bool m_hasJid;
    bool m_leaf;
    QStringList* m_log;
};

// The "drovane.chat" lines written while it lives (one at a time).
class ChatLogCapture
{
public:
    ChatLogCapture()
    {
        current() = this;
        // Off by default, as in a user's run; what a test reads is on.
        m_debugWasOn = chatLog().isDebugEnabled();
        const_cast<QLoggingCategory&>(chatLog()).setEnabled(QtDebugMsg, true);
        m_previous = qInstallMessageHandler(&ChatLogCapture::handler);
    }
    ~ChatLogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
        const_cast<QLoggingCategory&>(chatLog()).setEnabled(QtDebugMsg, m_debugWasOn);
    }
    ChatLogCapture(const ChatLogCapture&) = delete;
    ChatLogCapture& operator=(const ChatLogCapture&) = delete;

    const QStringList& lines() const { return m_lines; }
    bool contains(const QString& needle) const
    {
        for (const QString& line : m_lines)
            if (line.contains(needle))
                return true;
        return false;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (current() != nullptr && context.category != nullptr && qstrcmp(context.category, "drovane.chat") == 0)
            current()->m_lines << message;
    }
    static ChatLogCapture*& current()
    {
        static ChatLogCapture* capture = nullptr;
        return capture;
    }

    QtMessageHandler m_previous = nullptr;
    bool m_debugWasOn = false;
    QStringList m_lines;
};

} // namespace ChatCoreTest
