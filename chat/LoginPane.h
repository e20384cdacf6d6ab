#pragma once
// The chat client's login pane: the stored accounts, the ID field turned into
// an address of the terminal's chat domain, one XmppStream driven from the
// first connection to the roster result, then handed to whoever receives
// `connected` (they take it with stream() during the emission). It also runs
// an in-band registration, counts down and reconnects after a lost session,
// reports login errors in message boxes and answers subscriptions and roster
// pushes while it owns the stream. On a forced update it downloads the new
// updater and its signature over verified HTTPS, puts them in place only
// when both are complete, and lets the update checker judge them. GUI
// thread only.
//
// Folders: "accounts.xml" in the configuration folder, "defaults/account.xml"
// in the data folder, from IUser::instance, or given to the constructor.

#include <functional>
#include <memory>
#include <vector>

#include <QDir>
#include <QDomElement>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QUrl>

#include "DVLoginPaneIF.h"
#include "Jid.h"
#include "LoginDialog.h"
#include "XmppStreamHandler.h"

class AccountInfo;
class DVXmppChargeHolder;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressDialog;
class QTemporaryFile;
class QTimer;
class RegisterDialog;
class XmlStanza;
class XmppStream;

class LoginPane final : public DVLoginPaneIF, public XmppStreamHandler
{
    Q_OBJECT

public:
    static constexpr int RECONNECT_SECONDS = 30;
    static constexpr int RECONNECT_TICK_MS = 1000;
    static constexpr int KEEPALIVE_SECONDS = 55;
    static constexpr int ANIMATION_FRAME_WIDTH = 48;
    static constexpr int ANIMATION_INTERVAL_MS = 50;
    // The update download's limits: the updater, its signature, and the
    // redirects each may take (every one asked for).
    static constexpr qint64 MAX_UPDATER_BYTES = 256 * 1024 * 1024;
    static constexpr qint64 MAX_SIGNATURE_BYTES = 64 * 1024;
    static constexpr int MAX_REDIRECTS = 5;

    // Folders from IUser::instance; without one no file is read or written.
    explicit LoginPane(QWidget* parent = nullptr);
    LoginPane(const QDir& configDir, const QDir& dataDir, QWidget* parent = nullptr);
    ~LoginPane() override;

    // The login stream; null when idle and after `connected`.
    XmppStream* stream() const { return m_stream; }
    void setLoginFields(const QString& id, const QString& password) override;
    // Sets the password field, then writes "accounts.xml".
    void setPasswordAndSave(const QString& password);
    // An established session's stream closed (not by "logout"): the
    // countdown or a box.
    void streamErrorText(const QString& reason);
    void setCurrentAccount(AccountInfo* account);
    // The first stored account of that node and domain, or null.
    AccountInfo* findAccount(const Jid& jid) const;
    // The address of a user name as typed in the ID field; invalid for an
    // empty text.
    Jid addressOf(const QString& text) const;
    void loadAccounts();
    void saveAccounts();

    const AccountInfo* currentAccount() const { return m_currentAccount; }
    bool isDefaultAccount(const AccountInfo* account) const { return account == m_defaultAccount.get(); }
    const std::vector<std::unique_ptr<AccountInfo>>& accounts() const { return m_accounts; }
    QDomElement rosterElement() const { return m_rosterElement; }
    const LoginDialog& form() const { return ui; }
    // Null until the first registration.
    RegisterDialog* registerDialog() const { return m_registerDialog; }

    // Tests only: the countdown's timer (null before the first countdown),
    // so a test can stop it and tick by hand.
    QTimer* TEST_reconnectTimer() const { return m_reconnectTimer; }
    // Tests only: called with every text the connecting page shows, as it
    // is shown.
    void TEST_setStatusObserver(std::function<void(const QString&)> observer)
    {
        m_statusObserver = std::move(observer);
    }

    // XmppStreamHandler
    int useTls(bool offered, bool required) override;
    int authMethod(const QStringList& mechanisms) override;
    void streamAuthenticated() override;
    void streamClosed(const QString& reason) override;
    void stanzaReceived(const XmlStanza& stanza) override;
    void streamStatus(const QString& step) override;

public slots:
    bool slotLogin() override;
    void slotCancelConnect();
    void slotCancelReconn();
    void slotReconnTick();
    void slotJidChanged(const QString& text);
    void slotRemoveAccount();
    void slotAccountSettings();
    bool slotRegister() override;
    void NeedUpdate_SLOT();
    void AddService_SLOT(const QString& jid);
    void TransError_SLOT(const QString& text);
    // The update download: the progress dialog's Cancel, and the reply's
    // end, data and progress.
    void cancelDownload();
    void httpFinished();
    void httpReadyRead();
    void updateDataReadProgress(qint64 bytesRead, qint64 totalBytes);

signals:
    // A forced update came after the stream went to the chat window: its
    // session is to end now, without questions.
    void sessionLogoutRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void construct();
    void startLogin(bool registerMode);
    // Whether a reply or push comes from the server or the user's own address.
    bool fromServerOrSelf(const XmlStanza& stanza) const;
    void setStatus(const QString& text);
    void showBusyPage(int page);
    void showLoginPage();
    void endLogin();
    void startReconnect();
    void handleIq(const XmlStanza& stanza);
    void handlePresence(const XmlStanza& stanza);
    void forwardMessage(const XmlStanza& stanza);
    void unregister();
    void send(const XmlStanza& stanza);
    // A critical box from the event loop, then StreamClosed_SIGNAL when asked.
    void boxLater(const QString& title, const QString& text, bool closedSignal);
    void failLater(const QString& title, const QString& text);
    QString accountsPath() const;
    QString nickName() const;
    DVXmppChargeHolder* holder() const;

    // The update download.
    enum class DownloadStage { Idle, Updater, Signature };
    // The GET of url through `network` into downloadFile.
    void startRequest(const QUrl& url);
    // The signature's download, once the updater's is complete.
    void startSignatureDownload();
    // Both complete: the old files aside, the new ones in place, the checker asked.
    void installUpdate();
    // The downloads from the notice on: the updater, then its signature.
    void startUpdateDownload();
    // Through updateFailed, with Canceled_SGNAL (saveFailed: when asked).
    void downloadFailed(const QString& reason);
    void saveFailed(const QString& name, const QString& error, bool canceledSignal);
    // Both temporary files removed, then the box of a failed required
    // update: 重试 starts the download again; 退出 (also Escape, and the
    // answer of a logged box) asks the program to end (ProgramEntry) and
    // cancels the login.
    void updateFailed(const QString& reason, bool canceledSignal);
    // The temporary files removed, the dialog hidden, idle again.
    void discardDownload();
    void hideProgress();
    // Whether the user follows the redirect; a logged box is a No.
    bool askRedirect(const QUrl& target);

    LoginDialog ui;
    QDir m_configDir;
    QDir m_dataDir;
    bool m_haveFolders = false;
    QTimer* m_reconnectTimer = nullptr;  // a child, made at the first countdown
    int m_countdown = 0;
    QPixmap m_logo;
    bool m_registerMode = false;
    bool m_reconnectOnClose = true;
    XmppStream* m_stream = nullptr;  // owned while connecting
    AccountInfo* m_currentAccount = nullptr;  // m_defaultAccount or one of m_accounts
    std::unique_ptr<AccountInfo> m_defaultAccount;
    std::vector<std::unique_ptr<AccountInfo>> m_accounts;
    bool m_unregisterPending = false;
    bool m_registrationFollowUp = false;
    QDomDocument m_rosterDocument;  // holds m_rosterElement
    QDomElement m_rosterElement;
    QSet<QString> m_addServiceIds;  // ids of the roster sets AddService_SLOT sent
    RegisterDialog* m_registerDialog = nullptr;  // a child, made at the first registration
    std::function<void(const QString&)> m_statusObserver;

    QNetworkAccessManager* network = nullptr;  // a child, made at the first download
    QUrl downloadUrl;  // what is being fetched; an accepted redirect's target
    std::unique_ptr<QTemporaryFile> downloadFile;  // the part being written, in the updater's folder
    std::unique_ptr<QTemporaryFile> m_updaterPart;  // the complete updater while its signature comes
    QProgressDialog* progressDialog = nullptr;  // a child, made at the first download
    bool downloadAborted = false;
    QNetworkReply* reply = nullptr;  // the reply in progress, null between replies
    DownloadStage m_downloadStage = DownloadStage::Idle;
    QString m_updateAddress;  // as announced; the signature is at this + ".sig"
    int m_redirects = 0;
    qint64 m_downloadLimit = 0;
    bool m_tooLarge = false;
    QString m_writeError;  // why writing the part failed, if it did
};
