// Identity, K data, price adjustment, indicators, F10 and display of a
// security. The real-time side is in DVSecurity_RealTime.cpp.

#include "DVSecurity.h"

#include <algorithm>
#include <cmath>

#include "CapitalChangeSource.h"
#include "SecurityContext.h"

namespace {

// Minute keys are whole numbers held in doubles, so any tolerance below 1 separates neighbouring
// minutes.
constexpr double MINUTE_KEY_EPSILON = 0.01;

GeneralInfo withDefaultKind(GeneralInfo info)
{
    if (info.kind == 0)
        info.kind = STOCKA;
    return info;
}

// Walks from the newest bar and gives up once it has passed dates on both
// sides of the one sought, so a missing date costs a few steps, not the list.
template <class It>
It findDate(It first, It last, int date)
{
    bool above = false;
    bool below = false;
    for (It it = first; it != last; ++it) {
        if (it->date == date)
            return it;
        if (it->date > date)
            above = true;
        else
            below = true;
        // Relies on newest-first order: in 20240105, 20240103, 20240102 a search for 20240104 ends
        // at the second bar.
        if (above && below)
            return last;
    }
    return last;
}

double minuteKey(const DayData_t& bar)
{
    // Joins the parts as decimal digits: tradeDate 20240105 at 9:31 gives 202401050931. That
    // passes the 32-bit range but is exact in a double.
    return (static_cast<double>(bar.tradeDate) * 100 + bar.hour) * 100 + bar.minute;
}

void adjust(DayData_t& bar, double factor, double offset)
{
    bar.open = bar.open * factor + offset;
    bar.high = bar.high * factor + offset;
    bar.low = bar.low * factor + offset;
    bar.close = bar.close * factor + offset;
}

// Share counts are per ten shares held: 5 bonus and 3 rights shares give 1 + 0.5 + 0.3 = 1.8.
double rightsFactor(const CapitalChange& r) { return 1 + r.bonusShares / 10 + r.rightsShares / 10; }

// Product of the factors of the ex-rights records dated on or before the date.
double capitalChangeFactor(const std::vector<CapitalChange>& records, int date)
{
    double factor = 1;
    for (const CapitalChange& r : records) {
        // Stopping here requires records in ascending date order; an earlier date placed after a
        // later one would be left out.
        if (r.date > date)
            break;
        if (r.category == 1)
            factor *= rightsFactor(r);
    }
    return factor;
}

} // namespace

DVSecurity::DVSecurity(const GeneralInfo& info) : m_info(withDefaultKind(info))
{
    m_rt.Clear();
    // Market and code are written after Clear so that they survive it; the previous snapshot then
    // starts out equal to the current one.
    m_rt.market = static_cast<int32_t>(m_info.market);
    m_rt.code = m_info.code;
    m_prevRt = m_rt;
}

DVSecurity::~DVSecurity() = default;

SecurityID_t DVSecurity::GetSecurityID() const
{
    return SecurityID_t(static_cast<int>(m_info.market), m_info.code);
}

int DVSecurity::GetMarket() const { return static_cast<int>(m_info.market); }
std::string DVSecurity::GetCode() const { return m_info.code; }
std::wstring DVSecurity::GetName() const { return m_info.name; }
uint32_t DVSecurity::GetAvgMinuteVolume() const { return m_info.volumeBase; }
GeneralInfo DVSecurity::GetGeneralInfo() const { return m_info; }
int DVSecurity::GetKind() const { return static_cast<int>(m_info.kind); }
// Depends on the numeric order of the kinds: whatever is numbered above USER_DEF_FUTURES counts as
// futures.
bool DVSecurity::IsFuturesKind() const { return GetKind() > USER_DEF_FUTURES; }

DVSecurity::KGroup* DVSecurity::Group(int period) const
{
    // Bounds the index into m_k. Callers that pass on a period from outside must test for null.
    if (period < PERIOD_DAY || period > PERIOD_60MIN)
        return nullptr;
    return &m_k[period];
}

const std::vector<DayData_t>& DVSecurity::ChosenDayVector() const
{
    // The caller must hold the day group's rwLock for as long as it uses the reference, since
    // CommitKData refills both vectors. The setting is read anew on each call.
    return SecurityContext::IsReha() ? m_adjusted : m_k[PERIOD_DAY].readable;
}

// Copies pending bars to the vectors that readers use. One call publishes at most one group: the
// day bars if they changed, otherwise the first changed minute period. Further changed groups wait
// for later calls.
void DVSecurity::CommitKData()
{
    KGroup& day = m_k[PERIOD_DAY];
    if (day.changed) {
        // The order is rwLock first, then mutex. Code that already holds the mutex must release it
        // before calling here, or two threads could block each other.
        std::unique_lock lock(day.rwLock);
        std::lock_guard guard(day.mutex);
        day.readable.assign(day.pending.begin(), day.pending.end());
        // Built under the same write lock, so plain and adjusted day bars match index for index
        // whenever a reader gets in.
        BuildAdjustedKData();
        day.changed = false;
        return;
    }
    for (int period = PERIOD_1MIN; period <= PERIOD_60MIN; ++period) {
        KGroup& group = m_k[period];
        if (!group.changed)
            continue;
        std::unique_lock lock(group.rwLock);
        std::lock_guard guard(group.mutex);
        group.readable.assign(group.pending.begin(), group.pending.end());
        group.changed = false;
        return;
    }
}

void DVSecurity::BuildAdjustedKData()
{
    const std::vector<DayData_t>& plain = m_k[PERIOD_DAY].readable;
    // Starting from a copy with factor 1 and offset 0 means that a security without capital
    // changes shows its plain prices.
    m_adjusted = plain;
    m_newestFactor = 1;
    m_newestOffset = 0;
    m_newestAdjustedDate = plain.empty() ? 0 : plain.front().date;

    const CapitalChangeSource* source = SecurityContext::GetCapitalChanges();
    if (!source || plain.empty())
        return;
    std::vector<CapitalChange> records;
    source->GetCapitalChanges(GetSecurityID(), records);
    if (records.empty())
        return;

    // The factor in force the day before each record; "date - 1" on the
    // yyyymmdd number only serves to leave the record's own day out.
    std::vector<double> before(records.size());
    // With records of 20230601 (10 bonus shares) and 20240601, before becomes 1 and 2: the later
    // payout is counted on the two shares that one original share has become.
    for (std::size_t k = 0; k < records.size(); ++k)
        before[k] = capitalChangeFactor(records, records[k].date - 1);

    for (std::size_t i = 0; i < m_adjusted.size(); ++i) {
        DayData_t& bar = m_adjusted[i];
        double factor = 1;
        double dividends = 0;
        double rights = 0;
        // Older bars keep their prices and later ones are raised. One record with 10 bonus shares
        // and a dividend of 5 gives factor 2 and dividends 1 * 5 / 10 = 0.5, so a close of 10 on
        // or after its date becomes 20.5. Money paid for rights shares is subtracted.
        for (std::size_t k = 0; k < records.size(); ++k) {
            const CapitalChange& r = records[k];
            // Also needs records in ascending date order; a record applies from its own date on.
            if (r.date > bar.date)
                break;
            if (r.category != 1)
                continue;
            factor *= rightsFactor(r);
            dividends += before[k] * r.dividend / 10;
            rights += before[k] * r.rightsPrice * r.rightsShares / 10;
        }
        adjust(bar, factor, dividends - rights);
        // Index 0 is the newest bar; its factor and offset are kept to go with
        // m_newestAdjustedDate.
        if (i == 0) {
            m_newestFactor = factor;
            m_newestOffset = dividends - rights;
        }
    }
}

// Takes bars newest first. Day bars are stored or appended as a block, minute bars are merged one
// by one by their time.
void DVSecurity::AddKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    KGroup* group = Group(period);
    if (bars.empty() || !group)
        return;
    {
        std::lock_guard guard(group->mutex);
        std::list<DayData_t>& pending = group->pending;
        if (period == PERIOD_DAY) {
            // A block replaces an empty list or a lone bar of the same date as its first.
            // Otherwise it must begin before the oldest pending bar: with 20240103 as the oldest,
            // a block from 20240102 is appended, while one from 20240103 is dropped and leaves
            // changed as it was.
            if (pending.empty() || (pending.size() == 1 && pending.front().date == bars.front().date)) {
                pending = bars;
                group->changed = true;
            } else if (bars.front().date < pending.back().date) {
                pending.insert(pending.end(), bars.begin(), bars.end());
                group->changed = true;
            }
        } else {
            if (pending.empty()) {
                pending = bars;
            } else {
                // Merges two newest-first lists: an equal time overwrites, a newer bar goes in
                // before p, and otherwise p moves on. Pending 9:33, 9:31 with new 9:33, 9:32 gives
                // the new 9:33, then 9:32, then the old 9:31.
                auto p = pending.begin();
                auto n = bars.begin();
                while (n != bars.end() && p != pending.end()) {
                    const double newKey = minuteKey(*n);
                    const double oldKey = minuteKey(*p);
                    if (std::fabs(newKey - oldKey) < MINUTE_KEY_EPSILON) {
                        *p++ = *n++;
                    } else if (newKey > oldKey) {
                        pending.insert(p, *n++);
                    } else {
                        ++p;
                    }
                }
                // Bars left over are older than the whole pending list, so they belong at its end.
                pending.insert(pending.end(), n, bars.end());
            }
            group->changed = true;
        }
    }
    // The guard's block has ended by now, as the lock order in CommitKData requires.
    if (commit)
        CommitKData();
}

void DVSecurity::AppendDayBarsReplacingLone(const std::list<DayData_t>& bars, double firstFactor,
                                            double laterFactor, bool commit)
{
    // An empty list must not cost the lone (today's) bar.
    if (bars.empty())
        return;
    KGroup& day = m_k[PERIOD_DAY];
    {
        std::lock_guard guard(day.mutex);
        // Exactly one pending bar is taken as the placeholder to replace; a longer list is kept
        // and appended to, with no check for order or repeated dates.
        if (day.pending.size() == 1)
            day.pending.clear();
        // The first bar's volume gets its own factor: with 1 and 100, volumes 5 and 5 become 5 and
        // 500.
        double factor = firstFactor;
        for (DayData_t bar : bars) {
            bar.volume *= factor;
            factor = laterFactor;
            day.pending.push_back(bar);
        }
        day.changed = true;
    }
    if (commit)
        CommitKData();
}

// Runs merge with the mutex held and a non-empty list, so callbacks may use front() and back() but
// must not call methods that lock the day mutex. An empty list takes the bars whole. Nothing
// reaches readers until CommitKData.
void DVSecurity::MergeDayBars(const std::list<DayData_t>& bars,
                              const std::function<void(std::list<DayData_t>&)>& merge)
{
    KGroup& day = m_k[PERIOD_DAY];
    std::lock_guard guard(day.mutex);
    if (day.pending.empty())
        day.pending = bars;
    else
        merge(day.pending);
    day.changed = true;
}

void DVSecurity::PrependKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    if (period != PERIOD_DAY)
        return;
    MergeDayBars(bars, [&bars](std::list<DayData_t>& pending) {
        const int oldest = pending.back().date;
        // Skips the overlap: if the oldest pending date is 20240103, bars of 20240104, 20240103
        // and 20240102 add just the last. Bars must come newest first, since all those after the
        // first older one are taken along.
        auto first = std::find_if(bars.begin(), bars.end(),
                                  [oldest](const DayData_t& b) { return b.date < oldest; });
        pending.insert(pending.end(), first, bars.end());
    });
    if (commit)
        CommitKData();
}

void DVSecurity::SetKData(const std::list<DayData_t>& bars, int period, bool commit)
{
    if (period != PERIOD_DAY)
        return;
    MergeDayBars(bars, [&bars](std::list<DayData_t>& pending) {
        // Today's bar is kept up by the real-time updates; a reload of the
        // history must not throw it away.
        const DayData_t today = pending.front();
        pending = bars;
        // The reloaded bar of today's date is dropped so that the date does not appear twice. With
        // an empty reload, today's bar alone remains.
        if (!pending.empty() && pending.front().date == today.date)
            pending.pop_front();
        pending.push_front(today);
    });
    if (commit)
        CommitKData();
}

void DVSecurity::UpdateKData(const std::list<DayData_t>& bars, int period)
{
    if (period != PERIOD_DAY)
        return;
    // Overwrites bars whose dates are in both lists and adds none. Pending dates 5, 4, 2 with new
    // 4, 3, 2 replace 4 and 2 and pass over 3. There is no commit here, so readers see the result
    // after the next CommitKData.
    MergeDayBars(bars, [&bars](std::list<DayData_t>& pending) {
        auto p = pending.begin();
        auto n = bars.begin();
        while (p != pending.end() && n != bars.end()) {
            if (p->date == n->date)
                *p++ = *n++;
            else if (n->date < p->date)
                ++p;
            else
                ++n;
        }
    });
}

const std::vector<DayData_t>* DVSecurity::LockKData(int period)
{
    if (period != PERIOD_DAY)
        return nullptr;
    // The shared lock stays held when this returns; pair each non-null result with UnlockKData.
    // Null means that no lock was taken. Methods such as GetKCount take this lock themselves, so
    // call them outside the pair.
    m_k[PERIOD_DAY].rwLock.lock_shared();
    return &ChosenDayVector();
}

void DVSecurity::UnlockKData(int period)
{
    if (period == PERIOD_DAY)
        m_k[PERIOD_DAY].rwLock.unlock_shared();
}

void DVSecurity::CopyKData(std::vector<DayData_t>& out, int period, bool adjusted) const
{
    KGroup* group = Group(period);
    if (!group)
        return;
    std::shared_lock lock(group->rwLock);
    // Minute periods have no adjusted series and give their plain bars whatever adjusted says. An
    // unknown period leaves out unchanged.
    out = (period == PERIOD_DAY && adjusted) ? m_adjusted : group->readable;
}

bool DVSecurity::IsDateInKRange(int date) const
{
    int newest = 0;
    int oldest = 0;
    GetKDateRange(newest, oldest);
    // A 0 from GetKDateRange marks an empty series, in which no date lies.
    return newest != 0 && oldest != 0 && oldest <= date && date <= newest;
}

void DVSecurity::GetKDateRange(int& newest, int& oldest) const
{
    KGroup& day = m_k[PERIOD_DAY];
    std::shared_lock lock(day.rwLock);
    newest = day.readable.empty() ? 0 : day.readable.front().date;
    oldest = day.readable.empty() ? 0 : day.readable.back().date;
}

void DVSecurity::GetPrevDayBar(DayData_t& bar) const
{
    std::shared_lock lock(m_k[PERIOD_DAY].rwLock);
    const std::vector<DayData_t>& bars = ChosenDayVector();
    // Bars run newest first, so the previous day is index 1; with fewer than two bars the result
    // is a default bar.
    bar = bars.size() >= 2 ? bars[1] : DayData_t{};
}

void DVSecurity::GetLastDayBar(DayData_t& bar) const
{
    std::shared_lock lock(m_k[PERIOD_DAY].rwLock);
    const std::vector<DayData_t>& bars = ChosenDayVector();
    bar = bars.empty() ? DayData_t{} : bars.front();
}

int DVSecurity::GetKCount(int period) const
{
    if (period != PERIOD_DAY)
        return 0;
    std::shared_lock lock(m_k[PERIOD_DAY].rwLock);
    // Counts published bars; pending ones are not included until they are committed.
    return static_cast<int>(m_k[PERIOD_DAY].readable.size());
}

void DVSecurity::ClearKData(int period)
{
    if (period != PERIOD_DAY)
        return;
    KGroup& day = m_k[PERIOD_DAY];
    std::lock_guard guard(day.mutex);
    // Empties the pending list alone. Readers keep the old series until CommitKData publishes the
    // empty one.
    day.pending.clear();
    day.changed = true;
}

bool DVSecurity::FindDayPair(int date, DayData_t& bar, DayData_t& older, bool& hasOlder) const
{
    hasOlder = false;
    KGroup& day = m_k[PERIOD_DAY];
    std::shared_lock lock(day.rwLock);
    // The date is looked up in the plain bars and the index then used in the chosen series, which
    // works because both have the same order and length.
    auto it = findDate(day.readable.begin(), day.readable.end(), date);
    if (it == day.readable.end())
        return false;
    const std::size_t index = static_cast<std::size_t>(it - day.readable.begin());
    const std::vector<DayData_t>& chosen = ChosenDayVector();
    if (index >= chosen.size())
        return false;
    bar = chosen[index];
    if (index + 1 < chosen.size()) {
        older = chosen[index + 1];
        hasOlder = true;
    }
    return true;
}

bool DVSecurity::GetDayBarPair(int date, DayData_t& bar, DayData_t& older) const
{
    bool hasOlder = false;
    // True says that bar was found. When it is the oldest one, older is left untouched and the
    // result does not show it.
    return FindDayPair(date, bar, older, hasOlder);
}

bool DVSecurity::GetDayBar(int date, DayData_t& bar) const
{
    KGroup& day = m_k[PERIOD_DAY];
    std::shared_lock lock(day.rwLock);
    const std::vector<DayData_t>& chosen = ChosenDayVector();
    bool found = false;
    // Scans the whole series instead of using findDate, so it does not depend on date order; if a
    // date occurs twice, the later index wins.
    for (std::size_t i = 0; i < day.readable.size() && i < chosen.size(); ++i) {
        if (day.readable[i].date == date) {
            bar = chosen[i];
            found = true;
        }
    }
    return found;
}

bool DVSecurity::ReplaceDayBar(int date, const DayData_t& bar)
{
    KGroup& day = m_k[PERIOD_DAY];
    std::lock_guard guard(day.mutex);
    // Edits the pending list, so the new bar reaches readers with the next commit.
    auto it = findDate(day.pending.begin(), day.pending.end(), date);
    if (it == day.pending.end())
        return false;
    *it = bar;
    day.changed = true;
    return true;
}

int DVSecurity::FindDayBarIndex(int date) const
{
    KGroup& day = m_k[PERIOD_DAY];
    std::shared_lock lock(day.rwLock);
    auto it = findDate(day.readable.begin(), day.readable.end(), date);
    return it == day.readable.end() ? -1 : static_cast<int>(it - day.readable.begin());
}

bool DVSecurity::IsNewestDate(int date) const
{
    KGroup& day = m_k[PERIOD_DAY];
    std::shared_lock lock(day.rwLock);
    // An empty series answers true for any date.
    return day.readable.empty() || day.readable.front().date == date;
}

int DVSecurity::GetOldestKDate() const
{
    KGroup& day = m_k[PERIOD_DAY];
    std::shared_lock lock(day.rwLock);
    // A lone bar gives 0 here, although GetKDateRange would report its date.
    if (day.readable.size() < 2)
        return 0;
    // Futures bars carry a packed word in their date field.
    return IsFuturesKind() ? day.readable.back().tradeDate : day.readable.back().date;
}

int DVSecurity::GetNextKDate(int date) const
{
    KGroup& day = m_k[PERIOD_DAY];
    std::shared_lock lock(day.rwLock);
    const std::vector<DayData_t>& bars = day.readable;
    // Dates with no later bar or outside the series are turned away first; this includes the
    // newest date itself.
    if (bars.size() <= 1 || date >= bars.front().date || date < bars.back().date)
        return 0;
    for (std::size_t i = 1; i < bars.size(); ++i) {
        // The next later day sits one index lower. With 20240105, 20240103, 20240102, the date
        // 20240103 gives 20240105, while 20240104 has no bar and gives 0.
        if (bars[i].date == date)
            return bars[i - 1].date;
    }
    return 0;
}

void DVSecurity::SetKState(int state) { m_kState = state; }
int DVSecurity::GetKState() const { return m_kState; }

void DVSecurity::SetKReady(bool ready, int period)
{
    if (period == PERIOD_DAY)
        m_k[PERIOD_DAY].ready = ready;
}

bool DVSecurity::IsKReady(int period) const
{
    KGroup* group = Group(period);
    // An unknown period reports ready. SetKReady changes the day flag alone.
    return group ? group->ready.load() : true;
}

bool DVSecurity::IndicatorHasOutput(const std::wstring& setName, const std::string& outputName) const
{
    std::lock_guard guard(m_indicatorMutex);
    auto it = m_indicators.find(setName);
    return it != m_indicators.end() && it->second->HasOutput(outputName);
}

bool DVSecurity::HasIndicator(const std::wstring& setName) const
{
    std::lock_guard guard(m_indicatorMutex);
    return m_indicators.count(setName) != 0;
}

bool DVSecurity::IsIndicatorCurrent(const std::wstring& setName) const
{
    std::lock_guard guard(m_indicatorMutex);
    // A set without an entry in m_stale counts as not stale.
    auto stale = m_stale.find(setName);
    if (stale != m_stale.end() && stale->second)
        return false;
    auto it = m_indicators.find(setName);
    if (it == m_indicators.end() || it->second->GetOutputs().empty())
        return false;
    KGroup& day = m_k[PERIOD_DAY];
    // Locks the day bars while holding m_indicatorMutex; code that needs both must keep this
    // order.
    std::shared_lock lock(day.rwLock);
    for (const auto& output : it->second->GetOutputs()) {
        // Each output must have one point per day bar. Equal counts do not reveal changed prices,
        // which is what the stale mark is for.
        if (output.second->GetValueCount() != day.readable.size())
            return false;
    }
    return true;
}

DVIndicatorSet* DVSecurity::GetIndicator(const std::wstring& setName) const
{
    std::lock_guard guard(m_indicatorMutex);
    auto it = m_indicators.find(setName);
    // The set still belongs to m_indicators, and the mutex is released on return; the pointer is
    // good until RemoveIndicator erases the set.
    return it == m_indicators.end() ? nullptr : it->second.get();
}

void DVSecurity::RemoveIndicator(const std::wstring& setName)
{
    std::lock_guard guard(m_indicatorMutex);
    auto it = m_indicators.find(setName);
    if (it == m_indicators.end())
        return;
    for (const auto& output : it->second->GetOutputs()) {
        // Forgetting the alert state lets a set added again under this name report a condition
        // that already holds as new. The loop reads the set, so the set itself is erased last.
        if (dynamic_cast<const DVNotifier*>(output.second.get()))
            m_alertStates.erase(NotifierKey{setName, output.first});
    }
    m_indicators.erase(it);
}

DVIndicator_Base* DVSecurity::GetIndicatorOutput(const std::wstring& setName,
                                                 const std::string& outputName) const
{
    std::lock_guard guard(m_indicatorMutex);
    auto it = m_indicators.find(setName);
    return it == m_indicators.end() ? nullptr : it->second->GetOutput(outputName);
}

bool DVSecurity::AddIndicator(std::unique_ptr<DVIndicatorSet>& set)
{
    if (!set)
        return false;
    std::lock_guard guard(m_indicatorMutex);
    // Reserves the name with a null first. If the name is taken, the caller's set has not been
    // moved from and remains with the caller.
    auto inserted = m_indicators.emplace(set->GetName(), nullptr);
    if (!inserted.second)
        return false;
    inserted.first->second = std::move(set);
    return true;
}

// Reports changes of each notifier's newest flag, not the flag itself. Checks that see 1, 1, 0, 0,
// 1 produce notices true, none, false, none, true.
void DVSecurity::CheckNotifiers(std::list<NotifierNotice_t>& notices, const std::wstring& setName)
{
    notices.clear();
    std::lock_guard guard(m_indicatorMutex);
    m_lastCheckedSet = setName;
    auto it = m_indicators.find(setName);
    if (it == m_indicators.end())
        return;
    const SecurityID_t id = GetSecurityID();
    for (const auto& output : it->second->GetOutputs()) {
        if (!dynamic_cast<const DVNotifier*>(output.second.get()))
            continue;
        const bool matched = output.second->IsLastMatched();
        auto state = m_alertStates.find(NotifierKey{setName, output.first});
        if (state == m_alertStates.end()) {
            // The first check stores the state even when it is false, but gives a notice only for
            // a condition that holds.
            m_alertStates.emplace(NotifierKey{setName, output.first}, matched);
            if (matched)
                notices.push_back(NotifierNotice_t{id, setName, output.first, true});
        } else if (matched != state->second) {
            state->second = matched;
            notices.push_back(NotifierNotice_t{id, setName, output.first, matched});
        }
    }
    // The mark is cleared once the outputs have been checked; a set that is not present returned
    // earlier and keeps its mark.
    auto stale = m_stale.find(setName);
    if (stale != m_stale.end())
        stale->second = false;
}

bool DVSecurity::HasNotifierOutput(const std::wstring& setName) const
{
    std::lock_guard guard(m_indicatorMutex);
    auto it = m_indicators.find(setName);
    return it != m_indicators.end() && it->second->HasNotifier();
}

void DVSecurity::MarkIndicatorStale(const std::wstring& setName)
{
    std::lock_guard guard(m_indicatorMutex);
    // Creates the entry if needed, so a name can be marked before its set is added.
    m_stale[setName] = true;
}

bool DVSecurity::HasF10() const
{
    std::lock_guard guard(m_f10Mutex);
    return !m_f10.empty();
}

void DVSecurity::SetF10List(const std::list<F10Item>& items)
{
    std::lock_guard guard(m_f10Mutex);
    // emplace leaves known items alone, so listing them again keeps texts already stored. Items
    // absent from the new list stay too.
    for (const F10Item& item : items)
        m_f10.emplace(item, std::wstring());
}

void DVSecurity::SetF10Text(const F10Item& item, const std::wstring& text)
{
    std::lock_guard guard(m_f10Mutex);
    auto it = m_f10.find(item);
    // Text for an item not yet listed is dropped, so SetF10List has to come first.
    if (it != m_f10.end())
        it->second = text;
}

void DVSecurity::GetF10Items(std::list<F10Item>& items) const
{
    items.clear();
    std::lock_guard guard(m_f10Mutex);
    for (const auto& entry : m_f10)
        items.push_back(entry.first);
}

std::wstring DVSecurity::GetF10Text(const F10Item& item) const
{
    std::lock_guard guard(m_f10Mutex);
    auto it = m_f10.find(item);
    // An unknown item and one whose text has not arrived both give an empty string.
    return it == m_f10.end() ? std::wstring() : it->second;
}

boost::signals2::connection DVSecurity::ConnectChanged(const std::function<void()>& slot)
{
    return m_changed.connect(slot);
}

void DVSecurity::DisconnectChanged(boost::signals2::connection& connection)
{
    if (connection.connected())
        connection.disconnect();
}

int DVSecurity::GetPriceDecimals() const
{
    const int kind = GetKind();
    const int market = GetMarket();
    // USDJPY is excepted from the four decimals and goes on to the tests below.
    if (kind == 22 || (kind == MEXCHANGE && m_info.code != "USDJPY"))
        return 4;
    // The ranges compare enumerator values, so a kind inserted between their ends would also get
    // three decimals. For bonds this holds in Shenzhen alone, for STOCKB in Shanghai alone.
    if (kind == WARRANT || kind == GC || (kind == STOCKB && market == SH)
        || (kind >= GOVBOND && kind <= CONVERBOND && market == SZ)
        || (kind >= CLOSEFUND && kind <= ETFFUND))
        return 3;
    return 2;
}
