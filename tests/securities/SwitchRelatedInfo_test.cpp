/*
 * Pins the fields of the predefined SwitchRelatedInfo entry and the id derived from it, so that a
 * changed constant is noticed.
 */
#include "SwitchRelatedInfo.h"

#include <gtest/gtest.h>

namespace SwitchRelatedInfo_test {

namespace {

TEST(SwitchRelatedInfo, IsThePredefinedShanghaiEntryThirty)
{
    EXPECT_EQ(SwitchRelatedInfo.market, 2u);
    EXPECT_EQ(SwitchRelatedInfo.kind, static_cast<uint32_t>(PREDEFINE_SC));
    EXPECT_EQ(SwitchRelatedInfo.code, "30");
    EXPECT_EQ(SwitchRelatedInfo.spell, "");
    EXPECT_EQ(SwitchRelatedInfo.name, L"切换关联品种");
    EXPECT_EQ(SwitchRelatedInfo.listWord, 0);
    EXPECT_EQ(SwitchRelatedInfo.volumeBase, 0u);
    EXPECT_EQ(SwitchRelatedInfo.listReal, 0.0f);
    EXPECT_EQ(SwitchRelatedInfo.serverMarket, 0);
    EXPECT_EQ(SwitchRelatedInfo.contractNo, 0);
    EXPECT_TRUE(SecurityIDFromInfo(SwitchRelatedInfo) == SecurityID_t(2, "30"));
    // The same code under another market must give a different id.
    EXPECT_FALSE(SecurityIDFromInfo(SwitchRelatedInfo) == SecurityID_t(1, "30"));
    // Addresses are compared, so an equal copy would not do: both names must refer to one object.
    EXPECT_EQ(&DVMenuItemDef, &SwitchRelatedInfo);
}

} // namespace

} // namespace SwitchRelatedInfo_test
