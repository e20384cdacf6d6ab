#pragma once
// Sorts a block's rank list by a column in the row orders of QuoteRecords.h,
// and keeps between sorts what the rows' identifiers alone decide: where
// ties of the change go (greater code, then greater market, then list
// order). A re-rank of the same rows after new quotes then sorts only their
// changes. The quotes themselves are read afresh from the rows every sort.
// Not thread-safe: one sorter per caller, or the caller's lock around it.

#include <cstdint>
#include <list>
#include <vector>

#include "QuoteRecords.h"

class RankListSorter final
{
public:
    // Stable: rows that compare equal keep their order; a column that is not
    // sorted keeps the order as it is.
    void Sort(std::list<RankRow>& rows, int sortColumn, int sortOrder);

private:
    // False, with the rows untouched and nothing kept, for rows the packed
    // keys cannot hold; the row orders sort those.
    bool sortByChange(std::list<RankRow>& rows, bool ascending);
    void orderTies();
    // Puts the rows' places in m_keys, stable-sorted by change from the tie's
    // order. REQUIRES: least and greatest of m_changes.
    void bucketSort(double least, double greatest);

    // Of the rows last sorted by change, in list order: each code packed
    // (its bytes, then its length) and market.
    std::vector<uint64_t> m_codes;
    std::vector<int32_t> m_markets;
    // Their places in the list, in the order the tie ranks them.
    std::vector<uint32_t> m_tieOrder;

    // A row's change, in the order sorted, and its place in the list.
    struct Keyed
    {
        double change;
        uint32_t place;
    };

    // Kept only to reuse their memory.
    std::vector<double> m_changes;
    std::vector<std::list<RankRow>::iterator> m_nodes;
    std::vector<Keyed> m_keys;
    std::vector<uint32_t> m_buckets;
    std::vector<uint32_t> m_counts;
};
