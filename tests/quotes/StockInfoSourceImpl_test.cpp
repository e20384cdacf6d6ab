// The stock side's view of the code lists: the stored lists load by trade
// date, a prefix finds the entries of table 1 in table order (while the
// tables are rebuilt, too), and an unknown security has kind 0.

#include "StockInfoSourceImpl.h"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "DVGeneralInfoHolder.h"
#include "DVStockKinds.h"
#include "TestSupport.h"

namespace StockInfoSourceImpl_test {

namespace {

// Checks the stock side's view of the code lists on an application folder filled with two stored
// list files. The fixture only copies the files; each test sets the trade date and then loads
// through source, in that order, because the files load for their own date alone. Queries then go
// through source to the holder behind it, which one test also rebuilds from a second thread.
constexpr int FIXTURE_DATE = 20240307;

// An application folder whose "/vipdoc/data" holds the fixture code lists.
class InfoSource : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::filesystem::path data = std::filesystem::path(dir.path()) / "vipdoc" / "data";
        // copy_file does not create missing folders, so the path has to exist first.
        std::filesystem::create_directories(data);
        for (const char* name : {"SH.cl", "SZ.cl"})
            std::filesystem::copy_file(TestSupport::FixturePath("refdata/app/data/") + name, data / name);
    }

    TestSupport::TempDir dir;
    // Constructed after dir, whose path it takes, and before source, which keeps to the same
    // holder as the tests.
    DVGeneralInfoHolder holder{CodePage::UTF8ToWide(dir.path())};
    StockInfoSourceImpl source{&holder};
};

std::vector<SecurityID_t> Found(const StockInfoSource& source, const std::string& prefix)
{
    // Starts with a stray entry, so a search that added to the vector or left it alone when
    // nothing matches would be noticed.
    std::vector<SecurityID_t> ids{SecurityID_t(SH, "left over")};
    source.FindPrefix(prefix, ids);
    return ids;
}

TEST_F(InfoSource, ListsOfTheTradeDateLoad)
{
    source.SetTradeDate(FIXTURE_DATE + 1);
    // Read from the holder to show that the date set through source arrives there.
    EXPECT_EQ(holder.GetTradeDate(), static_cast<uint32_t>(FIXTURE_DATE + 1));
    EXPECT_FALSE(source.LoadCodeListsAlt(true)) << "the files are of the day before";
    EXPECT_TRUE(Found(source, "600").empty());

    source.SetTradeDate(FIXTURE_DATE);
    EXPECT_EQ(source.GetTradeDate(), FIXTURE_DATE);
    ASSERT_TRUE(source.LoadCodeListsAlt(true));
    EXPECT_EQ(Found(source, "600").size(), 2u);
}

TEST_F(InfoSource, APrefixFindsTheEntriesOfTable1InTableOrder)
{
    source.SetTradeDate(FIXTURE_DATE);
    ASSERT_TRUE(source.LoadCodeListsAlt(true));
    using Ids = std::vector<SecurityID_t>;
    // The last rows find nothing: a prefix without entries, one longer than the code it starts
    // with, and the empty prefix, which does not mean every entry.
    const struct
    {
        const char* prefix;
        Ids expected;
    } rows[] = {
        {"600", {SecurityID_t(SH, "600000"), SecurityID_t(SH, "600036")}},
        {"60003", {SecurityID_t(SH, "600036")}},
        {"600036", {SecurityID_t(SH, "600036")}},
        // Same code in both markets: Shanghai's first, as the lists are joined.
        {"0000", {SecurityID_t(SH, "000001"), SecurityID_t(SZ, "000001"), SecurityID_t(SZ, "000002"),
                  SecurityID_t(SZ, "000017")}},
        {"399", {SecurityID_t(SZ, "399001"), SecurityID_t(SZ, "399101"), SecurityID_t(SZ, "399300")}},
        // Table 1 holds the related-instrument entry (Shanghai "30") too.
        {"3", {SecurityID_t(SH, "30"), SecurityID_t(SZ, "300001"), SecurityID_t(SZ, "399001"),
               SecurityID_t(SZ, "399101"), SecurityID_t(SZ, "399300")}},
        {"9", {SecurityID_t(SH, "900901")}},
        {"7", {}},
        {"6000360", {}},
        {"", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.prefix);
        EXPECT_EQ(Found(source, row.prefix), row.expected);
    }
}

TEST_F(InfoSource, KindsOfListedSecuritiesAndZeroForOthers)
{
    source.SetTradeDate(FIXTURE_DATE);
    ASSERT_TRUE(source.LoadCodeListsAlt(true));
    EXPECT_EQ(source.GetKind(SecurityID_t(SZ, "200002")), STOCKB);
    EXPECT_EQ(source.GetKind(SecurityID_t(SH, "510050")), ETFFUND);
    // The market is part of the identity: 600000 is listed under Shanghai, so the same code under
    // Shenzhen is unknown here.
    EXPECT_EQ(source.GetKind(SecurityID_t(SZ, "600000")), 0) << "the holder itself says STOCKA";
    EXPECT_EQ(source.GetKind(SecurityID_t(SH, "")), 0);
}

TEST_F(InfoSource, PrefixSearchesDuringRebuildsSeeAWholeTable)
{
    source.SetTradeDate(FIXTURE_DATE);
    ASSERT_TRUE(source.LoadCodeListsAlt(true));
    const std::vector<SecurityID_t> expected = Found(source, "0000");
    // Makes sure the loop below compares real results and not one empty vector with another.
    ASSERT_EQ(expected.size(), 4u);
    std::thread rebuilder([this] {
        for (int i = 0; i < 300; ++i)
            holder.BuildIndex2();
    });
    // Counted and checked after the join: a fatal assertion inside the loop would return while the
    // thread is still joinable, and its destructor would end the program.
    int mismatches = 0;
    for (int i = 0; i < 3000; ++i)
        mismatches += Found(source, "0000") != expected;
    rebuilder.join();
    EXPECT_EQ(mismatches, 0);
}

TEST(InfoSourceWithoutHolder, AnswersNothing)
{
    StockInfoSourceImpl source(nullptr);
    source.SetTradeDate(FIXTURE_DATE);
    // Without a holder the date set above is dropped, and the getter answers 0.
    EXPECT_EQ(source.GetTradeDate(), 0);
    EXPECT_FALSE(source.LoadCodeListsAlt(false));
    EXPECT_TRUE(Found(source, "600").empty());
    EXPECT_EQ(source.GetKind(SecurityID_t(SH, "600000")), 0);
}

} // namespace

} // namespace StockInfoSourceImpl_test
