/*
 * Receives events from a connection point and hands those listed in the sink's map to the derived
 * class. Advise finds the source's point for the one event interface and keeps it with the cookie;
 * Unadvise needs both to end the connection. In between, Invoke checks each event's arguments
 * against its map row before OnEvent sees them.
 */
#include "DVSheetSink.h"

using namespace sheetapp;

DVSheetSink::DVSheetSink(InterfaceId events, std::vector<MapEntry> map) : m_events(events), m_map(std::move(map)) {}

DVSheetSink::~DVSheetSink() = default;

ResultCode DVSheetSink::QueryInterface(InterfaceId id, void** out)
{
    return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, m_events});
}

ResultCode DVSheetSink::Invoke(DispatchId id, InvokeKind kind, const std::vector<Variant>& args, Variant* result)
{
    (void)kind;
    if (result)
        *result = Variant();
    for (const MapEntry& entry : m_map) {
        if (entry.id != id)
            continue;
        // The cancel flag comes after the objects and counts as one more argument: a row of 1
        // object with cancel expects 2.
        const std::size_t expected = static_cast<std::size_t>(entry.objects) + (entry.cancel ? 1 : 0);
        if (args.size() != expected)
            return RESULT_BAD_ARGUMENT_COUNT;
        std::vector<Dispatch*> objects;
        for (int i = 0; i < entry.objects; ++i) {
            const Variant& arg = args[static_cast<std::size_t>(i)];
            if (arg.Kind() != VariantKind::Object && !arg.IsEmpty())
                return RESULT_TYPE_MISMATCH;
            objects.push_back(arg.Object().get());
        }
        const bool* cancel = nullptr;
        if (entry.cancel) {
            const Variant& flag = args.back();
            if (flag.Kind() != VariantKind::BoolRef)
                return RESULT_TYPE_MISMATCH;
            cancel = flag.BoolRef();
        }
        OnEvent(id, objects, cancel);
        return RESULT_OK;
    }
    return RESULT_OK;
}

ResultCode DVSheetSink::Advise(Unknown* source)
{
    if (IsAdvised())
        return RESULT_FAIL;
    auto container = QueryAs<ConnectionPointContainer>(source, InterfaceId::ConnectionPointContainer);
    if (!container)
        return source ? RESULT_NO_INTERFACE : RESULT_NULL_POINTER;
    ConnectionPoint* raw = nullptr;
    const ResultCode found = container->FindConnectionPoint(m_events, &raw);
    // Adopted before the result is looked at, so the reference has an owner on the failure returns
    // too.
    auto point = Ref<ConnectionPoint>::Adopt(raw);
    if (Failed(found))
        return found;
    if (!point)
        return RESULT_NULL_POINTER;
    ConnectionCookie cookie = COOKIE_NONE;
    const ResultCode advised = point->Advise(this, &cookie);
    if (Failed(advised))
        return advised;
    // Stored only after the source accepted, so a failed attempt leaves the sink not advised and
    // Advise can be tried again.
    m_point = std::move(point);
    m_cookie = cookie;
    return RESULT_OK;
}

ResultCode DVSheetSink::Unadvise()
{
    if (!IsAdvised())
        return RESULT_OK;
    const ResultCode rc = m_point->Unadvise(m_cookie);
    // Forgotten even when the source reports a failure: the caller gets that code once, and a
    // second call answers RESULT_OK.
    m_point = nullptr;
    m_cookie = COOKIE_NONE;
    return rc;
}
