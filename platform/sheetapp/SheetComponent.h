#pragma once
// The component base of the spreadsheet application: reference-counted objects
// that are asked for interfaces by id, calls by dispatch id with variant
// arguments, class factories and connection points with cookies. Every id, code
// and kind is a constant of our own. Any thread may call these objects; each
// object says what it locks.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <utility>
#include <vector>

namespace sheetapp {

// Result codes: zero and positive succeed, negative fail.
using ResultCode = std::int32_t;
constexpr ResultCode RESULT_OK = 0;
constexpr ResultCode RESULT_FALSE = 1;
constexpr ResultCode RESULT_FAIL = -1;
constexpr ResultCode RESULT_NOT_IMPLEMENTED = -2;
constexpr ResultCode RESULT_NO_INTERFACE = -3;
constexpr ResultCode RESULT_NULL_POINTER = -4;
constexpr ResultCode RESULT_MEMBER_NOT_FOUND = -5;   // no such dispatch id or kind
constexpr ResultCode RESULT_BAD_ARGUMENT_COUNT = -6;
constexpr ResultCode RESULT_TYPE_MISMATCH = -7;
constexpr ResultCode RESULT_ARGUMENT_MISSING = -8;   // the code an omitted argument carries
constexpr ResultCode RESULT_BAD_INDEX = -9;          // item not in a collection, cell outside the sheet
constexpr ResultCode RESULT_BAD_VALUE = -10;         // a name taken or not allowed, a wrong path
constexpr ResultCode RESULT_OBJECT_GONE = -11;       // its workbook or sheet was closed or deleted
constexpr ResultCode RESULT_IO_ERROR = -12;          // a file could not be read or written
constexpr ResultCode RESULT_NO_AGGREGATION = -13;
constexpr ResultCode RESULT_CLASS_NOT_AVAILABLE = -14;
constexpr ResultCode RESULT_NOT_CONNECTED = -15;     // unknown cookie
constexpr ResultCode RESULT_ALREADY_CONNECTED = -16; // the sink is advised already
constexpr ResultCode RESULT_CANCELLED = -17;         // an event sink cancelled the operation
constexpr ResultCode RESULT_VALUE_ERROR = -18;       // the variant is an error value

inline bool Succeeded(ResultCode code) { return code >= 0; }
inline bool Failed(ResultCode code) { return code < 0; }
const char* ResultCodeText(ResultCode code);

// Interface ids.
enum class InterfaceId : std::uint32_t {
    Unknown = 1,
    Dispatch = 2,
    ClassFactory = 3,
    ConnectionPoint = 4,
    ConnectionPointContainer = 5,
    Application = 0x101,
    Workbooks = 0x102,
    Workbook = 0x103,
    Sheets = 0x104,
    Worksheet = 0x105,
    ChartSheet = 0x106,
    Range = 0x107,
    CommandBars = 0x110,
    CommandBar = 0x111,
    CommandBarControls = 0x112,
    CommandBarControl = 0x113,
    CommandBarPopup = 0x114,
    CommandBarButton = 0x115,
    // Outgoing (event) interfaces: what a sink answers and a connection point calls.
    ApplicationEvents = 0x201,
    CommandBarButtonEvents = 0x202,
    // The add-in's connection object (loaded by the host).
    AddinConnection = 0x301,
};

class Unknown
{
public:
    // Puts an added reference into *out, or nullptr and RESULT_NO_INTERFACE.
    virtual ResultCode QueryInterface(InterfaceId id, void** out) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    virtual ~Unknown() = default;
};

// Holds one reference; the one owning pointer type of the component world.
//   Ref<Workbooks> books = app->Workbooks();   // null on failure
template <class T>
class Ref
{
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // Takes an added reference along (no AddRef here).
    static Ref Adopt(T* p) { Ref r; r.m_p = p; return r; }
    // Adds a reference of its own.
    explicit Ref(T* p) : m_p(p) { if (m_p) m_p->AddRef(); }
    Ref(const Ref& o) : m_p(o.m_p) { if (m_p) m_p->AddRef(); }
    Ref(Ref&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    template <class U>
    Ref(const Ref<U>& o) : m_p(o.get()) { if (m_p) m_p->AddRef(); }
    ~Ref() { if (m_p) m_p->Release(); }
    Ref& operator=(Ref o) noexcept { std::swap(m_p, o.m_p); return *this; }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Gives the reference away (for an out-parameter).
    T* Detach() { return std::exchange(m_p, nullptr); }

private:
    T* m_p = nullptr;
};

// Asks p for interface id; null when p is null or does not answer it.
template <class T>
Ref<T> QueryAs(Unknown* p, InterfaceId id)
{
    void* out = nullptr;
    if (!p || Failed(p->QueryInterface(id, &out)) || !out)
        return {};
    return Ref<T>::Adopt(static_cast<T*>(out));
}

// QueryInterface of an object handed out as As*: answers Unknown and ids.
//   return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::ApplicationEvents});
template <class As, class Self>
ResultCode AnswerQuery(Self* self, InterfaceId id, void** out, std::initializer_list<InterfaceId> ids)
{
    if (!out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    bool match = id == InterfaceId::Unknown;
    for (InterfaceId i : ids)
        match = match || i == id;
    if (!match)
        return RESULT_NO_INTERFACE;
    self->AddRef();
    *out = static_cast<As*>(self);
    return RESULT_OK;
}

// Dispatch ids are of our own; DISPATCH_VALUE is an object's default member.
using DispatchId = std::int32_t;
constexpr DispatchId DISPATCH_VALUE = 0;

enum class InvokeKind : std::uint8_t { Method = 1, PropertyGet = 2, PropertyPut = 4 };

class Variant;

class Dispatch : public Unknown
{
public:
    // Arguments in call order (not reversed); an omitted one is Variant::Missing().
    // result may be null. Fails with RESULT_MEMBER_NOT_FOUND for an unknown id or kind.
    virtual ResultCode Invoke(DispatchId id, InvokeKind kind, const std::vector<Variant>& args, Variant* result) = 0;
};

// Counts references for one implementation class; the object deletes itself at 0.
template <class Base>
class RefCounted : public Base
{
public:
    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override
    {
        const std::uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

private:
    std::atomic<std::uint32_t> m_refs{0};
};

class ClassFactory : public Unknown
{
public:
    // outer must be null (no aggregation); the new object's interface id goes to *out.
    virtual ResultCode CreateInstance(Unknown* outer, InterfaceId id, void** out) = 0;
    // Keeps the module loaded while locked (the unload question answers no).
    virtual ResultCode LockServer(bool lock) = 0;
};

// A sink's connection to one outgoing interface; cookies start at 1 (0: not advised).
using ConnectionCookie = std::uint32_t;
constexpr ConnectionCookie COOKIE_NONE = 0;

class ConnectionPoint : public Unknown
{
public:
    virtual InterfaceId OutgoingInterface() const = 0;
    // The sink must answer the outgoing interface; the point keeps a reference.
    virtual ResultCode Advise(Unknown* sink, ConnectionCookie* cookie) = 0;
    virtual ResultCode Unadvise(ConnectionCookie cookie) = 0;
};

class ConnectionPointContainer : public Unknown
{
public:
    virtual ResultCode FindConnectionPoint(InterfaceId outgoing, ConnectionPoint** out) = 0;
};

// A connection point of one outgoing interface, for the objects that source events.
// Thread: any; its lock is held only while the sink list changes or is copied.
class ConnectionPointImpl final : public RefCounted<ConnectionPoint>
{
public:
    explicit ConnectionPointImpl(InterfaceId outgoing);
    ~ConnectionPointImpl() override;

    ResultCode QueryInterface(InterfaceId id, void** out) override;
    InterfaceId OutgoingInterface() const override { return m_outgoing; }
    ResultCode Advise(Unknown* sink, ConnectionCookie* cookie) override;
    ResultCode Unadvise(ConnectionCookie cookie) override;

    // The sinks' outgoing interfaces as dispatch, each with a reference, in advise order.
    std::vector<Ref<Dispatch>> Sinks() const;
    std::size_t SinkCount() const;
    void UnadviseAll();

private:
    struct Entry {
        ConnectionCookie cookie;
        Ref<Dispatch> sink;
    };
    const InterfaceId m_outgoing;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;            // guarded by m_mutex
    ConnectionCookie m_nextCookie = 1;       // guarded by m_mutex
};

// Answers a query for ConnectionPointContainer of an object that sources one
// outgoing interface: a new container of that point, with a reference.
ResultCode AnswerPointContainer(const Ref<ConnectionPointImpl>& point, void** out);

} // namespace sheetapp
