// One security under load: a real-time writer, a K-bar writer, a committer
// every 50 ms and four readers that hold the day lock while they walk the
// bars. Run under ThreadSanitizer too. DV_STRESS_SECONDS sets the duration
// (2 s by default, so the suite stays quick; the soak run uses 10).

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "DVStockKinds.h"
#include "SecurityTestSupport.h"

namespace SecurityStress_test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int FIRST_DAY = 20240307;
constexpr int HISTORY_TOP = 20200101;  // history bars lie below every real-time day
constexpr int UPDATES_PER_DAY = 2000;

// An unset variable, text that is not a number, zero and negative values all lead to the default
// of 2 seconds.
int stressSeconds()
{
    const char* text = std::getenv("DV_STRESS_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 2;
}

// Equal neighbouring dates count as a failure, so a duplicated day is caught too. An empty or
// single-bar list passes.
bool descending(const std::vector<DayData_t>& bars)
{
    for (std::size_t i = 1; i < bars.size(); ++i) {
        if (bars[i - 1].date <= bars[i].date)
            return false;
    }
    return true;
}

// Joins date, hour and minute into one sortable number: 20240307 at 9:05 becomes 202403070905.
// That exceeds a 32-bit int but is exact in a double.
double minuteKey(const DayData_t& b) { return (static_cast<double>(b.tradeDate) * 100 + b.hour) * 100 + b.minute; }

TEST(SecurityStress, WritersCommitterAndLockingReaders)
{
    SecurityTest::ContextGuard context(FIRST_DAY);
    // The table has no lock of its own, so it is filled before the threads start and not changed
    // afterwards.
    context.changes.Add(SecurityID_t(SH, "600000"), CapitalChange{20190601, 1, 2, 0, 10, 0});
    DVStock stock(SecurityTest::Info(SH, STOCKA, "600000"));

    std::atomic<bool> stop{false};
    std::atomic<int> lastDay{FIRST_DAY};
    std::atomic<long> updates{0}, kAdds{0}, commits{0}, reads{0};
    std::atomic<int> unordered{0}, unorderedMinutes{0};

    std::thread realTime([&] {
        int day = FIRST_DAY;
        uint16_t counter = 0;
        for (long i = 0; !stop; ++i) {
            const long inDay = i % UPDATES_PER_DAY;
            // After 2000 quotes the day number goes up by one, and the points and ticks of the old
            // day are emptied before the first new quote. The number is simply incremented, so it
            // need not stay a calendar date; only its order matters here.
            if (i > 0 && inDay == 0) {
                ++day;
                lastDay = day;
                stock.SetTSPData({});
                stock.SetTDPData({});
            }
            const double price = 10 + static_cast<double>(i % 97) / 100;
            // The minute runs from 570 (9:30) to 570 + 1999 * 330 / 2000 = 899 (14:59). The day's
            // volume grows by 10 per quote and restarts with the day, while the 16-bit counter
            // runs on and wraps.
            RTData_t rt = SecurityTest::StockQuote(static_cast<uint16_t>(570 + inDay * 330 / UPDATES_PER_DAY),
                                                   ++counter, price, static_cast<double>(inDay + 1) * 10, 10,
                                                   price - 0.01, price);
            stock.UpdateRTData(rt, day);
            ++updates;
        }
    });

    std::thread kBars([&] {
        int oldest = HISTORY_TOP;
        int minute = 0;
        for (long i = 0; !stop; ++i) {
            // Every 100 rounds the history is replaced by 200 bars, which limits the growth from
            // the 20 older bars added each round.
            if (i % 100 == 0) {
                std::list<DayData_t> history;
                for (int d = 0; d < 200; ++d)
                    history.push_back(SecurityTest::Bar(HISTORY_TOP - d));
                stock.SetKData(history, 0, false);
                oldest = HISTORY_TOP - 200;
            }
            // The chunk is built newest first and starts right below the oldest bar so far, so
            // appending it keeps the dates descending.
            std::list<DayData_t> chunk;
            for (int d = 0; d < 20; ++d)
                chunk.push_back(SecurityTest::Bar(oldest - d));
            oldest -= 20;
            stock.AddKData(chunk, 0, i % 10 == 0);

            DayData_t bar;
            bar.tradeDate = FIRST_DAY;
            // The hour cycles from 9 to 14: minute 359 gives 14:59 and minute 360 starts again at
            // 9:00 with the same date. Keys therefore repeat, and the readers check that no equal
            // neighbours result.
            bar.hour = 9 + minute / 60 % 6;
            bar.minute = minute % 60;
            bar.close = 10;
            ++minute;
            stock.AddKData({bar}, 1 + static_cast<int>(i % 3), false);
            ++kAdds;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    std::thread committer([&] {
        while (!stop) {
            for (int i = 0; i < 4; ++i)
                stock.CommitKData();
            ++commits;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            for (long i = 0; !stop; ++i) {
                // The pointer leads to bars that the writers change, so it must not be used once
                // UnlockKData has been called.
                const std::vector<DayData_t>* bars = stock.LockKData(0);
                if (!descending(*bars))
                    ++unordered;
                double sum = 0;
                for (const DayData_t& b : *bars)
                    sum += b.close;
                stock.UnlockKData(0);
                static_cast<void>(sum);

                // The results of these calls are dropped; they run outside the day lock to overlap
                // with the writers.
                DayData_t bar, older;
                stock.GetLastDayBar(bar);
                stock.GetPrevDayBar(older);
                stock.GetDayBarPair(bar.date, bar, older);
                stock.FindDayBarIndex(HISTORY_TOP - 5);
                stock.GetNextKDate(HISTORY_TOP - 5);
                stock.IsDateInKRange(HISTORY_TOP);
                stock.GetOldestKDate();
                stock.GetKCount(0);

                std::vector<DayData_t> minutes;
                // Readers 0 to 3 take periods 1, 2, 3 and 1. This is a private copy, so it can be
                // walked without a lock.
                stock.CopyKData(minutes, 1 + r % 3, false);
                for (std::size_t k = 1; k < minutes.size(); ++k) {
                    if (minuteKey(minutes[k - 1]) <= minuteKey(minutes[k]))
                        ++unorderedMinutes;
                }
                RTData_t rt;
                stock.GetRTData(rt);
                std::vector<TSPData_t> points;
                stock.GetTSPDataVector(points);
                stock.IsTSPComplete();
                stock.GetTDPCount();
                // Only one reader flips the switch, because reading it and then setting the
                // opposite are two separate steps.
                if (r == 0 && i % 64 == 0)
                    SecurityContext::SetReha(!SecurityContext::IsReha());
                ++reads;
            }
        });
    }

    std::this_thread::sleep_for(std::chrono::seconds(stressSeconds()));
    // All threads use the stock and the counters by reference, so each must be joined before the
    // checks read them and before those locals are destroyed.
    stop = true;
    realTime.join();
    kBars.join();
    committer.join();
    for (std::thread& t : readers)
        t.join();

    EXPECT_EQ(unordered.load(), 0);
    EXPECT_EQ(unorderedMinutes.load(), 0);
    // The order checks would also pass if a thread had done nothing, so each kind of work must
    // have happened at least once.
    EXPECT_GT(updates.load(), 0);
    EXPECT_GT(kAdds.load(), 0);
    EXPECT_GT(commits.load(), 0);
    EXPECT_GT(reads.load(), 0);

    // After a last commit the newest bar is today's, made by real time.
    for (int i = 0; i < 4; ++i)
        stock.CommitKData();
    // Reader 0 may have left the switch on, so it is set to a known state before the last bar is
    // read.
    SecurityContext::SetReha(false);
    DayData_t newest;
    stock.GetLastDayBar(newest);
    EXPECT_EQ(newest.date, lastDay.load());
    std::vector<DayData_t> plain, adjusted;
    stock.CopyKData(plain, 0, false);
    stock.CopyKData(adjusted, 0, true);
    EXPECT_EQ(plain.size(), adjusted.size());
    EXPECT_TRUE(descending(plain));
    ASSERT_FALSE(plain.empty());
    // The newest bar lies after the change dated 20190601, which gives it the factor 2 and the
    // addition 0.2: a close of 10.00 becomes 20.20.
    EXPECT_DOUBLE_EQ(adjusted.front().close, plain.front().close * 2 + 0.2);
}

} // namespace

} // namespace SecurityStress_test
