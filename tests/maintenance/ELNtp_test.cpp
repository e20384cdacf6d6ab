// The server-time object on fake clocks and a fake query, plus one run of the
// real query client against silent servers.
#include "ELNtp.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include "SecurityContext.h"
#include "TestSupport.h"

namespace ELNtp_test {

namespace {

namespace pt = boost::posix_time;
namespace bg = boost::gregorian;

const pt::ptime MARCH_5_2012 = pt::ptime(bg::date(2012, 3, 5));

// Both clocks are set by the test; safe to read from any thread.
struct FakeClocks
{
    std::atomic<int64_t> localMs{(MARCH_5_2012 + pt::hours(9) + pt::minutes(31) - pt::ptime(bg::date(1970, 1, 1)))
                                     .total_milliseconds()};
    std::atomic<int64_t> monotonicMs{5000000};

    ELNtp::Clocks clocks()
    {
        return ELNtp::Clocks{[this] { return pt::ptime(bg::date(1970, 1, 1)) + pt::milliseconds(localMs.load()); },
                             [this] { return monotonicMs.load(); }};
    }
    void setLocal(const pt::ptime& time) { localMs = (time - pt::ptime(bg::date(1970, 1, 1))).total_milliseconds(); }
    pt::ptime local() const { return pt::ptime(bg::date(1970, 1, 1)) + pt::milliseconds(localMs.load()); }
};

// Answers with a set result and offset and remembers the arguments.
struct FakeQuery
{
    std::atomic<int> result{0};
    std::atomic<double> offset{0};
    std::mutex mutex;
    std::vector<std::string> lastArgs;

    ELNtp::Query query()
    {
        return [this](int argc, const char* const argv[], double* out) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                lastArgs.assign(argv, argv + argc);
            }
            if (result == 0)
                *out = offset;
            return result.load();
        };
    }
};

const std::vector<std::string> SERVERS{"ntp-a.example", "ntp-b.example", "192.0.2.7", "ntp-d.example"};

TEST(ELNtp, AnswersWithLocalTimeUntilSynchronised)
{
    FakeClocks clocks;
    clocks.setLocal(MARCH_5_2012 + pt::hours(9) + pt::minutes(31) + pt::milliseconds(700));
    FakeQuery query;
    ELNtp ntp(SERVERS, query.query(), clocks.clocks());
    EXPECT_EQ(ntp.GetTime(), MARCH_5_2012 + pt::hours(9) + pt::minutes(31));  // whole seconds
    clocks.setLocal(MARCH_5_2012 + pt::hours(10));
    EXPECT_EQ(ntp.GetTime(), MARCH_5_2012 + pt::hours(10));

    const std::tm tm = ntp.GetTm();
    EXPECT_EQ(tm.tm_year, 112);
    EXPECT_EQ(tm.tm_mon, 2);
    EXPECT_EQ(tm.tm_mday, 5);
    EXPECT_EQ(tm.tm_hour, 10);
    EXPECT_EQ(tm.tm_wday, 1);
    EXPECT_EQ(tm.tm_yday, 64);
    EXPECT_EQ(tm.tm_isdst, -1);
    EXPECT_EQ(ntp.GetDate(), 20120305);
}

TEST(ELNtp, AddsTheOffsetTruncatedAndRunsOnTheMonotonicClock)
{
    struct Case
    {
        double offset;
        int seconds;
    };
    for (const Case& c : {Case{-0.7, 0}, Case{2.9, 2}, Case{-2.9, -2}, Case{3600.2, 3600}}) {
        SCOPED_TRACE(c.offset);
        FakeClocks clocks;
        const pt::ptime local = clocks.local();
        FakeQuery query;
        query.offset = c.offset;
        ELNtp ntp(SERVERS, query.query(), clocks.clocks());
        ASSERT_TRUE(ntp.Sync());
        EXPECT_EQ(ntp.GetTime(), local + pt::seconds(c.seconds));

        // From now on the local clock no longer matters, the monotonic one does.
        clocks.setLocal(local + pt::hours(5));
        EXPECT_EQ(ntp.GetTime(), local + pt::seconds(c.seconds));
        clocks.monotonicMs += 1999;
        EXPECT_EQ(ntp.GetTime(), local + pt::seconds(c.seconds + 1));
        clocks.monotonicMs += 1;
        EXPECT_EQ(ntp.GetTime(), local + pt::seconds(c.seconds + 2));
    }
}

TEST(ELNtp, SyncPassesTheServerListAndReportsThroughTheSignal)
{
    FakeClocks clocks;
    FakeQuery query;
    query.offset = 2.0;
    ELNtp ntp(SERVERS, query.query(), clocks.clocks());
    std::vector<bool> results;
    ntp.ConnectSynced([&results](bool ok) { results.push_back(ok); });

    ASSERT_TRUE(ntp.Sync());
    EXPECT_EQ(query.lastArgs, (std::vector<std::string>{"ntpdate", "-d", "ntp-a.example", "ntp-b.example",
                                                        "192.0.2.7", "ntp-d.example"}));
    const pt::ptime synced = ntp.GetTime();

    // A later failure keeps the earlier result.
    query.result = 1;
    EXPECT_FALSE(ntp.Sync());
    EXPECT_EQ(ntp.GetTime(), synced);
    EXPECT_EQ(results, (std::vector<bool>{true, false}));

    FakeClocks otherClocks;
    ELNtp never(SERVERS, query.query(), otherClocks.clocks());
    EXPECT_FALSE(never.Sync());
    EXPECT_EQ(never.GetTime(), otherClocks.local());
}

TEST(ELNtp, StartSynchronisesOnItsOwnThread)
{
    FakeClocks clocks;
    FakeQuery query;
    query.offset = 10.0;
    ELNtp ntp(SERVERS, query.query(), clocks.clocks());
    std::promise<std::thread::id> synced;
    ntp.ConnectSynced([&synced](bool ok) {
        if (ok)
            synced.set_value(std::this_thread::get_id());
    });
    ntp.Start();
    std::future<std::thread::id> done = synced.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_NE(done.get(), std::this_thread::get_id());
    EXPECT_EQ(ntp.GetTime(), clocks.local() + pt::seconds(10));
}

TEST(ELNtp, ServesTheSecuritiesAsTheirClock)
{
    FakeClocks clocks;
    FakeQuery query;
    query.offset = 86400.0;  // a day ahead
    ELNtp ntp(SERVERS, query.query(), clocks.clocks());
    ASSERT_TRUE(ntp.Sync());
    SecurityContext::SetClock(&ntp);
    EXPECT_EQ(SecurityContext::Clock().GetDate(), 20120306);
    EXPECT_EQ(SecurityContext::Clock().GetTm().tm_mday, 6);
    SecurityContext::SetClock(nullptr);
    EXPECT_NE(&SecurityContext::Clock(), &ntp);
}

TEST(ELNtp, MinuteOfDayCountsFromTheTradingBase)
{
    struct Case
    {
        const char* name;
        int hour, minute;
        bool session;
        unsigned short expected;
    };
    const Case cases[] = {
        {"no base at 13:05", 13, 5, false, 785},
        {"base 0 from 09:30, at 09:31", 9, 31, true, 1},
        {"base 0 from 09:30, at 11:30", 11, 30, true, 120},
        {"before the start wraps", 9, 29, true, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClocks clocks;
        clocks.setLocal(MARCH_5_2012 + pt::hours(c.hour) + pt::minutes(c.minute) + pt::seconds(59));
        FakeQuery query;
        ELNtp ntp(SERVERS, query.query(), clocks.clocks());
        if (c.session) {
            std::tm start {};
            start.tm_hour = 9;
            start.tm_min = 30;
            ntp.SetSessionTimes(0, start);
        }
        EXPECT_EQ(ntp.GetMinuteOfDay(), c.expected);
    }
}

// Readers on other threads see each sync's result whole. A sync of step i
// (1 to STEPS, over and over) publishes the local time of 100 i days past the
// start plus an offset of i days, so its server time is 101 i days on; one
// step's local time with another's offset is not a multiple of 101 days. The session set after each sync
// likewise pairs base k with a start k minutes after 08:30, so a whole
// session always gives trading minute 61 at 09:31, and a mixed one does not.
TEST(ELNtp, ReadersNeverSeeAHalfPublishedSync)
{
    constexpr int STEPS = 2000;
    constexpr int SYNCS = 25 * STEPS;
    constexpr int64_t DAY = 86400;
    constexpr unsigned short WHOLE_SESSION_MINUTE = 61;
    FakeClocks clocks;
    const pt::ptime local0 = clocks.local();  // 09:31, kept by every step of whole days
    FakeQuery query;
    ELNtp ntp(SERVERS, query.query(), clocks.clocks());
    auto setSession = [&ntp](int i) {
        const int k = i % 60;
        std::tm start {};
        start.tm_hour = 8 + (30 + k) / 60;
        start.tm_min = (30 + k) % 60;
        ntp.SetSessionTimes(static_cast<unsigned short>(k), start);
    };
    ASSERT_TRUE(ntp.Sync());
    setSession(0);

    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::atomic<int> badTimes{0};
    std::atomic<int> badMinutes{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            bool first = true;
            while (!stop) {
                const int64_t seconds = (ntp.GetTime() - local0).total_seconds();
                const int64_t days = seconds / DAY;
                if (seconds % DAY != 0 || days % 101 != 0 || days < 0 || days / 101 > STEPS)
                    ++badTimes;
                if (ntp.GetMinuteOfDay() != WHOLE_SESSION_MINUTE)
                    ++badMinutes;
                if (first) {
                    ++started;
                    first = false;
                }
            }
        });
    }
    while (started < 4)
        std::this_thread::yield();
    for (int n = 0; n < SYNCS; ++n) {
        const int i = n % STEPS + 1;
        clocks.setLocal(local0 + pt::hours(24 * 100 * i));
        query.offset = static_cast<double>(i * DAY);
        ASSERT_TRUE(ntp.Sync());
        setSession(i);
    }
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(badTimes.load(), 0);
    EXPECT_EQ(badMinutes.load(), 0);
    EXPECT_EQ(ntp.GetTime(), local0 + pt::hours(24 * 101 * STEPS));
}

// The product's arguments against four servers that never answer: the query
// gives up after four unanswered requests each, 2 s apart.
TEST(ELNtp, SilentServersFailAfterTheirTimeOuts)
{
    uint16_t port = 0;
    const int silent = TestSupport::BindLoopbackUdp(&port);
    ASSERT_GE(silent, 0);

    ELNtp ntp({"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1"}, port);
    std::vector<bool> results;
    ntp.ConnectSynced([&results](bool ok) { results.push_back(ok); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ntp.Sync());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(silent);
    EXPECT_EQ(results, std::vector<bool>{false});
    // The fourth server's last time-out ends at tick 44 of 200 ms.
    EXPECT_GT(seconds, 8.0);
    EXPECT_LT(seconds, 11.0);
}

} // namespace

} // namespace ELNtp_test
