/*
 * Runs blocking TCP calls that another thread can end early, on one client connection and one
 * listening socket. A call brackets its use of a descriptor with acquire and release, so
 * closeSocket can see it: an idle descriptor is closed at once, a busy one is shut down, marked
 * closePending and closed by the last release. Waits go through waitFor, which polls the socket
 * together with its eventfd, the channel by which a close or stop wakes them. In listener mode Run
 * feeds each accepted client into m_connection, so the received slots use the same Send and
 * Receive as a client-mode owner.
 */
#include "SocketClient.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ELException.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "SocketClient";
// Run serves one client at a time, so further clients wait in the kernel's queue until the slots
// are done with the current one.
constexpr int LISTEN_BACKLOG = 1;
// After a failed accept, wait this long before the next one, so the loop
// cannot spin while the failure lasts.
constexpr int ACCEPT_RETRY_MS = 100;

void setBlocking(int fd, bool blocking)
{
    // The flags are read first so that only O_NONBLOCK changes; if they cannot be read, the
    // descriptor stays as it was.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

} // namespace

SocketClient::SocketClient()
{
    for (Socket* socket : {&m_connection, &m_listener}) {
        // Non-blocking, so clearWake returns at once when no wake is pending. Without an eventfd
        // the object still works: wake and clearWake do nothing and waitFor polls the socket
        // alone.
        socket->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (socket->wakeFd < 0)
            ELLOG_ERROR("Error at socket create, error code: " << errno);
    }
}

SocketClient::~SocketClient()
{
    Close();
    // A listener the owner forgot to stop: stop it before the descriptors go.
    if (IsRunning())
        Stop();
    CloseListen();
    // The eventfds go last, because Close, Stop and CloseListen above may still write to them.
    for (Socket* socket : {&m_connection, &m_listener})
        if (socket->wakeFd >= 0)
            ::close(socket->wakeFd);
}

void SocketClient::wake(Socket& socket)
{
    if (socket.wakeFd >= 0) {
        const uint64_t one = 1;
        // Adds one to the eventfd's counter. It stays readable until clearWake, so a wake sent
        // just before a wait begins is not lost.
        [[maybe_unused]] ssize_t n = ::write(socket.wakeFd, &one, sizeof(one));
    }
}

void SocketClient::clearWake(Socket& socket)
{
    if (socket.wakeFd >= 0) {
        uint64_t value = 0;
        // One read resets the counter to zero however many wakes were added: after three calls of
        // wake, a single clearWake is enough.
        [[maybe_unused]] ssize_t n = ::read(socket.wakeFd, &value, sizeof(value));
    }
}

void SocketClient::applyTimeout(int fd)
{
    // Splits milliseconds into the seconds and microseconds the kernel wants: 2500 gives tv_sec 2
    // and tv_usec 500000. These limits bound plain send and recv calls; waitFor gets its limit as
    // an argument.
    const int ms = m_timeout.load();
    timeval tv {};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) != 0)
        ELLOG_ERROR("Error at socket create, error code: " << errno);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0)
        ELLOG_ERROR("Error at socket create, error code: " << errno);
}

void SocketClient::SetTimeout(int milliseconds)
{
    // Stored before the lock is taken, so later waits and later sockets use it even when no
    // connection is open now. A poll already running keeps its old limit.
    m_timeout.store(milliseconds);
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (m_connection.fd >= 0)
        applyTimeout(m_connection.fd);
}

void SocketClient::SetNonBlocking(bool nonBlocking)
{
    // Affects the open connection only. The setting does not carry over: Connect makes a new
    // socket and leaves it blocking.
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (m_connection.fd < 0)
        return;
    const int flags = ::fcntl(m_connection.fd, F_GETFL, 0);
    if (flags < 0
        || ::fcntl(m_connection.fd, F_SETFL, nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) != 0)
        ELLOG_ERROR("Error at socket create, error code: " << errno);
}

int SocketClient::acquire(Socket& socket)
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    // A socket with a close pending takes no new users; otherwise the count might not reach zero
    // and the close would be put off further.
    if (socket.fd < 0 || socket.closePending)
        return -1;
    ++socket.users;
    return socket.fd;
}

void SocketClient::release(Socket& socket)
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    // The last user carries out the close that closeSocket put off. Until then the descriptor
    // number stays reserved, so the system cannot give it to another file while a call still uses
    // it.
    if (--socket.users == 0 && socket.closePending) {
        ::close(socket.fd);
        socket.fd = -1;
        socket.closePending = false;
        // Clears the wake that closeSocket sent, or the next connection's first wait would end at
        // once. During a stop it stays set, so that further waits end too; Stop clears it after
        // the thread has finished.
        if (!StopRequested())
            clearWake(socket);
    }
}

int SocketClient::closeSocket(Socket& socket, const char* failureText)
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    // Nothing open, or a close already under way: both count as success, so repeated closes do no
    // harm.
    if (socket.fd < 0 || socket.closePending)
        return 0;
    if (socket.users > 0) {
        // A blocking call is using it: end that call; it closes on the way out.
        ::shutdown(socket.fd, SHUT_RDWR);
        // The shutdown ends calls blocked in send or recv, the wake ends those in waitFor, and
        // this flag makes a wait that has not begun yet return Woken. The caller gets 0 although
        // the descriptor closes later, in release.
        socket.closePending = true;
        wake(socket);
        return 0;
    }
    const int rc = ::close(socket.fd);
    socket.fd = -1;
    if (rc != 0)
        ELLOG_ERROR(failureText << errno);
    return rc == 0 ? 0 : -1;
}

int SocketClient::Close()
{
    bool wasOpen;
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        // Only a snapshot: the lock is dropped before closeSocket takes it again, because the
        // mutex is not recursive. closeSocket repeats the test, so two threads closing together do
        // not close twice.
        wasOpen = m_connection.fd >= 0 && !m_connection.closePending;
    }
    if (!wasOpen)
        return 0;
    // Cleared before the close, so a new Send or Receive fails its first check instead of starting
    // on a socket that is going away.
    m_connected.store(false);
    return closeSocket(m_connection, "Error when close socket, error code: ");
}

int SocketClient::CloseListen()
{
    return closeSocket(m_listener, "Error when close socket, error code: ");
}

// The caller must have acquired the socket, which keeps the copied descriptor valid after the lock
// is dropped. Holding the lock during the poll would block the very close that should end it.
SocketClient::Wait SocketClient::waitFor(Socket& socket, short events, int ms)
{
    int fd;
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        fd = socket.fd;
        if (socket.closePending)
            return Wait::Woken;
    }
    pollfd fds[2] = {{fd, events, 0}, {socket.wakeFd, POLLIN, 0}};
    for (;;) {
        // With no eventfd only the first entry is polled, and the second one's revents stays 0 for
        // the test below.
        const int n = ::poll(fds, socket.wakeFd >= 0 ? 2 : 1, ms);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Wait::Error;
        if (n == 0)
            return Wait::Timeout;
        // Tested before the socket itself, so a close or stop wins when data arrives at the same
        // moment.
        if (fds[1].revents != 0)
            return Wait::Woken;
        // Ready also covers an error or hang-up on the socket; the caller learns which from its
        // next system call.
        return Wait::Ready;
    }
}

int SocketClient::Connect(std::string host, unsigned int port)
{
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        // An idle earlier connection is replaced without a prior Close. One that a call still uses
        // is left alone, and the connect fails with EBUSY.
        if (m_connection.fd >= 0 && m_connection.users == 0 && !m_connection.closePending) {
            ::close(m_connection.fd);
            m_connection.fd = -1;
        }
        if (m_connection.fd >= 0) {
            ELLOG_ERROR("Error at socket create, error code: " << EBUSY);
            return -1;
        }
        m_connection.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (m_connection.fd < 0) {
            ELLOG_ERROR("Error at socket create, error code: " << errno);
            return -1;
        }
        // Counted as a user by hand, since acquire would lock the mutex again. From here a Close
        // on another thread shuts the socket down and leaves the closing to the Releaser, which
        // runs on every return below.
        ++m_connection.users;
    }
    m_connected.store(false);
    const int fd = m_connection.fd;
    struct Releaser
    {
        SocketClient* self;
        ~Releaser() { self->release(self->m_connection); }
    } releaser{this};

    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int gai = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (gai != 0 || found == nullptr) {
        ELLOG_ERROR("Error when gethostbyname " << host << " port " << port << " error code: " << gai);
        if (found)
            ::freeaddrinfo(found);
        return -1;
    }
    // Copied out because the result list is freed before the address is used. Only the first IPv4
    // address found is tried.
    sockaddr_in address {};
    std::memcpy(&address, found->ai_addr, sizeof(address));
    ::freeaddrinfo(found);
    // Only the low 16 bits count: 65616 becomes port 80.
    address.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));

    applyTimeout(fd);
    // Connect without blocking, so the time-out and Close can end the wait.
    setBlocking(fd, false);
    int err = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            // Writable means only that the attempt has ended, well or badly. SO_ERROR then tells
            // which, and leaves err at 0 on success.
            switch (waitFor(m_connection, POLLOUT, m_timeout.load())) {
            case Wait::Ready: {
                socklen_t len = sizeof(err);
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                    err = errno;
                break;
            }
            case Wait::Timeout: err = ETIMEDOUT; break;
            case Wait::Woken: err = ECANCELED; break;
            case Wait::Error: err = errno; break;
            }
        }
    }
    // Done on success and failure alike, before err is judged, so the socket goes back to blocking
    // either way.
    setBlocking(fd, true);
    if (err != 0) {
        ELLOG_ERROR("Error when connect to " << host << " port " << port << " error code: " << err);
        return -1;
    }
    m_connected.store(true);
    return 0;
}

void SocketClient::fail(int line)
{
    // The file is this one for every throw, so callers pass their own __LINE__ to tell the
    // failures apart.
    throw ELException(__FILE__, line);
}

int SocketClient::Send(const char* data, int length)
{
    if (!m_connected.load())
        fail(__LINE__);
    const int fd = acquire(m_connection);
    if (fd < 0)
        fail(__LINE__);
    int sent = 0;
    int err = 0;
    // The kernel may take only part of the data: of 1000 bytes, a first send of 600 leaves 400,
    // sent from data + 600. A length of 0 or less sends nothing and returns 0.
    while (sent < length) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; otherwise SIGPIPE would
        // by default end the process.
        const ssize_t n = ::send(fd, data + sent, static_cast<std::size_t>(length - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Reached when the socket is non-blocking or its send time-out ran out. A blocking
            // socket may thus stall for two limits, 10 s in send and 10 s here with the default,
            // before ETIMEDOUT.
            const Wait w = waitFor(m_connection, POLLOUT, m_timeout.load());
            if (w == Wait::Ready)
                continue;
            err = w == Wait::Timeout ? ETIMEDOUT : ECANCELED;
        } else {
            err = n < 0 ? errno : EPIPE;
        }
        break;
    }
    // Released before the error is handled, because fail throws and would leave the user count
    // raised.
    release(m_connection);
    if (err != 0) {
        ELLOG_ERROR("Error when send data, error code: " << err);
        m_connected.store(false);
        fail(__LINE__);
    }
    return sent;
}

int SocketClient::Receive(char* buffer, int capacity, bool acceptClose)
{
    if (!m_connected.load())
        fail(__LINE__);
    const int fd = acquire(m_connection);
    if (fd < 0)
        fail(__LINE__);
    // Stays -1 unless recv runs, so a time-out, wake or poll error takes the same failure path
    // below as a failed recv.
    ssize_t n = -1;
    int err = 0;
    switch (waitFor(m_connection, POLLIN, m_timeout.load())) {
    case Wait::Ready:
        do {
            n = ::recv(fd, buffer, static_cast<std::size_t>(capacity > 0 ? capacity : 0), 0);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            err = errno;
        break;
    case Wait::Timeout: err = ETIMEDOUT; break;
    case Wait::Woken: err = ECANCELED; break;
    case Wait::Error: err = errno; break;
    }
    release(m_connection);
    if (n == 0) {
        // The caller expected the end of the stream. m_connected stays true here; the failure
        // paths below clear it, though the descriptor remains open until Close or the next
        // Connect.
        if (acceptClose)
            return 0;
        ELLOG_ERROR("Connection has been gracefully closed!");
        m_connected.store(false);
        fail(__LINE__);
    }
    if (n < 0) {
        ELLOG_ERROR("Error when rec data, error code: " << err);
        m_connected.store(false);
        fail(__LINE__);
    }
    return static_cast<int>(n);
}

int SocketClient::RecvSome(char* buffer, int capacity)
{
    const int fd = acquire(m_connection);
    if (fd < 0)
        return -1;
    // No waitFor here, so a Close ends this call through the shutdown, and the kernel's receive
    // time-out bounds it.
    const ssize_t n = ::recv(fd, buffer, static_cast<std::size_t>(capacity > 0 ? capacity : 0), 0);
    release(m_connection);
    return static_cast<int>(n);
}

int SocketClient::WaitReadable()
{
    if (!m_connected.load())
        fail(__LINE__);
    const int fd = acquire(m_connection);
    if (fd < 0)
        fail(__LINE__);
    pollfd p {fd, POLLIN, 0};
    const int n = ::poll(&p, 1, 0);
    // Saved before release, which may close the socket and change errno.
    const int err = errno;
    release(m_connection);
    if (n < 0) {
        ELLOG_ERROR("Select error:" << err);
        return 0;
    }
    return n > 0 ? 1 : 0;
}

int SocketClient::BytesWaiting()
{
    const int fd = acquire(m_connection);
    if (fd < 0)
        return 0;
    int waiting = 0;
    // Zero alone does not tell silence from a closed peer. WaitReadable returning 1 followed by 0
    // here points to the peer's close or an error.
    if (::ioctl(fd, FIONREAD, &waiting) != 0)
        waiting = 0;
    release(m_connection);
    return waiting;
}

boost::signals2::connection SocketClient::ConnectReceived(const std::function<void(const std::string&)>& slot)
{
    return m_received.connect(slot);
}

int SocketClient::openListener()
{
    std::lock_guard<std::mutex> lock(m_socketMutex);
    // Lets Run go on with the socket that OpenListener bound earlier, instead of binding the port
    // twice.
    if (m_listener.fd >= 0)
        return m_listener.fd;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        ELLOG_ERROR("Error at socket create, error code: " << errno);
        return -1;
    }
    // Allows the port to be bound again while old connections on it are still in TIME_WAIT, as
    // after a quick restart.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_listenPort.load() & 0xFFFF));
    if (::inet_pton(AF_INET, m_bindAddress.c_str(), &address.sin_addr) != 1) {
        ::close(fd);
        ELLOG_ERROR("Bind failed, bad address: " << m_bindAddress);
        // inet_pton sets no errno for a malformed address, and OpenListener returns errno to its
        // caller.
        errno = EINVAL;
        return -1;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // Kept aside because logging and close may overwrite errno before OpenListener reads it.
        const int error = errno;
        ELLOG_ERROR("Bind failed, error code: " << error);
        ::close(fd);
        errno = error;
        return -1;
    }
    if (::listen(fd, LISTEN_BACKLOG) != 0) {
        const int error = errno;
        ELLOG_ERROR("listen failed, error code: " << error);
        ::close(fd);
        errno = error;
        return -1;
    }
    m_listener.fd = fd;
    return fd;
}

int SocketClient::OpenListener()
{
    // Zero means that no port was set. Passed to bind, it would make the system choose an
    // arbitrary one.
    if (m_listenPort.load() == 0)
        return EINVAL;
    return openListener() < 0 ? errno : 0;
}

void SocketClient::Run()
{
    if (m_listenPort.load() == 0) {
        ELLOG_ERROR("Listen port not set!");
        RequestStop(true);
        ELThread::Run();
        return;
    }
    ELLOG_DEBUG("Enter main loop");
    while (!StopRequested()) {
        if (openListener() < 0) {
            ELThread::Run();
            return;
        }
        // CloseListen came in between; the next round opens a new listener.
        if (acquire(m_listener) < 0)
            continue;
        ELLOG_INFO("Waiting for client to connect...");
        // No time limit: a client, a wake or a poll error ends this wait.
        const Wait w = waitFor(m_listener, POLLIN, -1);
        int client = -1;
        sockaddr_in peer {};
        if (w == Wait::Ready) {
            socklen_t len = sizeof(peer);
            client = ::accept4(m_listener.fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        }
        // Saved before release can change it; it holds the poll's error when the wait itself
        // failed.
        const int acceptErr = errno;
        release(m_listener);
        if (StopRequested() || w == Wait::Woken) {
            // A stop, or CloseListen: the loop test decides; a new listener follows.
            if (client >= 0)
                ::close(client);
            continue;
        }
        if (client < 0) {
            ELLOG_ERROR("accept failed, error code: " << acceptErr);
            ThreadSleep(ACCEPT_RETRY_MS);
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text));
        applyTimeout(client);
        {
            std::lock_guard<std::mutex> lock(m_socketMutex);
            m_connection.fd = client;
        }
        ELLOG_INFO("Client connected.");
        m_connected.store(true);
        // Runs the slots on this thread and returns when they are done, so the connection stays
        // open for them and the next client is accepted only afterwards.
        m_received(std::string(text));
        m_connected.store(false);
        Close();
    }
    ELLOG_DEBUG("Exit main loop");
    RequestStop(true);
    ELThread::Run();
}

void SocketClient::Stop()
{
    // Set before the wakes, so the woken loop finds the request and ends, and release leaves the
    // wakes standing.
    RequestStop(true);
    wake(m_listener);
    wake(m_connection);
    ELThread::Stop();
    Close();
    CloseListen();
    // Only after the thread has ended and both sockets are closed; earlier, a wait that had yet to
    // begin could miss the stop. Left set, they would end the next Connect's wait at once.
    clearWake(m_listener);
    clearWake(m_connection);
}
