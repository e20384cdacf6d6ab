// Every decoder of futures reply chunks on seeded damage: cuts, counts far
// past the records, flipped and overwritten bytes. Under AddressSanitizer no
// read leaves the chunk; everywhere a failed decode leaves its outputs as
// they were, and a good one takes only whole records and codes within their
// fields.

#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "DVFurFillerLoop.h"
#include "DVGInfoFiller_Fur.h"
#include "FillerTestSupport.h"
#include "PinyinTable.h"

namespace FuturesRepliesBadInput_test {

namespace {

using QuoteTest::WireBody;
using Bytes = std::string;

// Rounds per test. The generators have fixed seeds, so a failing round comes back on the next run.
constexpr int ROUNDS = 100000;

// A good chunk whose count field (if any) is at `countAt`, damaged at random.
Bytes damage(std::mt19937& random, const Bytes& good, int countAt)
{
    Bytes chunk = good;
    switch (random() % 4) {
    // The new size runs from 0 to the full size inclusive, so both an empty chunk and an uncut one
    // occur.
    case 0: chunk.resize(random() % (good.size() + 1)); break;
    case 1:
        // With `countAt` at -1 this case changes nothing, so about a quarter of those rounds
        // decode the good chunk.
        if (countAt >= 0 && static_cast<std::size_t>(countAt + 4) <= chunk.size()) {
            const uint32_t count = random() % 2 ? 0xFFFFFFFFu : static_cast<uint32_t>(random() % 1000);
            // Least significant byte first: a count of 300 is written as 2C 01 00 00.
            for (int i = 0; i < 4; ++i)
                chunk[static_cast<std::size_t>(countAt + i)] = static_cast<char>(count >> (8 * i));
        }
        break;
    case 2:
        // One to eight single-bit flips. Two may hit the same bit and cancel out, so the chunk can
        // also come back unchanged.
        for (int i = 0, n = 1 + static_cast<int>(random() % 8); i < n && !chunk.empty(); ++i)
            chunk[random() % chunk.size()] ^= static_cast<char>(1u << (random() % 8));
        break;
    case 3:
        for (char& c : chunk)
            if (random() % 3 == 0)
                c = static_cast<char>(random());
        break;
    }
    return chunk;
}

// Points into the string without owning it, so the string must outlive the decoder call.
const uint8_t* bytes(const Bytes& b) { return reinterpret_cast<const uint8_t*>(b.data()); }

Bytes records(std::size_t count, std::size_t size)
{
    Bytes out;
    // The bytes run 3, 10, 17 and so on, cut to eight bits, so neighbouring fields hold different
    // values.
    for (std::size_t i = 0; i < count * size; ++i)
        out.push_back(static_cast<char>(i * 7 + 3));
    return out;
}

// Compares the element count alone, and only after a failed decode; a successful one is bounded by
// the caller's own checks.
template <typename List>
void expectUntouched(bool ok, const List& list, std::size_t before)
{
    if (!ok) {
        EXPECT_EQ(list.size(), before);
    }
}

TEST(FuturesRepliesBadInput, ChunkDecodersOnDamagedChunks)
{
    std::mt19937 random(4242);
    WireBody k;
    // The head is 1 + 1 + 6 + 2 + 4 = 14 bytes with the count at offset 10, which is the `countAt`
    // passed to damage(); records of 32 bytes follow.
    k.U8(8).U8(0).Text("cu2406", 6).U16(0).U32(5).Raw(records(5, 32));
    WireBody tsp;
    tsp.U16(0).Text("cu2406", 12).F32(1).F32(2).U32(3).F32(4).Raw(records(5, 24));
    WireBody his;
    his.U16(0).Text("cu2406", 6).U16(0).U32(20240603).Raw(records(5, 12));
    WireBody tdp;
    // This head is 1 + 6 + 2 + 4 = 13 bytes with the count at 9. The `tdpAll` form below starts
    // with two bytes, which moves the count to 10 and the records to 14.
    tdp.U8(0).Text("cu2406", 6).U16(0).U32(5).Raw(records(5, 20));
    WireBody tdpAll;
    tdpAll.U16(0).Text("cu2406", 6).U16(0).U32(5).Raw(records(5, 20));
    WireBody f10;
    f10.U8(0).Text("cu2406", 8).Raw(records(1, 200));

    for (int round = 0; round < ROUNDS; ++round) {
        {
            const Bytes c = damage(random, k.Str(), 10);
            // Starts with one bar, so a failed decode that cleared the caller's list would be
            // noticed as well as one that added to it.
            std::list<DayData_t> bars(1);
            std::string code = "keep";
            int period = 9;
            const bool ok = DVFurFillerLoop::ParseKChunk(bytes(c), c.size(), bars, code, period);
            expectUntouched(ok, bars, 1);
            if (!ok) {
                ASSERT_TRUE(code == "keep" && period == 9);
            }
            // The undamaged chunk has 174 bytes, so at most (174 - 14) / 32 = 5 bars may be added.
            // The size test comes first because the unsigned subtraction would wrap for a chunk
            // shorter than its head.
            ASSERT_LE(bars.size() - 1, c.size() < 14 ? 0 : (c.size() - 14) / 32);
            ASSERT_LE(code.size(), 6u);
            // 9 is the preset, kept when decoding fails; a decoded period lies in 0 to 3.
            ASSERT_TRUE(period == 9 || (period >= 0 && period <= 3));
        }
        {
            const Bytes c = damage(random, tsp.Str(), -1);
            std::list<TSPData_t> points;
            DVFurFillerLoop::TSPSummary summary;
            DVFurFillerLoop::SeriesState state;
            std::string code = "keep";
            const bool ok = DVFurFillerLoop::ParseTSPChunk(bytes(c), c.size(), points, summary, code, state);
            expectUntouched(ok, points, 0);
            // The head is 30 bytes here: 150 bytes allow (150 - 30) / 24 = 5 points, whatever the
            // chunk claims.
            ASSERT_LE(points.size(), c.size() < 30 ? 0 : (c.size() - 30) / 24);
            ASSERT_LE(code.size(), 12u);
            for (const TSPData_t& p : points)
                ASSERT_TRUE(p.volume >= 0 && p.totalVolume >= 0);
        }
        {
            const Bytes c = damage(random, his.Str(), -1);
            std::list<TSPData_t> points;
            DVFurFillerLoop::SeriesState state;
            std::string code = "keep";
            int day = -7;
            const bool ok = DVFurFillerLoop::ParseHisTSPChunk(bytes(c), c.size(), day, points, code, state);
            expectUntouched(ok, points, 0);
            if (!ok) {
                // The preset is negative so that it cannot be mistaken for the date in the chunk.
                ASSERT_EQ(day, -7);
            }
            ASSERT_LE(points.size(), c.size() < 14 ? 0 : (c.size() - 14) / 12);
            for (const TSPData_t& p : points)
                ASSERT_TRUE(p.volume >= 0 && p.totalVolume >= 0);
        }
        for (const bool whole : {false, true}) {
            const Bytes c = damage(random, whole ? tdpAll.Str() : tdp.Str(), whole ? 10 : 9);
            std::list<TDPData_t> ticks;
            DVFurFillerLoop::SeriesState state;
            std::string code = "keep";
            const bool ok = DVFurFillerLoop::ParseTDPChunk(bytes(c), c.size(), ticks, whole, code, state);
            expectUntouched(ok, ticks, 0);
            const std::size_t head = whole ? 14 : 13;
            ASSERT_LE(ticks.size(), c.size() < head ? 0 : (c.size() - head) / 20);
            // Shifts run from -24 to 24, so hours must wrap into 0 to 23 even for a whole day
            // either way and for hours taken from damaged bytes.
            DVFurFillerLoop::ShiftTickHours(ticks, static_cast<int>(random() % 49) - 24);
            for (const TDPData_t& t : ticks)
                ASSERT_TRUE(t.hour >= 0 && t.hour < 24 && t.volume >= 0);
        }
        {
            const Bytes c = damage(random, f10.Str(), -1);
            std::string code = "keep";
            const bool ok = DVFurFillerLoop::ParseF10ListChunk(bytes(c), c.size(), code);
            // Success depends on the length alone: with the 9-byte head present the decoder
            // accepts any content, and with less it must refuse.
            ASSERT_EQ(ok, c.size() >= 9);
            ASSERT_TRUE(ok ? code.size() <= 8 : code == "keep");
            std::wstring text = L"keep";
            code = "keep";
            const bool itemOk = DVFurFillerLoop::ParseF10ItemChunk(bytes(c), c.size(), text, code);
            ASSERT_EQ(itemOk, c.size() >= 9);
            if (!itemOk) {
                ASSERT_TRUE(text == L"keep" && code == "keep");
            }
            ASSERT_LE(text.size(), DVFurFillerLoop::MAX_F10_TEXT);
        }
    }
}

TEST(FuturesRepliesBadInput, ContractRecordsAndInfoTextOnDamagedChunks)
{
    static const PinyinTable pinyin;  // not started: Chinese initials are 0
    std::mt19937 random(777);
    WireBody list;
    // The fields of 1, 2, 7, 19, 2 and 1 bytes make one 32-byte record, the size the bound on
    // `taken` divides by. Alternating the 16-bit value gives two kinds of record.
    for (int i = 0; i < 6; ++i)
        list.U8(0).U16(i % 2 ? 0x003 : 0x00B).Text("HO" + std::to_string(i), 7).Text("\xD3\xCD", 19).U16(i).U8(0);
    const Bytes info = "head" + std::string(300, 'i');
    std::wstring shortText;
    std::wstring longText;
    for (int round = 0; round < ROUNDS; ++round) {
        const Bytes c = damage(random, list.Str(), -1);
        DVGInfoFiller_Fur::ContractLists markets;
        const std::size_t taken = DVGInfoFiller_Fur::ParseContracts(bytes(c), c.size(), pinyin, markets);
        ASSERT_LE(taken, c.size() / 32);
        std::size_t held = 0;
        for (const auto& [market, records] : markets) {
            ASSERT_TRUE(market >= SZ_FUR && market <= GLOBAL_INDEX_FUTURES);
            for (const GeneralInfo& r : records) {
                // Damage can blank a code, so a record without one has to be dropped instead of
                // being stored with an empty key.
                ASSERT_TRUE(!r.code.empty() && r.code.size() <= 7);
                ASSERT_LE(r.name.size(), 19u);
                ASSERT_EQ(r.market, static_cast<uint32_t>(market));
                ++held;
            }
        }
        // The returned number must match what the lists hold over all markets, so no record is
        // counted without being stored or stored twice.
        ASSERT_EQ(held, taken);

        const Bytes t = damage(random, info, -1);
        // Short texts, or one kept near the limit (resized, not rebuilt, so
        // the rounds stay cheap under the sanitizers).
        if (round % 2 == 0)
            shortText.assign(random() % 64, L'x');
        else
            longText.resize(DVGInfoFiller_Fur::MAX_INFO_TEXT - random() % 400, L'x');
        std::wstring& text = round % 2 == 0 ? shortText : longText;
        // In odd rounds the text starts 0 to 399 units below the limit and the good chunk has 304
        // bytes, so some appends fit and others run into the limit.
        const std::size_t before = text.size();
        DVGInfoFiller_Fur::AppendInfoText(bytes(t), t.size(), text);
        ASSERT_GE(text.size(), before);
        ASSERT_LE(text.size(), DVGInfoFiller_Fur::MAX_INFO_TEXT);
    }
}

} // namespace

} // namespace FuturesRepliesBadInput_test
