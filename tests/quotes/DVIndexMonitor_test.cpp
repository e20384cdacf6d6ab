// The index monitor on a short period against a scripted server: its first
// seven rounds (types and numbers byte for byte), the changed signal after
// every round, a pause that sends nothing and resumes the cycle where it
// stopped, rounds that go on after failed fills, and the identifiers it
// hands the real-time monitor.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "DVIndexMonitor.h"
#include "IndexTestServer.h"
#include "LogCapture.h"

namespace DVIndexMonitor_test {

namespace {

using namespace IndexTest;

constexpr int PERIOD_MS = 20;

// Records the changed signal's lists; may run a hook on the monitor thread.
// Stops the monitor before it goes, so no round calls into it afterwards.
class Changes
{
public:
    explicit Changes(DVIndexMonitor& monitor)
        : m_monitor(monitor), m_connection(monitor.ConnectChanged([this](const std::list<SecurityID_t>& ids) {
              std::function<void(std::size_t)> hook;
              std::size_t n = 0;
              {
                  std::lock_guard<std::mutex> lock(m_mutex);
                  m_lists.push_back(ids);
                  n = m_lists.size();
                  hook = m_hook;
              }
              if (hook)
                  hook(n);
          }))
    {
    }
    ~Changes() { m_monitor.Stop(); }
    void OnEach(std::function<void(std::size_t)> hook)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hook = std::move(hook);
    }
    std::vector<std::list<SecurityID_t>> Lists() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lists;
    }
    // The lists once there are at least n, or after ten seconds.
    std::vector<std::list<SecurityID_t>> Wait(std::size_t n) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Lists().size() < n && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return Lists();
    }

private:
    DVIndexMonitor& m_monitor;
    mutable std::mutex m_mutex;
    std::vector<std::list<SecurityID_t>> m_lists;
    std::function<void(std::size_t)> m_hook;
    boost::signals2::scoped_connection m_connection;
};

std::vector<std::string> bytesOf(const std::vector<QuoteTest::ScriptedServer::LoggedRequest>& log)
{
    std::vector<std::string> bytes;
    for (const auto& r : log)
        bytes.push_back(r.bytes);
    return bytes;
}

bool waitFor(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(DVIndexMonitor, TheFirstSevenRoundsAreTypes0120000NumberedFrom1)
{
    Server server;
    Terminal t(server.Port());
    ASSERT_TRUE(t.connected);
    DVIndexMonitor monitor(&t.filler, PERIOD_MS);
    Changes changes(monitor);
    TestSupport::LogCapture lines;
    ASSERT_TRUE(monitor.Start());
    const auto log = server.Scripted().WaitRequests(7, 10000);
    monitor.Stop();
    EXPECT_EQ(lines.Starting("DVIndexMonitor start main proces").size(), 1u);
    EXPECT_EQ(lines.Starting("DVIndexMonitor exit main process").size(), 1u);
    ASSERT_GE(log.size(), 7u);
    const std::vector<std::string> sent = bytesOf(log);
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 7),
              (std::vector<std::string>{Request(0, 1), Request(1, 2), Request(2, 3), Request(0, 4), Request(0, 5),
                                        Request(0, 6), Request(0, 7)}));
    if (sent.size() > 7) {
        EXPECT_EQ(sent[7], Request(1, 8));  // the next cycle
    }
    // One signal a round, the type-2 rounds too, always the main indices.
    const auto lists = changes.Lists();
    EXPECT_EQ(lists.size(), server.Scripted().Requests().size());
    for (const auto& ids : lists)
        EXPECT_EQ(ids, MAIN);
    for (const SecurityID_t& id : MAIN)
        EXPECT_DOUBLE_EQ(t.Quote(id).lastPrice, LastOf(id.code) / 100.0) << id;
}

TEST(DVIndexMonitor, PausedSendsNothingAndResumesTheCycleWhereItStopped)
{
    Server server;
    Terminal t(server.Port());
    ASSERT_TRUE(t.connected);
    DVIndexMonitor monitor(&t.filler, PERIOD_MS);
    Changes changes(monitor);
    // Paused from the second round's signal, before the monitor waits.
    changes.OnEach([&](std::size_t n) {
        if (n == 2)
            monitor.SetPaused(true);
    });
    ASSERT_TRUE(monitor.Start());
    ASSERT_EQ(changes.Wait(2).size(), 2u);
    // Three whole passes while paused.
    ASSERT_TRUE(waitFor([&] { return monitor.TEST_Passes() >= 6; }));
    EXPECT_EQ(bytesOf(server.Scripted().Requests()), (std::vector<std::string>{Request(0, 1), Request(1, 2)}));
    EXPECT_EQ(changes.Lists().size(), 2u);

    monitor.SetPaused(false);
    const auto log = server.Scripted().WaitRequests(4, 10000);
    monitor.Stop();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[2].bytes, Request(2, 3));
    EXPECT_EQ(log[3].bytes, Request(0, 4));
}

TEST(DVIndexMonitor, RoundsGoOnAfterFailedFills)
{
    Terminal never;  // every fill fails at once
    DVIndexMonitor monitor(&never.filler, PERIOD_MS);
    Changes changes(monitor);
    ASSERT_TRUE(monitor.Start());
    const auto lists = changes.Wait(3);
    monitor.Stop();
    ASSERT_GE(lists.size(), 3u);
    for (const auto& ids : lists)
        EXPECT_EQ(ids, MAIN);
}

TEST(DVIndexMonitor, CollectsTheFourMainIndices)
{
    Terminal t;
    DVIndexMonitor monitor(&t.filler);
    std::set<SecurityID_t> ids{SecurityID_t(SH, "600000")};
    monitor.CollectIndexIds(ids);
    EXPECT_EQ(ids, (std::set<SecurityID_t>{SecurityID_t(SH, "600000"), SecurityID_t(SH, "999999"),
                                           SecurityID_t(SZ, "399001"), SecurityID_t(SZ, "399300"),
                                           SecurityID_t(SZ, "399005")}));
    EXPECT_EQ(DVIndexFiller::MainIndices(), MAIN);
}

} // namespace

} // namespace DVIndexMonitor_test
