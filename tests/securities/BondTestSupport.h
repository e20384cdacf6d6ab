#pragma once
// Helpers of the bond tests: the fixture bond folder, the fixture texts as
// wide texts, field-by-field comparison of records and a bond security that
// carries an F10 overview.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "DVBond.h"
#include "DVBondInfo.h"
#include "GeneralInfo.h"
#include "TestSupport.h"

namespace BondTest {

inline std::wstring Wide(const std::string& utf8) { return CodePage::UTF8ToWide(utf8); }

inline std::wstring FixtureFolder() { return Wide(TestSupport::FixturePath("bonds/BondDB")); }

inline std::wstring FixtureText(const std::string& name)
{
    return Wide(TestSupport::ReadFile(TestSupport::FixturePath("bonds/" + name)));
}

inline std::wstring PatternFile() { return FixtureFolder() + L"/BondInfoCapturePattern.xml"; }

// Every member but the list, which the files do not hold.
inline void ExpectSameBond(const BondInfo_t& a, const BondInfo_t& b)
{
    SCOPED_TRACE(CodePage::WideToUTF8(a.code));
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.shortName, b.shortName);
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.market, b.market);
    EXPECT_EQ(a.category, b.category);
    EXPECT_EQ(a.status, b.status);
    EXPECT_NEAR(a.taxRate, b.taxRate, 1e-9);
    EXPECT_NEAR(a.issuePrice, b.issuePrice, 1e-9);
    EXPECT_NEAR(a.issueQuantity, b.issueQuantity, 1e-9);
    EXPECT_NEAR(a.redemptionAmount, b.redemptionAmount, 1e-9);
    EXPECT_NEAR(a.couponRate, b.couponRate, 1e-9);
    EXPECT_NEAR(a.baseRate, b.baseRate, 1e-9);
    EXPECT_EQ(a.calcType, b.calcType);
    EXPECT_EQ(a.payType, b.payType);
    EXPECT_EQ(a.issueDate, b.issueDate);
    EXPECT_EQ(a.listingDate, b.listingDate);
    EXPECT_EQ(a.maturityDate, b.maturityDate);
}

inline GeneralInfo BondGeneral(int market, int kind, const std::string& code)
{
    GeneralInfo info;
    info.market = static_cast<uint32_t>(market);
    info.kind = static_cast<uint32_t>(kind);
    info.code = code;
    return info;
}

// A bond whose F10 list holds the given titles; the texts by title.
inline std::unique_ptr<DVBond> BondWithF10(int kind, const std::vector<std::pair<std::wstring, std::wstring>>& items)
{
    auto bond = std::make_unique<DVBond>(BondGeneral(SH, kind, "122001"), BondInfo_t());
    std::list<F10Item> list;
    for (std::size_t i = 0; i < items.size(); ++i) {
        F10Item item;
        item.title = items[i].first;
        item.index = static_cast<int32_t>(i);
        item.fileName = "122001.txt";
        list.push_back(item);
    }
    bond->SetF10List(list);
    for (const F10Item& item : list)
        bond->SetF10Text(item, items[static_cast<std::size_t>(item.index)].second);
    return bond;
}

} // namespace BondTest
