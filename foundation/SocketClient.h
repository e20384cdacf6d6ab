#pragma once
// Blocking TCP endpoint. Client mode: the owner connects, sends and receives
// on its own thread (the object's thread is never started). Listener mode:
// the object's thread accepts one client at a time on 127.0.0.1 (or the bind
// address set) and raises Received for each; the slots talk to the client
// through this object's Send and Receive, on the listener's thread.
//
// Threads: one caller at a time, except Close, CloseListen, RequestStop and
// Stop, which any thread may call to end a blocked connect, accept or receive
// at once. Descriptors are closed only when no call is using them.
//
// Send and Receive throw ELException (a position record) on failure.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include <boost/signals2/signal.hpp>

#include "ELThread.h"

class SocketClient : public ELThread
{
public:
    static constexpr int DEFAULT_TIMEOUT_MS = 10000;

    SocketClient();
    // Closes the connection; the owner stops a started listener first.
    ~SocketClient() override;

    void SetTimeout(int milliseconds);
    void SetNonBlocking(bool nonBlocking);
    // 0 when connected, -1 (with a log line) on failure; never throws. A failed
    // connect leaves its socket open until Close.
    int Connect(std::string host, unsigned int port);
    // Sends every byte or throws. Returns length.
    int Send(const char* data, int length);
    // One receive of at most capacity bytes, waiting up to the time-out. A
    // closed peer gives 0 only with acceptClose; else it throws.
    int Receive(char* buffer, int capacity, bool acceptClose);
    // One plain receive; the system's result unchanged, no checks.
    int RecvSome(char* buffer, int capacity);
    // 1 when data (or the peer's close) is waiting, 0 otherwise; never waits.
    int WaitReadable();
    // Bytes received and not yet read; 0 when none (or at the peer's close).
    int BytesWaiting();
    // 0 or -1; 0 when nothing is open.
    int Close();
    int CloseListen();
    bool IsConnected() const { return m_connected.load(); }

    void SetListenPort(int port) { m_listenPort.store(port); }
    // Address the listener binds; 127.0.0.1 unless a service serves other machines.
    void SetBindAddress(const std::string& address) { m_bindAddress = address; }
    // Binds and listens now, on the caller's thread, so the owner learns
    // before Start whether the port is free; Run then accepts on it.
    // 0, or the system's error code.
    int OpenListener();
    boost::signals2::connection ConnectReceived(const std::function<void(const std::string&)>& slot);

    // Requests the stop, wakes a blocked accept or receive, waits for the
    // thread, then closes both sockets.
    void Stop() override;
    void Run() override;

private:
    // A descriptor in use by a blocking call; see the class comment.
    struct Socket
    {
        int fd = -1;
        int users = 0;          // blocking calls now using it
        bool closePending = false;
        int wakeFd = -1;        // eventfd, readable while a close or stop is pending
    };

    enum class Wait { Ready, Timeout, Woken, Error };

    // The listening descriptor (opened now if need be), or -1 with errno set.
    int openListener();
    // Polls fd for events, also waking on Close / Stop. ms < 0 waits forever.
    Wait waitFor(Socket& socket, short events, int ms);
    // Marks a blocking call on the socket; returns its descriptor or -1.
    int acquire(Socket& socket);
    void release(Socket& socket);
    int closeSocket(Socket& socket, const char* failureText);
    void applyTimeout(int fd);
    static void wake(Socket& socket);
    static void clearWake(Socket& socket);
    [[noreturn]] void fail(int line);

    std::atomic<int> m_listenPort{0};
    std::atomic<int> m_timeout{DEFAULT_TIMEOUT_MS};
    std::atomic<bool> m_connected{false};
    std::string m_bindAddress = "127.0.0.1";
    boost::signals2::signal<void(const std::string&)> m_received;

    std::mutex m_socketMutex;
    Socket m_connection;  // guarded by m_socketMutex
    Socket m_listener;    // guarded by m_socketMutex
};
