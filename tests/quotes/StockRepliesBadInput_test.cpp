// The reply decoders on damaged replies in bulk: for each, 100,000
// replies cut short, promising more records or body than they hold, or with
// bytes changed, inserted and dropped. Every packet sits in a heap block of
// exactly its length, so a read past it is caught under AddressSanitizer;
// a failed decode must leave its outputs empty, a good one must agree with
// the bytes it had.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ReplyBody.h"
#include "StockProtocol.h"
#include "StockReplies.h"

namespace StockRepliesBadInput_test {

namespace {

using namespace StockProtocol;
using QuoteTest::AppendRTRecord;
using QuoteTest::ReplyBody;
using Packet = std::vector<uint8_t>;

constexpr int CASES_PER_DECODER = 100000;

// What one decode gave: whether it succeeded and whether its outputs agree
// with that (empty after a failure, within the body after a success).
struct Outcome
{
    bool decoded = false;
    bool consistent = false;
};

uint16_t bodyLength(const uint8_t* packet, std::size_t length)
{
    return length < REPLY_HEADER_SIZE ? 0 : static_cast<uint16_t>(packet[14] | (packet[15] << 8));
}

Outcome realTime(const uint8_t* packet, std::size_t length)
{
    RTRecordMap records{{SecurityID_t(SH, "999999"), RTData_t()}};
    std::list<SecurityID_t> order{SecurityID_t(SH, "999999")};
    if (!StockReplies::ParseRTReply(packet, length, records, order))
        return {false, records.empty() && order.empty()};
    // A record takes at least 20 fixed bytes and 36 one-byte numbers.
    const std::size_t body = bodyLength(packet, length);
    return {true, order.size() * 56 <= body && records.size() <= order.size()
                      && (packet[8] != 0 || order.size() == static_cast<std::size_t>(packet[18] | (packet[19] << 8)))};
}

Outcome dayBars(const uint8_t* packet, std::size_t length, bool index)
{
    std::list<DayData_t> bars(1);
    if (!StockReplies::ParseKReply(packet, length, index, bars))
        return {false, bars.empty()};
    const std::size_t body = bodyLength(packet, length);
    return {true, 2 + bars.size() * (index ? 17 : 13) <= body
                      && bars.size() == static_cast<std::size_t>(packet[16] | (packet[17] << 8))};
}

Outcome timeShare(const uint8_t* packet, std::size_t length, bool pastDate)
{
    std::list<TSPData_t> points(1);
    float reference = -1.5f;
    if (!StockReplies::ParseTSPReply(packet, length, pastDate, points, &reference))
        return {false, points.empty() && reference == -1.5f};
    return {true, points.size() * 3 <= bodyLength(packet, length)};
}

Outcome ticks(const uint8_t* packet, std::size_t length)
{
    std::list<TDPData_t> out(1);
    if (!StockReplies::ParseTDPReply(packet, length, out))
        return {false, out.empty()};
    bool inSession = true;
    for (const TDPData_t& t : out)
        inSession = inSession && ((t.time >= 570 && t.time <= 690) || (t.time >= 780 && t.time <= 900));
    return {true, inSession && out.size() * 7 <= bodyLength(packet, length)};
}

Outcome fileInfo(const uint8_t* packet, std::size_t length)
{
    uint16_t units = 7;
    if (!StockReplies::ParseFileInfoReply(packet, length, units))
        return {false, units == 7};
    return {true, bodyLength(packet, length) >= 3};
}

Outcome fileChunk(const uint8_t* packet, std::size_t length)
{
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    if (!StockReplies::ParseFileChunkReply(packet, length, data, size))
        return {false, data == nullptr};
    return {true, data == packet + REPLY_HEADER_SIZE + 2 && size + 2 == bodyLength(packet, length)};
}

bool keepable(const SecurityID_t& id) { return (id.market == SZ || id.market == SH) && IsStockCode(id.code); }

Outcome baseFinance(const uint8_t* packet, std::size_t length)
{
    StockReplies::BaseFinanceRecords records(1);
    if (!StockReplies::ParseBaseFinanceReply(packet, length, records))
        return {false, records.empty()};
    bool keep = true;
    for (const auto& record : records)
        keep = keep && keepable(record.first);
    return {true, keep && 2 + records.size() * 143 <= bodyLength(packet, length)
                      && records.size() <= static_cast<std::size_t>(packet[16] | (packet[17] << 8))};
}

Outcome capitalChanges(const uint8_t* packet, std::size_t length)
{
    StockReplies::CapitalChangeRecords records(1);
    if (!StockReplies::ParseCapitalChangeReply(packet, length, records))
        return {false, records.empty()};
    std::size_t bytes = 2;
    bool keep = true;
    for (const auto& [id, list] : records) {
        keep = keep && keepable(id) && !list.empty();
        bytes += 9 + 29 * list.size();
    }
    return {true, keep && bytes <= bodyLength(packet, length)};
}

struct Seed
{
    Packet packet;
    std::size_t countOffset;  // packet offset of its 16-bit record count; 0 for none
};

struct Decoder
{
    const char* name;
    std::vector<Seed> seeds;
    bool counted;  // a reply cut short always lacks records its count promised
    std::function<Outcome(const uint8_t*, std::size_t)> decode;
};

std::vector<Decoder> decoders()
{
    ReplyBody rt;
    rt.raw({0xB1, 0xCB}).u16(3);
    AppendRTRecord(rt, 1, "999999", 300012, 199);
    AppendRTRecord(rt, 0, "399001", 1050000, -5);
    AppendRTRecord(rt, 0, "399300", 0);
    ReplyBody one;
    AppendRTRecord(one, 1, "600000", 1234);

    ReplyBody day;
    ReplyBody index;
    day.u16(3);
    index.u16(3);
    for (int i = 0; i < 3; ++i) {
        day.u32(20240307 - i).n(i == 0 ? 10000 : 120).n(-20).n(30).n(-40).n(12345 * (i + 1)).f32(2.5e6f);
        index.u32(20240307 - i).n(i == 0 ? 3012000 : -4500).n(800).n(9000).n(-1200).n(1 << 20).f32(3.5e9f);
        index.raw({0x10, 0x20, 0x30, 0x40});
    }

    ReplyBody today;
    today.u16(240).u16(0);
    ReplyBody past;
    past.u16(1).f32(9.5f);
    for (int i = 0; i < 20; ++i) {
        today.n(i == 0 ? 1000 : (i % 5) - 2).n(i == 0 ? 25 : -(i % 3)).n(100 * i + 7);
        past.n(i == 0 ? 1000 : 2 - (i % 5)).n(i % 4).n(i * 31);
    }

    ReplyBody tick;
    tick.u16(12);
    for (int i = 0; i < 12; ++i)
        tick.u16(static_cast<uint16_t>(565 + 11 * i)).n(i == 0 ? 1000 : (i % 3) - 1).n(10 * i).n(0).u8(i % 4).u8(0);

    ReplyBody info;
    info.u8(0).u16(4000);
    ReplyBody chunk;
    chunk.u16(0).text("PK zip bytes", 40);
    ReplyBody finance;
    finance.u16(2);
    for (const char* code : {"000001", "600000"}) {
        finance.u8(code[0] == '6' ? 1 : 0).text(code, 6).f32(1.5f).u16(1).u16(2).u32(3).u32(4);
        for (int i = 0; i < 29; ++i)
            finance.f32(static_cast<float>(i) * 0.25f);
        finance.f32(6.9f);
    }
    ReplyBody changes;
    changes.u16(3);
    for (int s = 0; s < 3; ++s) {
        const std::string code = s == 2 ? "600000" : (s == 0 ? "000001" : "000002");
        changes.u8(s == 2 ? 1 : 0).text(code, 6).u16(static_cast<uint16_t>(s));
        for (int r = 0; r < s; ++r)
            changes.u8(s == 2 ? 1 : 0).text(code, 6).u8(0).u32(20240101 + r).u8(1).f32(0.5f).f32(0).f32(1).f32(0);
    }

    return {
        // A cut chunk is a shorter good chunk.
        {"file information", {{info.Packet(CMD_FILE_INFO), 0}}, true, fileInfo},
        {"file chunk", {{chunk.Packet(CMD_FILE_CONTENT), 0}}, false, fileChunk},
        {"base financial data", {{finance.Packet(CMD_BASE_FINANCE), 16}}, true, baseFinance},
        {"capital changes", {{changes.Packet(CMD_CAPITAL_CHANGES), 16}}, true, capitalChanges},
        {"real-time", {{rt.Packet(CMD_RT_LIST), 18}, {one.Packet(CMD_RT_ONE, 0x02), 0}}, true, realTime},
        {"day bars", {{day.Packet(CMD_DAY_BARS), 16}}, true,
         [](const uint8_t* p, std::size_t n) { return dayBars(p, n, false); }},
        {"index day bars", {{index.Packet(CMD_DAY_BARS), 16}}, true,
         [](const uint8_t* p, std::size_t n) { return dayBars(p, n, true); }},
        // Points and ticks run to the end of the body: a cut at a record's
        // end is a shorter good reply.
        {"time-share", {{today.Packet(CMD_TIMESHARE), 0}}, false,
         [](const uint8_t* p, std::size_t n) { return timeShare(p, n, false); }},
        {"past time-share", {{past.Packet(CMD_PAST_TIMESHARE), 0}}, false,
         [](const uint8_t* p, std::size_t n) { return timeShare(p, n, true); }},
        {"ticks", {{tick.Packet(CMD_TICKS), 0}}, false, ticks},
    };
}

void setBodyLength(Packet& p, std::size_t length)
{
    if (p.size() < REPLY_HEADER_SIZE)
        return;
    p[12] = p[14] = static_cast<uint8_t>(length & 0xFF);
    p[13] = p[15] = static_cast<uint8_t>(length >> 8);
}

void fitHeader(Packet& p)
{
    if (p.size() >= REPLY_HEADER_SIZE)
        setBodyLength(p, p.size() - REPLY_HEADER_SIZE);
}

// Cut anywhere; the header either still declares the whole body or admits the cut.
Packet truncated(const Packet& seed, std::mt19937& rng)
{
    Packet p(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(rng() % seed.size()));
    if (rng() % 2)
        fitHeader(p);
    return p;
}

// A count beyond the records, or a header declaring more body than follows.
Packet overCounted(const Packet& seed, std::size_t countOffset, std::mt19937& rng)
{
    Packet p = seed;
    if (countOffset != 0 && rng() % 2) {
        const unsigned count = p[countOffset] | (p[countOffset + 1] << 8);
        const unsigned more = count + 1 + rng() % (0xFFFF - count);
        p[countOffset] = static_cast<uint8_t>(more & 0xFF);
        p[countOffset + 1] = static_cast<uint8_t>(more >> 8);
    } else {
        const std::size_t body = p.size() - REPLY_HEADER_SIZE;
        setBodyLength(p, body + 1 + rng() % (0xFFFF - body));
    }
    return p;
}

// One to four bytes changed, a run of continuation bytes, bytes inserted or
// dropped; the header fitted to the result half of the time.
Packet mutated(const Packet& seed, std::mt19937& rng)
{
    Packet p = seed;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !p.empty(); ++e) {
        const std::size_t at = rng() % p.size();
        switch (rng() % 5) {
        case 0: p[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 1: p[at] = static_cast<uint8_t>(rng()); break;
        case 2:
            for (std::size_t i = at; i < p.size() && i < at + 8; ++i)
                p[i] |= 0x80;  // a packed number that never ends
            break;
        case 3: p.insert(p.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng())); break;
        case 4: p.erase(p.begin() + static_cast<std::ptrdiff_t>(at)); break;
        }
    }
    if (rng() % 2)
        fitHeader(p);
    return p;
}

TEST(StockRepliesBadInput, DamagedRepliesNeverReadPastTheirBytesAndFailEmpty)
{
    for (const Decoder& d : decoders()) {
        SCOPED_TRACE(d.name);
        // Each seed decodes as it is, so every failure below is the damage's.
        for (const Seed& seed : d.seeds) {
            const Outcome good = d.decode(seed.packet.data(), seed.packet.size());
            ASSERT_TRUE(good.decoded && good.consistent);
        }
        std::mt19937 rng(20240307);
        int decoded[3] = {};
        int failed[3] = {};
        for (int i = 0; i < CASES_PER_DECODER; ++i) {
            const Seed& seed = d.seeds[static_cast<std::size_t>(i / 3) % d.seeds.size()];
            const int form = i % 3;
            const Packet p = form == 0   ? truncated(seed.packet, rng)
                             : form == 1 ? overCounted(seed.packet, seed.countOffset, rng)
                                         : mutated(seed.packet, rng);
            // Exactly the packet's bytes, nothing after them.
            const std::unique_ptr<uint8_t[]> block(new uint8_t[p.size()]);
            if (!p.empty())
                std::memcpy(block.get(), p.data(), p.size());
            const Outcome o = d.decode(block.get(), p.size());
            if (!o.consistent) {
                ADD_FAILURE() << "case " << i << " of " << p.size() << " bytes, decoded " << o.decoded;
                return;
            }
            ++(o.decoded ? decoded : failed)[form];
        }
        // Over-counted replies never decode, cut ones not where a count
        // promised more; every form of damage fails somewhere, and mutations
        // also give good replies, so both paths were taken.
        EXPECT_EQ(decoded[1], 0);
        if (d.counted) {
            EXPECT_EQ(decoded[0], 0);
        }
        for (int form = 0; form < 3; ++form)
            EXPECT_GT(failed[form], 0) << form;
        EXPECT_GT(decoded[2], 0);
    }
}

} // namespace

} // namespace StockRepliesBadInput_test
