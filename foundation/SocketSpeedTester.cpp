/*
 * Measures how long a TCP connect to each of several servers takes and reports the ones that
 * succeed. Run, on the tester's own thread, connects, stores the duration, then fires m_finished
 * and m_settled in that order, or m_settled alone after a failure. RaceConnects builds one tester
 * per host, counts the settled ones under a mutex and stops all of them before it returns.
 */
#include "SocketSpeedTester.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "ProgramStatics.h"
#include "TimeUtil.h"

namespace {
constexpr std::string_view LogTag = "SocketSpeedTester";
} // namespace

SocketSpeedTester::SocketSpeedTester(const std::string& label, const std::string& host, int port, int tag)
    : m_host(host), m_label(label), m_port(port), m_tag(tag)
{
}

SocketSpeedTester::~SocketSpeedTester()
{
    // Must happen here, while m_client and the signals that Run uses still exist.
    Stop();
}

boost::signals2::connection SocketSpeedTester::ConnectFinished(
    const std::function<void(SocketSpeedTester*)>& slot)
{
    return m_finished.connect(slot);
}

boost::signals2::connection SocketSpeedTester::ConnectSettled(const std::function<void()>& slot)
{
    return m_settled.connect(slot);
}

void SocketSpeedTester::Stop()
{
    // Closing ends a connect in progress at once; repeat it until the thread
    // is done, in case it had not created its socket yet.
    RequestStop(true);
    while (IsRunning()) {
        m_client.Close();
        ThreadSleep(2);
    }
    m_client.Close();
    ELThread::Stop();
}

void SocketSpeedTester::Run()
{
    ELLOG_INFO("Begin connect to " << m_label);
    const auto clock = m_clock ? m_clock : std::function<int64_t()>(TimeUtil::Clock);
    const int64_t start = clock();
    if (StopRequested() || m_client.Connect(m_host, static_cast<unsigned>(m_port)) != 0) {
        m_duration.store(-1);
        ELLOG_ERROR("Thread return without close socket");
        m_settled();
        ELThread::Run();
        return;
    }
    const int duration = TimeUtil::DiffMs(start, clock());
    // Stored before m_finished fires, so a slot can already read it with GetDuration; clock
    // readings of 1000 and 1042 give 42.
    m_duration.store(duration);
    ELLOG_INFO("Connect to " << m_label << " successfully, duration is " << duration << " ms");
    m_finished(this);
    m_settled();
    ELThread::Run();
}

void RaceConnects(const std::list<std::string>& hosts, int port, const std::string& labelPrefix, unsigned waitMs,
                  const std::function<void(SocketSpeedTester*)>& onFinished, const std::function<int64_t()>& clock)
{
    // Shared with the testers' slots, which may outlive this call's wait.
    struct Race
    {
        std::mutex mutex;
        std::condition_variable settledOne;
        std::size_t settled = 0;
    };
    const auto race = std::make_shared<Race>();
    std::vector<std::unique_ptr<SocketSpeedTester>> testers;
    std::vector<boost::signals2::connection> connections;
    int index = 0;
    for (const std::string& host : hosts) {
        ELLOG_INFO("Try connect to server " << host);
        auto tester =
            std::make_unique<SocketSpeedTester>(labelPrefix + "[" + std::to_string(index) + "]", host, port, index);
        if (clock)
            tester->TEST_SetClock(clock);
        // Both slots are connected before Start, so even a connect that ends at once is reported
        // and counted.
        connections.push_back(tester->ConnectFinished(onFinished));
        connections.push_back(tester->ConnectSettled([race] {
            {
                std::lock_guard<std::mutex> lock(race->mutex);
                ++race->settled;
            }
            race->settledOne.notify_all();
        }));
        tester->Start();
        testers.push_back(std::move(tester));
        ++index;
    }
    // The fastest has reported once every tester has: no need to sit out the wait.
    {
        // The count is checked under the mutex before any sleep, so testers that settled during
        // the loop above are not missed. Failures count too: connects ending after 20, 45 and 60
        // ms, the last one refused, end the wait near 60 ms. With no hosts, 0 >= 0 holds at once.
        std::unique_lock<std::mutex> lock(race->mutex);
        race->settledOne.wait_for(lock, std::chrono::milliseconds(waitMs),
                                  [&] { return race->settled >= testers.size(); });
    }
    // Reports that come later are ignored; Stop waits for a slot that runs.
    for (boost::signals2::connection& c : connections)
        c.disconnect();
    for (auto& tester : testers)
        tester->Stop();
}
