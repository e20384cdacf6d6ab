/*
 * Gathers the identifiers of listed securities by code prefix in two passes: one position range
 * per prefix is searched first, then the table is locked once and the ranges are walked. The table
 * may change between the passes, so each range is checked again under the lock.
 */
#include "PrefixMembers.h"

#include "DVGeneralInfoHolder.h"
#include "GeneralInfo.h"

void CollectPrefixMembers(const DVGeneralInfoHolder& holder, const std::list<std::string>& prefixes, bool shanghai,
                          std::vector<SecurityID_t>& out)
{
    const int listKind = shanghai ? DVGeneralInfoHolder::LIST_SH : DVGeneralInfoHolder::LIST_SZ;
    // Found before the table's lock, which the search takes itself; a range
    // of an older table is caught by the bounds and the prefix test below.
    std::vector<PositionRange> ranges;
    for (const std::string& prefix : prefixes) {
        PositionRange range;
        holder.FindPosition(prefix, listKind, range);
        // Pushed whatever the search gave, so ranges and prefixes stay in step for the iterator
        // below.
        ranges.push_back(range);
    }

    const std::vector<GeneralInfo>& table =
        shanghai ? holder.LockTableA(__FILE__, __LINE__) : holder.LockTableB(__FILE__, __LINE__);
    auto range = ranges.begin();
    for (const std::string& prefix : prefixes) {
        const PositionRange r = *range++;
        if (r.first < 0 || r.last < r.first || static_cast<std::size_t>(r.last) >= table.size())
            continue;
        for (int i = r.first; i <= r.last; ++i) {
            const GeneralInfo& info = table[static_cast<std::size_t>(i)];
            // The range includes its last position, and each entry must still carry the prefix.
            if (info.code.compare(0, prefix.size(), prefix) == 0)
                out.push_back(SecurityIDFromInfo(info));
        }
    }
    if (shanghai)
        holder.UnlockTableA(__FILE__, __LINE__);
    else
        holder.UnlockTableB(__FILE__, __LINE__);
}
