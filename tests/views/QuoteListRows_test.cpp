// The header and data rows: the column layout shared by painting and clicks,
// the sort marker, the selection and the change highlight, probed on an
// offscreen paint with an injected clock.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>

#include "DVHeaderLine.h"
#include "DVSecurity.h"
#include "DVSecurityLine.h"
#include "ViewFixturePool.h"
#include "PaintHost.h"
#include "WidgetTestSupport.h"

namespace QuoteListRows_test {

namespace {

using namespace ShowItem;
using WidgetTestSupport::HasPixel;
using WidgetTestSupport::PixelAt;

// Tests the header and data rows at two levels. The header tests run without a widget: they set a
// rectangle and columns, read Layout(), and send mouse presses straight to MousePress while a
// signal spy counts the sort requests. The RowPaint tests place a header and a data row in a
// PaintHost, grab it as an image and probe pixels for exact colours. Positions in both are sums of
// the column widths, such as 36 + 55 + 77 = 168 for the fourth column, so a changed width moves
// many of these numbers.
const QColor SELECTION(0, 0, 132), UNDERLINE(200, 200, 0), MARK(255, 0, 0);


// Reduces the layout to its kinds in display order. Columns that were set but found no place are
// absent, which is what the layout tests look for.
std::vector<int> kindsOf(const DVLineBase& row)
{
    std::vector<int> kinds;
    for (const DVLineBase::Cell& cell : row.Layout())
        kinds.push_back(cell.kind);
    return kinds;
}

// Hands the event directly to the header, with no event loop or widget involved. The default y of
// 5 lies inside the 20 pixel high rectangles used here.
void press(DVHeaderLine& header, double x, double y = 5)
{
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(x, y), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    header.MousePress(&event);
}

// The five widths add up to 36 + 55 + 77 + 71 + 68 = 307, more than 300, so the last column is
// left out whole and the fourth ends at 239.
TEST(QuoteListRows, LayoutStopsAtTheEdgeAndAtAKindWithoutStyle)
{
    DVHeaderLine row(nullptr);
    row.SetRect(QRectF(0, 0, 300, 20));
    row.SetColumns({SerNum, Code, Name, UpRate, CurPrice});
    const auto cells = row.Layout();
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells.back().x + cells.back().width, 239);

    row.SetRect(QRectF(0, 0, 2000, 20));
    // DealUp has no style in the default style kind. The layout ends there instead of skipping it,
    // so Name is lost too, although 2000 pixels leave plenty of room.
    row.SetColumns({SerNum, Code, DealUp, Name});
    EXPECT_EQ(kindsOf(row), (std::vector<int>{SerNum, Code}));
    row.SetStyleKind(2);
    EXPECT_TRUE(row.Layout().empty());
    // Style kind 1 has styles for the futures columns, so FurPosition is placed here and all six
    // columns appear.
    row.SetStyleKind(1);
    row.SetColumns({SerNum, Code, Name, UpRate, BuyQuan, FurPosition});
    EXPECT_EQ(kindsOf(row).size(), 6u);
}

TEST(QuoteListRows, ColumnOffsetKeepsTheFirstThreeAndClicksFollowTheLayout)
{
    DVHeaderLine header(nullptr);
    header.SetRect(QRectF(0, 0, 2000, 20));
    header.SetColumns({SerNum, Code, Name, UpRate, CurPrice, DayUp, BuyPrice});
    // The offset counts columns after the fixed first three: 2 takes out UpRate and CurPrice, and
    // DayUp moves up to fourth place.
    header.SetColumnOffset(2);
    EXPECT_EQ(kindsOf(header), (std::vector<int>{SerNum, Code, Name, DayUp, BuyPrice}));
    QSignalSpy spy(&header, &DVHeaderLine::ItemPressed_SIGNAL);
    // The fourth title shown starts at 36 + 55 + 77 = 168.
    press(header, 170);
    ASSERT_EQ(spy.count(), 1);
    // With the offset ignored, x = 170 would fall on UpRate; the click has to use the same shifted
    // layout as the painting.
    EXPECT_EQ(spy.at(0).at(0).toInt(), DayUp);
}

TEST(QuoteListRows, HeaderClicksMoveAndFlipTheSortMark)
{
    DVHeaderLine header(nullptr);
    header.SetRect(QRectF(0, 0, 1000, 20));
    header.SetColumns({SerNum, Code, Name, UpRate, CurPrice});
    QSignalSpy spy(&header, &DVHeaderLine::ItemPressed_SIGNAL);
    // CurPrice starts at 239, and 10 more pixels land safely within it.
    const double curPrice = 36 + 55 + 77 + 71 + 10;
    press(header, curPrice);
    EXPECT_EQ(header.SortKind(), CurPrice);
    // A press on a new column sets the mark pointing down, and a second press on the same column
    // flips it. Moving to another column starts with down again.
    EXPECT_TRUE(header.SortMarkDown());
    press(header, curPrice);
    EXPECT_FALSE(header.SortMarkDown());
    press(header, 40);  // Code
    EXPECT_EQ(header.SortKind(), Code);
    EXPECT_TRUE(header.SortMarkDown());
    press(header, 10);  // SerNum moves the mark in a stock list
    EXPECT_EQ(header.SortKind(), SerNum);
    EXPECT_EQ(spy.count(), 4);
    // Both ends of a span belong to it: 36 is the end of SerNum.
    press(header, 36);
    EXPECT_EQ(spy.at(4).at(0).toInt(), SerNum);

    // Outside the header: ignored, not consumed.
    QMouseEvent below(QEvent::MouseButtonPress, QPointF(40, 30), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Sets the flag first, so that finding it cleared afterwards proves MousePress did it.
    below.accept();
    EXPECT_FALSE(header.MousePress(&below));
    EXPECT_FALSE(below.isAccepted());
    // Inside but past the last column: consumed, nothing changes.
    QMouseEvent past(QEvent::MouseButtonPress, QPointF(900, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(header.MousePress(&past));
    EXPECT_EQ(spy.count(), 5);

    header.ResetSortMark();
    EXPECT_EQ(header.SortKind(), DVHeaderLine::NO_SORT);
}

TEST(QuoteListRows, FuturesHeaderSortsOnlyCodeNameAndPrice)
{
    DVHeaderLine header(nullptr);
    // Style kind 1 is the futures header, where presses on SerNum and OpenPrice neither send the
    // signal nor move the mark.
    header.SetStyleKind(1);
    header.SetRect(QRectF(0, 0, 1000, 20));
    header.SetColumns({SerNum, Code, Name, OpenPrice, CurPrice});
    QSignalSpy spy(&header, &DVHeaderLine::ItemPressed_SIGNAL);
    press(header, 10);                  // SerNum
    press(header, 36 + 55 + 77 + 10);   // OpenPrice
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(header.SortKind(), DVHeaderLine::NO_SORT);
    // OpenPrice is 80 wide in this style, so CurPrice starts at 248. The first press sets the mark
    // down and the second flips it.
    press(header, 36 + 55 + 77 + 80 + 10);  // CurPrice
    press(header, 36 + 55 + 77 + 80 + 10);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(header.SortMarkDown());
}

// Puts a header over a data row in one small widget. The host is declared before the two rows
// because they take its address; members are built in this order and destroyed in reverse, so the
// rows are gone before the host. The row's clock reads the member now, which lets a test move time
// by adding to it.
class RowPaint : public ::testing::Test
{
protected:
    ViewFixturePool fixture;
    PaintHost<DVLineBase> host;
    DVHeaderLine header{&host};
    DVSecurityLine line{&host};
    int64_t now = 1000;

    void SetUp() override
    {
        host.resize(400, 60);
        host.items = {&header, &line};
        header.SetRect(QRectF(0, 0, 400, 20));
        line.SetRect(QRectF(0, 20, 400, 20));
        line.SetClock([this] { return now; });
    }
    // Renders synchronously through the host's paintEvent. It also counts as a paint for the row,
    // which remembers what it showed last, so extra calls can change what the highlight test sees.
    QImage paint() { return host.grab().toImage(); }
    DVSecurity* security(const char* code, int market)
    {
        return fixture.Pool().GetSecurity(SecurityID_t(market, code));
    }
};

TEST_F(RowPaint, ThreeHundredPixelRowPaintsNothingRightOfItsColumns)
{
    fixture.FillQuotes();
    DVSecurity* s = security("600000", SH);
    ASSERT_NE(s, nullptr);
    line.SetSecurity(s);
    line.SetSelected(true);
    line.SetRect(QRectF(0, 20, 300, 20));
    line.SetColumns({SerNum, Code, Name, UpRate, CurPrice});
    host.items = {&line};
    const QImage image = paint();
    EXPECT_EQ(PixelAt(image, 150, 25), SELECTION);
    EXPECT_EQ(PixelAt(image, 150, 40), UNDERLINE) << "the bottom edge of the rect";
    // Selection fills the whole rect; no text right of x = 239.
    EXPECT_FALSE(HasPixel(image, QRect(240, 20, 60, 19), QColor(230, 230, 230)));
    // The probe above finds just the exact text grey. Smoothed glyph edges have other shades, so
    // each pixel is compared with the selection colour here.
    for (int x = 240; x < 300; ++x)
        for (int y = 20; y < 39; ++y)
            ASSERT_EQ(PixelAt(image, x, y), SELECTION) << x << "," << y;
}

TEST_F(RowPaint, UpRateColoursAndYellowNames)
{
    fixture.FillQuotes();
    line.SetColumns({SerNum, Code, Name, UpRate});
    struct Case
    {
        int n;  // place in the fixture: n % 3 gives rise, fall, unchanged
        QColor colour;
    } cases[] = {{0, QColor(255, 60, 60)}, {1, QColor(0, 200, 0)}, {2, QColor(230, 230, 230)}};
    // Copied into a vector so that a case can pick a security by its place.
    const std::vector<SecurityID_t> ids(fixture.All().begin(), fixture.All().end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        line.SetSecurity(fixture.Pool().GetSecurity(ids[static_cast<std::size_t>(c.n)]));
        const QImage image = paint();
        // UpRate covers x from 168 to 239 and the name the 77 pixels before it, starting at 36 +
        // 55 = 91.
        EXPECT_TRUE(HasPixel(image, QRect(168, 20, 71, 20), c.colour));
        EXPECT_TRUE(HasPixel(image, QRect(91, 20, 77, 20), QColor(200, 200, 0)));
    }
}

TEST_F(RowPaint, SortTriangleDownThenUp)
{
    header.SetColumns({SerNum, Code, Name, UpRate, CurPrice});
    // Fonts differ between platforms, so the triangle's size is taken from the header's own font
    // instead of fixed numbers.
    const QFontMetrics metrics(header.Font());
    const int fh = metrics.height();
    const int acw = metrics.averageCharWidth();
    press(header, 36 + 55 + 77 + 71 + 10);
    // The right edge of CurPrice, 307, from which the triangle is measured to the left.
    const int right = 36 + 55 + 77 + 71 + 68;
    QImage image = paint();
    // Down: wide at the top, a point at the bottom.
    EXPECT_EQ(PixelAt(image, right - acw / 2, 1), MARK);
    EXPECT_EQ(PixelAt(image, right - acw + 1, 1), MARK);
    // The same x near the left corner is unmarked at the bottom, which tells a downward triangle
    // from a filled box or an upward one.
    EXPECT_NE(PixelAt(image, right - acw + 1, fh - 2), MARK);
    press(header, 36 + 55 + 77 + 71 + 10);
    image = paint();
    EXPECT_EQ(PixelAt(image, right - acw + 1, fh - 1), MARK);
    EXPECT_NE(PixelAt(image, right - acw + 1, 1), MARK);
}

TEST_F(RowPaint, ChangedCellIsLitForTwoWholeSeconds)
{
    fixture.FillQuotes();
    DVSecurity* s = security("600000", SH);
    line.SetColumns({SerNum, Code, Name, CurPrice});
    line.SetSecurity(s);
    const QRect price(168, 20, 68, 20);
    EXPECT_FALSE(HasPixel(paint(), price, SELECTION)) << "a new security never lights its first paint";

    RTData_t rt;
    s->GetRTData(rt);
    rt.lastPrice += 0.01;
    rt.block.stock.updateCounter++;
    s->UpdateRTData(rt, 20240307);
    // This paint notices the change at time 1000. The cell is still lit at 1001 and dark at 1002,
    // so it is lit while fewer than two seconds have passed.
    EXPECT_TRUE(HasPixel(paint(), price, SELECTION));
    now += 1;
    EXPECT_TRUE(HasPixel(paint(), price, SELECTION));
    now += 1;
    EXPECT_FALSE(HasPixel(paint(), price, SELECTION));
    EXPECT_FALSE(HasPixel(paint(), QRect(0, 20, 168, 20), SELECTION)) << "unchanged cells stay dark";

    // From "--" to a price: a first value, not a change.
    rt.lastPrice = 0;
    rt.block.stock.updateCounter++;
    s->UpdateRTData(rt, 20240307);
    // The image is not needed, but the paint is: the row must have shown the dashes before the
    // next price arrives. Without it, 12.31 would be compared with the earlier price and light the
    // cell.
    paint();
    rt.lastPrice = 12.31;
    rt.block.stock.updateCounter++;
    s->UpdateRTData(rt, 20240307);
    EXPECT_FALSE(HasPixel(paint(), price, SELECTION));
}

TEST_F(RowPaint, RowWithoutSecurityOrWidgetPaintsNothing)
{
    line.SetColumns({SerNum, Code});
    line.SetSelected(true);
    EXPECT_FALSE(HasPixel(paint(), QRect(0, 20, 400, 20), SELECTION));
    // With no security set, the row answers with dashes and the neutral grey, so callers need no
    // check of their own.
    EXPECT_EQ(line.ColumnText(Code), QStringLiteral("--"));
    EXPECT_EQ(line.UpDownColour(CurPrice), QColor(230, 230, 230));
}

} // namespace

} // namespace QuoteListRows_test
