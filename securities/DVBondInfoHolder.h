#pragma once
// The bond information of the Shanghai and Shenzhen bonds, kept by
// SecurityID_t and stored in the bond folder ("/BondDB"), with the income tax
// rate of the base interest file and the recogniser that fills a bond from
// its F10 overview. Any thread: the maps are guarded by a reader-writer lock,
// so the pool and the interface loop read while the bond thread inserts.
// Load runs once before other threads use the holder.

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include "DVBondInfo.h"
#include "SecurityID_t.h"

class DVBondInfoExtractor;
class DVSecurity;

class DVBondInfoHolder final
{
public:
    explicit DVBondInfoHolder(const std::wstring& folder);
    ~DVBondInfoHolder();
    DVBondInfoHolder(const DVBondInfoHolder&) = delete;
    DVBondInfoHolder& operator=(const DVBondInfoHolder&) = delete;

    // Reads the tax rate, both bond files and the pattern file; missing files
    // leave the maps empty. Always true.
    bool Load();
    // Market 2 looks among the Shanghai bonds, 1 among the Shenzhen bonds.
    bool HasBondInfo(const SecurityID_t& id) const;
    // Copies the record out; false (out unchanged) when there is none.
    bool GetBondInfo(const SecurityID_t& id, BondInfo_t& out) const;
    // Inserts under BondInfoToSecurityID; a stored key keeps its record and
    // a market other than 1 and 2 is dropped.
    void SetBondInfo(const BondInfo_t& info);
    // Fills info from the bond's F10 overview and sets its market, code,
    // category and status; true when the record came out complete.
    // REQUIRES Load (without it the record is never complete).
    bool FillBondInfo(const DVSecurity* bond, BondInfo_t& info) const;
    // Rewrites both bond files whole.
    void Save() const;
    // False when the file could not be written (logged).
    static bool WriteBondFile(const std::wstring& rootName, const std::wstring& path,
                              const std::map<SecurityID_t, BondInfo_t>& bonds);

private:
    using BondMap = std::map<SecurityID_t, BondInfo_t>;

    // REQUIRES m_mutex, shared or exclusive; null for other markets.
    const BondMap* MapOf(int market) const;
    BondMap* MapOf(int market);

    const std::wstring m_folder;
    mutable std::shared_mutex m_mutex;
    BondMap m_shBonds;      // guarded by m_mutex
    BondMap m_szBonds;      // guarded by m_mutex
    std::unique_ptr<DVBondInfoExtractor> m_extractor;  // set by Load, read-only afterwards
};
