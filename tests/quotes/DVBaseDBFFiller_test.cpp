// The base financial data filler against a scripted server that answers
// each batch with records of the securities it asked for: the batches and
// their numbering, the progress steps of the two passes, the records as the
// holders keep and save them, and replies whose counts pass their bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "DVBaseDBFFiller.h"
#include "DVBaseFinaHolder.h"
#include "DVGBBQHolder.h"
#include "DVGeneralInfoHolder.h"
#include "FillerResult.h"
#include "FillerTestSupport.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "ScriptedServer.h"
#include "TestSupport.h"

namespace DVBaseDBFFiller_test {

using namespace QuoteTest;
using TestSupport::TempDir;

namespace {

// A fill is started at this number, and request i of that fill must carry FIRST_NUMBER + i. It is
// odd enough in both bytes that a swapped byte order would show.
constexpr uint16_t FIRST_NUMBER = 0x1808;

// The low byte comes first. The casts to uint8_t come before the shift and the OR because char may
// be signed: a byte such as 0x88 would otherwise widen to a negative int and fill the high byte
// with ones. Both bytes must lie inside the string.
uint16_t le16(const std::string& s, std::size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
}

// A security's number in the fixture: the code's last three digits.
int indexOf(const std::string& code) { return std::stoi(code.substr(3)); }

// The requested entries: market byte and code.
std::vector<std::pair<int, std::string>> entries(const std::string& request)
{
    // The count stands at offset 12 and the entries start at 14, seven bytes apiece: a market
    // byte, then six code characters. Entry 1 therefore has its market at 21 and its code from 22.
    std::vector<std::pair<int, std::string>> out;
    for (int i = 0; i < le16(request, 12); ++i)
        out.emplace_back(static_cast<uint8_t>(request[14 + 7 * i]), request.substr(15 + 7 * i, 6));
    return out;
}

// Security 7, field 3 gives 703.5. Fields stay below 100, so no two pairs share a value, and a
// half is exact in a float, so the value can be compared exactly after it is widened to double.
float financeValue(int index, int field) { return static_cast<float>(index * 100 + field) + 0.5f; }
// A six-digit code: the prefix, then the number in three digits.
std::string codeOf(const char* prefix, int number)
{
    // Number 16 with prefix "600" gives "600016", and indexOf turns that back into 16. The number
    // must have at most three digits, since the unsigned subtraction would wrap for a longer one.
    std::string digits = std::to_string(number);
    return prefix + std::string(3 - digits.size(), '0') + digits;
}

int changesOf(int index) { return index % 3; }  // a third of the securities have none

// Writes the record in wire order, which is not field order: field 6 leads, before the two shorts
// and the two integers, then come fields 0 to 5 and 7 to 29, and the report month ends it as a
// float. The holder test expects field 6 back at index 6, so the filler has to undo this order.
void financeRecord(WireBody& b, int market, const std::string& code)
{
    const int i = indexOf(code);
    b.U8(market).Text(code, 6).F32(financeValue(i, 6)).U16(i).U16(i + 1).U32(1000 + i).U32(2000 + i);
    for (int field = 0; field < 6; ++field)
        b.F32(financeValue(i, field));
    for (int field = 7; field < 30; ++field)
        b.F32(financeValue(i, field));
    // 6.9 tells cutting off the fraction, which gives month 6, from rounding, which would give 7.
    b.F32(i % 2 ? 6.9f : 12.0f);
}

// The date and the values depend on r, so records of one security can be told apart and their
// order checked. Security 5, record 1 has date 20240102 and values of about 0.6, 0.7, 0.8 and 0.9.
// The test repeats the same float expression, which lets it compare these inexact values with
// plain equality.
void capitalRecord(WireBody& b, int market, const std::string& code, int r)
{
    b.U8(market).Text(code, 6).U8(0x41).U32(20240101 + r).U8(1);
    for (int v = 0; v < 4; ++v)
        b.F32(0.1f * static_cast<float>(indexOf(code) + r + v));
}

// Shared by a test and the server's responder, which holds it by reference: the damage is set
// before the fill starts, and no request may arrive once the object is gone.
struct Served
{
    int extraCount = 0;                            // added to a count of the reply to the request below
    // Requests are numbered from 0, so -1 damages none.
    int damagedRequest = -1;
    int damagedField = 0;                          // 0 the reply's count, 1 the first record count
    // Nothing drains the main loop during a fill, so these are running totals of the steps posted.
    // The length doubles as the number of requests answered.
    std::vector<std::size_t> stepsWaitingAtRequest;
};

// Builds a responder that answers from the request itself: the same command and the same
// securities in the same order, with contents derived from their codes. One count can be raised in
// one chosen reply.
ScriptedServer::Responder serve(Served& s, PostedMessages& mainLoop)
{
    return [&s, &mainLoop](const std::string& request) {
        // Read before the push below, so the first request is number 0.
        const int number = static_cast<int>(s.stepsWaitingAtRequest.size());
        s.stepsWaitingAtRequest.push_back(mainLoop.Waiting());
        const int extra = number == s.damagedRequest ? s.extraCount : 0;
        const uint16_t command = le16(request, 10);
        const auto asked = entries(request);
        WireBody b;
        if (command == 0x0010) {
            // Raising the count adds no record, so the reply promises more than its bytes hold.
            b.U16(static_cast<int>(asked.size()) + extra);
            for (const auto& [market, code] : asked)
                financeRecord(b, market, code);
        } else {
            b.U16(static_cast<int>(asked.size()) + (s.damagedField == 0 ? extra : 0));
            bool first = true;
            for (const auto& [market, code] : asked) {
                const int n = changesOf(indexOf(code));
                // Just the first security's count is raised. The bytes that follow its real
                // records then belong to the next security, not to the record promised.
                b.U8(market).Text(code, 6).U16(n + (first && s.damagedField == 1 ? extra : 0));
                for (int r = 0; r < n; ++r)
                    capitalRecord(b, market, code, r);
                first = false;
            }
        }
        return ReplyPacket(b.Str(), 0x0C, -1, command);
    };
}

class BaseDBFFill : public ::testing::Test
{
protected:
    BaseDBFFill() : info(appDir()), fina(appDir()), gbbq(appDir()) {}

    // n listed stocks, half Shenzhen (codes 000001 ...), half Shanghai
    // (600001 ...), beside an index, which has no financial data.
    void list(int n)
    {
        // The indices head both lists, so a filler that failed to skip them would show it in the
        // very first entry of a request.
        std::list<GeneralInfo> sz{Info(SZ, "399001", INDEX)};
        std::list<GeneralInfo> sh{Info(SH, "999999", INDEX)};
        for (int i = 1; i <= n; ++i) {
            // The number runs on from one exchange to the other: for n = 30 the codes are 000001
            // to 000015, then 600016 to 600030. An index thus belongs to one security, whatever
            // its market. Each fifth is a fund, and funds are asked for like stocks.
            const std::string code = codeOf(i <= n / 2 ? "000" : "600", i);
            (i <= n / 2 ? sz : sh).push_back(Info(i <= n / 2 ? SZ : SH, code, i % 5 == 0 ? CLOSEFUND : STOCKA));
        }
        info.AppendSZCodeList(sz);
        info.AppendSHCodeList(sh);
    }
    // Leaves the server, the connection and the filler in the fixture so that a test can read the
    // request log and the counter after the fill.
    int fill(Served& served)
    {
        server = std::make_unique<ScriptedServer>(serve(served, mainLoop));
        c = std::make_unique<Connected>(server->Port());
        // EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a
        // function that returns int.
        EXPECT_TRUE(c->connected);
        filler = std::make_unique<DVBaseDBFFiller>(&mainLoop, &c->transport, &info, &fina, &gbbq);
        return filler->Fill(FIRST_NUMBER);
    }
    std::vector<int> steps() { return mainLoop.DrainValues(INIT_BASEDBF_STEP); }
    // Widens char by char, which is right for an ASCII path.
    std::wstring appDir() const { return std::wstring(dir.path().begin(), dir.path().end()); }

    // Must stay ahead of the three holders: the constructor builds them from appDir(), which reads
    // dir, and members are built in declaration order. In the same way filler stands last, so it
    // is destroyed before the connection and the holders it points to.
    TempDir dir;
    DVGeneralInfoHolder info;
    DVBaseFinaHolder fina;
    DVGBBQHolder gbbq;
    PostedMessages mainLoop;
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<Connected> c;
    std::unique_ptr<DVBaseDBFFiller> filler;
};

// Steps 1 to 5 belong to the financial pass, 6 to 10 to the capital-change pass.
const std::vector<int> ALL_STEPS = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

TEST_F(BaseDBFFill, OneHundredTwentySecuritiesGoInBatchesOfFiftyThenTwentyWithFiveStepsAPass)
{
    list(120);
    Served served;
    ASSERT_EQ(fill(served), FILLER_DONE);

    const auto log = server->WaitRequests(9);
    ASSERT_EQ(log.size(), 9u);
    // Three financial batches cover the 120 securities as 50 + 50 + 20, then six batches of 20
    // cover them again for the capital changes.
    const std::vector<int> counts = {50, 50, 20, 20, 20, 20, 20, 20, 20};
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string& r = log[i].bytes;
        const bool finance = i < 3;
        ASSERT_EQ(r.size(), 14u + 7u * static_cast<unsigned>(counts[i]));
        EXPECT_EQ(r.substr(0, 1), Bytes({0x0C}));
        EXPECT_EQ(le16(r, 1), FIRST_NUMBER + i) << "numbers run on from pass to pass";
        EXPECT_EQ(r.substr(3, 3), finance ? Bytes({0x75, 0x00, 0x01}) : Bytes({0x76, 0x00, 0x01}));
        // Both length fields count from offset 10 to the end: two bytes of command, two of count
        // and the entries. For 50 securities that is 354 of the packet's 364 bytes.
        EXPECT_EQ(le16(r, 6), 4 + 7 * counts[i]);
        EXPECT_EQ(le16(r, 8), 4 + 7 * counts[i]);
        EXPECT_EQ(le16(r, 10), finance ? 0x0010 : 0x000F);
        EXPECT_EQ(le16(r, 12), counts[i]);
    }
    // Shenzhen first, in list order; the indices are not asked for.
    EXPECT_EQ(entries(log[0].bytes).front(), (std::pair<int, std::string>{0, "000001"}));
    // Batches are cut without regard to the exchange: the second one holds 000051 to 000060 and
    // then 600061 to 600100.
    EXPECT_EQ(entries(log[1].bytes).back(), (std::pair<int, std::string>{1, "600100"}));
    EXPECT_EQ(entries(log[2].bytes).back(), (std::pair<int, std::string>{1, "600120"}));
    EXPECT_EQ(filler->GetRequestCounter(), FIRST_NUMBER + 9);

    // The unit is 24 securities: a step after the 24th, 48th ... of each pass.
    EXPECT_EQ(served.stepsWaitingAtRequest, (std::vector<std::size_t>{2, 4, 5, 5, 6, 7, 8, 9, 9}));
    EXPECT_EQ(steps(), ALL_STEPS);
}

TEST_F(BaseDBFFill, RecordsReachTheHoldersAsReceivedAndSurviveTheirFiles)
{
    list(30);
    Served served;
    ASSERT_EQ(fill(served), FILLER_DONE);
    std::filesystem::create_directories(dir.file("data"));
    ASSERT_TRUE(fina.Save());
    ASSERT_TRUE(gbbq.Save());
    // These two never see a fill, so whatever they return was read from the files. The loop below
    // puts the same demands on the filled and the loaded holders.
    DVBaseFinaHolder finaAgain(appDir());
    DVGBBQHolder gbbqAgain(appDir());
    ASSERT_TRUE(finaAgain.Load());
    ASSERT_TRUE(gbbqAgain.Load());

    for (int i = 1; i <= 30; ++i) {
        const std::string code = codeOf(i <= 15 ? "000" : "600", i);
        const SecurityID_t id(i <= 15 ? SZ : SH, code);
        SCOPED_TRACE(code);
        for (DVBaseFinaHolder* holder : {&fina, &finaAgain}) {
            DBFField_t r;
            ASSERT_TRUE(holder->GetRecord(id, r));
            for (int field = 0; field < 30; ++field)
                EXPECT_DOUBLE_EQ(r.values[field], financeValue(i, field)) << field;
            EXPECT_EQ(r.short1, i);
            EXPECT_EQ(r.short2, i + 1);
            EXPECT_EQ(r.integer1, 1000u + static_cast<unsigned>(i));
            EXPECT_EQ(r.integer2, 2000u + static_cast<unsigned>(i));
            EXPECT_EQ(r.reportMonth, i % 2 ? 6u : 12u) << "6.9 is month 6";
        }
        for (DVGBBQHolder* holder : {&gbbq, &gbbqAgain}) {
            std::list<GBBQ_t> records;
            holder->GetRecordList(id, records);
            // Security 1 has one record, 2 has two, 3 has none.
            ASSERT_EQ(records.size(), static_cast<std::size_t>(changesOf(i))) << "n = 0 stores nothing";
            int r = 0;
            for (const GBBQ_t& g : records) {
                EXPECT_EQ(g.market, i <= 15 ? 0 : 1);
                EXPECT_EQ(std::string(g.code, 6), code);
                EXPECT_EQ(g.codeEnd, 0x41);
                EXPECT_EQ(g.date, 20240101u + static_cast<unsigned>(r));
                EXPECT_EQ(g.category, 1);
                for (int v = 0; v < 4; ++v)
                    EXPECT_EQ(g.values[v], 0.1f * static_cast<float>(i + r + v));
                ++r;
            }
        }
    }
}

// Under five securities the unit would be none; with none nothing is sent.
TEST_F(BaseDBFFill, FewOrNoSecuritiesStillPostEveryStepOnce)
{
    // With 4 securities the step unit 4 / 5 is 0 in integer division, and with 0 there is nothing
    // to count, yet all ten steps are still due once.
    for (int n : {4, 0}) {
        SCOPED_TRACE(n);
        TempDir fresh;
        DVGeneralInfoHolder few(std::wstring(fresh.path().begin(), fresh.path().end()));
        if (n > 0)
            few.AppendSZCodeList({Info(SZ, "000001", STOCKA), Info(SZ, "000002", STOCKA), Info(SZ, "000003", STOCKA),
                                  Info(SZ, "000004", STOCKA)});
        Served served;
        server = std::make_unique<ScriptedServer>(serve(served, mainLoop));
        c = std::make_unique<Connected>(server->Port());
        DVBaseDBFFiller filler(&mainLoop, &c->transport, &few, &fina, &gbbq);
        ASSERT_EQ(filler.Fill(FIRST_NUMBER), FILLER_DONE);
        EXPECT_EQ(steps(), ALL_STEPS);
        // Four securities fit one batch in either pass, hence two requests.
        EXPECT_EQ(filler.GetRequestCounter(), FIRST_NUMBER + (n > 0 ? 2 : 0));
        if (n == 0) {
            // That nothing comes can only be shown by waiting, here for 300 ms.
            EXPECT_TRUE(server->WaitRequests(1, 300).empty());
        }
    }
}

// Counts that promise more than the reply holds end the fill with 5; what
// earlier batches stored stays, nothing more is asked.
TEST_F(BaseDBFFill, CountsBeyondTheReceivedBytesAreABadReply)
{
    struct Row
    {
        const char* name;
        int damagedRequest;
        int field;
        int extra;
        // One more than damagedRequest, as the bad reply must be the last one asked for.
        std::size_t requests;
    };
    // With 100 securities, requests 0 and 1 are the financial batches and the capital changes
    // start at request 2, so 3 and 4 are their second and third batches. A count of 50 + 60000
    // still fits the 16-bit field.
    for (const Row& row : {Row{"financial records", 1, 0, 1, 2}, Row{"financial records, many", 0, 0, 60000, 1},
                           Row{"capital-change securities", 4, 0, 1, 5},
                           Row{"capital-change records", 3, 1, 1, 4}}) {
        SCOPED_TRACE(row.name);
        TempDir fresh;
        const std::wstring app(fresh.path().begin(), fresh.path().end());
        DVGeneralInfoHolder listed(app);
        DVBaseFinaHolder finance(app);
        DVGBBQHolder changes(app);
        std::list<GeneralInfo> sz;
        for (int i = 1; i <= 100; ++i) {
            sz.push_back(Info(SZ, codeOf("000", i), STOCKA));
        }
        listed.AppendSZCodeList(sz);
        Served served;
        served.damagedRequest = row.damagedRequest;
        served.damagedField = row.field;
        served.extraCount = row.extra;
        server = std::make_unique<ScriptedServer>(serve(served, mainLoop));
        c = std::make_unique<Connected>(server->Port());
        DVBaseDBFFiller filler(&mainLoop, &c->transport, &listed, &finance, &changes);
        TestSupport::LogCapture log;
        EXPECT_EQ(filler.Fill(FIRST_NUMBER), FILLER_BAD_REPLY);
        EXPECT_EQ(server->WaitRequests(row.requests).size(), row.requests);
        EXPECT_EQ(served.stepsWaitingAtRequest.size(), row.requests) << "nothing after the bad reply";
        DBFField_t r;
        // 000001 is in the first financial batch, so it is stored unless that very reply is the
        // damaged one.
        EXPECT_EQ(finance.GetRecord(SecurityID_t(SZ, "000001"), r), row.damagedRequest > 0);
        // 000100 ends the second financial batch and must be missing when request 0 or 1 was
        // damaged. For the later rows the second operand is false, so nothing is demanded of it.
        EXPECT_FALSE(finance.GetRecord(SecurityID_t(SZ, "000100"), r) && row.damagedRequest <= 1);
        EXPECT_FALSE(log.Lines().empty());
        // The main loop is carried over to the next row, so the steps of this broken fill are
        // cleared.
        mainLoop.Drain();
    }
}

// A lock not had in time sends nothing and stores nothing; the steps count
// the securities queued, so only the first pass's steps went out.
TEST_F(BaseDBFFill, ALockNotHadInTimeIsAConnectionFailure)
{
    list(10);
    Served served;
    server = std::make_unique<ScriptedServer>(serve(served, mainLoop));
    c = std::make_unique<Connected>(server->Port());
    ASSERT_TRUE(c->connected);
    filler = std::make_unique<DVBaseDBFFiller>(&mainLoop, &c->transport, &info, &fina, &gbbq);
    c->transport.TEST_SetLockTimeout(150);
    ASSERT_TRUE(c->transport.Lock(__FILE__, __LINE__));
    int result = -1;
    {
        TestSupport::LogCapture log;
        // Fill runs on a second thread while this one holds the transport's lock, so the two
        // contend for it. The join comes before the Unlock, so the lock stays held for the whole
        // fill, and it makes result readable here without a race.
        std::thread([&] { result = filler->Fill(FIRST_NUMBER); }).join();
    }
    c->transport.Unlock(__FILE__, __LINE__);
    EXPECT_EQ(result, FILLER_CONNECTION_FAILED);
    EXPECT_TRUE(server->WaitRequests(1, 300).empty());
    // All ten securities were queued in the first batch before the lock was asked for, and with a
    // unit of 2 that makes five steps.
    EXPECT_EQ(steps(), (std::vector<int>{1, 2, 3, 4, 5}));
    DBFField_t r;
    EXPECT_FALSE(fina.GetRecord(SecurityID_t(SZ, "000001"), r));
}

TEST(BaseDBFFiller, PostAllStepsPostsOneToTen)
{
    TempDir dir;
    const std::wstring app(dir.path().begin(), dir.path().end());
    DVGeneralInfoHolder info(app);
    DVBaseFinaHolder fina(app);
    DVGBBQHolder gbbq(app);
    PostedMessages mainLoop;
    // No server is started for this port and c.connected is not looked at: posting the steps needs
    // no connection.
    Connected c(TestSupport::FreeLoopbackPort());
    DVBaseDBFFiller filler(&mainLoop, &c.transport, &info, &fina, &gbbq);
    EXPECT_EQ(filler.GetStepCount(), 10);
    filler.PostAllSteps();
    EXPECT_EQ(mainLoop.DrainValues(INIT_BASEDBF_STEP), ALL_STEPS);
}

} // namespace

} // namespace DVBaseDBFFiller_test
