#pragma once
// A raw TCP client of the form service on 127.0.0.1 and the request and
// reply bytes written field by field, for the relay's tests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "ClientDBWire.h"

namespace RawFormClient {

// Waits of the raw client; a broken service fails the test instead of hanging it.
inline constexpr int CLIENT_WAIT_MS = 30000;

inline std::string le32(int64_t value) { return ClientDBWire::Le32(value); }
inline std::string text16(const std::wstring& text) { return ClientDBWire::Text(text); }

inline std::string contentRequest(const std::wstring& database, const std::wstring& sheet)
{
    return le32(0) + le32(0) + le32(1) + le32(0) + text16(database) + text16(sheet);
}

inline const std::string EMPTY_REPLY = le32(20) + le32(2) + le32(0) + le32(0) + le32(0);

// A raw client of 127.0.0.1.
class RawClient
{
public:
    explicit RawClient(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The listener may still be opening its socket right after Start.
        for (int attempt = 0; attempt < 2000; ++attempt) {
            if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
                m_connected = true;
                return;
            }
            ::close(m_fd);
            m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
            ::poll(nullptr, 0, 5);
        }
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return m_connected; }
    void Send(const std::string& bytes) { ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
    void ShutdownWrite() { ::shutdown(m_fd, SHUT_WR); }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Everything until the service closes, or at most `limit` bytes.
    std::string ReadAll(std::size_t limit = SIZE_MAX)
    {
        std::string all;
        char chunk[65536];
        while (all.size() < limit) {
            pollfd p {m_fd, POLLIN, 0};
            if (::poll(&p, 1, CLIENT_WAIT_MS) != 1) {
                ADD_FAILURE() << "service neither answered nor closed";
                break;
            }
            const ssize_t n = ::recv(m_fd, chunk, std::min(sizeof(chunk), limit - all.size()), 0);
            if (n <= 0)
                break;
            all.append(chunk, static_cast<std::size_t>(n));
        }
        return all;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

} // namespace RawFormClient
