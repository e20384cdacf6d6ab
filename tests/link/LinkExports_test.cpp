// The exports against a scripted terminal: each export's argument checks in
// their order, the records byte for byte, count caps, monitor counting,
// block edits, text limits and the trading results.

#include <gtest/gtest.h>

#include <list>

#include "CodePage.h"
#include "DVLinkState.h"
#include "DVLink_Core.h"
#include "LinkTestSupport.h"

namespace LinkExports_test {

namespace LinkExportsTest {

using LinkTest::Reply;
using LinkTest::Request;
using LinkTest::ScriptedTerminal;
using LinkTest::Security;

// Calls the DV_ exports as a client program would and checks return codes, caller buffers and the
// requests that reach the terminal. The fixture opens a ScriptedTerminal and links to it; a test
// gives it an answer per request code, calls an export, then compares the output or decodes the
// recorded request. The reply helpers build answers whose bodies are written later, when the
// terminal sends them. LinkChecks tests use no terminal, and the argument checks need the process
// to be unlinked. Buffers are prefilled with a pattern so that untouched, cleared and written
// bytes can be told apart.
template <typename T>
T at(const void* record, std::size_t offset)
{
    // Copied rather than cast, so the offset need not be aligned for T and no aliasing rule is
    // broken.
    T value;
    std::memcpy(&value, static_cast<const char*>(record) + offset, sizeof(T));
    return value;
}

// Checks the half-open range from..to in bytes, so an empty range counts as zero. The range may
// span several array elements.
bool allZero(const void* p, std::size_t from, std::size_t to)
{
    const auto* bytes = static_cast<const unsigned char*>(p);
    for (std::size_t i = from; i < to; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// Works for requests whose body begins with the security; what follows it is left unread.
SecurityID_t requestedSecurity(const Request& request)
{
    EPIFIArchive in = LinkTest::ReadBody(request);
    SecurityID_t id;
    LoadObject(in, id);
    return id;
}

// A reply: the asked security, then what `more` writes.
Reply securityReply(uint32_t code, const Request& request, std::function<void(EPIFOArchive&)> more)
{
    const SecurityID_t id = requestedSecurity(request);
    Reply reply;
    reply.code = code;
    // Captures by value, because the body is written after the handler and its request reference
    // are gone. The security goes first: a reply naming another one is not accepted as the answer.
    reply.body = [id, more](EPIFOArchive& out) {
        SaveObject(out, id);
        more(out);
    };
    return reply;
}

// Passing {} as payload leaves the body function empty, for results that carry no data.
Reply tradeReply(uint32_t code, std::function<void(EPIFOArchive&)> payload)
{
    Reply reply;
    reply.code = code;
    reply.body = std::move(payload);
    return reply;
}

// A failed trade is marked by a value of all ones, and its body holds the error text in place of
// the payload.
Reply tradeError(uint32_t code, const std::wstring& error)
{
    Reply reply;
    reply.code = code;
    reply.value = ~uint64_t{0};
    reply.body = [error](EPIFOArchive& out) { out.WideText(error); };
    return reply;
}

// Builds the same quote for the same arguments, so a test can call it again to get the expected
// values instead of keeping the one that was sent.
RTData_t sampleQuote(int market, const std::string& code)
{
    RTData_t r;
    r.market = market;
    r.code = code;
    double* doubles[10] = {&r.lastPrice, &r.openPrice, &r.highPrice, &r.lowPrice, &r.bidPrice,
                           &r.askPrice, &r.volume, &r.curVolume, &r.buyVolume, &r.sellVolume};
    // Ten different values, 10.0 for lastPrice up to 19.0 for sellVolume, so that swapped fields
    // show.
    for (int i = 0; i < 10; ++i)
        *doubles[i] = 10.0 + i;
    // Minutes since midnight: 9 * 60 + 30 = 570, the same moment as the text below.
    r.time = 570;
    r.timeText = "09:30:00";
    // The stock and futures layouts are read from these same bytes. Counting up from 1 gives
    // neighbouring fields different contents without naming them.
    for (std::size_t i = 0; i < sizeof(r.block.bytes); ++i)
        r.block.bytes[i] = static_cast<unsigned char>(i + 1);
    return r;
}

// Gives each test a fresh terminal and a link to it, and takes both down again so that no link is
// left for the tests that need none.
class LinkExports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LinkTest::UseOwnChannelTag("link-exports");
        // A missing answer fails the test in seconds, not minutes.
        DVLink_Core::TEST_SetReplyTimeout(std::chrono::milliseconds(5000));
        m_terminal = std::make_unique<ScriptedTerminal>();
        ASSERT_TRUE(m_terminal->Opened());
        // Comes last: the tag decides the channel names, and the terminal must be there to take
        // the registration.
        ASSERT_EQ(DV_Link(), 0);
    }
    void TearDown() override
    {
        // Unlinks while the terminal still exists, so that there is someone to take the leave.
        DV_UnLink();
        m_terminal.reset();
        // The timeout is static and outlives the test, and some tests shorten it further, so it is
        // put back here.
        DVLink_Core::TEST_SetReplyTimeout(std::chrono::milliseconds(120000));
    }
    ScriptedTerminal& terminal() { return *m_terminal; }

    std::unique_ptr<ScriptedTerminal> m_terminal;
};

// Passes several bad arguments at once where the order matters: the code that comes back tells
// which check ran first.
TEST(LinkChecks, ArgumentChecksComeInEachExportsOrderBeforeTheLinkTest)
{
    // Result 4 shows that there is no link. The expected 4s below rest on this.
    ASSERT_EQ(DV_UnLink(), 4);
    const DV_SecurityID stock = Security(1, "000001");
    const DV_SecurityID none = Security(0, "000001");
    const DV_SecurityID futures = Security(3, "IF2312");
    char16_t text[4] = {};
    DV_RtData rt[3];
    DV_KData bars[2];
    DV_GBBQData changes[2];
    DV_DBFData dbf;
    DV_BondInfo bond;
    DV_SecurityID out;
    unsigned got = 0;
    int gotInt = 0;
    // One character over the title limit. Adding 1 to c_str() skips one and gives the longest
    // accepted title, 511; longText works the same way with 16,384 and 16,383.
    const std::u16string longTitle(512, u'a');
    const std::u16string longText(16384, u'a');
    // The second entry is the bad one, so a check that looked at the first alone would miss it.
    const DV_SecurityID pair[2] = {stock, none};
    struct Case
    {
        const char* what;
        std::function<int()> call;
        int expected;
    };
    // For example, "name null" has both a null buffer and market 0 and gives 1, so the null check
    // is first. With a buffer the same security gives 9, and a good security gets as far as the
    // link test, 4.
    const Case cases[] = {
        {"name null", [&] { return DV_GetName(none, nullptr, 4); }, 1},
        {"name market 0", [&] { return DV_GetName(none, text, 4); }, 9},
        {"name unlinked", [&] { return DV_GetName(stock, text, 4); }, 4},
        {"rt null", [&] { return DV_GetRtData(none, nullptr); }, 1},
        {"rt market 0", [&] { return DV_GetRtData(none, rt); }, 9},
        {"multi count 0", [&] { return DV_GetRtDataMulti(pair, rt, 0); }, 1},
        {"multi second market 0", [&] { return DV_GetRtDataMulti(pair, rt, 2); }, 9},
        {"k got null", [&] { return DV_GetKData(stock, bars, 2, 0, 0, 0, nullptr); }, 1},
        {"gbbq market 0", [&] { return DV_GetGBBQ(none, changes, 2, &got); }, 9},
        {"gbbq futures", [&] { return DV_GetGBBQ(futures, changes, 2, &got); }, 7},
        {"dbf futures", [&] { return DV_GetBaseDB(futures, &dbf); }, 7},
        {"bond null", [&] { return DV_GetBondInfo(stock, nullptr); }, 1},
        {"idkb kind 2", [&] { return DV_GetID_KB(0, 0, 2, &out); }, 2},
        {"idkb null", [&] { return DV_GetID_KB(0, 0, 2, nullptr); }, 1},
        {"log 16,384", [&] { return DV_AppendLog(u"t", longText.c_str()); }, 2},
        {"log 16,383", [&] { return DV_AppendLog(u"t", longText.c_str() + 1); }, 4},
        {"advice title 512", [&] { return DV_SendAdvice(u"", longTitle.c_str(), u"x"); }, 2},
        {"advice title 511", [&] { return DV_SendAdvice(u"", longTitle.c_str() + 1, u"x"); }, 4},
        {"block count 0", [&] { return DV_AddToBlock(0, u"b", &stock, 0); }, 1},
        {"block unlinked", [&] { return DV_AddToBlock(1, u"b", &stock, 1); }, 4},
        {"code list max 0", [&] { return DV_GetCodeList_Block(0, u"b", &out, 0, &got); }, 1},
        {"withdraw null", [&] { return DV_STraderWithDraw(1, stock, nullptr); }, 1},
        {"last error null", [&] { return DV_STraderLastError(nullptr, 4); }, 1},
        {"last error unlinked", [&] { return DV_STraderLastError(text, 4); }, 4},
        {"zjgp null", [&] { return DV_FTrader_QryOrder(1, nullptr, 1, &gotInt); }, 1},
        {"regi inter fun", [&] { return DV_RegiInterFun(); }, 4},
        {"regi rt fresh", [&] { return DV_RegiRtFresh(nullptr); }, 4},
        {"fur time", [&] { return DV_GetFurServerTime(&gotInt); }, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;

    // Zeroing comes before the link test where the export says so, and not
    // before the market checks.
    std::memset(&dbf, 0xAB, sizeof(dbf));
    EXPECT_EQ(DV_GetBaseDB(stock, &dbf), 4);
    EXPECT_TRUE(allZero(&dbf, 0, sizeof(dbf)));
    std::memset(changes, 0xAB, sizeof(changes));
    // The futures security is refused with 7 before the clearing, so the pattern is still in the
    // first byte.
    EXPECT_EQ(DV_GetGBBQ(futures, changes, 2, &got), 7);
    EXPECT_EQ(at<unsigned char>(changes, 0), 0xAB);
    std::memset(bars, 0xAB, sizeof(bars));
    EXPECT_EQ(DV_GetKData(stock, bars, 2, 0, 0, 0, &got), 4);
    EXPECT_TRUE(allZero(bars, 0, sizeof(bars)));
    std::memset(&bond, 0xAB, sizeof(bond));
    EXPECT_EQ(DV_GetBondInfo(none, &bond), 9);
    // Bond info is the exception to the order above: market 0 gives 9, yet these bytes have been
    // cleared already.
    EXPECT_TRUE(allZero(&bond, 0, 332));

    EXPECT_STREQ(DV_GetErrorInfo(-1), "Error code is not defined");
    EXPECT_STREQ(DV_GetErrorInfo(13), "Error code is not defined");
    // 12 lies between accepted numbers and 13 but has no text of its own, so it reads like a
    // number out of range.
    EXPECT_STREQ(DV_GetErrorInfo(12), "Error code is not defined");
    EXPECT_STREQ(DV_GetErrorInfo(4), "Please start Drovane and call DV_Link() first");
    EXPECT_STREQ(DV_GetErrorInfo(0), "Success");
}

TEST(LinkChecks, SecurityConversionKeepsAllSixBytes)
{
    const SecurityID_t six = DVLink_MakeSecurityID(Security(2, "600000"));
    EXPECT_EQ(six.code, "600000");
    const SecurityID_t two = DVLink_MakeSecurityID(Security(3, "IF"));
    // The code keeps its trailing NULs, so the expected string needs an explicit length; a plain
    // literal would end after "IF".
    EXPECT_EQ(two.code, std::string("IF\0\0\0\0", 6));
    // The export record has room for six code bytes, so the seventh character, X, is dropped.
    const DV_SecurityID back = DVLink_ToExportSecurityID(SecurityID_t(3, "IF2312X"));
    EXPECT_EQ(std::string(back.code, 6), "IF2312");
    EXPECT_EQ(back.pad[0] | back.pad[1], 0);
}

TEST(LinkChecks, NarrowFieldsEndOnACharacterBoundary)
{
    const std::string gbk = CodePage::WideToGBK(L"a中文字");  // 1 + 2 + 2 + 2 bytes
    char field[5];
    // One of the five bytes is for the terminator. "a" and the first character take 3 of the other
    // 4; the next character needs two bytes and is left out whole.
    DVLinkText::NarrowField(field, sizeof(field), gbk);  // room for 4: "a" and one character
    EXPECT_EQ(std::string(field), gbk.substr(0, 3));
    // A cut at 6 would split the last character, so it moves back to 5. At 7 the text ends on a
    // boundary and stays whole.
    EXPECT_EQ(DVLinkText::GbkCut(gbk, 6), 5u);
    EXPECT_EQ(DVLinkText::GbkCut(gbk, 7), 7u);
}

TEST_F(LinkExports, RealTimeRecordsFollowTheRequestedMarketsLayout)
{
    // The quote takes its market from the request, so one answer serves both the stock and the
    // futures call below.
    terminal().Answer(MES_EPIF_GET_RTDATA, [](const Request& r) {
        const SecurityID_t id = requestedSecurity(r);
        const RTData_t quote = sampleQuote(id.market, id.code);
        return std::vector<Reply>{securityReply(MES_EPIF_RTDATA, r, [quote](EPIFOArchive& out) { SaveObject(out, quote); })};
    });
    DV_RtData rt;
    ASSERT_EQ(DV_GetRtData(Security(1, "000001"), &rt), 0);
    EXPECT_EQ(rt.market, 1);
    EXPECT_EQ(std::string(rt.code, 6), "000001");
    EXPECT_EQ(at<double>(&rt, 16), 10.0);
    // The ten doubles lie side by side from offset 16, so the last is at 16 + 9 * 8 = 88.
    EXPECT_EQ(at<double>(&rt, 88), 19.0);
    EXPECT_EQ(at<int16_t>(&rt, 96), 570);
    EXPECT_EQ(std::string(rt.timeText), "09:30:00");
    const RTData_t sample = sampleQuote(1, "000001");
    const RTStockBlock& s = sample.block.stock;
    EXPECT_EQ(at<double>(&rt, 136), s.prevClose);
    EXPECT_EQ(at<double>(&rt, 144), s.amount);
    EXPECT_EQ(at<int16_t>(&rt, 152), static_cast<int16_t>(s.updateCounter));
    EXPECT_EQ(at<double>(&rt, 160), s.value24);
    // A price level takes 16 bytes, price then volume. Bid level 4 thus has its volume at 168 + 4
    // * 16 + 8 = 240, and the asks follow from 248.
    EXPECT_EQ(at<double>(&rt, 168), s.bid[0].price);
    EXPECT_EQ(at<double>(&rt, 176), s.bid[0].volume);
    EXPECT_EQ(at<double>(&rt, 240), s.bid[4].volume);
    EXPECT_EQ(at<double>(&rt, 248), s.ask[0].price);
    EXPECT_EQ(at<double>(&rt, 320), s.ask[4].volume);
    EXPECT_EQ(at<double>(&rt, 328), s.value224);
    EXPECT_EQ(at<int16_t>(&rt, 336), static_cast<int16_t>(s.value232));
    EXPECT_EQ(at<int32_t>(&rt, 340), s.direction);

    // Uses the same record again on purpose: the stock fields of the first call must be gone from
    // offset 160 on.
    ASSERT_EQ(DV_GetRtData(Security(3, "IF2312"), &rt), 0);
    // Binding the reference to a member keeps the whole temporary quote alive until the end of the
    // test.
    const RTFuturesBlock& f = sampleQuote(3, "IF2312").block.futures;
    EXPECT_EQ(at<double>(&rt, 136), f.refPrice);
    EXPECT_EQ(at<double>(&rt, 144), f.refPrice2);
    EXPECT_EQ(at<double>(&rt, 152), f.openInterest);
    EXPECT_TRUE(allZero(&rt, 160, sizeof(rt)));
}

TEST_F(LinkExports, MultipleQuotesStopAtTheFirstUnknownAnswer)
{
    terminal().Answer(MES_EPIF_GET_RTDATA_MULTI, [](const Request& r) {
        EPIFIArchive in = LinkTest::ReadBody(r);
        std::vector<SecurityID_t> ids;
        LoadVector(in, ids);
        std::vector<RTData_t> answers;
        // Codes starting with 999 stand for securities the terminal does not know. They get an
        // empty quote, whose market is set to 0 below.
        for (const SecurityID_t& id : ids)
            answers.push_back(id.code.rfind("999", 0) == 0 ? RTData_t{} : sampleQuote(id.market, id.code));
        for (RTData_t& a : answers)
            if (a.code.empty())
                a.market = 0;
        Reply reply;
        reply.code = MES_EPIF_RTDATA_MULTI;
        reply.body = [answers](EPIFOArchive& out) { SaveVector(out, answers); };
        return std::vector<Reply>{reply};
    });
    const DV_SecurityID ids[3] = {Security(1, "000001"), Security(1, "999999"), Security(2, "600000")};
    DV_RtData rt[3];
    std::memset(rt, 0xAB, sizeof(rt));
    // An unknown security in the middle makes the whole call return 9, although the quote before
    // it has been filled in.
    EXPECT_EQ(DV_GetRtDataMulti(ids, rt, 3), 9);
    EXPECT_EQ(rt[0].market, 1);
    // Spans rt[1] and rt[2]. The third security is known, but it comes after the unknown one, so
    // its record is zero too.
    EXPECT_TRUE(allZero(&rt[1], 0, 2 * sizeof(DV_RtData)));
    const auto sent = terminal().RequestsOf(MES_EPIF_GET_RTDATA_MULTI);
    // The three securities travel in a single request.
    ASSERT_EQ(sent.size(), 1u);
}

TEST_F(LinkExports, BarsPointsTicksAndChangesAreCappedAndConverted)
{
    terminal().Answer(MES_EPIF_GET_KDATA, [](const Request& r) {
        // Far more bars than the caller has room for, with values that depend on the index, so
        // both the cap and the copied positions can be checked.
        std::vector<DayData_t> bars(250);
        for (int i = 0; i < 250; ++i) {
            bars[i].date = 20230101 + i;
            bars[i].open = i;
            bars[i].amount = 1000 + i;
            bars[i].refPrice = 7.5;
            // Differs from date by a year, which shows below which of the two a market's bars use.
            bars[i].tradeDate = 20240101 + i;
            bars[i].year = 2024;
            bars[i].minute = 15;
        }
        return std::vector<Reply>{securityReply(MES_EPIF_KDATA, r, [bars](EPIFOArchive& out) { SaveVector(out, bars); })};
    });
    DV_KData bars[12];
    std::memset(bars, 0xAB, sizeof(bars));
    unsigned got = 99;
    ASSERT_EQ(DV_GetKData(Security(1, "000001"), bars, 10, 5, 1, 0, &got), 0);
    EXPECT_EQ(got, 10u);
    // Index 9 holds 20230101 + 9, so the first ten bars are taken, in order.
    EXPECT_EQ(bars[9].date, 20230110);
    EXPECT_EQ(bars[9].open, 9.0);
    EXPECT_EQ(bars[9].amount, 1009.0);
    EXPECT_TRUE(allZero(&bars[0], 56, sizeof(DV_KData)));  // no futures fields for a stock
    EXPECT_EQ(at<unsigned char>(&bars[10], 0), 0xAB);      // beyond maxCount: untouched
    ASSERT_EQ(DV_GetKData(Security(3, "IF2312"), bars, 1, 5, 1, 0, &got), 0);
    // For market 3 the date comes from tradeDate, and the fields from offset 56 on are filled in.
    EXPECT_EQ(bars[0].date, 20240101);
    EXPECT_EQ(at<double>(&bars[0], 56), 7.5);
    EXPECT_EQ(at<int32_t>(&bars[0], 64), 2024);
    EXPECT_EQ(at<int32_t>(&bars[0], 80), 15);
    // The request: security, period, refresh, option.
    const auto sent = terminal().RequestsOf(MES_EPIF_GET_KDATA);
    ASSERT_FALSE(sent.empty());
    EPIFIArchive in = LinkTest::ReadBody(sent.front());
    SecurityID_t id;
    int32_t period = 0;
    uint8_t refresh = 0;
    // Starts at 9 so that the 0 expected below must have been read from the body.
    uint8_t option = 9;
    // Fields have to be read in the order they were written; the && stops at the first one that
    // fails.
    ASSERT_TRUE(LoadObject(in, id) && in.I32(period) && in.U8(refresh) && in.U8(option));
    EXPECT_EQ(period, 5);
    EXPECT_EQ(refresh, 1);
    EXPECT_EQ(option, 0);

    terminal().Answer(MES_EPIF_GET_TSPDATA, [](const Request& r) {
        TSPData_t p;
        p.price = 1;
        p.average = 2;
        p.volume = 3;
        p.totalVolume = 4;
        p.openInterest = 5;
        // Has no counterpart among the checks below. Its own number, 6, would give away a copy
        // shifted by one field.
        p.unused32 = 6;
        p.askPrice = 7;
        p.bidPrice = 8;
        return std::vector<Reply>{securityReply(MES_EPIF_TSPDATA, r, [p](EPIFOArchive& out) {
            SaveVector(out, std::vector<TSPData_t>{p});
        })};
    });
    DV_TSPData points[1];
    ASSERT_EQ(DV_GetTSPData(Security(3, "IF2312"), 20231215, 0, points, 1, &got), 0);
    EXPECT_EQ(points[0].price, 1);
    EXPECT_EQ(points[0].volume, 3);
    EXPECT_EQ(points[0].totalVolume, 4);
    EXPECT_EQ(points[0].openInterest, 5);
    EXPECT_EQ(points[0].askPrice, 7);
    EXPECT_EQ(points[0].bidPrice, 8);
    // The date is sent in the message value, not in the body.
    EXPECT_EQ(terminal().RequestsOf(MES_EPIF_GET_TSPDATA).back().value, 20231215u);

    terminal().Answer(MES_EPIF_GET_TDPDATA, [](const Request& r) {
        TDPData_t t;
        t.price = 9;
        t.volume = 10;
        t.time = 571;
        t.direction = 1;
        t.totalVolume = 11;
        t.openInterest = 12;
        t.openInterestChange = -3;
        return std::vector<Reply>{securityReply(MES_EPIF_TDPDATA, r, [t](EPIFOArchive& out) {
            SaveVector(out, std::vector<TDPData_t>{t});
        })};
    });
    DV_TDPData ticks[1];
    ASSERT_EQ(DV_GetTDPData(Security(1, "000001"), 0, ticks, 1, &got), 0);
    EXPECT_EQ(ticks[0].tail.direction, 1);
    // For a stock, direction is the last thing filled in, and the record is zero from byte 20 on.
    EXPECT_TRUE(allZero(ticks, 20, sizeof(DV_TDPData)));
    ASSERT_EQ(DV_GetTDPData(Security(3, "IF2312"), 0, ticks, 1, &got), 0);
    EXPECT_EQ(ticks[0].time, 571);
    // For futures the tail carries counts where a stock has its direction: total volume first,
    // change of open interest at index 2.
    EXPECT_EQ(ticks[0].tail.futures[0], 11);
    EXPECT_EQ(ticks[0].tail.futures[2], -3);

    terminal().Answer(MES_EPIF_GET_GBBQDATA, [](const Request& r) {
        GBBQ_t g;
        g.date = 20230601;
        g.category = 1;
        // 1.5 and 2.25 are exact in binary, so the floats can be compared for equality.
        g.values[0] = 1.5f;
        g.values[3] = 2.25f;
        return std::vector<Reply>{securityReply(MES_EPIF_GBBQDATA, r, [g](EPIFOArchive& out) {
            SaveVector(out, std::vector<GBBQ_t>{g, g});
        })};
    });
    DV_GBBQData changes[4];
    ASSERT_EQ(DV_GetGBBQ(Security(1, "000001"), changes, 4, &got), 0);
    // Fewer records than room: got is the number received, not the capacity of 4.
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(changes[1].date, 20230601);
    EXPECT_EQ(changes[1].kind, 1);
    EXPECT_EQ(changes[1].values[0], 1.5f);
    EXPECT_EQ(changes[1].values[3], 2.25f);
}

TEST_F(LinkExports, NamesBondsAndPagesAreCopiedAsTheRecordsSay)
{
    terminal().Answer(MES_EPIF_GET_NAME, [](const Request& r) {
        return std::vector<Reply>{securityReply(MES_EPIF_NAME, r, [](EPIFOArchive& out) { out.WideText(L"平安银行"); })};
    });
    char16_t name[4] = {u'x', u'x', u'x', u'x'};
    // The limit counts characters. Two of the four are copied and nothing is written after them.
    ASSERT_EQ(DV_GetName(Security(1, "000001"), name, 2), 0);
    EXPECT_EQ(name[0], u'平');
    EXPECT_EQ(name[1], u'安');
    EXPECT_EQ(name[2], u'x');  // no terminator

    terminal().Answer(MES_EPIF_GET_BONDINFO, [](const Request& r) {
        BondInfo_t b;
        b.name = requestedSecurity(r).code == "019547" ? L"二零二三年记账式附息国债十五期" : L"国债";
        b.category = 1;
        b.status = 3;
        b.taxRate = 0.2;
        b.baseRate = 1.5;
        b.calcType = 2;
        b.payType = 1;
        b.issueDate = L"20230101";
        b.listingDate = L"2023-01";
        b.maturityDate = L"20330101";
        return std::vector<Reply>{securityReply(MES_EPIF_BONDINFO, r, [b](EPIFOArchive& out) { SaveObject(out, b); })};
    });
    DV_BondInfo bond;
    ASSERT_EQ(DV_GetBondInfo(Security(2, "019547"), &bond), 0);
    // A name that does not fit is not cut short: the field stays empty, while the rest of the
    // record is still filled in.
    EXPECT_EQ(bond.name[0], 0);  // 15 characters: left empty
    EXPECT_EQ(bond.category, 1);
    EXPECT_EQ(bond.status, 3);
    EXPECT_EQ(bond.values[0], 0.2);
    EXPECT_EQ(bond.values[5], 1.5);
    EXPECT_EQ(bond.calcType, 2);
    EXPECT_EQ(bond.payType, 1);
    EXPECT_EQ(bond.dates[0], 20230101);
    EXPECT_EQ(bond.dates[1], 0);  // not a number: reading stops
    // The third date is well formed, but it comes after the one that failed and is therefore not
    // read.
    EXPECT_EQ(bond.dates[2], 0);
    ASSERT_EQ(DV_GetBondInfo(Security(2, "019999"), &bond), 0);
    EXPECT_EQ(std::u16string(bond.name), u"国债");

    terminal().Answer(MES_EPIF_GET_GUIPAGE, [](const Request&) {
        Reply reply;
        reply.code = MES_EPIF_GUIPAGE;
        reply.body = [](EPIFOArchive& out) {
            // Seven characters, to check that the code handed to the caller is cut to six.
            SaveObject(out, SecurityID_t(2, "6000001"));
            out.I32(3);
        };
        return std::vector<Reply>{reply};
    });
    int page = 0;
    DV_SecurityID shown;
    ASSERT_EQ(DV_GetGUIPage(&page, &shown), 0);
    EXPECT_EQ(page, 3);
    EXPECT_EQ(std::string(shown.code, 6), "600000");

    terminal().Answer(MES_EPIF_GET_FURSTIME, [](const Request&) {
        Reply reply;
        reply.code = MES_EPIF_FURSTIME;
        // The time travels in the message value, so this reply needs no body.
        reply.value = 480;
        return std::vector<Reply>{reply};
    });
    int time = 0;
    ASSERT_EQ(DV_GetFurServerTime(&time), 0);
    EXPECT_EQ(time, 480);
}

TEST_F(LinkExports, AReplyForAnotherSecurityIsNotTheAnswer)
{
    // No accepted answer will come, so the call lasts as long as this timeout. It is kept short
    // for that reason.
    DVLink_Core::TEST_SetReplyTimeout(std::chrono::milliseconds(400));
    terminal().Answer(MES_EPIF_GET_NAME, [](const Request&) {
        Reply reply;
        reply.code = MES_EPIF_NAME;
        reply.body = [](EPIFOArchive& out) {
            // The right reply code but 000002 instead of 000001: the code alone must not satisfy
            // the waiting request, which ends with 5.
            SaveObject(out, SecurityID_t(1, "000002"));
            out.WideText(L"万科");
        };
        return std::vector<Reply>{reply};
    });
    char16_t name[4] = {};
    EXPECT_EQ(DV_GetName(Security(1, "000001"), name, 4), 5);
}

// Pass withBlock for requests whose body starts with a block name. The name has to be read first,
// or its bytes would be taken for the list.
std::vector<SecurityID_t> listOf(const Request& request, bool withBlock)
{
    EPIFIArchive in = LinkTest::ReadBody(request);
    std::wstring block;
    if (withBlock)
        in.WideText(block);
    std::list<SecurityID_t> ids;
    LoadList(in, ids);
    // Copied into a vector so that callers can pick entries by index.
    return std::vector<SecurityID_t>(ids.begin(), ids.end());
}

// Follows one security through the counts 1, 3, 2, 0. The list sent names it at the first add and
// at the delete that reaches 0.
TEST_F(LinkExports, MonitorsAreCountedPerSecurity)
{
    const DV_SecurityID a = Security(2, "601398");
    const DV_SecurityID twice[2] = {a, a};
    ASSERT_EQ(DV_AddMonitor(&a, 1), 0);
    ASSERT_EQ(DV_AddMonitor(twice, 2), 0);  // count 3, nothing new
    ASSERT_EQ(DV_DelMonitor(&a, 1), 0);
    ASSERT_EQ(DV_DelMonitor(twice, 2), 0);  // reaches 0: sent
    ASSERT_EQ(DV_DelMonitor(&a, 1), 0);     // no count: skipped
    // These calls do not wait for an answer, so the test waits for the requests to arrive. All
    // five are sent, even those with an empty list.
    ASSERT_TRUE(LinkTest::WaitUntil([&] { return terminal().Count() == 5; }));
    const auto adds = terminal().RequestsOf(MES_EPIF_ADD_RTNOTIFY);
    const auto dels = terminal().RequestsOf(MES_EPIF_DEL_RTNOTIFY);
    ASSERT_EQ(adds.size(), 2u);
    ASSERT_EQ(dels.size(), 3u);
    EXPECT_EQ(listOf(adds[0], false).size(), 1u);
    EXPECT_TRUE(listOf(adds[1], false).empty());
    EXPECT_TRUE(listOf(dels[0], false).empty());
    // The security was passed twice, but reaching 0 puts it in the list once.
    ASSERT_EQ(listOf(dels[1], false).size(), 1u);
    EXPECT_EQ(listOf(dels[1], false)[0].code, "601398");
    EXPECT_TRUE(listOf(dels[2], false).empty());
}

TEST_F(LinkExports, BlockEditsFilterByKindAndAddsGoInReverse)
{
    const DV_SecurityID given[4] = {Security(1, "000001"), Security(3, "IF2312"), Security(2, "600000"),
                                    Security(2, "600036")};
    // Kind 0 leaves out the security of market 3 without an error: the call succeeds and three of
    // the four are sent.
    ASSERT_EQ(DV_AddToBlock(0, u"自选", given, 4), 0);
    ASSERT_EQ(DV_DelFromBlock(0, u"自选", given, 4), 0);
    // Both securities are from market 2, so kind 1 has nothing left to send and the result is 2.
    // Kind 5 below is refused with the same code.
    ASSERT_EQ(DV_AddToBlock(1, u"期货", given + 2, 2), 2);
    ASSERT_EQ(DV_AddToBlock(5, u"期货", given, 4), 2);
    // Two requests for four calls: the two that returned 2 sent nothing.
    ASSERT_TRUE(LinkTest::WaitUntil([&] { return terminal().Count() == 2; }));
    const auto add = listOf(terminal().RequestsOf(MES_EPIF_ADD_TO_BLOCK).at(0), true);
    const auto del = listOf(terminal().RequestsOf(MES_EPIF_DEL_FROM_BLOCK).at(0), true);
    ASSERT_EQ(add.size(), 3u);
    // Given 000001, 600000, 600036 after filtering, the add sends them last to first, while the
    // delete keeps the given order.
    EXPECT_EQ(add[0].code, "600036");
    EXPECT_EQ(add[2].code, "000001");
    ASSERT_EQ(del.size(), 3u);
    EXPECT_EQ(del[0].code, "000001");
    EXPECT_EQ(del[2].code, "600036");
    const Request inRequest = terminal().RequestsOf(MES_EPIF_ADD_TO_BLOCK).at(0);
    EPIFIArchive in = LinkTest::ReadBody(inRequest);
    std::wstring block;
    ASSERT_TRUE(in.WideText(block));
    EXPECT_EQ(block, L"自选");
}

// The longest accepted title and text must go through uncut; the first lengths that are refused
// are in the LinkChecks table.
TEST_F(LinkExports, TextLimitsPassAtTheirEdge)
{
    const std::u16string text(16383, u'字');
    const std::u16string title(511, u't');
    // Set before the first call, so that the log body can still be read after both requests are
    // in.
    terminal().KeepBodies(true);
    ASSERT_EQ(DV_AppendLog(u"日志", text.c_str()), 0);
    ASSERT_EQ(DV_SendAdvice(u"", title.c_str(), text.c_str()), 0);
    ASSERT_TRUE(LinkTest::WaitUntil([&] { return terminal().Count() == 2; }));
    const Request inRequest = terminal().RequestsOf(MES_EPIF_APPEND_LOG).at(0);
    EPIFIArchive in = LinkTest::ReadBody(inRequest);
    std::wstring gotTitle;
    std::wstring gotText;
    ASSERT_TRUE(in.WideText(gotTitle) && in.WideText(gotText));
    EXPECT_EQ(gotTitle, L"日志");
    EXPECT_EQ(gotText.size(), 16383u);
}

TEST_F(LinkExports, StockTradingResultsAndTheLastError)
{
    terminal().Answer(MES_EPIF_THS_LOGIN, [](const Request& r) {
        EPIFIArchive in = LinkTest::ReadBody(r);
        std::string texts[4];
        // Four texts are sent and the last is the password, which decides between the error and
        // handle 7.
        for (std::string& t : texts)
            in.Text(t);
        if (texts[3] != "secret")
            return std::vector<Reply>{tradeError(MES_EPIF_THS_HANDLE, L"密码错误，请重新输入登录密码！")};
        return std::vector<Reply>{tradeReply(MES_EPIF_THS_HANDLE, [](EPIFOArchive& out) { out.I32(7); })};
    });
    int handle = -1;
    ASSERT_EQ(DV_STraderLogin("127.0.0.1", "8888", "x", "wrong", &handle), 10);
    // A failed login overwrites the caller's -1 with 0, so an old handle cannot be mistaken for a
    // new one.
    EXPECT_EQ(handle, 0);
    char16_t error[64] = {};
    ASSERT_EQ(DV_STraderLastError(error, 64), 0);
    EXPECT_EQ(std::u16string(error), u"密码错误，请重新输入登录密码！");
    char16_t five[8];
    std::fill(std::begin(five), std::end(five), u'#');
    ASSERT_EQ(DV_STraderLastError(five, 5), 0);
    // Five characters are copied without a terminator. The explicit length 6 takes in the next
    // unit and shows that it is untouched.
    EXPECT_EQ(std::u16string(five, 6), u"密码错误，#");
    ASSERT_EQ(DV_STraderLogin("127.0.0.1", "8888", "x", "secret", &handle), 0);
    EXPECT_EQ(handle, 7);

    // A failed buy, then a good sell: the error text stays.
    terminal().Answer(MES_EPIF_THS_BUY, [](const Request&) {
        return std::vector<Reply>{tradeError(MES_EPIF_THS_RESULT, L"资金不足")};
    });
    terminal().Answer(MES_EPIF_THS_SELL, [](const Request&) {
        return std::vector<Reply>{tradeReply(MES_EPIF_THS_RESULT, [](EPIFOArchive&) {})};
    });
    EXPECT_EQ(DV_STraderBuy(7, Security(2, "600000"), 10.5f, 100), 10);
    EXPECT_EQ(DV_STraderSell(7, Security(2, "600000"), 10.5f, 100), 0);
    // Emptied first, so that text from the earlier call cannot pass for the answer.
    std::fill(std::begin(error), std::end(error), 0);
    DV_STraderLastError(error, 64);
    EXPECT_EQ(std::u16string(error), u"资金不足");
    const Request sell = terminal().RequestsOf(MES_EPIF_THS_SELL).at(0);
    // The trading handle goes in the message value; the body holds security, price and amount.
    EXPECT_EQ(sell.value, 7u);
    EPIFIArchive in = LinkTest::ReadBody(sell);
    SecurityID_t id;
    float price = 0;
    int32_t amount = 0;
    ASSERT_TRUE(LoadObject(in, id) && in.F32(price) && in.I32(amount));
    EXPECT_EQ(price, 10.5f);
    EXPECT_EQ(amount, 100);
    // The login body holds no password any more once read.
    EXPECT_EQ(terminal().RequestsOf(MES_EPIF_THS_LOGIN).size(), 2u);

    terminal().Answer(MES_EPIF_THS_WITHDRAW, [](const Request&) {
        return std::vector<Reply>{tradeReply(MES_EPIF_THS_RESULT, {})};
    });
    struct Withdraw
    {
        const char* given;
        std::string sent;
    };
    // The leading digits are sent, up to 15 of them: reading stops at the "a" of 12345abc, 20
    // digits are cut, and "a123" leaves an empty text that is still sent.
    const Withdraw withdraws[] = {{"12345abc", "12345"}, {"12345678901234567890", "123456789012345"}, {"a123", ""}};
    for (const Withdraw& w : withdraws) {
        // Without this, at(0) would find the request of the first round again.
        terminal().ClearRequests();
        ASSERT_EQ(DV_STraderWithDraw(7, Security(2, "600000"), w.given), 0) << w.given;
        const Request bodyRequest = terminal().RequestsOf(MES_EPIF_THS_WITHDRAW).at(0);
        EPIFIArchive body = LinkTest::ReadBody(bodyRequest);
        std::string number;
        ASSERT_TRUE(LoadObject(body, id) && body.Text(number));
        EXPECT_EQ(number, w.sent) << w.given;
    }

    terminal().Answer(MES_EPIF_THS_GET_ZJGP, [](const Request&) {
        return std::vector<Reply>{tradeReply(MES_EPIF_THS_ZJGP, [](EPIFOArchive& out) {
            THSZJ_t funds{1, 2, 3, 4, 5};
            THSGP_t p;
            p.text1 = "600000";
            p.text2 = CodePage::WideToGBK(L"浦发银行");
            p.int1 = 100;
            p.value2 = 9.75;
            p.text3 = CodePage::WideToGBK(L"上海");
            // Longer than the text4 field, to check that it is cut and still terminated.
            p.text4 = std::string(200, 'z');
            SaveObject(out, funds);
            SaveVector(out, std::vector<THSGP_t>{p, p});
        })};
    });
    DV_THSFunds funds;
    DV_THSPosition positions[2];
    int got = -1;
    // Room for no positions is accepted: got is 0 and the funds are filled in all the same.
    ASSERT_EQ(DV_STraderRequire_ZJGP(7, &funds, positions, 0, &got), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(funds.values[4], 5.0);
    ASSERT_EQ(DV_STraderRequire_ZJGP(7, &funds, positions, 2, &got), 0);
    EXPECT_EQ(got, 2);
    EXPECT_STREQ(positions[1].text1, "600000");
    // text2 and text3 arrive as GBK and are handed out as UTF-16, while text1 and text4 stay
    // narrow.
    EXPECT_EQ(std::u16string(positions[1].text2), u"浦发银行");
    EXPECT_EQ(std::u16string(positions[1].text3), u"上海");
    EXPECT_EQ(std::strlen(positions[1].text4), 127u);
    EXPECT_EQ(positions[1].int1, 100);
    EXPECT_EQ(positions[1].value2, 9.75);
}

TEST_F(LinkExports, FuturesQueriesCopyRecordsWholeAndZerosOnError)
{
    terminal().Answer(MES_EPIF_THOST_QRY_ORDER, [](const Request& r) {
        EXPECT_EQ(r.value, 42u);
        std::vector<CThostFtdcOrderField> orders(10);
        // Fills order i with the byte i + 1, so one byte from anywhere in a record tells which
        // order it came from.
        for (int i = 0; i < 10; ++i)
            std::memset(&orders[i], i + 1, sizeof(orders[i]));
        return std::vector<Reply>{tradeReply(MES_EPIF_THOST_ORDER, [orders](EPIFOArchive& out) { SaveVector(out, orders); })};
    });
    DV_ThostOrder orders[4];
    std::memset(orders, 0xEE, sizeof(orders));
    int got = 0;
    ASSERT_EQ(DV_FTrader_QryOrder(42, orders, 3, &got), 0);
    EXPECT_EQ(got, 3);
    // A byte deep inside the third order: value 3 shows that the copy goes beyond the leading
    // fields. The fourth record, past the limit, keeps its pattern.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&orders[2])[567], 3);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&orders[3])[0], 0xEE);

    terminal().Answer(MES_EPIF_THOST_QRY_TRADINGACCOUNT, [](const Request&) {
        return std::vector<Reply>{tradeError(MES_EPIF_THOST_TRADINGACCOUNT, L"服务器连接不可用！")};
    });
    DV_ThostTradingAccount account;
    std::memset(&account, 0xEE, sizeof(account));
    ASSERT_EQ(DV_FTrader_QryTradingAccount(42, &account), 10);
    // On an error the record is cleared, so the caller does not see its old contents.
    EXPECT_TRUE(allZero(&account, 0, sizeof(account)));
    char16_t error[16] = {};
    // Futures errors are read through the same call as stock errors.
    DV_STraderLastError(error, 16);
    EXPECT_EQ(std::u16string(error), u"服务器连接不可用！");

    terminal().Answer(MES_EPIF_THOST_QRY_NOTICE, [](const Request&) {
        return std::vector<Reply>{tradeReply(MES_EPIF_THOST_NOTICE, [](EPIFOArchive& out) { out.WideText(L"通知"); })};
    });
    char16_t notice[4] = {u'#', u'#', u'#', u'#'};
    int gotLen = -1;
    // A limit of 0 is not an error here: the call succeeds, the length is 0 and the buffer is not
    // written.
    ASSERT_EQ(DV_FTrader_QryNotice(42, notice, 0, &gotLen), 0);
    EXPECT_EQ(gotLen, 0);
    EXPECT_EQ(notice[0], u'#');

    terminal().Answer(MES_EPIF_THOST_LOGIN, [](const Request&) {
        return std::vector<Reply>{tradeError(MES_EPIF_THOST_HANDLE, L"操作超时！")};
    });
    int handle = -1;
    ASSERT_EQ(DV_FTraderLogin("127.0.0.1", "41205", "9999", "000001", "pw", &handle), 10);
    EXPECT_EQ(handle, 0);

    terminal().Answer(MES_EPIF_THOST_ORDERINSERT, [](const Request&) {
        return std::vector<Reply>{tradeReply(MES_EPIF_THOST_RESULT, {})};
    });
    ASSERT_EQ(DV_FTrader_OrderInsert(42, "IF2312", '0', '0', '1', 3500.2, 2), 0);
}

TEST_F(LinkExports, SelfDBFillsTheCallersBufferWithinItsCapacity)
{
    auto buffer = std::make_unique<DV_SelfDBBuffer>();
    std::vector<char16_t> text(8, u'#');
    buffer->text = text.data();
    buffer->textCapacity = 6;  // two units of the vector stay the caller's
    terminal().Answer(MES_EPIF_GET_SELFDB, [](const Request&) {
        Reply reply;
        reply.code = MES_EPIF_SELFDB;
        // Fills the shared block directly, because a sheet uses its row, column and cell fields as
        // well as the text area.
        reply.fill = [](RelaySharedBlock& block) {
            block.rowCount = 1u << 30;  // past every limit
            block.columnCount = 2;
            block.cells[0] = 0;
            block.cells[1] = 3;
            // The NULs inside separate the cell texts. The cell value 3 set above is the unit at
            // which "cd" starts.
            const char16_t content[] = u"ab\0cd\0ef";
            std::memcpy(block.Area(), content, sizeof(content));
        };
        return std::vector<Reply>{reply};
    });
    ASSERT_EQ(DV_GetSelfDB("127.0.0.1", u"book", u"sheet", buffer.get()), 0);
    // A row count past the limit is reduced to the limit instead of failing the call.
    EXPECT_EQ(buffer->rowCount, RelaySharedBlock::MAX_ROWS);
    EXPECT_EQ(buffer->columnCount, 2u);
    // The block numbers its cells in one row of values; entry 1 is row 0, column 1 for the caller.
    EXPECT_EQ(buffer->cells[0][1], 3u);
    // The text is cut at the capacity, in the middle of the content, and the NULs are copied like
    // other units. The length is explicit because of them.
    EXPECT_EQ(std::u16string(text.data(), 6), std::u16string(u"ab\0cd\0", 6));
    EXPECT_EQ(text[6], u'#');
    EXPECT_EQ(text[7], u'#');
}

TEST_F(LinkExports, ASheetArrivingAfterItsRequestGaveUpIsNotCopied)
{
    DVLink_Core::TEST_SetReplyTimeout(std::chrono::milliseconds(300));
    auto buffer = std::make_unique<DV_SelfDBBuffer>();
    std::vector<char16_t> text(4, u'#');
    buffer->text = text.data();
    buffer->textCapacity = 4;
    // A marker: a late copy would replace it with the reply's row count of 1.
    buffer->rowCount = 77;
    terminal().Answer(MES_EPIF_GET_SELFDB, [](const Request&) {
        Reply reply;
        reply.code = MES_EPIF_SELFDB;
        // Longer than the 300 ms the request waits, so the sheet arrives when the call has already
        // returned 5.
        reply.delayMs = 700;
        reply.fill = [](RelaySharedBlock& block) {
            block.rowCount = 1;
            std::memcpy(block.Area(), u"late", 8);
        };
        return std::vector<Reply>{reply};
    });
    EXPECT_EQ(DV_GetSelfDB("127.0.0.1", u"book", u"sheet", buffer.get()), 5);
    // Waits until the late sheet is sent and the lock is free again. Checking earlier would pass
    // before the sheet had a chance to be copied.
    ASSERT_TRUE(LinkTest::WaitUntil([&] { return terminal().Sent() == 1 && terminal().LockFree(); }));
    EXPECT_EQ(buffer->rowCount, 77u);
    EXPECT_EQ(std::u16string(text.data(), 4), u"####");
}

TEST_F(LinkExports, ARefreshCallbackRunsWhileARequestWaits)
{
    // Static, because the callback is passed as a plain function pointer and so its lambda cannot
    // capture anything.
    static std::atomic<int> seen{0};
    seen = 0;
    // A call with another kind adds 100, so a total of 2 means two calls, both with kind 1.
    ASSERT_EQ(DV_RegiRtFresh([](int kind) { seen += kind == 1 ? 1 : 100; }), 0);
    const unsigned id = terminal().Clients().at(0);
    terminal().Answer(MES_EPIF_GET_NAME, [&](const Request& r) {
        Reply push;
        push.code = MES_EPIF_RTNOTIFY_FUR;
        terminal().Push(id, push);
        // The same push goes out twice, once on its own and once ahead of the name, so the waiting
        // request has to get past both to its answer.
        std::vector<Reply> replies{push};
        replies.push_back(securityReply(MES_EPIF_NAME, r, [](EPIFOArchive& out) { out.WideText(L"平安银行"); }));
        return replies;
    });
    char16_t name[8] = {};
    EXPECT_EQ(DV_GetName(Security(1, "000001"), name, 8), 0);
    EXPECT_EQ(std::u16string(name), u"平安银行");
    // The name can be back before the callbacks have finished, so the count is waited for.
    EXPECT_TRUE(LinkTest::WaitUntil([] { return seen.load() == 2; }));
}

} // namespace LinkExportsTest

} // namespace LinkExports_test
