#include "RankListSorter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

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

// Buckets up to this size are ordered by insertion, larger ones (a spread
// that puts many rows in few buckets) by a merge sort.
constexpr std::size_t INSERTION_RUN = 32;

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

template <typename Keyed>
bool changeBefore(const Keyed& a, const Keyed& b)
{
    return a.change < b.change;
}

// Stable: a key moves only past greater ones.
template <typename Keyed>
void finishBucket(Keyed* first, Keyed* last)
{
    if (last - first > static_cast<std::ptrdiff_t>(INSERTION_RUN)) {
        std::stable_sort(first, last, changeBefore<Keyed>);
        return;
    }
    for (Keyed* next = first + 1; next < last; ++next) {
        const Keyed key = *next;
        Keyed* hole = next;
        for (; hole > first && changeBefore(key, hole[-1]); --hole)
            *hole = hole[-1];
        *hole = key;
    }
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
    double least = std::numeric_limits<double>::infinity();
    double greatest = -least;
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
        // Negated for the descending order: the sort below ascends.
        const double key = ascending ? change : -change;
        m_changes[i] = key;
        least = std::min(least, key);
        greatest = std::max(greatest, key);
        m_nodes[i] = row;
    }
    if (stale)
        orderTies();

    bucketSort(least, greatest);
    std::list<RankRow> sorted;
    for (const Keyed& key : m_keys)
        sorted.splice(sorted.end(), rows, m_nodes[key.place]);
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

void RankListSorter::bucketSort(double least, double greatest)
{
    // One pass deals the rows, in the tie's order, to as many buckets by
    // where their change lies between the least and the greatest; then each
    // bucket is ordered on its own. A bucket never comes before one of a
    // smaller change, rounding included (the subtraction and the scaling by
    // a positive factor never reverse an order), and equal changes, -0 and 0
    // too, share one: the buckets in turn are the stable order. Cheaper than
    // a comparison sort of the whole block, whose changes spread.
    const std::size_t n = m_tieOrder.size();
    m_keys.resize(n);
    const double scale = static_cast<double>(n - 1) / (greatest - least);
    if (n < 2 || !(greatest > least) || !std::isfinite(greatest - least) || !std::isfinite(scale)) {
        for (std::size_t r = 0; r < n; ++r)
            m_keys[r] = Keyed{m_changes[m_tieOrder[r]], m_tieOrder[r]};
        if (n >= 2 && greatest > least)
            std::stable_sort(m_keys.begin(), m_keys.end(), changeBefore<Keyed>);
        return;
    }
    const auto last = static_cast<uint32_t>(n - 1);
    m_counts.assign(n + 1, 0);
    m_buckets.resize(n);
    for (std::size_t r = 0; r < n; ++r) {
        const uint32_t bucket = std::min(static_cast<uint32_t>((m_changes[m_tieOrder[r]] - least) * scale), last);
        m_buckets[r] = bucket;
        ++m_counts[bucket + 1];
    }
    for (std::size_t b = 1; b <= n; ++b)
        m_counts[b] += m_counts[b - 1];
    for (std::size_t r = 0; r < n; ++r) {
        const uint32_t place = m_tieOrder[r];
        m_keys[m_counts[m_buckets[r]]++] = Keyed{m_changes[place], place};
    }
    // Each bucket's start moved to its end.
    Keyed* const keys = m_keys.data();
    uint32_t first = 0;
    for (std::size_t b = 0; b < n; ++b) {
        const uint32_t end = m_counts[b];
        if (end - first > 1)
            finishBucket(keys + first, keys + end);
        first = end;
    }
}
