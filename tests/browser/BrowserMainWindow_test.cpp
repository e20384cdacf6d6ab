// The browser window set up as the terminal's: where clicks open addresses,
// typed text as addresses, the stop/reload button, the view and tab-bar
// texts, keys that belong to web tabs, quitting, private browsing, the
// window state, the navigation bar's layout and the about box.

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>

#include "AboutDialog.h"
#include "AutoFillManager.h"
#include "AutoSaver.h"
#include "BrowserApplication.h"
#include "BrowserStateFormat.h"
#include "BrowserTestSupport.h"
#include "CookieJar.h"
#include "DamagedFiles.h"
#include "DamagedFilesNotice.h"
#include "HistoryManager.h"
#include "LogCapture.h"
#include "SettingsTestStore.h"
#include "OpenSearchEngine.h"
#include "OpenSearchManager.h"
#include "SearchBar.h"
#include "TabBar.h"
#include "TabWidget.h"
#include "TestSupport.h"
#include "ToolbarSearch.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace BrowserMainWindow_test {

using namespace BrowserTestSupport;
using WidgetTestSupport::WaitUntil;

namespace {

// Each TEST_F gets its own terminal window in t, built before the test body starts. gtest runs
// TearDown before it destroys the fixture, so the settings are cleared while that window still
// exists.
class BrowserMainWindowTest : public ::testing::Test
{
protected:
    // Empties the default settings store, so a value set by one test does not decide how the next
    // test's window behaves.
    void TearDown() override { QSettings().clear(); }
    TerminalWindow t;
};

// Writes one value as group/key into the default store. The QSettings object ends with the call,
// so the value is there for whatever reads the settings next. A window already up may need a
// reload to notice it, as loadTabSettings() does for the tab corners.
void setSetting(const char* group, const char* key, const QVariant& value)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(group));
    settings.setValue(QLatin1String(key), value);
}

} // namespace

// The kind of click travels through the application object: the test stores modifiers and buttons
// there, and openUrlInForEvent() turns them into a place to open and resets them.
TEST_F(BrowserMainWindowTest, OpenUrlInForEvent)
{
    BrowserApplication* app = BrowserApplication::instance();
    const auto C = Qt::ControlModifier;
    const auto S = Qt::ShiftModifier;
    const auto A = Qt::AltModifier;
    const struct
    {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        Qt::MouseButtons buttons;
        // Swaps the two Ctrl results. With false, Ctrl gives a background tab and Ctrl+Shift a
        // selected one; with true, Ctrl selects and Ctrl+Shift stays in the background.
        bool selectNewTabs;
        TabWidget::OpenUrlIn expected;
    } rows[] = {
        {"Ctrl", C, Qt::LeftButton, false, TabWidget::NewBackgroundTab},
        {"Ctrl+Shift", C | S, Qt::LeftButton, false, TabWidget::NewSelectedTab},
        {"Ctrl+Alt", C | A, Qt::LeftButton, false, TabWidget::NewWindow},
        {"middle", Qt::NoModifier, Qt::MiddleButton, false, TabWidget::NewBackgroundTab},
        {"middle with left", Qt::NoModifier, Qt::MiddleButton | Qt::LeftButton, false, TabWidget::CurrentTab},
        {"plain", Qt::NoModifier, Qt::LeftButton, false, TabWidget::CurrentTab},
        {"Ctrl, selecting", C, Qt::LeftButton, true, TabWidget::NewSelectedTab},
        {"Ctrl+Shift, selecting", C | S, Qt::LeftButton, true, TabWidget::NewBackgroundTab},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Written for every row, so no row inherits the value of the one before it.
        setSetting("tabs", "selectNewTabs", row.selectNewTabs);
        app->setEventKeyboardModifiers(row.modifiers);
        app->setEventMouseButtons(row.buttons);
        // The argument is the place to use when the click asks for nothing special. The plain row
        // expects it back, and so does middle together with left: the middle button counts here
        // only when it is held alone.
        EXPECT_EQ(TabWidget::openUrlInForEvent(TabWidget::CurrentTab), row.expected);
        EXPECT_EQ(app->eventKeyboardModifiers(), Qt::NoModifier);
        EXPECT_EQ(app->eventMouseButtons(), Qt::NoButton);
        // Consumed: the next plain load goes to the default place.
        EXPECT_EQ(TabWidget::openUrlInForEvent(TabWidget::CurrentTab), TabWidget::CurrentTab);
    }
}

// Each kind of typed text has one expected address: the configured home page, a host completed
// with http, blanks with and without the search fallback, and a path that exists on disk.
TEST_F(BrowserMainWindowTest, GuessUrlFromString)
{
    QTemporaryDir folder;
    // The path counts as a local file because something exists there. Opening for writing creates
    // an empty file, and the inner scope closes it before the rows run.
    const QString file = folder.path() + QStringLiteral("/page.html");
    {
        QFile page(file);
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    }
    // The about:home row expects exactly this address, so the home page comes from the setting and
    // not from a fixed page.
    setSetting("urlloading", "serviceSite", QStringLiteral("http://127.0.0.1:8080/home"));
    const struct
    {
        const char* name;
        QString text;
        bool fallback;
        QUrl expected;
    } rows[] = {
        {"about:home", QStringLiteral("about:home"), false, QUrl(QStringLiteral("http://127.0.0.1:8080/home"))},
        {"bare host", QStringLiteral("example.org"), false, QUrl(QStringLiteral("http://example.org"))},
        {"blank-padded, no fallback", QStringLiteral("  "), false, QUrl(QStringLiteral("http://"))},
        {"blank-padded, search fallback with the current engine", QStringLiteral("  "), true,
         ToolbarSearch::openSearchManager()->currentEngine()->searchUrl(QString())},
        {"existing file", file, false, QUrl::fromLocalFile(file)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setSetting("urlloading", "searchEngineFallback", row.fallback);
        EXPECT_EQ(TabWidget::guessUrlFromString(row.text), row.expected)
            << TabWidget::guessUrlFromString(row.text).toString().toStdString();
    }
}

// One button stands for two actions. Its text, its tool tip and the action it passes its trigger
// to must change together with the load progress.
TEST_F(BrowserMainWindowTest, StopReloadButtonFollowsProgress)
{
    QAction* button = t.window->stopReloadAction();
    QAction* stop = t.window->action("stop");
    QAction* reload = t.window->action("reload");
    const struct
    {
        int progress;
        // Progress 0 and 100 both mean idle, 1 to 99 mean loading. The last two rows go from 50
        // straight to 0, so loading must also end when 100 is never reported.
        bool loading;
    } rows[] = {{0, false}, {1, true}, {99, true}, {100, false}, {50, true}, {0, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.progress);
        // The signal is emitted by hand, which gives exact progress values without a page load and
        // its timing.
        emit t.tabs->loadProgress(row.progress);
        EXPECT_EQ(button->iconText(), row.loading ? QStringLiteral("Stop") : QStringLiteral("Reload"));
        EXPECT_EQ(button->toolTip(),
                  row.loading ? QStringLiteral("Stop loading the current page") : QStringLiteral("Reload the current page"));
        // Exactly one of the two is triggered, once.
        int stops = 0;
        int reloads = 0;
        // These lambdas hold references to counters that live for one row only. Both connections
        // are therefore cut before the row ends; left in place, a later trigger would write to
        // variables that are gone.
        auto a = QObject::connect(stop, &QAction::triggered, [&] { ++stops; });
        auto b = QObject::connect(reload, &QAction::triggered, [&] { ++reloads; });
        button->trigger();
        QObject::disconnect(a);
        QObject::disconnect(b);
        EXPECT_EQ(stops, row.loading ? 1 : 0);
        EXPECT_EQ(reloads, row.loading ? 0 : 1);
    }
}

TEST_F(BrowserMainWindowTest, ViewMenuTextsFollowTheBars)
{
    QMenu* view = t.window->menu("viewMenu");
    ASSERT_NE(view, nullptr);
    // The menu texts are brought up to date when the menu is about to show. Emitting that signal
    // by name does this without opening a popup, and calling the lambda again gives the texts as
    // they are at that moment.
    const auto texts = [&] {
        QMetaObject::invokeMethod(view, "aboutToShow");
        return QStringList{t.window->action("viewToolbar")->text(), t.window->action("viewStatusbar")->text()};
    };
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("Hide Toolbar"), QStringLiteral("Hide Status Bar")}));
    t.window->action("viewToolbar")->trigger();
    t.window->action("viewStatusbar")->trigger();
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("Show Toolbar"), QStringLiteral("Show Status Bar")}));
    // Hiding a bar changes the window state that gets saved, so a save must now be waiting.
    EXPECT_TRUE(t.window->autoSaver()->isPending());
    // Full screen and back shows the menu bar again but not the status bar.
    t.window->action("fullScreen")->trigger();
    t.window->action("fullScreen")->trigger();
    // isHidden() tells whether the widget itself was hidden, whatever the state of its parents, so
    // the check does not depend on the window being on the screen.
    EXPECT_FALSE(t.window->menuBar()->isHidden());
    EXPECT_TRUE(t.window->statusBar()->isHidden());
    EXPECT_EQ(t.tabs->tabBar()->viewTabBarAction()->text(), QStringLiteral("Hide Tab Bar"));
}

TEST_F(BrowserMainWindowTest, SlashFindsOnAWebTabOnly)
{
    // The terminal's two pages hold tabs 0 and 1, so the new web tab is tab 2, the index used for
    // its search bar below.
    WebView* view = t.tabs->makeNewTab(true);
    ASSERT_TRUE(LoadAndWait(view, FixtureUrl(QStringLiteral("utf8.html"))));
    SearchBar* find = t.tabs->webViewSearch(2);
    ASSERT_NE(find, nullptr);
    t.window->setFocus();
    QTest::keyClick(t.window, Qt::Key_Slash);
    EXPECT_TRUE(find->isVisible());
    // Hidden again so that the later visibility check speaks only of the keys sent to the terminal
    // page.
    find->hide();

    // On a terminal page "/" and the web keys reach the page.
    t.tabs->setCurrentIndex(0);
    t.stock->setFocusPolicy(Qt::StrongFocus);
    t.stock->setFocus();
    QList<int> keys;
    // Records the keys that arrive at the page as key presses. A key taken by a window shortcut
    // would be missing from the list. Returning false lets the event go on to the page, so
    // watching changes nothing.
    struct KeyLog : QObject
    {
        QList<int>* keys;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress)
                keys->append(static_cast<QKeyEvent*>(event)->key());
            return false;
        }
    } log;
    log.keys = &keys;
    t.stock->installEventFilter(&log);
    QTest::keyClick(t.stock, Qt::Key_Slash);
    QTest::keyClick(t.stock, Qt::Key_Escape);
    QTest::keyClick(t.stock, Qt::Key_F5);
    EXPECT_FALSE(find->isVisible());
    // Compares order and number too: each of the three keys must arrive once, in the order sent.
    EXPECT_EQ(keys, (QList<int>{Qt::Key_Slash, Qt::Key_Escape, Qt::Key_F5}));
    // Reloading is for web tabs, so the action is off while a terminal page is the current one.
    EXPECT_FALSE(t.window->action("reload")->isEnabled());
}

// What the quit action does depends on KDE_SESSION_VERSION: unset or "0" it quits the browser,
// with "4" it only closes its window. The exit code of the loop tells the two apart.
TEST_F(BrowserMainWindowTest, QuitActionByDesktopSession)
{
    const struct
    {
        const char* name;
        const char* value;  // none: unset
        bool quits;
    } rows[] = {{"unset", nullptr, true}, {"0", "0", true}, {"4", "4", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.value == nullptr)
            qunsetenv("KDE_SESSION_VERSION");
        else
            qputenv("KDE_SESSION_VERSION", row.value);
        // No confirmation box: this is about what the action is bound to.
        setSetting("tabs", "confirmClosingMultipleTabs", false);
        // Built after the variable is set, because the fixture's window was already made before
        // this row's value was in place. That first window also stays open, so closing this one is
        // not closing the last window and does not end the loop by itself.
        TerminalWindow other;
        QAction* quit = other.window->action("quit");
        ASSERT_NE(quit, nullptr);
        // quitBrowser ends the application's loop with 0; closing the window
        // leaves it to the deadline, which ends it with 7.
        QTimer::singleShot(0, quit, &QAction::trigger);
        QTimer deadline;  // dies with the row, so it ends no later loop
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        deadline.start(5000);
        const int code = QApplication::exec();
        EXPECT_EQ(code, row.quits ? 0 : 7);
        // Looks reversed but is not: quitting ends the loop and leaves the window showing, while
        // in the "4" row the window has been closed and the loop runs on to the deadline.
        EXPECT_EQ(other.window->isVisible(), row.quits);
    }
    qunsetenv("KDE_SESSION_VERSION");
}

TEST_F(BrowserMainWindowTest, PrivateBrowsingAnsweredCancelStaysOff)
{
    QAction* action = t.window->action("privateBrowsing");
    // Has to be in place before the trigger, as it presses Cancel while the box is up.
    WidgetTestSupport::ModalAnswer cancel(
        [](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Cancel); });
    action->trigger();
    EXPECT_TRUE(cancel.Answered());
    EXPECT_TRUE(cancel.Text().startsWith(QStringLiteral("<b>Are you sure you want to turn on private browsing?</b>")));
    EXPECT_FALSE(BrowserApplication::instance()->privateBrowsing());
    // Triggering a checkable action flips its check mark first, so after Cancel the mark has to be
    // taken back or the menu would show a mode that is off.
    EXPECT_FALSE(action->isChecked());
}

// Saves a window with a loaded web tab, restores it into a second window, then restores an older
// format, and last feeds in states that must be refused without changing anything.
TEST_F(BrowserMainWindowTest, WindowStateRoundTripsAndRefusals)
{
    WebView* view = t.tabs->makeNewTab(true);
    ASSERT_TRUE(LoadAndWait(view, FixtureUrl(QStringLiteral("gbk.html"))));
    const QByteArray state = t.window->saveState(true);

    // A fresh window of its own: one empty web tab, which takes the first
    // (null) address; the other two come behind it.
    BrowserMainWindow fresh;
    fresh.setUpPlain();
    // The size is part of the state, so both windows start out equal in it.
    fresh.resize(t.window->size());
    fresh.show();
    ASSERT_TRUE(fresh.restoreState(state));
    ASSERT_EQ(fresh.tabs()->count(), 3);
    WebView* restored = fresh.tabs()->webView(2);
    ASSERT_NE(restored, nullptr);
    // Restoring starts the page load but does not wait for it, so the address is awaited before
    // the new window's state is compared.
    ASSERT_TRUE(WaitUntil([&] { return restored->url().fileName() == QStringLiteral("gbk.html"); }));
    {
        // Compared part by part first, so a failure names the part that differs; the comparison of
        // the whole bytes further down would only say that something does. Hex keeps binary values
        // readable in the message.
        const auto a = BrowserState::DecodeWindowState(fresh.saveState(true)).value;
        const auto b = BrowserState::DecodeWindowState(state).value;
        EXPECT_EQ(a->tabState.toHex().toStdString(), b->tabState.toHex().toStdString());
        EXPECT_EQ(a->splitterState.toHex().toStdString(), b->splitterState.toHex().toStdString());
        EXPECT_EQ(a->layout.toHex().toStdString(), b->layout.toHex().toStdString());
        EXPECT_EQ(a->size, b->size);
    }
    EXPECT_EQ(fresh.saveState(true), state);

    // A version-2 state shows the menu bar, takes the status-bar flag from
    // its field and places the tool bar by its area.
    BrowserState::WindowState old;
    old.version = 2;
    old.size = QSize(900, 600);
    old.statusBarShown = false;
    old.toolBarArea = Qt::BottomToolBarArea;
    // Hidden beforehand, so that finding it shown afterwards is the work of the restore.
    t.window->menuBar()->hide();
    ASSERT_TRUE(t.window->restoreState(BrowserState::EncodeWindowState(old)));
    EXPECT_FALSE(t.window->menuBar()->isHidden());
    EXPECT_TRUE(t.window->statusBar()->isHidden());
    EXPECT_EQ(t.window->toolBarArea(t.window->navigationBar()), Qt::BottomToolBarArea);
    EXPECT_EQ(t.window->size(), QSize(900, 600));
    EXPECT_EQ(t.tabs->count(), 3);  // the null tab state changes no tab

    // Taken after the version-2 restore, so this is the state that each refused restore has to
    // leave untouched.
    const QByteArray before = t.window->saveState(true);
    QByteArray v4 = state;
    // Writing to the copy detaches it from the shared bytes, so state itself stays whole for the
    // cut-off variant in the list below.
    v4[7] = 4;
    // An empty state, one with a changed byte and one cut at half its length. Comparing the saved
    // state after each shows that a refusal comes before anything is applied, not midway.
    for (const QByteArray& bad : {QByteArray(), v4, state.left(state.size() / 2)}) {
        EXPECT_FALSE(t.window->restoreState(bad));
        EXPECT_EQ(t.window->saveState(true), before);
    }
}

TEST_F(BrowserMainWindowTest, ParentWindowOfAStrayWidgetWarnsAndFallsBack)
{
    QWidget stray;
    QStringList warnings;
    // Qt takes a plain function pointer as message handler, so the lambda may not capture
    // anything. It reaches the list through this static pointer, which is set anew on each run
    // because a static is initialised only once.
    static QStringList* sink = nullptr;
    sink = &warnings;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg)
            sink->append(text);
    });
    BrowserMainWindow* found = BrowserMainWindow::parentWindow(&stray);
    // Puts Qt's own handler back before the list goes out of scope; a later warning would
    // otherwise be appended to a destroyed list.
    qInstallMessageHandler(nullptr);
    EXPECT_EQ(found, BrowserApplication::instance()->currentMainWindow());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("used with a widget none of whose parents is a main window.")));
    // The normal case for contrast: a widget inside the window is traced up through its parents to
    // that window.
    EXPECT_EQ(BrowserMainWindow::parentWindow(t.tabs->lineEditStack()), t.window);
}

TEST_F(BrowserMainWindowTest, NavigationBarLayoutAndCorners)
{
    QSplitter* splitter = t.window->navigationSplitter();
    const QList<int> sizes = splitter->sizes();
    ASSERT_EQ(sizes.size(), 2);
    // Set at build time from the width the splitter had then.
    EXPECT_GE(t.tabs->lineEditStack()->minimumWidth(), 120);
    // The user can make the location bars narrow but cannot drag them away to nothing.
    EXPECT_FALSE(splitter->isCollapsible(0));

    EXPECT_NE(qobject_cast<QToolButton*>(t.tabs->cornerWidget(Qt::TopRightCorner)), nullptr);
    EXPECT_TRUE(t.tabs->tabBar()->tabsClosable());
    setSetting("tabs", "newTabButtonInRightCorner", false);
    setSetting("tabs", "oneCloseButton", true);
    // The corners are rebuilt from the settings only on this call, so both values are written
    // first and the corner widgets are fetched again afterwards.
    t.tabs->loadTabSettings();
    auto* left = qobject_cast<QToolButton*>(t.tabs->cornerWidget(Qt::TopLeftCorner));
    auto* right = qobject_cast<QToolButton*>(t.tabs->cornerWidget(Qt::TopRightCorner));
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(left->defaultAction(), t.tabs->newTabAction());
    EXPECT_EQ(right->defaultAction(), t.tabs->closeTabAction());
    // With one close button in the corner, the tabs lose their own.
    EXPECT_FALSE(t.tabs->tabBar()->tabsClosable());
}

TEST_F(BrowserMainWindowTest, AboutBoxesAreIndependentAndGoWhenClosed)
{
    // Lists the boxes that are direct children of the window at the moment of the call, so it can
    // be asked again after each one opens or closes.
    const auto boxes = [this] {
        QList<AboutDialog*> open;
        for (AboutDialog* box : t.window->findChildren<AboutDialog*>(QString(), Qt::FindDirectChildrenOnly))
            open.append(box);
        return open;
    };
    ASSERT_TRUE(boxes().isEmpty());
    // Called by name through the meta-object, which works whatever the slot's access. It returns
    // false when no such method exists, hence the assertion.
    ASSERT_TRUE(QMetaObject::invokeMethod(t.window, "aboutApplication"));
    ASSERT_TRUE(QMetaObject::invokeMethod(t.window, "aboutApplication"));
    const QList<AboutDialog*> open = boxes();
    ASSERT_EQ(open.size(), 2);
    // These pointers turn null by themselves when a box is deleted, which is how the test sees it
    // go. The plain pointers in the list do not, so they are used only while both boxes are open.
    QPointer<AboutDialog> first = open[0];
    QPointer<AboutDialog> second = open[1];
    for (AboutDialog* box : open) {
        // Shown without blocking: the window stays usable beside it.
        EXPECT_TRUE(box->isVisible());
        EXPECT_FALSE(box->isModal());
        EXPECT_TRUE(box->testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_EQ(box->nameLabel()->text(), QStringLiteral("DVParlo_1.0"));
    }
    // Closed from the test's own code, outside an event loop: the deferred
    // delete is run by hand, as a loop would.
    const auto gone = [](const QPointer<AboutDialog>& box) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return box.isNull();
    };
    // One box goes by its button and the other by close(), so both ways must lead to deletion, and
    // the first must not take the second with it.
    first->okButton()->click();
    EXPECT_TRUE(WaitUntil([&] { return gone(first); }));
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());
    second->close();
    EXPECT_TRUE(WaitUntil([&] { return gone(second); }));
    EXPECT_TRUE(boxes().isEmpty());
}

// Each of the browser's files damaged as its reader tells damage, the reader
// run: the notice says in Chinese which file and what of it was lost, and
// where the damaged copy went (a folder in its place keeps none). The window
// up shows it in one box, each file once a start.
TEST_F(BrowserMainWindowTest, DamagedFilesAreToldInChineseOnceAStart)
{
    using TestSupport::DamageKind;
    QTranslator catalogue;
    ASSERT_TRUE(catalogue.load(QStringLiteral(DV_TRANSLATION_QM)));
    QCoreApplication::installTranslator(&catalogue);
    // Supplies the settings file that the settings row damages; the other rows keep their files in
    // the temporary folder.
    const SettingsTestStore::Store store;
    QTemporaryDir dir;
    const auto fixture = [](const std::string& name) {
        std::ifstream in(TestSupport::FixturePath(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // One row per file: good contents, the way they are then damaged, the reader that has to
    // notice it, and the Chinese sentence expected for the loss.
    struct Case
    {
        const char* name;
        QString path;
        std::string bytes;
        DamageKind damage;
        // Gets the path of the row. The settings reader ignores it, since loadSettings() finds its
        // own file.
        std::function<void(const QString&)> read;
        const char* lost;
    };
    const Case cases[] = {
        {"cookies", dir.filePath(QStringLiteral("cookies.ini")), fixture("browser/cookies/cookies-v23.ini"),
         DamageKind::Random, [](const QString& path) { CookieJar(nullptr, path).allCookies(); },
         "浏览器的 Cookie 文件 cookies.ini 已损坏，无法读取：其中各网站的 Cookie（包括网站的登录状态）本次未能载入。"},
        {"history", dir.filePath(QStringLiteral("history")), fixture("browser/history/ordered.history"),
         DamageKind::Half, [](const QString& path) { HistoryManager(nullptr, HistoryClock(), path); },
         "浏览器的历史记录文件 history 已损坏：其中的浏览记录本次未能全部载入。"},
        {"settings", store.file(), "[websettings]\nenableJavascript=false\n", DamageKind::Random,
         [](const QString&) { BrowserApplication::instance()->loadSettings(); },
         "浏览器的设置文件 drovane.conf 已损坏，无法读取：其中的设置（字体、脚本、弹出窗口等）本次未能载入，现使用默认设置。"},
        {"saved logins", dir.filePath(QStringLiteral("autofill.dat")), "", DamageKind::Folder,
         [](const QString& path) { AutoFillManager(nullptr, path); },
         "浏览器保存的登录信息文件 autofill.dat 已损坏或无法解开：其中保存的网站用户名和密码本次未能载入。"},
    };
    DamagedFilesNotice* notice = DamagedFilesNotice::instance();
    // The notice is one object for the whole program, and the texts below are compared in full, so
    // anything left over from earlier would break every comparison.
    ASSERT_TRUE(notice->pending().isEmpty());
    QStringList told;
    {
        // Read before the window is up: kept for it.
        t.window->hide();
        TestSupport::LogCapture log;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string path = c.path.toStdString();
            // The folder of the settings file may not exist yet.
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            TestSupport::WriteFile(path, c.bytes);
            TestSupport::ApplyDamage(path, c.damage);
            // Keeps the reader's error output out of the test's own. gtest allows one capture of a
            // stream at a time, so each has to be collected before the next begins, even though
            // the text is not used.
            testing::internal::CaptureStderr();
            c.read(c.path);
            testing::internal::GetCapturedStderr();
            const auto copies = TestSupport::KeptCopies(path);
            // A damaged file is set aside as one copy. A folder in the file's place is left where
            // it is, so that row expects none.
            ASSERT_EQ(copies.size(), c.damage == DamageKind::Folder ? 0u : 1u);
            // The second half of the message depends on this: either it names the path of the
            // copy, or it says that the file stayed in place.
            const QString kept = copies.empty() ? QString::fromUtf8("该文件留在原处。")
                                                : QString::fromUtf8("原文件已另存为 %1。")
                                                      .arg(QString::fromStdString(copies.begin()->first));
            // The plus binds before the shift, so loss and whereabouts go in as one entry. After
            // the third row the pending text is three entries with a blank line between each.
            told << QString::fromUtf8(c.lost) + kept;
            EXPECT_EQ(notice->pending(), told.join(QStringLiteral("\n\n")));
            // Read again in the same run: not said twice.
            testing::internal::CaptureStderr();
            // In the folder row the obstacle is still there, so the reader meets the same damage
            // again and the pending text must still not grow.
            c.read(c.path);
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(notice->pending(), told.join(QStringLiteral("\n\n")));
        }
        std::filesystem::remove_all(store.file().toStdString());
    }
    // Gives a box that was queued for showing its chance to appear, so that finding none means
    // something.
    QCoreApplication::processEvents();
    EXPECT_EQ(t.window->damageNotice(), nullptr) << "no window up, nothing shown";

    t.window->show();
    ASSERT_TRUE(WaitUntil([&] { return t.window->damageNotice() != nullptr; }));
    QMessageBox* box = t.window->damageNotice();
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8("浏览器文件已损坏"));
    EXPECT_EQ(box->text(), told.join(QStringLiteral("\n\n")));
    // Once shown, the texts are handed over and no longer wait for a window.
    EXPECT_TRUE(notice->pending().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_FALSE(WidgetTestSupport::SaveArtifact(box->grab().toImage(), "damaged_files_notice").empty());

    // A file met later joins the box open; shown again, the window tells nothing new.
    notice->add(DamagedFilesNotice::File::History, dir.filePath(QStringLiteral("later")), QString());
    // Four entries have three blank lines between them; the added one makes four. It is a history
    // file again, but under another path, so it counts as new.
    ASSERT_TRUE(WaitUntil([&] { return box->text().count(QStringLiteral("\n\n")) == 4; }));
    t.window->hide();
    t.window->show();
    QCoreApplication::processEvents();
    // Counts the message boxes under the window: a second showing must neither open another box
    // nor replace this one.
    EXPECT_EQ(t.window->findChildren<QMessageBox*>().size(), 1);
    box->close();
    // The translator is a local object, so it is taken out before it goes and later tests see the
    // untranslated texts.
    QCoreApplication::removeTranslator(&catalogue);
}

} // namespace BrowserMainWindow_test
