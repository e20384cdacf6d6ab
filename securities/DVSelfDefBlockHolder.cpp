/*
 * Keeps named sets of securities in two maps, one per list number, and mirrors them in a file.
 * Readers lock the mutex and copy results out, so no caller is left with a pointer into the maps.
 * The add and remove methods give change() a lambda that edits copies; commit() writes those
 * copies and swaps them in only on success, so a failed step leaves the old maps untouched.
 * AddSecurity and RemoveSecurity raise the signal once the lock is gone.
 */
#include "DVSelfDefBlockHolder.h"

#include "AppPathConstants.h"
#include "BlockInfoWriter.h"
#include "CodePage.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVSelfDefBlockHolder";

// The map of a list number; null for any other number.
template <typename Map>
Map* mapOf(int list, Map& stocks, Map& futures)
{
    // Const callers deduce Map as a const BlockMap, so one helper serves both the readers and
    // change().
    if (list == DVSelfDefBlockHolder::STOCK_LIST)
        return &stocks;
    if (list == DVSelfDefBlockHolder::FUTURES_LIST)
        return &futures;
    return nullptr;
}

bool acceptsName(const BlockMap& blocks, const std::wstring& name)
{
    // A block that already exists passes without the name check, so only a name that would create
    // a block can be refused.
    if (blocks.count(name) != 0 || BlockInfoWriter::IsValidBlockName(name))
        return true;
    ELLOG_WARN("Block name refused: " << CodePage::WideToGBK(name));
    return false;
}

} // namespace

DVSelfDefBlockHolder::DVSelfDefBlockHolder(std::wstring filePath) : m_filePath(std::move(filePath))
{
    const BlockInfoParser parser(m_filePath);
    parser.Parse(STOCK_LIST, m_stocks);
    parser.Parse(FUTURES_LIST, m_futures);
}

// The pointer leads into a live map and is good only while the mutex stays locked, because
// commit() swaps the maps and the old sets die with its parameters.
const std::set<SecurityID_t>* DVSelfDefBlockHolder::findBlock(int list, const std::wstring& name) const
{
    const BlockMap* blocks = mapOf(list, m_stocks, m_futures);
    if (blocks == nullptr)
        return nullptr;
    const auto it = blocks->find(name);
    return it == blocks->end() ? nullptr : &it->second;
}

void DVSelfDefBlockHolder::GetMembers(int list, const std::wstring& name, std::list<SecurityID_t>& out) const
{
    out.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const std::set<SecurityID_t>* members = findBlock(list, name))
        out.assign(members->begin(), members->end());
}

void DVSelfDefBlockHolder::GetMemberIDs(int list, const std::wstring& name, std::list<SecurityID_t>& out) const
{
    GetMembers(list, name, out);
}

void DVSelfDefBlockHolder::GetMemberSet(int list, const std::wstring& name, std::set<SecurityID_t>& out) const
{
    out.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const std::set<SecurityID_t>* members = findBlock(list, name))
        out = *members;
}

bool DVSelfDefBlockHolder::Contains(int list, const std::wstring& name, const SecurityID_t& id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::set<SecurityID_t>* members = findBlock(list, name);
    return members != nullptr && members->count(id) != 0;
}

void DVSelfDefBlockHolder::GetBlockNames(int list, std::list<std::wstring>& out) const
{
    out.clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    const BlockMap* blocks = mapOf(list, m_stocks, m_futures);
    if (blocks == nullptr)
        return;
    for (const auto& block : *blocks)
        out.push_back(block.first);
}

template <typename Change>
BlockResult DVSelfDefBlockHolder::change(int list, Change apply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both maps are copied although one is edited, since the file holds both lists and commit()
    // writes them together.
    BlockMap stocks = m_stocks;
    BlockMap futures = m_futures;
    BlockMap* blocks = mapOf(list, stocks, futures);
    if (blocks == nullptr)
        return BlockResult::BadList;
    const BlockResult result = apply(*blocks);
    if (result != BlockResult::Ok)
        return result;
    return commit(std::move(stocks), std::move(futures));
}

BlockResult DVSelfDefBlockHolder::AddSecurity(int list, const std::wstring& name, const SecurityID_t& id)
{
    const BlockResult result = change(list, [&](BlockMap& blocks) {
        if (!acceptsName(blocks, name))
            return BlockResult::BadName;
        blocks[name].insert(id);
        return BlockResult::Ok;
    });
    // change() has released the mutex by now, so a slot can call back into the holder without
    // locking the non-recursive mutex twice. The signal also comes when the id was already a
    // member.
    if (result == BlockResult::Ok)
        m_changed(true, id);
    return result;
}

BlockResult DVSelfDefBlockHolder::RemoveSecurity(int list, const std::wstring& name, const SecurityID_t& id)
{
    const BlockResult result = change(list, [&](BlockMap& blocks) {
        const auto it = blocks.find(name);
        // erase() must have removed something: a block that was already empty is kept when an
        // unknown id is removed.
        if (it != blocks.end() && it->second.erase(id) != 0 && it->second.empty() &&
            name != AppPathConstants::SelfDefBlockName)
            blocks.erase(it);
        return BlockResult::Ok;
    });
    if (result == BlockResult::Ok)
        m_changed(false, id);
    return result;
}

BlockResult DVSelfDefBlockHolder::AddSecurities(const std::wstring& name, const std::list<SecurityID_t>& ids)
{
    return change(listOf(ids), [&](BlockMap& blocks) {
        // An empty list of ids gives Ok before the name is looked at, and the maps are still
        // written.
        if (ids.empty())
            return BlockResult::Ok;
        if (!acceptsName(blocks, name))
            return BlockResult::BadName;
        blocks[name].insert(ids.begin(), ids.end());
        return BlockResult::Ok;
    });
}

BlockResult DVSelfDefBlockHolder::RemoveSecurities(const std::wstring& name, const std::list<SecurityID_t>& ids)
{
    return change(listOf(ids), [&](BlockMap& blocks) {
        const auto it = blocks.find(name);
        if (it == blocks.end())
            return BlockResult::NoBlock;
        for (const SecurityID_t& id : ids) {
            it->second.erase(id);
            // With members {A, B} and ids A, B, C, the block is dropped after B and the loop ends,
            // since the iterator is no longer valid for C.
            if (it->second.empty() && name != AppPathConstants::SelfDefBlockName) {
                blocks.erase(it);
                break;
            }
        }
        return BlockResult::Ok;
    });
}

boost::signals2::connection DVSelfDefBlockHolder::ConnectChanged(const ChangedSignal::slot_type& slot)
{
    return m_changed.connect(slot);
}

bool DVSelfDefBlockHolder::Save()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return commit(m_stocks, m_futures) == BlockResult::Ok;
}

BlockResult DVSelfDefBlockHolder::commit(BlockMap stocks, BlockMap futures)
{
    BlockInfoWriter writer;
    if (!writer.Write(m_filePath, stocks, futures)) {
        ELLOG_ERROR("User-defined blocks not saved to " << CodePage::WideToGBK(m_filePath)
                                                        << "; the change is dropped");
        return BlockResult::SaveFailed;
    }
    // emplace() leaves an existing block as it is and adds an empty one otherwise.
    stocks.emplace(AppPathConstants::SelfDefBlockName, std::set<SecurityID_t>());
    futures.emplace(AppPathConstants::SelfDefBlockName, std::set<SecurityID_t>());
    m_stocks.swap(stocks);
    m_futures.swap(futures);
    return BlockResult::Ok;
}

int DVSelfDefBlockHolder::listOf(const std::list<SecurityID_t>& ids)
{
    // Only the first id is tested, so a mixed list goes whole into one map; an empty list counts
    // as stocks.
    return !ids.empty() && ids.front().market >= SZ_FUR ? FUTURES_LIST : STOCK_LIST;
}
