// The terminal's main window built over the view fixture pool, offscreen:
// FILLER_RT_NOTIFY lists posted from a thread of their own through the real
// GUI loop and the window to the stock top page's slot and the repaint it
// asks for, beside the same number of messages through a bare ELThread pump
// whose handler does nothing. Both are bounded by the pumps' one message per
// pass; the counters give notifications and paints per second.
// Run by hand: build/bench/mainwindow_bench

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVGUIMLoop.h"
#include "DVMainWindow.h"
#include "DVTopPageStock.h"
#include "DVTradeTimeHolder.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RatioReporter.h"
#include "RecordingLoop.h"
#include "ViewFixturePool.h"

namespace {

// Counts the paints of the widgets it watches.
class PaintCounter final : public QObject
{
public:
    int paints = 0;
    // Returning false passes the event on to the widget, so counting does not suppress the paint.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct World
{
    // The fixture and the trade times come before the loops, so they are destroyed after them; the
    // global configuration points at both until the destructor clears it.
    ViewFixturePool fixture;
    DVTradeTimeHolder times;
    RecordingLoop main;
    ClientDBTree tree{1};
    std::unique_ptr<ClientDBSheet> sheet = std::make_unique<ClientDBSheet>();
    DVMainWindow* window = nullptr;
    std::unique_ptr<DVGUIMLoop> gui;
    PaintCounter paints;
    std::atomic<int> pageSlots{0};

    World()
    {
        // The global pointers are in place before either loop starts and before the window is
        // built.
        g_GlobalConfig.SetSecurityPool(&fixture.Pool());
        g_GlobalConfig.SetGeneralInfoHolder(&fixture.Stocks());
        g_GlobalConfig.SetFutuGenInfoHolder(&fixture.Futures());
        g_GlobalConfig.SetTradeTimeHolder(&times);
        g_GlobalConfig.SetMMLoop(&main);
        fixture.FillQuotes();
        main.Start();
        window = new DVMainWindow(nullptr, &tree, sheet.get());
        window->SetMMLoop(&main);
        gui = std::make_unique<DVGUIMLoop>(&main, window);
        gui->Start();
        gui->PostMessage(INIT_RUN_GUI, 0, nullptr);
        // This thread keeps handling Qt events while it waits, so work queued to it during the
        // start can run. The loop ends only when main has recorded INIT_FINISH_GUI.
        while (main.Count(INIT_FINISH_GUI) == 0)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        window->resize(1024, 700);
        window->show();
        window->SetReady(true);
        window->ShowStartPages();
        window->StockPage()->SetBlockList(fixture.StockIds());
        // Right after the page's own slot, in the same delivery.
        QObject::connect(window, &DVMainWindow::RTNotify_SIGNAL, window->StockPage(), [this] { ++pageSlots; },
                         Qt::QueuedConnection);
        QWidget* shown = window->StockPage()->PageOfState(window->StockPage()->State());
        // findChildren goes down through all levels but leaves out the page itself, which
        // therefore gets the filter separately below. Only widgets that exist now are watched.
        for (QWidget* widget : shown->findChildren<QWidget*>())
            widget->installEventFilter(&paints);
        shown->installEventFilter(&paints);
        // Handles the events left over from showing the window, so that its first paints are less
        // likely to fall into the measured passes.
        QApplication::processEvents();
    }
    ~World()
    {
        // The GUI loop is stopped before main, which it was given a pointer to, and the global
        // pointers are cleared only after both have stopped.
        gui->SendMessage(PROGRAM_EXIT, 0, nullptr);
        gui->Stop();
        main.Stop();
        g_GlobalConfig.SetMMLoop(nullptr);
        g_GlobalConfig.SetSecurityPool(nullptr);
        g_GlobalConfig.SetGeneralInfoHolder(nullptr);
        g_GlobalConfig.SetFutuGenInfoHolder(nullptr);
        g_GlobalConfig.SetTradeTimeHolder(nullptr);
    }
};

// Built on first use, which is after main has made the QApplication. The slot itself is returned,
// not the World, so that main can reset it.
std::unique_ptr<World>& world()
{
    static std::unique_ptr<World> w;
    if (!w)
        w = std::make_unique<World>();
    return w;
}

// Shared by both benchmarks, so a pass of either stands for the same number of messages and their
// times can be compared directly.
constexpr int BATCH = 200;

void BM_RTNotifyToPage(benchmark::State& state)
{
    World& w = *world();
    // Takes the first 20 ids as the content of every message; the fixture must hold at least that
    // many.
    const std::list<SecurityID_t> ids(w.fixture.StockIds().begin(), std::next(w.fixture.StockIds().begin(), 20));
    int notifications = 0;
    const int paintsBefore = w.paints.paints;
    for (auto _ : state) {
        // pageSlots is not reset between passes, so the goal is relative to its present value: the
        // first pass waits for 200, the next for 400.
        const int target = w.pageSlots.load() + BATCH;
        std::thread poster([&] {
            for (int i = 0; i < BATCH; ++i) {
                // Each message carries a pooled list of its own, filled on the poster's thread;
                // the poster does not touch it again after posting.
                auto* list = PayloadPool<std::list<SecurityID_t>>().Acquire();
                *list = ids;
                w.gui->PostMessage(FILLER_RT_NOTIFY, 0, list);
            }
        });
        // The page's slot and the counter run on this thread through a queued connection, so
        // events must be processed here; a plain sleep would never see the count rise.
        while (w.pageSlots.load() < target)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        poster.join();
        // One more round for repaints the last slots have asked for, so that they count towards
        // this pass.
        QApplication::processEvents();
        notifications += BATCH;
    }
    // Five passes of 200 make 1,000 notifications; over 2 s that is 500 per second.
    state.counters["notifications/s"] = benchmark::Counter(notifications, benchmark::Counter::kIsRate);
    state.counters["paints/s"] = benchmark::Counter(w.paints.paints - paintsBefore, benchmark::Counter::kIsRate);
    w.main.Clear();
}
// Wall time is used because much of the work is done on other threads, which the default processor
// time of this thread would miss.
BENCHMARK(BM_RTNotifyToPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The reference: an ELThread pump whose handler only counts.
class EmptyPump final : public ELThread
{
public:
    // Raised on the pump's thread and read on the benchmark's, hence atomic.
    std::atomic<int> handled{0};
    void Run() override { ProcessMessages(); }
    bool HandleMessage(ELThreadMessage&) override
    {
        ++handled;
        return true;
    }
};

void BM_BarePump(benchmark::State& state)
{
    EmptyPump pump;
    pump.Start();
    int messages = 0;
    for (auto _ : state) {
        const int target = pump.handled.load() + BATCH;
        std::thread poster([&] {
            for (int i = 0; i < BATCH; ++i)
                pump.PostMessage(FILLER_RT_NOTIFY, 0, nullptr);
        });
        // Nothing here depends on Qt events, so sleeping is enough; the end of a pass may be
        // noticed 200 microseconds or more late.
        while (pump.handled.load() < target)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        poster.join();
        messages += BATCH;
    }
    state.counters["messages/s"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
    // The pump's thread calls into this derived class, so it must end before the object goes out
    // of scope.
    pump.Stop();
}
BENCHMARK(BM_BarePump)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

const RatioReporter::Pairs PAIRS = {{"BM_RTNotifyToPage", "BM_BarePump"}};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    // A fixture folder given in the environment wins over the built-in one; it is settled before
    // the first world() call builds the fixture pool.
    if (qgetenv("DV_FIXTURES").isEmpty())
        qputenv("DV_FIXTURES", QByteArray(DV_SOURCE_FIXTURES));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(PAIRS, RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Takes the World down while the QApplication still exists; left to the static's own
    // destruction, it would go after the application object.
    world().reset();
    return 0;
}
