/*
 * Sends one fixed 10-byte frame on two connections each time a watchdog timer ticks. Start
 * connects OnTimer to the timer and Stop undoes it.
 */
#include "DVKeepActive_Fur.h"

#include "DVZoruTransport.h"
#include "ELException.h"
#include "FuturesProtocol.h"
#include "ProgramStatics.h"
#include "Watchdog.h"

namespace {
constexpr std::string_view LogTag = "DVKeepActive_Fur";
} // namespace

// A request header of type 0x01 with no body.
const uint8_t DVKeepActive_Fur::FRAME[FRAME_SIZE] = {FuturesProtocol::REQUEST_MARK, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0};

DVKeepActive_Fur::DVKeepActive_Fur(DVZoruTransport* monitorConnection, DVZoruTransport* requestConnection,
                                   int periodSeconds)
    : DVAbstractFiller_Fur(requestConnection),
      m_monitorConnection(monitorConnection),
      m_watchdog(std::make_unique<Watchdog>())
{
    m_watchdog->SetTimeout(periodSeconds);
}

// The slot captures this, so the timer must stop before the members go.
DVKeepActive_Fur::~DVKeepActive_Fur() { Stop(); }

int DVKeepActive_Fur::PeriodSteps() const
{
    // With 100 ms ticks there are 10 steps a second, so 53 seconds give 530.
    return m_watchdog->GetPeriod() * static_cast<int>(1000 / Watchdog::TICK_MS);
}

void DVKeepActive_Fur::Start()
{
    // A second Start must not fire the slot twice per tick.
    if (m_timerConnection.connected())
        m_timerConnection.disconnect();
    // Setting the same period again restarts the countdown.
    m_watchdog->SetTimeout(m_watchdog->GetPeriod());
    m_timerConnection = m_watchdog->Connect([this] { OnTimer(); });
    m_watchdog->Start();
}

void DVKeepActive_Fur::Stop()
{
    m_watchdog->Stop();
    if (m_timerConnection.connected())
        m_timerConnection.disconnect();
}

void DVKeepActive_Fur::OnTimer()
{
    ELLOG_DEBUG("Keep active");
    // Both sends share one try block: an ELException is logged here instead of leaving the timer's
    // thread, and the next tick tries both connections again.
    try {
        m_monitorConnection->Send(FRAME, FRAME_SIZE);
        m_connection->Send(FRAME, FRAME_SIZE);
    } catch (ELException& e) {
        ELLOG_ERROR(e);
    }
}
