// The bond information holder on the fixture folder: lookups by market,
// insertion, filling from an F10 overview, saving, and readers running
// while the bond thread inserts.

#include "DVBondInfoHolder.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "BondTestSupport.h"
#include "DVBondInfoXml.h"
#include "LogCapture.h"
#include "TestSupport.h"

namespace DVBondInfoHolder_test {

namespace {

using BondTest::FixtureFolder;
using BondTest::FixtureText;
using BondTest::Wide;

// Namespace scope makes this object exist before the tests here run and outlive every holder they
// create, since those are locals of the test bodies.
const XMLLibraryScope g_xmlLibrary;

// Builds the smallest record a test needs; whatever isn't passed keeps the BondInfo_t default. The
// market is a plain int, so a test can also pass one the holder has no map for.
BondInfo_t record(int market, const std::wstring& code, const std::wstring& name = L"")
{
    BondInfo_t info;
    info.market = market;
    info.code = code;
    info.name = name;
    return info;
}

TEST(DVBondInfoHolder, LoadsTheFolderAndLooksUpByMarket)
{
    DVBondInfoHolder holder(FixtureFolder());
    EXPECT_TRUE(holder.Load());
    BondInfo_t out;
    EXPECT_TRUE(holder.HasBondInfo(SecurityID_t(SH, "019001")));
    EXPECT_TRUE(holder.HasBondInfo(SecurityID_t(SZ, "101001")));
    // Code 019001 was just found under Shanghai, so this miss shows that a code counts only within
    // its own market.
    EXPECT_FALSE(holder.HasBondInfo(SecurityID_t(SZ, "019001")));
    // The base interest file's rate goes to the corporate bonds.
    ASSERT_TRUE(holder.GetBondInfo(SecurityID_t(SZ, "101001"), out));
    EXPECT_EQ(out.taxRate, 0.2);
    EXPECT_EQ(out.name, L"2020年南岭港口集团债券");

    // A futures identifier is in neither map.
    out.name = L"unchanged";
    EXPECT_FALSE(holder.HasBondInfo(SecurityID_t(SH_FUTURES, "019001")));
    EXPECT_FALSE(holder.GetBondInfo(SecurityID_t(SH_FUTURES, "019001"), out));
    // A failed lookup must not touch the output record, so a caller's earlier contents survive the
    // false return.
    EXPECT_EQ(out.name, L"unchanged");
}

TEST(DVBondInfoHolder, SetKeepsTheStoredRecordAndChoosesTheMapByMarket)
{
    DVBondInfoHolder holder(FixtureFolder());
    holder.Load();
    // Shanghai 019001 came in with Load, so this insert changes nothing: the stored name is still
    // expected below. SetBondInfo adds records but does not update them.
    holder.SetBondInfo(record(SH, L"019001", L"replacement"));
    holder.SetBondInfo(record(SH, L"101001", L"in Shanghai too"));  // the Shenzhen bond's code
    // A market with no map of its own is dropped without an error; the last check confirms that it
    // did not land in either map.
    holder.SetBondInfo(record(SH_FUTURES, L"777777"));
    BondInfo_t out;
    ASSERT_TRUE(holder.GetBondInfo(SecurityID_t(SH, "019001"), out));
    EXPECT_EQ(out.name, L"2019年记账式附息（十期）国债");
    ASSERT_TRUE(holder.GetBondInfo(SecurityID_t(SH, "101001"), out));
    EXPECT_EQ(out.name, L"in Shanghai too");
    ASSERT_TRUE(holder.GetBondInfo(SecurityID_t(SZ, "101001"), out));
    EXPECT_EQ(out.name, L"2020年南岭港口集团债券");
    EXPECT_FALSE(holder.HasBondInfo(SecurityID_t(SH_FUTURES, "777777")));
}

TEST(DVBondInfoHolder, FillBondInfoFromTheOverview)
{
    DVBondInfoHolder holder(FixtureFolder());
    holder.Load();
    TestSupport::LogCapture log;

    // The bond kind decides the category, here corporate, although the overview text describes a
    // government bond. The text supplies only the bond's terms, such as the maturity date.
    const auto dividend = BondTest::BondWithF10(DIVIDBOND, {{L"债券概况", FixtureText("gov_fixed.txt")}});
    BondInfo_t info;
    EXPECT_TRUE(holder.FillBondInfo(dividend.get(), info));
    EXPECT_EQ(info.category, BondInfo_t::CATEGORY_CORPORATE);
    EXPECT_EQ(info.status, BondInfo_t::STATUS_AUTO);
    EXPECT_EQ(info.market, SH);
    EXPECT_EQ(info.code, L"122001");  // the security's, not the text's
    EXPECT_EQ(info.maturityDate, L"20130815");
    EXPECT_EQ(log.Starting("Begin to fill bond info SH  122001").size(), 1u);

    // With no F10 items nothing can be recognised, so the call returns false. Market data from the
    // security itself is still written, which is why code and category are checked after the
    // failure.
    const auto bare = BondTest::BondWithF10(GOVBOND, {});
    BondInfo_t empty;
    // Set to the opposite of what a GOVBOND yields, so the check below proves that the category
    // was assigned and not just left at its default.
    empty.category = BondInfo_t::CATEGORY_CORPORATE;
    EXPECT_FALSE(holder.FillBondInfo(bare.get(), empty));
    EXPECT_EQ(empty.status, BondInfo_t::STATUS_NOT_SET);
    EXPECT_EQ(empty.category, BondInfo_t::CATEGORY_GOVERNMENT);
    EXPECT_EQ(empty.code, L"122001");
}

TEST(DVBondInfoHolder, SaveWritesBothFilesAndReloads)
{
    // Save writes into the folder the holder was built on, so the test works on a copy and leaves
    // the shared fixtures unchanged.
    TestSupport::TempDir dir;
    for (const char* name : {"SHBond.xml", "SZBond.xml", "BaseInterest.xml", "BondInfoCapturePattern.xml"})
        std::filesystem::copy_file(TestSupport::FixturePath(std::string("bonds/BondDB/") + name), dir.file(name));
    {
        // The inner block destroys the first holder before the second one loads, so the new bond
        // can reach the second only through the files.
        DVBondInfoHolder holder(Wide(dir.path()));
        holder.Load();
        holder.SetBondInfo(record(SZ, L"109999", L"新债"));
        holder.Save();
    }
    DVBondInfoHolder reloaded(Wide(dir.path()));
    reloaded.Load();
    BondInfo_t out;
    EXPECT_TRUE(reloaded.GetBondInfo(SecurityID_t(SZ, "109999"), out));
    EXPECT_EQ(out.name, L"新债");
    EXPECT_TRUE(reloaded.HasBondInfo(SecurityID_t(SH, "122003")));

    // In an empty folder there is nothing to load, yet Save must still create both files, each
    // with a bare root element. The comparison is byte for byte, including the declaration.
    TestSupport::TempDir empty;
    DVBondInfoHolder nothing(Wide(empty.path()));
    nothing.Load();
    nothing.Save();
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";
    EXPECT_EQ(TestSupport::ReadFile(empty.file("SHBond.xml")), declaration + "<上海债券/>");
    EXPECT_EQ(TestSupport::ReadFile(empty.file("SZBond.xml")), declaration + "<深圳债券/>");
}

TEST(DVBondInfoHolder, ReadersWhileTheBondThreadInserts)
{
    DVBondInfoHolder holder(FixtureFolder());
    holder.Load();
    std::atomic<bool> done{false};
    std::atomic<int> found{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        // The lambda captures the holder and the flags by reference, so the threads must be joined
        // before this test returns. Each reader has its own output record; only the holder is
        // shared.
        readers.emplace_back([&] {
            BondInfo_t out;
            while (!done) {
                for (int i = 0; i < 50; ++i) {
                    // The codes and the market rule match the inserting loop below: i = 7 gives
                    // Shanghai 200007, i = 8 gives Shenzhen 200008. Early reads may miss and later
                    // ones hit, and both are valid.
                    const std::string code = std::to_string(200000 + i);
                    if (holder.GetBondInfo(SecurityID_t(i % 2 ? SH : SZ, code), out))
                        ++found;
                    holder.HasBondInfo(SecurityID_t(SH, "019001"));
                }
            }
        });
    }
    for (int i = 0; i < 500; ++i)
        holder.SetBondInfo(record(i % 2 ? SH : SZ, std::to_wstring(200000 + i), L"债"));
    // Set only after the last insert, so the readers overlap with the whole insertion loop. The
    // joins then end all concurrent access before the final check.
    done = true;
    for (std::thread& t : readers)
        t.join();
    for (int i = 0; i < 500; ++i)
        EXPECT_TRUE(holder.HasBondInfo(SecurityID_t(i % 2 ? SH : SZ, std::to_string(200000 + i))));
}

} // namespace

} // namespace DVBondInfoHolder_test
