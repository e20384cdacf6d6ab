#pragma once
// The chat main window as the core's tests need it: an IUser that records
// what is sent and registered, offers the plug-ins a test gives it, with a
// slotOptions that counts its calls.
// IUser::instance points at it while it lives. GUI thread.

#include <memory>

#include <QDir>
#include <QHash>
#include <QList>
#include <QWidget>

#include "IUser.h"
#include "Jid.h"
#include "PresenceInfo.h"
#include "XmlStanza.h"

namespace ChatCoreTest {

class ChatFakeUser final : public QWidget, public IUser
{
    Q_OBJECT
    Q_INTERFACES(IUser)

public:
    explicit ChatFakeUser(const QString& jid = QStringLiteral("alice_example@example.test/Desk"))
        : m_jid(jid), m_previous(IUser::instance)
    {
        setObjectName(QStringLiteral("test-user"));
        IUser::instance = this;
    }
    ~ChatFakeUser() override { IUser::instance = m_previous; }

    // A session's presence (show online), or none.
    void startSession() { m_presence = std::make_unique<PresenceInfo>(); }

    QWidget* widget() override { return this; }
    const Jid& jid() override { return m_jid; }
    ISocket* socket() override { return nullptr; }
    QString displayName() override { return userDisplayName(m_jid.node()); }
    IRoster* roster() override { return nullptr; }
    PresenceInfo* presence() override { return m_presence.get(); }
    void sendPresence() override { ++presencesSent; }
    QObject* plugin(const QString& uuid) override { return plugins.value(uuid); }
    void playChatSound() override {}
    QString language() override { return QString(); }
    QDir configDir() override { return QDir(); }
    QDir dataDir() override { return QDir(); }
    void registerUriHandler(const QString& action, QObject* handler) override { uriHandlers.insert(action, handler); }
    void addTab(INode*) override {}
    void addRosterNode(INode*) override {}
    void insertMenuAction(QAction*) override {}
    void sendStanza(const XmlStanza& stanza) override { sent << stanza; }
    void sendIq(const XmlStanza&, QObject*, const char*) override {}
    void addEvent(INode*) override {}
    void openedConversation(IConversation*) override {}
    QString chatDomain() override { return m_jid.domain(); }
    QString domainTag() override { return QStringLiteral("_example"); }

    int presencesSent = 0;
    int optionsCalls = 0;
    QList<XmlStanza> sent;
    QHash<QString, QObject*> uriHandlers;
    QHash<QString, QObject*> plugins;  // by UUID text, not owned

public slots:
    void slotOptions() { ++optionsCalls; }

private:
    Jid m_jid;
    std::unique_ptr<PresenceInfo> m_presence;
    IUser* m_previous;
};

} // namespace ChatCoreTest
