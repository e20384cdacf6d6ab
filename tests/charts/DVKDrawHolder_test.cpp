// The K-line chart holder driven by keys over 300 bars at 1,340 px (xStep 10
// at N 130): after each key the visible count, range, cursor and view mode,
// and the data requests the main loop received; the futures request code;
// jumping to a missing and to the newest day.

#include <gtest/gtest.h>

#include <list>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>

#include "DVInfoPage.h"
#include "DVKChart.h"
#include "DVKDrawHolder.h"
#include "DVKDrawer.h"
#include "DVKQuan.h"
#include "DVSecurity.h"
#include "DVTSPAQuantity.h"
#include "GlobalConfigHolder.h"
#include "SecurityContext.h"
#include "MessageCodes.h"
#include "RecordingLoop.h"
#include "ViewFixturePool.h"

namespace {

constexpr int NEWEST = 30000;

std::list<DayData_t> makeBars(int count)
{
    std::list<DayData_t> bars;
    for (int i = 0; i < count; ++i) {
        DayData_t b;
        b.date = NEWEST - i;
        b.open = 10;
        b.close = 10.5;
        b.high = 11;
        b.low = 9.5;
        b.volume = 100;
        bars.push_back(b);
    }
    return bars;
}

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
        if (s) {
            s->AddKData(makeBars(count), 0, true);
            s->SetKReady(false, 0);
        }
        return s;
    }
    bool press(int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&holder, &event);
        return event.isAccepted();
    }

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
    struct Step
    {
        const char* name;
        int key;
        int repeat;
        bool accepted;
        int count, last, first;
        bool shown;
        int index;
        int viewMode;
        size_t requests;  // FILLER_K so far
    };
    const std::vector<Step> steps = {
        {"Down", Qt::Key_Down, 1, true, 160, 159, 0, false, 0, 2, 0},
        {"Down", Qt::Key_Down, 1, true, 190, 189, 0, false, 0, 2, 0},
        {"Left shows the cursor", Qt::Key_Left, 1, true, 190, 189, 0, true, 0, 2, 0},
        {"Left to the leftmost", Qt::Key_Left, 189, true, 190, 189, 0, true, 189, 2, 0},
        {"Left scrolls, asks near the oldest", Qt::Key_Left, 107, true, 190, 296, 107, true, 296, 2, 1},
        {"Left to the oldest", Qt::Key_Left, 3, true, 190, 299, 110, true, 299, 2, 4},
        {"Up x5", Qt::Key_Up, 5, true, 40, 299, 260, true, 299, 4, 4},
        {"Home", Qt::Key_Home, 1, true, 40, 299, 260, true, 299, 4, 4},
        {"End", Qt::Key_End, 1, true, 40, 299, 260, true, 260, 4, 4},
        {"Right scrolls newer", Qt::Key_Right, 1, true, 40, 298, 259, true, 259, 4, 4},
        {"Escape hides the cursor", Qt::Key_Escape, 1, true, 40, 298, 259, false, 0, 4, 4},
        {"Escape without a cursor goes to the page", Qt::Key_Escape, 1, false, 40, 298, 259, false, 0, 4, 4},
        {"F5 always goes to the page", Qt::Key_F5, 1, false, 40, 298, 259, false, 0, 4, 4},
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
        EXPECT_EQ(nav.cursor.barIndex, st.index);
        EXPECT_EQ(nav.viewMode, st.viewMode);
        EXPECT_TRUE(main.WaitCount(FILLER_K, st.requests, 5000));
        EXPECT_EQ(holder.InfoPage()->isVisible(), st.shown);
    }
    EXPECT_EQ(main.Count(FILLER_K), 4u);
    // The panes got the holder's range and cursor.
    s->SetKReady(true, 0);
    press(Qt::Key_Right);
    EXPECT_TRUE(holder.InfoPage()->isVisible());
    EXPECT_EQ(holder.InfoPage()->ShownDay(), NEWEST - 298);
    for (int i = 0; i < 5; ++i)
        press(Qt::Key_Left);  // at the oldest bar, data ready: no request
    EXPECT_EQ(main.Count(FILLER_K), 4u);
    EXPECT_EQ(main.Count(FUR_FILLER_K), 0u);
}

TEST_F(KHolder, FuturesAskWithTheirOwnCode)
{
    ASSERT_FALSE(fixture.FuturesIds().empty());
    DVSecurity* s = withBars(fixture.FuturesIds().front(), 100);
    ASSERT_NE(s, nullptr);
    ASSERT_GE(s->GetKind(), 21);
    holder.SetSecurity(s);
    press(Qt::Key_Down);  // N 160 > 100 bars
    EXPECT_TRUE(main.WaitCount(FUR_FILLER_K, 1, 5000));
    EXPECT_EQ(main.Count(FILLER_K), 0u);
}

TEST_F(KHolder, JumpToMissingAndNewestDay)
{
    DVSecurity* s = withBars(SecurityID_t(SH, "600000"), 300);
    holder.SetSecurity(s);
    holder.JumpToDay(NEWEST - 200);
    EXPECT_EQ(holder.Navigation().view.last, 265);
    EXPECT_EQ(holder.Navigation().cursor.barIndex, 200);
    EXPECT_EQ(holder.InfoPage()->ShownDay(), NEWEST - 200);
    holder.JumpToDay(12345);  // no such bar
    EXPECT_EQ(holder.Navigation().view.last, 265);
    EXPECT_EQ(holder.Navigation().cursor.barIndex, 200);
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            box = b;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("No such date"));
    box->close();
    holder.JumpToDay(NEWEST);
    EXPECT_EQ(holder.Navigation().view.last, 129);
    EXPECT_EQ(holder.Navigation().view.first, 0);
}

TEST_F(KHolder, ReturnReleaseShowsTheHistoryOfThePanelDay)
{
    DVSecurity* s = withBars(SecurityID_t(SH, "600000"), 300);
    holder.SetSecurity(s);
    auto release = [&] {
        QKeyEvent event(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&holder, &event);
    };
    release();  // no panel: nothing
    EXPECT_FALSE(holder.HistoryWindow()->isVisible());
    press(Qt::Key_Left);
    press(Qt::Key_Left);  // cursor on bar 1, panel shown
    ASSERT_TRUE(holder.InfoPage()->isVisible());
    release();
    ASSERT_TRUE(main.WaitCount(FILLER_HISTSP, 1, 5000));
    EXPECT_EQ(main.Of(FILLER_HISTSP).front().value, NEWEST - 1);
    EXPECT_TRUE(holder.HistoryWindow()->isVisible());
    EXPECT_EQ(holder.HistoryWindow()->windowTitle(),
              QString::fromUtf8("600000 浦发银行 ") + QString::number(NEWEST - 1));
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

} // namespace
