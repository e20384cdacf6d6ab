#pragma once
// General information of the two stock exchanges: the Shanghai and Shenzhen
// code lists in server order, their code-list files "/SH.cl" and "/SZ.cl" in
// the application's "/data" folder, the base's identity map and tables 1 and
// 2 (with the related-instrument entry), and per exchange a table sorted by
// code with its prefix index (A Shanghai, B Shenzhen). The stock quote loop
// loads or fills it at start-up; any thread reads it. Lists and tables each
// have a reader-writer lock; the lock operations take the caller's source
// name and line, unused.

#include <atomic>
#include <cstdint>
#include <list>
#include <shared_mutex>
#include <string>
#include <vector>

#include "DVIGenInfoHolder.h"

class DVGeneralInfoHolder final : public DVIGenInfoHolder
{
public:
    // List kinds of FindPosition.
    static constexpr int LIST_CODE = 0;
    static constexpr int LIST_SPELL = 1;
    static constexpr int LIST_SH = 2;
    static constexpr int LIST_SZ = 3;

    explicit DVGeneralInfoHolder(std::wstring appDir);
    ~DVGeneralInfoHolder();

    // The stock quote connection's trading date; it decides whether the
    // code-list files are current.
    void SetTradeDate(uint32_t date) { m_tradeDate.store(date); }
    uint32_t GetTradeDate() const { return m_tradeDate.load(); }

    // Every Shenzhen record, then every Shanghai record, in list order.
    void GetAllSecurityIDs(std::list<SecurityID_t>& out) const;
    // The same, only kinds 1 to 5 and 14 to 17 (those with financial data).
    void GetStockAndFundIDs(std::list<SecurityID_t>& out) const;

    // Read locks on the lists and on tables A and B, and their release.
    const std::list<GeneralInfo>& LockSHList(const char* file, int line) const;
    void UnlockSHList(const char* file, int line) const;
    const std::list<GeneralInfo>& LockSZList(const char* file, int line) const;
    void UnlockSZList(const char* file, int line) const;
    const std::vector<GeneralInfo>& LockTableA(const char* file, int line) const;
    void UnlockTableA(const char* file, int line) const;
    const std::vector<GeneralInfo>& LockTableB(const char* file, int line) const;
    void UnlockTableB(const char* file, int line) const;

    void ClearCodeLists();
    // Copies the records to the end of the list.
    void AppendSHCodeList(const std::list<GeneralInfo>& records);
    void AppendSZCodeList(const std::list<GeneralInfo>& records);

    // The range of the text in table 1 (list kind 0, by code), table 2 (1, by
    // spelling), table A (2) or table B (3); -1, -1 when it is no key.
    void FindPosition(const std::string& text, int listKind, PositionRange& out) const;

    void BuildIndex1() override;
    void BuildIndex2() override;

    // Replaces both code-list files in "/data"; false, logged, when either
    // could not be written, and then neither was replaced.
    bool SaveCodeLists() const;
    // Reads both files from "/data" (the Alt form from "/vipdoc" + "/data")
    // and appends them to the lists, then rebuilds the indexes. False, with
    // the lists unchanged, when a file is missing or malformed, holds fewer
    // records than its count line, or (checkDate) is not of the trade date.
    bool LoadCodeLists(bool checkDate);
    bool LoadCodeListsAlt(bool checkDate);
    // The date both code-list files of "/vipdoc" + "/data" carry (the day
    // the download that wrote them completed); 0 when either does not read
    // or the two differ. The lists are left as they are.
    uint32_t StoredCodeListsAltDate() const;

private:
    bool loadFrom(const std::wstring& folder, bool checkDate);

    // Constant after construction.
    const std::wstring m_appDir;

    std::atomic<uint32_t> m_tradeDate{0};
    // Lock order when both are taken: SH, then SZ.
    mutable std::shared_mutex m_shLock;
    std::list<GeneralInfo> m_shList;  // guarded by m_shLock
    mutable std::shared_mutex m_szLock;
    std::list<GeneralInfo> m_szList;  // guarded by m_szLock
    GenInfoTable m_tableA;
    GenInfoTable m_tableB;
};
