#pragma once
// A TLS server of the tests' own on a free 127.0.0.1 port, over OpenSSL: it
// accepts one connection, completes the handshake with the given certificate
// and runs the script on the session on its own thread. Header-only.
//
//   TestSupport::TlsTestServer server(peers.pki("server.crt"), peers.pki("server.key"),
//                                     [](SSL* ssl, int) { SSL_write(ssl, "hi", 2); });

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include "TestSupport.h"

namespace TestSupport {

class TlsTestServer
{
public:
    using Script = std::function<void(SSL* ssl, int fd)>;

    // maxVersion: e.g. TLS1_2_VERSION; 0 for the library's highest.
    TlsTestServer(const std::string& certificate, const std::string& key, Script script, int maxVersion = 0)
        : m_script(std::move(script))
    {
        m_context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(m_context, certificate.c_str());
        SSL_CTX_use_PrivateKey_file(m_context, key.c_str(), SSL_FILETYPE_PEM);
        if (maxVersion != 0)
            SSL_CTX_set_max_proto_version(m_context, maxVersion);
        m_listener = ListenLoopback(4, &m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~TlsTestServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
        SSL_CTX_free(m_context);
    }
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    int port() const { return m_port; }
    // For settings made before the client connects (cipher suites).
    SSL_CTX* context() const { return m_context; }
    bool handshakeDone() const { return m_handshakeDone; }
    bool finished() const { return m_finished; }
    // For scripts: whether the test is ending.
    bool stopping() const { return m_stop; }

private:
    void run()
    {
        // OpenSSL writes to the socket with write(): a client that has gone
        // would raise SIGPIPE, which this thread takes as EPIPE instead.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        pollfd p {m_listener, POLLIN, 0};
        while (!m_stop && ::poll(&p, 1, 50) == 0) {
        }
        if (m_stop) {
            m_finished = true;
            return;
        }
        const int fd = ::accept(m_listener, nullptr, nullptr);
        SSL* ssl = SSL_new(m_context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            m_handshakeDone = true;
            m_script(ssl, fd);
        }
        SSL_free(ssl);
        ::close(fd);
        m_finished = true;
    }

    Script m_script;
    SSL_CTX* m_context = nullptr;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_handshakeDone {false};
    std::atomic<bool> m_finished {false};
    std::thread m_thread;
};

} // namespace TestSupport
