#pragma once
// The relay's form service: serves the add-ins' tree and one sheet's cells
// to client-database clients over TCP, one connection and one request at a
// time, on a listener SocketClient bound to 127.0.0.1 (port 8861, or
// DV_CDB_PORT). A content request fetches the sheet afresh through the
// master loop (AIMLOOP_CONTENT_GET) and answers only with the sheet asked
// for; any failure gets the 20-byte empty reply.
//
// Threads: Start, Stop and the TEST_ setters from the owning loop;
// SetLogStream from any thread; OnConnection runs on the listener's thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>

#include "ClientDBReplies.h"
#include "FormServiceWire.h"
#include "Logger.h"

class ClientDBSheet;
class ClientDBTree;
class ELThread;
class SocketClient;

class DVRelay_ADAt final
{
public:
    // Settings of the group "Software\Drovane\DVRelay" in the registry file.
    struct Access
    {
        std::string bindAddress = "127.0.0.1";
        std::set<std::string> allowedClients{"127.0.0.1"};
    };
    struct Timeouts
    {
        // A whole request must arrive within this.
        int requestMs = 10000;
    };

    // The tables and the master loop are not owned and outlive the service.
    DVRelay_ADAt(ClientDBTree* tree, ClientDBSheet* sheet, ELThread* masterLoop);
    ~DVRelay_ADAt();
    DVRelay_ADAt(const DVRelay_ADAt&) = delete;
    DVRelay_ADAt& operator=(const DVRelay_ADAt&) = delete;

    // Reads the access settings and DV_CDB_PORT (unless a test set them),
    // then listens. Nothing when started. A port that cannot be bound is
    // logged ("Listen failed on <address>:<port>") and leaves Started false.
    void Start();
    // Ends a waiting accept or receive at once and waits for the listener.
    void Stop();
    bool Started() const { return m_started; }
    // The ADLog page's stream, not owned; null detaches. Lines before a
    // stream is set reach only the program's log, except a failed start's.
    void SetLogStream(std::wostream* stream);

    void OnConnection(const std::string& peerAddress);

    // The access settings as read from the registry file; a bad entry is
    // left out with a log line.
    static Access ReadAccess();
    // DV_CDB_PORT when it holds a port number, else 8861 (a bad value logged).
    static int ServicePort();

    int Port() const { return m_port; }
    void TEST_SetPort(int port) { m_port = port; m_portSet = true; }
    // Takes effect from the next connection.
    void TEST_SetAccess(const Access& access);
    void TEST_SetTimeouts(const Timeouts& timeouts) { m_timeouts = timeouts; }

private:
    enum class Received { Request, Ignored, Failed };
    Received receiveRequest(FormServiceWire::FormRequest& request, FormServiceWire::RequestState& state);
    void serveRequest(FormServiceWire::RequestState state, const FormServiceWire::FormRequest& request);
    void serveTree();
    void serveContent(const FormServiceWire::FormRequest& request);
    // Sends `size` bytes; false (after logging) when the send failed.
    bool sendAll(const void* data, std::size_t size);
    void sendEmptyReply();
    // To the log page (dropped without one) and to the program's log.
    void log(const std::wstring& line, uint32_t level = Logger::LOG_INFO);
    // To the page, if any; m_logMutex held.
    void writeLine(const std::wstring& line, uint32_t level);

    // Constant after construction.
    ClientDBTree* const m_tree;
    ClientDBSheet* const m_sheet;
    ELThread* const m_masterLoop;
    const std::unique_ptr<SocketClient> m_server;

    // Set by the owning loop while the listener is stopped.
    bool m_started = false;
    int m_port = ClientDBReplies::SERVICE_PORT;
    bool m_portSet = false;
    bool m_accessSet = false;
    Timeouts m_timeouts;

    std::mutex m_accessMutex;
    Access m_access;  // guarded by m_accessMutex

    // Listener thread only.
    uint8_t m_buffer[ClientDBReplies::BLOCK_SIZE];

    std::mutex m_logMutex;
    std::wostream* m_log = nullptr;  // guarded by m_logMutex
    std::wstring m_startFailure;     // guarded by m_logMutex; kept for the page set later
};
