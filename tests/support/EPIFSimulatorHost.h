#pragma once
// The interface server over the real stock engine in local mode against the
// in-process simulator (LocalStockEngine): the interface loop's fills go to
// the real stock quote loop, its answers read the real holders, and each Step
// moves the simulator's clock by five seconds, after which the quote loop's
// own sweep of the monitored securities brings the real FILLER_RT_NOTIFY.
// The simulator's clock stands between steps, so a client can compare what
// it got with what the simulator serves at that time. Every FILLER_RT the
// interface loop sends is printed on stdout as "FILLER_RT <market> <code>".
//
// One per process (the engine registers itself in g_GlobalConfig); the
// owner's thread calls everything.

#include <memory>
#include <string>
#include <vector>

#include "GeneralInfo.h"

class DVEPIFMLoop;
class LocalStockEngine;

class EPIFSimulatorHost
{
public:
    // The simulator's clock at the start (minute of the day).
    static const int START_MINUTE = 600;

    // Lays the stock demo folder out in appDir (an empty or missing folder).
    explicit EPIFSimulatorHost(std::wstring appDir);
    ~EPIFSimulatorHost();
    EPIFSimulatorHost(const EPIFSimulatorHost&) = delete;
    EPIFSimulatorHost& operator=(const EPIFSimulatorHost&) = delete;

    // The engine's local start-up, then the channel (INIT_RUN_EPIF). False,
    // with the reason, when either fails.
    bool Start(std::string& error);
    // Five simulated seconds.
    void Step();
    void Stop();

    int TradeDate() const { return m_tradeDate; }

private:
    const std::wstring m_appDir;
    std::vector<GeneralInfo> m_securities;
    int m_tradeDate = 0;
    std::unique_ptr<LocalStockEngine> m_engine;
    std::unique_ptr<DVEPIFMLoop> m_loop;
    bool m_running = false;
};
