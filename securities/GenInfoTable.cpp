/*
 * Answers prefix searches over a sorted record table with a map from each key prefix to its first
 * and last position. The caller sorts with SortByKey, builds the index over that same order and
 * passes both to Replace, which swaps the pair in under the write lock. Lookups such as Find and
 * At hold the read lock only for their own duration, while Lock leaves it held until Unlock.
 */
#include "GenInfoTable.h"

#include <algorithm>
#include <mutex>

PrefixIndex BuildPrefixIndex(const std::vector<GeneralInfo>& table, std::string GeneralInfo::*key, bool lowerCase)
{
    PrefixIndex index;
    std::string text;
    for (std::size_t i = 0; i < table.size(); ++i) {
        text = table[i].*key;
        if (lowerCase)
            std::transform(text.begin(), text.end(), text.begin(), [](char c) {
                return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            });
        const int position = static_cast<int>(i);
        // Keys 600000, 600001 and 601398 at positions 0 to 2 give "600" the range 0-1 and "60" the
        // range 0-2. Only the two ends are kept, so keys that share a prefix must be adjacent. An
        // empty key adds no entry.
        for (std::size_t n = 1; n <= text.size(); ++n) {
            auto [it, inserted] = index.try_emplace(text.substr(0, n), position, position);
            if (!inserted)
                it->second.second = position;
        }
    }
    return index;
}

void SortByKey(std::vector<GeneralInfo>& table, std::string GeneralInfo::*key)
{
    std::stable_sort(table.begin(), table.end(),
                     [key](const GeneralInfo& a, const GeneralInfo& b) { return a.*key < b.*key; });
}

// Starts with an empty table, so readers can dereference m_table before the first Replace.
GenInfoTable::GenInfoTable() : m_table(std::make_shared<const std::vector<GeneralInfo>>()) {}

void GenInfoTable::Replace(std::vector<GeneralInfo> table, PrefixIndex index)
{
    std::shared_ptr<const std::vector<GeneralInfo>> fresh =
        std::make_shared<const std::vector<GeneralInfo>>(std::move(table));
    {
        std::unique_lock<std::shared_mutex> lock(m_lock);
        m_table.swap(fresh);
        m_index.swap(index);
    }
    // The old table and index die here, outside the lock.
}

const std::vector<GeneralInfo>& GenInfoTable::Lock() const
{
    // The calling thread must not lock again, through Find or At for example, before Unlock:
    // std::shared_mutex is not recursive.
    m_lock.lock_shared();
    return *m_table;
}

void GenInfoTable::Unlock() const { m_lock.unlock_shared(); }

PositionRange GenInfoTable::Find(const std::string& prefix, int listKind) const
{
    PositionRange range;
    range.listKind = listKind;
    std::shared_lock<std::shared_mutex> lock(m_lock);
    const auto it = m_index.find(prefix);
    if (it != m_index.end()) {
        range.first = it->second.first;
        range.last = it->second.second;
    }
    return range;
}

std::string GenInfoTable::FirstKey(const std::string& prefix, std::string GeneralInfo::*key) const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    const auto it = m_index.find(prefix);
    if (it == m_index.end())
        return std::string();
    const auto position = static_cast<std::size_t>(it->second.first);
    return position < m_table->size() ? (*m_table)[position].*key : std::string();
}

bool GenInfoTable::At(int position, GeneralInfo& out) const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    if (position < 0 || static_cast<std::size_t>(position) >= m_table->size())
        return false;
    out = (*m_table)[static_cast<std::size_t>(position)];
    return true;
}

std::string GenInfoTable::FieldAt(int position, std::string GeneralInfo::*field) const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    if (position < 0 || static_cast<std::size_t>(position) >= m_table->size())
        return std::string();
    return (*m_table)[static_cast<std::size_t>(position)].*field;
}

std::shared_ptr<const std::vector<GeneralInfo>> GenInfoTable::Snapshot() const
{
    // The lock covers only the copying of the pointer; the vector behind it is const.
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_table;
}
