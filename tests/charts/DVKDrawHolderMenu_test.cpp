// The K-line holder with the test drawers loaded: the right-click menu by
// pane and kind, the drawer commands stored in global.cfg and restored by
// LoadDrawerSel, the indicator panes' calculations and cursor through the
// holder, the two exit orders, and the view's trace line.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <list>
#include <memory>

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QTreeView>

#include "CodePage.h"
#include "DVDrawerConfig.h"
#include "DVDrawerSelDia.h"
#include "DVKChart.h"
#include "DVKDrawHolder.h"
#include "DVKDrawer.h"
#include "DVKQuan.h"
#include "DVSecurity.h"
#include "DVSelfDefBlockHolder.h"
#include "DVWPluginHolder.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "MetaXMLParser.h"
#include "QuoteTestSupport.h"
#include "RecordingLoop.h"
#include "SecurityContext.h"
#include "TestDrawerFolder.h"
#include "TestSupport.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace DVKDrawHolderMenu_test {

namespace fs = std::filesystem;

namespace {

// Dates here are plain counters, not calendar days: the bar i places behind the newest has date
// NEWEST - i, so bar 200 is 29800. Tests can thus turn an index into a date by subtraction.
constexpr int NEWEST = 30000;
// 1000 x 700 with two indicator panes: units of 140 px, so the price pane
// takes rows 0-279, the volume pane 280-419, then 420-559 and 560-699.
constexpr int PRICE_Y = 100;
// This and the two below lie 70 rows into their 140-row panes, well away from the splitter: 280 +
// 70, 420 + 70 and 560 + 70.
constexpr int VOLUME_Y = 350;
constexpr int FIRST_INDICATOR_Y = 490;
constexpr int SECOND_INDICATOR_Y = 630;

// Newest first, the order AddKData is given throughout these tests, with one date per bar and no
// gaps. All bars carry the same prices, so a changed value stands out. makeBars(1) yields just the
// newest bar, with the same date as the front of a longer list.
std::list<DayData_t> makeBars(int count)
{
    std::list<DayData_t> bars;
    for (int i = 0; i < count; ++i) {
        DayData_t b;
        b.date = NEWEST - i;
        b.open = 10;
        b.close = 10.5;
        b.high = 11;
        b.low = 9.5;
        b.volume = 100;
        bars.push_back(b);
    }
    return bars;
}

// Flattens a menu so that its entries, their order and its separators can be compared as one
// string. A submenu counts only by its own entry's text; its content needs a second call.
QStringList menuTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

// Returns nullptr when no entry has the text, which the menu test uses for panes that offer no
// "DrawerShow".
const QAction* actionOf(const QMenu* menu, const QString& text)
{
    for (const QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Runs the holder against real drawer libraries installed in a temporary program folder. Tests set
// up the config, call LoadDrawerSel, drive the holder by clicks and keys, and read the effect from
// the panes, the config or the drawers' probe states.
class KHolderDrawers : public ::testing::Test
{
protected:
    // The order matters: the libraries must lie in the folder before the host loads them, and the
    // global pointers must be set before the holder is built. The holder starts without a
    // security; each test sets one itself.
    void SetUp() override
    {
        fs::permissions(dir.path(), fs::perms(0755));
        g_GlobalConfig.SetAppDir(QuoteTest::Wide(dir.path()));
        TestDrawers::InstallDrawer("KPairDrawer", dir.path() + "/Plugin/k/libKPairDrawer.so");
        TestDrawers::InstallDrawer("KBlankDrawer", dir.path() + "/Plugin/k/libKBlankDrawer.so");
        host.LoadAllPlugins();
        pair = TestDrawers::Probe(host.GetDrawer(pairKey));
        blank = TestDrawers::Probe(host.GetDrawer(blankKey));
        // Both probes are checked here so that the tests can dereference them without a check. A
        // fatal failure in SetUp skips the test body.
        ASSERT_NE(pair, nullptr);
        ASSERT_NE(blank, nullptr);
        g_GlobalConfig.SetPluginHolder(&host);
        g_GlobalConfig.SetDrawerConfig(&config);
        g_GlobalConfig.SetSelfDefBlockHolder(&blocks);
        ASSERT_TRUE(main.Start());
        // The panes listen to the host from their construction on.
        holder = std::make_unique<DVKDrawHolder>(&main, nullptr);
        holder->resize(1000, 700);
        holder->show();
        // Paints reach the panes only once the window is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(holder.get()));
        stock = withBars(SecurityID_t(SH, "600000"), 300);
        ASSERT_NE(stock, nullptr);
    }
    // The holder goes first, while the loop it was given and the host its panes listen to still
    // exist. The global pointers are cleared last because they refer to members of this fixture,
    // which die with it. TearDown also runs after a fatal failure in SetUp, when holder may still
    // be null; reset() accepts that.
    void TearDown() override
    {
        holder.reset();
        main.Stop();
        host.UnloadAllPlugins();
        g_GlobalConfig.SetPluginHolder(nullptr);
        g_GlobalConfig.SetDrawerConfig(nullptr);
        g_GlobalConfig.SetSelfDefBlockHolder(nullptr);
    }
    // Returns nullptr when the pool has no such security. Marking the day data ready keeps
    // scrolling and zooming from requesting more bars.
    DVSecurity* withBars(const SecurityID_t& id, int count)
    {
        DVSecurity* s = fixture.Pool().GetSecurity(id);
        if (s) {
            s->AddKData(makeBars(count), 0, true);
            s->SetKReady(true, 0);
        }
        return s;
    }
    // The y is in the holder's coordinates, since the click is sent to the holder itself and it
    // works out the pane. Hiding the menu leaves its entries in place, so tests can read them or
    // trigger them afterwards.
    void rightClick(int y)
    {
        QTest::mouseClick(holder.get(), Qt::RightButton, {}, QPoint(500, y));
        holder->ContextMenu()->hide();
    }
    // Both markers are negative so that they cannot collide with a model row, which starts at 0.
    static constexpr int SURE_ONLY = -1;
    static constexpr int CANCEL = -2;
    // SelDrawer on the pane at y; the dialog picks the category's drawer
    // row and confirms, confirms before any click, or cancels.
    void choose(int y, int row)
    {
        // The click selects the pane that SelDrawer will act on, so it must come before the
        // trigger.
        rightClick(y);
        // The answer is set up before the trigger because the dialog is modal and has to be
        // answered while trigger() is still running.
        WidgetTestSupport::ModalAnswer answer([row](QWidget* window) {
            auto* dialog = qobject_cast<DVDrawerSelDia*>(window);
            ASSERT_NE(dialog, nullptr);
            if (row >= 0) {
                // The rows are two levels deep: index(0, 0) is the category and the wanted drawer
                // is its child. The slot is called directly in place of a click in the tree.
                QAbstractItemModel* model = dialog->View()->model();
                dialog->TView_Sel_SLOT(model->index(row, 0, model->index(0, 0)));
            }
            (row == CANCEL ? dialog->CancelButton() : dialog->SureButton())->click();
        });
        holder->SelDrawerAction()->trigger();
        EXPECT_TRUE(answer.Answered());
    }

    // Declared first because blocks takes its file path from it. Members are destroyed in reverse
    // order, so the folder outlives those that use it.
    TestSupport::TempDir dir;
    DVWPluginHolder host;
    DVDrawerConfig config;
    XMLLibraryScope xml;
    DVSelfDefBlockHolder blocks{CodePage::UTF8ToWide(dir.file("sdef.xml"))};
    ViewFixturePool fixture;
    RecordingLoop main;
    // Each key is a folder and a drawer name. Both must match what the loaded library is
    // registered under, or the lookup in SetUp yields no drawer.
    const DrawerKey pairKey{QStringLiteral("k"), QString::fromUtf8("均线")};
    const DrawerKey blankKey{QStringLiteral("k"), QString::fromUtf8("指标窗")};
    DrawerProbeState* pair = nullptr;
    DrawerProbeState* blank = nullptr;
    DVSecurity* stock = nullptr;
    // Held by pointer so that it can be built after the host has loaded, and destroyed in the
    // middle of a test.
    std::unique_ptr<DVKDrawHolder> holder;
};

TEST_F(KHolderDrawers, MenuByPaneAndKind)
{
    QMenu own(QString::fromUtf8("均线参数"));
    pair->menu = &own;
    // The two panes get the same drawer but only the volume overlay is switched on, so a menu that
    // read the wrong pane's state would show the wrong check mark.
    config.SetKDrawer(pairKey, 0);
    config.SetKVolDrawer(pairKey, 0);
    config.SetKVolDrawerShown(true, 0);
    config.SetKIndiDrawers({blankKey, DrawerKey()}, 0);
    holder->LoadDrawerSel(0);
    const SecurityID_t futuresId = fixture.FuturesIds().front();
    ASSERT_NE(withBars(futuresId, 50), nullptr);
    // Only the futures contract joins the block, so the stock rows expect AddSD enabled and the
    // futures row expects DelSD enabled.
    ASSERT_EQ(blocks.AddSecurity(1, L"自定义", futuresId), BlockResult::Ok);
    // The part common to all rows. After it, futures lack Google and Reha, and indicator panes
    // lack DrawerShow and the drawer's own menu.
    const QString head = QStringLiteral("TSP K TDP - F10");
    struct Row
    {
        const char* name;
        SecurityID_t id;
        int y;
        int pane;
        QString texts;  // separators as "-"
        bool listed;    // in the user's block: DelSD enabled
        bool shownChecked;
    };
    const std::vector<Row> rows = {
        {"stock, price pane", SecurityID_t(SH, "600000"), PRICE_Y, DVKDrawHolder::PRICE_PANE,
         head + QString::fromUtf8(" Google - Reha - AddSD DelSD - WinNum SelDrawer DrawerShow 均线参数 -"), false,
         false},
        {"stock, volume pane", SecurityID_t(SH, "600000"), VOLUME_Y, DVKDrawHolder::VOLUME_PANE,
         head + QString::fromUtf8(" Google - Reha - AddSD DelSD - WinNum SelDrawer DrawerShow 均线参数 -"), false,
         true},
        {"stock, first indicator pane", SecurityID_t(SH, "600000"), FIRST_INDICATOR_Y,
         DVKDrawHolder::FIRST_INDICATOR_PANE, head + QStringLiteral(" Google - Reha - AddSD DelSD - WinNum SelDrawer -"),
         false, false},
        {"futures in the block, second indicator pane", futuresId, SECOND_INDICATOR_Y,
         DVKDrawHolder::FIRST_INDICATOR_PANE + 1, head + QStringLiteral(" - AddSD DelSD - WinNum SelDrawer -"), true,
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The security is set before the click because the menu's entries depend on its kind and
        // on its place in the user's block.
        holder->SetSecurity(fixture.Pool().GetSecurity(r.id));
        rightClick(r.y);
        EXPECT_EQ(holder->ClickedPane(), r.pane);
        const QMenu* menu = holder->ContextMenu();
        EXPECT_EQ(menuTexts(menu).join(QLatin1Char(' ')), r.texts);
        ASSERT_NE(actionOf(menu, QStringLiteral("K")), nullptr);
        EXPECT_FALSE(actionOf(menu, QStringLiteral("K"))->isEnabled());
        EXPECT_EQ(actionOf(menu, QStringLiteral("AddSD"))->isEnabled(), !r.listed);
        EXPECT_EQ(actionOf(menu, QStringLiteral("DelSD"))->isEnabled(), r.listed);
        if (const QAction* shown = actionOf(menu, QStringLiteral("DrawerShow"))) {
            EXPECT_EQ(shown->isChecked(), r.shownChecked);
        }
    }
    EXPECT_EQ(menuTexts(holder->WindowCountMenu()).join(QLatin1Char(' ')),
              QStringLiteral("TwoWin ThreeWin FourWin FiveWin SixWin SevenWin EightWin NineWin"));
    // A left press records the pane too; no menu without a security.
    QTest::mouseClick(holder.get(), Qt::LeftButton, {}, QPoint(500, VOLUME_Y));
    EXPECT_EQ(holder->ClickedPane(), DVKDrawHolder::VOLUME_PANE);
    // One indicator pane now, over the rows the hidden second one had.
    holder->WindowCountAction(1)->trigger();
    // With one indicator pane the 700 rows split into four units of 175, so that pane takes rows
    // 525-699 and y 630 falls into it.
    rightClick(SECOND_INDICATOR_Y);
    EXPECT_EQ(holder->ClickedPane(), DVKDrawHolder::FIRST_INDICATOR_PANE);
    holder->SetSecurity(nullptr);
    // Entries of the last click would otherwise remain; starting from an empty menu shows that
    // this click added none.
    holder->ContextMenu()->clear();
    rightClick(PRICE_Y);
    EXPECT_TRUE(holder->ContextMenu()->actions().isEmpty());
    // The menu is a local object, so the drawer's pointer to it must be dropped before the test
    // ends.
    pair->menu = nullptr;
}

TEST_F(KHolderDrawers, DrawerCommandsStoredAndRestored)
{
    holder->SetSecurity(stock);
    // The action's index is the number of indicator panes; its text also counts the price and
    // volume panes, hence 2 for "FourWin".
    holder->WindowCountAction(2)->trigger();  // "FourWin": two empty panes
    EXPECT_EQ(config.GetKIndiDrawers(0), (std::list<DrawerKey>{DrawerKey(), DrawerKey()}));
    choose(PRICE_Y, 0);
    EXPECT_EQ(holder->PricePane()->GetDrawerKey(), pairKey);
    EXPECT_EQ(config.GetKDrawer(0), pairKey);
    choose(VOLUME_Y, 0);
    EXPECT_EQ(holder->VolumePane()->GetDrawerKey(), pairKey);
    EXPECT_EQ(config.GetKVolDrawer(0), pairKey);
    // Row 0 is the blank drawer here but the pair drawer for the price and volume panes: what the
    // dialog lists depends on the pane.
    choose(SECOND_INDICATOR_Y, 0);
    EXPECT_NE(holder->IndicatorPane(1)->PluginWidget(), nullptr);
    EXPECT_EQ(config.GetKIndiDrawers(0), (std::list<DrawerKey>{DrawerKey(), blankKey}));  // top to bottom
    // Sure before any click chooses no drawer, and that is stored too.
    choose(VOLUME_Y, SURE_ONLY);
    EXPECT_EQ(config.GetKVolDrawer(0), DrawerKey());
    // A drawer is chosen again first, so that a cancel which wrongly stored an empty choice would
    // be noticed.
    choose(VOLUME_Y, 0);
    choose(VOLUME_Y, CANCEL);  // keeps the choice
    EXPECT_EQ(holder->VolumePane()->GetDrawerKey(), pairKey);
    EXPECT_EQ(config.GetKVolDrawer(0), pairKey);
    // "DrawerShow" toggles the clicked pane's overlay only.
    rightClick(PRICE_Y);
    ASSERT_FALSE(holder->DrawerShowAction()->isChecked());
    holder->DrawerShowAction()->trigger();
    EXPECT_TRUE(holder->PricePane()->IsDrawerShown());
    EXPECT_FALSE(holder->VolumePane()->IsDrawerShown());

    // A separate object that knows only what the file holds, so these checks prove that the
    // commands were written out and not just kept in memory.
    DVDrawerConfig stored;
    stored.Load();
    EXPECT_EQ(stored.GetKDrawer(0), pairKey);
    EXPECT_EQ(stored.GetKVolDrawer(0), pairKey);
    EXPECT_EQ(stored.GetKIndiDrawers(0), (std::list<DrawerKey>{DrawerKey(), blankKey}));
    EXPECT_TRUE(stored.IsKDrawerShown(0));
    EXPECT_FALSE(stored.IsKVolDrawerShown(0));
    EXPECT_TRUE(stored.GetKIndiDrawers(1).empty());  // the futures side untouched

    // A new holder restores it all from the file.
    g_GlobalConfig.SetDrawerConfig(&stored);
    DVKDrawHolder restored(&main, nullptr);
    restored.resize(1000, 700);
    restored.SetSecurity(stock);
    restored.LoadDrawerSel(0);
    EXPECT_EQ(restored.PricePane()->GetDrawerKey(), pairKey);
    EXPECT_TRUE(restored.PricePane()->IsDrawerShown());
    EXPECT_EQ(restored.VolumePane()->GetDrawerKey(), pairKey);
    EXPECT_FALSE(restored.VolumePane()->IsDrawerShown());
    EXPECT_EQ(restored.IndicatorCount(), 2);
    EXPECT_TRUE(restored.WindowCountAction(2)->isChecked());
    EXPECT_EQ(restored.IndicatorPane(0)->GetDrawerKey(), DrawerKey());
    EXPECT_EQ(restored.IndicatorPane(1)->GetDrawerKey(), blankKey);
    EXPECT_NE(restored.IndicatorPane(1)->PluginWidget(), nullptr);

    // Fewer panes drop the keys of the hidden ones; "TwoWin" hides them all.
    struct Step
    {
        int action;
        std::list<DrawerKey> keys;
    };
    // The steps build on each other: 1 drops the second pane's key, going back to 2 brings an
    // empty key and not the old one, and 0 leaves an empty list.
    const std::vector<Step> steps = {
        {1, {DrawerKey()}},
        {2, {DrawerKey(), DrawerKey()}},
        {0, {}},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.action);
        restored.WindowCountAction(st.action)->trigger();
        EXPECT_EQ(stored.GetKIndiDrawers(0), st.keys);
        DVDrawerConfig reread;
        reread.Load();
        EXPECT_EQ(reread.GetKIndiDrawers(0), st.keys);
        // This holder is never shown, so isVisible() would be false for each pane; isVisibleTo()
        // asks only whether the pane itself is hidden inside it.
        for (int i = 0; i < DVKDrawHolder::INDICATOR_PANES; ++i)
            EXPECT_EQ(restored.IndicatorPane(i)->isVisibleTo(&restored), i < st.action) << i;
    }
    // The global pointer must leave the local config before that goes out of scope.
    g_GlobalConfig.SetDrawerConfig(&config);
}

TEST_F(KHolderDrawers, IndicatorPanesCalculateAndFollowTheKeyCursor)
{
    config.SetKIndiDrawers({blankKey}, 0);
    holder->SetSecurity(stock);
    holder->LoadDrawerSel(0);
    ASSERT_NE(holder->IndicatorPane(0)->PluginWidget(), nullptr);
    const bool reha = SecurityContext::IsReha();
    const SecurityID_t id = stock->GetSecurityID();
    // Counting starts here. The numbers in the steps are running totals: 1, 1, 2, 3 means the
    // unchanged repaint reuses the result, while Reha and the rewritten bar each cause one more
    // calculation.
    blank->calculateCount = 0;
    struct Step
    {
        const char* name;
        std::function<void()> change;
        int calculations;  // after the step and RepaintAll
    };
    const std::vector<Step> steps = {
        {"first paint", [] {}, 1},
        {"unchanged repaint", [] {}, 1},
        {"Reha", [&] { holder->RehaAction()->trigger(); }, 2},
        {"today's bar rewritten in place", [&] {
             // The bar keeps its date and the count stays 300; only the close changes, from 10.5
             // to 12. Comparing counts or dates alone would miss it.
             DayData_t today = makeBars(1).front();
             today.close = 12;
             stock->UpdateKData({today}, 0);
             stock->CommitKData();
             holder->Notify(id, 0);
         }, 3},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        st.change();
        holder->RepaintAll();
        EXPECT_EQ(blank->calculateCount, st.calculations);
    }
    EXPECT_EQ(blank->bars.size(), 300u);
    EXPECT_DOUBLE_EQ(blank->bars.front().close, 12);
    // Reha is a program-wide setting, so the second trigger puts it back for the tests that
    // follow.
    holder->RehaAction()->trigger();
    EXPECT_EQ(SecurityContext::IsReha(), reha);

    // Keys move the cursor; the drawer gets the centre of the bar's slot.
    const double xStep = holder->Navigation().xStep;
    // The width of 1000 less the 40-pixel value axis leaves 960 for 130 visible bars, about 7.38
    // pixels each.
    ASSERT_NEAR(xStep, 960.0 / 130, 1e-9);
    const std::vector<int> bars = {0, 1, 2};
    for (int index : bars) {
        SCOPED_TRACE(index);
        QTest::keyClick(holder.get(), Qt::Key_Left);
        EXPECT_EQ(blank->barIndex, index);
        // Bar 0 sits in the rightmost slot, 129. For it the centre is 129 * 7.3846 + 3.6923 =
        // 956.3, cut to 956.
        EXPECT_EQ(blank->cursorX, static_cast<int>((129 - index) * xStep + xStep / 2));
        EXPECT_TRUE(blank->cursorShown);
    }
    QTest::keyClick(holder.get(), Qt::Key_Escape);
    EXPECT_FALSE(blank->cursorShown);
}

// The plug-in's widget must be let go before its code is unloaded, in both
// orders: one drawer unloaded under a pane, and the program's exit.
TEST_F(KHolderDrawers, UnloadOrdersLeaveNoWidgetBehind)
{
    // The same drawer in both panes, so one unload has to clear two widgets.
    config.SetKIndiDrawers({blankKey, blankKey}, 0);
    holder->SetSecurity(stock);
    holder->LoadDrawerSel(0);
    holder->RepaintAll();
    // A QPointer becomes null when its object is deleted, which tells a deleted widget from one
    // that a pane merely let go.
    QPointer<QWidget> widget = holder->IndicatorPane(1)->PluginWidget();
    ASSERT_FALSE(widget.isNull());
    ASSERT_TRUE(host.UnloadPlugin(blankKey));
    EXPECT_TRUE(widget.isNull());  // the drawer deleted it, no pane kept it
    EXPECT_EQ(holder->IndicatorPane(0)->PluginWidget(), nullptr);
    EXPECT_EQ(holder->IndicatorPane(1)->PluginWidget(), nullptr);
    // Both panes must still paint now that the drawer behind their key is gone.
    holder->RepaintAll();

    // Exit: every drawer unloads first, then the window goes.
    ASSERT_TRUE(host.LoadPlugin(L"k", QuoteTest::Wide(dir.path() + "/Plugin/k/libKBlankDrawer.so")));
    // The config still names the drawer for both panes, so loading the selection again gives them
    // new widgets.
    holder->LoadDrawerSel(0);
    ASSERT_NE(holder->IndicatorPane(1)->PluginWidget(), nullptr);
    host.UnloadAllPlugins();
    // The reverse of TearDown's order, where the holder goes before the plug-ins. TearDown then
    // finds holder null already.
    holder.reset();
}

TEST_F(KHolderDrawers, ViewCalculationTraced)
{
    // Capturing starts before the security is set, because that step already writes the first two
    // expected lines.
    TestSupport::LogCapture log;
    holder->SetSecurity(stock);
    // Bar 200 is centred among 130: positions 265 down to 136, with 65 older and 64 newer bars
    // around it. Setting the security had shown the newest 130, positions 129 to 0.
    holder->JumpToDay(NEWEST - 200);
    // One statement each; the capture splits it at its line break.
    const std::vector<std::string> expected = {
        "600000 CalDayFEnd",
        "Draw begin pos 129 end pos 0 span 130",
        "600000 CalDayFMiddle since day 29800",
        "Draw begin pos 265 end pos 136 span 130",
    };
    std::vector<std::string> traced;
    for (const TestSupport::LogLine& line : log.Lines())
        if (line.tag == "DVKDrawHolder" && line.level == Logger::LOG_DEBUG)
            traced.push_back(line.text);
    // The whole list is compared in order, so a repeated or extra calculation fails as well as a
    // missing one.
    EXPECT_EQ(traced, expected);
}

} // namespace

} // namespace DVKDrawHolderMenu_test
