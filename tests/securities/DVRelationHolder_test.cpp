// The relation file: groups, entries of other markets, stepping through a
// group, and files whose counts pass their end.

#include "DVRelationHolder.h"

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "RefDataTestSupport.h"
#include "ReferenceRecords.h"

namespace DVRelationHolder_test {

namespace {

using RefDataTest::AppFolder;

// The market is the file's own number, not the program's constant: a 1 is read back as SH and a 0
// as SZ.
struct Entry
{
    uint16_t market;
    std::string code;
    std::string first = "";
    std::string second = "";
};

// Low byte first, whatever the byte order of the machine: 60000 is 0xEA60 and goes out as 0x60,
// 0xEA.
void Put16(std::string& out, uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

// Text longer than the width is cut, shorter text is filled with zero bytes: "ab" in a width of 4
// becomes a, b and two zeros. Text that fills the width exactly gets no terminator.
void PutField(std::string& out, const std::string& text, std::size_t width)
{
    out += text.substr(0, width);
    out += std::string(width - std::min(width, text.size()), '\0');
}

// Layout: the number of groups, then the size of each group, then the entries, group after group
// without separators. A reader therefore needs all the sizes before it can place the first entry.
// An empty group adds only a size of zero.
std::string RelationFile(const std::vector<std::vector<Entry>>& groups)
{
    std::string out;
    Put16(out, static_cast<uint16_t>(groups.size()));
    for (const auto& group : groups)
        Put16(out, static_cast<uint16_t>(group.size()));
    for (const auto& group : groups) {
        for (const Entry& e : group) {
            Put16(out, e.market);
            PutField(out, e.code, RelationFileLayout::CODE_SIZE);
            PutField(out, e.first, RelationFileLayout::FIRST_TEXT_SIZE);
            PutField(out, e.second, RelationFileLayout::SECOND_TEXT_SIZE);
        }
    }
    return out;
}

TEST(RelationFile, FixtureGroups)
{
    const AppFolder folder;
    DVRelationHolder holder(folder.Dir());
    ASSERT_TRUE(holder.Load());
    struct Row
    {
        SecurityID_t id;
        bool found;
        SecurityID_t next;
    };
    // In a group of two each identifier leads to the other, since the step from the last entry
    // goes round to the first.
    const Row rows[] = {
        {SecurityID_t(SZ, "000001"), true, SecurityID_t(SH, "601398")},
        {SecurityID_t(SH, "601398"), true, SecurityID_t(SZ, "000001")},
        {SecurityID_t(SH, "600036"), true, SecurityID_t(SZ, "000002")},
        {SecurityID_t(SZ, "000002"), true, SecurityID_t(SH, "600036")},  // the Hong Kong entry was dropped
        {SecurityID_t(SH, "600000"), false, SecurityID_t()},              // alone in its group
        {SecurityID_t(SH, "03968"), false, SecurityID_t()},
        {SecurityID_t(SH, "000001"), false, SecurityID_t()},  // the Shenzhen code, another market
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id.code);
        // The output starts with a value no lookup returns, so a failed call that wrote to it
        // would show up below.
        SecurityID_t out(9, "untouched");
        EXPECT_EQ(holder.GetNextRelated(row.id, out), row.found);
        EXPECT_EQ(out, row.found ? row.next : SecurityID_t(9, "untouched"));
    }
}

TEST(RelationFile, FirstGroupWinsAndRepeatsStepFromTheLastOccurrence)
{
    const AppFolder folder(false);
    // 600000 stands in the first and the second group, and 000004 stands twice in the last one,
    // with different neighbours each time.
    folder.Write("/data/relation.dat",
                 RelationFile({{{1, "600000"}, {0, "000001"}},
                               {{0, "000002"}, {1, "600000"}, {0, "000003"}},
                               {},
                               {{0, "000004"}, {0, "000005"}, {0, "000004"}, {0, "000006"}}}));
    DVRelationHolder holder(folder.Dir());
    ASSERT_TRUE(holder.Load());
    SecurityID_t out;
    ASSERT_TRUE(holder.GetNextRelated(SecurityID_t(SH, "600000"), out));
    EXPECT_EQ(out, SecurityID_t(SZ, "000001"));
    // The second group is loaded as well, although 600000 answers from the first: its last entry
    // 000003 steps round to 000002.
    ASSERT_TRUE(holder.GetNextRelated(SecurityID_t(SZ, "000003"), out));
    EXPECT_EQ(out, SecurityID_t(SZ, "000002"));
    // The first 000004 is followed by 000005, the second by 000006; the answer comes from the
    // second.
    ASSERT_TRUE(holder.GetNextRelated(SecurityID_t(SZ, "000004"), out));
    EXPECT_EQ(out, SecurityID_t(SZ, "000006"));
    ASSERT_TRUE(holder.GetNextRelated(SecurityID_t(SZ, "000006"), out));
    EXPECT_EQ(out, SecurityID_t(SZ, "000004"));
}

TEST(RelationFile, TextsAndCodesWithoutTerminatorStayInsideTheirFields)
{
    const AppFolder folder(false);
    // The code fills its field to the last byte, so a reader looking for a terminator would run on
    // into the text behind it.
    const std::string longCode(RelationFileLayout::CODE_SIZE, '7');
    folder.Write("/data/relation.dat",
                 RelationFile({{{0, longCode, std::string(19, 'x'), std::string(15, 'y')}, {0, "000001"}}}));
    DVRelationHolder holder(folder.Dir());
    ASSERT_TRUE(holder.Load());
    SecurityID_t out;
    ASSERT_TRUE(holder.GetNextRelated(SecurityID_t(SZ, "000001"), out));
    EXPECT_EQ(out, SecurityID_t(SZ, longCode));
}

TEST(RelationFile, FilesThatEndTooSoonLoadNothing)
{
    // Two groups of two entries: 2 bytes for the group count, 4 for the two sizes, then four
    // entries. The first 4 bytes therefore hold the count and just one of the sizes.
    const std::string good = RelationFile({{{0, "000001"}, {1, "600000"}}, {{1, "600036"}, {0, "000002"}}});
    std::string manyGroups;
    Put16(manyGroups, 60000);
    std::string hugeCounts;
    // The sizes announce 2 x 65535 = 131070 entries, while only 100 bytes follow.
    Put16(hugeCounts, 2);
    Put16(hugeCounts, 65535);
    Put16(hugeCounts, 65535);
    struct Row
    {
        const char* what;
        std::string bytes;
    };
    const Row rows[] = {
        {"one byte", std::string(1, '\x01')},
        {"group counts cut", good.substr(0, 4)},
        {"last entry cut", good.substr(0, good.size() - 1)},
        {"an entry short", good.substr(0, good.size() - RelationFileLayout::ENTRY_SIZE)},
        {"group count past the end", manyGroups},
        {"entry counts past the end", hugeCounts + std::string(100, '\0')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const AppFolder folder(false);
        folder.Write("/data/relation.dat", row.bytes);
        DVRelationHolder holder(folder.Dir());
        TestSupport::LogCapture log;
        EXPECT_FALSE(holder.Load());
        // One message per failed load, and no partial result: in the cut files the first group
        // with 000001 is still whole, yet the lookup finds nothing.
        EXPECT_EQ(log.Starting("Relation file ").size(), 1u);
        SecurityID_t out;
        EXPECT_FALSE(holder.GetNextRelated(SecurityID_t(SZ, "000001"), out));
    }

    const AppFolder empty(false);
    empty.Write("/data/relation.dat", "");
    DVRelationHolder holder(empty.Dir());
    EXPECT_FALSE(holder.Load());
    DVRelationHolder missing(AppFolder(false).Dir());
    EXPECT_FALSE(missing.Load());
    const AppFolder noGroups(false);
    // A group count of zero is a complete file, so the load succeeds, unlike the file of zero
    // bytes above.
    noGroups.Write("/data/relation.dat", std::string(2, '\0'));
    DVRelationHolder none(noGroups.Dir());
    EXPECT_TRUE(none.Load());
}

} // namespace

} // namespace DVRelationHolder_test
