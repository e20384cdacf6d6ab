/*
 * Builds futures replies byte by byte, passes them to the filler loop and checks the stored data
 * and the notices posted to the main loop. The chunk builders lay out one packet each, and
 * `Rig::reply` joins the packets into one buffer and gives them to `HandleReply`, which stores
 * through the pool. Chunks of one reply must be in order, because running totals continue from one
 * to the next. Where a single packet matters, such as one cut short, the static parse functions
 * are called directly with their own state.
 */
#include "DVFurFillerLoop.h"

#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "DVFutuGenInfoHolder.h"
#include "DVFutures.h"
#include "DVSecurityPool.h"
#include "DVZoruTransport.h"
#include "FillerTestSupport.h"
#include "FuturesTestDoubles.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "SecurityPoolAccessImpl.h"

namespace DVFurFillerLoop_test {

namespace {

using namespace FuturesTest;
using QuoteTest::WireBody;

// The code and market must match what a reply carries, since the loop resolves a reply's code to
// an identifier through the holder these entries go into.
GeneralInfo contract(int market, const std::string& code, int kind, int16_t number)
{
    GeneralInfo info;
    info.market = static_cast<uint32_t>(market);
    info.kind = static_cast<uint32_t>(kind);
    info.code = code;
    info.name = L"合约";
    info.contractNo = number;
    return info;
}

// One bar in wire order, with the close before the open. Prices are in thousandths, and `word` is
// the packed date or date and time.
struct KRecord
{
    uint32_t word;
    uint32_t close, open, high, low;
    float volume, amount;
    uint32_t settlement;
};

std::string kChunk(uint8_t periodCode, const std::string& code, const std::vector<KRecord>& records, int count = -1)
{
    WireBody b;
    // The header takes 1 + 1 + 6 + 2 + 4 = 14 bytes and a record 32. A negative `count` means the
    // real number of records; another value is written as it is.
    b.U8(periodCode).U8(0).Text(code, 6).U16(0).U32(count < 0 ? static_cast<uint32_t>(records.size()) : count);
    for (const KRecord& r : records)
        b.U32(r.word).U32(r.close).U32(r.open).U32(r.high).U32(r.low).F32(r.volume).F32(r.amount).U32(r.settlement);
    return b.Str();
}

struct Rig
{
    Rig()
    {
        // The constructor body runs after the members below are built, so the holder can be filled
        // here although the pool and the loop already have its address.
        holder.ReplaceContracts({{SH_FUTURES, {contract(SH_FUTURES, "cu2406", FUTURES, 7)}},
                                 {LONDON_FUTURES, {contract(LONDON_FUTURES, "CAD3M", FUTURES, 9)}}},
                                L"");
        // One hour of shift for the London market; the tick test depends on it for its wrap past
        // midnight.
        config.SetShift(LONDON_FUTURES, 1);
    }
    // Hands the chunks to the loop as one reply.
    void reply(uint8_t type, const std::vector<std::string>& chunkBytes)
    {
        std::string data;
        for (const std::string& c : chunkBytes)
            data += c;
        std::vector<FuturesChunk> chunks;
        // The base pointer is taken after the last append, because a growing string may move its
        // bytes and leave earlier pointers dangling.
        const auto* base = reinterpret_cast<const uint8_t*>(data.data());
        std::size_t at = 0;
        for (const std::string& c : chunkBytes) {
            chunks.push_back({base + at, c.size()});
            at += c.size();
        }
        // `data` and `chunks` are local, so the loop has to be finished with the bytes when this
        // call returns.
        loop.HandleReply(type, base, data.size(), chunks);
    }
    // A cast to a reference throws if the pool holds another kind of security, which fails the
    // test at this spot.
    DVFutures& futures(const SecurityID_t& id) { return dynamic_cast<DVFutures&>(*pool.GetSecurity(id)); }

    // Members are built in this order and destroyed in reverse. The pool takes the holder's
    // address and the loop takes those of five others, so the loop must stay last.
    DVFutuGenInfoHolder holder;
    DVSecurityPool pool{nullptr, &holder, nullptr};
    SecurityPoolAccessImpl access{&pool};
    TestFuturesConfig config;
    RecordingMainLoop main;
    DVZoruTransport connection{nullptr, nullptr};
    DVFurFillerLoop loop{&connection, &main, &access, &holder, &config};
};

const SecurityID_t CU(SH_FUTURES, "cu2406");
const SecurityID_t CAD(LONDON_FUTURES, "CAD3M");

uint32_t day(int yyyymmdd) { return PackDate(yyyymmdd); }

// Bars arrive oldest first and are read back newest first, across the packet border too. Period
// byte 8 is reported as period 0, the day bars.
TEST(DVFurFillerLoop, AKReplyOfTwoPacketsIsStoredNewestFirstAndNotifiesItsPeriod)
{
    Rig rig;
    const std::vector<KRecord> first = {{day(20240603), 3512000, 3500000, 3520500, 3499000, 1200.0f, 40000.0f, 3511000},
                                        {day(20240604), 3530000, 3512000, 3531000, 3510000, 0.0f, 40100.0f, 3529000},
                                        {day(20240605), 3525000, 3530000, 3540000, 3520000, 900.0f, 40200.0f, 3526000}};
    const std::vector<KRecord> second = {{day(20240606), 3540000, 3525000, 3545000, 3521000, 1000.0f, 40300.0f, 3539000},
                                         {day(20240607), 3550000, 3540000, 3551000, 3532000, 1100.5f, 40400.0f, 3548000}};
    // Both packets go in as one reply, so a single notice is expected for the five bars.
    rig.reply(0x0C, {kChunk(8, "cu2406", first), kChunk(8, "cu2406", second)});
    std::vector<DayData_t> bars;
    rig.futures(CU).CopyKData(bars, 0, false);
    ASSERT_EQ(bars.size(), 5u);  // the day bar without volume is kept
    const int expected[] = {20240607, 20240606, 20240605, 20240604, 20240603};
    for (std::size_t i = 0; i < bars.size(); ++i)
        EXPECT_EQ(bars[i].tradeDate, expected[i]);
    // `date` keeps the packed word from the packet, while `tradeDate` holds the plain yyyymmdd
    // number.
    EXPECT_EQ(bars[0].date, static_cast<int32_t>(day(20240607)));
    // 3550000 thousandths give 3550.0. The close comes first in the record, so swapped fields
    // would show as 3540.0 here.
    EXPECT_DOUBLE_EQ(bars[0].close, 3550.0);
    EXPECT_DOUBLE_EQ(bars[0].open, 3540.0);
    EXPECT_DOUBLE_EQ(bars[0].high, 3551.0);
    EXPECT_DOUBLE_EQ(bars[0].low, 3532.0);
    EXPECT_DOUBLE_EQ(bars[0].volume, 1100.5);
    EXPECT_DOUBLE_EQ(bars[0].amount, 40400.0);
    EXPECT_DOUBLE_EQ(bars[0].refPrice, 3548.0);
    EXPECT_EQ(bars[3].volume, 0.0);

    const std::vector<Posted> posted = rig.main.Drain();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].code, FUR_FILLER_K_NOTIFY);
    EXPECT_EQ(posted[0].value, 0);
    EXPECT_EQ(posted[0].id, CU);
}

// A period byte that is not known leaves the caller's `period` untouched. The first half shows
// this on the parser, the second half on the loop, which remembers the period between replies.
TEST(DVFurFillerLoop, MinuteBarsDropZeroVolumeAndAnUnknownPeriodByteKeepsTheLastPeriod)
{
    std::list<DayData_t> bars;
    std::string code;
    int period = 0;
    const uint32_t t1 = PackDateTime(2024, 6, 3, 9, 1);
    const uint32_t t2 = PackDateTime(2024, 6, 3, 9, 2);
    const std::string chunk = kChunk(1, "cu2406", {{t1, 1, 1, 1, 1, 5.0f, 1, 1}, {t2, 1, 1, 1, 1, 0.0f, 1, 1}});
    ASSERT_TRUE(DVFurFillerLoop::ParseKChunk(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), bars,
                                             code, period));
    EXPECT_EQ(period, 1);
    // The second record has volume 0 and is dropped; day bars keep such a record.
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars.front().hour, 9);
    EXPECT_EQ(bars.front().minute, 0);  // a one-minute bar starts a minute before its time
    EXPECT_EQ(code, "cu2406");

    bars.clear();
    const std::string unknown = kChunk(2, "cu2406", {{t1, 1, 1, 1, 1, 5.0f, 1, 1}});
    ASSERT_TRUE(DVFurFillerLoop::ParseKChunk(reinterpret_cast<const uint8_t*>(unknown.data()), unknown.size(), bars,
                                             code, period));
    EXPECT_EQ(period, 1);

    // Through the loop: the next K reply with an unknown byte notifies the kept period.
    Rig rig;
    // Period byte 7 is reported as period 3. The next reply carries the unknown byte 2 and is
    // therefore announced as 3 again.
    rig.reply(0x0C, {kChunk(7, "cu2406", {{t1, 1, 1, 1, 1, 5.0f, 1, 1}})});
    rig.reply(0x0C, {kChunk(2, "cu2406", {{t2, 1, 1, 1, 1, 5.0f, 1, 1}})});
    const std::vector<Posted> posted = rig.main.Drain();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].value, 3);
    EXPECT_EQ(posted[1].value, 3);
}

std::string tspChunk(const std::string& code, bool summary, const std::vector<std::array<float, 6>>& records)
{
    // The code field makes the header 14 bytes long, and the summary adds 16, so records start at
    // 30 in a first packet and at 14 in a later one.
    WireBody b;
    b.U16(0).Text(code, 12);
    if (summary)
        b.F32(1.5f).F32(2.5f).U32(3512000).F32(4.5f);
    // Prices pass through a float on their way to an integer. Whole numbers up to 2^24 = 16777216
    // survive that exactly, and the values used here are below it.
    for (const auto& r : records)
        b.U32(static_cast<uint32_t>(static_cast<int32_t>(r[0]))).F32(r[1]).F32(r[2])
            .U32(static_cast<uint32_t>(static_cast<int32_t>(r[3]))).U32(static_cast<uint32_t>(static_cast<int32_t>(r[4])))
            .U32(static_cast<uint32_t>(static_cast<int32_t>(r[5])));
    return b.Str();
}

// The packets carry running totals, so a point's volume is the difference from the total before
// it. The series state must outlive the packet, or the first point of the second packet would
// count its whole 40 as volume.
TEST(DVFurFillerLoop, TimeSharePointsContinueAcrossPacketsAndALowerTotalHasNoVolume)
{
    Rig rig;
    // Price, total volume, open interest, three prices.
    rig.reply(0x0A, {tspChunk("cu2406", true, {{3500000, 10, 500, 3499000, 3501000, 3500500},
                                                {3510000, 30, 510, 3509000, 3511000, 3510500}}),
                     tspChunk("cu2406", false, {{3520000, 40, 520, 0, 0, 0},
                                                 {3530000, 35, 530, 0, 0, 0},
                                                 {3540000, 0, 540, 0, 0, 0},
                                                 {3550000, 45, 550, 0, 0, 0}})});
    std::list<TSPData_t> points;
    rig.futures(CU).GetTSPData(points);
    ASSERT_EQ(points.size(), 6u);
    const std::vector<TSPData_t> p(points.begin(), points.end());
    EXPECT_DOUBLE_EQ(p[0].price, 3500.0);
    EXPECT_EQ(p[0].volume, 10);
    EXPECT_DOUBLE_EQ(p[0].average, 3500.0);
    EXPECT_EQ(p[0].openInterest, 500);
    // The three trailing prices are stored in the order `unused32`, ask, bid.
    EXPECT_DOUBLE_EQ(p[0].unused32, 3499.0);
    EXPECT_DOUBLE_EQ(p[0].askPrice, 3501.0);
    EXPECT_DOUBLE_EQ(p[0].bidPrice, 3500.5);
    EXPECT_EQ(p[1].volume, 20);
    // The old average weighs as much as the total so far: 35000 + 70200 = 105200, over 30 gives
    // about 3506.67. The next point makes it (105200 + 35200) / 40 = 3510.
    EXPECT_DOUBLE_EQ(p[1].average, (3500.0 * 10 + 20 * 3510.0) / 30);
    EXPECT_EQ(p[2].volume, 10);  // continues from the first packet's 30
    const double third = (p[1].average * 30 + 10 * 3520.0) / 40;
    EXPECT_DOUBLE_EQ(p[2].average, third);
    EXPECT_EQ(p[3].volume, 0);  // 35 below 40: no volume, the average stays
    EXPECT_DOUBLE_EQ(p[3].average, third);
    EXPECT_EQ(p[4].volume, 0);  // 0: nothing moves
    EXPECT_EQ(p[5].volume, 10);  // from 35, which the lower total left behind
    // The weight is the lowered total of 35, not the earlier 40: (3510 * 35 + 35500) / 45 is about
    // 3518.89.
    EXPECT_DOUBLE_EQ(p[5].average, (third * 35 + 10 * 3550.0) / 45);
    const std::vector<Posted> posted = rig.main.Drain();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].code, FUR_FILLER_TSP_NOTIFY);
    EXPECT_EQ(posted[0].value, 0);
}

// Here the packets carry the volume of each point and the totals are built up while decoding, the
// reverse of the current day's reply.
TEST(DVFurFillerLoop, PastDayPointsAddUpTheirVolumes)
{
    Rig rig;
    const auto chunk = [](int32_t dayValue, const std::vector<std::array<float, 3>>& records) {
        WireBody b;
        // The day is sent as a plain yyyymmdd number and not as a packed date word, and the
        // history is looked up by the same number.
        b.U16(0).Text("cu2406", 6).U16(0).U32(static_cast<uint32_t>(dayValue));
        for (const auto& r : records)
            b.U32(static_cast<uint32_t>(r[0])).F32(r[1]).F32(r[2]);
        return b.Str();
    };
    rig.reply(0x1F, {chunk(20240603, {{3500000, 10, 100}, {3510000, -3, 101}}), chunk(20240603, {{3520000, 30, 102}})});
    HistoryTSP history;
    ASSERT_TRUE(rig.futures(CU).GetHistoryTSP(20240603, history));
    ASSERT_EQ(history.points.size(), 3u);
    const std::vector<TSPData_t> p(history.points.begin(), history.points.end());
    EXPECT_EQ(p[0].totalVolume, 10);
    EXPECT_EQ(p[1].volume, 0);  // a negative float counts as 0
    EXPECT_EQ(p[1].totalVolume, 10);
    EXPECT_EQ(p[2].totalVolume, 40);
    // (35000 + 105600) / 40 = 3515. The middle point has no volume, so its price of 3510 leaves no
    // trace in the average.
    EXPECT_DOUBLE_EQ(p[2].average, (3500.0 * 10 + 30 * 3520.0) / 40);
    EXPECT_EQ(p[2].openInterest, 102);
    EXPECT_EQ(rig.main.Drain().at(0).code, FUR_FILLER_HISTSP_NOTIFY);
}

std::string tdpChunk(bool wholeDay, const std::string& code, const std::vector<std::array<uint32_t, 5>>& records,
                     int count = -1)
{
    // The header takes 13 bytes, or 14 for a whole day, and a record 20.
    WireBody b;
    b.U8(0);
    if (wholeDay)
        b.U8(0);
    b.Text(code, 6).U16(0).U32(count < 0 ? static_cast<uint32_t>(records.size()) : count);
    for (const auto& r : records) {
        float total = static_cast<float>(r[2]);
        float second = static_cast<float>(r[3]);
        b.U32(r[0]).U32(r[1]).F32(total).F32(second).U32(r[4]);
    }
    return b.Str();
}

// The London shift of one hour moves 23:30 to 0:30. The hour wraps within 0 to 23 and the day
// stays the 3rd, so the tick keeps the trade date it was sent with.
TEST(DVFurFillerLoop, TicksWrapTheShiftedHourButKeepTheDate)
{
    Rig rig;
    const uint32_t late = PackDateTime(2024, 6, 3, 23, 30);
    const uint32_t later = PackDateTime(2024, 6, 3, 23, 31);
    rig.reply(0x0B, {tdpChunk(false, "CAD3M", {{late, 2100500, 100, 7000, 0xAABBCCDD}, {later, 2100000, 90, 0, 1}}),
                     tdpChunk(false, "CAD3M", {{later, 2101000, 120, 7010, 2}})});
    std::list<TDPData_t> ticks;
    rig.pool.GetSecurity(CAD)->GetTDPData(ticks);
    ASSERT_EQ(ticks.size(), 3u);
    const std::vector<TDPData_t> t(ticks.begin(), ticks.end());
    EXPECT_EQ(t[0].hour, 0);
    EXPECT_EQ(t[0].minute, 30);
    EXPECT_EQ(t[0].time, 30);
    EXPECT_EQ(t[0].tradeDate, 20240603);
    EXPECT_EQ(t[0].day, 3);
    EXPECT_DOUBLE_EQ(t[0].price, 2100.5);
    EXPECT_EQ(t[0].volume, 100);
    EXPECT_EQ(t[0].openInterest, 7000);
    EXPECT_EQ(t[0].openInterestChange, 7000);
    EXPECT_EQ(t[0].unused56, static_cast<int32_t>(0xAABBCCDD));
    EXPECT_EQ(t[1].volume, 0);  // 90 is below 100
    // An open interest of 0 counts as no change; the plain difference from 7000 would be -7000.
    EXPECT_EQ(t[1].openInterestChange, 0);
    // 120 - 100 = 20: the lower total of 90 was not remembered. The time-share points do the
    // opposite and go on from the lower total.
    EXPECT_EQ(t[2].volume, 20);  // the previous total runs on across packets
    EXPECT_EQ(t[2].openInterestChange, 7010);  // the previous open interest does not
    EXPECT_EQ(rig.main.Drain().at(0).code, FUR_FILLER_TDP_NOTIFY);

    std::list<TDPData_t> wrapped(1);
    wrapped.front().hour = 1;
    wrapped.front().minute = 5;
    // 1 - 3 = -2 wraps to 22. `time` is computed again from the new hour and the minute: 22 * 60 +
    // 5 = 1325.
    DVFurFillerLoop::ShiftTickHours(wrapped, -3);
    EXPECT_EQ(wrapped.front().hour, 22);
    EXPECT_EQ(wrapped.front().time, 22 * 60 + 5);
}

TEST(DVFurFillerLoop, AWholeDayTickReplyHasOneMoreLeadingByte)
{
    Rig rig;
    const uint32_t t = PackDateTime(2024, 6, 3, 9, 1);
    // The surplus count of 9 is no error: decoding stops after the last whole record.
    rig.reply(0x14, {tdpChunk(true, "cu2406", {{t, 3500000, 10, 5, 0}, {t, 3501000, 15, 6, 0}}, 9)});
    std::list<TDPData_t> ticks;
    rig.futures(CU).GetTDPData(ticks);
    ASSERT_EQ(ticks.size(), 2u);  // the count of 9 is more than the chunk holds
    EXPECT_EQ(ticks.back().volume, 5);
    EXPECT_EQ(ticks.back().time, 9 * 60 + 1);
}

TEST(DVFurFillerLoop, F10ItemTextIsStoredUnderItsTitleAndCut)
{
    Rig rig;
    const std::string gbkText = "\xBA\xCF\xD4\xBC\xB9\xE6\xC4\xA3";  // "合约规模"
    WireBody b;
    // 1 + 8 + 89 = 98 bytes stand before the text, which is where the two `substr(0, 98)` calls
    // below cut.
    b.U8(0).Text("cu2406", 8).Raw(std::string(89, '\x11')).Raw(gbkText);
    rig.reply(0x29, {b.Str()});
    std::list<F10Item> items;
    rig.futures(CU).GetF10Items(items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().title, L"合约信息");
    EXPECT_EQ(rig.futures(CU).GetF10Text(items.front()), L"合约规模");
    EXPECT_EQ(rig.main.Drain().at(0).code, FUR_FILLER_F10_NOTIFY);

    std::wstring text;
    std::string code;
    // 40000 one-byte characters are more than the limit, so the text is shortened to
    // `MAX_F10_TEXT` and the parse still succeeds.
    const std::string longChunk = b.Str().substr(0, 98) + std::string(40000, 'a');
    ASSERT_TRUE(DVFurFillerLoop::ParseF10ItemChunk(reinterpret_cast<const uint8_t*>(longChunk.data()),
                                                   longChunk.size(), text, code));
    EXPECT_EQ(text.size(), DVFurFillerLoop::MAX_F10_TEXT);
    // With nothing behind the 98 bytes the text is empty, and the long text of the call before
    // must be gone.
    const std::string bare = b.Str().substr(0, 98);
    ASSERT_TRUE(DVFurFillerLoop::ParseF10ItemChunk(reinterpret_cast<const uint8_t*>(bare.data()), bare.size(), text,
                                                   code));
    EXPECT_TRUE(text.empty());
}

TEST(DVFurFillerLoop, OtherTypesOnlyLog)
{
    Rig rig;
    TestSupport::LogCapture log;
    rig.reply(0x21, {std::string(30, 'x')});
    rig.reply(0x02, {std::string(30, 'x')});
    rig.reply(0xCE, {std::string(30, 'x')});
    const auto lines = log.Lines();
    // Three replies give two lines: type 0x21 is logged as 33, type 0x02 as a packet without data,
    // and 0xCE leaves no line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Receive unknow package flag is 33");
    EXPECT_EQ(lines[0].level, 4u);
    EXPECT_EQ(lines[1].text, "Receive no data package");
    EXPECT_TRUE(rig.main.Drain().empty());
}

// Unknown contracts: the identifier {0, ""}; nothing is stored, the notify still goes.
TEST(DVFurFillerLoop, AnUnknownCodeStoresNothingAndStillNotifies)
{
    Rig rig;
    rig.reply(0x0C, {kChunk(8, "zz9999", {{day(20240603), 1, 1, 1, 1, 1, 1, 1}})});
    const std::vector<Posted> posted = rig.main.Drain();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].id, SecurityID_t());
}

// Every cut of a good chunk either fails with nothing appended or decodes
// whole records of it only.
TEST(DVFurFillerLoop, EveryCutOfAChunkFailsCleanlyOrDecodesWholeRecords)
{
    const uint32_t t = PackDateTime(2024, 6, 3, 9, 1);
    const std::string k = kChunk(8, "cu2406", {{t, 1, 2, 3, 4, 5, 6, 7}, {t, 1, 2, 3, 4, 5, 6, 7}});
    const std::string tsp = tspChunk("cu2406", true, {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}});
    const std::string tdp = tdpChunk(false, "cu2406", {{t, 1, 2, 3, 4}, {t, 1, 2, 3, 4}});
    for (std::size_t cut = 0; cut <= k.size(); ++cut) {
        std::list<DayData_t> bars;
        // The starting values differ from what the chunk would give, so a failed parse that had
        // written to them would be noticed.
        std::string code = "old";
        int period = 2;
        const bool ok = DVFurFillerLoop::ParseKChunk(reinterpret_cast<const uint8_t*>(k.data()), cut, bars, code,
                                                     period);
        EXPECT_EQ(ok, cut >= 14) << cut;
        // Behind the 14 header bytes only whole records of 32 count: a cut at 77 leaves 63 bytes
        // and gives one bar. The 2 in the header does not turn the shorter chunk into an error.
        EXPECT_EQ(bars.size(), cut < 14 ? 0 : (cut - 14) / 32) << cut;
        if (!ok) {
            EXPECT_EQ(code, "old");
            EXPECT_EQ(period, 2);
        }
    }
    for (std::size_t cut = 0; cut <= tsp.size(); ++cut) {
        std::list<TSPData_t> points;
        DVFurFillerLoop::TSPSummary summary;
        // State and list are new in each round, so the chunk is read as a first packet, and the 16
        // summary bytes are required: 14 + 16 = 30.
        DVFurFillerLoop::SeriesState state;
        std::string code;
        const bool ok = DVFurFillerLoop::ParseTSPChunk(reinterpret_cast<const uint8_t*>(tsp.data()), cut, points,
                                                       summary, code, state);
        EXPECT_EQ(ok, cut >= 30) << cut;
        EXPECT_EQ(points.size(), cut < 30 ? 0 : (cut - 30) / 24) << cut;
    }
    for (std::size_t cut = 0; cut <= tdp.size(); ++cut) {
        std::list<TDPData_t> ticks;
        DVFurFillerLoop::SeriesState state;
        std::string code;
        const bool ok = DVFurFillerLoop::ParseTDPChunk(reinterpret_cast<const uint8_t*>(tdp.data()), cut, ticks,
                                                       false, code, state);
        // The tick header has 13 bytes and a record 20, so a cut at 52 still gives one tick and a
        // cut at 53 gives two.
        EXPECT_EQ(ok, cut >= 13) << cut;
        EXPECT_EQ(ticks.size(), cut < 13 ? 0 : (cut - 13) / 20) << cut;
    }
}

// Converting a float that does not fit an int is undefined behaviour, so the decoder has to bound
// the value first. Too large becomes 2147483647, and NaN and a negative total become 0.
TEST(DVFurFillerLoop, WholeNumbersSaturateAndNaNCountsAsZero)
{
    const uint32_t t = PackDateTime(2024, 6, 3, 9, 1);
    WireBody b;
    b.U8(0).Text("cu2406", 6).U16(0).U32(2);
    b.U32(t).U32(1).F32(3e10f).F32(std::nanf("")).U32(0);
    b.U32(t).U32(1).F32(-1.0f).F32(1e12f).U32(0);
    std::list<TDPData_t> ticks;
    DVFurFillerLoop::SeriesState state;
    std::string code;
    ASSERT_TRUE(DVFurFillerLoop::ParseTDPChunk(reinterpret_cast<const uint8_t*>(b.Str().data()), b.Size(), ticks,
                                               false, code, state));
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks.front().totalVolume, 2147483647);
    EXPECT_EQ(ticks.front().openInterest, 0);
    EXPECT_EQ(ticks.back().totalVolume, 0);
    EXPECT_EQ(ticks.back().openInterest, 2147483647);
}

} // namespace

} // namespace DVFurFillerLoop_test
