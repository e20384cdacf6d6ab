// The bond chart page over twenty bonds of a real pool and a recording main
// loop: points where the test's own scales put them, mouse and keys as
// tables of (state, event) -> outcome, the search through a scripted dialog
// and the info box hook, the block messages with their payloads back in the
// pool, and the interest file built from the bonds' own figures.

#include "DVBondChartPage.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "BondInterestFile.h"
#include "BondPageFixture.h"
#include "LogCapture.h"
#include "DVBondFilterMeta.h"
#include "DVBondInfoPage.h"
#include "MessageCodes.h"
#include "RecordingLoop.h"
#include "StockPayloadPools.h"
#include "TestSupport.h"
#include "ViewInfoBox.h"
#include "WidgetTestSupport.h"

namespace DVBondChartPage_test {

namespace {

using namespace BondPageTest;

constexpr int MARKER = 0x7FFE;  // a code no loop knows: everything before it was handled
// The expected points are computed from this size. The plot leaves 40 px at the left, 20 below and
// 15 above, which makes it 760 by 385.
constexpr int W = 800;
constexpr int H = 420;

// Counts the keys that reach the page's parent (the top page's place).
class KeyCatcher final : public QWidget
{
public:
    // Qt hands a key event that a child ignores on to its parent, so this count tells whether the
    // page handled a key or let it through.
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

// Each test builds its page with make(), drives it with real or sent events and reads the outcome
// from the page, the scripted dialogs, the parent's key count or the recorded messages.
class BondChartPage : public ::testing::Test
{
public:  // the event rows reach the fixture through a reference
    void SetUp() override { loop.Start(); }
    void TearDown() override
    {
        // The page is held by a unique_ptr and is also a child of parent. It must be reset first,
        // because parent's destructor deletes its children and the page would then be deleted
        // twice.
        page.reset();
        parent.reset();
        // The marker lets the loop handle whatever was posted up to now, so that the payloads are
        // back before the pool is counted.
        loop.PostMessage(MARKER, 0, nullptr);
        EXPECT_TRUE(loop.WaitCount(MARKER, 1, 5000));
        loop.Stop();
        EXPECT_EQ(BlockParPool().InUse(), 0u) << "every BLOCK_SETPAR payload back in its pool";
        // The filter objects are shared and outlive the page. This one is the page's default, so
        // its security is cleared before the bonds of this block are destroyed.
        BondFilterByIndex(3)->SetSecurity(nullptr);
    }
    // Can be called repeatedly in one test, as the table tests do for a fresh state per row. The
    // ids in extra are added to the page's list after the block's own, which is how entries that
    // are no bonds get in. References and points taken from an earlier page are invalid
    // afterwards.
    DVBondChartPage& make(std::vector<BondSpec> specs = TwentyBonds(), std::list<SecurityID_t> extra = {})
    {
        page.reset();
        parent.reset();
        // The old block may only be replaced now that the page, which holds a pointer to its pool,
        // is gone.
        block = std::make_unique<BondBlock>(std::move(specs));
        parent = std::make_unique<KeyCatcher>();
        parent->resize(W, H);
        page = std::make_unique<DVBondChartPage>(&block->Pool(), &loop, parent.get());
        page->resize(W, H);
        page->SetDialogs(&dialogs);
        std::list<SecurityID_t> ids = block->Ids();
        ids.insert(ids.end(), extra.begin(), extra.end());
        page->SetBlockList(ids);
        // The page was created before its parent is shown, so it becomes visible together with it.
        // Visibility matters to the key and block message tests.
        parent->show();
        paintTwice();
        return *page;
    }
    // The first paint finds the largest yield, the second draws at its scale.
    void paintTwice()
    {
        page->grab();
        page->grab();
    }
    // Returns what the action alone posted, with value, sync flag and payload still to be checked.
    // One marker before the action flushes what make() or a hide posted, and a second one after it
    // closes the step.
    std::vector<RecordedMessage> posts(const std::function<void()>& action)
    {
        // Everything earlier handled and gone before the action.
        loop.Clear();
        loop.PostMessage(MARKER, 0, nullptr);
        EXPECT_TRUE(loop.WaitCount(MARKER, 1, 5000));
        loop.Clear();
        action();
        loop.PostMessage(MARKER, 0, nullptr);
        EXPECT_TRUE(loop.WaitCount(MARKER, 1, 5000));
        std::vector<RecordedMessage> out;
        for (const RecordedMessage& m : loop.Messages())
            if (m.code != MARKER)
                out.push_back(m);
        return out;
    }
    // Throws for a bond that was never plotted, since at() finds no rectangle. Rounding moves the
    // centre by at most half a pixel, which stays inside the 5 by 5 rectangle.
    QPoint pointOf(const SecurityID_t& id) const { return page->HitRects().at(id).center().toPoint(); }
    void move(const QPoint& p)
    {
        // The event is sent straight to the page, so it arrives even while mouse tracking is off.
        // Qt would not deliver a real move without a button then, and the row without the
        // cross-hair would test nothing.
        QMouseEvent event(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(page.get(), &event);
    }

    // The order matters when the fixture is destroyed: members die from the last to the first, so
    // the page goes before its parent, the block and the loop it uses.
    RecordingLoop loop;
    ScriptedDialogs dialogs;
    std::unique_ptr<BondBlock> block;
    std::unique_ptr<KeyCatcher> parent;
    std::unique_ptr<DVBondChartPage> page;
};

TEST_F(BondChartPage, PointsWhereTheTestsOwnScalesPutThem)
{
    make();
    double largest = 0;
    // Yields above 15 count as 15 here, as they do on the page, so one extreme bond cannot flatten
    // the rest of the chart.
    for (const SecurityID_t& id : block->Ids())
        largest = std::max(largest, std::min(block->Bond(id)->GetSellIR(), 15.0));
    ASSERT_GT(largest, 0);
    EXPECT_DOUBLE_EQ(page->LargestYield(), largest);
    // The largest yield fills the 385 px of plot height. Yield 0 lies at y = 400 and the largest
    // at 400 - 385 = 15.
    const double perUnit = (H - 35) / largest;
    EXPECT_NEAR(page->Scale().pixelsPerUnit, perUnit, 1e-9);
    int plotted = 0;
    for (const SecurityID_t& id : block->Ids()) {
        DVBond* bond = block->Bond(id);
        const double yield = bond->GetSellIR();
        SCOPED_TRACE(id.code);
        if (yield < 0) {
            EXPECT_EQ(page->HitRects().count(id), 0u);
            continue;
        }
        ++plotted;
        // The term fraction runs over the 760 px right of the axis: 0 falls on x = 40, 0.5 on 420
        // and 1 on 800.
        const QPointF centre(40 + (W - 40) * TermFraction(bond->GetDaysToMaturity()),
                             (H - 20) - std::min(yield, 15.0) * perUnit);
        ASSERT_EQ(page->HitRects().count(id), 1u);
        EXPECT_NEAR(page->HitRects().at(id).center().x(), centre.x(), 1e-6);
        EXPECT_NEAR(page->HitRects().at(id).center().y(), centre.y(), 1e-6);
        EXPECT_EQ(page->HitRects().at(id).size(), QSizeF(5, 5));
    }
    // Bonds with a negative yield are skipped above, so this keeps the loop from passing with
    // hardly any point checked.
    EXPECT_GE(plotted, 18);

    // The buy side moves every point to its buy yield.
    page->SetYieldSide(1);
    paintTwice();
    const SecurityID_t first = block->Ids().front();
    const double buy = block->Bond(first)->GetBuyIR();
    // The expected place uses the page's current scale, not perUnit, because the buy yields can
    // have a different largest value.
    EXPECT_NEAR(page->HitRects().at(first).center().y(), (H - 20) - buy * page->Scale().pixelsPerUnit, 1e-6);
}

TEST_F(BondChartPage, CapsNegativesAndListEntriesThatAreNoBonds)
{
    std::vector<BondSpec> specs = TwentyBonds();
    specs[3].bid = 40;  // a year out at 40: far above the cap
    specs[3].ask = 40.2;
    specs[5].bid = 180;  // far above redemption: a negative yield
    specs[5].ask = 180.2;
    const SecurityID_t stock(2, "600000");
    const SecurityID_t unknown(2, "999999");
    make(specs, {stock, unknown});
    const SecurityID_t high(specs[3].market, specs[3].code);
    const SecurityID_t negative(specs[5].market, specs[5].code);
    // Check that the chosen prices really give a yield above the cap and one below zero; without
    // that the expectations below would prove nothing.
    ASSERT_GT(block->Bond(high)->GetSellIR(), 15);
    ASSERT_LT(block->Bond(negative)->GetSellIR(), 0);

    EXPECT_DOUBLE_EQ(page->LargestYield(), 15.0);
    // A capped bond is still plotted, at the height of 15 rather than at its own yield. With 15 as
    // the largest yield that is the top of the plot, y = 15.
    EXPECT_NEAR(page->HitRects().at(high).center().y(), (H - 20) - 15 * page->Scale().pixelsPerUnit, 1e-6);
    EXPECT_EQ(page->HitRects().count(negative), 0u);
    EXPECT_EQ(page->HitRects().count(stock), 0u);
    EXPECT_EQ(page->HitRects().count(unknown), 0u);
    // Twenty bonds less the negative one. The stock and the unknown code add no rectangle.
    EXPECT_EQ(page->HitRects().size(), 19u);

    // An empty block: the largest yield 0 keeps the scale of the last paint.
    const BondYieldScale before = page->Scale();
    page->SetBlockList({});
    paintTwice();
    EXPECT_EQ(page->LargestYield(), 0.0);
    // A scale cannot be derived from a largest yield of 0, as the plot height is divided by it, so
    // the step and the grid count have to stay as they were.
    EXPECT_EQ(page->Scale().step, before.step);
    EXPECT_EQ(page->Scale().gridCount, before.gridCount);
    EXPECT_EQ(page->HitRects().size(), 19u) << "hit rectangles are never removed";
}

TEST_F(BondChartPage, FilterDecidesThePointsAndOldRectanglesStay)
{
    std::vector<BondSpec> specs = TwentyBonds();
    specs[2].bid = 0;  // no buyer
    make(specs);
    const SecurityID_t noBid(specs[2].market, specs[2].code);
    ASSERT_EQ(page->HitRects().count(noBid), 1u) << "every bond passes the first filter";
    const QRectF old = page->HitRects().at(noBid);

    page->SetFilter(0);
    EXPECT_EQ(page->Filter(), BondFilterByIndex(0));
    paintTwice();
    EXPECT_EQ(page->HitRects().at(noBid), old) << "hidden by the filter, still answering at its old place";

    // A double click there still opens it while it is listed.
    QTest::mouseDClick(page.get(), Qt::LeftButton, {}, old.center().toPoint());
    EXPECT_TRUE(page->InfoPage()->isVisible());
    EXPECT_EQ(page->InfoPage()->Bond(), block->Bond(noBid));

    page->SetFilter(4);
    EXPECT_EQ(page->Filter(), nullptr);
    // A valid filter is set in between, so that the null after -1 comes from that call and is not
    // left over from the 4 before it.
    page->SetFilter(3);
    page->SetFilter(-1);
    EXPECT_EQ(page->Filter(), nullptr);
}

// Each row starts from a fresh page, is brought to its start state by real double clicks, gets one
// event and is then checked for the full state. A side effect on something the event should not
// touch therefore fails as well.
TEST_F(BondChartPage, MouseAndKeys)
{
    enum Start { NEITHER, WINDOW, CROSS, BOTH };
    struct Row
    {
        const char* name;
        Start start;
        // The table is built before make() runs, so a row cannot hold a page or a point. It gets
        // the fixture and looks both up when the event happens.
        std::function<void(BondChartPage&)> event;
        bool window;
        // Hiding the window does not clear its bond, so this can be true while window is false.
        bool bondShown;  // the window shows the first bond
        bool cross;
        QPoint crossAt;  // checked while on
        int parentKeys;
    };
    // Has to be clear of every bond's rectangle, or the double click would open the window instead
    // of switching the cross-hair. The same holds for (200, 200), where the start state is set.
    const QPoint empty(300, 100);
    const std::vector<Row> rows = {
        {"double click on a point opens it", NEITHER,
         [](BondChartPage& t) { QTest::mouseDClick(t.page.get(), Qt::LeftButton, {}, t.pointOf(t.block->Ids().front())); },
         true, true, false, {}, 0},
        {"double click with the window open only hides it", WINDOW,
         [&](BondChartPage& t) { QTest::mouseDClick(t.page.get(), Qt::LeftButton, {}, empty); },
         false, true, false, {}, 0},
        {"double click on empty ground: cross-hair on", NEITHER,
         [&](BondChartPage& t) { QTest::mouseDClick(t.page.get(), Qt::LeftButton, {}, empty); },
         false, false, true, empty, 0},
        {"double click on empty ground again: off", CROSS,
         [&](BondChartPage& t) { QTest::mouseDClick(t.page.get(), Qt::LeftButton, {}, empty); },
         false, false, false, {}, 0},
        {"double click on a point leaves the cross-hair", CROSS,
         [](BondChartPage& t) { QTest::mouseDClick(t.page.get(), Qt::LeftButton, {}, t.pointOf(t.block->Ids().front())); },
         true, true, true, QPoint(200, 200), 0},
        {"move inside", CROSS, [](BondChartPage& t) { t.move(QPoint(500, 250)); }, false, false, true,
         QPoint(500, 250), 0},
        {"move on the axes keeps both", CROSS, [](BondChartPage& t) { t.move(QPoint(40, H - 20)); }, false, false,
         true, QPoint(200, 200), 0},
        {"move left of the axis keeps x", CROSS, [](BondChartPage& t) { t.move(QPoint(10, 150)); }, false, false,
         true, QPoint(200, 150), 0},
        {"move below the axis keeps y", CROSS, [](BondChartPage& t) { t.move(QPoint(600, H - 5)); }, false, false,
         true, QPoint(600, 200), 0},
        {"move without the cross-hair", NEITHER, [](BondChartPage& t) { t.move(QPoint(500, 250)); }, false, false,
         false, {}, 0},
        {"Escape with the window", BOTH, [](BondChartPage& t) { QTest::keyClick(t.page.get(), Qt::Key_Escape); },
         false, true, true, QPoint(200, 200), 0},
        {"Escape with the cross-hair", CROSS,
         [](BondChartPage& t) { QTest::keyClick(t.page.get(), Qt::Key_Escape); }, false, false, false, {}, 0},
        {"Escape with neither is not passed on", NEITHER,
         [](BondChartPage& t) { QTest::keyClick(t.page.get(), Qt::Key_Escape); }, false, false, false, {}, 0},
        {"another key reaches the top page", CROSS,
         [](BondChartPage& t) { QTest::keyClick(t.page.get(), Qt::Key_F5); }, false, false, true, QPoint(200, 200),
         1},
        {"keys of a hidden page", CROSS,
         [](BondChartPage& t) {
             // Escape normally switches the cross-hair off. A hidden page leaves it alone and lets
             // the key through, so the cross-hair stays and the parent counts one key.
             t.page->hide();
             QTest::keyClick(t.page.get(), Qt::Key_Escape);
         },
         false, false, true, QPoint(200, 200), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        make();
        const SecurityID_t first = block->Ids().front();
        // The cross-hair has to come first for BOTH: once the window is open, a double click
        // anywhere on the page only hides it.
        if (row.start == CROSS || row.start == BOTH) {
            QTest::mouseDClick(page.get(), Qt::LeftButton, {}, QPoint(200, 200));
            ASSERT_TRUE(page->CrossHair().shown);
        }
        if (row.start == WINDOW || row.start == BOTH) {
            QTest::mouseDClick(page.get(), Qt::LeftButton, {}, pointOf(first));
            ASSERT_TRUE(page->InfoPage()->isVisible());
        }
        row.event(*this);
        EXPECT_EQ(page->InfoPage()->isVisible(), row.window);
        EXPECT_EQ(page->InfoPage()->Bond() == block->Bond(first), row.bondShown);
        if (row.bondShown) {
            EXPECT_EQ(page->SelectedBond(), first);
        }
        EXPECT_EQ(page->CrossHair().shown, row.cross);
        // Tracking is on exactly while the cross-hair is shown, since only then do moves without a
        // button matter.
        EXPECT_EQ(page->hasMouseTracking(), row.cross);
        if (row.cross) {
            EXPECT_EQ(QPoint(page->CrossHair().x, page->CrossHair().y), row.crossAt);
        } else {
            // Switching the cross-hair off also resets its position, so no old coordinates remain.
            EXPECT_EQ(QPoint(page->CrossHair().x, page->CrossHair().y), QPoint(0, 0));
        }
        EXPECT_EQ(page->CrossHair().penWidth, 1);
        EXPECT_EQ(page->CrossHair().colour, QColor(255, 255, 255));
        EXPECT_EQ(parent->keys, row.parentKeys);
        if (row.window) {
            EXPECT_EQ(page->InfoPage()->size(), QSize(224, 367));
        }
    }
}

TEST_F(BondChartPage, SearchByCode)
{
    std::vector<BondSpec> specs = TwentyBonds();
    // The same code on both exchanges: the first in the list wins.
    BondSpec twin = specs[1];
    // Flips the market between 1 and 2. The twin is appended at the end, so a search for the code
    // has to stop at index 1 and not at the last entry.
    twin.market = twin.market == 1 ? 2 : 1;
    twin.name = L"同码双胞";
    specs.push_back(twin);
    struct Row
    {
        const char* name;
        std::string answer;
        bool windowOpenBefore;
        int asked;
        bool window;
        int bondIndex;  // into specs; -1 none
        // Empty when no box may appear. The hook then never runs, and title and text keep their
        // empty start values.
        const char* box;
    };
    const Row rows[] = {
        {"cancelled", "", false, 1, false, -1, ""},
        {"found, the first of two exchanges", specs[1].code, false, 1, true, 1, ""},
        {"found while another is shown", specs[4].code, true, 1, true, 4, ""},
        {"not found", "123456", false, 1, false, -1, "Bond not found!"},
        {"listed but not a bond", "600000", false, 1, false, -1, "Bond not found!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        make(specs, {SecurityID_t(2, "600000")});
        QString title;
        QString text;
        ViewInfoBox::Scope box([&](QWidget* boxParent, const QString& t, const QString& x) {
            EXPECT_EQ(boxParent, page.get());
            title = t;
            text = x;
        });
        if (row.windowOpenBefore) {
            QTest::mouseDClick(page.get(), Qt::LeftButton, {}, pointOf(block->Ids().front()));
            ASSERT_TRUE(page->InfoPage()->isVisible());
        }
        // The dialogs object serves all the rows, so the count starts again for each and 1 means
        // that this search asked once.
        dialogs.asked = 0;
        dialogs.answer = row.answer;
        page->FindBond();
        EXPECT_EQ(dialogs.asked, row.asked);
        EXPECT_EQ(page->InfoPage()->isVisible(), row.window);
        if (row.bondIndex >= 0) {
            const BondSpec& s = specs[static_cast<std::size_t>(row.bondIndex)];
            EXPECT_EQ(page->InfoPage()->Bond(), block->Bond(SecurityID_t(s.market, s.code)));
        }
        EXPECT_EQ(text, QString::fromLatin1(row.box));
        EXPECT_EQ(title, QString::fromLatin1(*row.box ? "Info" : ""));
    }
}

TEST_F(BondChartPage, WindowButtonsThroughThePage)
{
    make();
    const SecurityID_t first = block->Ids().front();
    QSignalSpy rt(page.get(), &DVBondChartPage::RTChart_SIGNAL);
    QTest::mouseDClick(page.get(), Qt::LeftButton, {}, pointOf(first));
    ASSERT_TRUE(page->InfoPage()->isVisible());
    EXPECT_TRUE(page->InfoPage()->windowFlags().testFlag(Qt::Tool));
    // A Qt::Tool widget is a window of its own with geometry in screen coordinates, so the page's
    // centre has to be mapped to the screen before the two are compared.
    EXPECT_EQ(page->InfoPage()->geometry().center(), page->mapToGlobal(page->rect().center()))
        << "centred over the page";
    page->InfoPage()->BaseInfoButton()->click();
    page->InfoPage()->CalIRButton()->click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].maturityDate, block->Specs().front().maturity);
    ASSERT_EQ(dialogs.calculated.size(), 1u);
    EXPECT_EQ(dialogs.calculated[0], block->Bond(first));
    // The two buttons before only reach the dialogs. The chart button is the one that emits the
    // signal, and it also closes the window.
    EXPECT_EQ(rt.count(), 0);
    page->InfoPage()->RTChartButton()->click();
    ASSERT_EQ(rt.count(), 1);
    EXPECT_EQ(rt.at(0).at(0).value<SecurityID_s>(), first);
    EXPECT_FALSE(page->InfoPage()->isVisible());
}

TEST_F(BondChartPage, BlockMessages)
{
    make();
    // The first row needs a hidden page. What this hide posts is flushed by the leading marker in
    // posts().
    page->hide();
    struct Row
    {
        const char* name;
        std::function<void()> action;
        std::vector<int> codes;
        int kind;  // of the SETPAR
    };
    // The rows build on each other and must stay in this order: the kind set while hidden is
    // posted at once, and show posts it again before BLOCK_RUN. Hiding posts only BLOCK_PAUSE,
    // without a new SETPAR.
    const Row rows[] = {
        {"kind while hidden", [&] { page->SetBlockKind(0xFF04); }, {BLOCK_SETPAR}, 0xFF04},
        {"show", [&] { page->show(); }, {BLOCK_SETPAR, BLOCK_RUN}, 0xFF04},
        {"kind while shown", [&] { page->SetBlockKind(0xFF0B); }, {BLOCK_SETPAR}, 0xFF0B},
        {"hide", [&] { page->hide(); }, {BLOCK_PAUSE}, 0},
        {"side twice, filter: nothing posted", [&] {
             page->SetYieldSide(1);
             page->SetYieldSide(1);
             page->SetFilter(2);
         }, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<RecordedMessage> got = posts(row.action);
        ASSERT_EQ(got.size(), row.codes.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].code, row.codes[i]);
            EXPECT_EQ(got[i].value, 0);
            // The messages are posted and not sent synchronously, so the page does not wait for
            // the loop.
            EXPECT_FALSE(got[i].sync);
            if (got[i].code == BLOCK_SETPAR) {
                const BlockPar par = PayloadOf<BlockPar>(got[i]);
                EXPECT_EQ(par.blockKind, row.kind);
                EXPECT_EQ(par.sortColumn, 0);
                EXPECT_EQ(par.firstRow, 0);
                EXPECT_EQ(par.rowCount, 0);
                EXPECT_TRUE(par.blockName.empty());
            } else {
                EXPECT_FALSE(got[i].hadData);
            }
        }
    }
    // A page nobody has touched, to check the defaults. The one above has already had its kind,
    // side and filter changed.
    DVBondChartPage fresh(&block->Pool(), &loop, nullptr);
    EXPECT_EQ(fresh.BlockParameters().blockKind, 0xFF08);
    EXPECT_EQ(fresh.YieldSide(), 0);
    EXPECT_EQ(fresh.Filter(), BondFilterByIndex(3));
    EXPECT_FALSE(fresh.InfoPage()->isVisible());
    EXPECT_EQ(fresh.focusPolicy(), Qt::ClickFocus);
}

TEST_F(BondChartPage, InterestFileFromTheBondsOwnFigures)
{
    std::vector<BondSpec> specs = TwentyBonds();
    specs[5].bid = 180;  // negative yield: still listed
    specs[5].ask = 180.2;
    make(specs, {SecurityID_t(2, "600000"), SecurityID_t(2, "999999")});
    const auto expectedLines = [&] {
        std::vector<BondInterestLine> expected;
        for (const SecurityID_t& id : block->Ids()) {
            DVBond* bond = block->Bond(id);
            // The size of the list so far serves as the index of the current bond's spec, which
            // works because Ids() and Specs() run in the same order.
            expected.push_back(InterestLineOf(*bond, bond->GetName(), block->Specs()[expected.size()].maturity));
        }
        return expected;
    };
    const TestSupport::TempDir folder;
    const std::string file = folder.file("BondInterest.dat");
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        block->Pool().SetBondIRType(type);
        ASSERT_TRUE(page->PrintBondInterest(CodePage::UTF8ToWide(file)));
        // The expected lines are built again for each type, after the pool has been switched, so
        // both sides read the bonds' figures under the same setting.
        EXPECT_EQ(TestSupport::ReadFile(file), BondInterestText(expectedLines(), type));
    }
    const std::string text = TestSupport::ReadFile(file);
    // The bond with the negative yield gets a line although the chart does not plot it, while the
    // stock and the unknown code get none: 1 + 20 = 21.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21) << "title and twenty bonds";
}

// The list lock held elsewhere: after its 5 s wait an operation logs
// "DeadLock!", reads nothing and leaves the lock as it found it.
TEST_F(BondChartPage, ListLockTimeOutReadsAndUnlocksNothing)
{
    make();
    const TestSupport::TempDir dir;
    const std::string file = dir.file("BondInterest.dat");
    // Gives the file a known content, so that the check below shows it was neither emptied nor
    // rewritten when the call gave up.
    TestSupport::WriteFile(file, "old table");
    const std::size_t plotted = page->HitRects().size();
    TestSupport::LogCapture log;
    page->TEST_ListLock().lock();
    EXPECT_FALSE(page->PrintBondInterest(CodePage::UTF8ToWide(file)));
    EXPECT_FALSE(page->TEST_ListLock().try_lock()) << "still held: the time-out released nothing";
    page->TEST_ListLock().unlock();
    EXPECT_EQ(TestSupport::ReadFile(file), "old table");
    EXPECT_TRUE(log.Contains(Logger::LOG_ERROR, "DeadLock!"));
    EXPECT_EQ(page->HitRects().size(), plotted);
    // Destroyed here while the log capture is still alive, so that the destructor's line can be
    // seen. The reset in TearDown then finds nothing to do.
    page.reset();
    EXPECT_TRUE(log.Contains(Logger::LOG_DEBUG, "DVBondChartPage destructed!"));
}

} // namespace

} // namespace DVBondChartPage_test
