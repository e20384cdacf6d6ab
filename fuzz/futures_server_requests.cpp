// The demo futures server's side of the protocol on arbitrary client bytes:
// the request decoder and the demo market's answer to each frame. The first
// byte picks the port (bits 0-1), the clock (bits 2-4) and whether the
// connection logs in first with the market's own account (bit 5); the rest
// is cut into frames by their declared lengths, the last one as it comes.
// Every answer is whole packets within a client's packet buffer, each
// declaring its own length, whose chunks the terminal's own decoders take;
// a connection's end stops the frames that follow.
//
// The market's data is built once in memory (two contracts of two
// exchanges, a few minutes of sessions); each input gets a market of its
// own, so no login or subscription is left for the next.

#include <array>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "DVFurFillerLoop.h"
#include "DVGInfoFiller_Fur.h"
#include "DVRTMonitor_Future.h"
#include "DecompressBlock.h"
#include "FuturesDemoData.h"
#include "FuturesDemoMarket.h"
#include "FuturesFixture.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "PinyinTable.h"

namespace {

using DVFuzz::Check;
using namespace FuturesServer;

constexpr std::size_t CLIENT_PACKET = 32758;

DemoContract contract(const std::string& code, int market, uint16_t serverMarket, uint16_t number,
                      std::vector<DemoSession> sessions)
{
    DemoContract c;
    c.code = code;
    c.name = "\xB2\xE2\xCA\xD4";  // "测试" in code page 936
    c.market = market;
    c.serverMarket = serverMarket;
    c.number = number;
    c.tick = 200;
    c.tickText = "0.2";
    c.limitPercent = 10;
    c.sessions = std::move(sessions);
    c.record.assign(32, '\0');
    c.record[1] = static_cast<char>(serverMarket & 0xFF);
    c.record[2] = static_cast<char>(serverMarket >> 8);
    c.record.replace(3, code.size(), code);
    c.record.replace(10, c.name.size(), c.name);
    c.record[29] = static_cast<char>(number);
    for (int d = 0; d < 3; ++d) {
        DemoDayBar b;
        b.packed = PackFuturesTime(20240305 + d, 0, 0);
        b.open = b.close = b.settlement = 3500000 + 2000 * static_cast<uint32_t>(d);
        b.high = b.open + 10000;
        b.low = b.open - 10000;
        b.volume = 1000;
        b.openInterest = 5000;
        c.days.push_back(b);
    }
    int32_t price = 3504000;
    float volume = 0;
    for (const int minute : c.TradingMinutes()) {
        DemoMinute m;
        price += (minute % 3 - 1) * 200;
        volume += 10;
        m.price = price;
        m.volume = volume;
        m.openInterest = 5000 + volume / 10;
        m.average = price;
        m.ask = price + 200;
        m.bid = price - 200;
        c.minutes.push_back(m);
    }
    return c;
}

const FuturesDemoData& market()
{
    static const FuturesDemoData data = [] {
        FuturesDemoData d;
        d.contracts.push_back(contract("CU2404", 5, 0x003, 1, {{540, 6}, {630, 5}}));
        d.contracts.push_back(contract("IF2403", 8, 0x303, 2, {{555, 5}, {780, 4}}));
        d.account.name = "fuzz";
        d.account.words[3] = 7;
        d.account.value1 = 0x1234;
        d.account.salt = "salt";
        d.account.passwordDigest = AccountDigest(d.account.salt, "pw");
        return d;
    }();
    return data;
}

constexpr DemoClock CLOCKS[] = {{480, 0}, {540, 30}, {545, 0}, {600, 0}, {632, 55}, {780, 0}, {930, 0}, {1500, 0}};

LoggedFrame frameOf(FuturesPort port, std::string bytes)
{
    LoggedFrame f;
    f.port = port;
    f.connection = 1;
    f.bytes = std::move(bytes);
    return f;
}

std::string loginBody(uint16_t step, const DemoAccount& account)
{
    std::string body(step == 1 ? 64 : 160, '\0');
    body.replace(0, account.name.size(), account.name);
    body.replace(16, 2, "pw");
    body[28] = static_cast<char>(step);
    if (step == 2) {
        for (std::size_t i = 0; i < account.words.size(); ++i)
            body[30 + 2 * i] = static_cast<char>(account.words[i]);
        body[126] = 0x34;
        body[127] = 0x12;
    }
    return body;
}

// The client's view of one answer: whole packets, each group of packets
// announced by its first, the chunks decodable by their reply's decoder.
void checkReply(const FuturesReply& reply)
{
    static DecompressContext context;
    static const PinyinTable pinyin;
    std::vector<uint8_t> output(65536);
    std::vector<uint8_t> scratch;
    std::size_t left = 0;  // packets still due of the reply under way
    for (const std::string& packet : reply.packets) {
        Check(packet.size() >= 10 && packet.size() <= CLIENT_PACKET);
        Check(static_cast<uint8_t>(packet[0]) == 0x40);
        const std::size_t body = static_cast<uint8_t>(packet[6]) | (static_cast<uint8_t>(packet[7]) << 8);
        Check(body + 10 == packet.size());
        const std::size_t count = static_cast<uint8_t>(packet[2]) | (static_cast<uint8_t>(packet[3]) << 8);
        // The login's replies are read as single packets, as they come; every
        // other reply is assembled, and a first packet under 20 bytes dropped.
        const uint8_t type = static_cast<uint8_t>(packet[1]);
        const bool login = type == 0x03 || type == 0xCF || type == 0xCA || type == 0xCE;
        if (left == 0) {
            Check(count >= 1 && (login || packet.size() >= 20));
            left = count;
        }
        --left;
        std::string chunk = packet.substr(10);
        const auto* raw = reinterpret_cast<const uint8_t*>(chunk.data());
        if (!login && IsCompressedBlock(raw, chunk.size())) {
            std::size_t length = 0;
            Check(DecompressBlock(context, raw, chunk.size(), output.data(), output.size(), length) == DECOMPRESS_OK
                  && length > 0);
            chunk.assign(reinterpret_cast<const char*>(output.data()), length - 1);
        }
        const auto* c = reinterpret_cast<const uint8_t*>(chunk.data());
        std::string code;
        DVFurFillerLoop::SeriesState state;
        switch (static_cast<uint8_t>(packet[1])) {
        case 0x0C: {
            std::list<DayData_t> bars;
            int period = 0;
            Check(DVFurFillerLoop::ParseKChunk(c, chunk.size(), bars, code, period));
            break;
        }
        case 0x0A: {
            std::list<TSPData_t> points;
            DVFurFillerLoop::TSPSummary summary;
            // Only a reply's first packet has the summary; each of ours is one.
            Check(DVFurFillerLoop::ParseTSPChunk(c, chunk.size(), points, summary, code, state));
            break;
        }
        case 0x1F: {
            std::list<TSPData_t> points;
            int day = 0;
            Check(DVFurFillerLoop::ParseHisTSPChunk(c, chunk.size(), day, points, code, state));
            break;
        }
        case 0x0B:
        case 0x14: {
            std::list<TDPData_t> ticks;
            Check(DVFurFillerLoop::ParseTDPChunk(c, chunk.size(), ticks, packet[1] == 0x14, code, state));
            break;
        }
        case 0x28: Check(chunk.size() >= 177 && DVFurFillerLoop::ParseF10ListChunk(c, chunk.size(), code)); break;
        case 0x29: {
            std::wstring text;
            Check(DVFurFillerLoop::ParseF10ItemChunk(c, chunk.size(), text, code));
            break;
        }
        case 0x06: {
            DVGInfoFiller_Fur::ContractLists markets;
            Check(DVGInfoFiller_Fur::ParseContracts(c, chunk.size(), pinyin, markets) * 32 <= chunk.size());
            break;
        }
        case 0x08: Check(!DVRTMonitor_Future::DecodeRTChunk(c, chunk.size(), scratch).dropped); break;
        default: break;
        }
    }
    Check(left == 0);
}

} // namespace

DV_FUZZ_TARGET(futures_server_requests)
{
    if (size < 1)
        return 0;
    const FuturesPort ports[] = {FuturesPort::Login, FuturesPort::Request, FuturesPort::Monitor, FuturesPort::Request};
    const FuturesPort port = ports[data[0] & 3];
    const DemoClock clock = CLOCKS[(data[0] >> 2) & 7];
    FuturesDemoMarket demo(market(), 1);
    demo.SetClock(clock.minute, clock.seconds);
    if (data[0] & 0x20) {
        const FuturesReply step1 = demo.Answer(frameOf(FuturesPort::Login, FuturesRequest(0x03, loginBody(1, market().account))));
        Check(step1.packets.size() == 1 && step1.packets[0].size() == 138 && !step1.endConnection);
        std::string step2 = loginBody(2, market().account);
        step2.replace(142, 4, step1.packets[0].substr(128, 4));
        Check(!demo.Answer(frameOf(FuturesPort::Request, FuturesRequest(0xCF, step2))).endConnection);
    }
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (std::size_t at = 0; at < input.size();) {
        std::size_t take = input.size() - at;
        if (take >= 10) {
            const uint32_t declared = static_cast<uint8_t>(input[at + 6]) | (static_cast<uint8_t>(input[at + 7]) << 8)
                                      | (static_cast<uint32_t>(static_cast<uint8_t>(input[at + 8])) << 16)
                                      | (static_cast<uint32_t>(static_cast<uint8_t>(input[at + 9])) << 24);
            if (declared <= take - 10)
                take = 10 + declared;
        }
        const LoggedFrame frame = frameOf(port, input.substr(at, take));
        at += take;
        (void)FuturesDemoMarket::Describe(frame);
        const FuturesReply reply = demo.Answer(frame);
        checkReply(reply);
        if (reply.endConnection)
            break;
        checkReply(demo.PushFor(1));
    }
    return 0;
}
