// The repository downloads' local work, each beside a reference loop in the
// same run: current-data and K-download replies of 250 securities decoded
// and appended to their day files (records/s) against plain open, write and
// close calls appending the same records; and a day file of 5,000 bars
// loaded into the list a security takes against one read of the file and a
// bare decoding loop into a DayData_t vector. The ratio is the reference's
// time over the measured one.

#include <benchmark/benchmark.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "FileSystem.h"
#include "QuoteTestSupport.h"
#include "RepositoryFiles.h"
#include "ScriptedServer.h"
#include "StockProtocol.h"
#include "StockReplies.h"
#include "TestSupport.h"

using namespace QuoteTest;

namespace {

// Builds reply packets in memory, runs them through the StockReplies parsers and appends the
// records with RepositoryFiles, one file per security; the plain loops make the same number of
// appends without parsing or date checks. The append benchmarks keep a static Files folder each
// and empty it on entry, because the library may call a benchmark function several times with
// growing iteration counts. Their dates are plain counters that must keep rising, since an append
// happens only when a record is newer than the file's last one. The two loading benchmarks share
// one synthetic day file.
constexpr int SECURITIES = 250;
constexpr int K_RECORDS = 20;  // a K reply's records per security

// The encoding has no fixed length: the encoder returns how many of the 8 bytes it filled, and
// only those are kept.
std::string packed(int32_t n)
{
    uint8_t bytes[8];
    return std::string(reinterpret_cast<const char*>(bytes), StockProtocol::EncodePackedNumber(n, bytes));
}

// Low byte first whatever the host's order: 20000101 is 0x01312D65 and becomes 65 2D 31 01.
std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

std::string code(int i) { return std::to_string(600000 + i); }

// A folder of 250 day files and their paths.
struct Files
{
    Files()
    {
        // Each path is kept twice: wide for the RepositoryFiles calls, native for the plain system
        // calls. Only the folder is created here; the files appear with their first append.
        for (int i = 0; i < SECURITIES; ++i) {
            wide.push_back(Wide(dir.path()) + L"/vipdoc/sh/lday/sh" + Wide(code(i)) + L".day");
            native.push_back(FileSystem::nativePath(wide.back()));
        }
        FileSystem::CreateDirectories(Wide(dir.path()) + L"/vipdoc/sh/lday");
    }
    // Before the first append the files do not exist; truncate then fails and the result is
    // ignored, which leaves the same empty start.
    void Truncate() const
    {
        for (const std::string& path : native)
            ::truncate(path.c_str(), 0);
    }
    TestSupport::TempDir dir;
    std::vector<std::wstring> wide;
    std::vector<std::string> native;
};

// Appends `bytes` to the file with plain calls: the reference of both loops.
void plainAppend(const std::string& path, const char* bytes, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return;
    benchmark::DoNotOptimize(::write(fd, bytes, size));
    ::close(fd);
}

// The body is a 16-bit count, then for each security a byte, the six-digit code, five packed
// numbers and the raw four bytes of a float. It holds no date, so one reply can serve all
// iterations.
std::string currentDataReply()
{
    std::string body = Le16(SECURITIES);
    const float amount = 1.5e6f;
    for (int i = 0; i < SECURITIES; ++i) {
        body += Bytes({1}) + code(i) + packed(1000 + i) + packed(-3) + packed(12) + packed(-20) + packed(4000 + i);
        body.append(reinterpret_cast<const char*>(&amount), 4);
    }
    return ReplyPacket(body, 0x0C, -1, StockProtocol::CMD_CURRENT_DATA);
}

void BM_CurrentDataParseAppend(benchmark::State& state)
{
    static Files files;
    files.Truncate();
    const std::string reply = currentDataReply();
    uint32_t date = 20000101;
    for (auto _ : state) {
        StockReplies::CurrentDataMap records;
        // The date rises before each parse, from 20000102 on. With a date used twice, the check
        // below would find the file up to date and the append would drop out of the measurement.
        StockReplies::ParseCurrentDataReply(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), ++date,
                                            [](const SecurityID_t&) { return STOCKA; }, records);
        // Files are matched by position in the map, not by code; each record still gets a file of
        // its own.
        int i = 0;
        for (const auto& entry : records) {
            // As the today-only download: the last date first, then the append.
            if (RepositoryFiles::ReadLastDayDate(files.wide[i]) < entry.second.date)
                RepositoryFiles::AppendDayRecords(files.wide[i], {entry.second});
            ++i;
        }
    }
    state.SetItemsProcessed(state.iterations() * SECURITIES);
}
BENCHMARK(BM_CurrentDataParseAppend)->Unit(benchmark::kMicrosecond);

void BM_CurrentDataPlainWrite(benchmark::State& state)
{
    static Files files;
    files.Truncate();
    uint8_t record[RepositoryFiles::DAY_RECORD_SIZE] = {};
    for (auto _ : state) {
        for (int i = 0; i < SECURITIES; ++i)
            plainAppend(files.native[i], reinterpret_cast<const char*>(record), sizeof(record));
    }
    state.SetItemsProcessed(state.iterations() * SECURITIES);
}
BENCHMARK(BM_CurrentDataPlainWrite)->Unit(benchmark::kMicrosecond);

// One K reply per security; each run's dates follow the last run's.
std::vector<std::string> kReplies(uint32_t firstDate)
{
    std::vector<std::string> replies;
    const float amount = 2.5e5f;
    std::string amountBytes(reinterpret_cast<const char*>(&amount), 4);
    for (int i = 0; i < SECURITIES; ++i) {
        // Six bytes precede the records. A record is eight fields of four bytes, 32 in all, in the
        // day file's own layout, which lets the plain loop write these bytes as they are.
        std::string body(6, '\0');
        for (int r = 0; r < K_RECORDS; ++r)
            body += le32(firstDate + r) + le32(1000) + le32(1010) + le32(990) + le32(1005) + amountBytes
                    + le32(5000 + r) + le32(0);
        replies.push_back(ReplyPacket(body, 0x0C, -1, StockProtocol::CMD_DAY_RANGE));
    }
    return replies;
}

void BM_KDownloadParseAppend(benchmark::State& state)
{
    static Files files;
    files.Truncate();
    uint32_t date = 20000101;
    std::vector<DayFileRecord> records;
    for (auto _ : state) {
        // Building 250 replies is kept off the clock. The first run covers 20000101 to 20000120
        // and the next starts at 20000121, so the last record is newer than the file's last date
        // and the append is taken.
        state.PauseTiming();
        const std::vector<std::string> replies = kReplies(date);
        date += K_RECORDS;
        state.ResumeTiming();
        for (int i = 0; i < SECURITIES; ++i) {
            // As DownloadK after its exchange.
            const uint32_t last = RepositoryFiles::ReadLastDayDate(files.wide[i]);
            StockReplies::ParseKDownloadReply(reinterpret_cast<const uint8_t*>(replies[i].data()), replies[i].size(),
                                              records);
            if (!records.empty() && records.back().date > last)
                RepositoryFiles::AppendDayRecords(files.wide[i], records);
        }
    }
    state.SetItemsProcessed(state.iterations() * SECURITIES * K_RECORDS);
}
BENCHMARK(BM_KDownloadParseAppend)->Unit(benchmark::kMicrosecond);

void BM_KDownloadPlainWrite(benchmark::State& state)
{
    static Files files;
    files.Truncate();
    const std::vector<std::string> replies = kReplies(20000101);
    for (auto _ : state) {
        // Skips the 16 bytes ahead of the body and the body's 6 leading bytes, then writes 20
        // records of 32 bytes, 640 per file. The same dates are written each time, as nothing here
        // checks them.
        for (int i = 0; i < SECURITIES; ++i)
            plainAppend(files.native[i], replies[i].data() + 16 + 6, K_RECORDS * RepositoryFiles::DAY_RECORD_SIZE);
    }
    state.SetItemsProcessed(state.iterations() * SECURITIES * K_RECORDS);
}
BENCHMARK(BM_KDownloadPlainWrite)->Unit(benchmark::kMicrosecond);

// A day file of 5,000 bars.
const std::wstring& dayFile()
{
    // Declared before the path so that the folder exists when the file is written; both statics
    // last until the program exits.
    static TestSupport::TempDir dir;
    static const std::wstring path = WriteSyntheticDayFile(dir.path(), 5000);
    return path;
}

void BM_LoadDayFile5000(benchmark::State& state)
{
    const std::wstring& path = dayFile();
    for (auto _ : state) {
        // Declared inside the loop, so freeing the 5,000 nodes is timed along with building them.
        // The bare loop reuses one vector instead.
        std::list<DayData_t> bars;  // a fresh list, as LoadDayFile's
        RepositoryFiles::ReadDayBars(path, false, bars);
        benchmark::DoNotOptimize(&bars);
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_LoadDayFile5000)->Unit(benchmark::kMicrosecond);

// Copies rather than casts, so p may have any alignment; the value is read in the host's byte
// order.
uint32_t word(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void BM_BareDecode5000(benchmark::State& state)
{
    const std::string path = FileSystem::nativePath(dayFile());
    std::vector<uint8_t> bytes(5000 * RepositoryFiles::DAY_RECORD_SIZE);
    std::vector<DayData_t> bars;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        const ssize_t got = ::read(fd, bytes.data(), bytes.size());
        ::close(fd);
        // A failed read gives 0 bars, and the division drops an incomplete record at the end.
        const std::size_t n = got > 0 ? static_cast<std::size_t>(got) / RepositoryFiles::DAY_RECORD_SIZE : 0;
        bars.assign(n, DayData_t());
        for (std::size_t i = 0; i < n; ++i) {
            const uint8_t* r = bytes.data() + i * RepositoryFiles::DAY_RECORD_SIZE;
            // Fills from the back: of 5,000 records the file's first lands in bars[4999] and its
            // last in bars[0].
            DayData_t& bar = bars[n - 1 - i];
            bar.date = static_cast<int32_t>(word(r));
            // Prices and volume are stored as hundredths, so 1005 becomes 10.05; the amount is a
            // float whose bits are copied unscaled.
            bar.open = word(r + 4) / 100.0;
            bar.high = word(r + 8) / 100.0;
            bar.low = word(r + 12) / 100.0;
            bar.close = word(r + 16) / 100.0;
            float amount;
            std::memcpy(&amount, r + 20, 4);
            bar.amount = amount;
            bar.volume = word(r + 24) / 100.0;
        }
        benchmark::DoNotOptimize(bars.data());
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_BareDecode5000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
