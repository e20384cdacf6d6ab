/*
 * Gives a connected socket reads and writes with deadlines, first in clear and, after acceptTls or
 * connectTls, through TLS on the same descriptor. Incoming bytes collect in m_unread: readMore
 * appends a chunk, and the readers cut their result off its front, so surplus bytes wait for the
 * next call. Blocking happens in waitFor, which also notices cancellation. A non-null m_ssl is
 * what switches reading and writing to TLS, so the clear exchange must be fully consumed before
 * the handshake. Failed reads, writes and handshakes leave their reason in m_error.
 */
#include "XmppSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace TestSupport {

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices this long, so a cancellation ends them soon.
constexpr int SLICE_MS = 20;

// Stops at 0 because poll takes a negative time-out as waiting forever.
int Remaining(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point Deadline(int timeoutMs) { return Clock::now() + std::chrono::milliseconds(timeoutMs); }

std::string OpenSslError()
{
    const unsigned long code = ERR_get_error();
    // Drops the rest of this thread's error queue; a stale entry would mislead SSL_get_error on a
    // later call.
    ERR_clear_error();
    if (code == 0)
        return "TLS failure";
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE on a
// closed peer: the signal is held back for this thread while it writes and
// dropped if it came.
class NoSigpipe
{
public:
    NoSigpipe()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was already pending is not from our write, so the destructor must leave
        // it.
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~NoSigpipe()
    {
        // Takes the signal off without waiting. This has to come before the old mask returns, or
        // the signal would be delivered at that moment.
        if (!m_wasPending) {
            const timespec zero{0, 0};
            sigtimedwait(&m_pipe, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    NoSigpipe(const NoSigpipe&) = delete;
    NoSigpipe& operator=(const NoSigpipe&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending = false;
};

// Where a start tag "<name" begins in text at or after from: the name must
// end there (a space, ">" or "/" follows).
std::size_t FindStartTag(const std::string& text, const std::string& name, std::size_t from)
{
    // For the name iq in "<iqx><iq>", the match at 0 is followed by x and passed over; the one at
    // 5 is returned.
    const std::string open = "<" + name;
    for (std::size_t at = text.find(open, from); at != std::string::npos; at = text.find(open, at + 1)) {
        const std::size_t after = at + open.size();
        if (after >= text.size())
            return std::string::npos;  // not known yet
        const char c = text[after];
        if (c == ' ' || c == '>' || c == '/' || c == '\t' || c == '\r' || c == '\n')
            return at;
    }
    return std::string::npos;
}

} // namespace

// Non-blocking mode makes reads, writes and the handshake return at once, so that waiting is left
// to waitFor. An owning object closes the descriptor; otherwise the caller does.
XmppSocket::XmppSocket(int fd, bool owning, std::function<bool()> cancelled)
    : m_fd(fd), m_owning(owning), m_cancelled(std::move(cancelled))
{
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    // Split writes must leave as they are written.
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

XmppSocket::~XmppSocket()
{
    // The close notice is written to the socket, so the descriptor is closed last. After reset or
    // a failed handshake m_ssl is null and no notice goes out.
    if (m_ssl != nullptr) {
        NoSigpipe guard;
        SSL_shutdown(m_ssl);  // close_notify, once, without waiting for the peer's
        SSL_free(m_ssl);
    }
    if (m_context != nullptr)
        SSL_CTX_free(m_context);
    if (m_owning && m_fd >= 0)
        ::close(m_fd);
}

// Waits in slices: 50 ms becomes about 20, 20 and 10, with cancellation checked before each. A
// time-out of 0 still polls once, so data that is ready gets through on an expired deadline. An
// error or hang-up also counts as ready, and the caller's next read or write reports it.
bool XmppSocket::waitFor(short events, int timeoutMs)
{
    const auto deadline = Deadline(timeoutMs);
    while (true) {
        if (m_cancelled && m_cancelled()) {
            m_error = "cancelled";
            return false;
        }
        pollfd p{m_fd, events, 0};
        const int n = ::poll(&p, 1, std::min(SLICE_MS, Remaining(deadline)));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR) {
            m_error = "poll failed";
            return false;
        }
        if (Remaining(deadline) == 0) {
            m_error = "time-out";
            return false;
        }
    }
}

// Appends one chunk of at most 16384 bytes and returns, so callers loop until they have enough.
// The hook sees the same bytes, with a flag that tells whether they came through TLS.
bool XmppSocket::readMore(int timeoutMs)
{
    const auto deadline = Deadline(timeoutMs);
    char buffer[16384];
    while (true) {
        if (m_ssl == nullptr) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (got > 0) {
                const std::string bytes(buffer, static_cast<std::size_t>(got));
                m_unread += bytes;
                if (m_hook)
                    m_hook(bytes, false);
                return true;
            }
            if (got == 0) {
                m_error = "closed";
                return false;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                m_error = "read failed";
                return false;
            }
            if (!waitFor(POLLIN, Remaining(deadline)))
                return false;
            continue;
        }
        // Tried before any poll, because OpenSSL may already hold decrypted bytes that the socket
        // no longer shows.
        const int got = SSL_read(m_ssl, buffer, sizeof(buffer));
        if (got > 0) {
            const std::string bytes(buffer, static_cast<std::size_t>(got));
            m_unread += bytes;
            if (m_hook)
                m_hook(bytes, true);
            return true;
        }
        const int reason = SSL_get_error(m_ssl, got);
        if (reason == SSL_ERROR_ZERO_RETURN) {
            m_error = "closed";
            return false;
        }
        if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) {
            // A failed system call under TLS counts as closed, which readToEnd accepts as the end.
            m_error = reason == SSL_ERROR_SYSCALL ? std::string("closed") : OpenSslError();
            return false;
        }
        if (!waitFor(reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, Remaining(deadline)))
            return false;
    }
}

std::string XmppSocket::take(std::size_t n)
{
    std::string out = m_unread.substr(0, n);
    m_unread.erase(0, n);
    return out;
}

// Returns the text up to and including the pattern. On failure the result is empty and the bytes
// stay in m_unread. With a pattern of 5 and 10 bytes searched, the next search starts at 6, so a
// pattern split across two reads is found.
std::string XmppSocket::readUntil(const std::string& pattern, int timeoutMs)
{
    const auto deadline = Deadline(timeoutMs);
    std::size_t from = 0;
    while (true) {
        const std::size_t at = m_unread.find(pattern, from);
        if (at != std::string::npos)
            return take(at + pattern.size());
        // Only the new bytes and a pattern's length before them need a look.
        from = m_unread.size() >= pattern.size() ? m_unread.size() - pattern.size() + 1 : 0;
        if (!readMore(Remaining(deadline)))
            return std::string();
    }
}

// Takes tag names separated by | and returns the bytes through the end of the first such element,
// including whatever stood before it. The element ends at the first end tag of its name, so it
// must not contain another of the same name.
std::string XmppSocket::readElement(const std::string& names, int timeoutMs)
{
    std::vector<std::string> alternatives;
    for (std::size_t from = 0;;) {
        const std::size_t bar = names.find('|', from);
        // For the last name bar is npos, and substr cuts the huge length to what is left.
        alternatives.push_back(names.substr(from, bar - from));
        if (bar == std::string::npos)
            break;
        from = bar + 1;
    }
    const auto deadline = Deadline(timeoutMs);
    while (true) {
        // The earliest start tag of any of the names.
        std::size_t start = std::string::npos;
        std::string name;
        for (const std::string& candidate : alternatives) {
            const std::size_t at = FindStartTag(m_unread, candidate, 0);
            // A name that was not found gives npos, the largest value, and so cannot win.
            if (at < start) {
                start = at;
                name = candidate;
            }
        }
        if (start != std::string::npos) {
            const std::size_t close = m_unread.find('>', start);
            if (close != std::string::npos) {
                // The stream header is complete at its own ">", as its end tag comes when the
                // stream closes; a self-closing tag has no end tag.
                if (name == "stream:stream" || m_unread[close - 1] == '/')
                    return take(close + 1);
                const std::string endTag = "</" + name + ">";
                const std::size_t end = m_unread.find(endTag, close);
                if (end != std::string::npos)
                    return take(end + endTag.size());
            }
        }
        if (!readMore(Remaining(deadline)))
            return std::string();
    }
}

// Reads until readMore fails, then hands over what came, also when the result is false. True means
// the peer closed, not a time-out or cancellation.
bool XmppSocket::readToEnd(std::string& out, int timeoutMs)
{
    const auto deadline = Deadline(timeoutMs);
    while (readMore(Remaining(deadline))) {
    }
    out += take(m_unread.size());
    return m_error == "closed";
}

// Sends in parts under one deadline: if 60000 of 100000 bytes are taken, the next send starts at
// 60000. After a failure part of the bytes may already be out.
bool XmppSocket::write(const std::string& bytes, int timeoutMs)
{
    const auto deadline = Deadline(timeoutMs);
    NoSigpipe guard;
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (m_ssl == nullptr) {
            const ssize_t sent = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent > 0) {
                done += static_cast<std::size_t>(sent);
                continue;
            }
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                m_error = "write failed";
                return false;
            }
            if (!waitFor(POLLOUT, Remaining(deadline)))
                return false;
            continue;
        }
        // OpenSSL wants an unfinished write repeated with the same arguments; done moves on
        // success alone, so the retry matches.
        const int sent = SSL_write(m_ssl, bytes.data() + done, static_cast<int>(bytes.size() - done));
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        const int reason = SSL_get_error(m_ssl, sent);
        if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) {
            m_error = OpenSslError();
            return false;
        }
        if (!waitFor(reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, Remaining(deadline)))
            return false;
    }
    return true;
}

bool XmppSocket::handshake(int timeoutMs, bool server)
{
    // Clear bytes read past the request would be the start of the
    // handshake, which OpenSSL reads from the socket itself.
    if (!m_unread.empty()) {
        m_error = "clear bytes after the STARTTLS request";
        return false;
    }
    SSL_set_fd(m_ssl, m_fd);
    // A long write is taken in parts, so a stalled reader cannot hold it forever.
    SSL_set_mode(m_ssl, SSL_MODE_ENABLE_PARTIAL_WRITE);
    const auto deadline = Deadline(timeoutMs);
    NoSigpipe guard;
    while (true) {
        const int result = server ? SSL_accept(m_ssl) : SSL_connect(m_ssl);
        if (result == 1)
            return true;
        const int reason = SSL_get_error(m_ssl, result);
        if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) {
            m_error = OpenSslError();
            // Without m_ssl the destructor sends no close notice for a session that was never set
            // up.
            SSL_free(m_ssl);
            m_ssl = nullptr;
            return false;
        }
        if (!waitFor(reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, Remaining(deadline))) {
            SSL_free(m_ssl);
            m_ssl = nullptr;
            return false;
        }
    }
}

bool XmppSocket::acceptTls(const std::string& certificateFile, const std::string& keyFile, int timeoutMs)
{
    if (m_ssl != nullptr)
        return false;
    m_context = SSL_CTX_new(TLS_server_method());
    // The certificate goes first, so that loading the key also checks that the two belong
    // together.
    if (SSL_CTX_use_certificate_chain_file(m_context, certificateFile.c_str()) != 1
        || SSL_CTX_use_PrivateKey_file(m_context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        m_error = OpenSslError();
        return false;
    }
    m_ssl = SSL_new(m_context);
    return handshake(timeoutMs, true);
}

// The handshake fails unless the server's chain leads to a CA in caFile and its certificate names
// the host.
bool XmppSocket::connectTls(const std::string& caFile, const std::string& host, int timeoutMs)
{
    if (m_ssl != nullptr)
        return false;
    m_context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    if (SSL_CTX_load_verify_locations(m_context, caFile.c_str(), nullptr) != 1) {
        m_error = OpenSslError();
        return false;
    }
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
    m_ssl = SSL_new(m_context);
    // Tells the server which name is wanted; the check of the certificate against it is set up on
    // the next line.
    SSL_set_tlsext_host_name(m_ssl, host.c_str());
    SSL_set1_host(m_ssl, host.c_str());
    return handshake(timeoutMs, false);
}

void XmppSocket::reset()
{
    // Lingering for zero seconds makes the final close send a reset and drop unsent data.
    const linger now{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &now, sizeof(now));
    if (m_ssl != nullptr) {
        // Freed without SSL_shutdown, so no close notice precedes the reset.
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_owning) {
        ::close(m_fd);
        // Keeps the destructor from closing the number again.
        m_fd = -1;
        return;
    }
    // Not ours to close: /dev/null takes the number, so the owner's close
    // later cannot hit a descriptor opened meanwhile, and the socket's last
    // reference goes here, with the reset.
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(null, m_fd);
    ::close(null);
}

} // namespace TestSupport
