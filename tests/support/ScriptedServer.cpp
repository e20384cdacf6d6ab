/*
 * Runs a TCP quote server on one background thread, and builds and takes apart the packets it
 * exchanges. The constructor binds and listens before it starts the thread, so the port is known
 * once construction ends. The thread accepts a connection, lets the script work on the descriptor
 * and closes it before it accepts the next. A request the script pushes reaches the shared log at
 * once, while a session's own list is stored when the script returns. The destructor raises the
 * stop flag and joins, so a script has to return for destruction to finish.
 */
#include "ScriptedServer.h"

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "QuoteTestSupport.h"
#include "StockProtocol.h"

namespace QuoteTest {

std::string ReplyPacket(const std::string& body, int flags, int unpacked, uint16_t command, const std::string& echo)
{
    std::string packet = Bytes({0xB1, 0xCB, 0x74, 0x00, flags});
    packet += echo.substr(0, 4);
    // Pads an echo shorter than four bytes with zeros, so the command still starts at offset 10.
    packet.resize(9, '\0');
    packet += Bytes({0});
    // A negative unpacked length writes the body's size in both length fields. They are 16 bits
    // wide, so the body has to stay below 65536 bytes.
    return packet + Le16(command) + Le16(static_cast<int>(body.size()))
           + Le16(unpacked < 0 ? static_cast<int>(body.size()) : unpacked) + body;
}

namespace {

void packed(std::string& out, int32_t n)
{
    uint8_t bytes[8];
    const std::size_t size = StockProtocol::EncodePackedNumber(n, bytes);
    out.append(reinterpret_cast<const char*>(bytes), size);
}

} // namespace

std::string WireRecord(const WireQuote& q)
{
    // The market goes out zero-based, 1 as 0 and 2 as 1; RequestedIds maps it back. The code needs
    // six characters, since a shorter one is not padded and would shift every later field.
    std::string r = Bytes({q.market == 1 ? 0 : 1}) + q.code.substr(0, 6) + Le16(q.updateCounter);
    packed(r, q.last);
    for (int32_t offset : {q.prevCloseOffset, q.openOffset, 5, -5, 0, 0})  // close, open, high, low, two unread
        packed(r, offset);
    for (int32_t n : {1000, 10})  // volume, current volume
        packed(r, n);
    const float amount = 123456.0f;
    // The amount is the one field copied as a raw four-byte float in the host's byte order, not as
    // a packed number.
    r.append(reinterpret_cast<const char*>(&amount), 4);
    for (int32_t n : {400, 600, 0, 0})  // the two side volumes, two further values
        packed(r, n);
    // Level 0 packs -1, 1, 100, 200 and level 4 packs -5, 5, 500, 1000, so each level can be told
    // from the others.
    for (int level = 0; level < 5; ++level) {
        for (int32_t n : {-level - 1, level + 1, 100 * (level + 1), 200 * (level + 1)})
            packed(r, n);
    }
    r += std::string(3, '\0');
    for (int32_t n : {0, 0, 0})
        packed(r, n);
    return r + Le16(199) + Le16(5);
}

std::string RealTimeReply(const std::vector<WireQuote>& quotes)
{
    std::string body = Bytes({0xB1, 0xCB}) + Le16(static_cast<int>(quotes.size()));
    for (const WireQuote& q : quotes)
        body += WireRecord(q);
    return ReplyPacket(body, 0x0C, -1, 0x0531, Bytes({0x37, 0x00, 0x2A, 0x00}));
}

std::vector<std::pair<int, std::string>> RequestedIds(const std::string& request)
{
    std::vector<std::pair<int, std::string>> ids;
    if (request.size() < 14)
        return ids;
    const bool batch = static_cast<uint8_t>(request[10]) == 0x3E;
    // Identifiers are seven bytes each, a market byte and six of code. A single request of 28
    // bytes yields those at 14 and 21; an incomplete one at the end is ignored.
    const std::size_t first = batch ? 22 : 14;
    for (std::size_t at = first; at + 7 <= request.size(); at += 7)
        ids.emplace_back(request[at] == 0 ? 1 : 2, request.substr(at + 1, 6));
    return ids;
}

bool ReadExactly(int fd, std::size_t n, std::string& out, int timeoutMs)
{
    // Here n is the total that out should hold, including what it held on entry, which lets
    // ReadRequest extend a header it has already read. The time-out starts anew with each wait.
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        // Asks for no more than is missing, so the bytes of a following request stay in the
        // socket.
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof(buffer), n - out.size()), 0);
        if (got <= 0)
            return false;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that would
// end the test process.
void WriteAll(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

bool ReadRequest(int fd, std::string& packet, int timeoutMs)
{
    packet.clear();
    if (!ReadExactly(fd, 12, packet, timeoutMs))
        return false;
    const std::size_t length = static_cast<uint8_t>(packet[6]) | (static_cast<uint8_t>(packet[7]) << 8);
    // The length counts from offset 10, and two of those bytes came with the first 12. A length of
    // 14 makes a packet of 24 bytes, so 12 more are read; with 2 the packet is already complete.
    return length < 2 || ReadExactly(fd, 10 + length, packet, timeoutMs);
}

void SessionLog::push_back(const std::string& request)
{
    m_requests.push_back(request);
    std::lock_guard<std::mutex> lock(m_server.m_mutex);
    m_server.m_log.push_back({request, std::chrono::steady_clock::now()});
}

ScriptedServer::ScriptedServer(Script script, const char* address, int port, bool slow) : m_script(std::move(script))
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address, &a.sin_addr);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    // With port 0 the kernel picks a free port at bind, and getsockname reads it back for Port().
    socklen_t len = sizeof(a);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    // Slow: a full accept queue drops the next connect's first SYN, so it
    // completes on the retransmission about a second later.
    ::listen(m_fd, slow ? 0 : 8);
    if (slow) {
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(m_filler, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    // Started last, because run() uses the listening socket and the script straight away.
    m_thread = std::thread([this, slow] { run(slow); });
}

ScriptedServer::ScriptedServer(Responder responder)
    : ScriptedServer([this, responder = std::move(responder)](int fd, SessionLog& requests) {
          std::string packet;
          while (!m_stop) {
              pollfd p{fd, POLLIN, 0};
              // Short waits let the loop notice m_stop while the peer is silent.
              if (::poll(&p, 1, 20) <= 0)
                  continue;
              if (!ReadRequest(fd, packet))
                  return;  // the peer closed
              requests.push_back(packet);
              const std::string answer = responder(packet);
              if (!answer.empty())
                  WriteAll(fd, answer);
          }
      })
{
}

ScriptedServer::~ScriptedServer()
{
    m_stop = true;
    // The thread still polls m_fd until it ends, so the join comes before the close.
    m_thread.join();
    ::close(m_fd);
    if (m_filler >= 0)
        ::close(m_filler);
}

std::vector<std::vector<std::string>> ScriptedServer::Sessions() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sessions;
}

std::vector<std::vector<std::string>> ScriptedServer::WaitSessions(std::size_t n) const
{
    for (int i = 0; i < 200 && Sessions().size() < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Sessions();
}

std::vector<ScriptedServer::LoggedRequest> ScriptedServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

std::vector<ScriptedServer::LoggedRequest> ScriptedServer::WaitRequests(std::size_t n, int timeoutMs) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        {
            // The inner scope frees the mutex before the sleep; otherwise push_back could not add
            // the request being waited for.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_log.size() >= n)
                return m_log;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return Requests();
}

void ScriptedServer::ClearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

void ScriptedServer::run(bool slow)
{
    if (slow) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::close(::accept(m_fd, nullptr, nullptr));  // frees the queue for the retransmitted SYN
    }
    while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int client = ::accept(m_fd, nullptr, nullptr);
        if (client < 0)
            continue;
        SessionLog requests(*this);
        m_script(client, requests);
        // A connection that logged no request leaves no session, so WaitSessions does not count
        // it.
        if (requests.size() > 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sessions.push_back(requests.Requests());
        }
        ::close(client);  // the peer sees the close after the session is kept
    }
}

} // namespace QuoteTest
