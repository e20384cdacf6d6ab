// The shared reply decoders: the protocol's worked examples, every truncation of
// a good reply failing cleanly, counts that promise more than the body holds.
// StockRepliesBadInput_test feeds them damaged replies in bulk.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "CodePage.h"
#include "LogCapture.h"
#include "ReplyBody.h"
#include "StockProtocol.h"
#include "StockReplies.h"

namespace StockReplies_test {

using namespace StockProtocol;

namespace {

using Body = QuoteTest::ReplyBody;

using QuoteTest::AppendRTRecord;  // 1234 and -4: last 12.34, open 12.30

// In the counted form the records follow a 16-bit count, and the result comes back twice:
// `records` is keyed by market and code, while `order` keeps the sequence of the reply. The open
// travels as an offset from the last price, so 1234 and -4 give (1234 - 4) / 100 = 12.30.
TEST(ParseRTReply, DecodesTheCountedFormField_by_field)
{
    Body b;
    // The two raw bytes come before the count, which puts the count at body offset 2, or packet
    // offset 18 behind the 16-byte header.
    b.raw({0xB1, 0xCB}).u16(2);
    AppendRTRecord(b, 1, "600000", 1234, 199);
    // Market byte 0 decodes to SZ and 1 to SH. This record has a last price of 0 and a negative
    // last argument, so it covers the no-trade case and the rounding of negative values together.
    AppendRTRecord(b, 0, "000001", 0, -199);
    const std::vector<uint8_t> packet = b.Packet(CMD_RT_LIST);
    RTRecordMap records;
    std::list<SecurityID_t> order;
    ASSERT_TRUE(StockReplies::ParseRTReply(packet.data(), packet.size(), records, order));
    // This has to be an ASSERT: `front()` and `back()` on an empty list would be undefined
    // behaviour.
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order.front(), SecurityID_t(SH, "600000"));
    EXPECT_EQ(order.back(), SecurityID_t(SZ, "000001"));

    // `at()` throws when the key is missing, so a lost record fails the test here; `operator[]`
    // would insert a blank one instead.
    const RTData_t& a = records.at(SecurityID_t(SH, "600000"));
    const RTStockBlock& s = a.block.stock;
    EXPECT_DOUBLE_EQ(a.lastPrice, 12.34);
    EXPECT_DOUBLE_EQ(a.openPrice, 12.30);
    EXPECT_DOUBLE_EQ(s.prevClose, 12.24);
    EXPECT_DOUBLE_EQ(a.highPrice, 12.40);
    EXPECT_DOUBLE_EQ(a.lowPrice, 12.20);
    EXPECT_DOUBLE_EQ(a.volume, 12000);
    EXPECT_DOUBLE_EQ(a.curVolume, 30);
    EXPECT_DOUBLE_EQ(s.amount, 1.5e6);
    EXPECT_DOUBLE_EQ(a.sellVolume, 700);
    EXPECT_DOUBLE_EQ(a.buyVolume, 500);
    EXPECT_DOUBLE_EQ(s.value24, 2.5);
    EXPECT_DOUBLE_EQ(s.value32, -33);
    EXPECT_DOUBLE_EQ(s.bid[0].price, 12.33);
    EXPECT_DOUBLE_EQ(s.ask[4].price, 12.39);
    EXPECT_DOUBLE_EQ(s.bid[2].volume, 300);
    EXPECT_DOUBLE_EQ(s.ask[2].volume, 600);
    // The bid price held outside the block agrees with the first level of the book, the same 12.33
    // as `s.bid[0].price`.
    EXPECT_DOUBLE_EQ(a.bidPrice, 12.33);
    EXPECT_DOUBLE_EQ(a.askPrice, 12.35);
    EXPECT_DOUBLE_EQ(s.value200[0], 1.5);
    EXPECT_DOUBLE_EQ(s.value200[1], -1.5);
    EXPECT_DOUBLE_EQ(s.value224, 1.0);  // 199 hundredths, whole ones only
    EXPECT_EQ(s.updateCounter, 7);
    // 0xBEEF has its top bit set, so a field read as a signed 16-bit number would come out
    // negative and fail the comparison.
    EXPECT_EQ(s.value232, 0xBEEF);
    EXPECT_EQ(a.Direction(), 2);

    const RTData_t& z = records.at(SecurityID_t(SZ, "000001"));
    EXPECT_DOUBLE_EQ(z.lastPrice, 0);
    EXPECT_DOUBLE_EQ(z.openPrice, -0.04);  // no trade yet: the offsets as sent
    // -199 hundredths is cut toward zero and gives -1; rounding down would give -2.
    EXPECT_DOUBLE_EQ(z.block.stock.value224, -1.0);
}

// The one-record form has neither the two leading bytes nor a count: the body starts with the
// record itself. `records` and `order` are then reused for the second reply to show that a parse
// replaces what they held.
TEST(ParseRTReply, OneRecordFormAndDuplicates)
{
    Body one;
    AppendRTRecord(one, 1, "600000", 1234, 0);
    const std::vector<uint8_t> packet = one.Packet(CMD_RT_ONE, 0x02);
    RTRecordMap records;
    std::list<SecurityID_t> order;
    ASSERT_TRUE(StockReplies::ParseRTReply(packet.data(), packet.size(), records, order));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_DOUBLE_EQ(records.begin()->second.lastPrice, 12.34);

    Body twice;
    twice.raw({0xB1, 0xCB}).u16(3);
    AppendRTRecord(twice, 1, "600000", 1000, 0);
    // Market byte 7 is unknown, so 600001 is filed under SH, the market of the record before it,
    // and is looked up under that market below.
    AppendRTRecord(twice, 7, "600001", 2000, 0);  // unknown market byte: keeps the one before
    AppendRTRecord(twice, 1, "600000", 3000, 0);
    const std::vector<uint8_t> p2 = twice.Packet(CMD_RT_LIST);
    ASSERT_TRUE(StockReplies::ParseRTReply(p2.data(), p2.size(), records, order));
    // `order` lists the duplicate code twice, giving 3 entries for 2 map keys. An entry left over
    // from the first reply would make it 4.
    EXPECT_EQ(order.size(), 3u);
    EXPECT_EQ(records.size(), 2u);
    // The first of two records with the same identifier wins: 1000 gives 10.00 and the later 3000
    // is ignored. The 12.34 from the earlier reply is gone as well.
    EXPECT_DOUBLE_EQ(records.at(SecurityID_t(SH, "600000")).lastPrice, 10.00);
    EXPECT_EQ(records.count(SecurityID_t(SH, "600001")), 1u);
}

// Each prefix of a good packet is tried in two ways, because two different checks must catch it:
// the packet size against the header's length, and the record bytes against the body that is left.
TEST(ParseRTReply, EveryTruncationAndAnOverlongCountFailWithNothingKept)
{
    TestSupport::LogCapture log;
    Body b;
    b.raw({0xB1, 0xCB}).u16(1);
    AppendRTRecord(b, 1, "600000", 1234, 0);
    const std::vector<uint8_t> good = b.Packet(CMD_RT_LIST);
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        SCOPED_TRACE(cut);
        // The header says the whole body; the packet is shorter.
        RTRecordMap records;
        std::list<SecurityID_t> order;
        // `cut` runs from 0 to one byte short of the full packet, so an empty packet and a partial
        // header are covered too.
        EXPECT_FALSE(StockReplies::ParseRTReply(good.data(), cut, records, order));
        EXPECT_TRUE(records.empty());
        // A header that admits the cut body.
        std::vector<uint8_t> cutBody(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        // Below 16 bytes there is no complete header to patch, so those cuts are tried in the
        // first way alone.
        if (cut >= 16) {
            // The body length stands at offsets 12 and 14, and both must match the cut body or the
            // length check would reject the packet before the record decoder sees it. Writing the
            // low bytes is enough while the body stays under 256 bytes.
            cutBody[12] = cutBody[14] = static_cast<uint8_t>(cut - 16);
            EXPECT_FALSE(StockReplies::ParseRTReply(cutBody.data(), cutBody.size(), records, order));
            EXPECT_TRUE(records.empty() && order.empty());
        }
    }
    std::vector<uint8_t> overlong = good;
    // The header takes 16 bytes and the two leading body bytes come next, so this is the low byte
    // of the count.
    overlong[16 + 2] = 2;  // a count of 2 with one record
    RTRecordMap records;
    std::list<SecurityID_t> order;
    EXPECT_FALSE(StockReplies::ParseRTReply(overlong.data(), overlong.size(), records, order));
    // The first record decodes, but the failure of the second empties both containers, so a caller
    // sees no half-read reply.
    EXPECT_TRUE(records.empty() && order.empty());
    // The log numbers records from 0: "record 1 of 2" is the second one, the one that has no
    // bytes.
    EXPECT_FALSE(log.Starting("Real-time reply record 1 of 2").empty());
}

// A point is three numbers: a price step, an average step and a volume. The price runs in
// hundredths and the average in ten-thousandths, both added up from point to point. The past-day
// form has a reference price between its count and its points.
TEST(ParseTSPReply, DecodesTheWorkedExampleInBothForms)
{
    Body today;
    // Prices add up as 1000, 1005, 995. The average starts from the first price times 100 plus its
    // own step, 100000 + 25 = 100025, then goes to 100023 and 100024, which is 10.0025, 10.0023
    // and 10.0024.
    today.u16(240).u16(0).n(1000).n(25).n(300).n(5).n(-2).n(120).n(-10).n(1).n(80);
    std::vector<uint8_t> packet = today.Packet(CMD_TIMESHARE);
    std::list<TSPData_t> points;
    ASSERT_TRUE(StockReplies::ParseTSPReply(packet.data(), packet.size(), false, points));
    // The reply announces 240 points and holds 3. A body that ends at a point boundary is accepted
    // with the points it has.
    ASSERT_EQ(points.size(), 3u);
    const double prices[] = {10.00, 10.05, 9.95};
    const double averages[] = {10.0025, 10.0023, 10.0024};
    const int volumes[] = {300, 120, 80};
    int i = 0;
    for (const TSPData_t& p : points) {
        EXPECT_DOUBLE_EQ(p.price, prices[i]);
        EXPECT_DOUBLE_EQ(p.average, averages[i]);
        EXPECT_EQ(p.volume, volumes[i]);
        ++i;
    }

    Body past;
    // The first price gives an average base of 1000 * 100 = 100000, and the step of -100000 brings
    // it to exactly 0.
    past.u16(1).f32(9.5f).n(1000).n(-100000).n(5);  // the running average falls to 0
    packet = past.Packet(CMD_PAST_TIMESHARE);
    float reference = 0;
    ASSERT_TRUE(StockReplies::ParseTSPReply(packet.data(), packet.size(), true, points, &reference));
    EXPECT_FLOAT_EQ(reference, 9.5f);
    // `points` still held the three points of the reply before, so a size of 1 shows that the list
    // is replaced.
    ASSERT_EQ(points.size(), 1u);
    EXPECT_DOUBLE_EQ(points.front().average, 10.00);  // the point's price stands in

    Body empty;
    // An announced 240 with no point at all also succeeds and empties the list.
    empty.u16(240).u16(0);
    packet = empty.Packet(CMD_TIMESHARE);
    ASSERT_TRUE(StockReplies::ParseTSPReply(packet.data(), packet.size(), false, points));
    EXPECT_TRUE(points.empty());

    Body cut;
    cut.u16(240).u16(0).n(1000).n(25);  // a point without its volume
    packet = cut.Packet(CMD_TIMESHARE);
    // From here on the replies must fail, so the log is captured while they are decoded.
    TestSupport::LogCapture log;
    EXPECT_FALSE(StockReplies::ParseTSPReply(packet.data(), packet.size(), false, points));
    EXPECT_TRUE(points.empty());

    // A past day's reply that fails leaves the reference price alone too.
    Body pastCut;
    pastCut.u16(1).f32(9.5f).n(1000).n(25);
    packet = pastCut.Packet(CMD_PAST_TIMESHARE);
    // 4.25 differs from the 9.5 in the body, so a reference price written before the failure was
    // noticed would show up here.
    reference = 4.25f;
    EXPECT_FALSE(StockReplies::ParseTSPReply(packet.data(), packet.size(), true, points, &reference));
    EXPECT_TRUE(points.empty());
    EXPECT_FLOAT_EQ(reference, 4.25f);
}

// Ticks are filtered by minute of the day, but the running price and the last known direction are
// updated before a tick is dropped. Skipping a dropped tick outright would shift the later prices.
TEST(ParseTDPReply, KeepsTradingMinutesAndCarriesThePriceAndDirection)
{
    Body b;
    b.u16(4);
    // The price starts at 1000 and moves to 1005, 1000 and 1010, so the two kept ticks come out at
    // 10.05 and 10.10 although the steps between them belong partly to a dropped tick.
    b.u16(565).n(1000).n(10).n(0).u8(1).u8(0);   // 9:25: dropped, its price counts
    b.u16(570).n(5).n(20).n(0).u8(9).u8(0);      // unknown direction: the one before
    b.u16(691).n(-5).n(30).n(0).u8(0).u8(0);     // 11:31: dropped
    // Minute 900 is 15:00 and is still inside the kept range.
    b.u16(900).n(10).n(40).n(3).u8(2).u8(0);
    const std::vector<uint8_t> packet = b.Packet(CMD_TICKS);
    std::list<TDPData_t> ticks;
    ASSERT_TRUE(StockReplies::ParseTDPReply(packet.data(), packet.size(), ticks));
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_DOUBLE_EQ(ticks.front().price, 10.05);
    EXPECT_EQ(ticks.front().volume, 20);
    EXPECT_EQ(ticks.front().time, 570);
    // The 1 comes from the dropped 9:25 tick, since this tick's own direction byte is 9.
    EXPECT_EQ(ticks.front().direction, 1);
    EXPECT_DOUBLE_EQ(ticks.back().price, 10.10);
    EXPECT_EQ(ticks.back().direction, 2);
}

// Two day bars, newest first: 10.000 closing at 10.00, then an open of 120
// thousandths against that close; an index's bars carry four bytes more.
Body dayBars(bool index, uint16_t count = 2)
{
    // `count` is written as given and does not change the two bars that follow, so a caller can
    // announce more bars than the body holds.
    Body b;
    b.u16(count);
    // The order is date, open, close, high, low, volume, amount. Close, high and low are offsets
    // from the bar's own open: 10000 with 50 and -30 gives a high of 10.05 and a low of 9.97.
    b.u32(20240307).n(10000).n(0).n(50).n(-30).n(12345).f32(1.5e6f);
    if (index)
        b.raw({0xDE, 0xAD, 0xBE, 0xEF});
    // The open is 10000 + 120 = 10120 and the rest is measured from it: close 10100, high 10150,
    // low 10080. The high and low would be 0.02 lower if they were measured from the close.
    b.u32(20240306).n(120).n(-20).n(30).n(-40).n(99).f32(2.5f);
    if (index)
        b.raw({0xDE, 0xAD, 0xBE, 0xEF});
    return b;
}

// Both layouts must give the same bars. The caller says which layout applies, as the body has no
// mark for it that these tests set.
TEST(ParseKReply, DecodesBarsWithAndWithoutTheIndexBytes)
{
    for (const bool index : {false, true}) {
        SCOPED_TRACE(index ? "index" : "stock");
        const std::vector<uint8_t> packet = dayBars(index).Packet(CMD_DAY_BARS);
        // The list starts with one stale bar, so a size of 2 afterwards shows that it was cleared
        // first.
        std::list<DayData_t> bars(1);
        ASSERT_TRUE(StockReplies::ParseKReply(packet.data(), packet.size(), index, bars));
        ASSERT_EQ(bars.size(), 2u);
        const DayData_t& a = bars.front();
        EXPECT_EQ(a.date, 20240307);
        EXPECT_DOUBLE_EQ(a.open, 10.0);
        EXPECT_DOUBLE_EQ(a.close, 10.0);
        EXPECT_DOUBLE_EQ(a.high, 10.05);
        EXPECT_DOUBLE_EQ(a.low, 9.97);
        // Volume is sent in hundredths: 12345 gives 123.45, and 99 in the next bar gives 0.99.
        EXPECT_DOUBLE_EQ(a.volume, 123.45);
        EXPECT_DOUBLE_EQ(a.amount, 1.5e6);
        const DayData_t& b = bars.back();
        EXPECT_EQ(b.date, 20240306);
        EXPECT_DOUBLE_EQ(b.open, 10.12);  // the close before plus 120 thousandths
        EXPECT_DOUBLE_EQ(b.close, 10.10);
        EXPECT_DOUBLE_EQ(b.high, 10.15);
        EXPECT_DOUBLE_EQ(b.low, 10.08);
        EXPECT_DOUBLE_EQ(b.volume, 0.99);
        EXPECT_DOUBLE_EQ(b.amount, 2.5);
        // The decoder fills the date as one number and leaves the reference price, the trade date
        // and the split date and time fields at 0.
        EXPECT_EQ(b.refPrice, 0);
        EXPECT_EQ(b.tradeDate, 0);
        EXPECT_EQ(b.year + b.month + b.day + b.hour + b.minute, 0);
    }

    // A stock's bars read as an index's run out of bytes.
    TestSupport::LogCapture log;
    // Read as index bars, the first bar takes four bytes of the second one as its own, so the
    // second runs past the end. The first bar is discarded along with it.
    const std::vector<uint8_t> stock = dayBars(false).Packet(CMD_DAY_BARS);
    std::list<DayData_t> bars;
    EXPECT_FALSE(StockReplies::ParseKReply(stock.data(), stock.size(), true, bars));
    EXPECT_TRUE(bars.empty());
}

TEST(ParseKReply, CountZeroIsEmptyAndACountBeyondTheBodyOrACutFails)
{
    Body none;
    // A count of 0 is a valid answer and not an error, so the parse succeeds and the three stale
    // bars are removed.
    none.u16(0);
    std::vector<uint8_t> packet = none.Packet(CMD_DAY_BARS);
    std::list<DayData_t> bars(3);
    ASSERT_TRUE(StockReplies::ParseKReply(packet.data(), packet.size(), false, bars));
    EXPECT_TRUE(bars.empty());

    TestSupport::LogCapture log;
    // Three bars are announced and two are present. Bars are numbered from 0 in the log, so the
    // missing third one is "bar 2 of 3".
    packet = dayBars(true, 3).Packet(CMD_DAY_BARS);
    // One stale bar goes back in before a parse that must fail, so that the empty list afterwards
    // proves something.
    bars.resize(1);
    EXPECT_FALSE(StockReplies::ParseKReply(packet.data(), packet.size(), true, bars));
    EXPECT_TRUE(bars.empty());
    EXPECT_FALSE(log.Starting("K reply bar 2 of 3 does not decode").empty());

    const std::vector<uint8_t> good = dayBars(true).Packet(CMD_DAY_BARS);
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        SCOPED_TRACE(cut);
        bars.resize(1);
        EXPECT_FALSE(StockReplies::ParseKReply(good.data(), cut, true, bars));
        EXPECT_TRUE(bars.empty());
        // With the length fields corrected, even a cut right behind the first bar has to fail,
        // because the count still says 2.
        if (cut >= 16) {
            std::vector<uint8_t> cutBody(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
            cutBody[12] = cutBody[14] = static_cast<uint8_t>(cut - 16);
            bars.resize(1);
            EXPECT_FALSE(StockReplies::ParseKReply(cutBody.data(), cutBody.size(), true, bars));
            EXPECT_TRUE(bars.empty());
        }
    }
}

// An item takes 64 + 80 + 4 + 4 = 152 bytes. Unlike the bar and real-time replies, a count that is
// too high is logged and the items that are complete are still returned.
TEST(ParseF10ListReply, ReadsItemsAndKeepsTheWholeOnesBeforeAShortOne)
{
    Body b;
    // The title is GBK text in a 64-byte field and the file name sits in an 80-byte field; the
    // last two numbers are the offset and the length.
    b.u16(1).text(CodePage::WideToGBK(L"公司概况"), 64).text("f10/600000.txt", 80).u32(1200).u32(345);
    std::vector<uint8_t> packet = b.Packet(CMD_F10_LIST);
    std::list<F10Item> items;
    ASSERT_TRUE(StockReplies::ParseF10ListReply(packet.data(), packet.size(), items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().title, L"公司概况");
    EXPECT_EQ(items.front().fileName, "f10/600000.txt");
    EXPECT_EQ(items.front().offset, 1200);
    EXPECT_EQ(items.front().length, 345);

    // Two announced, one present; then a half record after the whole one.
    packet[16] = 2;
    TestSupport::LogCapture log;
    ASSERT_TRUE(StockReplies::ParseF10ListReply(packet.data(), packet.size(), items));
    EXPECT_EQ(items.size(), 1u);
    // Both lengths include the header: 16 + 2 + 152 = 170 is present, and two items would need 16
    // + 2 + 304 = 322.
    EXPECT_TRUE(log.Contains(Logger::LOG_ERROR, " buffer length wrong! Real buffer length 170 expected buffer length 322"));
    // 100 bytes are less than one item, so the tail must be ignored and not read as a second item.
    packet.insert(packet.end(), 100, 'x');
    // The body is now 2 + 152 + 100 = 254 bytes, which still fits the single byte written to each
    // length field.
    packet[12] = packet[14] = static_cast<uint8_t>(packet.size() - 16);
    ASSERT_TRUE(StockReplies::ParseF10ListReply(packet.data(), packet.size(), items));
    EXPECT_EQ(items.size(), 1u);

    // Without its count, or shorter than its header says, it does not decode.
    for (const std::vector<uint8_t>& bad : {Body().u8(1).Packet(CMD_F10_LIST),
                                            std::vector<uint8_t>(packet.begin(), packet.end() - 1)}) {
        // One blank item goes in first, so the check below shows that a failed parse clears the
        // list.
        items.assign(1, F10Item());
        EXPECT_FALSE(StockReplies::ParseF10ListReply(bad.data(), bad.size(), items));
        EXPECT_TRUE(items.empty());
    }
}

// The text starts at body offset 12. A body of exactly 12 bytes is a valid empty text, while 11
// bytes fail and leave the caller's string as it was; the list decoders empty their output
// instead.
TEST(ParseF10ItemReply, TextFromOffsetTwelveAndBodiesTooShortForIt)
{
    std::wstring text = L"before";
    const std::vector<uint8_t> eleven = Body().text("", 11).Packet(CMD_F10_TEXT);
    TestSupport::LogCapture log;
    EXPECT_FALSE(StockReplies::ParseF10ItemReply(eleven.data(), eleven.size(), text));
    EXPECT_EQ(text, L"before");
    const std::vector<uint8_t> twelve = Body().text("", 12).Packet(CMD_F10_TEXT);
    ASSERT_TRUE(StockReplies::ParseF10ItemReply(twelve.data(), twelve.size(), text));
    EXPECT_EQ(text, L"");
    // Four characters take 8 bytes in GBK, so the text fills its field with no padding behind it.
    const std::vector<uint8_t> good = Body().text("header bytes", 12).text(CodePage::WideToGBK(L"债券概况"), 8).Packet(CMD_F10_TEXT);
    ASSERT_TRUE(StockReplies::ParseF10ItemReply(good.data(), good.size(), text));
    EXPECT_EQ(text, L"债券概况");
}

// Mutations of good replies: the decoders never read outside the packet
// (ASan), and what they accept keeps their limits.
TEST(F10Replies, MutatedRepliesDecodeWithinTheirLimits)
{
    Body list;
    list.u16(3);
    for (int i = 0; i < 3; ++i)
        list.text(CodePage::WideToGBK(L"公司概况"), 64).text("f10/600000.txt", 80).u32(1200).u32(345);
    Body item;
    item.text("", 12).text(CodePage::WideToGBK(L"债券概况，发行日期"), 40);
    const std::vector<std::vector<uint8_t>> seeds = {list.Packet(CMD_F10_LIST), item.Packet(CMD_F10_TEXT)};
    // The fixed seed makes the sequence of mutations the same on each run, so a failure can be
    // repeated.
    std::mt19937 random(20100728);
    TestSupport::LogCapture quiet;
    int accepted = 0;
    for (int i = 0; i < 100000; ++i) {
        // Even rounds damage the list reply and odd rounds the text reply, 50000 of each.
        const bool isList = i % 2 == 0;
        std::vector<uint8_t> bytes = seeds[isList ? 0 : 1];
        const int edits = 1 + static_cast<int>(random() % 4);
        // An edit may shrink the packet to nothing, and `random() % 0` would be undefined, so the
        // edits stop there.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            switch (random() % 4) {
            case 0: bytes[random() % bytes.size()] = static_cast<uint8_t>(random()); break;
            // The new size can be anything from 0 to the present size, so this edit cuts the
            // packet or leaves it alone.
            case 1: bytes.resize(random() % (bytes.size() + 1)); break;
            // Up to 199 copies of one byte from 0x81 to 0xFE are appended. These are GBK lead
            // bytes, so the text decoder meets characters whose second byte is odd or missing.
            case 2: bytes.insert(bytes.end(), random() % 200, static_cast<uint8_t>(0x81 + random() % 0x7E)); break;
            case 3: bytes[12 + random() % 6 % std::max<std::size_t>(1, bytes.size() - 12)] = static_cast<uint8_t>(random()); break;
            }
        }
        // An exact-size copy, so an over-read leaves the allocation.
        std::vector<uint8_t> exact(bytes);
        exact.shrink_to_fit();
        if (isList) {
            std::list<F10Item> items;
            if (StockReplies::ParseF10ListReply(exact.data(), exact.size(), items)) {
                ++accepted;
                for (const F10Item& it : items) {
                    // Decoding GBK gives no more characters than bytes, so the field widths of 64
                    // and 80 are upper limits for the decoded strings too.
                    ASSERT_LE(it.title.size(), 64u);
                    ASSERT_LE(it.fileName.size(), 80u);
                    // The strings must end before the zero padding of their fields; a zero inside
                    // one would mean that padding was taken as text.
                    ASSERT_EQ(it.title.find(L'\0'), std::wstring::npos);
                }
            } else {
                ASSERT_TRUE(items.empty());
            }
        } else {
            std::wstring text = L"kept";
            if (StockReplies::ParseF10ItemReply(exact.data(), exact.size(), text)) {
                ++accepted;
                ASSERT_LE(text.size(), StockReplies::MAX_F10_TEXT);
                ASSERT_EQ(text.find(L'\0'), std::wstring::npos);
            } else {
                // A text reply that fails leaves the old string in place, where a failed list
                // reply empties its list.
                ASSERT_EQ(text, L"kept");
            }
        }
    }
    // Without a floor on the accepted replies, a decoder that rejected everything would pass this
    // test without its limits being checked.
    EXPECT_GT(accepted, 1000);
}

// A decoder run on the whole packet.
template <typename Decoder, typename... Out>
bool decode(Decoder decoder, const std::vector<uint8_t>& packet, Out&... out)
{
    // The outputs are passed on by reference, so the caller's variables are filled. A packet built
    // as a temporary in the call lives until the whole expression ends, which is long enough for
    // the decoder.
    return decoder(packet.data(), packet.size(), out...);
}

// One financial record of the market byte, code and report month; the
// other fields fixed.
void financeRecord(Body& b, uint8_t market, const std::string& code, float month)
{
    // 66.0 is the one float outside the run 0 to 28 written below, so it can be recognised
    // wherever the decoder stores it.
    b.u8(market).text(code, 6).f32(66.0f).u16(1).u16(2).u32(3).u32(4);
    for (int i = 0; i < 29; ++i)
        b.f32(static_cast<float>(i));
    b.f32(month);
}

// Records the holders could not keep are left out, logged; the others stay.
TEST(ParseBaseFinanceReply, LeavesOutRecordsOfNoMarketNoCodeOrNoMonth)
{
    struct Row
    {
        const char* name;
        uint8_t market;
        std::string code;
        float month;
        bool kept;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The month is cut toward zero, so 6.9 becomes 6 and -0.5 becomes 0, and both are valid. NaN,
    // -3 and 5e9 do not fit an unsigned 32-bit number, and converting them would be undefined
    // behaviour, so they have to be rejected before the conversion.
    const Row rows[] = {{"6.9 is month 6", 1, "600000", 6.9f, true},       {"-0.5 is month 0", 0, "000001", -0.5f, true},
                        {"market byte 2", 2, "600000", 6.0f, false},       {"letters", 0, "00000A", 6.0f, false},
                        {"NaN month", 0, "000001", nan, false},            {"negative month", 0, "000001", -3.0f, false},
                        {"month past 32 bits", 0, "000001", 5.0e9f, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Body b;
        b.u16(2);
        financeRecord(b, row.market, row.code, row.month);
        // A good record follows the one under test, so finding it intact shows that the decoder
        // stepped over a dropped record by its full size.
        financeRecord(b, 0, "000002", 12.0f);
        TestSupport::LogCapture log;
        StockReplies::BaseFinanceRecords records;
        // Leaving out a record does not make the reply fail; the parse still returns true.
        ASSERT_TRUE(decode(StockReplies::ParseBaseFinanceReply, b.Packet(CMD_BASE_FINANCE), records));
        ASSERT_EQ(records.size(), row.kept ? 2u : 1u);
        EXPECT_EQ(records.back().first, SecurityID_t(SZ, "000002"));
        if (row.kept) {
            EXPECT_EQ(records.front().first, SecurityID_t(row.market == 1 ? SH : SZ, row.code));
            EXPECT_EQ(records.front().second.reportMonth, row.month > 0 ? 6u : 0u);
            // `values[6]` holds the 66.0 sent right behind the code, not the 6 from the run of
            // floats, so the positions in `values` differ from the order in the reply.
            EXPECT_DOUBLE_EQ(records.front().second.values[6], 66.0);
        } else {
            EXPECT_EQ(log.Starting("Base financial data").size(), 1u);
        }
    }
}

// Counts are checked against the body before anything is kept.
TEST(StartupReplies, CountsBeyondTheBodyAndShortBodiesFail)
{
    Body finance;
    finance.u16(2);
    financeRecord(finance, 0, "000001", 3.0f);
    Body changes;
    // The counts are nested: one for the securities, then one for the records of that security.
    // Here the outer count is right and the inner one is too high.
    changes.u16(1).u8(0).text("000001", 6).u16(2);  // two records promised, one sent
    changes.u8(0).text("000001", 6).u8(0).u32(20240101).u8(1).f32(1).f32(2).f32(3).f32(4);
    Body noCount;
    noCount.u8(0);
    TestSupport::LogCapture log;
    StockReplies::BaseFinanceRecords f(1);
    EXPECT_FALSE(decode(StockReplies::ParseBaseFinanceReply, finance.Packet(CMD_BASE_FINANCE), f));
    EXPECT_TRUE(f.empty());
    StockReplies::CapitalChangeRecords g(1);
    EXPECT_FALSE(decode(StockReplies::ParseCapitalChangeReply, changes.Packet(CMD_CAPITAL_CHANGES), g));
    EXPECT_TRUE(g.empty());
    EXPECT_FALSE(decode(StockReplies::ParseCapitalChangeReply, noCount.Packet(CMD_CAPITAL_CHANGES), g));

    Body info;
    // The number is a 16-bit value behind one leading byte. With 0xA0 alone it is incomplete;
    // adding 0x0F below gives 0x0FA0 = 4000, low byte first.
    info.u8(0).u8(0xA0);
    uint16_t units = 9;
    EXPECT_FALSE(decode(StockReplies::ParseFileInfoReply, info.Packet(CMD_FILE_INFO), units));
    EXPECT_EQ(units, 9);
    info.u8(0x0F);
    ASSERT_TRUE(decode(StockReplies::ParseFileInfoReply, info.Packet(CMD_FILE_INFO), units));
    EXPECT_EQ(units, 4000);

    const uint8_t* data = nullptr;
    std::size_t size = 0;
    Body chunk;
    // Two bytes stand before the content, so a body of one byte fails and a body of two is a valid
    // chunk of length 0.
    chunk.u8(0);
    EXPECT_FALSE(decode(StockReplies::ParseFileChunkReply, chunk.Packet(CMD_FILE_CONTENT), data, size));
    chunk.u8(0);
    // The chunk is returned as a pointer and a length, so this packet is kept in a variable that
    // outlives the call.
    const std::vector<uint8_t> empty = chunk.Packet(CMD_FILE_CONTENT);
    ASSERT_TRUE(StockReplies::ParseFileChunkReply(empty.data(), empty.size(), data, size));
    EXPECT_EQ(size, 0u);
}

} // namespace

} // namespace StockReplies_test
