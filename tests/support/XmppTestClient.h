#pragma once
// A tiny blocking XMPP client of the tests' own (a socket, OpenSSL after
// STARTTLS), for checking the peers and making accounts in band; not the
// product's stack. Every call waits at most the time-out given at
// construction; a failed step returns empty or false and leaves the reason
// in error(). One thread at a time.
//
//   TestSupport::XmppTestClient client(peers.ejabberd().c2sPort);
//   client.openStream("example.test");
//   const std::string features = client.startTls(peers.pki("ca.crt"), "example.test");
//   bool digest = features.find("<mechanism>DIGEST-MD5</mechanism>") != std::string::npos;

#include <memory>
#include <string>

#include "XmppSocket.h"

namespace TestSupport {

class XmppTestClient
{
public:
    // Connects to 127.0.0.1:port.
    explicit XmppTestClient(int port, int timeoutMs = 10000);
    ~XmppTestClient();
    XmppTestClient(const XmppTestClient&) = delete;
    XmppTestClient& operator=(const XmppTestClient&) = delete;

    bool connected() const { return m_socket != nullptr; }
    bool send(const std::string& bytes);
    // As XmppSocket: what came up to the pattern, or up to the element's end.
    std::string readUntil(const std::string& pattern);
    std::string readElement(const std::string& name);

    // Opens the stream to the domain: the server's features element, empty if none came.
    std::string openStream(const std::string& domain);
    // The TLS handshake now (a direct-TLS port, or after "<proceed/>"),
    // verifying the server against the CA file for the domain.
    bool tlsHandshake(const std::string& caFile, const std::string& domain);
    // STARTTLS, the handshake (the server verified for the domain of the
    // stream) and the stream opened again: the new features.
    std::string startTls(const std::string& caFile, const std::string& domain);
    // SASL PLAIN: the server's answer ("<success…" or "<failure…").
    std::string authenticatePlain(const std::string& user, const std::string& password);
    // After authentication: the stream opened again, then a bind of the
    // resource: the bind's iq result or error.
    std::string bind(const std::string& resource);
    // In-band registration (jabber:iq:register); true on a result.
    bool registerAccount(const std::string& user, const std::string& password);

    bool tls() const { return m_socket && m_socket->tls(); }
    std::string error() const;

private:
    std::unique_ptr<XmppSocket> m_socket;
    std::string m_domain;
    int m_timeoutMs;
    std::string m_error;
};

} // namespace TestSupport
