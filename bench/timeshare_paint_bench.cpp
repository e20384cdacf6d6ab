// One live paint of the time-share chart: 240 points of SH 600000 with the
// test drawer as price and volume overlay, 800 x 460 into a QImage. The
// reference in the same run draws the same grid, time lines, labels, price
// and average lines and volume bars with bare QPainter calls from values
// computed beforehand. Prints the ratio of the two times. Then, at full
// width (1,920 x 700), a shown chart's full paint and its cursor move: a
// mouse move over the price area and the paint it asks for (the terminal's
// chart is in its live mode, where a move repaints nothing).
// Run by hand: QT_QPA_PLATFORM=offscreen build/bench/timeshare_paint_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "DVDrawerConfig.h"
#include "DVSecurity.h"
#include "DVTSPAQuantity.h"
#include "DVTradeTimeHolder.h"
#include "DVWPluginHolder.h"
#include "GlobalConfigHolder.h"
#include "QuoteTestSupport.h"
#include "QuoteViewStyles.h"
#include "RatioReporter.h"
#include "TestDrawerFolder.h"
#include "TestSupport.h"

namespace {

// Times one chart widget against bare painter calls and another against its own full repaint. A
// World, built the first time a benchmark asks for it, points the global configuration at its own
// members, loads the drawer plugin and gives two charts the same security: one stays hidden and is
// rendered into images, the other is shown and takes events. The reference benchmark reads its
// scale from the hidden chart, so both draw the same geometry. main creates the application before
// any benchmark runs and lets the World go before leaving.
constexpr int WIDTH = 800;
constexpr int HEIGHT = 460;
constexpr int POINTS = 240;
constexpr int WIDE = 1920;

struct World
{
    World()
    {
        // Replaces the folder's whole mode rather than adding bits: only the owner may write,
        // others may read and enter.
        std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
        g_GlobalConfig.SetAppDir(QuoteTest::Wide(dir.path()));
        // The application folder is set and the library put in place first, because LoadAllPlugins
        // looks for drawers at the moment it is called.
        TestDrawers::InstallDrawer("TSPPairDrawer", dir.path() + "/Plugin/bench/libTSPPairDrawer.so");
        host.LoadAllPlugins();
        const DrawerKey key{QStringLiteral("bench"), QStringLiteral("分时均价")};
        if (DrawerProbeState* state = TestDrawers::Probe(host.GetDrawer(key))) {
            state->keepData = false;
            state->minValue = state->maxValue = 10;
        }
        // The globals receive plain addresses of members, so they are valid only while this World
        // lives; the destructor sets them back to null.
        g_GlobalConfig.SetTradeTimeHolder(&times);
        g_GlobalConfig.SetPluginHolder(&host);
        g_GlobalConfig.SetDrawerConfig(&config);
        config.SetTSPDrawer(key, 0);
        config.SetTSPVolDrawer(key, 0);
        config.SetTSPDrawerShown(true, 0);
        config.SetTSPVolDrawerShown(true, 0);
        security = QuoteTest::MakeSecurity(QuoteTest::Info(SH, "600000", 1, L"浦发银行"));
        RTData_t record;
        record.market = SH;
        record.code = "600000";
        record.block.stock.prevClose = 10;
        security->SetRTData(record, 20240307);
        points = QuoteTest::MakePoints(10.0, POINTS, 3);
        security->SetTSPData(points);
        chart = std::make_unique<DVTSPAQuantity>(security.get(), nullptr);
        chart->resize(WIDTH, HEIGHT);
        chart->LoadDrawerSel(0);
        wide = std::make_unique<DVTSPAQuantity>(security.get(), nullptr);
        wide->resize(WIDE, HEIGHT);
        wide->LoadDrawerSel(0);
        // Unlike the other chart this one must be visible: Qt ignores repaint() on a hidden
        // widget. Running the event loop once gets the show events out of the way before anything
        // is timed.
        wide->show();
        QCoreApplication::processEvents();
    }
    // The charts go first, while the configuration and the loaded drawers they use still exist.
    // The globals are cleared next, and the plugins are unloaded last, when no chart is left to
    // call into them.
    ~World()
    {
        chart.reset();
        wide.reset();
        g_GlobalConfig.SetPluginHolder(nullptr);
        g_GlobalConfig.SetDrawerConfig(nullptr);
        g_GlobalConfig.SetTradeTimeHolder(nullptr);
        host.UnloadAllPlugins();
    }

    // Members are destroyed in reverse order, so the folder outlasts the plugin host, and the
    // security outlasts both charts, which were given only a raw pointer to it.
    TestSupport::TempDir dir;
    DVWPluginHolder host;
    DVDrawerConfig config;
    DVTradeTimeHolder times;
    std::shared_ptr<DVSecurity> security;
    std::list<TSPData_t> points;
    std::unique_ptr<DVTSPAQuantity> chart;
    std::unique_ptr<DVTSPAQuantity> wide;
};

// Made on first use and let go in main: its widgets must go before the
// application object does.
std::unique_ptr<World>& worldSlot()
{
    static std::unique_ptr<World> w;
    return w;
}

World& world()
{
    // A reference to the slot, not a copy, so that the new World is stored where main can release
    // it.
    std::unique_ptr<World>& w = worldSlot();
    if (!w)
        w = std::make_unique<World>();
    return *w;
}

void BM_ChartPaint(benchmark::State& state)
{
    World& w = world();
    QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
    for (auto _ : state)
        w.chart->render(&image);
}
BENCHMARK(BM_ChartPaint)->Unit(benchmark::kMillisecond);

void BM_ReferenceLines(benchmark::State& state)
{
    World& w = world();
    QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
    // One paint before the loop, so that LastScale() has a scale even when this benchmark is run
    // alone.
    w.chart->render(&image);
    const TSPChart::Scale s = w.chart->LastScale();
    const TSPChart::Layout layout(WIDTH, HEIGHT, POINTS);
    std::vector<QLineF> price, average, bars;
    const std::vector<TSPData_t> p(w.points.begin(), w.points.end());
    // Each segment joins a point to the next, so 240 points give 239 segments and the last index
    // read is 239.
    for (int i = 0; i + 1 < POINTS; ++i) {
        price.emplace_back(layout.X(i), s.PriceY(p[i].price), layout.X(i + 1), s.PriceY(p[i + 1].price));
        average.emplace_back(layout.X(i), s.PriceY(p[i].average), layout.X(i + 1), s.PriceY(p[i + 1].average));
    }
    for (int i = 0; i < POINTS; ++i)
        bars.emplace_back(layout.X(i), s.VolumeY(HEIGHT, p[i].volume), layout.X(i), HEIGHT - 20);
    std::vector<std::pair<QRectF, QString>> labels;
    for (int k = 0; k < ViewConstants::TSPGridRows; ++k) {
        // Each label box is 12 high and starts 6 above its grid row, which centres the text on the
        // line.
        labels.emplace_back(QRectF(0, layout.RowY(k) - 6, 60, 12), QStringLiteral("10.00"));
        labels.emplace_back(QRectF(WIDTH - 50, layout.RowY(k) - 6, 50, 12), QStringLiteral("1.00%"));
    }
    for (auto _ : state) {
        image.fill(Qt::black);
        // The painter is made and ended within each round, so its setup is part of the reference
        // time.
        QPainter painter(&image);
        painter.setPen(ViewConstants::TSPGridColour());
        for (int k = 0; k < TSPChart::Layout::GridLineCount(); ++k)
            painter.drawLine(QLineF(60, layout.RowY(k), WIDTH - 50, layout.RowY(k)));
        // Steps of 30 from 0 to 240 inclusive give nine lines; the last stands one position past
        // the final point, whose index is 239.
        for (int m = 0; m <= POINTS; m += 30)
            painter.drawLine(QLineF(layout.X(m), HEIGHT - 20, layout.X(m), 20));
        painter.setFont(ViewConstants::TSPLabelFont());
        for (const auto& label : labels)
            painter.drawText(label.first, Qt::AlignVCenter | Qt::AlignRight, label.second);
        painter.setFont(ViewConstants::TSPTitleFont());
        painter.drawText(QRect(60, 0, 100, 20), Qt::AlignBottom | Qt::AlignLeft, QStringLiteral("浦发银行"));
        painter.setPen(ViewConstants::VolumeColour());
        painter.drawLines(average.data(), static_cast<int>(average.size()));
        painter.drawLines(bars.data(), static_cast<int>(bars.size()));
        painter.setPen(ViewConstants::NeutralColour());
        painter.drawLines(price.data(), static_cast<int>(price.size()));
    }
}
BENCHMARK(BM_ReferenceLines)->Unit(benchmark::kMillisecond);

void BM_WideChartPaint(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        w.wide->repaint();
}
BENCHMARK(BM_WideChartPaint)->Unit(benchmark::kMillisecond);

void BM_WideCursorMove(benchmark::State& state)
{
    World& w = world();
    const QRect area = w.wide->PriceArea();
    int x = 0;
    for (auto _ : state) {
        // The cursor moves 7 pixels a round and wraps: with a width of 100 it goes 7, 14, up to
        // 98, then 5. The lower bound of 1 avoids a division by zero when the area is empty.
        x = (x + 7) % std::max(1, area.width());
        QMouseEvent move(QEvent::MouseMove, QPointF(area.left() + x, area.center().y()), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.wide.get(), &move);
        // A paint requested through update() is only queued, so the event loop must run inside the
        // timed part for the paint to count.
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_WideCursorMove)->Unit(benchmark::kMillisecond);

const RatioReporter::Pairs PAIRS = {{"BM_ChartPaint", "BM_ReferenceLines"},
                                    {"BM_WideCursorMove", "BM_WideChartPaint"}};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has taken its own flags out of argv; whatever remains is unknown and ends the run
    // before a World is built.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter(PAIRS, RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    worldSlot().reset();
    return 0;
}
