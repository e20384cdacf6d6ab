// The chat window's tray, the blinking of waiting events and the advice
// commands: the close of a window without a tray and of the embedded one;
// under Xvfb with Debian's trayer the chat-only start's icon (its pictures
// grabbed from the tray), tool tip and menu, the blink tick by tick, the
// clicks; the Consulting menu over a session without a network; and advice
// to alice's contacts against prosody, read by bob's, carol's and a system
// account's probes.

#include "ParloMainWindow.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDomDocument>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QTimer>

#include "AbstractNode.h"
#include "CodePage.h"
#include "DVAdviceCommitDia.h"
#include "EventQueue.h"
#include "EventQueueNode.h"
#include "GeneralOptionsWidget.h"
#include "GlobalConfigHolder.h"
#include "LoginPane.h"
#include "ParloWindowRig.h"
#include "PresenceInfo.h"
#include "RosterPlugin.h"
#include "TestSupport.h"
#include "TrayerSession.h"
#include "WidgetTestSupport.h"
#include "XmlStanza.h"
#include "XWindowClient.h"
#include "XmppStream.h"

namespace ServiceTray_test {

namespace {

using namespace ParloWindowRig;
using WidgetTestSupport::ButtonOf;
using WidgetTestSupport::ModalAnswer;
using WidgetTestSupport::WaitUntil;

std::string Str(const QString& text)
{
    return text.toStdString();
}

constexpr const char* SYSTEM_DOMAIN = "sys.example.test";
// A system account in alice's roster (not the admin or advice account,
// whose logins belong to the service bot).
constexpr const char* SYSTEM_CONTACT = "sysnotice";
constexpr const char* SYSTEM_PASSWORD = "sys-pass-Rb7";
// A user of the chat domain who is in nobody's roster.
constexpr const char* STRANGER = "erin";
constexpr const char* STRANGER_PASSWORD = "erin-pass-Lw3";
const char* const ALICE_FULL = "alice_example@example.test/Drovane";

// A system event (a leaf with an address) that shows a picture while it waits.
class PictureEvent final : public AbstractNode
{
public:
    PictureEvent(const QString& jid, QIcon icon, QStringList* log) : m_jid(jid), m_icon(std::move(icon)), m_log(log) {}

    bool isLeaf() override { return true; }
    int sortPriority() override { return 1000; }
    const Jid* jid() override { return &m_jid; }
    QIcon icon() override { return m_icon; }
    void activate() override { *m_log << QStringLiteral("activate"); }

private:
    Jid m_jid;
    QIcon m_icon;
    QStringList* m_log;
};

QIcon EventPicture()
{
    // The red sign: no status picture has red.
    return QIcon(QStringLiteral(":/images/quit.png"));
}

QImage ImageOf(const QIcon& icon, int size = 16)
{
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The online disc's green, the offline disc's middle grey, the event's red.
enum class Hue { Green, Grey, Red };

bool HasHue(const QImage& image, Hue hue)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            bool match = false;
            switch (hue) {
            case Hue::Green:
                match = qGreen(p) > qRed(p) + 50 && qGreen(p) > qBlue(p) + 30;
                break;
            case Hue::Grey:
                match = std::abs(qRed(p) - qGreen(p)) <= 6 && std::abs(qGreen(p) - qBlue(p)) <= 6 && qRed(p) >= 120 &&
                        qRed(p) <= 175;
                break;
            case Hue::Red:
                match = qRed(p) > qGreen(p) + 80 && qRed(p) > qBlue(p) + 80;
                break;
            }
            if (match)
                return true;
        }
    return false;
}

// Qt's icon window inside trayer, once it is embedded there.
QWidget* TrayIconWidget()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QSystemTrayIconSys") && top->isVisible() && top->width() > 4)
            return top;
    return nullptr;
}

// The icon as the tray shows it on the screen; null when it is not there.
QImage GrabTrayIcon()
{
    QWidget* icon = TrayIconWidget();
    if (icon == nullptr)
        return QImage();
    return QGuiApplication::primaryScreen()->grabWindow(icon->winId()).toImage();
}

// The tray's end of the screen's top strip, as a user sees it.
void ShootTray(const std::string& name)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const int width = screen->geometry().width();
    WidgetTestSupport::SaveArtifact(screen->grabWindow(0, width * 3 / 4, 0, width / 4, 40).toImage(), name);
    const QImage icon = GrabTrayIcon();
    WidgetTestSupport::SaveArtifact(icon.scaled(icon.size() * 4), name + "_icon");
}

QString MenuTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts.join(QLatin1Char('|'));
}

QAction* ActionOf(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The window as the entry makes it: a chat-only start with its tray icon,
// or, without, as the terminal's main window takes it in.
struct TrayWindow
{
    explicit TrayWindow(bool chatOnly = true)
    {
        RosterPlugin::instance()->TEST_reset();
        EventQueue::instance()->clear();
        QObject::connect(&window, &ParloMainWindow::sessionActivated, [this] { ++activations; });
        if (chatOnly)
            window.createTrayIcon();
    }
    ~TrayWindow()
    {
        // Nothing to ask about at the logout.
        EventQueue::instance()->clear();
        if (window.stream() != nullptr) {
            window.logout();
            RunUntil([this] { return window.stream() == nullptr; });
        }
        pane()->slotCancelReconn();
    }
    LoginPane* pane() { return static_cast<LoginPane*>(window.loginPane()); }
    // The login the chat-only start runs; true once the session runs.
    bool login(const char* id, const char* password)
    {
        const int before = activations;
        pane()->setLoginFields(QString::fromLatin1(id), QString::fromUtf8(password));
        window.StartLogin();
        return RunUntil([&] { return activations > before; }, 20000) && window.stream() != nullptr;
    }
    QMenu* consultingMenu() const
    {
        for (QAction* action : window.menuBar()->actions())
            if (action->text() == QStringLiteral("Consulting(&A)"))
                return action->menu();
        return nullptr;
    }

    // Before the window: it reads the application folder as it is built.
    Folder& folder = TestFolder();
    ParloMainWindow window;
    int activations = 0;
};

// "/drovane.cf" with the system domain on the tests' prosody while it lives;
// the values it found are loaded back at the end.
class SystemDomainFile
{
public:
    SystemDomainFile()
        : m_stock(g_GlobalConfig.GetStockServers()), m_futures(g_GlobalConfig.GetFurServers()),
          m_domains(g_GlobalConfig.GetDomainList()), m_domain(g_GlobalConfig.GetDomain()),
          m_system(g_GlobalConfig.GetSystemChatDomain()), m_caFile(g_GlobalConfig.GetTlsCaFile())
    {
        m_loaded = load({DOMAIN}, SYSTEM_DOMAIN);
    }
    ~SystemDomainFile()
    {
        load(m_domains, m_system);
        g_GlobalConfig.SelectDomain(m_domain);
    }
    SystemDomainFile(const SystemDomainFile&) = delete;
    SystemDomainFile& operator=(const SystemDomainFile&) = delete;

    bool loaded() const { return m_loaded; }

private:
    static std::string entry(const char* name, const std::vector<std::string>& values)
    {
        std::string line;
        for (const std::string& value : values)
            if (!value.empty())
                line += " " + value;
        return line.empty() ? line : name + std::string(" =") + line + "\n";
    }
    bool load(const std::vector<std::string>& domains, const std::string& system)
    {
        const std::string path = m_dir.file("drovane.cf");
        TestSupport::WriteFile(path, entry("stock_servers", m_stock) + entry("futures_servers", m_futures) +
                                         entry("domains", domains) + entry("system_chat_domain", {system}) +
                                         entry("tls_ca_file", {m_caFile}));
        const bool ok = g_GlobalConfig.LoadConfigFile(CodePage::UTF8ToWide(path));
        g_GlobalConfig.SelectDomain(m_domain);
        return ok;
    }

    TestSupport::TempDir m_dir;
    std::vector<std::string> m_stock;
    std::vector<std::string> m_futures;
    std::vector<std::string> m_domains;
    std::string m_domain;
    std::string m_system;
    std::string m_caFile;
    bool m_loaded = false;
};

} // namespace

// Plain Xvfb has no tray: a chat-only window that hid there could never be
// reached again, so it closes. The window inside the terminal's main window
// closes as a child would, stopping a login in progress.
TEST(ServiceTrayWithoutTray, TheTopLevelWindowClosesAndTheEmbeddedOneCancelsItsLogin)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "this X server already has a tray";
    {
        TrayWindow rig;
        rig.window.show();
        EXPECT_TRUE(rig.window.close());
        EXPECT_FALSE(rig.window.isVisible());
    }
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    // Before the window, whose end cancels once more.
    int cancels = 0;
    QWidget terminal;
    TrayWindow rig(false);
    rig.window.setParent(&terminal, Qt::Window);
    QObject::connect(rig.pane(), &DVLoginPaneIF::Canceled_SGNAL, [&cancels] { ++cancels; });
    rig.window.show();
    rig.pane()->setLoginFields(QStringLiteral("alice"), QString::fromUtf8(ALICE_PASSWORD));
    ASSERT_TRUE(rig.pane()->slotLogin());
    ASSERT_NE(rig.pane()->stream(), nullptr);
    EXPECT_TRUE(rig.window.close());
    EXPECT_FALSE(rig.window.isVisible());
    EXPECT_EQ(rig.pane()->stream(), nullptr);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(rig.pane()->form().stackedWidget->currentIndex(), 0);
    EXPECT_EQ(rig.window.stream(), nullptr);
    // Closed again without a login: nothing to cancel.
    rig.window.show();
    EXPECT_TRUE(rig.window.close());
    EXPECT_EQ(cancels, 1);
}

// Debian's trayer on the X server while the suite runs; later tests find the
// server without a tray again, as they would alone.
class ServiceTrayIcon : public ::testing::Test
{
public:
    static void SetUpTestSuite() { TrayerSession::Start(); }
    static void TearDownTestSuite() { TrayerSession::Stop(); }

protected:
    void SetUp() override { ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "trayer gave no tray"; }
};

// The chat-only start: the icon in the tray, grey before the session and the
// status's green in it, the tool tip with the full address, the menu in its
// order; a close hides the window and the session goes on in the tray,
// whose double click brings it back; the logout gives the offline picture
// and the bare name again.
TEST_F(ServiceTrayIcon, TheChatOnlyStartShowsThePresenceAndTheAddress)
{
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    TrayWindow rig;
    QSystemTrayIcon* tray = rig.window.trayIcon();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->isVisible());
    const QImage offline(QStringLiteral(":/images/dv_roster/disconnected.png"));
    auto showsOffline = [&] {
        return tray->icon().availableSizes() == QList<QSize>{offline.size()} &&
               ImageOf(tray->icon(), 32) == offline.convertToFormat(QImage::Format_ARGB32);
    };
    EXPECT_TRUE(showsOffline());
    EXPECT_EQ(Str(tray->toolTip()), "DVParlo_P");
    EXPECT_EQ(Str(MenuTexts(tray->contextMenu())), "My &Status|-|&Open Kavo|Receive Next &Event|-|E&xit");
    EXPECT_FALSE(ActionOf(tray->contextMenu(), QStringLiteral("E&xit"))->icon().isNull());
    const QList<QAction*> file = rig.window.menuBar()->actions().first()->menu()->actions();
    ASSERT_GE(file.size(), 2);
    EXPECT_TRUE(file[file.size() - 2]->isSeparator());
    EXPECT_EQ(Str(file.last()->text()), "E&xit");
    rig.window.show();
    ASSERT_TRUE(WaitUntil([] { return TrayIconWidget() != nullptr; }, 20000)) << "the icon is not in the tray";
    EXPECT_TRUE(WaitUntil([] { return HasHue(GrabTrayIcon(), Hue::Grey); }))
        << WidgetTestSupport::SaveArtifact(GrabTrayIcon(), "chat_tray_not_grey");
    EXPECT_FALSE(HasHue(GrabTrayIcon(), Hue::Green));
    ShootTray("chat_tray_offline");

    ASSERT_TRUE(rig.login("alice", ALICE_PASSWORD));
    EXPECT_EQ(Str(tray->toolTip()), std::string("DVParlo_P - ") + ALICE_FULL);
    EXPECT_EQ(tray->icon().availableSizes(), QList<QSize>{QSize(16, 16)});
    EXPECT_EQ(ImageOf(tray->icon()), ImageOf(RosterPlugin::instance()->trayStatusIcon(PresenceOnline)));
    EXPECT_TRUE(WaitUntil([] { return HasHue(GrabTrayIcon(), Hue::Green); }))
        << WidgetTestSupport::SaveArtifact(GrabTrayIcon(), "chat_tray_not_green");
    EXPECT_FALSE(HasHue(GrabTrayIcon(), Hue::Grey));
    ShootTray("chat_tray_online");

    EXPECT_FALSE(rig.window.close());
    EXPECT_FALSE(rig.window.isVisible());
    EXPECT_NE(rig.window.stream(), nullptr);
    EXPECT_TRUE(tray->isVisible());
    EXPECT_EQ(Str(tray->toolTip()), std::string("DVParlo_P - ") + ALICE_FULL);
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(rig.window.isVisible());

    ASSERT_TRUE(rig.window.logout());
    ASSERT_TRUE(RunUntil([&] { return rig.window.stream() == nullptr; }));
    EXPECT_EQ(Str(tray->toolTip()), "DVParlo_P");
    EXPECT_TRUE(showsOffline());
    EXPECT_TRUE(WaitUntil([] { return !HasHue(GrabTrayIcon(), Hue::Green); }));
}

// Each blink tick: with blink-trayicon on, the tray and the pending-events
// node show the first event's picture every other tick, with it off every
// tick; a presence sent meanwhile leaves the icon to the blinking. The tick
// after the queue emptied drops the node, stops the 500 ms timer and shows
// the status again.
TEST_F(ServiceTrayIcon, AWaitingEventBlinksEachTickOrStaysWithoutBlinking)
{
    for (const bool blink : {true, false}) {
        SCOPED_TRACE(blink ? "blink-trayicon on" : "blink-trayicon off");
        TrayWindow rig;
        {
            std::unique_ptr<QWidget> page(rig.window.createConfigWidget(nullptr));
            auto* general = qobject_cast<GeneralOptionsWidget*>(page.get());
            ASSERT_NE(general, nullptr);
            general->blinkTrayIconCheck()->setChecked(blink);
            rig.window.applyConfigWidget(page.get());
        }
        ASSERT_EQ(rig.window.options().blinkTrayIcon, blink);
        ScriptedSession session;
        ASSERT_TRUE(session.ready());
        rig.window.TEST_takeStream(session.stream(), QDomElement());
        QSystemTrayIcon* tray = rig.window.trayIcon();
        const QImage status = ImageOf(RosterPlugin::instance()->trayStatusIcon(PresenceOnline));
        ASSERT_EQ(ImageOf(tray->icon()), status);

        QStringList log;
        rig.window.addEvent(new PictureEvent(QStringLiteral("bob_example@example.test"), EventPicture(), &log));
        QTimer* timer = rig.window.TEST_blinkTimer();
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->interval(), 500);
        ASSERT_NE(rig.window.pendingEventsNode(), nullptr);
        // The ticks come from the test from here on.
        timer->stop();
        std::vector<bool> shown;
        for (int tick = 0; tick < 6; ++tick) {
            SCOPED_TRACE(tick);
            rig.window.slotBlinkTimer();
            const bool on = !tray->icon().isNull();
            if (on) {
                EXPECT_EQ(ImageOf(tray->icon()), ImageOf(EventPicture()));
            }
            EXPECT_EQ(rig.window.pendingEventsNode()->icon().isNull(), !on);
            if (tick == 2) {
                rig.window.sendPresence();
                EXPECT_EQ(!tray->icon().isNull(), on);
                if (on) {
                    EXPECT_EQ(ImageOf(tray->icon()), ImageOf(EventPicture()));
                }
            }
            if (tick < 2) {
                // What the tray draws of it.
                EXPECT_TRUE(WaitUntil([on] { return HasHue(GrabTrayIcon(), Hue::Red) == on; }))
                    << WidgetTestSupport::SaveArtifact(GrabTrayIcon(), "chat_tray_blink");
            }
            shown.push_back(on);
        }
        for (std::size_t i = 1; i < shown.size(); ++i) {
            SCOPED_TRACE(i);
            if (blink) {
                EXPECT_NE(shown[i], shown[i - 1]);
            } else {
                EXPECT_TRUE(shown[i]);
            }
        }

        // The event is taken; the blinking goes at the next tick.
        EXPECT_TRUE(EventQueue::instance()->activateNextEvent());
        EXPECT_EQ(Str(log.join(QLatin1Char(','))), "activate");
        EXPECT_NE(rig.window.pendingEventsNode(), nullptr);
        timer->start();
        rig.window.slotBlinkTimer();
        EXPECT_FALSE(timer->isActive());
        EXPECT_EQ(rig.window.pendingEventsNode(), nullptr);
        EXPECT_EQ(ImageOf(tray->icon()), status);
    }
}

// Only a double click counts: it opens the hidden or minimised window when
// no event waits and activates the next event otherwise; single, middle and
// context clicks do nothing here. A real double click on the icon in the
// tray opens the window too.
TEST_F(ServiceTrayIcon, OnlyADoubleClickOpensTheWindowOrTheNextEvent)
{
    TrayWindow rig;
    QSystemTrayIcon* tray = rig.window.trayIcon();
    ASSERT_NE(tray, nullptr);
    struct Row
    {
        const char* label;
        QSystemTrayIcon::ActivationReason reason;
        bool minimised;  // else hidden
        bool event;      // one waits
        bool opens;
        bool activates;
    } const rows[] = {
        {"double click", QSystemTrayIcon::DoubleClick, false, false, true, false},
        {"double click, minimised", QSystemTrayIcon::DoubleClick, true, false, true, false},
        {"single click", QSystemTrayIcon::Trigger, false, false, false, false},
        {"middle click", QSystemTrayIcon::MiddleClick, false, false, false, false},
        {"context click", QSystemTrayIcon::Context, false, false, false, false},
        {"double click, an event waits", QSystemTrayIcon::DoubleClick, false, true, false, true},
        {"single click, an event waits", QSystemTrayIcon::Trigger, false, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EventQueue::instance()->clear();
        if (row.minimised) {
            rig.window.showMinimized();
        } else {
            rig.window.hide();
        }
        QStringList log;
        if (row.event)
            rig.window.addEvent(new PictureEvent(QStringLiteral("bob_example@example.test"), EventPicture(), &log));
        emit tray->activated(row.reason);
        const bool open = rig.window.isVisible() && !rig.window.isMinimized();
        EXPECT_EQ(open, row.opens);
        EXPECT_EQ(log.contains(QStringLiteral("activate")), row.activates);
        EXPECT_EQ(EventQueue::instance()->count(), row.event && !row.activates ? 1 : 0);
    }
    EventQueue::instance()->clear();
    rig.window.slotBlinkTimer();

    rig.window.hide();
    QWidget* icon = nullptr;
    ASSERT_TRUE(WaitUntil([&icon] { return (icon = TrayIconWidget()) != nullptr; }, 20000))
        << "the icon is not in the tray";
    XWindowClient::Connection x;
    // Two clicks of one time stamp: xdotool's real ones can fall further
    // apart than the double-click interval on a loaded machine.
    ASSERT_TRUE(x.SendDoubleClick(icon->winId(), icon->width() / 2, icon->height() / 2));
    EXPECT_TRUE(WaitUntil([&] { return rig.window.isVisible(); }, 20000));
}

// The tray menu before it opens: "Receive Next Event" only while events
// wait, and then the default entry, else "Open Kavo". Its entries open the
// window and the next event; "Exit" there and in the File menu logs out and
// ends the application's event loop.
TEST_F(ServiceTrayIcon, TheTrayMenuOpensReceivesAndExits)
{
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    TrayWindow rig;
    QMenu* menu = rig.window.trayIcon()->contextMenu();
    ASSERT_NE(menu, nullptr);
    QAction* open = ActionOf(menu, QStringLiteral("&Open Kavo"));
    QAction* next = ActionOf(menu, QStringLiteral("Receive Next &Event"));
    ASSERT_NE(open, nullptr);
    ASSERT_NE(next, nullptr);
    for (const bool waiting : {false, true, false}) {
        SCOPED_TRACE(waiting ? "an event waits" : "no event");
        QStringList log;
        if (waiting)
            rig.window.addEvent(new PictureEvent(QStringLiteral("bob_example@example.test"), EventPicture(), &log));
        menu->popup(QPoint(40, 40));
        ASSERT_TRUE(WaitUntil([menu] { return menu->isVisible(); }));
        EXPECT_EQ(next->isVisible(), waiting);
        EXPECT_EQ(menu->defaultAction(), waiting ? next : open);
        if (waiting) {
            WidgetTestSupport::SaveArtifact(menu->grab().toImage(), "chat_tray_menu");
        }
        menu->hide();
        if (waiting) {
            next->trigger();
            EXPECT_EQ(Str(log.join(QLatin1Char(','))), "activate");
            EXPECT_EQ(EventQueue::instance()->count(), 0);
        }
    }
    rig.window.hide();
    open->trigger();
    EXPECT_TRUE(rig.window.isVisible());

    const QList<QAction*> file = rig.window.menuBar()->actions().first()->menu()->actions();
    struct Row
    {
        const char* label;
        QAction* exit;
    } const rows[] = {
        {"the tray's Exit", ActionOf(menu, QStringLiteral("E&xit"))},
        {"the File menu's Exit", file.last()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_NE(row.exit, nullptr);
        ASSERT_EQ(Str(row.exit->text()), "E&xit");
        ASSERT_TRUE(rig.login("alice", ALICE_PASSWORD));
        // The quit ends the application's loop: run it, with a way out
        // should the quit never come.
        QTimer::singleShot(0, row.exit, &QAction::trigger);
        QTimer late;
        late.setSingleShot(true);
        QObject::connect(&late, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        late.start(20000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        late.stop();
        EXPECT_TRUE(RunUntil([&] { return rig.window.stream() == nullptr; }));
        EXPECT_EQ(rig.window.presence(), nullptr);
    }
}

// The Consulting menu comes with the first session, enabled during each
// running one and disabled when its stream ends; its entries run the
// advice dialogs, and a cancelled one sends nothing.
TEST(ServiceTrayConsulting, TheMenuComesWithTheFirstSessionAndFollowsTheStream)
{
    TrayWindow rig(false);
    EXPECT_EQ(rig.consultingMenu(), nullptr);
    ScriptedSession first;
    ASSERT_TRUE(first.ready());
    rig.window.TEST_takeStream(first.stream(), QDomElement());
    QMenu* consulting = rig.consultingMenu();
    ASSERT_NE(consulting, nullptr);
    EXPECT_EQ(Str(MenuTexts(consulting)), "&Publish|&CheckHis");
    EXPECT_TRUE(consulting->menuAction()->isEnabled());
    first.take();

    struct Row
    {
        const char* entry;
        const char* dialog;
    } const rows[] = {
        {"&Publish", "DVAdviceCommitDia"},
        {"&CheckHis", "DVAdviceSelDia"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        QString opened;
        const ModalAnswer answer([&opened](QWidget* dialog) {
            opened = QString::fromLatin1(dialog->metaObject()->className());
            ButtonOf(*dialog, "Cancel")->click();
        });
        ActionOf(consulting, QString::fromLatin1(row.entry))->trigger();
        EXPECT_TRUE(answer.Answered());
        EXPECT_EQ(Str(opened), row.dialog);
        EXPECT_TRUE(first.take().isEmpty());
    }

    first.transport()->close();
    ASSERT_TRUE(RunUntil([&] { return rig.window.stream() == nullptr; }));
    rig.pane()->slotCancelReconn();
    EXPECT_FALSE(consulting->menuAction()->isEnabled());
    ScriptedSession second;
    ASSERT_TRUE(second.ready());
    rig.window.TEST_takeStream(second.stream(), QDomElement());
    EXPECT_EQ(rig.consultingMenu(), consulting);
    EXPECT_TRUE(consulting->menuAction()->isEnabled());
    int menus = 0;
    for (QAction* action : rig.window.menuBar()->actions())
        menus += action->text() == QStringLiteral("Consulting(&A)") ? 1 : 0;
    EXPECT_EQ(menus, 1);
}

namespace {

// Carol and a system account subscribed to alice (so both are in her
// roster, beside bob), and a stranger's account, once; false when a step
// failed.
bool AdviceContactsReady()
{
    static const bool ready = [] {
        if (!AccountsReady())
            return false;
        const auto mode = TestSupport::ChatPeers::ProsodyMode::TlsRequired;
        if (!Peers().prosodyRegister(SYSTEM_CONTACT, SYSTEM_DOMAIN, SYSTEM_PASSWORD, mode) ||
            !Peers().prosodyRegister(std::string(STRANGER) + "_example", DOMAIN, STRANGER_PASSWORD, mode))
            return false;
        Peer alice(QStringLiteral("alice_example"), QString::fromUtf8(ALICE_PASSWORD), QStringLiteral("setup"));
        Peer carol(QStringLiteral("carol_example"), QString::fromUtf8(CAROL_PASSWORD), QStringLiteral("setup"));
        Peer system(QString::fromLatin1(SYSTEM_CONTACT), QString::fromLatin1(SYSTEM_PASSWORD),
                    QStringLiteral("setup"), 0, QString::fromLatin1(SYSTEM_DOMAIN));
        if (!alice.ready() || !carol.ready() || !system.ready())
            return false;
        return Subscribe(carol, alice) && Subscribe(system, alice);
    }();
    return ready;
}

// DV_TEST_BOX_LOG naming a file while it lives, or unset; as it was after.
class BoxLog
{
public:
    explicit BoxLog(const std::string& file) : m_had(std::getenv("DV_TEST_BOX_LOG") != nullptr)
    {
        if (m_had)
            m_old = std::getenv("DV_TEST_BOX_LOG");
        set(file);
    }
    ~BoxLog()
    {
        if (m_had)
            setenv("DV_TEST_BOX_LOG", m_old.c_str(), 1);
        else
            unsetenv("DV_TEST_BOX_LOG");
    }
    BoxLog(const BoxLog&) = delete;
    BoxLog& operator=(const BoxLog&) = delete;

    // Empty: boxes are shown.
    static void set(const std::string& file)
    {
        if (file.empty())
            unsetenv("DV_TEST_BOX_LOG");
        else
            setenv("DV_TEST_BOX_LOG", file.c_str(), 1);
    }

private:
    bool m_had;
    std::string m_old;
};

// The chat bodies from alice that reached a probe from `from` on, up to the
// marker (excluded); false when the marker did not come.
bool AdviceBefore(Peer& probe, std::size_t from, const QString& marker, QStringList* bodies)
{
    const QString alice = QStringLiteral("alice_example@example.test");
    auto isMarker = [&](const XmlStanza& s) {
        return s.kind() == StanzaMessage && s.element(QStringLiteral("body")).text() == marker;
    };
    if (probe.waitFor(isMarker, from).isNull())
        return false;
    for (std::size_t i = from; i < probe.stanzas().size() && !isMarker(probe.stanzas()[i]); ++i) {
        const XmlStanza& s = probe.stanzas()[i];
        if (s.kind() != StanzaMessage || Jid(s.from()).toString(false) != alice)
            continue;
        *bodies << s.type() + QLatin1Char(':') + s.element(QStringLiteral("body")).text();
    }
    return true;
}

} // namespace

// Advice from the Consulting menu and from the terminal against prosody: the
// menu's reaches bob and carol once each as "\n\t" title "\n\n" content "\n"
// (type chat) and says so in its box, a cancelled dialog sends and shows
// nothing; the terminal's goes to the one contact named, to every contact
// for no name (without a title: the text and "\n"), and to nobody for a
// name the roster does not know, even one with an account. The system
// account in alice's roster never gets any.
TEST(ServiceTrayAdvice, AdviceReachesEachUserContactOnceAndNoSystemAccount)
{
    ASSERT_TRUE(AdviceContactsReady()) << Peers().failures();
    SystemDomainFile systemDomain;
    ASSERT_TRUE(systemDomain.loaded());
    TestSupport::TempDir dir;
    const std::string boxFile = dir.file("boxes.log");
    BoxLog boxLog(boxFile);

    TrayWindow rig(false);
    Peer bob(QStringLiteral("bob_example"), QString::fromUtf8(BOB_PASSWORD));
    Peer carol(QStringLiteral("carol_example"), QString::fromUtf8(CAROL_PASSWORD));
    Peer system(QString::fromLatin1(SYSTEM_CONTACT), QString::fromLatin1(SYSTEM_PASSWORD), QStringLiteral("probe"), 0,
                QString::fromLatin1(SYSTEM_DOMAIN));
    Peer stranger(QString::fromLatin1(STRANGER) + QStringLiteral("_example"), QString::fromLatin1(STRANGER_PASSWORD));
    ASSERT_TRUE(bob.ready() && carol.ready() && system.ready() && stranger.ready());
    ASSERT_TRUE(rig.login("alice", ALICE_PASSWORD));
    QStringList contacts;
    for (IContact* contact : RosterPlugin::instance()->contacts())
        contacts << contact->jid().toString(false);
    for (const Peer* probe : {&bob, &carol, &system})
        ASSERT_TRUE(contacts.contains(probe->jid().toString(false))) << Str(contacts.join(QLatin1Char(',')));
    ASSERT_FALSE(contacts.contains(stranger.jid().toString(false)));
    QMenu* consulting = rig.consultingMenu();
    ASSERT_NE(consulting, nullptr);
    QAction* publish = ActionOf(consulting, QStringLiteral("&Publish"));
    ASSERT_NE(publish, nullptr);

    enum class From { Menu, MenuCancelled, Terminal };
    struct Row
    {
        const char* label;
        From from;
        bool boxShown;  // else logged
        const char* recipient;
        const char* title;
        const char* text;
        const char* body;  // what a contact reads; null: nobody gets it
        bool bob;
        bool carol;
    } const rows[] = {
        {"the menu", From::Menu, false, "", "周评：看多银行", "沪深300站上四千点\n第二行", "\n\t周评：看多银行\n\n沪深300站上四千点\n第二行\n",
         true, true},
        {"the menu, its box shown", From::Menu, true, "", "早评", "观望", "\n\t早评\n\n观望\n", true, true},
        {"the menu cancelled", From::MenuCancelled, false, "", "标题", "内容", nullptr, false, false},
        {"the terminal to bob", From::Terminal, false, "bob", "午评", "关注券商", "\n\t午评\n\n关注券商\n", true, false},
        {"the terminal to all, no title", From::Terminal, false, "", "", "只有正文", "只有正文\n", true, true},
        {"the terminal to a stranger", From::Terminal, false, STRANGER, "标题", "正文", nullptr, false, false},
        {"the terminal to no account", From::Terminal, false, "nobody", "标题", "正文", nullptr, false, false},
        // Only a plain user name is taken: it cannot name another domain.
        {"the terminal to a system contact's address", From::Terminal, false, "sysnotice@sys.example.test/", "标题",
         "正文", nullptr, false, false},
        {"the terminal to bob's address", From::Terminal, false, "bob_example@example.test/x", "标题", "正文", nullptr,
         false, false},
    };
    int markers = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Peer* probes[] = {&bob, &carol, &system, &stranger};
        const std::size_t marks[] = {bob.received(), carol.received(), system.received(), stranger.received()};
        const std::size_t boxLines = TestSupport::ReadLines(boxFile).size();
        BoxLog::set(row.boxShown ? std::string() : boxFile);
        BoxAnswers shownBoxes(QMessageBox::Ok);
        const QString title = QString::fromUtf8(row.title);
        const QString text = QString::fromUtf8(row.text);
        if (row.from == From::Terminal) {
            rig.window.publishAdvice(QString::fromLatin1(row.recipient), title, text);
        } else {
            const bool cancel = row.from == From::MenuCancelled;
            const ModalAnswer answer([&](QWidget* modal) {
                auto* dialog = qobject_cast<DVAdviceCommitDia*>(modal);
                if (dialog == nullptr) {
                    modal->close();
                    return;
                }
                dialog->TitleField()->setText(title);
                dialog->ContentField()->setPlainText(text);
                ButtonOf(*dialog, cancel ? "Cancel" : "Sure")->click();
            });
            publish->trigger();
            EXPECT_TRUE(answer.Answered());
        }
        BoxLog::set(boxFile);

        // A marker behind the advice: what came before it is all there is.
        const QString marker = QStringLiteral("marker %1").arg(++markers);
        for (Peer* probe : probes) {
            XmlStanza message(StanzaMessage);
            message.setType(QStringLiteral("chat"));
            message.setTo(probe->jid().toString(false));
            message.addTextElement(QStringLiteral("body"), marker);
            rig.window.sendStanza(message);
        }
        const bool gets[] = {row.bob, row.carol, false, false};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(Str(probes[i]->jid().toString(false)));
            QStringList bodies;
            ASSERT_TRUE(AdviceBefore(*probes[i], marks[i], marker, &bodies));
            const QStringList expected =
                gets[i] ? QStringList{QStringLiteral("chat:") + QString::fromUtf8(row.body)} : QStringList();
            EXPECT_EQ(bodies, expected);
        }

        const bool box = row.from == From::Menu;
        const std::vector<std::string> logged = TestSupport::ReadLines(boxFile);
        ASSERT_EQ(logged.size(), boxLines + (box && !row.boxShown ? 1 : 0));
        if (box && !row.boxShown) {
            EXPECT_EQ(logged.back(), "Advice sent\tAdvice has been sent to all users and committed to server.");
        }
        EXPECT_EQ(shownBoxes.texts(), box && row.boxShown
                                          ? QStringList{QStringLiteral(
                                                "Advice has been sent to all users and committed to server.")}
                                          : QStringList());
    }
}

} // namespace ServiceTray_test
