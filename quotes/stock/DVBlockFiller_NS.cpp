/*
 * Keeps the sorted page of one block's securities and signals when it changes. Start collects the
 * members, registers them with the monitor and subscribes to its quote changes; each batch of
 * quotes then runs SortRankList, which copies the state, sorts without holding m_mutex and
 * publishes the page only if m_generation has not moved. m_controlMutex puts Start, Stop and
 * membership changes in sequence, and m_mutex guards the members, parameters, page and generation.
 * Where both are needed, m_controlMutex is taken first.
 */
#include "DVBlockFiller_NS.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <vector>

#include "DVBlockInfoParser.h"
#include "DVGeneralInfoHolder.h"
#include "DVRTMonitor.h"
#include "DVSecurity.h"
#include "DVSelfDefBlockHolder.h"
#include "PrefixMembers.h"
#include "ProgramStatics.h"
#include "SecurityPoolAccess.h"
#include "ShowItemSort.h"

namespace {

constexpr std::string_view LogTag = "DVBlockFiller_NS";

// The categories of the predefined blocks whose member prefixes make up a
// local kind, per exchange, in the order they are collected; 0 ends a row.
struct KindCategories
{
    std::array<int, 4> shenzhen;
    std::array<int, 4> shanghai;
};

// The first braces of a row are Shenzhen, the second Shanghai, so {{}, {8}} takes Shanghai's
// category 8 alone. A row of four categories has no closing 0 and ends with the array.
constexpr KindCategories PREDEFINED_KINDS[] = {
    {{4}, {}},                          // 0xFF01
    {{}, {8}},          {{8}, {}},      {{8}, {8}},    // 0xFF02-0xFF04
    {{}, {9}},          {{9}, {}},      {{9}, {9}},    // 0xFF05-0xFF07
    {{}, {10}},         {{10}, {}},     {{10}, {10}},  // 0xFF08-0xFF0A
    {{11, 9, 10}, {11, 9, 10}},         // 0xFF0B
    {{}, {11}},         {{11}, {}},     {{11}, {11}},  // 0xFF0C-0xFF0E
    {{}, {12}},         {{12}, {}},     {{12}, {12}},  // 0xFF0F-0xFF11
    {{}, {17}},         {{17}, {}},     {{17}, {17}},  // 0xFF12-0xFF14
    {{}, {14}},         {{14}, {}},     {{14}, {14}},  // 0xFF15-0xFF17
    {{16}, {}},         {{}, {15}},     {{15}, {}},    // 0xFF18-0xFF1A
    {{14, 15, 16, 17}, {14, 15, 16, 17}},  // 0xFF1B
    {{}, {7}},          {{7}, {}},      // 0xFF1C-0xFF1D
    {{}, {6}},          {{6}, {}},      // 0xFF1E-0xFF1F
};
// The kind minus the first kind is the row index, so a missing row would let the last kinds read
// past the table.
static_assert(std::size(PREDEFINED_KINDS)
                  == DVBlockFiller_NS::LAST_PREDEFINED_KIND - DVBlockFiller_NS::FIRST_PREDEFINED_KIND + 1,
              "one row per predefined kind");

// The count, ": ", a line end, then the texts, a line end after every eighth.
std::string WriteStringList(const std::list<std::string>& texts)
{
    std::ostringstream os;
    os << texts.size() << ": " << std::endl;
    std::size_t n = 0;
    for (const std::string& text : texts) {
        os << text << " ";
        if (++n % 8 == 0)
            os << std::endl;
    }
    return os.str();
}

std::list<SecurityID_t> idsOf(const std::list<RankRow>& rows)
{
    std::list<SecurityID_t> ids;
    for (const RankRow& row : rows)
        ids.push_back(row.id);
    return ids;
}

} // namespace

// What the slots reach the filler through: null from the start of the
// filler's destructor, which waits for the calls under way.
struct DVBlockFiller_NS::SlotGuard
{
    // Slots lock it shared and may overlap; the destructor locks it exclusively.
    std::shared_mutex mutex;
    DVBlockFiller_NS* filler = nullptr;  // guarded by mutex
};

DVBlockFiller_NS::DVBlockFiller_NS(SecurityPoolAccess* pool, const DVBlockInfoParser* parser,
                                   const DVGeneralInfoHolder* holder, DVRTMonitor* monitor,
                                   DVSelfDefBlockHolder* selfDef)
    : m_pool(pool),
      m_parser(parser),
      m_holder(holder),
      m_monitor(monitor),
      m_selfDef(selfDef),
      m_guard(std::make_shared<SlotGuard>())
{
    m_guard->filler = this;
    // The holder of user-defined blocks is optional; without it such a block has no members.
    if (m_selfDef != nullptr) {
        // The slot captures the guard, not `this`: a call that comes after the filler is gone
        // still finds a live mutex and a null pointer.
        m_selfDefConnection = m_selfDef->ConnectChanged([guard = m_guard](bool added, const SecurityID_t& id) {
            std::shared_lock<std::shared_mutex> lock(guard->mutex);
            if (guard->filler != nullptr)
                guard->filler->OnSelfDefChanged(added, id);
        });
    }
}

DVBlockFiller_NS::~DVBlockFiller_NS()
{
    // Disconnecting does not wait for a slot already running; the exclusive lock below does. A
    // slot that gets in after Stop finds no members and no user-defined block shown, so it
    // registers nothing with the monitor.
    m_selfDefConnection.disconnect();
    Stop();
    std::unique_lock<std::shared_mutex> lock(m_guard->mutex);
    m_guard->filler = nullptr;
}

void DVBlockFiller_NS::Start(const BlockPar& par)
{
    std::lock_guard<std::mutex> control(m_controlMutex);
    // Calls stopLocked rather than Stop, which would lock m_controlMutex a second time on this
    // thread.
    if (m_running.load())
        stopLocked();
    ELLOG_DEBUG("DVBlockFiller_NS start");
    std::list<SecurityID_t> members = collectMembers(par);
    {
        // Members, parameters and generation change under one lock, so a sort never pairs the new
        // members with the old sort column, and a sort begun earlier is discarded.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_par = par;
        m_members = members;
        m_selfDefShown = par.blockKind == SELF_DEF_KIND;
        ++m_generation;
    }
    if (!members.empty())
        m_monitor->Add(members);
    m_quotesConnection = m_monitor->ConnectChanged([guard = m_guard](const std::list<SecurityID_t>& batch) {
        std::shared_lock<std::shared_mutex> lock(guard->mutex);
        if (guard->filler != nullptr)
            guard->filler->OnQuotesChanged(batch);
    });
    // Gives the page its first content at once instead of waiting for a batch of quotes.
    SortRankList();
    m_running.store(true);
}

void DVBlockFiller_NS::Stop()
{
    // May be called without a Start: the member list is then empty and disconnecting an empty
    // connection does nothing.
    std::lock_guard<std::mutex> control(m_controlMutex);
    stopLocked();
}

void DVBlockFiller_NS::stopLocked()
{
    ELLOG_DEBUG("DVBlockFiller_NS stop");
    std::list<SecurityID_t> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Takes the members out under the lock so that the monitor is called without it.
        old.swap(m_members);
        // The page is emptied without raising the list signal.
        m_page.clear();
        m_selfDefShown = false;
        ++m_generation;
    }
    if (!old.empty())
        m_monitor->Del(old);
    m_quotesConnection.disconnect();
    m_running.store(false);
}

std::list<SecurityID_t> DVBlockFiller_NS::collectMembers(const BlockPar& par) const
{
    std::list<SecurityID_t> members;
    if (par.blockKind == SELF_DEF_KIND)
        return selfDefMembers(par.blockName);
    // Other kinds, such as the default 6, have no local members, so Start registers nothing and
    // the page stays empty.
    if (par.blockKind < FIRST_PREDEFINED_KIND || par.blockKind > LAST_PREDEFINED_KIND)
        return members;

    // Kind 0xFF0B is row 10 and takes categories 11, 9 and 10 on both exchanges.
    const KindCategories& row = PREDEFINED_KINDS[par.blockKind - FIRST_PREDEFINED_KIND];
    const auto prefixesOf = [this](const std::array<int, 4>& categories, int marketType) {
        std::list<std::string> prefixes;
        for (const int category : categories) {
            if (category == 0)
                break;
            BlockDef block;
            m_parser->GetPredefinedBlock(marketType, category, block);
            // Moves the prefixes over in category order without copying them.
            prefixes.splice(prefixes.end(), block.prefixes);
        }
        return prefixes;
    };
    const std::list<std::string> shanghai = prefixesOf(row.shanghai, DVBlockInfoParser::MARKET_TYPE_SH);
    const std::list<std::string> shenzhen = prefixesOf(row.shenzhen, DVBlockInfoParser::MARKET_TYPE_SZ);
    ELLOG_DEBUG("SH block prefix: " << WriteStringList(shanghai) << "added to monitor list.");
    ELLOG_DEBUG("SZ block prefix: " << WriteStringList(shenzhen) << "added to monitor list.");
    // Shanghai's members come before Shenzhen's, which is the order the rows have when they reach
    // the sorter.
    appendPrefixMembers(shanghai, true, members);
    appendPrefixMembers(shenzhen, false, members);
    return members;
}

std::list<SecurityID_t> DVBlockFiller_NS::selfDefMembers(const std::wstring& name) const
{
    std::list<SecurityID_t> members;
    if (m_selfDef != nullptr)
        m_selfDef->GetMembers(DVSelfDefBlockHolder::STOCK_LIST, name, members);
    return members;
}

void DVBlockFiller_NS::appendPrefixMembers(const std::list<std::string>& prefixes, bool shanghai,
                                           std::list<SecurityID_t>& members) const
{
    std::vector<SecurityID_t> found;
    CollectPrefixMembers(*m_holder, prefixes, shanghai, found);

    // The pool is asked after the table's lock is released: creating a
    // security reads the holder again.
    for (const SecurityID_t& id : found) {
        // A security the pool cannot supply is left out here, so it is not registered with the
        // monitor either.
        if (!m_pool->GetSecurity(id)) {
            ELLOG_ERROR(id << " not exist!");
            continue;
        }
        members.push_back(id);
        if (!shanghai)
            ELLOG_DEBUG("DVBlockFiller_NS add stock " << id << "to monitor list.");
    }
}

void DVBlockFiller_NS::SetPage(int sortColumn, int sortOrder, uint16_t firstRow, uint16_t rowCount)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_par.sortColumn == sortColumn && m_par.sortOrder == sortOrder && m_par.firstRow == firstRow
            && m_par.rowCount == rowCount)
            return;
        m_par.sortColumn = sortColumn;
        m_par.sortOrder = sortOrder;
        m_par.firstRow = firstRow;
        m_par.rowCount = rowCount;
        ++m_generation;
    }
    // SortRankList signals by itself when the page differs. Otherwise the signal is raised here,
    // so listeners hear of a changed sort or range even if the ids stay the same, as when the
    // order of a single row is reversed.
    if (!SortRankList())
        m_listChanged();
}

void DVBlockFiller_NS::GetPageList(std::list<SecurityID_t>& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Hands out a copy, so the caller can walk it while later sorts replace the page.
    out = m_page;
}

// The slot runs on whichever thread caused the change. It may call GetPageList, but not Start or
// Stop: the signal can come from inside Start or OnSelfDefChanged, which hold m_controlMutex.
boost::signals2::connection DVBlockFiller_NS::ConnectListChanged(const std::function<void()>& slot)
{
    return m_listChanged.connect(slot);
}

// Returns true only when it published a new page and raised the signal; false means the page is
// the same or the result was out of date.
bool DVBlockFiller_NS::SortRankList()
{
    std::list<SecurityID_t> members;
    BlockPar par;
    uint64_t generation = 0;
    {
        // Works on copies, so reading quotes and sorting do not keep GetPageList or SetPage
        // waiting.
        std::lock_guard<std::mutex> lock(m_mutex);
        members = m_members;
        par = m_par;
        generation = m_generation;
    }

    std::list<SecurityID_t> page;
    if (!members.empty()) {
        std::list<RankRow> rows;
        BuildRankList(rows, members);
        const bool byRate = par.sortColumn == ShowItemSort::UP_RATE;
        if (byRate)
            ELLOG_DEBUG("DVBlockFiller_NS SortRankList by uprate, list is:" << idsOf(rows));
        {
            // m_sorter is shared by every thread that sorts, so its use has a mutex of its own,
            // apart from m_mutex.
            std::lock_guard<std::mutex> sortLock(m_sortMutex);
            m_sorter.Sort(rows, par.sortColumn, par.sortOrder);
        }
        if (byRate)
            ELLOG_DEBUG("DVBlockFiller_NS SortRankList by uprate after sort the list is:" << idsOf(rows));
        page = CutPage(rows, par.firstRow, par.rowCount);
    }

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A change since the copy sorts again itself; this result is stale.
        if (generation != m_generation || page == m_page)
            return false;
        m_page.swap(page);
    }
    // Raised after m_mutex is released, since a slot that calls GetPageList locks it again.
    m_listChanged();
    return true;
}

void DVBlockFiller_NS::BuildRankList(std::list<RankRow>& out, const std::list<SecurityID_t>& members) const
{
    out.clear();
    for (const SecurityID_t& id : members) {
        // A member the pool no longer supplies gets no row, so the page can be shorter than the
        // member list.
        const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id);
        if (!security)
            continue;
        RankRow& row = out.emplace_back();
        row.id = id;
        security->GetRTData(row.rt);
        row.name = security->GetName();
    }
}

void DVBlockFiller_NS::SortRows(std::list<RankRow>& rows, int sortColumn, int sortOrder)
{
    // Uses a sorter of its own instead of m_sorter and so needs no m_sortMutex.
    RankListSorter().Sort(rows, sortColumn, sortOrder);
}

std::list<SecurityID_t> DVBlockFiller_NS::CutPage(const std::list<RankRow>& rows, uint16_t firstRow,
                                                  uint16_t rowCount)
{
    std::list<SecurityID_t> page;
    if (firstRow == 0 && rowCount == 0)
        return idsOf(rows);
    // From 25 rows, first row 20 and count 10 give the last five ids. A first row past the end
    // gives an empty page, as does a count of 0 with a first row other than 0.
    auto row = rows.begin();
    for (uint16_t skipped = 0; skipped < firstRow && row != rows.end(); ++skipped)
        ++row;
    for (; row != rows.end() && page.size() < rowCount; ++row)
        page.push_back(row->id);
    return page;
}

// The batch itself is not looked at: one changed quote can move rows into or out of the page, so
// the whole block is ranked again.
void DVBlockFiller_NS::OnQuotesChanged(const std::list<SecurityID_t>&)
{
    SortRankList();
}

void DVBlockFiller_NS::OnSelfDefChanged(bool, const SecurityID_t&)
{
    // The change may be of another block, and the signal may come late: the
    // shown block is read again and compared with the members.
    std::lock_guard<std::mutex> control(m_controlMutex);
    // m_controlMutex is held to the end, so Start and Stop cannot change the shown block between
    // reading its name and replacing its members.
    std::wstring name;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_selfDefShown)
            return;
        name = m_par.blockName;
    }
    std::list<SecurityID_t> now = selfDefMembers(name);
    std::list<SecurityID_t> entered;
    std::list<SecurityID_t> left;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // set_difference needs sorted input, which the sets provide. With A and B before and B and
        // C now, C has entered and A has left; a mere change of order finds neither and returns.
        const std::set<SecurityID_t> before(m_members.begin(), m_members.end());
        const std::set<SecurityID_t> after(now.begin(), now.end());
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(entered));
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(left));
        if (entered.empty() && left.empty())
            return;
        // Takes the whole new list, not just the differences, so the members keep the order the
        // holder gave.
        m_members.swap(now);
        ++m_generation;
    }
    // Only the differences go to the monitor; securities that stay in the block keep their
    // registration.
    if (!entered.empty())
        m_monitor->Add(entered);
    if (!left.empty())
        m_monitor->Del(left);
    m_monitor->RestartSweep();
    SortRankList();
}
