// The repository's two downloads: the date intervals and step counts, the K
// download's requests and appends against a scripted server (current data in
// batches of 120, the K requests, a today-only download, cancelling, bad
// replies and bad codes, a blocked folder), the time-share download against
// the simulator, and both downloads at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ByteReader.h"
#include "DVRepository_ZS.h"
#include "DVTDPDataFiller.h"
#include "DVTSPPackageFiller.h"
#include "DVTDXTransport.h"
#include "ELThread.h"
#include "FileSystem.h"
#include "FillerResult.h"
#include "LogCapture.h"
#include "QuoteTestSupport.h"
#include "RepositoryFiles.h"
#include "ScriptedServer.h"
#include "SimulatorHarness.h"
#include "StockProtocol.h"
#include "TestSupport.h"

namespace RepositoryDownload_test {

using namespace QuoteTest;
using TestSupport::LogCapture;

namespace {

// The trading date the tests give the connection and the code table, as a plain yyyymmdd number.
// RepositoryFiles::DAY is something else, the kind of a day file, so that one keeps its qualifier
// below.
constexpr unsigned DAY = 20240307;
constexpr unsigned B = DVRepository_ZS::FIRST_DATE;
constexpr unsigned SPAN = DVRepository_ZS::MAX_INTERVAL;

// Little-endian bytes, lowest first, whatever the host's order: 20240307 is 0x0134D7B3 and gives
// B3 D7 34 01. The request checks below compare dates in this form.
std::string Le32(uint32_t value)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(value >> (8 * i));
    return s;
}

std::string packed(int32_t n)
{
    // The order in which the two constructor arguments are evaluated does not matter: the first is
    // just the buffer's address, and the constructor reads the bytes after the encoder has filled
    // them and returned their count.
    uint8_t bytes[8];
    return std::string(reinterpret_cast<const char*>(bytes), StockProtocol::EncodePackedNumber(n, bytes));
}

// The command number sits at bytes 10 and 11 of a request, low byte first, so C8 0F reads as
// 0x0FC8. The casts to uint8_t keep a byte such as 0xC8 from being sign-extended. A request too
// short to hold the number gives 0.
uint16_t commandOf(const std::string& request)
{
    return request.size() < 12 ? 0
                               : static_cast<uint16_t>(static_cast<uint8_t>(request[10])
                                                       | (static_cast<uint8_t>(request[11]) << 8));
}

// Keeps the order of the log, so index 0 is the first request sent with that command. Tests on
// what was sent when rely on this.
std::vector<std::string> ofCommand(const std::vector<ScriptedServer::LoggedRequest>& log, uint16_t command)
{
    std::vector<std::string> found;
    for (const auto& r : log)
        if (commandOf(r.bytes) == command)
            found.push_back(r.bytes);
    return found;
}

// One day-file record as the server writes it (file order), by hand.
struct WireDay
{
    // The order of these fields is the order wireDay writes them in, and the braces of
    // K_REPLY_RECORDS fill them by position. Moving one changes both the reply and the meaning of
    // the table.
    uint32_t date, open, high, low, close;
    float amount;
    uint32_t volume, reserved;
};

// Eight fields of four bytes make a record of 32 bytes. They are joined one by one, so padding in
// the struct cannot reach the packet. The float is copied as the host stores it, which fits the
// little-endian integers only on a little-endian machine.
std::string wireDay(const WireDay& d)
{
    std::string amount(4, '\0');
    std::memcpy(amount.data(), &d.amount, 4);
    return Le32(d.date) + Le32(d.open) + Le32(d.high) + Le32(d.low) + Le32(d.close) + amount + Le32(d.volume)
           + Le32(d.reserved);
}

// The K reply of every security: kept records, records before a stored date,
// a close or a volume of 0, and one out of date order.
const std::vector<WireDay> K_REPLY_RECORDS = {
    {20240102, 1000, 1050, 990, 1020, 1.5e6f, 123456, 0}, {20240103, 1020, 1100, 1010, 1090, 2.25e6f, 200000, 0},
    {20240104, 1090, 1100, 1000, 0, 1.0e5f, 500, 0},      {20240105, 1090, 1100, 1000, 1050, 1.0e5f, 0, 0},
    {20240108, 1090, 1095, 1000, 1001, 1.0e5f, 99, 0},    {20240105, 1090, 1100, 1000, 1050, 1.0e5f, 77, 0},
    {20240109, 1001, 1200, 1001, 1200, 3.5e7f, 4000000, 7}};

// Six bytes come before the first record, so an interval without records still gets a body of six
// bytes. The failure test sends five, one short of that. Of the seven records in K_REPLY_RECORDS
// four should reach a file: 20240104 has a close of 0, the first 20240105 a volume of 0, and the
// second 20240105 comes after 20240108.
std::string kReply(const std::vector<WireDay>& records)
{
    std::string body = Bytes({1, 2, 3, 4, 5, 6});
    for (const WireDay& d : records)
        body += wireDay(d);
    return ReplyPacket(body, 0x0C, -1, 0x0FC8);
}

// The golden file's bytes: hex pairs, '#' lines are comments.
std::string goldenDayRecords()
{
    std::istringstream in(TestSupport::ReadFile(TestSupport::FixturePath("repository/k_download_golden.hex")));
    std::string bytes;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream hex(line);
        // Read as a number: extraction into a char would take a single character and ignore
        // std::hex. The pairs must be separated by spaces, since "0102" would be read as one
        // number.
        unsigned byte = 0;
        while (hex >> std::hex >> byte)
            bytes += static_cast<char>(byte);
    }
    return bytes;
}

// Current data of one security: close, the three differences, volume, amount.
struct WireCurrent
{
    int market;
    std::string code;
    // The open, high and low travel as differences from the close: a close of 1000 with dOpen -5
    // means an open of 995.
    int32_t close, dOpen, dHigh, dLow, volume;
    float amount;
};

// The record has no fixed length, because the five packed numbers vary in size. A reader finds the
// next record only by decoding this one completely, so one wrong number shifts everything after
// it.
std::string currentRecord(const WireCurrent& c)
{
    std::string amount(4, '\0');
    std::memcpy(amount.data(), &c.amount, 4);
    return Bytes({c.market == SH ? 1 : 0}) + c.code + packed(c.close) + packed(c.dOpen) + packed(c.dHigh)
           + packed(c.dLow) + packed(c.volume) + amount;
}

// A record for each security asked, from its code's number.
WireCurrent currentFor(int market, const std::string& code)
{
    // The last three digits make securities differ, so a record stored under the wrong code shows
    // up. Code 600007 gives n = 7: close 1007, open 1002, high 1027, low 977 and volume 307. The
    // code must start with digits, or std::stoi throws.
    const int n = std::stoi(code) % 1000;
    return {market, code, 1000 + n, -5, 20, -30, 300 + n, 1.25e5f};
}

// Answers with one record per security asked, in the order of the request. countDelta changes just
// the count written in front of the records: with 1, a request for two securities gets a reply
// that claims three and holds two.
std::string currentReply(const std::string& request, int countDelta = 0)
{
    ByteReader in(reinterpret_cast<const uint8_t*>(request.data()), request.size());
    uint16_t count = 0;
    in.Skip(12);
    in.ReadU16(count);
    std::string records;
    for (uint16_t i = 0; i < count; ++i) {
        // The count stands at byte 12 and the list begins at 14. Each entry takes seven bytes, the
        // market and a six-digit code, so entry 2 starts at 28.
        const std::size_t at = 14 + 7 * i;
        // A request shorter than its count says would make substr throw or return a cut code, so
        // the loop stops at the last whole entry.
        if (at + 7 > request.size())
            break;
        records += currentRecord(currentFor(request[at] == 1 ? SH : SZ, request.substr(at + 1, 6)));
    }
    return ReplyPacket(Le16(count + countDelta) + records, 0x0C, -1, 0x0FBD);
}

// Adding to 600000 keeps the code at six digits for the counts used here: 7 gives 600007 and 120
// gives 600120.
std::string stockCode(int i) { return std::to_string(600000 + i); }

std::list<SecurityID_t> shIds(int count)
{
    std::list<SecurityID_t> ids;
    for (int i = 0; i < count; ++i)
        ids.emplace_back(SH, stockCode(i));
    return ids;
}

// Polls until the flag is set, for at most ten seconds.
void waitFor(const std::function<bool()>& done)
{
    // Giving up is not reported: the function returns the same way whether or not the condition
    // came true. Callers have to check the value themselves afterwards.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The stock quote connection to a local server, on the trading date.
struct Link
{
    explicit Link(int port) : transport(&owner, &config)
    {
        // The port has to be set before the connection is made. A failed connection does not stop
        // the constructor; it is kept in connected, which tests check before they rely on the
        // link.
        transport.SetPort(port);
        connected = transport.ConnectLocal();
        transport.SetTradeDate(static_cast<int>(DAY));
    }
    // owner and config are declared before transport because its constructor receives their
    // addresses. Members are destroyed in reverse order, so both also outlive it.
    ELThread owner;
    TestQuoteConfig config;
    DVTDXTransport transport;
    bool connected = false;
};

// What the callbacks reported.
struct Reports
{
    // The callbacks capture this and run while a test's own thread is waiting, so this object must
    // not move and must outlive the repository's downloads. The step lists are guarded by the
    // mutex and the results are atomic.
    void Connect(DVRepository_ZS& repository)
    {
        repository.ConnectKStep([this](const RepositoryDownloadStep_t& s) {
            std::lock_guard<std::mutex> lock(mutex);
            kSteps.push_back(s);
        });
        repository.ConnectKResult([this](FillerResult r) { kResult.store(r); });
        repository.ConnectTSPStep([this](int s) {
            std::lock_guard<std::mutex> lock(mutex);
            tspSteps.push_back(s);
        });
        repository.ConnectTSPResult([this](FillerResult r) { tspResult.store(r); });
    }
    // The result once reported, or -1 after ten seconds.
    static int Wait(const std::atomic<int>& result)
    {
        // Every result counts as reported once it is 0 or more. The value is not reset here, so a
        // second download on the same Reports would return the old result at once unless the test
        // first stores -1, as the cancel test does.
        waitFor([&] { return result.load() >= 0; });
        return result.load();
    }
    int WaitK() const { return Wait(kResult); }
    int WaitTSP() const { return Wait(tspResult); }
    std::vector<RepositoryDownloadStep_t> KSteps() const
    {
        // Returns a copy made under the lock, so the caller can go through it while a download
        // still reports steps.
        std::lock_guard<std::mutex> lock(mutex);
        return kSteps;
    }
    std::vector<int> TSPSteps() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return tspSteps;
    }

    // Mutable so that the const getters can lock it.
    mutable std::mutex mutex;
    std::vector<RepositoryDownloadStep_t> kSteps;
    std::vector<int> tspSteps;
    // -1 stands for no result yet, which is what Wait polls for.
    std::atomic<int> kResult{-1};
    std::atomic<int> tspResult{-1};
};

// Answers current data, K and time-share requests of any security.
std::string anyReply(const std::string& request)
{
    switch (commandOf(request)) {
    case StockProtocol::CMD_CURRENT_DATA: return currentReply(request);
    // The dates asked for stand at bytes 20 and 24, after the 14 bytes up to the market field and
    // the six of the code. Filtering by them keeps a download cut into several intervals from
    // receiving the same records once per interval.
    case StockProtocol::CMD_DAY_RANGE: {
        // The records of the interval asked.
        ByteReader in(reinterpret_cast<const uint8_t*>(request.data()), request.size());
        uint32_t first = 0;
        uint32_t last = 0;
        in.Skip(20);
        in.ReadU32(first);
        in.ReadU32(last);
        std::vector<WireDay> records;
        for (const WireDay& d : K_REPLY_RECORDS)
            if (d.date >= first && d.date <= last)
                records.push_back(d);
        return kReply(records);
    }
    case StockProtocol::CMD_TIMESHARE:
        // Two points follow the first four bytes, three packed numbers each. The second starts
        // with a difference of 1 to the 1000 of the first, so its price is 1001 hundredths, the
        // 10.01 that the test of both downloads expects.
        return ReplyPacket(Bytes({0xF0, 0, 0, 0}) + packed(1000) + packed(0) + packed(10) + packed(1) + packed(1)
                               + packed(20),
                           0x0C, -1, 0x051D);
    default: return std::string();
    }
}

// The repository of a temporary application folder on a connection to the
// scripted server; the code table knows the first 250 Shanghai stocks, an
// index and a fund.
class Download : public ::testing::Test
{
protected:
    // The responder is a parameter so that a derived fixture can answer more commands. The
    // initializers depend on the order in which the members are declared: server before link,
    // which needs its port, and dir before appDir, which needs its path.
    explicit Download(ScriptedServer::Responder responder = anyReply)
        : server(std::move(responder)), appDir(Wide(dir.path())), link(server.Port())
    {
        std::vector<GeneralInfo> infos;
        for (const SecurityID_t& id : shIds(250))
            infos.push_back(Info(SH, id.code, STOCKA));
        infos.push_back(Info(SZ, "399001", INDEX));
        infos.push_back(Info(SZ, "150001", CLOSEFUND));
        table = std::make_unique<TestCodeTable>(infos);
        for (const GeneralInfo& info : infos)
            pool.Know(info);
        // The table and the connection carry the same trading date, so either source gives the
        // same end of a download's range.
        table->SetTradeDate(static_cast<int>(DAY));
        connected = link.connected;
        repository = std::make_unique<DVRepository_ZS>(appDir, &link.transport, &pool, table.get(), &link.config);
        reports.Connect(*repository);
    }
    // Members are destroyed in reverse order, which would take reports away before the repository
    // whose callbacks point into it. Dropping the repository first closes that gap even when a
    // test ends early on a failed assertion.
    ~Download() override { repository.reset(); }

    std::string dayFile(const SecurityID_t& id) const
    {
        return FileSystem::nativePath(RepositoryFiles::FilePath(repository->GetRoot(), id, RepositoryFiles::DAY));
    }
    std::string dayBytes(const SecurityID_t& id) const
    {
        // A file that does not exist gives an empty string, so comparing with expected bytes also
        // fails for a file that was not written, without an error from reading it.
        return FileSystem::IsFile(Wide(dayFile(id))) ? TestSupport::ReadFile(dayFile(id)) : std::string();
    }
    // Sets the parameters, starts the download and waits for its result, or gives -1 after the
    // time limit. EXPECT is used because ASSERT cannot return from a function with a value. One
    // call per test: the result of the first would end the wait of a second at once.
    int downloadK(const std::list<SecurityID_t>& ids, unsigned begin, unsigned end)
    {
        EXPECT_TRUE(repository->SetKPar({ids, begin, end}));
        EXPECT_TRUE(repository->StartKDownload());
        return reports.WaitK();
    }

    // The server is declared first and so destroyed last, after the link that is connected to it.
    ScriptedServer server;
    TestSupport::TempDir dir;
    std::wstring appDir;
    Link link;
    bool connected = false;
    TestSecurityPool pool;
    std::unique_ptr<TestCodeTable> table;
    std::unique_ptr<DVRepository_ZS> repository;
    Reports reports;
};

TEST(SplitDateRange, CutsIntoConsecutiveIntervalsOfAtMostFortyThousandUnits)
{
    using Intervals = std::vector<DVRepository_ZS::DateInterval>;
    // Each cut uses up SPAN + 1 numbers, both ends included, so after five cuts the sixth interval
    // begins at B + 5 * (SPAN + 1). Dates are treated as plain integers here, so an interval may
    // contain numbers that are no calendar day.
    const unsigned sixth = B + 5 * (SPAN + 1);
    const struct
    {
        const char* name;
        unsigned begin, end;
        Intervals want;
    } cases[] = {
        {"between five and six spans", B, sixth + 1000,
         {{B, B + SPAN},
          {B + SPAN + 1, B + 2 * SPAN + 1},
          {B + 2 * (SPAN + 1), B + 3 * SPAN + 2},
          {B + 3 * (SPAN + 1), B + 4 * SPAN + 3},
          {B + 4 * (SPAN + 1), B + 5 * SPAN + 4},
          {sixth, sixth + 1000}}},
        {"exactly one span", B, B + SPAN, {{B, B + SPAN}}},
        {"one span and the day after it", B, B + SPAN + 1, {{B, B + SPAN + 1}}},
        {"two spans end to end", B, B + 2 * SPAN + 1, {{B, B + SPAN}, {B + SPAN + 1, B + 2 * SPAN + 1}}},
        {"two spans and a day", B, B + 2 * SPAN + 2, {{B, B + SPAN}, {B + SPAN + 1, B + 2 * SPAN + 2}}},
        {"begin after end", DAY, DAY - 1, {}},
        {"begin equal to end", DAY, DAY, {{DAY, DAY}}},
        {"near the top of the numbers", 0xFFFFFFF0u, 0xFFFFFFFFu, {{0xFFFFFFF0u, 0xFFFFFFFFu}}},
    };
    // The cases fix how a remainder is handled: one number left over joins the last interval
    // instead of making its own, so B to B + SPAN + 1 stays whole. A begin after the end gives no
    // interval. Near the top of the numbers, begin plus a span no longer fits in 32 bits, so a
    // split that compares that sum with the end would go wrong.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DVRepository_ZS::SplitDateRange(c.begin, c.end), c.want);
    }
}

TEST_F(Download, StepCountsAreIntervalsTimesSecuritiesAndDefaultsFillTheDates)
{
    // The end lies 1000 past the start of the sixth interval, so the range has six intervals, and
    // six times three securities makes 18 steps. GetKOpStep stays at 3, the number of securities,
    // whatever the number of intervals.
    ASSERT_TRUE(repository->SetKPar({shIds(3), B, B + 5 * (SPAN + 1) + 1000}));
    EXPECT_EQ(repository->GetKTotalStep(), 18);
    EXPECT_EQ(repository->GetKOpStep(), 3);
    ASSERT_TRUE(repository->SetTSPPar(shIds(7)));
    EXPECT_EQ(repository->GetTSPStep(), 7);

    // Both dates 0: from the first trading date to the trading date.
    ASSERT_TRUE(repository->SetKPar({shIds(2), 0, 0}));
    const auto intervals = DVRepository_ZS::SplitDateRange(B, DAY);
    EXPECT_EQ(repository->GetKTotalStep(), static_cast<int>(2 * intervals.size()));
    // An end after the connection's trading date counts up to it.
    ASSERT_TRUE(repository->SetKPar({shIds(2), 20240101, DAY + 100}));
    EXPECT_EQ(repository->GetKTotalStep(), 2);
}

TEST_F(Download, BothDatesZeroAskFromTheFirstTradingDateToTheTradingDate)
{
    ASSERT_TRUE(connected);
    EXPECT_EQ(downloadK({SecurityID_t(SH, "600000")}, 0, 0), FILLER_DONE);
    const auto intervals = DVRepository_ZS::SplitDateRange(B, DAY);
    const std::vector<std::string> k = ofCommand(server.Requests(), StockProtocol::CMD_DAY_RANGE);
    ASSERT_EQ(k.size(), intervals.size());
    // Bytes 20 to 27 of a K request hold the first and the last date of its interval, so the first
    // request must show a full span starting at B and the last must end on the trading date.
    EXPECT_EQ(k.front().substr(20, 8), Le32(B) + Le32(B + SPAN));
    EXPECT_EQ(k.back().substr(20, 8), Le32(intervals.back().first) + Le32(DAY));
    EXPECT_EQ(reports.KSteps().size(), intervals.size());
}

TEST_F(Download, KDownloadOf250SendsThreeCurrentBatchesAndAppendsTheGoldenRecords)
{
    ASSERT_TRUE(connected);
    // One file already holds the second record's day.
    const SecurityID_t stored(SH, stockCode(7));
    // The stored record ends the file on 20240103, so of the reply's records just those dated
    // later may be added. Its close and volume of 1 differ from the server's values, which would
    // reveal a record that was replaced.
    std::vector<DayFileRecord> first(1);
    first[0].date = 20240103;
    first[0].close = first[0].volume = 1;
    ASSERT_TRUE(RepositoryFiles::AppendDayRecords(RepositoryFiles::FilePath(repository->GetRoot(), stored,
                                                                           RepositoryFiles::DAY),
                                                  first));
    const std::string before = dayBytes(stored);

    EXPECT_EQ(downloadK(shIds(250), 20240101, DAY), FILLER_DONE);

    const auto log = server.Requests();
    const std::vector<std::string> current = ofCommand(log, StockProtocol::CMD_CURRENT_DATA);
    // 250 securities at 120 per request make batches of 120, 120 and 10.
    ASSERT_EQ(current.size(), 3u);
    // 14 bytes of header and count plus 120 entries of seven bytes make 854. The ten entries of
    // the last batch make 84.
    EXPECT_EQ(current[0].size(), 854u);
    EXPECT_EQ(current[1].size(), 854u);
    EXPECT_EQ(current[2].size(), 84u);
    // The length field appears twice and counts what follows the first ten bytes, so it is 844 for
    // a packet of 854 bytes and 74 for one of 84. Byte 1 goes up with each request: 1 here, 3 for
    // the third batch, 4 for the first K request.
    EXPECT_EQ(current[0].substr(0, 14), Bytes({0x0C, 0x01, 0x38, 0x85, 0x00, 0x01}) + Le16(844) + Le16(844)
                                            + Bytes({0xBD, 0x0F}) + Le16(120));
    EXPECT_EQ(current[2].substr(0, 14), Bytes({0x0C, 0x03, 0x38, 0x85, 0x00, 0x01}) + Le16(74) + Le16(74)
                                            + Bytes({0xBD, 0x0F}) + Le16(10));
    // The second batch starts with security number 120, counted from 0, which shows that the
    // batches follow the order of the list without a gap or a repeat.
    EXPECT_EQ(current[1].substr(14, 7), Bytes({0x01}) + stockCode(120));

    const std::vector<std::string> k = ofCommand(log, StockProtocol::CMD_DAY_RANGE);
    ASSERT_EQ(k.size(), 250u);
    // The body length of 20 covers the command (2 bytes), the market field (2), the code (6), the
    // two dates (8) and the closing 4, 0 (2).
    EXPECT_EQ(k[0], Bytes({0x0C, 0x04, 0x38, 0x87, 0x00, 0x01, 20, 0, 20, 0, 0xC8, 0x0F, 1, 0}) + stockCode(0)
                        + Le32(20240101) + Le32(DAY) + Bytes({4, 0}));
    // Three current-data requests come first, so the last of the 250 K requests carries number
    // 253.
    EXPECT_EQ(static_cast<uint8_t>(k[249][1]), (3 + 250) & 0xFF);

    const std::string golden = goldenDayRecords();
    ASSERT_EQ(golden.size(), 4u * 32);
    for (const SecurityID_t& id : shIds(250)) {
        if (id == stored)
            continue;
        ASSERT_EQ(dayBytes(id), golden) << id.code;
    }
    // The first 64 bytes of the golden data are the two records up to 20240103. The file must keep
    // its own record and gain the last two.
    EXPECT_EQ(dayBytes(stored), before + golden.substr(64)) << "only the records after the stored day";

    const auto steps = reports.KSteps();
    // One interval for each of 250 securities gives 250 reports. The security with the stored
    // record is among them, as a step counts work gone through and not records written.
    ASSERT_EQ(steps.size(), 250u);
    EXPECT_EQ(steps.back().step, 250u);
    EXPECT_EQ(steps.back().firstDate, 20240101u);
    EXPECT_EQ(steps.back().lastDate, DAY);
}

TEST_F(Download, TodayOnlyAppendsTheCurrentDataAndSendsNoKRequest)
{
    ASSERT_TRUE(connected);
    // 240 identifiers: exactly two batches. One stock already ends on the
    // trading date, so nothing is appended to it.
    std::list<SecurityID_t> ids = shIds(238);
    // 238 stocks, an index and a fund make 240, which must not lead to a third, empty batch.
    ids.emplace_back(SZ, "399001");
    ids.emplace_back(SZ, "150001");
    const SecurityID_t done(SH, stockCode(5));
    std::vector<DayFileRecord> today(1);
    today[0].date = DAY;
    today[0].close = today[0].volume = 1;
    ASSERT_TRUE(RepositoryFiles::AppendDayRecords(RepositoryFiles::FilePath(repository->GetRoot(), done,
                                                                           RepositoryFiles::DAY),
                                                  today));
    const std::string before = dayBytes(done);

    EXPECT_EQ(downloadK(ids, DAY, DAY), FILLER_DONE);

    const auto log = server.Requests();
    EXPECT_EQ(ofCommand(log, StockProtocol::CMD_CURRENT_DATA).size(), 2u);
    // With both dates equal to the trading date, the current data already holds the whole range,
    // so the records are built from it and the K request is left out.
    EXPECT_TRUE(ofCommand(log, StockProtocol::CMD_DAY_RANGE).empty());
    // The stock that already ends on the trading date still counts as a step, so progress reaches
    // the total.
    EXPECT_EQ(reports.KSteps().size(), 240u);
    EXPECT_EQ(dayBytes(done), before);

    // One case for each kind of security, because the kind decides the unit of volume. The index
    // keeps the 301 it was sent, while the fund's 301 lots become 30100.
    const struct
    {
        SecurityID_t id;
        uint32_t volume;  // stocks and funds in lots of 100
    } cases[] = {{SecurityID_t(SH, stockCode(0)), 300 * 100},
                 {SecurityID_t(SZ, "399001"), 300 + 1},
                 {SecurityID_t(SZ, "150001"), (300 + 1) * 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.code);
        std::vector<DayFileRecord> records;
        ASSERT_TRUE(RepositoryFiles::ReadDayFile(RepositoryFiles::FilePath(repository->GetRoot(), c.id,
                                                                          RepositoryFiles::DAY),
                                                 false, records));
        ASSERT_EQ(records.size(), 1u);
        const WireCurrent wire = currentFor(c.id.market, c.id.code);
        EXPECT_EQ(records[0].date, DAY);
        EXPECT_EQ(records[0].close, static_cast<uint32_t>(wire.close));
        // The differences sent are added to the close: for 600000 the close of 1000 gives an open
        // of 995, a high of 1020 and a low of 970.
        EXPECT_EQ(records[0].open, static_cast<uint32_t>(wire.close - 5));
        EXPECT_EQ(records[0].high, static_cast<uint32_t>(wire.close + 20));
        EXPECT_EQ(records[0].low, static_cast<uint32_t>(wire.close - 30));
        EXPECT_EQ(records[0].volume, c.volume);
        EXPECT_FLOAT_EQ(records[0].amount, 1.25e5f);
        EXPECT_EQ(records[0].reserved, 0u);
    }
}

TEST_F(Download, CodesThatAreNotSixDigitsBuildNoPathAndCountTheirSteps)
{
    ASSERT_TRUE(connected);
    LogCapture log;
    // Three of the four codes must be refused: one has a slash, one would climb to the parent
    // folder, and one has six characters that are not all digits. The good one stands third, so
    // the download has to go on after a refusal.
    const std::list<SecurityID_t> ids = {SecurityID_t(SH, "60000/"), SecurityID_t(SZ, "../a1"),
                                         SecurityID_t(SH, "600000"), SecurityID_t(3, "IF2403")};
    EXPECT_EQ(downloadK(ids, 20240101, DAY), FILLER_DONE);
    // Skipped securities report their step too. Without that, the count would stop short of the
    // total announced by SetKPar.
    EXPECT_EQ(reports.KSteps().size(), 4u);
    const auto requests = server.Requests();
    const std::vector<std::string> current = ofCommand(requests, StockProtocol::CMD_CURRENT_DATA);
    ASSERT_EQ(current.size(), 1u);
    // Room for one entry of seven bytes: the refused codes do not reach the server either.
    EXPECT_EQ(current[0].size(), 14u + 7);
    EXPECT_EQ(ofCommand(requests, StockProtocol::CMD_DAY_RANGE).size(), 1u);
    EXPECT_EQ(log.Starting("Download skips").size(), 3u);

    // The whole application folder is listed, so a file that a bad code placed elsewhere below it
    // would show as well.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file())
            files.push_back(std::filesystem::relative(entry.path(), dir.path()).string());
    EXPECT_EQ(files, std::vector<std::string>{"vipdoc/sh/lday/sh600000.day"});
}

TEST_F(Download, ABlockedDayFolderEndsTheDownloadWithSix)
{
    ASSERT_TRUE(connected);
    std::filesystem::create_directories(dir.path() + "/vipdoc/sh");
    // A plain file where the folder should be makes creating the folder fail whatever the user's
    // rights, which removing write permission would not do for root.
    TestSupport::WriteFile(dir.path() + "/vipdoc/sh/lday", "a plain file");
    LogCapture log;
    EXPECT_EQ(downloadK(shIds(3), 20240101, DAY), FILLER_FILE_ERROR);
    EXPECT_TRUE(log.Contains(Logger::LOG_ERROR, "Create dir failed!"));
    EXPECT_TRUE(reports.KSteps().empty());
    // The one request shows the order of work: the reply is fetched before the folder is made, and
    // the failure then stops the two securities that are left.
    EXPECT_EQ(ofCommand(server.Requests(), StockProtocol::CMD_DAY_RANGE).size(), 1u) << "the first failure ends it";
}

TEST_F(Download, AFileEndingOnTheIntervalsLastDaySendsNothingForIt)
{
    ASSERT_TRUE(connected);
    const SecurityID_t id(SH, "600000");
    std::vector<DayFileRecord> last(1);
    last[0].date = DAY;
    last[0].close = last[0].volume = 1;
    ASSERT_TRUE(RepositoryFiles::AppendDayRecords(RepositoryFiles::FilePath(repository->GetRoot(), id,
                                                                           RepositoryFiles::DAY),
                                                  last));
    EXPECT_EQ(downloadK({id}, 20240101, DAY), FILLER_DONE);
    // A K request could bring nothing newer than the stored last record, so the exchange is saved,
    // while the step is still reported.
    EXPECT_TRUE(ofCommand(server.Requests(), StockProtocol::CMD_DAY_RANGE).empty());
    EXPECT_EQ(reports.KSteps().size(), 1u);
    EXPECT_EQ(dayBytes(id).size(), 32u);
}

// A reply that does not decode (or a lost connection) ends the download with
// its result and writes nothing of that reply; earlier files stay.
TEST(DownloadFailures, EachEndsWithItsResultAndWritesNothingOfThatReply)
{
    const struct
    {
        const char* name;
        bool todayOnly;
        // Receives the request that is to go wrong and returns the damaged reply. The text "close"
        // is a sign to the server below to end the connection, not bytes to send.
        std::function<std::string(const std::string&)> reply;  // for the second security's exchange
        int result;
        bool signalled;
    } cases[] = {
        {"current-data count beyond the body", true,
         [](const std::string& r) { return currentReply(r, 1); }, FILLER_BAD_REPLY, true},
        {"current-data record cut inside a number", true,
         [](const std::string& r) {
             std::string reply = currentReply(r);
             // Takes off the four bytes of the last amount and two bytes before them. The rest is
             // wrapped in a new packet, without the old header of 16 bytes, so that the header
             // matches the shorter body and the records themselves are at fault.
             reply.resize(reply.size() - 6);
             return ReplyPacket(reply.substr(16), 0x0C, -1, 0x0FBD);
         },
         FILLER_BAD_REPLY, true},
        {"current-data market byte 7", true,
         [](const std::string& r) {
             std::string reply = currentReply(r);
             // After the header of 16 bytes and the count of two, byte 18 is the market of the
             // first record.
             reply[18] = 7;
             return reply;
         },
         FILLER_BAD_REPLY, true},
        {"current-data open below zero", true,
         [](const std::string&) {
             // An open of 10 - 11 = -1 decodes without trouble but has no place in an unsigned
             // price field, so the values must be checked as well as the format.
             return ReplyPacket(Le16(1) + currentRecord({SH, "600000", 10, -11, 0, 0, 5, 1.0f}), 0x0C, -1, 0x0FBD);
         },
         FILLER_BAD_REPLY, true},
        {"K body of 5 bytes", false, [](const std::string&) { return ReplyPacket(Bytes({1, 2, 3, 4, 5}), 0x0C, -1, 0x0FC8); },
         FILLER_BAD_REPLY, true},
        {"connection closed", false, [](const std::string&) { return std::string("close"); },
         FILLER_CONNECTION_FAILED, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Current data: the first and only batch is the "second exchange" of
        // a today-only download; the K download's second security is.
        int exchanges = 0;
        // Stays set for the rest of the case, so the handler would return at once if it were
        // called for another connection, and no later request gets an answer.
        bool closed = false;
        ScriptedServer server([&](int fd, SessionLog& requests) {
            std::string packet;
            while (!closed && ReadRequest(fd, packet)) {
                requests.push_back(packet);
                ++exchanges;
                // In a K download, exchange 1 is the current data, 2 the K request of the first
                // security and 3 that of the second. Spoiling the third leaves one finished file
                // to check.
                const bool target = c.todayOnly ? commandOf(packet) == StockProtocol::CMD_CURRENT_DATA
                                                : commandOf(packet) == StockProtocol::CMD_DAY_RANGE && exchanges == 3;
                const std::string reply = target ? c.reply(packet) : anyReply(packet);
                if (reply == "close") {
                    closed = true;
                    return;
                }
                WriteAll(fd, reply);
            }
        });
        TestSupport::TempDir dir;
        Link link(server.Port());
        ASSERT_TRUE(link.connected);
        TestSecurityPool pool;
        TestCodeTable table({Info(SH, "600000", STOCKA), Info(SH, "600001", STOCKA)});
        Reports reports;
        DVRepository_ZS repository(Wide(dir.path()), &link.transport, &pool, &table, &link.config);
        reports.Connect(repository);
        std::atomic<int> formatErrors{0};
        auto connection = repository.ConnectFormatError([&] { ++formatErrors; });
        LogCapture log;

        ASSERT_TRUE(repository.SetKPar({shIds(2), c.todayOnly ? DAY : 20240101, DAY}));
        ASSERT_TRUE(repository.StartKDownload());
        EXPECT_EQ(reports.WaitK(), c.result);
        // The format error signal belongs to replies that arrive and do not decode. A lost
        // connection has to end the download without it.
        EXPECT_EQ(formatErrors.load() > 0, c.signalled);
        const std::string second = dir.path() + "/vipdoc/sh/lday/sh600001.day";
        EXPECT_FALSE(FileSystem::IsFile(Wide(second))) << "nothing of the failing reply";
        if (!c.todayOnly) {
            EXPECT_EQ(TestSupport::ReadFile(dir.path() + "/vipdoc/sh/lday/sh600000.day"), goldenDayRecords())
                << "the first security's file stays";
            EXPECT_EQ(reports.KSteps().size(), 1u);
        } else {
            EXPECT_TRUE(reports.KSteps().empty());
        }
    }
}

TEST(DownloadCancel, ACancelDuringAReplyLetsThatSecurityFinishThenEndsWithOne)
{
    // Both are declared before the server because its responder refers to them from the server's
    // thread, and the server must be gone before they are.
    std::atomic<bool> release{false};
    std::atomic<int> kRequests{0};
    ScriptedServer server([&](const std::string& request) {
        // Holds back the reply to the third K request until the test releases it, which keeps the
        // download in the middle of a known security. The wait is limited, so a failing test does
        // not hang the server.
        if (commandOf(request) == StockProtocol::CMD_DAY_RANGE && ++kRequests == 3) {
            waitFor([&] { return release.load(); });
        }
        return anyReply(request);
    });
    TestSupport::TempDir dir;
    Link link(server.Port());
    ASSERT_TRUE(link.connected);
    TestSecurityPool pool;
    TestCodeTable table({});
    Reports reports;
    DVRepository_ZS repository(Wide(dir.path()), &link.transport, &pool, &table, &link.config);
    reports.Connect(repository);

    ASSERT_TRUE(repository.SetKPar({shIds(10), 20240101, DAY}));
    ASSERT_TRUE(repository.StartKDownload());
    EXPECT_EQ(server.WaitRequests(1 + 3, 10000).size(), 4u);  // current data, then three K requests
    EXPECT_FALSE(repository.StartKDownload()) << "a second start while it runs";
    EXPECT_FALSE(repository.SetKPar({shIds(1), 0, 0})) << "new parameters while it runs";
    // The cancel blocks until the download has ended, and the download is waiting for a reply that
    // this thread must release. Calling it here directly would hold up both until the server's
    // wait runs out.
    std::thread canceller([&] { repository.CancelKDownload(); });
    // The release must come after the cancel has been noted. Otherwise the download could finish
    // the third security and ask for the fourth first, and the counts below would differ from run
    // to run.
    waitFor([&] { return repository.IsKDownloadCancelled(); });
    release.store(true);
    canceller.join();  // returns only once the result is in

    EXPECT_EQ(reports.kResult.load(), FILLER_CANCELLED);
    const auto steps = reports.KSteps();
    ASSERT_EQ(steps.size(), 3u) << "the security waiting for its reply finished";
    EXPECT_EQ(steps.back().step, 3u);
    EXPECT_EQ(TestSupport::ReadFile(dir.path() + "/vipdoc/sh/lday/sh600002.day"), goldenDayRecords());
    EXPECT_EQ(ofCommand(server.Requests(), StockProtocol::CMD_DAY_RANGE).size(), 3u);

    // Nothing runs now: a cancel returns at once, and the parameters and a new
    // start are taken again.
    repository.CancelTSPDownload();
    repository.CancelKDownload();
    // The cancelled result is still stored, and WaitK would return it at once without waiting for
    // the new download.
    reports.kResult.store(-1);
    ASSERT_TRUE(repository.SetKPar({shIds(1), DAY, DAY}));
    ASSERT_TRUE(repository.StartKDownload());
    EXPECT_EQ(reports.WaitK(), FILLER_DONE);
    EXPECT_EQ(repository.GetKOpStep(), 1);
}

TEST(DownloadCallbacks, ReplacedOrDroppedWhileADownloadRuns)
{
    std::atomic<bool> release{false};
    ScriptedServer server([&](const std::string& request) {
        if (commandOf(request) == StockProtocol::CMD_TIMESHARE) {
            waitFor([&] { return release.load(); });
        }
        return anyReply(request);
    });
    TestSupport::TempDir dir;
    Link link(server.Port());
    ASSERT_TRUE(link.connected);
    TestSecurityPool pool;
    // The counters are declared before the repository, so they are still there if it calls back
    // while it is being destroyed.
    std::atomic<int> firstSteps{0};
    std::atomic<int> secondSteps{0};
    std::atomic<int> result{-1};
    DVRepository_ZS repository(Wide(dir.path()), &link.transport, &pool, nullptr, &link.config);
    repository.ConnectTSPStep([&](int) { ++firstSteps; });
    ASSERT_TRUE(repository.SetTSPPar(shIds(2)));
    ASSERT_TRUE(repository.StartTSPDownload());
    // The first reply is held back at this point, so no step has been reported yet. That makes the
    // counts exact: the replaced callback must see 0 steps and the new one both.
    EXPECT_EQ(server.WaitRequests(1, 10000).size(), 1u);
    EXPECT_FALSE(repository.SetTSPPar(shIds(1)));
    EXPECT_FALSE(repository.StartTSPDownload());
    repository.ConnectTSPStep([&](int) { ++secondSteps; });
    // Connected while the download runs, and still in time, because the result is reported at the
    // end.
    repository.ConnectTSPResult([&](FillerResult r) { result.store(r); });
    release.store(true);
    EXPECT_EQ(Reports::Wait(result), FILLER_DONE);
    EXPECT_EQ(firstSteps.load(), 0);
    EXPECT_EQ(secondSteps.load(), 2);
}

// The simulator at 15:05 serves the whole day; the terminal's download writes
// the same points into another application folder.
TEST(TimeShareDownload, FromTheSimulatorEqualsItsFiles)
{
    TestSupport::TempDir served;
    TestSupport::TempDir terminal;
    const std::vector<GeneralInfo> infos = {Info(SH, "600000", STOCKA), Info(SZ, "000002", STOCKA),
                                            Info(SH, "600036", STOCKA)};
    std::vector<FixtureSecurity> fixture;
    // The seed rises with each security, so the base prices are 7, 8 and 9 and the points differ.
    // A file written for the wrong security would not match.
    int seed = 3;
    for (const GeneralInfo& info : infos) {
        const double base = 4 + seed;
        fixture.push_back({info, {MakeDay(20240306, base - 0.1), MakeDay(DAY, base)}, MakePoints(base, 240, seed)});
        ++seed;
    }
    WriteRepository(Wide(served.path()), fixture);
    // 905 is the minute of the day: 15 * 60 + 5 is 15:05.
    SimulatorHarness simulator(Wide(served.path()), infos, static_cast<int>(DAY), 905);
    ASSERT_TRUE(simulator.Started());
    TestSecurityPool pool;
    TestCodeTable table(infos);
    TestQuoteConfig config;
    Reports reports;
    DVRepository_ZS repository(Wide(terminal.path()), &simulator.Transport(), &pool, &table, &config);
    reports.Connect(repository);
    std::list<SecurityID_t> ids;
    for (const GeneralInfo& info : infos)
        ids.push_back(SecurityIDFromInfo(info));
    ASSERT_TRUE(repository.SetTSPPar(ids));
    ASSERT_TRUE(repository.StartTSPDownload());
    ASSERT_EQ(reports.WaitTSP(), FILLER_DONE);
    EXPECT_EQ(reports.TSPSteps(), (std::vector<int>{1, 2, 3}));

    for (const SecurityID_t& id : ids) {
        SCOPED_TRACE(id.code);
        std::list<TSPData_t> want;
        std::list<TSPData_t> got;
        ASSERT_TRUE(RepositoryFiles::ReadTSPFile(RepositoryFiles::FilePath(Wide(served.path()) + L"/vipdoc", id,
                                                                          RepositoryFiles::TSP),
                                                 true, want));
        ASSERT_TRUE(RepositoryFiles::ReadTSPFile(RepositoryFiles::FilePath(repository.GetRoot(), id, RepositoryFiles::TSP),
                                                 true, got));
        ASSERT_EQ(got.size(), 240u);
        // The loop below moves through want without checking for its end, so the sizes must be
        // equal before it starts.
        ASSERT_EQ(got.size(), want.size());
        auto w = want.begin();
        for (const TSPData_t& p : got) {
            // Prices and averages pass through the protocol's number format on the way, so they
            // are compared with a tolerance. Volumes are whole numbers and must be equal.
            EXPECT_NEAR(p.price, w->price, 1e-6);
            EXPECT_NEAR(p.average, w->average, 1e-6);
            EXPECT_EQ(p.volume, w->volume);
            ++w;
        }
    }
}

// Both download threads on one connection at once (the ThreadSanitizer
// build runs this too).
TEST_F(Download, KAndTimeShareDownloadsRunAtOnce)
{
    ASSERT_TRUE(connected);
    ASSERT_TRUE(repository->SetKPar({shIds(40), 20240101, DAY}));
    ASSERT_TRUE(repository->SetTSPPar(shIds(40)));
    ASSERT_TRUE(repository->StartKDownload());
    ASSERT_TRUE(repository->StartTSPDownload());
    EXPECT_EQ(reports.WaitK(), FILLER_DONE);
    EXPECT_EQ(reports.WaitTSP(), FILLER_DONE);
    EXPECT_EQ(reports.KSteps().size(), 40u);
    EXPECT_EQ(reports.TSPSteps().size(), 40u);
    const auto log = server.Requests();
    // The requests of the two threads mix in an order that differs from run to run, so their
    // numbers are checked and not their sequence. The file contents then show that each thread got
    // the replies to its own requests.
    EXPECT_EQ(ofCommand(log, StockProtocol::CMD_DAY_RANGE).size(), 40u);
    EXPECT_EQ(ofCommand(log, StockProtocol::CMD_TIMESHARE).size(), 40u);
    for (const SecurityID_t& id : shIds(40)) {
        ASSERT_EQ(dayBytes(id), goldenDayRecords());
        std::list<TSPData_t> points;
        ASSERT_TRUE(RepositoryFiles::ReadTSPFile(RepositoryFiles::FilePath(repository->GetRoot(), id,
                                                                          RepositoryFiles::TSP),
                                                 true, points));
        ASSERT_EQ(points.size(), 2u);
        EXPECT_DOUBLE_EQ(points.back().price, 10.01);
    }
}

// anyReply, and the package and tick fills' requests: one real-time record,
// two ticks.
std::string replyWithFills(const std::string& request)
{
    const uint16_t command = commandOf(request);
    // The market stands at byte 12 and the code at 14 to 19, hence the 20 bytes needed. A shorter
    // request falls through to anyReply.
    if ((command == StockProtocol::CMD_RT_ONE || command == StockProtocol::CMD_RT_LIST) && request.size() >= 20)
        return RealTimeReply({{request[12] == 0 ? SZ : SH, request.substr(14, 6), 1000}});
    if (command == StockProtocol::CMD_TICKS) {
        // The price is a difference from the tick before: 1000, then 1 more, gives 1001
        // hundredths, the 10.01 checked at the end of the test. Minutes 570 and 571 are 9:30 and
        // 9:31.
        const auto tick = [](int minute, int dp, int volume) {
            return Le16(minute) + packed(dp) + packed(volume) + packed(0) + Bytes({0, 0});
        };
        return ReplyPacket(Le16(2) + tick(570, 1000, 5) + tick(571, 1, 3), 0x0C, -1, StockProtocol::CMD_TICKS);
    }
    return anyReply(request);
}

class DownloadBesideFills : public Download
{
protected:
    DownloadBesideFills() : Download(replyWithFills) {}
};

// Both downloads and the package and tick fills on the one connection at
// once; run under ThreadSanitizer too.
TEST_F(DownloadBesideFills, DownloadsAndFillsShareTheConnection)
{
    ASSERT_TRUE(connected);
    ASSERT_TRUE(repository->SetKPar({shIds(40), 20240101, DAY}));
    ASSERT_TRUE(repository->SetTSPPar(shIds(40)));
    DVTSPPackageFiller packages(&link.transport, &pool);
    DVTDPDataFiller ticks(&link.transport, &pool);
    ASSERT_TRUE(repository->StartKDownload());
    ASSERT_TRUE(repository->StartTSPDownload());
    // Ends both fill loops. It is set after the two waits, which have a time limit, so the threads
    // can be joined even when a download does not finish.
    std::atomic<bool> stop{false};
    std::atomic<int> packageFills{0}, tickFills{0}, failures{0};
    std::thread packager([&] {
        // The fills repeat for as long as the downloads run, so that the four users of the
        // connection overlap. The conditional picks which of the two atomic counters to raise.
        for (int i = 0; !stop; ++i)
            (packages.Fill(SecurityID_t(SH, shIds(40).front().code)) == FILLER_DONE ? packageFills : failures)++;
    });
    std::thread ticker([&] {
        for (int i = 0; !stop; ++i)
            (ticks.Fill(SecurityID_t(SH, shIds(40).back().code)) == FILLER_DONE ? tickFills : failures)++;
    });
    EXPECT_EQ(reports.WaitK(), FILLER_DONE);
    EXPECT_EQ(reports.WaitTSP(), FILLER_DONE);
    stop = true;
    packager.join();
    ticker.join();
    // The counters are read after the joins, when the last fill has been counted.
    EXPECT_EQ(failures, 0);
    EXPECT_GT(packageFills, 0);
    EXPECT_GT(tickFills, 0);
    EXPECT_TRUE(link.transport.IsConnected());
    for (const SecurityID_t& id : shIds(40))
        ASSERT_EQ(dayBytes(id), goldenDayRecords());
    std::vector<TDPData_t> got;
    pool.GetSecurity(shIds(40).back())->GetTDPDataVector(got);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_DOUBLE_EQ(got.back().price, 10.01);
}

// A time-share reply that does not decode gives 5, a folder that cannot be
// made 6; neither writes a file, and the securities before stay written.
TEST(TimeShareDownloadFailures, EndWithTheirResultAndWriteNothingOfThatReply)
{
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "folder blocked by a plain file" : "point cut inside a number");
        // A plain int is enough, as it is used just by the responder. The second request is the
        // one spoiled, so there is a security before it that must stay written and one after it
        // that must not be asked.
        int served = 0;
        ScriptedServer server([&](const std::string& request) {
            if (++served == 2 && !blocked)
                return ReplyPacket(Bytes({0xF0, 0, 0, 0, 0x80}), 0x0C, -1, 0x051D);
            return anyReply(request);
        });
        TestSupport::TempDir dir;
        Link link(server.Port());
        ASSERT_TRUE(link.connected);
        TestSecurityPool pool;
        Reports reports;
        DVRepository_ZS repository(Wide(dir.path()), &link.transport, &pool, nullptr, &link.config);
        reports.Connect(repository);
        if (blocked) {
            std::filesystem::create_directories(dir.path() + "/vipdoc/sz");
            // The path is blocked for the sz market alone, so the first security, in sh, is
            // written normally and the second is the one to fail.
            TestSupport::WriteFile(dir.path() + "/vipdoc/sz/tday", "a plain file");
        }
        LogCapture log;
        ASSERT_TRUE(repository.SetTSPPar({SecurityID_t(SH, "600000"), SecurityID_t(SZ, "000001"),
                                          SecurityID_t(SH, "600001")}));
        ASSERT_TRUE(repository.StartTSPDownload());
        EXPECT_EQ(reports.WaitTSP(), blocked ? FILLER_FILE_ERROR : FILLER_BAD_REPLY);
        // Step 1 belongs to the security that was written. The failing one reports no step, just
        // the result.
        EXPECT_EQ(reports.TSPSteps(), std::vector<int>{1});
        EXPECT_TRUE(FileSystem::IsFile(Wide(dir.path() + "/vipdoc/sh/tday/sh600000.tsp")));
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/vipdoc/sz/tday/sz000001.tsp"));
        EXPECT_EQ(server.Requests().size(), 2u) << "the third is not asked";
        EXPECT_EQ(log.Contains(Logger::LOG_ERROR, "Create dir failed!"), blocked);
    }
}

// The simulator's repository has no connection: its downloads fail cleanly.
TEST(DownloadWithoutConnection, EndsWithFour)
{
    TestSupport::TempDir dir;
    TestSecurityPool pool;
    Reports reports;
    DVRepository_ZS repository(Wide(dir.path()), nullptr, &pool, nullptr, nullptr);
    reports.Connect(repository);
    ASSERT_TRUE(repository.SetTSPPar(shIds(1)));
    // The start itself succeeds without a connection. The failure arrives through the result
    // callback, so callers have one place to look for it.
    ASSERT_TRUE(repository.StartTSPDownload());
    EXPECT_EQ(reports.WaitTSP(), FILLER_CONNECTION_FAILED);
}

} // namespace

} // namespace RepositoryDownload_test
