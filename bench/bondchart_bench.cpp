// The bond chart page's paint over 300 and 1,000 bonds (each paint copies
// the list, reads every bond's quote and yields through the filter and draws
// its point), against filling the same image and drawing the same ellipses
// at places computed beforehand, in the same run. Prints the ratios.
// Run by hand: QT_QPA_PLATFORM=offscreen build/bench/bondchart_bench

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "DVBond.h"
#include "DVBondChartPage.h"
#include "DVBondFilterMeta.h"
#include "DVIGenInfoHolder.h"
#include "DVSecurityPool.h"
#include "FixedClock.h"
#include "RatioReporter.h"

namespace {

constexpr int WIDTH = 800;
constexpr int HEIGHT = 420;

// An info source backed by a map that World fills directly, so the two index builders have nothing
// to do. An unknown id returns false and leaves `out` as it was.
class BenchInfoHolder final : public DVIGenInfoHolder
{
public:
    bool GetGeneralInfo(const SecurityID_t& id, GeneralInfo& out) const override
    {
        const auto it = infos.find(id);
        if (it == infos.end())
            return false;
        out = it->second;
        return true;
    }
    void BuildIndex1() override {}
    void BuildIndex2() override {}
    std::map<SecurityID_t, GeneralInfo> infos;
};

// One complete chart page with its bonds, quotes and clock. The members are declared in order of
// dependence: the page points to the pool and the pool to the holder, so destruction in reverse
// order never leaves a user behind its source.
struct World
{
    explicit World(int count)
    {
        clock.Set(20240307, 10, 0);
        // The context receives the address of a member, so the destructor has to take it back.
        // Every World sets the same moment, so it makes no difference whose clock is installed.
        SecurityContext::SetClock(&clock);
        std::list<SecurityID_t> ids;
        for (int i = 0; i < count; ++i) {
            GeneralInfo info;
            info.market = static_cast<uint32_t>(i % 2 ? SH : SZ);
            info.kind = GOVBOND;
            info.code = std::to_string(100000 + i);
            info.name = L"测试债券" + std::to_wstring(i % 100);
            const SecurityID_t id(static_cast<int>(info.market), info.code);
            holder.infos[id] = info;
            ids.push_back(id);
        }
        pool = std::make_unique<DVSecurityPool>(&holder, nullptr, nullptr);
        for (const SecurityID_t& id : ids) {
            // The cast result is used directly, so the GOVBOND records stored above have to make
            // the pool return DVBond objects.
            auto* bond = dynamic_cast<DVBond*>(pool->GetSecurity(id));
            BondInfo_t record;
            record.status = BondInfo_t::STATUS_NORMAL;
            // Coupon and maturity share one remainder, so longer bonds pay more. Code 100007
            // leaves 17, giving a coupon of 3.7 and maturity "20420307". The range is 2.0 to 4.9
            // and 2025 to 2054, all after the clock's date.
            record.couponRate = 2 + (std::stoi(id.code) % 30) / 10.0;
            record.issueDate = L"20200101";
            record.maturityDate = std::to_wstring(2025 + std::stoi(id.code) % 30) + L"0307";
            bond->SetBondInfo(record);
            RTData_t q;
            q.market = id.market;
            q.code = id.code;
            // Code 100007 leaves 7, giving bid 997, ask 999 and last price 998. The previous close
            // equals the last price, so no bond shows a change.
            q.bidPrice = 990 + std::stoi(id.code) % 20;
            q.askPrice = q.bidPrice + 2;
            q.lastPrice = q.bidPrice + 1;
            q.block.stock.prevClose = q.lastPrice;
            q.block.stock.bid[0] = {q.bidPrice, 100};
            q.block.stock.ask[0] = {q.askPrice, 100};
            bond->UpdateRTData(q, 20240307);
        }
        page = std::make_unique<DVBondChartPage>(pool.get(), nullptr, nullptr);
        page->resize(WIDTH, HEIGHT);
        page->SetBlockList(ids);
        page->SetFilter(2);
        QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
        // Painting twice here leaves the work of the first paints outside the measured loops.
        page->render(&image);
        page->render(&image);
    }
    ~World()
    {
        // The page goes first, while the pool still exists. The filter is reached through a
        // function and is not owned here, so it must let go of its security before the pool is
        // destroyed after this body.
        page.reset();
        BondFilterByIndex(2)->SetSecurity(nullptr);
        SecurityContext::SetClock(nullptr);
    }

    TestSupport::FixedClock clock;
    BenchInfoHolder holder;
    std::unique_ptr<DVSecurityPool> pool;
    std::unique_ptr<DVBondChartPage> page;
};

// Worlds are kept by count, so the paint and its reference at 300 bonds use the same page, and
// neither times the building. The first call for a count finds a null pointer in the map and fills
// it.
World& world(int count)
{
    static std::map<int, std::unique_ptr<World>> worlds;
    auto& w = worlds[count];
    if (!w)
        w = std::make_unique<World>(count);
    return *w;
}

void BM_PaintPage(benchmark::State& state)
{
    World& w = world(static_cast<int>(state.range(0)));
    QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
    for (auto _ : state)
        w.page->render(&image);
    // The number of hit rectangles is also the number of ellipses the reference draws, so it shows
    // how much work both sides had.
    state.counters["points"] = static_cast<double>(w.page->HitRects().size());
}
BENCHMARK(BM_PaintPage)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ReferenceEllipses(benchmark::State& state)
{
    World& w = world(static_cast<int>(state.range(0)));
    // The centres are read once before the loop, leaving only the fill and the drawing in the
    // reference's time.
    std::vector<QPointF> centres;
    for (const auto& entry : w.page->HitRects())
        centres.push_back(entry.second.center());
    QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::black);
        // The painter lives for one iteration, so it has finished with the image before the next
        // fill.
        QPainter painter(&image);
        painter.setBrush(QBrush(QColor(200, 200, 0)));
        for (const QPointF& c : centres)
            painter.drawEllipse(c, 2.5, 2.5);
    }
}
BENCHMARK(BM_ReferenceEllipses)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // A platform that is already set is kept. This must come before QApplication, whose
    // constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"BM_PaintPage/300", "BM_ReferenceEllipses/300"}, {"BM_PaintPage/1000", "BM_ReferenceEllipses/1000"}}, RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
