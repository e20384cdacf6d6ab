#pragma once
// One connection to a futures quote server: server choice by a connect-time
// race, the five login exchanges, request frames out, and replies in as
// packets assembled into one data area with a chunk per packet (compressed
// bodies decompressed, less their last byte).
//
// Threads: Connect, ConnectTo and Login on the owner's thread; Send from any
// thread (a per-connection mutex keeps each frame whole); WaitReadable,
// ReceivePacket and ReceivePackage from one reading thread at a time;
// Disconnect from any thread. Every failure that takes the connection down
// raises the connection-lost signal exactly once, on the failing thread;
// Disconnect and calls on a connection already down raise nothing. Send,
// WaitReadable and the receives throw ELException.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "TimedMutex.h"

class ELThread;
class FuturesQuoteConfig;
class SocketClient;
class SocketSpeedTester;
struct DecompressContext;

// One speed-test report: a server that accepted the test connect.
struct ServerSpeedResult
{
    int index = 0;  // position in the configured list, from 0
    std::string host;
    int port = 0;
    int connectTime = 0;  // milliseconds
};

// By connect time, then by index.
bool operator<(const ServerSpeedResult& a, const ServerSpeedResult& b);

// One packet's piece of an assembled reply; points into the caller's data area.
struct FuturesChunk
{
    const uint8_t* data = nullptr;
    std::size_t length = 0;
};

class DVZoruTransport final
{
public:
    // The owner receives INIT_FUTURE_TRANSPORT_STEP during a login; the config
    // gives the servers and the login. Neither is owned; both outlive this.
    DVZoruTransport(ELThread* owner, FuturesQuoteConfig* config);
    ~DVZoruTransport();
    DVZoruTransport(const DVZoruTransport&) = delete;
    DVZoruTransport& operator=(const DVZoruTransport&) = delete;

    // Races a test connect to every configured server for 2,000 ms, then
    // connects to the first that accepts, in result order, on the choice
    // port. True when one did; the server of the last attempt is recorded.
    bool Connect();
    // True when connected; the host is kept for Login's second connect.
    bool ConnectTo(const std::string& host, int port);
    // The five exchanges; true when all went through. REQUIRES: connected on
    // the choice port (Connect). Leaves the connection on the request port.
    bool Login();
    void Disconnect();
    bool IsConnected() const { return m_connected.load(); }
    static int GetInitStepCount() { return 5; }

    // Sends one whole frame, header included.
    void Send(const uint8_t* data, std::size_t length);
    // Greater than 0 when data or a close waits; never waits.
    int WaitReadable();
    // Zeroes the buffer, then receives one packet, header included, and
    // returns its length. A packet that does not fit takes the connection down.
    int ReceivePacket(uint8_t* buffer, std::size_t capacity);
    // One whole reply into data: returns the data's length and fills the
    // chunks and the type of the first packet; 0 (nothing else changed but
    // the chunks emptied and the type 0) when the first packet is shorter
    // than 20 bytes. Data past the capacity or a body that does not
    // decompress takes the connection down; after any throw the chunks are
    // empty and the type 0. The chunks point into data.
    int ReceivePackage(uint8_t* data, std::size_t capacity, std::vector<FuturesChunk>& chunks, uint8_t& type);

    boost::signals2::connection ConnectConnectionLost(const std::function<void()>& slot);
    // Result callback of the speed testers; runs on a tester's thread.
    void OnSpeedTested(SocketSpeedTester* tester);

    std::string GetCurrentHost() const;

    // The ports of the choice and of the requests (the loop's SetServerPorts).
    void SetPorts(int choicePort, int requestPort);
    // Test seam: the clock the speed testers time their connects with.
    void TEST_SetSpeedClock(std::function<int64_t()> clock) { m_speedClock = std::move(clock); }

private:
    void loginFailed(const char* why);
    // Receives one packet into the buffer without zeroing it first.
    std::size_t receivePacket(uint8_t* buffer, std::size_t capacity);
    // The header into `header`; the body to `place` when it fits `room`,
    // else after the header. A body past the packet buffer takes the
    // connection down.
    std::size_t receivePacketTo(uint8_t* header, uint8_t* place, std::size_t room);
    void readExactly(uint8_t* buffer, std::size_t length);
    // Clears the flag; the one thread that cleared it raises the signal.
    void markLost();

    ELThread* const m_owner;
    FuturesQuoteConfig* const m_config;
    const std::unique_ptr<SocketClient> m_socket;
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_choicePort;
    std::atomic<int> m_requestPort;
    std::function<int64_t()> m_speedClock;  // owner's thread; empty: the testers' own

    std::mutex m_sendMutex;  // held for each whole frame

    // The reading thread's (and ConnectTo's, while no one reads).
    const std::unique_ptr<DecompressContext> m_context;
    std::vector<uint8_t> m_packet;
    std::vector<uint8_t> m_decompressed;
    std::vector<uint8_t> m_inbox;  // received, not yet read: [m_inboxStart, m_inboxEnd)
    std::size_t m_inboxStart = 0;
    std::size_t m_inboxEnd = 0;

    TimedMutex m_resultLock;
    std::list<ServerSpeedResult> m_results;  // guarded by m_resultLock

    mutable std::mutex m_hostMutex;
    std::string m_currentHost;  // guarded by m_hostMutex

    boost::signals2::signal<void()> m_connectionLost;
};
