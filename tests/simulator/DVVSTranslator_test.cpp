// The simulator's protocol server: the replies byte for byte where the
// protocol fixes them, the market groups, the refusal of malformed requests,
// framing over a real socket, and a fuzz run of random and mutated requests.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DVRepository_ZS.h"
#include "DVVSDataBase.h"
#include "DVVSTranslator.h"
#include "ELException.h"
#include "LogCapture.h"
#include "QuoteTestSupport.h"
#include "SocketClient.h"
#include "StockProtocol.h"
#include "StockReplies.h"
#include "TestSupport.h"

namespace DVVSTranslator_test {

using namespace QuoteTest;
using namespace StockProtocol;

namespace {


// A request of the command's low byte with the body after offset 12.
std::string request(int command, const std::string& body)
{
    // Both length fields, at offsets 6 and 8, count the two command bytes plus the body, so a
    // whole request is 10 bytes plus that length. An empty body gives length 2 and 12 bytes in
    // all; a 12-byte security body gives length 14 and 24 bytes. The lengths are computed from the
    // body passed in, so a test that wants them to disagree has to cut the finished string.
    return Bytes({0x0C, 0x01, 0x00, 0x00, 0x00, 0x01}) + Le16(static_cast<int>(body.size()) + 2)
           + Le16(static_cast<int>(body.size()) + 2) + Bytes({command, 0x05}) + body;
}

// Twelve bytes: a two-byte market, the six digits of the code and four zeros. Any market other
// than SH is written as 0.
std::string security(int market, const std::string& code) { return Le16(market == SH ? 1 : 0) + code + std::string(4, '\0'); }

// Packs each entry into seven bytes, with a one-byte market where security() writes two. No count
// is written here; callers put Le16(count) in front, so a count and its list can be made to
// differ.
std::string list(const std::vector<SecurityID_t>& ids)
{
    // Order and duplicates are kept as given, which the tests on repeated codes depend on.
    std::string body;
    for (const SecurityID_t& id : ids)
        body += static_cast<char>(id.market == SH ? 1 : 0) + id.code;
    return body;
}

// Eight bytes, with the group in the first of four and then two bytes each for start and count, so
// 65535 is the largest count a request can express.
std::string table(int group, int start, int count) { return Bytes({group, 0, 0, 0}) + Le16(start) + Le16(count); }

// Runs the translator without a network for most tests: parse() hands it raw request bytes and
// copies out the reply. Only the socket test starts the server, through the same translator
// object.
class TranslatorTest : public ::testing::Test
{
protected:
    // The initializers follow the declaration order of the members, because each object takes
    // pointers to ones built before it: the repository needs pool, codes and config, the database
    // needs the repository, and the translator needs the database.
    TranslatorTest()
        : appDir(Wide(dir.path())),
          codes(makeTable()),
          repository(appDir, nullptr, &pool, &codes, &config),
          db(&pool, &codes, &repository),
          translator(&socket, &db, &logPage)
    {
        // The clock is paused before Start so that the time stays at the given minute however long
        // a test runs; replies compared byte for byte would otherwise depend on the speed of the
        // machine.
        db.TEST_PauseClock();
        std::vector<FixtureSecurity> fixture;
        // All 205 entries are known to the pool, but only 600000 and 000001 get a day of 240
        // points, so a test that needs time-share or tick data has to use one of these two.
        for (const GeneralInfo& info : codes.Entries()) {
            pool.Know(info);
            if (info.code == "600000" || info.code == "000001")
                fixture.push_back({info, {}, MakePoints(10, 240, 1)});
        }
        // The files have to be in place before the database starts at minute 600, which is 10:00.
        WriteRepository(appDir, fixture);
        db.Start(600);
    }

    // The 200 Shanghai A shares, 600000 to 600199, are more than one reply can hold, which the
    // capping test needs. The five others give the remaining market groups small memberships that
    // can be listed in full.
    static std::vector<GeneralInfo> makeTable()
    {
        std::vector<GeneralInfo> entries;
        for (int i = 0; i < 200; ++i) {
            std::string code = std::to_string(600000 + i);
            entries.push_back(Info(SH, code, STOCKA));
        }
        entries.push_back(Info(SZ, "000001", STOCKA));
        entries.push_back(Info(SZ, "000002", STOCKA));
        entries.push_back(Info(SZ, "002001", STOCKA));
        entries.push_back(Info(SZ, "200001", STOCKB));
        entries.push_back(Info(SH, "900901", STOCKB));
        return entries;
    }

    // A refused request leaves through the exception of ParseRequest, so the reply is read only
    // after success. It is copied into a string so that a later call cannot change a result a test
    // still holds.
    std::string parse(const std::string& bytes)
    {
        translator.ParseRequest(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        return std::string(reinterpret_cast<const char*>(translator.Reply()), translator.ReplyLength());
    }

    // Decodes with the terminal's own parser. The list is returned rather than the map, since a
    // map keyed by security would merge duplicates and lose the order of the records.
    std::list<SecurityID_t> decodeOrder(const std::string& reply)
    {
        RTRecordMap records;
        std::list<SecurityID_t> order;
        EXPECT_TRUE(StockReplies::ParseRTReply(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(),
                                               records, order));
        return order;
    }

    // Declared first and so destroyed last: the temporary directory outlives the repository and
    // database that work on it, and the translator, declared last, goes before everything it
    // points to.
    TestSupport::TempDir dir;
    std::wstring appDir;
    TestSecurityPool pool;
    TestCodeTable codes;
    TestQuoteConfig config;
    DVRepository_ZS repository;
    DVVSDataBase db;
    SocketClient socket;
    std::wostringstream logPage;
    DVVSTranslator translator;
};

TEST_F(TranslatorTest, FixedRepliesAreByteExact)
{
    // The length 0x0A at offsets 12 and 14 counts what follows the 16-byte header, so the reply
    // has 26 bytes; the socket test relies on that size.
    EXPECT_EQ(parse(request(4, "")), Bytes({0xB1, 0xCB, 0x74, 0x00, 0x0C, 0x03, 0x00, 0x28, 0x00, 0x00, 0x04, 0x00, 0x0A,
                                         0x00, 0x0A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(parse(request(0xCF, security(SH, "600000"))),
              Bytes({0xB1, 0xCB, 0x74, 0x00, 0x0C, 0x01, 0x10, 0x9B, 0x00, 0x00, 0xCF, 0x02, 0x02, 0x00, 0x02, 0x00, 0, 0}));
    // Group 5 is no market group: an empty real-time reply.
    EXPECT_EQ(parse(request(61, table(5, 0, 10))),
              Bytes({0xB1, 0xCB, 0x74, 0x00, 0x0C, 0x37, 0x00, 0x2A, 0x00, 0x00, 0x31, 0x05, 0x04, 0x00, 0x04, 0x00, 0xB1,
                   0xCB, 0x00, 0x00}));
    // Before 9:30 a time-share and a tick reply carry no items.
    db.Start(560);
    // The restart at minute 560 puts the clock at 9:20. The reply is still well formed, with a
    // body of 4 bytes, so a client asking early gets an answer and not a refusal.
    EXPECT_EQ(parse(request(29, security(SH, "600000"))),
              Bytes({0xB1, 0xCB, 0x74, 0x00, 0x0C, 0x02, 0x08, 0x00, 0x01, 0x00, 0x1D, 0x05, 0x04, 0x00, 0x04, 0x00, 0xF0,
                   0x00, 0x00, 0x00}));
    EXPECT_EQ(parse(request(0xC5, security(SZ, "000001"))),
              Bytes({0xB1, 0xCB, 0x74, 0x00, 0x0C, 0x02, 0x08, 0x00, 0x03, 0x00, 0xC5, 0x0F, 0x02, 0x00, 0x02, 0x00, 0, 0}));
    // ... and a real-time record is zero but for market and code.
    const std::string rt = parse(request(48, security(SH, "600000")));
    // The sum is the 16-byte header plus a 56-byte record, 72 bytes, of which the first 7 of the
    // record are market and code.
    ASSERT_EQ(rt.size(), 16u + 1 + 6 + 2 + 36 + 4 + 3 + 2 + 2);
    EXPECT_EQ(rt.substr(0, 12), Bytes({0xB1, 0xCB, 0x74, 0x00, 0x0C, 0x02, 0x08, 0x00, 0x02, 0x00, 0x30, 0x05}));
    // The literal is split because a hex escape takes in every hex digit after it: written as one
    // piece, the digits of the code would become part of the escape.
    EXPECT_EQ(rt.substr(16, 7), "\x01" "600000");
    EXPECT_EQ(rt.substr(23), std::string(rt.size() - 23, '\0'));
}

TEST_F(TranslatorTest, OneEntryIsTheOneRecordFormWhateverTheCommand)
{
    // The three commands carry the same single security in different bodies: 48 as a plain
    // security, 49 as a count and list, 62 with eight more bytes before the count.
    for (int command : {48, 49, 62}) {
        SCOPED_TRACE(command);
        const std::string body = command == 48   ? security(SH, "600000")
                                 : command == 49 ? Le16(1) + list({SecurityID_t(SH, "600000")})
                                                 : std::string(8, '\0') + Le16(1) + list({SecurityID_t(SH, "600000")});
        const std::string reply = parse(request(command, body));
        EXPECT_EQ(reply.substr(10, 2), Bytes({0x30, 0x05}));
        EXPECT_EQ(static_cast<uint8_t>(reply[8]), 2);  // one record, no count
        EXPECT_EQ(reply.substr(16, 7), "\x01" "600000");
    }
    // A second entry switches to the counted form 0x31. Naming the same security twice shows that
    // the count follows the entries asked for and not the distinct securities.
    const std::string two = parse(request(49, Le16(2) + list({SecurityID_t(SH, "600000"), SecurityID_t(SH, "600000")})));
    EXPECT_EQ(two.substr(10, 2), Bytes({0x31, 0x05}));
    EXPECT_EQ(decodeOrder(two).size(), 2u);  // duplicates kept
}

TEST_F(TranslatorTest, MarketGroupsSelectTheirPrefixAndMarket)
{
    // Start and count index into the group's members: start 10 of the 600000 series is 600010, and
    // 20 entries end at 600029.
    std::list<SecurityID_t> order = decodeOrder(parse(request(61, table(0, 10, 20))));
    ASSERT_EQ(order.size(), 20u);
    EXPECT_EQ(order.front(), SecurityID_t(SH, "600010"));
    EXPECT_EQ(order.back(), SecurityID_t(SH, "600029"));
    EXPECT_NE(logPage.str().find(L"收到报价表数据请求: 上海A股"), std::wstring::npos);
    // Groups 2 and 6 select the same shares here, as do 3 and 7. The asked count of 50 exceeds
    // each membership, so a short group must yield just what it has.
    const struct
    {
        int group;
        std::vector<std::string> codes;
    } cases[] = {{1, {"900901"}}, {2, {"000001", "000002"}}, {3, {"200001"}},
                 {6, {"000001", "000002"}}, {7, {"200001"}}, {12, {"002001"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        order = decodeOrder(parse(request(61, table(c.group, 0, 50))));
        std::vector<std::string> got;
        for (const SecurityID_t& id : order)
            got.push_back(id.code);
        EXPECT_EQ(got, c.codes);
    }
}

// Two ways past the limit: a table request whose group has 200 members, and a list of 1000
// entries. Both must end at MAX_RT_RECORDS, and the log line gives that limit as 163.
TEST_F(TranslatorTest, RepliesAreCappedToTheBuffer)
{
    TestSupport::LogCapture log;
    const std::string big = parse(request(61, table(0, 0, 65535)));
    EXPECT_LE(big.size(), PACKET_BUFFER_SIZE);
    EXPECT_EQ(decodeOrder(big).size(), DVVSTranslator::MAX_RT_RECORDS);
    // The 1000 entries take 7000 bytes, so the request's own 16-bit length still holds and only
    // the reply has to be shortened.
    std::vector<SecurityID_t> many(1000, SecurityID_t(SH, "600000"));
    const std::string batch = parse(request(62, std::string(8, '\0') + Le16(1000) + list(many)));
    EXPECT_EQ(decodeOrder(batch).size(), DVVSTranslator::MAX_RT_RECORDS);
    EXPECT_FALSE(log.Starting("Request for 1000 securities answered with the first 163").empty());
}

// A record set by hand mixes one good price with two values a 32-bit integer cannot hold: 1e12
// becomes the largest one, 2147483647, and a NaN becomes 0. The good price must come through
// untouched, and the log counts just the two replaced numbers.
TEST_F(TranslatorTest, OutOfRangeNumbersSaturate)
{
    auto s = pool.GetSecurity(SecurityID_t(SH, "600005"));
    RTData_t rt;
    rt.code = "600005";
    rt.lastPrice = 12.34;
    rt.volume = 1e12;
    rt.curVolume = std::nan("");
    s->SetTSPPackage({{rt}});
    TestSupport::LogCapture log;
    const std::string reply = parse(request(48, security(SH, "600005")));
    RTRecordMap records;
    std::list<SecurityID_t> order;
    ASSERT_TRUE(StockReplies::ParseRTReply(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), records, order));
    const RTData_t& back = records.at(SecurityID_t(SH, "600005"));
    EXPECT_DOUBLE_EQ(back.lastPrice, 12.34);
    EXPECT_DOUBLE_EQ(back.volume, 2147483647.0);
    EXPECT_DOUBLE_EQ(back.curVolume, 0);
    EXPECT_FALSE(log.Starting("2 numbers of a reply were out of the 32-bit range").empty());
}

// Each case breaks one rule. Where the body is cut before request() wraps it, the lengths agree
// with the short body and the command's own size check must refuse it; the cut of good49 is made
// afterwards, so the header announces two bytes more than arrive. The two bad codes have the right
// size, which leaves only their characters to refuse.
TEST_F(TranslatorTest, MalformedRequestsAreRefused)
{
    const std::string good49 = request(49, Le16(1) + list({SecurityID_t(SH, "600000")}));
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"11 bytes", request(4, "").substr(0, 11)},
        {"unknown command", request(5, "")},
        {"security cut short", request(29, security(SH, "600000").substr(0, 5))},
        {"list entry cut short", good49.substr(0, good49.size() - 2)},
        {"code not six digits", request(48, Le16(1) + "60000a" + std::string(4, '\0'))},
        {"code with a path", request(49, Le16(1) + "\x01../../")},
        {"table without its count", request(61, table(0, 0, 5).substr(0, 6))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is emptied for each case because the comparison below is with its whole text: a
        // refused request leaves this one line and no request line before it.
        logPage.str(L"");
        EXPECT_THROW(parse(c.bytes), ELException);
        EXPECT_EQ(logPage.str(), L"非法数据包！\n");
    }
}

// A single security follows its heading directly, while a longer list first gives its count and
// then eight entries to a line. Nine entries are the smallest list that needs a second line.
TEST_F(TranslatorTest, LogLinesNameTheRequestAndItsSecurities)
{
    parse(request(29, security(SZ, "000001")));
    parse(request(49, Le16(9) + list(std::vector<SecurityID_t>(9, SecurityID_t(SH, "600001")))));
    std::wstring expected = L"收到分时数据请求：\nSZ 000001 \n收到实时数据请求：\n9: \n";
    for (int i = 0; i < 8; ++i)
        expected += L"SH 600001 ";
    expected += L"\nSH 600001 \n";
    EXPECT_EQ(logPage.str(), expected);
}

TEST_F(TranslatorTest, FuzzedRequestsNeverBreakTheServer)
{
    // With the log page off, 100000 requests do not pile up text in logPage.
    translator.SetLog(nullptr);
    TestSupport::LogCapture quiet;
    const std::vector<std::string> seeds = {
        request(4, ""),
        request(29, security(SH, "600000")),
        request(48, security(SZ, "000001")),
        request(49, Le16(3) + list({SecurityID_t(SH, "600000"), SecurityID_t(SZ, "000001"), SecurityID_t(SH, "600001")})),
        request(61, table(0, 3, 40)),
        request(62, std::string(8, '\0') + Le16(2) + list({SecurityID_t(SH, "600000"), SecurityID_t(SZ, "000002")})),
        request(0xC5, security(SH, "600000")),
        request(0xCF, security(SZ, "000001")),
    };
    // The fixed seed repeats the same sequence of numbers in each run, so a failing request can be
    // found again.
    std::mt19937 random(20240307);
    int answered = 0;
    for (int i = 0; i < 100000; ++i) {
        std::string bytes;
        // One request in four is pure noise of 0 to 299 bytes. Half of these, when long enough,
        // get a known command at offset 10, since a random one would mostly be refused before its
        // body is looked at.
        if (i % 4 == 0) {
            bytes.resize(random() % 300);
            for (char& c : bytes)
                c = static_cast<char>(random());
            if (bytes.size() > 10 && i % 8 == 0)
                bytes[10] = static_cast<char>(seeds[random() % seeds.size()][10]);
        } else {
            bytes = seeds[random() % seeds.size()];
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits; ++e) {
                // The edits are one byte overwritten, a cut to any length down to zero, up to 39
                // copies of one byte appended, or a byte changed at offsets 16 to 19, which in a
                // plain security request are the last four digits of the code.
                switch (random() % 4) {
                case 0: bytes[random() % bytes.size()] = static_cast<char>(random()); break;
                case 1: bytes.resize(random() % (bytes.size() + 1)); break;
                case 2: bytes.append(random() % 40, static_cast<char>(random())); break;
                case 3:
                    if (bytes.size() > 20)
                        bytes[16 + random() % 4] = static_cast<char>(random());
                    break;
                }
                // A cut can leave nothing, and the next edit would then take a remainder by zero.
                if (bytes.empty())
                    break;
            }
        }
        // Refusal by ELException is an accepted outcome; any other exception leaves the loop and
        // fails the test. An answer must fit the buffer, and its little-endian length at offset 12
        // must equal the bytes after the header.
        try {
            const std::string reply = parse(bytes);
            ASSERT_GE(reply.size(), REPLY_HEADER_SIZE);
            ASSERT_LE(reply.size(), PACKET_BUFFER_SIZE);
            ASSERT_EQ(static_cast<std::size_t>(static_cast<uint8_t>(reply[12]) | (static_cast<uint8_t>(reply[13]) << 8)),
                      reply.size() - REPLY_HEADER_SIZE);
            ++answered;
        } catch (ELException&) {
        }
    }
    // Guards against a run that passes because nearly everything was refused and the reply checks
    // hardly ran.
    EXPECT_GT(answered, 1000);
}

TEST_F(TranslatorTest, TickRequestsGetThePageTheyAskFor)
{
    // Copies the parsed list into a vector so that pages can be compared with the day by index.
    auto ticksOf = [](const std::string& reply) {
        std::list<TDPData_t> ticks;
        EXPECT_TRUE(StockReplies::ParseTDPReply(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), ticks));
        return std::vector<TDPData_t>(ticks.begin(), ticks.end());
    };
    // Without the start and count fields: the whole day up to the clock.
    const std::vector<TDPData_t> day = ticksOf(parse(request(0xC5, Le16(1) + "600000")));
    // More than 40 ticks are needed, or n - 40 in the cases below would wrap around as an unsigned
    // number.
    ASSERT_GT(day.size(), 40u);
    const std::size_t n = day.size();
    // Start counts back from the newest tick: the page ends at n - start and begins count ticks
    // earlier, but not before 0. With n = 100, start 20 and count 20 give day[60, 80), and start
    // 95 gives the five oldest. A start at or past n, or a count of 0, gives an empty page.
    const struct
    {
        std::size_t start, count, first, end;  // the page is day[first, end)
    } cases[] = {
        {0, 20, n - 20, n},  {0, 180, n > 180 ? n - 180 : 0, n}, {20, 20, n - 40, n - 20},
        {n - 5, 20, 0, 5},   {n, 20, 0, 0},   {n + 100, 180, 0, 0},   {0, 0, n, n},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "start " << k.start << " count " << k.count);
        const std::vector<TDPData_t> page = ticksOf(parse(
            request(0xC5, Le16(1) + "600000" + Le16(static_cast<int>(k.start)) + Le16(static_cast<int>(k.count)))));
        ASSERT_EQ(page.size(), k.end - k.first);
        for (std::size_t i = 0; i < page.size(); ++i) {
            EXPECT_EQ(page[i].time, day[k.first + i].time);
            // A page from the middle of the day must open with a full price; if its first tick
            // were a difference from the one before the page, every price in it would be shifted.
            EXPECT_NEAR(page[i].price, day[k.first + i].price, 1e-9) << "the first tick against 0";
            EXPECT_EQ(page[i].volume, day[k.first + i].volume);
        }
    }
}

TEST_F(TranslatorTest, OverASocketRequestsAreFramedByTheirLength)
{
    const int port = TestSupport::FreeLoopbackPort();
    translator.SetListenAddress("127.0.0.1", port);
    translator.Start();
    ASSERT_TRUE(TestSupport::WaitForPort(port, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the probe's session ends
    const std::string command4 = request(4, "");
    const std::string rt = request(48, security(SH, "600000"));
    {
        // An 11-byte request and the client's end: no reply, the connection closes.
        LoopbackClient client;
        ASSERT_TRUE(client.Connect(port));
        // One byte short of the smallest request, so the server has to wait for more until the
        // client's end of sending shows that none will come.
        ASSERT_TRUE(client.Send(command4.substr(0, 11)));
        client.ShutdownWrite();
        EXPECT_TRUE(client.ClosedByPeer(3000));
    }
    {
        // A request split over two segments, then two in one.
        LoopbackClient client;
        ASSERT_TRUE(client.Connect(port));
        // Seven bytes end between the two bytes of the first length field, so the server cannot
        // know the size yet. The pause keeps the parts from arriving together.
        ASSERT_TRUE(client.Send(rt.substr(0, 7)));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(client.Send(rt.substr(7)));
        EXPECT_EQ(client.ReadReply(3000).substr(10, 2), Bytes({0x30, 0x05}));
        // Sent as one piece, the 12 bytes of the first request must not swallow the 24 of the
        // second; the two replies come back in the order of the requests.
        ASSERT_TRUE(client.Send(command4 + rt));
        EXPECT_EQ(client.ReadReply(3000).size(), 26u);
        EXPECT_EQ(client.ReadReply(3000).substr(10, 2), Bytes({0x30, 0x05}));
        // An unknown command: no reply and the connection ends.
        ASSERT_TRUE(client.Send(request(5, "")));
        EXPECT_TRUE(client.ClosedByPeer(3000));
    }
    {
        // The next client is served.
        LoopbackClient client;
        ASSERT_TRUE(client.Connect(port));
        ASSERT_TRUE(client.Send(command4));
        EXPECT_EQ(client.ReadReply(3000).size(), 26u);
    }
    // The log is read after Stop, because its second line reports the shutdown.
    translator.Stop();
    EXPECT_NE(logPage.str().find(L"虚拟服务器启动！"), std::wstring::npos);
    EXPECT_NE(logPage.str().find(L"虚拟服务器关闭！"), std::wstring::npos);
}

} // namespace

} // namespace DVVSTranslator_test
