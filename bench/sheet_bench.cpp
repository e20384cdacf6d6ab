// The worksheet side over our spreadsheet model, each beside a memcpy of the
// same texts: a content answer (GetContent) and a rewrite of a local copy
// (SynDB) of 1,000 x 50 and 10,000 x 100 sheets, in cells per second.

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

#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "DVSheet_ExcelOperator.h"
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
BENCHMARK(BM_MemcpyTexts)->Apply(sizes);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"BM_GetContent/1000/50", "BM_MemcpyTexts/1000/50"},
                            {"BM_GetContent/10000/100", "BM_MemcpyTexts/10000/100"},
                            {"BM_SynDB/1000/50", "BM_MemcpyTexts/1000/50"},
                            {"BM_SynDB/10000/100", "BM_MemcpyTexts/10000/100"}},
                           RatioReporter::Show::Speeds);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
