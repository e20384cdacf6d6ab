#pragma once
// What the demo market's tests share: the demo folder's data loaded once,
// a market served on free loopback ports with its log kept, and a client
// that speaks through the terminal's own futures connection (login, reply
// assembly, decompression). Request bodies are laid out as the terminal's
// fillers send them (docs/futures-engine.md).

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ClientRequest.h"
#include "CodePage.h"
#include "DVZoruTransport.h"
#include "FuturesDemoData.h"
#include "FuturesDemoFolder.h"
#include "FuturesDemoMarket.h"
#include "FuturesFixture.h"
#include "FuturesQuoteConfig.h"
#include "FuturesQuoteServer.h"
#include "MetaXMLParser.h"
#include "UserConfig.h"

namespace DemoMarketRig {

using namespace FuturesServer;

inline constexpr uint32_t KEY_SEED = 20240307;
inline constexpr std::size_t REPLY_CAPACITY = 2 << 20;

// The demo folder's futures data; empty contracts when it did not load.
inline const FuturesDemoData& Data()
{
    static const FuturesDemoData data = [] {
        FuturesDemoData d;
        std::string error;
        if (!FuturesTest::DemoFolder().empty())
            LoadFuturesDemoData(FuturesTest::DemoFolder() + "/futures", d, error);
        return d;
    }();
    return data;
}

inline const DemoContract& Contract(const std::string& code)
{
    for (const DemoContract& c : Data().contracts)
        if (c.code == code)
            return c;
    static const DemoContract none;
    return none;
}

// The login the demo's user settings give the terminal.
inline FuturesLogin DemoLogin()
{
    const XMLLibraryScope xml;
    UserConfig user;
    std::wstring folder;
    for (const char c : FuturesTest::DemoFolder())
        folder.push_back(static_cast<wchar_t>(c));
    user.Load(folder);
    const auto text = [&](const wchar_t* key) { return CodePage::WideToUTF8(user.GetValue(key)); };
    return FuturesLoginFromTexts(text(L"FurQuoteLogin"), text(L"FurQuotePassword"), text(L"FurQuoteLoginWords"),
                                 text(L"FurQuoteLoginValues"));
}

// A market on free ports at the clock, its log lines kept.
class Rig
{
public:
    explicit Rig(int minute, int seconds = 0) : market(Data(), KEY_SEED)
    {
        market.SetClock(minute, seconds);
        market.SetLog([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_log.push_back(line);
        });
        market.Serve(server);
    }
    std::vector<std::string> Log() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;

public:
    // The server goes first, so no answer runs once the rest is gone.
    FuturesDemoMarket market;
    FuturesQuoteServer server;
};

class FixedConfig final : public FuturesQuoteConfig
{
public:
    std::list<std::string> GetFurServers() const override { return {"127.0.0.1"}; }
    void SetCurFurServer(const std::string&) override {}
    std::string GetCurFurServer() const override { return "127.0.0.1"; }
    FuturesLogin GetFuturesLogin() const override { return login; }
    int GetMarketHourShift(int) const override { return 0; }

    FuturesLogin login;
};

// One assembled reply: its type and what the client keeps of each packet.
struct Reply
{
    uint8_t type = 0;
    std::vector<std::string> chunks;
};

class Client
{
public:
    explicit Client(Rig& rig) : m_rig(rig), m_transport(nullptr, &m_config), m_data(REPLY_CAPACITY)
    {
        m_transport.SetPorts(rig.server.Port(FuturesPort::Login), rig.server.Port(FuturesPort::Request));
    }

    // The terminal's login on the choice port, then the request port.
    bool LogIn(const FuturesLogin& login)
    {
        m_config.login = login;
        return m_transport.ConnectTo("127.0.0.1", m_rig.server.Port(FuturesPort::Login)) && m_transport.Login();
    }
    bool Open(FuturesPort port) { return m_transport.ConnectTo("127.0.0.1", m_rig.server.Port(port)); }

    void Send(uint8_t type, const std::string& body)
    {
        const std::string frame = FuturesRequest(type, body);
        m_transport.Send(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    }
    // Throws ELException when the server closed the connection.
    Reply Receive()
    {
        std::vector<FuturesChunk> chunks;
        Reply reply;
        m_transport.ReceivePackage(m_data.data(), m_data.size(), chunks, reply.type);
        for (const FuturesChunk& c : chunks)
            reply.chunks.emplace_back(reinterpret_cast<const char*>(c.data), c.length);
        return reply;
    }
    Reply Ask(uint8_t type, const std::string& body)
    {
        Send(type, body);
        return Receive();
    }
    DVZoruTransport& Transport() { return m_transport; }

private:
    Rig& m_rig;
    FixedConfig m_config;
    DVZoruTransport m_transport;
    std::vector<uint8_t> m_data;
};

inline std::string CodeField(const std::string& code, std::size_t width)
{
    std::string field = code.substr(0, width);
    field.resize(width, '\0');
    return field;
}

inline std::string U32(uint32_t v)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

// The bodies of the terminal's requests; the market byte is 0x03 for every
// demo exchange.
inline std::string KBody(uint8_t period, const std::string& code, uint32_t oldest = 0)
{
    return std::string(1, static_cast<char>(period)) + '\x03' + CodeField(code, 16) + U32(oldest);
}
inline std::string TimeShareBody(const std::string& code) { return std::string("\x01\x03", 2) + CodeField(code, 12); }
inline std::string PastDayBody(const std::string& code, uint32_t day)
{
    return std::string("\x01\x03", 2) + CodeField(code, 8) + U32(day);
}
inline std::string RecentTicksBody(const std::string& code)
{
    return std::string(1, '\x03') + CodeField(code, 8) + '\x1E' + std::string(3, '\0');
}
inline std::string DayTicksBody(const std::string& code) { return std::string("\x00\x03", 2) + CodeField(code, 12); }
inline std::string F10ListBody(const std::string& code)
{
    return std::string(1, '\x03') + CodeField(code, 8) + '\x01' + std::string(4, '\0');
}
inline std::string F10ItemBody(const std::string& code, const std::string& descriptor)
{
    return std::string(1, '\x03') + CodeField(code, 8) + '\x01' + descriptor;
}
// The monitor's subscription: 3-byte ids, n + 2 at 768, n at 770, 1 at 772.
inline std::string SubscriptionBody(const std::vector<ContractId>& ids)
{
    std::string body(774, '\0');
    for (std::size_t i = 0; i < ids.size(); ++i) {
        body[3 * i] = static_cast<char>(ids[i].market);
        body[3 * i + 1] = static_cast<char>(ids[i].number & 0xFF);
        body[3 * i + 2] = static_cast<char>(ids[i].number >> 8);
    }
    if (ids.size() * 3 <= 18)
        body[18] = 1;
    body[768] = static_cast<char>(ids.size() + 2);
    body[770] = static_cast<char>(ids.size());
    body[772] = 1;
    return body;
}
inline ContractId IdOf(const DemoContract& c) { return {static_cast<uint8_t>(c.serverMarket & 0xFF), c.number}; }

} // namespace DemoMarketRig
