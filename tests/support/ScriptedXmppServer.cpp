/*
 * Runs a script against each chat connection and keeps what the client sent, with the bytes before
 * and after TLS apart. A ScriptedServer accepts the connections one at a time and calls run(),
 * which adds a record and hands the script an XmppConnection. Received bytes come back through the
 * socket's hook into that record, under the mutex that the readers take as well.
 */
#include "ScriptedXmppServer.h"

#include <chrono>
#include <thread>

#include <sys/socket.h>

#include "ChatPeers.h"
#include "ScriptedServer.h"

namespace TestSupport {

XmppConnection::XmppConnection(ScriptedXmppServer& server, int fd, std::size_t index)
    : m_server(server), m_index(index), m_socket(fd, false, [&server] { return server.m_stopping.load(); })
{
    m_socket.setReceivedHook(
        [this](const std::string& bytes, bool tls) { m_server.record(m_index, bytes, tls); });
}

std::string XmppConnection::readUntil(const std::string& pattern, int timeoutMs)
{
    return m_socket.readUntil(pattern, timeoutMs);
}

std::string XmppConnection::readElement(const std::string& names, int timeoutMs)
{
    return m_socket.readElement(names, timeoutMs);
}

std::string XmppConnection::readHeader(int timeoutMs)
{
    return m_socket.readElement("stream:stream", timeoutMs);
}

std::string XmppConnection::drain(int timeoutMs)
{
    std::string rest;
    m_socket.readToEnd(rest, timeoutMs);
    return rest;
}

bool XmppConnection::write(const std::string& bytes)
{
    return m_socket.write(bytes, TIMEOUT_MS);
}

bool XmppConnection::writeSplit(const std::string& bytes, const std::vector<std::size_t>& cuts)
{
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        // Cuts have to ascend; one that would make an empty piece or lies past the end is skipped.
        // Ten bytes with cuts 3, 3, 12 go out as three bytes and then seven.
        if (cut <= from || cut >= bytes.size())
            continue;
        if (!write(bytes.substr(from, cut - from)))
            return false;
        // Only to keep the pieces in segments (and reads) of their own.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        from = cut;
    }
    return write(bytes.substr(from));
}

void XmppConnection::shutdownWrite()
{
    ::shutdown(m_socket.fd(), SHUT_WR);
}

bool XmppConnection::startTls(const std::string& certificate, int timeoutMs)
{
    const std::string base = m_server.m_pki + "/" + certificate;
    if (!m_socket.acceptTls(base + ".crt", base + ".key", timeoutMs))
        return false;
    // Locked only after the handshake, so readers are not blocked while it waits for the peer.
    std::lock_guard<std::mutex> lock(m_server.m_mutex);
    m_server.m_connections[m_index].tls = true;
    return true;
}

ScriptedXmppServer::ScriptedXmppServer(Script script)
    : m_script(std::move(script)), m_pki(ChatPeers::Shared().pki(""))
{
    // startTls puts its own slash before the certificate name.
    if (!m_pki.empty() && m_pki.back() == '/')
        m_pki.pop_back();
    // Created last, since its thread may call run() at once and needs the script.
    m_server = std::make_unique<QuoteTest::ScriptedServer>([this](int fd, QuoteTest::SessionLog&) { run(fd); });
}

ScriptedXmppServer::~ScriptedXmppServer()
{
    m_stopping = true;
    // The flag is raised first, so the socket's stop check sees it; the reset then joins the
    // thread while the mutex and the records still exist.
    m_server.reset();
}

int ScriptedXmppServer::port() const
{
    return m_server->Port();
}

void ScriptedXmppServer::run(int fd)
{
    std::size_t index;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Kept as an index because the vector may move its elements when it grows.
        index = m_connections.size();
        m_connections.emplace_back();
    }
    {
        // This scope destroys the connection before finished is set, so waitFinished() does not
        // return while it is still in use.
        XmppConnection connection(*this, fd, index);
        m_script(connection);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections[index].finished = true;
    }
    m_changed.notify_all();
}

void ScriptedXmppServer::record(std::size_t index, const std::string& bytes, bool tls)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Connection& connection = m_connections[index];
    (tls ? connection.afterTls : connection.beforeTls) += bytes;
}

std::string ScriptedXmppServer::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string all;
    for (const Connection& connection : m_connections)
        all += connection.beforeTls + connection.afterTls;
    return all;
}

std::vector<ScriptedXmppServer::Connection> ScriptedXmppServer::connections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

bool ScriptedXmppServer::waitFinished(std::size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        std::size_t done = 0;
        for (const Connection& connection : m_connections)
            done += connection.finished ? 1 : 0;
        return done >= n;
    });
}

} // namespace TestSupport
