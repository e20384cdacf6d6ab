// The quote list's cycle over 5,000 securities: every quote refreshed
// (UpdateRTData), the block re-ranked by UpRate (the block filler's sorter,
// after new quotes and for new members), the 64-row window installed in the
// stock page and its visible part painted at 1280 x 800 into a QImage.
// References in the same run: std::sort of (key, index) pairs of the same
// keys, and the same cell texts precomputed and drawn by bare
// QPainter::drawText. Prints the ratios at the end.
// Run by hand: QT_QPA_PLATFORM=offscreen build/bench/quotelist_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "DVBlockFiller_NS.h"
#include "DVBlockQuoteStock.h"
#include "DVIGenInfoHolder.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "QuoteListCells.h"
#include "RankListSorter.h"
#include "RatioReporter.h"

namespace {

constexpr int SECURITIES = 5000;
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 800;

class BenchInfoHolder final : public DVIGenInfoHolder
{
public:
    BenchInfoHolder()
    {
        for (int i = 0; i < SECURITIES; ++i) {
            GeneralInfo info;
            info.market = static_cast<uint32_t>(i % 2 ? SH : SZ);
            info.kind = 1;
            info.code = std::to_string(600000 + i);
            info.name = L"测试股票" + std::to_wstring(i % 100);
            info.volumeBase = 1000;
            const SecurityID_t id(static_cast<int>(info.market), info.code);
            m_infos[id] = info;
            ids.push_back(id);
        }
    }
    bool GetGeneralInfo(const SecurityID_t& id, GeneralInfo& out) const override
    {
        const auto it = m_infos.find(id);
        if (it == m_infos.end())
            return false;
        out = it->second;
        return true;
    }
    void BuildIndex1() override {}
    void BuildIndex2() override {}

    std::vector<SecurityID_t> ids;

private:
    std::map<SecurityID_t, GeneralInfo> m_infos;
};

struct World
{
    BenchInfoHolder info;
    DVSecurityPool pool{&info, nullptr, nullptr};
    std::vector<DVSecurity*> securities;
    std::unique_ptr<DVBlockQuoteStock> page;
    int round = 0;

    World()
    {
        for (const SecurityID_t& id : info.ids)
            securities.push_back(pool.GetSecurity(id));
        page = std::make_unique<DVBlockQuoteStock>(&pool, nullptr, nullptr);
        page->resize(WIDTH, HEIGHT);
        refresh();
    }
    void refresh()
    {
        ++round;
        for (std::size_t i = 0; i < securities.size(); ++i) {
            RTData_t rt;
            rt.market = info.ids[i].market;
            rt.code = info.ids[i].code;
            const double ref = 10 + static_cast<double>(i % 300) / 10;
            rt.lastPrice = ref * (1 + static_cast<double>((i * 7919 + static_cast<std::size_t>(round)) % 200) / 1000 - 0.1);
            rt.openPrice = ref;
            rt.highPrice = rt.lastPrice + 0.2;
            rt.lowPrice = ref - 0.3;
            rt.volume = 1000.0 * static_cast<double>(i + static_cast<std::size_t>(round));
            rt.time = 600;
            rt.block.stock.prevClose = ref;
            rt.block.stock.amount = rt.volume * 100 * ref;
            rt.block.stock.updateCounter = static_cast<uint16_t>(round);
            securities[i]->UpdateRTData(rt, 20240307);
        }
    }
    std::list<RankRow> rows() const
    {
        std::list<RankRow> out;
        for (std::size_t i = 0; i < securities.size(); ++i) {
            RankRow row;
            row.id = info.ids[i];
            securities[i]->GetRTData(row.rt);
            out.push_back(std::move(row));
        }
        return out;
    }
};

World& world()
{
    static World w;
    return w;
}

void BM_Refresh(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        w.refresh();
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

// The copies are made and let go with the clock stopped, here and in the
// reference: the figure is the sort's. Each copy is a new list, as the filler
// builds one for every sort: assigned over the last one, it would keep that
// one's nodes in their sorted, scattered order.
template <typename Sort>
void rerank(benchmark::State& state, Sort sort)
{
    World& w = world();
    const std::list<RankRow> rows = w.rows();
    std::list<RankRow> copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy.clear();
        copy = rows;
        state.ResumeTiming();
        sort(copy);
        benchmark::DoNotOptimize(copy.front().id);
    }
}

// A re-rank after new quotes, as the filler's sorter meets it: the same
// members as at its last sort.
void BM_RerankByUpRate(benchmark::State& state)
{
    RankListSorter sorter;
    std::list<RankRow> first = world().rows();
    sorter.Sort(first, 14, 1);
    rerank(state, [&sorter](std::list<RankRow>& rows) { sorter.Sort(rows, 14, 1); });
}
BENCHMARK(BM_RerankByUpRate)->Unit(benchmark::kMillisecond);

// The first sort of a block's members, which orders their ties as well.
void BM_RerankByUpRateNewMembers(benchmark::State& state)
{
    rerank(state, [](std::list<RankRow>& rows) { DVBlockFiller_NS::SortRows(rows, 14, 1); });
}
BENCHMARK(BM_RerankByUpRateNewMembers)->Unit(benchmark::kMillisecond);

void BM_ReferenceSort(benchmark::State& state)
{
    World& w = world();
    std::vector<std::pair<double, int>> keys;
    int i = 0;
    for (const RankRow& row : w.rows())
        keys.emplace_back(ChangePercent(row.rt), i++);
    std::vector<std::pair<double, int>> copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy = keys;
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        benchmark::DoNotOptimize(copy.front().second);
    }
}
BENCHMARK(BM_ReferenceSort)->Unit(benchmark::kMillisecond);

std::list<SecurityID_t> topWindow(World& w)
{
    std::list<RankRow> rows = w.rows();
    DVBlockFiller_NS::SortRows(rows, 14, 1);
    return DVBlockFiller_NS::CutPage(rows, 0, 64);
}

void BM_InstallAndPaint(benchmark::State& state)
{
    World& w = world();
    const std::list<SecurityID_t> window = topWindow(w);
    QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
    for (auto _ : state) {
        w.page->SetSecurityList(window);
        w.page->render(&image);
    }
}
BENCHMARK(BM_InstallAndPaint)->Unit(benchmark::kMillisecond);

void BM_ReferenceDrawText(benchmark::State& state)
{
    World& w = world();
    const std::list<SecurityID_t> window = topWindow(w);
    DVSecurityTreeView* view = w.page->ListView();
    w.page->SetSecurityList(window);
    const double h = view->RowHeight();
    const int rows = std::min<int>(static_cast<int>(window.size()), view->RowsPerPage());
    struct Text
    {
        QRectF box;
        QString text;
        QColor colour;
    };
    std::vector<Text> texts;
    for (int r = 0; r < rows; ++r) {
        DVSecurity* security = view->Row(r)->Security();
        if (!security)
            continue;
        const QuoteCellSource source = QuoteCellSource::Of(*security);
        for (const DVLineBase::Cell& cell : view->Row(r)->Layout())
            texts.push_back(Text{QRectF(cell.x, (r + 1) * h, cell.width, h),
                                 QuoteListCells::Text(source, cell.kind, r + 1, QStringLiteral("W")),
                                 QuoteListCells::UpDownColour(source, cell.kind)});
    }
    QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setFont(view->Row(0)->Font());
        for (const Text& t : texts) {
            painter.setPen(t.colour);
            painter.drawText(t.box, Qt::AlignRight | Qt::AlignVCenter, t.text);
        }
    }
    state.counters["cells"] = static_cast<double>(texts.size());
}
BENCHMARK(BM_ReferenceDrawText)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"BM_RerankByUpRate", "BM_ReferenceSort"},
                            {"BM_RerankByUpRateNewMembers", "BM_ReferenceSort"},
                            {"BM_InstallAndPaint", "BM_ReferenceDrawText"}},
                           RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
