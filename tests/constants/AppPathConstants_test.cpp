/*
 * Checks that the constants of AppPathConstants give the expected paths when they are simply
 * joined: no separator is added, so each folder piece has to bring its own slashes.
 */
#include "AppPathConstants.h"

#include <gtest/gtest.h>

namespace AppPathConstants_test {

namespace {

namespace P = AppPathConstants;

// A static object of this unit built from the table: the inline constants are
// built before it whatever the link order.
const std::wstring g_builtAtStart = P::DataFolder + P::SHCodeListFile;

TEST(AppPathConstants, StaticObjectsOfAUnitSeeTheTableBuilt)
{
    EXPECT_EQ(g_builtAtStart, L"/data/SH.cl");
}

TEST(AppPathConstants, RepositoryPathsUseTheMarketFolderAsPrefix)
{
    const std::wstring app = L"/opt/drovane";
    // SHFolder is the piece right before the code: it turns 600000 into the file name sh600000.
    EXPECT_EQ(app + P::RepositoryFolder + P::SHDayFolder + P::SHFolder + L"600000" + P::DayExtension,
              L"/opt/drovane/vipdoc/sh/lday/sh600000.day");
    EXPECT_EQ(app + P::RepositoryFolder + P::SZEditedDayFolder + P::SZFolder + L"000001" + P::EditedDayExtension,
              L"/opt/drovane/vipdoc/sz/lday_ED/sz000001.ek");
    EXPECT_EQ(app + P::RepositoryFolder + P::SHEditedTspFolder + P::SHFolder + L"600000" + P::EditedTspExtension,
              L"/opt/drovane/vipdoc/sh/tday_ED/sh600000.etsp");
    EXPECT_EQ(app + P::WebFolder + P::WebLangFolder + P::WebTranslationFile, L"/opt/drovane/web/lang/zh_CN");
    EXPECT_EQ(app + P::UpdriftFolder + P::UpdriftProgramFile, L"/opt/drovane/Updrift/Updrift");
}

TEST(AppPathConstants, FinanceSecurityPageTakesPrefixAndCode)
{
    std::string page = P::FinanceSecurityPage;
    // find gives npos when the mark is missing and replace then throws, so a page without %1 or %2
    // fails the test.
    page.replace(page.find("%1"), 2, P::SHExchangePrefix);
    page.replace(page.find("%2"), 2, "600000");
    // Compared from the last "/finance" on, so the host is left out.
    EXPECT_EQ(page.substr(page.rfind("/finance")), "/finance?q=SHA:600000&gl=cn");
    EXPECT_EQ(P::FinanceStartPage.substr(P::FinanceStartPage.rfind("/finance")), "/finance?hl=zh-CN");
}

} // namespace

} // namespace AppPathConstants_test
