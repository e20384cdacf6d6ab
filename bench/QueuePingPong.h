#pragma once
// The reference of the interface benchmarks: a bare 1296-byte Boost
// message_queue ping-pong between two threads of the run, with the p50 and
// p99 of a list of round-trip times. One thread calls it at a time.
//
//   const BenchPercentiles ref = QueuePingPong("epifbench", 2000);

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <boost/interprocess/ipc/message_queue.hpp>

struct BenchPercentiles
{
    double p50 = 0;  // seconds
    double p99 = 0;
};

inline BenchPercentiles BenchPercentilesOf(std::vector<int64_t> ns)
{
    std::sort(ns.begin(), ns.end());
    if (ns.empty())
        return {};
    return {ns[ns.size() / 2] / 1e9, ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1e9};
}

inline BenchPercentiles QueuePingPong(const std::string& name, int trips)
{
    namespace ipc = boost::interprocess;
    const std::string ping = name + "_ping_" + std::to_string(getpid());
    const std::string pong = name + "_pong_" + std::to_string(getpid());
    ipc::message_queue::remove(ping.c_str());
    ipc::message_queue::remove(pong.c_str());
    ipc::message_queue pingQueue(ipc::create_only, ping.c_str(), 1, 1296);
    ipc::message_queue pongQueue(ipc::create_only, pong.c_str(), 1, 1296);
    std::thread echo([&] {
        char message[1296];
        for (int i = 0; i < trips; ++i) {
            std::size_t size = 0;
            unsigned priority = 0;
            pingQueue.receive(message, sizeof message, size, priority);
            pongQueue.send(message, size, 0);
        }
    });
    std::vector<int64_t> ns;
    char message[1296] = {};
    for (int i = 0; i < trips; ++i) {
        const auto start = std::chrono::steady_clock::now();
        pingQueue.send(message, sizeof message, 0);
        std::size_t size = 0;
        unsigned priority = 0;
        pongQueue.receive(message, sizeof message, size, priority);
        ns.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    }
    echo.join();
    ipc::message_queue::remove(ping.c_str());
    ipc::message_queue::remove(pong.c_str());
    return BenchPercentilesOf(ns);
}
