#pragma once
// An SMTP server of the tests' own on a free 127.0.0.1 port: it answers each
// command from a script of canned replies (each reply a list of segments,
// one write each), takes STARTTLS with the given certificate, and records
// every byte it receives, in clear and inside TLS, so a test can tell what
// left the client and how. Connections are served one after another on the
// server's own thread; each read waits at most 10 s.
//
//   TestSupport::SmtpScript script;
//   script.certificate = peers.pki("server.crt");
//   script.key = peers.pki("server.key");
//   TestSupport::CannedSmtpServer server(script);
//   ... mail to 127.0.0.1:server.port() ...
//   server.waitSessions(1);
//   EXPECT_EQ(server.sessions()[0].user, "crash");
//
// Main thread, apart from the server's own.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

struct SmtpScript
{
    std::vector<std::string> greeting {"220 canned.test ESMTP\r\n"};
    std::vector<std::string> ehlo {"250-canned.test\r\n250-SIZE 1000000\r\n", "250-STARTTLS\r\n250 AUTH LOGIN PLAIN\r\n"};
    std::vector<std::string> ehloAfterTls {"250-canned.test\r\n250 AUTH LOGIN PLAIN\r\n"};
    std::vector<std::string> helo {"250 canned.test\r\n"};
    // For STARTTLS; without a certificate STARTTLS is refused with 454.
    std::string certificate;
    std::string key;
    std::vector<std::string> startTls {"220 2.0.0 Ready to start TLS\r\n"};
    // The replies to AUTH LOGIN, to the user name and to the password.
    std::vector<std::string> loginReplies {"334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n", "235 2.7.0 Accepted\r\n"};
    std::vector<std::string> plainReply {"235 2.7.0 Accepted\r\n"};
    std::vector<std::string> mailFrom {"250 2.1.0 OK\r\n"};
    std::vector<std::string> rcptTo {"250 2.1.5 OK\r\n"};
    std::vector<std::string> data {"354 End data with <CR><LF>.<CR><LF>\r\n"};
    std::vector<std::string> dataEnd {"250 2.0.0 OK queued\r\n"};
    std::vector<std::string> quit {"221 2.0.0 Bye\r\n"};
    // Accepts and never answers.
    bool silent = false;
    // The first sessions answer a mail's data with "451 4.3.0 Try another server".
    std::size_t failSessions = 0;
};

struct SmtpSession
{
    std::string clear;   // every byte received before TLS
    std::string secure;  // every byte received inside TLS
    std::vector<std::string> commands;  // each command line without its CRLF (AUTH answers included)
    bool tls = false;
    bool sawAuth = false;  // an AUTH command came, in clear or not
    std::string user;      // decoded from AUTH LOGIN or PLAIN
    std::string password;
    std::vector<std::string> messages;  // each mail's data, without the final CRLF "." CRLF
};

class CannedSmtpServer
{
public:
    explicit CannedSmtpServer(SmtpScript script);
    // Ends a session that is still running.
    ~CannedSmtpServer();
    CannedSmtpServer(const CannedSmtpServer&) = delete;
    CannedSmtpServer& operator=(const CannedSmtpServer&) = delete;

    int port() const { return m_port; }
    // The sessions so far, a running one last.
    std::vector<SmtpSession> sessions() const;
    // Until `count` sessions have ended; false after timeoutMs.
    bool waitSessions(std::size_t count, int timeoutMs = 30000) const;

private:
    void run();
    void serve(int fd);

    const SmtpScript m_script;
    int m_listener = -1;
    int m_port = 0;
    int m_wakeFd = -1;
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_client {-1};
    mutable std::mutex m_mutex;
    std::vector<SmtpSession> m_sessions;  // guarded by m_mutex
    std::size_t m_ended = 0;              // guarded by m_mutex
    std::thread m_thread;
};

} // namespace TestSupport
