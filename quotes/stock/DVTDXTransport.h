#pragma once
// The one connection of the stock side to a stock quote server (or to the
// simulator on this computer): server choice by speed test, the login
// sequence, the trading date, one request and one reply at a time with zlib
// bodies unpacked, and the timed lock that serialises every filler's traffic.
//
// Threads: any. A caller takes Lock, then Sends one request and Receives its
// reply (repeating the pair as it needs), then Unlocks; replies are matched to
// requests only by that alternation. Send and Receive throw ELException; a
// lost connection also raises the connection-error signal (on the caller's
// thread). Lock order: the caller's fill mutex, this lock, the I/O mutex.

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

class ELException;
class ELThread;
class SocketClient;
class SocketSpeedTester;
class StockQuoteConfig;

// One speed-test report.
struct SpeedTestResult
{
    uint32_t tag = 0;   // position in the configured list, from 0
    std::string host;
    int port = 0;
    int duration = -1;  // milliseconds of the test connect; -1 failed
};

// Reachable servers first, by duration, then by tag; failed tests last.
bool operator<(const SpeedTestResult& a, const SpeedTestResult& b);

class DVTDXTransport final
{
public:
    // The owner receives INIT_TRANSPORT_STEP during a login; the config gives
    // the servers and the account. Neither is owned; both outlive this object.
    DVTDXTransport(ELThread* owner, StockQuoteConfig* config);
    ~DVTDXTransport();
    DVTDXTransport(const DVTDXTransport&) = delete;
    DVTDXTransport& operator=(const DVTDXTransport&) = delete;

    // Speed-tests every configured server for 2,000 ms, then logs in to the
    // first that accepts, in result order. True when one did.
    bool ConnectBestServer();
    // Connects to the host and sends the login sequence; true on success.
    bool ConnectServer(const std::string& host);
    // Connects to the simulator on 127.0.0.1 without a login.
    bool ConnectLocal();
    void Disconnect();
    bool IsConnected() const { return m_connected.load(); }
    // INIT_TRANSPORT_STEP messages of one login.
    static int GetInitStepCount() { return 7; }

    // Sends one request packet whole. Throws ELException.
    void Send(const uint8_t* data, int length);
    // Receives one reply into the caller's buffer: the 16-byte header, then
    // the unpacked body; returns 16 + the body length. Throws ELException: a
    // lost connection, a reply larger than the buffer or bytes beyond the
    // reply (the stream is out of step) also drop the connection; a body that
    // does not unpack to its declared length is a format error
    // (IsFormatError) and leaves the connection up.
    int Receive(uint8_t* buffer, unsigned size);

    // What UnpackReply makes of the bytes of one reply received so far.
    enum class ReplyStatus {
        Incomplete,      // fewer bytes than the header, or than the reply it declares
        Complete,        // the header and the unpacked body are in the caller's buffer
        TooLarge,        // the declared reply would not fit the receive buffer
        OutOfStep,       // bytes beyond the reply: the next one would start inside them
        BufferTooSmall,  // the caller's buffer cannot hold the unpacked reply
        BadBody,         // a compressed body that does not unpack to its declared length
    };
    struct ReplyFrame
    {
        ReplyStatus status = ReplyStatus::Incomplete;
        std::size_t total = 0;  // header and wire body, once the header is in
        int length = 0;         // Complete: 16 + the body length in the buffer
    };
    // Receive's decoding of the `got` raw bytes of one reply: the header, its
    // wire length against the receive buffer, the bytes beyond the reply
    // (those in `raw` past the declared total, or `waiting()` more in the
    // socket, asked only once the reply is whole) and the body unpacked into
    // the caller's buffer of `size` bytes, which is zeroed on BadBody. Logs
    // each failure. No I/O of its own; any thread.
    static ReplyFrame UnpackReply(const uint8_t* raw, std::size_t got, const std::function<std::size_t()>& waiting,
                                  uint8_t* buffer, unsigned size);

    // Takes the connection lock within 30,000 ms; false after "DeadLock!".
    // The source and line are the caller's and not used.
    bool Lock(const std::string& source, int line);
    // REQUIRES: this thread holds the lock.
    void Unlock(const std::string& source, int line);

    int GetTradeDate() const { return m_tradeDate.load(); }
    void SetTradeDate(int date) { m_tradeDate.store(date); }

    boost::signals2::connection ConnectConnectionError(const std::function<void()>& slot);
    // Result callback of the speed testers; runs on a tester's thread.
    void OnSpeedTestResult(SocketSpeedTester* tester);

    // The servers' port, 7709 unless a test or harness serves another.
    void SetPort(int port) { m_port.store(port); }
    int GetPort() const { return m_port.load(); }

    // True for the exception Receive throws on a body that does not unpack.
    static bool IsFormatError(const ELException& e);

    void TEST_SetLockTimeout(int milliseconds) { m_lockTimeoutMs.store(milliseconds); }

private:
    void sendLogin(bool extended);
    void loggedFailure(bool lost);

    ELThread* const m_owner;
    StockQuoteConfig* const m_config;
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_port;
    std::atomic<int> m_lockTimeoutMs;
    std::mutex m_ioMutex;
    TimedMutex m_connectionLock;
    std::unique_ptr<SocketClient> m_socket;
    std::vector<uint8_t> m_receiveBuffer;  // guarded by m_ioMutex
    std::list<SpeedTestResult> m_results;  // guarded by m_resultLock
    TimedMutex m_resultLock;
    std::atomic<int> m_tradeDate{0};
    boost::signals2::signal<void()> m_connectionError;
};
