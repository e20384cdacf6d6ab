#pragma once
// A loopback stock quote server of the tests' own: it hands each accepted
// connection to a script, one connection at a time, and logs every request
// as it arrives (with its arrival time), so a test can follow a running
// session as well as read what each finished one sent. Helpers frame
// requests and replies as the stock quote protocol does.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QuoteTest {

// A reply packet: header (flags, wire and unpacked lengths, command) and body.
std::string ReplyPacket(const std::string& body, int flags = 0x0C, int unpacked = -1, uint16_t command = 0x0531,
                        const std::string& echo = std::string(4, '\0'));

// One real-time record as a server writes it: the last price in hundredths,
// the other prices as offsets from it; the remaining fields fixed.
struct WireQuote
{
    int market = 2;  // 1 Shenzhen, 2 Shanghai
    std::string code;
    int32_t last = 0;
    int32_t prevCloseOffset = -10;
    int32_t openOffset = 0;
    uint16_t updateCounter = 7;
};
std::string WireRecord(const WireQuote& quote);
// A counted real-time reply (command 0x0531) of the records.
std::string RealTimeReply(const std::vector<WireQuote>& quotes);
// The identifiers of a real-time request (single 0x0531 or batch 0x053E).
std::vector<std::pair<int, std::string>> RequestedIds(const std::string& request);

// Reads n bytes within timeoutMs per wait; false at close or time-out.
bool ReadExactly(int fd, std::size_t n, std::string& out, int timeoutMs);
void WriteAll(int fd, const std::string& bytes);
// Reads one request packet as its header frames it.
bool ReadRequest(int fd, std::string& packet, int timeoutMs = 3000);

class ScriptedServer;

// What a script records of its connection: each request goes to the
// session's list and, at once, to the server's log.
class SessionLog
{
public:
    void push_back(const std::string& request);
    std::size_t size() const { return m_requests.size(); }
    const std::vector<std::string>& Requests() const { return m_requests; }

private:
    friend class ScriptedServer;
    explicit SessionLog(ScriptedServer& server) : m_server(server) {}
    ScriptedServer& m_server;
    std::vector<std::string> m_requests;
};

class ScriptedServer
{
public:
    using Script = std::function<void(int fd, SessionLog& requests)>;
    // The reply to each request; an empty reply sends nothing.
    using Responder = std::function<std::string(const std::string& request)>;

    struct LoggedRequest
    {
        std::string bytes;
        std::chrono::steady_clock::time_point at;
    };

    // The connection uses one port for every host, as the program does, so
    // servers told apart by host listen on loopback addresses of their own.
    // Slow: the first connect completes only about a second late.
    explicit ScriptedServer(Script script, const char* address = "127.0.0.1", int port = 0, bool slow = false);
    // Reads request after request and writes what the responder returns.
    explicit ScriptedServer(Responder responder);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() const { return m_port; }
    // What each connection that sent anything sent, once it closed.
    std::vector<std::vector<std::string>> Sessions() const;
    // The sessions once there are at least n, or after two seconds.
    std::vector<std::vector<std::string>> WaitSessions(std::size_t n) const;
    // Every request of every session so far, in arrival order.
    std::vector<LoggedRequest> Requests() const;
    // The log once it holds n requests, or after timeoutMs.
    std::vector<LoggedRequest> WaitRequests(std::size_t n, int timeoutMs = 3000) const;
    void ClearRequests();

private:
    friend class SessionLog;
    void run(bool slow);

    Script m_script;
    int m_fd = -1;
    int m_filler = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::string>> m_sessions;  // guarded by m_mutex
    std::vector<LoggedRequest> m_log;                  // guarded by m_mutex
};

} // namespace QuoteTest
