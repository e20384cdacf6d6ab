#pragma once
// The server side of the stock quote protocol: listens (127.0.0.1 by
// default), serves one client at a time, frames each request by the length
// its header declares, answers it from the simulated market and writes a line
// per request into the simulator's log page.
//
// Threads: Start, Stop and SetLog on the server loop; OnReceive and the
// replies on the socket client's listener thread. FrameRequest and
// ParseRequest may also be called on their own (tests, fuzzing), while no
// client is served.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "SecurityID_t.h"

class DVVSDataBase;
class SocketClient;

class DVVSTranslator final
{
public:
    // Real-time records that fit one reply buffer.
    static constexpr std::size_t MAX_RT_RECORDS = 163;

    // Neither the socket nor the data base is owned; both outlive this object.
    // The log stream may be null.
    DVVSTranslator(SocketClient* socket, DVVSDataBase* dataBase, std::wostream* log);
    ~DVVSTranslator();
    DVVSTranslator(const DVVSTranslator&) = delete;
    DVVSTranslator& operator=(const DVVSTranslator&) = delete;

    // Sets or (null) clears the log page's stream; it must outlive its use.
    void SetLog(std::wostream* log);
    void SetListenAddress(const std::string& address, int port);
    void Start();
    void Stop();
    bool IsStarted() const { return m_started.load(); }
    bool IsConnected() const { return m_connected.load(); }

    // Serves one accepted client until it leaves or the server stops.
    void OnReceive(const std::string& clientAddress);
    // The size of the whole request at the front of the `have` bytes a
    // client sent; 0 while it is incomplete. A declared size below the
    // header or beyond the request buffer logs "非法数据包！" and throws
    // ELException: the stream cannot be framed any further.
    std::size_t FrameRequest(const uint8_t* stream, std::size_t have);
    // Builds the reply to one whole request. An illegal request (too short,
    // an unknown command, a field cut short, a code that is not six digits)
    // logs "非法数据包！" and throws ELException: no reply, the connection ends.
    void ParseRequest(const uint8_t* request, std::size_t length);
    const uint8_t* Reply() const { return m_reply.data(); }
    std::size_t ReplyLength() const { return m_replyLength; }

    void SendRealTime(const std::list<SecurityID_t>& ids);
    void SendTimeShare(const SecurityID_t& id);
    // The `count` ticks before the newest `skipNewest`, oldest first; by
    // default every tick up to the clock.
    void SendTicks(const SecurityID_t& id, std::size_t skipNewest = 0, std::size_t count = SIZE_MAX);
    void SendInfoReply();
    void SendCommand4Reply();

private:
    void log(const std::wstring& text);
    void log(const std::wstring& text, const SecurityID_t& id);
    void log(const std::wstring& text, const std::list<SecurityID_t>& ids);
    // Loads the security on demand, and says on the log page when its day
    // file was damaged.
    void ensureLoaded(const SecurityID_t& id);
    [[noreturn]] void illegal(int line);
    SecurityID_t readSecurity(const uint8_t* request, std::size_t length);
    std::list<SecurityID_t> readList(const uint8_t* request, std::size_t length, std::size_t first);

    SocketClient* const m_socket;
    DVVSDataBase* const m_dataBase;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_connected{false};
    std::string m_bindAddress = "127.0.0.1";
    int m_port;
    boost::signals2::connection m_receiveConnection;

    // Listener thread only (or the one caller of ParseRequest).
    std::vector<uint8_t> m_request;
    std::vector<uint8_t> m_reply;
    std::size_t m_replyLength = 0;

    std::mutex m_logMutex;
    std::wostream* m_log = nullptr;  // guarded by m_logMutex
};
