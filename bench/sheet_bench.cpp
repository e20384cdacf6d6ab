// The worksheet side over our spreadsheet model, each beside a memcpy of the
// same texts: a content answer (GetContent) and a rewrite of a local copy
// (SynDB: as the last one left it, and with one cell typed over) of
// 1,000 x 50 and 10,000 x 100 sheets, in cells per second. Then a refresh
// pass over 1, 5 and 20 synchronised sheets through the master loop, the time
// the spreadsheet's application thread is held (its freeze), with the copies
// as the last pass left them and with a cell of each typed over, beside a
// plain socket client reading the same replies from the same service. Last,
// adding 2,000 and 20,000 workbooks and the shutdown, beside building their
// data.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "ClientDBReplies.h"
#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVClientDBMLoop.h"
#include "DVSheet_ExcelOperator.h"
#include "DVSheet_MMLoop.h"
#include "DVSheet_SynDBMLoop.h"
#include "FormServiceFixture.h"
#include "LocalCopyName.h"
#include "LoopbackRead.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RatioReporter.h"
#include "RecordingLoop.h"
#include "RelaySharedBlock.h"
#include "SegmentLock.h"
#include "SharedCellTable.h"
#include "SheetModel.h"

namespace {

using namespace sheetapp;

constexpr uint32_t PID = 9191;

struct FreeMemory
{
    void operator()(void* p) const { std::free(p); }
};

// Short texts, so 10,000 x 100 of them fit the channel's text area.
std::wstring cellText(int r, int c) { return std::to_wstring((r * 7 + c) % 100) + (c % 8 == 0 ? L"行" : L""); }

struct Sheet
{
    Sheet(int rows, int columns) : rows(rows), columns(columns)
    {
        block()->dataCapacity = RelaySharedBlock::DATA_CAPACITY;
        app = CreateApplication();
        Ref<Workbook> book = app->GetWorkbooks().value->Add().value;
        Ref<Range> cells = QueryAs<Worksheet>(book->GetWorksheets().value->Item(1).value.get(), InterfaceId::Worksheet)
                               ->GetCells()
                               .value;
        auto* source = static_cast<RelaySharedBlock*>(fetchedBlock.get());
        source->dataCapacity = RelaySharedBlock::DATA_CAPACITY;
        SharedCellTable writer(*source);
        writer.Prepare();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const std::wstring text = cellText(r, c);
                cells->SetItem(r + 1, c + 1, Variant::FromText(text));
                const QString units = QString::fromStdWString(text);
                writer.PutCell(r, c, std::u16string_view(reinterpret_cast<const char16_t*>(units.utf16()), units.size()));
                texts += std::u16string(reinterpret_cast<const char16_t*>(units.utf16()), units.size()) + u'\0';
            }
        writer.SetCounts(rows, columns);
        workbook = book->Name().value;
        sheet->LockForWrite();
        sheet->SetNames("127.0.0.1", L"远程.dvbook", L"表");
        sheet->UnlockWrite();
        sheet->CopyFrom(L"远程.dvbook", L"表", *source);
        master.Start();
        op = std::make_unique<DVSheet_ExcelOperator>(&master, app.get(), sheet.get(), [this] { return block(); },
                                                     dir.path().toStdString());
        op->TEST_SetProcessId(PID);
        SegmentLock::Take(block()->lock, PID, 1, 0);
        op->CreateWorkbooks("127.0.0.1", L"远程.dvbook");
    }
    RelaySharedBlock* block() { return static_cast<RelaySharedBlock*>(segment.get()); }

    int rows, columns;
    QTemporaryDir dir;
    std::unique_ptr<void, FreeMemory> segment{std::calloc(1, RELAY_SEGMENT_BYTES)};
    std::unique_ptr<void, FreeMemory> fetchedBlock{std::calloc(1, RELAY_SEGMENT_BYTES)};
    Ref<Application> app;
    std::wstring workbook;
    std::u16string texts;
    std::unique_ptr<ClientDBSheet> sheet = std::make_unique<ClientDBSheet>();
    RecordingLoop master;
    std::unique_ptr<DVSheet_ExcelOperator> op;
};

Sheet& sheetOf(const benchmark::State& state)
{
    static std::map<std::pair<int, int>, std::unique_ptr<Sheet>> sheets;
    auto& made = sheets[{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))}];
    if (!made)
        made = std::make_unique<Sheet>(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    return *made;
}

void BM_GetContent(benchmark::State& state)
{
    Sheet& s = sheetOf(state);
    const ClientDBRequest request{s.workbook, L"Sheet1", "TRANSMIT_MASTER"};
    for (auto _ : state) {
        s.op->GetContent(request, s.block()->lock.changes.load());
        s.master.Clear();
    }
    state.SetItemsProcessed(state.iterations() * s.rows * s.columns);
}

void BM_SynDB(benchmark::State& state)
{
    Sheet& s = sheetOf(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.op->SynDB());
    state.SetItemsProcessed(state.iterations() * s.rows * s.columns);
}

// A cell of the copy typed over first (outside the timing): every cell is
// compared and that one written back.
void BM_SynDBTouched(benchmark::State& state)
{
    Sheet& s = sheetOf(state);
    std::wstring local;
    std::string error;
    Ref<Workbook> book = LocalCopyName::Compose(L"远程.dvbook", "127.0.0.1", &local, &error)
                             ? s.app->GetWorkbooks().value->ItemByName(local).value
                             : Ref<Workbook>();
    Ref<Worksheet> sheet = book ? QueryAs<Worksheet>(book->GetWorksheets().value->ItemByName(L"表").value.get(),
                                                     InterfaceId::Worksheet)
                                : Ref<Worksheet>();
    if (!sheet) {
        state.SkipWithError("no local copy");
        return;
    }
    Ref<Range> cells = sheet->GetCells().value;
    s.op->SynDB();  // the copy filled, before any is timed
    for (auto _ : state) {
        state.PauseTiming();
        cells->SetItem(1, 1, Variant::FromText(L"typed"));
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.op->SynDB());
    }
    state.SetItemsProcessed(state.iterations() * s.rows * s.columns);
}

void BM_MemcpyTexts(benchmark::State& state)
{
    Sheet& s = sheetOf(state);
    std::vector<char16_t> area(s.texts.size());
    for (auto _ : state) {
        std::memcpy(area.data(), s.texts.data(), s.texts.size() * sizeof(char16_t));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * s.rows * s.columns);
}

void sizes(benchmark::internal::Benchmark* b) { b->Args({1000, 50})->Args({10000, 100})->Unit(benchmark::kMillisecond); }

BENCHMARK(BM_GetContent)->Apply(sizes);
BENCHMARK(BM_SynDB)->Apply(sizes);
BENCHMARK(BM_SynDBTouched)->Apply(sizes);
BENCHMARK(BM_MemcpyTexts)->Apply(sizes);

// The form service of the refresh benchmarks: 20 sheets of a quote table.
constexpr int PASS_ROWS = 200;
constexpr int PASS_COLUMNS = 20;
constexpr int PASS_SHEETS = 20;
const std::wstring PASS_BOOK = L"行情表.dvbook";

std::wstring passSheetName(int i) { return L"行情" + std::to_wstring(i); }

TestSupport::FormServiceFixture& passService()
{
    static TestSupport::FormServiceFixture service;
    if (service.Port() == 0) {
        TestSupport::FormServiceFixture::Cells cells(PASS_ROWS, std::vector<std::wstring>(PASS_COLUMNS));
        for (int i = 0; i < PASS_SHEETS; ++i) {
            for (int r = 0; r < PASS_ROWS; ++r)
                for (int c = 0; c < PASS_COLUMNS; ++c)
                    cells[r][c] = cellText(r + i, c);
            service.AddSheet(PASS_BOOK, passSheetName(i), cells);
        }
        service.AllowGoodRepliesForBenchmark();
        service.Start(0);
    }
    return service;
}

// The add-in's loops with `entries` sheets synchronised as the dialog does it.
struct Synchronised
{
    explicit Synchronised(int entries) : entries(entries)
    {
        app = CreateApplication();
        loop = std::make_unique<DVSheet_MMLoop>(app.get(), &tree, sheet.get(), dir.path().toStdString());
        loop->TEST_ClientDB().TEST_SetServicePort(passService().Port());
        loop->Start();
        for (int i = 0; i < entries; ++i) {
            const auto request = [&] {
                ClientDBRequest* r = PayloadPool<ClientDBRequest>().Acquire();
                *r = {PASS_BOOK, passSheetName(i), "127.0.0.1"};
                return r;
            };
            sheet->LockRequest();
            ok = ok && loop->SendMessage(CDB_ASK_CONTENT, 0, request())
                 && loop->SendMessage(AIMLOOP_CREATE_WORKBS, 0, request())
                 && loop->SendMessage(AIMLOOP_SYN_DB, 0, nullptr)
                 && loop->SendMessage(SYNDBMLOOP_ADDMONITOR, 0, request());
            sheet->UnlockRequest();
        }
    }
    ~Synchronised()
    {
        loop->SendMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr);
        loop->Stop();
        loop.reset();
        app->Shutdown();
    }

    int entries;
    bool ok = true;
    QTemporaryDir dir;
    ClientDBTree tree{1};
    std::unique_ptr<ClientDBSheet> sheet = std::make_unique<ClientDBSheet>();
    Ref<Application> app;
    std::unique_ptr<DVSheet_MMLoop> loop;
};

std::map<int, std::unique_ptr<Synchronised>>& synchronisedSets()
{
    static std::map<int, std::unique_ptr<Synchronised>> sets;
    return sets;
}

// One tick as the timer sends it on the application thread: every entry
// fetched and its copy rewritten, then the change events delivered (to no
// sink yet).
void BM_RefreshPass(benchmark::State& state)
{
    auto& made = synchronisedSets()[static_cast<int>(state.range(0))];
    if (!made)
        made = std::make_unique<Synchronised>(static_cast<int>(state.range(0)));
    if (!made->ok || made->loop->TEST_Synchronisation().Entries().size() != static_cast<std::size_t>(made->entries)) {
        state.SkipWithError("the sheets were not synchronised");
        return;
    }
    const int before = passService().Requests();
    for (auto _ : state) {
        made->loop->SendMessage(SYNDBMLOOP_FRESH, 0, nullptr);
        // The rewrite's change events are delivered on the same thread next.
        QCoreApplication::processEvents();
    }
    if (passService().Requests() - before != static_cast<int>(state.iterations()) * made->entries)
        state.SkipWithError("a pass did not fetch every entry");
    state.SetItemsProcessed(state.iterations() * made->entries * PASS_ROWS * PASS_COLUMNS);
}

// The same pass after a cell of every local copy was typed over (outside the
// timing): every copy is compared cell by cell and that cell written back.
// A pass over unchanged copies of an unchanged source compares no cell.
void BM_RefreshPassTouched(benchmark::State& state)
{
    auto& made = synchronisedSets()[static_cast<int>(state.range(0))];
    if (!made)
        made = std::make_unique<Synchronised>(static_cast<int>(state.range(0)));
    std::vector<Ref<Range>> copies;
    std::wstring local;
    std::string error;
    Ref<Workbook> book = LocalCopyName::Compose(PASS_BOOK, "127.0.0.1", &local, &error)
                             ? made->app->GetWorkbooks().value->ItemByName(local).value
                             : Ref<Workbook>();
    for (int i = 0; book && i < made->entries; ++i) {
        Ref<Worksheet> sheet = QueryAs<Worksheet>(
            book->GetWorksheets().value->ItemByName(passSheetName(i)).value.get(), InterfaceId::Worksheet);
        if (sheet)
            copies.push_back(sheet->GetCells().value);
    }
    if (!made->ok || copies.size() != static_cast<std::size_t>(made->entries)) {
        state.SkipWithError("the sheets were not synchronised");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (const Ref<Range>& cells : copies)
            cells->SetItem(1, 1, Variant::FromText(L"typed"));
        QCoreApplication::processEvents();
        state.ResumeTiming();
        made->loop->SendMessage(SYNDBMLOOP_FRESH, 0, nullptr);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * made->entries * PASS_ROWS * PASS_COLUMNS);
}

// The same replies from the same service, read by a bare socket client.
void BM_LoopbackReads(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    std::vector<std::string> requests(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i)
        ClientDBReplies::ContentRequest(PASS_BOOK, passSheetName(i), requests[static_cast<std::size_t>(i)]);
    std::vector<char> reply;
    const int port = passService().Port();
    for (auto _ : state)
        for (const std::string& request : requests)
            benchmark::DoNotOptimize(ReadReplyOverLoopback(port, request, reply));
    state.SetItemsProcessed(state.iterations() * entries * PASS_ROWS * PASS_COLUMNS);
}

void passSizes(benchmark::internal::Benchmark* b) { b->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond); }

// Many open workbooks: adding them one by one, then the application's
// shutdown, beside making the same books' data alone (what each Add builds).
void BM_AddBooksAndShutdown(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Ref<Application> app = CreateApplication();
        Ref<Workbooks> books = app->GetWorkbooks().value;
        for (int i = 0; i < count; ++i)
            benchmark::DoNotOptimize(books->Add());
        app->Shutdown();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_BookDataAlone(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::shared_ptr<BookData>> made;
        for (int i = 0; i < count; ++i) {
            auto data = std::make_shared<BookData>();
            data->sheets.emplace_back();
            data->sheets.back().name = L"Sheet1";
            made.push_back(std::move(data));
        }
        benchmark::DoNotOptimize(made.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void bookCounts(benchmark::internal::Benchmark* b) { b->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond); }

BENCHMARK(BM_AddBooksAndShutdown)->Apply(bookCounts);
BENCHMARK(BM_BookDataAlone)->Apply(bookCounts);

BENCHMARK(BM_RefreshPass)->Apply(passSizes);
BENCHMARK(BM_RefreshPassTouched)->Apply(passSizes);
BENCHMARK(BM_LoopbackReads)->Apply(passSizes);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"BM_GetContent/1000/50", "BM_MemcpyTexts/1000/50"},
                            {"BM_GetContent/10000/100", "BM_MemcpyTexts/10000/100"},
                            {"BM_SynDB/1000/50", "BM_MemcpyTexts/1000/50"},
                            {"BM_SynDB/10000/100", "BM_MemcpyTexts/10000/100"},
                            {"BM_SynDBTouched/1000/50", "BM_MemcpyTexts/1000/50"},
                            {"BM_SynDBTouched/10000/100", "BM_MemcpyTexts/10000/100"},
                            {"BM_RefreshPass/1", "BM_LoopbackReads/1"},
                            {"BM_RefreshPass/5", "BM_LoopbackReads/5"},
                            {"BM_RefreshPass/20", "BM_LoopbackReads/20"},
                            {"BM_RefreshPassTouched/1", "BM_LoopbackReads/1"},
                            {"BM_RefreshPassTouched/5", "BM_LoopbackReads/5"},
                            {"BM_RefreshPassTouched/20", "BM_LoopbackReads/20"},
                            {"BM_AddBooksAndShutdown/2000", "BM_BookDataAlone/2000"},
                            {"BM_AddBooksAndShutdown/20000", "BM_BookDataAlone/20000"}},
                           RatioReporter::Show::Speeds);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The loops stop while the Qt application still exists.
    synchronisedSets().clear();
    passService().Stop();
    return 0;
}
