// The code-list filler against a scripted server: the request bytes and
// numbers of both markets and the file-information pair, the paging by the
// records that arrive, the progress steps, names and their initials, and
// replies that do not decode or would page without end.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CodePage.h"
#include "DVBlockInfoParser.h"
#include "DVGeneralInfoFiller.h"
#include "DVGeneralInfoHolder.h"
#include "DVTDXTransport.h"
#include "ELThread.h"
#include "FillerResult.h"
#include "FillerTestSupport.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "MetaXMLParser.h"
#include "PinyinTable.h"
#include "QuoteTestSupport.h"
#include "ReplyBody.h"
#include "ScriptedServer.h"
#include "StockReplies.h"
#include "TestSupport.h"

namespace DVGeneralInfoFiller_test {

using namespace QuoteTest;
using TestSupport::LogCapture;

namespace {

// The commands stand in requests low byte first: CMD_LIST travels as 50 04 at bytes 10 and 11.
constexpr uint16_t CMD_COUNT = 0x044E;
constexpr uint16_t CMD_LIST = 0x0450;
constexpr uint16_t CMD_META = 0x02C5;

// Records the INIT_CODELIST_STEP values posted to it.
class StepLoop final : public ELThread
{
public:
    // The stop is requested before the loop runs, so ProcessMessages delivers what is already
    // queued and returns instead of waiting for more. It runs on the caller's thread and can be
    // called again after a later fill.
    std::vector<int> Steps()
    {
        std::vector<int> steps;
        RequestStop(true);
        m_steps = &steps;
        ProcessMessages();
        return steps;
    }

private:
    bool HandleMessage(ELThreadMessage& m) override
    {
        if (m.code == INIT_CODELIST_STEP)
            m_steps->push_back(m.value);
        return true;
    }
    // Points to a local of Steps(), so HandleMessage may run only while Steps() is on the stack.
    std::vector<int>* m_steps = nullptr;
};

// The bytes are made unsigned first, since a char above 0x7F may be negative and would fill the
// high bits. 50 04 gives 0x0450; s must hold two bytes from at.
uint16_t le16(const std::string& s, std::size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
}

std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

struct Record
{
    std::string code;
    std::string name;  // eight bytes at most, zero-padded
    uint16_t word = 0;
    uint32_t volumeBase = 100;
    float real = 1.5f;
};

// A list reply; `count` overrides the record count field.
std::string listReply(const std::vector<Record>& records, int count = -1)
{
    WireBody b;
    b.U16(count < 0 ? static_cast<int>(records.size()) : count);
    // A record takes 29 bytes: 6, 2, 8, 4, 1, 4 and 4. The 0xEE and the 0xDDDDDDDD have no field
    // in Record; a decoder that was one field off would bring them into the values that are
    // checked.
    for (const Record& r : records)
        b.Text(r.code, 6).U16(r.word).Text(r.name, 8).U32(r.volumeBase).U8(0xEE).F32(r.real).U32(0xDDDDDDDD);
    return ReplyPacket(b.Str(), 0x0C, -1, CMD_LIST);
}

// n records of the market from index `first`: codes 000000 + i (Shenzhen)
// or 600000 + i (Shanghai), names "N" + i.
std::vector<Record> page(int wireMarket, int first, int n)
{
    std::vector<Record> records;
    for (int i = first; i < first + n; ++i) {
        std::string code = std::to_string((wireMarket == 1 ? 600000 : 0) + i);
        // Pads to six digits, 5 to 000005. The min keeps the unsigned subtraction from wrapping
        // round if a code is already longer than six.
        code.insert(0, 6 - std::min<std::size_t>(6, code.size()), '0');
        // The values follow from the index, so a misplaced record shows: 1999 gives the word 1999,
        // the base 2099 and the real 499.75. Quarters of such numbers are exact in a float.
        records.push_back({code, "N" + std::to_string(i), static_cast<uint16_t>(i), static_cast<uint32_t>(100 + i),
                           static_cast<float>(i) / 4.0f});
    }
    return records;
}

// A server of `totals` records per wire market, pages of at most `pageSize`;
// `override` may replace the reply to the k-th list request (from 0).
struct Market
{
    int totals[2] = {3, 2};
    int pageSize = 1000;
    // The key counts the list requests of both markets together: with one Shenzhen page, key 1 is
    // Shanghai's first page.
    std::map<int, std::string> listOverride;
    std::string countOverride;  // to every count request when not empty
};

ScriptedServer::Responder marketServer(Market market)
{
    // Shared, because the responder is a std::function and copies of it must go on with the same
    // count; the lambda, not being mutable, could not change a plain int either.
    auto lists = std::make_shared<int>(0);
    return [market, lists](const std::string& request) -> std::string {
        const uint16_t command = le16(request, 10);
        const int wire = le16(request, 12);
        if (command == CMD_COUNT) {
            if (!market.countOverride.empty())
                return market.countOverride;
            return ReplyPacket(WireBody().U16(market.totals[wire & 1]).Str(), 0x0C, -1, CMD_COUNT);
        }
        if (command == CMD_LIST) {
            const int k = (*lists)++;
            if (const auto it = market.listOverride.find(k); it != market.listOverride.end())
                return it->second;
            const int first = le16(request, 14);
            // What remains from the first record asked for, at most one page. Of 2000 records, a
            // first of 1000 gives 1000; a first beyond the total gives 0 and not a negative count.
            const int n = std::max(0, std::min(market.pageSize, market.totals[wire & 1] - first));
            return listReply(page(wire, first, n));
        }
        if (command == CMD_META)
            return ReplyPacket(WireBody().U32(0).Str(), 0x0C, -1, CMD_META);
        return std::string();
    };
}

// Shanghai codes from 6000 are of category 8; Shenzhen ones of none.
const char* const PREDEFINED_XML = R"(<?xml version="1.0" encoding="UTF-8"?>
<板块>
  <上证板块>
    <国债 prefix="6000"/>
  </上证板块>
</板块>
)";

class CodeListFill : public ::testing::Test
{
protected:
    CodeListFill()
    {
        TestSupport::WriteFile(dir.file("predefined.xml"), PREDEFINED_XML);
        blocks = std::make_unique<DVBlockInfoParser>(CodePage::UTF8ToWide(dir.file("predefined.xml")));
    }
    // Replaces server, transport and filler, so a test can start several times, while the loop and
    // the holder carry on. The new filler begins at FIRST_REQUEST. The method returns void because
    // ASSERT_TRUE leaves it with a plain return.
    void start(Market market)
    {
        server = std::make_unique<ScriptedServer>(marketServer(std::move(market)));
        transport = std::make_unique<DVTDXTransport>(&loop, &config);
        transport->SetPort(server->Port());
        ASSERT_TRUE(transport->ConnectLocal());
        filler = std::make_unique<DVGeneralInfoFiller>(&loop, &pinyin, transport.get(), &holder, blocks.get());
    }
    std::vector<std::string> requests()
    {
        std::vector<std::string> out;
        for (const auto& r : server->Requests())
            out.push_back(r.bytes);
        return out;
    }
    std::list<GeneralInfo> szList()
    {
        std::list<GeneralInfo> copy = holder.LockSZList(__FILE__, __LINE__);
        holder.UnlockSZList(__FILE__, __LINE__);
        return copy;
    }
    std::list<GeneralInfo> shList()
    {
        std::list<GeneralInfo> copy = holder.LockSHList(__FILE__, __LINE__);
        holder.UnlockSHList(__FILE__, __LINE__);
        return copy;
    }

    StepLoop loop;
    TestQuoteConfig config;
    // Not started here: the names in these tests are letters and digits, whose initials need no
    // table, as N1999 gives n1999.
    PinyinTable pinyin;
    DVGeneralInfoHolder holder{L"/nonexistent-app"};
    XMLLibraryScope xml;
    TestSupport::TempDir dir;
    std::unique_ptr<DVBlockInfoParser> blocks;
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<DVTDXTransport> transport;
    std::unique_ptr<DVGeneralInfoFiller> filler;
};

std::string countRequest(uint16_t number, int wire)
{
    return bytes({0x0C, number & 0xFF, number >> 8, wire ? 0x6C : 0x6B, 0x00, 0x01, 8, 0, 8, 0, 0x4E, 0x04, wire,
                  0, 0xE9, 0x69, 0x32, 0x01});
}

std::string listRequest(uint16_t number, int wire, uint16_t first)
{
    return bytes({0x0C, number & 0xFF, number >> 8, wire ? 0x6E : 0x6D, 0x00, 0x01, 6, 0, 6, 0, 0x50, 0x04, wire, 0,
                  first & 0xFF, first >> 8});
}

std::string metaRequest(uint16_t number, bool second)
{
    std::string r = bytes({0x0C, number & 0xFF, number >> 8, second ? 0x79 : 0x77, 0x00, 0x01, 42, 0, 42, 0, 0xC5,
                           0x02});
    std::string names = second ? std::string("zhb.zip\0t\0mrvt.zip", 18) : std::string("block.dat\0mrvt.zip", 18);
    names.resize(40, '\0');
    return r + names;
}

// A Shenzhen total of 2000 in pages of 1000 and a Shanghai total of 3, from
// the loop's first number and from one handed on by an earlier filler.
TEST_F(CodeListFill, RequestsAreByteExactAndNumberedFromTheCounter)
{
    for (const uint16_t first : {uint16_t(0x1808), uint16_t(0x2FF0)}) {
        SCOPED_TRACE(first);
        Market market;
        market.totals[0] = 2000;
        market.totals[1] = 3;
        start(market);
        if (first != DVGeneralInfoFiller::FIRST_REQUEST)
            filler->SetRequestCounter(first);
        ASSERT_EQ(filler->Fill(), FILLER_DONE);
        // Two full pages reach the total of 2000, so no third page is asked for. Shanghai follows,
        // then the file-information pair, each request one number higher: seven in all, which is
        // why the counter ends at first + 7.
        const std::vector<std::string> expected = {
            countRequest(first, 0),          listRequest(first + 1, 0, 0), listRequest(first + 2, 0, 1000),
            countRequest(first + 3, 1),      listRequest(first + 4, 1, 0), metaRequest(first + 5, false),
            metaRequest(first + 6, true)};
        EXPECT_EQ(requests(), expected);
        EXPECT_EQ(filler->GetRequestCounter(), first + 7);
        EXPECT_EQ(loop.Steps(), (std::vector<int>{1, 2, 3}));

        const std::list<GeneralInfo> sz = szList();
        ASSERT_EQ(sz.size(), 2000u);
        EXPECT_EQ(sz.front().code, "000000");
        EXPECT_EQ(sz.back().code, "001999");
        EXPECT_EQ(sz.back().market, static_cast<uint32_t>(SZ));
        EXPECT_EQ(sz.back().name, L"N1999");
        EXPECT_EQ(sz.back().spell, "n1999");
        EXPECT_EQ(sz.back().listWord, 1999);
        EXPECT_EQ(sz.back().volumeBase, 2099u);
        EXPECT_FLOAT_EQ(sz.back().listReal, 1999 / 4.0f);
        const std::list<GeneralInfo> sh = shList();
        ASSERT_EQ(sh.size(), 3u);
        EXPECT_EQ(sh.back().code, "600002");
        EXPECT_EQ(sh.back().market, static_cast<uint32_t>(SH));
        // Code 600002 begins with 6000, the prefix in the XML above; the Shenzhen codes have no
        // entry there and get 0.
        EXPECT_EQ(sh.back().kind, 8u);
        EXPECT_EQ(sz.back().kind, 0u);
        // The indexes were rebuilt: the codes are found.
        PositionRange range;
        holder.FindPosition("600002", DVGeneralInfoHolder::LIST_SH, range);
        EXPECT_FALSE(range.Empty());
        server->ClearRequests();
    }
}

// More records than remain end the market's loop after that reply, all
// kept; a full buffer holds at most 1129 records, so 1100 where 1000 remain.
TEST_F(CodeListFill, ReplyBeyondTheTotalEndsTheMarketWithEveryRecordKept)
{
    Market market;
    market.totals[0] = 1500;
    market.totals[1] = 1;
    market.listOverride[0] = listReply(page(0, 0, 500));
    market.listOverride[1] = listReply(page(0, 500, 1100));
    start(market);
    ASSERT_EQ(filler->Fill(), FILLER_DONE);
    const std::vector<std::string> sent = requests();
    ASSERT_EQ(sent.size(), 7u);
    // The second page starts at 500, the number of records received, not at the page size. 500
    // plus 1100 passes the total of 1500, so the next request is Shanghai's count and all 1600 are
    // kept.
    EXPECT_EQ(sent[2], listRequest(0x180A, 0, 500));
    EXPECT_EQ(sent[3], countRequest(0x180B, 1));
    EXPECT_EQ(szList().size(), 1600u);
}

TEST_F(CodeListFill, PostAllStepsPostsOneToThreeWithoutAsking)
{
    start(Market());
    EXPECT_EQ(filler->GetStepCount(), 3);
    filler->PostAllSteps();
    EXPECT_EQ(loop.Steps(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(requests().empty());
}

// Replies that cannot be used end the fill with 5: no endless paging, no
// further step, the records already appended kept but not indexed.
TEST_F(CodeListFill, BadRepliesEndTheFillWithFive)
{
    struct Case
    {
        const char* what;
        Market market;
        std::size_t requests;  // sent before the fill gave up
        std::vector<int> steps;
        std::size_t szRecords;
    };
    std::vector<Case> cases;
    {
        // The count, a page of 4 and an empty page: three requests. Going on from record 4 would
        // ask for the same empty page again and again. Shenzhen was not finished, so no step was
        // posted.
        Market m;
        m.totals[0] = 10;
        m.listOverride[0] = listReply(page(0, 0, 4));
        m.listOverride[1] = listReply({});
        cases.push_back({"Shenzhen page without records before the total", m, 3, {}, 4});
    }
    {
        // Shenzhen's default 3 records take list reply 0, so the empty page at key 1 is
        // Shanghai's. Step 1 is posted by then and the 3 records stay.
        Market m;
        m.totals[1] = 10;
        m.listOverride[1] = listReply({});
        cases.push_back({"Shanghai page without records", m, 4, {1}, 3});
    }
    {
        Market m;
        // Four records announced, three sent: the reply is refused as a whole, so not even the
        // three good ones are kept.
        std::string cut = listReply(page(0, 0, 3), 4);
        m.listOverride[0] = cut;
        cases.push_back({"record count beyond the received bytes", m, 2, {}, 0});
    }
    {
        Market m;
        m.countOverride = ReplyPacket(std::string(1, '\x05'), 0x0C, -1, CMD_COUNT);
        cases.push_back({"count reply of one byte", m, 1, {}, 0});
    }
    {
        Market m;
        m.listOverride[0] = ReplyPacket(std::string(), 0x0C, -1, CMD_LIST);
        cases.push_back({"list reply without a count", m, 2, {}, 0});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        start(c.market);
        EXPECT_EQ(filler->Fill(), FILLER_BAD_REPLY);
        EXPECT_EQ(requests().size(), c.requests);
        EXPECT_EQ(loop.Steps(), c.steps);
        // The holder is the same for all the cases, and 0 after a case that left 3 shows that Fill
        // empties the list before it appends.
        EXPECT_EQ(szList().size(), c.szRecords);
        // The counter moves on when a fill completes; after these failures it still holds the
        // starting number, whatever was sent.
        EXPECT_EQ(filler->GetRequestCounter(), DVGeneralInfoFiller::FIRST_REQUEST);
        EXPECT_FALSE(log.Starting("").empty());
        // The lock was released: another exchange can take it.
        EXPECT_TRUE(transport->Lock(__FILE__, __LINE__));
        transport->Unlock(__FILE__, __LINE__);
    }
}

// The server answers the count and one page of four, then closes.
TEST_F(CodeListFill, LostConnectionGivesFourAndKeepsWhatArrived)
{
    server = std::make_unique<ScriptedServer>([](int fd, SessionLog& log) {
        Market m;
        m.totals[0] = 10;
        m.listOverride[0] = listReply(page(0, 0, 4));
        const ScriptedServer::Responder respond = marketServer(m);
        std::string request;
        for (int i = 0; i < 2 && ReadRequest(fd, request); ++i) {
            log.push_back(request);
            WriteAll(fd, respond(request));
        }
        // Takes the third request off the socket without logging or answering it; returning then
        // closes the connection, which the filler meets while it waits for the second page.
        ReadRequest(fd, request, 200);
    });
    transport = std::make_unique<DVTDXTransport>(&loop, &config);
    transport->SetPort(server->Port());
    ASSERT_TRUE(transport->ConnectLocal());
    filler = std::make_unique<DVGeneralInfoFiller>(&loop, &pinyin, transport.get(), &holder, blocks.get());
    LogCapture log;
    EXPECT_EQ(filler->Fill(), FILLER_CONNECTION_FAILED);
    EXPECT_EQ(szList().size(), 4u);
    EXPECT_TRUE(loop.Steps().empty());
    EXPECT_TRUE(log.Contains(::Logger::LOG_ERROR, "DVGeneralInfoFiller::Fill()"));
}

} // namespace

// Name bytes and what they give: the name and its initials.
TEST(CodeListName, NamesStayWithinTheirEightBytes)
{
    PinyinTable pinyin;
    pinyin.Start();
    // The table fills in the background after Start. The deadline turns a table that does not load
    // into a failure at the assertion instead of an endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pinyin.TEST_Size() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(pinyin.TEST_Size(), 0u);

    const std::string pf = CodePage::WideToGBK(L"浦发");
    const std::string zheng = CodePage::WideToGBK(L"证");
    struct Case
    {
        std::string bytes;  // zero-padded to eight
        std::wstring name;
        std::string initials;
    };
    // The name keeps blanks and the star, the initials drop them. A two-byte character gives one
    // initial, so 浦发YH gives pfyh. A dash passes into the initials and takes the next byte with it
    // unchanged, hence the capital in a-B; with no byte left after it, as at position 7, it is
    // dropped from the name too.
    const std::vector<Case> cases = {
        {"A*B", L"A*B", "ab"},
        {"PFYH", L"PFYH", "pfyh"},
        {"ABCDEFGH", L"ABCDEFGH", "abcdefgh"},
        {"ABCDEF", L"ABCDEF", "abcdef"},
        {"AB C", L"AB C", "abc"},
        {pf + "YH", L"浦发YH", "pfyh"},
        {"ST" + zheng + " ", L"ST证 ", "stz"},
        {"ABCDEFG\xC6", L"ABCDEFG", "abcdefg"},                // lead byte at position 7
        {"ABCDEFG-", L"ABCDEFG", "abcdefg"},                   // punctuation at position 7
        {std::string("AB\0CD", 5), L"AB", "ab"},               // a zero ends it
        {std::string("A\xC6\0B", 4), L"A", "a"},               // a pair cut by a zero
        {"A-B", L"A-B", "a-B"},                                // punctuation takes the byte after it as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initials);
        std::string field = c.bytes;
        // DecodeListName gets a bare pointer and no length, so the field must really have its
        // eight bytes.
        field.resize(8, '\0');
        std::wstring name;
        std::string initials;
        StockReplies::DecodeListName(reinterpret_cast<const uint8_t*>(field.data()), pinyin, name, initials);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(initials, c.initials);
    }
}

TEST(CodeListReply, RecordsWhoseCodeIsNotSixDigitsAreSkippedButCounted)
{
    PinyinTable pinyin;
    ReplyBody b;
    b.u16(3);
    for (const char* code : {"600000", "60A000", "600001"})
        b.text(code, 6).u16(1).text("AB", 8).u32(100).u8(0).f32(1.0f).u32(0);
    const std::vector<uint8_t> packet = b.Packet(CMD_LIST);
    std::list<GeneralInfo> records;
    uint16_t count = 0;
    LogCapture log;
    ASSERT_TRUE(StockReplies::ParseCodeListReply(packet.data(), packet.size(), SH, pinyin, records, count));
    // The count is the number the reply announced, 3, while the list holds 2. A caller that pages
    // by the count goes on at the right record; paging by the list's size would ask again for
    // record 2.
    EXPECT_EQ(count, 3);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records.back().code, "600001");
    EXPECT_TRUE(log.Contains(::Logger::LOG_WARNNING, "record 1 skipped"));
}

// Mutations of good replies: the decoder never reads outside the packet
// (ASan), and what it accepts keeps to its limits.
TEST(CodeListReply, MutatedRepliesDecodeWithinTheirLimits)
{
    PinyinTable pinyin;
    ReplyBody b;
    b.u16(4);
    const std::string gbk = CodePage::WideToGBK(L"浦发银行");
    for (int i = 0; i < 4; ++i)
        b.text("60000" + std::to_string(i), 6).u16(7).text(i % 2 ? gbk : "ST*AB C", 8).u32(100).u8(0).f32(2.5f).u32(0);
    const std::vector<uint8_t> seed = b.Packet(CMD_LIST);
    // A fixed seed gives the same edits on every run, so a failure can be repeated.
    std::mt19937 random(20081129);
    LogCapture quiet;
    int accepted = 0;
    for (int i = 0; i < 100000; ++i) {
        std::vector<uint8_t> bytes = seed;
        const int edits = 1 + static_cast<int>(random() % 4);
        // The edits build on one another. Once a resize has emptied the packet the loop stops, as
        // a remainder by a size of 0 is undefined.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            switch (random() % 4) {
            case 0: bytes[random() % bytes.size()] = static_cast<uint8_t>(random()); break;
            case 1: bytes.resize(random() % (bytes.size() + 1)); break;
            case 2: bytes.insert(bytes.end(), random() % 100, static_cast<uint8_t>(0x81 + random() % 0x7E)); break;
            case 3: bytes[16 + random() % 40 % std::max<std::size_t>(1, bytes.size() - 16)] = static_cast<uint8_t>(random()); break;
            }
        }
        // A copy without spare capacity, so that a read one byte past the packet leaves the
        // allocation and is reported.
        std::vector<uint8_t> exact(bytes);
        exact.shrink_to_fit();
        std::list<GeneralInfo> records;
        uint16_t count = 0xFFFF;
        if (StockReplies::ParseCodeListReply(exact.data(), exact.size(), SZ, pinyin, records, count)) {
            ++accepted;
            ASSERT_LE(records.size(), count);
            for (const GeneralInfo& info : records) {
                ASSERT_TRUE(StockProtocol::IsStockCode(info.code));
                ASSERT_LE(info.name.size(), 8u);
                ASSERT_LE(info.spell.size(), 8u);
                ASSERT_EQ(info.name.find(L'\0'), std::wstring::npos);
            }
        } else {
            ASSERT_TRUE(records.empty());
        }
    }
    // Guards against a decoder that passes by refusing everything: of 100,000 mutations more than
    // 1000 must still decode.
    EXPECT_GT(accepted, 1000);
}

} // namespace DVGeneralInfoFiller_test
