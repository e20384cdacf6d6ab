#pragma once
// Keeps both futures connections open: every period (53 s in the product)
// sends the empty keep-alive frame on the monitor connection, then on the
// request connection, whatever else passed on them. No reply is awaited; the
// readers of each connection drop what comes back.
//
// Threads: Start and Stop from the futures quote loop's thread; the sends run
// on the timer's own thread. Stop waits for a send under way.

#include <cstdint>
#include <memory>

#include <boost/signals2/connection.hpp>

#include "DVAbstractFiller_Fur.h"

class Watchdog;

class DVKeepActive_Fur final : public DVAbstractFiller_Fur
{
public:
    static constexpr int DEFAULT_PERIOD_SECONDS = 53;
    static constexpr std::size_t FRAME_SIZE = 10;
    static const uint8_t FRAME[FRAME_SIZE];

    // Neither connection is owned; both outlive the keep-alive.
    DVKeepActive_Fur(DVZoruTransport* monitorConnection, DVZoruTransport* requestConnection,
                     int periodSeconds = DEFAULT_PERIOD_SECONDS);
    // Stops the timer first.
    ~DVKeepActive_Fur() override;

    // Counts a whole period from now, then ticks every period.
    void Start();
    void Stop();
    // One tick: the monitor connection first; a failure there skips the
    // request connection too (the lost connection is reconnected anyway).
    void OnTimer();

    // The timer's period in its 100 ms steps.
    int PeriodSteps() const;
    Watchdog& TEST_Watchdog() { return *m_watchdog; }

private:
    DVZoruTransport* const m_monitorConnection;
    const std::unique_ptr<Watchdog> m_watchdog;
    boost::signals2::connection m_timerConnection;  // owner's thread only
};
