#pragma once
// One sorted table of general-information records together with its prefix
// index, under one reader-writer lock. A rebuild prepares the new table and
// index apart and swaps both in under the write lock, so a reader sees the
// old pair or the new one, never a half-built index. Any thread.

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "GeneralInfo.h"

// Prefix of a key text to the inclusive range of table positions whose key
// begins with it.
using PrefixIndex = std::map<std::string, std::pair<int, int>>;

// The prefix index over a table sorted by `key`; with lowerCase each key is
// taken in ASCII lower case.
PrefixIndex BuildPrefixIndex(const std::vector<GeneralInfo>& table, std::string GeneralInfo::*key,
                             bool lowerCase = false);

// Stable sort on the bytes of the key.
void SortByKey(std::vector<GeneralInfo>& table, std::string GeneralInfo::*key);

class GenInfoTable final
{
public:
    GenInfoTable();
    GenInfoTable(const GenInfoTable&) = delete;
    GenInfoTable& operator=(const GenInfoTable&) = delete;

    void Replace(std::vector<GeneralInfo> table, PrefixIndex index);

    // Takes the read lock and hands out the table; the caller reads it and
    // calls Unlock. Positions taken from Find before the lock may belong to
    // an older build: check them against the table's size.
    const std::vector<GeneralInfo>& Lock() const;
    void Unlock() const;

    // The index entry of the prefix; -1, -1 when it is no key.
    PositionRange Find(const std::string& prefix, int listKind) const;
    // The key of the record at the index entry's first position; empty when
    // the prefix is no key.
    std::string FirstKey(const std::string& prefix, std::string GeneralInfo::*key) const;
    // False, and out untouched, for a position outside the table.
    bool At(int position, GeneralInfo& out) const;
    // Empty for a position outside the table.
    std::string FieldAt(int position, std::string GeneralInfo::*field) const;
    // The current table, which stays valid for the holder of the pointer
    // after later rebuilds; read without any lock.
    std::shared_ptr<const std::vector<GeneralInfo>> Snapshot() const;

private:
    mutable std::shared_mutex m_lock;
    std::shared_ptr<const std::vector<GeneralInfo>> m_table;  // guarded by m_lock; never null
    PrefixIndex m_index;                                      // guarded by m_lock
};
