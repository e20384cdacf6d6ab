#pragma once
// What the fillers' tests share: a connection to a test server owned by a
// loop that ignores its messages, a main loop that keeps what is posted to
// it, the server clock standing at a set time, a writer of reply bodies in
// the protocol's encodings, and F10 replies. Any thread.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "DVTDXTransport.h"
#include "ELThread.h"
#include "FixedClock.h"
#include "QuoteTestSupport.h"
#include "ScriptedServer.h"
#include "SecurityContext.h"
#include "StockProtocol.h"

namespace QuoteTest {

struct Connected
{
    explicit Connected(int port, int tradeDate = 20240307) : transport(&owner, &config)
    {
        transport.SetPort(port);
        connected = transport.ConnectLocal();
        transport.SetTradeDate(tradeDate);
    }
    ELThread owner;
    TestQuoteConfig config;
    DVTDXTransport transport;
    bool connected = false;
};

// A main loop that only keeps what is posted to it; never started. Drain
// hands over the codes and values queued so far, in order, on the caller's
// thread; Waiting counts them from any thread.
class PostedMessages final : public ELThread
{
public:
    std::vector<std::pair<int, int>> Drain()
    {
        m_drained.clear();
        RequestStop(true);
        ProcessMessages();
        return m_drained;
    }
    // The values of the drained messages; one of another code gives -1.
    std::vector<int> DrainValues(int code)
    {
        std::vector<int> values;
        for (const auto& [posted, value] : Drain())
            values.push_back(posted == code ? value : -1);
        return values;
    }
    std::size_t Waiting() const { return TEST_QueueLength(); }

private:
    bool HandleMessage(ELThreadMessage& m) override
    {
        m_drained.emplace_back(m.code, m.value);
        return true;
    }
    std::vector<std::pair<int, int>> m_drained;
};

// The server clock for the life of the object.
struct ClockAt
{
    ClockAt(int date, int hour, int minute, int second = 0)
    {
        clock.Set(date, hour, minute, second);
        SecurityContext::SetClock(&clock);
    }
    ~ClockAt() { SecurityContext::SetClock(nullptr); }
    TestSupport::FixedClock clock;
};

// A reply body, field by field.
class WireBody
{
public:
    WireBody& U8(int v)
    {
        m_bytes.push_back(static_cast<char>(v & 0xFF));
        return *this;
    }
    WireBody& U16(int v) { return U8(v).U8(v >> 8); }
    WireBody& U32(uint32_t v) { return U16(static_cast<int>(v & 0xFFFF)).U16(static_cast<int>(v >> 16)); }
    WireBody& F32(float f)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        return U32(bits);
    }
    WireBody& N(int32_t v)
    {
        uint8_t out[StockProtocol::MAX_PACKED_NUMBER_BYTES];
        m_bytes.append(reinterpret_cast<const char*>(out), StockProtocol::EncodePackedNumber(v, out));
        return *this;
    }
    // The text zero-padded (or cut) to the size.
    WireBody& Text(const std::string& text, std::size_t size)
    {
        std::string field = text;
        field.resize(size, '\0');
        m_bytes += field;
        return *this;
    }
    WireBody& Raw(const std::string& bytes)
    {
        m_bytes += bytes;
        return *this;
    }
    const std::string& Str() const { return m_bytes; }
    std::size_t Size() const { return m_bytes.size(); }

private:
    std::string m_bytes;
};

// One entry of an F10 list reply; the title in code page 936, put into its
// 64-byte field as it is.
struct WireF10Item
{
    std::string title;
    std::string fileName;
    uint32_t offset, length;
};

// An F10 list reply (command 0x02CF); count, when given, replaces the number
// of items in the body.
inline std::string F10ListReply(const std::vector<WireF10Item>& items, int count = -1)
{
    WireBody b;
    b.U16(count < 0 ? static_cast<int>(items.size()) : count);
    for (const WireF10Item& item : items)
        b.Text(item.title, 64).Text(item.fileName, 80).U32(item.offset).U32(item.length);
    return ReplyPacket(b.Str(), 0x0C, -1, 0x02CF, Bytes({0x01, 0x10, 0x9B, 0x00}));
}

// An F10 item reply (command 0x02D0) of the text, in code page 936.
inline std::string F10ItemReply(const std::string& text)
{
    return ReplyPacket(std::string(12, '\x5A') + text, 0x0C, -1, 0x02D0);
}

} // namespace QuoteTest
