#pragma once
// The catalogue of client-database servers: per server (or per numeric id)
// its databases (workbooks) and their sheet names. Written by the
// client-database loop (by address) or the relay (by id), read by the tree
// view. Threads: any; readers hold LockTree/UnlockTree, writers take the
// lock inside each operation (not recursive).

#include <cstdint>
#include <map>
#include <set>
#include <shared_mutex>
#include <string>

using ClientDBSheetNames = std::set<std::wstring>;
using ClientDBDatabases = std::map<std::wstring, ClientDBSheetNames>;

// Ordered by id, then address. Id-keyed entries have an empty address,
// address-keyed ones id 0.
struct ClientDBKey
{
    int32_t id = 0;
    std::string address;

    bool operator<(const ClientDBKey& other) const
    {
        return id != other.id ? id < other.id : address < other.address;
    }
};

struct ClientDBEntry
{
    bool open = true;  // a closed entry is shown disabled, without databases
    ClientDBDatabases databases;
};

using ClientDBEntries = std::map<ClientDBKey, ClientDBEntry>;

class ClientDBTree final
{
public:
    // keyMode 1: entries keyed by server address; 0: by numeric id.
    explicit ClientDBTree(int keyMode) : m_keyMode(keyMode) {}
    ClientDBTree(const ClientDBTree&) = delete;
    ClientDBTree& operator=(const ClientDBTree&) = delete;

    int KeyMode() const { return m_keyMode; }

    // Holds the reader lock until UnlockTree.
    const ClientDBEntries& LockTree();
    void UnlockTree();

    // A new address gets an open entry; a known one has its databases
    // replaced, its open flag kept.
    void SetServerTree(const std::string& address, const ClientDBDatabases& databases);
    void SetDatabases(int32_t id, const ClientDBDatabases& databases);
    void SetEntry(int32_t id, bool open);
    // Keeps exactly the named databases: others go with their sheets, missing
    // ones come with none, the rest keep theirs.
    void MergeDatabaseNames(int32_t id, const std::set<std::wstring>& names);
    // The same for the sheets of one database, which is added when missing.
    void MergeSheetNames(int32_t id, const std::wstring& database, const ClientDBSheetNames& names);
    // Id of the first open entry, in key order, holding the database; 0 when
    // none does. The caller holds LockTree while the tree is shared.
    int32_t FindDatabaseId(const std::wstring& database) const;

private:
    void setDatabasesOf(const ClientDBKey& key, const ClientDBDatabases& databases);

    std::shared_mutex m_lock;
    ClientDBEntries m_entries;  // guarded by m_lock
    const int m_keyMode;
};
