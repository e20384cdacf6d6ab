#pragma once
// What the index filler and monitor tests share: the three index requests
// transcribed byte by byte, a scripted server that answers them (real-time
// records for the list requests, the fixed reply for command 0x0004, or
// bytes that do not decode), and the terminal's side: a connection to it,
// a security pool that knows the indices and a fixed server clock.

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include "DVIndexFiller.h"
#include "DVTDXTransport.h"
#include "ELThread.h"
#include "FixedClock.h"
#include "QuoteTestSupport.h"
#include "ReplyBody.h"
#include "ScriptedServer.h"
#include "SecurityContext.h"

namespace IndexTest {

using QuoteTest::Bytes;

inline std::string counter(uint16_t n) { return Bytes({n & 0xFF, n >> 8}); }

// Type 0: the main indices; type 1: four more; type 2: command 0x0004.
inline std::string Request(int type, uint16_t number)
{
    const std::string list = Bytes({0x2A, 0x00, 0x01, 0x20, 0x00, 0x20, 0x00, 0x31, 0x05, 0x04, 0x00});
    if (type == 0)
        return Bytes({0x0C}) + counter(number) + list + Bytes({0x01}) + "999999" + Bytes({0x00}) + "399001"
               + Bytes({0x00}) + "399300" + Bytes({0x00}) + "399005";
    if (type == 1)
        return Bytes({0x0C}) + counter(number) + list + Bytes({0x00}) + "399002" + Bytes({0x00}) + "399003"
               + Bytes({0x01}) + "999998" + Bytes({0x01}) + "999997";
    return Bytes({0x0C}) + counter(number) + Bytes({0x28, 0x00, 0x02, 0x02, 0x00, 0x02, 0x00, 0x04, 0x00});
}

inline const std::list<SecurityID_t> MAIN = {{SH, "999999"}, {SZ, "399001"}, {SZ, "399300"}, {SZ, "399005"}};
inline const std::list<SecurityID_t> OTHER = {{SZ, "399002"}, {SZ, "399003"}, {SH, "999998"}, {SH, "999997"}};

// The last price the server gives a code, in hundredths: one of its own.
inline int32_t LastOf(const std::string& code) { return 100000 + std::stoi(code) % 100000; }

class Server
{
public:
    enum Mode { GOOD, UNDECODABLE };

    Server()
        : m_server([this](const std::string& request) {
              return m_mode.load() == GOOD ? answer(request) : undecodable(request);
          })
    {
    }

    void SetMode(Mode mode) { m_mode.store(mode); }
    QuoteTest::ScriptedServer& Scripted() { return m_server; }
    int Port() const { return m_server.Port(); }

private:
    static uint16_t command(const std::string& request)
    {
        return static_cast<uint16_t>(static_cast<uint8_t>(request[10]) | (static_cast<uint8_t>(request[11]) << 8));
    }

    static std::string answer(const std::string& request)
    {
        if (command(request) == StockProtocol::CMD_INDEX)
            return QuoteTest::ReplyBody().raw({0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0}).PacketText(StockProtocol::CMD_INDEX);
        QuoteTest::ReplyBody body;
        const std::size_t count = (request.size() - 14) / 7;
        body.raw({0xB1, 0xCB}).u16(static_cast<uint16_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            const std::string code = request.substr(14 + 7 * i + 1, 6);
            QuoteTest::AppendRTRecord(body, static_cast<uint8_t>(request[14 + 7 * i]), code, LastOf(code));
        }
        return body.PacketText(StockProtocol::CMD_RT_LIST);
    }

    // A count of four with one record behind it.
    static std::string undecodable(const std::string& request)
    {
        QuoteTest::ReplyBody body;
        body.raw({0xB1, 0xCB}).u16(4);
        QuoteTest::AppendRTRecord(body, 1, "999999", 1234);
        return body.PacketText(command(request));
    }

    std::atomic<Mode> m_mode{GOOD};
    QuoteTest::ScriptedServer m_server;
};

// The terminal's side, connected to the server when given its port.
struct Terminal
{
    explicit Terminal(int port = 0) : transport(&owner, &config), filler(&transport, &pool)
    {
        for (const std::list<SecurityID_t>* ids : {&MAIN, &OTHER})
            for (const SecurityID_t& id : *ids)
                pool.Know(QuoteTest::Info(id.market, id.code, INDEX));
        clock.Set(20240307, 10, 0, 35);
        SecurityContext::SetClock(&clock);
        transport.SetTradeDate(20240307);
        if (port != 0) {
            transport.SetPort(port);
            connected = transport.ConnectLocal();
        }
    }
    ~Terminal() { SecurityContext::SetClock(nullptr); }

    // The quote a security holds; a default record when it has none.
    RTData_t Quote(const SecurityID_t& id)
    {
        RTData_t rt;
        if (pool.Contains(id))
            pool.GetSecurity(id)->GetRTData(rt);
        return rt;
    }

    ELThread owner;
    QuoteTest::TestQuoteConfig config;
    DVTDXTransport transport;
    QuoteTest::TestSecurityPool pool;
    TestSupport::FixedClock clock;
    DVIndexFiller filler;
    bool connected = false;
};

} // namespace IndexTest
