// The K-line holder while its security changes under it: one thread adds
// older bars and commits, another sends real-time updates of today's bar,
// and the GUI thread paints the holder with both overlays and two indicator
// panes, scrolls, zooms, moves the mouse cursor, switches the price
// adjustment and notifies. Meant for the ThreadSanitizer build, which
// reports any race and any lock taken in the other order (the widget locks,
// then the security's day lock). The run length is fixed; what is checked
// afterwards depends only on what the threads did, not on how fast.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <list>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

#include "DVKChart.h"
#include "DVKDrawHolder.h"
#include "DVKDrawer.h"
#include "DVKQuan.h"
#include "DVSecurity.h"
#include "DVWPluginHolder.h"
#include "GlobalConfigHolder.h"
#include "KLineFixture.h"
#include "RecordingLoop.h"
#include "SecurityContext.h"
#include "TestDrawerFolder.h"
#include "TestSupport.h"
#include "ViewFixturePool.h"

namespace DVKThreads_test {

namespace {

constexpr auto RUN_LENGTH = std::chrono::seconds(2);
constexpr auto COMMIT_EVERY = std::chrono::milliseconds(50);
constexpr auto QUOTE_EVERY = std::chrono::milliseconds(2);
constexpr int START_BARS = 300;

RTData_t quoteOf(int n)
{
    RTData_t record;
    record.market = SH;
    record.code = "600000";
    record.openPrice = 10;
    record.highPrice = 11;
    record.lowPrice = 9;
    record.lastPrice = 10 + (n % 100) * 0.01;
    record.bidPrice = record.lastPrice - 0.01;
    record.askPrice = record.lastPrice + 0.01;
    record.volume = 1000 + n;
    record.curVolume = 1;
    record.time = 600;
    record.block.stock.prevClose = 10;
    record.block.stock.updateCounter = static_cast<uint16_t>(n + 1);
    return record;
}

TEST(KHolderThreads, BarsAndQuotesArriveWhileTheChartPaintsAndScrolls)
{
    TestSupport::TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    g_GlobalConfig.SetAppDir(QString::fromStdString(dir.path()).toStdWString());
    DVWPluginHolder plugins;
    g_GlobalConfig.SetPluginHolder(&plugins);
    for (const char* name : {"KPairDrawer", "KBlankDrawer"}) {
        const std::string file = dir.path() + "/Plugin/k/lib" + name + ".so";
        TestDrawers::InstallDrawer(name, file);
        ASSERT_TRUE(plugins.LoadPlugin(L"k", QString::fromStdString(file).toStdWString())) << name;
    }
    const DrawerKey overlay{QStringLiteral("k"), QString::fromUtf8("均线")};
    const DrawerKey indicator{QStringLiteral("k"), QString::fromUtf8("指标窗")};

    ViewFixturePool fixture;
    DVSecurity* s = fixture.Pool().GetSecurity(SecurityID_t(SH, "600000"));
    ASSERT_NE(s, nullptr);
    KLineFixture::Load(*s, KLineFixture::RepositoryBars(dir.path(), s->GetGeneralInfo(), START_BARS));
    ASSERT_EQ(s->GetKCount(0), START_BARS);
    const SecurityID_t id = s->GetSecurityID();
    const bool rehaBefore = SecurityContext::IsReha();

    RecordingLoop main;
    main.Start();
    {
        DVKDrawHolder holder(&main, nullptr);
        holder.resize(1000, 700);
        holder.show();
        holder.SetSecurity(s);
        holder.SetIndicatorCount(2);
        holder.PricePane()->SetDrawerKey(overlay);
        holder.PricePane()->SetDrawerShown(true);
        holder.VolumePane()->SetDrawerKey(overlay);
        holder.VolumePane()->SetDrawerShown(true);
        holder.IndicatorPane(0)->SetDrawerKey(indicator);
        ASSERT_NE(holder.IndicatorPane(0)->PluginWidget(), nullptr);

        std::atomic<bool> stop{false};
        std::atomic<int> added{0};
        std::thread bars([&] {
            do {
                const int i = START_BARS + added.load();
                s->AddKData({QuoteTest::MakeDay(KLineFixture::NEWEST_DATE - i, KLineFixture::CloseOf(i))}, 0, false);
                s->CommitKData();
                ++added;
                std::this_thread::sleep_for(COMMIT_EVERY);
            } while (!stop);
        });
        std::atomic<int> quotes{0};
        std::thread realTime([&] {
            do {
                s->UpdateRTData(quoteOf(quotes.load()), KLineFixture::NEWEST_DATE);
                ++quotes;
                std::this_thread::sleep_for(QUOTE_EVERY);
            } while (!stop);
        });

        const int keys[] = {Qt::Key_Left, Qt::Key_Left, Qt::Key_Down, Qt::Key_Left, Qt::Key_Up,
                            Qt::Key_Right, Qt::Key_Home, Qt::Key_End, Qt::Key_Escape};
        QImage image(holder.size(), QImage::Format_RGB32);
        int rounds = 0;
        const auto end = std::chrono::steady_clock::now() + RUN_LENGTH;
        do {
            holder.Notify(id, rounds % 2);
            QKeyEvent key(QEvent::KeyPress, keys[rounds % std::size(keys)], Qt::NoModifier);
            QCoreApplication::sendEvent(&holder, &key);
            if (rounds % 7 == 3) {
                // The mouse cursor: a double click in the price pane, then a move.
                const QPointF at(100 + rounds % 500, 100);
                QMouseEvent click(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(holder.PricePane(), &click);
                QMouseEvent move(QEvent::MouseMove, at + QPointF(13, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(holder.PricePane(), &move);
            }
            if (rounds % 11 == 5)
                holder.RehaAction()->trigger();
            holder.render(&image);
            QCoreApplication::processEvents();
            ++rounds;
        } while (std::chrono::steady_clock::now() < end);
        stop = true;
        bars.join();
        realTime.join();

        // Every committed bar is there; today's bar is the newest and kept
        // its date through the updates.
        s->CommitKData();
        EXPECT_EQ(s->GetKCount(0), START_BARS + added.load());
        DayData_t newest;
        s->GetLastDayBar(newest);
        EXPECT_EQ(newest.date, KLineFixture::NEWEST_DATE);
        EXPECT_GT(quotes.load(), 0);
        EXPECT_GT(rounds, 0);
        // The holder settles on the newest bars over the final count.
        if (SecurityContext::IsReha() != rehaBefore)
            holder.RehaAction()->trigger();
        holder.ResetShow();
        holder.Notify(id, 0);
        EXPECT_EQ(holder.Navigation().view.last, 129);
        EXPECT_EQ(holder.Navigation().view.first, 0);
        holder.render(&image);
        EXPECT_TRUE(std::isfinite(holder.PricePane()->YScale()));
        EXPECT_GT(holder.PricePane()->YScale(), 0);
        // The exit order: the drawers go before the window.
        plugins.UnloadAllPlugins();
    }
    main.Stop();
    g_GlobalConfig.SetPluginHolder(nullptr);
    EXPECT_EQ(SecurityContext::IsReha(), rehaBefore);
}

} // namespace

} // namespace DVKThreads_test
