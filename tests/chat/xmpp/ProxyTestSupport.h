#pragma once
// The proxy tests' watch on a transport (its signals counted, every byte it
// delivers kept in order, read as the stream reads: until read() < 1) and a
// scripted peer's helpers.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QObject>

#include "ScriptedServer.h"

namespace ChatTest {

struct TransportWatch
{
    std::atomic<int> connected{0};
    std::atomic<int> disconnected{0};
    int readErrors = 0;
    std::string received;
    // A readyRead() before connected(): the handshake's bytes leaked out.
    bool readyReadBeforeConnected = false;
};

// Reads `readSize` bytes at a time (small, so a reply takes several reads).
template <typename Transport>
std::shared_ptr<TransportWatch> Watch(Transport& socket, int readSize = 16)
{
    auto watch = std::make_shared<TransportWatch>();
    QObject::connect(&socket, &Transport::connected, &socket, [watch] { ++watch->connected; });
    QObject::connect(&socket, &Transport::disconnected, &socket, [watch] { ++watch->disconnected; });
    QObject::connect(&socket, &Transport::readyRead, &socket, [watch, &socket, readSize] {
        if (watch->connected == 0)
            watch->readyReadBeforeConnected = true;
        std::vector<char> buffer(static_cast<std::size_t>(readSize));
        int n = 0;
        while ((n = socket.read(buffer.data(), readSize)) > 0)
            watch->received.append(buffer.data(), static_cast<std::size_t>(n));
        if (n < 0)
            ++watch->readErrors;
    });
    return watch;
}

// Reads from a scripted peer's connection until `end` has arrived; false at
// close or time-out.
inline bool ReadUntil(int fd, const std::string& end, std::string& out, int timeoutMs = 3000)
{
    while (out.size() < end.size() || out.compare(out.size() - end.size(), end.size(), end) != 0) {
        if (!QuoteTest::ReadExactly(fd, out.size() + 1, out, timeoutMs))
            return false;
    }
    return true;
}

// Everything the client sends until it closes (or stays silent that long).
inline std::string ReadUntilClosed(int fd, int quietMs = 3000)
{
    std::string all;
    while (QuoteTest::ReadExactly(fd, all.size() + 1, all, quietMs)) {
    }
    return all;
}

// Writes the pieces as separate segments, so the client reads them apart.
// `beforeLast` runs just before the last piece goes out.
template <typename BeforeLast>
void WritePieces(int fd, const std::vector<std::string>& pieces, BeforeLast beforeLast)
{
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        if (i + 1 == pieces.size())
            beforeLast();
        QuoteTest::WriteAll(fd, pieces[i]);
    }
}

inline std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (const int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

} // namespace ChatTest
