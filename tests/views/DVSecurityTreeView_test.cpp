// The quote list view as tables of (state, events) -> (current row, selected
// rows, signals), with a font 15 pixels high: rows of 21 pixels, 14 rows per
// 300-pixel page, 13 of them reachable. Also the menu, the recorded current
// security and 100,000 random events that keep the current row in range.

#include <gtest/gtest.h>

#include <random>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "DVSecurity.h"
#include "DVSecurityTreeView.h"
#include "DVSelfDefBlockHolder.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "MetaXMLParser.h"
#include "TestSupport.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace DVSecurityTreeView_test {

namespace {

using namespace ShowItem;

// The order matters to the title presses below: they are placed by adding up the widths of the
// columns to the left, and CurPrice stands fifth, after SerNum, Code, Name and UpRate. Moving a
// column changes which title a given x hits.
const std::list<ShowItem_e> STOCK_COLUMNS = {SerNum, Code, Name, UpRate, CurPrice, DayUp, BuyPrice, SellPrice,
                                              ToQuantity, CurQuantity, UpSpeed, ChangeRate, OpenPrice,
                                              YClosePrice, HighPrice, LowPrice, TOCap, Amplitude, QuaRatio,
                                              AverPrice, ComRation, SellOrder, BuyOrder, DORatio, DiffOrder};

// A font of the views' family whose metrics are 15 pixels high.
QFont fifteenPixelFont()
{
    // Sizes are tried in rising order and the first one measuring 15 wins. With no match the
    // default font comes back, and SetUp measures it again.
    for (int size = 8; size <= 24; ++size) {
        QFont font(ViewConstants::ViewFontFamily());
        font.setPixelSize(size);
        if (QFontMetrics(font).height() == 15)
            return font;
    }
    return QFont();
}

class TreeView : public ::testing::Test
{
protected:
    // The view gets parent as its Qt parent, which owns and deletes it, so the fixture keeps a
    // plain pointer. The signals are connected last, so what the view emits during set-up is not
    // recorded.
    void SetUp() override
    {
        const QFont font = fifteenPixelFont();
        // Rows of 21 pixels and the positions of the presses follow from this height. A failed
        // ASSERT in SetUp keeps the test body from running on numbers that cannot match.
        ASSERT_EQ(QFontMetrics(font).height(), 15) << "no size of the CJK font is 15 pixels high";
        view = new DVSecurityTreeView(&fixture.Pool(), &parent);
        view->SetFont(font);
        view->SetColumns(STOCK_COLUMNS);
        view->SetStyleKind(0);
        parent.resize(700, 300);
        view->setGeometry(0, 0, 700, 300);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        view->setFocus();
        connect();
    }
    void connect()
    {
        // The four signals are written as text into one list, so a single comparison checks their
        // arguments and their order across different signals.
        QObject::connect(view, &DVSecurityTreeView::PagePlus_SIGNAL,
                         [this](uint n) { emitted.push_back("PagePlus " + std::to_string(n)); });
        QObject::connect(view, &DVSecurityTreeView::PageMinus_SIGNAL,
                         [this](uint n) { emitted.push_back("PageMinus " + std::to_string(n)); });
        QObject::connect(view, &DVSecurityTreeView::SortByItem_SIGNAL,
                         [this](int kind) { emitted.push_back("Sort " + std::to_string(kind)); });
        QObject::connect(view, &DVSecurityTreeView::SecuritySelected_SIGNAL,
                         [this](const SecurityID_s& id) { emitted.push_back("Selected " + id.code); });
    }
    // Installs the first count securities of the fixture with serials from 1. The size is tested
    // before a row is added, so a count of 0 installs an empty list.
    void install(int count)
    {
        std::list<QuoteListRow> rows;
        int serial = 1;
        for (const SecurityID_t& id : fixture.All()) {
            if (static_cast<int>(rows.size()) == count)
                break;
            rows.push_back(QuoteListRow{serial++, id});
        }
        view->SetSecurities(rows);
    }
    // Row() counts from 0, while the results count from 1 like CurrentRow(), where 0 means no row.
    std::vector<int> selectedRows()
    {
        std::vector<int> rows;
        for (int i = 0; i < ViewConstants::MAX_LIST_ROWS; ++i)
            if (view->Row(i)->Selected())
                rows.push_back(i + 1);
        return rows;
    }
    // Row 0 is the title, and the extra 10 aims at the middle of a row. Row 4 gives y = 94; row 14
    // gives 304, already below a view 300 pixels high.
    int rowY(int row) const { return static_cast<int>(row * 21 + 10); }
    void wheel(int delta)
    {
        // The delta goes in as the angle, with an empty pixel delta; 120 is one notch of a common
        // wheel. sendEvent delivers at once, so the signals are recorded when it returns.
        QWheelEvent event(QPointF(50, 50), QPointF(view->mapToGlobal(QPoint(50, 50))), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    }

    // Members are destroyed in reverse order, so parent takes the view with it while the pool the
    // view was built on still exists.
    ViewFixturePool fixture;
    QWidget parent;
    DVSecurityTreeView* view = nullptr;
    std::vector<std::string> emitted;
};

TEST_F(TreeView, GeometryFromTheFont)
{
    // 300 / 21 gives 14 whole rows. The title takes one, which leaves 13 for data, and 64 entries
    // are enough to fill them.
    install(64);
    EXPECT_EQ(view->RowHeight(), 21);
    EXPECT_EQ(view->RowsPerPage(), 14);
    EXPECT_EQ(view->DataRowsPerPage(), 13);
    EXPECT_EQ(view->ShownRows(), 13);
    view->resize(700, 21 * 150);
    EXPECT_EQ(view->RowsPerPage(), 100) << "never more than the hundred rows";
}

struct Event
{
    enum Kind { Key, Wheel, Press, RightPress, Double } kind;
    int arg;  // key, wheel delta, or row for presses (0 the header)
    // Picks the column for a press on the title. The row cases keep the default.
    int x = 50;
};

struct KeyCase
{
    const char* name;
    int entries;
    std::vector<Event> events;
    // Counts from 1, with 0 for no current row. It is separate from the selection: a fresh list
    // has row 1 current and nothing selected.
    int currentRow;
    std::vector<int> selected;
    std::vector<std::string> expected;
};

TEST_F(TreeView, KeysWheelAndMouse)
{
    // The first four columns take 36 + 55 + 77 + 71 = 239 pixels, so x = 249 lies 10 pixels inside
    // the fifth, CurPrice.
    const int curPriceX = 36 + 55 + 77 + 71 + 10;
    // Each case starts with row 1 current. Thirteen downs show the wrap: twelve reach row 13 and
    // the last returns to row 1. A wheel delta of -240 counts as two steps of 120, giving offsets
    // 13 and 26 from one event, while 60 is too small to turn a page. With 10 entries everything
    // fits on one page, so page down stays silent.
    std::vector<KeyCase> cases = {
        {"down from the first row", 64, {{Event::Key, Qt::Key_Down}}, 2, {2}, {}},
        {"down wraps after the last reachable row", 64,
         std::vector<Event>(13, Event{Event::Key, Qt::Key_Down}), 1, {1}, {}},
        {"up wraps to the last reachable row", 64, {{Event::Key, Qt::Key_Up}}, 13, {13}, {}},
        {"escape then up", 64, {{Event::Key, Qt::Key_Escape}, {Event::Key, Qt::Key_Up}}, 13, {13}, {}},
        {"escape then down", 64, {{Event::Key, Qt::Key_Escape}, {Event::Key, Qt::Key_Down}}, 1, {1}, {}},
        {"escape", 64, {{Event::Key, Qt::Key_Down}, {Event::Key, Qt::Key_Escape}}, 0, {}, {}},
        {"up on a short window", 5, {{Event::Key, Qt::Key_Up}}, 5, {5}, {}},
        {"page up at the block's start", 64, {{Event::Key, Qt::Key_PageUp}}, 1, {}, {"PageMinus 13"}},
        {"page down on 64", 64, {{Event::Key, Qt::Key_PageDown}}, 1, {}, {"PagePlus 13"}},
        {"page down on 40", 40, {{Event::Key, Qt::Key_PageDown}}, 1, {}, {"PagePlus 13"}},
        {"page down at the block's end", 10, {{Event::Key, Qt::Key_PageDown}}, 1, {}, {}},
        {"wheel down twice", 64, {{Event::Wheel, -240}}, 1, {}, {"PagePlus 13", "PagePlus 26"}},
        {"small wheel step", 64, {{Event::Wheel, 60}, {Event::Wheel, -60}}, 1, {}, {}},
        {"wheel up", 64, {{Event::Wheel, 120}}, 1, {}, {"PageMinus 13"}},
        {"enter on a row", 64, {{Event::Key, Qt::Key_Down}, {Event::Key, Qt::Key_Return}}, 2, {2},
         {"Selected " + std::next(fixture.All().begin())->code}},
        {"enter with no row", 64, {{Event::Key, Qt::Key_Escape}, {Event::Key, Qt::Key_Enter}}, 0, {}, {}},
        {"press a row", 64, {{Event::Press, 4}}, 4, {4}, {}},
        {"press below the last row", 10, {{Event::Press, 2}, {Event::Press, 12}}, 2, {2}, {}},
        {"press past the page", 64, {{Event::Press, 3}, {Event::Press, 14}}, 3, {3}, {}},
        {"double click", 64, {{Event::Double, 3}}, 3, {3}, {"Selected " + std::next(fixture.All().begin(), 2)->code}},
        {"title SerNum", 64, {{Event::Press, 0, 10}}, 1, {}, {}},
        {"title CurPrice", 64, {{Event::Press, 0, curPriceX}}, 1, {}, {"Sort 6"}},
        {"keys on an empty list", 0, {{Event::Key, Qt::Key_Down}, {Event::Key, Qt::Key_PageDown}}, 1, {}, {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so a line logged by an earlier case cannot satisfy the
        // check at the end.
        TestSupport::LogCapture log;
        // The cases share one view, so the window is installed anew to start at its first entry
        // again. Without that, the page down on 40 entries would continue from the offset left by
        // the case before it.
        install(c.entries);
        // Back to the state after construction: row 1 current, none selected.
        view->Row(0)->SetSelected(false);
        for (int i = 0; i < ViewConstants::MAX_LIST_ROWS; ++i)
            view->Row(i)->SetSelected(false);
        // Escape leaves no current row, and Down from there goes to row 1 whatever the last case
        // left behind. Down also selects the row, so the selection is taken off again afterwards.
        QTest::keyClick(view, Qt::Key_Escape);
        QTest::keyClick(view, Qt::Key_Down);
        view->Row(0)->SetSelected(false);
        // Drops what the preparation itself emitted, so the comparison sees the signals of the
        // case's events alone.
        emitted.clear();
        if (c.entries == 0)
            install(0);
        for (const Event& e : c.events) {
            switch (e.kind) {
            case Event::Key: QTest::keyClick(view, static_cast<Qt::Key>(e.arg)); break;
            case Event::Wheel: wheel(e.arg); break;
            case Event::Press: QTest::mousePress(view, Qt::LeftButton, {}, QPoint(e.x, rowY(e.arg))); break;
            case Event::RightPress: QTest::mousePress(view, Qt::RightButton, {}, QPoint(e.x, rowY(e.arg))); break;
            case Event::Double: QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(e.x, rowY(e.arg))); break;
            }
        }
        // For the empty list the table's row number is not compared; that case checks the
        // selection and the signals.
        if (c.entries > 0) {
            EXPECT_EQ(view->CurrentRow(), c.currentRow);
        }
        EXPECT_EQ(selectedRows(), c.selected);
        EXPECT_EQ(emitted, c.expected);
        if (std::string(c.name) == "enter with no row") {
            EXPECT_TRUE(log.Contains(3, "In block tree view, enter key select NULL stock!"));
        }
    }
}

TEST_F(TreeView, PagesMoveTheShownEntries)
{
    install(64);
    // Copied to a vector so that entries can be reached by index.
    const std::vector<SecurityID_t> ids(fixture.All().begin(), fixture.All().end());
    EXPECT_EQ(view->Row(0)->Security()->GetSecurityID(), ids[0]);
    // Nobody answers PagePlus in this test, yet the view moves on by 13 within the 64 entries it
    // holds. Row 0 then shows the fourteenth entry, with serial 14.
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_EQ(view->Offset(), 13);
    EXPECT_EQ(view->Row(0)->Security()->GetSecurityID(), ids[13]);
    EXPECT_EQ(view->Row(0)->Serial(), 14);
    QTest::keyClick(view, Qt::Key_PageUp);
    EXPECT_EQ(view->Offset(), 0);
    EXPECT_EQ(emitted, (std::vector<std::string>{"PagePlus 13"})) << "a step back inside the window asks nothing";
    // A new window keeps the current row, now on its new security.
    QTest::keyClick(view, Qt::Key_Down);
    // The row number is what survives, not the security: row 2 is selected again on whatever the
    // new window has second. Row(20) is the twenty-first row, past the 20 entries, so it must be
    // empty.
    install(20);
    EXPECT_EQ(view->CurrentRow(), 2);
    EXPECT_TRUE(view->Row(1)->Selected());
    EXPECT_EQ(view->Row(20)->Security(), nullptr);
}

TEST_F(TreeView, EntryThePoolCannotGiveShowsAnEmptyRow)
{
    // Gives the first three rows a security, so a row that failed to clear its old one would show
    // up below.
    install(3);
    // One known security, one the pool does not have and one empty identifier. The second row
    // keeps its serial 2 even though it has no security.
    view->SetSecurities({QuoteListRow{1, *fixture.All().begin()}, QuoteListRow{2, SecurityID_t(SH, "123456")},
                         QuoteListRow{3, SecurityID_t(0, "")}});
    EXPECT_NE(view->Row(0)->Security(), nullptr);
    EXPECT_EQ(view->Row(1)->Security(), nullptr) << "not the security the row showed before";
    EXPECT_EQ(view->Row(1)->Serial(), 2);
    EXPECT_EQ(view->Row(2)->Security(), nullptr);
}

TEST_F(TreeView, CurrentSecurityIsRecordedOnlyInTheListState)
{
    install(64);
    const std::vector<SecurityID_t> ids(fixture.All().begin(), fixture.All().end());
    // The recorded place decides whether a move of the current row is written. With place 1 the
    // step to row 2 leaves ids[40] alone; with place 7 the next step, to row 3, records ids[2] and
    // leaves the place at 7.
    g_GlobalConfig.SetCurSecurity(0, 1, ids[40]);
    QTest::keyClick(view, Qt::Key_Down);
    int place = 0;
    SecurityID_t id;
    g_GlobalConfig.GetCurSecurity(0, place, id);
    EXPECT_EQ(id, ids[40]);
    g_GlobalConfig.SetCurSecurity(0, 7, ids[40]);
    QTest::keyClick(view, Qt::Key_Down);
    g_GlobalConfig.GetCurSecurity(0, place, id);
    EXPECT_EQ(place, 7);
    EXPECT_EQ(id, ids[2]);
    QTest::keyClick(view, Qt::Key_Escape);
    g_GlobalConfig.GetCurSecurity(0, place, id);
    EXPECT_EQ(id, ids[0]) << "no current row: the first row's security";
}

TEST_F(TreeView, RightClickMenuEnablesAddOrDelete)
{
    // Locals are destroyed in reverse order, so the block holder goes before the directory of its
    // file and before the XML scope.
    XMLLibraryScope xml;
    TestSupport::TempDir dir;
    DVSelfDefBlockHolder blocks(CodePage::UTF8ToWide(dir.file("sdef.xml")));
    g_GlobalConfig.SetSelfDefBlockHolder(&blocks);
    install(64);
    const std::vector<SecurityID_t> ids(fixture.All().begin(), fixture.All().end());
    // Only the second security is in the block. Row 1 can therefore be added but not deleted, and
    // row 2 the other way round.
    ASSERT_EQ(blocks.AddSecurity(0, AppPathConstants::SelfDefBlockName, ids[1]), BlockResult::Ok);

    struct Case
    {
        int row;
        bool add, del;
    } cases[] = {{1, true, false}, {2, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        QTest::mousePress(view, Qt::RightButton, {}, QPoint(50, rowY(c.row)));
        QMenu* menu = view->Menu();
        // Waits for the menu to be on screen before its actions are read, and gives up with a
        // failure instead of hanging.
        ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return menu->isVisible(); }, 5000));
        QStringList texts;
        // Separators are written as a bar, so one string checks the order and the grouping.
        // Counted with the separators, AddSD is action 7 and DelSD action 8, the indices used
        // below.
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
        EXPECT_EQ(texts.join(QLatin1Char(' ')), QStringLiteral("TSP K TDP | F10 Google | AddSD DelSD"));
        EXPECT_EQ(menu->actions().at(7)->isEnabled(), c.add);
        EXPECT_EQ(menu->actions().at(8)->isEnabled(), c.del);
        // A menu left open would satisfy the next wait before the next press had done anything.
        menu->hide();
    }
    // A futures contract has no finance page.
    std::list<QuoteListRow> rows{QuoteListRow{1, fixture.FuturesIds().front()}};
    view->SetSecurities(rows);
    QTest::mousePress(view, Qt::RightButton, {}, QPoint(50, rowY(1)));
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return view->Menu()->isVisible(); }, 5000));
    // One action fewer than the nine of a stock, separators included.
    EXPECT_EQ(view->Menu()->actions().size(), 8);
    view->Menu()->hide();
    // The holder is a local of this test, so the global pointer has to let go of it before the
    // function ends.
    g_GlobalConfig.SetSelfDefBlockHolder(nullptr);
}

TEST_F(TreeView, RandomEventsKeepTheCurrentRowInRange)
{
    // The fixed seed gives the same events on every run, so the step number printed on a failure
    // is enough to find it again.
    std::mt19937 random(21);
    const int keys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Escape, Qt::Key_Return,
                        Qt::Key_A};
    // Removes every connection from the view's signals, among them the recorders of the fixture,
    // which would otherwise collect text throughout the run.
    QObject::disconnect(view, nullptr, nullptr, nullptr);
    // The page's answer to a page move: a new, sometimes shorter window.
    int entries = 64;
    // Runs inside the view's own signal, so the window is replaced while the view is still
    // handling the key or wheel event that asked for it. The size is 0 to 64, and the offset
    // argument is ignored.
    const auto answer = [&](uint) {
        entries = static_cast<int>(random() % 65);
        install(entries);
    };
    QObject::connect(view, &DVSecurityTreeView::PagePlus_SIGNAL, answer);
    QObject::connect(view, &DVSecurityTreeView::PageMinus_SIGNAL, answer);
    // The disconnect above left the view's signals without receivers, so FreshStock is tied to the
    // view's own slot here.
    QObject::connect(view, &DVSecurityTreeView::FreshStock_SIGNAL, view, &DVSecurityTreeView::FreshStock_SLOT);
    install(64);
    for (int i = 0; i < 100000; ++i) {
        // Two of the six outcomes are keys; the wheel, a press, a resize and a new window get one
        // each.
        switch (random() % 6) {
        case 0:
        case 1: QTest::keyClick(view, static_cast<Qt::Key>(keys[random() % 7])); break;
        // From -480 to 480, so up to four steps of 120 either way, and often a part of a step.
        case 2: wheel(static_cast<int>(random() % 961) - 480); break;
        // y runs from -10 to 309, so presses also land above the title and below the view.
        case 3:
            QTest::mousePress(view, Qt::LeftButton, {},
                              QPoint(static_cast<int>(random() % 700), static_cast<int>(random() % 320) - 10));
            break;
        // Heights from 0 to 399: from less than one row of 21 pixels up to 19 rows.
        case 4: view->resize(700, static_cast<int>(random() % 400)); break;
        default: answer(0); break;
        }
        // An empty window keeps the row for the next one; any other keeps
        // it on the rows shown.
        const int limit = view->Offset() >= 0 && view->ShownRows() == 0 && entries == 0 ? 100 : view->ShownRows();
        ASSERT_GE(view->CurrentRow(), 0) << i;
        ASSERT_LE(view->CurrentRow(), limit) << i;
    }
}

} // namespace

} // namespace DVSecurityTreeView_test
