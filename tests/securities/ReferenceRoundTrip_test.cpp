// Every reference file of the fixture application folder loads; the ones the
// terminal writes are rewritten into another folder and read back equal, and
// the capital changes come out as the golden file says.

#include <cstring>

#include <gtest/gtest.h>

#include "AppPathConstants.h"
#include "DVBaseFinaHolder.h"
#include "DVBlockInfoParser.h"
#include "DVGBBQHolder.h"
#include "DVGeneralInfoHolder.h"
#include "DVRelationHolder.h"
#include "DVSelfDefBlockHolder.h"
#include "RefDataTestSupport.h"

namespace ReferenceRoundTrip_test {

namespace {

// Held at namespace scope, so one object spans the whole run of the test program instead of being
// built and destroyed per test.
const XMLLibraryScope g_xmlLibrary;

using RefDataTest::AppFolder;

// These are the ids probed in each holder that is copied stock by stock. Not all of them have data
// in every file, so the loops below must cope with an id without records.
const std::list<SecurityID_t>& FixtureStocks()
{
    static const std::list<SecurityID_t> ids{SecurityID_t(SH, "600000"), SecurityID_t(SZ, "000001"),
                                             SecurityID_t(SH, "601398"), SecurityID_t(SZ, "399001")};
    return ids;
}

TEST(ReferenceRoundTrip, EveryFileOfTheFixtureFolder)
{
    // The source folder is a temporary copy of the fixtures and the target starts empty, so
    // whatever is read from the target was written by this test.
    const AppFolder source;
    const AppFolder target(false);
    const std::wstring blocks = AppPathConstants::BlockFolder;

    // Code lists.
    DVGeneralInfoHolder lists(source.Dir());
    ASSERT_TRUE(lists.LoadCodeLists(false));
    DVGeneralInfoHolder listsCopy(target.Dir());
    // The list is handed over while its lock is held, and the unlock follows only after the append
    // has finished. The Shenzhen list below keeps the same order.
    listsCopy.AppendSHCodeList(lists.LockSHList(__FILE__, __LINE__));
    lists.UnlockSHList(__FILE__, __LINE__);
    listsCopy.AppendSZCodeList(lists.LockSZList(__FILE__, __LINE__));
    lists.UnlockSZList(__FILE__, __LINE__);
    listsCopy.SetTradeDate(20240307);
    ASSERT_TRUE(listsCopy.SaveCodeLists());
    // Comparing bytes rather than parsed lists also catches a change in record order or layout.
    EXPECT_EQ(target.Read("/data/SH.cl"), source.Read("/data/SH.cl"));
    EXPECT_EQ(target.Read("/data/SZ.cl"), source.Read("/data/SZ.cl"));

    // Capital changes: rewritten in the nine-digit form, then stable.
    DVGBBQHolder gbbq(source.Dir());
    ASSERT_TRUE(gbbq.Load());
    DVGBBQHolder gbbqCopy(target.Dir());
    for (const SecurityID_t& id : FixtureStocks()) {
        std::list<GBBQ_t> records;
        gbbq.GetRecordList(id, records);
        // A stock without records is left out, so the copy is never given an empty list.
        if (!records.empty())
            gbbqCopy.SetRecords(id, records);
    }
    ASSERT_TRUE(gbbqCopy.Save());
    // The rewritten file is checked against a golden file because its form differs from the
    // source. Loading it again then shows that no record content was lost.
    EXPECT_EQ(target.Read("/data/gbbq"), RefDataTest::Fixture("gbbq.golden"));
    DVGBBQHolder gbbqBack(target.Dir());
    ASSERT_TRUE(gbbqBack.Load());
    for (const SecurityID_t& id : FixtureStocks()) {
        SCOPED_TRACE(id.code);
        std::vector<GBBQ_t> before;
        std::vector<GBBQ_t> after;
        gbbq.GetRecords(id, before);
        gbbqBack.GetRecords(id, after);
        // The memcmp below takes its length from the first vector alone, so the sizes must agree
        // before it runs.
        ASSERT_EQ(before.size(), after.size());
        // An empty vector may return a null data pointer, which memcmp must not be given even for
        // a length of zero.
        if (!before.empty()) {
            EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size() * sizeof(GBBQ_t)), 0);
        }
    }

    // Base financial data.
    DVBaseFinaHolder fina(source.Dir());
    ASSERT_TRUE(fina.Load());
    DVBaseFinaHolder finaCopy(target.Dir());
    for (const SecurityID_t& id : FixtureStocks()) {
        DBFField_t record;
        if (fina.GetRecord(id, record))
            finaCopy.SetRecord(id, record);
    }
    ASSERT_TRUE(finaCopy.Save());
    DVBaseFinaHolder finaBack(target.Dir());
    ASSERT_TRUE(finaBack.Load());
    int compared = 0;
    for (const SecurityID_t& id : FixtureStocks()) {
        DBFField_t before;
        DBFField_t after;
        // Both holders must agree on whether the stock has a record, which catches a lost record
        // as well as an invented one.
        ASSERT_EQ(fina.GetRecord(id, before), finaBack.GetRecord(id, after));
        if (fina.GetRecord(id, before)) {
            EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
            ++compared;
        }
    }
    // Without this count the loop would also pass if no stock had a record. Two of the four ids
    // are expected to have one.
    EXPECT_EQ(compared, 2);

    // User-defined blocks: rewritten elsewhere, read back the same.
    DVSelfDefBlockHolder sdef(source.Dir() + blocks + AppPathConstants::SelfDefBlockFile);
    DVSelfDefBlockHolder sdefCopy(target.Dir() + blocks + AppPathConstants::SelfDefBlockFile);
    for (const int list : {0, 1}) {
        std::list<std::wstring> names;
        sdef.GetBlockNames(list, names);
        for (const std::wstring& name : names) {
            std::list<SecurityID_t> members;
            sdef.GetMembers(list, name, members);
            // There is no save call between these additions and the reading holder below, so the
            // comparison holds only if each addition has reached the file by then. A block without
            // members would add nothing to the copy, and the name lists would differ.
            for (const SecurityID_t& id : members)
                ASSERT_EQ(sdefCopy.AddSecurity(list, name, id), BlockResult::Ok);
        }
    }
    const DVSelfDefBlockHolder sdefBack(target.Dir() + blocks + AppPathConstants::SelfDefBlockFile);
    for (const int list : {0, 1}) {
        std::list<std::wstring> names;
        std::list<std::wstring> namesBack;
        sdef.GetBlockNames(list, names);
        sdefBack.GetBlockNames(list, namesBack);
        EXPECT_EQ(names, namesBack);
        for (const std::wstring& name : names) {
            // Members are compared as sets, so their order within a block is not checked, while
            // the block names above must match in order.
            std::set<SecurityID_t> before;
            std::set<SecurityID_t> after;
            sdef.GetMemberSet(list, name, before);
            sdefBack.GetMemberSet(list, name, after);
            EXPECT_EQ(before, after);
        }
    }

    // Read-only files: the predefined blocks and the relations.
    const DVBlockInfoParser predefined(source.Dir() + blocks + AppPathConstants::PredefinedBlockFile);
    EXPECT_EQ(predefined.GetKindByCode(SZ, "399001"), INDEX);
    DVRelationHolder relations(source.Dir());
    ASSERT_TRUE(relations.Load());
    SecurityID_t next;
    // The related stock may lie in another market: the successor of this Shanghai code is a
    // Shenzhen one.
    ASSERT_TRUE(relations.GetNextRelated(SecurityID_t(SH, "600036"), next));
    EXPECT_EQ(next, SecurityID_t(SZ, "000002"));
}

} // namespace

} // namespace ReferenceRoundTrip_test
