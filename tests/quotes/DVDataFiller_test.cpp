// The data filler's wrappers around the shared decoders and its apply
// routines, on replies put straight into the filler's buffer: a reply that
// does not decode gives false, one format-error signal and one level-3 line
// and keeps nothing; records carry the server clock's minute and time; the
// kinds quoted in thousandths get their prices divided by 10.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "DVDataFiller.h"
#include "DVTDXTransport.h"
#include "ELThread.h"
#include "FixedClock.h"
#include "LogCapture.h"
#include "QuoteTestSupport.h"
#include "ReplyBody.h"
#include "SecurityContext.h"
#include "StockProtocol.h"

namespace DVDataFiller_test {

namespace {

using namespace StockProtocol;
using QuoteTest::AppendRTRecord;
using QuoteTest::ReplyBody;

// Opens the protected wrappers; the reply goes straight into the buffer.
class TestFiller final : public DVDataFiller
{
public:
    using DVDataFiller::DVDataFiller;
    using DVDataFiller::ApplyRTData;
    using DVDataFiller::ParseKReply;
    using DVDataFiller::ParseRTReply;
    using DVDataFiller::ParseTDPReply;
    using DVDataFiller::ParseTSPReply;
    using DVDataFiller::StoreTDPData;

    // The whole buffer is zeroed before the copy so that a shorter reply is not completed by bytes
    // of the one before it. The packet must fit the buffer, as the copy does not check; an empty
    // packet is allowed and leaves a length of 0.
    void SetReply(const std::vector<uint8_t>& packet)
    {
        std::fill(m_reply.begin(), m_reply.end(), 0);
        std::copy(packet.begin(), packet.end(), m_reply.begin());
        m_replyLength = packet.size();
    }
};

// The members are built in the order of their declarations, and the filler takes the addresses of
// the transport and the pool, as the transport does of the owner and the config. Keep each member
// declared before whatever points to it.
class DataFiller : public ::testing::Test
{
protected:
    DataFiller() : transport(&owner, &config), filler(&transport, &pool)
    {
        clock.Set(20240307, 10, 0, 35);
        SecurityContext::SetClock(&clock);
        formatError = filler.ConnectFormatError([this] { ++formatErrors; });
    }
    // The clock is a member of the fixture and dies with it, so the context must let go of its
    // address first.
    ~DataFiller() override { SecurityContext::SetClock(nullptr); }

    ELThread owner;
    QuoteTest::TestQuoteConfig config;
    DVTDXTransport transport;  // never connected: the filler only decodes here
    QuoteTest::TestSecurityPool pool;
    TestFiller filler;
    TestSupport::FixedClock clock;
    int formatErrors = 0;
    // Declared last and so destroyed first: the handler, which counts in formatErrors through
    // this, is disconnected while the counter and the filler still exist.
    boost::signals2::scoped_connection formatError;
};

TEST_F(DataFiller, EachWrapperFailsWithOneSignalOneErrorLineAndNothingKept)
{
    ReplyBody rt;
    rt.raw({0xB1, 0xCB}).u16(2);
    AppendRTRecord(rt, 1, "600000", 1234);  // the second record is missing
    ReplyBody k;
    // Two bars are announced and one follows. Bars are numbered from 0, so the expected line names
    // bar 1 of 2, the one that is missing.
    k.u16(2).u32(20240307).n(10000).n(0).n(50).n(-30).n(12345).f32(1.5e6f);
    ReplyBody tsp;
    tsp.u16(240).u16(0).n(1000).n(25);  // a point without its volume
    ReplyBody tdp;
    tdp.u16(1).u16(570).n(1000).n(10);  // a tick cut after its volume
    ReplyBody longNumber;
    // Five bytes with the high bit set and a closing 0x01 form one number of six bytes, longer
    // than the decoder accepts. The point's bytes are all there, so this case fails on the
    // number's length, not on a cut like the cases above.
    longNumber.u16(240).u16(0).raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}).n(0).n(0);

    const struct
    {
        const char* name;
        std::vector<uint8_t> packet;
        std::function<bool(TestFiller&)> parse;  // true when it failed and kept nothing
        const char* line;
    } cases[] = {
        {"real-time count beyond the records", rt.Packet(CMD_RT_LIST),
         [](TestFiller& f) {
             // The outputs start with an entry that is not in the reply, so that being empty
             // afterwards proves the wrapper cleared them and did not merely add nothing.
             RTRecordMap records{{SecurityID_t(SH, "999999"), RTData_t()}};
             std::list<SecurityID_t> order{SecurityID_t(SH, "999999")};
             return !f.ParseRTReply(records, order) && records.empty() && order.empty();
         },
         "Real-time reply record 1 of 2 does not decode"},
        {"real-time without a reply", {},
         [](TestFiller& f) {
             RTRecordMap records{{SecurityID_t(SH, "999999"), RTData_t()}};
             std::list<SecurityID_t> order{SecurityID_t(SH, "999999")};
             return !f.ParseRTReply(records, order) && records.empty() && order.empty();
         },
         "Real-time reply shorter than its header: 0 bytes"},
        {"day bars count beyond the bars", k.Packet(CMD_DAY_BARS),
         [](TestFiller& f) {
             std::list<DayData_t> bars(2);
             return !f.ParseKReply(bars, false) && bars.empty();
         },
         "K reply bar 1 of 2 does not decode"},
        {"time-share point cut", tsp.Packet(CMD_TIMESHARE),
         [](TestFiller& f) {
             std::list<TSPData_t> points(2);
             // Unlike the list, which is emptied, the reference must come back with the caller's
             // 4.5 when the reply fails.
             float reference = 4.5f;
             return !f.ParseTSPReply(points, false, &reference) && points.empty() && reference == 4.5f;
         },
         "Time-share reply point 0 does not decode"},
        {"time-share number of six bytes", longNumber.Packet(CMD_TIMESHARE),
         [](TestFiller& f) {
             std::list<TSPData_t> points(2);
             return !f.ParseTSPReply(points, false) && points.empty();
         },
         "Time-share reply point 0 does not decode"},
        {"tick cut", tdp.Packet(CMD_TICKS),
         [](TestFiller& f) {
             std::list<TDPData_t> ticks(2);
             return !f.ParseTDPReply(ticks) && ticks.empty();
         },
         "Tick reply record 0 does not decode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        formatErrors = 0;
        filler.SetReply(c.packet);
        TestSupport::LogCapture log;
        EXPECT_TRUE(c.parse(filler));
        EXPECT_EQ(formatErrors, 1);
        std::vector<TestSupport::LogLine> errors;
        for (const TestSupport::LogLine& line : log.Lines())
            if (line.level == Logger::LOG_ERROR)
                errors.push_back(line);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, c.line);
    }
    // Nothing reached a security.
    EXPECT_FALSE(pool.Contains(SecurityID_t(SH, "600000")));
}

TEST_F(DataFiller, RealTimeRecordsCarryTheClocksMinuteAndTime)
{
    ReplyBody counted;
    counted.raw({0xB1, 0xCB}).u16(2);
    AppendRTRecord(counted, 1, "600000", 1234);
    AppendRTRecord(counted, 0, "000001", 800);
    // This form has neither the bytes B1 CB nor a count in front: the body is the single record.
    ReplyBody one;
    AppendRTRecord(one, 1, "999999", 300000);
    const struct
    {
        const char* name;
        std::vector<uint8_t> packet;
        std::size_t count;
        int hour, minute, second;
        const char* text;
    } cases[] = {
        {"counted", counted.Packet(CMD_RT_LIST), 2, 10, 0, 35, "10:00:35"},
        {"one record", one.Packet(CMD_RT_ONE, 0x02), 1, 14, 59, 59, "14:59:59"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.Set(20240307, c.hour, c.minute, c.second);
        filler.SetReply(c.packet);
        RTRecordMap records;
        std::list<SecurityID_t> order;
        ASSERT_TRUE(filler.ParseRTReply(records, order));
        ASSERT_EQ(records.size(), c.count);
        for (const auto& [id, record] : records) {
            // The minute counts from midnight and drops the seconds: 10:00:35 gives 600 and
            // 14:59:59 gives 899. The seconds survive in the text.
            EXPECT_EQ(record.time, c.hour * 60 + c.minute) << id;
            EXPECT_EQ(record.timeText, c.text) << id;
        }
    }
    EXPECT_EQ(formatErrors, 0);
}

// Kinds on Shenzhen, whose classes keep the filler's prices as given.
struct KindCase
{
    int kind;
    // True when the kind is quoted in thousandths, so that a decoded 12.34 stands for 1.234.
    bool tenths;
};
constexpr KindCase KINDS[] = {
    {STOCKA, false},   {STOCKB, false}, {MSMALL, false},  {INDEX, false},        {WARRANT, true},
    {GOVBOND, false},  {CONVERBOND, false}, {13, false},  {CLOSEFUND, true},     {OPENFUND, true},
    {NEWCLOSEFUND, true}, {ETFFUND, true}, {PREDEFINE_SC, false},
};

// Gives each kind a code of its own from its two decimal digits: 7 becomes 150007 and 13 becomes
// 150013. A kind must lie in 0 to 99, as kind / 10 has to fit one digit.
std::string codeOfKind(int kind) { return "1500" + std::string(1, static_cast<char>('0' + kind / 10)) + std::to_string(kind % 10); }

TEST_F(DataFiller, ApplyDividesThePricesOfWarrantsAndFundsByTen)
{
    ReplyBody body;
    // The count includes the record of the refused security added below: 13 kinds and one more
    // make 14. Too high a count would fail the whole parse.
    body.raw({0xB1, 0xCB}).u16(static_cast<uint16_t>(std::size(KINDS) + 1));
    for (const KindCase& k : KINDS) {
        pool.Know(QuoteTest::Info(SZ, codeOfKind(k.kind), k.kind));
        AppendRTRecord(body, 0, codeOfKind(k.kind), 1234);
    }
    AppendRTRecord(body, 0, "159999", 1234);  // a security the pool refuses: skipped
    filler.SetReply(body.Packet(CMD_RT_LIST));
    RTRecordMap records;
    std::list<SecurityID_t> order;
    ASSERT_TRUE(filler.ParseRTReply(records, order));
    filler.ApplyRTData(records, 20240307);

    for (const KindCase& k : KINDS) {
        SCOPED_TRACE(k.kind);
        const std::shared_ptr<DVSecurity> security = pool.GetSecurity(SecurityID_t(SZ, codeOfKind(k.kind)));
        ASSERT_TRUE(security);
        RTData_t rt;
        security->GetRTData(rt);
        // The decoder turns 1234 into 12.34; for the kinds marked tenths the apply step divides
        // once more, to 1.234, and for the others it changes nothing.
        const double d = k.tenths ? 10 : 1;
        const RTStockBlock& s = rt.block.stock;
        EXPECT_DOUBLE_EQ(rt.lastPrice, 12.34 / d);
        EXPECT_DOUBLE_EQ(rt.openPrice, 12.30 / d);
        EXPECT_DOUBLE_EQ(rt.highPrice, 12.40 / d);
        EXPECT_DOUBLE_EQ(rt.lowPrice, 12.20 / d);
        EXPECT_DOUBLE_EQ(s.prevClose, 12.24 / d);
        EXPECT_DOUBLE_EQ(rt.bidPrice, 12.33 / d);
        EXPECT_DOUBLE_EQ(rt.askPrice, 12.35 / d);
        // Level 0 lies one hundredth from the last price and each further level one more: bids run
        // from 12.33 to 12.29 and asks from 12.35 to 12.39 before the division. The volumes, 100
        // to 500 and 200 to 1000, are not divided.
        for (int l = 0; l < 5; ++l) {
            EXPECT_DOUBLE_EQ(s.bid[l].price, (1234 - 1 - l) / 100.0 / d);
            EXPECT_DOUBLE_EQ(s.ask[l].price, (1234 + 1 + l) / 100.0 / d);
            EXPECT_DOUBLE_EQ(s.bid[l].volume, 100 * (l + 1));
            EXPECT_DOUBLE_EQ(s.ask[l].volume, 200 * (l + 1));
        }
        if (k.tenths) {
            // The worked example, written out.
            EXPECT_DOUBLE_EQ(rt.lastPrice, 1.234);
            EXPECT_DOUBLE_EQ(rt.openPrice, 1.23);
        }
        EXPECT_DOUBLE_EQ(rt.volume, 12000);
        EXPECT_DOUBLE_EQ(rt.curVolume, 30);
        EXPECT_DOUBLE_EQ(s.amount, 1.5e6);
        EXPECT_DOUBLE_EQ(s.value24, 2.5);
        EXPECT_DOUBLE_EQ(s.value200[0], 1.5);
        EXPECT_EQ(rt.timeText, "10:00:35");
    }
    EXPECT_FALSE(pool.Contains(SecurityID_t(SZ, "159999")));
    // The decoded records themselves stay in the server's units.
    EXPECT_DOUBLE_EQ(records.at(SecurityID_t(SZ, codeOfKind(ETFFUND))).lastPrice, 12.34);
}

TEST_F(DataFiller, StoredTicksOfWarrantsAndFundsHaveTheirPricesDividedByTen)
{
    TDPData_t first;
    first.price = 12.34;
    first.volume = 100;
    first.time = 570;
    first.direction = 1;
    TDPData_t second = first;
    second.price = 12.30;
    second.time = 571;
    second.direction = 0;
    // One list serves all 13 kinds. Were StoreTDPData to divide it in place, the second divided
    // kind would already see 1.234 and store 0.1234.
    const std::list<TDPData_t> ticks{first, second};
    for (const KindCase& k : KINDS) {
        SCOPED_TRACE(k.kind);
        const SecurityID_t id(SZ, codeOfKind(k.kind));
        pool.Know(QuoteTest::Info(SZ, id.code, k.kind));
        filler.StoreTDPData(id, ticks);
        std::list<TDPData_t> stored;
        pool.GetSecurity(id)->GetTDPData(stored);
        ASSERT_EQ(stored.size(), 2u);
        const double d = k.tenths ? 10 : 1;
        EXPECT_DOUBLE_EQ(stored.front().price, 12.34 / d);
        EXPECT_DOUBLE_EQ(stored.back().price, 12.30 / d);
        if (k.tenths) {
            EXPECT_DOUBLE_EQ(stored.front().price, 1.234);
            EXPECT_DOUBLE_EQ(stored.back().price, 1.23);
        }
        EXPECT_EQ(stored.front().time, 570);
        EXPECT_EQ(stored.back().time, 571);
        EXPECT_EQ(stored.front().direction, 1);
        EXPECT_EQ(stored.back().direction, 0);
        if (k.kind != INDEX) {  // an index keeps its volumes in hundreds
            EXPECT_EQ(stored.front().volume, 100);
        }
    }
    // The caller's list is not touched, and a refused security is skipped.
    EXPECT_DOUBLE_EQ(ticks.front().price, 12.34);
    // Storing for a security the pool does not know must return quietly and not create it.
    filler.StoreTDPData(SecurityID_t(SZ, "159999"), ticks);
    EXPECT_FALSE(pool.Contains(SecurityID_t(SZ, "159999")));
}

} // namespace

} // namespace DVDataFiller_test
