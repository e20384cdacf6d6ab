#pragma once
// General information of the futures and foreign markets (3 to 26 but 11, 12
// and 14): each market's contracts in server order, a map from contract code
// to record, and the base's identity map and tables, whose code index holds
// the codes in lower case. The futures quote loop refills it after every
// connection (ClearContracts, AddContract per market, BuildIndex1,
// BuildIndex2, SetInfoText, or all at once with ReplaceContracts); any
// thread reads it. Lock order: code lock,
// then market lock.

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include "DVIGenInfoHolder.h"

class DVFutuGenInfoHolder final : public DVIGenInfoHolder
{
public:
    DVFutuGenInfoHolder();
    ~DVFutuGenInfoHolder();

    // Markets whose contracts are kept.
    static bool IsAcceptedMarket(int market);

    void ClearContracts();
    // Appends the records to the market's list; other markets are ignored.
    void AddContract(int market, const std::list<GeneralInfo>& records);
    void SetInfoText(const std::wstring& text);
    std::wstring GetInfoText() const;
    // Replaces every market's contracts (those of markets not kept are left
    // out), the code map, the tables and the information text in one call,
    // so a refill that fails part-way keeps the whole previous list.
    void ReplaceContracts(std::map<int, std::list<GeneralInfo>> markets, const std::wstring& infoText);

    // The three bytes that name the contract in requests: the low byte of the
    // market's server code, then contractNo, low byte first. False, out
    // untouched, for a security the holder does not know.
    bool GetServerContractID(const SecurityID_t& id, std::array<uint8_t, 3>& out) const;
    // The identifier of the contract code; the empty identifier when unknown.
    SecurityID_t FindSecurityID(const std::string& code) const;
    // The market's contracts in list order; the list is emptied first.
    void GetProductContracts(int market, std::list<SecurityID_t>& out) const;
    // The contract before (after) this one in its market's list, wrapping
    // around; the identifier itself when the list does not hold it.
    SecurityID_t PrevContract(const SecurityID_t& id) const;
    SecurityID_t NextContract(const SecurityID_t& id) const;

    void BuildIndex1() override;
    void BuildIndex2() override;

private:
    SecurityID_t neighbour(const SecurityID_t& id, bool next) const;
    // REQUIRES: m_codeLock and m_marketLock held.
    void buildCodeMapLocked();

    mutable std::mutex m_infoMutex;
    std::wstring m_infoText;  // guarded by m_infoMutex
    mutable std::mutex m_codeLock;
    std::map<std::string, GeneralInfo> m_codeMap;  // guarded by m_codeLock
    mutable std::mutex m_marketLock;
    std::map<int, std::list<GeneralInfo>> m_marketMap;  // guarded by m_marketLock
};
