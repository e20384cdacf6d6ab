// The K-line holder's kept frames against frames painted from the bars:
// 5,000 day bars of SH 600000 at 130 and 4,990 visible bars, 1,340 x 700,
// with the test overlay on the price and volume panes and two blank
// indicator drawers; without a cursor, with the mouse and the key cursor,
// after a data notice and after a drawer change, the images of both paths
// are the same pixel for pixel. Beside them: the batched candles against
// candles drawn one by one, the pixels of a cursor line, and the memory the
// kept frames hold at 1,920 x 1,080, and the pixels of narrow shapes
// computed without a painter against the painter's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "DVKChart.h"
#include "DVKDrawHolder.h"
#include "DVKDrawer.h"
#include "DVKQuan.h"
#include "DVSecurity.h"
#include "DVTradeTimeHolder.h"
#include "DVWPluginHolder.h"
#include "GlobalConfigHolder.h"
#include "KLineFixture.h"
#include "KLineFrame.h"
#include "KLineHolderSetup.h"
#include "KLinePaint.h"
#include "KLineRaster.h"
#include "QuoteTestSupport.h"
#include "TestDrawerFolder.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"

namespace KLineFrames_test {

namespace {

constexpr int WIDTH = 1340;
constexpr int HEIGHT = 700;
constexpr int BARS = 5000;
constexpr int FEW = 130;
constexpr int MANY = 4990;

void press(QWidget& w, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
}

void mouse(QWidget& w, QEvent::Type type, const QPoint& at, Qt::MouseButton button)
{
    QMouseEvent event(type, at, button, button == Qt::NoButton ? Qt::NoButton : Qt::MouseButtons(button),
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
}

QImage shot(QWidget& w)
{
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    w.render(&image);
    return image;
}

// Pixels that differ, for the failure message.
int differing(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

enum class Cursor { None, Mouse, Key };
// A notice changes today's bar in place inside the visible range (the range
// and labels stay: only the changed bar's pixels are painted again), or gives
// it a new high (a whole new frame); or the drawer or the price pane's
// background colour changes.
enum class Change { None, Notice, NewHigh, Drawer, Background };

struct World
{
    World()
    {
        namespace fs = std::filesystem;
        fs::permissions(dir.path(), fs::perms(0755));
        g_GlobalConfig.SetAppDir(QuoteTest::Wide(dir.path()));
        KLineHolderSetup::InstallDrawers(dir.path(), "k", "k2");
        host.LoadAllPlugins();
        pair = TestDrawers::Probe(host.GetDrawer(overlay));
        if (pair) {
            pair->keepData = false;
            pair->minValue = pair->maxValue = 10;
            pair->legend = {{QStringLiteral("MA5 10.20 "), QColor(255, 255, 0)}};
        }
        g_GlobalConfig.SetTradeTimeHolder(&times);
        g_GlobalConfig.SetPluginHolder(&host);
        security = QuoteTest::MakeSecurity(QuoteTest::Info(SH, "600000", 1, L"浦发银行"));
        KLineFixture::Load(*security, KLineFixture::RepositoryBars(dir.path(), security->GetGeneralInfo(), BARS));
        security->SetKReady(true, DVSecurity::PERIOD_DAY);
        holder = KLineHolderSetup::ShownHolder(security.get(), QSize(WIDTH, HEIGHT), overlay, overlay,
                                               {QStringLiteral("k"), QString::fromUtf8("指标窗")},
                                               {QStringLiteral("k2"), QString::fromUtf8("指标窗")});
    }
    ~World()
    {
        host.UnloadAllPlugins();
        holder.reset();
        g_GlobalConfig.SetPluginHolder(nullptr);
        g_GlobalConfig.SetTradeTimeHolder(nullptr);
    }

    // The newest `count` bars, no cursor, the overlay back with its flat range.
    bool showNewest(int count)
    {
        press(*holder, Qt::Key_Escape);
        holder->PricePane()->SetDrawerKey(overlay);
        holder->VolumePane()->SetDrawerKey(overlay);
        pair->minValue = pair->maxValue = 10;
        holder->ResetShow();
        while (holder->Navigation().count < count)
            press(*holder, Qt::Key_Down);
        return holder->Navigation().count == count;
    }

    TestSupport::TempDir dir;
    DVWPluginHolder host;
    DVTradeTimeHolder times;
    const DrawerKey overlay{QStringLiteral("k"), QString::fromUtf8("均线")};
    DrawerProbeState* pair = nullptr;
    std::shared_ptr<DVSecurity> security;
    std::unique_ptr<DVKDrawHolder> holder;
};

class KLineFrames : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { world = new World(); }
    static void TearDownTestSuite()
    {
        delete world;
        world = nullptr;
    }
    static World* world;
};

World* KLineFrames::world = nullptr;

struct FrameCase
{
    const char* name;
    int count;
    Cursor cursor;
    Change change;
};

TEST_F(KLineFrames, KeptFramesShowWhatFramesFromTheBarsShow)
{
    ASSERT_NE(world->pair, nullptr);
    ASSERT_NE(world->holder->IndicatorPane(1)->PluginWidget(), nullptr);
    const FrameCase cases[] = {
        {"130 bars", FEW, Cursor::None, Change::None},
        {"130 bars, mouse cursor", FEW, Cursor::Mouse, Change::None},
        {"130 bars, key cursor", FEW, Cursor::Key, Change::None},
        {"130 bars, notice while the mouse moves", FEW, Cursor::Mouse, Change::Notice},
        {"130 bars, notice of a new high", FEW, Cursor::None, Change::NewHigh},
        {"130 bars, drawer change", FEW, Cursor::Key, Change::Drawer},
        {"130 bars, background colour change", FEW, Cursor::Key, Change::Background},
        {"4990 bars", MANY, Cursor::None, Change::None},
        {"4990 bars, mouse cursor", MANY, Cursor::Mouse, Change::None},
        {"4990 bars, key cursor", MANY, Cursor::Key, Change::None},
        {"4990 bars, notice with the key cursor", MANY, Cursor::Key, Change::Notice},
        {"4990 bars, notice of a new high", MANY, Cursor::Mouse, Change::NewHigh},
        {"4990 bars, drawer change", MANY, Cursor::Mouse, Change::Drawer},
    };
    DVKDrawHolder& holder = *world->holder;
    DVKChart* price = holder.PricePane();
    DVKQuan* volume = holder.VolumePane();
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(world->showNewest(c.count));
        holder.SetFrameCacheEnabled(true);
        if (c.cursor == Cursor::Mouse) {
            mouse(*price, QEvent::MouseButtonDblClick, QPoint(400, 100), Qt::LeftButton);
            mouse(*price, QEvent::MouseMove, QPoint(611, 143), Qt::NoButton);
        } else if (c.cursor == Cursor::Key) {
            for (int i = 0; i < 7; ++i)
                press(holder, Qt::Key_Left);
        }
        const QImage before = shot(holder);
        const QPalette originalPalette = price->palette();
        if (c.change == Change::Notice || c.change == Change::NewHigh) {
            // Today's bar changes in place: the same count. Inside the
            // range the extremes stay and only the notice tells.
            DayData_t newest;
            world->security->GetLastDayBar(newest);
            ASSERT_GT(newest.high - newest.low, 0.02);
            if (c.change == Change::Notice) {
                newest.open = newest.high - 0.01;
                newest.close = newest.low + 0.01;
                newest.volume /= 2;
            } else {
                newest.high += 0.8;
                newest.close += 0.5;
                newest.volume *= 3;
            }
            world->security->UpdateKData({newest}, DVSecurity::PERIOD_DAY);
            world->security->CommitKData();
            holder.Notify(world->security->GetSecurityID(), 0);
        } else if (c.change == Change::Background) {
            // Under the title too: its kept pixels must follow.
            QPalette palette = price->palette();
            palette.setColor(price->backgroundRole(), QColor(0, 0, 64));
            price->setPalette(palette);
        } else if (c.change == Change::Drawer) {
            // The new drawer's range reaches far below the bars'.
            world->pair->minValue = 7;
            world->pair->maxValue = 11;
            price->SetDrawerKey(DrawerKey());
            price->SetDrawerKey(world->overlay);
        }
        const int priceKept = price->FramesFromImage();
        const int volumeKept = volume->FramesFromImage();
        const QImage kept = shot(holder);
        if (c.change == Change::None || c.change == Change::Notice) {
            // The first shot painted the frames; this one came from them (a
            // notice inside the range mends only the changed bar).
            EXPECT_GT(price->FramesFromImage(), priceKept);
            EXPECT_GT(volume->FramesFromImage(), volumeKept);
        }
        if (c.change != Change::None && (c.count == FEW || c.change != Change::Notice)) {
            // (At 4,990 bars a body moved inside its bar hides among its
            // neighbours' pixels.)
            EXPECT_GT(differing(before, kept), 0) << "the change shows";
        }
        holder.SetFrameCacheEnabled(false);
        const QImage fromBars = shot(holder);
        holder.SetFrameCacheEnabled(true);
        EXPECT_EQ(differing(kept, fromBars), 0);
        if (c.count == MANY && c.cursor == Cursor::Key && c.change == Change::None)
            WidgetTestSupport::SaveArtifact(kept, "kline_kept_4990_key_cursor");
        if (c.change == Change::Background)
            price->setPalette(originalPalette);
        if (c.change == Change::Notice || c.change == Change::NewHigh) {
            // Back to the fixture's bars for the cases after this one.
            KLineFixture::Load(*world->security, KLineFixture::RepositoryBars(world->dir.path(),
                                                                              world->security->GetGeneralInfo(), BARS));
            world->security->SetKReady(true, DVSecurity::PERIOD_DAY);
            holder.Notify(world->security->GetSecurityID(), 0);
        }
    }
}

TEST_F(KLineFrames, FramesByColumnsAreTheFramesOfTheShapesDrawnAlone)
{
    // Drawn by pixel columns below a pixel a bar, the panes show the very
    // pixels of the shapes drawn with the painter, colours included, whether
    // newest or one bar scrolled, with the key cursor over them, kept or not.
    DVKDrawHolder& holder = *world->holder;
    for (const int count : {1300, 2500, MANY}) {
        ASSERT_TRUE(world->showNewest(count));
        for (const char* step : {"newest", "one bar older", "key cursor"}) {
            SCOPED_TRACE(std::to_string(count) + " bars, " + step);
            if (std::string(step) == "one bar older") {
                // The key cursor on the oldest bar shown, then one older: a scroll.
                press(holder, Qt::Key_Left);
                press(holder, Qt::Key_Home);
                press(holder, Qt::Key_Left);
                press(holder, Qt::Key_Escape);
            } else if (std::string(step) == "key cursor") {
                for (int i = 0; i < 9; ++i)
                    press(holder, Qt::Key_Left);
            }
            holder.SetColumnPaintEnabled(true);
            const QImage byColumns = shot(holder);
            holder.SetFrameCacheEnabled(false);
            const QImage fromBars = shot(holder);
            holder.SetColumnPaintEnabled(false);
            const QImage alone = shot(holder);
            holder.SetFrameCacheEnabled(true);
            EXPECT_EQ(differing(byColumns, fromBars), 0);
            EXPECT_EQ(differing(byColumns, alone), 0);
        }
    }
    // Back to the panes' own choice.
    holder.SetColumnPaintEnabled(true);
}

TEST_F(KLineFrames, AKeyCursorStepsOverTheGridAsFramesFromTheBarsShowIt)
{
    // Bar after bar the cursor's upright line crosses the grid's dots at
    // every phase of their period, and its level line lies on grid rows now
    // and then: over a frame that stays the axis comes from its kept layer.
    DVKDrawHolder& holder = *world->holder;
    for (const int count : {FEW, MANY}) {
        ASSERT_TRUE(world->showNewest(count));
        press(holder, Qt::Key_Left);  // the key cursor on the newest bar
        shot(holder);
        for (int step = 0; step < 12; ++step) {
            SCOPED_TRACE(std::to_string(count) + " bars, " + std::to_string(step) + " bars older");
            press(holder, Qt::Key_Left);
            shot(holder);
            const QImage kept = shot(holder);  // the frame stays: its axis layer
            holder.SetFrameCacheEnabled(false);
            const QImage fromBars = shot(holder);
            holder.SetFrameCacheEnabled(true);
            EXPECT_EQ(differing(kept, fromBars), 0);
        }
        press(holder, Qt::Key_Escape);
    }
}

TEST_F(KLineFrames, PixelsWrittenStraightAreThoseThePainterSets)
{
    // The cursors' lines and the axis over them go straight into a 32-bit
    // target; rendered through a clip of several rectangles in every pane
    // (all but each pane's top-left pixel), which the direct paths refuse,
    // the painter sets them. The same frame both ways, for the key cursor
    // over wide bars (the strips' candles come from the painter either way
    // only there) and the mouse cross at both counts.
    DVKDrawHolder& holder = *world->holder;
    DVKChart* price = holder.PricePane();
    std::vector<QPoint> holes;
    for (QWidget* pane : std::initializer_list<QWidget*>{price, holder.VolumePane(), holder.IndicatorPane(0),
                                                        holder.IndicatorPane(1)})
        holes.push_back(pane->mapTo(&holder, QPoint(0, 0)));
    const auto direct = [&holder, &holes] {
        QImage image = shot(holder);
        for (const QPoint& hole : holes)
            image.setPixel(hole, qRgb(0, 0, 0));
        return image;
    };
    const auto throughPainter = [&holder, &holes] {
        QImage image(holder.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QRegion region(holder.rect());
        for (const QPoint& hole : holes)
            region -= QRegion(QRect(hole, QSize(1, 1)));
        holder.render(&image, QPoint(), region);
        return image;
    };
    ASSERT_TRUE(world->showNewest(FEW));
    press(holder, Qt::Key_Left);  // the key cursor on the newest bar
    for (int step = 0; step < 40; step += 13) {
        SCOPED_TRACE("key cursor " + std::to_string(step) + " bars older");
        for (int i = 0; i < 13; ++i)
            press(holder, Qt::Key_Left);
        shot(holder);
        EXPECT_EQ(differing(direct(), throughPainter()), 0);
    }
    press(holder, Qt::Key_Escape);
    for (const int count : {FEW, MANY}) {
        ASSERT_TRUE(world->showNewest(count));
        mouse(*price, QEvent::MouseButtonDblClick, QPoint(400, 100), Qt::LeftButton);
        for (const QPoint at : {QPoint(611, 143), QPoint(37, 260), QPoint(1290, 40)}) {
            SCOPED_TRACE(std::to_string(count) + " bars, mouse at " + std::to_string(at.x()) + ","
                         + std::to_string(at.y()));
            mouse(*price, QEvent::MouseMove, at, Qt::NoButton);
            shot(holder);
            EXPECT_EQ(differing(direct(), throughPainter()), 0);
        }
        mouse(*price, QEvent::MouseButtonDblClick, QPoint(400, 100), Qt::LeftButton);
    }
}

TEST_F(KLineFrames, LegendAndOverlayComeAnewOverAKeptFrame)
{
    ASSERT_TRUE(world->showNewest(FEW));
    DVKDrawHolder& holder = *world->holder;
    const QColor first(255, 255, 0);
    const QColor second(0, 255, 0);
    world->pair->legend = {{QStringLiteral("MA5 10.20 "), first}};
    shot(holder);
    // The drawer's legend follows the cursor: a new one without any change
    // the frame's key knows of.
    world->pair->legend = {{QStringLiteral("MA5 10.40 "), second}};
    const int kept = holder.PricePane()->FramesFromImage();
    const QImage image = shot(holder);
    EXPECT_GT(holder.PricePane()->FramesFromImage(), kept);
    const QRect priceTitle(0, 0, WIDTH - 40, 15);
    const QRect volumeTitle(0, holder.VolumePane()->y(), WIDTH - 40, 15);
    EXPECT_TRUE(WidgetTestSupport::HasPixel(image, priceTitle, second));
    EXPECT_FALSE(WidgetTestSupport::HasPixel(image, priceTitle, first));
    EXPECT_TRUE(WidgetTestSupport::HasPixel(image, volumeTitle, second));
    world->pair->legend = {{QStringLiteral("MA5 10.20 "), first}};
}

TEST_F(KLineFrames, PaneOfNoHeightAndBackShowsTheRightFrame)
{
    ASSERT_TRUE(world->showNewest(FEW));
    DVKDrawHolder& holder = *world->holder;
    DVKQuan* volume = holder.VolumePane();
    const QRect geometry = volume->geometry();
    shot(holder);
    volume->setGeometry(geometry.x(), geometry.y(), geometry.width(), 0);
    QImage image(WIDTH, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    volume->render(&image);  // nothing to paint, nothing to fail
    shot(holder);
    volume->setGeometry(geometry);
    const QImage kept = shot(holder);
    holder.SetFrameCacheEnabled(false);
    const QImage fromBars = shot(holder);
    holder.SetFrameCacheEnabled(true);
    EXPECT_EQ(differing(kept, fromBars), 0);
}

TEST_F(KLineFrames, KeptFramesAtFullScreenStayUnderFortyMebibytes)
{
    DVKDrawHolder& holder = *world->holder;
    ASSERT_EQ(holder.IndicatorCount(), 2);
    holder.resize(1920, 1080);
    QCoreApplication::processEvents();
    press(holder, Qt::Key_Left);  // a key cursor
    shot(holder);
    shot(holder);  // from the kept frames, with the title's copy and the axis layers
    press(holder, Qt::Key_Escape);
    const qint64 bytes = holder.FrameBytes();
    // Price pane 2/5 and volume pane 1/5 of the height, four bytes a pixel,
    // each image and its axis layer.
    EXPECT_GE(bytes, 2 * static_cast<qint64>(1920) * (1080 * 3 / 5 - 2) * 4);
    EXPECT_LT(bytes, static_cast<qint64>(40) << 20);
    std::cout << "kept frames at 1920 x 1080: " << bytes << " bytes\n";
    holder.resize(WIDTH, HEIGHT);
}

TEST_F(KLineFrames, TheHolderPaintsEveryPixelWhereverItsBackgroundShows)
{
    // The holder and its splitter paint their background only beside their
    // opaque panes: over a colour nobody paints, none of it may remain, with
    // the indicator panes shown and with one of them hidden.
    ASSERT_TRUE(world->showNewest(FEW));
    DVKDrawHolder& holder = *world->holder;
    const QColor unpainted(255, 0, 255);
    for (const bool hideOne : {false, true}) {
        SCOPED_TRACE(hideOne ? "one indicator pane hidden" : "both indicator panes shown");
        holder.IndicatorPane(1)->setVisible(!hideOne);
        QCoreApplication::processEvents();
        QImage image(holder.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(unpainted);
        holder.render(&image);
        EXPECT_FALSE(WidgetTestSupport::HasPixel(image, image.rect(), unpainted));
    }
    holder.IndicatorPane(1)->setVisible(true);
    QCoreApplication::processEvents();
}

TEST_F(KLineFrames, AKeyCursorOnTheOldestBarLiesUnderEveryCandleAndTheAxis)
{
    // On the oldest visible bar every candle is the cursor's or newer: over
    // the price pane's plot the cursor may only take pixels the frame
    // without it leaves as background. At both counts, and after a one-bar
    // scroll, whose whole frame the cursor's strips follow.
    DVKDrawHolder& holder = *world->holder;
    DVKChart* price = holder.PricePane();
    const QRect plot(0, 15, price->width(), price->height() - 15);  // below the title and its legend
    const QColor background = price->palette().color(price->backgroundRole());
    for (const int count : {FEW, MANY}) {
        for (const bool scrolled : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + (scrolled ? " bars, scrolled a bar older" : " bars"));
            ASSERT_TRUE(world->showNewest(count));
            press(holder, Qt::Key_Left);  // the key cursor on the newest bar
            press(holder, Qt::Key_Home);  // then on the oldest visible one
            if (scrolled)
                press(holder, Qt::Key_Left);
            const QImage with = shot(*price);
            const QColor cursor = price->WhitePos().colour;
            press(holder, Qt::Key_Escape);
            const QImage without = shot(*price);
            int taken = 0;
            int wrong = 0;
            for (int y = plot.top(); y <= plot.bottom(); ++y) {
                for (int x = plot.left(); x <= plot.right(); ++x) {
                    const QRgb a = without.pixel(x, y);
                    const QRgb b = with.pixel(x, y);
                    if (a == b)
                        continue;
                    ++taken;
                    wrong += !(QColor(a) == background && QColor(b) == cursor);
                }
            }
            EXPECT_GT(taken, price->height() / 2) << "no cursor drawn";
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(KLineText, KeptLayoutsDrawWhatThePainterDraws)
{
    // Title and legend texts from kept layouts, against drawText into the
    // same box: clipped only when the text does not fit, as the painter does.
    const QStringList texts = {QString::fromUtf8("浦发银行(600000) 日线"), QStringLiteral("MA5: 10.23"),
                               QString::fromUtf8("均线 MA10:9.87 MA20:9.91"), QStringLiteral("gjpqy|"),
                               QString::fromUtf8("指标窗 DIF:-0.012 DEA:0.345"), QString()};
    int cases = 0;
    for (const int points : {8, 9, 12}) {
        for (const bool bold : {false, true}) {
            QFont font;
            font.setPointSize(points);
            font.setBold(bold);
            for (const QString& text : texts) {
                for (const QRect& box : {QRect(3, 0, 0, 15), QRect(117, 2, 0, 9), QRect(0, 0, 40, 15)}) {
                    SCOPED_TRACE(QStringLiteral("%1 pt%2 '%3' at %4,%5").arg(points).arg(bold ? QStringLiteral(" bold") : QString()).arg(text)
                                     .arg(box.x()).arg(box.y()).toStdString());
                    QImage painted(420, 24, QImage::Format_ARGB32_Premultiplied);
                    painted.fill(Qt::black);
                    QImage kept = painted;
                    QRect r = box;
                    {
                        QPainter p(&painted);
                        p.setFont(font);
                        p.setPen(QColor(255, 255, 0));
                        if (r.width() == 0)  // the text's own width, as the panes give it
                            r.setWidth(p.boundingRect(QRect(), Qt::TextSingleLine, text).width());
                        EXPECT_EQ(KLine::TextWidth(p, text), p.boundingRect(QRect(), Qt::TextSingleLine, text).width());
                        p.drawText(r, Qt::TextSingleLine, text);
                    }
                    for (int again = 0; again < 2; ++again) {  // laid out, then kept
                        kept.fill(Qt::black);
                        QPainter p(&kept);
                        p.setFont(font);
                        p.setPen(QColor(255, 255, 0));
                        KLine::DrawTextLine(p, r, text);
                    }
                    EXPECT_EQ(differing(painted, kept), 0);
                    ++cases;
                }
            }
        }
    }
    EXPECT_EQ(cases, 108);
}

// Candles of bars with both colours, bodies of every height (none too).
struct CandleShape
{
    bool rising;
    QRectF body;
    QLineF upper;
    QLineF lower;
};

std::vector<CandleShape> candles(double step, int count)
{
    std::vector<CandleShape> shapes;
    double x = 0;
    for (int i = 0; i < count; ++i, x += step) {
        const double top = 40 + 30 * std::sin(i * 0.7) + (i % 4) * 0.37;
        const double body = (i % 5) * 4.3;
        const double left = x + 0.2 * step;
        const double width = 0.6 * step;
        const double centre = left + width / 2;
        shapes.push_back({i % 3 != 1, QRectF(left, top, width, body), QLineF(centre, top, centre, top - 6.2 - i % 3),
                          QLineF(centre, top + body, centre, top + body + 5.1)});
    }
    return shapes;
}

// Each candle with a painter call of its own, as the panes once drew them.
void drawOneByOne(QImage& image, const std::vector<CandleShape>& shapes)
{
    QPainter p(&image);
    for (const CandleShape& s : shapes) {
        const QColor colour = s.rising ? KLine::RisingColour() : KLine::FallingColour();
        p.setPen(QPen(colour, 1));
        p.setBrush(s.rising ? QBrush(Qt::NoBrush) : QBrush(colour, Qt::SolidPattern));
        p.drawRect(s.body);
        p.drawLine(s.upper);
        p.drawLine(s.lower);
    }
}

// Over black: the pixels set in one image and not the other, and the
// pixels set in both in other colours.
std::pair<int, int> differences(const QImage& a, const QImage& b)
{
    int coverage = 0;
    int colourOnly = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const bool inA = a.pixel(x, y) != qRgb(0, 0, 0);
            const bool inB = b.pixel(x, y) != qRgb(0, 0, 0);
            coverage += inA != inB;
            colourOnly += inA && inB && a.pixel(x, y) != b.pixel(x, y);
        }
    }
    return {coverage, colourOnly};
}

// One batch of `shapes`, through the painter or by columns, against each
// candle drawn alone: the same pixels, and at steps of two pixels and more,
// where no two bars share a pixel, the same colours.
void expectBatchSetsThePixelsOfEachAlone(const std::vector<CandleShape>& shapes, double step, bool columnwise)
{
    QImage single(620, 120, QImage::Format_ARGB32_Premultiplied);
    single.fill(Qt::black);
    QImage batched = single;
    drawOneByOne(single, shapes);
    {
        QPainter p(&batched);
        KLine::CandleBatch batch;
        if (columnwise)
            batch.SetColumnwise(batched.size());
        for (const CandleShape& s : shapes)
            batch.Add(s.rising, s.body, s.upper, s.lower);
        batch.Flush(p);
        EXPECT_TRUE(batch.IsEmpty());
    }
    const auto [coverage, colourOnly] = differences(single, batched);
    EXPECT_EQ(coverage, 0);
    if (step >= 2) {
        EXPECT_EQ(colourOnly, 0);
    }
}

TEST(KLineBatches, BatchedCandlesMatchCandlesDrawnOneByOne)
{
    // Steps of two pixels and more, where neighbouring bars share no pixel
    // (the outline reaches a pixel beyond the body): the same pixels.
    // Narrower, outlines overlap, and only the colour of a pixel two bars
    // share may differ.
    for (const double step : {1.67, 1.7, 2.0, 2.5, 3.3, 10.0, 31.3, 0.26, 0.7, 1.0, 1.37}) {
        SCOPED_TRACE(step);
        expectBatchSetsThePixelsOfEachAlone(candles(step, static_cast<int>(600 / step)), step, false);
    }
}

// Shapes of one colour as the K-line panes draw them below a pixel a bar,
// by columns against drawn one at a time:
// bodies or volume bars (`filled`) and shadows, `step` from one to the next.
struct ColumnCase
{
    const char* name;
    double step;
    bool filled;
    bool shadows;
    // Rectangles that end on the image's bottom row edge, as volume bars do.
    bool toBottom;
    // Tops and bottoms rounded to this many steps a pixel (0: as computed),
    // and nudged by `nudge`: edges on and next to the painter's own grid.
    int grid;
    double nudge;
};

void columnShapes(const ColumnCase& c, int rows, QVector<QRectF>& rects, QVector<QLineF>& lines)
{
    const auto snapped = [&](double v) { return c.grid > 0 ? std::round(v * c.grid) / c.grid + c.nudge : v; };
    double x = 0;
    for (int i = 0; x < 580; ++i, x += c.step) {
        const double left = x + 0.2 * c.step;
        const double width = 0.6 * c.step;
        // Heights from none to past the top; tops from the very top to the bottom.
        const double top = snapped(c.toBottom ? rows - (rows + 6) * std::pow(std::sin(i * 0.37), 2)
                                              : 2 + (rows - 40) * std::pow(std::sin(i * 0.21), 2));
        const double bottom = c.toBottom ? rows : snapped(top + (i % 7) * (i % 11) * 0.9);
        rects.append(QRectF(left, top, width, bottom - top));
        if (c.shadows) {
            const double centre = left + width / 2;
            lines.append(QLineF(centre, top, centre, snapped(top - (i % 4) * (i % 9) * 0.83)));
            lines.append(QLineF(centre, snapped(bottom + (i % 3) * 2.9), centre, bottom));
        }
    }
}

TEST(KLineBatches, FlatBodiesByColumnsAreTheirOwnPixelsAtEveryStep)
{
    // Bodies under a pixel high among taller ones: one call of many gives
    // such a body a pixel more where its outline starts, at any step. By
    // columns every candle keeps the pixels it has drawn alone.
    for (const double step : {1.0, 2.5, 4.1, 10.0, 18.2, 31.3}) {
        SCOPED_TRACE(step);
        std::vector<CandleShape> shapes = candles(step, static_cast<int>(600 / step));
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            QRectF& body = shapes[i].body;
            const double flat[] = {0, 0.3, 0.6, 0.99};
            if (i % 2 == 0)
                body.setHeight(flat[(i / 2) % 4]);
            shapes[i].lower = QLineF(shapes[i].lower.x1(), body.bottom(), shapes[i].lower.x2(), body.bottom() + 5.1);
        }
        expectBatchSetsThePixelsOfEachAlone(shapes, step, true);
    }
}

TEST(KLineBatches, ColumnsSetThePixelsThePainterSets)
{
    const ColumnCase cases[] = {
        {"volume bars at 4,990 bars a pane", 0.256, true, false, true, 0, 0},
        {"volume bars, edges on quarters", 0.25, true, false, true, 4, 0},
        {"volume bars, edges on the painter's 1/64", 0.13, true, false, true, 64, 0},
        {"volume bars at 2,990 bars a pane", 0.43, true, false, true, 0, 0},
        {"volume bars a hair above halves", 0.93, true, false, true, 2, -1e-13},
        {"hollow bodies and shadows", 0.256, false, true, false, 0, 0},
        {"filled bodies and shadows", 0.31, true, true, false, 0, 0},
        {"edges on the painter's 1/64", 0.26, false, true, false, 64, 0},
        {"edges a hair above halves", 0.27, true, true, false, 2, -1e-13},
        {"edges a hair below whole pixels", 0.9, false, true, false, 1, -2e-14},
        {"edges a hair below whole pixels, volume bars", 0.26, true, false, true, 1, -2e-14},
        {"bars wider than a pixel", 3.3, true, true, false, 0, 0},
    };
    for (const ColumnCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int rows = 150;
        QVector<QRectF> rects;
        QVector<QLineF> lines;
        columnShapes(c, rows, rects, lines);
        const QColor colour = KLine::FallingColour();
        const QPen pen(colour, 1);
        // Also on a painter shifted by whole pixels, as a pane in a bigger
        // device; not with edges a hair off the grid, where the shift itself
        // rounds them onto it and the painter's own pixels move. Clipped to
        // the pane, to a cursor's strips (one rectangle, straight into the
        // image) and to two of them at once (through the painter).
        const struct
        {
            QPoint shift;
            QRegion clip;
        } devices[] = {
            {QPoint(0, 0), QRegion()},
            {QPoint(7, 3), QRegion(0, 0, 600, rows)},
            {QPoint(0, 0), QRegion(250, 0, 1, rows)},
            {QPoint(7, 3), QRegion(0, 60, 600, 1)},
            {QPoint(0, 0), QRegion(100, 0, 3, rows) + QRegion(0, 90, 600, 2)},
        };
        for (const auto& device : devices) {
            const QPoint shift = device.shift;
            if (!shift.isNull() && c.nudge != 0)
                continue;
            QImage painted(600 + shift.x(), rows + shift.y(), QImage::Format_ARGB32_Premultiplied);
            painted.fill(Qt::black);
            QImage byColumns = painted;
            {
                QPainter p(&painted);
                p.translate(shift);
                if (!device.clip.isEmpty()) p.setClipRegion(device.clip);
                p.setPen(pen);
                p.setBrush(c.filled ? QBrush(colour, Qt::SolidPattern) : QBrush(Qt::NoBrush));
                // One at a time, as the panes drew them before any batch: a
                // batch of lines may set a pixel more or less where two meet.
                for (const QRectF& r : rects)
                    p.drawRect(r);
                for (const QLineF& l : lines)
                    p.drawLine(l);
            }
            {
                QPainter p(&byColumns);
                p.translate(shift);
                if (!device.clip.isEmpty()) p.setClipRegion(device.clip);
                EXPECT_TRUE(KLine::DrawByColumns(p, QSize(600, rows), pen, rects, c.filled, lines, colour));
            }
            if (shift.isNull()) {
                EXPECT_EQ(differing(painted, byColumns), 0) << device.clip.boundingRect().x();
            } else {
                // The shifted device no longer ends at the bars' bottom: compared as a pane image.
                EXPECT_EQ(differing(painted.copy(QRect(shift, QSize(600, rows))),
                                    byColumns.copy(QRect(shift, QSize(600, rows)))),
                          0);
            }
        }
    }
}

TEST(KLineBatches, ColumnsLeaveToThePainterWhatTheyCannotTell)
{
    const QVector<QRectF> rects{QRectF(3.3, 40, 0.2, 30)};
    const QPen pen(Qt::red, 1);
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    const QImage blank = image;
    QPainter p(&image);
    const auto refuses = [&](const QVector<QRectF>& r, const QVector<QLineF>& l, const QPen& withPen, const QSize& size) {
        return !KLine::DrawByColumns(p, size, withPen, r, true, l, Qt::red);
    };
    EXPECT_TRUE(refuses(rects, {QLineF(3, 4, 5, 60)}, pen, QSize(100, 100))) << "a slanted line";
    EXPECT_TRUE(refuses({QRectF(NAN, 4, 1, 1)}, {}, pen, QSize(100, 100))) << "a coordinate that is not finite";
    EXPECT_TRUE(refuses(rects, {}, QPen(Qt::red, 2), QSize(100, 100))) << "a wide pen";
    EXPECT_TRUE(refuses(rects, {}, pen, QSize(100, 12))) << "an image too low for the probe";
    p.scale(2, 2);
    EXPECT_TRUE(refuses(rects, {}, pen, QSize(100, 100))) << "a scaled painter";
    p.resetTransform();
    p.translate(0.5, 0);
    EXPECT_TRUE(refuses(rects, {}, pen, QSize(100, 100))) << "a shift by half a pixel";
    p.resetTransform();
    p.setRenderHint(QPainter::Antialiasing);
    EXPECT_TRUE(refuses(rects, {}, pen, QSize(100, 100))) << "antialiasing";
    p.end();
    EXPECT_EQ(differing(image, blank), 0) << "nothing painted";
}

// One shape for KLineRaster: a rectangle (hollow, filled) or an upright
// line from (x, y) to (x, y2).
struct RasterShape
{
    enum Kind { Hollow, Filled, Line } kind;
    double x;
    double y;
    double w;  // Line: unused
    double h;  // Line: y2
    QSize image;
};

using Pixels = std::set<std::pair<int, int>>;

bool computedPixels(const RasterShape& s, Pixels& pixels)
{
    KLine::ColumnBits bits;
    bits.Reset(s.image);
    const bool known = s.kind == RasterShape::Line
                           ? KLine::AppendUprightLinePixels(QLineF(s.x, s.y, s.x, s.h), s.image, bits)
                           : KLine::AppendRectPixels(QRectF(s.x, s.y, s.w, s.h), s.kind == RasterShape::Filled,
                                                     s.image, bits);
    for (int x = bits.Left(); x <= bits.Right(); ++x) {
        bits.TakeRuns(x, [&](int top, int bottom) {
            for (int y = top; y <= bottom; ++y)
                pixels.emplace(x, y);
        });
    }
    return known;
}

// The shape drawn alone by the painter on `image` (blank, of the shape's
// size); the pixels it set within `window` are read and cleared again.
Pixels paintedPixels(const RasterShape& s, QImage& image, const QRect& window, int penWidth = 1)
{
    {
        QPainter p(&image);
        p.setPen(QPen(Qt::black, penWidth));
        if (s.kind == RasterShape::Line) {
            p.drawLine(QLineF(s.x, s.y, s.x, s.h));
        } else {
            p.setBrush(s.kind == RasterShape::Filled ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
            p.drawRect(QRectF(s.x, s.y, s.w, s.h));
        }
    }
    Pixels pixels;
    const QRect within = window & image.rect();
    for (int y = within.top(); y <= within.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = within.left(); x <= within.right(); ++x) {
            if (row[x] != 0)
                pixels.emplace(x, y);
            row[x] = 0;
        }
    }
    return pixels;
}

TEST(KLineRaster, HardShapesSetThePixelsThePainterSets)
{
    // Shapes where a simpler rule went wrong on the way, each drawn alone
    // and the whole image read.
    const double hairBelowHalf = std::nextafter(0.5, 0.0);
    const struct
    {
        const char* name;
        RasterShape shape;
    } cases[] = {
        {"a level edge too short for a pixel: the next edge still starts at its end",
         {RasterShape::Hollow, 152.76857222442118, 122.109375, 0.25360642972963188, 13.487571246518995, {300, 200}}},
        {"an upright edge too short for a pixel: the next edge starts where it started",
         {RasterShape::Hollow, 173.21875, 188.5, 1.5, 0.5, {300, 200}}},
        {"a flat rectangle: closed by its second edge",
         {RasterShape::Hollow, 93, 73, 0.671875, 0, {300, 200}}},
        {"a flat rectangle a hair over one pixel wide", {RasterShape::Hollow, 34.5, 1.2590669618459729, 1, 0, {60, 40}}},
        {"a corner's pixel skipped on an edge of one pixel",
         {RasterShape::Hollow, 171.640625, 135.5, 0.39062500000000006, 2.6875, {300, 200}}},
        {"a rectangle lower than a pixel", {RasterShape::Filled, 855.71875, 631.015625, 0.5 + 1.0 / 64, 0.5, {1400, 800}}},
        {"a rectangle of 1e-13 rows", {RasterShape::Hollow, 20.25, 30.75, 0.75, 1e-13, {60, 40}}},
        {"a fill rounding a hair below a half up", {RasterShape::Filled, hairBelowHalf, hairBelowHalf, 0.75, 9.25, {60, 40}}},
        {"a volume bar on the bottom edge", {RasterShape::Filled, 41.75, 184.875, 0.71875, 15.125, {300, 200}}},
        {"a volume bar one pixel high", {RasterShape::Filled, 295.50118068249395, 199.46875, 0.859375, 0.53125, {300, 200}}},
        {"across the left and the bottom edges",
         {RasterShape::Hollow, -0.31983678767208512, 786.875, 0.51908969752392287, 29.15625, {1400, 800}}},
        {"across the right edge", {RasterShape::Filled, 299.40625, 20.2, 1.2, 12.6, {300, 200}}},
        {"from above the top", {RasterShape::Hollow, 7.3, -12.4, 0.6, 15.1, {60, 40}}},
        {"a point", {RasterShape::Line, 315.328125, 395.85960110091713, 0, 395.85960110091713, {1400, 800}}},
        {"a line shorter than the painter tells from a point",
         {RasterShape::Line, 38.608921745751218, 595, 0, 594.99999999999886, {1400, 800}}},
        {"a line from zero to the smallest double", {RasterShape::Line, 113.5, 0, 0, 4.9406564584124654e-324, {300, 200}}},
        {"a line of less than 1/64", {RasterShape::Line, 20.5, 10.1, 0, 10.11, {60, 40}}},
        {"a short line upward", {RasterShape::Line, 5.75, 12.49, 0, 12.2, {60, 40}}},
        {"a line past the bottom", {RasterShape::Line, 30.1, 35.5, 0, 90, {60, 40}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pixels computed;
        ASSERT_TRUE(computedPixels(c.shape, computed));
        QImage image(c.shape.image, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        EXPECT_EQ(computed, paintedPixels(c.shape, image, image.rect()));
    }
}

TEST(KLineRaster, RandomShapesSetThePixelsThePainterSets)
{
    // Fractions uniform, on the painter's 1/64, on quarters and halves, a
    // hair off them; widths to 1.6 (the bars below a pixel) and, one in
    // four, to 40 (a cursor's strip over wide bars); heights to 30 and to
    // the image's; across every edge of the image; both one-pixel pens.
    std::mt19937_64 random(76);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<quint64>(n)); };
    const auto fraction = [&]() -> double {
        const double grid = below(64) / 64.0;
        switch (below(8)) {
        case 0: return static_cast<double>(random() >> 11) * 0x1p-53;
        case 1: return grid;
        case 2: return below(4) / 4.0;
        case 3: return below(2) / 2.0;
        case 4: return std::nextafter(grid, 2.0);
        case 5: return std::nextafter(grid + below(2), -1.0);
        case 6: return below(20) * 1e-13;
        default: return grid + (below(2) ? 1 : -1) * below(20) * 1e-13;
        }
    };
    QImage images[] = {QImage(60, 40, QImage::Format_ARGB32_Premultiplied),
                       QImage(300, 200, QImage::Format_ARGB32_Premultiplied),
                       QImage(1400, 800, QImage::Format_ARGB32_Premultiplied)};
    for (QImage& image : images)
        image.fill(Qt::transparent);
    int known = 0;
    int wrong = 0;
    for (int i = 0; i < 6000; ++i) {
        QImage& image = images[below(3)];
        const int width = image.width();
        const int height = image.height();
        RasterShape s{static_cast<RasterShape::Kind>(below(3)), 0, 0, 0, 0, image.size()};
        const bool edge = below(4) == 0;
        s.x = edge ? (below(2) ? -3 + below(6) : width - 3 + below(6)) + fraction() : below(width) + fraction();
        s.y = edge ? (below(2) ? -40 + below(44) : height - 34 + below(70)) + fraction() : below(height) + fraction();
        s.w = below(10) == 0 ? 0 : below(4) == 0 ? below(40) + fraction() : std::min(1.6, below(2) + fraction());
        const double length = below(20) == 0 ? 0 : below(4) == 0 ? fraction() : below(below(4) == 0 ? height : 30) + fraction();
        if (s.kind == RasterShape::Line)
            s.h = s.y + (below(2) ? length : -length);
        else if (s.kind == RasterShape::Filled && below(2))
            s.h = height - s.y;  // a volume bar
        else
            s.h = length;
        Pixels computed;
        if (!computedPixels(s, computed))
            continue;
        ++known;
        const double top = std::min(s.y, s.kind == RasterShape::Line ? s.h : s.y);
        const double bottom = std::max(s.y + (s.kind == RasterShape::Line ? 0 : s.h), s.h);
        const QRect window(QPoint(static_cast<int>(std::floor(s.x)) - 4, static_cast<int>(std::floor(top)) - 4),
                           QPoint(static_cast<int>(std::floor(s.x + s.w)) + 4, static_cast<int>(std::floor(bottom)) + 4));
        const Pixels painted = paintedPixels(s, image, window, below(4) == 0 ? 0 : 1);
        const bool inside = std::all_of(computed.begin(), computed.end(),
                                        [&](const std::pair<int, int>& p) { return window.contains(p.first, p.second); });
        if (computed != painted || !inside) {
            if (++wrong <= 5)
                ADD_FAILURE() << "kind " << s.kind << " image " << width << "x" << height << " x " << s.x << " y " << s.y
                              << " w " << s.w << " h/y2 " << s.h;
        }
    }
    EXPECT_EQ(wrong, 0);
    // Most shapes are inside what the rules know (the rest: filled ones with left and top on halves, far off the image).
    EXPECT_GT(known, 4500);
}

TEST(KLineRaster, FilledShapesOnHalfPixelsSetThePixelsThePainterSets)
{
    // Volume bars of equal volumes put tops on halves; every edge here is on
    // a half, a hair off one, or on the painter's 1/64.
    std::mt19937_64 random(1076);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<quint64>(n)); };
    const auto fraction = [&]() -> double {
        switch (below(4)) {
        case 0: return below(64) / 64.0;
        case 1: return std::nextafter(0.5, below(2) ? 1.0 : 0.0);
        default: return 0.5;
        }
    };
    QImage images[] = {QImage(60, 40, QImage::Format_ARGB32_Premultiplied),
                       QImage(1400, 800, QImage::Format_ARGB32_Premultiplied)};
    for (QImage& image : images)
        image.fill(Qt::transparent);
    int known = 0;
    int wrong = 0;
    // DV_HALF_SHAPES sets the count for a longer sweep by hand.
    const int count = getenv("DV_HALF_SHAPES") ? std::atoi(getenv("DV_HALF_SHAPES")) : 6000;
    for (int i = 0; i < count; ++i) {
        QImage& image = images[below(2)];
        RasterShape s{RasterShape::Filled, below(image.width()) + fraction(), below(image.height()) + fraction(),
                      std::min(1.6, below(2) + fraction()), 0, image.size()};
        s.h = below(2) ? image.height() - s.y : below(30) + fraction();
        Pixels computed;
        if (!computedPixels(s, computed))
            continue;
        ++known;
        const QRect window(QPoint(static_cast<int>(std::floor(s.x)) - 4, static_cast<int>(std::floor(s.y)) - 4),
                           QPoint(static_cast<int>(std::floor(s.x + s.w)) + 4, static_cast<int>(std::floor(s.y + s.h)) + 4));
        if (computed != paintedPixels(s, image, window) && ++wrong <= 5)
            ADD_FAILURE() << "x " << s.x << " y " << s.y << " w " << s.w << " h " << s.h;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(known, count / 3);
}

TEST(KLineRaster, RefusesWhatWasNotChecked)
{
    const QSize size(100, 100);
    const struct
    {
        const char* name;
        QRectF rect;
        bool filled;
    } rects[] = {
        {"wider than 40 pixels", QRectF(10, 10, 40.5, 5), false},
        {"a negative height", QRectF(10, 10, 1, -5), false},
        {"not finite", QRectF(10, NAN, 1, 5), false},
        {"far off the image", QRectF(10, 200, 1, 5), false},
        {"filled, its left and top on half pixels", QRectF(10.5, 10.5, 1, 5), true},
        {"filled, its left and top a hair past half pixels", QRectF(std::nextafter(0.5, 1.0), 10.5, 1, 5), true},
    };
    KLine::ColumnBits bits;
    bits.Reset(size);
    const auto blank = [&] { return bits.Left() > bits.Right(); };
    for (const auto& c : rects) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(KLine::AppendRectPixels(c.rect, c.filled, size, bits));
        EXPECT_TRUE(blank());
    }
    EXPECT_FALSE(KLine::AppendRectPixels(QRectF(10, 10, 1, 5), false, QSize(100, 99), bits)) << "bits of another size";
    EXPECT_FALSE(KLine::AppendUprightLinePixels(QLineF(10, 10, 10.5, 30), size, bits)) << "a slanted line";
    KLine::ColumnBits huge;
    huge.Reset(QSize(5000, 10));
    EXPECT_FALSE(KLine::AppendUprightLinePixels(QLineF(10, 10, 10, 10), QSize(5000, 10), huge)) << "a huge image";
    EXPECT_TRUE(blank());
    EXPECT_TRUE(KLine::AppendRectPixels(QRectF(10.25, 10.5, 1, 5.5), true, size, bits))
        << "filled, only its top and bottom on halves";
}

TEST(KLineBatches, LineCoverageIsThePixelsTheLineSets)
{
    const QPen pen(QColor(230, 230, 230), 1);
    const QLineF lines[] = {
        {10.5, 15, 10.5, 180},      // the key cursor of a slot centre
        {0, 77.26, 1300, 77.26},    // its value line
        {611, 15, 611, 140},        // the mouse cursor
        {0, 143, 1340, 143},
        {611.5, 15, 611.5, 200},    // to the pane's bottom edge, and across both side edges
        {-3, 100.5, 1400, 100.5},
        {3.999, 20.001, 3.999, 20.6},
        {5, 5, 5, 5},               // a point
        {7.2, 9.9, 30.4, 60.1},     // neither upright nor level: drawn and read back
        {40, 40, 12.3, 12.3},
    };
    for (const QLineF& line : lines) {
        SCOPED_TRACE(QStringLiteral("%1,%2 %3,%4").arg(line.x1()).arg(line.y1()).arg(line.x2()).arg(line.y2()).toStdString());
        QImage image(1400, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setPen(pen);
            p.drawLine(line);
        }
        const QRegion covered = KLine::LineCoverage(line, pen);
        int wrong = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                wrong += (qAlpha(image.pixel(x, y)) != 0) != covered.contains(QPoint(x, y));
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_TRUE(KLine::LineCoverage(QLineF(0, NAN, 10, 10), pen).isEmpty());
}

} // namespace

} // namespace KLineFrames_test
