// The K detail and trade detail pages: their cells from one bar or tick, the
// paging by keys and scroll bar as tables, the posts of F1, F5 and F10, keys
// without a security or while hidden, pages too low for a row, and random
// keys, scroll values and resizes.

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>

#include "DVKDetail.h"
#include "DVSecurity.h"
#include "DVTDPPage.h"
#include "DetailFixtures.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RecordingLoop.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace DetailPages_test {

using namespace DetailFixtures;

namespace {

// The expected pens are spelled out here, not read from the pages, so a changed colour shows as a
// failure. Of the two yellows, YELLOW is the K detail's volume column and VOLUME the trade
// detail's.
const QColor RED(255, 60, 60);
const QColor GREEN(0, 200, 0);
const QColor GREY(230, 230, 230);
const QColor YELLOW(255, 255, 0);
const QColor VOLUME(200, 200, 0);

// Records the keys that reach it, as the top page would.
class KeyParent final : public QWidget
{
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

// Each test gets a started loop, one stock and one futures security from the pool, and pages made
// on demand by makeK() and makeT(). In a test that makes both pages, `parent` no longer stands for
// the earlier one.
class DetailPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loop.Start());
        loop.KeepPayload<SecurityID_t>(DVGUIMLOOP_SET_SHOWPAGE);
        loop.KeepPayload<SecurityID_t>(FILLER_TDP);
        loop.KeepPayload<SecurityID_t>(FUR_FILLER_TDP);
        stockId = fixture.StockIds().front();
        futuresId = fixture.FuturesIds().front();
        stock = fixture.Pool().GetSecurity(stockId);
        futures = fixture.Pool().GetSecurity(futuresId);
        ASSERT_TRUE(stock && futures);
    }
    void TearDown() override
    {
        // A page is both a Qt child of its KeyParent and owned by a unique_ptr. Deleted first, it
        // leaves the parent's child list; the other way round the parent would delete it and the
        // unique_ptr would delete it again. The pool is counted last, when the pages are gone and
        // the loop has stopped.
        kdetail.reset();
        tdp.reset();
        kParent.reset();
        tParent.reset();
        loop.Stop();
        EXPECT_EQ(PayloadPool<SecurityID_t>().InUse(), 0u) << "every payload back in its pool";
    }
    // A K detail page whose table has `rows` rows.
    DVKDetail& makeK(int rows)
    {
        kdetail.reset();
        kParent = std::make_unique<KeyParent>();
        parent = kParent.get();
        kdetail = std::make_unique<DVKDetail>(&loop, parent);
        // The fixed 47 pixels and 15 per row match RowsForHeight(): 20 rows need 47 + 300 = 347.
        // No layout joins the two widgets, so both are resized by hand.
        parent->resize(900, 47 + 15 * rows);
        kdetail->resize(900, 47 + 15 * rows);
        parent->show();
        kdetail->show();
        // ASSERT_TRUE needs a function that returns void, hence EXPECT_TRUE. The returned
        // reference is good until the next makeK(), which deletes the page.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(parent));
        return *kdetail;
    }
    // A trade detail page of one column group and `rows` rows.
    DVTDPPage& makeT(int rows, int tableWidth = 400)
    {
        tdp.reset();
        tParent = std::make_unique<KeyParent>();
        parent = tParent.get();
        tdp = std::make_unique<DVTDPPage>(&loop, parent);
        // The scroll bar takes its width from the page, so it is added on top of tableWidth. The
        // default of 400 lies below 521, where a second column group starts.
        const int bar = tdp->ScrollBar()->sizeHint().width();
        parent->resize(tableWidth + bar, 47 + 15 * rows);
        tdp->resize(tableWidth + bar, 47 + 15 * rows);
        parent->show();
        tdp->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(parent));
        return *tdp;
    }
    void keys(QWidget& page, const std::vector<Qt::Key>& sequence)
    {
        for (Qt::Key key : sequence) {
            QTest::keyClick(&page, key);
            // repaint() paints at once, where update() would only queue it, so each key finds the
            // state left by a finished paint. An empty sequence neither presses nor paints.
            page.repaint();
        }
    }

    RecordingLoop loop;
    ViewFixturePool fixture;
    SecurityID_t stockId, futuresId;
    DVSecurity* stock = nullptr;
    DVSecurity* futures = nullptr;
    std::unique_ptr<KeyParent> kParent, tParent;
    KeyParent* parent = nullptr;  // of the page made last
    std::unique_ptr<DVKDetail> kdetail;
    std::unique_ptr<DVTDPPage> tdp;
};

TEST(KDetailCells, TextsAndColoursOfOneBar)
{
    DayData_t older;
    // The previous close of 10 is the base for the colours and percentages below: a close of 10.3
    // gives 0.3 / 10 = 3.00, and the range from 9.8 to 10.5 gives 0.7 / 10 = 7.00.
    older.close = 10;
    DayData_t bar;
    bar.date = 20240108;  // a Monday
    // Three days before date, so a cell shows which of the two fields it came from: kind 21 prints
    // this Friday as (5), kind 1 the Monday as (1).
    bar.tradeDate = 20240105;
    bar.open = 10;
    bar.high = 10.5;
    bar.low = 9.8;
    bar.close = 10.3;
    bar.volume = 123456789;
    bar.amount = 12345;
    bar.refPrice = 10.1;
    const QString wan = DVKDetail::tr("Wan");
    const QString yi = DVKDetail::tr("Yi");
    // Each case checks one column. With hasOlder false the call passes a null older bar and
    // `older` goes unused; circulating -1 is the value for a security with no base record.
    struct Case
    {
        const char* name;
        DayData_t bar;
        bool hasOlder;
        DayData_t older;
        int kind;
        double circulating;
        int column;
        QString text;
        QColor colour;
    };
    DayData_t small = bar;
    small.volume = 9999;
    DayData_t down = bar;
    down.close = 9.9;
    DayData_t flat = bar;
    flat.close = 10;
    DayData_t noSettle = bar;
    noSettle.refPrice = 0;
    DayData_t farSettle = bar;
    // Twice the high is 21, so 21.5 is just over the limit and is not shown as a price.
    farSettle.refPrice = 21.5;
    DayData_t dateZero = bar;
    dateZero.date = 0;
    DayData_t badDate = bar;
    badDate.date = 20231301;
    // No percentage can be formed on a previous close of 0, so the text is "--". The uprate still
    // takes the close's pen, and 10.3 above 0 is red; the amplitude stays grey.
    DayData_t zeroOlder;
    // Large numbers are shown with one decimal of a unit: 123456789 / 100000000 is 1.2 yi and
    // 12345 / 10000 is 1.2 wan, while 9999 stays whole. The change rate here comes to 9999 / 1000
    // = 9.999, printed as 10.00. The kind sets the decimals of prices: two for 1 and 21, three for
    // 7 and 16, four for 23.
    const Case cases[] = {
        {"date with weekday", bar, true, older, 1, -1, 0, QStringLiteral("20240108(1)"), GREY},
        {"futures date is the trading date", bar, true, older, 21, -1, 0, QStringLiteral("20240105(5)"), GREY},
        {"date 0", dateZero, true, older, 1, -1, 0, QStringLiteral("--"), GREY},
        {"month 13", badDate, true, older, 1, -1, 0, QStringLiteral("--"), GREY},
        {"open at the previous close", bar, true, older, 1, -1, 1, QStringLiteral("10.00"), GREY},
        {"high above it", bar, true, older, 1, -1, 2, QStringLiteral("10.50"), RED},
        {"low below it", bar, true, older, 1, -1, 3, QStringLiteral("9.80"), GREEN},
        {"close up", bar, true, older, 1, -1, 4, QStringLiteral("10.30"), RED},
        {"updown in the close's pen", down, true, older, 1, -1, 5, QStringLiteral("-0.10"), GREEN},
        {"uprate", bar, true, older, 1, -1, 6, QStringLiteral("3.00"), RED},
        {"flat uprate", flat, true, older, 1, -1, 6, QStringLiteral("0.00"), GREY},
        {"amplitude", bar, true, older, 1, -1, 7, QStringLiteral("7.00"), GREY},
        {"volume in yi", bar, true, older, 1, -1, 8, QStringLiteral("1.2") + yi, YELLOW},
        {"amount in wan", bar, true, older, 1, -1, 9, QStringLiteral("1.2") + wan, GREY},
        {"small volume whole", small, true, older, 1, -1, 8, QStringLiteral("9999"), YELLOW},
        {"no base record", bar, true, older, 1, -1, 10, QStringLiteral("--"), GREY},
        {"change rate", small, true, older, 1, 1000, 10, QStringLiteral("10.00"), GREY},
        {"settlement price", bar, true, older, 21, -1, 10, QStringLiteral("10.10"), GREY},
        {"settlement 0", noSettle, true, older, 21, -1, 10, QStringLiteral("--"), GREY},
        {"settlement beyond twice the high", farSettle, true, older, 21, -1, 10, QStringLiteral("--"), GREY},
        {"oldest bar: grey prices", bar, false, older, 1, -1, 2, QStringLiteral("10.50"), GREY},
        {"oldest bar: no updown", bar, false, older, 1, -1, 5, QStringLiteral("--"), GREY},
        {"oldest bar: no uprate", bar, false, older, 1, -1, 6, QStringLiteral("--"), GREY},
        {"oldest bar: no amplitude", bar, false, older, 1, -1, 7, QStringLiteral("--"), GREY},
        {"previous close 0: no uprate", bar, true, zeroOlder, 1, -1, 6, QStringLiteral("--"), RED},
        {"previous close 0: no amplitude", bar, true, zeroOlder, 1, -1, 7, QStringLiteral("--"), GREY},
        {"warrant: three decimals", bar, true, older, 7, -1, 4, QStringLiteral("10.300"), RED},
        {"fund: three decimals", bar, true, older, 16, -1, 4, QStringLiteral("10.300"), RED},
        {"money exchange: four decimals", bar, true, older, 23, -1, 4, QStringLiteral("10.3000"), RED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DVKDetail::Row row = DVKDetail::RowCells(c.bar, c.hasOlder ? &c.older : nullptr, c.kind, c.circulating);
        EXPECT_EQ(row[static_cast<std::size_t>(c.column)].text, c.text);
        EXPECT_EQ(row[static_cast<std::size_t>(c.column)].colour, c.colour);
    }
}

TEST(TDPCells, TextsAndColoursOfOneTick)
{
    const QString wan = DVTDPPage::tr("Wan");
    const QString yi = DVTDPPage::tr("Yi");
    auto tick = [](double price, int volume, uint16_t time) {
        TDPData_t t;
        t.price = price;
        t.volume = volume;
        t.time = time;
        return t;
    };
    struct Case
    {
        const char* name;
        TDPData_t tick;
        double reference;
        int kind;
        DVTDPPage::Row expected;
    };
    using C = DetailCells::Cell;
    // Times are minutes after midnight: 781 = 13 * 60 + 1 gives 13:01. The change is price minus
    // reference, so 7.1234 - 7.2 = -0.0766, and both cells share a pen. Unlike the K detail, a
    // quantity in a unit has no decimals: 12345 is 1 wan, and exactly 10000 is still written
    // whole.
    const Case cases[] = {
        {"at the reference: grey, change 0.00", tick(10, 500, 570), 10, 1,
         {C{QStringLiteral("09:30"), GREY}, C{QStringLiteral("10.00"), GREY}, C{QStringLiteral("0.00"), GREY},
          C{QStringLiteral("500"), VOLUME}}},
        {"above: red", tick(10.5, 12345, 781), 10, 1,
         {C{QStringLiteral("13:01"), GREY}, C{QStringLiteral("10.50"), RED}, C{QStringLiteral("0.50"), RED},
          C{QStringLiteral("1") + wan, VOLUME}}},
        {"below: green, 10,000 whole", tick(9.5, 10000, 600), 10, 1,
         {C{QStringLiteral("10:00"), GREY}, C{QStringLiteral("9.50"), GREEN}, C{QStringLiteral("-0.50"), GREEN},
          C{QStringLiteral("10000"), VOLUME}}},
        {"no real-time record: every positive price red", tick(1, 200000000, 0), 0, 1,
         {C{QStringLiteral("00:00"), GREY}, C{QStringLiteral("1.00"), RED}, C{QStringLiteral("1.00"), RED},
          C{QStringLiteral("2") + yi, VOLUME}}},
        {"warrant: three decimals", tick(1.234, 1, 570), 1.2, 7,
         {C{QStringLiteral("09:30"), GREY}, C{QStringLiteral("1.234"), RED}, C{QStringLiteral("0.034"), RED},
          C{QStringLiteral("1"), VOLUME}}},
        {"money exchange: four decimals", tick(7.1234, 1, 570), 7.2, 23,
         {C{QStringLiteral("09:30"), GREY}, C{QStringLiteral("7.1234"), GREEN}, C{QStringLiteral("-0.0766"), GREEN},
          C{QStringLiteral("1"), VOLUME}}},
        {"negative quantity is no number", tick(10, -5, 570), 10, 1,
         {C{QStringLiteral("09:30"), GREY}, C{QStringLiteral("10.00"), GREY}, C{QStringLiteral("0.00"), GREY},
          C{QStringLiteral("--"), VOLUME}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DVTDPPage::Row row = DVTDPPage::RowCells(c.tick, c.reference, c.kind);
        for (std::size_t i = 0; i < row.size(); ++i) {
            EXPECT_EQ(row[i].text, c.expected[i].text) << "cell " << i;
            EXPECT_EQ(row[i].colour, c.expected[i].colour) << "cell " << i;
        }
    }
}

TEST(DetailLayout, ColumnGroupsAndRows)
{
    // The table fits (width - 1) / 260 in whole numbers, held between 1 and 19: 520 gives 519 /
    // 260 = 1, 521 gives 2, 1041 gives 4, and 100000 stops at 19.
    const std::pair<double, int> groups[] = {{0, 1},   {100, 1},  {520, 1},    {521, 2},   {790, 3},
                                             {1040, 3}, {1041, 4}, {4940, 18}, {4941, 19}, {100000, 19}};
    for (const auto& [width, n] : groups)
        EXPECT_EQ(DetailCells::TickGroupsForWidth(width), n) << "width " << width;
    // These fit (height - 47) / 15, held at 0 from below: 61 leaves 14 pixels and no row, 62
    // leaves 15 and one row, 347 leaves 300 and twenty.
    const std::pair<int, int> rows[] = {{-5, 0}, {0, 0}, {46, 0}, {61, 0}, {62, 1}, {76, 1}, {77, 2}, {347, 20}};
    for (const auto& [height, r] : rows)
        EXPECT_EQ(DetailCells::RowsForHeight(height), r) << "height " << height;
}

// (keys) -> (top row's bar, bottom row's bar, scroll value); bars count from
// 0 = newest.
TEST_F(DetailPages, KDetailKeysAndScroll)
{
    // 310 bars at 20 rows make 15 full pages and a rest of 10. Top() counts the bars from the
    // newest up to the top row: 20 is the newest page, 310 the oldest.
    stock->AddKData(Bars(310), DVSecurity::PERIOD_DAY, true);
    struct Case
    {
        const char* name;
        std::vector<Qt::Key> keys;
        int scrollTo;  // -1: none
        int top, value;
    };
    // A scroll value v puts the top at 20 * (16 - v), held to 310: 14 gives 40, 1 gives 300, and 0
    // gives 320 and so 310. After Home the steps of 20 start from 310 and miss these stops; a top
    // of 290, between 300 (value 1) and 280 (value 2), reports 2, and 270 reports 3.
    const Case cases[] = {
        {"opens at the newest bars", {}, -1, 20, 15},
        {"Home: the oldest", {Qt::Key_Home}, -1, 310, 0},
        {"Home, End: the newest again", {Qt::Key_Home, Qt::Key_End}, -1, 20, 15},
        {"Up", {Qt::Key_Up}, -1, 40, 14},
        {"Page Up twice", {Qt::Key_PageUp, Qt::Key_PageUp}, -1, 60, 13},
        {"Down at the newest changes nothing", {Qt::Key_Down}, -1, 20, 15},
        {"Up at the oldest changes nothing", {Qt::Key_Home, Qt::Key_Up}, -1, 310, 0},
        {"Down from the oldest shows the next twenty", {Qt::Key_Home, Qt::Key_Down}, -1, 290, 2},
        {"Page Down from the oldest, twice", {Qt::Key_Home, Qt::Key_PageDown, Qt::Key_PageDown}, -1, 270, 3},
        {"scroll to 0: the oldest", {}, 0, 310, 0},
        {"scroll to 15: the newest", {Qt::Key_Home}, 15, 20, 15},
        {"scroll to 14", {}, 14, 40, 14},
        {"scroll to 1", {}, 1, 300, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DVKDetail& page = makeK(20);
        page.SetSecurity(stock);
        page.repaint();
        keys(page, c.keys);
        if (c.scrollTo >= 0) {
            // QScrollBar emits valueChanged only on a real change. The page opens at 15, so the
            // case that scrolls to 15 has to press Home first, or the call would signal nothing.
            page.ScrollBar()->setValue(c.scrollTo);
            page.repaint();
        }
        EXPECT_EQ(page.RowsPerPage(), 20);
        EXPECT_EQ(page.FullPages(), 15);
        EXPECT_EQ(page.Rest(), 10);
        EXPECT_EQ(page.Top(), c.top);
        EXPECT_EQ(page.ScrollBar()->value(), c.value);
        EXPECT_EQ(page.ScrollBar()->maximum(), 15);
    }
}

TEST_F(DetailPages, KDetailFewBarsAndChangeOfSecurity)
{
    stock->AddKData(Bars(7), DVSecurity::PERIOD_DAY, true);
    DVKDetail& page = makeK(20);
    page.SetSecurity(stock);
    page.repaint();
    EXPECT_EQ(page.Top(), 7) << "fewer bars than a page: all of them";
    // 7 / 20 is 0 full pages, so the scroll bar's range is empty and the paging keys have nowhere
    // to go.
    EXPECT_EQ(page.ScrollBar()->maximum(), 0);
    keys(page, {Qt::Key_Up, Qt::Key_Home, Qt::Key_Down});
    EXPECT_EQ(page.Top(), 7);

    futures->AddKData(Bars(100), DVSecurity::PERIOD_DAY, true);
    keys(page, {});
    // The old Top() of 7 must not survive the change: 100 bars fill the 20 rows, and the page
    // starts over at 20.
    page.SetSecurity(futures);
    page.repaint();
    EXPECT_EQ(page.Top(), 20) << "a new security opens at its newest bars";
}

// (ticks, keys, scroll) -> (first tick shown, ticks shown, scroll value, follow)
TEST_F(DetailPages, TradeDetailKeysAndScroll)
{
    struct Case
    {
        const char* name;
        int ticks;
        std::vector<Qt::Key> keys;
        int scrollTo;
        int first, shown, value;
        bool follow;
    };
    // With 50 rows the pages start at ticks 0, 50 and 100, and the scroll value while following is
    // ticks / 50. For 120 ticks page 2 holds the last 20. For 100 the value is 2 as well, but
    // there is no tick 100, so ticks 50 to 99 are shown, and Page Up moves the value to 1 without
    // changing them. 30 ticks are a single page, which these keys cannot leave, so follow stays
    // true.
    const Case cases[] = {
        {"120 ticks: the last 20", 120, {}, -1, 100, 20, 2, true},
        {"Page Up: 50-99", 120, {Qt::Key_PageUp}, -1, 50, 50, 1, false},
        {"Page Up twice: 0-49", 120, {Qt::Key_PageUp, Qt::Key_PageUp}, -1, 0, 50, 0, false},
        {"Up three times stays at 0", 120, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}, -1, 0, 50, 0, false},
        {"Up, Down: following again", 120, {Qt::Key_Up, Qt::Key_Down}, -1, 100, 20, 2, true},
        {"Home: the oldest", 120, {Qt::Key_Home}, -1, 0, 50, 0, false},
        {"Home, End: following", 120, {Qt::Key_Home, Qt::Key_End}, -1, 100, 20, 2, true},
        {"Home, Down", 120, {Qt::Key_Home, Qt::Key_Down}, -1, 50, 50, 1, false},
        {"Down while following changes nothing", 120, {Qt::Key_PageDown}, -1, 100, 20, 2, true},
        {"scroll to 1", 120, {}, 1, 50, 50, 1, false},
        {"scroll to the last page: following", 120, {Qt::Key_Home}, 2, 100, 20, 2, true},
        {"exactly two pages: the second", 100, {}, -1, 50, 50, 2, true},
        {"two pages, Page Up: the same ticks", 100, {Qt::Key_PageUp}, -1, 50, 50, 1, false},
        {"two pages, Page Up twice: the first", 100, {Qt::Key_PageUp, Qt::Key_PageUp}, -1, 0, 50, 0, false},
        {"less than a page", 30, {}, -1, 0, 30, 0, true},
        {"less than a page, Up", 30, {Qt::Key_Up}, -1, 0, 30, 0, true},
        {"less than a page, Home", 30, {Qt::Key_Home}, -1, 0, 30, 0, true},
        {"less than a page, Down", 30, {Qt::Key_Down}, -1, 0, 30, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stock->SetTDPData(Ticks(c.ticks));
        DVTDPPage& page = makeT(50);
        page.SetSecurity(stock);
        page.repaint();
        keys(page, c.keys);
        if (c.scrollTo >= 0) {
            page.ScrollBar()->setValue(c.scrollTo);
            page.repaint();
        }
        EXPECT_EQ(page.ColumnGroups(), 1);
        EXPECT_EQ(page.RowsPerGroup(), 50);
        EXPECT_EQ(page.FirstShown(), c.first);
        EXPECT_EQ(page.ShownCount(), c.shown);
        EXPECT_EQ(page.ScrollBar()->value(), c.value);
        EXPECT_EQ(page.Follow(), c.follow);
    }
}

TEST_F(DetailPages, TradeDetailStartBeyondANewListFollows)
{
    stock->SetTDPData(Ticks(120));
    futures->SetTDPData(Ticks(20));
    DVTDPPage& page = makeT(50);
    page.SetSecurity(stock);
    page.repaint();
    // Page Up ends following and fixes the start at 50; without it the page would still be
    // following and the test would show nothing. The new list has no tick 50, so the page returns
    // to following and shows its 20 ticks from 0.
    keys(page, {Qt::Key_PageUp});
    ASSERT_EQ(page.Start(), 50);
    page.SetSecurity(futures);
    page.repaint();
    EXPECT_TRUE(page.Follow()) << "start 50 is beyond the 20 ticks of the new security";
    EXPECT_EQ(page.FirstShown(), 0);
    EXPECT_EQ(page.ShownCount(), 20);
}

// (page, security, key) -> posts; keys with no security and hidden pages.
TEST_F(DetailPages, PostsOfKeysAndSecurities)
{
    struct Case
    {
        const char* name;
        bool tradeDetail;
        bool futuresSide;
        Qt::Key key;
        std::vector<std::pair<int, int>> posts;
    };
    // The value posted is the page to show: 1 time-share, 2 K-line, 3 F10. F1 and F5 lead to a
    // different page from each detail page, F10 to the same one. Empty posts mark a key that the
    // page leaves to its parent.
    const Case cases[] = {
        {"K detail F1: K-line page", false, false, Qt::Key_F1, {{DVGUIMLOOP_SET_SHOWPAGE, 2}}},
        {"K detail F5: K-line page", false, false, Qt::Key_F5, {{DVGUIMLOOP_SET_SHOWPAGE, 2}}},
        {"K detail F10: F10 page", false, true, Qt::Key_F10, {{DVGUIMLOOP_SET_SHOWPAGE, 3}}},
        {"K detail other key", false, false, Qt::Key_A, {}},
        {"trade detail F1: time-share page", true, false, Qt::Key_F1, {{DVGUIMLOOP_SET_SHOWPAGE, 1}}},
        {"trade detail F5: time-share page", true, true, Qt::Key_F5, {{DVGUIMLOOP_SET_SHOWPAGE, 1}}},
        {"trade detail F10: F10 page", true, false, Qt::Key_F10, {{DVGUIMLOOP_SET_SHOWPAGE, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DVSecurity* security = c.futuresSide ? futures : stock;
        QWidget* page = nullptr;
        if (c.tradeDetail) {
            DVTDPPage& t = makeT(10);
            // Posts() returns after a marker sent behind the action has arrived, so the tick
            // request belongs to this step and cannot leak into the key's step below.
            const auto setPosts = Posts(loop, [&] { t.SetSecurity(security); });
            // A futures security asks with its own code and the value 1, a stock with the value 0.
            const std::vector<std::pair<int, int>> expected = {
                c.futuresSide ? std::make_pair(int(FUR_FILLER_TDP), 1) : std::make_pair(int(FILLER_TDP), 0)};
            EXPECT_EQ(setPosts, expected) << "one tick request per security";
            page = &t;
        } else {
            DVKDetail& k = makeK(10);
            EXPECT_TRUE(Posts(loop, [&] { k.SetSecurity(security); }).empty()) << "the K detail asks for nothing";
            page = &k;
        }
        page->repaint();
        EXPECT_EQ(Posts(loop, [&] { QTest::keyClick(page, c.key); }), c.posts);
        for (const RecordedMessage& m : loop.Of(DVGUIMLOOP_SET_SHOWPAGE))
            EXPECT_EQ(PayloadOf<SecurityID_t>(m), security->GetSecurityID());
        // makeK() and makeT() create a new KeyParent, so its list holds at most the key of this
        // case.
        const bool passedOn = !parent->keys.empty();
        EXPECT_EQ(passedOn, c.posts.empty()) << "only keys the page does not take reach the parent";
    }
}

TEST_F(DetailPages, KeysWithoutSecurityOrHidden)
{
    for (bool tradeDetail : {false, true}) {
        SCOPED_TRACE(tradeDetail ? "trade detail" : "K detail");
        QWidget* page = tradeDetail ? static_cast<QWidget*>(&makeT(10)) : static_cast<QWidget*>(&makeK(10));
        for (Qt::Key key : {Qt::Key_F1, Qt::Key_F10, Qt::Key_Home, Qt::Key_Escape, Qt::Key_A}) {
            EXPECT_TRUE(Posts(loop, [&] { QTest::keyClick(page, key); }).empty());
        }
        EXPECT_TRUE(parent->keys.empty()) << "no security: nothing, and not passed on";

        // The result is not needed. Posts() is used to wait until the request made by
        // SetSecurity() has reached the loop, so that it cannot turn up in the hidden page's step,
        // which has to be empty.
        Posts(loop, [&] {
            if (tradeDetail)
                tdp->SetSecurity(stock);
            else
                kdetail->SetSecurity(stock);
        });
        page->hide();
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        parent->keys.clear();
        // The event goes straight to the hidden page. QApplication offers a key event that a
        // widget ignores to its parent widget, where KeyParent records it.
        EXPECT_TRUE(Posts(loop, [&] { QCoreApplication::sendEvent(page, &f1); }).empty());
        EXPECT_EQ(parent->keys, std::vector<int>{Qt::Key_F1}) << "a hidden page leaves every key to its parent";
    }
}

TEST_F(DetailPages, EscapeEmitsTheSignal)
{
    DVKDetail& k = makeK(10);
    k.SetSecurity(stock);
    int kEscapes = 0;
    // The top page's slot may hand the page another security: no lock held.
    QObject::connect(&k, &DVKDetail::Escape_SIGNAL, [&] {
        ++kEscapes;
        k.SetSecurity(futures);
    });
    QTest::keyClick(&k, Qt::Key_Escape);
    EXPECT_EQ(kEscapes, 1);
    EXPECT_EQ(k.Security(), futures);
    // makeT() replaces the trade detail's widgets only, so k stays valid beside t.
    DVTDPPage& t = makeT(10);
    t.SetSecurity(stock);
    int tEscapes = 0;
    QObject::connect(&t, &DVTDPPage::Escape_SIGNAL, [&] {
        ++tEscapes;
        t.SetSecurity(futures);
    });
    QTest::keyClick(&t, Qt::Key_Escape);
    EXPECT_EQ(tEscapes, 1);
}

TEST_F(DetailPages, PagesTooLowForARowShowTheTitleOnly)
{
    stock->AddKData(Bars(50), DVSecurity::PERIOD_DAY, true);
    stock->SetTDPData(Ticks(50));
    DVKDetail& k = makeK(10);
    k.SetSecurity(stock);
    DVTDPPage& t = makeT(10);
    t.SetSecurity(stock);
    for (int h = 1; h <= 61; ++h) {  // a widget 0 high is never painted
        SCOPED_TRACE(h);
        for (QWidget* page : {static_cast<QWidget*>(&k), static_cast<QWidget*>(&t)}) {
            page->resize(700, h);
            page->repaint();
            // The paging keys run with 0 rows per page, so the page arithmetic has to cope with a
            // row count of 0 and not divide by it.
            keys(*page, {Qt::Key_Up, Qt::Key_Home, Qt::Key_Down, Qt::Key_End});
            const QImage image = page->grab().toImage();
            if (h > 28) {
                EXPECT_FALSE(WidgetTestSupport::HasPixel(image, QRect(0, 27, 500, 1), RED)) << "no grid";
            }
        }
        EXPECT_EQ(k.RowsPerPage(), 0);
        EXPECT_EQ(k.ScrollBar()->maximum(), 0);
        EXPECT_EQ(t.RowsPerGroup(), 0);
        EXPECT_EQ(t.ShownCount(), 0);
        EXPECT_EQ(t.ScrollBar()->maximum(), 0);
    }
    // One pixel more than the loop's last height: (62 - 47) / 15 = 1.
    k.resize(700, 62);
    k.repaint();
    EXPECT_EQ(k.RowsPerPage(), 1) << "62 pixels hold one row";
}

TEST_F(DetailPages, RandomKeysScrollValuesAndResizes)
{
    stock->AddKData(Bars(257), DVSecurity::PERIOD_DAY, true);
    stock->SetTDPData(Ticks(1234));
    DVKDetail& k = makeK(10);
    k.SetSecurity(stock);
    DVTDPPage& t = makeT(10);
    t.SetSecurity(stock);
    // A fixed seed makes std::mt19937 give the same numbers in each run, so a failure can be
    // repeated.
    std::mt19937 random(26);
    const Qt::Key keyChoices[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown,
                                  Qt::Key_Home, Qt::Key_End, Qt::Key_A, Qt::Key_Space};
    constexpr int EVENTS = 100000;
    for (int i = 0; i < EVENTS; ++i) {
        for (QWidget* page : {static_cast<QWidget*>(&k), static_cast<QWidget*>(&t)}) {
            QScrollBar* bar = page == &k ? k.ScrollBar() : t.ScrollBar();
            // On average one event in eight resizes, one sets the scroll bar and six press a key.
            // Sizes run from 0 to 2999 by 0 to 1199, so pages without a row occur. Scroll values
            // run from -5 to 34, and QScrollBar holds them to its range.
            switch (random() % 8) {
            case 0:
                page->resize(static_cast<int>(random() % 3000), static_cast<int>(random() % 1200));
                break;
            case 1:
                bar->setValue(static_cast<int>(random() % 40) - 5);
                break;
            default:
                QTest::keyClick(page, keyChoices[random() % 8]);
            }
            // Repainting is forced on each 16th round only, so keys and scroll values can also
            // meet a size that has not been painted yet.
            if (i % 16 == 0)
                page->repaint();
        }
        if (i % 16 == 0) {
            // A page with rows is either full or shows all 257 bars, so Top() is at least the
            // smaller of the two. The tallest page, 1199 pixels, has (1199 - 47) / 15 = 76 rows,
            // so here that is the row count.
            if (k.RowsPerPage() > 0) {
                ASSERT_GE(k.Top(), std::min(k.RowsPerPage(), 257));
                ASSERT_LE(k.Top(), 257);
            }
            // The shown ticks must form a range inside the list of 1234. With 0 shown there is no
            // range to check.
            if (t.ShownCount() > 0) {
                ASSERT_GE(t.FirstShown(), 0);
                ASSERT_LE(t.FirstShown() + t.ShownCount(), 1234);
            }
        }
    }
}

} // namespace

} // namespace DetailPages_test
