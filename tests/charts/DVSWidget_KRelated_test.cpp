// The K-line pane base: the grid from the pane's range and height, the value
// at a row, the value axis probed in an image, and the cursor under a table
// of mouse moves (clamped to the visible bars, still before a bar width).

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>

#include "DVSWidget_KRelated.h"
#include "DVSecurity.h"
#include "QuoteViewStyles.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace DVSWidget_KRelated_test {

namespace {

using WidgetTestSupport::HasPixel;
using WidgetTestSupport::PixelAt;

// A pane that paints only the axis and the cursor lines.
class Pane final : public DVSWidget_KRelated
{
public:
    Pane() : DVSWidget_KRelated(nullptr) {}
    void SetRange(double minimum, double maximum, int top, int bottom, double yScale)
    {
        m_minimum = minimum;
        m_maximum = maximum;
        m_topMargin = top;
        m_bottomMargin = bottom;
        m_yScale = yScale;
    }
    bool drawCursor = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        DrawYAxis(m_yScale);
        if (drawCursor)
            DrawCross();
    }
};

class KPane : public ::testing::Test
{
protected:
    QImage paint()
    {
        QImage image(pane.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        pane.render(&image);
        return image;
    }
    ViewFixturePool fixture;
    Pane pane;
};

TEST_F(KPane, GridFromRangeAndHeightKeptWhenNothingFits)
{
    struct Case
    {
        const char* name;
        double minimum, maximum;
        int height;  // P = height - 15 - 10 - 10
        double step, first;
        int count;
    };
    const std::vector<Case> cases = {
        {"P 300", 3.2, 13.2, 335, 1, 4, 10},
        {"P 100 at exactly 20 px", 10, 12.5, 135, 0.5, 10.5, 5},
        {"empty range keeps the grid", 7, 7, 335, 0.5, 10.5, 5},
        {"inverted range keeps the grid", 8, 7, 335, 0.5, 10.5, 5},
        {"no step fits keeps the grid", 0, 1e30, 135, 0.5, 10.5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pane.resize(300, c.height);
        pane.SetRange(c.minimum, c.maximum, 10, 10, 1);
        pane.CalGridStep();
        EXPECT_NEAR(pane.Grid().step, c.step, 1e-12);
        EXPECT_NEAR(pane.Grid().first, c.first, 1e-9);
        EXPECT_EQ(pane.Grid().count, c.count);
    }
}

TEST_F(KPane, ValueAtRow)
{
    pane.resize(300, 235);
    pane.SetRange(10, 20, 10, 10, 20);
    EXPECT_DOUBLE_EQ(pane.ValueAtY(25), 20);    // 15 + top margin: the maximum
    EXPECT_DOUBLE_EQ(pane.ValueAtY(225), 10);
    pane.resize(300, 35);  // no taller than 10 + 10 + 15
    EXPECT_DOUBLE_EQ(pane.ValueAtY(25), 0);
    pane.resize(300, 235);
    pane.SetRange(10, 20, 10, 10, 0);  // no scale yet
    EXPECT_DOUBLE_EQ(pane.ValueAtY(25), 0);
}

TEST_F(KPane, AxisLineDottedGridAndTicks)
{
    pane.SetSecurity(fixture.Pool().GetSecurity(SecurityID_t(SH, "600000")));
    pane.resize(400, 335);
    pane.SetRange(3.2, 13.2, 10, 10, 30);  // P 300: step 1 at 30 px
    const QColor axis = ViewConstants::KAxisColour();
    // Without grid lines not even the axis.
    EXPECT_FALSE(HasPixel(paint(), QRect(0, 0, 400, 335), axis));
    pane.CalGridStep();
    const QImage image = paint();
    const int ax = 400 - 40;
    for (int y = 0; y < 335; ++y)
        ASSERT_EQ(PixelAt(image, ax, y), axis) << y;
    for (int i = 0; i < pane.Grid().count; ++i) {
        SCOPED_TRACE(i);
        const double v = pane.Grid().first + i;
        const int y = static_cast<int>((335 - 10) - (v - 3.2) * 30);
        int dots = 0;
        for (int x = 0; x < ax; ++x)
            dots += PixelAt(image, x, y) == axis ? 1 : 0;
        EXPECT_GT(dots, ax / 4);  // dotted: a part of the row
        EXPECT_LT(dots, ax * 3 / 4);
        for (int x = ax; x <= ax + 5; ++x)
            EXPECT_EQ(PixelAt(image, x, y), axis) << x;
        // The value text right of the tick.
        EXPECT_TRUE(HasPixel(image, QRect(ax + 6, y - 12, 34, 12), axis));
    }
}

TEST_F(KPane, CursorFollowsTheMouseInsideTheBars)
{
    QSignalSpy moves(&pane, &DVSWidget_KRelated::WCMove_SIGNAL);
    pane.resize(440, 235);
    pane.SetRange(10, 20, 10, 10, 20);
    pane.SetShowRange(19, 10);  // 10 bars
    auto move = [&](int x, int y) {
        QMouseEvent event(QEvent::MouseMove, QPointF(x, y), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&pane, &event);
    };
    WhitePos_s wp = pane.WhitePos();
    wp.shown = true;
    wp.mode = WhitePos_s::MODE_BAR;
    pane.SetWhitePos(wp);
    move(50, 50);  // before a bar width: nothing
    EXPECT_EQ(moves.count(), 0);
    pane.SetXStep(20);  // bars 0 .. 200
    pane.SetXStep(-3);  // ignored
    struct Case
    {
        int x, y;
        int cursorX, bar;
        double value;
    };
    const std::vector<Case> cases = {
        {50, 25, 50, 17, 20},     // 19 - 2.5 + 1
        {5, 125, 5, 19, 15},      // trunc(19.75) = 19, not 20
        {0, 225, 0, 19, 10},      // x 0 would be bar 20: clamped to the oldest
        {199, 50, 199, 10, 18.75},
        {250, 60, 199, 10, 18.25}, // right of the bars: y only
        {420, 70, 199, 10, 17.75}, // in the axis strip: y only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        move(c.x, c.y);
        EXPECT_EQ(pane.WhitePos().mode, WhitePos_s::MODE_MOUSE);
        EXPECT_EQ(pane.WhitePos().x, c.cursorX);
        EXPECT_EQ(pane.WhitePos().y, c.y);
        EXPECT_EQ(pane.WhitePos().barIndex, c.bar);
        ASSERT_FALSE(moves.isEmpty());
        const QList<QVariant> last = moves.takeLast();
        EXPECT_DOUBLE_EQ(last.at(1).toDouble(), c.value);
    }
    wp = pane.WhitePos();
    wp.shown = false;
    pane.SetWhitePos(wp);
    move(60, 60);
    EXPECT_TRUE(moves.isEmpty());
}

} // namespace

} // namespace DVSWidget_KRelated_test
