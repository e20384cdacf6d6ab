/*
 * Drives the client side of an XMPP login over one loopback socket, writing each stanza as literal
 * text and searching the replies as strings, with no XML parser. The usual order is openStream,
 * startTls, authenticatePlain, then bind; registration needs an open stream too. openStream
 * remembers the domain, which bind uses again for the new stream. Every step goes through the one
 * XmppSocket, which exists only if the constructor connected.
 */
#include "XmppTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

namespace TestSupport {

namespace {

// Covers both quote characters, so the result fits element text as well as a quoted attribute
// value. The input is walked once, so the "&" of an entity just added is not escaped again.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Base64(const std::string& bytes)
{
    // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock
    // appends: 4 bytes need 8 + 1. The returned length leaves the NUL out, so the resize drops it.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool IsResult(const std::string& iq)
{
    // Only the first tag is searched, so a type attribute on a nested element cannot pass for the
    // iq's own.
    const std::size_t tagEnd = iq.find('>');
    const std::string tag = iq.substr(0, tagEnd);
    return tag.find("type='result'") != std::string::npos || tag.find("type=\"result\"") != std::string::npos;
}

} // namespace

XmppTestClient::XmppTestClient(int port, int timeoutMs) : m_timeoutMs(timeoutMs)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0)
        m_socket = std::make_unique<XmppSocket>(fd, true);
    else {
        // m_socket stays null here, so later calls fail at once; the descriptor has no owner yet
        // and is closed by hand.
        m_error = "cannot connect to 127.0.0.1:" + std::to_string(port);
        if (fd >= 0)
            ::close(fd);
    }
}

XmppTestClient::~XmppTestClient() = default;

std::string XmppTestClient::error() const
{
    // The client's own reason, a failed connect or a refused registration, comes before the
    // socket's.
    if (!m_error.empty() || !m_socket)
        return m_error;
    return m_socket->error();
}

bool XmppTestClient::send(const std::string& bytes)
{
    return m_socket && m_socket->write(bytes, m_timeoutMs);
}

std::string XmppTestClient::readUntil(const std::string& pattern)
{
    return m_socket ? m_socket->readUntil(pattern, m_timeoutMs) : std::string();
}

std::string XmppTestClient::readElement(const std::string& name)
{
    return m_socket ? m_socket->readElement(name, m_timeoutMs) : std::string();
}

std::string XmppTestClient::openStream(const std::string& domain)
{
    m_domain = domain;
    // The start tag is left unclosed because the stream element stays open for the whole session.
    if (!send("<?xml version='1.0'?><stream:stream to='" + Escaped(domain)
              + "' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>")
        || readElement("stream:stream").empty())
        return std::string();
    const std::string features = readElement("stream:features");
    // readElement also returns input that stood before the element, so the text is cut to begin at
    // its tag.
    const std::size_t at = features.find("<stream:features");
    return at == std::string::npos ? std::string() : features.substr(at);
}

bool XmppTestClient::tlsHandshake(const std::string& caFile, const std::string& domain)
{
    return m_socket && m_socket->connectTls(caFile, domain, m_timeoutMs);
}

std::string XmppTestClient::startTls(const std::string& caFile, const std::string& domain)
{
    // The server's "proceed" must be read before the handshake, since TLS bytes follow it on the
    // same connection.
    if (!send("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>") || readElement("proceed").empty()
        || !tlsHandshake(caFile, domain))
        return std::string();
    return openStream(domain);
}

std::string XmppTestClient::authenticatePlain(const std::string& user, const std::string& password)
{
    // PLAIN is NUL, user, NUL, password. The NULs are built by count because a "\0" literal would
    // append nothing. User "a" with password "b" gives "AGEAYg==".
    if (!send("<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>"
              + Base64(std::string(1, '\0') + user + std::string(1, '\0') + password) + "</auth>"))
        return std::string();
    // A refusal comes back as text too, so a non-empty answer alone does not mean success.
    return readElement("success|failure");
}

std::string XmppTestClient::bind(const std::string& resource)
{
    // XMPP requires a new stream after SASL success, and resource binding is negotiated on that
    // one.
    if (openStream(m_domain).empty())
        return std::string();
    if (!send("<iq type='set' id='bind_1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><resource>"
              + Escaped(resource) + "</resource></bind></iq>"))
        return std::string();
    return readElement("iq");
}

bool XmppTestClient::registerAccount(const std::string& user, const std::string& password)
{
    if (!send("<iq type='set' id='register'><query xmlns='jabber:iq:register'><username>" + Escaped(user)
              + "</username><password>" + Escaped(password) + "</password></query></iq>"))
        return false;
    const std::string reply = readElement("iq");
    if (reply.empty())
        return false;
    // Starts at the iq itself, so that the first ">" IsResult finds closes the iq's tag and not
    // something received before it.
    if (IsResult(reply.substr(reply.find("<iq"))))
        return true;
    // The error only: a server may echo the query, password and all.
    const std::size_t error = reply.find("<error");
    m_error = "registration refused: " + (error == std::string::npos ? std::string() : reply.substr(error));
    return false;
}

} // namespace TestSupport
