#pragma once
// The terminal's client of the form service (TCP port 8861): CDB_ASK_TREE
// fetches one server's databases and sheet names into the shared tree,
// CDB_ASK_CONTENT one sheet's cells into the shared sheet. Each request is
// one connection: connect, send, receive the reply by its length, close.
//
// Never started: senders use SendMessage, so a request runs and blocks on the
// sender's thread (the GUI thread, the interface server's thread). Two
// senders are serialised here; the one socket and buffer are used by one
// request at a time. Each send and receive waits at most 10 s.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "ClientDBReplies.h"
#include "ELThread.h"

class ClientDBSheet;
class ClientDBTree;
class SocketClient;

class DVClientDBMLoop final : public ELThread
{
public:
    // The tables are shared and must outlive the loop; mainLoop is the owner,
    // kept but not used.
    DVClientDBMLoop(ClientDBTree* tree, ClientDBSheet* sheet, ELThread* mainLoop);
    ~DVClientDBMLoop() override;

    void Run() override;
    // True for codes other than the two requests; for those, whether the
    // reply was received and stored. The payload goes back to its pool first.
    bool HandleMessage(ELThreadMessage& message) override;

    bool TreeRequest(const std::string& address);
    // Clears the sheet once it holds the request lock, so every failure leaves
    // it without cells.
    bool ContentRequest(const std::string& address, const std::wstring& database, const std::wstring& sheet);

    // The service's port, DV_CDB_PORT or 8861 from construction; tests and
    // probes point it at their own service.
    void TEST_SetServicePort(int port) { m_port.store(port); }
    int ServicePort() const { return m_port.load(); }

private:
    enum class Got { All, Closed };
    // Receives until `want` bytes stand at `into` (counting `have` already
    // there), in receives of at most one block. Throws as SocketClient does.
    Got receiveUpTo(char* into, std::size_t have, std::size_t want);
    bool connectTo(const std::string& address);
    bool moreBytesWaiting();
    // Logs the line at level 3, closes the connection; false.
    bool closeWith(const std::string& line);

    ELThread* const m_owner;
    ClientDBTree* const m_tree;
    ClientDBSheet* const m_sheet;
    std::atomic<int> m_port{ClientDBReplies::SERVICE_PORT};

    // Held for the whole of one exchange.
    std::mutex m_requestMutex;
    std::unique_ptr<SocketClient> m_socket;        // guarded by m_requestMutex
    char m_buffer[ClientDBReplies::BLOCK_SIZE];    // guarded by m_requestMutex
};
