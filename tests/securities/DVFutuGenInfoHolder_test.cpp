// The futures general-information holder: accepted markets, contract order,
// stepping between contracts, code lookups and the lower-case code index.

#include "DVFutuGenInfoHolder.h"

#include <gtest/gtest.h>

#include "RefDataTestSupport.h"

namespace DVFutuGenInfoHolder_test {

namespace {

using RefDataTest::Record;

GeneralInfo Contract(int market, const std::string& code, int16_t number, const std::string& spell = "")
{
    GeneralInfo info = Record(market, FUTURES, code, spell);
    info.contractNo = number;
    return info;
}

class FuturesHolder : public ::testing::Test
{
protected:
    // Contracts go in before the two index builds. Clearing first lets the holder be filled again,
    // and the second SH_FUTURES call adds to the first instead of replacing it.
    void Fill()
    {
        holder.ClearContracts();
        holder.AddContract(CHINA_FINANCIAL_FUTURES, {Contract(CHINA_FINANCIAL_FUTURES, "IF2403", 0x0102, "if03"),
                                                     Contract(CHINA_FINANCIAL_FUTURES, "IF2404", 0x0103, "if04")});
        holder.AddContract(SH_FUTURES, {Contract(SH_FUTURES, "cu2405", 7, "cu05"), Contract(SH_FUTURES, "al2405", 8)});
        holder.AddContract(SH_FUTURES, {Contract(SH_FUTURES, "zn2405", 9)});
        holder.AddContract(JAPAN_FUTURES, {Contract(JAPAN_FUTURES, "RSS3", 1)});
        // The same code in a lower and a higher market.
        holder.AddContract(NEWYORK_METAL, {Contract(NEWYORK_METAL, "GC", 2)});
        // Added after NEWYORK_METAL, so a code lookup that simply returned the first one added
        // would give the other market.
        holder.AddContract(SINGAPORE_FUTURES, {Contract(SINGAPORE_FUTURES, "GC", 3)});
        holder.BuildIndex1();
        holder.BuildIndex2();
        holder.SetInfoText(L"filled");
    }

    DVFutuGenInfoHolder holder;
};

TEST_F(FuturesHolder, MarketsElevenTwelveFourteenAndOthersAreNotKept)
{
    // The braces turn the enumerators into int, so the list has one element type. 27 lies just
    // past the highest accepted market tried below.
    for (const int market : {int{SINGAPORE_FUEL}, int{SINGAPORE_A50}, int{JAPAN_AL}, int{SH}, 27, 0, -1}) {
        SCOPED_TRACE(market);
        EXPECT_FALSE(DVFutuGenInfoHolder::IsAcceptedMarket(market));
        holder.AddContract(market, {Contract(market, "X" + std::to_string(market), 1)});
        std::list<SecurityID_t> ids;
        holder.GetProductContracts(market, ids);
        EXPECT_TRUE(ids.empty());
    }
    // 3 and 26 are the outermost accepted values tried; 10, 13 and 15 surround the refused 11, 12
    // and 14.
    for (const int market : {3, 10, 13, 15, 26})
        EXPECT_TRUE(DVFutuGenInfoHolder::IsAcceptedMarket(market));
    holder.BuildIndex1();
    holder.BuildIndex2();
    EXPECT_FALSE(holder.Contains(SecurityID_t(SINGAPORE_A50, "X12")));
    // Each lock of the table needs its unlock. EXPECT_EQ goes on after a failure, so the unlock
    // below is still reached.
    EXPECT_EQ(holder.LockTable1(__FILE__, __LINE__).size(), 0u);
    holder.UnlockTable1(__FILE__, __LINE__);
}

TEST_F(FuturesHolder, ContractsInServerOrderAndStepping)
{
    Fill();
    std::list<SecurityID_t> ids;
    holder.GetProductContracts(SH_FUTURES, ids);
    // Order of arrival across both calls, not code order: in table 1, al2405 comes ahead of
    // cu2405.
    EXPECT_EQ(ids, (std::list<SecurityID_t>{SecurityID_t(SH_FUTURES, "cu2405"), SecurityID_t(SH_FUTURES, "al2405"),
                                            SecurityID_t(SH_FUTURES, "zn2405")}));

    const SecurityID_t cu(SH_FUTURES, "cu2405");
    const SecurityID_t zn(SH_FUTURES, "zn2405");
    EXPECT_EQ(holder.NextContract(cu), SecurityID_t(SH_FUTURES, "al2405"));
    // Stepping wraps around: zn2405 is the last of its market, so the next is cu2405, and the step
    // back from cu2405 gives zn2405.
    EXPECT_EQ(holder.NextContract(zn), cu);
    EXPECT_EQ(holder.PrevContract(cu), zn);
    const SecurityID_t alone(JAPAN_FUTURES, "RSS3");
    EXPECT_EQ(holder.NextContract(alone), alone);
    EXPECT_EQ(holder.PrevContract(alone), alone);
    // An identifier that is not held comes back unchanged, whether its code or its whole market is
    // unknown. A result equal to the argument therefore does not prove that the contract exists.
    const SecurityID_t unknown(SH_FUTURES, "ni2405");
    EXPECT_EQ(holder.NextContract(unknown), unknown);
    const SecurityID_t noMarket(MALAY_FUTURES, "FCPO");
    EXPECT_EQ(holder.PrevContract(noMarket), noMarket);
}

TEST_F(FuturesHolder, CodesAndServerContractBytes)
{
    Fill();
    EXPECT_EQ(holder.FindSecurityID("cu2405"), SecurityID_t(SH_FUTURES, "cu2405"));
    EXPECT_EQ(holder.FindSecurityID("GC"), SecurityID_t(SINGAPORE_FUTURES, "GC"));  // the lower market wins
    EXPECT_EQ(holder.FindSecurityID("nothing"), SecurityID_t());
    EXPECT_TRUE(holder.Contains(SecurityID_t(NEWYORK_METAL, "GC")));

    std::array<uint8_t, 3> bytes{};
    ASSERT_TRUE(holder.GetServerContractID(SecurityID_t(CHINA_FINANCIAL_FUTURES, "IF2403"), bytes));
    EXPECT_EQ(bytes[0], ToFuturesMarketCode(CHINA_FINANCIAL_FUTURES) & 0xFF);
    // The contract number is written low byte first: 0x0102 gives 0x02, then 0x01.
    EXPECT_EQ(bytes[1], 0x02);
    EXPECT_EQ(bytes[2], 0x01);
    std::array<uint8_t, 3> untouched{9, 9, 9};
    EXPECT_FALSE(holder.GetServerContractID(SecurityID_t(SH_FUTURES, "ni2405"), untouched));
    EXPECT_EQ(untouched, (std::array<uint8_t, 3>{9, 9, 9}));
    EXPECT_FALSE(holder.Contains(SecurityID_t(SH_FUTURES, "ni2405")));

    holder.ClearContracts();
    // Clearing takes effect on this lookup at once, with no index rebuilt.
    EXPECT_EQ(holder.FindSecurityID("cu2405"), SecurityID_t());
    std::list<SecurityID_t> ids{SecurityID_t(SH, "stale")};
    holder.GetProductContracts(SH_FUTURES, ids);
    EXPECT_TRUE(ids.empty());
}

TEST_F(FuturesHolder, CodeIndexIsLowerCaseAndTablesPutHighMarketsFirst)
{
    Fill();
    PositionRange code;
    PositionRange spell;
    // Codes are indexed in lower case but the prefix is compared as given: if24 finds IF2403 and
    // IF2404, IF24 finds neither. Both ends are inclusive, hence the + 1.
    holder.FindIndex("if24", code, spell);
    EXPECT_EQ(code.last - code.first + 1, 2);
    holder.FindIndex("IF24", code, spell);
    EXPECT_TRUE(code.Empty());
    EXPECT_EQ(holder.FindCodeByPrefix2("if"), "if03");

    // Table 1 by code; the two "GC" keep the high market first.
    const std::vector<GeneralInfo>& table = holder.LockTable1(__FILE__, __LINE__);
    // Filled while the lock is held, so the comparison can run after the unlock without touching
    // the table.
    std::vector<std::string> codes;
    for (const GeneralInfo& info : table)
        codes.push_back(std::to_string(info.market) + ":" + info.code);
    holder.UnlockTable1(__FILE__, __LINE__);
    // Plain character order puts upper-case codes before lower-case ones, so GC, IF and RSS3 come
    // ahead of al2405.
    EXPECT_EQ(codes, (std::vector<std::string>{"18:GC", "10:GC", "8:IF2403", "8:IF2404", "13:RSS3", "5:al2405",
                                               "5:cu2405", "5:zn2405"}));

    // A second fill replaces the first.
    holder.ClearContracts();
    holder.AddContract(SH_FUTURES, {Contract(SH_FUTURES, "ag2406", 1)});
    holder.BuildIndex1();
    holder.BuildIndex2();
    EXPECT_FALSE(holder.Contains(SecurityID_t(SH_FUTURES, "cu2405")));
    EXPECT_EQ(holder.FindCodeByPrefix1("2"), "");
    holder.FindIndex("ag", code, spell);
    // A single match at position 0 has first and last both 0, which differs from an empty range.
    EXPECT_EQ(code.first, 0);
    EXPECT_EQ(code.last, 0);
}

} // namespace

} // namespace DVFutuGenInfoHolder_test
