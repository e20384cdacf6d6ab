#pragma once
// The simulated market: a clock that runs from a chosen start minute in steps
// of five seconds, and what the stored trading day looked like at that clock:
// a security's real-time record, its time-share points and ticks so far, and
// the securities of a quote table, rescaled by kind for the wire.
//
// Threads: Start on the server loop, Tick on the clock's own thread, the
// queries on the listener's. The clock is one atomic value (minute and
// seconds together), so a reader never pairs a minute with the seconds of
// another step. The minute signal's slots run on the thread that moved the
// minute.

#include <atomic>
#include <mutex>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>

#include <boost/signals2/signal.hpp>

#include "QuoteRecords.h"
#include "SecurityID_t.h"
#include "Watchdog.h"

class DVRepository_ZS;
class SecurityPoolAccess;
class StockInfoSource;

class DVVSDataBase final
{
public:
    static constexpr int STEP_SECONDS = 5;

    struct Reading
    {
        int minute = 0;   // minute of the day; grows without bound
        int seconds = 0;  // 0 to 55
        int Index() const;  // trading-minute index, -1 before 9:30
    };

    // Starts the watchdog thread that calls Tick every 5 s, at minute 0 until
    // Start. None of the arguments is owned; all outlive this object.
    DVVSDataBase(SecurityPoolAccess* pool, StockInfoSource* info, DVRepository_ZS* repository);
    // Stops the watchdog thread.
    ~DVVSDataBase();
    DVVSDataBase(const DVVSDataBase&) = delete;
    DVVSDataBase& operator=(const DVVSDataBase&) = delete;

    // Sets the minute (and emits it), seconds 0, and restarts the 5-second count.
    void Start(int minute);
    // One step of five seconds; the watchdog calls it.
    void Tick();
    Reading Now() const;
    boost::signals2::connection ConnectMinuteChanged(const std::function<void(unsigned)>& slot);

    // Unless the pool holds the security: its last two day bars, its
    // time-share points, and the current record, ticks and snapshot groups
    // made from them. Reports nothing: a step that fails (no security for the
    // identifier, a missing or unreadable file) adds nothing and the later
    // steps use what is there. The pool then holds the security, so a later
    // call does not try again. True when its day file was damaged (kept
    // beside, logged and left out), for the window to say.
    bool EnsureLoaded(const SecurityID_t& id);

    // The queries answer a security the pool does not give, and a clock
    // before 9:30, with a cleared record (RTData_t()) or an empty list. From
    // 11:30 to 13:00 a record is the last of its minute's snapshots (the
    // break is minute index 119, 11:30 is 120); from 15:00 on, and past the
    // stored minutes, the record is the day's last and the lists are whole.
    void RealTimeAt(RTData_t& record, const SecurityID_t& id) const { RealTimeAt(record, id, Now()); }
    void RealTimeAt(RTData_t& record, const SecurityID_t& id, const Reading& clock) const;
    // Stores a record for every identifier (one given twice keeps the last);
    // entries of other identifiers already in the map stay.
    void RealTimeList(std::map<SecurityID_t, RTData_t>& records, const std::list<SecurityID_t>& ids,
                      const Reading& clock) const;
    void TimeShareUpTo(std::list<TSPData_t>& points, const SecurityID_t& id, const Reading& clock) const;
    void TicksUpTo(std::list<TDPData_t>& ticks, const SecurityID_t& id, const Reading& clock) const;
    // Identifiers of the code prefix (market 0: any market), skipping `start`
    // of them and taking at most `count`.
    void QuoteTable(std::list<SecurityID_t>& ids, int start, int count, int market, const std::string& prefix) const;

    // Stops the five-second steps, so a test's clock stands until it calls Tick.
    void TEST_PauseClock() { m_watchdog.Pause(); }

private:
    SecurityPoolAccess* const m_pool;
    StockInfoSource* const m_info;
    DVRepository_ZS* const m_repository;
    std::atomic<int64_t> m_clock{0};  // minute * 60 + seconds
    std::mutex m_loading;             // EnsureLoaded's check and load
    boost::signals2::signal<void(unsigned)> m_minuteChanged;
    Watchdog m_watchdog;
    boost::signals2::connection m_tickConnection;
};
