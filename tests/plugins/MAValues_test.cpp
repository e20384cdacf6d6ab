// The moving-average drawers' values, legend, range and painting, with the
// drawers' sources compiled in: a hand-worked table, 5,000 fixture bars
// against the script's independent computation (bit for bit), the legend and
// range tables, and the segments a paint draws.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <limits>
#include <vector>

#include <QPainter>
#include <QTemporaryDir>

#include "AvgLineFile.h"
#include "KLineFixture.h"
#include "MATestSupport.h"
#include "Priceavg.h"
#include "Volumeavg.h"
#include "WidgetTestSupport.h"

namespace MAValues_test {

namespace {

using MATest::Bars;
using MATest::Line;

// Each drawer with its lines loaded through a settings file.
template <typename Drawer>
struct Loaded
{
    // A constructor cannot return a value, which the ASSERT macros need, so these are EXPECT
    // checks: a failed write or load is reported and the test still goes on. The line count is
    // checked because a settings file that loaded only in part would otherwise show up later as a
    // wrong index.
    explicit Loaded(const std::vector<AvgLine>& lines)
    {
        const QString path = dir.filePath(QStringLiteral("lines.cfg"));
        EXPECT_TRUE(AvgLineFile::Write(path, lines.data(), lines.size()));
        drawer.LoadConfig(path);
        EXPECT_EQ(drawer.TEST_LineCount(), static_cast<int>(lines.size()));
    }
    // Declared before the drawer, so it is destroyed after it: the settings file stays on disk for
    // the drawer's whole life.
    QTemporaryDir dir;
    Drawer drawer;
};

// Each drawer's paint, with the price drawer's base.
void PaintWith(Volumeavg& d, const QRectF& rect, double xStep, double, double yScale) { d.Paint(&rect, xStep, yScale); }
// Overload resolution on the drawer's type lets the typed tests make one call for both. The volume
// overload drops the base because its Paint takes none, so expected heights for Volumeavg are
// measured from 0.
void PaintWith(Priceavg& d, const QRectF& rect, double xStep, double base, double yScale)
{
    d.Paint(&rect, xStep, base, yScale);
}

template <typename Drawer>
class MAValues : public ::testing::Test
{
};
using Drawers = ::testing::Types<Volumeavg, Priceavg>;
// Runs the typed tests below once with TypeParam as Volumeavg and once as Priceavg. Bars() gives
// close and volume the same numbers unless told otherwise, so one expected table can serve both
// drawers.
TYPED_TEST_SUITE(MAValues, Drawers);

// Hand-worked: what the series of a line must be for a period over a few bars.
TYPED_TEST(MAValues, HandWorkedTable)
{
    // Quarter steps are exact in binary, so the sums are exact and the results can be compared
    // with ==. Period 3 at bar 0 is (10.5 + 11 + 9.25) / 3 = 30.75 / 3.
    const std::vector<double> ten = {10.5, 11, 9.25, 8, 12, 7.75, 10, 9.5, 11.25, 8.5};
    std::vector<double> thirty;
    // Bar i holds i + 1, so the period 10 average at bar i is i + 5.5. Bar 20 is the last with ten
    // bars from itself to the oldest (values 21 to 30, average 25.5); bars 21 to 29 get 0.
    for (int i = 0; i < 30; ++i)
        thirty.push_back(1 + i);
    struct Case
    {
        const char* name;
        int period;
        std::vector<double> series;
        std::vector<double> expected;
    };
    // Series run newest first, and an average covers its own bar and the older ones after it. Bars
    // with too few older ones get 0. A series no longer than the period gives zeros throughout:
    // five bars at period 5 yield no average, though with ten bars at period 3 bar 7 does use
    // exactly the last three.
    const std::vector<Case> cases = {
        {"period 5 over 4 bars", 5, {1, 2, 3, 4}, {0, 0, 0, 0}},
        {"period 5 over 5 bars", 5, {1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}},
        {"period 3 over 10 bars", 3, ten,
         {30.75 / 3, 28.25 / 3, 29.25 / 3, 27.75 / 3, 29.75 / 3, 27.25 / 3, 30.75 / 3, 29.25 / 3, 0, 0}},
        {"period 10 over 30 bars", 10, thirty,
         {5.5, 6.5, 7.5, 8.5, 9.5, 10.5, 11.5, 12.5, 13.5, 14.5, 15.5, 16.5, 17.5, 18.5, 19.5, 20.5, 21.5, 22.5,
          23.5, 24.5, 25.5, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded<TypeParam> loaded({Line(c.period, Qt::yellow, QStringLiteral("MA"))});
        const std::vector<KDrawerBar> bars = Bars(c.series, c.series);
        loaded.drawer.Calculate(&bars, static_cast<int>(bars.size()) - 1, 0, 2);
        EXPECT_EQ(loaded.drawer.TEST_Values(0), c.expected);
    }
}

// 5,000 bars of the K-line fixture, periods 5 to 250, against the script.
TYPED_TEST(MAValues, FixtureBarsMatchTheScriptBitForBit)
{
    const std::vector<std::vector<double>> rows = MATest::ScriptValues();
    ASSERT_EQ(rows.size(), 5000u);
    const std::vector<int> periods = {5, 10, 20, 60, 250};
    std::vector<KDrawerBar> bars(rows.size(), KDrawerBar{});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Twelve fields: close, volume, five close averages, five volume averages. The check comes
        // before the fields are indexed, so a short row ends the test instead of being read past
        // its end.
        ASSERT_EQ(rows[i].size(), 2 + 2 * periods.size());
        // The script's bars are the fixture's.
        ASSERT_EQ(rows[i][0], KLineFixture::CloseOf(static_cast<int>(i))) << i;
        ASSERT_EQ(rows[i][1], KLineFixture::VolumeOf(static_cast<int>(i))) << i;
        bars[i].close = rows[i][0];
        bars[i].volume = rows[i][1];
    }
    std::vector<AvgLine> lines;
    for (int p : periods)
        lines.push_back(Line(p, Qt::yellow, QStringLiteral("MA%1").arg(p)));
    Loaded<TypeParam> loaded(lines);
    // The range passed is only bars 129 to 0, yet the values are expected for all 5,000 bars: the
    // range limits what is drawn, not what is averaged.
    loaded.drawer.Calculate(&bars, 129, 0, 2);
    const std::size_t column = 2 + (std::is_same_v<TypeParam, Volumeavg> ? periods.size() : 0);
    for (std::size_t line = 0; line < periods.size(); ++line) {
        const std::vector<double>& values = loaded.drawer.TEST_Values(static_cast<int>(line));
        ASSERT_EQ(values.size(), rows.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Compares the bytes, so a last-bit rounding difference or a negative zero counts as a
            // mismatch. Mismatches are counted and reported once per period rather than up to
            // 5,000 times.
            if (std::memcmp(&values[i], &rows[i][column + line], sizeof(double)) != 0)
                ++differing;
        }
        EXPECT_EQ(differing, 0u) << "period " << periods[line];
    }
}

// One object serves every chart: each Calculate replaces the last, and a bar
// rewritten in place (same count) is seen.
TYPED_TEST(MAValues, EachCalculateReplacesThePrevious)
{
    Loaded<TypeParam> loaded({Line(2, Qt::yellow, QStringLiteral("MA2"))});
    std::vector<KDrawerBar> bars = Bars({4, 2, 6, 8});
    loaded.drawer.Calculate(&bars, 3, 0, 2);
    // Period 2 over 4, 2, 6, 8: 6 / 2 = 3, 8 / 2 = 4, 14 / 2 = 7, and 0 for the oldest bar, which
    // has no older neighbour.
    EXPECT_EQ(loaded.drawer.TEST_Values(0), (std::vector<double>{3, 4, 7, 0}));
    const std::vector<KDrawerBar> other = Bars({1, 3, 5});
    loaded.drawer.Calculate(&other, 2, 0, 2);
    EXPECT_EQ(loaded.drawer.TEST_Values(0), (std::vector<double>{2, 4, 0}));
    loaded.drawer.Calculate(&bars, 3, 0, 2);
    // The vector's address and size stay the same, so a drawer that skipped the work on those
    // grounds would keep 3 and 4. The new values are (4 + 10) / 2 = 7 and (10 + 6) / 2 = 8.
    bars[1].close = bars[1].volume = 10;
    loaded.drawer.Calculate(&bars, 3, 0, 2);
    EXPECT_EQ(loaded.drawer.TEST_Values(0), (std::vector<double>{7, 8, 7, 0}));
    const std::vector<KDrawerBar> none;
    // With no bars the last index is still passed as 0, and the values must become empty rather
    // than keep the previous series.
    loaded.drawer.Calculate(&none, 0, 0, 2);
    EXPECT_TRUE(loaded.drawer.TEST_Values(0).empty());
}

TYPED_TEST(MAValues, LegendTable)
{
    // Bar 0 averages to 1234.5, bar 1 to 0.000005 (period 2).
    const std::vector<KDrawerBar> bars = Bars({1234, 1235, 0.00001, 0, 7}, {1234, 1235, 0.00001, 0, 7});
    const QColor five(255, 255, 0);
    const QColor ten(255, 0, 255);
    struct Case
    {
        const char* name;
        int cursor;
        int decimals;
        QString first;
    };
    // The first line has period 2, so cursor 0 reads (1234 + 1235) / 2 = 1234.5, and cursor 2
    // reads (0.00001 + 0) / 2 = 0.000005, which prints as 0.00. Five decimals fall back to two.
    // With the cursor on no bar, the entry is the line's name and one space, without colon or
    // number.
    const std::vector<Case> cases = {
        {"two decimals", 0, 2, QStringLiteral("MA5:1234.50  ")},
        {"three", 0, 3, QStringLiteral("MA5:1234.500  ")},
        {"four", 0, 4, QStringLiteral("MA5:1234.5000  ")},
        {"five prints two", 0, 5, QStringLiteral("MA5:1234.50  ")},
        {"near zero", 2, 2, QStringLiteral("MA5:0.00  ")},
        {"cursor -1", -1, 2, QStringLiteral("MA5 ")},
        {"cursor past the end", 5, 2, QStringLiteral("MA5 ")},
    };
    Loaded<TypeParam> loaded({Line(2, five, QStringLiteral("MA5")), Line(9, ten, QStringLiteral("十日"))});
    loaded.drawer.Calculate(&bars, 4, 0, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The decimals come in through Calculate and the cursor through SetIndex, so both are set
        // again before the legend is read.
        loaded.drawer.Calculate(&bars, 4, 0, c.decimals);
        loaded.drawer.SetIndex(c.cursor);
        const QList<LegendItem>* legend = loaded.drawer.Legend();
        ASSERT_NE(legend, nullptr);
        ASSERT_EQ(legend->size(), 3);
        EXPECT_EQ(legend->at(0).text, QStringLiteral("均线: "));
        EXPECT_EQ(legend->at(0).colour, QColor(230, 230, 230));
        EXPECT_EQ(legend->at(1).text, c.first);
        EXPECT_EQ(legend->at(1).colour, five);
        // Period 9 over 5 bars: all zeros while the cursor is on a bar.
        const bool onBar = c.cursor >= 0 && c.cursor < 5;
        EXPECT_EQ(legend->at(2).text, onBar ? QStringLiteral("十日:0.00  ") : QStringLiteral("十日 "));
        EXPECT_EQ(legend->at(2).colour, ten);
    }
}

TYPED_TEST(MAValues, NoLinesGiveTheHeadAloneAndDrawNothing)
{
    TypeParam drawer;
    // A folder that does not exist supplies no settings, so the drawer has no lines and the legend
    // holds just its head entry, even with the cursor on a bar.
    drawer.Init(QStringLiteral("/nonexistent-folder"), QString());
    const std::vector<KDrawerBar> bars = Bars({5, 6, 7, 8});
    drawer.Calculate(&bars, 3, 0, 2);
    drawer.SetIndex(1);
    const QList<LegendItem>* legend = drawer.Legend();
    ASSERT_EQ(legend->size(), 1);
    EXPECT_EQ(legend->at(0).text, QStringLiteral("均线: "));
    MATest::Pane pane([&](MATest::Pane* p) {
        // Paint is given no widget, so SetWidget has to name the pane first. Both calls run inside
        // the pane's paint event, the place where Qt lets a widget be painted on.
        drawer.SetWidget(p);
        PaintWith(drawer, QRectF(0, 0, 200, 100), 40, 0, 10);
    });
    const QImage shot = pane.Shot();
    EXPECT_FALSE(WidgetTestSupport::HasPixel(shot, shot.rect(), Qt::white));
}

// Period 1 draws the series itself; a zero or a non-finite value breaks
// the line on both sides, and indices the values do not hold are skipped.
TYPED_TEST(MAValues, SegmentsSkipZerosAndStayInsideTheValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Bar 0 newest (right); bars 9 .. 0 are drawn left to right, 20 px apart.
    const std::vector<double> series = {5, 5, 5, 0, 5, 5, nan, 5, 5, 5};
    const std::vector<KDrawerBar> bars = Bars(series, series);
    Loaded<TypeParam> loaded({Line(1, Qt::white, QStringLiteral("MA1"))});
    TypeParam& drawer = loaded.drawer;
    drawer.Calculate(&bars, 9, 0, 2);
    const double base = std::is_same_v<TypeParam, Priceavg> ? 1 : 0;
    MATest::Pane pane([&](MATest::Pane* p) {
        drawer.SetWidget(p);
        PaintWith(drawer, QRectF(0, 0, 200, 100), 20, base, 10);
    });
    const QImage shot = pane.Shot();
    // A value of 5 at scale 10 lies at 100 - 50 = 50 for volume, and at 100 - (5 - 1) * 10 = 60
    // for price with base 1.
    const int y = static_cast<int>(100 - (5 - base) * 10);
    // Segment r joins bars r + 1 (x = (9 - r - 1) * 20) and r (x + 20).
    for (int r = 8; r >= 0; --r) {
        // NaN == 5 is false, so this one comparison covers the zero and the NaN bar alike.
        const bool drawn = series[static_cast<std::size_t>(r)] == 5 && series[static_cast<std::size_t>(r + 1)] == 5;
        // The middle of the segment, 10 px from either end, so the ink of a neighbouring segment
        // that ends there is not mistaken for this one.
        const int x = (9 - r - 1) * 20 + 10;
        EXPECT_EQ(WidgetTestSupport::HasPixel(shot, QRect(x - 1, y - 1, 3, 3), Qt::white), drawn) << "segment " << r;
    }
    // A range past the values the drawer holds paints what it can, no more.
    drawer.Calculate(&bars, 9, 0, 2);
    // Bar r lies at x = (40 - r) * 4, so the three bars held fall at 152, 156 and 160. Indices 3
    // to 40 and -3 to -1 have no value and must leave the pane black.
    const std::vector<KDrawerBar> few = Bars({5, 5, 5});
    drawer.Calculate(&few, 40, -3, 2);
    MATest::Pane wide([&](MATest::Pane* p) {
        drawer.SetWidget(p);
        PaintWith(drawer, QRectF(0, 0, 200, 100), 4, base, 10);
    });
    const QImage beyond = wide.Shot();
    EXPECT_TRUE(WidgetTestSupport::HasPixel(beyond, QRect(150, y - 1, 12, 3), Qt::white));
    EXPECT_FALSE(WidgetTestSupport::HasPixel(beyond, QRect(0, 0, 150, 100), Qt::white));
}

// Bars narrower than a pixel: the drawer's line, drawn by pixel columns,
// looks like the line of one segment per bar, each pixel of either within a
// pixel of the other's in the line's colour, and a zero still breaks it.
TYPED_TEST(MAValues, NarrowBarsLookLikeOneSegmentPerBar)
{
    constexpr int COUNT = 2000;
    const QSize size(800, 200);
    std::vector<double> series(COUNT);
    // The sum stays between 8 and 98, so at 2 px a unit the line fits the 200 px height and no
    // value is 0 by accident.
    for (int i = 0; i < COUNT; ++i)
        series[static_cast<std::size_t>(i)] = 50 + 30 * std::sin(i / 37.0) + 12 * std::sin(i / 3.1) + (i % 7);
    for (int i = 1000; i < 1010; ++i)
        series[static_cast<std::size_t>(i)] = 0;  // a gap, bars 1009 .. 1000
    const std::vector<KDrawerBar> bars = Bars(series, series);
    Loaded<TypeParam> loaded({Line(1, Qt::white, QStringLiteral("MA1"))});
    TypeParam& drawer = loaded.drawer;
    const int last = COUNT - 1;
    drawer.Calculate(&bars, last, 0, 2);
    const double base = std::is_same_v<TypeParam, Priceavg> ? 10 : 0;
    const QRectF rect(0, 0, 780, 200);
    // 780 / 2000 = 0.39 px a bar, so two or three bars share a pixel column.
    const double xStep = rect.width() / COUNT;
    const double yScale = 2;
    MATest::Pane pane(
        [&](MATest::Pane* p) {
            drawer.SetWidget(p);
            PaintWith(drawer, rect, xStep, base, yScale);
        },
        size);
    const QImage columns = pane.Shot();
    QImage segments(size, QImage::Format_RGB32);
    segments.fill(Qt::black);
    {
        // The block ends the painter before the image is read. Width 0 is Qt's cosmetic pen, one
        // pixel wide at any scale, and without antialiasing the ink is pure white, which the exact
        // colour test below relies on.
        QPainter painter(&segments);
        painter.setPen(QPen(Qt::white, 0));
        const double volumeBase = std::is_same_v<TypeParam, Priceavg> ? base : 0;
        for (int r = last - 1; r >= 0; --r) {
            const double older = series[static_cast<std::size_t>(r + 1)];
            const double newer = series[static_cast<std::size_t>(r)];
            if (older == 0 || newer == 0)
                continue;
            painter.drawLine(QLineF(rect.left() + (last - r - 1) * xStep, rect.bottom() - (older - volumeBase) * yScale,
                                    rect.left() + (last - r) * xStep, rect.bottom() - (newer - volumeBase) * yScale));
        }
    }
    const auto ink = [](const QImage& image, int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height() && image.pixel(x, y) == qRgb(255, 255, 255);
    };
    const auto near = [&](const QImage& image, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (ink(image, x + dx, y + dy))
                    return true;
        return false;
    };
    struct Side
    {
        const char* name;
        const QImage& from;
        const QImage& other;
    };
    // Both directions are needed: from columns to segments finds ink that should not be there,
    // from segments to columns finds ink that is missing.
    for (const Side& side : {Side{"columns", columns, segments}, Side{"segments", segments, columns}}) {
        int inked = 0;
        int far = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                if (ink(side.from, x, y)) {
                    ++inked;
                    far += near(side.other, x, y) ? 0 : 1;
                }
        // Two blank images would agree perfectly, so a minimum amount of ink is required as well.
        EXPECT_GT(inked, 2000) << side.name;
        EXPECT_EQ(far, 0) << side.name;
    }
    // The gap: bars 1009 .. 1000 and the segments that reach them.
    const int gapLeft = static_cast<int>(std::ceil((last - 1010) * xStep)) + 1;
    const int gapRight = static_cast<int>(std::floor((last - 999) * xStep)) - 1;
    // Bar 1010 lies at 989 * 0.39 = 385.71 and bar 999 at 390. Taking one more pixel off either
    // side for rounding leaves columns 387 to about 389; the check makes sure that strip is not
    // empty.
    ASSERT_LT(gapLeft, gapRight);
    EXPECT_FALSE(WidgetTestSupport::HasPixel(columns, QRect(gapLeft, 0, gapRight - gapLeft + 1, size.height()), Qt::white));
}

TEST(MARange, VolumeGivesTheNewestBarsVolume)
{
    // No lines are loaded, as the range comes from the bars alone. Before a Calculate, and after
    // one without bars, the caller's 77 must stay untouched.
    Volumeavg drawer;
    double maximum = 77;
    drawer.GetRange(&maximum);
    EXPECT_EQ(maximum, 77);
    const std::vector<KDrawerBar> bars = Bars({10, 11}, {4500, 9000});
    drawer.Calculate(&bars, 1, 0, 2);
    drawer.GetRange(&maximum);
    // Bar 0's volume, although the older bar's 9000 is larger: this is not the maximum over the
    // range.
    EXPECT_EQ(maximum, 4500);
    const std::vector<KDrawerBar> none;
    drawer.Calculate(&none, 0, 0, 2);
    maximum = 77;
    drawer.GetRange(&maximum);
    EXPECT_EQ(maximum, 77);
}

TEST(MARange, PriceGivesTheNewestBarsLowAndHighOrItsClose)
{
    struct Case
    {
        const char* name;
        double low, high, close;
        double minimum, maximum;
    };
    // A low under 0.0001 counts as absent. Then the close stands in for both ends and the high of
    // 13 is dropped too; exactly 0.0001 is still a low.
    const std::vector<Case> cases = {
        {"low and high", 9.8, 10.4, 10.1, 9.8, 10.4},
        {"whatever the close", 9.8, 10.4, 55, 9.8, 10.4},
        {"no low", 0, 13, 12.5, 12.5, 12.5},
        {"low just below 0.0001", 0.00009, 13, 12.5, 12.5, 12.5},
        {"low at 0.0001", 0.0001, 13, 12.5, 0.0001, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Priceavg drawer;
        double minimum = -1, maximum = -1;
        drawer.GetRange(&minimum, &maximum);
        EXPECT_EQ(minimum, -1);
        EXPECT_EQ(maximum, -1);
        // The older bar, with close 9 and low 8.9, would pull the minimum under 9.8 if it were
        // counted. Bars() derives low and high from the close, so bar 0's are overwritten
        // afterwards.
        std::vector<KDrawerBar> bars = Bars({c.close, 9});
        bars[0].low = c.low;
        bars[0].high = c.high;
        drawer.Calculate(&bars, 1, 0, 2);
        drawer.GetRange(&minimum, &maximum);
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(maximum, c.maximum);
    }
}

// The null calls have no assertion of their own: the test passes if they return. The call with a
// real record then shows that GetInfo does fill one in.
TEST(MAInfo, NullRecordIsLeftAlone)
{
    Volumeavg volume;
    Priceavg price;
    volume.GetInfo(nullptr);
    price.GetInfo(nullptr);
    DrawerInfo info;
    price.GetInfo(&info);
    EXPECT_EQ(info.author, QStringLiteral("Drovane"));
}

} // namespace

} // namespace MAValues_test
