// An add-in that records what the spreadsheet host does to it: each of the
// five connection calls and each event, with its arguments and whether it
// came on the application thread (the thread of OnConnection), one line on
// the standard output. Its menu: popup "Probe" with the buttons "Cancel next
// close" (the next before-close is cancelled), "Ping", and two that ask the
// user as the add-in's face does: "Ask" (a question box) and "Tell" (an
// information box); each records the answer.
// Its objects are counted, so the unload question has a true answer.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <QMessageBox>
#include <QString>

#include "SheetAddin.h"
#include "SheetMembers.h"
#include "SheetModel.h"

namespace {

using namespace sheetapp;

// Live objects of the classes derived from Counted; together with g_locks it decides whether the
// library may be unloaded.
std::atomic<int> g_objects{0};
std::atomic<int> g_locks{0};
std::mutex g_printMutex;
// Set by OnConnection. Until then it equals no running thread's id, so a line recorded earlier
// would say "other".
std::thread::id g_appThread;
// Set by a click on "Cancel next close" and used up by the next before-close event.
std::atomic<bool> g_cancelNextClose{false};

std::string utf8(const std::wstring& text) { return QString::fromStdWString(text).toUtf8().toStdString(); }

// The lock keeps lines from different threads whole and in one order. The flush matters when
// standard output is a pipe: buffered lines would reach the reader late, or not at all if the host
// is killed.
void record(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_printMutex);
    const char* where = std::this_thread::get_id() == g_appThread ? "app" : "other";
    std::printf("probe: %s [%s]\n", line.c_str(), where);
    std::fflush(stdout);
}

// Asks for the name by member number through Invoke, so the same code serves workbooks and sheets.
// A missing object or a failed call gives "?", and the event is still recorded.
std::string nameOf(const Variant& v)
{
    Variant name;
    if (!v.Object() || Failed(v.Object()->Invoke(MEMBER_NAME, InvokeKind::PropertyGet, {}, &name)))
        return "?";
    return utf8(name.Text());
}

// A sheet may be a worksheet or a chart sheet, so both interfaces are tried before giving up with
// "?".
std::string bookOf(const Variant& sheet)
{
    auto s = QueryAs<Sheet>(sheet.Object().get(), InterfaceId::Worksheet);
    if (!s)
        s = QueryAs<Sheet>(sheet.Object().get(), InterfaceId::ChartSheet);
    if (!s)
        return "?";
    auto book = s->GetParent().value;
    return book ? utf8(book->Name().value) : "?";
}

// Counts in its constructor and destructor, so a class takes part in the unload answer just by
// deriving from it.
template <class Base>
class Counted : public RefCounted<Base>
{
public:
    Counted() { ++g_objects; }
    ~Counted() override { --g_objects; }
};

// One sink serves the application's events and all the menu's buttons. It keeps no state of its
// own; clicks are told apart by the button's caption.
class EventSink final : public Counted<Dispatch>
{
public:
    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out,
                                     {InterfaceId::Dispatch, InterfaceId::ApplicationEvents,
                                      InterfaceId::CommandBarButtonEvents});
    }

    // The first argument is the sheet, workbook or button concerned. An event without a case is
    // recorded by its number and also answered with RESULT_OK.
    ResultCode Invoke(DispatchId id, InvokeKind, const std::vector<Variant>& args, Variant*) override
    {
        switch (id) {
        case EVENT_SHEET_ACTIVATE: record("SheetActivate " + bookOf(args[0]) + " " + nameOf(args[0])); break;
        case EVENT_SHEET_DEACTIVATE: record("SheetDeactivate " + bookOf(args[0]) + " " + nameOf(args[0])); break;
        case EVENT_SHEET_CALCULATE: record("SheetCalculate " + bookOf(args[0]) + " " + nameOf(args[0])); break;
        // The changed range is written as row, column and size: four rows and one column starting
        // at row 2, column 3 give "2,3 4x1".
        case EVENT_SHEET_CHANGE: {
            auto range = QueryAs<Range>(args[1].Object().get(), InterfaceId::Range);
            std::string where = "?";
            if (range)
                where = std::to_string(range->Row().value) + "," + std::to_string(range->Column().value) + " "
                    + std::to_string(range->RowCount().value) + "x" + std::to_string(range->ColumnCount().value);
            record("SheetChange " + bookOf(args[0]) + " " + nameOf(args[0]) + " " + where);
            break;
        }
        case EVENT_WORKBOOK_BEFORE_CLOSE: {
            // exchange reads and clears the flag in one step, so one click cancels one close and
            // the following one goes through.
            const bool cancel = g_cancelNextClose.exchange(false);
            // The second argument refers to the host's own cancel flag; writing through it is how
            // the answer gets back.
            if (args.size() > 1 && args[1].BoolRef())
                *args[1].BoolRef() = cancel;
            record("WorkbookBeforeClose " + nameOf(args[0]) + (cancel ? " cancel" : ""));
            break;
        }
        case EVENT_WORKBOOK_OPEN: record("WorkbookOpen " + nameOf(args[0])); break;
        case EVENT_NEW_WORKBOOK: record("NewWorkbook " + nameOf(args[0])); break;
        case EVENT_BUTTON_CLICK: {
            auto control = QueryAs<CommandBarControl>(args[0].Object().get(), InterfaceId::CommandBarControl);
            const std::wstring caption = control ? control->Caption().value : L"?";
            if (caption == L"Cancel next close")
                g_cancelNextClose = true;
            // Recorded before ask, which returns only when the user has answered, so the click's
            // line comes before the answer's.
            record("Click " + utf8(caption));
            ask(caption);
            break;
        }
        default: record("event " + std::to_string(id)); break;
        }
        return RESULT_OK;
    }

private:
    // Does nothing for the other captions. The message boxes run an event loop of their own, so
    // further events may be recorded between the click and its answer.
    static void ask(const std::wstring& caption)
    {
        const QString title = QStringLiteral("Probe");
        if (caption == L"Ask") {
            const auto answer = QMessageBox::question(nullptr, title, QStringLiteral("继续吗？"),
                                                      QMessageBox::Yes | QMessageBox::No);
            record(std::string("Asked: ") + (answer == QMessageBox::Yes ? "yes" : answer == QMessageBox::No ? "no" : "closed"));
        } else if (caption == L"Tell") {
            QMessageBox::information(nullptr, title, QStringLiteral("第一行\n第二行"));
            record("Told");
        }
    }
};

// One subscription: the connection point and the cookie needed to end it. Both are kept together
// because Unadvise takes the cookie that Advise on the same point gave out.
struct Advised {
    Ref<ConnectionPoint> point;
    ConnectionCookie cookie = COOKIE_NONE;

    bool advise(Unknown* source, InterfaceId outgoing, Unknown* sink)
    {
        auto container = QueryAs<ConnectionPointContainer>(source, InterfaceId::ConnectionPointContainer);
        ConnectionPoint* raw = nullptr;
        if (!container || Failed(container->FindConnectionPoint(outgoing, &raw)))
            return false;
        point = Ref<ConnectionPoint>::Adopt(raw);
        return Succeeded(point->Advise(sink, &cookie));
    }
    // Does nothing to the host when no point was ever found, so it can be called for each button
    // even after a connection that stopped halfway.
    void unadvise()
    {
        if (point)
            point->Unadvise(cookie);
        point = nullptr;
        cookie = COOKIE_NONE;
    }
};

class ProbeConnection final : public Counted<AddinConnection>
{
public:
    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<AddinConnection>(this, id, out, {InterfaceId::Dispatch, InterfaceId::AddinConnection});
    }
    ResultCode Invoke(DispatchId, InvokeKind, const std::vector<Variant>&, Variant*) override
    {
        // The connection calls come through the methods below; no member can be reached by number.
        return RESULT_MEMBER_NOT_FOUND;
    }

    ResultCode OnConnection(Dispatch* application, ConnectMode mode, Dispatch*, const Variant&) override
    {
        // Must come before the first record, so that OnConnection's own line already says "app".
        g_appThread = std::this_thread::get_id();
        record("OnConnection mode " + std::to_string(static_cast<int>(mode)));
        m_app = QueryAs<Application>(application, InterfaceId::Application);
        if (!m_app)
            return RESULT_NO_INTERFACE;
        m_sink = Ref<EventSink>(new EventSink);
        if (!m_appEvents.advise(m_app.get(), InterfaceId::ApplicationEvents, m_sink.get()))
            return RESULT_FAIL;
        auto bar = m_app->GetCommandBars().value->GetActiveMenuBar().value;
        // Controls outlive a disconnection (the model drops temporary ones
        // only at shutdown) and cannot be deleted: a reconnection takes up
        // the menu it made before rather than add a second one.
        auto popup = findPopup(bar->GetControls().value.get());
        // Decides for the whole menu: a new popup gets its buttons added, a found one has them
        // looked up by position.
        const bool made = !popup;
        if (made)
            popup = QueryAs<CommandBarPopup>(bar->GetControls().value->Add(ControlType::Popup, true).value.get(),
                                             InterfaceId::CommandBarPopup);
        if (!popup)
            return RESULT_FAIL;
        // This caption is also what findPopup searches for at the next connection, so the two must
        // stay the same.
        popup->SetCaption(L"Probe");
        // The order is fixed: a reconnection takes the buttons by position, and EventSink compares
        // these texts. Their number must be BUTTON_COUNT.
        const wchar_t* captions[] = {L"Cancel next close", L"Ping", L"Ask", L"Tell"};
        for (int i = 0; i < BUTTON_COUNT; ++i) {
            // The host counts controls from 1, so captions[0] belongs to Item(1).
            Ref<CommandBarControl> button =
                made ? popup->GetControls().value->Add(ControlType::Button, true).value
                     : popup->GetControls().value->Item(i + 1).value;
            if (!button)
                return RESULT_FAIL;
            button->SetCaption(captions[i]);
            if (!m_buttons[i].advise(button.get(), InterfaceId::CommandBarButtonEvents, m_sink.get()))
                return RESULT_FAIL;
        }
        return RESULT_OK;
    }

    // Goes from 1 up to and including the count. Controls that are no popup are passed over, and
    // without a match or without controls the result is empty.
    static Ref<CommandBarPopup> findPopup(CommandBarControls* controls)
    {
        const int32_t n = controls ? controls->Count().value : 0;
        for (int32_t i = 1; i <= n; ++i) {
            auto popup = QueryAs<CommandBarPopup>(controls->Item(i).value.get(), InterfaceId::CommandBarPopup);
            if (popup && popup->Caption().value == L"Probe")
                return popup;
        }
        return {};
    }

    // The subscriptions end before the sink and the application are let go, so no event is still
    // due to a sink this object has dropped. The menu stays, for OnConnection to find again.
    ResultCode OnDisconnection(DisconnectMode mode, const Variant&) override
    {
        record("OnDisconnection mode " + std::to_string(static_cast<int>(mode)));
        for (auto& b : m_buttons)
            b.unadvise();
        m_appEvents.unadvise();
        m_sink = nullptr;
        m_app = nullptr;
        return RESULT_OK;
    }
    ResultCode OnAddInsUpdate(const Variant&) override
    {
        record("OnAddInsUpdate");
        return RESULT_OK;
    }
    ResultCode OnStartupComplete(const Variant&) override
    {
        record("OnStartupComplete");
        return RESULT_OK;
    }
    ResultCode OnBeginShutdown(const Variant&) override
    {
        record("OnBeginShutdown");
        return RESULT_OK;
    }

private:
    Ref<Application> m_app;
    Ref<EventSink> m_sink;
    Advised m_appEvents;
    static constexpr int BUTTON_COUNT = 4;
    Advised m_buttons[BUTTON_COUNT];
};

class ProbeFactory final : public Counted<ClassFactory>
{
public:
    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<ClassFactory>(this, id, out, {InterfaceId::ClassFactory});
    }
    // The result is cleared before anything can fail, so a caller never sees an old pointer beside
    // an error.
    ResultCode CreateInstance(Unknown* outer, InterfaceId id, void** out) override
    {
        if (!out)
            return RESULT_NULL_POINTER;
        *out = nullptr;
        if (outer)
            return RESULT_NO_AGGREGATION;
        // The local reference keeps the object alive during the query; if the interface is
        // refused, the object goes away on return.
        Ref<ProbeConnection> connection(new ProbeConnection);
        return connection->QueryInterface(id, out);
    }
    ResultCode LockServer(bool lock) override
    {
        // Locks add up, so each one needs its own unlock before the library may go.
        g_locks += lock ? 1 : -1;
        return RESULT_OK;
    }
};

constexpr const char* PROBE_PROG_ID = "Drovane.SheetProbe";

} // namespace

// Exported with C linkage, so it can be looked up by its plain name. The program id must match
// exactly, upper and lower case included.
extern "C" __attribute__((visibility("default"))) sheetapp::ResultCode
SheetModule_GetClassObject(const char* progId, sheetapp::InterfaceId id, void** out)
{
    if (!out)
        return sheetapp::RESULT_NULL_POINTER;
    *out = nullptr;
    if (!progId || std::strcmp(progId, PROBE_PROG_ID) != 0)
        return sheetapp::RESULT_CLASS_NOT_AVAILABLE;
    sheetapp::Ref<ProbeFactory> factory(new ProbeFactory);
    return factory->QueryInterface(id, out);
}

// A sink, connection or factory still alive, or a lock still held, gives RESULT_FALSE: code the
// host may yet call must stay loaded.
extern "C" __attribute__((visibility("default"))) sheetapp::ResultCode SheetModule_CanUnloadNow()
{
    return g_objects == 0 && g_locks == 0 ? sheetapp::RESULT_OK : sheetapp::RESULT_FALSE;
}
