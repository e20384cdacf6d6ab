#pragma once
// The interface server over the real stock engine in local mode against the
// in-process simulator (LocalStockEngine): the interface loop's fills go to
// the real stock quote loop, its answers read the real holders, and each Step
// moves the simulator's clock by five seconds, after which the quote loop's
// own sweep of the monitored securities brings the real FILLER_RT_NOTIFY.
// The simulator's clock stands between steps, so a client can compare what
// it got with what the simulator serves at that time. On stdout:
//   "FILLER_RT <market> <code>"   each real-time fill the interface loop sends;
//   "served <market> <code> <last> <open> <high> <low> <volume> <counter>"
//                                 what the simulator serves now for each
//                                 security of a notice it has loaded, as the
//                                 terminal decodes its reply (%.17g);
//   "notify <ms> <market>:<code>..." each FILLER_RT_NOTIFY before the
//                                 interface loop gets it (ms: CLOCK_MONOTONIC,
//                                 which other processes read alike);
//   "step"                        each step, after the lines it follows.
// A step is due from the start and again at each step-ms beat; a step
// that is due waits for the next notice of a stock (not an index):
// the quote loop's sweep just ended, so the next one sees the new clock and
// every step brings one sweep's notice. With no stock notice and no step for
// STOCK_NOTICE_WAIT_MS (nothing monitored) the step is taken anyway.
//
// One per process (the engine registers itself in g_GlobalConfig). Start,
// StepDue and Stop on the owner's thread; the notices come on the quote
// loop's threads.

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "GeneralInfo.h"
#include "SecurityID_t.h"

class DVEPIFMLoop;
class DVVSTranslator;
class LocalStockEngine;
class SocketClient;

class EPIFSimulatorHost
{
public:
    // The simulator's clock at the start (minute of the day).
    static const int START_MINUTE = 600;
    static const int STOCK_NOTICE_WAIT_MS = 5000;

    // Lays the stock demo folder out in appDir (an empty or missing folder).
    explicit EPIFSimulatorHost(std::wstring appDir);
    ~EPIFSimulatorHost();
    EPIFSimulatorHost(const EPIFSimulatorHost&) = delete;
    EPIFSimulatorHost& operator=(const EPIFSimulatorHost&) = delete;

    // The engine's local start-up, then the channel (INIT_RUN_EPIF). False,
    // with the reason, when either fails.
    bool Start(std::string& error);
    // Prints "simulator <trade date> <minute>" and "ready <tag>"; the other
    // lines follow them only.
    void Announce(const std::string& tag);
    // A step of five simulated seconds is due: taken at the next stock
    // notice, or now when neither a stock notice nor a step came for
    // STOCK_NOTICE_WAIT_MS.
    void StepDue();
    void Stop();

    int TradeDate() const { return m_tradeDate; }

private:
    void noticed(const std::list<SecurityID_t>& ids);
    // REQUIRES: m_printMutex held.
    void step();
    void printServed(const SecurityID_t& id);

    const std::wstring m_appDir;
    std::vector<GeneralInfo> m_securities;
    int m_tradeDate = 0;
    std::unique_ptr<LocalStockEngine> m_engine;
    std::unique_ptr<DVEPIFMLoop> m_loop;
    bool m_running = false;

    std::set<SecurityID_t> m_stocks;  // the folder's securities but the indices
    std::unique_ptr<SocketClient> m_idleSocket;
    std::unique_ptr<DVVSTranslator> m_ownTranslator;  // asks the market as the server would
    std::mutex m_printMutex;  // the lines of a notice together; the steps
    bool m_announced = false;
    bool m_stepDue = false;
    std::chrono::steady_clock::time_point m_lastStockNotice;
    std::chrono::steady_clock::time_point m_lastStep;
};
