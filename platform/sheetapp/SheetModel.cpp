/*
 * Holds the workbooks, sheets, cells and command bars of an application in plain nodes and hands
 * out small reference-counted objects that point at them. The nodes hang on one shared core with
 * one mutex, which the objects lock to test, read or change them. A cell write, for instance, also
 * queues an event under that lock and posts a wake-up after it; the application thread then takes
 * the events one by one to the sinks. Closing a book and clicking a button wait for the sinks to
 * return. Invoke maps dispatch ids and variants to the same typed methods.
 */
#include "SheetModel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>

#include "QueuedCall.h"
#include "SheetBookFile.h"
#include "SheetMembers.h"

namespace sheetapp {

namespace {

struct BookNode;

// Cell revisions are drawn from one count for every sheet of every
// application, so no two sheets ever show the same one.
std::uint64_t nextCellsRevision()
{
    // Only distinct numbers are needed, not an order with other memory, so relaxed is enough. The
    // first revision handed out is 1, so 0 belongs to no sheet.
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// One sheet's state, guarded by the core's mutex once it is in an open book. Objects of a deleted
// sheet keep the node alive through their shared_ptr, so the gone flag, not the node's lifetime,
// tells them that the sheet has left.
struct SheetNode {
    SheetType type = SheetType::Worksheet;
    std::wstring name;
    CellStore cells;
    std::uint64_t cellsRevision = nextCellsRevision();   // new at every write of a cell
    // The last writes with their revisions, so a reader that compared the
    // cells at a revision can ask which ones changed since; complete after
    // loggedFrom, a revision the sheet had.
    struct LoggedWrite
    {
        std::uint64_t revision;
        Worksheet::WrittenArea area;
    };
    // The log keeps at most this many writes. The oldest goes when another arrives, and a reader
    // further behind than that gets RESULT_BAD_VALUE from WrittenSince.
    static constexpr std::size_t LOGGED_WRITES = 256;
    std::deque<LoggedWrite> logged;
    // Starts at the revision the sheet is born with, so a reader that saw the new sheet can ask
    // from there. It has to be declared after cellsRevision, which it copies: members are
    // initialised in order of declaration.
    std::uint64_t loggedFrom = cellsRevision;
    // A plain pointer, because the book owns its sheets and a shared_ptr back would keep both
    // alive for good.
    BookNode* book = nullptr;   // valid while !gone
    bool gone = false;
};

// The name is also the key in AppCore::booksByName, so the two must change together, as SaveAs
// does it. The path stays empty until the book is saved, or is set from the start when it is
// opened from a file.
struct BookNode {
    std::wstring name;
    std::string path;
    std::vector<std::shared_ptr<SheetNode>> sheets;
    // One of the sheets above, or null for a book that was read without any.
    std::shared_ptr<SheetNode> active;
    bool gone = false;
    bool userChanged = false;   // by the host's grid since opened or saved
};

// Shared by buttons and popups: a popup uses children, a button uses clicks and state. A popup's
// clicks stays null, which is what dropTemporary tests. There is no gone flag, so an object of a
// removed control goes on reading and writing its node.
struct ControlNode {
    ControlType type = ControlType::Button;
    std::wstring caption, tag, tooltip;
    bool visible = true, enabled = true, temporary = false;
    std::int32_t state = BUTTON_UP;
    std::vector<std::shared_ptr<ControlNode>> children;   // a popup's controls
    Ref<ConnectionPointImpl> clicks;                       // a button's sinks
};

struct BarNode {
    std::wstring name;
    std::vector<std::shared_ptr<ControlNode>> controls;
};

// An event noted under the lock and turned into objects later, in deliver(). Either sheet or book
// is set, and deliver() takes the workbook path when book is not null. The shared_ptr keeps the
// node until then, so sinks may be handed an object whose sheet or book is gone already.
struct PendingEvent {
    DispatchId id = 0;
    std::shared_ptr<SheetNode> sheet;
    std::shared_ptr<BookNode> book;   // the workbook events'
    std::int32_t row = 1, column = 1, rows = 1, columns = 1;   // a change's range
};

PendingEvent sheetEvent(DispatchId id, std::shared_ptr<SheetNode> sheet)
{
    PendingEvent e;
    e.id = id;
    e.sheet = std::move(sheet);
    return e;
}

struct AppCore;
Ref<Dispatch> makeWorkbook(const std::shared_ptr<AppCore>& core, const std::shared_ptr<BookNode>& book);
Ref<Sheet> makeSheet(const std::shared_ptr<AppCore>& core, const std::shared_ptr<SheetNode>& sheet);
Ref<Range> makeRange(const std::shared_ptr<AppCore>& core, const std::shared_ptr<SheetNode>& sheet,
                     std::int32_t row, std::int32_t column, std::int32_t rows, std::int32_t columns, int countBy);

// The state of one application behind all its objects. m_mutex is the
// innermost lock: nothing calls out while holding it.
struct AppCore : std::enable_shared_from_this<AppCore> {
    // Not recursive: code that holds it must not call a method that locks it again, which the
    // public methods of the model objects mostly do.
    std::mutex mutex;
    std::vector<std::shared_ptr<BookNode>> books;      // guarded by mutex
    // The open books by name, so that adding one is not a walk over all.
    std::unordered_map<std::wstring, std::shared_ptr<BookNode>> booksByName;   // guarded by mutex
    // Null exactly when no workbook is open: addBook sets it, and closeBook moves it to the last
    // book left.
    std::shared_ptr<BookNode> activeBook;              // guarded by mutex
    // Only counts up, so the number of a closed workbook is not given again: after Book1 is closed
    // the next new one is Book2.
    std::int32_t nextBookNumber = 1;                   // guarded by mutex
    std::vector<std::shared_ptr<BarNode>> bars;        // guarded by mutex
    std::deque<PendingEvent> pending;                  // guarded by mutex
    // True from the first queued event until deliver() finds the queue empty, so a burst of events
    // asks for one wake-up.
    bool wakePosted = false;                           // guarded by mutex

    // Our own window's notice of a change of the books, sheets, names or
    // command bars: set on the application thread, called there.
    std::function<void()> changeNotice;
    std::atomic<bool> changePosted{false};

    // Constant after construction.
    QThread* appThread = nullptr;
    QObject* pump = nullptr;   // lives on appThread; deleted with the core
    Ref<ConnectionPointImpl> appEvents{new ConnectionPointImpl(InterfaceId::ApplicationEvents)};

    ~AppCore()
    {
        // A QObject may be deleted directly only in its own thread. The last reference to the core
        // can go on another one, and then the deletion is left to the event loop of the pump's
        // thread.
        if (pump) {
            if (QThread::currentThread() == pump->thread())
                delete pump;
            else
                pump->deleteLater();
        }
    }

    bool onAppThread() const { return QThread::currentThread() == appThread; }

    // Any thread, the lock held or not: it only posts to the application
    // thread, where one notice follows any number of changes.
    void changed()
    {
        // The exchange comes last on purpose: without a pump or a Qt application nothing is
        // posted, and the flag must then stay false. If it was true already, a notice is under way
        // and covers this change too.
        if (!pump || !QCoreApplication::instance() || changePosted.exchange(true))
            return;
        // A weak pointer, so that a call waiting in the queue does not keep the application alive.
        std::weak_ptr<AppCore> weak = shared_from_this();
        QueueCall(pump, [weak] {
            auto core = weak.lock();
            if (!core)
                return;
            // Cleared before the notice runs: a change made while it runs then posts a new one
            // instead of being lost.
            core->changePosted.store(false);
            if (core->changeNotice)
                core->changeNotice();
        });
    }

    // REQUIRES: mutex held. The caller calls wake() after unlocking.
    bool queue(PendingEvent e)
    {
        pending.push_back(std::move(e));
        // The result tells the caller whether to wake: true for the first event since the queue
        // was last drained, false while a wake-up is outstanding. Three events queued in a row
        // give true, false, false, so callers join the results with ||.
        if (wakePosted)
            return false;
        wakePosted = true;
        return true;
    }

    void wake(bool needed)
    {
        if (!needed || !pump || !QCoreApplication::instance())
            return;
        std::weak_ptr<AppCore> weak = shared_from_this();
        QueueCall(pump, [weak] {
            if (auto core = weak.lock())
                core->deliver();
        });
    }

    // Application thread only.
    void deliver()
    {
        // Takes one event at a time and unlocks before calling the sinks, because a sink may call
        // the model and even come back into deliver() through Close. Each event leaves the queue
        // before it is delivered, so a nested run goes on with the next one and none is sent
        // twice.
        for (;;) {
            PendingEvent e;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (pending.empty()) {
                    // Cleared under the same lock that saw the queue empty, so an event queued
                    // right after it asks for a new wake-up.
                    wakePosted = false;
                    return;
                }
                e = std::move(pending.front());
                pending.pop_front();
            }
            // Read anew for each event: a sink advised while an earlier event was handled gets
            // this one. With no sinks the event is dropped.
            const auto sinks = appEvents->Sinks();
            if (sinks.empty())
                continue;
            // The first argument is the workbook or the sheet, and a change adds its range as the
            // second. One list, with the same objects, serves all sinks of the event.
            std::vector<Variant> args;
            if (e.book)
                args.push_back(Variant::FromObject(makeWorkbook(shared_from_this(), e.book).get()));
            else
                args.push_back(Variant::FromObject(makeSheet(shared_from_this(), e.sheet).get()));
            if (e.id == EVENT_SHEET_CHANGE)
                args.push_back(Variant::FromObject(
                    makeRange(shared_from_this(), e.sheet, e.row, e.column, e.rows, e.columns, 0).get()));
            // The sinks' result codes are not looked at, so one that fails does not keep the event
            // from the others.
            for (const auto& sink : sinks)
                sink->Invoke(e.id, InvokeKind::Method, args, nullptr);
        }
    }

    // Runs fn on the application thread and waits for it: the events queued
    // before it reach the sinks first.
    void runOnAppThread(const std::function<void()>& fn)
    {
        // On the application thread, waiting for a queued call would block the very thread that
        // has to run it, so fn runs at once, after the pending events. Without a pump or a Qt
        // application fn runs on the caller's thread. REQUIRES: mutex not held, since sinks call
        // back in.
        if (onAppThread() || !pump || !QCoreApplication::instance()) {
            if (onAppThread())
                deliver();
            fn();
            return;
        }
        // Our own wait rather than a blocking queued call: the caller wakes
        // also when the call is dropped unrun (the pump gone), and the hand-over
        // is one the thread sanitizer sees.
        struct Waiter {
            std::mutex mutex;
            std::condition_variable changed;
            bool done = false;
        };
        // Signals from its destructor, so the waiter wakes whether the call was run or thrown
        // away.
        struct Done {
            std::shared_ptr<Waiter> waiter;
            explicit Done(std::shared_ptr<Waiter> w) : waiter(std::move(w)) {}
            Done(Done&&) = default;
            Done(const Done&) = delete;
            ~Done()
            {
                // Null in an object that was moved from. Without this test the emptied source of a
                // move would signal before fn had run.
                if (!waiter)
                    return;
                // The flag is set under the mutex that the waiter checks it with, so the signal
                // cannot fall between its check and its sleep.
                std::lock_guard<std::mutex> lock(waiter->mutex);
                waiter->done = true;
                waiter->changed.notify_all();
            }
        };
        // Shared with Done, which may still be unlocking the mutex when the caller has woken up
        // and returned.
        auto waiter = std::make_shared<Waiter>();
        std::weak_ptr<AppCore> weak = shared_from_this();
        // fn is captured by reference, which holds because this function waits until the lambda is
        // destroyed. The Done object sits in the lambda itself, so its signal comes after fn has
        // returned.
        QueueCall(pump, [weak, &fn, done = Done(waiter)] {
            if (auto core = weak.lock())
                core->deliver();
            fn();
        });
        std::unique_lock<std::mutex> lock(waiter->mutex);
        // The predicate covers a signal that came before the wait began, and a spurious wake-up.
        waiter->changed.wait(lock, [&] { return waiter->done; });
    }

    // REQUIRES: mutex held.
    std::shared_ptr<BookNode> findBook(const std::wstring& name) const
    {
        const auto it = booksByName.find(name);
        return it == booksByName.end() ? nullptr : it->second;
    }

    // REQUIRES: mutex held; no open book has the name.
    void addBook(const std::shared_ptr<BookNode>& book)
    {
        // All three change together: the list keeps the order of opening, the map the names, and
        // the new workbook becomes the active one. emplace leaves an existing entry in place, so a
        // name already taken would keep pointing at the other book.
        books.push_back(book);
        booksByName.emplace(book->name, book);
        activeBook = book;
    }
};

std::shared_ptr<SheetNode> findSheet(const BookNode& book, const std::wstring& name)
{
    // REQUIRES: the core's mutex held for a book that is open, as SetName changes the names read
    // here. The result is null when no sheet has the name.
    for (const auto& s : book.sheets)
        if (s->name == name)
            return s;
    return nullptr;
}

template <class T>
Outcome<T> ok(T value) { return {RESULT_OK, std::move(value)}; }
template <class T>
Outcome<T> failed(ResultCode code) { return {code, T{}}; }

// Argument helpers for Invoke.
bool argInt(const std::vector<Variant>& args, std::size_t i, std::int64_t* out)
{
    // False for an argument that is not there as well as for one that ToInt refuses. Callers that
    // must tell the two apart look at args.size() or present() first.
    return i < args.size() && args[i].ToInt(out);
}
bool argText(const std::vector<Variant>& args, std::size_t i, std::wstring* out)
{
    // Nothing is converted: a number is refused here, which lets invokeItem tell a name from an
    // index.
    if (i >= args.size() || args[i].Kind() != VariantKind::Text)
        return false;
    *out = args[i].Text();
    return true;
}
bool argBool(const std::vector<Variant>& args, std::size_t i, bool* out)
{
    // Read as a number, so any value but 0 counts as true, -1 as well as 1.
    std::int64_t v = 0;
    if (!argInt(args, i, &v))
        return false;
    *out = v != 0;
    return true;
}
bool present(const std::vector<Variant>& args, std::size_t i)
{
    // An argument can be left out by passing fewer or by putting Missing in its place; both count
    // as absent.
    return i < args.size() && !args[i].IsMissing();
}

template <class T>
ResultCode putResult(const Outcome<T>& o, Variant* result);

template <class T>
ResultCode putObject(const Outcome<Ref<T>>& o, Variant* result)
{
    if (Failed(o.code))
        return o.code;
    // Success without an object, as for the active workbook when none is open, becomes an empty
    // variant. A null result means the caller does not want the value; the code is returned all
    // the same.
    if (result)
        *result = o.value ? Variant::FromObject(o.value.get()) : Variant();
    return o.code;
}
ResultCode putInt(const Outcome<std::int32_t>& o, Variant* result)
{
    // The value is written only on success, so after a failure the caller's variant keeps what it
    // held.
    if (Succeeded(o.code) && result)
        *result = Variant::FromInt(o.value);
    return o.code;
}

// The node at a collection's index counted from 1, or none.
template <class Node>
std::shared_ptr<Node> nodeAt(const std::vector<std::shared_ptr<Node>>& list, std::int32_t index)
{
    // The lower bound comes first: index 0 would wrap to the largest size_t after the minus 1
    // below. With three nodes the indexes 1 to 3 give list[0] to list[2].
    if (index < 1 || static_cast<std::size_t>(index) > list.size())
        return nullptr;
    return list[static_cast<std::size_t>(index) - 1];
}

// A collection's Item through Invoke: by name where the collection has names,
// else by index.
template <bool ByName, class Collection>
ResultCode invokeItem(Collection* collection, const std::vector<Variant>& args, Variant* result)
{
    if (args.size() != 1)
        return RESULT_BAD_ARGUMENT_COUNT;
    // Left out at compile time for collections that are looked up by index alone, so these need no
    // ItemByName. A text argument is taken as a name and nothing else: the text "2" looks for an
    // item called 2, not for the second one.
    if constexpr (ByName) {
        std::wstring name;
        if (argText(args, 0, &name))
            return putObject(collection->ItemByName(name), result);
    }
    std::int64_t index = 0;
    if (!argInt(args, 0, &index))
        return RESULT_TYPE_MISMATCH;
    // Checked before the cast to 32 bits, where 4294967297 would turn into 1 and find the first
    // item.
    if (index < 1 || index > INT32_MAX)
        return RESULT_BAD_INDEX;
    return putObject(collection->Item(static_cast<std::int32_t>(index)), result);
}
ResultCode putText(const Outcome<std::wstring>& o, Variant* result)
{
    if (Succeeded(o.code) && result)
        *result = Variant::FromText(o.value);
    return o.code;
}
ResultCode putBool(const Outcome<bool>& o, Variant* result)
{
    if (Succeeded(o.code) && result)
        *result = Variant::FromBool(o.value);
    return o.code;
}

// ---- Range -----------------------------------------------------------------

class RangeImpl final : public RefCounted<Range>
{
public:
    // countBy: 0 cells, 1 rows, 2 columns.
    RangeImpl(std::shared_ptr<AppCore> core, std::shared_ptr<SheetNode> sheet, std::int32_t row,
              std::int32_t column, std::int32_t rows, std::int32_t columns, int countBy)
        : m_core(std::move(core)), m_sheet(std::move(sheet)), m_row(row), m_column(column), m_rows(rows),
          m_columns(columns), m_countBy(countBy)
    {
    }

    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::Range});
    }

    // A range is a fixed rectangle on a sheet: it holds no cells and does not move. These getters
    // lock only for the gone test, as position and size are constant.
    Outcome<std::int32_t> Row() override { return alive() ? ok(m_row) : failed<std::int32_t>(RESULT_OBJECT_GONE); }
    Outcome<std::int32_t> Column() override
    {
        return alive() ? ok(m_column) : failed<std::int32_t>(RESULT_OBJECT_GONE);
    }
    Outcome<std::int32_t> RowCount() override
    {
        return alive() ? ok(m_rows) : failed<std::int32_t>(RESULT_OBJECT_GONE);
    }
    Outcome<std::int32_t> ColumnCount() override
    {
        return alive() ? ok(m_columns) : failed<std::int32_t>(RESULT_OBJECT_GONE);
    }
    Outcome<std::int32_t> Count() override
    {
        if (!alive())
            return failed<std::int32_t>(RESULT_OBJECT_GONE);
        // A range from GetRows or GetColumns is the same rectangle and differs only here: for 3
        // rows by 4 columns it counts 3 or 4, while a plain range counts 12.
        if (m_countBy == 1)
            return ok(m_rows);
        if (m_countBy == 2)
            return ok(m_columns);
        // Multiplied in 64 bits, since GetCells spans 1048576 by 16384 cells, which makes
        // 17179869184.
        const std::int64_t n = static_cast<std::int64_t>(m_rows) * m_columns;
        if (n > INT32_MAX)
            return failed<std::int32_t>(RESULT_BAD_VALUE);   // the whole sheet's cells do not fit
        return ok(static_cast<std::int32_t>(n));
    }
    Outcome<Ref<Range>> GetRows() override { return same(1); }
    Outcome<Ref<Range>> GetColumns() override { return same(2); }

    Outcome<Variant> Item(std::int32_t row, std::int32_t column) override
    {
        // Tested before the index, so a sheet that is gone reports RESULT_OBJECT_GONE even when
        // the index is bad too. Row and column count from this range's corner, and the result is a
        // range of one cell.
        if (!alive())
            return failed<Variant>(RESULT_OBJECT_GONE);
        std::int32_t r = 0, c = 0;
        const ResultCode rc = cellAt(row, column, &r, &c);
        if (Failed(rc))
            return failed<Variant>(rc);
        auto cell = makeRange(m_core, m_sheet, r, c, 1, 1, 0);
        return ok(Variant::FromObject(cell.get()));
    }

    ResultCode SetItem(std::int32_t row, std::int32_t column, const Variant& value) override
    {
        // The gone test is left to setArea, which makes it under the lock it writes under; a bad
        // index is therefore reported first here.
        std::int32_t r = 0, c = 0;
        const ResultCode rc = cellAt(row, column, &r, &c);
        if (Failed(rc))
            return rc;
        return setArea(r, c, 1, 1, value);
    }

    Outcome<Variant> Value() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_sheet->gone)
            return failed<Variant>(RESULT_OBJECT_GONE);
        // Only the top-left cell is read, however large the range. A cell that the store does not
        // have reads as an empty variant, with success.
        const CellValue* cell = m_sheet->cells.Find(m_row, m_column);
        return ok(cell ? cell->ToVariant() : Variant());
    }

    // The value goes to each cell of the range. ClearContents is the same write with an empty
    // variant, so both give a new revision, log the area and queue a change event.
    ResultCode SetValue(const Variant& value) override { return setArea(m_row, m_column, m_rows, m_columns, value); }
    ResultCode ClearContents() override { return setArea(m_row, m_column, m_rows, m_columns, Variant()); }

    Outcome<Ref<Worksheet>> GetWorksheet() override
    {
        if (!alive())
            return failed<Ref<Worksheet>>(RESULT_OBJECT_GONE);
        auto sheet = makeSheet(m_core, m_sheet);
        return ok(QueryAs<Worksheet>(sheet.get(), InterfaceId::Worksheet));
    }

    ResultCode VisitValues(const CellVisitor& visit) override
    {
        // The lock is held through the whole walk, so the visitor sees one state of the sheet. It
        // must therefore not call objects of this application, which would lock the same mutex
        // again.
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_sheet->gone)
            return RESULT_OBJECT_GONE;
        m_sheet->cells.VisitArea(m_row, m_column, m_rows, m_columns,
                                 [&](std::int32_t r, std::int32_t c, const CellValue& value) {
                                     // Positions are passed relative to the range and from 1:
                                     // sheet row 7 in a range that begins at row 5 is visited as
                                     // row 3.
                                     return visit(r - m_row + 1, c - m_column + 1, value);
                                 });
        return RESULT_OK;
    }

    ResultCode Invoke(DispatchId id, InvokeKind kind, const std::vector<Variant>& args, Variant* result) override
    {
        std::int64_t r = 0, c = 0;
        // A break out of the switch means a known id with a kind it does not support; it ends in
        // the same RESULT_MEMBER_NOT_FOUND as an unknown id.
        switch (id) {
        case MEMBER_VALUE:
            if (kind == InvokeKind::PropertyPut)
                return args.size() == 1 ? SetValue(args[0]) : RESULT_BAD_ARGUMENT_COUNT;
            if (kind != InvokeKind::PropertyGet)
                break;
            {
                auto v = Value();
                if (v && result)
                    *result = v.value;
                return v.code;
            }
        case MEMBER_ITEM:
            if (!argInt(args, 0, &r) || !argInt(args, 1, &c))
                return args.size() < 2 ? RESULT_BAD_ARGUMENT_COUNT : RESULT_TYPE_MISMATCH;
            // Both values must fit 32 bits before they are cast; cellAt then tests the place on
            // the sheet. Positions such as 0 or -1 pass here, since they can name a cell above or
            // to the left of the range.
            if (r < INT32_MIN || r > INT32_MAX || c < INT32_MIN || c > INT32_MAX)
                return RESULT_BAD_INDEX;
            if (kind == InvokeKind::PropertyPut)
                return args.size() == 3 ? SetItem(static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), args[2])
                                        : RESULT_BAD_ARGUMENT_COUNT;
            if (kind != InvokeKind::PropertyGet)
                break;
            {
                auto v = Item(static_cast<std::int32_t>(r), static_cast<std::int32_t>(c));
                if (v && result)
                    *result = v.value;
                return v.code;
            }
        case MEMBER_COUNT: return kind == InvokeKind::PropertyGet ? putInt(Count(), result) : RESULT_MEMBER_NOT_FOUND;
        case MEMBER_ROW: return kind == InvokeKind::PropertyGet ? putInt(Row(), result) : RESULT_MEMBER_NOT_FOUND;
        case MEMBER_COLUMN: return kind == InvokeKind::PropertyGet ? putInt(Column(), result) : RESULT_MEMBER_NOT_FOUND;
        case MEMBER_ROWS: return kind == InvokeKind::PropertyGet ? putObject(GetRows(), result) : RESULT_MEMBER_NOT_FOUND;
        case MEMBER_COLUMNS:
            return kind == InvokeKind::PropertyGet ? putObject(GetColumns(), result) : RESULT_MEMBER_NOT_FOUND;
        case MEMBER_CLEAR_CONTENTS: return kind == InvokeKind::Method ? ClearContents() : RESULT_MEMBER_NOT_FOUND;
        default: break;
        }
        return RESULT_MEMBER_NOT_FOUND;
    }

private:
    // Holds only for the moment of the call, as the sheet may go right after it. Code that touches
    // the cells therefore tests gone again under its own lock.
    bool alive()
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        return !m_sheet->gone;
    }

    Outcome<Ref<Range>> same(int countBy)
    {
        if (!alive())
            return failed<Ref<Range>>(RESULT_OBJECT_GONE);
        return ok(makeRange(m_core, m_sheet, m_row, m_column, m_rows, m_columns, countBy));
    }

    ResultCode cellAt(std::int32_t row, std::int32_t column, std::int32_t* r, std::int32_t* c) const
    {
        // Summed in 64 bits, so that a large offset cannot overflow. The result may leave the
        // range but not the sheet: in a range at row 3, row 1 is sheet row 3, row 0 is sheet row
        // 2, and row -2 gives 0 and is refused.
        const std::int64_t rr = static_cast<std::int64_t>(m_row) + row - 1;
        const std::int64_t cc = static_cast<std::int64_t>(m_column) + column - 1;
        if (rr < 1 || rr > MAX_ROWS || cc < 1 || cc > MAX_COLUMNS)
            return RESULT_BAD_INDEX;
        *r = static_cast<std::int32_t>(rr);
        *c = static_cast<std::int32_t>(cc);
        return RESULT_OK;
    }

    // The common path of all writes through a range. The value is converted and its length checked
    // before the lock; then cells, revision, log and event change under one lock, so another
    // thread sees all of them or none. The wake-up follows after unlocking.
    ResultCode setArea(std::int32_t row, std::int32_t column, std::int32_t rows, std::int32_t columns,
                       const Variant& value)
    {
        CellValue cell;
        if (!CellValue::FromVariant(value, &cell))
            return RESULT_TYPE_MISMATCH;
        if (cell.kind == VariantKind::Text && Utf16Length(cell.text) > BOOK_MAX_TEXT_UNITS)
            return RESULT_BAD_VALUE;
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            if (m_sheet->gone)
                return RESULT_OBJECT_GONE;
            // The limit on the number of cells applies to written values only; an empty value
            // clears an area of any size, up to the whole sheet.
            if (cell.kind == VariantKind::Empty) {
                m_sheet->cells.ClearArea(row, column, rows, columns);
            } else {
                // Tested before the first cell is set, so a refused write leaves the sheet as it
                // was.
                if (static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(columns) > BOOK_MAX_CELLS)
                    return RESULT_BAD_VALUE;
                for (std::int32_t r = row; r < row + rows; ++r)
                    for (std::int32_t c = column; c < column + columns; ++c)
                        m_sheet->cells.Set(r, c, cell);
            }
            // One new revision stands for the whole write, however many cells it covers.
            m_sheet->cellsRevision = nextCellsRevision();
            // When the log is full the oldest write is dropped and its revision becomes the new
            // start. A reader at that revision still gets all later writes; one at an earlier
            // revision is turned away by WrittenSince.
            if (m_sheet->logged.size() == SheetNode::LOGGED_WRITES) {
                m_sheet->loggedFrom = m_sheet->logged.front().revision;
                m_sheet->logged.pop_front();
            }
            m_sheet->logged.push_back({m_sheet->cellsRevision, {row, column, rows, columns}});
            // A user's entry is a change even when the value stays the same.
            wake = m_core->queue({EVENT_SHEET_CHANGE, m_sheet, nullptr, row, column, rows, columns});
        }
        m_core->wake(wake);
        return RESULT_OK;
    }

    const std::shared_ptr<AppCore> m_core;
    const std::shared_ptr<SheetNode> m_sheet;
    const std::int32_t m_row, m_column, m_rows, m_columns;
    const int m_countBy;
};

// ---- Sheets ----------------------------------------------------------------

template <class Base>
class SheetImplBase : public RefCounted<Base>
{
public:
    SheetImplBase(std::shared_ptr<AppCore> core, std::shared_ptr<SheetNode> sheet)
        : m_core(std::move(core)), m_sheet(std::move(sheet))
    {
    }

    // Read without the lock: the type is set before the sheet can be reached through a book and
    // does not change later.
    SheetType Type() const override { return m_sheet->type; }

    Outcome<std::wstring> Name() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_sheet->gone)
            return failed<std::wstring>(RESULT_OBJECT_GONE);
        return ok(m_sheet->name);
    }

    ResultCode SetName(const std::wstring& name) override
    {
        if (!IsValidSheetName(name))
            return RESULT_BAD_VALUE;
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_sheet->gone)
            return RESULT_OBJECT_GONE;
        // The sheet's own name is accepted without a change notice. Without this test findSheet
        // would find the sheet itself and refuse the name.
        if (m_sheet->name == name)
            return RESULT_OK;
        if (findSheet(*m_sheet->book, name))
            return RESULT_BAD_VALUE;
        m_sheet->name = name;
        m_core->changed();
        return RESULT_OK;
    }

    Outcome<std::int32_t> Index() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_sheet->gone)
            return failed<std::int32_t>(RESULT_OBJECT_GONE);
        const auto& sheets = m_sheet->book->sheets;
        // Chart sheets count here too: in a book of Sheet1, Chart1 and Sheet2 the last one has
        // index 3, though it is item 2 of the Worksheets collection.
        for (std::size_t i = 0; i < sheets.size(); ++i)
            if (sheets[i] == m_sheet)
                return ok(static_cast<std::int32_t>(i + 1));
        return failed<std::int32_t>(RESULT_FAIL);
    }

    Outcome<Ref<Workbook>> GetParent() override
    {
        std::shared_ptr<BookNode> book;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            if (m_sheet->gone)
                return failed<Ref<Workbook>>(RESULT_OBJECT_GONE);
            // The sheet has only a plain pointer to its book. The matching shared_ptr is looked up
            // among the open books, so that the returned object can keep the node alive.
            for (const auto& b : m_core->books)
                if (b.get() == m_sheet->book)
                    book = b;
        }
        if (!book)
            return failed<Ref<Workbook>>(RESULT_OBJECT_GONE);
        auto wb = makeWorkbook(m_core, book);
        return ok(QueryAs<Workbook>(wb.get(), InterfaceId::Workbook));
    }

    ResultCode Activate() override
    {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            if (m_sheet->gone)
                return RESULT_OBJECT_GONE;
            BookNode* book = m_sheet->book;
            // The workbook becomes the active one as well, even when the sheet was its active
            // sheet already. Sheet events are queued only when the sheet changes.
            for (const auto& b : m_core->books)
                if (b.get() == book)
                    m_core->activeBook = b;
            if (book->active != m_sheet) {
                // Deactivate is queued before activate, and the sinks get them in that order. The
                // call to queue() stands to the left of ||, so it runs even when wake is true
                // already.
                if (book->active)
                    wake = m_core->queue(sheetEvent(EVENT_SHEET_DEACTIVATE, book->active)) || wake;
                book->active = m_sheet;
                wake = m_core->queue(sheetEvent(EVENT_SHEET_ACTIVATE, m_sheet)) || wake;
            }
        }
        m_core->wake(wake);
        m_core->changed();
        return RESULT_OK;
    }

    ResultCode Select() override { return Activate(); }

    ResultCode Delete() override
    {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            if (m_sheet->gone)
                return RESULT_OBJECT_GONE;
            BookNode* book = m_sheet->book;
            std::size_t worksheets = 0;
            // Only worksheets are counted: with one worksheet and two chart sheets, both charts
            // can be deleted but the worksheet cannot.
            for (const auto& s : book->sheets)
                worksheets += s->type == SheetType::Worksheet ? 1 : 0;
            // A workbook keeps at least one worksheet.
            if (m_sheet->type == SheetType::Worksheet && worksheets <= 1)
                return RESULT_FAIL;
            auto& sheets = book->sheets;
            std::size_t index = 0;
            while (index < sheets.size() && sheets[index] != m_sheet)
                ++index;
            if (index == sheets.size())
                return RESULT_FAIL;
            sheets.erase(sheets.begin() + static_cast<std::ptrdiff_t>(index));
            // Objects made for this sheet, its ranges included, share the node and find the flag
            // at their next locked call.
            m_sheet->gone = true;
            // The sheet that moved into the gap becomes active, or the last one if the gap was at
            // the end. With A, B and C, deleting an active B (index 1) activates C; deleting an
            // active C gives min(2, 1) and activates B. No deactivate event is queued for the
            // deleted sheet.
            if (book->active == m_sheet) {
                book->active = sheets[std::min(index, sheets.size() - 1)];
                wake = m_core->queue(sheetEvent(EVENT_SHEET_ACTIVATE, book->active));
            }
        }
        m_core->wake(wake);
        m_core->changed();
        return RESULT_OK;
    }

protected:
    // The members that worksheets and chart sheets have in common. A worksheet tries its own ids
    // first and passes the rest on to here. A known id with the wrong kind leaves the switch and
    // ends in RESULT_MEMBER_NOT_FOUND.
    ResultCode sheetInvoke(DispatchId id, InvokeKind kind, const std::vector<Variant>& args, Variant* result)
    {
        switch (id) {
        case MEMBER_NAME:
            if (kind == InvokeKind::PropertyGet)
                return putText(Name(), result);
            if (kind == InvokeKind::PropertyPut) {
                std::wstring name;
                if (args.size() != 1)
                    return RESULT_BAD_ARGUMENT_COUNT;
                return argText(args, 0, &name) ? SetName(name) : RESULT_TYPE_MISMATCH;
            }
            break;
        case MEMBER_PARENT:
            if (kind == InvokeKind::PropertyGet)
                return putObject(GetParent(), result);
            break;
        case MEMBER_ACTIVATE:
            if (kind == InvokeKind::Method)
                return Activate();
            break;
        case MEMBER_SELECT:
            if (kind == InvokeKind::Method)
                return Select();
            break;
        case MEMBER_DELETE:
            if (kind == InvokeKind::Method)
                return Delete();
            break;
        default:
            break;
        }
        return RESULT_MEMBER_NOT_FOUND;
    }

    const std::shared_ptr<AppCore> m_core;
    const std::shared_ptr<SheetNode> m_sheet;
};

// Adds ranges, the record of writes and the calculate event to what the sheet classes share.
class WorksheetImpl final : public SheetImplBase<Worksheet>
{
public:
    using SheetImplBase::SheetImplBase;

    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::Worksheet});
    }

    Outcome<Ref<Range>> GetUsedRange() override
    {
        CellBounds b;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            if (m_sheet->gone)
                return failed<Ref<Range>>(RESULT_OBJECT_GONE);
            m_sheet->cells.Bounds(&b);   // none: A1 alone
        }
        // The bounds are inclusive, hence the plus 1: rows 2 to 5 make 4 rows. The range is fixed
        // at this moment and does not grow with later writes.
        return ok(makeRange(m_core, m_sheet, b.firstRow, b.firstColumn, b.lastRow - b.firstRow + 1,
                            b.lastColumn - b.firstColumn + 1, 0));
    }

    Outcome<Ref<Range>> GetCells() override { return GetRange(1, 1, MAX_ROWS, MAX_COLUMNS); }

    Outcome<Ref<Range>> GetRange(std::int32_t row, std::int32_t column, std::int32_t rows,
                                 std::int32_t columns) override
    {
        // The sizes are subtracted from the constants, so large arguments cannot overflow. Row
        // 1048570 with 8 rows is compared with 1048569 and refused; with 7 rows it just fits.
        if (row < 1 || column < 1 || rows < 1 || columns < 1 || row > MAX_ROWS - rows + 1
            || column > MAX_COLUMNS - columns + 1)
            return failed<Ref<Range>>(RESULT_BAD_INDEX);
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            if (m_sheet->gone)
                return failed<Ref<Range>>(RESULT_OBJECT_GONE);
        }
        return ok(makeRange(m_core, m_sheet, row, column, rows, columns, 0));
    }

    // Two equal answers mean that no cell was written in between. Keep the value and pass it to
    // WrittenSince to learn which areas were written after it.
    Outcome<std::uint64_t> CellsRevision() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_sheet->gone)
            return failed<std::uint64_t>(RESULT_OBJECT_GONE);
        return ok(m_sheet->cellsRevision);
    }

    // RESULT_BAD_VALUE says that the log cannot answer, so the reader has to compare the cells
    // themselves. Areas come oldest first, may overlap, and cover all cells of a write whether
    // their values changed or not.
    ResultCode WrittenSince(std::uint64_t revision, std::vector<WrittenArea>* areas) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_sheet->gone)
            return RESULT_OBJECT_GONE;
        // Sorted by revision, as the search below needs: each write draws its number with the
        // mutex held, so later entries have higher ones.
        const auto& logged = m_sheet->logged;
        // Revisions are unique to a sheet: one it had is its own.
        auto after = std::upper_bound(logged.begin(), logged.end(), revision,
                                      [](std::uint64_t r, const SheetNode::LoggedWrite& w) { return r < w.revision; });
        // The revision must be the start of the log or that of a logged write. With loggedFrom 5
        // and writes 8, 12 and 20, asking for 8 gives the areas of 12 and 20, asking for 5 gives
        // all three, and 3 or 10 is refused.
        const bool had = revision == m_sheet->loggedFrom || (after != logged.begin() && (after - 1)->revision == revision);
        if (!had)
            return RESULT_BAD_VALUE;
        // The caller's list is touched only on success; it comes back empty when nothing was
        // written since.
        areas->clear();
        for (; after != logged.end(); ++after)
            areas->push_back(after->area);
        return RESULT_OK;
    }

    // The cells are not touched; the call only queues the calculate event for the sinks.
    ResultCode Calculate() override
    {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            if (m_sheet->gone)
                return RESULT_OBJECT_GONE;
            wake = m_core->queue(sheetEvent(EVENT_SHEET_CALCULATE, m_sheet));
        }
        m_core->wake(wake);
        return RESULT_OK;
    }

    ResultCode Invoke(DispatchId id, InvokeKind kind, const std::vector<Variant>& args, Variant* result) override
    {
        if (kind == InvokeKind::PropertyGet && id == MEMBER_USED_RANGE)
            return putObject(GetUsedRange(), result);
        if (kind == InvokeKind::PropertyGet && id == MEMBER_CELLS)
            return putObject(GetCells(), result);
        if (kind == InvokeKind::Method && id == MEMBER_CALCULATE)
            return Calculate();
        return sheetInvoke(id, kind, args, result);
    }
};

// Adds no dispatch members to those that the sheet classes share.
class ChartSheetImpl final : public SheetImplBase<ChartSheet>
{
public:
    using SheetImplBase::SheetImplBase;

    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::ChartSheet});
    }

    ResultCode Invoke(DispatchId id, InvokeKind kind, const std::vector<Variant>& args, Variant* result) override
    {
        return sheetInvoke(id, kind, args, result);
    }
};

// Takes the lowest free number: with Sheet1 and Sheet3 in the book the result is Sheet2. Sheets of
// both types are searched, so a worksheet renamed to Chart1 makes the next chart sheet Chart2.
// REQUIRES: the core's mutex held.
std::wstring freeSheetName(const BookNode& book, SheetType type)
{
    const wchar_t* stem = type == SheetType::Chart ? L"Chart" : L"Sheet";
    for (int n = 1;; ++n) {
        std::wstring name = stem + std::to_wstring(n);
        if (!findSheet(book, name))
            return name;
    }
}

// One class for both collections of a workbook: m_worksheetsOnly decides what is counted, indexed,
// found by name and added. It keeps no list of its own, so each call shows the book as it is then.
class SheetsImpl final : public RefCounted<Sheets>
{
public:
    SheetsImpl(std::shared_ptr<AppCore> core, std::shared_ptr<BookNode> book, bool worksheetsOnly)
        : m_core(std::move(core)), m_book(std::move(book)), m_worksheetsOnly(worksheetsOnly)
    {
    }

    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::Sheets});
    }

    Outcome<std::int32_t> Count() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_book->gone)
            return failed<std::int32_t>(RESULT_OBJECT_GONE);
        return ok(static_cast<std::int32_t>(listed().size()));
    }

    Outcome<Ref<Sheet>> Item(std::int32_t index) override
    {
        std::shared_ptr<SheetNode> sheet;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            if (m_book->gone)
                return failed<Ref<Sheet>>(RESULT_OBJECT_GONE);
            // listed() returns a copy; the node is taken out of it as a shared_ptr and so outlives
            // both the copy and the lock.
            sheet = nodeAt(listed(), index);
        }
        if (!sheet)
            return failed<Ref<Sheet>>(RESULT_BAD_INDEX);
        return ok(makeSheet(m_core, sheet));
    }

    Outcome<Ref<Sheet>> ItemByName(const std::wstring& name) override
    {
        std::shared_ptr<SheetNode> sheet;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            if (m_book->gone)
                return failed<Ref<Sheet>>(RESULT_OBJECT_GONE);
            for (const auto& s : listed())
                if (s->name == name)
                    sheet = s;
        }
        if (!sheet)
            return failed<Ref<Sheet>>(RESULT_BAD_INDEX);
        return ok(makeSheet(m_core, sheet));
    }

    // With after set, the sheet goes to the end, otherwise before the active one. Either way it
    // becomes the book's active sheet, and the old one's deactivate event is queued before its own
    // activate event. The active workbook does not change.
    Outcome<Ref<Sheet>> Add(SheetType type, bool after) override
    {
        if (m_worksheetsOnly && type != SheetType::Worksheet)
            return failed<Ref<Sheet>>(RESULT_BAD_VALUE);
        auto sheet = std::make_shared<SheetNode>();
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            if (m_book->gone)
                return failed<Ref<Sheet>>(RESULT_OBJECT_GONE);
            if (m_book->sheets.size() >= BOOK_MAX_SHEETS)
                return failed<Ref<Sheet>>(RESULT_BAD_VALUE);
            sheet->type = type;
            // Name and insertion happen under one lock, or two callers could pick the same free
            // name.
            sheet->name = freeSheetName(*m_book, type);
            sheet->book = m_book.get();
            auto& sheets = m_book->sheets;
            auto pos = sheets.end();
            if (!after) {
                for (auto it = sheets.begin(); it != sheets.end(); ++it)
                    if (*it == m_book->active)
                        pos = it;
            }
            sheets.insert(pos, sheet);
            if (m_book->active)
                wake = m_core->queue(sheetEvent(EVENT_SHEET_DEACTIVATE, m_book->active));
            m_book->active = sheet;
            wake = m_core->queue(sheetEvent(EVENT_SHEET_ACTIVATE, sheet)) || wake;
        }
        m_core->wake(wake);
        m_core->changed();
        return ok(makeSheet(m_core, sheet));
    }

    ResultCode Invoke(DispatchId id, InvokeKind kind, const std::vector<Variant>& args, Variant* result) override
    {
        switch (id) {
        case MEMBER_COUNT:
            return kind == InvokeKind::PropertyGet ? putInt(Count(), result) : RESULT_MEMBER_NOT_FOUND;
        case MEMBER_ITEM: {
            if (kind != InvokeKind::PropertyGet)
                return RESULT_MEMBER_NOT_FOUND;
            return invokeItem<true>(this, args, result);
        }
        case MEMBER_ADD: {
            // (before, after, count, type): one sheet after the last when
            // "after" is given, a chart sheet for that type.
            if (kind != InvokeKind::Method)
                return RESULT_MEMBER_NOT_FOUND;
            if (args.size() > 4)
                return RESULT_BAD_ARGUMENT_COUNT;
            std::int64_t count = 1, type = static_cast<std::int64_t>(SheetType::Worksheet);
            // Only one sheet can be added per call; a count that is not a number gets
            // RESULT_BAD_VALUE as well.
            if (present(args, 2) && (!argInt(args, 2, &count) || count != 1))
                return RESULT_BAD_VALUE;
            if (present(args, 3) && !argInt(args, 3, &type))
                return RESULT_TYPE_MISMATCH;
            if (type != static_cast<std::int64_t>(SheetType::Worksheet) && type != static_cast<std::int64_t>(SheetType::Chart))
                return RESULT_BAD_VALUE;
            return putObject(Add(static_cast<SheetType>(type), present(args, 1)), result);
        }
        default:
            return RESULT_MEMBER_NOT_FOUND;
        }
    }

private:
    // REQUIRES: m_core->mutex held.
    std::vector<std::shared_ptr<SheetNode>> listed() const
    {
        if (!m_worksheetsOnly)
            return m_book->sheets;
        std::vector<std::shared_ptr<SheetNode>> out;
        // Keeps the order of the book, so worksheet indexes rise with the position but skip chart
        // sheets.
        for (const auto& s : m_book->sheets)
            if (s->type == SheetType::Worksheet)
                out.push_back(s);
        return out;
    }

    const std::shared_ptr<AppCore> m_core;
    const std::shared_ptr<BookNode> m_book;
    const bool m_worksheetsOnly;
};

// ---- Workbooks -------------------------------------------------------------

BookData snapshotOf(const BookNode& book)
{
    // REQUIRES: the core's mutex held. Names and cells are copied, so that the file can be written
    // without the lock while others change the book.
    BookData data;
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        const auto& s = book.sheets[i];
        SheetData sheet;
        sheet.type = static_cast<std::int32_t>(s->type);
        sheet.name = s->name;
        sheet.cells = s->cells;
        // The active sheet is kept as an index, which bookFrom turns back into a node.
        if (s == book.active)
            data.activeSheet = i;
        data.sheets.push_back(std::move(sheet));
    }
    return data;
}

std::wstring nameOfPath(const std::string& path)
{
    std::filesystem::path p(path);
    // A path that ends in a separator has no file name: for "/data/books/" the parent path is
    // "/data/books", and the name becomes "books".
    if (!p.has_filename())
        p = p.parent_path();
    // The bytes of the path are read as UTF-8, the form in which Invoke passes paths on.
    return QString::fromUtf8(p.filename().string().c_str()).toStdWString();
}

// Name, path and the changed flag live in the node, so two objects of the same workbook agree on
// them.
class WorkbookImpl final : public RefCounted<Workbook>
{
public:
    WorkbookImpl(std::shared_ptr<AppCore> core, std::shared_ptr<BookNode> book)
        : m_core(std::move(core)), m_book(std::move(book))
    {
    }

    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::Workbook});
    }

    Outcome<std::wstring> Name() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        return m_book->gone ? failed<std::wstring>(RESULT_OBJECT_GONE) : ok(m_book->name);
    }

    Outcome<std::string> FullName() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        return m_book->gone ? failed<std::string>(RESULT_OBJECT_GONE) : ok(m_book->path);
    }

    Outcome<Ref<Sheets>> GetWorksheets() override { return sheets(true); }
    Outcome<Ref<Sheets>> GetSheets() override { return sheets(false); }

    Outcome<Ref<Sheet>> GetActiveSheet() override
    {
        std::shared_ptr<SheetNode> active;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            if (m_book->gone)
                return failed<Ref<Sheet>>(RESULT_OBJECT_GONE);
            active = m_book->active;
        }
        // A workbook without an active sheet gives success with a null reference.
        return ok(active ? makeSheet(m_core, active) : Ref<Sheet>());
    }

    ResultCode Activate() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_book->gone)
            return RESULT_OBJECT_GONE;
        // No event is queued: the workbook's active sheet stays the same, and only the change
        // notice is posted.
        m_core->activeBook = m_book;
        m_core->changed();
        return RESULT_OK;
    }

    // Copies the book under the lock, writes the file without it, then locks again to take over
    // name and path. Others may close a workbook or take a name while the file is written, so both
    // are tested again in the last step.
    ResultCode SaveAs(const std::string& path, FileFormat format) override
    {
        const std::wstring name = nameOfPath(path);
        if (path.empty() || !IsValidBookName(name))
            return RESULT_BAD_VALUE;
        BookData data;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            if (m_book->gone)
                return RESULT_OBJECT_GONE;
            // The file name becomes the workbook's name and must be unique among the open ones.
            // Saving under the present name finds the book itself and passes.
            auto other = m_core->findBook(name);
            if (other && other != m_book)
                return RESULT_BAD_VALUE;
            data = snapshotOf(*m_book);
        }
        std::string error;
        const ResultCode rc = format == FileFormat::TsvFolder ? WriteTsvFolder(path, data, &error)
                                                              : WriteBookFile(path, data, &error);
        // After a failed write the workbook's name, path and changed flag stay as they were.
        if (Failed(rc))
            return rc;
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_book->gone)
            return RESULT_OBJECT_GONE;
        auto other = m_core->findBook(name);
        if (other && other != m_book)
            return RESULT_BAD_VALUE;   // another took the name while the file was written
        // The old key must go while the node still holds it. If the name changed first, the old
        // entry would stay and block that name for other workbooks.
        m_core->booksByName.erase(m_book->name);
        m_book->name = name;
        m_core->booksByName.emplace(name, m_book);
        m_book->path = path;
        m_book->userChanged = false;
        m_core->changed();
        return RESULT_OK;
    }

    // Writes a book file even when the workbook came from a TSV folder, and leaves name, path and
    // changed flag alone. The file's name is not compared with the open workbooks, because the
    // workbook does not take it on.
    ResultCode SaveCopyAs(const std::string& path) override
    {
        if (path.empty())
            return RESULT_BAD_VALUE;
        BookData data;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            if (m_book->gone)
                return RESULT_OBJECT_GONE;
            data = snapshotOf(*m_book);
        }
        std::string error;
        return WriteBookFile(path, data, &error);
    }

    Outcome<bool> UserChanged() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        return m_book->gone ? failed<bool>(RESULT_OBJECT_GONE) : ok(m_book->userChanged);
    }

    // The flag is set only from outside: the cell writes in setArea do not touch it.
    ResultCode SetUserChanged(bool changed) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (m_book->gone)
            return RESULT_OBJECT_GONE;
        m_book->userChanged = changed;
        return RESULT_OK;
    }

    ResultCode Save() override
    {
        std::string path;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            if (m_book->gone)
                return RESULT_OBJECT_GONE;
            path = m_book->path;
        }
        // A new workbook has no path yet and cannot be saved this way; SaveAs must give it one
        // first.
        if (path.empty())
            return RESULT_FAIL;
        std::error_code ec;
        // The form follows what is at the path now: a folder is written as a TSV folder, anything
        // else as a book file. The error_code keeps is_directory from throwing, and a failed look
        // counts as no folder.
        return SaveAs(path, std::filesystem::is_directory(path, ec) ? FileFormat::TsvFolder : FileFormat::Book);
    }

    ResultCode Close() override
    {
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            if (m_book->gone)
                return RESULT_OBJECT_GONE;
        }
        bool cancel = false;
        // Passed to the sinks, and its reference keeps this object alive through their calls, even
        // if one of them drops the caller's.
        Ref<Dispatch> self(this);
        // Waits for the sinks with the mutex free, so they can still read the workbook. They get
        // the address of cancel, a local of this call, and must not write through it after they
        // return.
        m_core->runOnAppThread([&] {
            const auto sinks = m_core->appEvents->Sinks();
            // The loop does not stop at a sink that cancels: the others are asked as well, and all
            // share the one flag.
            for (const auto& sink : sinks)
                sink->Invoke(EVENT_WORKBOOK_BEFORE_CLOSE, InvokeKind::Method,
                             {Variant::FromObject(self.get()), Variant::FromBoolRef(&cancel)}, nullptr);
        });
        if (cancel)
            return RESULT_CANCELLED;
        // A sink may have closed the workbook meanwhile; closeBook then returns at once, and this
        // call still reports success.
        closeBook(*m_core, m_book);
        return RESULT_OK;
    }

    // REQUIRES: mutex not held.
    static void closeBook(AppCore& core, const std::shared_ptr<BookNode>& book)
    {
        std::lock_guard<std::mutex> lock(core.mutex);
        if (book->gone)
            return;
        book->gone = true;
        // The sheets are marked too, because their objects and ranges look at the sheet's flag and
        // not at the book's.
        for (const auto& s : book->sheets)
            s->gone = true;
        auto& books = core.books;
        books.erase(std::remove(books.begin(), books.end(), book), books.end());
        core.booksByName.erase(book->name);
        // The workbook opened last among those left takes over, not the one that was active
        // before.
        if (core.activeBook == book)
            core.activeBook = books.empty() ? nullptr : books.back();
        core.changed();
    }

    ResultCode Invoke(DispatchId id, InvokeKind kind, const std::vector<Variant>& args, Variant* result) override
    {
        const bool get = kind == InvokeKind::PropertyGet, call = kind == InvokeKind::Method;
        switch (id) {
        case MEMBER_NAME: return get ? putText(Name(), result) : RESULT_MEMBER_NOT_FOUND;
        case MEMBER_FULL_NAME:
            if (!get)
                return RESULT_MEMBER_NOT_FOUND;
            {
                auto o = FullName();
                if (o && result)
                    *result = Variant::FromText(QString::fromStdString(o.value).toStdWString());
                return o.code;
            }
        case MEMBER_WORKSHEETS: return get ? putObject(GetWorksheets(), result) : RESULT_MEMBER_NOT_FOUND;
        case MEMBER_SHEETS: return get ? putObject(GetSheets(), result) : RESULT_MEMBER_NOT_FOUND;
        case MEMBER_ACTIVE_SHEET: return get ? putObject(GetActiveSheet(), result) : RESULT_MEMBER_NOT_FOUND;
        case MEMBER_ACTIVATE: return call ? Activate() : RESULT_MEMBER_NOT_FOUND;
        case MEMBER_SAVE: return call ? Save() : RESULT_MEMBER_NOT_FOUND;
        case MEMBER_CLOSE: return call ? Close() : RESULT_MEMBER_NOT_FOUND;
        case MEMBER_SAVE_AS: {
            // (file name, format, and up to ten more: passwords, backup, access,
            // conflict and the like, which a file of ours does not keep).
            if (!call)
                return RESULT_MEMBER_NOT_FOUND;
            if (args.empty() || args.size() > 12)
                return RESULT_BAD_ARGUMENT_COUNT;
            std::wstring file;
            if (!argText(args, 0, &file))
                return RESULT_TYPE_MISMATCH;
            std::int64_t format = static_cast<std::int64_t>(FileFormat::Book);
            if (present(args, 1) && !argInt(args, 1, &format))
                return RESULT_TYPE_MISMATCH;
            if (format != static_cast<std::int64_t>(FileFormat::Book)
                && format != static_cast<std::int64_t>(FileFormat::TsvFolder))
                return RESULT_BAD_VALUE;
            return SaveAs(QString::fromStdWString(file).toUtf8().toStdString(), static_cast<FileFormat>(format));
        }
        default: return RESULT_MEMBER_NOT_FOUND;
        }
    }

private:
    // Only the gone test is made here; the collection reads the sheets at each of its own calls.
    Outcome<Ref<Sheets>> sheets(bool worksheetsOnly)
    {
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            if (m_book->gone)
                return failed<Ref<Sheets>>(RESULT_OBJECT_GONE);
        }
        auto* s = new SheetsImpl(m_core, m_book, worksheetsOnly);
        return ok(Ref<Sheets>(s));
    }

    const std::shared_ptr<AppCore> m_core;
    const std::shared_ptr<BookNode> m_book;
};

// Builds a book that nothing else can reach until addBook puts it in the list. The data is taken
// by value, so names and cells are moved into the nodes and not copied again.
std::shared_ptr<BookNode> bookFrom(BookData data, const std::wstring& name, const std::string& path)
{
    auto book = std::make_shared<BookNode>();
    book->name = name;
    book->path = path;
    for (SheetData& d : data.sheets) {
        auto sheet = std::make_shared<SheetNode>();
        // Any number other than that of a chart counts as a worksheet.
        sheet->type = d.type == static_cast<std::int32_t>(SheetType::Chart) ? SheetType::Chart : SheetType::Worksheet;
        sheet->name = std::move(d.name);
        sheet->cells = std::move(d.cells);
        sheet->book = book.get();
        book->sheets.push_back(std::move(sheet));
    }
    // An index past the end is held to the last sheet: 7 in a book of 3 sheets gives index 2.
    // Without sheets size() - 1 would wrap, hence the test, and active stays null.
    if (!book->sheets.empty())
        book->active = book->sheets[std::min(data.activeSheet, book->sheets.size() - 1)];
    return book;
}

// Creates, opens and finds workbooks. Add and Open test the name and add the book under one lock,
// so a name found free is still free when addBook takes it.
class WorkbooksImpl final : public RefCounted<Workbooks>
{
public:
    explicit WorkbooksImpl(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}

    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::Workbooks});
    }

    Outcome<std::int32_t> Count() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        return ok(static_cast<std::int32_t>(m_core->books.size()));
    }

    Outcome<Ref<Workbook>> Item(std::int32_t index) override
    {
        std::shared_ptr<BookNode> book;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            book = nodeAt(m_core->books, index);
        }
        if (!book)
            return failed<Ref<Workbook>>(RESULT_BAD_INDEX);
        return ok(Ref<Workbook>(new WorkbookImpl(m_core, book)));
    }

    Outcome<Ref<Workbook>> ItemByName(const std::wstring& name) override
    {
        std::shared_ptr<BookNode> book;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            book = m_core->findBook(name);
        }
        // A name that is not open is reported with the code for a bad index.
        if (!book)
            return failed<Ref<Workbook>>(RESULT_BAD_INDEX);
        return ok(Ref<Workbook>(new WorkbookImpl(m_core, book)));
    }

    Outcome<Ref<Workbook>> Add() override
    {
        BookData data;
        data.sheets.emplace_back();
        data.sheets.back().name = L"Sheet1";
        std::shared_ptr<BookNode> book;
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            std::wstring name;
            // Skips numbers whose name is taken, for instance by an opened file: if 2 is next and
            // a workbook called Book2 is open, the new one becomes Book3.
            do {
                name = L"Book" + std::to_wstring(m_core->nextBookNumber++);
            } while (m_core->findBook(name));
            book = bookFrom(std::move(data), name, {});
            m_core->addBook(book);
            m_core->changed();
            wake = m_core->queue({EVENT_NEW_WORKBOOK, nullptr, book, 1, 1, 1, 1});
        }
        m_core->wake(wake);
        return ok(Ref<Workbook>(new WorkbookImpl(m_core, book)));
    }

    Outcome<Ref<Workbook>> Open(const std::string& path, std::string* error) override
    {
        std::string why;
        BookData data;
        std::error_code ec;
        const bool folder = std::filesystem::is_directory(path, ec);
        // Read before the lock is taken, so a slow file does not hold up other callers and a
        // broken one leaves no trace in the model.
        ResultCode rc = folder ? ReadTsvFolder(path, &data, &why) : ReadBookFile(path, &data, &why);
        if (Failed(rc)) {
            // The reason is optional: Invoke passes null and gets the result code alone.
            if (error)
                *error = why;
            return failed<Ref<Workbook>>(rc);
        }
        const std::wstring name = nameOfPath(path);
        if (!IsValidBookName(name)) {
            if (error)
                *error = "not a usable workbook name: " + path;
            return failed<Ref<Workbook>>(RESULT_BAD_VALUE);
        }
        std::shared_ptr<BookNode> book;
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            // Tested in the same lock that adds the book. The name is only the last part of the
            // path, so two files of the same name in different folders cannot be open together.
            if (m_core->findBook(name)) {
                if (error)
                    *error = "a workbook of that name is open already";
                return failed<Ref<Workbook>>(RESULT_BAD_VALUE);
            }
            book = bookFrom(std::move(data), name, path);
            m_core->addBook(book);
            m_core->changed();
            wake = m_core->queue({EVENT_WORKBOOK_OPEN, nullptr, book, 1, 1, 1, 1});
        }
        m_core->wake(wake);
        return ok(Ref<Workbook>(new WorkbookImpl(m_core, book)));
    }

    ResultCode Invoke(DispatchId id, InvokeKind kind, const std::vector<Variant>& args, Variant* result) override
    {
        switch (id) {
        case MEMBER_COUNT:
            return kind == InvokeKind::PropertyGet ? putInt(Count(), result) : RESULT_MEMBER_NOT_FOUND;
        case MEMBER_ITEM: {
            if (kind != InvokeKind::PropertyGet)
                return RESULT_MEMBER_NOT_FOUND;
            return invokeItem<true>(this, args, result);
        }
        case MEMBER_ADD:
            // (template): only an omitted one.
            if (kind != InvokeKind::Method)
                return RESULT_MEMBER_NOT_FOUND;
            if (args.size() > 1)
                return RESULT_BAD_ARGUMENT_COUNT;
            if (present(args, 0))
                return RESULT_BAD_VALUE;
            return putObject(Add(), result);
        case MEMBER_OPEN: {
            if (kind != InvokeKind::Method)
                return RESULT_MEMBER_NOT_FOUND;
            std::wstring path;
            if (args.size() != 1)
                return RESULT_BAD_ARGUMENT_COUNT;
            if (!argText(args, 0, &path))
                return RESULT_TYPE_MISMATCH;
            return putObject(Open(QString::fromStdWString(path).toUtf8().toStdString(), nullptr), result);
        }
        default: return RESULT_MEMBER_NOT_FOUND;
        }
    }

private:
    const std::shared_ptr<AppCore> m_core;
};

// ---- Command bars ----------------------------------------------------------

Ref<CommandBarControl> makeControl(const std::shared_ptr<AppCore>& core, const std::shared_ptr<ControlNode>& node);

// Serves a bar and a popup alike. The owner is held as void because it may be a BarNode or a
// ControlNode; its one use is to keep the list inside it valid.
class ControlsImpl final : public RefCounted<CommandBarControls>
{
public:
    // list: the bar's or the popup's controls, kept alive by owner.
    ControlsImpl(std::shared_ptr<AppCore> core, std::shared_ptr<void> owner,
                 std::vector<std::shared_ptr<ControlNode>>* list)
        : m_core(std::move(core)), m_owner(std::move(owner)), m_list(list)
    {
    }

    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::CommandBarControls});
    }

    Outcome<std::int32_t> Count() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        return ok(static_cast<std::int32_t>(m_list->size()));
    }

    Outcome<Ref<CommandBarControl>> Item(std::int32_t index) override
    {
        std::shared_ptr<ControlNode> node;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            node = nodeAt(*m_list, index);
        }
        if (!node)
            return failed<Ref<CommandBarControl>>(RESULT_BAD_INDEX);
        return ok(makeControl(m_core, node));
    }

    // New controls go to the end of the list. The temporary flag matters at Shutdown, which
    // removes the controls that have it.
    Outcome<Ref<CommandBarControl>> Add(ControlType type, bool temporary) override
    {
        if (type != ControlType::Button && type != ControlType::Popup)
            return failed<Ref<CommandBarControl>>(RESULT_BAD_VALUE);
        auto node = std::make_shared<ControlNode>();
        node->type = type;
        node->temporary = temporary;
        // Set before the node can be found through the list and not replaced later, so ButtonImpl
        // uses it without a null test or the lock.
        if (type == ControlType::Button)
            node->clicks = Ref<ConnectionPointImpl>(new ConnectionPointImpl(InterfaceId::CommandBarButtonEvents));
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            m_list->push_back(node);
        }
        m_core->changed();
        return ok(makeControl(m_core, node));
    }

    ResultCode Invoke(DispatchId id, InvokeKind kind, const std::vector<Variant>& args, Variant* result) override
    {
        switch (id) {
        case MEMBER_COUNT:
            return kind == InvokeKind::PropertyGet ? putInt(Count(), result) : RESULT_MEMBER_NOT_FOUND;
        case MEMBER_ITEM: {
            if (kind != InvokeKind::PropertyGet)
                return RESULT_MEMBER_NOT_FOUND;
            return invokeItem<false>(this, args, result);
        }
        case MEMBER_ADD: {
            // (type, id, parameter, before, temporary): id, parameter and before
            // must be omitted.
            if (kind != InvokeKind::Method)
                return RESULT_MEMBER_NOT_FOUND;
            if (args.size() > 5)
                return RESULT_BAD_ARGUMENT_COUNT;
            // Omitted arguments mean a button that is not temporary.
            std::int64_t type = static_cast<std::int64_t>(ControlType::Button);
            bool temporary = false;
            if (present(args, 0) && !argInt(args, 0, &type))
                return RESULT_TYPE_MISMATCH;
            if (present(args, 1) || present(args, 2) || present(args, 3))
                return RESULT_BAD_VALUE;
            if (present(args, 4) && !argBool(args, 4, &temporary))
                return RESULT_TYPE_MISMATCH;
            if (type != static_cast<std::int64_t>(ControlType::Button) && type != static_cast<std::int64_t>(ControlType::Popup))
                return RESULT_BAD_VALUE;
            return putObject(Add(static_cast<ControlType>(type), temporary), result);
        }
        default: return RESULT_MEMBER_NOT_FOUND;
        }
    }

private:
    const std::shared_ptr<AppCore> m_core;
    const std::shared_ptr<void> m_owner;
    std::vector<std::shared_ptr<ControlNode>>* const m_list;
};

// What buttons and popups share: each property is a field of ControlNode, named by a pointer to
// member and read or written under the mutex by four small helpers. A write posts a change notice
// even when the value stays the same.
template <class Base>
class ControlImplBase : public RefCounted<Base>
{
public:
    ControlImplBase(std::shared_ptr<AppCore> core, std::shared_ptr<ControlNode> node)
        : m_core(std::move(core)), m_node(std::move(node))
    {
    }

    // Type and Temporary are read without the lock; both are set before the node joins a list and
    // do not change later.
    ControlType Type() const override { return m_node->type; }
    Outcome<std::wstring> Caption() override { return getText(&ControlNode::caption); }
    ResultCode SetCaption(const std::wstring& t) override { return setText(&ControlNode::caption, t); }
    Outcome<std::wstring> Tag() override { return getText(&ControlNode::tag); }
    ResultCode SetTag(const std::wstring& t) override { return setText(&ControlNode::tag, t); }
    Outcome<std::wstring> TooltipText() override { return getText(&ControlNode::tooltip); }
    ResultCode SetTooltipText(const std::wstring& t) override { return setText(&ControlNode::tooltip, t); }
    Outcome<bool> Visible() override { return getFlag(&ControlNode::visible); }
    ResultCode SetVisible(bool v) override { return setFlag(&ControlNode::visible, v); }
    Outcome<bool> Enabled() override { return getFlag(&ControlNode::enabled); }
    ResultCode SetEnabled(bool v) override { return setFlag(&ControlNode::enabled, v); }
    bool Temporary() const override { return m_node->temporary; }

protected:
    ResultCode controlInvoke(DispatchId id, InvokeKind kind, const std::vector<Variant>& args, Variant* result)
    {
        const bool get = kind == InvokeKind::PropertyGet, put = kind == InvokeKind::PropertyPut;
        std::wstring text;
        bool flag = false;
        // The two lambdas hold the rules for text and flag members: a get returns the value, a put
        // needs exactly one argument of the right sort, and a method call counts as an unknown
        // member. The accessors are virtual and are called through pointers to members of this
        // base.
        auto textMember = [&](Outcome<std::wstring> (ControlImplBase::*getter)(),
                              ResultCode (ControlImplBase::*setter)(const std::wstring&)) -> ResultCode {
            if (get)
                return putText((this->*getter)(), result);
            if (!put)
                return RESULT_MEMBER_NOT_FOUND;
            if (args.size() != 1)
                return RESULT_BAD_ARGUMENT_COUNT;
            return argText(args, 0, &text) ? (this->*setter)(text) : RESULT_TYPE_MISMATCH;
        };
        auto flagMember = [&](Outcome<bool> (ControlImplBase::*getter)(), ResultCode (ControlImplBase::*setter)(bool)) -> ResultCode {
            if (get)
                return putBool((this->*getter)(), result);
            if (!put)
                return RESULT_MEMBER_NOT_FOUND;
            if (args.size() != 1)
                return RESULT_BAD_ARGUMENT_COUNT;
            return argBool(args, 0, &flag) ? (this->*setter)(flag) : RESULT_TYPE_MISMATCH;
        };
        switch (id) {
        case MEMBER_CAPTION: return textMember(&ControlImplBase::Caption, &ControlImplBase::SetCaption);
        case MEMBER_TAG: return textMember(&ControlImplBase::Tag, &ControlImplBase::SetTag);
        case MEMBER_TOOLTIP_TEXT: return textMember(&ControlImplBase::TooltipText, &ControlImplBase::SetTooltipText);
        case MEMBER_VISIBLE: return flagMember(&ControlImplBase::Visible, &ControlImplBase::SetVisible);
        case MEMBER_ENABLED: return flagMember(&ControlImplBase::Enabled, &ControlImplBase::SetEnabled);
        default: return RESULT_MEMBER_NOT_FOUND;
        }
    }

    Outcome<std::wstring> getText(std::wstring ControlNode::*field)
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        return ok((*m_node).*field);
    }
    ResultCode setText(std::wstring ControlNode::*field, const std::wstring& text)
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        (*m_node).*field = text;
        m_core->changed();
        return RESULT_OK;
    }
    Outcome<bool> getFlag(bool ControlNode::*field)
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        return ok((*m_node).*field);
    }
    ResultCode setFlag(bool ControlNode::*field, bool value)
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        (*m_node).*field = value;
        m_core->changed();
        return RESULT_OK;
    }

    const std::shared_ptr<AppCore> m_core;
    const std::shared_ptr<ControlNode> m_node;
};

class PopupImpl final : public ControlImplBase<CommandBarPopup>
{
public:
    using ControlImplBase::ControlImplBase;

    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::CommandBarControl, InterfaceId::CommandBarPopup});
    }

    Outcome<Ref<CommandBarControls>> GetControls() override
    {
        // The popup's node is passed as the owner, so the collection goes on working after this
        // object is released.
        return ok(Ref<CommandBarControls>(new ControlsImpl(m_core, m_node, &m_node->children)));
    }

    ResultCode Invoke(DispatchId id, InvokeKind kind, const std::vector<Variant>& args, Variant* result) override
    {
        if (id == MEMBER_CONTROLS && kind == InvokeKind::PropertyGet)
            return putObject(GetControls(), result);
        return controlInvoke(id, kind, args, result);
    }
};

class ButtonImpl final : public ControlImplBase<CommandBarButton>
{
public:
    using ControlImplBase::ControlImplBase;

    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        // The container is an object of its own that answers only its own interface and Unknown.
        // It cannot lead back to the button, so a caller that needs both must keep both
        // references. A null out goes on to AnswerQuery, which refuses it.
        if (id == InterfaceId::ConnectionPointContainer && out)
            return AnswerPointContainer(m_node->clicks, out);
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::CommandBarControl, InterfaceId::CommandBarButton});
    }

    Outcome<std::int32_t> State() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        return ok(m_node->state);
    }

    // Click does not change the state, so a button that toggles needs somebody, such as a sink, to
    // set it here.
    ResultCode SetState(std::int32_t state) override
    {
        if (state != BUTTON_UP && state != BUTTON_DOWN)
            return RESULT_BAD_VALUE;
        std::lock_guard<std::mutex> lock(m_core->mutex);
        m_node->state = state;
        m_core->changed();
        return RESULT_OK;
    }

    ResultCode Click() override
    {
        {
            // The lock ends before the sinks run, so a handler may hide or disable the button.
            // Only the button's own flags count, not those of a popup it sits in.
            std::lock_guard<std::mutex> lock(m_core->mutex);
            if (!m_node->visible || !m_node->enabled)
                return RESULT_FAIL;
        }
        // Keeps the button alive while its sinks run, also when one of them releases the caller's
        // reference.
        Ref<Dispatch> self(this);
        // Returns after the sinks have been called, and application events queued before the click
        // reach their sinks first. A button without sinks still reports success.
        m_core->runOnAppThread([&] {
            bool cancelDefault = false;
            for (const auto& sink : m_node->clicks->Sinks())
                sink->Invoke(EVENT_BUTTON_CLICK, InvokeKind::Method,
                             {Variant::FromObject(self.get()), Variant::FromBoolRef(&cancelDefault)}, nullptr);
        });
        return RESULT_OK;
    }

    ResultCode Invoke(DispatchId id, InvokeKind kind, const std::vector<Variant>& args, Variant* result) override
    {
        if (id == MEMBER_STATE && kind == InvokeKind::PropertyGet)
            return putInt(State(), result);
        if (id == MEMBER_STATE && kind == InvokeKind::PropertyPut) {
            std::int64_t state = 0;
            if (args.size() != 1)
                return RESULT_BAD_ARGUMENT_COUNT;
            if (!argInt(args, 0, &state))
                return RESULT_TYPE_MISMATCH;
            return state == -1 ? SetState(BUTTON_DOWN) : SetState(static_cast<std::int32_t>(state));
        }
        if (id == MEMBER_EXECUTE && kind == InvokeKind::Method)
            return Click();
        return controlInvoke(id, kind, args, result);
    }
};

// Makes a new object at each call: looking up one control twice gives two pointers that share all
// state through the node.
Ref<CommandBarControl> makeControl(const std::shared_ptr<AppCore>& core, const std::shared_ptr<ControlNode>& node)
{
    if (node->type == ControlType::Popup)
        return Ref<CommandBarControl>(new PopupImpl(core, node));
    return Ref<CommandBarControl>(new ButtonImpl(core, node));
}

// Only reads: a bar has no put members, and its name is set once, in CreateApplication.
class CommandBarImpl final : public RefCounted<CommandBar>
{
public:
    CommandBarImpl(std::shared_ptr<AppCore> core, std::shared_ptr<BarNode> bar)
        : m_core(std::move(core)), m_bar(std::move(bar))
    {
    }
    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::CommandBar});
    }
    Outcome<std::wstring> Name() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        return ok(m_bar->name);
    }
    Outcome<Ref<CommandBarControls>> GetControls() override
    {
        return ok(Ref<CommandBarControls>(new ControlsImpl(m_core, m_bar, &m_bar->controls)));
    }
    ResultCode Invoke(DispatchId id, InvokeKind kind, const std::vector<Variant>&, Variant* result) override
    {
        if (kind != InvokeKind::PropertyGet)
            return RESULT_MEMBER_NOT_FOUND;
        if (id == MEMBER_NAME)
            return putText(Name(), result);
        if (id == MEMBER_CONTROLS)
            return putObject(GetControls(), result);
        return RESULT_MEMBER_NOT_FOUND;
    }

private:
    const std::shared_ptr<AppCore> m_core;
    const std::shared_ptr<BarNode> m_bar;
};

// The bars are put in by CreateApplication and none is added or removed later, so their indexes
// stay the same.
class CommandBarsImpl final : public RefCounted<CommandBars>
{
public:
    explicit CommandBarsImpl(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}
    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::CommandBars});
    }
    Outcome<std::int32_t> Count() override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        return ok(static_cast<std::int32_t>(m_core->bars.size()));
    }
    Outcome<Ref<CommandBar>> Item(std::int32_t index) override
    {
        std::shared_ptr<BarNode> bar;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            bar = nodeAt(m_core->bars, index);
        }
        if (!bar)
            return failed<Ref<CommandBar>>(RESULT_BAD_INDEX);
        return ok(Ref<CommandBar>(new CommandBarImpl(m_core, bar)));
    }
    // The menu bar is the first bar.
    Outcome<Ref<CommandBar>> GetActiveMenuBar() override { return Item(1); }
    ResultCode Invoke(DispatchId id, InvokeKind kind, const std::vector<Variant>& args, Variant* result) override
    {
        if (kind != InvokeKind::PropertyGet)
            return RESULT_MEMBER_NOT_FOUND;
        if (id == MEMBER_COUNT)
            return putInt(Count(), result);
        if (id == MEMBER_ACTIVE_MENU_BAR)
            return putObject(GetActiveMenuBar(), result);
        if (id == MEMBER_ITEM)
            return invokeItem<false>(this, args, result);
        return RESULT_MEMBER_NOT_FOUND;
    }

private:
    const std::shared_ptr<AppCore> m_core;
};

// ---- Application -----------------------------------------------------------

void dropTemporary(std::vector<std::shared_ptr<ControlNode>>& controls, std::vector<Ref<ConnectionPointImpl>>* points)
{
    // REQUIRES: the core's mutex held. Collects the points of all buttons, those that stay
    // included, since at shutdown none is to keep its sinks. The walk goes into popups before the
    // erase below, so buttons under a temporary popup are collected too.
    for (const auto& c : controls) {
        if (c->clicks)
            points->push_back(c->clicks);
        dropTemporary(c->children, points);
    }
    // The references in points keep the connection points alive past this erase; otherwise a
    // sink's last release could run here, under the lock.
    controls.erase(std::remove_if(controls.begin(), controls.end(),
                                  [](const std::shared_ptr<ControlNode>& c) { return c->temporary; }),
                   controls.end());
}

// The root from which workbooks, sheets, ranges and command bars are reached. Each of those
// objects holds the core too, so the state lives on for them after the application object is
// released.
class ApplicationImpl final : public RefCounted<Application>
{
public:
    explicit ApplicationImpl(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}

    AppCore& Core() { return *m_core; }

    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        // Sinks for the application's events are advised through this container. The point belongs
        // to the core, where deliver() and Close take the sinks from it.
        if (id == InterfaceId::ConnectionPointContainer && out)
            return AnswerPointContainer(m_core->appEvents, out);
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::Application});
    }

    Outcome<Ref<Workbooks>> GetWorkbooks() override { return ok(Ref<Workbooks>(new WorkbooksImpl(m_core))); }

    Outcome<Ref<Workbook>> GetActiveWorkbook() override
    {
        std::shared_ptr<BookNode> book;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            book = m_core->activeBook;
        }
        // Having no open workbook is not an error: the result is success with a null reference,
        // which putObject turns into an empty variant.
        return ok(book ? Ref<Workbook>(new WorkbookImpl(m_core, book)) : Ref<Workbook>());
    }

    Outcome<Ref<Sheet>> GetActiveSheet() override
    {
        std::shared_ptr<SheetNode> sheet;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            if (m_core->activeBook)
                sheet = m_core->activeBook->active;
        }
        return ok(sheet ? makeSheet(m_core, sheet) : Ref<Sheet>());
    }

    Outcome<Ref<CommandBars>> GetCommandBars() override { return ok(Ref<CommandBars>(new CommandBarsImpl(m_core))); }

    ResultCode Calculate() override
    {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            // Chart sheets get no event. At most the first queue() call returns true, and the ||
            // carries that through the loop.
            for (const auto& book : m_core->books)
                for (const auto& sheet : book->sheets)
                    if (sheet->type == SheetType::Worksheet)
                        wake = m_core->queue(sheetEvent(EVENT_SHEET_CALCULATE, sheet)) || wake;
        }
        m_core->wake(wake);
        return RESULT_OK;
    }

    bool IsApplicationThread() const override { return m_core->onAppThread(); }

    void DeliverEvents() override
    {
        // Sends the pending events now instead of at the next wake-up. Off the application thread
        // it does nothing, because deliver() belongs to that thread.
        if (m_core->onAppThread())
            m_core->deliver();
    }

    // Drops pending events unsent, marks all books and sheets gone, removes temporary controls and
    // lets go of the sinks. No before-close event is sent, so nothing can cancel it. Objects that
    // others still hold can be called, but the cell and sheet calls then answer
    // RESULT_OBJECT_GONE.
    void Shutdown() override
    {
        std::vector<Ref<ConnectionPointImpl>> points;
        {
            std::lock_guard<std::mutex> lock(m_core->mutex);
            for (const auto& bar : m_core->bars)
                dropTemporary(bar->controls, &points);
            m_core->pending.clear();
            // Every book at once: closing them one by one walks the list each time.
            for (const auto& book : m_core->books) {
                // Marked before the lists are cleared, because objects outside may still hold
                // these nodes and have only the flag to go by.
                book->gone = true;
                for (const auto& sheet : book->sheets)
                    sheet->gone = true;
            }
            m_core->books.clear();
            m_core->booksByName.clear();
            m_core->activeBook = nullptr;
        }
        m_core->changed();
        // Sinks are released with no lock held: a sink's last release may call in.
        for (const auto& p : points)
            p->UnadviseAll();
        m_core->appEvents->UnadviseAll();
    }

    ResultCode Invoke(DispatchId id, InvokeKind kind, const std::vector<Variant>&, Variant* result) override
    {
        const bool get = kind == InvokeKind::PropertyGet;
        switch (id) {
        case MEMBER_WORKBOOKS: return get ? putObject(GetWorkbooks(), result) : RESULT_MEMBER_NOT_FOUND;
        case MEMBER_ACTIVE_WORKBOOK: return get ? putObject(GetActiveWorkbook(), result) : RESULT_MEMBER_NOT_FOUND;
        case MEMBER_ACTIVE_SHEET: return get ? putObject(GetActiveSheet(), result) : RESULT_MEMBER_NOT_FOUND;
        case MEMBER_COMMAND_BARS: return get ? putObject(GetCommandBars(), result) : RESULT_MEMBER_NOT_FOUND;
        case MEMBER_CALCULATE: return kind == InvokeKind::Method ? Calculate() : RESULT_MEMBER_NOT_FOUND;
        default: return RESULT_MEMBER_NOT_FOUND;
        }
    }

private:
    const std::shared_ptr<AppCore> m_core;
};

// Returns the dispatch interface, which is what the events carry; GetParent asks the object for
// Workbook again.
Ref<Dispatch> makeWorkbook(const std::shared_ptr<AppCore>& core, const std::shared_ptr<BookNode>& book)
{
    return Ref<Dispatch>(new WorkbookImpl(core, book));
}

// The one place that picks the class by the sheet's type, which works only because a node's type
// does not change.
Ref<Sheet> makeSheet(const std::shared_ptr<AppCore>& core, const std::shared_ptr<SheetNode>& sheet)
{
    if (sheet->type == SheetType::Chart)
        return Ref<Sheet>(new ChartSheetImpl(core, sheet));
    return Ref<Sheet>(new WorksheetImpl(core, sheet));
}

Ref<Range> makeRange(const std::shared_ptr<AppCore>& core, const std::shared_ptr<SheetNode>& sheet,
                     std::int32_t row, std::int32_t column, std::int32_t rows, std::int32_t columns, int countBy)
{
    return Ref<Range>(new RangeImpl(core, sheet, row, column, rows, columns, countBy));
}

} // namespace

void SetChangeNotice(Application* app, std::function<void()> notice)
{
    // Null or an Application of another implementation is left alone, and nothing tells the caller
    // that the notice was not set.
    if (auto* ours = dynamic_cast<ApplicationImpl*>(app))
        ours->Core().changeNotice = std::move(notice);
}

// Defaults for implementations of these interfaces that lack the feature; the classes above
// override them. A caller that gets RESULT_NOT_IMPLEMENTED here has no revision to compare and
// must read the cells instead.
Outcome<std::uint64_t> Worksheet::CellsRevision() { return {RESULT_NOT_IMPLEMENTED, 0}; }

ResultCode Workbook::SaveCopyAs(const std::string&) { return RESULT_NOT_IMPLEMENTED; }

// An implementation without the flag reports no changes, with success, and the setter below
// accepts the value and drops it, so callers need no special case.
Outcome<bool> Workbook::UserChanged() { return {RESULT_OK, false}; }

ResultCode Workbook::SetUserChanged(bool) { return RESULT_OK; }

ResultCode Worksheet::WrittenSince(std::uint64_t, std::vector<WrittenArea>*) { return RESULT_NOT_IMPLEMENTED; }

// The fallback for a Range without a walk of its own: it fetches a range object and a value for
// each cell, and passes on the cells that are not empty. No lock is held over the walk, so cells
// may change between two visits.
ResultCode Range::VisitValues(const CellVisitor& visit)
{
    const Outcome<std::int32_t> rows = RowCount();
    const Outcome<std::int32_t> columns = ColumnCount();
    if (!rows || !columns)
        return !rows ? rows.code : columns.code;
    // Large areas are refused up front, as the loops ask for each cell however few are filled.
    if (static_cast<std::uint64_t>(rows.value) * static_cast<std::uint64_t>(columns.value) > BOOK_MAX_CELLS)
        return RESULT_BAD_VALUE;
    for (std::int32_t r = 1; r <= rows.value; ++r) {
        for (std::int32_t c = 1; c <= columns.value; ++c) {
            const Outcome<Variant> item = Item(r, c);
            if (!item)
                return item.code;
            // Item gives the cell as an object variant; one that holds no object answering Range
            // ends the walk with an error.
            Ref<Range> cell = QueryAs<Range>(item.value.Object().get(), InterfaceId::Range);
            if (!cell)
                return RESULT_TYPE_MISMATCH;
            const Outcome<Variant> value = cell->Value();
            if (!value)
                return value.code;
            CellValue stored;
            if (!CellValue::FromVariant(value.value, &stored))
                return RESULT_TYPE_MISMATCH;
            // A visitor that returns false ends the walk early, which is success and not an error.
            if (stored.kind != VariantKind::Empty && !visit(r, c, stored))
                return RESULT_OK;
        }
    }
    return RESULT_OK;
}

// The calling thread becomes the application thread, and the pump lives there because a QObject
// belongs to the thread that creates it. That thread has to run an event loop, or posted events,
// change notices and waiting calls from other threads are not handled.
Ref<Application> CreateApplication()
{
    auto core = std::make_shared<AppCore>();
    core->appThread = QThread::currentThread();
    core->pump = new QObject;
    // The order matters: GetActiveMenuBar returns whichever bar is first.
    for (const wchar_t* name : {L"Worksheet Menu Bar", L"Standard"}) {
        auto bar = std::make_shared<BarNode>();
        bar->name = name;
        core->bars.push_back(std::move(bar));
    }
    return Ref<Application>(new ApplicationImpl(std::move(core)));
}

} // namespace sheetapp
