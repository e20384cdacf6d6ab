#pragma once
// Our own HTTP listener on a free loopback port, for replies no real server
// gives on demand: the n-th connection gets the n-th canned reply (the last
// one again for any later connection). A reply that stalls keeps its
// connection open, sending nothing more, until the client closes it.
// Header-only; it serves on the socket client's own thread.
//   TestSupport::CannedServer server("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
//   ... connect to 127.0.0.1:server.port ...

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ELException.h"
#include "SocketClient.h"
#include "TestSupport.h"

namespace TestSupport {

class CannedServer
{
public:
    struct Reply
    {
        std::string bytes;
        bool stall = false;
    };

    explicit CannedServer(std::string reply) : CannedServer(std::vector<Reply>{{std::move(reply), false}}) {}
    explicit CannedServer(std::vector<Reply> replies) : port(TestSupport::FreeLoopbackPort()), m_replies(std::move(replies))
    {
        m_server.SetListenPort(port);
        m_server.ConnectReceived([this](const std::string&) { serve(); });
        m_server.Start();
        TestSupport::WaitForPort(port, 2000);
    }
    ~CannedServer() { m_server.Stop(); }

    std::string LastRequest()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastRequest;
    }
    // Waits until `count` stalling replies have been sent whole.
    void WaitUntilStalled(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this, count] { return m_stalled >= count; });
    }

    const int port;

private:
    void serve()
    {
        std::string request;
        char buffer[512];
        try {
            while (request.find("\r\n\r\n") == std::string::npos)
                request.append(buffer, static_cast<std::size_t>(m_server.Receive(buffer, sizeof(buffer), false)));
            Reply reply;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lastRequest = request;
                reply = m_replies[std::min(m_served++, m_replies.size() - 1)];
            }
            m_server.Send(reply.bytes.data(), static_cast<int>(reply.bytes.size()));
            if (reply.stall) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    ++m_stalled;
                }
                m_changed.notify_all();
                while (m_server.Receive(buffer, sizeof(buffer), true) > 0) {
                }
            }
        } catch (ELException&) {
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_lastRequest;     // guarded by m_mutex
    std::size_t m_served = 0;      // guarded by m_mutex
    int m_stalled = 0;             // guarded by m_mutex
    SocketClient m_server;
    const std::vector<Reply> m_replies;
};

} // namespace TestSupport
