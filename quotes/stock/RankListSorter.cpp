#include "RankListSorter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "ShowItemSort.h"

namespace {

using RowOrder = bool (*)(const RankRow&, const RankRow&);

// Null for a column kept in member order.
RowOrder rowOrder(int sortColumn, int sortOrder)
{
    const bool reverse = sortOrder == ShowItemSort::ORDER_REVERSE;
    switch (sortColumn) {
    case ShowItemSort::CODE: return reverse ? CompareRowCodeDesc : CompareRowCodeAsc;
    case ShowItemSort::NAME: return reverse ? CompareRowNameDesc : CompareRowNameAsc;
    case ShowItemSort::CUR_PRICE: return reverse ? CompareRowPriceAsc : CompareRowPriceDesc;
    case ShowItemSort::UP_RATE: return reverse ? CompareRowChangeAsc : CompareRowChangeDesc;
    default: return nullptr;
    }
}

constexpr std::size_t PACKED_CODE = 7;

// The code's bytes from the top, zero-padded, then its length in the last
// byte: packed codes order as the codes do byte-wise, and of two that agree
// the shorter (the other's prefix) first. False for a longer code.
bool packCode(const std::string& code, uint64_t& packed)
{
    if (code.size() > PACKED_CODE)
        return false;
    // Byte by byte: a copy of a varying length goes out to memcpy, and the
    // word read back from its bytes stalls, for every row.
    uint64_t word = 0;
    for (const char c : code)
        word = word << 8 | static_cast<unsigned char>(c);
    word <<= 8 * (PACKED_CODE - code.size());
    packed = word << 8 | code.size();
    return true;
}

// The doubles' order as unsigned words, -0 equal to 0. REQUIRES: not NaN.
uint64_t orderedWord(double value)
{
    value += 0.0;  // -0 becomes 0
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits >> 63 ? ~bits : bits | uint64_t{1} << 63;
}

} // namespace

void RankListSorter::Sort(std::list<RankRow>& rows, int sortColumn, int sortOrder)
{
    if (sortColumn == ShowItemSort::UP_RATE && sortByChange(rows, sortOrder == ShowItemSort::ORDER_REVERSE))
        return;
    if (const RowOrder order = rowOrder(sortColumn, sortOrder))
        rows.sort(order);  // a merge sort: stable
}

bool RankListSorter::sortByChange(std::list<RankRow>& rows, bool ascending)
{
    // The order is CompareRowChangeDesc's (Asc's when ascending), stable. Each
    // row's change is computed once from its quote; the rows, put in the
    // tie's order, are stable-sorted by their changes alone, then relinked.
    const std::size_t n = rows.size();
    if (n > UINT32_MAX)
        return false;
    bool stale = m_codes.size() != n;
    m_codes.resize(n);
    m_markets.resize(n);
    m_changes.resize(n);
    m_nodes.resize(n);
    std::size_t i = 0;
    for (auto row = rows.begin(); row != rows.end(); ++row, ++i) {
        uint64_t code = 0;
        const double change = ChangePercent(row->rt);
        // A change that is not a number has no place in any order.
        if (!packCode(row->id.code, code) || std::isnan(change)) {
            m_codes.clear();
            m_markets.clear();
            m_tieOrder.clear();
            return false;
        }
        if (code != m_codes[i] || row->id.market != m_markets[i]) {
            stale = true;
            m_codes[i] = code;
            m_markets[i] = row->id.market;
        }
        const uint64_t word = orderedWord(change);
        m_changes[i] = ascending ? word : ~word;
        m_nodes[i] = row;
    }
    if (stale)
        orderTies();

    m_keys.resize(n);
    for (std::size_t r = 0; r < n; ++r) {
        const uint32_t place = m_tieOrder[r];
        m_keys[r] = {m_changes[place], place};
    }
    std::stable_sort(m_keys.begin(), m_keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::list<RankRow> sorted;
    for (const auto& key : m_keys)
        sorted.splice(sorted.end(), rows, m_nodes[key.second]);
    rows.swap(sorted);
    return true;
}

void RankListSorter::orderTies()
{
    // As ascending words: the greater code first, then the greater market,
    // then the earlier place in the list.
    const std::size_t n = m_codes.size();
    std::vector<std::pair<uint64_t, uint64_t>> ties(n);
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t market = ~(static_cast<uint32_t>(m_markets[i]) ^ 0x80000000u);
        ties[i] = {~m_codes[i], uint64_t{market} << 32 | i};
    }
    std::sort(ties.begin(), ties.end());
    m_tieOrder.resize(n);
    for (std::size_t r = 0; r < n; ++r)
        m_tieOrder[r] = static_cast<uint32_t>(ties[r].second);
}
