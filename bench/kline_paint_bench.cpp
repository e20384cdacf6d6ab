// Frames of the K-line holder over 5,000 day bars of SH 600000, 1,340 x 700
// offscreen into a QImage: the price and volume panes with the recording test
// overlay, and two indicator panes with a blank test drawer each. Three kinds
// of frame at two visible counts: an unchanged repaint, a mouse move of the
// cursor, and a one-bar scroll by the keys (alternately older and newer).
// The visible counts are 130 and 4,990, the one nearest 5,000 the zoom keys
// reach (they step by 30 from 130); 4,990 still leaves bars to scroll to.
// The reference in the same run draws, per visible bar, the candle's body
// and two shadows and the volume bar (two rectangles and two lines) with
// bare QPainter calls into an image of the same size.
// Run by hand: QT_QPA_PLATFORM=offscreen build/bench/kline_paint_bench

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "DVKChart.h"
#include "DVKDrawHolder.h"
#include "DVKDrawer.h"
#include "DVKQuan.h"
#include "DVSecurity.h"
#include "DVTradeTimeHolder.h"
#include "DVWPluginHolder.h"
#include "GlobalConfigHolder.h"
#include "KLineFixture.h"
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
        TestDrawers::InstallDrawer("KPairDrawer", dir.path() + "/Plugin/bench/libKPairDrawer.so");
        TestDrawers::InstallDrawer("KBlankDrawer", dir.path() + "/Plugin/bench/libKBlankDrawer.so");
        TestDrawers::InstallDrawer("KBlankDrawer", dir.path() + "/Plugin/bench2/libKBlankDrawer.so");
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
        KLineFixture::Load(*security, KLineFixture::RepositoryBars(dir.path(), security->GetGeneralInfo(), BARS));
        security->SetKReady(true, DVSecurity::PERIOD_DAY);
        holder = std::make_unique<DVKDrawHolder>(nullptr, nullptr);
        holder->resize(WIDTH, HEIGHT);
        holder->show();
        holder->SetSecurity(security.get());
        holder->SetIndicatorCount(2);
        holder->PricePane()->SetDrawerKey(overlay);
        holder->PricePane()->SetDrawerShown(true);
        holder->VolumePane()->SetDrawerKey(overlay);
        holder->VolumePane()->SetDrawerShown(true);
        holder->IndicatorPane(0)->SetDrawerKey(indicators[0]);
        holder->IndicatorPane(1)->SetDrawerKey(indicators[1]);
        widgetsEmbedded = holder->IndicatorPane(0)->PluginWidget() && holder->IndicatorPane(1)->PluginWidget();
    }
    ~KLineWorld()
    {
        host.UnloadAllPlugins();
        holder.reset();
        g_GlobalConfig.SetPluginHolder(nullptr);
        g_GlobalConfig.SetTradeTimeHolder(nullptr);
    }

    void press(int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(holder.get(), &event);
    }
    // The newest `count` bars, the cursor hidden; false when the keys do not reach that count.
    bool showNewest(int count)
    {
        press(Qt::Key_Escape);
        holder->ResetShow();
        while (holder->Navigation().count < count)
            press(Qt::Key_Down);
        return holder->Navigation().count == count;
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

KLineWorld& world()
{
    static KLineWorld w;
    return w;
}

// The visible count of the run, or an error on the state.
bool prepare(benchmark::State& state, KLineWorld& w)
{
    if (!w.widgetsEmbedded) {
        state.SkipWithError("the indicator panes did not get their drawers' widgets");
        return false;
    }
    if (!w.showNewest(static_cast<int>(state.range(0)))) {
        state.SkipWithError("the zoom keys do not reach this count");
        return false;
    }
    return true;
}

void BM_Repaint(benchmark::State& state)
{
    KLineWorld& w = world();
    if (!prepare(state, w))
        return;
    QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
    for (auto _ : state)
        w.holder->render(&image);
}

void BM_MouseMove(benchmark::State& state)
{
    KLineWorld& w = world();
    if (!prepare(state, w))
        return;
    DVKChart* price = w.holder->PricePane();
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(400, 100), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(price, &click);
    QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
    int x = 0;
    for (auto _ : state) {
        x = (x + 7) % 1200;
        QMouseEvent move(QEvent::MouseMove, QPointF(50 + x, 60 + x % 200), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(price, &move);
        w.holder->render(&image);
    }
    QCoreApplication::sendEvent(price, &click);  // hides the cursor again
}

void BM_ScrollOneBar(benchmark::State& state)
{
    KLineWorld& w = world();
    if (!prepare(state, w))
        return;
    w.press(Qt::Key_Left);  // the key cursor on the newest bar
    w.press(Qt::Key_Home);  // then on the oldest visible one
    QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
    bool older = true;
    for (auto _ : state) {
        if (older) {
            w.press(Qt::Key_Left);  // at the leftmost bar: one bar older
        } else {
            w.press(Qt::Key_End);
            w.press(Qt::Key_Right);  // at the rightmost bar: one bar newer
            w.press(Qt::Key_Home);
        }
        older = !older;
        w.holder->render(&image);
    }
    w.press(Qt::Key_Escape);
}

// What a frame draws at the least: the visible candles (body and two
// shadows) and volume bars, from geometry computed beforehand.
void BM_Reference(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const double step = static_cast<double>(WIDTH - 40) / count;
    const int priceHeight = 2 * HEIGHT / 5;
    const int volumeTop = priceHeight + 1;
    const int volumeHeight = HEIGHT / 5;
    std::vector<QRectF> bodies, volumes;
    std::vector<QLineF> shadows;
    for (int i = 0; i < count; ++i) {
        const double x = i * step;
        const double top = 40 + (i % 7) * 25;
        bodies.emplace_back(x + 0.2 * step, top, 0.6 * step, 20);
        shadows.emplace_back(x + 0.5 * step, top - 10, x + 0.5 * step, top);
        shadows.emplace_back(x + 0.5 * step, top + 20, x + 0.5 * step, top + 30);
        const double reach = volumeTop + volumeHeight - (50 + (i % 11) * 5) * 1.5;
        volumes.emplace_back(QPointF(x + 0.2 * step, reach), QPointF(x + 0.8 * step, volumeTop + volumeHeight));
    }
    const QColor rising(255, 0, 0);
    const QColor falling(0, 255, 255);
    QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::black);
        QPainter painter(&image);
        for (int i = 0; i < count; ++i) {
            const bool falls = KLineFixture::FallsAt(i);
            const QColor& colour = falls ? falling : rising;
            painter.setPen(colour);
            painter.setBrush(falls ? QBrush(colour, Qt::SolidPattern) : QBrush(Qt::NoBrush));
            painter.drawRect(bodies[static_cast<size_t>(i)]);
            painter.drawLine(shadows[static_cast<size_t>(2 * i)]);
            painter.drawLine(shadows[static_cast<size_t>(2 * i + 1)]);
            painter.setBrush(QBrush(colour, Qt::SolidPattern));
            painter.drawRect(volumes[static_cast<size_t>(i)]);
        }
    }
}

constexpr int FEW = 130;
constexpr int MANY = FEW + ZOOM_STEP * ((BARS - FEW) / ZOOM_STEP);  // 4,990

BENCHMARK(BM_Repaint)->Arg(FEW)->Arg(MANY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MouseMove)->Arg(FEW)->Arg(MANY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollOneBar)->Arg(FEW)->Arg(MANY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference)->Arg(FEW)->Arg(MANY)->Unit(benchmark::kMillisecond);

RatioReporter::Pairs pairs()
{
    RatioReporter::Pairs all;
    for (int n : {FEW, MANY}) {
        const std::string reference = "BM_Reference/" + std::to_string(n);
        for (const char* frame : {"BM_Repaint/", "BM_MouseMove/", "BM_ScrollOneBar/"})
            all.emplace_back(frame + std::to_string(n), reference);
    }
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
    return 0;
}
