// The index status bar on the fixture pool: the four fields' securities and
// labels, value and change colours around the previous close, frame and
// separators, the turnover text, and refreshes asked from another thread;
// the title strip's text and its small sizes.

#include <gtest/gtest.h>

#include <thread>

#include <QApplication>

#include "CommonFunction.h"
#include "DVSecurity.h"
#include "DVStatusBar.h"
#include "DVTitle.h"
#include "GUIFunction.h"
#include "QuoteViewStyles.h"
#include "TSPProbes.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace DVStatusBar_test {

namespace {

using TSPProbes::HasTint;
using WidgetTestSupport::PixelAt;
using WidgetTestSupport::WaitUntil;

// Paints the bar and the title strip into images and probes their pixels, after quotes are written
// straight into the pool's securities. Since the bar is built on the same pool, setQuote followed
// by paint is the whole path for the colour cases. The refresh test runs on the live widget
// instead: another thread asks for refreshes, the GUI thread must handle them, and the bar's own
// counters tell how many slot runs and paints resulted.
class StatusBarTest : public ::testing::Test
{
protected:
    void setQuote(int market, const char* code, double last, double prev, double amount)
    {
        RTData_t r;
        r.market = market;
        r.code = code;
        r.lastPrice = last;
        r.block.stock.prevClose = prev;
        r.block.stock.amount = amount;
        fixture.Pool().GetSecurity(SecurityID_t(market, code))->SetRTData(r, 20240307);
    }
    QImage paint(QWidget& w)
    {
        QImage image(w.size(), QImage::Format_RGB32);
        // A new QImage has undefined contents, and the tests compare with black wherever nothing
        // is drawn.
        image.fill(Qt::black);
        w.render(&image);
        return image;
    }
    ViewFixturePool fixture;
};

TEST_F(StatusBarTest, FieldsColoursFrameAndTurnover)
{
    DVStatusBar bar(&fixture.Pool(), nullptr, nullptr);
    const std::vector<SecurityID_t> ids = {{SH, "999999"}, {SZ, "399001"}, {SZ, "399300"}, {SZ, "399005"}};
    for (int i = 0; i < DVStatusBar::FIELD_COUNT; ++i)
        EXPECT_EQ(bar.FieldSecurity(i)->GetSecurityID(), ids[i]);

    struct Case
    {
        const char* name;
        double last, prev;
        QColor colour;
        const char* change;
    };
    // The third case differs by 0.000005, under the 0.00001 limit, so it counts as equal though
    // the last price is higher.
    const std::vector<Case> cases = {
        {"up", 3021.5, 3000.0, ViewConstants::StatusBarUpColour(), "21.50"},
        {"down: a minus sign, green", 2990.25, 3000.0, ViewConstants::DownColour(), "-9.75"},
        {"equal within 0.00001", 3000.000005, 3000.0, ViewConstants::NeutralColour(), "0.00"},
    };
    bar.resize(800, 24);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setQuote(SH, "999999", c.last, c.prev, 123456789012.0);
        const QImage image = paint(bar);
        const QRect r = bar.contentsRect();
        const int fw = r.width() / 4;
        // Takes a percentage span of the first quarter, one pixel in from each side to keep off
        // the frame and separators. With a quarter of 200 pixels, part(15, 32) starts at x 31 and
        // is 62 wide.
        auto part = [&](int start, int width) {
            return QRect(start * fw / 100 + 1, r.top() + 1, width * fw / 100 - 2, r.height() - 2);
        };
        EXPECT_TRUE(HasTint(image, part(0, 15), ViewConstants::NeutralColour()));   // "SH"
        EXPECT_TRUE(HasTint(image, part(15, 32), c.colour));                        // value
        EXPECT_TRUE(HasTint(image, part(47, 22), c.colour));                        // change
        EXPECT_TRUE(HasTint(image, part(69, 31), ViewConstants::NeutralColour()));  // "1234.6B"
        // The pixels show only the colour, so the text is checked on the formatting function.
        EXPECT_EQ(CommonFunction::DoubleToStr2(c.last - c.prev), c.change);
        // Frame and separators at multiples of w / 4.
        for (int k = 1; k < 4; ++k)
            EXPECT_EQ(PixelAt(image, k * r.width() / 4, r.top() + r.height() / 2), QColor(255, 0, 0)) << k;
        EXPECT_EQ(PixelAt(image, r.left() + 3, r.top()), QColor(255, 0, 0));
        EXPECT_EQ(PixelAt(image, r.left(), r.top() + 3), QColor(255, 0, 0));
    }
    EXPECT_EQ(CommonFunction::DoubleToStr1(123456789012.0 / 100000000), "1234.6");
}

TEST_F(StatusBarTest, FieldWithoutSecurityDrawsOnlyTheFrame)
{
    DVStatusBar bar(nullptr, nullptr, nullptr);
    bar.resize(800, 24);
    const QImage image = paint(bar);
    const QRect r = bar.contentsRect();
    // The loops leave out the frame's rows and columns, and the condition below skips the
    // separators at multiples of a quarter.
    for (int y = r.top() + 1; y < r.bottom(); ++y)
        for (int x = r.left() + 1; x < r.right(); ++x)
            if (x % (r.width() / 4) != 0) {
                ASSERT_EQ(PixelAt(image, x, y), QColor(0, 0, 0)) << x << "," << y;
            }
}

TEST_F(StatusBarTest, RefreshesFromAnotherThreadRunOnTheGuiThreadAndCoalesce)
{
    DVStatusBar bar(&fixture.Pool(), nullptr, nullptr);
    bar.resize(800, 24);
    bar.show();
    ASSERT_TRUE(WaitUntil([&] { return bar.PaintCount() > 0; }));
    // The first paint after show() is waited for, so it does not count as one of the refreshes.
    const int before = bar.PaintCount();
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i)
            bar.EmitNeedFresh();
    });
    worker.join();
    ASSERT_TRUE(WaitUntil([&] { return bar.SlotCount() == 1000; }));
    QApplication::processEvents();
    EXPECT_EQ(bar.SlotRunsOffThread(), 0);
    const int paints = bar.PaintCount() - before;
    // Each of the 1000 requests runs the slot, but the repaints merge: at least one paint, and far
    // fewer than requests.
    EXPECT_GE(paints, 1);
    EXPECT_LT(paints, 50);

    // A field's index notifies through the owner as well.
    DVStatusIndex index;
    index.SetOwner(&bar);
    index.SetSecurity(fixture.Pool().GetSecurity(SecurityID_t(SH, "999999")));
    // Only the notification for the index's own security reaches the bar, giving 1001 slot runs;
    // the second count after processEvents would catch a late extra one.
    index.Notify(SecurityID_t(SH, "999999"), 7);
    index.Notify(SecurityID_t(SZ, "399001"), 0);
    ASSERT_TRUE(WaitUntil([&] { return bar.SlotCount() == 1001; }));
    QApplication::processEvents();
    EXPECT_EQ(bar.SlotCount(), 1001);
}

TEST_F(StatusBarTest, TitleTextAndSmallSizes)
{
    DVSecurity* pf = fixture.Pool().GetSecurity(SecurityID_t(SH, "600000"));
    DVTitle title(pf, nullptr);
    EXPECT_EQ(title.Text(), QStringLiteral("600000 浦发银行"));
    struct Case
    {
        int w, h;
        bool paints;
    };
    // A width of 10 or a height of 12 is too small, while 60 by 13 is enough, so the height limit
    // lies between 12 and 13.
    for (const Case& c : {Case{200, 30, true}, Case{10, 30, false}, Case{200, 12, false}, Case{60, 13, true}}) {
        SCOPED_TRACE(c.w * 1000 + c.h);
        title.resize(c.w, c.h);
        const QImage image = paint(title);
        EXPECT_EQ(HasTint(image, image.rect(), ViewConstants::TitleStripColour()), c.paints);
    }
    title.SetSecurity(nullptr);
    EXPECT_TRUE(title.Text().isEmpty());
}

} // namespace

} // namespace DVStatusBar_test
