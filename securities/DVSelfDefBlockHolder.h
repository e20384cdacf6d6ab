#pragma once
// The user-defined blocks: named sets of securities, one map for stocks (list
// 0) and one for futures (list 1), kept in "/sdef.xml". Every change is
// written to the file at once and only kept when the file was written, so
// memory and file agree. Any thread; one mutex guards both maps and the
// file. The change signal runs on the changing thread after the mutex is
// released.

#include <list>
#include <mutex>
#include <set>
#include <string>

#include <boost/signals2/signal.hpp>

#include "BlockInfoParser.h"
#include "SecurityID_t.h"

enum class BlockResult {
    Ok,
    BadList,     // neither 0 nor 1
    BadName,     // a new block whose name cannot be stored (BlockInfoWriter::IsValidBlockName)
    NoBlock,     // RemoveSecurities of a block that does not exist
    SaveFailed,  // the file was not written; nothing changed
};

class DVSelfDefBlockHolder final
{
public:
    using ChangedSignal = boost::signals2::signal<void(bool added, const SecurityID_t& id)>;

    static constexpr int STOCK_LIST = 0;
    static constexpr int FUTURES_LIST = 1;

    // Reads the file; a missing file or list gives an empty map.
    explicit DVSelfDefBlockHolder(std::wstring filePath);
    DVSelfDefBlockHolder(const DVSelfDefBlockHolder&) = delete;
    DVSelfDefBlockHolder& operator=(const DVSelfDefBlockHolder&) = delete;

    // The block's members in set order; the list is emptied first.
    void GetMembers(int list, const std::wstring& name, std::list<SecurityID_t>& out) const;
    void GetMemberIDs(int list, const std::wstring& name, std::list<SecurityID_t>& out) const;
    void GetMemberSet(int list, const std::wstring& name, std::set<SecurityID_t>& out) const;
    bool Contains(int list, const std::wstring& name, const SecurityID_t& id) const;
    void GetBlockNames(int list, std::list<std::wstring>& out) const;

    // Adds to the block, creating it when missing; signal (true, id) when saved.
    BlockResult AddSecurity(int list, const std::wstring& name, const SecurityID_t& id);
    // Removes from the block; a block other than "自定义" that becomes empty is
    // dropped. Saved also when nothing changed; signal (false, id) when saved.
    BlockResult RemoveSecurity(int list, const std::wstring& name, const SecurityID_t& id);
    // The list is chosen by the first identifier's market (below 3 stocks);
    // no signal.
    BlockResult AddSecurities(const std::wstring& name, const std::list<SecurityID_t>& ids);
    // NoBlock, with nothing written, for a block that does not exist.
    BlockResult RemoveSecurities(const std::wstring& name, const std::list<SecurityID_t>& ids);

    boost::signals2::connection ConnectChanged(const ChangedSignal::slot_type& slot);

    // Writes both maps to the file; false, logged, when it was not written.
    bool Save();

private:
    // Under the mutex: applies the change to copies of the maps (to the
    // list's map), then commits them; the maps stay as they were when the
    // change or the save fails.
    template <typename Change>
    BlockResult change(int list, Change apply);
    // REQUIRES: m_mutex held. Writes the maps; on success they become the
    // holder's maps, each with a "自定义" block as the file has.
    BlockResult commit(BlockMap stocks, BlockMap futures);
    static int listOf(const std::list<SecurityID_t>& ids);
    // REQUIRES: m_mutex held. The block's members; null when there is no such block.
    const std::set<SecurityID_t>* findBlock(int list, const std::wstring& name) const;

    mutable std::mutex m_mutex;
    BlockMap m_stocks;   // guarded by m_mutex
    BlockMap m_futures;  // guarded by m_mutex
    const std::wstring m_filePath;
    ChangedSignal m_changed;
};
