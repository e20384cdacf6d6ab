#pragma once
// Times one TCP connect to a server on its own thread and reports success
// through Finished (on the tester's thread); a failed or aborted connect
// reports nothing. The connection stays open until Stop or destruction.
//
// Threads: the owner starts and stops it; Finished's slots run on the
// tester's thread and lock what they share. Stop aborts a pending connect.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include <boost/signals2/signal.hpp>

#include "SocketClient.h"

class SocketSpeedTester : public ELThread
{
public:
    SocketSpeedTester(const std::string& label, const std::string& host, int port, int tag);
    ~SocketSpeedTester() override;

    boost::signals2::connection ConnectFinished(const std::function<void(SocketSpeedTester*)>& slot);
    // Once the connect has ended, well or not, after any Finished report
    // (on the tester's thread); not when stopped before it began.
    boost::signals2::connection ConnectSettled(const std::function<void()>& slot);
    void Stop() override;
    void Run() override;

    int GetDuration() const { return m_duration.load(); }
    std::string GetHost() const { return m_host; }
    int GetPort() const { return m_port; }
    int GetTag() const { return m_tag; }
    void Cancel() { m_duration.store(-1); }

    // Test seam: the millisecond clock the connect is timed with, read on the
    // tester's thread. Set before Start; the product uses TimeUtil::Clock.
    void TEST_SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }

private:
    const std::string m_host;
    const std::string m_label;
    const int m_port;
    const int m_tag;
    SocketClient m_client;
    std::atomic<int> m_duration{-1};
    std::function<int64_t()> m_clock;  // empty: TimeUtil::Clock
    boost::signals2::signal<void(SocketSpeedTester*)> m_finished;
    boost::signals2::signal<void()> m_settled;
};

// The connect-time race of the quote connections: logs "Try connect to
// server " with each host, starts one tester per host at once (label
// labelPrefix + "[i]", tag i, the clock when given), waits until every
// tester's connect has ended or waitMs have passed, then disconnects every
// report and stops every tester, so only a tester that finished in time has
// reached onFinished (on its own thread). Owner's thread.
void RaceConnects(const std::list<std::string>& hosts, int port, const std::string& labelPrefix, unsigned waitMs,
                  const std::function<void(SocketSpeedTester*)>& onFinished,
                  const std::function<int64_t()>& clock = nullptr);
