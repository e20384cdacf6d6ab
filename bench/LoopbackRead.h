#pragma once
// A plain socket client of the form service: one request over loopback, the
// reply read by its length into `reply` (grown as needed). The benchmarks'
// floor for anything that fetches a sheet. Returns the bytes read.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ClientDBReplies.h"

inline std::size_t ReadReplyOverLoopback(int port, const std::string& request, std::vector<char>& reply)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    ::send(fd, request.data(), request.size(), 0);
    std::size_t have = 0;
    std::size_t total = 4;
    if (reply.size() < total)
        reply.resize(total);
    while (have < total) {
        const ssize_t got = ::recv(fd, reply.data() + have, std::min<std::size_t>(total - have, 32768), 0);
        if (got <= 0)
            break;
        have += static_cast<std::size_t>(got);
        if (have >= 4) {
            total = ClientDBReplies::ReadTotal(reinterpret_cast<const uint8_t*>(reply.data()));
            if (reply.size() < total)
                reply.resize(total);
        }
    }
    ::close(fd);
    return have;
}
