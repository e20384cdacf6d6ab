#pragma once
// The byte pipe under the tests' own XMPP client and scripted XMPP server: a
// connected socket that can switch to TLS (OpenSSL on the same fd), with
// blocking reads and writes bounded by a time-out, and reads up to a pattern
// or a whole element. Every byte read passes the received hook (decrypted
// after the switch), so a server can keep a record of what its client sent.
// One thread at a time.

#include <functional>
#include <string>

#include <openssl/ssl.h>

namespace TestSupport {

class XmppSocket
{
public:
    // Takes the connected fd and makes it non-blocking; owning: closed with
    // this object. Cancelled, when given, is asked between waits and ends
    // any call early, as a failure.
    XmppSocket(int fd, bool owning, std::function<bool()> cancelled = {});
    ~XmppSocket();
    XmppSocket(const XmppSocket&) = delete;
    XmppSocket& operator=(const XmppSocket&) = delete;

    void setReceivedHook(std::function<void(const std::string& bytes, bool tls)> hook) { m_hook = std::move(hook); }

    // The unread input up to and including the first `pattern`, consumed;
    // empty (and the input kept) at close, error or time-out.
    std::string readUntil(const std::string& pattern, int timeoutMs);
    // The unread input up to the end of the first element of one of the
    // qualified names, split by "|" ("iq", "success|failure",
    // "stream:features"): "<name …/>" or "<name …>…</name>" (no nesting of
    // the same name; no ">" inside attribute values). For "stream:stream",
    // its start tag. Empty at close, error or time-out.
    std::string readElement(const std::string& names, int timeoutMs);
    // Reads until the peer closes: what came (with any unread input); false
    // if the time-out came first.
    bool readToEnd(std::string& out, int timeoutMs);
    // Input read but not consumed yet.
    const std::string& unread() const { return m_unread; }

    bool write(const std::string& bytes, int timeoutMs);

    // The TLS handshake as the server, with the certificate chain and key files.
    bool acceptTls(const std::string& certificateFile, const std::string& keyFile, int timeoutMs);
    // The TLS handshake as a client verifying the server against the CA
    // file and the host name (TLS 1.2 or later).
    bool connectTls(const std::string& caFile, const std::string& host, int timeoutMs);
    bool tls() const { return m_ssl != nullptr; }
    // The last failure in words (OpenSSL's reason, "time-out", "closed").
    const std::string& error() const { return m_error; }

    // Closes with a reset (SO_LINGER 0), so the peer's next read fails.
    void reset();
    int fd() const { return m_fd; }

private:
    bool readMore(int timeoutMs);
    bool handshake(int timeoutMs, bool server);
    bool waitFor(short events, int timeoutMs);
    std::string take(std::size_t n);

    int m_fd;
    bool m_owning;
    std::function<bool()> m_cancelled;
    std::function<void(const std::string&, bool)> m_hook;
    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    std::string m_unread;
    std::string m_error;
};

} // namespace TestSupport
