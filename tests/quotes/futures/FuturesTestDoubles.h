#pragma once
// What the futures engine's tests share until the shared scripted futures
// server is in: the configuration double (login from the environment),
// packet and frame writers, a frame reader for scripted servers, and an
// environment variable set for one scope. Any thread.

#include <cstdint>
#include <cstdlib>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ELThread.h"
#include "FuturesQuoteConfig.h"
#include "PayloadPools.h"
#include "ScriptedServer.h"

namespace FuturesTest {

class TestFuturesConfig final : public FuturesQuoteConfig
{
public:
    std::list<std::string> GetFurServers() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_servers;
    }
    void SetCurFurServer(const std::string& host) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_current = host;
    }
    std::string GetCurFurServer() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_current;
    }
    FuturesLogin GetFuturesLogin() const override { return FuturesLoginFromEnvironment(); }
    int GetMarketHourShift(int market) const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_shifts.find(market);
        return it == m_shifts.end() ? 0 : it->second;
    }

    void SetServers(std::list<std::string> servers)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_servers = std::move(servers);
    }
    void SetShift(int market, int hours)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shifts[market] = hours;
    }

private:
    mutable std::mutex m_mutex;
    std::list<std::string> m_servers;
    std::string m_current;
    std::map<int, int> m_shifts;
};

// One message posted to the main loop, with its identifier payload if any.
struct Posted
{
    int code = 0;
    int value = 0;
    std::optional<SecurityID_t> id;
};

// A main loop that keeps what is posted to it and releases identifier
// payloads as the GUI loop would; never started. Drain hands over what is
// queued, in order, on the caller's thread.
class RecordingMainLoop final : public ELThread
{
public:
    std::vector<Posted> Drain()
    {
        m_drained.clear();
        RequestStop(true);
        ProcessMessages();
        return m_drained;
    }
    std::size_t Waiting() const { return TEST_QueueLength(); }

private:
    bool HandleMessage(ELThreadMessage& m) override
    {
        Posted p{m.code, m.value, {}};
        if (m.data) {
            auto* id = static_cast<SecurityID_t*>(m.data);
            p.id = *id;
            PayloadPool<SecurityID_t>().Release(id);
        }
        m_drained.push_back(p);
        return true;
    }
    std::vector<Posted> m_drained;
};

// An environment variable set (or unset) for the life of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// "40 03 01 00" to bytes.
inline std::string HexBytes(const std::string& text)
{
    std::istringstream in(text);
    std::string out;
    unsigned value = 0;
    while (in >> std::hex >> value)
        out.push_back(static_cast<char>(value));
    return out;
}

inline std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

inline std::string Le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
inline std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// A reply packet: byte 0 unread, the type, the packet count, two unread
// bytes, the 16-bit body length and two unread bytes, then the body.
inline std::string Packet(uint8_t type, const std::string& body, unsigned count = 1)
{
    return std::string(1, '\xB1') + static_cast<char>(type) + Le16(count) + "\x7F\x7F"
           + Le16(static_cast<unsigned>(body.size())) + "\x7F\x7F" + body;
}

// Reads one request frame (10-byte header with a 32-bit body length).
inline bool ReadFrame(int fd, std::string& frame, int timeoutMs = 3000)
{
    frame.clear();
    if (!QuoteTest::ReadExactly(fd, 10, frame, timeoutMs))
        return false;
    const uint32_t length = static_cast<uint8_t>(frame[6]) | (static_cast<uint8_t>(frame[7]) << 8)
                            | (static_cast<uint32_t>(static_cast<uint8_t>(frame[8])) << 16)
                            | (static_cast<uint32_t>(static_cast<uint8_t>(frame[9])) << 24);
    return length == 0 || QuoteTest::ReadExactly(fd, 10 + length, frame, timeoutMs);
}

// A script that reads frame after frame, logs each and writes what the
// responder returns (nothing for an empty answer), until the peer closes.
inline QuoteTest::ScriptedServer::Script Answering(std::function<std::string(const std::string&)> responder)
{
    return [responder = std::move(responder)](int fd, QuoteTest::SessionLog& requests) {
        std::string frame;
        while (ReadFrame(fd, frame, 5000)) {
            requests.push_back(frame);
            const std::string answer = responder(frame);
            if (!answer.empty())
                QuoteTest::WriteAll(fd, answer);
        }
    };
}

} // namespace FuturesTest
