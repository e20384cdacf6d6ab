#include "SwitchRelatedInfo.h"

#include <gtest/gtest.h>

namespace {

TEST(SwitchRelatedInfo, IsThePredefinedShanghaiEntryThirty)
{
    EXPECT_EQ(SwitchRelatedInfo.market, 2u);
    EXPECT_EQ(SwitchRelatedInfo.kind, static_cast<uint32_t>(PREDEFINE_SC));
    EXPECT_EQ(SwitchRelatedInfo.code, "30");
    EXPECT_EQ(SwitchRelatedInfo.secondCode, "");
    EXPECT_EQ(SwitchRelatedInfo.name, L"切换关联品种");
    EXPECT_EQ(SwitchRelatedInfo.value16, 0);
    EXPECT_EQ(SwitchRelatedInfo.volumeRatioBase, 0u);
    EXPECT_EQ(SwitchRelatedInfo.realValue, 0.0f);
    EXPECT_EQ(SwitchRelatedInfo.flag, 0);
    EXPECT_EQ(SwitchRelatedInfo.lastValue16, 0);
    EXPECT_TRUE(SwitchRelatedInfo.id() == SecurityID_t(2, "30"));
    EXPECT_FALSE(SwitchRelatedInfo.id() == SecurityID_t(1, "30"));
}

} // namespace
