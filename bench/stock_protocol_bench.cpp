// The stock quote protocol end to end: quote-table requests (command 61,
// 80 securities) through the terminal's connection against the simulator,
// with requests per second and the 99th-percentile latency; and a day-file
// scan into bars beside a plain read of the same bytes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "QuoteTestSupport.h"
#include "RepositoryFiles.h"
#include "SimulatorHarness.h"
#include "StockProtocol.h"
#include "StockReplies.h"
#include "TestSupport.h"

using namespace QuoteTest;

namespace {

constexpr int SECURITIES = 80;
constexpr int DAY = 20240307;

// A repository of 80 Shanghai securities served by the simulator at 10:30.
struct Served
{
    Served()
    {
        std::vector<GeneralInfo> infos;
        std::vector<FixtureSecurity> fixture;
        for (int i = 0; i < SECURITIES; ++i) {
            const GeneralInfo info = Info(SH, std::to_string(600000 + i), STOCKA);
            fixture.push_back({info, {MakeDay(DAY - 1, 10), MakeDay(DAY, 10)}, MakePoints(10 + i % 7, 240, i)});
            infos.push_back(info);
        }
        WriteRepository(Wide(dir.path()), fixture);
        server = std::make_unique<SimulatorHarness>(Wide(dir.path()), infos, DAY, 630);
    }

    TestSupport::TempDir dir;
    std::unique_ptr<SimulatorHarness> server;
};

std::string tableRequest()
{
    std::string r("\x0C\x01\x00\x00\x00\x01\x0A\x00\x0A\x00\x3D\x05\x00\x00\x00\x00\x00\x00", 18);
    r += static_cast<char>(SECURITIES);
    r += '\0';
    return r;
}

void BM_QuoteTable80(benchmark::State& state)
{
    static Served served;
    if (!served.server->Started()) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    DVTDXTransport& transport = served.server->Transport();
    const std::string request = tableRequest();
    std::vector<uint8_t> reply(StockProtocol::PACKET_BUFFER_SIZE);
    std::vector<double> latencies;
    RTRecordMap records;
    std::list<SecurityID_t> order;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        transport.Lock(__FILE__, __LINE__);
        transport.Send(reinterpret_cast<const uint8_t*>(request.data()), static_cast<int>(request.size()));
        const int length = transport.Receive(reply.data(), static_cast<unsigned>(reply.size()));
        transport.Unlock(__FILE__, __LINE__);
        StockReplies::ParseRTReply(reply.data(), static_cast<std::size_t>(length), records, order);
        latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (order.size() != SECURITIES)
            state.SkipWithError("short reply");
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty())
        state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuoteTable80)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A day file of 100,000 records (3.2 MB).
const std::wstring& dayFile()
{
    static TestSupport::TempDir dir;
    static const std::wstring path = WriteSyntheticDayFile(dir.path(), 100000);
    return path;
}

void BM_DayFileToBars(benchmark::State& state)
{
    const std::wstring& path = dayFile();
    std::vector<DayFileRecord> records;
    std::vector<DayData_t> bars;
    for (auto _ : state) {
        RepositoryFiles::ReadDayFile(path, false, records);
        bars.resize(records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            RepositoryFiles::DayFileRecordToBar(records[i], bars[i]);
        benchmark::DoNotOptimize(bars.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(records.size() * RepositoryFiles::DAY_RECORD_SIZE));
}
BENCHMARK(BM_DayFileToBars)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DayFilePlainRead(benchmark::State& state)
{
    const std::string path = FileSystem::nativePath(dayFile());
    std::vector<char> bytes(100000 * RepositoryFiles::DAY_RECORD_SIZE);
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DayFilePlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
