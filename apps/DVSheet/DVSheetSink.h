#pragma once
// Base of the add-in's event sinks: answers Unknown, Dispatch and its one
// event interface; counts no references (the sinks live inside the
// connection object); keeps the cookie of its one connection. Invoke hands
// the events a sink knows to OnEvent; any other id is answered RESULT_OK and
// nothing else.
//
// Threads: the application thread (where the connection points call).

#include <cstdint>
#include <vector>

#include "SheetComponent.h"
#include "SheetVariant.h"

class DVSheetSink : public sheetapp::Dispatch
{
public:
    sheetapp::ResultCode QueryInterface(sheetapp::InterfaceId id, void** out) override;
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    sheetapp::ResultCode Invoke(sheetapp::DispatchId id, sheetapp::InvokeKind kind,
                                const std::vector<sheetapp::Variant>& args, sheetapp::Variant* result) override;

    // No type information: a count of 0, the rest not implemented.
    std::uint32_t GetTypeInfoCount() const { return 0; }
    sheetapp::ResultCode GetTypeInfo() const { return sheetapp::RESULT_NOT_IMPLEMENTED; }
    sheetapp::ResultCode GetIDsOfNames() const { return sheetapp::RESULT_NOT_IMPLEMENTED; }

    // Connects to the source's connection point of the event interface.
    // RESULT_FAIL when already advised; the source's failure otherwise.
    sheetapp::ResultCode Advise(sheetapp::Unknown* source);
    // Back to not advised; RESULT_OK when it was not advised.
    sheetapp::ResultCode Unadvise();
    bool IsAdvised() const { return m_cookie != sheetapp::COOKIE_NONE; }
    sheetapp::ConnectionCookie Cookie() const { return m_cookie; }

protected:
    // One row of the sink's map: the event and how many object arguments it
    // takes (followed, when cancel is set, by a bool reference).
    struct MapEntry {
        sheetapp::DispatchId id;
        int objects;
        bool cancel;
    };
    DVSheetSink(sheetapp::InterfaceId events, std::vector<MapEntry> map);
    ~DVSheetSink() override;

    // The event with its arguments checked against the map; cancel is the
    // flag's address or null.
    virtual void OnEvent(sheetapp::DispatchId id, const std::vector<sheetapp::Dispatch*>& objects,
                         const bool* cancel) = 0;

private:
    const sheetapp::InterfaceId m_events;
    const std::vector<MapEntry> m_map;
    sheetapp::Ref<sheetapp::ConnectionPoint> m_point;
    sheetapp::ConnectionCookie m_cookie = sheetapp::COOKIE_NONE;
};
