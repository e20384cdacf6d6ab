#include "SocketSpeedTester.h"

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
    Stop();
}

boost::signals2::connection SocketSpeedTester::ConnectFinished(
    const std::function<void(SocketSpeedTester*)>& slot)
{
    return m_finished.connect(slot);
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
        ELThread::Run();
        return;
    }
    const int duration = TimeUtil::DiffMs(start, clock());
    m_duration.store(duration);
    ELLOG_INFO("Connect to " << m_label << " successfully, duration is " << duration << " ms");
    m_finished(this);
    ELThread::Run();
}
