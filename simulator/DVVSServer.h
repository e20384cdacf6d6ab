#pragma once
// The simulated quote server: the listening socket, the simulated market
// (clock and data) and the protocol translator. Owned by the simulator's
// quote server loop, whose thread calls everything here; the clock and the
// listener run on threads of their own.

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <boost/signals2/connection.hpp>

class DVRepository_ZS;
class DVVSDataBase;
class DVVSTranslator;
class SecurityPoolAccess;
class SocketClient;
class StockInfoSource;

class DVVSServer final
{
public:
    // None of the arguments is owned; all outlive the server.
    DVVSServer(SecurityPoolAccess* pool, StockInfoSource* info, DVRepository_ZS* repository);
    // Stops the translator first, so no client is served while the parts go.
    ~DVVSServer();
    DVVSServer(const DVVSServer&) = delete;
    DVVSServer& operator=(const DVVSServer&) = delete;

    void SetLog(std::wostream* log);
    void SetStartTime(int minute) { m_startTime.store(minute); }
    int GetStartTime() const { return m_startTime.load(); }
    // Address and port the next Start listens on: 127.0.0.1 and 7709 unless set.
    void SetListenAddress(const std::string& address, int port);
    // Resets the clock to the start time, then listens (once).
    void Start();
    // Stops listening; the clock keeps running.
    void Stop();
    boost::signals2::connection ConnectMinuteChanged(const std::function<void(unsigned)>& slot);

    DVVSDataBase& GetDataBase() { return *m_dataBase; }
    DVVSTranslator& GetTranslator() { return *m_translator; }

private:
    std::atomic<int> m_startTime{0};
    std::unique_ptr<SocketClient> m_socket;
    std::unique_ptr<DVVSDataBase> m_dataBase;
    std::unique_ptr<DVVSTranslator> m_translator;
};
