// The security menu's actions: what each posts to the main loop, the user's
// block list by kind, the finance page address, and nothing without a
// security or for a market without a page.

#include <gtest/gtest.h>

#include <QAction>

#include "DVSWidget_RM.h"
#include "DVSecurity.h"
#include "CodePage.h"
#include "DVSelfDefBlockHolder.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "MetaXMLParser.h"
#include "PayloadPools.h"
#include "RecordingLoop.h"
#include "TestSupport.h"
#include "ViewFixturePool.h"

namespace DVSWidget_RM_test {

namespace {

// Calls the menu's slots directly and reads what they leave behind: messages in a recording loop
// and entries in a block list, both reached through g_GlobalConfig. The fixture installs the two
// before each test and clears them afterwards, and its last check is that the payload pools have
// nothing left in use. Messages are handled on the loop, so a test waits for a count before it
// reads them. The widget subclass only supplies an empty Notify and a null parent.
class MenuWidget final : public DVSWidget_RM
{
public:
    MenuWidget() : DVSWidget_RM(nullptr) {}
    void Notify(const SecurityID_t&, int) override {}
};

class SecurityMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both payload types are registered before the loop starts, so no message can arrive ahead
        // of its registration.
        loop.KeepPayload<SecurityID_t>(DVGUIMLOOP_SET_SHOWPAGE);
        loop.KeepPayload<std::wstring>(DVGUIMLOOP_SET_WEBPAGE);
        ASSERT_TRUE(loop.Start());
        g_GlobalConfig.SetMMLoop(&loop);
        g_GlobalConfig.SetSelfDefBlockHolder(&blocks);
    }
    void TearDown() override
    {
        // The loop and the block list die with the fixture, so the global pointers are cleared
        // before that.
        g_GlobalConfig.SetMMLoop(nullptr);
        g_GlobalConfig.SetSelfDefBlockHolder(nullptr);
        loop.Stop();
        // Counted after Stop: a payload that was posted but never handed back would still be in
        // use here.
        EXPECT_EQ(PayloadPool<SecurityID_t>().InUse(), 0u);
        EXPECT_EQ(PayloadPool<std::wstring>().InUse(), 0u);
    }
    DVSecurity* security(int market, const char* code) { return fixture.Pool().GetSecurity(SecurityID_t(market, code)); }

    // Members are destroyed in reverse order: the widget goes before the loop, the securities and
    // the block list, and the XML scope outlasts them all.
    XMLLibraryScope xml;
    TestSupport::TempDir dir;
    DVSelfDefBlockHolder blocks{CodePage::UTF8ToWide(dir.file("sdef.xml"))};
    ViewFixturePool fixture;
    RecordingLoop loop;
    MenuWidget widget;
};

TEST_F(SecurityMenu, PagesArePostedWithTheSecurity)
{
    widget.SetSecurity(security(SH, "600000"));
    widget.SS_TSP_SLOT();
    widget.SS_K_SLOT();
    widget.SS_F10_SLOT();
    widget.SS_TDP_SLOT();
    ASSERT_TRUE(loop.WaitCount(DVGUIMLOOP_SET_SHOWPAGE, 4, 5000));
    const auto posts = loop.Of(DVGUIMLOOP_SET_SHOWPAGE);
    for (std::size_t i = 0; i < posts.size(); ++i) {
        // The page number follows the call order above: TSP is 1, K is 2, F10 is 3 and TDP is 4.
        EXPECT_EQ(posts[i].value, static_cast<int>(i) + 1);
        EXPECT_FALSE(posts[i].sync);
        EXPECT_EQ(PayloadOf<SecurityID_t>(posts[i]), SecurityID_t(SH, "600000"));
    }
}

TEST_F(SecurityMenu, FinancePageOnlyForTheTwoStockMarkets)
{
    widget.SetSecurity(security(SZ, "000001"));
    widget.SS_Google_SLOT();
    ASSERT_TRUE(loop.WaitCount(DVGUIMLOOP_SET_WEBPAGE, 1, 5000));
    const std::wstring address = PayloadOf<std::wstring>(loop.Of(DVGUIMLOOP_SET_WEBPAGE).at(0));
    EXPECT_NE(address.find(L"/finance?q=SHE:000001&gl=cn"), std::wstring::npos);
    // rfind from position 0 can match only there, so this tests the prefix.
    EXPECT_EQ(address.rfind(L"https://", 0), 0u);

    widget.SetSecurity(security(SH_FUTURES, "cu2405"));
    widget.SS_Google_SLOT();
    widget.SetSecurity(nullptr);
    widget.SS_Google_SLOT();
    widget.SS_TSP_SLOT();
    widget.AddSelfDef_SLOT();
    // A marker message: everything before it has been handled.
    loop.PostMessage(DVGUIMLOOP_SET_SHOWPAGE + 1, 0, nullptr);
    ASSERT_TRUE(loop.WaitCount(DVGUIMLOOP_SET_SHOWPAGE + 1, 1, 5000));
    // The one web page is the SZ one from above; the futures contract and the null security added
    // none.
    EXPECT_EQ(loop.Count(DVGUIMLOOP_SET_WEBPAGE), 1u);
    EXPECT_EQ(loop.Count(DVGUIMLOOP_SET_SHOWPAGE), 0u);
}

TEST(SecurityMenuAddress, CodesCannotAddParameters)
{
    const std::string base = "https://finance.example/finance?q=%1:%2&gl=cn";
    EXPECT_EQ(DVSWidget_RM::FinancePageAddress(base, SH, "600000"),
              QStringLiteral("https://finance.example/finance?q=SHA:600000&gl=cn"));
    EXPECT_EQ(DVSWidget_RM::FinancePageAddress(base, SZ, "000001"),
              QStringLiteral("https://finance.example/finance?q=SHE:000001&gl=cn"));
    // Unescaped, the & and the # would end the code and start a new parameter or a fragment; they
    // become %26 and %23, and = becomes %3D.
    EXPECT_EQ(DVSWidget_RM::FinancePageAddress(base, SH, "6&x=1#y"),
              QStringLiteral("https://finance.example/finance?q=SHA:6%26x%3D1%23y&gl=cn"));
    EXPECT_TRUE(DVSWidget_RM::FinancePageAddress(base, 5, "cu2405").isEmpty());
    EXPECT_TRUE(DVSWidget_RM::FinancePageAddress(base, 0, "600000").isEmpty());
}

TEST_F(SecurityMenu, UserBlockListFollowsTheKind)
{
    const std::wstring name = L"自定义";
    DVSecurity* stock = security(SH, "600000");
    DVSecurity* contract = security(SH_FUTURES, "cu2405");
    widget.SetSecurity(stock);
    widget.AddSelfDef_SLOT();
    ASSERT_TRUE(blocks.Contains(0, name, SecurityID_t(SH, "600000")));
    EXPECT_TRUE(blocks.Contains(0, name, SecurityID_t(SH, "600000")));
    widget.SetSecurity(contract);
    widget.AddSelfDef_SLOT();
    EXPECT_TRUE(blocks.Contains(1, name, SecurityID_t(SH_FUTURES, "cu2405")));
    EXPECT_FALSE(blocks.Contains(0, name, SecurityID_t(SH_FUTURES, "cu2405")));
    // The security shown decides which list is touched: the contract leaves kind 1 while the stock
    // stays in kind 0, under the same block name.
    widget.DelSelfDef_SLOT();
    EXPECT_FALSE(blocks.Contains(1, name, SecurityID_t(SH_FUTURES, "cu2405")));
    EXPECT_TRUE(blocks.Contains(0, name, SecurityID_t(SH, "600000")));
}

TEST_F(SecurityMenu, ActionsAreTheWidgetsChildrenInOrder)
{
    const QList<QAction*> actions = widget.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
    QStringList texts;
    for (QAction* action : actions)
        texts << action->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("AddSD"), QStringLiteral("DelSD"), QStringLiteral("TSP"),
                                  QStringLiteral("K"), QStringLiteral("F10"), QStringLiteral("Google"),
                                  QStringLiteral("TDP")}));
    widget.SetSecurity(security(SH, "600000"));
    // Index 4 is F10, so triggering it must post page 3, as the slot does.
    actions.at(4)->trigger();
    ASSERT_TRUE(loop.WaitCount(DVGUIMLOOP_SET_SHOWPAGE, 1, 5000));
    EXPECT_EQ(loop.Of(DVGUIMLOOP_SET_SHOWPAGE).at(0).value, 3);
}

} // namespace

} // namespace DVSWidget_RM_test
