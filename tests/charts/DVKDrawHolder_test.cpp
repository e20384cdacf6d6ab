// The K-line chart holder driven by keys over 300 bars at 1,340 px (xStep 10
// at N 130): after each key the visible count, range, cursor and view mode,
// and the data requests the main loop received; the futures request code;
// jumping to a missing and to the newest day; the history window of the
// panel's day; the panes' layout probed in pixels; the key cursor on a bar
// without a finite body.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <list>
#include <string>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>

#include "DVInfoPage.h"
#include "DVKChart.h"
#include "DVKDrawHolder.h"
#include "DVKDrawer.h"
#include "DVKQuan.h"
#include "DVSecurity.h"
#include "DVTSPAQuantity.h"
#include "GlobalConfigHolder.h"
#include "KLineFixture.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RecordingLoop.h"
#include "SecurityContext.h"
#include "TestSupport.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace DVKDrawHolder_test {

namespace {

using KLineFixture::NEWEST_DATE;
using WidgetTestSupport::PixelAt;

constexpr int NEWEST = NEWEST_DATE;
// The quote engines answer these numbers.
static_assert(FILLER_K == 1031 && FUR_FILLER_K == 4362 && FILLER_HISTSP == 1051 && FUR_FILLER_HISTSP == 4366);
// Posted after the keys: once it arrived, every request the keys posted before it has too.
constexpr int MARKER = 0x7ff0;

class KHolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        main.Start();
        holder.resize(1340, 700);
        holder.show();
    }
    void TearDown() override
    {
        holder.hide();
        main.Stop();
    }
    DVSecurity* withBars(const SecurityID_t& id, int count)
    {
        DVSecurity* s = fixture.Pool().GetSecurity(id);
        if (s)
            KLineFixture::Load(*s, KLineFixture::RepositoryBars(dir.path(), s->GetGeneralInfo(), count));
        return s;
    }
    bool press(int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&holder, &event);
        return event.isAccepted();
    }
    // Every message posted so far has reached the recording loop.
    bool drained()
    {
        const size_t markers = main.Count(MARKER);
        main.PostMessage(MARKER, 0, nullptr);
        return main.WaitCount(MARKER, markers + 1, 10000);
    }

    TestSupport::TempDir dir;
    ViewFixturePool fixture;
    RecordingLoop main;
    DVKDrawHolder holder{&main, nullptr};
};

TEST_F(KHolder, KeySequence)
{
    DVSecurity* s = withBars(SecurityID_t(SH, "600000"), 300);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetKCount(0), 300);
    holder.SetSecurity(s);
    ASSERT_EQ(holder.Navigation().view.last, 129);
    ASSERT_DOUBLE_EQ(holder.Navigation().xStep, 10);
    constexpr int KEYS = WhitePos_s::MODE_BAR;
    constexpr int HIDDEN = WhitePos_s::MODE_MOUSE;  // a hidden cursor is reset to mode 0
    struct Step
    {
        const char* name;
        int key;
        int repeat;
        bool accepted;
        int count, last, first;
        bool shown;
        int mode;
        int index;
        int viewMode;
        size_t requests;  // FILLER_K so far
    };
    const std::vector<Step> steps = {
        {"Down", Qt::Key_Down, 1, true, 160, 159, 0, false, HIDDEN, 0, 2, 0},
        {"Down", Qt::Key_Down, 1, true, 190, 189, 0, false, HIDDEN, 0, 2, 0},
        {"Left shows the cursor", Qt::Key_Left, 1, true, 190, 189, 0, true, KEYS, 0, 2, 0},
        {"Left to the leftmost", Qt::Key_Left, 189, true, 190, 189, 0, true, KEYS, 189, 2, 0},
        {"Left scrolls, asks near the oldest", Qt::Key_Left, 107, true, 190, 296, 107, true, KEYS, 296, 2, 1},
        {"Left to the oldest", Qt::Key_Left, 3, true, 190, 299, 110, true, KEYS, 299, 2, 4},
        {"Up on the cursor day", Qt::Key_Up, 1, true, 160, 299, 140, true, KEYS, 299, 4, 4},
        {"Up", Qt::Key_Up, 1, true, 130, 299, 170, true, KEYS, 299, 4, 4},
        {"Up", Qt::Key_Up, 1, true, 100, 299, 200, true, KEYS, 299, 4, 4},
        {"Up", Qt::Key_Up, 1, true, 70, 299, 230, true, KEYS, 299, 4, 4},
        {"Up", Qt::Key_Up, 1, true, 40, 299, 260, true, KEYS, 299, 4, 4},
        {"Home", Qt::Key_Home, 1, true, 40, 299, 260, true, KEYS, 299, 4, 4},
        {"End", Qt::Key_End, 1, true, 40, 299, 260, true, KEYS, 260, 4, 4},
        {"Right scrolls newer", Qt::Key_Right, 1, true, 40, 298, 259, true, KEYS, 259, 4, 4},
        {"Escape hides the cursor", Qt::Key_Escape, 1, true, 40, 298, 259, false, HIDDEN, 0, 4, 4},
        {"Escape without a cursor goes to the page", Qt::Key_Escape, 1, false, 40, 298, 259, false, HIDDEN, 0, 4, 4},
        {"Right shows the cursor on the leftmost", Qt::Key_Right, 1, true, 40, 298, 259, true, KEYS, 298, 4, 4},
        {"F5 hides it and goes to the page", Qt::Key_F5, 1, false, 40, 298, 259, false, HIDDEN, 0, 4, 4},
        {"F5 without a cursor", Qt::Key_F5, 1, false, 40, 298, 259, false, HIDDEN, 0, 4, 4},
        {"Up to ten", Qt::Key_Up, 1, true, 10, 299, 290, false, HIDDEN, 0, 4, 4},
        {"Up stays at ten", Qt::Key_Up, 1, true, 10, 299, 290, false, HIDDEN, 0, 4, 4},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        bool accepted = false;
        for (int i = 0; i < st.repeat; ++i)
            accepted = press(st.key);
        const KLine::Nav& nav = holder.Navigation();
        EXPECT_EQ(accepted, st.accepted);
        EXPECT_EQ(nav.count, st.count);
        EXPECT_EQ(nav.view.last, st.last);
        EXPECT_EQ(nav.view.first, st.first);
        EXPECT_EQ(nav.cursor.shown, st.shown);
        EXPECT_EQ(nav.cursor.mode, st.mode);
        EXPECT_EQ(nav.cursor.barIndex, st.index);
        EXPECT_EQ(nav.viewMode, st.viewMode);
        ASSERT_TRUE(drained());
        EXPECT_EQ(main.Count(FILLER_K), st.requests);
        EXPECT_EQ(holder.InfoPage()->isVisible(), st.shown);
        // The panes draw the holder's range and cursor.
        EXPECT_EQ(holder.VolumePane()->WhitePos().shown, st.shown);
        EXPECT_EQ(holder.PricePane()->WhitePos().barIndex, st.index);
    }
    // Each request carries the security's id in a payload of the program's pool.
    for (const RecordedMessage& m : main.Of(FILLER_K)) {
        EXPECT_EQ(m.value, 0);
        EXPECT_TRUE(PayloadOf<SecurityID_t>(m) == s->GetSecurityID());
        EXPECT_TRUE(PayloadPool<SecurityID_t>().GiveBack(m.address));
    }

    // Once the day data is complete, neither scrolling nor zooming asks.
    s->SetKReady(true, 0);
    for (int i = 0; i < 15; ++i)
        press(Qt::Key_Left);  // shows the cursor, walks to the oldest bar and stays
    EXPECT_EQ(holder.Navigation().cursor.barIndex, 299);
    EXPECT_EQ(holder.InfoPage()->ShownDay(), NEWEST - 299);
    for (int i = 0; i < 10; ++i)
        press(Qt::Key_Down);  // N 310 beyond the 300 bars
    EXPECT_EQ(holder.Navigation().count, 310);
    ASSERT_TRUE(drained());
    EXPECT_EQ(main.Count(FILLER_K), 4u);
    EXPECT_EQ(main.Count(FUR_FILLER_K), 0u);
}

TEST_F(KHolder, FuturesAskWithTheirOwnCode)
{
    DVSecurity* s = nullptr;
    for (const SecurityID_t& id : fixture.FuturesIds())
        if (DVSecurity* f = fixture.Pool().GetSecurity(id); f && f->GetKind() == 21 && !s)
            s = f;
    ASSERT_NE(s, nullptr);
    // The futures have no repository file of their own: a stock's bars stand in.
    KLineFixture::Load(*s, KLineFixture::RepositoryBars(dir.path(), QuoteTest::Info(SH, "600000", 1), 100));
    holder.SetSecurity(s);
    press(Qt::Key_Down);  // N 160 > 100 bars
    ASSERT_TRUE(main.WaitCount(FUR_FILLER_K, 1, 10000));
    EXPECT_TRUE(PayloadOf<SecurityID_t>(main.Of(FUR_FILLER_K).front()) == s->GetSecurityID());
    ASSERT_TRUE(drained());
    EXPECT_EQ(main.Count(FILLER_K), 0u);
}

TEST_F(KHolder, JumpToMissingAndNewestDay)
{
    DVSecurity* s = withBars(SecurityID_t(SH, "600000"), 300);
    holder.SetSecurity(s);
    holder.JumpToDay(NEWEST - 200);
    EXPECT_EQ(holder.Navigation().view.last, 265);
    EXPECT_EQ(holder.Navigation().view.first, 136);
    EXPECT_EQ(holder.Navigation().cursor.barIndex, 200);
    EXPECT_EQ(holder.InfoPage()->ShownDay(), NEWEST - 200);

    const KLine::Nav before = holder.Navigation();
    holder.JumpToDay(12345);  // no such bar
    const KLine::Nav& after = holder.Navigation();
    EXPECT_EQ(after.count, before.count);
    EXPECT_EQ(after.view.last, before.view.last);
    EXPECT_EQ(after.view.first, before.view.first);
    EXPECT_EQ(after.viewMode, before.viewMode);
    EXPECT_EQ(after.anchorDate, before.anchorDate);
    EXPECT_EQ(after.cursor.shown, before.cursor.shown);
    EXPECT_EQ(after.cursor.barIndex, before.cursor.barIndex);
    EXPECT_EQ(holder.InfoPage()->ShownDay(), NEWEST - 200);
    QPointer<QMessageBox> box;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            box = b;
    ASSERT_FALSE(box.isNull());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("No such date"));
    EXPECT_EQ(box->text(), QStringLiteral("Have no such date data!"));
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes);
    EXPECT_EQ(box->parentWidget(), &holder);
    // Nobody answers it: its own timer closes it.
    EXPECT_TRUE(WidgetTestSupport::WaitUntil([&] { return box.isNull() || !box->isVisible(); }, 20000));

    holder.JumpToDay(NEWEST);  // the newest day: the newest N bars, not a centred view
    EXPECT_EQ(holder.Navigation().view.last, 129);
    EXPECT_EQ(holder.Navigation().view.first, 0);
    EXPECT_EQ(holder.Navigation().cursor.barIndex, 0);
    EXPECT_EQ(holder.InfoPage()->ShownDay(), NEWEST);
}

TEST_F(KHolder, ReturnReleaseShowsTheHistoryOfThePanelDay)
{
    DVSecurity* s = withBars(SecurityID_t(SH, "600000"), 300);
    holder.SetSecurity(s);
    TSPData_t point;
    point.price = point.average = 10;
    s->AddHistoryTSP(NEWEST - 2, {point});  // stored already: nothing to ask for
    auto release = [&] {
        QKeyEvent event(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&holder, &event);
        return event.isAccepted();
    };
    release();  // no panel: nothing
    ASSERT_TRUE(drained());
    EXPECT_FALSE(holder.HistoryWindow()->isVisible());
    EXPECT_EQ(main.Count(FILLER_HISTSP), 0u);
    press(Qt::Key_Left);
    press(Qt::Key_Left);  // cursor on bar 1, panel shown
    ASSERT_TRUE(holder.InfoPage()->isVisible());
    EXPECT_TRUE(release());
    ASSERT_TRUE(main.WaitCount(FILLER_HISTSP, 1, 10000));
    const RecordedMessage asked = main.Of(FILLER_HISTSP).front();
    EXPECT_EQ(asked.value, NEWEST - 1);
    EXPECT_TRUE(PayloadOf<SecurityID_t>(asked) == s->GetSecurityID());
    EXPECT_TRUE(holder.HistoryWindow()->isVisible());
    EXPECT_EQ(holder.HistoryWindow()->windowTitle(),
              QString::fromUtf8("600000 浦发银行 ") + QString::number(NEWEST - 1));

    press(Qt::Key_Left);  // bar 2, whose day is stored
    EXPECT_TRUE(release());
    ASSERT_TRUE(drained());
    EXPECT_EQ(main.Count(FILLER_HISTSP), 1u);
    EXPECT_TRUE(holder.HistoryWindow()->isVisible());
    EXPECT_EQ(holder.HistoryWindow()->windowTitle(),
              QString::fromUtf8("600000 浦发银行 ") + QString::number(NEWEST - 2));

    EXPECT_TRUE(press(Qt::Key_Escape));  // hides the window first, the cursor stays
    EXPECT_FALSE(holder.HistoryWindow()->isVisible());
    EXPECT_TRUE(holder.Navigation().cursor.shown);
}

TEST_F(KHolder, RehaReachesTheSecuritiesAndTheStoredOption)
{
    holder.SetSecurity(withBars(SecurityID_t(SH, "600000"), 300));
    const bool before = SecurityContext::IsReha();
    holder.RehaAction()->trigger();
    EXPECT_NE(SecurityContext::IsReha(), before);
    EXPECT_EQ(g_GlobalConfig.IsReha(), SecurityContext::IsReha());
    holder.RehaAction()->trigger();
    EXPECT_EQ(SecurityContext::IsReha(), before);
    EXPECT_EQ(g_GlobalConfig.IsReha(), before);
}

TEST_F(KHolder, WindowCountActionsShowTheirPanes)
{
    holder.SetSecurity(withBars(SecurityID_t(SH, "600000"), 300));
    const std::vector<int> order = {3, 7, 0, 1};
    for (int n : order) {
        SCOPED_TRACE(n);
        holder.WindowCountAction(n)->trigger();
        EXPECT_EQ(holder.IndicatorCount(), n);
        for (int i = 0; i < DVKDrawHolder::INDICATOR_PANES; ++i)
            EXPECT_EQ(holder.IndicatorPane(i)->isVisible(), i < n) << i;
    }
}

TEST_F(KHolder, PaneHeightsTwoToOneWithIndicators)
{
    holder.SetSecurity(withBars(SecurityID_t(SH, "600000"), 300));
    holder.SetIndicatorCount(2);
    QCoreApplication::processEvents();
    const int unit = 700 / 5;
    EXPECT_NEAR(holder.PricePane()->height(), 2 * unit, 2);
    EXPECT_NEAR(holder.VolumePane()->height(), unit, 2);
    EXPECT_NEAR(holder.IndicatorPane(0)->height(), unit, 2);
    EXPECT_NEAR(holder.IndicatorPane(1)->height(), unit, 2);
    EXPECT_FALSE(holder.IndicatorPane(2)->isVisible());
}

TEST_F(KHolder, SplitterLinesPaneHeightsAndVolumesInPixels)
{
    holder.SetSecurity(withBars(SecurityID_t(SH, "600000"), 300));
    holder.SetIndicatorCount(2);
    QCoreApplication::processEvents();
    const QImage image = holder.grab().toImage();
    ASSERT_EQ(image.height(), 700);
    WidgetTestSupport::SaveArtifact(image, "kholder_probes");
    // The splitter's handles: whole rows of dark red, nothing inside a pane is.
    const QColor line(128, 0, 0);
    std::vector<int> lines;
    for (int y = 0; y < image.height(); ++y) {
        int x = 0;
        while (x < image.width() && PixelAt(image, x, y) == line)
            ++x;
        if (x == image.width())
            lines.push_back(y);
    }
    ASSERT_EQ(lines.size(), 3u);
    // Price 2 units, volume and each of the two indicator panes 1 (unit = 700 / 5).
    const int unit = 700 / 5;
    struct Span
    {
        const char* pane;
        int top, bottom;  // first row below the line above, the line below
        int units;
    };
    const std::vector<Span> spans = {
        {"price", 0, lines[0], 2},
        {"volume", lines[0] + 1, lines[1], 1},
        {"first indicator", lines[1] + 1, lines[2], 1},
        {"second indicator", lines[2] + 1, image.height(), 1},
    };
    for (const Span& sp : spans) {
        SCOPED_TRACE(sp.pane);
        EXPECT_NEAR(sp.bottom - sp.top, sp.units * unit, 2);
    }
    // Volume bars reach y = H - v * scale of the volume pane, red when rising, cyan when falling.
    const DVKQuan* volume = holder.VolumePane();
    const int top = volume->mapTo(&holder, QPoint(0, 0)).y();
    EXPECT_EQ(top, lines[0] + 1);
    const int h = volume->height();
    const double scale = volume->YScale();
    ASSERT_GT(scale, 0);
    const int last = holder.Navigation().view.last;
    const double step = holder.Navigation().xStep;
    const QColor red(255, 0, 0);
    const QColor cyan(0, 255, 255);
    for (int i : {0, 1, 7, 17, 63, 129}) {
        SCOPED_TRACE(i);
        const int x = static_cast<int>((last - i) * step + step / 2);
        const int reach = top + static_cast<int>(h - KLineFixture::VolumeOf(i) * scale);
        const QColor colour = KLineFixture::FallsAt(i) ? cyan : red;
        EXPECT_TRUE(WidgetTestSupport::HasPixel(image, QRect(x - 1, reach + 1, 3, 3), colour));
        EXPECT_FALSE(WidgetTestSupport::HasPixel(image, QRect(x - 1, reach - 4, 3, 3), colour));
        EXPECT_TRUE(WidgetTestSupport::HasPixel(image, QRect(x - 1, top + h - 3, 3, 2), colour));
    }
}

// The newest bar's slot, body and shadow ends left of the 40-pixel value
// axis and the axis labels lie in its strip, at every width, bar width (the
// zoom keys), bar count and after a resize: in the price and the volume pane
// no candle or volume pixel lies at or right of the axis line, the newest
// bar is drawn in its slot, and the extreme label of a newest bar holding
// the high or the low stays left of the line too.
TEST_F(KHolder, NewestBarsEndLeftOfTheAxisStripAtEveryWidthAndZoom)
{
    enum class Extreme { None, High, Low };
    struct Bars
    {
        const char* name;
        int count;
        Extreme newest;
    };
    const std::vector<Bars> barSets = {
        {"300 bars", 300, Extreme::None},
        {"20 bars, fewer than the slots", 20, Extreme::None},
        {"2,000 bars", 2000, Extreme::None},
        {"the newest bar holds the high", 300, Extreme::High},
        {"the newest bar holds the low", 300, Extreme::Low},
    };
    struct Zoom
    {
        const char* name;
        int key;
        int presses;
        int count;  // N after them
    };
    const std::vector<Zoom> zooms = {
        {"N 130", Qt::Key_Up, 0, 130},    {"Up to N 70", Qt::Key_Up, 2, 70},
        {"Up to N 10", Qt::Key_Up, 4, 10}, {"Down to N 220", Qt::Key_Down, 3, 220},
        {"Down to N 1,030, under a pixel a bar", Qt::Key_Down, 30, 1030},
    };
    // Resized after the keys to the second width when it differs from the first.
    const std::vector<std::pair<int, int>> widths = {{640, 640},   {1000, 1000}, {1147, 1147}, {1341, 1341},
                                                     {1600, 1600}, {1913, 1913}, {1600, 1147}, {777, 1600}};
    const QRgb rising = qRgb(255, 0, 0);
    const QRgb falling = qRgb(0, 255, 255);
    // The extreme labels and their leaders: white, grey where smoothed.
    const auto isLabel = [](QRgb c) { return qRed(c) >= 64 && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); };
    // The axis labels: the axis colour, dimmer where smoothed.
    const auto isAxisText = [](QRgb c) { return qRed(c) >= 64 && qGreen(c) < qRed(c) / 2; };
    DVSecurity* s = fixture.Pool().GetSecurity(SecurityID_t(SH, "600000"));
    ASSERT_NE(s, nullptr);
    for (const Bars& b : barSets) {
        // A day file of its own for each set.
        const TestSupport::TempDir files;
        std::list<DayData_t> bars = KLineFixture::RepositoryBars(files.path(), s->GetGeneralInfo(), b.count);
        ASSERT_EQ(bars.size(), static_cast<size_t>(b.count));
        if (b.newest == Extreme::High)
            bars.front().high = 20;
        else if (b.newest == Extreme::Low)
            bars.front().low = 5;
        s->ClearKData(DVSecurity::PERIOD_DAY);
        KLineFixture::Load(*s, bars);
        ASSERT_EQ(s->GetKCount(DVSecurity::PERIOD_DAY), b.count);
        for (const auto& [width, resized] : widths) {
            for (const Zoom& z : zooms) {
                SCOPED_TRACE(std::string(b.name) + ", " + z.name + ", width " + std::to_string(width) + " then "
                             + std::to_string(resized));
                holder.resize(width, 700);
                holder.SetSecurity(nullptr);
                holder.SetSecurity(s);
                for (int i = 0; i < z.presses; ++i)
                    press(z.key);
                holder.resize(resized, 700);
                QCoreApplication::processEvents();
                const KLine::Nav& nav = holder.Navigation();
                ASSERT_EQ(nav.count, z.count);
                ASSERT_EQ(nav.view.first, 0);
                const QImage image = holder.grab().toImage().convertToFormat(QImage::Format_RGB32);
                for (const DVSWidget_KRelated* pane :
                     {static_cast<const DVSWidget_KRelated*>(holder.PricePane()),
                      static_cast<const DVSWidget_KRelated*>(holder.VolumePane())}) {
                    const bool price = pane == holder.PricePane();
                    SCOPED_TRACE(price ? "price pane" : "volume pane");
                    const QRect box(pane->mapTo(&holder, QPoint(0, 0)), pane->size());
                    ASSERT_EQ(box.width(), resized);
                    ASSERT_TRUE(image.rect().contains(box));
                    const int axis = box.left() + box.width() - KLine::AXIS_WIDTH;
                    int barRight = -1;
                    int labelRight = -1;
                    bool axisText = false;
                    for (int y = box.top(); y <= box.bottom(); ++y) {
                        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                        for (int x = box.left(); x <= box.right(); ++x) {
                            const QRgb c = row[x] | 0xff000000u;
                            if (c == rising || c == falling)
                                barRight = std::max(barRight, x);
                            else if (price && isLabel(c))
                                labelRight = std::max(labelRight, x);
                            else if (x >= axis + 6 && isAxisText(c))  // past the ticks
                                axisText = true;
                        }
                    }
                    EXPECT_LT(barRight, axis);
                    EXPECT_LT(labelRight, axis);
                    EXPECT_TRUE(axisText);
                    // The newest bar is there, in its slot.
                    const double newestLeft = nav.view.last * nav.xStep;
                    EXPECT_GE(barRight, box.left() + static_cast<int>(newestLeft + 0.2 * nav.xStep) - 1);
                }
            }
        }
    }
}

TEST_F(KHolder, CursorDrawnInItsColourWhicheverWayItAppears)
{
    holder.SetSecurity(withBars(SecurityID_t(SH, "600000"), 300));
    QCoreApplication::processEvents();
    const QColor cursor(230, 230, 230);
    DVKChart* price = holder.PricePane();
    const int volumeTop = holder.VolumePane()->mapTo(&holder, QPoint(0, 0)).y();
    struct Way
    {
        const char* name;
        std::function<void()> show;
        int x;  // the cursor's column in the holder
    };
    const std::vector<Way> ways = {
        {"a double click in the price pane, before any key", [&] {
             QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(403, 100), Qt::LeftButton, Qt::LeftButton,
                               Qt::NoModifier);
             QCoreApplication::sendEvent(price, &click);
         }, 403},
        // The key cursor goes to the bar under the mouse cursor: slot 40, centre 405.
        {"then Left", [&] { press(Qt::Key_Left); }, 405},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        way.show();
        ASSERT_TRUE(holder.Navigation().cursor.shown);
        const QImage image = holder.grab().toImage();
        EXPECT_EQ(PixelAt(image, way.x, 60), cursor);
        EXPECT_EQ(PixelAt(image, way.x, volumeTop + 60), cursor);
    }
}

// Keys walk onto a bar whose body has no finite middle: the cursor stays on
// it in every pane and the panel's value reads "--"; the next bar gives a
// value again.
TEST_F(KHolder, KeyCursorOnABarWithoutAFiniteBody)
{
    DayData_t good;
    good.open = 10;
    good.high = 11;
    good.low = 9;
    good.close = 10.5;
    good.volume = 100;
    DayData_t bad = good;
    bad.open = std::nan("");
    std::list<DayData_t> bars = {good, bad, good};  // newest first
    int date = 3;
    for (DayData_t& b : bars)
        b.date = date--;
    DVSecurity* s = fixture.Pool().GetSecurity(SecurityID_t(SH, "600000"));
    ASSERT_NE(s, nullptr);
    s->AddKData(bars, 0, true);
    holder.SetSecurity(s);
    ASSERT_EQ(holder.Navigation().view.last, 2);
    const QColor cursor(230, 230, 230);
    const int volumeTop = holder.VolumePane()->mapTo(&holder, QPoint(0, 0)).y();
    struct Step
    {
        int index;
        QString value;
    };
    // Slots from the left: bar 2 at 0, bar 1 at 10, bar 0 at 20; xStep 10.
    for (const Step& st : {Step{0, QStringLiteral("10.25")}, Step{1, QStringLiteral("--")},
                           Step{2, QStringLiteral("10.25")}}) {
        SCOPED_TRACE(st.index);
        press(Qt::Key_Left);
        ASSERT_TRUE(holder.Navigation().cursor.shown);
        ASSERT_EQ(holder.Navigation().cursor.barIndex, st.index);
        EXPECT_EQ(holder.InfoPage()->CellAt(1).text, st.value);
        const QImage image = holder.grab().toImage();
        // Above the highs: the candles' shadows run down the cursor's column.
        const int x = (2 - st.index) * 10 + 5;
        EXPECT_EQ(PixelAt(image, x, 20), cursor);
        EXPECT_EQ(PixelAt(image, x, volumeTop + 60), cursor);
    }
}

TEST_F(KHolder, BadBarsPaintEveryPaneWithAFiniteRange)
{
    auto bar = [](int date, double open, double high, double low, double close, double volume) {
        DayData_t b;
        b.date = date;
        b.open = open;
        b.high = high;
        b.low = low;
        b.close = close;
        b.volume = volume;
        return b;
    };
    struct Case
    {
        const char* name;
        std::list<DayData_t> bars;  // newest first
    };
    const std::vector<Case> cases = {
        {"zero prices", {bar(3, 0, 0, 0, 0, 100), bar(2, 0, 0, 0, 0, 0), bar(1, 10, 11, 9, 10, 100)}},
        {"high below low", {bar(3, 10, 8, 12, 11, 100), bar(2, 12, 9, 13, 10, 200)}},
        {"volume 1e12", {bar(3, 10, 11, 9, 10, 1e12), bar(2, 10, 11, 9, 11, 1)}},
        {"all bad at once", {bar(4, 0, 0, 0, 0, 0), bar(3, 10, 8, 12, 11, 1e12), bar(2, 10, 11, 9, 10, 1e12)}},
    };
    std::list<SecurityID_t> ids = fixture.StockIds();
    ASSERT_GE(ids.size(), cases.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DVSecurity* s = fixture.Pool().GetSecurity(ids.front());
        ids.pop_front();
        ASSERT_NE(s, nullptr);
        s->AddKData(c.bars, 0, true);
        holder.SetSecurity(s);
        holder.SetIndicatorCount(2);
        holder.grab();
        struct Range
        {
            const char* pane;
            double maximum, minimum, scale;
        };
        const DVKChart* price = holder.PricePane();
        const DVKQuan* volume = holder.VolumePane();
        for (const Range& r : {Range{"price", price->Maximum(), price->Minimum(), price->YScale()},
                               Range{"volume", volume->Maximum(), 0, volume->YScale()}}) {
            SCOPED_TRACE(r.pane);
            EXPECT_TRUE(std::isfinite(r.maximum) && std::isfinite(r.minimum));
            EXPECT_TRUE(std::isfinite(r.scale) && r.scale > 0) << r.scale;
        }
    }
}

} // namespace

} // namespace DVKDrawHolder_test
