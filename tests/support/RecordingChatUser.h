#pragma once
// The chat main window as the roster's tests need it, without a server: an
// IUser that records every stanza and iq it is asked to send, shows roster
// nodes in a NodeTreeModel of its own, queues events in EventQueue::instance()
// with the window's blinking calls, offers the plug-ins a test gives it, and
// lets a test deliver stanzas and iq replies and drive the session signals.
// IUser::instance points at it while it lives; the roster plug-in is
// detached from it before its tree goes. GUI thread only.
//
//   RecordingChatUser user;
//   RosterPlugin::instance()->initialize(&user, &config);
//   user.activate(QStringLiteral("<query xmlns='jabber:iq:roster'>...</query>"));
//   user.deliver(QStringLiteral("<presence from='bob@example.test/pc'/>"));
//   user.sent;  // what went out

#include <memory>

#include <QByteArray>
#include <QDir>
#include <QDomDocument>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QTreeView>
#include <QWidget>

#include "EventQueue.h"
#include "INode.h"
#include "IUser.h"
#include "Jid.h"
#include "NodeTreeItem.h"
#include "NodeTreeModel.h"
#include "NodeTreeWidget.h"
#include "PresenceInfo.h"
#include "RosterPlugin.h"
#include "XmlStanza.h"

class RecordingChatUser final : public QWidget, public IUser
{
    Q_OBJECT
    Q_INTERFACES(IUser)

public:
    struct SentIq
    {
        XmlStanza iq;
        QPointer<QObject> receiver;
        QByteArray slot;  // the SLOT() text
    };

    // paneTree: the nodes go into the roster pane's own tree widget, in
    // place of a plain view (for what the pane's painting costs).
    explicit RecordingChatUser(const QString& jid = QStringLiteral("alice_example@example.test/Desk"),
                               bool paneTree = false)
        : m_jid(jid), m_previous(IUser::instance), m_view(paneTree ? new NodeTreeWidget(this) : new QTreeView(this)),
          m_model(paneTree ? static_cast<NodeTreeWidget*>(m_view)->nodeModel() : new NodeTreeModel(m_view))
    {
        setObjectName(QStringLiteral("recording-user"));
        m_view->setModel(m_model);
        IUser::instance = this;
        connect(EventQueue::instance(), &EventQueue::queueEmpty, this,
                [](const Jid& address) { RosterPlugin::instance()->stopBlink(address); });
    }

    ~RecordingChatUser() override
    {
        RosterPlugin::instance()->detachUser(this);
        EventQueue::instance()->clear();
        if (IUser::instance == this)
            IUser::instance = m_previous;
    }

    NodeTreeModel* model() const { return m_model; }
    QTreeView* view() const { return m_view; }

    // The text parsed into a stanza; a null stanza when it is no XML.
    static XmlStanza stanza(const QString& xml)
    {
        QDomDocument document;
        if (!document.setContent(xml, true))
            return XmlStanza();
        return XmlStanza(document);
    }

    // As the main window's routing ends: the plug-ins' hook, then the roster.
    bool deliver(const XmlStanza& incoming)
    {
        bool handled = false;
        emit stanzaReceived(incoming, handled);
        return handled || RosterPlugin::instance()->handleStanza(incoming);
    }
    bool deliver(const QString& xml) { return deliver(stanza(xml)); }

    // Hands the reply to the receiver of the sent iq at index; false when
    // there is none or the receiver went.
    bool replyToIq(int index, const XmlStanza& reply)
    {
        if (index < 0 || index >= iqs.size() || iqs.at(index).receiver == nullptr)
            return false;
        QByteArray name = iqs.at(index).slot.mid(1);
        name.truncate(name.indexOf('('));
        return QMetaObject::invokeMethod(iqs.at(index).receiver, name.constData(), Q_ARG(XmlStanza, reply));
    }

    // The login's roster result, then the activation.
    void activate(const QString& rosterQuery = QString())
    {
        if (!m_presence)
            m_presence = std::make_unique<PresenceInfo>();
        if (!rosterQuery.isEmpty()) {
            QDomDocument document;
            document.setContent(rosterQuery, true);
            RosterPlugin::instance()->loadRoster(document.documentElement());
        }
        emit sessionActivated();
    }
    void deactivate() { emit sessionDeactivated(); }
    void end()
    {
        EventQueue::instance()->clear();
        m_presence.reset();
        emit sessionEnded();
    }
    void setShow(int show)
    {
        if (!m_presence)
            m_presence = std::make_unique<PresenceInfo>();
        m_presence->show = show;
        emit presenceChanged();
    }
    void setDataDir(const QDir& dir) { m_dataDir = dir; }

    QWidget* widget() override { return this; }
    const Jid& jid() override { return m_jid; }
    ISocket* socket() override { return connection; }
    QString displayName() override { return userDisplayName(m_jid.node()); }
    IRoster* roster() override { return RosterPlugin::instance(); }
    PresenceInfo* presence() override { return m_presence.get(); }
    void sendPresence() override { ++presencesSent; }
    QObject* plugin(const QString& uuid) override { return plugins.value(uuid); }
    void playChatSound() override { ++chatSounds; }
    QString language() override { return QString(); }
    QDir configDir() override { return m_dataDir; }
    QDir dataDir() override { return m_dataDir; }
    void registerUriHandler(const QString& action, QObject* handler) override { uriHandlers.insert(action, handler); }
    void addTab(INode* node) override { m_model->rootItem()->addChild(node); }
    void addRosterNode(INode* node) override { m_model->rootItem()->addChild(node); }
    void insertMenuAction(QAction* action) override { menuActions << action; }
    void sendStanza(const XmlStanza& outgoing) override { sent << outgoing; }
    void sendIq(const XmlStanza& iq, QObject* receiver, const char* slot) override
    {
        iqs.append({iq, receiver, QByteArray(slot)});
    }
    // As the main window: queued, and the address blinks with its icon.
    void addEvent(INode* event) override
    {
        if (event == nullptr)
            return;
        ++eventsAdded;
        const Jid* address = event->jid();
        const Jid copy = address != nullptr ? *address : Jid();
        const QIcon icon = event->icon();
        EventQueue::instance()->addEvent(event);
        if (copy.isValid())
            RosterPlugin::instance()->startBlink(copy, icon);
    }
    void openedConversation(IConversation*) override { ++conversationsOpened; }
    QString chatDomain() override { return m_jid.domain(); }
    QString domainTag() override { return QStringLiteral("_example"); }

    // A test's stand-in stream (not owned): with one the windows send and
    // contact menus open; what is sent still only lands in sent.
    ISocket* connection = nullptr;
    QList<XmlStanza> sent;
    QList<SentIq> iqs;
    QHash<QString, QObject*> uriHandlers;
    QHash<QString, QObject*> plugins;  // by UUID text with braces, not owned
    QList<QAction*> menuActions;
    int presencesSent = 0;
    int chatSounds = 0;
    int eventsAdded = 0;
    int conversationsOpened = 0;

signals:
    void sessionActivated();
    void sessionDeactivated();
    void sessionEnded();
    void presenceChanged();
    void stanzaReceived(XmlStanza stanza, bool& handled);

private:
    Jid m_jid;
    IUser* m_previous;
    QTreeView* m_view;
    NodeTreeModel* m_model;
    std::unique_ptr<PresenceInfo> m_presence;
    QDir m_dataDir;
};
