#include "ParloMainWindow.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include "EventQueue.h"
#include "LoginDialog.h"
#include "LoginPane.h"
#include "ParloWindowRig.h"
#include "PresenceInfo.h"
#include "RosterPlugin.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "XmlStanza.h"
#include "XmppStream.h"

// The chat window's login as a user does it on a real X server: typed
// fields, the Login button, the connecting page's steps, the session page
// with the roster's Chinese names, the pane's face read from the screen and
// the accounts file; and a session whose server dies under it (kill -9:
// the countdown, retries while it is down, the session resumed once it is
// back; SIGTERM: the shutdown text, no countdown), on a prosody of the
// test's own.
namespace ParloLogin_test {

namespace {

using namespace ParloWindowRig;

std::string Str(const QString& text)
{
    return text.toStdString();
}

QString Tr(const char* context, const char* source)
{
    return QCoreApplication::translate(context, source);
}

const QString ALICE = QStringLiteral("alice_example@example.test");
const QString BOB = QStringLiteral("bob_example@example.test");
const QString CAROL = QStringLiteral("carol_example@example.test");

// alice's contacts with the names she gave them.
const char* const CONTACTS[][2] = {{"bob_example@example.test", "鲍勃"}, {"carol_example@example.test", "卡罗尔"}};

// The user's settings: a status message and a priority bob's probe reads.
constexpr int PRIORITY = 7;
const char STATUS[] = "在线办公";

// alice, bob and carol, each of bob and carol in a mutual subscription
// with alice and named by her.
bool RosterReady()
{
    static const bool ready = [] {
        if (!AccountsReady())
            return false;
        Peer alice(QStringLiteral("alice_example"), QString::fromUtf8(ALICE_PASSWORD), QStringLiteral("names"));
        Peer carol(QStringLiteral("carol_example"), QString::fromUtf8(CAROL_PASSWORD), QStringLiteral("names"));
        if (!alice.ready() || !carol.ready() || !Subscribe(alice, carol) || !Subscribe(carol, alice))
            return false;
        int n = 0;
        for (const auto& contact : CONTACTS) {
            const QString id = QStringLiteral("name%1").arg(++n);
            const std::size_t mark = alice.received();
            alice.send(QStringLiteral("<iq type='set' id='%1'><query xmlns='jabber:iq:roster'><item jid='%2' name='%3'/>"
                                      "</query></iq>")
                           .arg(id, QString::fromUtf8(contact[0]), QString::fromUtf8(contact[1])));
            const XmlStanza reply = alice.waitFor([&](const XmlStanza& s) { return s.id() == id; }, mark);
            if (reply.isNull() || reply.type() != QLatin1String("result"))
                return false;
        }
        return true;
    }();
    return ready;
}

// The chat folder as a new user's: the default account on prosody's port,
// no accounts file, settings with the status and priority, the terminal's
// catalogue in "lang" where the window loads its translators from (when
// the build made one).
void PrepareFolder(int port)
{
    Folder& folder = TestFolder();
    WriteDefaultAccount(folder.messager(), port);
    const QString cfg = folder.messager() + QStringLiteral("/cfg");
    QDir().mkpath(cfg);
    QFile::remove(cfg + QStringLiteral("/accounts.xml"));
    TestSupport::WriteFile(Str(cfg) + "/config.xml", "<parloconf version=\"1.0\"><status-message>" +
                                                         std::string(STATUS) + "</status-message><priority>" +
                                                         std::to_string(PRIORITY) + "</priority></parloconf>");
    const QString lang = folder.messager() + QStringLiteral("/lang");
    QDir().mkpath(lang);
    if (QFile::exists(QStringLiteral(DV_TRANSLATION_QM)) && !QFile::exists(lang + QStringLiteral("/DV_ch.qm")))
        QFile::copy(QStringLiteral(DV_TRANSLATION_QM), lang + QStringLiteral("/DV_ch.qm"));
}

std::string AccountsPath()
{
    return Str(TestFolder().messager()) + "/cfg/accounts.xml";
}

// The accounts file: its "last", the addresses in order, password elements.
struct AccountsFileView
{
    AccountsFileView()
    {
        QDomDocument document;
        parsed = document.setContent(QByteArray::fromStdString(TestSupport::ReadFile(AccountsPath())));
        const QDomElement root = document.documentElement();
        last = Str(root.attribute(QStringLiteral("last")));
        for (QDomElement a = root.firstChildElement(QStringLiteral("account")); !a.isNull();
             a = a.nextSiblingElement(QStringLiteral("account"))) {
            jids.push_back(Str(a.firstChildElement(QStringLiteral("jid")).text()));
            passwords += a.firstChildElement(QStringLiteral("password")).isNull() ? 0 : 1;
        }
    }
    bool parsed = false;
    std::string last;
    std::vector<std::string> jids;
    int passwords = 0;
};

// The window as the program builds it, with what its session signalled and
// what its login pane showed and handed over.
struct WindowRig
{
    WindowRig()
    {
        QObject::connect(&window, &ParloMainWindow::sessionStarted, [this] { log << QStringLiteral("started"); });
        QObject::connect(&window, &ParloMainWindow::sessionEnded, [this] { log << QStringLiteral("ended"); });
        QObject::connect(&window, &ParloMainWindow::sessionActivated, [this] { log << QStringLiteral("activated"); });
        QObject::connect(&window, &ParloMainWindow::sessionDeactivated,
                         [this] { log << QStringLiteral("deactivated"); });
        QObject::connect(pane(), &DVLoginPaneIF::connected, [this](QDomElement roster) { rosters.push_back(roster); });
        pane()->TEST_setStatusObserver([this](const QString& text) {
            steps << text;
            stepPages.push_back(pane()->form().stackedWidget->currentIndex());
            if (stepShot.isNull())
                stepShot = pane()->grab().toImage();
        });
    }
    ~WindowRig()
    {
        if (window.stream() != nullptr) {
            window.logout();
            RunUntil([this] { return window.stream() == nullptr; });
        }
    }
    WindowRig(const WindowRig&) = delete;
    WindowRig& operator=(const WindowRig&) = delete;

    LoginPane* pane() { return static_cast<LoginPane*>(window.loginPane()); }
    int count(const char* what) const { return log.count(QString::fromLatin1(what)); }
    // Types the fields and clicks Login, as a user does; true once the
    // session runs.
    bool typeAndLogin(const char* id, const char* password)
    {
        const int before = count("activated");
        steps.clear();
        stepPages.clear();
        stepShot = QImage();
        WidgetTestSupport::TypeInto(pane()->form().jidEdit, QString::fromUtf8(id));
        WidgetTestSupport::TypeInto(pane()->form().passwordEdit, QString::fromUtf8(password));
        QTest::mouseClick(pane()->form().loginButton, Qt::LeftButton);
        return RunUntil([&] { return count("activated") > before; }, 20000) && window.stream() != nullptr;
    }
    void logout()
    {
        window.logout();
        RunUntil([this] { return window.stream() == nullptr; });
    }

    // Before the window: it reads the chat folder as it is built.
    Folder& folder = TestFolder();
    bool fresh = [] {
        RosterPlugin::instance()->TEST_reset();
        EventQueue::instance()->clear();
        return true;
    }();
    ParloMainWindow window;
    QStringList log;
    std::vector<QDomElement> rosters;
    QStringList steps;
    std::vector<int> stepPages;
    QImage stepShot;
};

std::vector<std::string> RosterItems(const QDomElement& query)
{
    std::vector<std::string> items;
    for (QDomElement item = query.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item")))
        items.push_back(Str(item.attribute(QStringLiteral("jid"))) + " " + Str(item.attribute(QStringLiteral("name"))) +
                        " " + Str(item.attribute(QStringLiteral("subscription"))));
    std::sort(items.begin(), items.end());
    return items;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The widget's rectangle in the window's screenshot.
QRect InWindow(QWidget* widget, QWidget* window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

} // namespace

// A new user logs in on the window: the login page (translated when the
// catalogue is there) with the pane's gradient, its text colour and the
// logo as the screen shows them, Alt+P to the password; typed "alice",
// the password and Login: the connecting page's steps, then the node tabs
// with both contacts; bob's probe sees her status and priority; the
// accounts file (0600) holds her account last without a password, and a
// later login of hers moves it to the end again, never twice.
TEST(ParloLoginX, ANewUserLogsInOnTheScreen)
{
    ASSERT_TRUE(RosterReady()) << Peers().failures();
    PrepareFolder(ProsodyPort());
    WindowRig rig;
    LoginPane* pane = rig.pane();
    const LoginDialog& form = pane->form();
    // What the window's translators make of the texts, whatever the catalogue holds.
    EXPECT_EQ(form.loginButton->text(), Tr("LoginDialog", "&Login"));
    EXPECT_EQ(form.label_2->text(), Tr("LoginDialog", "&Password:"));
    EXPECT_EQ(pane->size(), QSize(222, 419));

    rig.window.resize(300, 600);
    const QImage login = WidgetTestSupport::ShootWindow(rig.window, "chat_login_page");
    ASSERT_FALSE(login.isNull());
    const QRect area = InWindow(pane, &rig.window);
    ASSERT_TRUE(QRect(QPoint(0, 0), login.size()).contains(area)) << area.width() << "x" << area.height();
    // The gradient left of every child: white at the top, the blue at half height.
    EXPECT_EQ(WidgetTestSupport::PixelAt(login, area.left() + 2, area.top()), QColor(255, 255, 255));
    const QColor middle = WidgetTestSupport::PixelAt(login, area.left() + 2, area.top() + area.height() / 2);
    EXPECT_NEAR(middle.red(), 203, 1);
    EXPECT_NEAR(middle.green(), 216, 1);
    EXPECT_NEAR(middle.blue(), 239, 1);
    // The labels' strokes are the pane's text colour: the darkest pixel of
    // each (a thin glyph may have no fully covered pixel).
    for (QLabel* label : {form.label, form.label_2}) {
        SCOPED_TRACE(Str(label->text()));
        const QRect box = InWindow(label, &rig.window);
        QColor darkest(255, 255, 255);
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = WidgetTestSupport::PixelAt(login, x, y);
                if (c.red() + c.green() + c.blue() < darkest.red() + darkest.green() + darkest.blue())
                    darkest = c;
            }
        // (0, 0, 117) over the light background: red and green alike and
        // low, blue well above them (black or the palette's own text fail).
        EXPECT_LE(darkest.red(), 40);
        EXPECT_NEAR(darkest.green(), darkest.red(), 3);
        EXPECT_GE(darkest.blue() - darkest.red(), 80);
    }
    // The logo at the right() and bottom() of the pane's rectangle, less its
    // size and 15 pixels below it: the screen shows its pixels there.
    const QImage logo = QImage(QStringLiteral(":/images/logo.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(logo.size(), QSize(120, 40));
    const QPoint at(area.left() + (area.width() - 1) - 120, area.top() + (area.height() - 1) - 40 - 15);
    int opaque = 0;
    int matching = 0;
    for (int y = 0; y < logo.height(); ++y)
        for (int x = 0; x < logo.width(); ++x) {
            const QColor want = logo.pixelColor(x, y);
            if (want.alpha() != 255)
                continue;
            ++opaque;
            const QColor got = WidgetTestSupport::PixelAt(login, at.x() + x, at.y() + y);
            matching += std::abs(got.red() - want.red()) <= 2 && std::abs(got.green() - want.green()) <= 2 &&
                        std::abs(got.blue() - want.blue()) <= 2;
        }
    EXPECT_GT(opaque, 0);
    EXPECT_EQ(matching, opaque);
    // Alt+P: the password field takes the focus.
    rig.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window));
    form.jidEdit->setFocus();
    ASSERT_TRUE(RunUntil([&] { return form.jidEdit->hasFocus(); }, 2000));
    QTest::keyClick(form.jidEdit, Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(RunUntil([&] { return form.passwordEdit->hasFocus(); }, 2000));

    Peer bob(QStringLiteral("bob_example"), QString::fromUtf8(BOB_PASSWORD));
    ASSERT_TRUE(bob.ready());
    const std::size_t mark = bob.received();
    ASSERT_TRUE(rig.typeAndLogin("alice", ALICE_PASSWORD));
    const char* const steps[] = {"Connecting to server...", "Establishing TLS connection...", "Authenticating (SASL)...",
                                 "Binding resource...", "Creating session...", "Retrieving roster..."};
    QStringList expected;
    for (const char* step : steps)
        expected << Tr("LoginPane", step);
    EXPECT_EQ(Str(rig.steps.join(QLatin1Char('|'))), Str(expected.join(QLatin1Char('|'))));
    for (int page : rig.stepPages)
        EXPECT_EQ(page, 1);
    if (!rig.stepShot.isNull())
        WidgetTestSupport::SaveArtifact(rig.stepShot, "chat_connecting_page");
    EXPECT_EQ(Str(rig.log.join(QLatin1Char(','))), "started,activated");
    ASSERT_EQ(rig.rosters.size(), 1u);
    EXPECT_EQ(RosterItems(rig.rosters[0]), (std::vector<std::string>{"bob_example@example.test 鲍勃 both",
                                                                      "carol_example@example.test 卡罗尔 both"}));

    const XmlStanza seen = bob.waitFor(
        [](const XmlStanza& s) { return IsPresenceFrom(s, ALICE, QString()) && Jid(s.from()).resource() == QLatin1String("Drovane"); },
        mark);
    ASSERT_FALSE(seen.isNull());
    EXPECT_EQ(Str(seen.element(QStringLiteral("priority")).text()), std::to_string(PRIORITY));
    EXPECT_EQ(Str(seen.element(QStringLiteral("status")).text()), STATUS);

    WidgetTestSupport::ShootWindow(rig.window, "chat_session_page");

    AccountsFileView file;
    ASSERT_TRUE(file.parsed) << TestSupport::ReadFile(AccountsPath());
    EXPECT_EQ(file.jids, (std::vector<std::string>{Str(ALICE)}));
    EXPECT_EQ(file.last, Str(ALICE));
    EXPECT_EQ(file.passwords, 0);
    EXPECT_EQ(TestSupport::ReadFile(AccountsPath()).find(ALICE_PASSWORD), std::string::npos);
    EXPECT_EQ(ModeOf(AccountsPath()), 0600u);

    // carol, then alice again.
    rig.logout();
    ASSERT_TRUE(rig.typeAndLogin("carol", CAROL_PASSWORD));
    rig.logout();
    ASSERT_TRUE(rig.typeAndLogin("alice", ALICE_PASSWORD));
    file = AccountsFileView();
    EXPECT_EQ(file.jids, (std::vector<std::string>{Str(CAROL), Str(ALICE)}));
    EXPECT_EQ(file.last, Str(ALICE));
    EXPECT_EQ(file.passwords, 0);
}

// prosody killed with -9 under a session (a stream lost, no reason): page 2
// counts 30 … 1, logs in again at 0, and counts again while nothing listens,
// without a box; with prosody back on its port the countdown's login resumes
// the session (no sessionStarted, the show kept, bob sees it). prosody
// stopped with SIGTERM ends the session with "system-shutdown": the text,
// no countdown.
TEST(ParloReconnect, AKilledServerIsWaitedForAndATerminatedOneSaysSo)
{
    TestFolder();
    const std::unique_ptr<ChatPeers::PrivateProsody> prosody = Peers().privateProsody();
    ASSERT_TRUE(prosody->start()) << prosody->log();
    const int port = prosody->ports().c2sPort;
    ASSERT_TRUE(prosody->registerAccount("alice_example", DOMAIN, ALICE_PASSWORD));
    ASSERT_TRUE(prosody->registerAccount("bob_example", DOMAIN, BOB_PASSWORD));
    {
        Peer alice(QStringLiteral("alice_example"), QString::fromUtf8(ALICE_PASSWORD), QStringLiteral("setup"), port);
        Peer bob(QStringLiteral("bob_example"), QString::fromUtf8(BOB_PASSWORD), QStringLiteral("setup"), port);
        ASSERT_TRUE(alice.ready() && bob.ready()) << prosody->log();
        ASSERT_TRUE(Subscribe(alice, bob) && Subscribe(bob, alice));
    }
    PrepareFolder(port);
    WindowRig rig;
    LoginPane* pane = rig.pane();
    const LoginDialog& form = pane->form();
    auto bob = std::make_unique<Peer>(QStringLiteral("bob_example"), QString::fromUtf8(BOB_PASSWORD),
                                      QStringLiteral("probe"), port);
    ASSERT_TRUE(bob->ready());
    pane->setLoginFields(QStringLiteral("alice"), QString::fromUtf8(ALICE_PASSWORD));
    ASSERT_TRUE(pane->slotLogin());
    ASSERT_TRUE(RunUntil([&] { return rig.count("activated") == 1; }, 20000));
    rig.window.presence()->show = PresenceAway;
    rig.window.sendPresence();
    auto away = [](const XmlStanza& s) {
        return IsPresenceFrom(s, ALICE, QString()) && s.element(QStringLiteral("show")).text() == QLatin1String("away");
    };
    ASSERT_FALSE(bob->waitFor(away, 0).isNull());
    bob.reset();
    rig.log.clear();

    BoxAnswers boxes(QMessageBox::Ok);
    const QString reconnect = Tr("LoginPane", "Reconnect in %1 seconds");
    // The countdown from 30 with the pane's timer stopped, the test ticking
    // in its place; at 0 the login starts.
    auto countDown = [&] {
        QTimer* timer = pane->TEST_reconnectTimer();
        ASSERT_NE(timer, nullptr);
        ASSERT_TRUE(RunUntil([&] { return timer->isActive(); }));
        timer->stop();
        EXPECT_EQ(form.stackedWidget->currentIndex(), 2);
        EXPECT_EQ(form.reconnStatusLabel->text(), reconnect.arg(30));
        for (int left = 29; left >= 1; --left) {
            pane->slotReconnTick();
            EXPECT_EQ(form.reconnStatusLabel->text(), reconnect.arg(left));
        }
        pane->slotReconnTick();
        EXPECT_EQ(form.stackedWidget->currentIndex(), 1);
        EXPECT_NE(pane->stream(), nullptr);
    };

    ASSERT_TRUE(prosody->stop(SIGKILL));
    ASSERT_TRUE(RunUntil([&] { return rig.window.stream() == nullptr; }));
    EXPECT_EQ(Str(rig.log.join(QLatin1Char(','))), "deactivated");
    countDown();
    // Refused while it is down: counting again, no box.
    ASSERT_TRUE(RunUntil([&] { return form.stackedWidget->currentIndex() == 2; }, 20000));
    EXPECT_TRUE(pane->TEST_reconnectTimer()->isActive());
    EXPECT_TRUE(boxes.texts().isEmpty()) << Str(boxes.texts().join(QLatin1Char('|')));

    ASSERT_TRUE(prosody->start()) << prosody->log();
    bob = std::make_unique<Peer>(QStringLiteral("bob_example"), QString::fromUtf8(BOB_PASSWORD),
                                 QStringLiteral("probe"), port);
    ASSERT_TRUE(bob->ready());
    const std::size_t mark = bob->received();
    countDown();
    ASSERT_TRUE(RunUntil([&] { return rig.count("activated") == 1; }, 20000)) << prosody->log();
    EXPECT_EQ(Str(rig.log.join(QLatin1Char(','))), "deactivated,activated");
    ASSERT_NE(rig.window.presence(), nullptr);
    EXPECT_EQ(rig.window.presence()->show, PresenceAway);
    EXPECT_FALSE(bob->waitFor(away, mark).isNull());
    EXPECT_TRUE(boxes.texts().isEmpty()) << Str(boxes.texts().join(QLatin1Char('|')));
    bob.reset();

    ASSERT_TRUE(prosody->stop(SIGTERM));
    ASSERT_TRUE(RunUntil([&] { return rig.window.stream() == nullptr; }));
    // prosody's own account of the shutdown, should the stream error not come.
    ASSERT_TRUE(RunUntil([&] { return !boxes.texts().isEmpty(); })) << prosody->log();
    EXPECT_EQ(Str(boxes.texts().join(QLatin1Char('|'))),
              Str(Tr("LoginPane", "The server is being shut down. Please try again later.")));
    EXPECT_FALSE(pane->TEST_reconnectTimer()->isActive());
    EXPECT_EQ(form.stackedWidget->currentIndex(), 0);
    EXPECT_EQ(rig.count("started"), 0);
}

} // namespace ParloLogin_test
