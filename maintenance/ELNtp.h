#pragma once
// The program's server time: once per run it asks the time servers how far the
// local clock is off and from then on answers with the corrected time, running
// on the monotonic clock; the computer's clock is never changed. Before (or
// without) a successful synchronisation every getter answers with local time.
//
// Threads: the getters and SetSessionTimes from any thread, lock-free; Start,
// ConnectSynced and the destructor from the owner's thread. The synchronised
// state is one atomic value, so a reader never pairs a new offset with an old
// clock reading.
//
// It is the securities' ServerClock: register it with SecurityContext::SetClock
// once built, and unregister it before it is destroyed.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "NtpProtocol.h"
#include "ServerClock.h"

class ELThread;

class ELNtp final : public ServerClock
{
public:
    // The query client's calling form: arguments like main's, offset in seconds.
    using Query = std::function<int(int argc, const char* const argv[], double* offset)>;
    // Local wall time (whole seconds) and a monotonic millisecond counter.
    struct Clocks
    {
        std::function<boost::posix_time::ptime()> localNow;
        std::function<int64_t()> monotonicMs;
    };
    static Clocks SystemClocks();
    // NtpQuery against servers on `ntpPort`.
    static Query NtpQueryOnPort(uint16_t ntpPort);

    // `serverList`: the time-server list setting, passed to the query in order.
    explicit ELNtp(std::vector<std::string> serverList, uint16_t ntpPort = Ntp::NTP_PORT);
    ELNtp(std::vector<std::string> serverList, Query query, Clocks clocks);
    // Waits for a running synchronisation to end.
    ~ELNtp() override;
    ELNtp(const ELNtp&) = delete;
    ELNtp& operator=(const ELNtp&) = delete;

    // Runs Sync on a thread of its own and returns at once. A second call while
    // a synchronisation runs does nothing (the thread logs it).
    void Start();
    // The slot runs on the synchronisation thread with the result.
    boost::signals2::connection ConnectSynced(const std::function<void(bool)>& slot);
    // Asks the servers (some seconds), stores the result, emits the signal.
    // A failure keeps what an earlier success stored.
    bool Sync();

    // Current server time, whole seconds.
    boost::posix_time::ptime GetTime() const;
    // The same broken down; tm_isdst is -1.
    std::tm GetTm() const override;
    // yyyymmdd by server time.
    int GetDate() const override;
    // Minute of the day by server time, or the trading minute counted from the
    // base once SetSessionTimes was called (16-bit arithmetic, so a time
    // before the trading start wraps around).
    unsigned short GetMinuteOfDay() const override;
    // GetTime's hour, minute and second, "hh:mm:ss".
    std::string GetTimeText() const override;
    // Only the hour and minute of `tradingStart` are used.
    void SetSessionTimes(unsigned short minuteBase, std::tm tradingStart);

private:
    static constexpr int64_t NOT_SYNCED = INT64_MIN;
    static constexpr int64_t NO_SESSION = -1;

    const std::vector<std::string> m_serverList;
    const Query m_query;
    const Clocks m_clocks;

    // Server time in ms since 1970 at monotonic zero: server time now is this
    // plus the monotonic reading. NOT_SYNCED until a synchronisation succeeds.
    std::atomic<int64_t> m_serverMsAtClockZero{NOT_SYNCED};
    // (minute base << 16) | trading start minute, or NO_SESSION.
    std::atomic<int64_t> m_session{NO_SESSION};

    boost::signals2::signal<void(bool)> m_synced;
    std::unique_ptr<ELThread> m_syncThread;  // owner's thread only
};
