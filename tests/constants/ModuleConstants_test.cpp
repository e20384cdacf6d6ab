/*
 * Checks two tables of texts by their shape: the error texts all end with the same mark, and the
 * bond field names are free of duplicates.
 */
#include "ModuleConstants.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "BondCapturePatternNames.h"
#include "TradingErrorTexts.h"

namespace ModuleConstants_test {

namespace {

TEST(ModuleConstants, TradingErrorTextsEndWithTheFullWidthMark)
{
    namespace T = TradingErrorTexts;
    const std::wstring* texts[] = {&T::TradeConnectErrorText, &T::TradeConnectionInvalidText,
                                   &T::TradeServerOverloadText, &T::TradePasswordErrorText,
                                   &T::TradeParameterErrorText, &T::FuturesConnectionInvalidText,
                                   &T::FuturesConnectTimeoutText,   &T::FuturesFlowControlText,
                                   &T::FuturesTimeoutText,          &T::FuturesOrderNotFoundText,
                                   &T::FuturesParameterErrorText};
    for (const std::wstring* text : texts) {
        // back() on an empty string is undefined, so this check has to stop the test first.
        ASSERT_FALSE(text->empty());
        EXPECT_EQ(text->back(), L'\xFF01');
    }
    // Both modules show the same words for these two errors, so a change to one has to be made to
    // the other.
    EXPECT_EQ(T::TradeConnectionInvalidText, T::FuturesConnectionInvalidText);
    EXPECT_EQ(T::TradeParameterErrorText, T::FuturesParameterErrorText);
}

TEST(ModuleConstants, EveryBondFieldNameOnce)
{
    const auto& names = BondCapturePatternNames::FieldNames;
    // A set drops repeats, so equal sizes mean that no name occurs twice.
    const std::set<std::wstring> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
    EXPECT_EQ(names.front(), L"Title");
    EXPECT_EQ(names.back(), L"PayRate_ByEnd");
    EXPECT_EQ(distinct.count(L"PublishPrice"), 0u);  // its patterns are never read
}

} // namespace

} // namespace ModuleConstants_test
