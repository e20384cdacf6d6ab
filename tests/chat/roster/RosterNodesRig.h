#pragma once
// The roster's nodes as the user sees them: the real roster plug-in signed
// in for a user whose roster tree is a NodeTreeModel under a fatal
// QAbstractItemModelTester, with what the plug-in sends recorded, and a
// file-transfer plug-in that records the files handed to it. GUI thread.

#include <QAbstractItemModelTester>
#include <QDir>
#include <QDomDocument>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTreeView>

#include "IFileTransfer.h"
#include "IUser.h"
#include "Jid.h"
#include "NodeTreeItem.h"
#include "NodeTreeModel.h"
#include "PresenceInfo.h"
#include "XmlStanza.h"

namespace RosterNodes_test {

class TreeUser final : public QObject, public IUser
{
    Q_OBJECT
    Q_INTERFACES(IUser)

public:
    TreeUser()
        : model(new NodeTreeModel(&view)), tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal),
          m_jid(QStringLiteral("alice_example@example.test/Desk")), m_previous(IUser::instance)
    {
        view.setModel(model);
        IUser::instance = this;
    }
    ~TreeUser() override { IUser::instance = m_previous; }
    Q_DISABLE_COPY_MOVE(TreeUser)

    void activate() { emit sessionActivated(); }

    QWidget* widget() override { return &view; }
    const Jid& jid() override { return m_jid; }
    ISocket* socket() override { return nullptr; }
    QString displayName() override { return userDisplayName(m_jid.node()); }
    IRoster* roster() override { return nullptr; }
    PresenceInfo* presence() override { return &m_presence; }
    void sendPresence() override {}
    QObject* plugin(const QString& uuid) override { return plugins.value(uuid); }
    void playChatSound() override {}
    QString language() override { return QString(); }
    QDir configDir() override { return QDir(); }
    QDir dataDir() override { return QDir(); }
    void registerUriHandler(const QString&, QObject*) override {}
    void addTab(INode*) override {}
    void addRosterNode(INode* node) override { model->rootItem()->addChild(node); }
    void insertMenuAction(QAction*) override {}
    void sendStanza(const XmlStanza& stanza) override { sent << stanza; }
    void sendIq(const XmlStanza& iq, QObject*, const char*) override { sent << iq; }
    void addEvent(INode* event) override { events << event; }
    void openedConversation(IConversation*) override {}
    QString chatDomain() override { return m_jid.domain(); }
    QString domainTag() override { return QStringLiteral("_example"); }

    QTreeView view;
    NodeTreeModel* model;  // the view's
    QAbstractItemModelTester tester;
    QList<XmlStanza> sent;
    QList<INode*> events;              // not owned: the test hands them on
    QHash<QString, QObject*> plugins;  // by UUID text, not owned

signals:
    void sessionActivated();
    void sessionDeactivated();
    void sessionEnded();
    void presenceChanged();

private:
    Jid m_jid;
    PresenceInfo m_presence;
    IUser* m_previous;
};

class RecordingFileTransfer final : public QObject, public IFileTransfer
{
    Q_OBJECT
    Q_INTERFACES(IFileTransfer)

public:
    void sendFile(const Jid& jid, const QString& path) override
    {
        files << jid.toString(false) + QLatin1Char(' ') + QDir(base).relativeFilePath(path);
    }

    QString base;  // paths are recorded relative to it
    QStringList files;
};

} // namespace RosterNodes_test
