#include "ELThread.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "CommonFunction.h"
#include "CrashHandler.h"
#include "MessageDataPool.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "ELThread";

// The object whose thread is the calling one, so that a handler stopping its
// own loop does not wait for itself.
thread_local ELThread* t_currentThread = nullptr;

} // namespace

ELThread::ELThread() = default;

ELThread::ELThread(std::function<void()> body) : m_body(std::move(body)) {}

ELThread::~ELThread()
{
    // A std::thread still attached would end the process; stop it instead.
    if (m_thread.joinable()) {
        ELLOG_ERROR("thread object destroyed while its thread exists (" << __FILE__ << ":" << __LINE__ << ")");
        RequestStop(true);
        joinThread();
    }
}

bool ELThread::Start()
{
    if (m_thread.joinable()) {
        // A second thread on one object would run two pumps side by side.
        if (GetState() == STATE_RUNNING) {
            ELLOG_ERROR("Create thread failed!");
            return false;
        }
        joinThread();
    }
    // Set before the thread exists: a fast body may end (state 2) at once, and
    // a stop flag left from the last run would end the new pump at once.
    const int32_t oldState = m_state.exchange(STATE_RUNNING);
    const bool oldStop = m_stopRequested.exchange(false);
    try {
        m_thread = std::thread(ELThreadEntry, this);
    } catch (const std::system_error&) {
        m_state.store(oldState);
        m_stopRequested.store(oldStop);
        ELLOG_ERROR("Create thread failed!");
        return false;
    }
    return true;
}

void ELThread::Stop()
{
    if (!m_thread.joinable())
        return;
    RequestStop(true);
    if (t_currentThread == this)
        return;  // the pump ends after this pass; the owner joins later
    joinThread();
    m_state.store(STATE_STOPPED);
}

void ELThread::Join()
{
    if (!m_thread.joinable() || t_currentThread == this)
        return;
    joinThread();
    m_state.store(STATE_STOPPED);
}

void ELThread::joinThread()
{
    m_thread.join();
}

void ELThread::Run()
{
    if (m_body)
        m_body();
    m_state.store(STATE_STOPPED);
}

bool ELThread::HandleMessage(ELThreadMessage&)
{
    return true;
}

bool ELThread::handle(ELThreadMessage& message)
{
    if (!m_serializeHandler)
        return HandleMessage(message);
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    return HandleMessage(message);
}

void ELThread::OnQueueRefused(const ELThreadMessage&) {}

void ELThread::OnPumpPass() {}

void ELThread::ProcessMessages()
{
    for (;;) {
        OnPumpPass();
        ELThreadMessage message;
        bool have = false;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            if (m_queue.empty()) {
                if (StopRequested())
                    return;
            } else {
                message = m_queue.front();
                m_queue.pop_front();
                have = true;
            }
        }
        if (have) {
            if (IsAbandoned()) {
                ELLOG_DEBUG("Abandon message " << message.code);
                MessageDataPools::GiveBack(message.data);
            } else {
                handle(message);
            }
        }
        ThreadSleep(1);
    }
}

void ELThread::PostMessage(int code, int value, void* data)
{
    if (IsAbandoned()) {
        MessageDataPools::GiveBack(data);
        return;
    }
    bool refused = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        const auto limit = static_cast<uint32_t>(m_maxQueueLength.load());
        if (m_queue.size() > limit)
            refused = true;
        else
            m_queue.push_back(ELThreadMessage{code, value, data, false});
    }
    if (refused) {
        ELLOG_WARN("Message queue over length, drop message " << code);
        OnQueueRefused(ELThreadMessage{code, value, data, false});
        MessageDataPools::GiveBack(data);
    }
}

bool ELThread::SendMessage(int code, int value, void* data)
{
    if (IsAbandoned()) {
        MessageDataPools::GiveBack(data);
        return false;
    }
    ELThreadMessage message{code, value, data, true};
    return handle(message);
}

std::size_t ELThread::TEST_QueueLength() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

int ELThreadEntry(ELThread* thread)
{
    // A crash on this thread, a stack overflow included, is still reported.
    const AltSignalStack signalStack;
    t_currentThread = thread;
    SeedRandom();
    thread->Run();
    t_currentThread = nullptr;
    return 0;
}

uint32_t GetCurrentThreadID()
{
    return Logger::CurrentThreadId();
}

void ThreadSleep(unsigned milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
