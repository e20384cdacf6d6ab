/*
 * Keeps the server catalogue in one ordered map behind a reader-writer lock. Updates either
 * replace an entry's databases whole or merge a list of names into them, and both create the entry
 * when its key is new. Readers work on the live map between LockTree and UnlockTree.
 */
#include "ClientDBTree.h"

#include <mutex>
#include <type_traits>
#include <vector>

namespace {

// Erases the keys of `map` not in `keep`, then adds the missing ones: the
// order of the names given does not matter.
template <typename Map, typename Add>
void mergeNamesInto(Map& map, const std::set<std::wstring>& keep, Add add)
{
    // Names are copied and erased in a second pass, because erasing inside the range-for would
    // invalidate its iterator.
    std::vector<std::wstring> gone;
    for (const auto& item : map) {
        const std::wstring& name = [&]() -> const std::wstring& {
            if constexpr (std::is_same_v<Map, ClientDBSheetNames>)
                return item;
            else
                return item.first;
        }();
        if (keep.count(name) == 0)
            gone.push_back(name);
    }
    for (const std::wstring& name : gone)
        map.erase(name);
    // Adding a name that is already there changes nothing, so a kept database retains its sheets.
    for (const std::wstring& name : keep)
        add(map, name);
}

} // namespace

const ClientDBEntries& ClientDBTree::LockTree()
{
    m_lock.lock_shared();
    return m_entries;
}

void ClientDBTree::UnlockTree() { m_lock.unlock_shared(); }

void ClientDBTree::setDatabasesOf(const ClientDBKey& key, const ClientDBDatabases& databases)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // A new key gets an open entry (the default); a known one keeps its flag.
    m_entries[key].databases = databases;
}

void ClientDBTree::SetServerTree(const std::string& address, const ClientDBDatabases& databases)
{
    setDatabasesOf(ClientDBKey{0, address}, databases);
}

void ClientDBTree::SetDatabases(int32_t id, const ClientDBDatabases& databases)
{
    setDatabasesOf(ClientDBKey{id, std::string()}, databases);
}

// Creates the entry when the id is new. Closing keeps the stored databases, but FindDatabaseId
// then passes over them.
void ClientDBTree::SetEntry(int32_t id, bool open)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_entries[ClientDBKey{id, std::string()}].open = open;
}

// Merging {B, C} into {A, B} drops A with its sheets, leaves B as it was and adds C without
// sheets.
void ClientDBTree::MergeDatabaseNames(int32_t id, const std::set<std::wstring>& names)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    ClientDBDatabases& databases = m_entries[ClientDBKey{id, std::string()}].databases;
    mergeNamesInto(databases, names, [](ClientDBDatabases& map, const std::wstring& name) { map[name]; });
}

void ClientDBTree::MergeSheetNames(int32_t id, const std::wstring& database, const ClientDBSheetNames& names)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    ClientDBSheetNames& sheets = m_entries[ClientDBKey{id, std::string()}].databases[database];
    mergeNamesInto(sheets, names, [](ClientDBSheetNames& set, const std::wstring& name) { set.insert(name); });
}

// Takes no lock itself, since the caller may already hold the shared one and that must not be
// taken twice by a thread. A match in an address-keyed entry also gives 0, the id of such keys.
int32_t ClientDBTree::FindDatabaseId(const std::wstring& database) const
{
    for (const auto& [key, entry] : m_entries)
        if (entry.open && entry.databases.count(database) != 0)
            return key.id;
    return 0;
}
