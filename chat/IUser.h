#pragma once
// The signed-in user and the session as plug-ins, panes and dialogs see it.
// The chat main window is the one implementation; IUser::instance points at
// it from its construction on. GUI thread only.

#include <QDir>
#include <QString>
#include <QtPlugin>

class INode;
class IConversation;
class IRoster;
class ISocket;
class Jid;
class QAction;
class QObject;
class QWidget;
class XmlStanza;
struct PresenceInfo;

class IUser
{
public:
    static IUser* instance;

    virtual ~IUser() = default;
    virtual QWidget* widget() = 0;
    // Empty without a session.
    virtual const Jid& jid() = 0;
    // Null without a stream.
    virtual ISocket* socket() = 0;
    virtual QString displayName() = 0;
    virtual IRoster* roster() = 0;
    // Null before the first session and after a session's end.
    virtual PresenceInfo* presence() = 0;
    virtual void sendPresence() = 0;
    virtual QObject* plugin(const QString& uuid) = 0;
    virtual void playChatSound() = 0;
    // "" without a stream.
    virtual QString language() = 0;
    virtual QDir configDir() = 0;
    virtual QDir dataDir() = 0;
    // Objects that are no IUriHandler are ignored.
    virtual void registerUriHandler(const QString& action, QObject* handler) = 0;
    virtual void addTab(INode* node) = 0;
    virtual void addRosterNode(INode* node) = 0;
    // Keeps the Actions menu in descending order of the actions' data numbers.
    virtual void insertMenuAction(QAction* action) = 0;
    // Without a stream nothing is sent.
    virtual void sendStanza(const XmlStanza& stanza) = 0;
    // The reply reaches receiver's slot(XmlStanza) once; without a stream
    // nothing is sent and nothing comes.
    virtual void sendIq(const XmlStanza& iq, QObject* receiver, const char* slot) = 0;
    // The queue owns the event.
    virtual void addEvent(INode* event) = 0;
    virtual void openedConversation(IConversation* conversation) = 0;
    virtual QString chatDomain() = 0;
    virtual QString domainTag() = 0;
};

#define IUser_iid "com.parlonet.IUser/0.7"
Q_DECLARE_INTERFACE(IUser, IUser_iid)
