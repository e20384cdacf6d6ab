/*
 * Keeps the contract records of the accepted markets in one list per market and derives the lookup
 * structures from these lists. buildCodeMapLocked fills the code map and the base's identity map
 * from them, and BuildIndex2 copies them for the base's tables. Records added by AddContract are
 * therefore found by code only after BuildIndex1, while GetProductContracts and the neighbour
 * search read the lists directly and see them at once. The information text has a mutex of its own
 * and does not depend on the contracts.
 */
#include "DVFutuGenInfoHolder.h"

#include <iterator>
#include <vector>

DVFutuGenInfoHolder::DVFutuGenInfoHolder() = default;

DVFutuGenInfoHolder::~DVFutuGenInfoHolder() = default;

bool DVFutuGenInfoHolder::IsAcceptedMarket(int market)
{
    return market >= SZ_FUR && market <= GLOBAL_INDEX_FUTURES && market != SINGAPORE_FUEL &&
           market != SINGAPORE_A50 && market != JAPAN_AL;
}

void DVFutuGenInfoHolder::ClearContracts()
{
    std::lock_guard<std::mutex> codeLock(m_codeLock);
    std::lock_guard<std::mutex> marketLock(m_marketLock);
    m_codeMap.clear();
    m_marketMap.clear();
}

void DVFutuGenInfoHolder::AddContract(int market, const std::list<GeneralInfo>& records)
{
    if (!IsAcceptedMarket(market))
        return;
    // Copied before the lock is taken, so that the splice only relinks nodes and readers wait as
    // short a time as possible.
    std::list<GeneralInfo> copy = records;
    std::lock_guard<std::mutex> lock(m_marketLock);
    std::list<GeneralInfo>& list = m_marketMap[market];
    list.splice(list.end(), copy);
}

void DVFutuGenInfoHolder::SetInfoText(const std::wstring& text)
{
    std::lock_guard<std::mutex> lock(m_infoMutex);
    m_infoText = text;
}

std::wstring DVFutuGenInfoHolder::GetInfoText() const
{
    std::lock_guard<std::mutex> lock(m_infoMutex);
    return m_infoText;
}

void DVFutuGenInfoHolder::ReplaceContracts(std::map<int, std::list<GeneralInfo>> markets, const std::wstring& infoText)
{
    // Both branches yield the next iterator, since erase returns the one after the removed entry.
    // A market with an empty list is dropped too and so gets no entry.
    for (auto it = markets.begin(); it != markets.end();)
        it = IsAcceptedMarket(it->first) && !it->second.empty() ? std::next(it) : markets.erase(it);
    {
        std::lock_guard<std::mutex> codeLock(m_codeLock);
        std::lock_guard<std::mutex> marketLock(m_marketLock);
        // The swap leaves the old lists in the parameter, which is destroyed after the locks are
        // released. Lists and code map change under both locks, so no reader meets new lists
        // beside an old code map.
        m_marketMap.swap(markets);
        buildCodeMapLocked();
    }
    // Has to stay outside the block above: BuildIndex2 takes m_marketLock itself, and std::mutex
    // is not recursive.
    BuildIndex2();
    SetInfoText(infoText);
}

bool DVFutuGenInfoHolder::GetServerContractID(const SecurityID_t& id, std::array<uint8_t, 3>& out) const
{
    GeneralInfo info;
    if (!GetGeneralInfo(id, info))
        return false;
    // Only the low 16 bits of the number are sent: 0x1234 gives out[1] = 0x34 and out[2] = 0x12.
    const auto number = static_cast<uint16_t>(info.contractNo);
    out[0] = static_cast<uint8_t>(ToFuturesMarketCode(id.market) & 0xFF);
    out[1] = static_cast<uint8_t>(number & 0xFF);
    out[2] = static_cast<uint8_t>(number >> 8);
    return true;
}

SecurityID_t DVFutuGenInfoHolder::FindSecurityID(const std::string& code) const
{
    std::lock_guard<std::mutex> lock(m_codeLock);
    const auto it = m_codeMap.find(code);
    return it == m_codeMap.end() ? SecurityID_t() : SecurityIDFromInfo(it->second);
}

void DVFutuGenInfoHolder::GetProductContracts(int market, std::list<SecurityID_t>& out) const
{
    out.clear();
    std::lock_guard<std::mutex> lock(m_marketLock);
    const auto it = m_marketMap.find(market);
    if (it == m_marketMap.end())
        return;
    for (const GeneralInfo& info : it->second)
        out.push_back(SecurityIDFromInfo(info));
}

SecurityID_t DVFutuGenInfoHolder::PrevContract(const SecurityID_t& id) const { return neighbour(id, false); }

SecurityID_t DVFutuGenInfoHolder::NextContract(const SecurityID_t& id) const { return neighbour(id, true); }

// Walks the market's list from the front to the first match. In a list A, B, C the next of C is A
// and the previous of A is C; a lone contract is its own neighbour on both sides.
SecurityID_t DVFutuGenInfoHolder::neighbour(const SecurityID_t& id, bool next) const
{
    std::lock_guard<std::mutex> lock(m_marketLock);
    const auto market = m_marketMap.find(id.market);
    if (market == m_marketMap.end())
        return id;
    const std::list<GeneralInfo>& list = market->second;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (SecurityIDFromInfo(*it) != id)
            continue;
        if (next) {
            const auto after = std::next(it);
            return SecurityIDFromInfo(after == list.end() ? list.front() : *after);
        }
        return SecurityIDFromInfo(it == list.begin() ? list.back() : *std::prev(it));
    }
    return id;
}

void DVFutuGenInfoHolder::BuildIndex1()
{
    std::lock_guard<std::mutex> codeLock(m_codeLock);
    std::lock_guard<std::mutex> marketLock(m_marketLock);
    buildCodeMapLocked();
}

void DVFutuGenInfoHolder::buildCodeMapLocked()
{
    IdentityMap identity;
    std::map<std::string, GeneralInfo> codes;
    for (const auto& [market, list] : m_marketMap) {
        for (const GeneralInfo& info : list) {
            identity.emplace(SecurityIDFromInfo(info), info);
            // emplace keeps the first record of a code. The markets are walked in ascending order,
            // so a code present in two markets leads to the one with the lower number.
            codes.emplace(info.code, info);
        }
    }
    m_codeMap.swap(codes);
    PublishIdentityMap(std::move(identity));
}

void DVFutuGenInfoHolder::BuildIndex2()
{
    // The highest market's records come first, so ties in the stable sorts
    // below keep that order.
    std::vector<GeneralInfo> all;
    {
        std::lock_guard<std::mutex> lock(m_marketLock);
        for (auto it = m_marketMap.rbegin(); it != m_marketMap.rend(); ++it)
            all.insert(all.end(), it->second.begin(), it->second.end());
    }
    PublishTables(std::move(all), true);
}
