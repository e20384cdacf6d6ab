#pragma once
// Base of the two general-information holders (stock exchanges, futures and
// foreign markets): the identity map from SecurityID_t to record, table 1
// (every record by code) and table 2 (by spelling) with their prefix indexes,
// and the regular-expression search. Subclasses fill it from their own data
// through BuildIndex1 (identity map) and BuildIndex2 (tables and indexes).
// Any thread may read while a quote loop rebuilds: the identity map is
// swapped in whole, each table is swapped in with its index under its
// reader-writer lock, and every read by position is bounds-checked.
//
// Lock and unlock operations take the caller's source name and line, unused.
// The holders are owned by the program's entry and never deleted through
// this base.

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GenInfoTable.h"
#include "GeneralInfo.h"
#include "SecurityID_t.h"

class DVIGenInfoHolder
{
public:
    using IdentityMap = std::map<SecurityID_t, GeneralInfo>;

    // Longest pattern FindByRegex compiles, in characters.
    static constexpr std::size_t MAX_REGEX_PATTERN_LENGTH = 256;

    DVIGenInfoHolder(const DVIGenInfoHolder&) = delete;
    DVIGenInfoHolder& operator=(const DVIGenInfoHolder&) = delete;

    // Read lock on table 1 (2); read the vector, then call the unlock.
    // Positions from FindIndex taken before the lock may be from an older
    // build: check them against the vector's size.
    virtual const std::vector<GeneralInfo>& LockTable1(const char* file, int line) const;
    virtual const std::vector<GeneralInfo>& LockTable2(const char* file, int line) const;
    virtual void UnlockTable1(const char* file, int line) const;
    virtual void UnlockTable2(const char* file, int line) const;

    // The code index's entry (list kind 0, table 1) and the spell index's
    // (list kind 1, table 2); -1, -1 where the text is no key or is empty.
    virtual void FindIndex(const std::string& text, PositionRange& codeRange, PositionRange& spellRange) const;
    // Copies of the record at a position; false, out untouched, outside the table.
    virtual bool GetInfoAt1(int index, GeneralInfo& out) const;
    virtual bool GetInfoAt2(int index, GeneralInfo& out) const;
    virtual bool Contains(const SecurityID_t& id) const;
    // Text starting with a digit: the code of table 1's first record under it.
    virtual std::string FindCodeByPrefix1(const std::string& text) const;
    // Text not starting with a digit: the spelling of table 2's first record under it.
    virtual std::string FindCodeByPrefix2(const std::string& text) const;
    // Code or spelling at a position; empty outside the table.
    virtual std::string GetCodeAt1(int index) const;
    virtual std::string GetShortTextAt1(int index) const;
    virtual std::string GetCodeAt2(int index) const;
    virtual std::string GetShortTextAt2(int index) const;
    // False, out untouched, for an unknown security.
    virtual bool GetGeneralInfo(const SecurityID_t& id, GeneralInfo& out) const;
    // The record's kind; STOCKA for an unknown security.
    virtual int GetKind(const SecurityID_t& id) const;

    virtual void BuildIndex1() = 0;
    virtual void BuildIndex2() = 0;

    // The records of the market whose whole code (mode 0) or name (mode 1)
    // matches the Perl-syntax pattern, in code order. False, with the list
    // empty, for a pattern that is too long, does not compile or fails while
    // matching (too complex), and for another mode. Matches without holding
    // any lock.
    virtual bool FindByRegex(int market, int mode, const std::wstring& pattern,
                             std::list<SecurityID_t>& out) const;

protected:
    DVIGenInfoHolder() = default;
    ~DVIGenInfoHolder() = default;

    void PublishIdentityMap(IdentityMap map);
    std::shared_ptr<const IdentityMap> IdentitySnapshot() const;
    // Makes table 1 (the records by code) and table 2 (by spelling) with their
    // indexes; lowerCaseCodes indexes the codes in lower case.
    void PublishTables(std::vector<GeneralInfo> records, bool lowerCaseCodes);

private:
    mutable std::mutex m_identityMutex;
    std::shared_ptr<const IdentityMap> m_identity = std::make_shared<const IdentityMap>();  // guarded by m_identityMutex
    GenInfoTable m_table1;
    GenInfoTable m_table2;
};
