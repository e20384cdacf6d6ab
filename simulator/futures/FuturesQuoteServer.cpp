/*
 * Runs a scripted quote server on loopback, with one listener per FuturesPort. The accept thread
 * owns the listening sockets and brings them to the wanted behaviour in reconcile; a thread per
 * connection reads a frame, finds the responder with the longest matching body prefix, sends its
 * reply and logs the frame. Setters change shared state under m_mutex, and those that affect a
 * listening socket then call wake, which waits for the accept thread to apply the change. Pushes
 * from other threads share a connection's sendMutex with its replies. A byte in the stop pipe ends
 * the threads' waits.
 */
#include "FuturesQuoteServer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace FuturesServer {

namespace {

// A request larger than any the client sends ends its connection.
constexpr uint32_t MAX_REQUEST_BODY = 1 << 20;
constexpr int LISTEN_BACKLOG = 16;
// The filler's connect to our own listener completes at once unless the
// queue is full, which the accept before it rules out.
constexpr int FILLER_CONNECT_MS = 1000;
// What a client's packet buffer holds, header included.
constexpr int CLIENT_PACKET_CAPACITY = 32758;

using Clock = std::chrono::steady_clock;

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Waits for the events on fd or the stop pipe; false on stop, error or time-out.
bool waitFd(int fd, short events, int stopFd, int timeoutMs = -1)
{
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int n = ::poll(p, 2, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        // A stop wins over data that is ready at the same time. A hang-up or error on fd itself
        // still gives true, and the recv or send that follows reports it.
        if (n <= 0 || p[1].revents != 0)
            return false;
        return true;
    }
}

// Fills out to a total of n bytes, counting what it already holds: serve asks for 10, the header,
// and then for 10 + length on the same string. It does not read past n, so bytes of the next frame
// stay in the socket. A closed connection, an error or a stop gives false.
bool readExactly(int fd, std::size_t n, std::string& out, int stopFd)
{
    char buffer[8192];
    while (out.size() < n) {
        if (!waitFd(fd, POLLIN, stopFd))
            return false;
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof(buffer), n - out.size()), 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return false;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// The accepted sockets are blocking, so MSG_DONTWAIT is what makes a full send buffer show as
// EAGAIN; the wait for room can then be ended by the stop pipe. MSG_NOSIGNAL turns a client that
// has gone into an error here instead of a SIGPIPE for the process.
bool sendAll(int fd, const char* data, std::size_t size, int stopFd)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFd(fd, POLLOUT, stopFd))
                return false;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Returns a bound socket that does not listen yet, or -1. SO_REUSEADDR lets the port be bound
// again while earlier connections on it are in TIME_WAIT, as can happen when reconcile swaps a
// listening socket for a refusing one.
int boundSocket(const sockaddr_in& address)
{
    // Non-blocking, so an accept never waits: the accept loop polls.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

FuturesReply defaultBadPacket()
{
    // 32758 - 10 + 1 = 32749, so the packet with its header is 32759 bytes, one more than the
    // client's buffer holds.
    const uint16_t body = CLIENT_PACKET_CAPACITY - HEADER_SIZE + 1;
    return {"bad packet: body of 32749 bytes", {FuturesPacket(0x0C, 1, std::string(body, '\0'))}};
}

} // namespace

const char* PortName(FuturesPort port)
{
    switch (port) {
    case FuturesPort::Login: return "login";
    case FuturesPort::Request: return "request";
    case FuturesPort::Monitor: return "monitor";
    }
    return "?";
}

// The listening side of one port. The address keeps the port number the kernel reported, so a
// socket made later by reconcile binds to the same one.
struct FuturesQuoteServer::Listener
{
    FuturesPort port = FuturesPort::Login;
    sockaddr_in address{};
    // Accept loop only.
    int fd = -1;  // bound; listening unless refusing
    bool listening = false;
    int filler = -1;  // our own connection that fills the queue while late
    // Guarded by m_mutex.
    Clock::time_point lateUntil{};
    // The value of accepted at which the port turns to refusing; -1 matches no count.
    int refuseAfter = -1;
    int accepted = 0;
};

struct FuturesQuoteServer::Connection
{
    FuturesPort port = FuturesPort::Login;
    int number = 0;
    int fd = -1;
    std::mutex sendMutex;  // one reply at a time; guards fd's close
    bool open = true;      // guarded by sendMutex
    // Set by the connection's thread as its last step: joining it then waits
    // for nothing that needs the server's lock.
    std::atomic<bool> finished{false};
};

FuturesQuoteServer::FuturesQuoteServer() : FuturesQuoteServer(Options()) {}

// A failure leaves its reason in m_error and no accept thread, and wake relies on the latter to
// return at once. The sockets are reconciled before the thread starts, so a port that is not set
// to refuse can be connected to as soon as the constructor returns.
FuturesQuoteServer::FuturesQuoteServer(Options options) : m_options(std::move(options)), m_badPacket(defaultBadPacket())
{
    for (int i = 0; i < FUTURES_PORT_COUNT; ++i)
        m_behaviour[i] = m_options.behaviour[i];
    if (::pipe2(m_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_error = "no pipe";
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // In host order the top byte is the first number of the address, so this lets through
    // 127.x.x.x and nothing else.
    if (::inet_pton(AF_INET, m_options.address.c_str(), &address.sin_addr) != 1
        || (ntohl(address.sin_addr.s_addr) >> 24) != 127) {
        m_error = "not a loopback address: " + m_options.address;
        return;
    }
    for (int i = 0; i < FUTURES_PORT_COUNT; ++i) {
        auto listener = std::make_unique<Listener>();
        listener->port = static_cast<FuturesPort>(i);
        listener->address = address;
        listener->address.sin_port = htons(static_cast<uint16_t>(m_options.ports[i]));
        listener->fd = boundSocket(listener->address);
        if (listener->fd < 0) {
            m_error = std::string("cannot bind the ") + PortName(listener->port) + " port "
                      + std::to_string(m_options.ports[i]) + " on " + m_options.address;
            return;
        }
        socklen_t length = sizeof(listener->address);
        ::getsockname(listener->fd, reinterpret_cast<sockaddr*>(&listener->address), &length);
        m_ports[i] = ntohs(listener->address.sin_port);
        m_listeners[i] = std::move(listener);
    }
    for (auto& listener : m_listeners)
        reconcile(*listener);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

// The order matters. No thread reads the stop byte, so it stays visible to each one that polls the
// pipe. The accept thread is joined first, after which no worker can be added. The workers are
// joined without the lock, since serve takes it on its way out, and the pipes close last because
// the threads poll them.
FuturesQuoteServer::~FuturesQuoteServer()
{
    if (m_stopPipe[1] >= 0) {
        const char byte = 1;
        (void)!::write(m_stopPipe[1], &byte, 1);
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<Worker> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        workers.swap(m_workers);
    }
    for (Worker& w : workers)
        w.thread.join();
    for (auto& listener : m_listeners) {
        if (listener) {
            closeFd(listener->fd);
            closeFd(listener->filler);
        }
    }
    for (int* pipe : {m_stopPipe, m_wakePipe}) {
        closeFd(pipe[0]);
        closeFd(pipe[1]);
    }
}

void FuturesQuoteServer::SetReply(uint8_t requestType, const std::string& bodyPrefix, FuturesReply reply)
{
    SetResponder(requestType, bodyPrefix, [reply = std::move(reply)](const LoggedFrame&) { return reply; });
}

// Type and prefix together are the key: setting them again replaces the responder, so
// findResponder meets no two entries with equal prefixes.
void FuturesQuoteServer::SetResponder(uint8_t requestType, const std::string& bodyPrefix, Responder responder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Entry>& entries = m_responders[requestType];
    for (Entry& e : entries) {
        if (e.prefix == bodyPrefix) {
            e.responder = std::move(responder);
            return;
        }
    }
    entries.push_back({bodyPrefix, std::move(responder)});
}

// All or nothing: replies are set after the whole folder has been read, so a bad file or two files
// for one request leave the server as it was. Files without a request line are parsed but not
// served.
bool FuturesQuoteServer::LoadFixtures(const std::string& folder, std::string& error)
{
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.is_regular_file() && entry.path().extension() == ".hex")
            paths.push_back(entry.path().string());
    }
    if (ec) {
        error = folder + ": " + ec.message();
        return false;
    }
    // Directory order is unspecified; sorted, the same folder gives the same error.
    std::sort(paths.begin(), paths.end());
    std::vector<FuturesFixture> fixtures;
    std::map<std::pair<uint8_t, std::string>, std::string> keys;
    for (const std::string& path : paths) {
        FuturesFixture fixture;
        if (!LoadFuturesFixture(path, fixture, error))
            return false;
        if (!fixture.answersRequest)
            continue;
        const auto key = std::make_pair(fixture.requestType, fixture.requestPrefix);
        const auto [at, fresh] = keys.emplace(key, fixture.name);
        if (!fresh) {
            error = fixture.name + " answers the same request as " + at->second;
            return false;
        }
        fixtures.push_back(std::move(fixture));
    }
    for (FuturesFixture& f : fixtures)
        SetReply(f.requestType, f.requestPrefix, std::move(f.reply));
    return true;
}

bool FuturesQuoteServer::LoadFixture(const std::string& path, std::string& error)
{
    FuturesFixture fixture;
    if (!LoadFuturesFixture(path, fixture, error))
        return false;
    if (!fixture.answersRequest) {
        error = path + ": no request line";
        return false;
    }
    SetReply(fixture.requestType, fixture.requestPrefix, std::move(fixture.reply));
    return true;
}

// Open connections follow the new behaviour from their next request; the listening socket follows
// it through wake, so that a connect made after the return meets it.
void FuturesQuoteServer::SetBehaviour(FuturesPort port, Behaviour behaviour)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_behaviour[index(port)] = behaviour;
    }
    wake();
}

void FuturesQuoteServer::AcceptLate(FuturesPort port, int delayMs)
{
    if (!m_listeners[index(port)])
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listeners[index(port)]->lateUntil = Clock::now() + std::chrono::milliseconds(delayMs);
    }
    wake();
}

// Counts from the connections accepted so far: after 2, a call with 1 stores 3, and acceptOne
// turns the port to Refuse as it takes the third. With 0 or less the port refuses right away.
void FuturesQuoteServer::RefuseAfter(FuturesPort port, int connections)
{
    if (!m_listeners[index(port)])
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Listener& l = *m_listeners[index(port)];
        l.refuseAfter = l.accepted + connections;
        if (connections <= 0)
            m_behaviour[index(port)] = Behaviour::Refuse;
    }
    wake();
}

void FuturesQuoteServer::SetBadPacket(FuturesReply reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_badPacket = std::move(reply);
}

// The clamp to 1-9 puts the split inside the 10-byte header, so the first part is neither empty
// nor a whole header.
void FuturesQuoteServer::SetSplit(int atByte, int pauseMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_splitAt = std::clamp(atByte, 1, HEADER_SIZE - 1);
    m_splitPauseMs = std::max(0, pauseMs);
}

// Sends on the caller's thread, after m_mutex is released. The shared pointer keeps the connection
// alive if its own thread ends meanwhile; sendReply finds it closed and gives false, as does an
// unknown number.
bool FuturesQuoteServer::PushTo(int connection, const FuturesReply& reply)
{
    std::shared_ptr<Connection> found;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& c : m_connections) {
            if (c->number == connection)
                found = c;
        }
    }
    return found && sendReply(*found, reply, false);
}

// New connections are appended to m_connections, so the last match is the newest on the port.
// Older ones get nothing.
bool FuturesQuoteServer::Push(FuturesPort port, const FuturesReply& reply)
{
    std::shared_ptr<Connection> newest;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& c : m_connections) {
            if (c->port == port)
                newest = c;
        }
    }
    return newest && sendReply(*newest, reply, false);
}

std::vector<LoggedFrame> FuturesQuoteServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

// Looks every 2 ms and returns the whole log, also when the time runs out with fewer than n
// frames, so the caller has to check the size.
std::vector<LoggedFrame> FuturesQuoteServer::WaitRequests(std::size_t n, int timeoutMs) const
{
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_log.size() >= n || Clock::now() >= until)
                return m_log;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void FuturesQuoteServer::ClearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

int FuturesQuoteServer::Accepted(FuturesPort port) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_listeners[index(port)] ? m_listeners[index(port)]->accepted : 0;
}

void FuturesQuoteServer::SetFrameObserver(FrameObserver observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observer = std::move(observer);
}

void FuturesQuoteServer::SetConnectionEndObserver(ConnectionObserver observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_endObserver = std::move(observer);
}

// Makes the accept loop apply a change the caller has already stored. The caller must have
// released m_mutex, which is taken here. The number from m_changesAsked marks this request, so a
// pass that began before it does not end the wait.
void FuturesQuoteServer::wake()
{
    if (m_wakePipe[1] < 0 || !m_acceptThread.joinable())
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t wanted = ++m_changesAsked;
    const char byte = 1;
    (void)!::write(m_wakePipe[1], &byte, 1);
    // Bounded: a stopped accept loop applies nothing more.
    m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_changesApplied >= wanted; });
}

// Brings the listener's socket to what its behaviour and late state ask.
// Accept loop only (and the constructor, before it runs).
void FuturesQuoteServer::reconcile(Listener& l)
{
    bool refuse = false;
    bool late = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        refuse = m_behaviour[index(l.port)] == Behaviour::Refuse;
        late = Clock::now() < l.lateUntil;
    }
    if (refuse) {
        if (l.listening) {
            // A bound socket that does not listen keeps the port and refuses.
            closeFd(l.filler);
            closeFd(l.fd);
            l.fd = boundSocket(l.address);
            l.listening = false;
        }
        return;
    }
    if (!l.listening) {
        if (l.fd < 0 || ::listen(l.fd, late ? 0 : LISTEN_BACKLOG) != 0)
            return;
        l.listening = true;
    }
    if (late && l.filler < 0) {
        // With room for one, our own connection fills the queue, and the
        // kernel drops the SYNs of the connects that follow. What waits in
        // the queue now is served first, so the filler finds it empty.
        while (acceptOne(l)) {
        }
        ::listen(l.fd, 0);
        l.filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const bool started = ::connect(l.filler, reinterpret_cast<const sockaddr*>(&l.address), sizeof(l.address)) == 0
                             || errno == EINPROGRESS;
        // Writable alone does not mean connected: a failed connect shows as writable too, and
        // SO_ERROR tells the two apart. On failure the normal queue is restored, and the next pass
        // tries the filler again while the delay lasts.
        pollfd p{l.filler, POLLOUT, 0};
        int error = -1;
        socklen_t length = sizeof(error);
        if (!started || ::poll(&p, 1, FILLER_CONNECT_MS) != 1
            || ::getsockopt(l.filler, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            closeFd(l.filler);
            ::listen(l.fd, LISTEN_BACKLOG);
        }
    } else if (!late && l.filler >= 0) {
        // The filler is first in the queue; the retransmitted SYNs find room.
        const int accepted = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0)
            ::close(accepted);
        closeFd(l.filler);
        ::listen(l.fd, LISTEN_BACKLOG);
    }
}

// Accepts one waiting connection and serves it; false when none waits.
// Accept loop only.
bool FuturesQuoteServer::acceptOne(Listener& l)
{
    const int fd = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    auto connection = std::make_shared<Connection>();
    connection->port = l.port;
    connection->fd = fd;
    bool closeNow = false;
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connection->number = ++m_connectionCount;
        closeNow = m_behaviour[index(l.port)] == Behaviour::CloseAtOnce;
        // The counter is raised further down, so the connection being taken is number accepted +
        // 1. With refuseAfter at 3 and 2 accepted, this one is the last.
        last = l.accepted + 1 == l.refuseAfter;
        if (last)
            m_behaviour[index(l.port)] = Behaviour::Refuse;
    }
    if (closeNow)
        ::close(fd);
    // Refusing before the count shows, so a connect after it is refused.
    if (last)
        reconcile(l);
    // Locked anew because reconcile takes m_mutex itself and must run between the two locked
    // parts.
    std::lock_guard<std::mutex> lock(m_mutex);
    ++l.accepted;
    // Served only once counted: a client that got a reply finds itself counted.
    if (!closeNow) {
        // Finished threads are joined here, on the way to adding a new one, so the list does not
        // keep growing with past connections. Joining under m_mutex cannot deadlock, because
        // finished is set after serve's last use of that lock.
        const auto ended = std::remove_if(m_workers.begin(), m_workers.end(), [](Worker& w) {
            if (!w.connection->finished.load())
                return false;
            w.thread.join();
            return true;
        });
        m_workers.erase(ended, m_workers.end());
        m_connections.push_back(connection);
        m_workers.push_back({connection, std::thread([this, connection] { serve(connection); })});
    }
    return true;
}

void FuturesQuoteServer::acceptLoop()
{
    for (;;) {
        // Slots 0 and 1 are the stop and wake pipes; listeners start at 2, which owners[i - 2]
        // below counts on. The list is built anew each round because reconcile may have replaced a
        // socket.
        std::vector<pollfd> polled = {{m_stopPipe[0], POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        std::vector<Listener*> owners;
        int timeoutMs = -1;
        uint64_t asked = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Read before reconciling. If change 5 arrives while the pass for 4 runs, 4 is what
            // gets published; the waiter for 5 stays, and its byte in the wake pipe makes poll
            // return for another round.
            asked = m_changesAsked;
        }
        for (auto& listener : m_listeners) {
            if (!listener)
                continue;
            reconcile(*listener);
            if (listener->filler >= 0) {
                // The filled queue is always readable: wait for the delay instead.
                std::lock_guard<std::mutex> lock(m_mutex);
                // The cast cuts off the fraction: 249.6 ms left becomes 249, and the + 1 makes it
                // 250, so the poll does not time out before the delay is over. The shortest wait
                // among the late listeners is used.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(listener->lateUntil - Clock::now());
                const int ms = static_cast<int>(std::max<int64_t>(1, left.count() + 1));
                timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
            } else if (listener->listening) {
                polled.push_back({listener->fd, POLLIN, 0});
                owners.push_back(listener.get());
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_changesApplied = asked;
        }
        m_changed.notify_all();
        const int n = ::poll(polled.data(), polled.size(), timeoutMs);
        if (n < 0 && errno != EINTR)
            return;
        if (polled[0].revents != 0)
            return;
        if (polled[1].revents != 0) {
            char drain[64];
            while (::read(m_wakePipe[0], drain, sizeof(drain)) > 0) {
            }
        }
        for (std::size_t i = 2; i < polled.size(); ++i) {
            // Takes one connection per round; others still waiting keep the socket readable, so
            // the next poll returns at once.
            if ((polled[i].revents & POLLIN) != 0)
                acceptOne(*owners[i - 2]);
        }
    }
}

// The body of a connection's thread: frames are read and answered one after another, so a slow
// responder holds up its own connection and no other. It ends on a closed socket, a stop, an
// oversized request or an answer that asks for it.
void FuturesQuoteServer::serve(const std::shared_ptr<Connection>& connection)
{
    const int stopFd = m_stopPipe[0];
    for (;;) {
        std::string frame;
        if (!readExactly(connection->fd, HEADER_SIZE, frame, stopFd))
            break;
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= static_cast<uint32_t>(static_cast<uint8_t>(frame[6 + i])) << (8 * i);
        // An oversized frame is logged with its header alone, and its body is left unread.
        const bool tooLarge = length > MAX_REQUEST_BODY;
        if (!tooLarge && !readExactly(connection->fd, HEADER_SIZE + length, frame, stopFd))
            break;

        LoggedFrame logged;
        logged.port = connection->port;
        logged.connection = connection->number;
        logged.bytes = std::move(frame);
        logged.at = Clock::now();
        // Logged once answered, so a test that saw the frame knows its reply went out.
        const bool keep = !tooLarge && answer(*connection, logged, logged.answer);
        FrameObserver observer;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_options.keepLog) {
                // Frames are logged after their answer, so a slow answer may come in behind a
                // later frame of another connection. Inserting by arrival time restores that
                // order, and equal times keep the order of insertion.
                const auto at = std::upper_bound(m_log.begin(), m_log.end(), logged.at,
                                                 [](Clock::time_point t, const LoggedFrame& f) { return t < f.at; });
                m_log.insert(at, logged);
            }
            observer = m_observer;
        }
        // Called on a copy and without the lock, so the observer may itself call methods that take
        // m_mutex.
        if (observer)
            observer(logged);
        if (!keep)
            break;
    }
    {
        // Waits for a push in progress, then marks the connection closed in the same locked step
        // as the close. Otherwise a push could write to a descriptor number that the system has
        // already given to something else.
        std::lock_guard<std::mutex> lock(connection->sendMutex);
        connection->open = false;
        closeFd(connection->fd);
    }
    ConnectionObserver ended;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), connection),
                            m_connections.end());
        ended = m_endObserver;
    }
    if (ended)
        ended(connection->port, connection->number);
    connection->finished.store(true);
}

// False when the connection is to end.
bool FuturesQuoteServer::answer(Connection& connection, const LoggedFrame& frame, std::string& answered)
{
    Behaviour behaviour;
    FuturesReply bad;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        behaviour = m_behaviour[index(connection.port)];
        if (behaviour == Behaviour::BadPacket)
            bad = m_badPacket;
    }
    switch (behaviour) {
    case Behaviour::Silent:
        return true;
    case Behaviour::CloseAtOnce:
        return false;
    case Behaviour::BadPacket:
        answered = bad.name;
        return sendReply(connection, bad, false);
    case Behaviour::Answer:
    // Refuse concerns new connections; one that is already open still gets its answers.
    case Behaviour::Refuse:
    case Behaviour::SplitHeader:
        break;
    }
    Responder responder;
    // A request without a responder is not an error: nothing is sent, the log entry's answer stays
    // empty and the connection goes on.
    if (!findResponder(frame, responder))
        return true;
    // Runs without m_mutex, so a responder may take its time or set other replies without blocking
    // the server.
    const FuturesReply reply = responder(frame);
    answered = reply.name.empty() ? std::string("reply") : reply.name;
    return sendReply(connection, reply, behaviour == Behaviour::SplitHeader) && !reply.endConnection;
}

// Sends the packets of one reply as a unit: sendMutex is held throughout, so a push cannot land
// between them or inside a split header. m_mutex is released first, since a client that reads
// slowly would otherwise stall the other connections. False means a closed connection, a failed
// send or a stop.
bool FuturesQuoteServer::sendReply(Connection& connection, const FuturesReply& reply, bool split)
{
    int splitAt = 0;
    int pauseMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        splitAt = m_splitAt;
        pauseMs = m_splitPauseMs;
    }
    const int stopFd = m_stopPipe[0];
    std::lock_guard<std::mutex> lock(connection.sendMutex);
    if (!connection.open)
        return false;
    for (const std::string& packet : reply.packets) {
        if (split && packet.size() > static_cast<std::size_t>(splitAt)) {
            if (!sendAll(connection.fd, packet.data(), splitAt, stopFd))
                return false;
            pollfd p{stopFd, POLLIN, 0};
            // The pause is a wait on the stop pipe: 0 means the time ran out and the rest can go.
            if (::poll(&p, 1, pauseMs) != 0)
                return false;
            if (!sendAll(connection.fd, packet.data() + splitAt, packet.size() - splitAt, stopFd))
                return false;
        } else if (!sendAll(connection.fd, packet.data(), packet.size(), stopFd)) {
            return false;
        }
    }
    return true;
}

// Picks the longest prefix the body starts with: given an empty prefix and 01 02, the body 01 02
// 03 gets the second and 05 gets the first. A body shorter than a prefix does not match it.
bool FuturesQuoteServer::findResponder(const LoggedFrame& frame, Responder& out) const
{
    const std::string body = frame.Body();
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_responders.find(frame.Type());
    if (found == m_responders.end())
        return false;
    const Entry* best = nullptr;
    for (const Entry& e : found->second) {
        if (body.compare(0, e.prefix.size(), e.prefix) == 0 && (!best || e.prefix.size() > best->prefix.size()))
            best = &e;
    }
    if (!best)
        return false;
    out = best->responder;
    return true;
}

std::vector<std::unique_ptr<FuturesQuoteServer>> StartServerGroup(int count, const std::string& fixtures,
                                                                  std::string& error)
{
    constexpr int ATTEMPTS = 5;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        std::vector<std::unique_ptr<FuturesQuoteServer>> group;
        FuturesQuoteServer::Options options;
        for (int i = 0; i < count; ++i) {
            options.address = "127.0.0." + std::to_string(i + 1);
            group.push_back(std::make_unique<FuturesQuoteServer>(options));
            if (!group.back()->Ok()) {
                error = group.back()->Error();
                break;
            }
            for (int p = 0; p < FUTURES_PORT_COUNT; ++p)
                options.ports[p] = group.front()->Port(static_cast<FuturesPort>(p));
            if (!fixtures.empty() && !group.back()->LoadFixtures(fixtures, error))
                return {};  // the same for every port set
        }
        if (static_cast<int>(group.size()) == count && group.back()->Ok())
            return group;
    }
    return {};
}

} // namespace FuturesServer
