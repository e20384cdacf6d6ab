/*
 * Keeps a record of each message its thread handles, so that a test can wait for messages and
 * inspect them afterwards. HandleMessage copies what it needs while the payload is still at hand,
 * calls the observer, appends the record and wakes the waiters, then either forwards the message
 * or gives its payload back and answers. Routes, answers, copiers and records share one mutex,
 * which is released before the observer or a route's target is called.
 */
#include "RecordingLoop.h"

#include <algorithm>
#include <list>
#include <utility>

#include "BlockPar.h"
#include "F10ItemRequest.h"
#include "MessageCodes.h"
#include "MessageDataPool.h"
#include "RepositoryRecords.h"
#include "SecurityID_t.h"

RecordingLoop::RecordingLoop()
{
    // KeepPayload casts the data pointer unchecked, so each code must be listed under the exact
    // type its messages carry.
    for (int code : {FILLER_RT_NOTIFY, BLOCK_CUR_LIST, RTMONITOR_ADD_SECURITYMONITOR, RTMONITOR_DEL_SECURITYMONITOR,
                     REPOSITORY_SET_TSPPAR, FUR_FILLER_RT_NOTIFY, BLOCK_CUR_LIST_FUR,
                     FUR_RTMONITOR_ADD_SECURITYMONITOR, FUR_RTMONITOR_DEL_SECURITYMONITOR})
        KeepPayload<std::list<SecurityID_t>>(code);
    for (int code : {FILLER_RT, FILLER_F10_LIST, FILLER_F10_LIST_NOTIFY, FILLER_K, FILLER_K_NOTIFY, FILLER_TSPPACKAGE,
                     FILLER_TSPPACKAGE_NOTIFY, FILLER_HISTSP, FILLER_HISTSP_NOTIFY, FILLER_TDP, FILLER_TDP_NOTIFY,
                     FUR_FILLER_RT, FUR_FILLER_F10, FUR_FILLER_F10_NOTIFY, FUR_FILLER_K, FUR_FILLER_K_NOTIFY,
                     FUR_FILLER_TSP, FUR_FILLER_TSP_NOTIFY, FUR_FILLER_HISTSP, FUR_FILLER_HISTSP_NOTIFY, FUR_FILLER_TDP,
                     FUR_FILLER_TDP_NOTIFY})
        KeepPayload<SecurityID_t>(code);
    KeepPayload<F10ItemRequest>(FILLER_F10_ITEM);
    KeepPayload<F10ItemRequest>(FILLER_F10_ITEM_NOTIFY);
    KeepPayload<RepositoryDownloadStep_t>(REPOSITORY_K_CURSTEP);
    KeepPayload<RepositoryKPar_t>(REPOSITORY_SET_KPAR);
    KeepPayload<BlockPar>(BLOCK_SETPAR);
}

// Stopped here because the thread uses this class's mutex and maps, which are gone by the time the
// base destructor runs.
RecordingLoop::~RecordingLoop() { Stop(); }

void RecordingLoop::Run()
{
    ProcessMessages();
    ELThread::Run();
}

// Replaces any earlier route of the code, its condition included; a null target makes the loop
// handle the code itself again.
void RecordingLoop::Route(int code, ELThread* target)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[code] = RouteTo{target, {}};
}

// The mutex is not recursive, so a condition that calls Count or Messages on this loop would
// deadlock.
void RecordingLoop::RouteIf(int code, ELThread* target, std::function<bool(const ELThreadMessage&)> when)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[code] = RouteTo{target, std::move(when)};
}

void RecordingLoop::SetAnswer(int code, bool answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers[code] = answer;
}

void RecordingLoop::SetObserver(std::function<void(const RecordedMessage&)> observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observer = std::move(observer);
}

bool RecordingLoop::HandleMessage(ELThreadMessage& message)
{
    RecordedMessage kept;
    kept.code = message.code;
    kept.value = message.value;
    kept.sync = message.sync;
    kept.hadData = message.data != nullptr;
    kept.address = message.data;
    kept.when = std::chrono::steady_clock::now();
    kept.thread = std::this_thread::get_id();
    ELThread* route = nullptr;
    bool answer = true;
    std::function<void(const RecordedMessage&)> observer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The payload is copied before the message is forwarded or given back, since afterwards it
        // is no longer this loop's to read; the recorded address then serves for comparison only.
        const auto copier = m_copiers.find(message.code);
        if (copier != m_copiers.end() && message.data != nullptr)
            kept.payload = copier->second(message.data);
        const auto found = m_routes.find(message.code);
        if (found != m_routes.end() && (!found->second.when || found->second.when(message)))
            route = found->second.target;
        const auto answerFound = m_answers.find(message.code);
        if (answerFound != m_answers.end())
            answer = answerFound->second;
        // Taken as a copy and called unlocked, so an observer may query this loop; it doesn't find
        // the current message there yet.
        observer = m_observer;
    }
    if (observer)
        observer(kept);
    {
        // Recorded before forwarding, so a waiter can wake before the route's target has handled
        // the message.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(kept);
    }
    m_changed.notify_all();
    if (route != nullptr) {
        if (message.sync)
            return route->SendMessage(message.code, message.value, message.data);
        route->PostMessage(message.code, message.value, message.data);
        return true;
    }
    MessageDataPools::GiveBack(message.data);
    return answer;
}

std::vector<RecordedMessage> RecordingLoop::Messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

std::vector<RecordedMessage> RecordingLoop::Of(int code) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<RecordedMessage> out;
    std::copy_if(m_messages.begin(), m_messages.end(), std::back_inserter(out),
                 [code](const RecordedMessage& m) { return m.code == code; });
    return out;
}

std::size_t RecordingLoop::Count(int code) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_messages.begin(), m_messages.end(),
                                                  [code](const RecordedMessage& m) { return m.code == code; }));
}

// Drops the records only; routes, answers and the observer stay. WaitCount(code, 1) then needs a
// new message.
void RecordingLoop::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

// The predicate is tested before any waiting, so messages already kept count. It runs under the
// lock and must use the vector it is given, not this loop's methods.
bool RecordingLoop::WaitFor(const std::function<bool(const std::vector<RecordedMessage>&)>& done, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done(m_messages); });
}

// At least count: three kept messages satisfy a count of 2.
bool RecordingLoop::WaitCount(int code, std::size_t count, int timeoutMs) const
{
    return WaitFor(
        [code, count](const std::vector<RecordedMessage>& messages) {
            return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [code](
                                                              const RecordedMessage& m) { return m.code == code; })) >=
                   count;
        },
        timeoutMs);
}
