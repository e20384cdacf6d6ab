#pragma once
// The chat client's built-in roster plug-in: the user's roster as contacts,
// shown below its root node "My Roster" through the current view mode, the
// roster, presence and message stanzas that reach it, the contacts' node
// actions and their blinking while events wait. One object per process
// (instance()), never deleted. GUI thread only.

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "IConfigWidget.h"
#include "IPlugin.h"
#include "IRoster.h"
#include "Jid.h"
#include "RosterContact.h"
#include "RosterOptions.h"

class ChatDialog;
class ContactNode;
class ConversationDialog;
class IPrivacy;
class IUser;
class INode;
class QAction;
class QDomDocument;
class QDomElement;
class QMenu;
class QTimer;
class RosterNode;
class RosterView;
class SoundPlayer;
class SpecialGroup;
class XmlStanza;

class RosterPlugin final : public QObject, public IRoster, public IPlugin, public IUriHandler, public IConfigWidget
{
    Q_OBJECT
    Q_INTERFACES(IRoster IPlugin IUriHandler IConfigWidget)

public:
    // Made on first call, kept for the process.
    static RosterPlugin* instance();
    ~RosterPlugin() override;
    Q_DISABLE_COPY_MOVE(RosterPlugin)

    // IPlugin
    QUuid uuid() override;
    // False, and nothing done, when user is no IUser.
    bool initialize(QObject* user, QDomElement* config) override;
    void pluginInfo(PluginInfo* info) override;
    void saveConfig(QDomDocument* document, QDomElement* element) override;

    // IRoster
    // Without create, a contact that is not in the roster is answered as null.
    IContact* contact(const Jid& jid, bool create) override;
    QIcon statusIcon(int show) override;
    INode* createContactNode(IContact* contact) override;
    void updateContact(const Jid& jid) override;
    QAction* action(const char* name) override;
    void addContactAction(QAction* action) override;
    IConversation* conversation(const Jid& jid) override;
    void addContact(const Jid& jid) override;
    QString selectContact(QWidget* parent, const QString& title) override;
    QStringList selectContacts(QWidget* parent, const QString& title) override;

    // IUriHandler: "message", "roster", "subscribe", "remove".
    void handleUri(XmppUri uri) override;

    // IConfigWidget: the roster's options page over options(); applying
    // takes a page made here into options() (any other widget is ignored).
    QWidget* createConfigWidget(QWidget* parent) override;
    void applyConfigWidget(QWidget* page) override;

    // The tray's icon of a show 0..5; an empty icon otherwise.
    virtual QIcon trayStatusIcon(int show);

    // Contact table: one contact per bare address, owned here.
    RosterContact* findContact(const Jid& jid, bool create);
    RosterContact* createContact(const Jid& jid);
    // The contacts in the roster.
    QList<IContact*> contacts() const;
    QList<RosterContact*> contactsInGroup(const QString& group) const;
    QSet<QString> allGroups() const;
    void refreshContact(RosterContact* contact);
    void dropContact(RosterContact* contact);

    // Placement in the tree.
    void placeContact(RosterContact* contact);
    // next: the contact's coming state (the contact itself, a temporary
    // record) or null when it goes.
    void unplaceContact(RosterContact* contact, const RosterContact* next);
    SpecialGroup* specialGroup(const QString& id);
    bool removeSpecialGroup(INode* node);
    void clearRosterView();

    // The group-offline state and the view mode; a shown roster is rebuilt.
    void setGroupOffline(bool on);
    // Unknown texts give "groups".
    void setViewMode(const QString& mode);

    // The user object goes (its tree still stands): the roster forgets the
    // session, its contacts, the root node the tree owns and the user's
    // sound player.
    void detachUser(QObject* user);

    // Chat windows: one per bare address, owned here, shown or hidden.
    ChatDialog* findChatDialog(const Jid& jid) const;
    // Null without a user or for an invalid address.
    ChatDialog* createChatDialog(const Jid& jid);

    // Stanzas the main window did not take; true when the roster took it.
    bool handleStanza(const XmlStanza& stanza);
    // A full roster result, just before the session's activation.
    void loadRoster(const QDomElement& query);
    bool handleIq(const XmlStanza& stanza);
    bool handlePresence(const XmlStanza& stanza);
    bool handleMessage(const XmlStanza& stanza);
    // True when it changed or made a contact, or skipped a system account.
    // A skipped system account is remembered as in the server's roster.
    bool processItem(const QDomElement& item);
    // The service's own accounts never become contacts; this tells whether
    // the server's roster holds one (so the main window adds it only once).
    bool holdsServiceAccount(const Jid& jid) const { return m_serviceAccounts.contains(jid.toString(false)); }
    // Roster requests; the contact changes when the server's push comes.
    void setRosterItem(const Jid& jid, const QString& name, const QStringList& groups);
    void pushContact(RosterContact* contact);
    // Sends the removal and drops the contact at once.
    void removeFromRoster(RosterContact* contact);
    // Asks the user first; true when the contact was removed.
    bool confirmRemoveContact(RosterContact* contact);

    // Node actions and icons.
    QList<QAction*> contactActions(RosterContact* contact);
    QAction* contactDefaultAction(RosterContact* contact);
    QIcon contactIcon(RosterContact* contact);
    void startBlink(const Jid& jid, const QIcon& icon);
    void stopBlink(const Jid& jid);
    // Fills the chat main window's Contacts menu; called once.
    void createContactsMenu(QMenu* menu);
    // Hands a local file to the file-transfer plug-in; false without one.
    bool sendFile(const Jid& jid, const QString& path);

    const RosterOptions& options() const { return m_options; }
    RosterOptions& options() { return m_options; }
    IUser* user() const { return m_user; }
    RosterNode* rosterRoot() const { return m_rosterRoot; }
    RosterView* currentView() const { return m_currentView; }
    const QIcon& chatIcon() const { return m_chatIcon; }
    const QIcon& systemIcon() const { return m_systemIcon; }
    bool groupOffline() const { return m_options.groupOffline; }

    // Not owned; the chat main window hands its player over while it lives.
    void setSoundPlayer(SoundPlayer* player) { m_sounds = player; }
    SoundPlayer* soundPlayer() const { return m_sounds; }

    // Tests only: empties every table and resets the options; a user that
    // is gone is dropped with the root node, a live one stays.
    void TEST_reset();
    // Tests only: the session clock as if the activation was ms ago.
    void TEST_setSessionElapsed(qint64 ms);
    QTimer* TEST_blinkTimer() const { return m_blinkTimer; }
    bool TEST_blinkPhase() const { return m_blinkPhase; }
    // Tests only: the answer of question boxes that the box log takes.
    void TEST_setQuestionAnswer(bool yes) { m_testAnswerYes = yes; }
    QHash<QString, RosterContact*> TEST_contactTable() const { return m_contacts; }
    QHash<QString, QIcon> TEST_blinkTable() const { return m_blinking; }
    QHash<QString, SpecialGroup*> TEST_specialGroups() const { return m_specialGroups; }
    QHash<QString, ChatDialog*> TEST_chatDialogs() const { return m_chatDialogs; }

signals:
    void contactMenuAboutToShow(Jid jid);

public slots:
    IConversation* openChatConversation(const Jid& jid) override;

private slots:
    void sessionActivated();
    void sessionDeactivated();
    void sessionEnded();
    void presenceChanged();
    void createRosterView();
    void conversationClosed(ConversationDialog* conv);
    void slotBlinkTimer();
    void slotAddContact();
    void slotViewContactsBy(QAction* action);
    void slotRosterViewMode(QAction* action);
    void slotSendMessage();
    void slotReceiveNextEvent(INode* node);
    void CheckHisAdvice_SLOT(INode* node);
    void slotOpenChat(INode* node);
    void slotAddContact(INode* node);
    void slotRemoveContact(INode* node);
    void slotRenameContact(INode* node);
    void slotEditGroups(INode* node);
    void slotGatewayLogon(INode* node);
    void slotGatewayLogoff(INode* node);
    void slotAuthRequest(INode* node);
    void slotAuthGrant(INode* node);
    void slotAuthRevoke(INode* node);

private:
    RosterPlugin();

    static constexpr int BLINK_PERIOD_MS = 500;
    static constexpr qint64 QUIET_AFTER_ACTIVATION_MS = 10000;

    void createActions();
    void forgetSession();
    void deleteChatDialogs();
    RosterContact* nodeContact(INode* node) const;
    void sendPresenceTo(const QString& to, const QString& type);
    bool askQuestion(const QString& text);
    bool isSystemItem(const Jid& jid) const;
    qint64 sessionElapsed() const;

    IUser* m_user = nullptr;
    QPointer<QObject> m_userObject;
    RosterOptions m_options;
    QIcon m_chatIcon;
    QIcon m_systemIcon;
    IPrivacy* m_privacy = nullptr;
    QPointer<QObject> m_privacyObject;  // m_privacy's object
    RosterView* m_currentView = nullptr;
    RosterNode* m_rosterRoot = nullptr;
    QList<QIcon> m_statusIcons;
    QList<QIcon> m_trayIcons;
    QIcon m_noAuthIcon;
    QIcon m_askIcon;
    QIcon m_blockIcon;
    QHash<QString, RosterContact*> m_contacts;  // owned
    QSet<QString> m_serviceAccounts;             // bare, in the server's roster
    QHash<QString, QIcon> m_blinking;
    QHash<QString, SpecialGroup*> m_specialGroups;
    QHash<QString, ChatDialog*> m_chatDialogs;
    QList<QAction*> m_extraActions;      // data above -1000, highest first
    QList<QAction*> m_lateExtraActions;  // data -1000 and below
    QElapsedTimer m_sessionClock;
    qint64 m_sessionClockShift = 0;
    QTimer* m_blinkTimer = nullptr;
    QMenu* m_authMenu = nullptr;
    QAction* m_groupOfflineAction = nullptr;  // the Contacts menu's, once made
    bool m_blinkPhase = false;
    SoundPlayer* m_sounds = nullptr;
    bool m_testAnswerYes = false;

    QAction* m_receiveNextAction = nullptr;
    QAction* m_checkAdviceAction = nullptr;
    QAction* m_openChatAction = nullptr;
    QAction* m_renameAction = nullptr;
    QAction* m_removeAction = nullptr;
    QAction* m_editGroupsAction = nullptr;
    QAction* m_addContactAction = nullptr;
    QAction* m_logOnAction = nullptr;
    QAction* m_logOffAction = nullptr;
    QAction* m_authAction = nullptr;
    QAction* m_authRequestAction = nullptr;
    QAction* m_authGrantAction = nullptr;
    QAction* m_authRevokeAction = nullptr;
};
