#pragma once
// A TLS client session over a SocketClient that is already connected (for
// STARTTLS after a plain exchange, or from the first byte): TLS 1.2 or later,
// the server's certificate verified against the system's trust store plus a
// CA file (by default the "tls_ca_file" setting), and issued for the host
// name or the address it is asked for. Any failure fails the session for
// good: no byte is read or written in clear once it is made. Every wait is
// the socket's: its time-out bounds each send and receive, and its Close from
// another thread ends a blocked call at once.
//
//   TlsClient tls(socket);
//   if (!tls.Handshake("mail.example.test")) log(tls.Error());
//   tls.Write(line.data(), line.size());
//
// One thread at a time; the socket must outlive the session. No secret of
// the session is ever logged.

#include <cstddef>
#include <memory>
#include <string>

class SocketClient;

class TlsClient final
{
public:
    // The CA file of the "tls_ca_file" setting, beside the system store.
    explicit TlsClient(SocketClient& socket);
    // caFile: an extra PEM file of trusted CAs; empty for the system store only.
    TlsClient(SocketClient& socket, const std::string& caFile);
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // Runs the handshake and checks the certificate for `host` (a name or a
    // dotted address); false with Error() set on any failure. Once only.
    bool Handshake(const std::string& host);
    // Encrypts and sends every byte; false (the session failed) otherwise.
    bool Write(const char* data, std::size_t length);
    // Up to capacity decrypted bytes: the count, 0 once the server ended the
    // session with its close notice, -1 on any failure (a time-out, a closed
    // socket, a connection cut without the notice).
    int Read(char* buffer, int capacity);
    // Sends the close notice, best effort; the socket stays the caller's.
    void Shutdown();

    bool Established() const;
    // The first failure, for the log: e.g. "certificate of localhost refused:
    // hostname mismatch". Empty while nothing failed.
    const std::string& Error() const { return m_error; }
    // After the handshake: e.g. "TLSv1.3".
    std::string Protocol() const;

private:
    struct Session;

    bool fail(const std::string& text);
    bool flushOutput();
    bool fillInput();
    // Drives one operation (SSL_do_handshake, SSL_read, SSL_write) until it
    // completes; its result, or <= 0 with the session failed.
    template <typename Operation>
    int drive(Operation operation, bool* closed);

    SocketClient& m_socket;
    std::unique_ptr<Session> d;
    std::string m_host;
    std::string m_error;
    bool m_established = false;
    bool m_failed = false;
};
