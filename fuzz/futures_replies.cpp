// The futures reply chunk decoders on arbitrary chunks: the first byte picks
// the decoder (K, time-share, past-day, recent or whole-day ticks, F10 list,
// F10 item, contract records, information text), the rest is the chunk. A
// decoder that fails leaves its outputs as they were; one that succeeds
// takes only whole records and codes within their fields.

#include <list>
#include <string>

#include "DVFurFillerLoop.h"
#include "DVGInfoFiller_Fur.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "FuturesProtocol.h"
#include "PinyinTable.h"

namespace {

using DVFuzz::Check;

// Counts the records that fit completely behind a head. Integer division drops a partial tail: 80
// bytes with a 14-byte head and 32-byte records give 66 / 32 = 2. A length below the head returns
// 0 first, since the unsigned subtraction would wrap to a huge bound.
std::size_t wholeRecords(std::size_t length, std::size_t head, std::size_t record)
{
    return length < head ? 0 : (length - head) / record;
}

} // namespace

DV_FUZZ_TARGET(futures_replies)
{
    // Without a first byte there is no selector, and size - 1 below would wrap. A single byte is
    // enough: the decoder then gets a chunk of length 0.
    if (size < 1)
        return 0;
    const uint8_t* chunk = data + 1;
    const std::size_t length = size - 1;
    // A sentinel: finding it intact after a failure shows that the decoder did not write to its
    // output.
    std::string code = "keep";
    DVFurFillerLoop::SeriesState state;
    switch (data[0] % 9) {
    case 0: {
        std::list<DayData_t> bars;
        // Sentinel like "keep", as is the -7 for the day in case 2.
        int period = 9;
        const bool ok = DVFurFillerLoop::ParseKChunk(chunk, length, bars, code, period);
        Check(ok ? code.size() <= 6 : (code == "keep" && period == 9 && bars.empty()));
        Check(bars.size() <= wholeRecords(length, 14, 32));
        break;
    }
    case 1: {
        std::list<TSPData_t> points;
        DVFurFillerLoop::TSPSummary summary;
        const bool ok = DVFurFillerLoop::ParseTSPChunk(chunk, length, points, summary, code, state);
        Check(ok ? code.size() <= 12 : (code == "keep" && points.empty()));
        Check(points.size() <= wholeRecords(length, 30, 24));
        for (const TSPData_t& p : points)
            Check(p.volume >= 0 && p.totalVolume >= 0);
        break;
    }
    case 2: {
        std::list<TSPData_t> points;
        int day = -7;
        const bool ok = DVFurFillerLoop::ParseHisTSPChunk(chunk, length, day, points, code, state);
        Check(ok ? code.size() <= 6 : (code == "keep" && day == -7 && points.empty()));
        Check(points.size() <= wholeRecords(length, 14, 12));
        for (const TSPData_t& p : points)
            Check(p.volume >= 0 && p.totalVolume >= 0);
        break;
    }
    case 3:
    case 4: {
        // Both tick layouts share this branch; they differ in the head, 14 bytes for whole-day
        // chunks and 13 for recent ones.
        const bool whole = data[0] % 9 == 4;
        std::list<TDPData_t> ticks;
        const bool ok = DVFurFillerLoop::ParseTDPChunk(chunk, length, ticks, whole, code, state);
        Check(ok ? code.size() <= 6 : (code == "keep" && ticks.empty()));
        Check(ticks.size() <= wholeRecords(length, whole ? 14 : 13, 20));
        // The selector byte also sets the shift, from -24 to 24 hours: byte 3 gives -21, byte 48
        // gives 24. Hours must still land in 0 to 23, with time recomputed to match.
        DVFurFillerLoop::ShiftTickHours(ticks, data[0] % 49 - 24);
        for (const TDPData_t& t : ticks)
            Check(t.hour >= 0 && t.hour < 24 && t.time == t.hour * 60 + t.minute);
        break;
    }
    case 5: {
        const bool ok = DVFurFillerLoop::ParseF10ListChunk(chunk, length, code);
        // Length alone decides success here: 8 bytes must fail, 9 must decode whatever they hold.
        Check(ok == (length >= 9) && (ok ? code.size() <= 8 : code == "keep"));
        break;
    }
    case 6: {
        std::wstring text = L"keep";
        const bool ok = DVFurFillerLoop::ParseF10ItemChunk(chunk, length, text, code);
        Check(ok == (length >= 9) && (ok || (text == L"keep" && code == "keep")));
        Check(text.size() <= DVFurFillerLoop::MAX_F10_TEXT);
        break;
    }
    case 7: {
        // Static, so the table is built once per process and not for each input.
        static const PinyinTable pinyin;
        DVGInfoFiller_Fur::ContractLists markets;
        const std::size_t taken = DVGInfoFiller_Fur::ParseContracts(chunk, length, pinyin, markets);
        Check(taken <= length / sizeof(FuturesProtocol::FuturesContractRecord));
        std::size_t held = 0;
        for (const auto& [market, records] : markets)
            for (const GeneralInfo& r : records) {
                Check(r.market == static_cast<uint32_t>(market) && !r.code.empty() && r.code.size() <= 7);
                Check(r.name.size() <= sizeof(FuturesProtocol::FuturesContractRecord::name));
                ++held;
            }
        // Each record counted as taken must be stored in exactly one market's list, so none is
        // lost or duplicated.
        Check(held == taken);
        break;
    }
    case 8: {
        // Starts 10 characters under the cap, so even a short chunk can reach the limit.
        std::wstring text(DVGInfoFiller_Fur::MAX_INFO_TEXT - 10, L'x');
        DVGInfoFiller_Fur::AppendInfoText(chunk, length, text);
        Check(text.size() <= DVGInfoFiller_Fur::MAX_INFO_TEXT);
        break;
    }
    }
    return 0;
}
