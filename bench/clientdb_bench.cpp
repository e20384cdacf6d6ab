// The client-database link over a 10,000 x 100 sheet, each beside a reference
// of the same work done bare: a fetch through the loop against a raw loopback
// read of the same reply, RebuildOffsets against a plain scan of the same
// texts, and FreshView_SLOT against a QAbstractTableModel over the same copy.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QApplication>

#include "ClientDBReplies.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVAIExcelView.h"
#include "DVClientDBMLoop.h"
#include "FormServiceFixture.h"
#include "LoopbackRead.h"
#include "RatioReporter.h"

namespace {

// One shared Bench holds a form service, the request loop and the sheet that the loop fills. Its
// constructor does the first fetch, and the offset, scan and view benchmarks then work on that
// loaded sheet without asking the service again. Code that touches the cells directly does so
// between LockCells and UnlockCells and copies out what it needs later. Each benchmark gets the
// shared object before its timed loop, so the setup is not measured.
constexpr int ROWS = 10000;
constexpr int COLUMNS = 100;

struct Bench
{
    // The order matters: the sheet is added before the service starts, the port is asked for only
    // after the start, and the loop has to know that port before its first request.
    Bench()
    {
        TestSupport::FormServiceFixture::Cells cells(ROWS, std::vector<std::wstring>(COLUMNS));
        // Each text is the cell's running number, and every eighth column adds two non-ASCII
        // characters: row 2, column 8 holds "208行情", column 9 holds "209". That makes 13 of the
        // 100 columns mixed text.
        for (int r = 0; r < ROWS; ++r)
            for (int c = 0; c < COLUMNS; ++c)
                cells[r][c] = std::to_wstring(r * COLUMNS + c) + (c % 8 == 0 ? L"行情" : L"");
        service.AddSheet(L"行情表", L"大表", cells);
        service.AllowGoodRepliesForBenchmark();
        service.Start(0);
        loop.TEST_SetServicePort(service.Port());
        loop.ContentRequest("127.0.0.1", L"行情表", L"大表");
    }
    TestSupport::FormServiceFixture service;
    ClientDBTree tree{1};
    std::unique_ptr<ClientDBSheet> sheet = std::make_unique<ClientDBSheet>();
    // Takes pointers to the tree and the sheet, so it is declared after them and destroyed before
    // them.
    DVClientDBMLoop loop{&tree, sheet.get(), nullptr};
};

// Built on the first call and kept until the program exits, so the benchmarks share one service
// and one loaded sheet.
Bench& bench()
{
    static Bench b;
    return b;
}

void BM_FetchThroughLoop(benchmark::State& state)
{
    Bench& b = bench();
    for (auto _ : state)
        if (!b.loop.ContentRequest("127.0.0.1", L"行情表", L"大表"))
            state.SkipWithError("fetch failed");
}
BENCHMARK(BM_FetchThroughLoop)->Unit(benchmark::kMillisecond);

// The same request and reply bytes over a bare socket into one buffer.
void BM_RawLoopbackRead(benchmark::State& state)
{
    // The request and the 64 MiB buffer are made once, before the loop, so neither building nor
    // allocating them counts as reading.
    Bench& b = bench();
    std::string request;
    ClientDBReplies::ContentRequest(L"行情表", L"大表", request);
    std::vector<char> reply(64u << 20);
    for (auto _ : state) {
        ReadReplyOverLoopback(b.service.Port(), request, reply);
        benchmark::DoNotOptimize(reply.data());
    }
}
BENCHMARK(BM_RawLoopbackRead)->Unit(benchmark::kMillisecond);

void BM_RebuildOffsets(benchmark::State& state)
{
    Bench& b = bench();
    for (auto _ : state)
        benchmark::DoNotOptimize(b.sheet->RebuildOffsets());
}
BENCHMARK(BM_RebuildOffsets)->Unit(benchmark::kMillisecond);

// Positions of the same NUL-ended texts, one plain scan.
void BM_PlainScan(benchmark::State& state)
{
    Bench& b = bench();
    std::wstring database;
    std::wstring name;
    const SheetContent& content = b.sheet->LockCells(database, name);
    // Copies the whole text area while the lock is held, so the timed scan needs no lock and the
    // copy is not part of its time.
    const std::u16string texts(content.text, static_cast<std::size_t>(content.capacity));
    b.sheet->UnlockCells();
    std::vector<int32_t> offsets(ROWS * COLUMNS);
    for (auto _ : state) {
        int32_t position = 0;
        for (int32_t& offset : offsets) {
            // With the texts "0行情" and "1" first, the offsets run 0, 4, 6: each text's length plus
            // one for its NUL. The inner loop has no bound of its own, so the area must hold at
            // least ROWS * COLUMNS ended texts.
            offset = position;
            while (texts[static_cast<std::size_t>(position)] != u'\0')
                ++position;
            ++position;
        }
        benchmark::DoNotOptimize(offsets.data());
    }
}
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond);

void BM_FreshView(benchmark::State& state)
{
    Bench& b = bench();
    // Made once outside the loop, so only the refresh is timed and not the building of the widget.
    DVAIExcelView view(b.sheet.get());
    for (auto _ : state)
        view.FreshView_SLOT();
}
BENCHMARK(BM_FreshView)->Unit(benchmark::kMillisecond)->Iterations(3);

// A read-only table over texts stored row after row. The vector must hold rows * columns entries,
// since data() indexes it without a check.
class CopiedSheetModel final : public QAbstractTableModel
{
public:
    // Taken by value and moved in, so handing over a million strings does not copy them again.
    CopiedSheetModel(std::vector<QString> texts, int rows, int columns)
        : m_texts(std::move(texts)), m_rows(rows), m_columns(columns)
    {
    }
    int rowCount(const QModelIndex& = QModelIndex()) const override { return m_rows; }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return m_columns; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // For other roles, such as font or alignment, an invalid QVariant leaves the view to its
        // defaults.
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return QVariant();
        // With 100 columns, row 2, column 5 is entry 205.
        return m_texts[static_cast<std::size_t>(index.row() * m_columns + index.column())];
    }

private:
    std::vector<QString> m_texts;
    int m_rows;
    int m_columns;
};

// The same copy under the reader lock, shown through a bare table model.
void BM_TableModelOverCopy(benchmark::State& state)
{
    Bench& b = bench();
    QTableView view;
    for (auto _ : state) {
        std::wstring database;
        std::wstring name;
        const SheetContent& content = b.sheet->LockCells(database, name);
        std::vector<QString> texts;
        texts.reserve(static_cast<std::size_t>(content.rows) * static_cast<std::size_t>(content.columns));
        for (int r = 0; r < content.rows; ++r)
            for (int c = 0; c < content.columns; ++c)
                texts.push_back(QString::fromUtf16(content.Cell(r, c)));
        // The content reference may be used only under the lock, so the sizes are taken out before
        // it is released.
        const int rows = content.rows;
        const int columns = content.columns;
        b.sheet->UnlockCells();
        auto* model = new CopiedSheetModel(std::move(texts), rows, columns);
        // A view does not own its model, so the old one is deleted here, and only after the
        // switch, so the view never points at a deleted model. In the first round it is null and
        // the delete does nothing.
        QAbstractItemModel* old = view.model();
        view.setModel(model);
        delete old;
    }
}
BENCHMARK(BM_TableModelOverCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Qt reads this variable when the QApplication is made, so it is set before that. A platform
    // chosen by the caller is kept; otherwise no display is needed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"BM_FetchThroughLoop", "BM_RawLoopbackRead"},
                            {"BM_RebuildOffsets", "BM_PlainScan"},
                            {"BM_FreshView", "BM_TableModelOverCopy"}},
                           RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
