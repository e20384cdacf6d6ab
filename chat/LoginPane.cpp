/*
 * Runs the chat login from the typed ID to the received roster, and the download of a required
 * updater. startLogin opens a stream, whose callbacks report steps, authentication and stanzas;
 * when the roster arrives, connected is emitted and the stream given away, so m_stream is null
 * from then on. Failed logins pass through endLogin, and their boxes are queued so that none opens
 * inside a stream callback. m_currentAccount points either at the default account or into
 * m_accounts. The update path fetches the updater, then its signature, puts both in place and asks
 * the update checker before running the updater.
 */
#include "LoginPane.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStackedWidget>
#include <QTemporaryFile>
#include <QTimer>

#include "AccountDialog.h"
#include "AccountInfo.h"
#include "AccountsFile.h"
#include "AnimWidget.h"
#include "AppPathConstants.h"
#include "ChatImages.h"
#include "ChatLog.h"
#include "DamagedFile.h"
#include "DVUpdateChecker.h"
#include "DVXmppChargeHolder.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "IUser.h"
#include "PresenceInfo.h"
#include "ProgramEntry.h"
#include "ProgramStatics.h"
#include "RegisterDialog.h"
#include "XmlStanza.h"
#include "XmppNamespaces.h"
#include "XmppStream.h"

namespace {

constexpr std::string_view LogTag = "LoginPane";

const QString& PANE_ROSTER_NS = XmppNamespaces::IQ_ROSTER;
const QString& PANE_REGISTER_NS = XmppNamespaces::IQ_REGISTER;
const QString& PANE_NICK_NS = XmppNamespaces::NICK;
// The roster request carries this fixed id, and handleIq recognises the answer by it.
const QString PANE_ROSTER_ID = QStringLiteral("roster");
const QString PANE_UNREGISTER_ID = QStringLiteral("unreg1");
const QString PANE_ACCOUNTS_FILE = QStringLiteral("accounts.xml");
const QString PANE_DEFAULT_ACCOUNT_FILE = QStringLiteral("defaults/account.xml");
const QString PANE_SIGNING_IN_STRIP = QStringLiteral(":images/signing_in.png");
const QString PANE_LOGO = QStringLiteral(":/images/logo.png");

// The pane's face.
const QColor PANE_TEXT_COLOUR(0, 0, 117, 255);
const QColor PANE_GRADIENT_EDGE(255, 255, 255);
const QColor PANE_GRADIENT_MIDDLE(203, 216, 239, 255);
constexpr int PANE_LOGO_BOTTOM_GAP = 15;

// Indexes into the stacked widget; they must match the order in which LoginDialog::setupUi adds
// its pages.
constexpr int PANE_LOGIN_PAGE = 0;
constexpr int PANE_CONNECTING_PAGE = 1;
constexpr int PANE_RECONNECT_PAGE = 2;

// Only these accounts are answered and added by the pane; anyone else's
// subscription request is the roster's to decide.
bool loginPaneSystemAccount(const QString& address)
{
    return DVXmppChargeHolder::IsSystemAccount(address);
}

// A login stream given up after an account removal: closed, so the removal
// is written out first, and deleted once it has closed (or after a while).
class LoginPaneClosingStream final : public QObject, public XmppStreamHandler
{
public:
    static constexpr int DELETE_AFTER_MS = 5000;

    // A child of the stream, so it is deleted with the stream and needs no other owner. The
    // handler is set before close, because a close that reports at once must already arrive here.
    explicit LoginPaneClosingStream(XmppStream* stream) : QObject(stream), m_stream(stream)
    {
        stream->setHandler(this);
        // Covers a stream that does not report its closing. The timer is bound to this object and
        // so vanishes with the stream; if both paths ask for the deletion, it still happens once.
        QTimer::singleShot(DELETE_AFTER_MS, this, [this] { m_stream->deleteLater(); });
        stream->close();
    }
    void streamClosed(const QString&) override { m_stream->deleteLater(); }
    void stanzaReceived(const XmlStanza&) override {}

private:
    XmppStream* m_stream;
};

const QString UPDATE_SCHEME = QStringLiteral("https");
// A CA file is a few certificates; more is no CA file.
constexpr qint64 UPDATE_CA_FILE_MAX_BYTES = 1024 * 1024;
// QTemporaryFile creates files for their owner alone. installUpdate therefore sets these modes:
// the updater must be executable, the signature readable.
constexpr mode_t UPDATE_UPDATER_MODE = 0755;
constexpr mode_t UPDATE_SIGNATURE_MODE = 0644;

// The names the boxes and the progress give: the updater's, its signature's.
QString updateShownName(bool signature)
{
    QString name = QString::fromStdWString(AppPathConstants::UpdriftProgramFile);
    if (signature)
        name += QString::fromWCharArray(DVUpdateChecker::SIGNATURE_SUFFIX);
    return name;
}

// An address as boxes and the log show it: never with a password.
QString updateShownAddress(const QUrl& url)
{
    return url.toString(QUrl::RemovePassword);
}

// QUrl turns the scheme into lower case, so the plain comparison also accepts an address written
// with HTTPS. One without a host is refused.
bool updateIsHttps(const QUrl& url)
{
    return url.isValid() && url.scheme() == UPDATE_SCHEME && !url.host().isEmpty();
}

// Same host text and port: "localhost" is not "127.0.0.1", whatever they
// resolve to, since the certificate check is by the text too.
bool updateSameHost(const QUrl& from, const QUrl& to)
{
    // A missing port counts as 443: an address without a port and one that names 443 are the same
    // host, while one with 8443 is another.
    return from.host().compare(to.host(), Qt::CaseInsensitive) == 0 && from.port(443) == to.port(443);
}

// The chat's trust: TLS 1.2 or later, the peer verified against the system
// store and the "tls_ca_file" certificates.
QSslConfiguration updateTlsConfiguration()
{
    // A copy: the process-wide default configuration is not changed, only requests that are given
    // this one.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
    // The configured file adds to the system certificates and does not replace them. If it cannot
    // be opened or holds no PEM certificate, extra stays empty, the warning is logged and the
    // download goes on.
    const std::string caFile = g_GlobalConfig.GetTlsCaFile();
    if (!caFile.empty()) {
        QFile file(QFile::decodeName(QByteArray::fromStdString(caFile)));
        QList<QSslCertificate> extra;
        if (file.open(QIODevice::ReadOnly))
            extra = QSslCertificate::fromData(file.read(UPDATE_CA_FILE_MAX_BYTES), QSsl::Pem);
        if (extra.isEmpty())
            qCWarning(chatLog, "Update download: cannot read the CA file %s; the system trust store alone is used",
                      caFile.c_str());
        authorities += extra;
    }
    tls.setCaCertificates(authorities);
    return tls;
}

// POSIX rename: the target, if any, is replaced in one step.
bool updateRename(const QString& from, const QString& to, QString& error)
{
    // A rename works only within one file system, which is why the parts and the set-aside names
    // lie in their target's own folder. errno is read directly after the failure, before another
    // call can change it.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// A free name beside path for the file now there, reserved by an empty file.
QString updateAsideName(const QString& path, QString& error)
{
    // Opening the file replaces the XXXXXX with a free name and creates it. Without auto-removal
    // the empty file outlives this object and holds the name until updateRename replaces it. An
    // empty result means failure, with error set.
    QTemporaryFile reserved(path + QStringLiteral(".old.XXXXXX"));
    reserved.setAutoRemove(false);
    if (!reserved.open()) {
        error = reserved.errorString();
        return QString();
    }
    return reserved.fileName();
}

} // namespace

LoginPane::LoginPane(QWidget* parent) : DVLoginPaneIF(parent)
{
    // Without a user object there are no folders, and loadAccounts and saveAccounts return at
    // once: accounts then last only as long as the pane.
    if (IUser::instance != nullptr) {
        m_configDir = IUser::instance->configDir();
        m_dataDir = IUser::instance->dataDir();
        m_haveFolders = true;
    } else {
        qCWarning(chatLog, "LoginPane: no user folders; no account file is read or written");
    }
    construct();
}

LoginPane::LoginPane(const QDir& configDir, const QDir& dataDir, QWidget* parent)
    : DVLoginPaneIF(parent), m_configDir(configDir), m_dataDir(dataDir), m_haveFolders(true)
{
    construct();
}

LoginPane::~LoginPane()
{
    // The disconnect has to come before the abort, because abort emits finished and would run
    // httpFinished on a pane that is being destroyed.
    if (reply != nullptr) {
        // Nothing of the reply may reach a pane going away.
        reply->disconnect(this);
        reply->abort();
    }
    if (m_stream != nullptr) {
        // The holder lets go of the stream before it is deleted, so it keeps no dangling pointer.
        // If it holds some other stream, that one is left alone.
        if (DVXmppChargeHolder* h = holder(); h != nullptr && h->Stream() == m_stream)
            h->SetStream(nullptr);
        delete m_stream;
    }
}

// The order matters. The widgets must exist before anything is set on them, and the default
// account before setCurrentAccount uses it. The connections must stand before loadAccounts,
// because the stored ID it puts into the field selects its account through slotJidChanged, which
// in turn relies on the default account.
void LoginPane::construct()
{
    ui.setupUi(this);
    initChatImages();
    // A missing picture is a null pixmap, which draws nothing.
    ui.movieLabel->setFrames(QPixmap(PANE_SIGNING_IN_STRIP), ANIMATION_FRAME_WIDTH);
    m_logo = QPixmap(PANE_LOGO);

    QString error;
    QByteArray bytes;
    if (m_haveFolders) {
        QFile file(m_dataDir.filePath(PANE_DEFAULT_ACCOUNT_FILE));
        if (file.open(QIODevice::ReadOnly))
            bytes = file.read(AccountsFile::MAX_BYTES + 1);
        else
            qCDebug(chatLog, "LoginPane: no %s; the default account has the defaults",
                    qPrintable(PANE_DEFAULT_ACCOUNT_FILE));
    }
    // Parsed even when bytes is empty, since a default account must exist in any case. The warning
    // is kept for a file that had content; a missing one was noted above.
    m_defaultAccount = AccountsFile::parseDefault(bytes, error);
    if (!bytes.isEmpty() && !error.isEmpty())
        qCWarning(chatLog, "LoginPane: %s refused (%s); the default account has the defaults",
                  qPrintable(PANE_DEFAULT_ACCOUNT_FILE), qPrintable(error));
    setCurrentAccount(m_defaultAccount.get());

    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, PANE_TEXT_COLOUR);
    colours.setColor(QPalette::ButtonText, PANE_TEXT_COLOUR);
    setPalette(colours);
    // paintEvent fills the whole pane itself, so Qt need not erase the background first.
    setAttribute(Qt::WA_NoSystemBackground);

    connect(ui.jidEdit, &QLineEdit::textChanged, this, &LoginPane::slotJidChanged);
    connect(ui.loginButton, &QPushButton::clicked, this, &LoginPane::slotLogin);
    connect(ui.cancelConnButton, &QPushButton::clicked, this, &LoginPane::slotCancelConnect);
    connect(ui.cancelReconnButton, &QPushButton::clicked, this, &LoginPane::slotCancelReconn);
    connect(ui.accountSettingsButton, &QPushButton::clicked, this, &LoginPane::slotAccountSettings);
    if (DVXmppChargeHolder* h = holder()) {
        // Queued: the notice comes inside the stream's reading of a stanza,
        // and the download's boxes and logout must not run in there.
        connect(h, &DVXmppChargeHolder::NeedUpdate_SIGNAL, this, &LoginPane::NeedUpdate_SLOT, Qt::QueuedConnection);
        connect(h, &DVXmppChargeHolder::AddService_SIGNAL, this, &LoginPane::AddService_SLOT);
        connect(h, &DVXmppChargeHolder::TransError_SIGNAL, this, &LoginPane::TransError_SLOT);
    }
    loadAccounts();
}

DVXmppChargeHolder* LoginPane::holder() const
{
    return g_GlobalConfig.GetXmppChargeHolder();
}

QString LoginPane::accountsPath() const
{
    return m_configDir.filePath(PANE_ACCOUNTS_FILE);
}

// Fills m_accounts and preselects the account used last. A missing file is normal on a first start
// and leaves the list empty.
void LoginPane::loadAccounts()
{
    if (!m_haveFolders)
        return;
    // A file that does not read is kept beside (its accounts are in the
    // copy when the next login writes the file) and said in one line.
    QFile file(accountsPath());
    if (!file.open(QIODevice::ReadOnly)) {
        if (QFileInfo::exists(accountsPath()))
            DamagedFile::KeepBeside(QFile::encodeName(accountsPath()).toStdString(), "the chat accounts",
                                    "it cannot be opened; no stored accounts");
        else
            qCDebug(chatLog, "LoginPane: no %s yet", qPrintable(PANE_ACCOUNTS_FILE));
        return;
    }
    // Reading one byte more than the limit lets a file that is too large be told from one that is
    // exactly at the limit.
    AccountsFile::Content content = AccountsFile::parse(file.read(AccountsFile::MAX_BYTES + 1));
    if (!content.error.isEmpty()) {
        DamagedFile::KeepBeside(QFile::encodeName(accountsPath()).toStdString(), "the chat accounts",
                                content.error.toStdString() + "; no stored accounts");
        return;
    }
    // Of several entries with the same address the first is kept, so findAccount has one answer
    // for each address.
    for (auto& account : content.accounts)
        if (findAccount(account->jid()) == nullptr)
            m_accounts.push_back(std::move(account));
    const Jid last(content.last);
    // Changing the text runs slotJidChanged, which makes the stored account current and fills in
    // its password.
    if (last.isValid())
        ui.jidEdit->setText(userDisplayName(last.node()));
}

// Writes the whole list each time, in its present order. A failure is logged and the login goes
// on.
void LoginPane::saveAccounts()
{
    if (!m_haveFolders)
        return;
    std::vector<const AccountInfo*> list;
    list.reserve(m_accounts.size());
    for (const auto& account : m_accounts)
        list.push_back(account.get());
    // The default account is not in the list, so no last address is written while it is current.
    const QString last = isDefaultAccount(m_currentAccount) ? QString() : m_currentAccount->jid().toString(false);
    // Creates the configuration folder with its missing parents, as it may not exist before the
    // first save.
    m_configDir.mkpath(QStringLiteral("."));
    QString error;
    if (!AccountsFile::save(accountsPath(), list, last, &error))
        qCWarning(chatLog, "LoginPane: %s not written: %s", qPrintable(accountsPath()), qPrintable(error));
}

// Compares without the resource. The result points into m_accounts and holds until that account is
// removed; null means that no account has the address.
AccountInfo* LoginPane::findAccount(const Jid& jid) const
{
    for (const auto& account : m_accounts)
        if (account->jid().equals(jid, false))
            return account.get();
    return nullptr;
}

// The account must not be null. Its stored password replaces whatever is in the password field, so
// callers that want another text there set it afterwards.
void LoginPane::setCurrentAccount(AccountInfo* account)
{
    m_currentAccount = account;
    ui.passwordEdit->setText(account->password);
}

void LoginPane::setLoginFields(const QString& id, const QString& password)
{
    // The ID goes first: its change can switch accounts through slotJidChanged and overwrite the
    // password field. The given password is set last and so wins.
    ui.jidEdit->setText(id);
    ui.passwordEdit->setText(password);
}

void LoginPane::setPasswordAndSave(const QString& password)
{
    // The text goes to the field, which is where startLogin reads the password; the accounts are
    // then written as they stand.
    ui.passwordEdit->setText(password);
    saveAccounts();
}

Jid LoginPane::addressOf(const QString& text) const
{
    // An empty field would still give the bare tag as a node.
    if (text.isEmpty())
        return Jid();
    // For example, the text "ann" with the tag "_t" and the domain "host" gives the node ann_t at
    // the domain host.
    return Jid(text + StrToQStr(g_GlobalConfig.GetDomainTag()) + QLatin1Char('@') +
               StrToQStr(g_GlobalConfig.GetDomain()));
}

// Keeps the current account in step with the typed ID. An address with a stored account selects
// that account; otherwise the default account takes the address over. An empty field gives it an
// empty address, which slotLogin later refuses.
void LoginPane::slotJidChanged(const QString& text)
{
    const Jid address = addressOf(text);
    AccountInfo* account = address.isValid() ? findAccount(address) : nullptr;
    if (account == nullptr) {
        m_defaultAccount->setAddress(address);
        account = m_defaultAccount.get();
    }
    // Only a real change of account reloads the password field. While the user types from one
    // unknown ID to the next, the default account stays current and a password already entered is
    // kept.
    if (account != m_currentAccount)
        setCurrentAccount(account);
}

// Returns false, after a box, when the ID or the password is missing; true means only that a login
// was started. The result arrives through the stream's callbacks.
bool LoginPane::slotLogin()
{
    const Jid& jid = m_currentAccount->jid();
    if (jid.node().isEmpty() || jid.domain().isEmpty()) {
        QMessageBox::information(this, QString(), tr("Please enter a valid ID."), QMessageBox::Ok);
        return false;
    }
    if (ui.passwordEdit->text().isEmpty()) {
        QMessageBox::information(this, QString(), tr("The password is empty. Enter it and try again"),
                                 QMessageBox::Ok);
        return false;
    }
    {
        // jid refers into the current account. Without the blocker the new text would run
        // slotJidChanged, which could switch accounts or change that address while it is in use.
        const QSignalBlocker blocker(ui.jidEdit);
        ui.jidEdit->setText(userDisplayName(jid.node()));
    }
    // A login the user starts begins afresh: if it fails, streamClosed shows the reason and does
    // not begin another countdown.
    m_reconnectOnClose = false;
    startLogin(false);
    return true;
}

// Starts a login or, with registerMode, a registration for the current account. A running
// countdown and an earlier stream are given up first, so at most one stream belongs to the pane.
void LoginPane::startLogin(bool registerMode)
{
    if (m_reconnectTimer != nullptr)
        m_reconnectTimer->stop();
    if (m_stream != nullptr) {
        // Without a handler the old stream can no longer report into the new login. Its deletion
        // waits for the event loop, in case this call came from one of its callbacks.
        m_stream->setHandler(nullptr);
        m_stream->deleteLater();
        m_stream = nullptr;
    }
    m_registerMode = registerMode;
    showBusyPage(PANE_CONNECTING_PAGE);
    setStatus(tr("Connecting to server..."));

    const AccountInfo& account = *m_currentAccount;
    m_stream = new XmppStream(this);
    // An interval of 0 stands for an account that has keepalive switched off.
    m_stream->setKeepalive(account.keepAlive ? KEEPALIVE_SECONDS : 0);
    m_stream->setAllowUnencrypted(account.allowPlain);
    if (DVXmppChargeHolder* h = holder())
        h->SetStream(m_stream);
    // An empty host and port 0 mean that the account names no server of its own.
    const QString host = account.useHost ? account.manualHost : QString();
    const int port = account.useHost ? account.manualPort : 0;
    ISocket* transport = createSocket(account.proxies.activeProxy());
    // The stream may report (and the pane end the login) inside this call.
    m_stream->connectToServer(account.jid(), ui.passwordEdit->text(), transport, account.useSrv, host, port);
}

void LoginPane::setStatus(const QString& text)
{
    ui.connStatusLabel->setText(text);
    if (m_statusObserver)
        m_statusObserver(text);
}

// The fields are locked because m_currentAccount and the password must not change under a running
// login or countdown. showLoginPage undoes each of these steps.
void LoginPane::showBusyPage(int page)
{
    ui.jidEdit->setEnabled(false);
    ui.passwordEdit->setEnabled(false);
    // The account is in use: its settings wait for the login page.
    ui.accountSettingsButton->setEnabled(false);
    ui.movieLabel->start(ANIMATION_INTERVAL_MS);
    ui.stackedWidget->setCurrentIndex(page);
}

void LoginPane::showLoginPage()
{
    ui.jidEdit->setEnabled(true);
    ui.passwordEdit->setEnabled(true);
    ui.accountSettingsButton->setEnabled(true);
    ui.movieLabel->stop();
    ui.stackedWidget->setCurrentIndex(PANE_LOGIN_PAGE);
}

// Ends a login from any state and may be called without a stream. m_stream is cleared, so later
// calls of send do nothing. The holder loses its stream before the service handlers are
// deactivated.
void LoginPane::endLogin()
{
    showLoginPage();
    if (m_stream != nullptr) {
        if (m_unregisterPending) {
            m_unregisterPending = false;
            // An account removal has just been sent. Dropping the stream now could lose it, so the
            // helper closes the stream properly and deletes it afterwards; it belongs to the
            // stream, so no pointer is kept.
            new LoginPaneClosingStream(m_stream);
        } else {
            // Deferred: this runs inside the stream's own callbacks.
            m_stream->setHandler(nullptr);
            m_stream->deleteLater();
        }
        m_stream = nullptr;
    }
    if (DVXmppChargeHolder* h = holder()) {
        h->SetStream(nullptr);
        h->DeactivateAll();
    }
}

void LoginPane::boxLater(const QString& title, const QString& text, bool closedSignal)
{
    // A box runs an event loop of its own: never inside the stream's
    // callbacks, whose stream that loop could delete under them.
    QMetaObject::invokeMethod(
        this,
        [this, title, text, closedSignal] {
            // The call is bound to the pane and is dropped if the pane goes first.
            // StreamClosed_SIGNAL follows only after the user has closed the box.
            QMessageBox::critical(this, title, text, QMessageBox::Ok);
            if (closedSignal)
                emit StreamClosed_SIGNAL();
        },
        Qt::QueuedConnection);
}

void LoginPane::failLater(const QString& title, const QString& text)
{
    boxLater(title, text, true);
}

// Without a stream the stanza is dropped, so callers need not check first.
void LoginPane::send(const XmlStanza& stanza)
{
    if (m_stream != nullptr)
        m_stream->sendStanza(stanza);
}

int LoginPane::useTls(bool offered, bool required)
{
    // Gives 1 as soon as the server offers or requires TLS, and 0 when it does neither.
    return offered || required ? 1 : 0;
}

int LoginPane::authMethod(const QStringList& mechanisms)
{
    // Registration comes first and gives 2 whatever the server lists. Otherwise an empty list
    // gives 1 and a list with at least one mechanism 0.
    if (m_registerMode)
        return 2;
    return mechanisms.isEmpty() ? 1 : 0;
}

void LoginPane::streamStatus(const QString& step)
{
    static const struct
    {
        const char* key;
        const char* text;
    } steps[] = {
        {"starttls", QT_TR_NOOP("Establishing TLS connection...")},
        {"auth-sasl", QT_TR_NOOP("Authenticating (SASL)...")},
        {"auth-iq", QT_TR_NOOP("Authenticating (iqauth)...")},
        {"resource-binding", QT_TR_NOOP("Binding resource...")},
        {"create-session", QT_TR_NOOP("Creating session...")},
    };
    // A step that is not in the table leaves the last text standing. The texts are only marked for
    // translation above and are translated here, when they are shown.
    for (const auto& row : steps)
        if (step == QLatin1String(row.key))
            setStatus(tr(row.text));
}

// Reached once for a plain login and twice for a new account: the registration stream ends here
// and a normal login follows, whose own call then asks for the roster.
void LoginPane::streamAuthenticated()
{
    if (DVXmppChargeHolder* h = holder())
        h->ActivateAll();
    // A service handler may have ended the login meanwhile.
    if (m_stream == nullptr)
        return;
    // slotLogin starts the second login with register mode off, so this branch is not taken again.
    // m_registrationFollowUp marks that login, and its cancel button stays disabled until the
    // roster arrives or the login fails.
    if (m_registerMode) {
        endLogin();
        m_registrationFollowUp = true;
        ui.cancelConnButton->setEnabled(false);
        slotLogin();
        return;
    }
    setStatus(tr("Retrieving roster..."));
    XmlStanza iq(StanzaIq);
    iq.setType(QStringLiteral("get"));
    iq.setId(PANE_ROSTER_ID);
    iq.addElementNS(PANE_ROSTER_NS, QStringLiteral("query"));
    send(iq);
}

void LoginPane::stanzaReceived(const XmlStanza& stanza)
{
    switch (stanza.kind()) {
    case StanzaPresence:
        handlePresence(stanza);
        break;
    case StanzaMessage:
        forwardMessage(stanza);
        break;
    case StanzaIq:
        handleIq(stanza);
        break;
    default:
        break;
    }
}

// True for a stanza without a sender, from the own address with any resource, or from the bare
// domain of the own server. For the account ann at host, a stanza from host passes and one from
// bob at host does not.
bool LoginPane::fromServerOrSelf(const XmlStanza& stanza) const
{
    const QString from = stanza.from();
    if (from.isEmpty())
        return true;
    const Jid sender(from);
    const Jid& own = m_currentAccount->jid();
    return sender.isValid() &&
           (sender.equals(own, false) || (sender.node().isEmpty() && sender.resource().isEmpty() &&
                                          sender.domain() == own.domain()));
}

// The order of the branches matters: the roster's result and error are known by their id, then
// failed service additions, and any other error ends the login. A "get" gets no answer here.
void LoginPane::handleIq(const XmlStanza& stanza)
{
    const QString id = stanza.id();
    const QString type = stanza.type();
    // Checked before the id is looked at, because the roster's id is fixed and anyone could send a
    // stanza that carries it.
    if ((type == QLatin1String("result") || type == QLatin1String("error") || type == QLatin1String("set")) &&
        !fromServerOrSelf(stanza)) {
        qCDebug(chatLog, "LoginPane: an iq %s from %s ignored", qPrintable(type), qPrintable(stanza.from()));
        return;
    }
    if (id == PANE_ROSTER_ID && type == QLatin1String("result")) {
        {
            // Without the blocker the new text would run slotJidChanged, which can reload the
            // password field from the stored account. The field's text is still needed for
            // Registered_SIGNAL below.
            const QSignalBlocker blocker(ui.jidEdit);
            if (isDefaultAccount(m_currentAccount)) {
                // The first successful login with an unknown ID turns it into a stored account.
                // The default account is copied, not moved, because it must go on existing.
                m_accounts.push_back(std::make_unique<AccountInfo>(*m_currentAccount));
            } else {
                const auto at = std::find_if(m_accounts.begin(), m_accounts.end(),
                                             [this](const auto& a) { return a.get() == m_currentAccount; });
                // Moves the current account to the end and keeps the order of the others: with A,
                // B, C and A in use the list becomes B, C, A. The search relies on the current
                // account being in the list whenever it is not the default one.
                std::rotate(at, at + 1, m_accounts.end());
            }
            // In both cases the account in use is now the last. The list holds pointers, so moving
            // entries about does not move the accounts themselves.
            m_currentAccount = m_accounts.back().get();
            ui.jidEdit->setText(userDisplayName(m_currentAccount->jid().node()));
        }
        // Cleared before the write, so this account reaches the file without its password. The
        // password field keeps its text.
        m_currentAccount->password.clear();
        saveAccounts();
        m_rosterDocument = QDomDocument();
        // A deep copy in a document of the pane's own, so the element given to connected does not
        // depend on the received stanza.
        m_rosterElement = m_rosterDocument.importNode(stanza.elementNS(PANE_ROSTER_NS, QStringLiteral("query")), true)
                              .toElement();
        m_rosterDocument.appendChild(m_rosterElement);
        const bool registered = m_registrationFollowUp;
        if (m_registrationFollowUp) {
            m_registrationFollowUp = false;
            ui.cancelConnButton->setEnabled(true);
        }
        if (DVXmppChargeHolder* h = holder())
            h->RequestStartupInfo();
        // The new account's first session: whoever keeps accounts learns it
        // before the session starts.
        if (registered)
            emit Registered_SIGNAL(ui.jidEdit->text(), ui.passwordEdit->text());
        // endLogin is not called on success: it would drop the stream and deactivate the service
        // handlers, both of which the session goes on using.
        emit connected(m_rosterElement);
        // The receivers took the stream over.
        m_stream = nullptr;
        showLoginPage();
    } else if (id == PANE_ROSTER_ID && type == QLatin1String("error")) {
        endLogin();
        failLater(tr("Error"), tr("Could not retrieve roster from server"));
    } else if (type == QLatin1String("error") && m_addServiceIds.remove(id)) {
        // The remove in the condition both tests for the id and forgets it. A service that cannot
        // be added costs only this log line, where the next branch would end the login.
        qCWarning(chatLog, "LoginPane: adding %s to the roster failed: %s", qPrintable(stanza.from()),
                  qPrintable(stanza.errorText()));
    } else if (type == QLatin1String("error")) {
        // The text is taken from the stanza before endLogin, and the box comes later from the
        // event loop.
        const QString text = stanza.elementNS(PANE_ROSTER_NS, QStringLiteral("query")).text();
        endLogin();
        failLater(tr("Error"), text);
    } else if (type == QLatin1String("set")) {
        // The server expects an answer to a roster change it pushes. It is acknowledged under the
        // same id; the change itself is not applied here.
        XmlStanza reply(StanzaIq);
        reply.setType(QStringLiteral("result"));
        reply.setId(id);
        reply.setTo(m_currentAccount->jid().toString(false));
        send(reply);
    }
}

QString LoginPane::nickName() const
{
    if (IUser::instance != nullptr)
        return IUser::instance->displayName();
    return userDisplayName(m_currentAccount->jid().node());
}

// Answers subscription requests and passes the presences that remain to the service handlers.
// Requests from system accounts are accepted at once, and outside a registration's follow-up login
// the account is also added to the roster.
void LoginPane::handlePresence(const XmlStanza& stanza)
{
    const QString type = stanza.type();
    const QString sender = stanza.from();
    // Replies to the sender with the given type and adds the user's nickname, so that the other
    // side has a name to show.
    auto answer = [&](const QString& replyType) {
        XmlStanza reply(StanzaPresence);
        reply.setType(replyType);
        reply.setTo(sender);
        QDomElement nick = reply.addElementNS(PANE_NICK_NS, QStringLiteral("nick"));
        nick.appendChild(reply.document().createTextNode(nickName()));
        send(reply);
    };
    if (type == QLatin1String("subscribe")) {
        if (loginPaneSystemAccount(sender)) {
            answer(QStringLiteral("subscribed"));
            if (!m_registrationFollowUp)
                AddService_SLOT(Jid(sender).toString(false));
        } else {
            qCDebug(chatLog, "LoginPane: the subscription request of %s is left to the roster", qPrintable(sender));
        }
    } else if (type == QLatin1String("unsubscribe")) {
        // The end of a subscription is confirmed whoever sends it, and it goes no further.
        answer(QStringLiteral("unsubscribed"));
        return;
    } else if (type == QLatin1String("subscribed") || type == QLatin1String("unsubscribed")) {
        return;
    }
    // Available and unavailable presences arrive here, and so do the subscription requests handled
    // above.
    if (DVXmppChargeHolder* h = holder())
        h->DealStanza(stanza);
}

void LoginPane::forwardMessage(const XmlStanza& stanza)
{
    if (DVXmppChargeHolder* h = holder())
        h->DealStanza(stanza);
}

// Announces the user's presence, adds the address to the roster and asks for its presence, in this
// order. Without a stream, as after the hand-over, nothing happens.
void LoginPane::AddService_SLOT(const QString& jid)
{
    if (m_stream == nullptr)
        return;
    // What the user chose, kept over a reconnect; before the first session
    // the one the session starts with: available, no show.
    const PresenceInfo* chosen = IUser::instance != nullptr ? IUser::instance->presence() : nullptr;
    send(PresenceStanza(chosen != nullptr ? *chosen : PresenceInfo()));

    XmlStanza iq(StanzaIq);
    iq.setType(QStringLiteral("set"));
    // The id is noted before the iq is sent. Without it handleIq would take an error reply for a
    // failed login and end it.
    m_addServiceIds.insert(iq.newId());
    const QDomElement query = iq.addElementNS(PANE_ROSTER_NS, QStringLiteral("query"));
    iq.addElement(QStringLiteral("item"), query).setAttribute(QStringLiteral("jid"), jid);
    send(iq);

    XmlStanza subscribe(StanzaPresence);
    subscribe.setType(QStringLiteral("subscribe"));
    subscribe.setTo(jid);
    send(subscribe);
}

// The stream has ended before the roster arrived. Either a new countdown starts or the reason is
// shown in a box. endLogin comes first, so both ways begin without a stream and with the service
// handlers off.
void LoginPane::streamClosed(const QString& reason)
{
    endLogin();
    if (m_reconnectOnClose) {
        startReconnect();
        return;
    }
    if (m_unregisterPending) {
        m_unregisterPending = false;
        return;
    }
    // The failed login was the one that follows a registration, so the cancel button it had
    // disabled is given back.
    if (m_registrationFollowUp) {
        m_registrationFollowUp = false;
        ui.cancelConnButton->setEnabled(true);
    }
    const QString user = userDisplayName(m_currentAccount->jid().node());
    QString text;
    // Two reasons depend on the mode. A "conflict" means a taken name during registration, and its
    // test has to stand before the general one; "not-authorized" while registering falls through
    // to the general text.
    if (reason == QLatin1String("connection-refused"))
        text = tr("Could not connect to Jabber server. Please check your network settings");
    else if (reason == QLatin1String("unsupported-version"))
        text = tr("The specified version of Jabber protocol is not supported by the server");
    else if (reason == QLatin1String("not-authorized") && !m_registerMode)
        text = tr("Authentication failed. Make sure you have entered the correct username and password");
    else if (reason == QLatin1String("host-unknown"))
        text = tr("'%1' is not hosted on the Jabber server").arg(m_currentAccount->jid().domain());
    else if (reason == QLatin1String("conflict") && m_registerMode)
        text = tr("'%1' already exists on the server. please choose another username and try again").arg(user);
    else if (reason == QLatin1String("conflict"))
        text = tr("'%1' has already logged in").arg(user);
    else if (reason == QLatin1String("tls-required"))
        text = tr("The server does not offer an encrypted connection");
    else if (reason == QLatin1String("tls-failed"))
        text = tr("The server's certificate could not be verified");
    else
        text = tr("There was an error while connecting to the server");
    failLater(tr("Connection failed"), text);
}

// An empty reason is a connection that ended without a stated error, and only then does an account
// with autoReconnect log in again. With a stated reason, such as a login elsewhere, a new attempt
// could meet the same end, so the user is told instead.
void LoginPane::streamErrorText(const QString& reason)
{
    if (reason.isEmpty() && m_currentAccount->autoReconnect) {
        // Stays set during the attempts that follow, so a failed one leads streamClosed into the
        // next countdown until the user logs in or cancels.
        m_reconnectOnClose = true;
        startReconnect();
        return;
    }
    QString text;
    if (reason == QLatin1String("conflict"))
        text = tr("A new client has logged in using the same account and the same resource.");
    else if (reason == QLatin1String("policy-violation"))
        text = tr("You have violated the server's local service policy.");
    else if (reason == QLatin1String("system-shutdown"))
        text = tr("The server is being shut down. Please try again later.");
    else
        text = tr("You are disconnected by the server.");
    // The last argument is false, so no StreamClosed_SIGNAL follows this box.
    boxLater(tr("Disconnected"), text, false);
}

// May be called while a countdown is running: the count goes back to its full length and start
// begins the timer's interval anew.
void LoginPane::startReconnect()
{
    if (m_reconnectTimer == nullptr) {
        m_reconnectTimer = new QTimer(this);
        m_reconnectTimer->setInterval(RECONNECT_TICK_MS);
        connect(m_reconnectTimer, &QTimer::timeout, this, &LoginPane::slotReconnTick);
    }
    m_countdown = RECONNECT_SECONDS;
    ELLOG_INFO("No chat connection: logging in again in " << m_countdown << " s");
    ui.reconnStatusLabel->setText(tr("Reconnect in %1 seconds").arg(m_countdown));
    m_reconnectTimer->start(RECONNECT_TICK_MS);
    showBusyPage(PANE_RECONNECT_PAGE);
}

// Counts down before it tests. From 3, the first two ticks show 2 and 1, and the third stops the
// timer and logs in.
void LoginPane::slotReconnTick()
{
    --m_countdown;
    if (m_countdown > 0) {
        ui.reconnStatusLabel->setText(tr("Reconnect in %1 seconds").arg(m_countdown));
        return;
    }
    m_reconnectTimer->stop();
    ELLOG_INFO("Logging in to the chat server again");
    startLogin(false);
}

// Clearing the flag as well as the timer keeps a late streamClosed from starting another
// countdown.
void LoginPane::slotCancelReconn()
{
    m_reconnectOnClose = false;
    m_countdown = 0;
    if (m_reconnectTimer != nullptr)
        m_reconnectTimer->stop();
    showLoginPage();
    emit Canceled_SGNAL();
}

// Also works without a stream, where it only shows the login page and emits the signal.
void LoginPane::slotCancelConnect()
{
    showLoginPage();
    if (DVXmppChargeHolder* h = holder())
        h->SetStream(nullptr);
    // Deleted at once and not later, so this method must not be called from inside a stream
    // callback. The holder has let go of the stream just before.
    delete m_stream;
    m_stream = nullptr;
    emit Canceled_SGNAL();
}

// Returns false when the dialog is dismissed; true means that the registration was started. The
// dialog is made once and used again.
bool LoginPane::slotRegister()
{
    if (m_registerDialog == nullptr)
        m_registerDialog = new RegisterDialog(this);
    if (m_registerDialog->exec() != QDialog::Accepted)
        return false;
    // The ID goes first, since its change may select another account and reload the password
    // field; the chosen password then replaces that text.
    ui.jidEdit->setText(userDisplayName(m_registerDialog->jid().node()));
    ui.passwordEdit->setText(m_registerDialog->password());
    m_reconnectOnClose = false;
    startLogin(true);
    return true;
}

// Asks the server to remove the account whose ID is in the field. It needs a running stream and
// must come before endLogin.
void LoginPane::unregister()
{
    XmlStanza iq(StanzaIq);
    iq.setType(QStringLiteral("set"));
    iq.setId(PANE_UNREGISTER_ID);
    iq.setFrom(addressOf(ui.jidEdit->text()).toString(false));
    const QDomElement query = iq.addElementNS(PANE_REGISTER_NS, QStringLiteral("query"));
    iq.addElement(QStringLiteral("remove"), query);
    send(iq);
    // Tells endLogin to close the stream in an orderly way, so that the removal is still written
    // out.
    m_unregisterPending = true;
}

void LoginPane::TransError_SLOT(const QString& text)
{
    // After the hand-over the session's errors are the window's: the
    // holder keeps the window's stream.
    if (m_stream == nullptr) {
        qCDebug(chatLog, "LoginPane: a service error outside a login: %s", qPrintable(text));
        return;
    }
    // The account was registered a moment ago but its services do not work, so it is removed
    // again. This has to happen before endLogin, which takes the stream away and uses up the flag
    // set by unregister.
    if (m_registrationFollowUp) {
        ui.cancelConnButton->setEnabled(true);
        unregister();
        m_registrationFollowUp = false;
    }
    endLogin();
    failLater(tr("Error"), tr("Service not available!"));
}

// Ends whatever login, countdown or session is running and then fetches the updater. A second
// notice during a download is ignored, since there is only one set of download members.
void LoginPane::NeedUpdate_SLOT()
{
    if (m_downloadStage != DownloadStage::Idle) {
        qCDebug(chatLog, "LoginPane: an update notice during the update download; ignored");
        return;
    }
    ui.cancelConnButton->setEnabled(true);
    m_registrationFollowUp = false;
    // No login may start while the updater comes.
    if (m_reconnectTimer != nullptr && m_reconnectTimer->isActive()) {
        m_reconnectTimer->stop();
        showLoginPage();
    }
    if (m_stream != nullptr) {
        // The presence needs the stream and so goes out before endLogin drops it.
        XmlStanza presence(StanzaPresence);
        presence.setType(QStringLiteral("unavailable"));
        send(presence);
        endLogin();
    } else {
        // The session, if one runs, is the window's.
        emit sessionLogoutRequested();
    }
    startUpdateDownload();
}

// Checks the announced address, opens the part file and starts the first of two downloads. It is
// also the way back in after Retry, so it sets all the state that spans the redirects of a
// download.
void LoginPane::startUpdateDownload()
{
    DVUpdateChecker* checker = g_GlobalConfig.GetUpdateChecker();
    if (checker == nullptr) {
        qCWarning(chatLog, "LoginPane: an update notice without an update checker");
        slotCancelConnect();
        return;
    }
    std::string address;
    std::string host;
    std::string digest;
    checker->GetUpdateInfo(address, host, digest);
    m_updateAddress = StrToQStr(address);
    // Strict parsing makes a malformed address invalid instead of repairing it. The tolerant form
    // in the failure branch is only for showing the address.
    const QUrl url(m_updateAddress, QUrl::StrictMode);
    if (!updateIsHttps(url)) {
        downloadFailed(tr("not an https address: %1")
                           .arg(updateShownAddress(url.isValid() ? url : QUrl(m_updateAddress, QUrl::TolerantMode))));
        return;
    }

    const QString updater = QString::fromStdWString(checker->UpdaterPath());
    QDir().mkpath(QFileInfo(updater).path());
    // Written beside the updater and renamed over it only once complete.
    downloadFile = std::make_unique<QTemporaryFile>(updater + QStringLiteral(".XXXXXX.part"));
    // Opening the part first shows early that the folder cannot be written to, before anything is
    // requested.
    if (!downloadFile->open()) {
        // Nothing was downloaded, so nothing is cancelled: the pane stays.
        saveFailed(updateShownName(false), downloadFile->errorString(), false);
        return;
    }
    if (progressDialog == nullptr) {
        // Made once and reused by later downloads. Automatic closing and resetting are off because
        // the signature follows the updater in the same dialog; httpFinished hides it explicitly.
        progressDialog = new QProgressDialog(this);
        progressDialog->setWindowModality(Qt::WindowModal);
        progressDialog->setAutoClose(false);
        progressDialog->setAutoReset(false);
        progressDialog->setMinimumDuration(0);
        connect(progressDialog, &QProgressDialog::canceled, this, &LoginPane::cancelDownload);
    }
    progressDialog->setWindowTitle(tr("Need Update"));
    progressDialog->setLabelText(tr("Downloading %1.").arg(updateShownName(false)));
    // A range from 0 to 0 shows a busy bar until the length is known.
    progressDialog->setRange(0, 0);
    progressDialog->show();

    m_downloadStage = DownloadStage::Updater;
    m_downloadLimit = MAX_UPDATER_BYTES;
    m_redirects = 0;
    downloadAborted = false;
    downloadUrl = url;
    startRequest(downloadUrl);
}

// Sends one request, for a first address or a redirect's target. The two failure notes belong to a
// single request and are cleared here; stage, limit and redirect count are kept.
void LoginPane::startRequest(const QUrl& url)
{
    m_tooLarge = false;
    m_writeError.clear();
    QNetworkRequest request(url);
    request.setSslConfiguration(updateTlsConfiguration());
    // Every redirect is judged here and asked for.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (network == nullptr)
        network = new QNetworkAccessManager(this);
    reply = network->get(request);
    connect(reply, &QNetworkReply::finished, this, &LoginPane::httpFinished);
    connect(reply, &QNetworkReply::readyRead, this, &LoginPane::httpReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, &LoginPane::updateDataReadProgress);
    // The errors are only logged. They are not ignored, so the request fails and httpFinished
    // reports it.
    connect(reply, &QNetworkReply::sslErrors, this, [](const QList<QSslError>& errors) {
        for (const QSslError& e : errors)
            qCWarning(chatLog, "Update download: %s", qPrintable(e.errorString()));
    });
}

void LoginPane::httpReadyRead()
{
    if (reply == nullptr || !downloadFile)
        return;
    // The data is taken out before the status is tested, so the body of a redirect or an error
    // page is discarded and does not pile up in the reply.
    const QByteArray bytes = reply->readAll();
    // A redirect's or an error's page is not the file.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return;
    // Counts the new bytes before writing them: with a limit of 100, 90 bytes on disk and 11 more
    // arriving, 101 is too many and none of the 11 is written. The abort leads to httpFinished,
    // which reads m_tooLarge.
    if (downloadFile->size() + bytes.size() > m_downloadLimit) {
        m_tooLarge = true;
        reply->abort();
        return;
    }
    if (downloadFile->write(bytes) != bytes.size()) {
        m_writeError = downloadFile->errorString();
        reply->abort();
    }
}

void LoginPane::updateDataReadProgress(qint64 bytesRead, qint64 totalBytes)
{
    if (downloadAborted || reply == nullptr)
        return;
    // Stops early when the server announces too great a length. httpReadyRead counts the real
    // bytes as well, because the length may be unknown or wrong.
    if (totalBytes > m_downloadLimit) {
        m_tooLarge = true;
        reply->abort();
        return;
    }
    // Unknown length: a busy bar. Both fit an int under the limit.
    progressDialog->setMaximum(totalBytes > 0 ? static_cast<int>(totalBytes) : 0);
    progressDialog->setValue(totalBytes > 0 ? static_cast<int>(bytesRead) : 0);
}

// Runs when the user cancels in the progress dialog. Between two requests there is no reply, and
// the call does nothing.
void LoginPane::cancelDownload()
{
    if (reply == nullptr)
        return;
    downloadAborted = true;
    QNetworkReply* cancelled = reply;
    // The member is cleared and the signals are cut before the abort, so httpFinished does not
    // report the same cancellation as a network error.
    reply = nullptr;
    cancelled->disconnect(this);
    cancelled->abort();
    cancelled->deleteLater();
    updateFailed(tr("The download was cancelled."), true);
}

// Ends one request and chooses what follows: a failure box, the next redirect, the signature's
// download or the installation. Own limits come before the network error, since an abort made here
// would otherwise show up only as a cancelled operation.
void LoginPane::httpFinished()
{
    QNetworkReply* done = reply;
    // Lets only the current reply through; a signal from an earlier one is ignored.
    if (done == nullptr || sender() != done)
        return;
    reply = nullptr;
    // The deletion waits for the event loop, so the reply can still be read below.
    done->deleteLater();
    // Hidden before any box may open, so the modal progress dialog does not lie over it.
    hideProgress();
    const QVariant target = done->attribute(QNetworkRequest::RedirectionTargetAttribute);
    const int status = done->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_tooLarge) {
        downloadFailed(tr("more than %1 bytes").arg(m_downloadLimit));
        return;
    }
    if (!m_writeError.isEmpty()) {
        saveFailed(updateShownName(m_downloadStage == DownloadStage::Signature), m_writeError, true);
        return;
    }
    if (done->error() != QNetworkReply::NoError) {
        // Qt's text names the address in full.
        downloadFailed(done->errorString().replace(done->url().toString(), updateShownAddress(done->url())));
        return;
    }
    if (target.isValid()) {
        // A target may be relative, so it is resolved against the address just asked. The new
        // address must then be https, on the same host, within the allowed number and accepted by
        // the user, in this order; the question comes last, so a refused target is not offered.
        const QUrl next = downloadUrl.resolved(target.toUrl());
        if (!updateIsHttps(next)) {
            downloadFailed(tr("not an https address: %1").arg(updateShownAddress(next)));
            return;
        }
        if (!updateSameHost(downloadUrl, next)) {
            downloadFailed(tr("redirect to another host refused: %1").arg(updateShownAddress(next)));
            return;
        }
        // Raised before the comparison, so exactly MAX_REDIRECTS are followed and the next one
        // fails.
        if (++m_redirects > MAX_REDIRECTS) {
            downloadFailed(tr("more than %1 redirects").arg(MAX_REDIRECTS));
            return;
        }
        if (!askRedirect(next)) {
            downloadFailed(tr("redirect to %1 not followed").arg(updateShownAddress(next)));
            return;
        }
        downloadUrl = next;
        // The part is emptied and rewound, so that the next answer is written from its first byte.
        downloadFile->resize(0);
        downloadFile->seek(0);
        startRequest(downloadUrl);
        return;
    }
    // A reply can end without a network error and still not be the file. A 204, for example, ends
    // here as a failure, and httpReadyRead has written nothing of it.
    if (status != 200) {
        downloadFailed(QStringLiteral("HTTP %1 %2")
                           .arg(status)
                           .arg(done->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
        return;
    }
    if (m_downloadStage == DownloadStage::Updater)
        startSignatureDownload();
    else
        installUpdate();
}

// Sets the complete updater aside as a closed part and fetches its signature through the same
// request path. Stage, limit and redirect count are set anew for the second file.
void LoginPane::startSignatureDownload()
{
    // The part stays a temporary file, so a failure during the signature's download still removes
    // it.
    m_updaterPart = std::move(downloadFile);
    // On disk before it is closed: installUpdate can no longer sync it.
    m_updaterPart->flush();
    ::fsync(m_updaterPart->handle());
    m_updaterPart->close();
    DVUpdateChecker* checker = g_GlobalConfig.GetUpdateChecker();
    const QString signature = QString::fromStdWString(checker->SignaturePath());
    downloadFile = std::make_unique<QTemporaryFile>(signature + QStringLiteral(".XXXXXX.part"));
    if (!downloadFile->open()) {
        saveFailed(updateShownName(true), downloadFile->errorString(), true);
        return;
    }
    m_downloadStage = DownloadStage::Signature;
    m_downloadLimit = MAX_SIGNATURE_BYTES;
    m_redirects = 0;
    // The signature of the address announced, wherever the updater came from.
    downloadUrl = QUrl(m_updateAddress + QString::fromWCharArray(DVUpdateChecker::SIGNATURE_SUFFIX), QUrl::StrictMode);
    progressDialog->setLabelText(tr("Downloading %1.").arg(updateShownName(true)));
    progressDialog->setRange(0, 0);
    progressDialog->show();
    startRequest(downloadUrl);
}

// Puts updater and signature in place as a pair. Old files are renamed aside first, so any
// failure, including a refusal by the update checker, can bring both back. The old copies are
// deleted only after the check has passed.
void LoginPane::installUpdate()
{
    DVUpdateChecker* checker = g_GlobalConfig.GetUpdateChecker();
    struct Placing
    {
        QTemporaryFile* part;
        QString target;
        mode_t mode;
        QString aside;  // where the old file waits, if there was one
        // Set once the new file carries the target's name; restore removes only those files.
        bool placed = false;
    };
    Placing files[] = {
        {m_updaterPart.get(), QString::fromStdWString(checker->UpdaterPath()), UPDATE_UPDATER_MODE, QString(), false},
        {downloadFile.get(), QString::fromStdWString(checker->SignaturePath()), UPDATE_SIGNATURE_MODE, QString(), false},
    };
    QString error;
    QString failedName;
    for (Placing& f : files) {
        // On disk before it takes the updater's name (the updater's part
        // was synced and closed when its download ended).
        if (f.part->isOpen()) {
            f.part->flush();
            ::fsync(f.part->handle());
            f.part->close();
        }
        ::chmod(QFile::encodeName(f.part->fileName()).constData(), f.mode);
        if (QFileInfo::exists(f.target)) {
            // The old file moves onto its reserved name, which leaves the target free and the old
            // content recoverable.
            f.aside = updateAsideName(f.target, error);
            if (f.aside.isEmpty() || !updateRename(f.target, f.aside, error)) {
                if (!f.aside.isEmpty())
                    QFile::remove(f.aside);
                // The old file was not moved, and the reserved one is empty. If aside kept its
                // name, restore would try to move that file over the untouched target.
                f.aside.clear();
                failedName = f.target;
                break;
            }
        }
        if (!updateRename(f.part->fileName(), f.target, error)) {
            failedName = f.target;
            break;
        }
        // The file now has its final name, so the temporary object must no longer treat it as its
        // own to remove.
        f.part->setAutoRemove(false);
        f.placed = true;
    }
    // If, for example, the signature cannot be placed, the new updater is removed and the old one
    // renamed back, and an old signature that was set aside returns too. Where no old file
    // existed, the target is simply gone again.
    const auto restore = [&files] {
        QString ignored;
        for (Placing& f : files) {
            if (f.placed)
                QFile::remove(f.target);
            if (!f.aside.isEmpty() && !updateRename(f.aside, f.target, ignored))
                qCWarning(chatLog, "LoginPane: the old %s stays as %s: %s", qPrintable(f.target),
                          qPrintable(f.aside), qPrintable(ignored));
        }
    };
    if (!failedName.isEmpty()) {
        restore();
        saveFailed(QFileInfo(failedName).fileName().prepend(QLatin1Char('/')), error, true);
        return;
    }
    // The check comes after both files have their final names and before anything is run. A
    // refusal undoes the placing.
    if (!checker->DownloadFinished(true)) {
        qCWarning(chatLog, "LoginPane: the update checker refused the downloaded updater; the old one stays");
        restore();
        updateFailed(tr("The downloaded updater failed its check."), true);
        return;
    }
    for (const Placing& f : files)
        if (!f.aside.isEmpty())
            QFile::remove(f.aside);
    // The parts and the dialog go before the updater is started.
    discardDownload();
    checker->RunUpdater();
    // The updater replaces the program: it ends here.
    QCoreApplication::quit();
}

bool LoginPane::askRedirect(const QUrl& target)
{
    const QString title = tr("HTTP");
    const QString text = tr("Redirect to %1 ?").arg(updateShownAddress(target));
    // A test that logs its boxes answers No: nothing is fetched unasked.
    if (ProgramEntry::LogTestBox(title, text))
        return false;
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void LoginPane::downloadFailed(const QString& reason)
{
    qCWarning(chatLog, "LoginPane: the update download failed: %s", qPrintable(reason));
    updateFailed(tr("Download failed: %1.").arg(reason), true);
}

void LoginPane::saveFailed(const QString& name, const QString& error, bool canceledSignal)
{
    qCWarning(chatLog, "LoginPane: %s cannot be saved: %s", qPrintable(name), qPrintable(error));
    updateFailed(tr("Unable to save the file %1: %2.").arg(name, error), canceledSignal);
}

// All failures of the update end here. The download's state is cleared first, so Retry starts from
// Idle with new part files; canceledSignal tells whether giving up should also cancel the login.
void LoginPane::updateFailed(const QString& reason, bool canceledSignal)
{
    discardDownload();
    // The update is mandatory: the program goes on with it or not at all.
    const QString title = tr("Update failed");
    const QString text =
        reason + QLatin1Char('\n') + tr("This update is required: download it again, or quit the program.");
    bool retry = false;
    // When LogTestBox takes the box, none is shown and retry stays false. The line break becomes a
    // blank to keep the text on one line.
    if (!ProgramEntry::LogTestBox(title, QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')))) {
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Retry | QMessageBox::Close, this);
        // Plain text: the reason may quote an address or a server's words.
        box.setTextFormat(Qt::PlainText);
        box.button(QMessageBox::Retry)->setText(tr("&Retry"));
        box.button(QMessageBox::Close)->setText(tr("&Quit"));
        box.setDefaultButton(QMessageBox::Retry);
        // Closing the box with Escape counts as Quit, while Enter means Retry.
        box.setEscapeButton(QMessageBox::Close);
        retry = box.exec() == QMessageBox::Retry;
    }
    if (retry) {
        startUpdateDownload();
        return;
    }
    // As a terminate signal ends it: the start-up is cancelled, the windows close.
    if (!ProgramEntry::RequestClose())
        qCWarning(chatLog, "LoginPane: the program cannot be asked to end; the required update is missing");
    if (canceledSignal)
        slotCancelConnect();
}

// Can be called at any stage, also with nothing in progress, and leaves the pane ready for a new
// update notice.
void LoginPane::discardDownload()
{
    // Each part that is still a temporary file goes with its object.
    downloadFile.reset();
    m_updaterPart.reset();
    m_downloadStage = DownloadStage::Idle;
    hideProgress();
}

void LoginPane::hideProgress()
{
    if (progressDialog == nullptr)
        return;
    // Its own timer, which setValue starts, would show it again.
    progressDialog->reset();
    progressDialog->hide();
}

// Edits a copy through the dialog's fields; the account changes only when the dialog is accepted.
// Changes to the default account stay in memory until a login stores it.
void LoginPane::slotAccountSettings()
{
    AccountDialog dialog(*m_currentAccount, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    dialog.save(*m_currentAccount);
    // A stored account keeps its settings at once, not only after the next
    // login: quitting first would lose them.
    if (!isDefaultAccount(m_currentAccount))
        saveAccounts();
}

// Removes the stored record on this computer, not the account on the server; unregister does that.
// Nothing happens if the default account is current, as it is not in the list.
void LoginPane::slotRemoveAccount()
{
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, QString(),
        tr("You are going to remove the account information from Parlo.\nYou can still login using this account "
           "later.\nAre you sure to remove this account?"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    const auto at = std::find_if(m_accounts.begin(), m_accounts.end(),
                                 [this](const auto& a) { return a.get() == m_currentAccount; });
    if (at == m_accounts.end())
        return;
    // Never keep using the removed record: the default with the field's address.
    m_currentAccount = m_defaultAccount.get();
    m_accounts.erase(at);
    // The default account takes over the ID still shown in the field, so the user can log in with
    // it at once. setCurrentAccount then replaces the removed account's password in the field.
    m_defaultAccount->setAddress(addressOf(ui.jidEdit->text()));
    setCurrentAccount(m_defaultAccount.get());
    saveAccounts();
}

// Enter logs in or, while a stream is open, cancels the login. During the countdown there is no
// stream, so Enter logs in at once, and startLogin stops the timer.
void LoginPane::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // The Enter key of the number pad carries KeypadModifier and has to count as unmodified.
    const bool plain = modifiers == Qt::NoModifier || modifiers == Qt::KeypadModifier;
    if (!plain || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)) {
        DVLoginPaneIF::keyPressEvent(event);
        return;
    }
    if (m_stream != nullptr) {
        // A registration's follow-up login cannot be cancelled.
        if (ui.cancelConnButton->isEnabled())
            slotCancelConnect();
    } else {
        slotLogin();
    }
}

// Covers the whole area each time, as it must, because the system background is switched off.
void LoginPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = rect();
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, PANE_GRADIENT_EDGE);
    gradient.setColorAt(0.5, PANE_GRADIENT_MIDDLE);
    gradient.setColorAt(1, PANE_GRADIENT_EDGE);
    painter.fillRect(area, gradient);
    // Places the logo at the lower right. In a pane of 222 by 419, right is 221 and bottom 418, so
    // a logo of 100 by 50 would start at x 121 and y 353.
    if (!m_logo.isNull())
        painter.drawPixmap(area.right() - m_logo.width(), area.bottom() - m_logo.height() - PANE_LOGO_BOTTOM_GAP,
                           m_logo);
}
