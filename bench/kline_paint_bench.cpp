// Frames of the K-line holder over 5,000 day bars of SH 600000 (dated on
// weekdays, as real bars are), 1,340 x 700
// offscreen into a QImage: the price and volume panes with the recording test
// overlay, and two indicator panes with a blank test drawer each. Five kinds
// of frame at two visible counts: an unchanged repaint, a mouse move of the
// cursor, a key move of the cursor, a data notice, and a one-bar scroll by
// the keys (alternately older and newer). The closing lines give each
// frame's time over the reference of its count, with both times.
// The visible counts are 130 and 4,990, the one nearest 5,000 the zoom keys
// reach (they step by 30 from 130); 4,990 still leaves bars to scroll to.
// The reference in the same run draws, per visible bar, the candle's body
// and two shadows and the volume bar (two rectangles and two lines) with
// bare QPainter calls into an image of the same size.
// Run by hand: QT_QPA_PLATFORM=offscreen build/bench/kline_paint_bench
// (20 repetitions of each in random order, the medians compared; a
// --benchmark_ option other than a filter replaces that).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "DVKChart.h"
#include "DVKDrawHolder.h"
#include "DVKDrawer.h"
#include "DVKQuan.h"
#include "DVSecurity.h"
#include "DVTradeTimeHolder.h"
#include "DVWPluginHolder.h"
#include "GlobalConfigHolder.h"
#include "KLineFixture.h"
#include "KLineFrames.h"
#include "KLineHolderSetup.h"
#include "QuoteTestSupport.h"
#include "RatioReporter.h"
#include "TestDrawerFolder.h"
#include "TestSupport.h"

namespace {

constexpr int WIDTH = 1340;
constexpr int HEIGHT = 700;
constexpr int BARS = 5000;
constexpr int ZOOM_STEP = 30;

struct KLineWorld
{
    KLineWorld()
    {
        namespace fs = std::filesystem;
        fs::permissions(dir.path(), fs::perms(0755));
        g_GlobalConfig.SetAppDir(QuoteTest::Wide(dir.path()));
        // Two copies of the blank drawer, so that each indicator pane embeds a widget of its own.
        KLineHolderSetup::InstallDrawers(dir.path(), "bench", "bench2");
        host.LoadAllPlugins();
        for (const DrawerKey& key : {overlay, indicators[0], indicators[1]}) {
            if (DrawerProbeState* state = TestDrawers::Probe(host.GetDrawer(key))) {
                state->keepData = false;
                state->minValue = state->maxValue = 10;
            }
        }
        g_GlobalConfig.SetTradeTimeHolder(&times);
        g_GlobalConfig.SetPluginHolder(&host);
        security = QuoteTest::MakeSecurity(QuoteTest::Info(SH, "600000", 1, L"浦发银行"));
        KLineFixture::Load(*security, KLineFixture::RepositoryBars(dir.path(), security->GetGeneralInfo(), BARS,
                                                                      KLineFixture::Dates::Calendar));
        security->SetKReady(true, DVSecurity::PERIOD_DAY);
        holder = KLineHolderSetup::ShownHolder(security.get(), QSize(WIDTH, HEIGHT), overlay, overlay, indicators[0],
                                               indicators[1]);
        widgetsEmbedded = holder->IndicatorPane(0)->PluginWidget() && holder->IndicatorPane(1)->PluginWidget();
    }
    ~KLineWorld()
    {
        host.UnloadAllPlugins();
        holder.reset();
        g_GlobalConfig.SetPluginHolder(nullptr);
        g_GlobalConfig.SetTradeTimeHolder(nullptr);
    }

    TestSupport::TempDir dir;
    DVWPluginHolder host;
    DVTradeTimeHolder times;
    const DrawerKey overlay{QStringLiteral("bench"), QString::fromUtf8("均线")};
    const DrawerKey indicators[2] = {{QStringLiteral("bench"), QString::fromUtf8("指标窗")},
                                     {QStringLiteral("bench2"), QString::fromUtf8("指标窗")}};
    std::shared_ptr<DVSecurity> security;
    std::unique_ptr<DVKDrawHolder> holder;
    bool widgetsEmbedded = false;
};

// Made on first use and let go in main: its widgets must go before the
// application object does.
std::unique_ptr<KLineWorld>& worldSlot()
{
    static std::unique_ptr<KLineWorld> w;
    return w;
}

KLineWorld& world()
{
    std::unique_ptr<KLineWorld>& w = worldSlot();
    if (!w)
        w = std::make_unique<KLineWorld>();
    return *w;
}

// The visible count of the run, or an error on the state.
bool prepare(benchmark::State& state, KLineWorld& w)
{
    if (!w.widgetsEmbedded) {
        state.SkipWithError("the indicator panes did not get their drawers' widgets");
        return false;
    }
    if (!KLineFrames::ShowNewest(*w.holder, static_cast<int>(state.range(0)))) {
        state.SkipWithError("the zoom keys do not reach this count");
        return false;
    }
    return true;
}

void BM_Repaint(benchmark::State& state)
{
    if (prepare(state, world()))
        KLineFrames::Repaint(state, *world().holder);
}

void BM_MouseMove(benchmark::State& state)
{
    if (prepare(state, world()))
        KLineFrames::MouseMove(state, *world().holder);
}

void BM_KeyCursor(benchmark::State& state)
{
    if (prepare(state, world()))
        KLineFrames::KeyCursor(state, *world().holder);
}

void BM_DataNotice(benchmark::State& state)
{
    if (prepare(state, world()))
        KLineFrames::DataNotice(state, *world().holder, *world().security);
}

void BM_ScrollOneBar(benchmark::State& state)
{
    if (prepare(state, world()))
        KLineFrames::ScrollOneBar(state, *world().holder);
}

void BM_Reference(benchmark::State& state)
{
    KLineFrames::Reference(state, WIDTH, HEIGHT, 0);
}

constexpr int FEW = 130;
constexpr int MANY = FEW + ZOOM_STEP * ((BARS - FEW) / ZOOM_STEP);  // 4,990

BENCHMARK(BM_Repaint)->Arg(FEW)->Arg(MANY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MouseMove)->Arg(FEW)->Arg(MANY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyCursor)->Arg(FEW)->Arg(MANY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataNotice)->Arg(FEW)->Arg(MANY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollOneBar)->Arg(FEW)->Arg(MANY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference)->Arg(FEW)->Arg(MANY)->Unit(benchmark::kMillisecond);

RatioReporter::Pairs pairs()
{
    RatioReporter::Pairs all;
    for (int n : {FEW, MANY}) {
        const std::string reference = "BM_Reference/" + std::to_string(n);
        for (const char* frame : {"BM_Repaint/", "BM_MouseMove/", "BM_KeyCursor/", "BM_DataNotice/", "BM_ScrollOneBar/"})
            all.emplace_back(frame + std::to_string(n), reference);
    }
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Repeated in random order, medians compared: on a shared machine the
    // frames (mostly memory) and the reference (mostly arithmetic) slow down
    // apart, and a run of each in turn compares two moments. An option of
    // the library's own other than a filter replaces these.
    std::vector<char*> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=20";
    static char interleaved[] = "--benchmark_enable_random_interleaving=true";
    static char minTime[] = "--benchmark_min_time=0.05";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    const auto ownOption = [](const char* a) {
        return std::strncmp(a, "--benchmark_", 12) == 0 && std::strncmp(a, "--benchmark_filter", 18) != 0;
    };
    if (std::none_of(argv + 1, argv + argc, ownOption))
        args.insert(args.begin() + 1, {repetitions, interleaved, minTime, aggregates});
    // The application keeps its own argc and argv: the library gets copies.
    int benchArgc = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&benchArgc, args.data());
    if (benchmark::ReportUnrecognizedArguments(benchArgc, args.data()))
        return 1;
    RatioReporter reporter(pairs(), RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    worldSlot().reset();
    return 0;
}
