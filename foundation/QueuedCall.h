#pragma once
// QueueCall: runs a functor later on the thread of a QObject, from that
// thread's event loop, and drops it if the object dies first. Any thread may
// call it; the functor owns what it captured until it runs or is dropped.
//
//   QueueCall(page, [page, ids] { page->SetBlockList(ids); });

#include <mutex>
#include <utility>

#include <QMetaObject>
#include <QObject>

#if defined(__SANITIZE_THREAD__)
#define DV_QUEUED_CALL_GATE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DV_QUEUED_CALL_GATE 1
#endif
#endif

#ifdef DV_QUEUED_CALL_GATE
namespace QueuedCallDetail {

// Qt hands a queued call to the receiving thread through locks of its own,
// which ThreadSanitizer does not see: every read of what the poster built
// would look like a race. The poster holds this gate while Qt builds and
// queues the call, and the receiver passes it before it touches the call, so
// the sanitizer sees the order Qt keeps. Recursive: Qt may drop a call inside
// invokeMethod, on the poster's thread.
inline std::recursive_mutex& gate()
{
    static std::recursive_mutex handOver;
    return handOver;
}

inline void passGate()
{
    std::lock_guard<std::recursive_mutex> lock(gate());
}

template <typename F>
class GatedCall final {
public:
    explicit GatedCall(F call) : m_call(std::move(call)) {}
    GatedCall(GatedCall&&) = default;
    GatedCall(const GatedCall&) = delete;
    GatedCall& operator=(const GatedCall&) = delete;
    GatedCall& operator=(GatedCall&&) = delete;
    // Before the captures die: a call dropped on the receiving thread.
    ~GatedCall() { passGate(); }

    void operator()()
    {
        passGate();
        m_call();
    }

private:
    F m_call;
};

} // namespace QueuedCallDetail
#endif

template <typename F>
void QueueCall(QObject* context, F call)
{
#ifdef DV_QUEUED_CALL_GATE
    std::lock_guard<std::recursive_mutex> lock(QueuedCallDetail::gate());
    QMetaObject::invokeMethod(context, QueuedCallDetail::GatedCall<F>(std::move(call)), Qt::QueuedConnection);
#else
    QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
#endif
}
