// Frames of the K-line holder over 5,000 day bars of SH 600000, 1,340 x 700
// offscreen into a QImage, with the shipped moving-average drawers: Priceavg
// with ten lines (periods 5 to 250) on the price pane, Volumeavg with five on
// the volume pane, and two indicator panes with a blank test drawer each.
// Three kinds of frame at two visible counts (130 and 4,990): an unchanged
// repaint, a mouse move and a one-bar scroll. The reference in the same run
// draws, per visible bar, the candle (body, two shadows), the volume bar and
// one segment of each of the fifteen lines with bare QPainter calls.
// Calculate alone (ten lines over 5,000 bars that changed) is set beside a
// prefix-sum loop computing the same ten averages in O(n) each.
// Run by hand: QT_QPA_PLATFORM=offscreen build/bench/kline_ma_bench

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "AvgLineFile.h"
#include "DVKChart.h"
#include "DVKDrawHolder.h"
#include "DVKDrawer.h"
#include "DVKQuan.h"
#include "DVSecurity.h"
#include "DVTradeTimeHolder.h"
#include "DVWPluginHolder.h"
#include "DrawerLookup.h"
#include "GlobalConfigHolder.h"
#include "KLineFixture.h"
#include "KLineFrames.h"
#include "KLineHolderSetup.h"
#include "MAShippedFolder.h"
#include "QuoteTestSupport.h"
#include "RatioReporter.h"
#include "TestDrawerFolder.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int WIDTH = 1340;
constexpr int HEIGHT = 700;
constexpr int BARS = 5000;
constexpr int ZOOM_STEP = 30;
const std::vector<int> PRICE_PERIODS = {5, 10, 20, 30, 60, 90, 120, 150, 200, 250};
const std::vector<int> VOLUME_PERIODS = {5, 10, 20, 60, 250};

void writeLines(const fs::path& file, const std::vector<int>& periods)
{
    std::vector<AvgLine> lines;
    for (std::size_t i = 0; i < periods.size(); ++i) {
        AvgLine line;
        line.days = periods[i];
        line.color = QColor::fromHsv(static_cast<int>(i) * 36, 255, 255);
        line.name = QStringLiteral("MA%1").arg(periods[i]);
        lines.push_back(line);
    }
    AvgLineFile::Write(QString::fromStdString(file.string()), lines.data(), lines.size());
}

struct MAWorld
{
    MAWorld()
    {
        g_GlobalConfig.SetAppDir(QuoteTest::Wide(dir.path()));
        const fs::path settings = MATest::InstallShipped(dir.path());
        writeLines(settings / "Priceavg.cfg", PRICE_PERIODS);
        writeLines(settings / "Volumeavg.cfg", VOLUME_PERIODS);
        TestDrawers::InstallDrawer("KBlankDrawer", dir.path() + "/Plugin/bench/libKBlankDrawer.so");
        TestDrawers::InstallDrawer("KBlankDrawer", dir.path() + "/Plugin/bench2/libKBlankDrawer.so");
        host.LoadAllPlugins();
        g_GlobalConfig.SetTradeTimeHolder(&times);
        g_GlobalConfig.SetPluginHolder(&host);
        security = QuoteTest::MakeSecurity(QuoteTest::Info(SH, "600000", 1, L"浦发银行"));
        KLineFixture::Load(*security, KLineFixture::RepositoryBars(dir.path(), security->GetGeneralInfo(), BARS,
                                                                      KLineFixture::Dates::Calendar));
        security->SetKReady(true, DVSecurity::PERIOD_DAY);
        holder = KLineHolderSetup::ShownHolder(security.get(), QSize(WIDTH, HEIGHT), price, volume, indicators[0],
                                               indicators[1]);
        ready = host.GetDrawer(price) && host.GetDrawer(volume) && holder->IndicatorPane(0)->PluginWidget()
                && holder->IndicatorPane(1)->PluginWidget();
    }
    ~MAWorld()
    {
        host.UnloadAllPlugins();
        holder.reset();
        g_GlobalConfig.SetPluginHolder(nullptr);
        g_GlobalConfig.SetTradeTimeHolder(nullptr);
    }

    TestSupport::TempDir dir;
    DVWPluginHolder host;
    DVTradeTimeHolder times;
    const DrawerKey price{QString::fromUtf8("均线"), QString::fromUtf8("价格均线")};
    const DrawerKey volume{QString::fromUtf8("均线"), QString::fromUtf8("成交量均线")};
    const DrawerKey indicators[2] = {{QStringLiteral("bench"), QString::fromUtf8("指标窗")},
                                     {QStringLiteral("bench2"), QString::fromUtf8("指标窗")}};
    std::shared_ptr<DVSecurity> security;
    std::unique_ptr<DVKDrawHolder> holder;
    bool ready = false;
};

// Made on first use and let go in main: its widgets must go before the
// application object does.
std::unique_ptr<MAWorld>& worldSlot()
{
    static std::unique_ptr<MAWorld> w;
    return w;
}

MAWorld& world()
{
    std::unique_ptr<MAWorld>& w = worldSlot();
    if (!w)
        w = std::make_unique<MAWorld>();
    return *w;
}

bool prepare(benchmark::State& state, MAWorld& w)
{
    if (!w.ready) {
        state.SkipWithError("the drawers did not load");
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

void BM_ScrollOneBar(benchmark::State& state)
{
    if (prepare(state, world()))
        KLineFrames::ScrollOneBar(state, *world().holder);
}

// Fifteen line segments per bar beside the candles and volume bars.
void BM_Reference(benchmark::State& state)
{
    KLineFrames::Reference(state, WIDTH, HEIGHT, static_cast<int>(PRICE_PERIODS.size() + VOLUME_PERIODS.size()));
}

// Two bar sets that differ in the newest bar, so every call recomputes.
struct CalculateInput
{
    CalculateInput()
    {
        MAWorld& w = world();
        const std::vector<DayData_t>* days = w.security->LockKData(DVSecurity::PERIOD_DAY);
        a = MakeKDrawerBars(*days, 1);
        w.security->UnlockKData(DVSecurity::PERIOD_DAY);
        b = a;
        b[0].close += 0.01;
        b[0].volume += 1;
    }
    std::vector<KDrawerBar> a, b;
};

void BM_Calculate(benchmark::State& state)
{
    MAWorld& w = world();
    auto* drawer = qobject_cast<IKDrawer*>(w.host.GetDrawer(w.price));
    if (!drawer) {
        state.SkipWithError("Priceavg did not load");
        return;
    }
    static const CalculateInput input;
    bool flip = false;
    for (auto _ : state) {
        drawer->Calculate(flip ? &input.b : &input.a, 129, 0, 2);
        flip = !flip;
    }
}

// The same ten averages by prefix sums: O(n) per line.
void BM_CalculateReference(benchmark::State& state)
{
    static const CalculateInput input;
    std::vector<double> prefix(input.a.size() + 1);
    std::vector<std::vector<double>> values(PRICE_PERIODS.size(), std::vector<double>(input.a.size()));
    bool flip = false;
    for (auto _ : state) {
        const std::vector<KDrawerBar>& bars = flip ? input.b : input.a;
        flip = !flip;
        const std::size_t n = bars.size();
        prefix[n] = 0;
        for (std::size_t j = n; j-- > 0;)
            prefix[j] = prefix[j + 1] + bars[j].close;
        for (std::size_t l = 0; l < PRICE_PERIODS.size(); ++l) {
            const std::size_t p = static_cast<std::size_t>(PRICE_PERIODS[l]);
            std::vector<double>& v = values[l];
            for (std::size_t j = 0; j < n; ++j)
                v[j] = j + p <= n ? (prefix[j] - prefix[j + p]) / static_cast<double>(p) : 0;
        }
        benchmark::DoNotOptimize(values.data());
    }
}

constexpr int FEW = 130;
constexpr int MANY = FEW + ZOOM_STEP * ((BARS - FEW) / ZOOM_STEP);  // 4,990

BENCHMARK(BM_Repaint)->Arg(FEW)->Arg(MANY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MouseMove)->Arg(FEW)->Arg(MANY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollOneBar)->Arg(FEW)->Arg(MANY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference)->Arg(FEW)->Arg(MANY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Calculate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculateReference)->Unit(benchmark::kMillisecond);

RatioReporter::Pairs pairs()
{
    RatioReporter::Pairs all;
    for (int n : {FEW, MANY}) {
        const std::string reference = "BM_Reference/" + std::to_string(n);
        for (const char* frame : {"BM_Repaint/", "BM_MouseMove/", "BM_ScrollOneBar/"})
            all.emplace_back(frame + std::to_string(n), reference);
    }
    all.emplace_back("BM_Calculate", "BM_CalculateReference");
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter(pairs(), RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    worldSlot().reset();
    return 0;
}
