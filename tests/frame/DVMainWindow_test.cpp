// The terminal's main window over the view fixture pool, a recording main
// loop and the real GUI loop: its seven-step build, the notifications, the
// lost-connection loop, the commands and the repository downloads. Dialogs,
// boxes and sounds go to recording doubles.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QStringListModel>
#include <QTableView>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QWebHistory>
#include <QWebPage>

#include "BuildStamp.h"
#include "DVAIExcelView.h"
#include "BookmarksToolBar.h"
#include "DVClientDBMLoop.h"
#include "DVIPInputDiag.h"
#include "LocationBar.h"
#include "MainWindowRig.h"
#include "RelayHostsRig.h"
#include "WebView.h"

namespace DVMainWindow_test {

using namespace mainwindow_test;

class MainWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Whatever a page asks of the network reaches a dead local port.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9));
    }
};

TEST_F(MainWindowTest, BuildsInSevenStepsIntoTheTerminalLayout)
{
    Rig rig;
    EXPECT_EQ(rig.window->InitStepCount(), 7u);
    rig.Build();
    std::vector<int> steps;
    for (const RecordedMessage& step : rig.main.Of(INIT_GUI_STEP)) {
        steps.push_back(step.value);
        EXPECT_FALSE(step.sync);
    }
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    ASSERT_EQ(rig.main.Of(INIT_FINISH_GUI).size(), 1u);
    EXPECT_EQ(rig.main.Of(INIT_FINISH_GUI)[0].value, 1);
    // The K mode is asked at menu build, synchronously.
    ASSERT_EQ(rig.main.Of(QUOTE_GET_K_MODE).size(), 1u);
    EXPECT_TRUE(rig.main.Of(QUOTE_GET_K_MODE)[0].sync);

    DVMainWindow& window = *rig.window;
    EXPECT_EQ(menuTitles(window), QL({"System(&S)", "Market(&M)", "FIS", "Drawer(&D)", "Info(&I)", "Trade(&T)",
                                                "WebB(&W)", "WebHis(&L)", "WebFav(&B)", "Help(&H)"}));
    ASSERT_EQ(window.TopTab()->count(), 2);
    EXPECT_EQ(window.TopTab()->tabText(0), QStringLiteral("Stock"));
    EXPECT_EQ(window.TopTab()->tabText(1), QStringLiteral("Futures"));
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(qobject_cast<TabAnchorButton*>(window.TopTab()->tabBar()->tabButton(i, QTabBar::RightSide)), nullptr);
    EXPECT_EQ(window.TopTab()->widget(0), window.StockPage());
    EXPECT_EQ(window.statusBar(), window.StatusBar());
    EXPECT_EQ(g_GlobalConfig.GetPageWidget(0), window.Ghost(0));
    EXPECT_EQ(g_GlobalConfig.GetPageWidget(1), window.Ghost(1));

    QSplitter* splitter = window.SideSplitter();
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(window.centralWidget(), splitter);
    EXPECT_EQ(splitter->handleWidth(), 1);
    EXPECT_FALSE(splitter->childrenCollapsible());
    EXPECT_EQ(splitter->palette().color(QPalette::Window), QColor(128, 0, 0));
    ASSERT_EQ(splitter->count(), 2);
    EXPECT_EQ(splitter->widget(1), &rig.chat);
    EXPECT_GE(window.minimumWidth(), 840);
    EXPECT_GE(window.minimumHeight(), 580);
    EXPECT_GE(rig.chat.minimumWidth(), 230);
    EXPECT_GE(window.TopTab()->minimumWidth(), 610);
    EXPECT_GE(window.TopTab()->minimumHeight(), 440);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Drovane"));
    // At its smallest the window still gives both panes their minimum, and
    // the handle its own column between them.
    window.resize(window.minimumSize());
    QCoreApplication::processEvents();
    const QRect tabsArea = window.TopTab()->geometry();
    const QRect chatArea = rig.chat.geometry();
    EXPECT_GE(tabsArea.width(), 610);
    EXPECT_GE(chatArea.width(), 230);
    EXPECT_EQ(chatArea.left() - tabsArea.right() - 1, 1);
    window.resize(1024, 700);
    QCoreApplication::processEvents();
    // A 1-pixel dark red handle between the tabs and the chat pane.
    const QImage shot = window.grab().toImage();
    WidgetTestSupport::SaveArtifact(shot, "mainwindow_offscreen");
    // Qt widens a thin handle for grabbing and masks it to its contents.
    QSplitterHandle* handleWidget = splitter->handle(1);
    const QRect handle = handleWidget->contentsRect().translated(handleWidget->mapTo(&window, QPoint(0, 0)));
    EXPECT_EQ(handle.width(), 1);
    EXPECT_EQ(WidgetTestSupport::PixelAt(shot, handle.left(), handle.center().y()), QColor(128, 0, 0));
    EXPECT_EQ(WidgetTestSupport::PixelAt(shot, handle.left() - 1, handle.center().y()), QColor(0, 0, 0));

    // Quote-page state: web parts off, terminal parts on; the bond options
    // off with their defaults ticked and no bond kind ticked.
    EXPECT_FALSE(window.navigationBar()->isEnabled());
    EXPECT_FALSE(window.bookmarksToolBar()->isEnabled());
    EXPECT_FALSE(window.TerminalAction(Q("P&rint Preview..."))->isEnabled());
    EXPECT_FALSE(window.TerminalAction(Q("&Print..."))->isEnabled());
    EXPECT_FALSE(window.TerminalMenu(Q("WebHis(&L)"))->menuAction()->isEnabled());
    EXPECT_FALSE(window.TerminalMenu(Q("WebFav(&B)"))->menuAction()->isEnabled());
    EXPECT_TRUE(window.TerminalAction(Q("F10"))->isEnabled());
    for (const char* name : {"SingleIR", "IRR", "NoFilter", "BPFilter", "SPFilter", "BSPFilter", "SortBSP", "SortBBP",
                             "Find", "Print interest"})
        EXPECT_FALSE(window.TerminalAction(Q(name))->isEnabled()) << name;
    for (const char* name : {"SingleIR", "NoFilter", "SortBSP"})
        EXPECT_TRUE(window.TerminalAction(Q(name))->isChecked()) << name;
    for (const char* name : {"GovBond", "CorBond", "DivBond", "AllBond", "IRR", "BPFilter", "SortBBP"})
        EXPECT_FALSE(window.TerminalAction(Q(name))->isChecked()) << name;
    // Offscreen has no system tray.
    EXPECT_EQ(window.TrayIcon(), nullptr);
}

// A main loop that never runs and whose queue is full: every post is refused
// on the poster's thread, so each step is seen at the moment it is posted.
class StepWitness final : public ELThread
{
public:
    StepWitness()
    {
        SetMaxQueueLength(0);
        PostMessage(0, 0, nullptr);  // fills it
    }
    // How many of the steps have begun their work: each one's first object.
    std::function<int()> progress;
    std::vector<std::pair<int, int>> seen;  // step, progress when posted

protected:
    void OnQueueRefused(const ELThreadMessage& message) override
    {
        if (message.code == INIT_GUI_STEP)
            seen.emplace_back(message.value, progress());
    }
};

// Help → about names the program's one build stamp, the text the crash
// report mails and the relay's about box shows.
TEST_F(MainWindowTest, AboutShowsTheOneBuildStamp)
{
    Rig rig;
    rig.Build();
    rig.window->about();
    ASSERT_EQ(rig.calls.abouts.size(), 1);
    EXPECT_TRUE(rig.calls.abouts.first().contains(QStringLiteral("Compile time: ") +
                                                  QString::fromLatin1(BuildStamp::Text()) + QLatin1Char('\n')))
        << rig.calls.abouts.first().toStdString();
}

TEST_F(MainWindowTest, EachStepIsPostedBeforeItsWork)
{
    StepWitness witness;  // outlives the window, whose status bar keeps it
    Rig rig;
    DVMainWindow& window = *rig.window;
    witness.progress = [&window] {
        const bool begun[] = {
            window.StockPage()->QuoteListPage() != nullptr,
            window.StockPage()->TSPPage() != nullptr,
            window.TreeView() != nullptr,
            window.Ghost(0) != nullptr,
            window.TerminalAction(Q("F10")) != nullptr,
            !window.menuBar()->actions().isEmpty(),
            !window.NormalTitle().isEmpty(),
        };
        int count = 0;
        while (count < 7 && begun[count])
            ++count;
        return count;
    };
    window.SetMMLoop(&witness);
    rig.Build(false);
    // Step n is posted when steps 1 to n-1 have begun and step n has not.
    EXPECT_EQ(witness.seen, (std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}}));
    EXPECT_EQ(witness.progress(), 7);
    window.SetMMLoop(&rig.main);
}

TEST_F(MainWindowTest, DestroyingLogsOneDebugLineAndLeavesTheChatWindowAlive)
{
    TestSupport::LogCapture capture;
    {
        Rig rig;
        rig.Build();
    }
    int lines = 0;
    for (const TestSupport::LogLine& line : capture.Lines()) {
        if (line.text.find("DVMainWindow begin to clear up pages!") != std::string::npos) {
            ++lines;
            EXPECT_EQ(line.level, 4u);
        }
    }
    EXPECT_EQ(lines, 1);
}

// Every GUI-bound code through the real GUI loop: its signal or effect once,
// every payload back in its pool; before ready only two of them act.
TEST_F(MainWindowTest, EveryNotificationReachesItsSignalOnceAndGivesItsPayloadBack)
{
    struct Case
    {
        int code;
        int value;
        std::function<void*()> payload;
        const char* signal;  // the window's signal that must fire once, or null
        bool needsReady;
    };
    auto id = [](int market, const char* code) {
        return [market, code]() -> void* {
            SecurityID_t* made = PayloadPool<SecurityID_t>().Acquire();
            *made = SecurityID_t(market, code);
            return made;
        };
    };
    auto list = []() -> void* {
        auto* made = PayloadPool<std::list<SecurityID_t>>().Acquire();
        *made = {SecurityID_t(SH, "600000")};
        return made;
    };
    auto text = [](const wchar_t* content) {
        return [content]() -> void* {
            std::wstring* made = PayloadPool<std::wstring>().Acquire();
            *made = content;
            return made;
        };
    };
    auto none = []() -> void* { return nullptr; };
    const std::vector<Case> cases = {
        {QUOTE_K_MODE, 1, none, nullptr, false},
        {QUOTE_CONNECTION_ERROR, 0, none, "ConnectionError", true},
        {QUOTE_FORMAT_ERROR, 0, none, "ConnectionError", true},
        {FUR_QUOTE_CONNECTION_ERROR, 0, none, "ConnectionError", true},
        {BLOCK_CUR_LIST, 0, list, nullptr, true},
        {BLOCK_CUR_LIST_FUR, 0, list, nullptr, true},
        {FILLER_RT_NOTIFY, 0, list, "RTNotify", true},
        {FUR_FILLER_RT_NOTIFY, 0, list, "RTNotify_FUR", true},
        {FILLER_F10_LIST_NOTIFY, 0, id(SH, "600000"), "F10ListNotify", true},
        {FUR_FILLER_F10_NOTIFY, 0, id(5, "cu2512"), "F10ListNotify_FUR", true},
        {FILLER_F10_ITEM_NOTIFY, 0, [] { return static_cast<void*>(F10ItemRequestPool().Acquire()); },
         "F10ItemNotify", true},
        {FILLER_K_NOTIFY, 0, id(SH, "600000"), "KNotify", true},
        {FUR_FILLER_K_NOTIFY, 0, id(5, "cu2512"), "KNotify_FUR", true},
        {FILLER_TSPPACKAGE_NOTIFY, 0, id(SH, "600000"), "TSPNotify", true},
        {FUR_FILLER_TSP_NOTIFY, 0, id(5, "cu2512"), "TSPNotify_FUR", true},
        {FILLER_HISTSP_NOTIFY, 0, id(SH, "600000"), "FreshHisTSP", true},
        {FUR_FILLER_HISTSP_NOTIFY, 0, id(5, "cu2512"), "FreshHisTSP_FUR", true},
        {FILLER_TDP_NOTIFY, 0, id(SH, "600000"), "TDPNotify", true},
        {FUR_FILLER_TDP_NOTIFY, 0, id(5, "cu2512"), "TDPNotify_FUR", true},
        {PROGRAM_CLOSE, 0, none, nullptr, true},
        {DVGUIMLOOP_GET_ADLOG_STREAM, 0, none, nullptr, false},
        {DVGUIMLOOP_SET_SHOWPAGE, 1, id(SH, "600000"), "ChangeTabWidget", true},
        {DVGUIMLOOP_SET_HISTSP, 20250102, id(SH, "600000"), "ChangeTabWidget", true},
        {DVGUIMLOOP_NOTICE, 0, text(L"hello"), nullptr, true},
        {DVGUIMLOOP_SET_WEBPAGE, 0, text(L"http://127.0.0.1:9/x"), "NewWebPage", true},
        {DVGUIMLOOP_GUILOG, 0, [] {
             AppendLogRequest* made = PayloadPool<AppendLogRequest>().Acquire();
             made->title = L"EPIF";
             made->text = L"line";
             return static_cast<void*>(made);
         }, "AppendLog", true},
        {DVGUIMLOOP_UPDATE_SEDFBLOCK, 3, text(L"block"), "ResetSdefBlock", true},
        {DVGUIMLOOP_SEND_ADVICE, 0, [] {
             AdviceRequest* made = PayloadPool<AdviceRequest>().Acquire();
             *made = AdviceRequest{L"a@x", L"t", L"body"};
             return static_cast<void*>(made);
         }, "SendAdvice", true},
        {DVGUIMLOOP_PLAY_SOUND, 0, text(L"ding.wav"), "PlaySound", true},
        {AIMLOOP_EPIF_GET_IDKB, 11, [] {
             return reinterpret_cast<void*>(static_cast<uintptr_t>((1u << 30) | (7u << 15) | 5u));
         }, "KBSelID", true},
    };
    ASSERT_EQ(cases.size(), 30u);

    for (const bool ready : {false, true}) {
        SCOPED_TRACE(ready ? "ready" : "not ready");
        Rig rig;
        rig.Build(ready);
        QObject counter;
        std::map<std::string, int> fired;
        auto count = [&](const char* name, auto signal) {
            // Counted on the GUI thread, where the window's own slots run.
            QObject::connect(rig.window, signal, &counter, [&fired, name] { ++fired[name]; }, Qt::QueuedConnection);
        };
        count("ConnectionError", &DVMainWindow::ConnectionError_SIGNAL);
        count("RTNotify", &DVMainWindow::RTNotify_SIGNAL);
        count("RTNotify_FUR", &DVMainWindow::RTNotify_FUR_SIGNAL);
        count("F10ListNotify", &DVMainWindow::F10ListNotify_SIGNAL);
        count("F10ListNotify_FUR", &DVMainWindow::F10ListNotify_FUR_SIGNAL);
        count("F10ItemNotify", &DVMainWindow::F10ItemNotify_SIGNAL);
        count("KNotify", &DVMainWindow::KNotify_SIGNAL);
        count("KNotify_FUR", &DVMainWindow::KNotify_FUR_SIGNAL);
        count("TSPNotify", &DVMainWindow::TSPNotify_SIGNAL);
        count("TSPNotify_FUR", &DVMainWindow::TSPNotify_FUR_SIGNAL);
        count("FreshHisTSP", &DVMainWindow::FreshHisTSP_SIGNAL);
        count("FreshHisTSP_FUR", &DVMainWindow::FreshHisTSP_FUR_SIGNAL);
        count("TDPNotify", &DVMainWindow::TDPNotify_SIGNAL);
        count("TDPNotify_FUR", &DVMainWindow::TDPNotify_FUR_SIGNAL);
        count("ChangeTabWidget", &DVMainWindow::ChangeTabWidget_SIGNAL);
        count("NewWebPage", &DVMainWindow::NewWebPage_SIGNAL);
        count("AppendLog", &DVMainWindow::AppendLog_SIGNAL);
        count("ResetSdefBlock", &DVMainWindow::ResetSdefBlock_SIGNAL);
        count("SendAdvice", &DVMainWindow::SendAdvice_SIGNAL);
        count("PlaySound", &DVMainWindow::PlaySound_SIGNAL);
        count("KBSelID", &DVMainWindow::KBSelID_SIGNAL);
        int statusFreshes = 0;
        QObject::connect(rig.window->StatusBar(), &DVStatusBar::NeedFresh_SIGNAL, &counter,
                         [&statusFreshes] { ++statusFreshes; }, Qt::QueuedConnection);

        for (const Case& test : cases) {
            SCOPED_TRACE(MessageName(static_cast<unsigned>(test.code)));
            rig.main.Clear();
            rig.calls = Calls();
            fired.clear();
            statusFreshes = 0;
            // The quick search's user picks the second row, as a click on it would.
            SecurityID_t chosen;
            int selectionSignals = 0;
            rig.calls.duringQuickSearch = [&chosen, &selectionSignals](DVKBGhost& ghost) {
                ASSERT_GE(ghost.RowIds().size(), 2u);
                const QMetaObject::Connection seen = QObject::connect(
                    &ghost, &DVKBGhost::SecuritySelected_SIGNAL, [&selectionSignals] { ++selectionSignals; });
                chosen = ghost.RowIds()[1];
                ghost.SecuritySelected_SLOT(ghost.Model()->index(1, 0));
                QObject::disconnect(seen);
            };
            const int kModeAnswers = rig.window->KModeAnswers();
            const QString title = rig.window->windowTitle();
            const std::list<SecurityID_t> stockList = rig.window->StockPage()->QuoteListPage()->LastList();
            const std::list<SecurityID_t> futuresList = rig.window->FuturesPage()->QuoteListPage()->LastList();
            rig.gui->PostMessage(test.code, test.value, test.payload());
            // The GUI loop handles its messages in order: once the second
            // one is answered the first has been handled.
            rig.gui->PostMessage(DVGUIMLOOP_GET_ADLOG_STREAM, 0, nullptr);
            const std::size_t answers = test.code == DVGUIMLOOP_GET_ADLOG_STREAM ? 2 : 1;
            ASSERT_TRUE(rig.main.WaitCount(DVGUIMLOOP_SET_ADLOG_STREAM, answers, 20000));
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            const bool acts = ready || !test.needsReady;
            if (test.signal != nullptr) {
                EXPECT_EQ(fired[test.signal], acts ? 1 : 0);
                EXPECT_EQ(fired.size(), 1u);
            } else {
                EXPECT_TRUE(fired.empty());
            }
            if (test.code == FILLER_RT_NOTIFY || test.code == FUR_FILLER_RT_NOTIFY) {
                EXPECT_EQ(statusFreshes, acts ? 1 : 0);
            }
            if (test.code == QUOTE_K_MODE) {
                // Kept, and nothing else: the window looks the same.
                EXPECT_EQ(rig.window->KModeAnswers(), kModeAnswers + 1);
                EXPECT_TRUE(rig.window->KMode());
                EXPECT_EQ(rig.window->windowTitle(), title);
                EXPECT_EQ(rig.calls.runs + rig.calls.quits + rig.calls.boxes.size(), 0u);
            } else {
                EXPECT_EQ(rig.window->KModeAnswers(), kModeAnswers);
            }
            {
                // A block list reaches its own side's quote list only.
                const std::list<SecurityID_t> sent = {SecurityID_t(SH, "600000")};
                const bool toStock = acts && test.code == BLOCK_CUR_LIST;
                const bool toFutures = acts && test.code == BLOCK_CUR_LIST_FUR;
                EXPECT_EQ(rig.window->StockPage()->QuoteListPage()->LastList(), toStock ? sent : stockList);
                EXPECT_EQ(rig.window->FuturesPage()->QuoteListPage()->LastList(), toFutures ? sent : futuresList);
                if (toStock || toFutures) {
                    EXPECT_NE(toStock ? stockList : futuresList, sent);
                }
            }
            if (test.code == DVGUIMLOOP_NOTICE) {
                // No system tray here: the balloon is dropped (shown in MainWindowTray_test).
                EXPECT_EQ(rig.window->TrayIcon(), nullptr);
                for (QWidget* top : QApplication::topLevelWidgets())
                    EXPECT_FALSE(top->isVisible() && top->inherits("QBalloonTip"));
            }
            if (test.code == PROGRAM_CLOSE) {
                EXPECT_EQ(rig.calls.quits, acts ? 1 : 0);
            }
            if (test.code == QUOTE_CONNECTION_ERROR || test.code == QUOTE_FORMAT_ERROR ||
                test.code == FUR_QUOTE_CONNECTION_ERROR) {
                EXPECT_EQ(rig.calls.runs, acts ? 1 : 0);
            }
            if (test.code == AIMLOOP_EPIF_GET_IDKB && acts) {
                EXPECT_EQ(rig.calls.ghostRun, rig.window->Ghost(1));
                EXPECT_EQ(rig.calls.ghostGeometry.topLeft(), QPoint(7, 5));
                ASSERT_TRUE(rig.main.WaitCount(AIMLOOP_EPIF_SET_IDKB, 1, 20000));
                EXPECT_EQ(rig.main.Of(AIMLOOP_EPIF_SET_IDKB)[0].value, 11);
                // The futures popup's choice travels back; the page itself is not switched.
                EXPECT_FALSE(chosen.code.empty());
                EXPECT_NE(chosen.market, SH);
                EXPECT_NE(chosen.market, SZ);
                const SecurityID_t answered = PayloadOf<SecurityID_t>(rig.main.Of(AIMLOOP_EPIF_SET_IDKB)[0]);
                EXPECT_EQ(answered.market, chosen.market);
                EXPECT_EQ(answered.code, chosen.code);
                EXPECT_EQ(selectionSignals, 0);
            }
            if (test.code == DVGUIMLOOP_PLAY_SOUND && acts) {
                ASSERT_EQ(rig.calls.played.size(), 1u);
                EXPECT_EQ(rig.calls.played[0].first, QString::fromStdString(rig.AppDir() + "/sounds/ding.wav"));
                EXPECT_EQ(rig.calls.played[0].second, 1);
            }
            if (test.code == DVGUIMLOOP_SEND_ADVICE && acts) {
                EXPECT_EQ(rig.chat.advice, QL({"a@x", "t", "body"}));
                rig.chat.advice.clear();
            }
            // Requests of the pages are still on their way to the main loop, which gives them back.
            EXPECT_TRUE(WaitUntil([] { return payloadsInUse() == 0; }, 20000)) << payloadsInUse();
        }
    }
}

// Page requests, block lists and real-time notices posted from another thread
// through the GUI loop while the GUI thread paints the window: what the GUI
// loop's thread hands over is a copy, so this runs clean under ThreadSanitizer.
TEST_F(MainWindowTest, PageRequestsAndBlockListsFromAThreadWhileTheWindowPaints)
{
    Rig rig;
    rig.Build();
    const std::vector<SecurityID_t> stocks(rig.Fixture().StockIds().begin(), rig.Fixture().StockIds().end());
    const std::vector<SecurityID_t> futures(rig.Fixture().FuturesIds().begin(), rig.Fixture().FuturesIds().end());
    ASSERT_GE(stocks.size(), 2u);
    ASSERT_GE(futures.size(), 1u);
    constexpr int ROUNDS = 150;
    std::atomic<bool> posted{false};
    std::thread poster([&] {
        for (int round = 0; round < ROUNDS; ++round) {
            // Within the loop's queue limit: a full queue drops what comes.
            while (rig.gui->TEST_QueueLength() > 20)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const SecurityID_t& stock = stocks[static_cast<std::size_t>(round) % stocks.size()];
            auto* shown = PayloadPool<SecurityID_t>().Acquire();
            *shown = stock;
            rig.gui->PostMessage(DVGUIMLOOP_SET_SHOWPAGE, 1, shown);
            for (const int code : {BLOCK_CUR_LIST, FILLER_RT_NOTIFY, BLOCK_CUR_LIST_FUR, FUR_FILLER_RT_NOTIFY}) {
                auto* ids = PayloadPool<std::list<SecurityID_t>>().Acquire();
                const bool stockSide = code == BLOCK_CUR_LIST || code == FILLER_RT_NOTIFY;
                ids->assign(stockSide ? stocks.begin() : futures.begin(), stockSide ? stocks.end() : futures.end());
                rig.gui->PostMessage(code, 0, ids);
            }
        }
        auto* last = PayloadPool<SecurityID_t>().Acquire();
        *last = SecurityID_t(SH, "600000");
        rig.gui->PostMessage(DVGUIMLOOP_SET_SHOWPAGE, 1, last);
        posted = true;
    });
    int paints = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((!posted || payloadsInUse() != 0 || rig.gui->TEST_QueueLength() != 0) &&
           std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        rig.window->grab();
        ++paints;
    }
    poster.join();
    // The pages' own requests are still on their way to the main loop, which gives them back.
    EXPECT_TRUE(WaitUntil([] { return payloadsInUse() == 0; }, 20000)) << payloadsInUse();
    EXPECT_GT(paints, 1);
    // Every request was for the stock side's time-share page.
    EXPECT_EQ(rig.window->TopTab()->currentWidget(), rig.window->StockPage());
    EXPECT_EQ(rig.window->StockPage()->State(), 1);
    rig.window->grab();
}

TEST_F(MainWindowTest, LogPagesKeepOneTabPerNameWithAParagraphPerMessage)
{
    Rig rig;
    rig.Build();
    for (const wchar_t* line : {L"first", L"second"}) {
        AppendLogRequest* record = PayloadPool<AppendLogRequest>().Acquire();
        *record = AppendLogRequest{L"EPIF", line};
        rig.gui->PostMessage(DVGUIMLOOP_GUILOG, 0, record);
    }
    ASSERT_TRUE(WaitUntil([&] { return rig.window->LogPage(Q("EPIF")) != nullptr; }, 20000));
    DVADLog* page = rig.window->LogPage(Q("EPIF"));
    ASSERT_TRUE(WaitUntil([&] { return page->findChild<QTextEdit*>()->document()->blockCount() >= 2; }, 20000));
    EXPECT_EQ(page->findChild<QTextEdit*>()->document()->blockCount(), 2);
    EXPECT_EQ(rig.window->TopTab()->count(), 3);
    EXPECT_EQ(rig.window->TopTab()->currentWidget(), page);
    EXPECT_EQ(rig.window->TopTab()->tabText(2), QStringLiteral("EPIF"));
    EXPECT_NE(qobject_cast<TabAnchorButton*>(rig.window->TopTab()->tabBar()->tabButton(2, QTabBar::RightSide)), nullptr);

    rig.window->AppendLog_SLOT(Q("Trade"), Q("x"));
    EXPECT_EQ(rig.window->TopTab()->count(), 4);
    EXPECT_EQ(rig.window->TopTab()->currentWidget(), rig.window->LogPage(Q("Trade")));
    EXPECT_EQ(payloadsInUse(), 0u);
}

// Bad input from other programs: refused with a log line, never opened or played.
TEST_F(MainWindowTest, RefusesSoundsAddressesAndRequestsFromOtherProgramsThatAreNotSafe)
{
    Rig rig;
    rig.Build();
    const QString appDir = QString::fromStdString(rig.AppDir());
    writeFileIn(rig.AppDir() + "/x.wav", "RIFF");
    for (const char* name : {"../x.wav", "/etc/passwd", "a/b.wav", "x.txt", "..\\x.wav", "", ".wav", "missing.wav"}) {
        QString refusal;
        EXPECT_TRUE(DVMainWindow::SoundPath(appDir, QString::fromUtf8(name), &refusal).isEmpty()) << name;
        EXPECT_FALSE(refusal.isEmpty()) << name;
    }
    EXPECT_EQ(DVMainWindow::SoundPath(appDir, Q("ding.wav"), nullptr), appDir + Q("/sounds/ding.wav"));

    TestSupport::LogCapture capture;
    rig.window->PlaySound(L"../x.wav");
    rig.window->PlaySound(L"/etc/passwd");
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.calls.played.empty());
    int refusals = 0;
    for (const TestSupport::LogLine& line : capture.Lines())
        refusals += line.text.find("Sound refused") != std::string::npos ? 1 : 0;
    EXPECT_EQ(refusals, 2);

    const int tabs = rig.window->TopTab()->count();
    for (const char* address : {"javascript:alert(1)", "data:text/html,<b>x</b>", "ftp://127.0.0.1/x"})
        rig.window->NewWebPage_SLOT(QString::fromLatin1(address));
    EXPECT_EQ(rig.window->TopTab()->count(), tabs);
    rig.window->NewWebPage_SLOT(Q("http://127.0.0.1:9/page"));
    ASSERT_EQ(rig.window->TopTab()->count(), tabs + 1);
    EXPECT_NE(rig.window->TopTab()->currentWebView(), nullptr);

    // Page requests for market 0 or an empty code, and quick searches of
    // kinds 2 and 3, do nothing.
    QObject counter;
    int changes = 0;
    QObject::connect(rig.window, &DVMainWindow::ChangeTabWidget_SIGNAL, &counter, [&changes] { ++changes; });
    rig.window->SetShowPage(1, SecurityID_t(0, "600000"));
    rig.window->SetShowPage(1, SecurityID_t(SH, ""));
    rig.window->SetHisTSP(20250102, SecurityID_t(0, "600000"));
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
    rig.window->KBSelID_SLOT(4, 1, 1, 2);
    rig.window->KBSelID_SLOT(4, 1, 1, 3);
    EXPECT_EQ(rig.calls.ghostRun, nullptr);
    EXPECT_EQ(rig.main.Count(AIMLOOP_EPIF_SET_IDKB), 0u);
    // A stock request switches to the stock page and shows it there.
    rig.window->TopTab()->setCurrentIndex(1);
    rig.window->SetShowPage(1, SecurityID_t(SH, "600000"));
    ASSERT_TRUE(WaitUntil([&] { return rig.window->StockPage()->State() == 1; }, 20000));
    EXPECT_EQ(rig.window->TopTab()->currentWidget(), rig.window->StockPage());
}

// The same bad input as other programs send it, through the GUI loop: each
// refused or ignored, its payload back, and "ding.wav" still plays.
TEST_F(MainWindowTest, BadInputThroughTheGUILoopIsRefused)
{
    Rig rig;
    rig.Build();
    TestSupport::LogCapture capture;
    auto text = [](const wchar_t* content) {
        std::wstring* made = PayloadPool<std::wstring>().Acquire();
        *made = content;
        return made;
    };
    const int tabs = rig.window->TopTab()->count();
    QObject counter;
    int changes = 0;
    QObject::connect(rig.window, &DVMainWindow::ChangeTabWidget_SIGNAL, &counter, [&changes] { ++changes; });
    for (const wchar_t* name : {L"../x.wav", L"/etc/passwd", L"a/b.wav", L"x.txt", L"ding.wav"})
        rig.gui->PostMessage(DVGUIMLOOP_PLAY_SOUND, 0, text(name));
    for (const wchar_t* address : {L"javascript:alert(1)", L"data:text/html,<b>x</b>"})
        rig.gui->PostMessage(DVGUIMLOOP_SET_WEBPAGE, 0, text(address));
    for (const SecurityID_t& id : {SecurityID_t(0, "600000"), SecurityID_t(SH, "")}) {
        auto* request = PayloadPool<SecurityID_t>().Acquire();
        *request = id;
        rig.gui->PostMessage(DVGUIMLOOP_SET_SHOWPAGE, 1, request);
    }
    for (const uintptr_t kind : {2u, 3u})
        rig.gui->PostMessage(AIMLOOP_EPIF_GET_IDKB, 4,
                             reinterpret_cast<void*>((kind << 30) | (7u << 15) | 5u));
    rig.gui->PostMessage(DVGUIMLOOP_GET_ADLOG_STREAM, 0, nullptr);
    ASSERT_TRUE(rig.main.WaitCount(DVGUIMLOOP_SET_ADLOG_STREAM, 1, 20000));
    ASSERT_TRUE(WaitUntil([&] { return !rig.calls.played.empty(); }, 20000));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(rig.calls.played.size(), 1u);
    EXPECT_EQ(rig.calls.played[0].first, QString::fromStdString(rig.AppDir() + "/sounds/ding.wav"));
    int refusals = 0;
    int pagesRefused = 0;
    for (const TestSupport::LogLine& line : capture.Lines()) {
        refusals += line.text.find("Sound refused") != std::string::npos ? 1 : 0;
        pagesRefused += line.text.find("Web page refused") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(refusals, 4);
    EXPECT_EQ(pagesRefused, 2);
    EXPECT_EQ(rig.window->TopTab()->count(), tabs);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(rig.calls.ghostRun, nullptr);
    EXPECT_EQ(rig.main.Count(AIMLOOP_EPIF_SET_IDKB), 0u);
    EXPECT_EQ(payloadsInUse(), 0u);
}

// The count-down after a lost connection, for each market: a failed attempt
// leaves the offline title, the next succeeds; a second error while the
// dialog shows opens no second one; Cancel ends through the logout.
TEST_F(MainWindowTest, LostConnectionCountsDownUntilTheMarketIsBackOrTheUserCancels)
{
    for (const int market : {0, 1}) {
        SCOPED_TRACE(market);
        const int reconnect = market == 0 ? QUOTE_RECONNECT : FUR_QUOTE_RECONNECT;
        Rig rig;
        rig.Build();
        std::vector<bool> answers = {false, true};
        rig.main.SetAnswer(reconnect, false);
        rig.calls.runCodes = {0, 0};
        rig.calls.duringRun = [&](DVECDiag&) {
            // A second error while the count-down shows.
            rig.window->ConnectionError_SLOT(market);
            if (rig.calls.runs == 2)
                rig.main.SetAnswer(reconnect, true);
        };
        rig.window->ConnectionError_SLOT(market);
        EXPECT_EQ(rig.calls.runs, 2);
        EXPECT_EQ(rig.calls.maxRunDepth, 1);
        ASSERT_EQ(rig.calls.titlesAtRun.size(), 2u);
        EXPECT_EQ(rig.calls.titlesAtRun[0], rig.window->NormalTitle());
        EXPECT_EQ(rig.calls.titlesAtRun[1], rig.window->OfflineTitle());
        EXPECT_EQ(rig.window->windowTitle(), rig.window->NormalTitle());
        EXPECT_TRUE(rig.window->StockUp());
        EXPECT_TRUE(rig.window->FuturesUp());
        const auto sent = rig.main.Of(reconnect);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_TRUE(sent[0].sync);
        EXPECT_EQ(rig.main.Count(market == 0 ? FUR_QUOTE_RECONNECT : QUOTE_RECONNECT), 0u);
        ASSERT_EQ(rig.calls.played.size(), 2u);
        EXPECT_EQ(rig.calls.played[0].first, QString::fromStdString(rig.AppDir() + "/sounds/alarm.wav"));
        EXPECT_EQ(rig.calls.played[0].second, DVMainWindow::ALARM_LOOPS);
        EXPECT_EQ(rig.calls.stops, 2);
        EXPECT_EQ(rig.calls.quits, 0);

        // Cancel: the logout, then the quit.
        rig.calls = Calls();
        rig.calls.runCodes = {1};
        rig.window->ConnectionError_SLOT(market);
        EXPECT_EQ(rig.calls.runs, 1);
        EXPECT_EQ(rig.chat.logouts, 1);
        EXPECT_EQ(rig.calls.quits, 1);
    }
}

TEST_F(MainWindowTest, ActionGroupsFollowTheCurrentTab)
{
    Rig rig;
    rig.Build();
    DVMainWindow& window = *rig.window;
    window.NewWebPage_SLOT(Q("http://127.0.0.1:9/page"));
    ASSERT_NE(window.TopTab()->currentWebView(), nullptr);
    for (bool web : {true, false}) {
        SCOPED_TRACE(web ? "web tab" : "quote tab");
        EXPECT_EQ(window.TerminalAction(Q("P&rint Preview..."))->isEnabled(), web);
        EXPECT_EQ(window.TerminalAction(Q("&Print..."))->isEnabled(), web);
        EXPECT_EQ(window.navigationBar()->isEnabled(), web);
        EXPECT_EQ(window.TerminalMenu(Q("WebHis(&L)"))->menuAction()->isEnabled(), web);
        for (const char* name : {"F10", "Load drawer", "Unload drawer"})
            EXPECT_EQ(window.TerminalAction(Q(name))->isEnabled(), !web) << name;
        window.TerminalAction(Q("Futures"))->trigger();
    }
    EXPECT_EQ(window.TopTab()->currentWidget(), window.FuturesPage());
    EXPECT_EQ(window.FuturesPage()->State(), DVTopPageBase::QUOTE_LIST);

    // The bond options follow the stock page's bond list.
    window.EnableBondMenu_SLOT(true);
    window.TerminalAction(Q("GovBond"))->setChecked(true);
    EXPECT_TRUE(window.TerminalAction(Q("IRR"))->isEnabled());
    window.EnableBondMenu_SLOT(false);
    EXPECT_FALSE(window.TerminalAction(Q("IRR"))->isEnabled());
    EXPECT_FALSE(window.TerminalAction(Q("GovBond"))->isChecked());
    EXPECT_TRUE(window.TerminalAction(Q("GovBond"))->isEnabled());

    // A closed terminal page comes back with its anchor.
    const int stockIndex = window.TopTab()->indexOf(window.StockPage());
    window.TopTab()->removeTab(stockIndex);
    ASSERT_LT(window.TopTab()->indexOf(window.StockPage()), 0);
    window.TerminalAction(Q("Stock"))->trigger();
    const int back = window.TopTab()->indexOf(window.StockPage());
    ASSERT_GE(back, 0);
    EXPECT_EQ(window.TopTab()->currentIndex(), back);
    EXPECT_NE(qobject_cast<TabAnchorButton*>(window.TopTab()->tabBar()->tabButton(back, QTabBar::RightSide)), nullptr);
}

// The browser's keys in a web tab: F5 reloads, Alt+Left and Backspace go
// back, Alt+Right and Shift+Backspace forward (the terminal's own history
// menu keeps Alt+Left and Alt+Right, with no second action to make them
// ambiguous); a new tab waits in its address bar. On a quote page the same
// keys reach the page, as before.
TEST_F(MainWindowTest, BrowserKeysWorkInAWebTabAndLeaveTheQuotePagesTheirs)
{
    Rig rig;
    rig.Build();
    DVMainWindow& window = *rig.window;
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    TestSupport::TempDir pages;
    for (const char* name : {"one", "two"})
        writeFileIn(pages.file(std::string(name) + ".html"),
                    std::string("<html><head><title>") + name + "</title></head><body><p>" + name + "</p></body></html>");
    const auto page = [&](const char* name) {
        return QUrl::fromLocalFile(QString::fromStdString(pages.file(std::string(name) + ".html")));
    };
    window.NewWebPage_SLOT(page("one").toString());
    WebView* view = window.TopTab()->currentWebView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return view->title() == Q("one"); }));
    view->load(page("two"));
    ASSERT_TRUE(WaitUntil([&] { return view->title() == Q("two") && view->history()->canGoBack(); }));
    view->setFocus();
    QSignalSpy loads(view, &QWebView::loadStarted);
    struct Key
    {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* title;  // the page after the key
        bool loads;
    };
    const Key keys[] = {
        {"F5", Qt::Key_F5, Qt::NoModifier, "two", true},
        {"Alt+Left", Qt::Key_Left, Qt::AltModifier, "one", true},
        {"Alt+Right", Qt::Key_Right, Qt::AltModifier, "two", true},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "one", true},
        {"Shift+Backspace", Qt::Key_Backspace, Qt::ShiftModifier, "two", true},
    };
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        loads.clear();
        QTest::keyClick(view, static_cast<Qt::Key>(key.key), key.modifiers);
        ASSERT_TRUE(WaitUntil([&] { return view->title() == Q(key.title) && (!key.loads || !loads.isEmpty()); }))
            << view->title().toStdString();
        ASSERT_TRUE(WaitUntil([&] { return !view->page()->action(QWebPage::Stop)->isEnabled(); }));
    }
    // A new tab: the address bar has the focus.
    window.TopTab()->newTabAction()->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(window.TopTab()->currentLineEdit()));

    // A quote page: the keys are its own.
    window.TerminalAction(Q("Stock"))->trigger();
    ASSERT_EQ(window.TopTab()->currentWidget(), window.StockPage());
    QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window.StockPage();
    struct Seen : QObject
    {
        QList<int> keys;
        bool eventFilter(QObject*, QEvent* event) override
        {
            const int key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event)->key() : 0;
            if (key != 0 && key != Qt::Key_Alt && key != Qt::Key_Shift)
                keys << key;
            return false;
        }
    } seen;
    target->installEventFilter(&seen);
    for (const Key& key : keys)
        QTest::keyClick(target, static_cast<Qt::Key>(key.key), key.modifiers);
    target->removeEventFilter(&seen);
    EXPECT_EQ(seen.keys, (QList<int>{Qt::Key_F5, Qt::Key_Left, Qt::Key_Right, Qt::Key_Backspace, Qt::Key_Backspace}));
}

// The bookmarks bar starts hidden; shown or hidden again by the user, it
// comes back so at the next start.
TEST_F(MainWindowTest, TheBookmarksBarKeepsTheUsersChoiceAcrossRuns)
{
    const QString key = QStringLiteral("BrowserMainWindow/bookmarksBarShown");
    QSettings().remove(key);
    for (bool show : {true, false}) {
        SCOPED_TRACE(show ? "shown" : "hidden again");
        {
            Rig rig;
            rig.Build();
            QToolBar* bar = rig.window->bookmarksToolBar();
            ASSERT_NE(bar, nullptr);
            EXPECT_EQ(bar->isVisibleTo(rig.window), !show);
            bar->toggleViewAction()->trigger();
            EXPECT_EQ(bar->isVisibleTo(rig.window), show);
        }
        Rig again;
        again.Build();
        EXPECT_EQ(again.window->bookmarksToolBar()->isVisibleTo(again.window), show);
    }
    QSettings().remove(key);
}

TEST_F(MainWindowTest, FinancePageAndF10FollowTheShownSide)
{
    Rig rig;
    rig.Build();
    DVMainWindow& window = *rig.window;
    g_GlobalConfig.SetCurSecurityValues(0, CurrentSecurity{1, SH, "600000"});
    g_GlobalConfig.SetCurSecurityValues(1, CurrentSecurity{1, 5, "cu2512"});
    struct Case
    {
        int tab;
        const char* address;
    };
    for (const Case& test : {Case{0, "https://finance.drovane.example/finance?q=SHA:600000&gl=cn"},
                             Case{1, "https://finance.drovane.example/finance?hl=zh-CN"}}) {
        window.TopTab()->setCurrentIndex(test.tab);
        window.TerminalAction(Q("GoogleInfo"))->trigger();
        ASSERT_NE(window.TopTab()->currentWebView(), nullptr);
        EXPECT_EQ(window.TopTab()->currentWebView()->url().toString(QUrl::FullyDecoded), QLatin1String(test.address));
    }
    // F10 with neither quote page current does nothing.
    QObject counter;
    int changes = 0;
    QObject::connect(&window, &DVMainWindow::ChangeTabWidget_SIGNAL, &counter, [&changes] { ++changes; });
    window.F10Info_SLOT();
    EXPECT_EQ(changes, 0);
    window.TopTab()->setCurrentIndex(0);
    window.F10Info_SLOT();
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(WaitUntil([&] { return window.StockPage()->State() == 3; }, 20000));
}

TEST_F(MainWindowTest, TradingProgramsStartOnlyWhenTheyAreExecutableFiles)
{
    Rig rig;
    rig.Build();
    DVMainWindow& window = *rig.window;
    UserConfig& config = *g_GlobalConfig.GetUserConfig();
    const std::string program = rig.AppDir() + "/trade dir;x/run;me";
    writeFileIn(program, "#!/bin/sh\nexit 0\n");
    const std::string plain = rig.AppDir() + "/plain.txt";
    writeFileIn(plain, "text");
    for (const std::string& path : {std::string(), rig.AppDir() + "/missing", plain}) {
        SCOPED_TRACE(path);
        rig.calls = Calls();
        config.SetValue(L"StockTradeP", QString::fromStdString(path).toStdWString());
        config.SetValue(L"FurTradeP", QString::fromStdString(path).toStdWString());
        window.StockTrade_SLOT();
        window.FuturesTrade_SLOT();
        EXPECT_TRUE(rig.calls.started.isEmpty());
        EXPECT_EQ(rig.calls.boxes, QL({"error|Stock trade program has not been set correctly!",
                                                "error|Furtures trade program has not been set correctly!"}));
    }
    QFile::setPermissions(QString::fromStdString(program), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    rig.calls = Calls();
    config.SetValue(L"StockTradeP", QString::fromStdString(program).toStdWString());
    window.StockTrade_SLOT();
    EXPECT_EQ(rig.calls.started, QStringList{QString::fromStdString(program)});
    EXPECT_TRUE(rig.calls.boxes.isEmpty());
}

// The real start: the path is the program, its blank and ";" no shell's
// words. A shell would run "<folder>/trade" with "dir", then "x/run".
TEST_F(MainWindowTest, ATradingProgramStartsAloneWithNoShell)
{
    TestSupport::TempDir folder;
    const std::string program = folder.path() + "/trade dir;x/run;me";
    const std::string started = folder.path() + "/started";
    const std::string decoyRan = folder.path() + "/decoy";
    writeFileIn(program, "#!/bin/sh\necho \"$#\" > '" + started + "'\n");
    writeFileIn(folder.path() + "/trade", "#!/bin/sh\ntouch '" + decoyRan + "'\n");
    writeFileIn(folder.path() + "/x/run", "#!/bin/sh\ntouch '" + decoyRan + "'\n");
    for (const std::string& path : {program, folder.path() + "/trade", folder.path() + "/x/run"})
        QFile::setPermissions(QString::fromStdString(path), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    MainWindowDialogsImpl desktop;
    ASSERT_TRUE(desktop.StartProgram(QString::fromStdString(program)));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(QString::fromStdString(started)).size() > 0; }, 20000));
    EXPECT_EQ(TestSupport::ReadFile(started), "0\n");  // no arguments
    // Time for a decoy a shell would have run after it.
    QThread::msleep(300);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(decoyRan)));
}

TEST_F(MainWindowTest, ClientDatabaseWithAnEmptyAddressSendsNothing)
{
    Rig rig;
    rig.Build();
    rig.calls.runCodes = {0};  // confirmed, with nothing typed
    rig.window->CLIENTDB_SLOT();
    EXPECT_EQ(rig.calls.runs, 1);
    EXPECT_EQ(rig.main.Count(CDB_ASK_TREE), 0u);
    EXPECT_EQ(rig.window->TopTab()->count(), 2);
    EXPECT_EQ(PayloadPool<ClientDBRequest>().InUse(), 0u);
}

// The client-database commands against the relay program and its sheet hosts
// on loopback (RelayHostsRig.h).
TEST_F(MainWindowTest, ClientDatabaseAddsItsTwoTabsAndADoubleClickShowsTheSheet)
{
    RelayHostsRig::Rig& relay = RelayHostsRig::Get();
    ASSERT_TRUE(relay.Ready()) << relay.Error();
    Rig rig;
    rig.Build();
    DVClientDBMLoop clientDB(&rig.Tree(), &rig.Sheet(), &rig.main);
    clientDB.TEST_SetServicePort(relay.Port());
    rig.main.Route(CDB_ASK_TREE, &clientDB);
    rig.main.Route(CDB_ASK_CONTENT, &clientDB);

    rig.calls.runCodes = {0};
    rig.calls.duringRun = [](DVECDiag& dialog) {
        dialog.findChild<QLineEdit*>()->setText(Q("127.0.0.1"));
        WidgetTestSupport::ButtonOf(dialog, "Sure")->click();
    };
    rig.window->TerminalAction(Q("ClientDB"))->trigger();
    ASSERT_TRUE(rig.calls.boxes.isEmpty()) << rig.calls.boxes.join(Q("; ")).toStdString();
    DVTopTab& tabs = *rig.window->TopTab();
    ASSERT_EQ(tabs.count(), 4);
    EXPECT_EQ(tabs.tabText(2), Q("DBSheet"));
    EXPECT_EQ(tabs.tabText(3), Q("ExcelViewer"));
    EXPECT_EQ(tabs.currentWidget(), rig.window->TreeView());

    QAbstractItemModel* tree = rig.window->TreeView()->model();
    const QModelIndexList found =
        tree->match(tree->index(0, 0), Qt::DisplayRole, Q("行情"), 1, Qt::MatchRecursive | Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    rig.window->TreeView()->TView_DSel_SLOT(found[0]);
    ASSERT_TRUE(rig.calls.boxes.isEmpty()) << rig.calls.boxes.join(Q("; ")).toStdString();
    EXPECT_EQ(tabs.currentWidget(), rig.window->ExcelView());
    QAbstractItemModel* sheet = rig.window->ExcelView()->model();
    ASSERT_EQ(sheet->rowCount(), 3);
    EXPECT_EQ(sheet->index(1, 1).data().toString(), Q("浦发银行"));
    EXPECT_EQ(tabs.count(), 4);
    EXPECT_EQ(PayloadPool<ClientDBRequest>().InUse(), 0u);
}

TEST_F(MainWindowTest, ProgramErrorFromAWorkerThreadEndsInTheBoxOnTheGUIThread)
{
    Rig rig;
    rig.Build();
    std::thread worker([&] { static_cast<DVErrorReportMW_I*>(rig.window)->ReportError(5); });
    worker.join();
    ASSERT_TRUE(WaitUntil([&] { return !rig.calls.boxes.isEmpty(); }, 20000));
    ASSERT_EQ(rig.calls.boxes.size(), 1);
    EXPECT_TRUE(rig.calls.boxes[0].startsWith(Q("Program error!|Program error, please report this situation to ")));
    EXPECT_TRUE(rig.calls.boxes[0].endsWith(Q(", thanks!")));
}

TEST_F(MainWindowTest, WithoutATrayBackgroundAndF8DoNothingAndARefusedCloseKeepsTheWindow)
{
    Rig rig;
    rig.Build();
    DVMainWindow& window = *rig.window;
    window.TerminalAction(Q("Run BGround"))->trigger();
    QKeyEvent f8(QEvent::KeyPress, Qt::Key_F8, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &f8);
    EXPECT_TRUE(window.isVisible());

    rig.chat.allowLogout = false;
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(rig.calls.quits, 0);
    rig.chat.allowLogout = true;
    window.TerminalAction(Q("Exit"))->trigger();
    EXPECT_EQ(rig.calls.quits, 1);
    EXPECT_EQ(rig.chat.logouts, 2);
}

// The repository's side of the downloads, as the stock loop answers them:
// step counts answered through the GUI loop on the sender's thread.
class ScriptedRepository final : public ELThread
{
public:
    explicit ScriptedRepository(DVGUIMLoop& gui) : m_gui(gui) {}
    bool HandleMessage(ELThreadMessage& message) override
    {
        switch (message.code) {
        case REPOSITORY_GET_K_TOTALSTEP: return m_gui.SendMessage(REPOSITORY_K_TOTALSTEP, 30, nullptr);
        case REPOSITORY_GET_K_OPSTEP: return m_gui.SendMessage(REPOSITORY_K_OPSTEP, 3, nullptr);
        case REPOSITORY_GET_TSPSTEP: return m_gui.SendMessage(REPOSITORY_TSP_STEP, 12, nullptr);
        default: return true;
        }
    }
    // A progress record of the K download, from the download thread.
    void PostKStep(uint32_t step, uint32_t begin, uint32_t end)
    {
        RepositoryDownloadStep_t* record = RepositoryDownloadStepPool().Acquire();
        *record = RepositoryDownloadStep_t{step, begin, end};
        m_gui.PostMessage(REPOSITORY_K_CURSTEP, 0, record);
    }

private:
    DVGUIMLoop& m_gui;
};

void setReferencePoints(DVSecurity& reference, int points)
{
    std::list<TSPData_t> list(static_cast<std::size_t>(points));
    for (TSPData_t& point : list)
        point.price = 10;
    reference.SetTSPData(list);
}

TEST_F(MainWindowTest, KDownloadStoresOnlyDatesWhoseStepsAreComplete)
{
    constexpr int D1 = 20250102;
    constexpr int D2 = 20250103;
    for (const int result : {0, 3}) {
        SCOPED_TRACE(result);
        Rig rig;
        rig.Build();
        ScriptedRepository repository(*rig.gui);
        for (int code : {REPOSITORY_GET_K_TOTALSTEP, REPOSITORY_GET_K_OPSTEP})
            rig.main.Route(code, &repository);
        g_GlobalConfig.SetKLUDate_Stock(0);
        DVSecurity* reference = rig.Reference();
        ASSERT_NE(reference, nullptr);
        setReferencePoints(*reference, 240);
        rig.Fixture().Stocks().SetTradeDate(D2);
        int afterThird = -1;
        rig.calls.duringDownload = [&](DVDownloadProcessDialog& dialog) {
            EXPECT_EQ(dialog.Kind(), 0);
            repository.PostKStep(1, D1, D1);
            repository.PostKStep(2, D1, D1);
            repository.PostKStep(3, D2, D2);
            EXPECT_TRUE(WaitUntil([&] { return rig.window->KeptKEndDate() == D2; }, 20000));
            afterThird = g_GlobalConfig.GetKLUDate_Stock();
            bool finished = false;
            QObject::connect(&dialog, &DVDownloadProcessDialog::DownloadFinish_SIGNAL, &dialog,
                             [&finished] { finished = true; });
            rig.gui->PostMessage(REPOSITORY_K_RESULT, result, nullptr);
            EXPECT_TRUE(WaitUntil([&] { return finished; }, 20000));
        };
        rig.main.Clear();
        rig.window->DownloadK_SLOT();
        EXPECT_EQ(rig.calls.downloads, 1);
        EXPECT_EQ(afterThird, D1);
        EXPECT_EQ(g_GlobalConfig.GetKLUDate_Stock(), result == 0 ? D2 : D1);
        EXPECT_EQ(rig.window->KeptKEndDate(), 0);
        const auto parameters = rig.main.Of(REPOSITORY_SET_KPAR);
        ASSERT_EQ(parameters.size(), 1u);
        const auto kpar = PayloadOf<RepositoryKPar_t>(parameters[0]);
        EXPECT_EQ(kpar.beginDate, 0u);
        EXPECT_EQ(kpar.endDate, static_cast<unsigned>(D2));
        EXPECT_EQ(kpar.ids.size(), rig.Fixture().StockIds().size());
        EXPECT_EQ(rig.main.Count(REPOSITORY_START_KDOWNLOAD), 1u);
        const auto modes = rig.main.Of(QUOTE_SET_K_MODE);
        ASSERT_EQ(modes.size(), 1u);
        EXPECT_EQ(modes[0].value, result == 0 ? 1 : 0);
        EXPECT_EQ(rig.window->TerminalMenu(Q("Drawer(&D)"))->menuAction()->isEnabled(), result == 0);
        EXPECT_EQ(rig.calls.boxes.size(), result == 0 ? 1 : 0);
        EXPECT_EQ(UserConfig().GetValue(L"KLUDate_Stock").empty(), true);  // a fresh object reads nothing
        // A cancel of the kept K dialog asks for the K cancel.
        rig.window->CancelDownload_SLOT();
        EXPECT_TRUE(rig.main.WaitCount(REPOSITORY_CANCEL_KDOWNLOAD, 1, 20000));
        g_GlobalConfig.SetKLUDate_Stock(0);
    }
}

TEST_F(MainWindowTest, KDownloadShortcutsAndTheWrongEnvironment)
{
    Rig rig;
    rig.Build();
    DVSecurity* reference = rig.Reference();
    ASSERT_NE(reference, nullptr);
    const int tradeDate = 20250103;
    rig.Fixture().Stocks().SetTradeDate(tradeDate);

    // Up to date: only the K mode, and the box.
    g_GlobalConfig.SetKLUDate_Stock(tradeDate);
    rig.main.Clear();
    rig.window->DownloadK_SLOT();
    auto messages = rig.main.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].code, QUOTE_SET_K_MODE);
    EXPECT_EQ(messages[0].value, 1);
    EXPECT_EQ(rig.calls.boxes, QL({"All K data updated|All K data updated"}));

    // A reference security that never gets its bars: a few requests, then the box.
    g_GlobalConfig.SetKLUDate_Stock(20240102);
    reference->SetKReady(false, 0);
    rig.main.Clear();
    rig.calls = Calls();
    rig.window->DownloadK_SLOT();
    EXPECT_GE(rig.main.Count(FILLER_K), 1u);
    EXPECT_LE(rig.main.Count(FILLER_K), static_cast<std::size_t>(DVMainWindow::MAX_REFERENCE_FILLS));
    EXPECT_EQ(rig.main.Count(REPOSITORY_SET_KPAR), 0u);
    EXPECT_EQ(rig.calls.boxes, QL({"Environment set wrong|The K update environment is set wrong!"}));
    EXPECT_EQ(rig.calls.downloads, 0);
    EXPECT_EQ(PayloadPool<SecurityID_t>().InUse(), 0u);
    g_GlobalConfig.SetKLUDate_Stock(0);

    // Progress with no dialog changes nothing.
    rig.window->KDownloadStep(RepositoryDownloadStep_t{1, 20250101, 20250101});
    rig.window->KDownloadResult(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.window->KeptKEndDate(), 0);
    EXPECT_EQ(g_GlobalConfig.GetKLUDate_Stock(), 0);

    // The local quote server: no downloads.
    rig.window->DisableDownloads(true);
    EXPECT_FALSE(rig.window->TerminalAction(Q("DownloadK"))->isEnabled());
    EXPECT_FALSE(rig.window->TerminalAction(Q("DownloadTSP"))->isEnabled());
    rig.window->DisableDownloads(false);
    EXPECT_TRUE(rig.window->TerminalAction(Q("DownloadK"))->isEnabled());
}

TEST_F(MainWindowTest, TickDownloadWaitsForTheCloseAndCopiesTheCodeListsThatExist)
{
    Rig rig;
    rig.Build();
    ScriptedRepository repository(*rig.gui);
    rig.main.Route(REPOSITORY_GET_TSPSTEP, &repository);
    DVSecurity* reference = rig.Reference();
    ASSERT_NE(reference, nullptr);
    rig.Fixture().Stocks().SetTradeDate(20250103);

    setReferencePoints(*reference, 239);
    rig.window->DownloadTSP_SLOT();
    EXPECT_EQ(rig.calls.boxes, QL({"Not in time scope|Please update tsp data after market close!"}));
    EXPECT_EQ(rig.main.Count(REPOSITORY_START_TSPDOWNLOAD), 0u);

    setReferencePoints(*reference, 240);
    writeFileIn(rig.AppDir() + "/data/SH.cl", "codes");
    rig.calls = Calls();
    rig.calls.duringDownload = [&](DVDownloadProcessDialog& dialog) {
        EXPECT_EQ(dialog.Kind(), 1);
        bool finished = false;
        QObject::connect(&dialog, &DVDownloadProcessDialog::DownloadFinish_SIGNAL, &dialog,
                         [&finished] { finished = true; });
        rig.gui->PostMessage(REPOSITORY_TSP_CURSTEP, 1, nullptr);
        rig.gui->PostMessage(REPOSITORY_TSP_RESULT, 0, nullptr);
        EXPECT_TRUE(WaitUntil([&] { return finished; }, 20000));
    };
    rig.window->DownloadTSP_SLOT();
    EXPECT_EQ(rig.calls.downloads, 1);
    EXPECT_EQ(rig.main.Count(REPOSITORY_SET_TSPPAR), 1u);
    EXPECT_EQ(rig.main.Count(REPOSITORY_START_TSPDOWNLOAD), 1u);
    EXPECT_EQ(rig.calls.boxes, QL({"All tsp data updated|All tsp data updated"}));
    EXPECT_EQ(g_GlobalConfig.GetTSPLUDate_Stock(), 20250103);
    EXPECT_EQ(TestSupport::ReadFile(rig.AppDir() + "/vipdoc/data/SH.cl"), "codes");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(rig.AppDir() + "/vipdoc/data/SZ.cl")));
    // The reused dialog is of kind 1 now: its cancel is the tick cancel.
    rig.window->CancelDownload_SLOT();
    EXPECT_TRUE(rig.main.WaitCount(REPOSITORY_CANCEL_TSPDOWNLOAD, 1, 20000));
    EXPECT_EQ(rig.main.Count(REPOSITORY_CANCEL_KDOWNLOAD), 0u);
    EXPECT_EQ(PayloadPool<std::list<SecurityID_t>>().InUse(), 0u);
    g_GlobalConfig.SetTSPLUDate_Stock(0);
}

} // namespace DVMainWindow_test
