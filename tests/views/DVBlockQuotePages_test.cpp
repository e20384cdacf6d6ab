// Both quote list pages against a recording main loop: the exact BLOCK_SETPAR
// payloads, BLOCK_RUN and BLOCK_PAUSE of show, hide, block, sort and page
// changes, every payload back in its pool; the layout of bars and scroll bar;
// windows with bad entries.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QScrollBar>
#include <QTest>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "DVBlockQuoteFutures.h"
#include "DVBlockQuoteStock.h"
#include "DVSecurity.h"
#include "DVSelfDefBlockHolder.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "MetaXMLParser.h"
#include "RecordingLoop.h"
#include "StockPayloadPools.h"
#include "TestSupport.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace DVBlockQuotePages_test {

namespace {

constexpr int MARKER = 0x7FFE;  // a code no loop knows: everything before it was handled

// Holds the BLOCK_SETPAR fields the tests care about as plain values, so that one EXPECT_EQ
// compares a whole payload and prints both sides when they differ.
struct Par
{
    int kind, sortColumn, sortOrder, firstRow, rowCount;
    std::wstring name;
    bool operator==(const Par& o) const
    {
        return kind == o.kind && sortColumn == o.sortColumn && sortOrder == o.sortOrder && firstRow == o.firstRow
               && rowCount == o.rowCount && name == o.name;
    }
};

// The kind is printed in hex because the tests write it that way, so 0xFF23 shows as ff23.
// std::hex stays set on a stream, so std::dec has to follow at once or the sort column and the
// rows would come out in hex too.
std::ostream& operator<<(std::ostream& os, const Par& p)
{
    return os << "(" << std::hex << p.kind << std::dec << ", " << p.sortColumn << ", " << p.sortOrder << ", "
              << p.firstRow << ", " << p.rowCount << ", " << CodePage::WideToUTF8(p.name) << ")";
}

// What one step posted: BLOCK_SETPAR as its payload, the others by name.
struct Post
{
    std::string code;
    Par par{};
    // The payload counts only for SETPAR. Posts with any other code are equal as soon as their
    // codes are, and their par keeps its zero default.
    bool operator==(const Post& o) const { return code == o.code && (code != "SETPAR" || par == o.par); }
};

std::ostream& operator<<(std::ostream& os, const Post& p)
{
    os << p.code;
    if (p.code == "SETPAR")
        os << p.par;
    return os;
}

// The row count is fixed at 64, so each expected payload also checks that the page asks for 64
// rows, whatever the step was about.
Post setpar(int kind, int column = 0, int order = 0, int first = 0, std::wstring name = L"")
{
    return Post{"SETPAR", Par{kind, column, order, first, 64, std::move(name)}};
}
const Post RUN{"RUN"};
const Post PAUSE{"PAUSE"};

class Pages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loop.Start());
        // The user blocks exist and the holder is registered before any page is made, because a
        // page's bar 5 is expected to be filled as soon as make() returns. Side 0 gets two blocks,
        // since BarChoices has to switch between two of them, and side 1 gets one.
        ASSERT_EQ(blocks.AddSecurity(0, L"银行", fixture.StockIds().front()), BlockResult::Ok);
        ASSERT_EQ(blocks.AddSecurity(0, L"自选二", fixture.StockIds().back()), BlockResult::Ok);
        ASSERT_EQ(blocks.AddSecurity(1, L"金属", fixture.FuturesIds().front()), BlockResult::Ok);
        g_GlobalConfig.SetSelfDefBlockHolder(&blocks);
        fixture.FillQuotes();
    }
    void TearDown() override
    {
        // The pages go first because they point at the loop and the fixture's pool. The global
        // holder pointer is cleared before the member it points to dies, and the payloads are
        // counted only after the loop has stopped, when no message can still be holding one.
        stock.reset();
        futures.reset();
        g_GlobalConfig.SetSelfDefBlockHolder(nullptr);
        loop.Stop();
        EXPECT_EQ(BlockParPool().InUse(), 0u) << "every BLOCK_SETPAR payload back in its pool";
    }
    // The fixture keeps ownership and the caller gets a plain pointer, valid until TearDown or
    // until make() is called again for the same kind of page. A stock page and a futures page can
    // live side by side. The size of 700 by 420 is what the layout test computes its rectangles
    // from.
    DVBlockQuoteBase* make(bool isStock)
    {
        if (isStock) {
            stock = std::make_unique<DVBlockQuoteStock>(&fixture.Pool(), &loop, nullptr);
            stock->SetSide(0);
            stock->resize(700, 420);
            return stock.get();
        }
        futures = std::make_unique<DVBlockQuoteFutures>(&fixture.Pool(), &loop, nullptr);
        futures->SetSide(1);
        futures->resize(700, 420);
        return futures.get();
    }
    // The posts of one step, in order.
    std::vector<Post> step(const std::function<void()>& action)
    {
        loop.Clear();
        action();
        // The marker is posted after the action, so once it has been recorded everything the
        // action posted has been recorded before it. An empty result therefore means that nothing
        // was posted, not that the test looked too early.
        loop.PostMessage(MARKER, 0, nullptr);
        EXPECT_TRUE(loop.WaitCount(MARKER, 1, 5000));
        std::vector<Post> posts;
        for (const RecordedMessage& m : loop.Messages()) {
            if (m.code == BLOCK_SETPAR) {
                const BlockPar p = PayloadOf<BlockPar>(m);
                posts.push_back(Post{"SETPAR", Par{p.blockKind, p.sortColumn, p.sortOrder, p.firstRow, p.rowCount,
                                                   p.blockName}});
            } else if (m.code == BLOCK_RUN) {
                posts.push_back(RUN);
            } else if (m.code == BLOCK_PAUSE) {
                posts.push_back(PAUSE);
            } else if (m.code != MARKER) {
                // An unexpected code is kept under its number instead of being dropped, so a stray
                // message makes the comparison fail and names itself in the output.
                posts.push_back(Post{"code " + std::to_string(m.code)});
            }
        }
        return posts;
    }
    // Returns up to count ids of the fixture's list, starting at position from. window(10, 39)
    // gives the ids at positions 39 to 48, and the result is shorter when the list ends early.
    std::list<SecurityID_t> window(int count, int from = 0)
    {
        std::list<SecurityID_t> ids;
        int i = 0;
        for (const SecurityID_t& id : fixture.All()) {
            if (i >= from && static_cast<int>(ids.size()) < count)
                ids.push_back(id);
            ++i;
        }
        return ids;
    }

    ViewFixturePool fixture;
    XMLLibraryScope xml;
    TestSupport::TempDir dir;
    // The file path comes from dir, so dir has to be declared above. Members die in reverse order,
    // which also keeps the loop and the pool alive longer than the pages below.
    DVSelfDefBlockHolder blocks{CodePage::UTF8ToWide(dir.file("sdef.xml"))};
    RecordingLoop loop;
    std::unique_ptr<DVBlockQuoteStock> stock;
    std::unique_ptr<DVBlockQuoteFutures> futures;
};

// The two pages differ here. The stock page posts its block and BLOCK_RUN on show and BLOCK_PAUSE
// on hide, while the futures page uses neither and posts a SETPAR of kind 0xFF39 when it hides.
TEST_F(Pages, ShowAndHide)
{
    DVBlockQuoteBase* s = make(true);
    EXPECT_EQ(step([&] { s->show(); }), (std::vector<Post>{setpar(6), RUN}));
    EXPECT_EQ(step([&] { s->hide(); }), (std::vector<Post>{PAUSE}));

    DVBlockQuoteBase* f = make(false);
    EXPECT_EQ(step([&] { f->show(); }), (std::vector<Post>{setpar(0xFF23)}));
    EXPECT_EQ(step([&] { f->hide(); }), (std::vector<Post>{setpar(0xFF39)}));
    // The kind posted on hide must not enter the page's own parameters. If it did, the next show
    // would ask for 0xFF39 instead of returning to 0xFF23.
    BlockPar own;
    f->GetBlockPar(own);
    EXPECT_EQ(own.blockKind, 0xFF23);
    EXPECT_EQ(step([&] { f->show(); }), (std::vector<Post>{setpar(0xFF23)}));
}

TEST_F(Pages, SetBlockPostsEvenUnchangedAndMarksTheBars)
{
    for (bool isStock : {true, false}) {
        SCOPED_TRACE(isStock);
        DVBlockQuoteBase* page = make(isStock);
        const int kind = isStock ? 6 : 0xFF23;
        EXPECT_EQ(step([&] { page->SetBlock(kind, 0, 0); }), (std::vector<Post>{setpar(kind)}));
        EXPECT_EQ(step([&] { page->SetBlock(kind, 0, 0); }), (std::vector<Post>{setpar(kind)}));
        EXPECT_EQ(page->BarGroup().CurrentBar(), page->Bar(0));
        // The kind is looked up in the bars: 6 is the third entry of the stock page's first bar,
        // and 0xFF23 is the first entry of the futures page's.
        EXPECT_EQ(page->Bar(0)->CurrentIndex(), isStock ? 2u : 0u);
        if (isStock) {
            EXPECT_EQ(step([&] { page->SetBlock(0xFF1E, 14, 2); }), (std::vector<Post>{setpar(0xFF1E, 14, 2)}));
            EXPECT_EQ(page->BarGroup().CurrentBar(), page->Bar(4));
            EXPECT_FALSE(page->Bar(0)->Selected());
        }
    }
}

// A newly chosen column starts at order 1, and choosing it again switches between 1 and 2 without
// going back to 0. Column 0 follows the same rule, so after column 6 it is posted with order 1.
TEST_F(Pages, SortOrderCycle)
{
    for (bool isStock : {true, false}) {
        SCOPED_TRACE(isStock);
        DVBlockQuoteBase* page = make(isStock);
        const int k = isStock ? 6 : 0xFF23;
        page->SetSecurityList(window(20));
        EXPECT_EQ(step([&] { page->SortTypeChanged_SLOT(6); }), (std::vector<Post>{setpar(k, 6, 1)}));
        EXPECT_EQ(page->ListView()->ShownRows(), 0) << "the list empties until the next window";
        EXPECT_EQ(step([&] { page->SortTypeChanged_SLOT(6); }), (std::vector<Post>{setpar(k, 6, 2)}));
        EXPECT_EQ(step([&] { page->SortTypeChanged_SLOT(6); }), (std::vector<Post>{setpar(k, 6, 1)}));
        EXPECT_EQ(step([&] { page->SortTypeChanged_SLOT(0); }), (std::vector<Post>{setpar(k, 0, 1)}));
    }
}

TEST_F(Pages, TitleClicksReachTheBlockEngine)
{
    DVBlockQuoteBase* page = make(true);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    const int y = 5;
    // The widths of the four columns to the left add up to 239, and 10 more puts the click at x =
    // 249, inside the next column. The click at x = 10 falls in the first column, which is 36
    // wide.
    const int curPrice = 36 + 55 + 77 + 71 + 10;
    EXPECT_EQ(step([&] { QTest::mouseClick(page->ListView(), Qt::LeftButton, {}, QPoint(curPrice, y)); }),
              (std::vector<Post>{setpar(6, 6, 1)}));
    EXPECT_EQ(step([&] { QTest::mouseClick(page->ListView(), Qt::LeftButton, {}, QPoint(10, y)); }),
              (std::vector<Post>{})) << "SerNum sorts nothing";
}

// The first row starts at 0, where paging back posts nothing and keeps the list. From 5, going
// back 13 stops at 0 and is still posted; then 26 and 13 forward add up to 39.
TEST_F(Pages, PagesMoveTheFirstRow)
{
    for (bool isStock : {true, false}) {
        SCOPED_TRACE(isStock);
        DVBlockQuoteBase* page = make(isStock);
        const int k = isStock ? 6 : 0xFF23;
        page->SetSecurityList(window(64));
        EXPECT_EQ(step([&] { page->PageMinus_SLOT(13); }), (std::vector<Post>{}));
        // The page is never shown in this test, so a list that has no room for rows yet is
        // accepted as well.
        EXPECT_EQ(page->ListView()->ShownRows() > 0 || page->ListView()->RowsPerPage() == 0, true);
        EXPECT_EQ(page->LastList().size(), 64u) << "the list keeps its rows";
        EXPECT_EQ(step([&] { page->PagePlus_SLOT(5); }), (std::vector<Post>{setpar(k, 0, 0, 5)}));
        EXPECT_EQ(step([&] { page->PageMinus_SLOT(13); }), (std::vector<Post>{setpar(k, 0, 0, 0)}));
        step([&] { page->PagePlus_SLOT(26); });
        EXPECT_EQ(step([&] { page->PagePlus_SLOT(13); }), (std::vector<Post>{setpar(k, 0, 0, 39)}));
        page->SetSecurityList(window(10, 39));
        // Serial numbers count from 1 over the whole block, not over the window: row 0 at first
        // row 39 shows 39 + 0 + 1 = 40, and row 9 shows 49.
        EXPECT_EQ(page->ListView()->Row(0)->Serial(), 40);
        EXPECT_EQ(page->ListView()->Row(9)->Serial(), 49);
        // The 16-bit first row wraps as the block engine reads it.
        step([&] { page->PagePlus_SLOT(65535); });
        BlockPar par;
        page->GetBlockPar(par);
        // 39 + 65535 = 65574, and less 65536 that leaves 38.
        EXPECT_EQ(par.firstRow, 38);
    }
}

TEST_F(Pages, BarChoices)
{
    DVBlockQuoteBase* page = make(true);
    // Bar 6 holds the user's blocks, newest name first.
    QStringList names;
    for (const BlockEntry& e : page->Bar(5)->Blocks()) {
        EXPECT_EQ(e.id, 0xFF20);
        names << e.name;
    }
    std::list<std::wstring> holderNames;
    blocks.GetBlockNames(0, holderNames);
    // The holder lists its names in the opposite order to the bar, so the expected list is built
    // from its end.
    QStringList reversed;
    for (auto it = holderNames.rbegin(); it != holderNames.rend(); ++it)
        reversed << QString::fromStdWString(*it);
    EXPECT_EQ(names, reversed);
    ASSERT_GE(names.size(), 2);

    page->SetSecurityList(window(20));
    EXPECT_EQ(step([&] { page->Bar(0)->SetCurrent(true, 2); }), (std::vector<Post>{})) << "the shown block again";
    EXPECT_EQ(step([&] { page->Bar(5)->SetCurrent(true, 1); }),
              (std::vector<Post>{setpar(0xFF20, 0, 0, 0, names.at(1).toStdWString())}));
    EXPECT_EQ(page->ListView()->ShownRows(), 0);
    EXPECT_EQ(step([&] { page->Bar(5)->SetCurrent(true, 0); }),
              (std::vector<Post>{setpar(0xFF20, 0, 0, 0, names.at(0).toStdWString())}));
    EXPECT_FALSE(page->Bar(0)->Selected());
    // Every choice carries the bar's text as the block name.
    EXPECT_EQ(step([&] { page->Bar(1)->SetCurrent(true, 1); }), (std::vector<Post>{setpar(3, 0, 0, 0, L"SZB")}));

    DVBlockQuoteBase* f = make(false);
    // Counts up to the entry's index. If the name were not there, the count would end at the size
    // of the list, which the ASSERT_LT below catches before the index is used.
    unsigned metal = 0;
    for (const BlockEntry& e : f->Bar(5)->Blocks()) {
        if (e.name == QStringLiteral("金属"))
            break;
        ++metal;
    }
    ASSERT_LT(metal, f->Bar(5)->Blocks().size());
    EXPECT_EQ(step([&] { f->Bar(5)->SetCurrent(true, metal); }),
              (std::vector<Post>{setpar(0xFF3A, 0, 0, 0, L"金属")}));

    // The user's blocks change: bar 6 is rebuilt.
    ASSERT_EQ(blocks.AddSecurity(0, L"新块", fixture.StockIds().front()), BlockResult::Ok);
    page->ReloadSelfDefBlocks();
    EXPECT_EQ(page->Bar(5)->Blocks().size(), static_cast<std::size_t>(names.size() + 1));
    EXPECT_EQ(page->Bar(5)->CurrentIndex(), 0u);
}

TEST_F(Pages, ColumnsScrollAndLayout)
{
    DVBlockQuoteBase* s = make(true);
    DVBlockQuoteBase* f = make(false);
    EXPECT_EQ(s->Columns().size(), 25u);
    EXPECT_EQ(f->Columns().size(), 19u);
    EXPECT_EQ(s->ScrollBar()->minimum(), 0);
    // The maximum is the number of columns less 3: 25 gives 22 for stocks and 19 gives 16 for
    // futures.
    EXPECT_EQ(s->ScrollBar()->maximum(), 22);
    EXPECT_EQ(f->ScrollBar()->maximum(), 16);
    s->ScrollBar()->setValue(21);
    EXPECT_EQ(s->ListView()->Header()->ColumnOffset(), 21);
    s->ScrollBar()->setValue(22);
    EXPECT_EQ(s->ListView()->Header()->ColumnOffset(), 21) << "the top of the range changes nothing";

    s->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
    for (int k = 0; k < 6; ++k) {
        // Six bars of 100 px fill the bottom strip up to x = 600 and the scroll bar takes the last
        // 100. The strip is 17 px high, so it starts at 420 - 17 = 403, which is also the height
        // left to the list.
        EXPECT_EQ(s->Bar(k)->Rect(), QRectF(k * 100, 403, 100, 17)) << k;
    }
    EXPECT_EQ(s->ScrollBar()->geometry(), QRect(600, 403, 100, 17));
    s->repaint();
    EXPECT_EQ(s->ListView()->geometry(), QRect(0, 0, 700, 403));
}

TEST_F(Pages, WindowsWithBadEntries)
{
    DVBlockQuoteBase* page = make(true);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    struct Case
    {
        const char* name;
        std::list<SecurityID_t> ids;
        int shownSecurities;
    };
    std::list<SecurityID_t> many;
    // Cycles through the first 64 ids, so 150 entries contain repeats. The expected 100 shows that
    // repeats are not merged and that the surplus is cut off.
    for (int i = 0; i < 150; ++i)
        many.push_back(window(1, i % 64).front());
    const std::vector<Case> cases = {
        {"none", {}, 0},
        {"unknown codes", {SecurityID_t(SH, "999998"), SecurityID_t(SZ, "abc")}, 0},
        {"market 0 and 99", {SecurityID_t(0, "600000"), SecurityID_t(99, "600000")}, 0},
        {"mixed", {SecurityID_t(0, ""), fixture.StockIds().front(), SecurityID_t(SH, "1")}, 1},
        {"over 100", many, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page->SetSecurityList(c.ids);
        // The list is stretched to 2520 px, far above the 403 px of the normal layout, so that its
        // height does not hold the count below 100.
        page->ListView()->resize(700, 21 * 120);
        int shown = 0;
        // Counts the rows that carry a security. One page serves all the cases, so a row left over
        // from the case before would show up here as well.
        for (int i = 0; i < ViewConstants::MAX_LIST_ROWS; ++i)
            shown += page->ListView()->Row(i)->Security() != nullptr;
        EXPECT_EQ(shown, c.shownSecurities);
        page->grab();  // paints without fault
    }
}

} // namespace

} // namespace DVBlockQuotePages_test
