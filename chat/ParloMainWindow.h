#pragma once
// The chat client's window and the owner of its session: it holds the login
// pane and the node tabs, takes over the stream the login pane brought to a
// session, routes every stanza of it (system accounts, waiting iq requests,
// plug-ins, roster; an unhandled iq request gets a 501 answer), keeps and
// sends the user's own presence, answers xmpp: URIs, and ticks the admin
// account every 60,000 ms while a session runs. A closed stream with a reason
// other than "logout" suspends the session: a new stream for the same user
// resumes it. In a chat-only start a tray icon shows the presence and blinks
// while events wait; the Consulting menu publishes advice to the contacts.
// "config.xml" is read when the window is built and written when it goes.
// One window per process (IUser::instance). GUI thread only, except
// ReportError, which any thread may call.

#include <memory>

#include <QByteArray>
#include <QDir>
#include <QDomElement>
#include <QHash>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include "DVChatWindowIF.h"
#include "DVErrorReportMW_I.h"
#include "GeneralOptions.h"
#include "IConfigWidget.h"
#include "IUser.h"
#include "Jid.h"
#include "PresenceInfo.h"
#include "XmlStanza.h"
#include "XmppStreamHandler.h"

class EventQueue;
class EventQueueNode;
class IConversation;
class IqRequest;
class IUriHandler;
class LoginPane;
class NodeTabWidget;
class QAction;
class QCloseEvent;
class QMenu;
class QStackedWidget;
class QTimer;
class QTranslator;
class RosterPane;
class SoundPlayer;
class XmppStream;
struct PresenceInfo;

class ParloMainWindow final : public QMainWindow,
                              public IUser,
                              public IConfigWidget,
                              public XmppStreamHandler,
                              public DVErrorReportMW_I,
                              public DVChatWindowIF
{
    Q_OBJECT
    Q_INTERFACES(IUser IConfigWidget)

public:
    static constexpr int KEEP_ALIVE_MS = 60000;
    static constexpr int BLINK_MS = 500;

    explicit ParloMainWindow(QWidget* parent = nullptr);
    // Writes "config.xml", then deletes the stream and the presence.
    ~ParloMainWindow() override;
    Q_DISABLE_COPY_MOVE(ParloMainWindow)

    // The terminal's entry, start-up dialog and main window.
    QWidget* Widget() override { return this; }
    DVLoginPaneIF* loginPane() override;
    void reclaimLoginPane() override;
    // Commits the advice, then sends it as chat to the contact named (the
    // typed name, without tag and domain) when the roster knows it, or, for
    // an empty name, to every contact outside the system domain.
    void publishAdvice(const QString& recipient, const QString& title, const QString& text) override;
    void createTrayIcon() override;
    // LoginPane::slotLogin with the fields the pane holds.
    void StartLogin() override;
    // Emits ErrorSignal_SIGNAL(code), queued to the GUI thread. Any thread.
    void ReportError(int code) override;

    // IUser.
    QWidget* widget() override { return this; }
    const Jid& jid() override { return m_jid; }
    ISocket* socket() override;
    QString displayName() override;
    IRoster* roster() override;
    PresenceInfo* presence() override { return m_presence; }
    void sendPresence() override;
    QObject* plugin(const QString& uuid) override;
    void playChatSound() override;
    QString language() override;
    QDir configDir() override { return m_configDir; }
    QDir dataDir() override { return m_dataDir; }
    void registerUriHandler(const QString& action, QObject* handler) override;
    void addTab(INode* node) override;
    void addRosterNode(INode* node) override;
    void insertMenuAction(QAction* action) override;
    void sendStanza(const XmlStanza& stanza) override;
    void sendIq(const XmlStanza& iq, QObject* receiver, const char* slot) override;
    void addEvent(INode* event) override;
    void openedConversation(IConversation* conversation) override;
    QString chatDomain() override;
    QString domainTag() override;

    // IConfigWidget: the general options page.
    QWidget* createConfigWidget(QWidget* parent) override;
    void applyConfigWidget(QWidget* page) override;

    // XmppStreamHandler of the session's stream (the login pane answers the
    // login steps while it owns the stream).
    void streamClosed(const QString& reason) override;
    void stanzaReceived(const XmlStanza& stanza) override { handleStanza(stanza); }

    // An xmpp: URI; false when it is malformed, names the user's own address
    // or an action without handler.
    bool handleUri(const QByteArray& uri);

    const GeneralOptions& options() const { return m_options; }
    QMenu* actionsMenu() const { return m_actionsMenu; }
    QMenu* contactsMenu() const { return m_contactsMenu; }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    XmppStream* stream() const { return m_stream; }
    int pendingIqCount() const { return m_pendingIqs.size(); }
    EventQueueNode* pendingEventsNode() const { return m_pendingEventsNode; }

    // Tests only: a session on a stream authenticated elsewhere (a transport
    // without a network), as the login pane's connected would start it. The
    // window owns the stream from then on.
    void TEST_takeStream(XmppStream* stream, const QDomElement& roster) { takeOverStream(stream, roster); }
    // Tests only: the keep-alive's period from the next session on.
    void TEST_setKeepAliveInterval(int ms) { m_keepAliveMs = ms; }
    bool TEST_keepAliveRunning() const;
    // Tests only: the 500 ms timer of the waiting events' blinking, so a test
    // can tick it by hand (slotBlinkTimer) instead of waiting.
    QTimer* TEST_blinkTimer() const { return m_blinkTimer; }
    // Tests only: the player of the window's sounds (and the roster's).
    void TEST_setSoundPlayer(std::unique_ptr<SoundPlayer> player);

signals:
    void sessionStarted();
    void sessionEnded();
    void sessionActivated();
    void sessionDeactivated();
    // A slot that consumes the stanza sets handled to true.
    void stanzaReceived(XmlStanza stanza, bool& handled);
    void streamReadyWrite();
    void presenceChanged();
    void conversationOpened(IConversation* conversation);
    void ErrorSignal_SIGNAL(int code);

public slots:
    void xmppUriReceived(QByteArray uri);
    // False when the user keeps the session (events still wait).
    bool logout() override;
    void ErrorSignal_SLOT(int code);
    void quit();
    // quit() for a stop from outside (SIGTERM): the waiting events go unasked.
    void quitWithoutAsking();
    // After a logout: runs the events, at most timeoutMs, until the server
    // closed the stream, so the unavailable presence and the stream's end
    // are written before the program ends. Returns at once without one.
    void waitForLogout(int timeoutMs);
    void handleXmppUri();
    void slotStreamConnected(QDomElement element);
    void slotChangePassword();
    void slotEventQueueEmpty(const Jid& jid);
    void slotTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void slotOpenParlo();
    void slotUpdateTrayMenu();
    void slotBlinkTimer();
    void slotAlwaysOnTop(bool onTop);
    void slotOptions();
    void slotWebsite();
    void slotProjectWebsite();
    void slotReadMe();
    void slotAppAbout();
    void PublishAdvice_SLOT();
    void CheckHisAdvice_SLOT();
    void AddService_SLOT(QString account);
    void KeepActive_SLOT();

private slots:
    void slotRosterSetReply(const XmlStanza& reply);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Construction.
    void setupFolders();
    bool loadTranslators(const QDir& folder);
    void setupUi();
    void loadConfig();
    void saveConfig();

    void takeOverStream(XmppStream* stream, const QDomElement& roster);
    // A changed password where the start-up dialog keeps this account, so
    // the next start logs in with it; a box when it could not be kept.
    void keepChangedPassword();
    void showPane(QWidget* page);
    void handleStanza(const XmlStanza& stanza);
    bool dispatchIqReply(const XmlStanza& stanza);
    // A subscription request or cancellation from a system account, answered.
    void answerSubscription(const XmlStanza& stanza, const QString& type);
    void endSession();
    void updateTrayIcon();
    void updateTrayToolTip();
    void createConsultingMenu();
    // One copy of message to each roster contact outside the system domain.
    void sendToUserContacts(const XmlStanza& message);
    void playSound(const QString& file);

    LoginPane* m_loginPane = nullptr;
    RosterPane* m_rosterPane = nullptr;
    NodeTabWidget* m_nodeTabs = nullptr;
    QStackedWidget* m_stack = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    EventQueueNode* m_pendingEventsNode = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_actionsMenu = nullptr;
    QMenu* m_contactsMenu = nullptr;
    QMenu* m_consultingMenu = nullptr;
    QMenu* m_trayMenu = nullptr;
    QAction* m_logoutAction = nullptr;
    QAction* m_statusMenuAction = nullptr;
    QAction* m_changePasswordAction = nullptr;
    QAction* m_openAction = nullptr;
    QAction* m_receiveNextEventAction = nullptr;
    QDir m_configDir;
    QDir m_dataDir;
    QPixmap m_offlinePixmap;
    EventQueue* m_eventQueue = nullptr;
    QTimer* m_blinkTimer = nullptr;
    QTimer* m_keepAliveTimer = nullptr;
    int m_keepAliveMs = KEEP_ALIVE_MS;
    XmppStream* m_stream = nullptr;  // owned
    bool m_loggingOut = false;  // logout sent, the stream not closed yet
    Jid m_jid;
    QString m_password;
    QHash<QString, IqRequest*> m_pendingIqs;  // owned
    QHash<QString, QPointer<QObject>> m_uriHandlers;  // each an IUriHandler
    QByteArray m_pendingUri;
    PresenceInfo* m_presence = nullptr;  // owned
    // The show of the last ended session and its account, for the next
    // session of that account.
    int m_lastShow = PresenceOnline;
    Jid m_lastShowOf;
    GeneralOptions m_options;
    std::unique_ptr<SoundPlayer> m_sounds;
};
