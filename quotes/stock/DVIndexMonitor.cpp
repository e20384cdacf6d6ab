/*
 * Runs a loop that sends one index request, signals the main indices as changed and waits out the
 * period, until the thread is asked to stop. The cycle position picks the request type, so the
 * main indices are asked for in four rounds of six.
 */
#include "DVIndexMonitor.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <thread>

#include "DVIndexFiller.h"
#include "ProgramStatics.h"

namespace {
constexpr std::string_view LogTag = "DVIndexMonitor";
}

DVIndexMonitor::DVIndexMonitor(DVIndexFiller* filler, int periodMs)
    : m_filler(filler), m_periodMs(periodMs), m_indexIds(DVIndexFiller::MainIndices())
{
    assert(filler != nullptr && periodMs > 0);
}

DVIndexMonitor::~DVIndexMonitor() { Stop(); }

void DVIndexMonitor::CollectIndexIds(std::set<SecurityID_t>& ids) const
{
    ids.insert(m_indexIds.begin(), m_indexIds.end());
}

boost::signals2::connection DVIndexMonitor::ConnectChanged(const ChangedSlot& slot)
{
    return m_changed.connect(slot);
}

int DVIndexMonitor::RequestTypeOf(unsigned cycle)
{
    if (cycle == 1)
        return DVIndexFiller::OTHER_INDICES;
    if (cycle == 2)
        return DVIndexFiller::COMMAND_4;
    return DVIndexFiller::MAIN_INDICES;
}

void DVIndexMonitor::Run()
{
    ELLOG_DEBUG("DVIndexMonitor start main proces");
    while (!StopRequested()) {
        if (!m_paused.load()) {
            // A failed fill is tried again next round; the filler has logged it.
            m_filler->Fill(RequestTypeOf(m_cycle), m_requestCounter);
            // Advances even after a failed fill, and wraps from 65,535 to 0.
            ++m_requestCounter;
            m_cycle = (m_cycle + 1) % CYCLE_LENGTH;
            m_changed(m_indexIds);
        }
        // Also waits while paused, which keeps a paused loop from spinning.
        waitPeriod();
        m_passes.fetch_add(1);
    }
    ELLOG_DEBUG("DVIndexMonitor exit main process");
    ELThread::Run();
}

void DVIndexMonitor::waitPeriod()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(m_periodMs);
    // Sleeps in steps of at most 100 ms, about 70 for the default period, so a stop request is
    // noticed within roughly one step. The last step is cut to the time left.
    for (Clock::time_point now = Clock::now(); now < end && !StopRequested(); now = Clock::now())
        std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(WAIT_STEP_MS)));
}
