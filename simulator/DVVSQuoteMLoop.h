#pragma once
// The simulator's quote server loop: owns the repository and the simulated
// server, checks at start-up that the repository holds a complete day,
// carries out the window's edit requests and reports each new simulated
// minute to the master loop (VS_FRESH_TIME).
//
// Threads: messages come posted (handled on the loop's thread) or sent
// (handled on the sender's); the handler lock keeps them apart. The server's
// listener reads the same securities and repository without this lock.

#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "ELThread.h"
#include "SecurityID_t.h"

class DVBlockInfoParser;
class DVRepository_ZS;
class DVVSServer;
class SecurityPoolAccess;
class StockInfoSource;
class StockQuoteConfig;

class DVVSQuoteMLoop final : public ELThread
{
public:
    // The master loop receives the answers. Nothing passed in is owned; all
    // outlive the loop. The block parser is kept and not used.
    DVVSQuoteMLoop(const std::wstring& appDir, ELThread* masterLoop, SecurityPoolAccess* pool,
                   DVBlockInfoParser* blockParser, StockInfoSource* holder, StockQuoteConfig* config);
    // REQUIRES: the loop was stopped. Deletes the server, then the repository.
    ~DVVSQuoteMLoop() override;

    void Run() override;
    bool HandleMessage(ELThreadMessage& message) override { return DealMessage(message); }
    bool DealMessage(ELThreadMessage& message);
    // Runs on the clock's thread; only posts.
    void OnMinuteChanged(unsigned minute);

    DVVSServer& GetServer() { return *m_server; }
    DVRepository_ZS& GetRepository() { return *m_repository; }

private:
    bool initRun();
    void refreshServed(const SecurityID_t& id);

    ELThread* const m_masterLoop;
    const std::wstring m_appDir;
    SecurityPoolAccess* const m_pool;
    DVBlockInfoParser* const m_blockParser;
    StockInfoSource* const m_holder;
    std::unique_ptr<DVRepository_ZS> m_repository;
    std::unique_ptr<DVVSServer> m_server;
    boost::signals2::connection m_minuteConnection;
};
