#pragma once
// The base financial data of every stock and fund, kept in "/data" +
// "/base_fina" between starts. Filled once at start-up on the stock quote
// loop (Load, or the filler's SetRecord(s) and then Save); read from any
// thread under the reader-writer lock.

#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "ReferenceRecords.h"
#include "SecurityID_t.h"

class DVBaseFinaHolder final
{
public:
    explicit DVBaseFinaHolder(std::wstring appDir);
    DVBaseFinaHolder(const DVBaseFinaHolder&) = delete;
    DVBaseFinaHolder& operator=(const DVBaseFinaHolder&) = delete;

    // Reads the file and stores every entry (a security that has a record
    // keeps it). False, logged, with nothing stored and loaded false, when
    // the file is missing, empty, truncated or malformed.
    bool Load();
    // Replaces the file; false, logged, when it was not written (the old one stays).
    bool Save() const;

    // Stores the record unless the security has one already.
    void SetRecord(const SecurityID_t& id, const DBFField_t& record);
    // The same for a range of (SecurityID_t, DBFField_t) pairs.
    template <typename It>
    void SetRecords(It first, It last)
    {
        std::unique_lock<std::shared_mutex> lock(m_lock);
        for (; first != last; ++first)
            m_records.emplace(first->first, first->second);
    }
    // Drops every record, so records set afterwards are all kept.
    void Clear();
    // False, out untouched, for a security without data.
    bool GetRecord(const SecurityID_t& id, DBFField_t& out) const;
    bool IsLoaded() const;

private:
    const std::wstring m_appDir;
    mutable std::shared_mutex m_lock;
    std::map<SecurityID_t, DBFField_t> m_records;  // guarded by m_lock
    bool m_loaded = false;                         // guarded by m_lock
};
