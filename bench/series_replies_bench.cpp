// The series fillers' reply decoders on full pages: a 260-bar K page and a
// 180-tick page decoded into records, each beside a plain scan of the same
// bytes that only walks the packed numbers (the reference loop). Records per
// second; the ratio decoder / scan is what to watch.

#include <benchmark/benchmark.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "QuoteRecords.h"
#include "StockProtocol.h"
#include "StockReplies.h"

namespace {

using namespace StockProtocol;

// Builds one K page and one tick page as reply packets, then times the StockReplies decoders on
// them beside a bare walk over the same bytes. The put helpers append little-endian words and
// packed numbers to a body, packet puts an encoded header before it, and each page is built once
// and kept. The scan loops spell out the record layout by hand, so a change to a page builder must
// be repeated in its scan.
void putU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    putU16(out, v & 0xFFFF);
    putU16(out, v >> 16);
}
// The encoder returns how many bytes it used, and only those are appended, so records vary in
// length.
void putNumber(std::vector<uint8_t>& out, int32_t n)
{
    uint8_t bytes[MAX_PACKED_NUMBER_BYTES];
    out.insert(out.end(), bytes, bytes + EncodePackedNumber(n, bytes));
}

std::vector<uint8_t> packet(const std::vector<uint8_t>& body, uint16_t command)
{
    ReplyHeader header;
    header.command = command;
    // Both length fields are 16 bits wide, so a body must stay within 65535 bytes. At five bytes
    // or fewer per packed number, 260 bars need under 9,000.
    header.wireLength = header.bodyLength = static_cast<uint16_t>(body.size());
    std::vector<uint8_t> out(REPLY_HEADER_SIZE);
    EncodeReplyHeader(header, out.data());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

constexpr int BARS = 260;
constexpr int TICKS = 180;

const std::vector<uint8_t>& kPage()
{
    static const std::vector<uint8_t> page = [] {
        std::vector<uint8_t> body;
        putU16(body, BARS);
        for (int i = 0; i < BARS; ++i) {
            putU32(body, static_cast<uint32_t>(20240307 - i));
            putNumber(body, i == 0 ? 12340 : -(i % 50) * 10);
            // The values mix signs and lengths: 30 - i % 60 fits one byte, those near 120 need
            // two, and those from 1234567 up need four. The decoder and the scan therefore both
            // meet short and long numbers.
            for (int32_t n : {30 - i % 60, 120 + i % 7, -110 - i % 5, 1234567 + i * 101})
                putNumber(body, n);
            const float amount = 1.5e8f + static_cast<float>(i);
            uint32_t bits = 0;
            // Copying the bytes is the well-defined way to get a float's bit pattern; reading it
            // through an integer pointer would break the aliasing rules.
            std::memcpy(&bits, &amount, 4);
            putU32(body, bits);
        }
        return packet(body, CMD_DAY_BARS);
    }();
    return page;
}

const std::vector<uint8_t>& tickPage()
{
    static const std::vector<uint8_t> page = [] {
        std::vector<uint8_t> body;
        // The leading word is 0 although 180 ticks follow and the benchmark insists on 180, so the
        // decoder cannot be taking its count from here.
        putU16(body, 0);
        for (int i = 0; i < TICKS; ++i) {
            putU16(body, static_cast<uint32_t>(570 + i / 2));
            // The first tick carries 1234 and the later ones cycle through 0, 1 and -1, so nearly
            // all of them take a single byte.
            putNumber(body, i == 0 ? 1234 : (i % 3) - 1);
            putNumber(body, 100 + i * 37);
            putNumber(body, 0);
            body.push_back(static_cast<uint8_t>(i % 3));
            body.push_back(0);
        }
        return packet(body, CMD_TICKS);
    }();
    return page;
}

// The reference: a bare packed-number walk, no bounds, no records.
inline int32_t bareNumber(const uint8_t*& p)
{
    // In the first byte, bit 7 says that more follow, bit 6 is the sign and the low six bits are
    // the lowest part of the value. Each further byte adds seven higher bits. For example, B8 01
    // gives 56 + (1 << 6) = 120, and F8 01 gives -120.
    const uint8_t first = *p++;
    uint32_t v = first & 0x3F;
    int shift = 6;
    for (uint8_t b = first; b & 0x80; shift += 7) {
        b = *p++;
        v |= static_cast<uint32_t>(b & 0x7F) << shift;
    }
    return (first & 0x40) ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
}

void BM_KPageDecode(benchmark::State& state)
{
    const std::vector<uint8_t>& page = kPage();
    std::list<DayData_t> bars;
    for (auto _ : state) {
        // The list is reused between iterations, so the exact count also shows that a call
        // replaces the old bars instead of appending to them.
        if (!StockReplies::ParseKReply(page.data(), page.size(), false, bars) || bars.size() != BARS)
            state.SkipWithError("the page did not decode");
        benchmark::DoNotOptimize(bars.back().close);
    }
    state.SetItemsProcessed(state.iterations() * BARS);
}
BENCHMARK(BM_KPageDecode);

void BM_KPagePlainScan(benchmark::State& state)
{
    const std::vector<uint8_t>& page = kPage();
    for (auto _ : state) {
        // Skips the header and the 2-byte leading word to reach the first bar.
        const uint8_t* p = page.data() + REPLY_HEADER_SIZE + 2;
        int64_t sum = 0;
        for (int i = 0; i < BARS; ++i) {
            // Steps over the 4-byte date; the skip after the five numbers passes the 4-byte
            // amount.
            p += 4;
            for (int k = 0; k < 5; ++k)
                sum += bareNumber(p);
            p += 4;
        }
        // The sum has no meaning of its own. Handing it over keeps the compiler from dropping the
        // walk.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * BARS);
}
BENCHMARK(BM_KPagePlainScan);

void BM_TickPageDecode(benchmark::State& state)
{
    const std::vector<uint8_t>& page = tickPage();
    std::list<TDPData_t> ticks;
    for (auto _ : state) {
        if (!StockReplies::ParseTDPReply(page.data(), page.size(), ticks) || ticks.size() != TICKS)
            state.SkipWithError("the page did not decode");
        benchmark::DoNotOptimize(ticks.back().price);
    }
    state.SetItemsProcessed(state.iterations() * TICKS);
}
BENCHMARK(BM_TickPageDecode);

void BM_TickPagePlainScan(benchmark::State& state)
{
    const std::vector<uint8_t>& page = tickPage();
    for (auto _ : state) {
        const uint8_t* p = page.data() + REPLY_HEADER_SIZE + 2;
        int64_t sum = 0;
        for (int i = 0; i < TICKS; ++i) {
            // A tick is a 2-byte time, three packed numbers and two single bytes, which the second
            // skip passes.
            p += 2;
            for (int k = 0; k < 3; ++k)
                sum += bareNumber(p);
            p += 2;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * TICKS);
}
BENCHMARK(BM_TickPagePlainScan);

} // namespace

BENCHMARK_MAIN();
