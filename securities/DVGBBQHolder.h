#pragma once
// The capital changes of every stock, kept in "/data" + "/gbbq" between
// starts; the price adjustment of the securities reads them through
// CapitalChangeSource. Filled once at start-up on the stock quote loop
// (Load, or the filler's SetRecords and then Save); read from any thread
// under the reader-writer lock.

#include <list>
#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

#include "CapitalChangeSource.h"
#include "ReferenceRecords.h"
#include "SecurityID_t.h"

class DVGBBQHolder final : public CapitalChangeSource
{
public:
    explicit DVGBBQHolder(std::wstring appDir);
    DVGBBQHolder(const DVGBBQHolder&) = delete;
    DVGBBQHolder& operator=(const DVGBBQHolder&) = delete;

    // Reads the file and stores every entry (a security that has records
    // keeps them). False, logged, with nothing stored and loaded false, when
    // the file is missing, empty, truncated or malformed.
    bool Load();
    // Replaces the file; false, logged, when it was not written (the old one
    // stays). A code that is not a word (ReferenceFileIO::IsWord) fails the
    // whole save: the next Load would refuse or misread the file it gave.
    bool Save() const;

    // Stores a copy of the records unless the security has some already.
    void SetRecords(const SecurityID_t& id, const std::list<GBBQ_t>& records);
    // Replaces out by the security's records; out untouched when it has none.
    void GetRecords(const SecurityID_t& id, std::vector<GBBQ_t>& out) const;
    // The security's records; empty when none.
    void GetRecordList(const SecurityID_t& id, std::list<GBBQ_t>& out) const;
    bool IsLoaded() const;

    void GetCapitalChanges(const SecurityID_t& id, std::vector<CapitalChange>& out) const override;

private:
    const std::wstring m_appDir;
    mutable std::shared_mutex m_lock;
    std::map<SecurityID_t, std::list<GBBQ_t>> m_records;  // guarded by m_lock
    bool m_loaded = false;                                // guarded by m_lock
};
