/*
 * Runs scripted mail sessions one at a time on a thread that the constructor starts and the
 * destructor joins. run() polls the listener together with an eventfd and hands each accepted
 * socket to serve(), which picks a reply by the first word of each command line. CannedIo hides
 * whether bytes pass through the plain socket or through SSL, and adds what it reads to the
 * session's record. The records and the count of ended sessions are shared with the test under
 * m_mutex; the stop flag and the current socket are atomics, through which the destructor cuts a
 * blocked read short.
 */
#include "CannedSmtpServer.h"

#include <cerrno>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include "TestSupport.h"

namespace TestSupport {

namespace {

constexpr int SESSION_READ_TIMEOUT_S = 10;

// EVP_DecodeBlock counts padding as zero bytes, so one byte is cut for each '=' at the end: "YWI="
// gives n = 3 and is resized to 2, "ab". Text that does not decode, or whose length is no multiple
// of 4, gives an empty string.
std::string DecodeBase64(const std::string& text)
{
    if (text.empty() || text.size() % 4 != 0)
        return std::string();
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return std::string();
    std::size_t length = static_cast<std::size_t>(n);
    if (text.size() >= 1 && text[text.size() - 1] == '=')
        --length;
    if (text.size() >= 2 && text[text.size() - 2] == '=')
        --length;
    out.resize(length);
    return out;
}

std::string UpperWord(const std::string& line)
{
    std::string word = line.substr(0, line.find(' '));
    for (char& c : word)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return word;
}

// The connection's two forms: plain, then TLS after STARTTLS.
struct CannedIo
{
    int fd = -1;
    SSL* ssl = nullptr;
    SmtpSession* session = nullptr;
    std::mutex* mutex = nullptr;
    // Bytes read but not yet consumed: one read may bring several lines or part of one, so line()
    // and data() take their share and leave the rest.
    std::string buffer;

    bool fill()
    {
        char chunk[4096];
        const int n = ssl ? SSL_read(ssl, chunk, sizeof(chunk))
                          : static_cast<int>(::recv(fd, chunk, sizeof(chunk), 0));
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        // Taken after the read, so a test can copy the sessions while this thread waits for bytes.
        std::lock_guard<std::mutex> lock(*mutex);
        (ssl ? session->secure : session->clear).append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    bool line(std::string& out)
    {
        for (;;) {
            const std::size_t end = buffer.find("\r\n");
            if (end != std::string::npos) {
                out = buffer.substr(0, end);
                buffer.erase(0, end + 2);
                return true;
            }
            if (!fill())
                return false;
        }
    }
    bool data(std::string& out)
    {
        for (;;) {
            // The end mark follows a line end; the data may be empty.
            const std::string withLead = "\r\n" + buffer;
            // The added CRLF shifts positions by two, so end counts the last line's own CRLF into
            // the message. For "Hi\r\n.\r\n" end is 4: the message is "Hi\r\n" and 4 + 3 = 7 bytes
            // go, the mark included. For ".\r\n" end is 0 and the message is empty.
            const std::size_t end = withLead.find("\r\n.\r\n");
            if (end != std::string::npos) {
                out = buffer.substr(0, end);
                buffer.erase(0, end + 3);
                return true;
            }
            if (!fill())
                return false;
        }
    }
    bool write(const std::vector<std::string>& segments)
    {
        for (const std::string& segment : segments) {
            const int n = ssl ? SSL_write(ssl, segment.data(), static_cast<int>(segment.size()))
                              : static_cast<int>(::send(fd, segment.data(), segment.size(), MSG_NOSIGNAL));
            if (n != static_cast<int>(segment.size()))
                return false;
        }
        return true;
    }
};

} // namespace

CannedSmtpServer::CannedSmtpServer(SmtpScript script) : m_script(std::move(script))
{
    // Listener and eventfd must exist before the thread starts, as run() polls both at once.
    m_listener = ListenLoopback(8, &m_port);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { run(); });
}

CannedSmtpServer::~CannedSmtpServer()
{
    // The flag is set before m_client is read, while run() stores m_client before it checks the
    // flag, so a socket accepted just now is either seen here or not served. The eventfd ends a
    // waiting poll, the shutdown a waiting read. The descriptors are closed only after the join,
    // as the thread uses them until then.
    m_stop = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof(one));
    const int client = m_client.load();
    if (client >= 0)
        ::shutdown(client, SHUT_RDWR);
    m_thread.join();
    ::close(m_listener);
    ::close(m_wakeFd);
}

std::vector<SmtpSession> CannedSmtpServer::sessions() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sessions;
}

bool CannedSmtpServer::waitSessions(std::size_t count, int timeoutMs) const
{
    return PollUntil(
        [&] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_ended >= count;
        },
        timeoutMs);
}

void CannedSmtpServer::run()
{
    // OpenSSL writes to the socket with write(): a client that has gone
    // would raise SIGPIPE, which this thread takes as EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!m_stop) {
        pollfd waits[2] = {{m_listener, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        if (m_stop || waits[1].revents != 0)
            return;
        // After EINTR both revents still hold their initial 0, so the loop comes through here and
        // polls again.
        if (waits[0].revents == 0)
            continue;
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        timeval timeout {SESSION_READ_TIMEOUT_S, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        m_client = fd;
        if (!m_stop)
            serve(fd);
        m_client = -1;
        ::close(fd);
        // Counted after serve() has returned and the socket is closed, so waitSessions() finds the
        // session's record complete.
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_ended;
    }
}

void CannedSmtpServer::serve(int fd)
{
    std::size_t index = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        index = m_sessions.size();
        m_sessions.emplace_back();
    }
    CannedIo io;
    io.fd = fd;
    // The pointer holds for the whole session: the vector grows only at the start of serve(), and
    // one session runs at a time.
    io.mutex = &m_mutex;
    // The io records into the shared session; commands are added under the lock too.
    io.session = &m_sessions[index];
    auto command = [&](const std::string& line, bool auth) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sessions[index].commands.push_back(line);
        if (auth)
            m_sessions[index].sawAuth = true;
    };
    auto record = [&](auto change) {
        std::lock_guard<std::mutex> lock(m_mutex);
        change(m_sessions[index]);
    };
    SSL_CTX* context = nullptr;
    // Frees the SSL objects on every return below; the socket stays open for run() to close.
    struct Cleanup
    {
        CannedIo& io;
        SSL_CTX*& context;
        ~Cleanup()
        {
            if (io.ssl)
                SSL_free(io.ssl);
            SSL_CTX_free(context);
        }
    } cleanup {io, context};

    if (m_script.silent) {
        char sink[256];
        while (!m_stop && ::recv(fd, sink, sizeof(sink), 0) > 0) {
        }
        return;
    }
    if (!io.write(m_script.greeting))
        return;
    std::string line;
    while (!m_stop && io.line(line)) {
        const std::string verb = UpperWord(line);
        command(line, verb == "AUTH");
        bool ok = true;
        if (verb == "EHLO") {
            ok = io.write(io.ssl ? m_script.ehloAfterTls : m_script.ehlo);
        } else if (verb == "HELO") {
            ok = io.write(m_script.helo);
        } else if (verb == "STARTTLS" && !io.ssl && !m_script.certificate.empty()) {
            if (!io.write(m_script.startTls))
                return;
            // A scripted refusal leaves the session in clear text, and the next command is read as
            // usual.
            if (m_script.startTls.empty() || m_script.startTls.front().compare(0, 3, "220") != 0)
                continue;
            context = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_chain_file(context, m_script.certificate.c_str());
            SSL_CTX_use_PrivateKey_file(context, m_script.key.c_str(), SSL_FILETYPE_PEM);
            io.ssl = SSL_new(context);
            SSL_set_fd(io.ssl, fd);
            if (SSL_accept(io.ssl) != 1)
                return;
            // Drops clear bytes the client sent behind STARTTLS, which would otherwise be read as
            // commands that came inside TLS. The session's clear record keeps them.
            io.buffer.clear();
            record([](SmtpSession& s) { s.tls = true; });
        } else if (verb == "STARTTLS") {
            ok = io.write({"454 4.7.0 TLS not available\r\n"});
        } else if (verb == "AUTH" && UpperWord(line.substr(5)) == "LOGIN") {
            std::string user;
            std::string password;
            // The script needs all three entries. A first or second reply that does not start with
            // 334 ends the exchange early, and the next line is read as a command again.
            const std::string& first = m_script.loginReplies.at(0);
            const std::string& second = m_script.loginReplies.at(1);
            if (!io.write({first}))
                return;
            if (first.compare(0, 3, "334") != 0)
                continue;
            if (!io.line(user))
                return;
            command(user, false);
            if (!io.write({second}))
                return;
            if (second.compare(0, 3, "334") != 0)
                continue;
            if (!io.line(password))
                return;
            command(password, false);
            record([&](SmtpSession& s) {
                s.user = DecodeBase64(user);
                s.password = DecodeBase64(password);
            });
            ok = io.write({m_script.loginReplies.at(2)});
        } else if (verb == "AUTH" && UpperWord(line.substr(5)) == "PLAIN") {
            // 11 is the length of "AUTH PLAIN ". The decoded text is an identity, the user and the
            // password, split by NULs: "AHUAcA==" has them at 0 and 2, which gives user "u" and
            // password "p". With fewer than two NULs nothing is recorded, but the reply is still
            // sent.
            const std::string decoded = DecodeBase64(line.size() > 11 ? line.substr(11) : std::string());
            const std::size_t first = decoded.find('\0');
            const std::size_t second = first == std::string::npos ? first : decoded.find('\0', first + 1);
            if (second != std::string::npos)
                record([&](SmtpSession& s) {
                    s.user = decoded.substr(first + 1, second - first - 1);
                    s.password = decoded.substr(second + 1);
                });
            ok = io.write(m_script.plainReply);
        } else if (verb == "MAIL") {
            ok = io.write(m_script.mailFrom);
        } else if (verb == "RCPT") {
            ok = io.write(m_script.rcptTo);
        } else if (verb == "DATA") {
            if (!io.write(m_script.data))
                return;
            if (m_script.data.empty() || m_script.data.front().compare(0, 3, "354") != 0)
                continue;
            std::string message;
            if (!io.data(message))
                return;
            record([&](SmtpSession& s) { s.messages.push_back(message); });
            // With failSessions = 1, session 0 gets the 451 and session 1 the scripted reply; the
            // mail is recorded in both.
            ok = io.write(index < m_script.failSessions ? std::vector<std::string> {"451 4.3.0 Try another server\r\n"}
                                                        : m_script.dataEnd);
        } else if (verb == "QUIT") {
            io.write(m_script.quit);
            return;
        } else {
            ok = io.write({"502 5.5.2 Command not recognized\r\n"});
        }
        if (!ok)
            return;
    }
}

} // namespace TestSupport
