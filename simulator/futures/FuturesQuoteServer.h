#pragma once
// A scripted futures quote server on one loopback address (127.0.0.x; run
// several to race them) with three ports, login, request and monitor. Each
// connection has its own thread; it logs every request frame and answers from
// replies registered by request type and first body bytes. Per port it can
// also refuse, accept late, close at once, split headers, send a bad packet or
// stay silent. Every public function may be called from any thread.
//
//   FuturesServer::FuturesQuoteServer server;
//   std::string error;
//   ASSERT_TRUE(server.LoadFixtures(FuturesServer::FuturesFixturePath(), error)) << error;
//   connect to server.Address() on server.Port(FuturesServer::FuturesPort::Login) ...
//   auto frames = server.WaitRequests(5);

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FuturesFixture.h"

namespace FuturesServer {

enum class FuturesPort { Login, Request, Monitor };
inline constexpr int FUTURES_PORT_COUNT = 3;
// The product's ports, which the program fur_quote_server listens on by default.
inline constexpr int PRODUCT_LOGIN_PORT = 13130;
inline constexpr int PRODUCT_REQUEST_PORT = 13152;
inline constexpr int PRODUCT_MONITOR_PORT = 13153;
const char* PortName(FuturesPort port);  // "login", "request", "monitor"

enum class Behaviour {
    Answer,       // answers each request from the registered replies
    Refuse,       // no listener: a connect is refused (the port stays reserved)
    CloseAtOnce,  // accepts and closes at once, reading nothing
    SplitHeader,  // answers, each packet's header in two sends with a pause between
    BadPacket,    // answers every request with the bad packet (SetBadPacket)
    Silent,       // accepts and reads, answers nothing
};

// A received frame as the log keeps it.
struct LoggedFrame
{
    FuturesPort port = FuturesPort::Login;
    int connection = 0;  // numbered from 1 per server, in accept order
    std::string bytes;   // header and body
    std::chrono::steady_clock::time_point at;
    std::string answer;  // the reply's name; empty when nothing was sent

    uint8_t Type() const { return bytes.size() > 1 ? static_cast<uint8_t>(bytes[1]) : 0; }
    std::string Body() const { return bytes.size() > HEADER_SIZE ? bytes.substr(HEADER_SIZE) : std::string(); }
    std::string HexText() const { return Hex(bytes); }
};

class FuturesQuoteServer final
{
public:
    struct Options
    {
        std::string address = "127.0.0.1";  // REQUIRES: 127.0.0.0/8
        int ports[FUTURES_PORT_COUNT] = {0, 0, 0};  // login, request, monitor; 0: a free port
        Behaviour behaviour[FUTURES_PORT_COUNT] = {Behaviour::Answer, Behaviour::Answer, Behaviour::Answer};
        // Off: Requests() stays empty, for a server that runs for hours and
        // whose frames hold passwords.
        bool keepLog = true;
    };
    using Responder = std::function<FuturesReply(const LoggedFrame& request)>;
    using FrameObserver = std::function<void(const LoggedFrame& frame)>;
    using ConnectionObserver = std::function<void(FuturesPort port, int connection)>;

    // Binds the three ports and starts; Ok() says whether every bind worked.
    FuturesQuoteServer();
    explicit FuturesQuoteServer(Options options);
    // Ends every connection and joins every thread.
    ~FuturesQuoteServer();
    FuturesQuoteServer(const FuturesQuoteServer&) = delete;
    FuturesQuoteServer& operator=(const FuturesQuoteServer&) = delete;

    bool Ok() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }
    const std::string& Address() const { return m_options.address; }
    int Port(FuturesPort port) const { return m_ports[index(port)]; }

    // Replies keyed by request type and the first body bytes; the longest
    // matching prefix wins, and a later one replaces an equal key.
    void SetReply(uint8_t requestType, const std::string& bodyPrefix, FuturesReply reply);
    void SetResponder(uint8_t requestType, const std::string& bodyPrefix, Responder responder);
    // Registers every *.hex file of the folder that has a request line; fails
    // (registering nothing) on the first file that does not parse.
    bool LoadFixtures(const std::string& folder, std::string& error);
    // Registers one fixture file by its request line; fails without one.
    bool LoadFixture(const std::string& path, std::string& error);

    // Takes effect for the next connection, and for the next request of the
    // connections already open (Refuse stops the listening only). This and
    // the two below return once the listener has changed: a connect made
    // after them meets the new state.
    void SetBehaviour(FuturesPort port, Behaviour behaviour);
    // The accept queue stays full for delayMs from now, so a connect made
    // meanwhile completes only at its first SYN retransmission after it:
    // about 1 s after the connect for a delay under 1 s, 3 s for one under
    // 3 s. Then the port accepts as before.
    void AcceptLate(FuturesPort port, int delayMs);
    // After n more accepted connections the port refuses (Behaviour::Refuse).
    void RefuseAfter(FuturesPort port, int connections);
    // What BadPacket sends; by default a packet whose header announces a body
    // of 32,749 bytes (one past what a client's 32,758-byte packet buffer
    // holds with the header), sent whole.
    void SetBadPacket(FuturesReply reply);
    // Pause between the two parts of a split header, and where it is split.
    void SetSplit(int atByte, int pauseMs);

    // Sends the reply unasked on the newest open connection of the port;
    // false when there is none or the send failed.
    bool Push(FuturesPort port, const FuturesReply& reply);
    // The same on the connection of that number (LoggedFrame::connection);
    // false once it has ended.
    bool PushTo(int connection, const FuturesReply& reply);

    // Every frame received so far, in arrival order; a frame enters the log
    // once its answer (if any) has been sent.
    std::vector<LoggedFrame> Requests() const;
    // The log once it holds n frames, or when timeoutMs has passed.
    std::vector<LoggedFrame> WaitRequests(std::size_t n, int timeoutMs = 5000) const;
    void ClearRequests();
    // Connections accepted per port so far (late fillers not counted).
    int Accepted(FuturesPort port) const;
    // Called on the connection's thread for each frame, once it is answered
    // and logged (the program prints it).
    void SetFrameObserver(FrameObserver observer);
    // Called on the connection's thread once a served connection has closed.
    void SetConnectionEndObserver(ConnectionObserver observer);

private:
    struct Listener;
    struct Connection;
    struct Entry
    {
        std::string prefix;
        Responder responder;
    };
    struct Worker
    {
        std::shared_ptr<Connection> connection;
        std::thread thread;
    };

    static int index(FuturesPort port) { return static_cast<int>(port); }
    void acceptLoop();
    void reconcile(Listener& listener);
    bool acceptOne(Listener& listener);
    void serve(const std::shared_ptr<Connection>& connection);
    bool answer(Connection& connection, const LoggedFrame& frame, std::string& answered);
    bool sendReply(Connection& connection, const FuturesReply& reply, bool split);
    bool findResponder(const LoggedFrame& frame, Responder& out) const;
    void wake();

    Options m_options;
    std::string m_error;
    int m_ports[FUTURES_PORT_COUNT] = {0, 0, 0};
    int m_stopPipe[2] = {-1, -1};  // readable once the server stops
    int m_wakePipe[2] = {-1, -1};  // wakes the accept loop after a change
    std::unique_ptr<Listener> m_listeners[FUTURES_PORT_COUNT];
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    std::map<uint8_t, std::vector<Entry>> m_responders;  // guarded by m_mutex
    Behaviour m_behaviour[FUTURES_PORT_COUNT];         // guarded by m_mutex
    FuturesReply m_badPacket;                          // guarded by m_mutex
    int m_splitAt = 4;                                 // guarded by m_mutex
    int m_splitPauseMs = 50;                           // guarded by m_mutex
    std::vector<LoggedFrame> m_log;                    // guarded by m_mutex
    FrameObserver m_observer;                          // guarded by m_mutex
    ConnectionObserver m_endObserver;                  // guarded by m_mutex
    std::vector<std::shared_ptr<Connection>> m_connections;  // guarded by m_mutex
    // Joined once their connection has ended, so a server of many short
    // connections does not keep a thread of each.
    std::vector<Worker> m_workers;                     // guarded by m_mutex
    int m_connectionCount = 0;                         // guarded by m_mutex
    // Listener changes asked for and applied by the accept loop.
    uint64_t m_changesAsked = 0;                       // guarded by m_mutex
    uint64_t m_changesApplied = 0;                     // guarded by m_mutex
    std::condition_variable m_changed;
};

// count servers on 127.0.0.1, 127.0.0.2, ... on the same three ports (free
// ones), each with the fixture folder's replies when one is given; tries a
// few port sets before it gives up. Empty on failure, with the reason.
std::vector<std::unique_ptr<FuturesQuoteServer>> StartServerGroup(int count, const std::string& fixtures,
                                                                  std::string& error);

} // namespace FuturesServer

// The engine tests' name for these (their sources name FuturesTest).
namespace FuturesTest {
using namespace FuturesServer;
} // namespace FuturesTest
