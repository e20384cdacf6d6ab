#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "AccountDialog.h"
#include "AccountInfo.h"
#include "AccountsFile.h"
#include "AnimWidget.h"
#include "ChatPeers.h"
#include "DVXmppChargeHolder.h"
#include "GlobalConfigHolder.h"
#include "LoginDialog.h"
#include "LoginPane.h"
#include "Protect.h"
#include "RegisterDialog.h"
#include "ScriptedXmppServer.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "XmlStanza.h"
#include "XmppStream.h"
#include "XmppStreamHandler.h"

// The chat login pane with its form, its busy animation and its accounts:
// logins, registrations and reconnects against prosody (STARTTLS
// required, domain "example.test", tag "_example"), what only a scripted
// server does (no STARTTLS, a refused certificate, a roster push and
// subscriptions during the login), the boxes read and closed, and the
// accounts file.
namespace LoginPane_test {

namespace {

using TestSupport::ChatPeers;
using TestSupport::ScriptedXmppServer;
using TestSupport::XmppConnection;
using WidgetTestSupport::ModalAnswer;
using WidgetTestSupport::WaitUntil;

constexpr char DOMAIN[] = "example.test";
constexpr int LOGIN_MS = 20000;

struct Account
{
    const char* user;  // as typed
    const char* node;  // with the tag
    const char* password;
};
const Account ALICE{"alice", "alice_example", "Alice-pw-9Qz"};
const Account BOB{"bob", "bob_example", "Bob-pw-4Kd"};
const Account CAROL{"carol", "carol_example", "Carol-pw-7Lm"};

std::string Str(const QString& text)
{
    return text.toStdString();
}

QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

DVXmppChargeHolder& Holder()
{
    static auto* holder = new DVXmppChargeHolder;
    return *holder;
}

// What the pane called on the holder since the test began, one line each.
QStringList& HolderCalls()
{
    static QStringList calls;
    return calls;
}

// Records every call, then hands it to extra (when given).
void OnHolderCall(std::function<void(const QString&)> extra)
{
    Holder().TEST_setOnCall([extra = std::move(extra)](const QString& call) {
        HolderCalls() << call;
        if (extra)
            extra(call);
    });
}

// What every test needs before a pane exists: the test CA (before the first
// TLS session), the chat domain, the service holder, a key folder of the
// program's own for stored secrets.
void Configure()
{
    static const bool done = [] {
        g_GlobalConfig.SetTlsCaFile(ChatPeers::Shared().pki("ca.crt"));
        g_GlobalConfig.SelectDomain(DOMAIN);
        g_GlobalConfig.SetXmppChargeHolder(&Holder());
        static TestSupport::TempDir keys;
        Protect::SetKeyFolder(keys.path());
        return true;
    }();
    (void)done;
    OnHolderCall(nullptr);
    HolderCalls().clear();
}

int ProsodyPort()
{
    return ChatPeers::Shared().prosody(ChatPeers::ProsodyMode::TlsRequired).c2sPort;
}

// A session of the test's own on prosody, as another client of a user.
class Session final : public XmppStreamHandler
{
public:
    Session(const Account& account, const char* resource) : m_stream(this)
    {
        m_stream.connectToServer(Jid(Q(account.node) + QLatin1Char('@') + Q(DOMAIN) + QLatin1Char('/') + Q(resource)),
                                 Q(account.password), nullptr, false, QStringLiteral("127.0.0.1"), ProsodyPort());
        WaitUntil([this] { return authenticated || closed; }, LOGIN_MS);
    }
    ~Session() override
    {
        if (!closed) {
            m_stream.logout();
            WaitUntil([this] { return closed; });
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int useTls(bool, bool) override { return 1; }
    int authMethod(const QStringList&) override { return 0; }
    void streamAuthenticated() override { authenticated = true; }
    void streamClosed(const QString&) override { closed = true; }
    void stanzaReceived(const XmlStanza& stanza) override
    {
        stanzas.push_back(XmlStanza(static_cast<const QDomNode&>(stanza.document())));
    }
    // Sends and waits for the reply of the same id.
    bool ask(const XmlStanza& iq)
    {
        const QString id = iq.id();
        m_stream.sendStanza(iq);
        const XmlStanza* reply = nullptr;
        WaitUntil([&] {
            for (const XmlStanza& s : stanzas)
                if (s.id() == id)
                    reply = &s;
            return reply != nullptr;
        });
        return reply != nullptr && reply->type() == QLatin1String("result");
    }

    bool authenticated = false;
    bool closed = false;
    std::vector<XmlStanza> stanzas;

private:
    XmppStream m_stream;
};

// alice's roster: bob and carol, with Chinese names.
const char* const ROSTER_NAMES[][2] = {{"bob_example@example.test", "鲍勃"},
                                       {"carol_example@example.test", "卡罗尔"}};

// The accounts, once, and alice's roster.
bool ProsodyReady()
{
    static const bool ready = [] {
        Configure();
        if (ProsodyPort() == 0)
            return false;
        for (const Account& a : {ALICE, BOB, CAROL})
            if (!ChatPeers::Shared().prosodyRegister(a.node, DOMAIN, a.password, ChatPeers::ProsodyMode::TlsRequired))
                return false;
        Session alice(ALICE, "setup");
        bool ok = alice.authenticated;
        // One item per roster set.
        for (const auto& item : ROSTER_NAMES) {
            XmlStanza set(StanzaIq);
            set.setType(QStringLiteral("set"));
            set.newId();
            const QDomElement query = set.addElementNS(QStringLiteral("jabber:iq:roster"), QStringLiteral("query"));
            QDomElement e = set.addElement(QStringLiteral("item"), query);
            e.setAttribute(QStringLiteral("jid"), Q(item[0]));
            e.setAttribute(QStringLiteral("name"), Q(item[1]));
            ok = ok && alice.ask(set);
        }
        return ok;
    }();
    return ready;
}

// The next message box: its title and text read, closed with Ok.
class NextBox
{
public:
    explicit NextBox(int timeoutMs = LOGIN_MS)
        : m_title(std::make_shared<QString>()),
          m_answer([title = m_title](QWidget* w) {
              *title = w->windowTitle();
              WidgetTestSupport::ClickMessageBoxButton(w, QMessageBox::Ok);
          }, timeoutMs)
    {
    }
    bool answered() const { return m_answer.Answered(); }
    QString text() const { return m_answer.Text(); }
    QString title() const { return *m_title; }

private:
    std::shared_ptr<QString> m_title;
    ModalAnswer m_answer;
};

// A default account that connects to 127.0.0.1:port without SRV.
std::string DefaultAccount(int port, const std::string& attributes = std::string())
{
    return "<account usetls=\"true\" dnssrv=\"false\"" + attributes + "><use-host>true</use-host>"
           "<manual-host>127.0.0.1</manual-host><manual-port>" + std::to_string(port) + "</manual-port></account>";
}

// The pane's folders: "cfg" and "data" with "defaults/account.xml".
class Folders
{
public:
    explicit Folders(const std::string& defaultAccount)
    {
        QDir(QString::fromStdString(m_dir.path())).mkpath(QStringLiteral("data/defaults"));
        writeData("defaults/account.xml", defaultAccount);
    }
    QDir config() const { return QDir(QString::fromStdString(m_dir.file("cfg"))); }
    QDir data() const { return QDir(QString::fromStdString(m_dir.file("data"))); }
    std::string accountsPath() const { return m_dir.file("cfg/accounts.xml"); }
    std::string accounts() const { return TestSupport::ReadFile(accountsPath()); }
    void writeAccounts(const std::string& text) const
    {
        QDir(QString::fromStdString(m_dir.path())).mkpath(QStringLiteral("cfg"));
        write(accountsPath(), text);
    }
    void writeData(const std::string& name, const std::string& text) const { write(m_dir.file("data/" + name), text); }

private:
    static void write(const std::string& path, const std::string& text)
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }

    TestSupport::TempDir m_dir;
};

// The accounts file as the pane wrote it.
struct AccountsFileView
{
    explicit AccountsFileView(const std::string& text)
    {
        QDomDocument document;
        parsed = document.setContent(QByteArray::fromStdString(text));
        const QDomElement root = document.documentElement();
        last = Str(root.attribute(QStringLiteral("last")));
        for (QDomElement a = root.firstChildElement(QStringLiteral("account")); !a.isNull();
             a = a.nextSiblingElement(QStringLiteral("account"))) {
            jids.push_back(Str(a.firstChildElement(QStringLiteral("jid")).text()));
            passwordElements += a.firstChildElement(QStringLiteral("password")).isNull() ? 0 : 1;
        }
    }
    bool parsed = false;
    std::string last;
    std::vector<std::string> jids;
    int passwordElements = 0;
};

// Whoever takes the stream at `connected`: as the chat main window would.
class Taker final : public XmppStreamHandler
{
public:
    void streamClosed(const QString&) override { closed = true; }
    void stanzaReceived(const XmlStanza&) override {}
    bool closed = false;
};

// One pane over its folders, with what it signalled and the streams it
// handed over (logged out at the end).
class PaneRig
{
public:
    explicit PaneRig(const std::string& defaultAccount) : PaneRig(std::make_shared<Folders>(defaultAccount)) {}
    explicit PaneRig(std::shared_ptr<Folders> shared)
        : folders(std::move(shared)),
          pane(folders->config(), folders->data()),
          closedSpy(&pane, &DVLoginPaneIF::StreamClosed_SIGNAL),
          canceledSpy(&pane, &DVLoginPaneIF::Canceled_SGNAL)
    {
        QObject::connect(&pane, &DVLoginPaneIF::connected, &pane, [this](QDomElement element) {
            XmppStream* stream = pane.stream();
            if (stream != nullptr) {
                auto taker = std::make_unique<Taker>();
                stream->setHandler(taker.get());
                taken.push_back({std::move(taker), std::unique_ptr<XmppStream>(stream)});
            }
            rosters.push_back(element);
        });
        pane.TEST_setStatusObserver([this](const QString& text) {
            statuses.push_back(Str(text));
            pages.push_back(pane.form().stackedWidget->currentIndex());
            fieldsEnabled.push_back(pane.form().jidEdit->isEnabled() || pane.form().passwordEdit->isEnabled() ||
                                    pane.form().accountSettingsButton->isEnabled());
        });
    }
    ~PaneRig()
    {
        for (Handed& h : taken)
            logout(h);
    }
    PaneRig(const PaneRig&) = delete;
    PaneRig& operator=(const PaneRig&) = delete;

    // Until connected or StreamClosed_SIGNAL (its box answered), or a
    // countdown page.
    bool waitEnd(std::size_t connectedBefore, int closedBefore)
    {
        return WaitUntil(
            [&] { return rosters.size() > connectedBefore || closedSpy.count() > closedBefore; }, LOGIN_MS);
    }
    // A login with the fields; what the box said, if one came.
    QString login(const char* user, const char* password)
    {
        const std::size_t connectedBefore = rosters.size();
        const int closedBefore = closedSpy.count();
        const NextBox box;
        statuses.clear();
        pages.clear();
        fieldsEnabled.clear();
        pane.setLoginFields(Q(user), Q(password));
        if (pane.slotLogin())
            waitEnd(connectedBefore, closedBefore);
        lastTitle = box.title();
        return box.answered() ? box.text() : QString();
    }
    void logoutAll()
    {
        for (Handed& h : taken)
            logout(h);
        taken.clear();
    }

    std::shared_ptr<Folders> folders;
    LoginPane pane;
    QSignalSpy closedSpy;
    QSignalSpy canceledSpy;
    std::vector<QDomElement> rosters;
    std::vector<std::string> statuses;
    std::vector<int> pages;
    std::vector<bool> fieldsEnabled;
    QString lastTitle;

private:
    struct Handed
    {
        std::unique_ptr<Taker> taker;
        std::unique_ptr<XmppStream> stream;
    };
    static void logout(Handed& h)
    {
        if (!h.stream)
            return;
        if (!h.taker->closed) {
            h.stream->logout();
            WaitUntil([&h] { return h.taker->closed; });
        }
        h.stream.reset();
    }
    std::vector<Handed> taken;
};

std::vector<std::string> RosterJids(const QDomElement& query)
{
    std::vector<std::string> jids;
    for (QDomElement item = query.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item")))
        jids.push_back(Str(item.attribute(QStringLiteral("jid"))) + " " + Str(item.attribute(QStringLiteral("name"))));
    // The server keeps no order.
    std::sort(jids.begin(), jids.end());
    return jids;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

} // namespace

// ---- The busy animation -----------------------------------------------------

namespace {

// A strip of `frames` frames of 32 x 20, frame i filled with grey 40 * (i + 1).
QPixmap Strip(int frames)
{
    QImage image(32 * frames, 20, QImage::Format_RGB32);
    for (int i = 0; i < frames; ++i) {
        QPainter painter(&image);
        painter.fillRect(QRect(32 * i, 0, 32, 20), QColor(40 * (i + 1), 40 * (i + 1), 40 * (i + 1)));
    }
    return QPixmap::fromImage(image);
}

QImage Rendered(AnimWidget& widget)
{
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

// Five frames of 32 pixels in a strip of 160: 0, 1, 2, 3, 4, then 0 again;
// the size hint is one frame; a larger widget draws the frame centred and
// nothing around it; a new strip starts at frame 0; a null strip draws nothing.
TEST(LoginPaneAnim, CyclesFramesAndDrawsThemCentred)
{
    AnimWidget widget;
    widget.setFrames(Strip(5), 32);
    EXPECT_EQ(widget.frameCount(), 5);
    EXPECT_EQ(widget.sizeHint(), QSize(32, 20));
    widget.resize(100, 60);
    std::vector<int> seen;
    for (int i = 0; i < 7; ++i) {
        const QImage image = Rendered(widget);
        // Centred: x from (100 - 32) / 2 = 34 to 65, y from 20 to 39.
        const int grey = 40 * (widget.currentFrame() + 1);
        EXPECT_EQ(WidgetTestSupport::PixelAt(image, 34, 20), QColor(grey, grey, grey)) << i;
        EXPECT_EQ(WidgetTestSupport::PixelAt(image, 65, 39), QColor(grey, grey, grey)) << i;
        EXPECT_EQ(WidgetTestSupport::PixelAt(image, 33, 20), QColor(Qt::black)) << i;
        EXPECT_EQ(WidgetTestSupport::PixelAt(image, 66, 39), QColor(Qt::black)) << i;
        EXPECT_EQ(WidgetTestSupport::PixelAt(image, 34, 19), QColor(Qt::black)) << i;
        EXPECT_EQ(WidgetTestSupport::PixelAt(image, 34, 40), QColor(Qt::black)) << i;
        seen.push_back(widget.currentFrame());
        widget.nextFrame();
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 0, 1}));

    // The timer drives nextFrame; stop keeps the frame shown.
    widget.start(5);
    EXPECT_TRUE(widget.isRunning());
    const int before = widget.currentFrame();
    EXPECT_TRUE(WaitUntil([&] { return widget.currentFrame() != before; }));
    widget.stop();
    EXPECT_FALSE(widget.isRunning());
    const int kept = widget.currentFrame();
    QTest::qWait(30);
    EXPECT_EQ(widget.currentFrame(), kept);

    widget.setFrames(Strip(3), 32);
    EXPECT_EQ(widget.currentFrame(), 0);
    EXPECT_EQ(widget.frameCount(), 3);

    // The pictures come from a resource that may not be there yet.
    AnimWidget empty;
    empty.setFrames(QPixmap(QStringLiteral(":images/no-such-strip.png")), 48);
    empty.resize(60, 60);
    empty.nextFrame();
    EXPECT_EQ(empty.currentFrame(), 0);
    EXPECT_EQ(WidgetTestSupport::PixelAt(Rendered(empty), 30, 30), QColor(Qt::black));
}

// ---- The form ---------------------------------------------------------------

// The form's size, pages and texts; Alt+P focuses the password through the
// label's buddy, and the ID label, which has none, moves no focus.
TEST(LoginPaneForm, LayoutTextsAndThePasswordBuddy)
{
    QWidget form;
    LoginDialog ui;
    ui.setupUi(&form);
    EXPECT_EQ(form.objectName(), QStringLiteral("LoginDialog"));
    EXPECT_EQ(form.size(), QSize(222, 419));
    EXPECT_EQ(ui.stackedWidget->count(), 3);
    EXPECT_EQ(ui.stackedWidget->currentIndex(), 0);
    EXPECT_EQ(ui.stackedWidget->widget(0), ui.page);
    EXPECT_EQ(ui.stackedWidget->widget(1), ui.page_2);
    EXPECT_EQ(ui.stackedWidget->widget(2), ui.page_3);
    EXPECT_EQ(ui.loginButton->parentWidget(), ui.page);
    EXPECT_EQ(ui.movieLabel->parentWidget(), ui.page_2);
    EXPECT_EQ(ui.cancelReconnButton->parentWidget(), ui.page_3);
    EXPECT_EQ(ui.passwordEdit->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(ui.loginButton->isDefault());
    EXPECT_TRUE(ui.connStatusLabel->wordWrap());
    EXPECT_EQ(ui.label->text(), QStringLiteral("&Jabber ID:"));
    EXPECT_EQ(ui.label_2->text(), QStringLiteral("&Password:"));
    EXPECT_EQ(ui.loginButton->text(), QStringLiteral("&Login"));
    EXPECT_EQ(ui.cancelConnButton->text(), QStringLiteral("&Cancel"));
    EXPECT_EQ(ui.cancelReconnButton->text(), QStringLiteral("&Cancel"));
    EXPECT_EQ(ui.label_2->buddy(), ui.passwordEdit);
    EXPECT_EQ(ui.label->buddy(), nullptr);
    EXPECT_TRUE(form.windowTitle().isEmpty());

    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ui.passwordEdit->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return ui.passwordEdit->hasFocus(); }));
    QTest::keyClick(ui.passwordEdit, Qt::Key_J, Qt::AltModifier);
    EXPECT_TRUE(ui.passwordEdit->hasFocus());
    ui.jidEdit->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return ui.jidEdit->hasFocus(); }));
    QTest::keyClick(ui.jidEdit, Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(WaitUntil([&] { return ui.passwordEdit->hasFocus(); }, 2000));
}

// The login page's account entry: Alt+E opens the current account's dialog,
// what it accepts is the account's at once, and a stored account's file
// keeps it (a new pane over the folders reads it back).
TEST(LoginPaneForm, AccountSettingsOpenByKey)
{
    Configure();
    Folders folders("<account/>");
    folders.writeAccounts("<accounts last='bob_example@example.test'>"
                          "<account reconn='true'><jid>bob_example@example.test</jid></account></accounts>");
    {
        LoginPane pane(folders.config(), folders.data());
        ASSERT_FALSE(pane.isDefaultAccount(pane.currentAccount()));
        ASSERT_TRUE(pane.currentAccount()->autoReconnect);
        EXPECT_EQ(pane.form().accountSettingsButton->text(), QStringLiteral("Account S&ettings..."));
        pane.show();
        pane.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
        pane.form().jidEdit->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return pane.form().jidEdit->hasFocus(); }));
        bool opened = false;
        {
            const ModalAnswer answer([&opened](QWidget* w) {
                auto* dialog = qobject_cast<AccountDialog*>(w);
                opened = dialog != nullptr;
                if (dialog == nullptr) {
                    w->close();
                    return;
                }
                WidgetTestSupport::ShootWindow(*dialog, "chat_account_dialog_from_login");
                dialog->reconnCheck->setChecked(false);
                dialog->okButton->click();
            });
            QTest::keyClick(pane.form().jidEdit, Qt::Key_E, Qt::AltModifier);
            EXPECT_TRUE(WaitUntil([&] { return answer.Answered(); }));
        }
        EXPECT_TRUE(opened);
        EXPECT_FALSE(pane.currentAccount()->autoReconnect);
    }
    LoginPane again(folders.config(), folders.data());
    ASSERT_FALSE(again.isDefaultAccount(again.currentAccount()));
    EXPECT_FALSE(again.currentAccount()->autoReconnect);
}

// The pane's face: the gradient white at the top, (203, 216, 239) at half
// height, white at the bottom; the text colour (0, 0, 117).
TEST(LoginPaneForm, GradientAndTextColour)
{
    Configure();
    Folders folders(DefaultAccount(1));
    LoginPane pane(folders.config(), folders.data());
    EXPECT_EQ(pane.size(), QSize(222, 419));
    EXPECT_EQ(pane.palette().color(QPalette::WindowText), QColor(0, 0, 117));
    EXPECT_EQ(pane.palette().color(QPalette::ButtonText), QColor(0, 0, 117));
    EXPECT_TRUE(pane.testAttribute(Qt::WA_NoSystemBackground));
    const QImage image = pane.grab().toImage();
    const int x = 2;  // left of every child
    EXPECT_EQ(WidgetTestSupport::PixelAt(image, x, 0), QColor(255, 255, 255));
    const QColor middle = WidgetTestSupport::PixelAt(image, x, pane.height() / 2);
    EXPECT_NEAR(middle.red(), 203, 1);
    EXPECT_NEAR(middle.green(), 216, 1);
    EXPECT_NEAR(middle.blue(), 239, 1);
    const QColor bottom = WidgetTestSupport::PixelAt(image, x, pane.height() - 1);
    EXPECT_GE(bottom.blue(), 253);
    EXPECT_GE(bottom.red(), 252);
}

// ---- Account records and the accounts file ----------------------------------

// The file's reader: two elements of one address keep the first; accounts
// without an address, damaged files, a DOCTYPE and too deep a nesting give
// no accounts and a reason; "last" is kept as written.
TEST(LoginPaneAccounts, FileReaderRefusesAndDeduplicates)
{
    Configure();
    const AccountsFile::Content two = AccountsFile::parse(
        "<accounts last='alice_example@example.test'>"
        "<account usetls='true'><jid>alice_example@example.test</jid></account>"
        "<account><jid/></account>"
        "<account usetls='false'><jid>ALICE_example@example.test</jid></account>"
        "<account><jid>bob_example@example.test</jid></account></accounts>");
    EXPECT_TRUE(two.error.isEmpty()) << Str(two.error);
    ASSERT_EQ(two.accounts.size(), 2u);
    EXPECT_TRUE(two.accounts[0]->useTls);
    EXPECT_EQ(Str(two.accounts[1]->jid().toString(false)), "bob_example@example.test");
    EXPECT_EQ(Str(two.last), "alice_example@example.test");

    std::string deep;
    for (int i = 0; i < AccountsFile::MAX_DEPTH; ++i)
        deep = "<d>" + deep + "</d>";
    const std::string account = "<account><jid>alice_example@example.test</jid></account>";
    struct Row
    {
        const char* label;
        std::string bytes;
    } const rows[] = {
        {"empty", ""},
        {"cut", "<accounts>" + account.substr(0, 30)},
        {"doctype", "<!DOCTYPE a [<!ENTITY e 'alice_example@example.test'>]><accounts><account><jid>&e;</jid>"
                    "</account></accounts>"},
        {"one level too deep", "<accounts>" + account + deep + "</accounts>"},
        {"oversized", "<accounts>" + account + std::string(AccountsFile::MAX_BYTES, ' ') + "</accounts>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const AccountsFile::Content content = AccountsFile::parse(QByteArray::fromStdString(row.bytes));
        EXPECT_TRUE(content.accounts.empty());
        EXPECT_FALSE(content.error.isEmpty());
    }
}

// The pane's accounts: before an ID the default account (without an address
// here) is current and a login stops at "Please enter a valid ID."; an
// empty password field stops even when the account has a stored one; the
// "last" address selects its account; two elements of one address keep the
// first and the next save writes one; removing the current account makes
// the default with the field's address current; the file is mode 0600.
TEST(LoginPaneAccounts, PaneSelectsLoadsSavesAndRemoves)
{
    Configure();
    Folders folders("<account reconn='false'/>");
    // An older file's password, in plain Base64, is still read.
    const std::string stored = "<account><jid>bob_example@example.test</jid><password>" +
                               std::string("Ym9iLXN0b3JlZC1wdw==") + "</password></account>";
    folders.writeAccounts("<accounts last='bob_example@example.test'>"
                          "<account usetls='true'><jid>alice_example@example.test</jid></account>" +
                          stored +
                          "<account usetls='false'><jid>alice_example@example.test</jid></account></accounts>");
    {
        LoginPane pane(folders.config(), folders.data());
        EXPECT_EQ(pane.accounts().size(), 2u);
        EXPECT_EQ(pane.form().jidEdit->text(), QStringLiteral("bob"));
        ASSERT_FALSE(pane.isDefaultAccount(pane.currentAccount()));
        EXPECT_EQ(pane.form().passwordEdit->text(), QStringLiteral("bob-stored-pw"));
        pane.setLoginFields(QStringLiteral("alice"), QString());
        EXPECT_TRUE(pane.currentAccount()->useTls);  // the first of the two
        pane.setLoginFields(QStringLiteral("nobody"), QStringLiteral("pw"));
        EXPECT_TRUE(pane.isDefaultAccount(pane.currentAccount()));
        EXPECT_EQ(Str(pane.currentAccount()->jid().toString(false)), "nobody_example@example.test");
        pane.setLoginFields(QStringLiteral("bob"), QString());
        EXPECT_FALSE(pane.isDefaultAccount(pane.currentAccount()));
        {
            const ModalAnswer box([](QWidget* w) { WidgetTestSupport::ClickMessageBoxButton(w, QMessageBox::Ok); });
            EXPECT_FALSE(pane.slotLogin());
            EXPECT_EQ(box.Text(), QStringLiteral("The password is empty. Enter it and try again"));
        }
        {
            const ModalAnswer box([](QWidget* w) { WidgetTestSupport::ClickMessageBoxButton(w, QMessageBox::Yes); });
            pane.slotRemoveAccount();
            EXPECT_TRUE(box.Text().startsWith(QStringLiteral("You are going to remove the account information")));
        }
        EXPECT_TRUE(pane.isDefaultAccount(pane.currentAccount()));
        EXPECT_EQ(Str(pane.currentAccount()->jid().toString(false)), "bob_example@example.test");
        EXPECT_EQ(pane.accounts().size(), 1u);
    }
    const AccountsFileView file(folders.accounts());
    ASSERT_TRUE(file.parsed) << folders.accounts();
    EXPECT_EQ(file.jids, (std::vector<std::string>{"alice_example@example.test"}));
    EXPECT_EQ(file.last, "");  // the default account is current
    EXPECT_EQ(ModeOf(folders.accountsPath()), 0600u);

    // A fresh pane without an ID: the default account has no address.
    Folders bare("<account/>");
    LoginPane pane(bare.config(), bare.data());
    QSignalSpy closed(&pane, &DVLoginPaneIF::StreamClosed_SIGNAL);
    pane.setLoginFields(QString(), QStringLiteral("pw"));
    const ModalAnswer box([](QWidget* w) { WidgetTestSupport::ClickMessageBoxButton(w, QMessageBox::Ok); });
    EXPECT_FALSE(pane.slotLogin());
    EXPECT_EQ(box.Text(), QStringLiteral("Please enter a valid ID."));
    EXPECT_EQ(pane.stream(), nullptr);
    EXPECT_EQ(closed.count(), 0);
}

// ---- Logins against prosody ---------------------------------------------------

// alice logs in: the connecting page shows the steps, `connected` carries
// her roster, the file (0600) holds her account last without a password;
// bob, then alice again: her account moves to the end, never twice. A new
// pane over the same folders starts with "alice" in the ID field.
TEST(LoginPaneProsody, LoginsKeepTheAccountsFile)
{
    ASSERT_TRUE(ProsodyReady()) << ChatPeers::Shared().failures();
    auto folders = std::make_shared<Folders>(DefaultAccount(ProsodyPort()));
    {
        PaneRig rig(folders);
        EXPECT_EQ(rig.login(ALICE.user, ALICE.password), QString()) << Str(rig.lastTitle);
        ASSERT_EQ(rig.rosters.size(), 1u);
        EXPECT_EQ(rig.closedSpy.count(), 0);
        EXPECT_EQ(rig.statuses, (std::vector<std::string>{"Connecting to server...", "Establishing TLS connection...",
                                                          "Authenticating (SASL)...", "Binding resource...",
                                                          "Creating session...", "Retrieving roster..."}));
        for (std::size_t i = 0; i < rig.pages.size(); ++i) {
            EXPECT_EQ(rig.pages[i], 1) << rig.statuses[i];
            EXPECT_FALSE(rig.fieldsEnabled[i]) << rig.statuses[i];
        }
        EXPECT_EQ(RosterJids(rig.rosters[0]),
                  (std::vector<std::string>{"bob_example@example.test 鲍勃",
                                            "carol_example@example.test 卡罗尔"}));
        EXPECT_EQ(rig.pane.stream(), nullptr);
        EXPECT_EQ(rig.pane.form().stackedWidget->currentIndex(), 0);
        EXPECT_TRUE(rig.pane.form().jidEdit->isEnabled());
        EXPECT_TRUE(rig.pane.form().accountSettingsButton->isEnabled());
        EXPECT_EQ(rig.pane.form().jidEdit->text(), QStringLiteral("alice"));
        const QStringList calls = HolderCalls();
        EXPECT_TRUE(calls.contains(QStringLiteral("ActivateAll")));
        EXPECT_EQ(calls.last(), QStringLiteral("RequestStartupInfo"));

        AccountsFileView file(folders->accounts());
        EXPECT_EQ(file.jids, (std::vector<std::string>{"alice_example@example.test"}));
        EXPECT_EQ(file.last, "alice_example@example.test");
        EXPECT_EQ(file.passwordElements, 0);
        EXPECT_FALSE(Has(folders->accounts(), ALICE.password));
        EXPECT_EQ(ModeOf(folders->accountsPath()), 0600u);
        rig.logoutAll();

        EXPECT_EQ(rig.login(BOB.user, BOB.password), QString());
        rig.logoutAll();
        EXPECT_EQ(rig.login(ALICE.user, ALICE.password), QString());
        EXPECT_EQ(rig.rosters.size(), 3u);
        file = AccountsFileView(folders->accounts());
        EXPECT_EQ(file.jids, (std::vector<std::string>{"bob_example@example.test", "alice_example@example.test"}));
        EXPECT_EQ(file.last, "alice_example@example.test");
        EXPECT_EQ(file.passwordElements, 0);
    }
    PaneRig again(folders);
    EXPECT_EQ(again.pane.form().jidEdit->text(), QStringLiteral("alice"));
    EXPECT_EQ(again.pane.accounts().size(), 2u);
}

namespace {

// The scripted server's side.
const char STREAMS[] = "xmlns:stream='http://etherx.jabber.org/streams'";
std::string ServerHeader(const std::string& id)
{
    return "<?xml version='1.0'?><stream:stream xmlns='jabber:client' " + std::string(STREAMS) + " id='" + id +
           "' from='example.test' version='1.0'>";
}
const std::string STARTTLS = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
const std::string PROCEED = "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
const std::string PLAIN = "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism>"
                          "</mechanisms>";

// The stanza of the client's output that holds the part: from the stanza
// start before it to the next stanza start.
std::string ElementWith(const std::string& sent, const std::string& part)
{
    const std::size_t at = sent.find(part);
    if (at == std::string::npos)
        return std::string();
    std::size_t start = 0;
    std::size_t end = sent.size();
    for (const char* tag : {"<iq", "<presence", "<message"}) {
        const std::size_t before = sent.rfind(tag, at);
        if (before != std::string::npos && before > start)
            start = before;
        const std::size_t after = sent.find(tag, at);
        if (after != std::string::npos && after < end)
            end = after;
    }
    return sent.substr(start, end - start);
}

struct OutcomeRow
{
    const char* label;
    const char* user;
    const char* password;
    enum Server { Prosody, Nothing, Unhosted, NoStarttls, Untrusted } server;
    bool holdSession;     // another client of the user holds the pane's resource
    const char* title;    // of the box
    const char* text;     // of the box
    int streamClosed;     // StreamClosed_SIGNAL count
};

} // namespace

// Each way a login can end without a session: the box's title and text,
// and StreamClosed_SIGNAL once for every login that started (none for the
// fields' own boxes), never `connected`.
TEST(LoginPaneProsody, OutcomesGiveTheirBoxes)
{
    ASSERT_TRUE(ProsodyReady()) << ChatPeers::Shared().failures();
    const OutcomeRow rows[] = {
        {"empty ID", "", "pw", OutcomeRow::Prosody, false, "", "Please enter a valid ID.", 0},
        {"empty password", "alice", "", OutcomeRow::Prosody, false, "", "The password is empty. Enter it and try again",
         0},
        {"wrong password", "alice", "not-alices", OutcomeRow::Prosody, false, "Connection failed",
         "Authentication failed. Make sure you have entered the correct username and password", 1},
        {"nothing listening", "alice", "pw", OutcomeRow::Nothing, false, "Connection failed",
         "Could not connect to Jabber server. Please check your network settings", 1},
        {"domain not hosted", "alice", "pw", OutcomeRow::Unhosted, false, "Connection failed",
         "'unhosted.test' is not hosted on the Jabber server", 1},
        {"already logged in", CAROL.user, CAROL.password, OutcomeRow::Prosody, true, "Connection failed",
         "'carol' has already logged in", 1},
        {"no STARTTLS", "alice", "pw", OutcomeRow::NoStarttls, false, "Connection failed",
         "The server does not offer an encrypted connection", 1},
        {"refused certificate", "alice", "pw", OutcomeRow::Untrusted, false, "Connection failed",
         "The server's certificate could not be verified", 1},
    };
    for (const OutcomeRow& row : rows) {
        SCOPED_TRACE(row.label);
        std::unique_ptr<ScriptedXmppServer> scripted;
        int port = ProsodyPort();
        if (row.server == OutcomeRow::Nothing)
            port = TestSupport::FreeLoopbackPort();
        if (row.server == OutcomeRow::NoStarttls || row.server == OutcomeRow::Untrusted) {
            const bool untrusted = row.server == OutcomeRow::Untrusted;
            scripted = std::make_unique<ScriptedXmppServer>([untrusted](XmppConnection& c) {
                c.readHeader();
                c.write(ServerHeader("s1") + "<stream:features>" + (untrusted ? STARTTLS : PLAIN) +
                        "</stream:features>");
                if (untrusted) {
                    c.readElement("starttls");
                    c.write(PROCEED);
                    c.startTls("untrusted");
                }
                c.drain();
            });
            port = scripted->port();
        }
        if (row.server == OutcomeRow::Unhosted)
            g_GlobalConfig.SelectDomain("unhosted.test");
        std::unique_ptr<Session> holder;
        if (row.holdSession) {
            holder = std::make_unique<Session>(CAROL, "Drovane");
            ASSERT_TRUE(holder->authenticated);
        }
        PaneRig rig(DefaultAccount(port));
        const QString text = rig.login(row.user, row.password);
        g_GlobalConfig.SelectDomain(DOMAIN);
        EXPECT_EQ(text, Q(row.text));
        EXPECT_EQ(Str(rig.lastTitle), row.title);
        // Nothing more arrives once the login has ended.
        QTest::qWait(50);
        EXPECT_EQ(rig.closedSpy.count(), row.streamClosed);
        EXPECT_TRUE(rig.rosters.empty());
        EXPECT_EQ(rig.pane.stream(), nullptr);
        EXPECT_EQ(rig.pane.form().stackedWidget->currentIndex(), 0);
        EXPECT_TRUE(rig.pane.form().jidEdit->isEnabled());
        if (scripted) {
            ASSERT_TRUE(scripted->waitFinished(1));
            EXPECT_FALSE(Has(scripted->received(), "<auth")) << scripted->received();
        }
        if (holder) {
            EXPECT_FALSE(holder->closed);  // the older session stays
        }
    }
}

// Return or keypad Enter start a login and cancel one in progress
// (Canceled_SGNAL once); with a modifier other than the keypad's nothing
// happens.
TEST(LoginPaneProsody, ReturnAndEnterStartAndCancel)
{
    ASSERT_TRUE(ProsodyReady()) << ChatPeers::Shared().failures();
    PaneRig rig(DefaultAccount(ProsodyPort()));
    rig.pane.setLoginFields(Q(ALICE.user), Q(ALICE.password));
    QTest::keyClick(&rig.pane, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(rig.pane.stream(), nullptr);
    QTest::keyClick(&rig.pane, Qt::Key_Return);
    ASSERT_NE(rig.pane.stream(), nullptr);
    EXPECT_EQ(rig.pane.form().stackedWidget->currentIndex(), 1);
    QTest::keyClick(&rig.pane, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(rig.pane.stream(), nullptr);
    EXPECT_EQ(rig.canceledSpy.count(), 1);
    EXPECT_EQ(rig.pane.form().stackedWidget->currentIndex(), 0);
    EXPECT_EQ(Holder().Stream(), nullptr);

    QTest::keyClick(&rig.pane, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_NE(rig.pane.stream(), nullptr);
    QTest::keyClick(&rig.pane, Qt::Key_Return);
    EXPECT_EQ(rig.pane.stream(), nullptr);
    EXPECT_EQ(rig.canceledSpy.count(), 2);

    // A login left to run ends in a session.
    QTest::keyClick(&rig.pane, Qt::Key_Return);
    EXPECT_TRUE(rig.waitEnd(0, 0));
    EXPECT_EQ(rig.rosters.size(), 1u);
    EXPECT_EQ(rig.closedSpy.count(), 0);
    EXPECT_EQ(rig.canceledSpy.count(), 2);
}

namespace {

// A loopback relay to prosody on a port of its own, switched on and off:
// while off nothing listens there, as with the server down.
class Relay final
{
public:
    explicit Relay(int target) : m_port(TestSupport::FreeLoopbackPort()), m_target(target) {}
    int port() const { return m_port; }
    bool up()
    {
        m_server = std::make_unique<QTcpServer>();
        QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] {
            while (QTcpSocket* in = m_server->nextPendingConnection())
                pipe(in);
        });
        return m_server->listen(QHostAddress::LocalHost, static_cast<quint16>(m_port));
    }
    void down() { m_server.reset(); }

private:
    void pipe(QTcpSocket* in)
    {
        auto* out = new QTcpSocket(in);
        auto forward = [in, out] {
            if (out->state() == QAbstractSocket::ConnectedState)
                out->write(in->readAll());
        };
        QObject::connect(in, &QTcpSocket::readyRead, out, forward);
        QObject::connect(out, &QTcpSocket::connected, out, forward);
        QObject::connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
        QObject::connect(out, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
        QObject::connect(in, &QTcpSocket::disconnected, in, [in] { in->deleteLater(); });
        out->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_target));
    }

    int m_port;
    int m_target;
    std::unique_ptr<QTcpServer> m_server;
};

} // namespace

// A session lost with an empty reason: page 2 counts 30 … 1 a second, logs
// in again at 0, counts again while the server is down (no box, no signal),
// and with the server back the session comes; Cancel on page 2 gives
// Canceled_SGNAL.
TEST(LoginPaneProsody, ReconnectCountsDownAndRetries)
{
    ASSERT_TRUE(ProsodyReady()) << ChatPeers::Shared().failures();
    Relay relay(ProsodyPort());
    PaneRig rig(DefaultAccount(relay.port()));
    rig.pane.setLoginFields(Q(ALICE.user), Q(ALICE.password));
    const QLabel* label = rig.pane.form().reconnStatusLabel;

    auto countDown = [&] {
        // The timer is the pane's; the test ticks in its place.
        QTimer* timer = rig.pane.TEST_reconnectTimer();
        EXPECT_NE(timer, nullptr);
        if (timer == nullptr)
            return;
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->interval(), 1000);
        timer->stop();
        EXPECT_EQ(label->text(), QStringLiteral("Reconnect in 30 seconds"));
        EXPECT_EQ(rig.pane.form().stackedWidget->currentIndex(), 2);
        EXPECT_FALSE(rig.pane.form().jidEdit->isEnabled());
        for (int left = 29; left >= 1; --left) {
            rig.pane.slotReconnTick();
            EXPECT_EQ(label->text(), QStringLiteral("Reconnect in %1 seconds").arg(left));
        }
        rig.pane.slotReconnTick();
        EXPECT_EQ(rig.pane.form().stackedWidget->currentIndex(), 1);
        EXPECT_NE(rig.pane.stream(), nullptr);
    };

    rig.pane.streamErrorText(QString());
    countDown();
    // Down: refused, and counting again.
    EXPECT_TRUE(WaitUntil([&] { return rig.pane.form().stackedWidget->currentIndex() == 2; }, LOGIN_MS));
    EXPECT_EQ(rig.closedSpy.count(), 0);
    ASSERT_TRUE(relay.up());
    countDown();
    EXPECT_TRUE(rig.waitEnd(0, 0));
    EXPECT_EQ(rig.rosters.size(), 1u);
    EXPECT_EQ(rig.closedSpy.count(), 0);

    rig.pane.streamErrorText(QString());
    EXPECT_EQ(rig.pane.form().stackedWidget->currentIndex(), 2);
    rig.pane.form().cancelReconnButton->click();
    EXPECT_EQ(rig.canceledSpy.count(), 1);
    EXPECT_EQ(rig.pane.form().stackedWidget->currentIndex(), 0);
    EXPECT_FALSE(rig.pane.TEST_reconnectTimer()->isActive());
    EXPECT_TRUE(rig.pane.form().jidEdit->isEnabled());
}

// An established session's end as the main window reports it: the texts,
// no signal, no countdown (the account does not reconnect, or a reason was
// given).
TEST(LoginPaneProsody, SessionEndTexts)
{
    Configure();
    struct Row
    {
        const char* reason;
        const char* text;
    } const rows[] = {
        {"conflict", "A new client has logged in using the same account and the same resource."},
        {"policy-violation", "You have violated the server's local service policy."},
        {"system-shutdown", "The server is being shut down. Please try again later."},
        {"see-other-host", "You are disconnected by the server."},
        {"", "You are disconnected by the server."},  // reconn off
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        PaneRig rig(DefaultAccount(1, " reconn=\"false\""));
        rig.pane.setLoginFields(Q(ALICE.user), Q(ALICE.password));
        const NextBox box;
        rig.pane.streamErrorText(Q(row.reason));
        EXPECT_TRUE(WaitUntil([&] { return box.answered(); }));
        EXPECT_EQ(box.text(), Q(row.text));
        // Titled, not left to the application's name.
        EXPECT_EQ(box.title(), QStringLiteral("Disconnected"));
        EXPECT_EQ(rig.pane.form().stackedWidget->currentIndex(), 0);
        EXPECT_EQ(rig.pane.TEST_reconnectTimer(), nullptr);
        EXPECT_EQ(rig.closedSpy.count() + rig.canceledSpy.count(), 0);
    }
}

// ---- Registration -------------------------------------------------------------

namespace {

// Answers the registration dialog with a name and the password twice.
std::unique_ptr<ModalAnswer> AnswerRegistration(const char* name, const char* password)
{
    return std::make_unique<ModalAnswer>([name, password](QWidget* w) {
        auto* dialog = qobject_cast<RegisterDialog*>(w);
        if (dialog == nullptr)
            return;
        WidgetTestSupport::TypeInto(dialog->userEdit, Q(name));
        WidgetTestSupport::TypeInto(dialog->passwordEdit, Q(password));
        WidgetTestSupport::TypeInto(dialog->confirmPasswordEdit, Q(password));
        dialog->okButton->click();
    });
}

} // namespace

// A new name registers and logs in at once (`connected`, Cancel disabled
// during the follow-up login); a taken name gives the "already exists"
// text; a service error during the follow-up login gives "Service not
// available!" and removes the new account from the server again.
TEST(LoginPaneRegistration, RegistersLogsInAndUndoesOnServiceError)
{
    ASSERT_TRUE(ProsodyReady()) << ChatPeers::Shared().failures();
    auto folders = std::make_shared<Folders>(DefaultAccount(ProsodyPort()));
    PaneRig rig(folders);
    std::vector<bool> cancelEnabledAtFollowUp;
    int streams = 0;
    OnHolderCall([&](const QString& call) {
        if (call == QLatin1String("SetStream 1") && ++streams == 2)
            cancelEnabledAtFollowUp.push_back(rig.pane.form().cancelConnButton->isEnabled());
    });
    // The new account, for whoever keeps accounts, just before its session.
    std::vector<std::string> registered;
    QObject::connect(&rig.pane, &DVLoginPaneIF::Registered_SIGNAL, [&](const QString& user, const QString& password) {
        registered.push_back(user.toStdString() + "|" + password.toStdString() + "|" +
                             std::to_string(rig.rosters.size()));
    });
    {
        const auto dialog = AnswerRegistration("newbie", "Newbie-pw-3");
        ASSERT_TRUE(rig.pane.slotRegister());
        EXPECT_TRUE(dialog->Answered());
    }
    EXPECT_TRUE(rig.waitEnd(0, 0));
    EXPECT_EQ(rig.rosters.size(), 1u);
    EXPECT_EQ(registered, (std::vector<std::string>{"newbie|Newbie-pw-3|0"}));
    EXPECT_EQ(rig.closedSpy.count(), 0);
    EXPECT_EQ(cancelEnabledAtFollowUp, (std::vector<bool>{false}));
    EXPECT_TRUE(rig.pane.form().cancelConnButton->isEnabled());
    EXPECT_EQ(AccountsFileView(folders->accounts()).last, "newbie_example@example.test");
    rig.logoutAll();

    {
        // The pane keeps its dialog for the next registration.
        const auto dialog = AnswerRegistration("alice", "whatever-1");
        ASSERT_TRUE(rig.pane.slotRegister());
        const NextBox box;
        ASSERT_TRUE(rig.waitEnd(1, 0));
        EXPECT_TRUE(WaitUntil([&] { return box.answered(); }));
        EXPECT_EQ(box.text(),
                  QStringLiteral("'alice' already exists on the server. please choose another username and try again"));
        EXPECT_EQ(box.title(), QStringLiteral("Connection failed"));
        EXPECT_EQ(rig.closedSpy.count(), 1);
    }

    // The service fails as the follow-up login authenticates.
    int activations = 0;
    OnHolderCall([&](const QString& call) {
        if (call == QLatin1String("ActivateAll") && ++activations == 2)
            emit Holder().TransError_SIGNAL(QStringLiteral("no service"));
    });
    {
        const auto dialog = AnswerRegistration("doomed", "Doomed-pw-8");
        ASSERT_TRUE(rig.pane.slotRegister());
        const NextBox box;
        ASSERT_TRUE(rig.waitEnd(1, 1));
        EXPECT_EQ(box.text(), QStringLiteral("Service not available!"));
        EXPECT_EQ(box.title(), QStringLiteral("Error"));
        EXPECT_EQ(rig.closedSpy.count(), 2);
        EXPECT_EQ(rig.rosters.size(), 1u);
        EXPECT_TRUE(rig.pane.form().cancelConnButton->isEnabled());
    }
    OnHolderCall(nullptr);
    // Gone from the server: a login fails. The removal reaches the server
    // before the pane's stream closes, which may come after the box.
    const Account doomed{"doomed", "doomed_example", "Doomed-pw-8"};
    bool stillThere = true;
    for (int attempt = 0; attempt < 20 && stillThere; ++attempt)
        stillThere = Session(doomed, "probe").authenticated;
    EXPECT_FALSE(stillThere);
    // Neither a taken name nor an undone registration is announced.
    EXPECT_EQ(registered.size(), 1u);
    PaneRig later(DefaultAccount(ProsodyPort()));
    EXPECT_EQ(later.login("doomed", "Doomed-pw-8"),
              QStringLiteral("Authentication failed. Make sure you have entered the correct username and password"));
}

// ---- What only a scripted server does -----------------------------------------

// A scripted server's side of alice's login, up to the roster get it has
// read: STARTTLS, PLAIN, the resource "Drovane". False when TLS failed.
bool LoginUpToTheRoster(XmppConnection& c)
{
    c.readHeader();
    c.write(ServerHeader("s1") + "<stream:features>" + STARTTLS + "</stream:features>");
    c.readElement("starttls");
    c.write(PROCEED);
    if (!c.startTls())
        return false;
    c.readHeader();
    c.write(ServerHeader("s2") + "<stream:features>" + PLAIN + "</stream:features>");
    c.readElement("auth");
    c.write("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
    c.readHeader();
    c.write(ServerHeader("s3") + "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>");
    c.readElement("iq");
    c.write("<iq type='result' id='bind_1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
            "<jid>alice_example@example.test/Drovane</jid></bind></iq>");
    c.readElement("iq");  // the roster get
    return true;
}

// While the pane owns the stream: a roster push is answered with a result
// of its id to the own "node@domain"; a system account's subscription
// request is answered "subscribed" with the nick and the account added
// (presence, a roster set with an id, a subscribe); anyone else's is left
// unanswered; a push from another sender is not answered.
TEST(LoginPaneScripted, RosterPushAndSubscriptions)
{
    Configure();
    std::string afterRoster;
    ScriptedXmppServer server([&afterRoster](XmppConnection& c) {
        if (!LoginUpToTheRoster(c))
            return;
        c.write("<iq type='set' id='push1'><query xmlns='jabber:iq:roster'><item jid='x@example.test'/></query></iq>"
                "<iq type='set' id='push2' from='mallory@example.test'><query xmlns='jabber:iq:roster'/></iq>"
                "<presence type='subscribe' from='mallory@example.test'/>"
                "<presence type='subscribe' from='admin@drovane.example'/>");
        c.readUntil("type=\"subscribe\"");
        c.write("<iq type='result' id='roster'><query xmlns='jabber:iq:roster'>"
                "<item jid='bob_example@example.test' name='bob'/></query></iq>");
        afterRoster = c.drain(3000);
    });
    PaneRig rig(DefaultAccount(server.port()));
    EXPECT_EQ(rig.login(ALICE.user, ALICE.password), QString());
    ASSERT_EQ(rig.rosters.size(), 1u);
    rig.logoutAll();
    ASSERT_TRUE(server.waitFinished(1));
    const std::string sent = server.connections().at(0).afterTls;
    const std::string reply = ElementWith(sent, "id=\"push1\"");
    EXPECT_TRUE(Has(reply, "<iq ") && Has(reply, "type=\"result\"") && Has(reply, "to=\"alice_example@example.test\""))
        << sent;
    EXPECT_FALSE(Has(sent, "push2")) << sent;
    EXPECT_FALSE(Has(sent, "mallory")) << sent;
    const std::string subscribed = ElementWith(sent, "type=\"subscribed\"");
    EXPECT_TRUE(Has(subscribed, "to=\"admin@drovane.example\"")) << sent;
    EXPECT_TRUE(Has(subscribed, "<nick xmlns=\"http://jabber.org/protocol/nick\">alice</nick>")) << sent;
    // Then the account added: available as the session starts (no made-up
    // "online" show), the roster set with an id, the subscription.
    EXPECT_FALSE(Has(sent, "<show>")) << sent;
    const std::size_t show = sent.find("<presence/>");
    const std::size_t item = sent.find("<item jid=\"admin@drovane.example\"/>");
    const std::size_t subscribe = sent.find("type=\"subscribe\"");
    EXPECT_TRUE(sent.find("type=\"subscribed\"") < show && show < item && item < subscribe) << sent;
    const std::string set = ElementWith(sent, "<item jid=\"admin@drovane.example\"/>");
    EXPECT_TRUE(Has(set, "type=\"set\"") && Has(set, " id=\"")) << sent;
    EXPECT_TRUE(Has(ElementWith(sent, "type=\"subscribe\""), "to=\"admin@drovane.example\"")) << sent;
    // Both subscription requests reached the service holder.
    EXPECT_EQ(HolderCalls().filter(QStringLiteral("DealStanza presence")).size(), 2);
}

// The admin account answers with an error stanza while the login runs: the
// login ends with "Service not available!" and StreamClosed_SIGNAL; no
// connected follows.
TEST(LoginPaneScripted, AnAdminErrorEndsTheLogin)
{
    Configure();
    ScriptedXmppServer server([](XmppConnection& c) {
        if (!LoginUpToTheRoster(c))
            return;
        c.write("<message from='admin@drovane.example/svc' type='error'><error type='cancel'>"
                "<service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                "<text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>maintenance</text></error></message>"
                "<iq type='result' id='roster'><query xmlns='jabber:iq:roster'/></iq>");
        c.drain(3000);
    });
    PaneRig rig(DefaultAccount(server.port()));
    EXPECT_EQ(rig.login(ALICE.user, ALICE.password), QStringLiteral("Service not available!"));
    EXPECT_EQ(rig.lastTitle, QStringLiteral("Error"));
    EXPECT_EQ(rig.closedSpy.count(), 1);
    EXPECT_TRUE(rig.rosters.empty());
    EXPECT_EQ(rig.pane.stream(), nullptr);
}

} // namespace LoginPane_test
