// The K-line price pane painted into an image at a fixed size, with bars
// chosen for the probes: candle colours and fill, a bar without an open,
// the two extreme labels and their sides, the axis, the key cursor, also on
// a bar with a price that is not finite; bars that are bad in several ways
// paint with a finite range; the cursor's double click and the Return key.

#include <gtest/gtest.h>

#include <cmath>
#include <list>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>

#include "DVKChart.h"
#include "DVSecurity.h"
#include "QuoteViewStyles.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace DVKChart_test {

namespace {

using WidgetTestSupport::HasPixel;
using WidgetTestSupport::PixelAt;

const QColor RED(255, 0, 0);
const QColor CYAN(0, 255, 255);
const QColor WHITE(255, 255, 255);
const QColor BLACK(0, 0, 0);
const QColor CURSOR(230, 230, 230);

DayData_t bar(int date, double open, double high, double low, double close, double volume = 100)
{
    DayData_t b;
    b.date = date;
    b.open = open;
    b.high = high;
    b.low = low;
    b.close = close;
    b.volume = volume;
    return b;
}

class KChart : public ::testing::Test
{
protected:
    // 440 x 330: plot 400 wide, xStep 100 for four bars; range 9 to 14 over
    // 285 rows, so y(v) = (14 - v) * 57 + 30.
    // Bars of a date the security holds already are kept: a new set of bars
    // needs another security.
    void show(const std::list<DayData_t>& bars, const SecurityID_t& id = SecurityID_t(SH, "600000"))
    {
        security = fixture.Pool().GetSecurity(id);
        ASSERT_NE(security, nullptr);
        security->AddKData(bars, 0, true);
        ASSERT_EQ(security->GetKCount(0), static_cast<int>(bars.size()));
        chart.resize(440, 330);
        chart.SetSecurity(security);
        chart.SetXStep(100);
        chart.SetShowRange(static_cast<int>(bars.size()) - 1, 0);
    }
    QImage paint()
    {
        QImage image(chart.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        chart.render(&image);
        return image;
    }
    static int y(double v) { return static_cast<int>((14 - v) * 57 + 30); }

    ViewFixturePool fixture;
    DVSecurity* security = nullptr;
    DVKChart chart{nullptr};
};

// Newest first: bar 0 is drawn rightmost (slot 300), bar 3 leftmost (slot 0).
const std::list<DayData_t> PROBE_BARS = {
    bar(20240104, 11, 12, 10.5, 11.5),   // rising, slot 300
    bar(20240103, 0, 15, 8, 11),         // no open: a line at 11, its shadows ignored
    bar(20240102, 12, 12.5, 9, 10.5),    // falling, holds the low, slot 100
    bar(20240101, 10, 14, 9.5, 12),      // rising, holds the high, slot 0
};

TEST_F(KChart, CandlesLabelsAndAxis)
{
    show(PROBE_BARS);
    const QImage image = paint();
    WidgetTestSupport::SaveArtifact(image, "kchart_probes");
    EXPECT_DOUBLE_EQ(chart.Maximum(), 14);
    EXPECT_DOUBLE_EQ(chart.Minimum(), 9);
    EXPECT_DOUBLE_EQ(chart.YScale(), 57);
    struct Probe
    {
        const char* name;
        int x, y;
        QColor colour;
    };
    const std::vector<Probe> probes = {
        {"rising body outline", 20, 200, RED},
        {"rising body hollow", 35, 200, BLACK},
        {"rising upper shadow", 50, y(13), RED},
        {"rising lower shadow", 50, y(9.7), RED},
        {"falling body filled", 135, 180, CYAN},
        {"falling lower shadow", 150, y(9.3), CYAN},
        {"no-open bar has no shadow", 250, y(13), BLACK},
        {"no-open bar has no body", 240, y(11) + 3, BLACK},
        {"last rising body outline", 320, y(11.25), RED},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(PixelAt(image, p.x, p.y), p.colour);
    }
    // The no-open bar's line at 11 lies under a dotted grid line: red between the dots.
    EXPECT_TRUE(HasPixel(image, QRect(222, y(11), 56, 1), RED));
    EXPECT_FALSE(HasPixel(image, QRect(222, y(11) - 20, 56, 18), RED));
    // High label right of the leftmost bar at the top line, past its 60-pixel
    // body (20 .. 80), not over its shadow; low label left of the falling bar
    // at the bottom line; each once.
    EXPECT_TRUE(HasPixel(image, QRect(84, 24, 48, 16), WHITE));
    EXPECT_FALSE(HasPixel(image, QRect(40, 32, 18, 8), WHITE));
    EXPECT_TRUE(HasPixel(image, QRect(60, 308, 44, 20), WHITE));
    EXPECT_FALSE(HasPixel(image, QRect(160, 300, 230, 30), WHITE));
    EXPECT_FALSE(HasPixel(image, QRect(140, 18, 250, 30), WHITE));
    // The value axis at W - 40.
    EXPECT_EQ(PixelAt(image, 400, 5), ViewConstants::KAxisColour());
    // The title in white at the top left.
    EXPECT_TRUE(HasPixel(image, QRect(0, 0, 120, 15), WHITE));
    EXPECT_TRUE(chart.Title().text.startsWith(QStringLiteral("600000")));
}

TEST_F(KChart, KeyCursorOnItsSlot)
{
    show(PROBE_BARS);
    WhitePos_s wp;
    wp.shown = true;
    wp.mode = WhitePos_s::MODE_BAR;
    wp.barIndex = 2;
    wp.penWidth = 1;
    wp.colour = CURSOR;
    chart.SetWhitePos(wp);
    const QImage image = paint();
    EXPECT_EQ(PixelAt(image, 150, 20), CURSOR);
    EXPECT_EQ(PixelAt(image, 150, 320), CURSOR);
    // Across the plot at the body middle (12 + 10.5) / 2.
    EXPECT_EQ(PixelAt(image, 5, y(11.25)), CURSOR);
    EXPECT_NE(PixelAt(image, 420, y(11.25)), CURSOR);
}

// A bar that is not drawn as a candle still holds the key cursor; its
// horizontal line needs a finite body middle.
TEST_F(KChart, KeyCursorStaysOnABarWithANonFinitePrice)
{
    struct Case
    {
        const char* name;
        DayData_t bad;
        bool valueLine;
    };
    const std::vector<Case> cases = {
        {"open not a number", bar(20240103, std::nan(""), 12, 10, 11), false},
        {"close infinite", bar(20240103, 10, 12, 10, INFINITY), false},
        {"high infinite, body 10 to 11.5", bar(20240103, 10, INFINITY, 10, 11.5), true},
    };
    std::list<SecurityID_t> ids = fixture.StockIds();
    ASSERT_GE(ids.size(), cases.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::list<DayData_t> bars = PROBE_BARS;
        *std::next(bars.begin()) = c.bad;  // bar 1, slot 200
        show(bars, ids.front());
        ids.pop_front();
        WhitePos_s wp;
        wp.shown = true;
        wp.mode = WhitePos_s::MODE_BAR;
        wp.barIndex = 1;
        wp.penWidth = 1;
        wp.colour = CURSOR;
        chart.SetWhitePos(wp);
        const QImage image = paint();
        ASSERT_DOUBLE_EQ(chart.Maximum(), 14);
        ASSERT_DOUBLE_EQ(chart.Minimum(), 9);
        EXPECT_EQ(PixelAt(image, 250, 20), CURSOR);
        EXPECT_EQ(PixelAt(image, 250, 320), CURSOR);
        // Left of the vertical line: the value line at the body middle, or none.
        EXPECT_EQ(HasPixel(image, QRect(0, y(10.75) - 1, 240, 3), CURSOR), c.valueLine);
        EXPECT_EQ(HasPixel(image, QRect(0, 16, 240, 312), CURSOR), c.valueLine);
    }
}

TEST_F(KChart, BadBarsPaintWithAFiniteRange)
{
    show({
        bar(20240105, 0, 0, 0, 0),                      // zero prices
        bar(20240104, 10, 8, 12, 11),                   // high below low
        bar(20240103, 10, 11, 9, 10, 1e12),             // huge volume
        bar(20240102, std::nan(""), 11, 9, 10),         // not a number
        bar(20240101, 10, INFINITY, 9, -INFINITY),      // infinite
    });
    const QImage image = paint();
    EXPECT_TRUE(std::isfinite(chart.Maximum()));
    EXPECT_TRUE(std::isfinite(chart.Minimum()));
    EXPECT_TRUE(std::isfinite(chart.YScale()));
    EXPECT_DOUBLE_EQ(chart.Maximum(), 12);
    EXPECT_DOUBLE_EQ(chart.Minimum(), 0);
    EXPECT_TRUE(HasPixel(image, QRect(0, 15, 400, 300), RED));
}

TEST_F(KChart, DoubleClickTogglesTheCursorAndReturnEmitsItsDay)
{
    show(PROBE_BARS);
    QSignalSpy moves(&chart, &DVSWidget_KRelated::WCMove_SIGNAL);
    QSignalSpy days(&chart, &DVKChart::SelectDay_SIGNAL);
    auto doubleClick = [&](Qt::MouseButton button, int x) {
        QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(x, 100), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(&chart, &event);
    };
    auto pressReturn = [&] {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&chart, &event);
    };
    pressReturn();
    EXPECT_EQ(days.count(), 0);  // no cursor
    doubleClick(Qt::RightButton, 150);
    EXPECT_EQ(moves.count(), 0);
    doubleClick(Qt::LeftButton, 150);
    ASSERT_EQ(moves.count(), 1);
    EXPECT_TRUE(chart.WhitePos().shown);
    EXPECT_EQ(chart.WhitePos().barIndex, 2);
    pressReturn();
    ASSERT_EQ(days.count(), 1);
    EXPECT_EQ(days.at(0).at(0).value<ulong>(), 20240102ul);
    doubleClick(Qt::LeftButton, 150);
    ASSERT_EQ(moves.count(), 2);
    EXPECT_FALSE(chart.WhitePos().shown);
    EXPECT_EQ(chart.WhitePos().barIndex, 0);
    EXPECT_DOUBLE_EQ(moves.at(1).at(1).toDouble(), 0.0);
}

} // namespace

} // namespace DVKChart_test
