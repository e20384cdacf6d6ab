#pragma once
// The in-memory object of one security: its general information, K bars of
// four periods, real-time record, time-share points, ticks, packages, history
// time-share, F10 texts and indicator sets. Fillers write from the quote
// threads while views and the interface server read from theirs: every data
// list has its own lock, and every operation may be called from any thread.
//
// K bars are merged into a pending list and published into a readable vector
// by CommitKData; readers see only published bars. K lists are newest first,
// time-share and tick lists oldest first. Kinds of security derive from it and
// rescale what arrives (DVStock_SHB, DVIndex, DVFutures, ...).
//
// Lock order: a K group's reader-writer lock before its mutex; the history and
// indicator mutexes before the day lock; the real-time mutex is held alone,
// except by the futures update, which nests the others under it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "DVIndicatorSet.h"
#include "GeneralInfo.h"
#include "QuoteRecords.h"
#include "SecurityID_t.h"

// The points of one past day and the price their changes refer to.
struct HistoryTSP
{
    double referencePrice = 0;
    std::list<TSPData_t> points;
};

class DVSecurity
{
public:
    // K periods.
    static constexpr int PERIOD_DAY = 0;
    static constexpr int PERIOD_1MIN = 1;
    static constexpr int PERIOD_5MIN = 2;
    static constexpr int PERIOD_60MIN = 3;

    // Kind 0 becomes 1 (STOCKA).
    explicit DVSecurity(const GeneralInfo& info);
    virtual ~DVSecurity();
    DVSecurity(const DVSecurity&) = delete;
    DVSecurity& operator=(const DVSecurity&) = delete;

    // Identity; constant after construction.
    virtual SecurityID_t GetSecurityID() const;
    virtual int GetMarket() const;
    virtual std::string GetCode() const;
    virtual std::wstring GetName() const;
    virtual uint32_t GetAvgMinuteVolume() const;
    virtual GeneralInfo GetGeneralInfo() const;
    virtual int GetKind() const;
    virtual bool IsFuturesKind() const;

    // K data. Periods: 0 day, 1, 2, 3 the one-, five- and sixty-minute bars;
    // the operations marked "day only" do nothing (or answer 0, null, false)
    // for the others. "Chosen" is the price-adjusted day vector when the
    // adjustment option is on, else the plain one.

    // Publishes the day group when it changed, else the first changed minute group.
    virtual void CommitKData();
    virtual void AddKData(const std::list<DayData_t>& bars, int period, bool commit);
    // Day only: appends the part of the bars older than the oldest pending bar.
    virtual void PrependKData(const std::list<DayData_t>& bars, int period, bool commit);
    // Day only: replaces the pending list but keeps today's (the newest) bar.
    virtual void SetKData(const std::list<DayData_t>& bars, int period, bool commit);
    // Day only: overwrites the pending bars of the same dates.
    virtual void UpdateKData(const std::list<DayData_t>& bars, int period);
    // Day only: takes the day's shared lock and returns the chosen vector.
    // REQUIRES UnlockKData(period) on the same thread afterwards, and no other
    // day reader of this security in between (the lock is not recursive);
    // null (and no lock) for the other periods.
    virtual const std::vector<DayData_t>* LockKData(int period);
    virtual void UnlockKData(int period);
    virtual void CopyKData(std::vector<DayData_t>& out, int period, bool adjusted) const;
    virtual bool IsDateInKRange(int date) const;
    virtual void GetKDateRange(int& newest, int& oldest) const;
    virtual void GetPrevDayBar(DayData_t& bar) const;
    virtual void GetLastDayBar(DayData_t& bar) const;
    virtual int GetKCount(int period) const;
    virtual void ClearKData(int period);
    // The bar of the date and the one before it from the chosen vector; the
    // older output is untouched when the date is the oldest bar.
    virtual bool GetDayBarPair(int date, DayData_t& bar, DayData_t& older) const;
    virtual bool GetDayBar(int date, DayData_t& bar) const;
    virtual bool ReplaceDayBar(int date, const DayData_t& bar);
    virtual int FindDayBarIndex(int date) const;
    virtual bool IsNewestDate(int date) const;
    virtual int GetOldestKDate() const;
    virtual int GetNextKDate(int date) const;
    virtual void SetKState(int state);
    virtual int GetKState() const;
    virtual void SetKReady(bool ready, int period);
    virtual bool IsKReady(int period) const;

    // Indicator sets, kept by name and owned by the security.
    virtual bool IndicatorHasOutput(const std::wstring& setName, const std::string& outputName) const;
    virtual bool HasIndicator(const std::wstring& setName) const;
    // Not stale, and every output has one point per readable day bar.
    virtual bool IsIndicatorCurrent(const std::wstring& setName) const;
    // The attached set or null; the pointer lives until the set is removed.
    virtual DVIndicatorSet* GetIndicator(const std::wstring& setName) const;
    virtual void RemoveIndicator(const std::wstring& setName);
    virtual DVIndicator_Base* GetIndicatorOutput(const std::wstring& setName,
                                                 const std::string& outputName) const;
    // Takes the set (leaving the pointer null) and returns true; a name already
    // attached leaves the set with the caller and returns false.
    virtual bool AddIndicator(std::unique_ptr<DVIndicatorSet>& set);
    // One notice when a notifier's condition starts to hold, one when it stops.
    virtual void CheckNotifiers(std::list<NotifierNotice_t>& notices, const std::wstring& setName);
    virtual bool HasNotifierOutput(const std::wstring& setName) const;
    virtual void MarkIndicatorStale(const std::wstring& setName);

    // Real time: turns an accepted quote into the current record, a
    // time-share point, a tick and today's day bar; a record equal to the
    // current one changes nothing.
    virtual void UpdateRTData(const RTData_t& record, int tradeDate);
    virtual void SetTSPPackage(const std::list<TSPPackage>& packages);
    // Stores the record and today's bar made from it (a restored day).
    virtual void SetRTData(const RTData_t& record, int tradeDate);
    virtual void GetRTData(RTData_t& record) const;
    virtual void GetTSPPackageFrom(int index, TSPPackage& package) const;
    virtual void GetTSPPackage(std::list<TSPPackage>& packages) const;
    virtual void GetLastTSPPackage(TSPPackage& package) const;
    virtual int GetTSPPackageCount() const;
    virtual void SetTSPPackageFlag(uint8_t flag);
    virtual uint8_t GetTSPPackageFlag() const;
    // Hands group `index` to `read` under the package lock, not a copy of
    // it; false, without calling it, when there is no such group. For a
    // reader that takes one record of a group; `read` must not call back
    // into this security.
    template <typename Read>
    bool ReadTSPPackage(int index, Read&& read) const
    {
        std::lock_guard guard(m_packageMutex);
        if (index < 0 || static_cast<std::size_t>(index) >= m_packages.size())
            return false;
        read(m_packages[static_cast<std::size_t>(index)]);
        return true;
    }

    // Time-share of today, oldest first.
    virtual void SetTSPData(const std::list<TSPData_t>& points);
    virtual void GetTSPData(std::list<TSPData_t>& points) const;
    // The point at the index, the last point past the end, all zero when empty.
    virtual void GetTSPPoint(int index, TSPData_t& point) const;
    virtual void GetTSPDataVector(std::vector<TSPData_t>& points) const;
    virtual int GetTSPCount() const;
    // The count reaches the axis index of the current record's minute.
    virtual bool IsTSPComplete() const;
    virtual void SetTSPState(uint8_t state);
    virtual uint8_t GetTSPState() const;

    // Time-share of past days; a stored date keeps its first list.
    virtual void AddHistoryTSP(int date, const std::list<TSPData_t>& points);
    virtual bool GetHistoryTSPVector(int date, double& referencePrice,
                                     std::vector<TSPData_t>& points) const;
    virtual bool GetHistoryTSPList(int date, double& referencePrice,
                                   std::list<TSPData_t>& points) const;
    virtual bool GetHistoryTSP(int date, HistoryTSP& history) const;
    virtual bool HasHistoryTSP(int date) const;

    // Drops today's ticks from the stock minute on and the time-share points
    // of that minute and after: the server's day went back to it.
    void CutDayFrom(uint16_t minute);

    // Ticks (oldest first) and raw tick packages.
    virtual void SetTDPData(const std::list<TDPData_t>& ticks);
    virtual void GetTDPData(std::list<TDPData_t>& ticks) const;
    virtual void GetTDPDataVector(std::vector<TDPData_t>& ticks) const;
    virtual int GetTDPCount() const;
    virtual void SetRawTSPPackage(const std::list<RawTSPPackage>& packages);
    virtual void GetRawTSPPackage(std::list<RawTSPPackage>& packages) const;
    virtual int GetRawTSPPackageCount() const;

    // F10 texts keyed by their list items.
    virtual bool HasF10() const;
    // Adds the items not known yet with empty texts; nothing is removed.
    virtual void SetF10List(const std::list<F10Item>& items);
    virtual void SetF10Text(const F10Item& item, const std::wstring& text);
    virtual void GetF10Items(std::list<F10Item>& items) const;
    virtual std::wstring GetF10Text(const F10Item& item) const;

    // The change signal; the security itself never raises it.
    virtual boost::signals2::connection ConnectChanged(const std::function<void()>& slot);
    virtual void DisconnectChanged(boost::signals2::connection& connection);
    virtual int GetPriceDecimals() const;

    // Bars of 1, 5 and 60 minutes rebuilt from the tick list and merged
    // through AddKData with the commit flag (futures markets 5-8 only).
    void BuildMinuteKData();
    // Bars of n minutes from the tick list, newest first.
    void BuildMinuteBars(std::list<DayData_t>& bars, int n) const;

protected:
    struct KGroup
    {
        std::mutex mutex;                  // guards pending and the writes of changed
        std::shared_mutex rwLock;          // guards readable
        std::list<DayData_t> pending;
        std::vector<DayData_t> readable;
        std::atomic<bool> changed{false};  // pending differs from readable
        std::atomic<bool> ready{false};
    };

    KGroup* Group(int period) const;
    // The stock-side real-time update; the indexes keep no no-trade rule, take
    // the lead line as their average and count volumes in hundreds. Bonds
    // take the last price even before a trade, and their average divides by
    // 10 where the stocks' divides by 100.
    void UpdateStockRT(const RTData_t& record, int tradeDate, bool indexRules, bool bondRules = false);
    // Day bars of the kinds that keep no merging rules (warrants, bonds): a
    // lone pending bar (today's) is dropped, then the bars are appended
    // without comparing dates, the first bar's volume times firstFactor and
    // the others' times laterFactor. An empty list changes nothing.
    void AppendDayBarsReplacingLone(const std::list<DayData_t>& bars, double firstFactor, double laterFactor,
                                    bool commit);
    // Puts today's bar into the day data (holding neither day lock).
    // anyDate: overwrite the newest pending bar whatever its date.
    void MergeTodayBar(const DayData_t& bar, bool anyDate);
    // REQUIRES the day's lock, shared or exclusive.
    const std::vector<DayData_t>& ChosenDayVector() const;

    const GeneralInfo m_info;

    mutable KGroup m_k[4];
    // The day group's extras, guarded by m_k[0].rwLock: the adjusted vector
    // and the factor and offset of its newest bar, so that today's bar can
    // follow real-time updates without a rebuild.
    std::vector<DayData_t> m_adjusted;
    double m_newestFactor = 1;
    double m_newestOffset = 0;
    int32_t m_newestAdjustedDate = 0;
    std::atomic<int> m_kState{0};

    mutable std::mutex m_rtMutex;
    RTData_t m_rt;       // guarded by m_rtMutex
    RTData_t m_prevRt;   // guarded by m_rtMutex
    mutable std::mutex m_packageMutex;
    // By index: the simulator reads one group per security and request.
    std::vector<TSPPackage> m_packages;  // guarded by m_packageMutex
    std::atomic<uint8_t> m_packageFlag{0};

    mutable std::mutex m_tspMutex;
    std::list<TSPData_t> m_tsp;  // guarded by m_tspMutex
    std::atomic<uint8_t> m_tspState{0};

    mutable std::mutex m_historyMutex;
    std::map<int, std::list<TSPData_t>> m_history;  // guarded by m_historyMutex

    mutable std::mutex m_tickMutex;
    mutable std::mutex m_rawMutex;
    std::list<TDPData_t> m_ticks;              // guarded by m_tickMutex
    std::list<RawTSPPackage> m_rawPackages;    // guarded by m_rawMutex

private:
    // REQUIRES the day's exclusive lock (commit).
    void BuildAdjustedKData();
    // Under the day mutex: an empty pending list takes the bars, else merge
    // edits it; the day is marked changed either way.
    void MergeDayBars(const std::list<DayData_t>& bars,
                      const std::function<void(std::list<DayData_t>&)>& merge);
    bool FindDayPair(int date, DayData_t& bar, DayData_t& older, bool& hasOlder) const;

    mutable std::mutex m_f10Mutex;
    std::map<F10Item, std::wstring> m_f10;  // guarded by m_f10Mutex

    boost::signals2::signal<void()> m_changed;

    mutable std::mutex m_indicatorMutex;
    std::map<std::wstring, std::unique_ptr<DVIndicatorSet>> m_indicators;  // guarded by m_indicatorMutex
    std::map<NotifierKey, bool> m_alertStates;                              // guarded by m_indicatorMutex
    std::wstring m_lastCheckedSet;                                          // guarded by m_indicatorMutex
    std::map<std::wstring, bool> m_stale;                                   // guarded by m_indicatorMutex
};
