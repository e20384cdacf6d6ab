#pragma once
// A running interface server for other programs to be tried against: the
// real interface loop over a stand-in main loop (RecordingLoop routing the
// interface codes to it and answering the quote loops' fills), the real
// stock and futures information holders with fixture securities, and the
// security pool, all registered in g_GlobalConfig. Each Step posts one stock
// real-time notice, as a batch of the stock filler does.
//
// One per process; the owner's thread calls everything.

#include <memory>
#include <string>

#include "SecurityID_t.h"

class DVEPIFMLoop;
class DVFutuGenInfoHolder;
class DVGeneralInfoHolder;
class DVSecurityPool;
class RecordingLoop;

class EPIFHost
{
public:
    // Futures contracts of the fixture (market CHINA_FINANCIAL_FUTURES).
    static const SecurityID_t FUTURE_A;
    static const SecurityID_t FUTURE_B;

    EPIFHost();
    // Runs Stop when still running.
    ~EPIFHost();
    EPIFHost(const EPIFHost&) = delete;
    EPIFHost& operator=(const EPIFHost&) = delete;

    // Opens the channel (INIT_RUN_EPIF); false when it could not be opened.
    bool Start();
    // One simulated step: a stock notice for every client.
    void Step();
    // A futures quote change, as the futures quote loop posts it.
    void StepFutures();
    // PROGRAM_EXIT, then the loops stop.
    void Stop();

    RecordingLoop& MainLoop() { return *m_main; }
    DVEPIFMLoop& Loop() { return *m_loop; }

private:
    std::unique_ptr<DVGeneralInfoHolder> m_stocks;
    std::unique_ptr<DVFutuGenInfoHolder> m_futures;
    std::unique_ptr<DVSecurityPool> m_pool;
    std::unique_ptr<RecordingLoop> m_main;
    std::unique_ptr<DVEPIFMLoop> m_loop;
    bool m_running = false;
};
