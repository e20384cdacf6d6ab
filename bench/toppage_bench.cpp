// The stock top page built as the main window builds it, over the view
// fixture pool, offscreen: a real-time notification through the page to the
// finished paint of the shown child (time-share page, quote list, bond page)
// beside that child painted whole into an image, and a switch from the list to
// the time-share page and back beside hiding and showing two plain widgets.
// Prints the ratios (measured / reference) at the end.
// Run by hand: build/bench/toppage_bench

#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QWidget>

#include "DVSecurity.h"
#include "DVTSPPage.h"
#include "DVTopPageStock.h"
#include "RatioReporter.h"
#include "RecordingLoop.h"
#include "TopPageHarness.h"
#include "ViewFixturePool.h"

namespace {

const SecurityID_t STOCK(SH, "600000");
const SecurityID_t BOND(SH, "010107");

struct World
{
    ViewFixturePool fixture;
    std::unique_ptr<TopPageHarness> harness;

    World()
    {
        harness = std::make_unique<TopPageHarness>(TopPageHarness::FixtureParts(fixture));
        fixture.FillQuotes();
        harness->Window().resize(1024, 700);
        harness->Window().show();
        harness->Stock().SetBlockList(fixture.StockIds());
        QApplication::processEvents();
    }
};

World& world()
{
    static World w;
    return w;
}

// The stock page in the state: 1 time-share of 600000, 7 the list, 8 the bonds.
DVTopPageStock& pageIn(int state)
{
    DVTopPageStock& page = world().harness->Stock();
    page.SHSZQUOTE_SLOT();
    if (state == 1) {
        page.ShowSecurity(STOCK);
    } else if (state == 8) {
        page.ALLBOND_SLOT();
        page.SetBlockList({BOND});
    } else {
        page.SetBlockList(world().fixture.StockIds());
    }
    QApplication::processEvents();
    return page;
}

void BM_NotifyToPaint(benchmark::State& state)
{
    DVTopPageStock& page = pageIn(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        page.RTNotify_SLOT();
        QApplication::processEvents();  // what the notification left to update()
    }
    world().harness->Loop().Clear();
}
BENCHMARK(BM_NotifyToPaint)->Arg(1)->Arg(7)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_ChildPaint(benchmark::State& state)
{
    DVTopPageStock& page = pageIn(static_cast<int>(state.range(0)));
    // The child and everything in it, painted whole into an image.
    QWidget* child = page.PageOfState(page.State());
    QImage image(child->size(), QImage::Format_RGB32);
    for (auto _ : state)
        child->render(&image);
}
BENCHMARK(BM_ChildPaint)->Arg(1)->Arg(7)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_SwitchListTimeShareList(benchmark::State& state)
{
    DVTopPageBase& page = pageIn(7);
    for (auto _ : state) {
        page.SecuritySelected_SLOT(STOCK);
        QApplication::processEvents();
        page.TspEscape_SLOT();
        QApplication::processEvents();
    }
    world().harness->Loop().Clear();
}
BENCHMARK(BM_SwitchListTimeShareList)->Unit(benchmark::kMicrosecond);

void BM_SwitchPlainWidgets(benchmark::State& state)
{
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    auto* a = new QWidget(&host);
    auto* b = new QWidget(&host);
    for (QWidget* w : {a, b}) {
        w->setAutoFillBackground(true);
        layout->addWidget(w);
    }
    b->hide();
    host.resize(1024, 700);
    host.show();
    QApplication::processEvents();
    for (auto _ : state) {
        a->hide();
        b->show();
        QApplication::processEvents();
        b->hide();
        a->show();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_SwitchPlainWidgets)->Unit(benchmark::kMicrosecond);

const RatioReporter::Pairs PAIRS = {
    {"BM_NotifyToPaint/1", "BM_ChildPaint/1"},
    {"BM_NotifyToPaint/7", "BM_ChildPaint/7"},
    {"BM_NotifyToPaint/8", "BM_ChildPaint/8"},
    {"BM_SwitchListTimeShareList", "BM_SwitchPlainWidgets"},
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    if (qgetenv("DV_FIXTURES").isEmpty())
        qputenv("DV_FIXTURES", QByteArray(DV_SOURCE_FIXTURES));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(PAIRS, RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    world().harness.reset();
    return 0;
}
