// Rebuilding the stock holder's indexes while four readers search and read
// by position: readers see one whole build or another, never a torn one.
// Meant for the ThreadSanitizer build as much as the plain one.

#include "DVGeneralInfoHolder.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RefDataTestSupport.h"

namespace GenInfoHolderStress_test {

// Boost.Regex hands its match memory between threads through a block cache
// inside its shared library, which ThreadSanitizer does not instrument, so it
// cannot see that handover and reports the next thread's writes to a reused
// block. Only frames of Boost.Regex's matcher are excused.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:boost::re_detail_*::perl_matcher\n";
}

namespace {

using RefDataTest::Record;

// Build n has n * 100 + 100 Shanghai records 600000, 600001, ... with
// spelling "s" + code, so a reader can check what it sees against the size.
std::list<GeneralInfo> Build(int n)
{
    std::list<GeneralInfo> records;
    for (int i = 0; i < n * 100 + 100; ++i) {
        const std::string code = std::to_string(600000 + i);
        records.push_back(Record(SH, STOCKA, code, "s" + code, L"名称"));
    }
    return records;
}

TEST(GenInfoHolderStress, RebuildWhileFourReadersSearch)
{
    DVGeneralInfoHolder holder(L"/nonexistent");
    holder.AppendSHCodeList(Build(0));
    holder.BuildIndex1();
    holder.BuildIndex2();

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            long count = 0;
            while (!stop.load()) {
                PositionRange code;
                PositionRange spell;
                holder.FindIndex("600", code, spell);
                // The range came from some build; walk it only inside the table now held.
                const std::vector<GeneralInfo>& table = holder.LockTable1(__FILE__, __LINE__);
                for (int i = std::max(code.first, 0); i <= code.last && i < static_cast<int>(table.size()); ++i)
                    if (table[static_cast<std::size_t>(i)].code.compare(0, 3, "600") != 0)
                        ++failures;
                // Table 1 holds the build's records and the related-instrument entry "30".
                if (table.empty() || table.front().code != "30" || (table.size() - 1) % 100 != 0)
                    ++failures;
                holder.UnlockTable1(__FILE__, __LINE__);

                GeneralInfo info;
                const int position = static_cast<int>((count * 37 + r) % 1200);
                if (holder.GetInfoAt2(position, info) && holder.GetShortTextAt2(position).size() > 7)
                    ++failures;
                holder.GetCodeAt1(position);
                if (!holder.Contains(SecurityID_t(SH, "600050")) || !holder.Contains(SecurityID_t(SH, "30")))
                    ++failures;
                if (holder.FindCodeByPrefix1("6000") != "600000" || holder.FindCodeByPrefix2("s6000") != "s600000")
                    ++failures;
                PositionRange a;
                holder.FindPosition("6000", DVGeneralInfoHolder::LIST_SH, a);
                if (a.Empty() || a.last - a.first + 1 > 100)
                    ++failures;
                if (count % 64 == 0) {
                    std::list<SecurityID_t> found;
                    if (!holder.FindByRegex(SH, 0, L"60000\\d", found) || found.size() != 10)
                        ++failures;
                }
                ++count;
            }
            reads += count;
        });
    }

    for (int build = 1; build <= 200; ++build) {
        holder.ClearCodeLists();
        holder.AppendSHCodeList(Build(build % 3));
        holder.BuildIndex1();
        holder.BuildIndex2();
    }
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

} // namespace

} // namespace GenInfoHolderStress_test
