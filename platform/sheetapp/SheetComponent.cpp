/*
 * Turns result codes into text and keeps the sinks of one outgoing interface. Advise asks a sink
 * for that interface and stores the answer under a cookie, Unadvise and UnadviseAll take entries
 * out again, and Sinks gives the caller a copy to call through. The list and the next cookie share
 * one mutex, which is free whenever a sink is queried or released. An object that sources events
 * hands its point out through a small container made anew for each query.
 */
#include "SheetComponent.h"

#include "SheetVariant.h"

namespace sheetapp {

const char* ResultCodeText(ResultCode code)
{
    switch (code) {
    case RESULT_OK: return "ok";
    case RESULT_FALSE: return "false";
    case RESULT_FAIL: return "failed";
    case RESULT_NOT_IMPLEMENTED: return "not implemented";
    case RESULT_NO_INTERFACE: return "no such interface";
    case RESULT_NULL_POINTER: return "null pointer";
    case RESULT_MEMBER_NOT_FOUND: return "no such member";
    case RESULT_BAD_ARGUMENT_COUNT: return "wrong number of arguments";
    case RESULT_TYPE_MISMATCH: return "argument of the wrong type";
    case RESULT_ARGUMENT_MISSING: return "argument missing";
    case RESULT_BAD_INDEX: return "index out of range";
    case RESULT_BAD_VALUE: return "value not allowed";
    case RESULT_OBJECT_GONE: return "object closed or deleted";
    case RESULT_IO_ERROR: return "file error";
    case RESULT_NO_AGGREGATION: return "aggregation not supported";
    case RESULT_CLASS_NOT_AVAILABLE: return "class not available";
    case RESULT_NOT_CONNECTED: return "not connected";
    case RESULT_ALREADY_CONNECTED: return "already connected";
    case RESULT_CANCELLED: return "cancelled";
    case RESULT_VALUE_ERROR: return "error value";
    // A code without a case of its own is judged by its sign: 7 reads "succeeded" and -99 "unknown
    // failure".
    default: return Succeeded(code) ? "succeeded" : "unknown failure";
    }
}

ConnectionPointImpl::ConnectionPointImpl(InterfaceId outgoing) : m_outgoing(outgoing) {}

ConnectionPointImpl::~ConnectionPointImpl() = default;

ResultCode ConnectionPointImpl::QueryInterface(InterfaceId id, void** out)
{
    return AnswerQuery<ConnectionPoint>(this, id, out, {InterfaceId::ConnectionPoint});
}

ResultCode ConnectionPointImpl::Advise(Unknown* sink, ConnectionCookie* cookie)
{
    if (!sink || !cookie)
        return RESULT_NULL_POINTER;
    *cookie = COOKIE_NONE;
    // The sink is called through dispatch: it must answer the outgoing
    // interface as one (a sink of another interface would get calls it
    // cannot read).
    void* asOutgoing = nullptr;
    // Asked before the lock is taken, because the sink's own code runs here. The answer is a bare
    // void*, so the sink must put a Dispatch pointer there for the cast below to hold.
    if (Failed(sink->QueryInterface(m_outgoing, &asOutgoing)) || !asOutgoing)
        return RESULT_NO_INTERFACE;
    // Declared before the lock, so the early return below releases this reference with the mutex
    // free.
    auto dispatch = Ref<Dispatch>::Adopt(static_cast<Dispatch*>(asOutgoing));
    std::lock_guard<std::mutex> lock(m_mutex);
    // A sink is recognised by its dispatch pointer; the caller's cookie stays COOKIE_NONE then.
    for (const Entry& e : m_entries) {
        if (e.sink.get() == dispatch.get())
            return RESULT_ALREADY_CONNECTED;
    }
    const ConnectionCookie c = m_nextCookie++;
    m_entries.push_back({c, dispatch});
    *cookie = c;
    return RESULT_OK;
}

ResultCode ConnectionPointImpl::Unadvise(ConnectionCookie cookie)
{
    Ref<Dispatch> released;   // released after the lock: a sink's last release may call back
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->cookie == cookie) {
                released = std::move(it->sink);
                m_entries.erase(it);
                return RESULT_OK;
            }
        }
    }
    return RESULT_NOT_CONNECTED;
}

std::vector<Ref<Dispatch>> ConnectionPointImpl::Sinks() const
{
    // Callers invoke from this copy without the lock, so a sink may unadvise during its call; one
    // removed meanwhile can still get that call.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Ref<Dispatch>> out;
    out.reserve(m_entries.size());
    for (const Entry& e : m_entries)
        out.push_back(e.sink);
    return out;
}

std::size_t ConnectionPointImpl::SinkCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

void ConnectionPointImpl::UnadviseAll()
{
    // Takes the whole list out under the lock and releases the sinks when it goes at the end, with
    // the mutex free.
    std::vector<Entry> gone;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        gone.swap(m_entries);
    }
}

namespace {

class PointContainer final : public RefCounted<ConnectionPointContainer>
{
public:
    explicit PointContainer(Ref<ConnectionPointImpl> point) : m_point(std::move(point)) {}
    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<ConnectionPointContainer>(this, id, out, {InterfaceId::ConnectionPointContainer});
    }
    ResultCode FindConnectionPoint(InterfaceId outgoing, ConnectionPoint** out) override
    {
        if (!out)
            return RESULT_NULL_POINTER;
        *out = nullptr;
        if (!m_point || outgoing != m_point->OutgoingInterface())
            return RESULT_NO_INTERFACE;
        m_point->AddRef();
        *out = m_point.get();
        return RESULT_OK;
    }

private:
    Ref<ConnectionPointImpl> m_point;
};

} // namespace

ResultCode AnswerPointContainer(const Ref<ConnectionPointImpl>& point, void** out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    auto* c = new PointContainer(point);
    // A new object counts 0 references; this one is the caller's, and its Release deletes the
    // container.
    c->AddRef();
    *out = static_cast<ConnectionPointContainer*>(c);
    return RESULT_OK;
}

} // namespace sheetapp
