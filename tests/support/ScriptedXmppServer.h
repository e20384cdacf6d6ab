#pragma once
// A scripted XMPP server on 127.0.0.1, for what real servers will not do:
// headers without a version, no features, stream errors, replies split
// anywhere (inside a UTF-8 character too), oversized input, a wrong rspauth,
// a stripped STARTTLS. Each accepted connection runs the script on the
// server's thread, one connection after the other (on QuoteTest::
// ScriptedServer). The script can switch its connection to TLS with a
// certificate of the test CA, and everything the client sent, before and
// after the switch (decrypted), is recorded, so a test can check that no
// SASL element, no iq:auth or iq:register query and no password arrived.
//
//   TestSupport::ScriptedXmppServer server([](TestSupport::XmppConnection& c) {
//       c.readHeader();
//       c.write(header + "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/></stream:features>");
//       c.readElement("starttls");
//       c.write("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
//       c.startTls();                   // server.crt: example.test, localhost, 127.0.0.1
//       c.readHeader();
//       c.write(header + "<stream:features/>");
//       c.drain();                      // keep what the client sends until it closes
//   });
//   ... connect the stream under test to server.port(), run it ...
//   server.waitFinished(1);
//   EXPECT_EQ(server.received().find("<auth"), std::string::npos);
//
// Every call of a script waits at most its time-out (10 s by default) and
// fails as empty or false at close, error or time-out; the server's
// destructor cancels a waiting script at once. A script reads only what it
// asks for: bytes the client sends after the script ends are not recorded,
// so a script that checks what never arrives ends with drain().
// Scripts run on the server's thread; the rest from any thread.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "XmppSocket.h"

namespace QuoteTest {
class ScriptedServer;
}

namespace TestSupport {

class ScriptedXmppServer;

// One accepted connection, as its script sees it.
class XmppConnection
{
public:
    static constexpr int TIMEOUT_MS = 10000;

    // What arrived up to and including the pattern ("</auth>", "<stream:stream").
    std::string readUntil(const std::string& pattern, int timeoutMs = TIMEOUT_MS);
    // What arrived up to the end of an element of one of the names (as
    // XmppSocket::readElement: "iq", "auth|iq", "response").
    std::string readElement(const std::string& names, int timeoutMs = TIMEOUT_MS);
    // What arrived up to the end of the client's stream header.
    std::string readHeader(int timeoutMs = TIMEOUT_MS);
    // Reads until the client closes or the time-out: what came; everything
    // is recorded.
    std::string drain(int timeoutMs = TIMEOUT_MS);

    bool write(const std::string& bytes);
    // Writes the bytes in pieces cut at the offsets (ascending), with a
    // pause after each, so each piece reaches the client in a read of its
    // own (the pause only keeps TCP from joining the pieces).
    bool writeSplit(const std::string& bytes, const std::vector<std::size_t>& cuts);

    // The server side of the TLS handshake, with "<name>.crt" and
    // "<name>.key" of the test CA's folder ("server", "other", "expired",
    // "untrusted"); after it, reads and writes go over TLS. Call after
    // writing "<proceed/>"; false if the handshake failed.
    bool startTls(const std::string& certificate = "server", int timeoutMs = TIMEOUT_MS);
    bool tls() const { return m_socket.tls(); }
    // Ends the connection with a reset, so the client's read fails.
    void reset() { m_socket.reset(); }
    // Ends what the server sends (in clear: a TCP half-close) while reads go
    // on, for a client that waits for the server to close first.
    void shutdownWrite();

    // The number of this connection (0 for the first accepted).
    std::size_t index() const { return m_index; }
    const std::string& error() const { return m_socket.error(); }

private:
    friend class ScriptedXmppServer;
    XmppConnection(ScriptedXmppServer& server, int fd, std::size_t index);

    ScriptedXmppServer& m_server;
    std::size_t m_index;
    XmppSocket m_socket;
};

class ScriptedXmppServer
{
public:
    using Script = std::function<void(XmppConnection& connection)>;

    // What one connection's client sent.
    struct Connection
    {
        std::string beforeTls;  // in clear
        std::string afterTls;   // decrypted
        bool tls = false;       // whether the handshake completed
        bool finished = false;  // whether its script has ended
    };

    explicit ScriptedXmppServer(Script script);
    ~ScriptedXmppServer();
    ScriptedXmppServer(const ScriptedXmppServer&) = delete;
    ScriptedXmppServer& operator=(const ScriptedXmppServer&) = delete;

    int port() const;
    // Every byte every client sent so far, connection after connection.
    std::string received() const;
    std::vector<Connection> connections() const;
    // Whether n scripts have ended within the time-out.
    bool waitFinished(std::size_t n, int timeoutMs = XmppConnection::TIMEOUT_MS) const;

private:
    friend class XmppConnection;
    void record(std::size_t index, const std::string& bytes, bool tls);
    void run(int fd);

    Script m_script;
    std::string m_pki;  // the test CA's folder
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Connection> m_connections;  // guarded by m_mutex
    std::unique_ptr<QuoteTest::ScriptedServer> m_server;
};

} // namespace TestSupport
