/*
 * Puts the sheetapp interfaces over a LibreOffice reached through a UNO bridge. ConnectApplication
 * builds one Core; the application, workbook, sheet and range objects reach it directly or through
 * their sheet, and turn calls into office calls wrapped by guarded. In the other direction UNO
 * listeners queue work with Core::later and Core::post, and Core::deliver runs it in order on the
 * connecting thread. Core::books decides which workbooks live: a listener acts for a book only
 * while that list holds it, and a book leaves the list before it is closed. Shutdown takes the
 * parts down in a fixed order and disposes the bridge last.
 */
#include "CalcApplication.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <com/sun/star/awt/Rectangle.hpp>
#include <com/sun/star/awt/SystemDependentXWindow.hpp>
#include <com/sun/star/awt/XSystemDependentWindowPeer.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/bridge/XBridgeFactory2.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XIndexContainer.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/DocumentEvent.hpp>
#include <com/sun/star/document/XDocumentEventBroadcaster.hpp>
#include <com/sun/star/document/XDocumentEventListener.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/FeatureStateEvent.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XDispatch.hpp>
#include <com/sun/star/frame/XDispatchProviderInterception.hpp>
#include <com/sun/star/frame/XDispatchProviderInterceptor.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XFrames.hpp>
#include <com/sun/star/frame/XTerminateListener.hpp>
#include <com/sun/star/frame/XInterceptorInfo.hpp>
#include <com/sun/star/frame/XLayoutManager.hpp>
#include <com/sun/star/frame/XStatusListener.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XModel2.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/frame/theGlobalEventBroadcaster.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/IndexOutOfBoundsException.hpp>
#include <com/sun/star/lang/SystemDependent.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XEventListener.hpp>
#include <com/sun/star/lang/XSingleComponentFactory.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XActivationBroadcaster.hpp>
#include <com/sun/star/sheet/XActivationEventListener.hpp>
#include <com/sun/star/sheet/XCalculatable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/ui/ItemType.hpp>
#include <com/sun/star/ui/XUIElement.hpp>
#include <com/sun/star/ui/XUIElementSettings.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/CloseVetoException.hpp>
#include <com/sun/star/util/XChangesListener.hpp>
#include <com/sun/star/util/XChangesNotifier.hpp>
#include <com/sun/star/util/XCloseBroadcaster.hpp>
#include <com/sun/star/util/XCloseListener.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <cppuhelper/implbase3.hxx>
#include <cppuhelper/weakref.hxx>
#include <rtl/process.h>
#include <osl/file.hxx>

#include "SheetBookFile.h"
#include "SheetMembers.h"

namespace css = com::sun::star;
using css::uno::Reference;
using rtl::OUString;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace calcapp {

using namespace sheetapp;

namespace {

template <class T>
Outcome<T> ok(T value) { return Outcome<T>{RESULT_OK, std::move(value)}; }
// A failure carries a value-initialised T: 0 for a number, an empty text, a null Ref. The code has
// to be looked at before the value means anything.
template <class T>
Outcome<T> failed(ResultCode code) { return Outcome<T>{code, T{}}; }

// Every office call goes through here: a document or sheet gone answers
// RESULT_OBJECT_GONE, an index outside RESULT_BAD_INDEX, any other failure of
// the office or the bridge RESULT_FAIL; nothing is thrown past it.
template <class F>
ResultCode guarded(F&& f)
{
    // The specific handlers stand before css::uno::Exception because it is their base; placed
    // first it would take them too, and a closed document could no longer be told from another
    // failure. A reference made with UNO_QUERY_THROW throws a RuntimeException when the object
    // lacks the interface, so that case ends as RESULT_FAIL.
    try {
        return f();
    } catch (const css::lang::DisposedException&) {
        return RESULT_OBJECT_GONE;
    } catch (const css::lang::IndexOutOfBoundsException&) {
        return RESULT_BAD_INDEX;
    } catch (const css::io::IOException&) {
        return RESULT_IO_ERROR;
    } catch (const css::uno::Exception&) {
        return RESULT_FAIL;
    }
}

// The length is that of the UTF-16 text, not of the wide one: where wchar_t has 32 bits, a
// character above U+FFFF is one wide character but two units, and text.size() would cut the end
// off.
OUString toOffice(const std::wstring& text)
{
    const std::u16string units = ToUtf16(text);
    return OUString(reinterpret_cast<const sal_Unicode*>(units.data()), static_cast<sal_Int32>(units.size()));
}

std::wstring fromOffice(const OUString& text)
{
    return FromUtf16(reinterpret_cast<const char16_t*>(text.getStr()), static_cast<std::size_t>(text.getLength()));
}

// The path is made absolute here because the office is another process with a working directory of
// its own. From /home/u, "x/../a.ods" becomes /home/u/a.ods before it is turned into a file URL.
OUString fileUrl(const std::string& path)
{
    const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    OUString url;
    osl::FileBase::getFileURLFromSystemPath(OUString(absolute.c_str(), static_cast<sal_Int32>(absolute.size()),
                                                     RTL_TEXTENCODING_UTF8),
                                            url);
    return url;
}

// Empty for a document that was never saved, whose URL is empty, and for a URL that names no file
// of the system. CalcBook::Name and Save read the empty path as "has no file".
std::string systemPath(const OUString& url)
{
    OUString path;
    if (url.isEmpty() || osl::FileBase::getSystemPathFromFileURL(url, path) != osl::FileBase::E_None)
        return {};
    return path.toUtf8().getStr();
}

css::beans::PropertyValue property(const char* name, const css::uno::Any& value)
{
    css::beans::PropertyValue p;
    p.Name = OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

// The office's export filter for a file name's extension; empty when it has none.
OUString filterFor(const std::string& path)
{
    // The extension is compared in lower case, so "A.XLS" finds the filter of ".xls"; the cast to
    // unsigned char keeps bytes above 127 from reaching tolower as negative numbers. SaveAs and
    // SaveCopyAs refuse a path that gets no filter before they ask the office anything.
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".xls")
        return "MS Excel 97";
    if (ext == ".xlsx")
        return "Calc MS Excel 2007 XML";
    if (ext == ".ods")
        return "calc8";
    if (ext == ".csv")
        return "Text - txt - csv (StarCalc)";
    return {};
}

// The one member these objects answer by dispatch id besides their typed
// calls: their name (the add-in uses the typed calls).
// A collection or the application has none: self null.
struct Named {
    // Gives invokeName a type to compile against for objects without a name. They pass a null
    // pointer of it, so this body is not run for them.
    Outcome<std::wstring> Name() { return {}; }
};

// Empties *result before the id is looked at, so a refused call leaves no earlier value behind. A
// null result is allowed: the name is still read, and its code is the answer.
template <class T>
ResultCode invokeName(T* self, DispatchId id, Variant* result)
{
    if (result)
        *result = Variant();
    if (id != MEMBER_NAME || !self)
        return RESULT_MEMBER_NOT_FOUND;
    auto name = self->Name();
    if (name && result)
        *result = Variant::FromText(name.value);
    return name.code;
}

class CalcBook;
class CalcSheet;

// Runs queued calls on the application thread, from its Qt event loop.
class Deliverer final : public QObject
{
};

// What every object of one connection shares.
struct Core : std::enable_shared_from_this<Core> {
    // Our own bridge, so the shutdown can end it: its threads must be gone
    // before the process's statics are (a client that leaves it to the exit
    // crashes there now and then).
    Reference<css::bridge::XBridge> bridge;
    // The office's own component context, fetched over the bridge. The desktop and the event
    // broadcaster are made from it, and writeMenuBar builds menu containers in the office with it.
    // Shutdown clears it.
    Reference<css::uno::XComponentContext> context;
    Reference<css::frame::XDesktop2> desktop;
    // Set by ConnectApplication to its calling thread before any listener is registered and not
    // changed afterwards, so onAppThread reads it without the mutex.
    std::thread::id appThread;
    // Lives on the application thread, so a queued Qt call addressed to it runs there. The
    // QPointer turns null when Shutdown deletes the object, which later and runOnAppThread check
    // before they use it.
    QPointer<Deliverer> deliverer;
    Ref<ConnectionPointImpl> appEvents{new ConnectionPointImpl(InterfaceId::ApplicationEvents)};
    // Our own application, for the command bars: the add-in's menu is kept
    // there, clicked there, and shown by the host.
    Ref<Application> menus;

    std::mutex mutex;                       // innermost; never held over an office call
    std::vector<Ref<CalcBook>> books;       // in the order first seen
    int untitled = 0;
    bool hiddenBooks = true;                // the workbooks this connection makes have no window
    // Calls waiting for deliver, in the order they were queued; guarded by mutex. Events and
    // internal work share this one queue, so neither overtakes the other.
    std::vector<std::function<void()>> queued;
    // Set under the mutex by Shutdown. From then on later drops what it is given and announce
    // returns at once.
    bool shutDown = false;
    // Documents the office said were made or loaded, not yet announced; held
    // while this connection makes or opens one itself (it announces its own).
    std::vector<Reference<css::uno::XInterface>> opened;
    // A count rather than a flag because several threads may be making or opening documents
    // together; announce holds back until the last of them is done.
    int ownLoads = 0;
    // Names for documents made from our own workbook files, taken when first seen.
    std::vector<std::pair<Reference<css::sheet::XSpreadsheetDocument>, std::wstring>> titles;
    // The office's document events (workbooks the user makes, opens, closes).
    Reference<css::document::XDocumentEventListener> documentEvents;
    // The office's end as the user meets it (its Exit, the bridge broken, the
    // last document window closed), said once on the application thread.
    std::function<void(const std::string&)> officeEnded;
    // Read and set only in the call that sayOfficeEnded queues, so on the application thread and
    // without the mutex.
    bool officeEndSaid = false;
    // One listener registered twice, on the desktop and on the bridge; it is kept so that Shutdown
    // can take it off both.
    Reference<css::frame::XTerminateListener> terminateListener;

    // The command bars' popups and buttons as the office's menu bars show
    // them, each button under a command of ours; application thread only.
    struct MenuEntry {
        OUString url, label;
        std::vector<MenuEntry> children;   // a popup's
        // Compares popups with their children, recursively. Whether a button is enabled or pressed
        // is not part of the shape, so such a change goes out through the status listeners and
        // does not rewrite a menu bar.
        bool operator==(const MenuEntry& o) const { return url == o.url && label == o.label && children == o.children; }
    };
    struct MenuCommand {
        OUString url;
        Ref<CommandBarButton> button;
    };
    // A frame that shows our entries, with the interceptor registered on it. The interceptor is
    // kept because releasing it in removeMenus needs the same object.
    struct FrameMenus {
        Reference<css::frame::XFrame> frame;
        Reference<css::frame::XDispatchProviderInterceptor> interceptor;
    };
    // The entries as last read by mirrorMenus, and what writeMenuBar puts into a frame. While it
    // is empty, writeMenuBar only takes our entries out.
    std::vector<MenuEntry> menuShape;
    std::vector<MenuCommand> menuCommands;
    std::vector<FrameMenus> framesShowing;
    // Pairs of a command and the listener to tell of its state. They enter and leave by queued
    // calls of FrameInterceptor, and sendStatus drops a pair whose listener no longer answers.
    std::vector<std::pair<OUString, Reference<css::frame::XStatusListener>>> statusListeners;
    // The office window whose menu was chosen last (for the add-in's dialogs).
    OfficeWindow chosenWindow;   // guarded by mutex

    bool onAppThread() const { return std::this_thread::get_id() == appThread; }
    // Queues an event for the sinks; handed over on the application thread.
    void post(DispatchId id, std::vector<Variant> args);
    // Queues f for the application thread, in order with the events.
    void later(std::function<void()> f);
    // Application thread: reads our command bars again and shows them in
    // every frame (once more only when their shape changed).
    void mirrorMenus();
    void showMenusIn(const Ref<CalcBook>& book);
    void writeMenuBar(const Reference<css::frame::XFrame>& frame);
    void choose(const OUString& url, const Reference<css::frame::XFrame>& frame, std::uint64_t window);
    void sendStatus(const OUString& url, const Reference<css::frame::XStatusListener>& listener);
    void removeMenus();
    void deliver();
    // Raises NewWorkbook or WorkbookOpen for the documents the office told of
    // that nobody announced yet.
    void announce();
    // Runs f on the application thread and waits for it.
    void runOnAppThread(const std::function<void()>& f);
    std::vector<Ref<CalcBook>> refreshBooks();
    Ref<CalcBook> bookOf(const Reference<css::sheet::XSpreadsheetDocument>& doc);
    // Any thread: queues the notice of the office's end (once).
    void sayOfficeEnded(const std::string& why);
    // Application thread: in a windowed office, whether a window with a
    // document other than `closing` is left.
    bool documentWindowLeft(const Reference<css::uno::XInterface>& closing);
};

using CorePtr = std::shared_ptr<Core>;

// A block of cells known by its 1-based corner and size. It keeps no range object of the office
// and looks the cells up by position at each access, so it goes on meaning the same addresses when
// content moves. Its Ref keeps the sheet, and through it the book and the Core, alive.
class CalcRange final : public RefCounted<Range>
{
public:
    // What Count answers, and nothing else: for B2:D5 that is 12 cells, 4 rows or 3 columns.
    enum class CountBy { Cells, Rows, Columns };
    CalcRange(Ref<CalcSheet> sheet, std::int32_t row, std::int32_t column, std::int32_t rows, std::int32_t columns,
              CountBy by = CountBy::Cells)
        : m_sheet(std::move(sheet)), m_row(row), m_column(column), m_rows(rows), m_columns(columns), m_by(by)
    {
    }

    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::Range});
    }
    ResultCode Invoke(DispatchId id, InvokeKind kind, const std::vector<Variant>& args, Variant* result) override;

    Outcome<std::int32_t> Row() override { return ok(m_row); }
    Outcome<std::int32_t> Column() override { return ok(m_column); }
    Outcome<std::int32_t> RowCount() override { return ok(m_rows); }
    Outcome<std::int32_t> ColumnCount() override { return ok(m_columns); }
    Outcome<std::int32_t> Count() override
    {
        if (m_by == CountBy::Rows)
            return ok(m_rows);
        if (m_by == CountBy::Columns)
            return ok(m_columns);
        // Multiplied in 64 bits because a big block passes the 32-bit range: 100,000 rows by
        // 30,000 columns would be 3,000,000,000 cells, which answers RESULT_FAIL instead of a
        // wrapped number.
        const std::int64_t cells = static_cast<std::int64_t>(m_rows) * m_columns;
        return cells > INT32_MAX ? failed<std::int32_t>(RESULT_FAIL) : ok(static_cast<std::int32_t>(cells));
    }
    // The same block again, with only the counting changed; Item and Value on the result still
    // address single cells.
    Outcome<Ref<Range>> GetRows() override { return ok(Ref<Range>(new CalcRange(m_sheet, m_row, m_column, m_rows, m_columns, CountBy::Rows))); }
    Outcome<Ref<Range>> GetColumns() override { return ok(Ref<Range>(new CalcRange(m_sheet, m_row, m_column, m_rows, m_columns, CountBy::Columns))); }
    Outcome<Variant> Item(std::int32_t row, std::int32_t column) override;
    ResultCode SetItem(std::int32_t row, std::int32_t column, const Variant& value) override;
    Outcome<Variant> Value() override;
    ResultCode SetValue(const Variant& value) override;
    ResultCode ClearContents() override;
    Outcome<Ref<Worksheet>> GetWorksheet() override;

private:
    // Turns a position inside the block, counted from 1, into one on the sheet: in a block
    // starting at row 5, column 3, position (2, 1) is row 6, column 3. The bounds are the sheet's
    // and not the block's, so a position beyond the block, or 0 for the row above it, is accepted
    // as long as it lands on the sheet.
    bool absolute(std::int32_t row, std::int32_t column, std::int32_t* r, std::int32_t* c) const
    {
        *r = m_row + row - 1;
        *c = m_column + column - 1;
        return *r >= 1 && *r <= MAX_ROWS && *c >= 1 && *c <= MAX_COLUMNS;
    }

    Ref<CalcSheet> m_sheet;
    const std::int32_t m_row, m_column, m_rows, m_columns;
    const CountBy m_by;
};

// Wraps one sheet of the office. CalcBook::SheetOf makes a new wrapper at each call, so two
// objects can stand for the same sheet, and it is the office reference that identifies it. The
// wrapper holds its book, while the book keeps no wrappers, so the two form no cycle.
class CalcSheet final : public RefCounted<Worksheet>
{
public:
    CalcSheet(CorePtr core, Ref<CalcBook> book, Reference<css::sheet::XSpreadsheet> sheet)
        : m_core(std::move(core)), m_book(std::move(book)), m_sheet(std::move(sheet))
    {
    }

    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::Worksheet});
    }
    ResultCode Invoke(DispatchId id, InvokeKind, const std::vector<Variant>&, Variant* result) override
    {
        return invokeName(this, id, result);
    }

    SheetType Type() const override { return SheetType::Worksheet; }
    Outcome<std::wstring> Name() override
    {
        std::wstring name;
        const ResultCode rc = guarded([&] {
            name = fromOffice(Reference<css::container::XNamed>(m_sheet, UNO_QUERY_THROW)->getName());
            return RESULT_OK;
        });
        return Outcome<std::wstring>{rc, name};
    }
    ResultCode SetName(const std::wstring& name) override;
    Outcome<std::int32_t> Index() override
    {
        std::int32_t index = 0;
        const ResultCode rc = guarded([&] {
            // The office counts sheets from 0 and these interfaces from 1: the leftmost sheet has
            // Sheet 0 and answers 1. The index is asked for anew each time because moving or
            // deleting sheets changes it.
            index = Reference<css::sheet::XCellRangeAddressable>(m_sheet, UNO_QUERY_THROW)->getRangeAddress().Sheet + 1;
            return RESULT_OK;
        });
        return Outcome<std::int32_t>{rc, index};
    }
    Outcome<Ref<Workbook>> GetParent() override;
    ResultCode Activate() override;
    ResultCode Select() override { return Activate(); }
    ResultCode Delete() override;
    Outcome<Ref<Range>> GetUsedRange() override;
    Outcome<Ref<Range>> GetCells() override
    {
        return ok(Ref<Range>(new CalcRange(Ref<CalcSheet>(this), 1, 1, MAX_ROWS, MAX_COLUMNS)));
    }
    Outcome<Ref<Range>> GetRange(std::int32_t row, std::int32_t column, std::int32_t rows, std::int32_t columns) override
    {
        // The limits are written as a subtraction so that huge arguments cannot overflow, as row +
        // rows - 1 could; rows and columns are known to be at least 1 by then. If MAX_ROWS were
        // 100, a block of 10 rows could start at row 91 at the latest, since 100 - 10 + 1 = 91.
        if (row < 1 || column < 1 || rows < 1 || columns < 1 || row > MAX_ROWS - rows + 1
            || column > MAX_COLUMNS - columns + 1)
            return failed<Ref<Range>>(RESULT_BAD_INDEX);
        return ok(Ref<Range>(new CalcRange(Ref<CalcSheet>(this), row, column, rows, columns)));
    }
    ResultCode Calculate() override;

    const Reference<css::sheet::XSpreadsheet>& Office() const { return m_sheet; }
    CalcBook* Book() const { return m_book.get(); }
    const CorePtr& core() const { return m_core; }

private:
    CorePtr m_core;
    Ref<CalcBook> m_book;
    Reference<css::sheet::XSpreadsheet> m_sheet;
};

class ChangeListener;

// One spreadsheet document of the office. refreshBooks creates these objects and keeps one in
// Core::books for a document. Once m_gone is set it stays set, and the methods that check it
// answer RESULT_OBJECT_GONE without asking the office.
class CalcBook final : public RefCounted<Workbook>
{
public:
    CalcBook(CorePtr core, Reference<css::sheet::XSpreadsheetDocument> doc, std::wstring untitled)
        : m_core(std::move(core)), m_doc(std::move(doc)), m_untitled(std::move(untitled))
    {
    }

    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::Workbook});
    }
    ResultCode Invoke(DispatchId id, InvokeKind, const std::vector<Variant>&, Variant* result) override
    {
        return invokeName(this, id, result);
    }

    Outcome<std::wstring> Name() override
    {
        {
            // Three sources in order: the name kept when the document began to go, the file's
            // name, and the title given to a document without a file. The lock ends before
            // FullName because that call goes to the office.
            std::lock_guard<std::mutex> lock(m_keptMutex);
            if (!m_keptName.empty())
                return ok(m_keptName);
        }
        const auto path = FullName();
        if (!path)
            return failed<std::wstring>(path.code);
        if (path.value.empty()) {
            std::lock_guard<std::mutex> lock(m_keptMutex);
            return ok(m_untitled);
        }
        return ok(QString::fromStdString(std::filesystem::path(path.value).filename().string()).toStdWString());
    }
    Outcome<std::string> FullName() override
    {
        // A success with an empty path means the document has no file yet; a failure means that
        // the office could not be asked. Callers have to tell the two apart, as Name and Save do.
        if (m_gone)
            return failed<std::string>(RESULT_OBJECT_GONE);
        std::string path;
        const ResultCode rc = guarded([&] {
            path = systemPath(Reference<css::frame::XModel>(m_doc, UNO_QUERY_THROW)->getURL());
            return RESULT_OK;
        });
        return Outcome<std::string>{rc, path};
    }
    Outcome<Ref<Sheets>> GetWorksheets() override;
    Outcome<Ref<Sheets>> GetSheets() override { return GetWorksheets(); }
    Outcome<Ref<Sheet>> GetActiveSheet() override;
    // Reports only whether the book still lives; nothing is asked of the office and no window is
    // raised.
    ResultCode Activate() override { return m_gone ? RESULT_OBJECT_GONE : RESULT_OK; }
    ResultCode SaveAs(const std::string& path, FileFormat format) override;
    ResultCode Save() override
    {
        if (m_gone)
            return RESULT_OBJECT_GONE;
        // A document without a file cannot be stored in place, so it fails here and needs SaveAs
        // first.
        auto full = FullName();
        if (!full || full.value.empty())
            return RESULT_FAIL;
        const ResultCode rc = guarded([&] {
            Reference<css::frame::XStorable>(m_doc, UNO_QUERY_THROW)->store();
            return RESULT_OK;
        });
        // The flag falls only after the store went through, so after a failed save the book still
        // counts as changed.
        if (Succeeded(rc))
            userChanged = false;
        return rc;
    }
    ResultCode SaveCopyAs(const std::string& path) override;
    Outcome<bool> UserChanged() override
    {
        return m_gone ? Outcome<bool>{RESULT_OBJECT_GONE, false} : Outcome<bool>{RESULT_OK, userChanged.load()};
    }
    ResultCode SetUserChanged(bool changed) override
    {
        // Sets our own flag only; the office's modified mark for the document is left as it is.
        if (m_gone)
            return RESULT_OBJECT_GONE;
        userChanged = changed;
        return RESULT_OK;
    }
    // Edited in the office's own window (its change listener heard it) since
    // opened or saved: writes through the interfaces never reach that listener.
    std::atomic<bool> userChanged{false};
    ResultCode Close() override;

    // Listens to the document's cell changes and its view's sheet activation.
    void Listen();
    // Only marks the book and makes no office call, which is why refreshBooks can use it while it
    // holds the Core's mutex.
    void Forget() { m_gone = true; }
    // The office stops calling our listener.
    void Unlisten();
    bool Gone() const { return m_gone; }
    // Made or opened through this connection: it closes with the connection.
    std::atomic<bool> ours{false};
    // Its NewWorkbook or WorkbookOpen went to the sinks.
    std::atomic<bool> announced{false};
    // Someone asked the office to close it and our listener took the closing over.
    std::atomic<bool> closeTaken{false};
    void TakeClose();
    // Runs the before-close sinks on the application thread: whether one cancelled.
    bool CloseCancelled();
    // Whether a close of that object (the document, or a window of it) closes the
    // workbook: not a window while the document has another one.
    bool ClosesWith(const Reference<css::uno::XInterface>& closing);
    // Its windows (views), counted up to 2.
    int Windows();
    // A close that can no longer be refused: the book leaves the list now,
    // keeping its name, and the sinks hear of it on the application thread
    // (a cancel cannot keep it).
    void CloseGoesOn();
    // Leaves the connection's list; its objects answer RESULT_OBJECT_GONE.
    void Drop();
    // Its name while it has no file.
    void Retitle(std::wstring name)
    {
        std::lock_guard<std::mutex> lock(m_keptMutex);
        m_untitled = std::move(name);
    }
    const Reference<css::sheet::XSpreadsheetDocument>& Office() const { return m_doc; }
    // Null when the document has no model or no current controller, and when that controller is
    // not a spreadsheet view. Callers test the result before they use it.
    Reference<css::sheet::XSpreadsheetView> View() const
    {
        Reference<css::frame::XModel> model(m_doc, UNO_QUERY);
        return Reference<css::sheet::XSpreadsheetView>(model.is() ? model->getCurrentController() : nullptr, UNO_QUERY);
    }
    Ref<CalcSheet> SheetOf(const Reference<css::sheet::XSpreadsheet>& sheet)
    {
        return Ref<CalcSheet>(new CalcSheet(m_core, Ref<CalcBook>(this), sheet));
    }
    // The sheet the view showed before its last change (for the deactivate event).
    Reference<css::sheet::XSpreadsheet> lastActive;

private:
    // The Core's list holds the book and the book holds the Core. This circle is opened when the
    // book leaves the list, through Drop, refreshBooks or Shutdown.
    CorePtr m_core;
    Reference<css::sheet::XSpreadsheetDocument> m_doc;
    std::wstring m_untitled;  // under m_keptMutex
    std::atomic<bool> m_gone{false};
    // Kept so that Unlisten can hand the office the very object that was registered.
    Reference<ChangeListener> m_listener;
    Reference<css::util::XCloseBroadcaster> m_window;  // the frame our close listener is on
    // Guards the two names below and above. It is separate from the Core's mutex, so a name can be
    // read without holding up the list and the queue.
    std::mutex m_keptMutex;
    std::wstring m_keptName;  // its name once the document is going
};

// The office's calls for one workbook. The book holds this listener, so the way back is weak: the
// Core by weak_ptr, the book by a bare pointer that lookUp finds in the list before anything is
// done with it. The strong references in Alive then last for one call.
class ChangeListener final
    : public cppu::WeakImplHelper3<css::util::XChangesListener, css::sheet::XActivationEventListener,
                                   css::util::XCloseListener>
{
public:
    ChangeListener(std::weak_ptr<Core> core, CalcBook* book) : m_core(std::move(core)), m_book(book) {}

    void SAL_CALL changesOccurred(const css::util::ChangesEvent& event) override
    {
        // Holding alive for the length of the call keeps the Core and the book from being
        // destroyed underneath it when another thread drops the book meanwhile.
        const Alive alive = lookUp();
        if (!alive.book)
            return;
        alive.book->userChanged = true;
        Reference<css::container::XIndexAccess> sheets(alive.book->Office()->getSheets(), UNO_QUERY);
        for (const css::util::ElementChange& change : event.Changes) {
            Reference<css::sheet::XCellRangeAddressable> range(change.ReplacedElement, UNO_QUERY);
            if (!range.is() || !sheets.is())
                continue;
            // The address counts from 0 and includes its end, ours counts from 1 and has a size.
            // C3:D5 comes as rows 2 to 4 and columns 2 to 3, and becomes row 3, column 3, 3 rows
            // (4 - 2 + 1) and 2 columns.
            const css::table::CellRangeAddress a = range->getRangeAddress();
            Reference<css::sheet::XSpreadsheet> sheet(sheets->getByIndex(a.Sheet), UNO_QUERY);
            if (!sheet.is())
                continue;
            Ref<CalcSheet> calc = alive.book->SheetOf(sheet);
            Ref<Range> cells(new CalcRange(calc, a.StartRow + 1, a.StartColumn + 1, a.EndRow - a.StartRow + 1,
                                           a.EndColumn - a.StartColumn + 1));
            // One event for each changed range, so an edit that touches two separate blocks raises
            // two. The sinks run later, on the application thread.
            alive.core->post(EVENT_SHEET_CHANGE, {Variant::FromObject(calc.get()), Variant::FromObject(cells.get())});
        }
    }
    void SAL_CALL activeSpreadsheetChanged(const css::sheet::ActivationEvent& event) override
    {
        const Alive alive = lookUp();
        if (!alive.book)
            return;
        CalcBook& book = *alive.book;
        Reference<css::sheet::XSpreadsheet> now = event.ActiveSheet;
        // The old sheet is read before it is replaced, and the deactivate event is queued before
        // the activate event, so the sinks hear them in that order. With no sheet known before,
        // only the activate event goes out; a notice naming the same sheet again raises nothing.
        Reference<css::sheet::XSpreadsheet> before = book.lastActive;
        book.lastActive = now;
        if (before.is() && before != now)
            alive.core->post(EVENT_SHEET_DEACTIVATE, {Variant::FromObject(book.SheetOf(before).get())});
        if (now.is() && before != now)
            alive.core->post(EVENT_SHEET_ACTIVATE, {Variant::FromObject(book.SheetOf(now).get())});
    }
    // A close that did not come through the interfaces (those drop the book
    // first): the document's own or its window's (a frame's close may dispose
    // the document without asking it). On the application thread the sinks
    // answer at once. On a bridge thread the office holds its own lock over
    // this call, and the application thread may be waiting for that lock in
    // an office call of its own: waiting for it here would hang both. So the
    // close is vetoed, and the application thread asks the sinks and closes
    // the document itself unless one cancelled (the office hands a vetoer the
    // closing).
    void SAL_CALL queryClosing(const css::lang::EventObject& event, sal_Bool) override
    {
        const Alive alive = lookUp();
        if (!alive.book || !alive.book->ClosesWith(event.Source))
            return;
        // The office took the last window down before it asked the document
        // (its close command on the last window does): a veto would leave the
        // document loaded without a window, so the close goes on.
        if (alive.book->Windows() == 0) {
            alive.book->CloseGoesOn();
            return;
        }
        if (alive.core->onAppThread()) {
            // Throwing CloseVetoException is how a UNO close listener refuses a close; returning
            // lets it go on.
            if (alive.book->CloseCancelled())
                throw css::util::CloseVetoException("the workbook's close was cancelled", self());
            // Taken off the list now, so the notifyClosing and disposing calls that follow find no
            // book and do nothing.
            alive.book->Drop();
            return;
        }
        // Marked before the close is queued: Shutdown throws the queue away, and this mark is how
        // it knows that it still has to close the document.
        alive.book->TakeClose();
        // The queued call owns a Ref, so the book lasts until then. If it was closed in between,
        // Close sees m_gone and returns without asking the sinks a second time.
        alive.core->later([book = alive.book] { book->Close(); });
        throw css::util::CloseVetoException("the workbook closes once its add-ins agree", self());
    }
    void SAL_CALL notifyClosing(const css::lang::EventObject& event) override { disposing(event); }
    // The document gone (a window's close may dispose it without a close of its own).
    void SAL_CALL disposing(const css::lang::EventObject& event) override
    {
        // The listener sits on the document's frame too, so the source is compared with the
        // document: the end of one window leaves the book listed while the document lives on.
        const Alive alive = lookUp();
        if (alive.book && event.Source == Reference<css::uno::XInterface>(alive.book->Office(), UNO_QUERY))
            alive.book->Drop();
    }

private:
    struct Alive {
        CorePtr core;
        Ref<CalcBook> book;  // null once the connection or the book is gone
    };
    // Looks for the bare pointer in the list and compares it without following it, because the
    // book may be destroyed already. The mutex is released on return, so the callers talk to the
    // office without it.
    Alive lookUp()
    {
        CorePtr core = m_core.lock();
        if (!core)
            return {};
        std::lock_guard<std::mutex> lock(core->mutex);
        for (const Ref<CalcBook>& b : core->books)
            if (b.get() == m_book)
                return {core, b};
        return {};
    }
    // The helper base brings in XInterface once for each listener interface, which makes a direct
    // conversion ambiguous; going through OWeakObject picks one.
    css::uno::XInterface* self() { return static_cast<cppu::OWeakObject*>(this); }

    std::weak_ptr<Core> m_core;
    CalcBook* const m_book;  // compared only; the core's list says whether it lives
};

void CalcBook::Listen()
{
    // Stored in m_listener before the first registration, so Unlisten has the object even if the
    // office fails half-way through the steps below. The interfaces are queried without throwing:
    // a document that lacks one goes without that kind of notice and the rest are still
    // registered.
    Reference<ChangeListener> listener(new ChangeListener(m_core, this));
    m_listener = listener;
    guarded([&] {
        Reference<css::util::XChangesNotifier> notifier(m_doc, UNO_QUERY);
        if (notifier.is())
            notifier->addChangesListener(static_cast<css::util::XChangesListener*>(listener.get()));
        // The sheet shown now is noted, so the first switch to another sheet can already raise a
        // deactivate event for this one.
        Reference<css::sheet::XSpreadsheetView> view = View();
        if (view.is())
            lastActive = view->getActiveSheet();
        Reference<css::sheet::XActivationBroadcaster> activation(view, UNO_QUERY);
        if (activation.is())
            activation->addActivationEventListener(static_cast<css::sheet::XActivationEventListener*>(listener.get()));
        Reference<css::util::XCloseBroadcaster> closing(m_doc, UNO_QUERY);
        if (closing.is())
            closing->addCloseListener(static_cast<css::util::XCloseListener*>(listener.get()));
        // The same listener also goes on the frame, because closing a window can end the document
        // without a close of the document itself. The frame is remembered for Unlisten, as the
        // view may be in another one by then.
        Reference<css::frame::XController> controller(view, UNO_QUERY);
        m_window.set(controller.is() ? controller->getFrame() : nullptr, UNO_QUERY);
        if (m_window.is())
            m_window->addCloseListener(static_cast<css::util::XCloseListener*>(listener.get()));
        return RESULT_OK;
    });
    // The add-in's menus go into the document's frame on the application
    // thread; a document made there has them before the call returns.
    if (m_core->onAppThread())
        m_core->showMenusIn(Ref<CalcBook>(this));
    else
        m_core->later([core = m_core.get(), book = Ref<CalcBook>(this)] { core->showMenusIn(book); });
}

void CalcBook::TakeClose() { closeTaken = true; }

bool CalcBook::ClosesWith(const Reference<css::uno::XInterface>& closing)
{
    // True until the office has answered, so when the comparison fails the close is treated as the
    // document's own and the sinks are asked.
    bool document = true;
    guarded([&] {
        document = closing == Reference<css::uno::XInterface>(m_doc, UNO_QUERY);
        return RESULT_OK;
    });
    // With two windows open, a close coming from one frame finds Windows() at 2 and passes without
    // a question. With one window left the same close ends the workbook.
    return document || Windows() < 2;
}

int CalcBook::Windows()
{
    int count = 1;  // when the office cannot say: as if the window were there
    guarded([&] {
        Reference<css::frame::XModel2> model(m_doc, UNO_QUERY_THROW);
        Reference<css::container::XEnumeration> views = model->getControllers();
        count = 0;
        // Stops at two because the callers only tell none, one and several apart, and each step of
        // the enumeration is a call over the bridge.
        while (views->hasMoreElements() && count < 2) {
            views->nextElement();
            ++count;
        }
        return RESULT_OK;
    });
    return count;
}

void CalcBook::CloseGoesOn()
{
    // The name is read before Drop, since afterwards FullName answers RESULT_OBJECT_GONE, and
    // outside the lock, since Name takes m_keptMutex itself and a std::mutex cannot be locked
    // twice by one thread.
    const auto name = Name();
    {
        std::lock_guard<std::mutex> lock(m_keptMutex);
        m_keptName = name ? name.value : m_untitled;
    }
    Drop();
    // The before-close event is raised for its news only, and its answer is thrown away. The
    // queued call holds a Ref because the list no longer does.
    m_core->later([book = Ref<CalcBook>(this)] { book->CloseCancelled(); });
}

void CalcBook::Unlisten()
{
    // The member is emptied first, so a second call finds nothing to do. This works on a book
    // already marked as gone, which is how Shutdown calls it: it uses m_doc directly and does not
    // test m_gone.
    Reference<ChangeListener> listener = m_listener;
    m_listener.clear();
    if (!listener.is())
        return;
    guarded([&] {
        Reference<css::util::XChangesNotifier> notifier(m_doc, UNO_QUERY);
        if (notifier.is())
            notifier->removeChangesListener(static_cast<css::util::XChangesListener*>(listener.get()));
        Reference<css::sheet::XActivationBroadcaster> activation(View(), UNO_QUERY);
        if (activation.is())
            activation->removeActivationEventListener(
                static_cast<css::sheet::XActivationEventListener*>(listener.get()));
        Reference<css::util::XCloseBroadcaster> closing(m_doc, UNO_QUERY);
        if (closing.is())
            closing->removeCloseListener(static_cast<css::util::XCloseListener*>(listener.get()));
        // The frame remembered by Listen, not the one the view is in now, because the listener was
        // registered on that one.
        if (m_window.is())
            m_window->removeCloseListener(static_cast<css::util::XCloseListener*>(listener.get()));
        m_window.clear();
        return RESULT_OK;
    });
}

// Keeps no list of its own. Each call asks the office, so an index means the position at that
// moment and may name another sheet after one was added or deleted.
class CalcSheets final : public RefCounted<Sheets>
{
public:
    CalcSheets(CorePtr core, Ref<CalcBook> book) : m_core(std::move(core)), m_book(std::move(book)) {}

    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::Sheets});
    }
    ResultCode Invoke(DispatchId id, InvokeKind, const std::vector<Variant>&, Variant* result) override
    {
        return invokeName(static_cast<Named*>(nullptr), id, result);
    }

    Outcome<std::int32_t> Count() override
    {
        if (m_book->Gone())
            return failed<std::int32_t>(RESULT_OBJECT_GONE);
        std::int32_t count = 0;
        const ResultCode rc = guarded([&] {
            count = Reference<css::container::XIndexAccess>(m_book->Office()->getSheets(), UNO_QUERY_THROW)->getCount();
            return RESULT_OK;
        });
        return Outcome<std::int32_t>{rc, count};
    }
    Outcome<Ref<Sheet>> Item(std::int32_t index) override
    {
        if (m_book->Gone())
            return failed<Ref<Sheet>>(RESULT_OBJECT_GONE);
        Ref<Sheet> sheet;
        const ResultCode rc = guarded([&] {
            Reference<css::container::XIndexAccess> all(m_book->Office()->getSheets(), UNO_QUERY_THROW);
            // Checked against the office's count before 1 is taken off: with three sheets, 1 to 3
            // become positions 0 to 2, and 0 or 4 answers RESULT_BAD_INDEX.
            if (index < 1 || index > all->getCount())
                return RESULT_BAD_INDEX;
            sheet = m_book->SheetOf(Reference<css::sheet::XSpreadsheet>(all->getByIndex(index - 1), UNO_QUERY_THROW));
            return RESULT_OK;
        });
        return Outcome<Ref<Sheet>>{rc, sheet};
    }
    // Exact: the office's own look-up ignores case.
    Outcome<Ref<Sheet>> ItemByName(const std::wstring& name) override
    {
        if (m_book->Gone())
            return failed<Ref<Sheet>>(RESULT_OBJECT_GONE);
        Ref<Sheet> sheet;
        const OUString wanted = toOffice(name);
        const ResultCode rc = guarded([&] {
            Reference<css::container::XIndexAccess> all(m_book->Office()->getSheets(), UNO_QUERY_THROW);
            for (sal_Int32 i = 0, n = all->getCount(); i < n; ++i) {
                Reference<css::sheet::XSpreadsheet> s(all->getByIndex(i), UNO_QUERY_THROW);
                if (Reference<css::container::XNamed>(s, UNO_QUERY_THROW)->getName() == wanted) {
                    sheet = m_book->SheetOf(s);
                    return RESULT_OK;
                }
            }
            return RESULT_BAD_INDEX;
        });
        return Outcome<Ref<Sheet>>{rc, sheet};
    }
    Outcome<Ref<Sheet>> Add(SheetType type, bool after) override
    {
        if (type != SheetType::Worksheet)
            return failed<Ref<Sheet>>(RESULT_NOT_IMPLEMENTED);
        if (m_book->Gone())
            return failed<Ref<Sheet>>(RESULT_OBJECT_GONE);
        Ref<CalcSheet> added;
        const ResultCode rc = guarded([&] {
            Reference<css::sheet::XSpreadsheets> sheets = m_book->Office()->getSheets();
            Reference<css::container::XIndexAccess> all(sheets, UNO_QUERY_THROW);
            // The count is the position behind the last sheet, so the new sheet goes to the end
            // unless a place before the active one is asked for. With the second of three sheets
            // active and after false, the position is 1 and the active sheet moves to 2. Without a
            // view there is no active sheet, and the end is used.
            sal_Int16 position = static_cast<sal_Int16>(all->getCount());
            Reference<css::sheet::XSpreadsheetView> view = m_book->View();
            if (!after && view.is())
                position = Reference<css::sheet::XCellRangeAddressable>(view->getActiveSheet(), UNO_QUERY_THROW)
                               ->getRangeAddress()
                               .Sheet;
            OUString name;
            // Takes the lowest free number: beside Sheet1 and Sheet3 the new sheet becomes Sheet2.
            for (int n = 1;; ++n) {
                name = "Sheet" + OUString::number(n);
                if (!sheets->hasByName(name))
                    break;
            }
            sheets->insertNewByName(name, position);
            added = m_book->SheetOf(Reference<css::sheet::XSpreadsheet>(sheets->getByName(name), UNO_QUERY_THROW));
            return RESULT_OK;
        });
        if (Failed(rc))
            return failed<Ref<Sheet>>(rc);
        // The new sheet becomes the active one. Its outcome is not passed on, because the sheet
        // exists even when there is no view to show it in.
        added->Activate();
        return ok(Ref<Sheet>(added));
    }

private:
    CorePtr m_core;
    Ref<CalcBook> m_book;
};

// --- Range ---

Outcome<Variant> readCell(CalcSheet* sheet, std::int32_t row, std::int32_t column)
{
    Variant value;
    const ResultCode rc = guarded([&] {
        // The office takes the column first and counts from 0: B3, which is row 3 and column 2
        // here, is getCellByPosition(1, 2).
        Reference<css::table::XCell> cell = sheet->Office()->getCellByPosition(column - 1, row - 1);
        switch (cell->getType()) {
        case css::table::CellContentType_EMPTY:
            break;
        case css::table::CellContentType_VALUE:
            value = Variant::FromDouble(cell->getValue());
            break;
        case css::table::CellContentType_TEXT:
            value = Variant::FromText(fromOffice(Reference<css::text::XText>(cell, UNO_QUERY_THROW)->getString()));
            break;
        // What remains is a formula, and its result decides the kind of value. The error is asked
        // for first, and whatever its number it becomes the one RESULT_VALUE_ERROR.
        default: {
            if (cell->getError() != 0) {
                value = Variant::FromError(RESULT_VALUE_ERROR);
                break;
            }
            // Tells a text result from a number: ="a"&"b" is read with getString, =1+1 with
            // getValue as 2. If the property yields no number, kind stays 0 and the cell is read
            // as a number.
            sal_Int32 kind = 0;
            Reference<css::beans::XPropertySet>(cell, UNO_QUERY_THROW)->getPropertyValue("FormulaResultType2") >>= kind;
            if (kind == css::sheet::FormulaResult::STRING)
                value = Variant::FromText(fromOffice(Reference<css::text::XText>(cell, UNO_QUERY_THROW)->getString()));
            else
                value = Variant::FromDouble(cell->getValue());
            break;
        }
        }
        return RESULT_OK;
    });
    return Outcome<Variant>{rc, value};
}

// Dates need a flag of their own because VALUE does not cover them. Formats, notes and drawn
// objects are not in the set, so clearing contents leaves them in place.
constexpr sal_Int32 CONTENTS = css::sheet::CellFlags::VALUE | css::sheet::CellFlags::DATETIME
    | css::sheet::CellFlags::STRING | css::sheet::CellFlags::FORMULA;

// Writes one cell and raises no event, so that a caller filling a block can raise a single one
// after it.
ResultCode writeCell(CalcSheet* sheet, std::int32_t row, std::int32_t column, const Variant& value)
{
    std::int64_t whole = 0;
    return guarded([&] {
        Reference<css::table::XCell> cell = sheet->Office()->getCellByPosition(column - 1, row - 1);
        switch (value.Kind()) {
        case VariantKind::Empty:
            Reference<css::sheet::XSheetOperation>(cell, UNO_QUERY_THROW)->clearContents(CONTENTS);
            return RESULT_OK;
        case VariantKind::Text:
            // An empty text clears the cell, as an Empty value does, so reading it back gives
            // Empty rather than a text of length 0.
            if (value.Text().empty())
                Reference<css::sheet::XSheetOperation>(cell, UNO_QUERY_THROW)->clearContents(CONTENTS);
            else
                Reference<css::text::XText>(cell, UNO_QUERY_THROW)->setString(toOffice(value.Text()));
            return RESULT_OK;
        case VariantKind::Double:
            cell->setValue(value.Double());
            return RESULT_OK;
        case VariantKind::Bool:
        case VariantKind::Int32:
        case VariantKind::UInt32:
            // Bool, Int32 and UInt32 pass through 64 bits, which hold 4294967295 as well as -1,
            // and a double holds both exactly. True is stored as the number 1.
            value.ToInt(&whole);
            cell->setValue(static_cast<double>(whole));
            return RESULT_OK;
        // Kinds with no cell content here, such as an error or an object, are refused before the
        // cell is changed.
        default:
            return RESULT_TYPE_MISMATCH;
        }
    });
}

ResultCode CalcRange::Invoke(DispatchId id, InvokeKind kind, const std::vector<Variant>& args, Variant* result)
{
    if (result)
        *result = Variant();
    // The value is the one member reachable by dispatch id. A put takes exactly one argument, a
    // get ignores its arguments, and another kind of call falls through to
    // RESULT_MEMBER_NOT_FOUND.
    if (id == MEMBER_VALUE && kind == InvokeKind::PropertyGet) {
        auto v = Value();
        if (v && result)
            *result = v.value;
        return v.code;
    }
    if (id == MEMBER_VALUE && kind == InvokeKind::PropertyPut)
        return args.size() == 1 ? SetValue(args[0]) : RESULT_BAD_ARGUMENT_COUNT;
    return RESULT_MEMBER_NOT_FOUND;
}

Outcome<Variant> CalcRange::Item(std::int32_t row, std::int32_t column)
{
    std::int32_t r = 0, c = 0;
    if (!absolute(row, column, &r, &c))
        return failed<Variant>(RESULT_BAD_INDEX);
    // The answer is a one-cell range object, not the cell's content; the caller reads that through
    // its Value.
    Ref<Range> cell(new CalcRange(m_sheet, r, c, 1, 1));
    return ok(Variant::FromObject(cell.get()));
}

// The office tells its change listeners of a user's edits only, not of
// writes through its interfaces: ours raise their change event here, as our
// own application does for any writer.
void changed(CalcSheet* sheet, Ref<Range> cells)
{
    // Only queued, so the writer goes on at once and a sink that reads the cells sees what they
    // hold when the event is delivered, which may be a later value.
    sheet->core()->post(EVENT_SHEET_CHANGE, {Variant::FromObject(sheet), Variant::FromObject(cells.get())});
}

ResultCode CalcRange::SetItem(std::int32_t row, std::int32_t column, const Variant& value)
{
    std::int32_t r = 0, c = 0;
    if (!absolute(row, column, &r, &c))
        return RESULT_BAD_INDEX;
    // The event follows the write and goes out only when it succeeded.
    const ResultCode rc = writeCell(m_sheet.get(), r, c, value);
    if (Succeeded(rc))
        changed(m_sheet.get(), Ref<Range>(new CalcRange(m_sheet, r, c, 1, 1)));
    return rc;
}

// Reads the top left cell, whatever the size of the block.
Outcome<Variant> CalcRange::Value() { return readCell(m_sheet.get(), m_row, m_column); }

ResultCode CalcRange::SetValue(const Variant& value)
{
    // An empty value takes the clearing way, which is one office call for the whole block instead
    // of one for each cell. Another value is written cell by cell, the same into each.
    if (value.IsEmpty())
        return ClearContents();
    for (std::int32_t r = 0; r < m_rows; ++r)
        for (std::int32_t c = 0; c < m_columns; ++c)
            if (const ResultCode rc = writeCell(m_sheet.get(), m_row + r, m_column + c, value); Failed(rc))
                return rc;
    // One event with the whole block, however many cells were written.
    changed(m_sheet.get(), Ref<Range>(this));
    return RESULT_OK;
}

ResultCode CalcRange::ClearContents()
{
    return guarded([&] {
        // The office wants left, top, right and bottom, counted from 0 with the ends included,
        // hence the -2. B2:D5 has row 2, column 2, 4 rows and 3 columns, and gives 1, 1, 3 and 4.
        Reference<css::sheet::XSheetOperation>(
            m_sheet->Office()->getCellRangeByPosition(m_column - 1, m_row - 1, m_column + m_columns - 2,
                                                      m_row + m_rows - 2),
            UNO_QUERY_THROW)
            ->clearContents(CONTENTS);
        // Inside the guarded call and behind the clearing, so a failure there skips the event.
        changed(m_sheet.get(), Ref<Range>(this));
        return RESULT_OK;
    });
}

Outcome<Ref<Worksheet>> CalcRange::GetWorksheet() { return ok(Ref<Worksheet>(m_sheet)); }

// --- Sheet ---

ResultCode CalcSheet::SetName(const std::wstring& name)
{
    if (!IsValidSheetName(name))
        return RESULT_BAD_VALUE;
    const auto now = Name();
    if (!now)
        return now.code;
    // Giving a sheet the name it already has succeeds without a change in the office.
    if (now.value == name)
        return RESULT_OK;
    return guarded([&] {
        Reference<css::sheet::XSpreadsheets> sheets = m_book->Office()->getSheets();
        // The office compares names without case; a name only recased is this sheet's own.
        const OUString wanted = toOffice(name);
        // Renaming "Data" to "DATA" finds the name taken, but by this sheet, so it is let through.
        // "DATA" for a different sheet is refused.
        if (sheets->hasByName(wanted) && !toOffice(now.value).equalsIgnoreAsciiCase(wanted))
            return RESULT_BAD_VALUE;
        // Caught here because the outer guarded would turn the office's refusal of a name into
        // RESULT_FAIL, while a caller should see it as a bad value.
        try {
            Reference<css::container::XNamed>(m_sheet, UNO_QUERY_THROW)->setName(wanted);
        } catch (const css::uno::RuntimeException&) {
            return RESULT_BAD_VALUE;  // characters the office does not take in a name
        }
        // The name is read back because a setName that returns normally is not yet proof that the
        // office took the name as given.
        return Reference<css::container::XNamed>(m_sheet, UNO_QUERY_THROW)->getName() == wanted ? RESULT_OK
                                                                                                : RESULT_BAD_VALUE;
    });
}

Outcome<Ref<Workbook>> CalcSheet::GetParent() { return ok(Ref<Workbook>(m_book)); }

ResultCode CalcSheet::Activate()
{
    if (m_book->Gone())
        return RESULT_OBJECT_GONE;
    return guarded([&] {
        // Chooses the sheet in its own document's view. Which workbook or window is in front does
        // not change.
        Reference<css::sheet::XSpreadsheetView> view = m_book->View();
        if (!view.is())
            return RESULT_FAIL;
        view->setActiveSheet(m_sheet);
        return RESULT_OK;
    });
}

ResultCode CalcSheet::Delete()
{
    if (m_book->Gone())
        return RESULT_OBJECT_GONE;
    return guarded([&] {
        Reference<css::sheet::XSpreadsheets> sheets = m_book->Office()->getSheets();
        // A spreadsheet document has to keep at least one sheet, so the last one is refused here
        // instead of leaving it to the office.
        if (Reference<css::container::XIndexAccess>(sheets, UNO_QUERY_THROW)->getCount() <= 1)
            return RESULT_FAIL;
        // The office removes sheets by name, so the name is asked for right before and a renaming
        // since the wrapper was made does no harm.
        sheets->removeByName(Reference<css::container::XNamed>(m_sheet, UNO_QUERY_THROW)->getName());
        return RESULT_OK;
    });
}

Outcome<Ref<Range>> CalcSheet::GetUsedRange()
{
    css::table::CellRangeAddress a;
    bool empty = false;
    const ResultCode rc = guarded([&] {
        Reference<css::sheet::XSheetCellCursor> cursor = m_sheet->createCursor();
        Reference<css::sheet::XUsedAreaCursor> used(cursor, UNO_QUERY_THROW);
        // The first move, without expanding, sets the cursor on the first used cell; the second
        // expands from there to the last one, so the cursor ends up covering the used area. For
        // B2:C10 the address is rows 1 to 9 and columns 1 to 2.
        used->gotoStartOfUsedArea(false);
        used->gotoEndOfUsedArea(true);
        a = Reference<css::sheet::XCellRangeAddressable>(cursor, UNO_QUERY_THROW)->getRangeAddress();
        // The office's used area of an empty sheet is A1, as ours is.
        empty = a.StartRow == a.EndRow && a.StartColumn == a.EndColumn;
        return RESULT_OK;
    });
    if (Failed(rc))
        return failed<Ref<Range>>(rc);
    (void)empty;
    // From the 0-based address with its ends included: rows 1 to 9 become row 2 with 9 rows, and
    // columns 1 to 2 become column 2 with 2 columns.
    return ok(Ref<Range>(new CalcRange(Ref<CalcSheet>(this), a.StartRow + 1, a.StartColumn + 1,
                                       a.EndRow - a.StartRow + 1, a.EndColumn - a.StartColumn + 1)));
}

ResultCode CalcSheet::Calculate()
{
    const ResultCode rc = guarded([&] {
        // The office calculates by document, so the other sheets of the workbook are brought up to
        // date as well, while the event below names this sheet alone.
        Reference<css::sheet::XCalculatable>(m_book->Office(), UNO_QUERY_THROW)->calculate();
        return RESULT_OK;
    });
    if (Succeeded(rc))
        m_core->post(EVENT_SHEET_CALCULATE, {Variant::FromObject(this)});
    return rc;
}

// --- Workbook ---

Outcome<Ref<Sheets>> CalcBook::GetWorksheets()
{
    if (m_gone)
        return failed<Ref<Sheets>>(RESULT_OBJECT_GONE);
    return ok(Ref<Sheets>(new CalcSheets(m_core, Ref<CalcBook>(this))));
}

Outcome<Ref<Sheet>> CalcBook::GetActiveSheet()
{
    if (m_gone)
        return failed<Ref<Sheet>>(RESULT_OBJECT_GONE);
    Ref<Sheet> sheet;
    const ResultCode rc = guarded([&] {
        Reference<css::sheet::XSpreadsheetView> view = View();
        // Without a view there is no active sheet to name, which is a failure and not a null
        // sheet.
        if (!view.is())
            return RESULT_FAIL;
        sheet = SheetOf(view->getActiveSheet());
        return RESULT_OK;
    });
    return Outcome<Ref<Sheet>>{rc, sheet};
}

// A store in that filter over any file of the name.
css::uno::Sequence<css::beans::PropertyValue> storeArguments(const OUString& filter)
{
    const css::beans::PropertyValue list[] = {property("FilterName", css::uno::Any(filter)),
                                              property("Overwrite", css::uno::Any(true))};
    return css::uno::Sequence<css::beans::PropertyValue>(list, 2);
}

ResultCode CalcBook::SaveAs(const std::string& path, FileFormat format)
{
    if (m_gone)
        return RESULT_OBJECT_GONE;
    const OUString filter = filterFor(path);
    // The extension picks the filter, and the format must be the workbook one. Both are settled
    // before another workbook or the office is touched.
    if (path.empty() || format != FileFormat::Book || filter.isEmpty())
        return RESULT_BAD_VALUE;
    const std::wstring name
        = QString::fromStdString(std::filesystem::path(path).filename().string()).toStdWString();
    // Workbooks are looked up by file name without the folder, so two open ones must not share it:
    // with /a/x.xls open, saving another book as /b/x.xls is refused. The list is read afresh
    // because the user may have opened a file in the office meanwhile.
    for (const Ref<CalcBook>& other : m_core->refreshBooks()) {
        if (other.get() == this)
            continue;
        auto otherName = other->Name();
        if (otherName && otherName.value == name)
            return RESULT_BAD_VALUE;
    }
    return guarded([&] {
        // storeAsURL makes the new file the document's own, so FullName and a later Save use it
        // from here on.
        Reference<css::frame::XStorable>(m_doc, UNO_QUERY_THROW)->storeAsURL(fileUrl(path), storeArguments(filter));
        userChanged = false;
        return RESULT_OK;
    });
}

ResultCode CalcBook::SaveCopyAs(const std::string& path)
{
    if (m_gone)
        return RESULT_OBJECT_GONE;
    const OUString filter = filterFor(path);
    if (path.empty() || filter.isEmpty())
        return RESULT_BAD_VALUE;
    return guarded([&] {
        // storeToURL writes a copy and leaves the document with its former file. userChanged stays
        // as it was, since that file still lacks the changes.
        Reference<css::frame::XStorable>(m_doc, UNO_QUERY_THROW)->storeToURL(fileUrl(path), storeArguments(filter));
        return RESULT_OK;
    });
}

bool CalcBook::CloseCancelled()
{
    bool cancel = false;
    // Holds the book while the sinks run, as one of them may drop the last other reference to it.
    Ref<CalcBook> self(this);
    // The sinks get a pointer to cancel on this stack, which works because runOnAppThread returns
    // only after they have run; the event must not go through post. The loop asks the remaining
    // sinks even after one has cancelled.
    m_core->runOnAppThread([&] {
        for (const Ref<Dispatch>& sink : m_core->appEvents->Sinks())
            sink->Invoke(EVENT_WORKBOOK_BEFORE_CLOSE, InvokeKind::Method,
                         {Variant::FromObject(self.get()), Variant::FromBoolRef(&cancel)}, nullptr);
    });
    return cancel;
}

// The list may hold the last reference, and Forget still uses the object after the erase, so a
// caller has to hold a Ref of its own, as lookUp's result does for the listener.
void CalcBook::Drop()
{
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        auto& books = m_core->books;
        books.erase(std::remove_if(books.begin(), books.end(), [&](const Ref<CalcBook>& b) { return b.get() == this; }),
                    books.end());
    }
    Forget();
}

ResultCode CalcBook::Close()
{
    if (m_gone)
        return RESULT_OBJECT_GONE;
    // Asked before anything is changed, so a cancelled close leaves the book listed and usable.
    if (CloseCancelled())
        return RESULT_CANCELLED;
    // Dropped first: our close listener lets a book it does not know go.
    Drop();
    return guarded([&] {
        // Passing true hands the duty to close over to whoever vetoes, which then closes the
        // document when it is done with it. A document that cannot be closed this way is disposed.
        Reference<css::util::XCloseable> closeable(m_doc, UNO_QUERY);
        if (closeable.is())
            closeable->close(true);
        else
            Reference<css::lang::XComponent>(m_doc, UNO_QUERY_THROW)->dispose();
        return RESULT_OK;
    });
}

// --- Core ---

void Core::post(DispatchId id, std::vector<Variant> args)
{
    // The arguments move into the queued call, so the objects in them live until delivery. The
    // sinks are read at delivery too: one that registered after the event was queued still hears
    // it, and one that left in between does not.
    later([this, id, args = std::move(args)] {
        for (const Ref<Dispatch>& sink : appEvents->Sinks())
            sink->Invoke(id, InvokeKind::Method, args, nullptr);
    });
}

void Core::later(std::function<void()> f)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (shutDown)
        return;
    // Only a call put into an empty queue asks Qt for a deliver; those added before it runs are
    // handled by the same one. If DeliverEvents empties the queue earlier, the deliver already
    // asked for finds nothing to do.
    const bool first = queued.empty();
    queued.push_back(std::move(f));
    if (first && deliverer)
        QMetaObject::invokeMethod(deliverer.data(), [this] { deliver(); }, Qt::QueuedConnection);
}

void Core::announce()
{
    std::vector<Reference<css::uno::XInterface>> now;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // What the office reported stays in opened while a load of our own is running; the end of
        // that OwnLoad calls here again.
        if (ownLoads > 0 || shutDown)
            return;
        now.swap(opened);
    }
    if (now.empty())
        return;
    // Gives documents seen for the first time their CalcBook, without which bookOf would not find
    // them.
    refreshBooks();
    for (const auto& component : now) {
        Reference<css::sheet::XSpreadsheetDocument> doc;
        guarded([&] {
            doc.set(component, UNO_QUERY);
            return RESULT_OK;
        });
        Ref<CalcBook> book = doc.is() ? bookOf(doc) : Ref<CalcBook>();
        // One document can be reported several times, by OnViewCreated and by OnLoad for instance.
        // The atomic exchange lets the first report raise the event and the others pass, and a
        // workbook this connection made itself has the mark set already.
        if (!book || book->announced.exchange(true))
            continue;
        // Made, not loaded: no file yet.
        const auto file = book->FullName();
        post(file && file.value.empty() ? EVENT_NEW_WORKBOOK : EVENT_WORKBOOK_OPEN, {Variant::FromObject(book.get())});
    }
}

// The office's word that a document was made, loaded or is going, by the
// user or by anyone; on a bridge thread, so only queued here. A hidden
// document gets no "OnNew" or "OnLoad" until it is shown, but a view at once.
class DocumentEvents final : public cppu::WeakImplHelper1<css::document::XDocumentEventListener>
{
public:
    explicit DocumentEvents(std::weak_ptr<Core> core) : m_core(std::move(core)) {}

    void SAL_CALL documentEventOccured(const css::document::DocumentEvent& event) override
    {
        CorePtr core = m_core.lock();
        if (!core)
            return;
        // A document going that no close listener of ours was asked about (the
        // office's close command on a hidden window disposes it unasked); one
        // our listener or our own close let go has left the list already.
        if (event.EventName == "OnPrepareUnload") {
            Reference<css::sheet::XSpreadsheetDocument> doc(event.Source, UNO_QUERY);
            if (Ref<CalcBook> book = doc.is() ? core->bookOf(doc) : Ref<CalcBook>())
                book->CloseGoesOn();
            return;
        }
        // Saved in the office (its own Save too): the user's changes are in the file.
        if (event.EventName == "OnSaveDone" || event.EventName == "OnSaveAsDone") {
            Reference<css::sheet::XSpreadsheetDocument> doc(event.Source, UNO_QUERY);
            if (Ref<CalcBook> book = doc.is() ? core->bookOf(doc) : Ref<CalcBook>())
                book->userChanged = false;
            return;
        }
        // A window of the office closed: the office is closed for its user once
        // none with a document is left (only its Start Center would stay).
        if (event.EventName == "OnViewClosed") {
            // Answered later on the application thread, because looking through the frames takes
            // office calls and this is one of the office's own calls. The Core is held weakly, as
            // a strong pointer in its own queue would keep it alive.
            core->later([weak = m_core, source = event.Source] {
                CorePtr c = weak.lock();
                if (c && !c->documentWindowLeft(source))
                    c->sayOfficeEnded("its last window with a document was closed");
            });
            return;
        }
        if (event.EventName != "OnNew" && event.EventName != "OnLoad" && event.EventName != "OnViewCreated")
            return;
        {
            std::lock_guard<std::mutex> lock(core->mutex);
            core->opened.push_back(event.Source);
        }
        const bool view = event.EventName == "OnViewCreated";
        core->later([weak = m_core, source = event.Source, view] {
            CorePtr c = weak.lock();
            if (!c)
                return;
            // A workbook new to the list gets the add-in's menus in its frame
            // as it is listened to; a further view of one known already gets
            // them here.
            Reference<css::sheet::XSpreadsheetDocument> doc;
            if (view)
                guarded([&] {
                    doc.set(source, UNO_QUERY);
                    return RESULT_OK;
                });
            // Looked up before announce, which adds new workbooks to the list: afterwards a new
            // one would look known as well and get its menus twice.
            Ref<CalcBook> known = doc.is() ? c->bookOf(doc) : Ref<CalcBook>();
            c->announce();
            if (known)
                c->showMenusIn(known);
        });
    }
    void SAL_CALL disposing(const css::lang::EventObject&) override {}

private:
    std::weak_ptr<Core> m_core;
};

// The office's own Exit, or another client's terminate.
class TerminateWatch final : public cppu::WeakImplHelper1<css::frame::XTerminateListener>
{
public:
    explicit TerminateWatch(std::weak_ptr<Core> core) : m_core(std::move(core)) {}
    // Empty on purpose: this client does not object to the office's end, for which it would have
    // to throw.
    void SAL_CALL queryTermination(const css::lang::EventObject&) override {}
    void SAL_CALL notifyTermination(const css::lang::EventObject&) override { say("it was ended"); }
    // The bridge's end: the office went (killed, crashed) or the pipe broke.
    void SAL_CALL disposing(const css::lang::EventObject&) override { say("the connection to it was lost"); }

private:
    // An orderly exit is reported twice, first by notifyTermination and then by the loss of the
    // bridge. officeEndSaid lets the first reason through and drops the second.
    void say(const char* why)
    {
        if (CorePtr core = m_core.lock())
            core->sayOfficeEnded(why);
    }
    std::weak_ptr<Core> m_core;
};

void Core::sayOfficeEnded(const std::string& why)
{
    later([weak = weak_from_this(), why] {
        CorePtr c = weak.lock();
        // Checked when the call runs, not when it is queued. Without a receiver the end is not
        // marked as said, so a later report can still reach one that was set in the meantime.
        if (!c || c->officeEndSaid || !c->officeEnded)
            return;
        c->officeEndSaid = true;
        c->officeEnded(why);
    });
}

bool Core::documentWindowLeft(const Reference<css::uno::XInterface>& closing)
{
    if (hiddenBooks)
        return true;   // a headless office has no windows to close
    bool left = true;   // when the office cannot say: as if one were there
    guarded([&] {
        // A reference of its own keeps the desktop usable for the length of the loop.
        Reference<css::frame::XDesktop2> office = desktop;
        if (!office.is())
            return RESULT_OK;
        Reference<css::container::XIndexAccess> frames(office->getFrames(), UNO_QUERY_THROW);
        // Set to false only once the frames could be reached; a failure before this point answers
        // that a window is left, so no end is reported on a guess.
        left = false;
        for (sal_Int32 i = 0; i < frames->getCount() && !left; ++i) {
            Reference<css::frame::XFrame> frame(frames->getByIndex(i), UNO_QUERY);
            Reference<css::frame::XController> controller;
            if (frame.is())
                controller = frame->getController();
            Reference<css::frame::XModel> model;
            if (controller.is())
                model = controller->getModel();
            // A frame counts when it shows a document other than the closing one, whose own frame
            // may still be listed at this moment. A frame without a controller or a model does not
            // count.
            left = model.is() && Reference<css::uno::XInterface>(model, UNO_QUERY) != closing;
        }
        return RESULT_OK;
    });
    return left;
}

void Core::deliver()
{
    std::vector<std::function<void()>> now;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The queue is swapped out under the lock and run without it, because the calls may queue
        // more and later takes the same mutex. What they add lands in the emptied queue and asks
        // Qt for a deliver of its own.
        now.swap(queued);
    }
    for (auto& f : now)
        f();
}

void Core::runOnAppThread(const std::function<void()>& f)
{
    // On the application thread the call runs in place; queuing it and then waiting would stop the
    // very thread that has to run it.
    if (onAppThread() || !deliverer) {
        f();
        return;
    }
    // The lambda can use f and done by reference because this function does not return before
    // set_value. The application thread must be running its event loop and must not need a lock
    // the caller holds, the Core's mutex above all, or both threads wait for ever.
    std::promise<void> done;
    QMetaObject::invokeMethod(deliverer.data(), [&] {
        f();
        done.set_value();
    }, Qt::QueuedConnection);
    done.get_future().wait();
}

// Searches the list as it stands and does not ask the office for new documents. A caller that has
// just made one runs refreshBooks first; null means the document is not listed.
Ref<CalcBook> Core::bookOf(const Reference<css::sheet::XSpreadsheetDocument>& doc)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (const Ref<CalcBook>& b : books)
        if (b->Office() == doc)
            return b;
    return {};
}

// The office's open spreadsheet documents, in the order this connection first saw them.
std::vector<Ref<CalcBook>> Core::refreshBooks()
{
    std::vector<Reference<css::sheet::XSpreadsheetDocument>> open;
    const ResultCode rc = guarded([&] {
        Reference<css::container::XEnumeration> all = desktop->getComponents()->createEnumeration();
        while (all->hasMoreElements()) {
            // The desktop lists open documents of other kinds too, a text document for one; they
            // fail this query and are passed over.
            Reference<css::sheet::XSpreadsheetDocument> doc(all->nextElement(), UNO_QUERY);
            if (doc.is())
                open.push_back(doc);
        }
        return RESULT_OK;
    });
    std::vector<Ref<CalcBook>> added;
    std::vector<Ref<CalcBook>> now;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // When the office could not be asked, the list stays as it was, as an empty answer would
        // mark every book as gone.
        if (Failed(rc))
            return books;
        std::vector<Ref<CalcBook>> kept;
        // Known books keep their object and their order and new ones go behind them, so the index
        // of an open workbook changes only when one before it goes away.
        for (const Ref<CalcBook>& b : books) {
            if (std::find(open.begin(), open.end(), b->Office()) != open.end())
                kept.push_back(b);
            else
                b->Forget();
        }
        for (const auto& doc : open) {
            const bool known = std::any_of(kept.begin(), kept.end(), [&](const Ref<CalcBook>& b) { return b->Office() == doc; });
            if (known)
                continue;
            std::wstring title;
            // A title entered by CalcBooks::Open for this document is used once and then taken out
            // of the list.
            auto named = std::find_if(titles.begin(), titles.end(), [&](const auto& t) { return t.first == doc; });
            if (named != titles.end()) {
                title = named->second;
                titles.erase(named);
            } else {
                // The number rises for a document with a file as well, though its file name is
                // what Name shows: if a.ods was seen first, the next new document is Book2.
                title = L"Book" + std::to_wstring(++untitled);
            }
            Ref<CalcBook> book(new CalcBook(shared_from_this(), doc, title));
            kept.push_back(book);
            added.push_back(book);
        }
        books = kept;
        now = books;
    }
    // Done after the mutex is released, because Listen calls the office and may queue work through
    // later, which locks the same mutex.
    for (const Ref<CalcBook>& b : added)
        b->Listen();
    return now;
}

// --- The add-in's menus in the office's menu bars ---

// Our commands in the office: "vnd.drovane.menu:" and the control's place
// ("1.2": the first control's second), answered by our interceptor only.
const char MENU_SCHEME[] = "vnd.drovane.menu:";
// The name under which a frame's layout manager knows the main menu bar.
const char MENU_BAR[] = "private:resource/menubar/menubar";

// Answers our commands in one frame: the office asks it only for them (its
// patterns), so the frame's other commands never cross the bridge. The
// office calls dispatch and the status listeners one way, without waiting;
// the click runs on the application thread.
class FrameInterceptor final
    : public cppu::WeakImplHelper3<css::frame::XDispatchProviderInterceptor, css::frame::XInterceptorInfo,
                                   css::frame::XDispatch>
{
public:
    FrameInterceptor(std::weak_ptr<Core> core, const Reference<css::frame::XFrame>& frame, std::uint64_t window)
        : m_core(std::move(core)), m_frame(frame), m_window(window)
    {
    }

    Reference<css::frame::XDispatch> SAL_CALL queryDispatch(const css::util::URL& url, const OUString& target,
                                                            sal_Int32 flags) override
    {
        // Our own commands are answered by this object. Others go to the next provider in the
        // chain, and a missing one gives a null dispatch, which UNO takes as "not available".
        if (url.Complete.startsWith(MENU_SCHEME))
            return this;
        Reference<css::frame::XDispatchProvider> slave = getSlaveDispatchProvider();
        return slave.is() ? slave->queryDispatch(url, target, flags) : Reference<css::frame::XDispatch>();
    }
    css::uno::Sequence<Reference<css::frame::XDispatch>> SAL_CALL
    queryDispatches(const css::uno::Sequence<css::frame::DispatchDescriptor>& requests) override
    {
        // One answer for each request at the same position, null where nobody takes the command;
        // the caller matches them by index.
        css::uno::Sequence<Reference<css::frame::XDispatch>> answers(requests.getLength());
        for (sal_Int32 i = 0; i < requests.getLength(); ++i)
            answers.getArray()[i] = queryDispatch(requests[i].FeatureURL, requests[i].FrameName, requests[i].SearchFlags);
        return answers;
    }
    Reference<css::frame::XDispatchProvider> SAL_CALL getSlaveDispatchProvider() override { return read(m_slave); }
    void SAL_CALL setSlaveDispatchProvider(const Reference<css::frame::XDispatchProvider>& slave) override
    {
        write(m_slave, slave);
    }
    Reference<css::frame::XDispatchProvider> SAL_CALL getMasterDispatchProvider() override { return read(m_master); }
    void SAL_CALL setMasterDispatchProvider(const Reference<css::frame::XDispatchProvider>& master) override
    {
        write(m_master, master);
    }
    css::uno::Sequence<OUString> SAL_CALL getInterceptedURLs() override
    {
        const OUString pattern = OUString::createFromAscii(MENU_SCHEME) + "*";
        return css::uno::Sequence<OUString>(&pattern, 1);
    }

    void SAL_CALL dispatch(const css::util::URL& url, const css::uno::Sequence<css::beans::PropertyValue>&) override
    {
        // The bare Core pointer is enough because the queue belongs to that Core; a strong one
        // stored there would make the Core hold itself. The frame is held weakly and resolved when
        // the call runs, and choose accepts a null one.
        if (auto core = m_core.lock())
            core->later([c = core.get(), command = url.Complete, frame = m_frame, window = m_window] {
                c->choose(command, Reference<css::frame::XFrame>(frame.get(), UNO_QUERY), window);
            });
    }
    void SAL_CALL addStatusListener(const Reference<css::frame::XStatusListener>& listener,
                                    const css::util::URL& url) override
    {
        if (auto core = m_core.lock())
            core->later([c = core.get(), listener, command = url.Complete] {
                // A new listener gets the current state right after it is entered, so its menu
                // entry need not wait for the next mirrorMenus to be enabled.
                c->statusListeners.emplace_back(command, listener);
                c->sendStatus(command, listener);
            });
    }
    void SAL_CALL removeStatusListener(const Reference<css::frame::XStatusListener>& listener,
                                       const css::util::URL& url) override
    {
        if (auto core = m_core.lock())
            core->later([c = core.get(), listener, command = url.Complete] {
                // Matched by command and listener together, since one listener may watch several
                // commands.
                auto& all = c->statusListeners;
                all.erase(std::remove(all.begin(), all.end(), std::make_pair(command, listener)), all.end());
            });
    }

private:
    // Returns a copy made under the lock, so queryDispatch can call the next provider without
    // holding it.
    Reference<css::frame::XDispatchProvider> read(const Reference<css::frame::XDispatchProvider>& link)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return link;
    }
    void write(Reference<css::frame::XDispatchProvider>& link, const Reference<css::frame::XDispatchProvider>& to)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        link = to;
    }

    std::weak_ptr<Core> m_core;
    const css::uno::WeakReference<css::frame::XFrame> m_frame;   // the frame holds us
    const std::uint64_t m_window;
    std::mutex m_mutex;   // the office sets and reads the chain from its threads
    Reference<css::frame::XDispatchProvider> m_slave, m_master;
};

// Our caption's mnemonic as the office writes it: "Drovane(&M)" is "Drovane(~M)".
OUString officeLabel(const std::wstring& caption)
{
    std::wstring label;
    // The doubled sign is tested first, or its first half would be taken for a mnemonic. "R&&D
    // &Tools" becomes "R&D ~Tools", and a tilde in the caption is doubled so that the office shows
    // it as a character.
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == L'&' && i + 1 < caption.size() && caption[i + 1] == L'&')
            label += caption[++i];
        else if (caption[i] == L'&')
            label += L'~';
        else if (caption[i] == L'~')
            label += L"~~";
        else
            label += caption[i];
    }
    return toOffice(label);
}

// The visible controls under one bar or popup, with their commands.
void readControls(CommandBarControls* controls, const OUString& place, std::vector<Core::MenuEntry>* entries,
                  std::vector<Core::MenuCommand>* commands)
{
    // A null list counts as empty.
    const std::int32_t n = controls ? controls->Count().value : 0;
    // The position counts hidden controls too, so a command keeps the number its control has in
    // the bar: with the second control hidden, the third still ends in "3" and not in "2".
    for (std::int32_t i = 1; i <= n; ++i) {
        Ref<CommandBarControl> control = controls->Item(i).value;
        if (!control || !control->Visible().value)
            continue;
        Core::MenuEntry entry;
        entry.url = place + OUString::number(i);
        entry.label = officeLabel(control->Caption().value);
        if (auto popup = QueryAs<CommandBarPopup>(control.get(), InterfaceId::CommandBarPopup)) {
            // The popup's place goes before its children's with a dot, so the second child of the
            // third control ends in "3.2". The commands of all levels go into one flat list, which
            // choose and sendStatus search.
            readControls(popup->GetControls().value.get(), entry.url + ".", &entry.children, commands);
        } else if (auto button = QueryAs<CommandBarButton>(control.get(), InterfaceId::CommandBarButton)) {
            // Only buttons get a command. A control of another kind still shows its label, but
            // finds no command and is reported as disabled.
            commands->push_back({entry.url, button});
        }
        entries->push_back(std::move(entry));
    }
}

// The office's menu description of our entries, made by its own container's factory.
Reference<css::container::XIndexContainer> officeEntries(const Reference<css::lang::XSingleComponentFactory>& factory,
                                                         const Reference<css::uno::XComponentContext>& context,
                                                         const std::vector<Core::MenuEntry>& entries)
{
    // The container comes from the factory of the menu bar it is meant for, so the office can take
    // it as a submenu. This throws when that fails, so it has to be called within guarded, as
    // writeMenuBar does.
    Reference<css::container::XIndexContainer> container(factory->createInstanceWithContext(context), UNO_QUERY_THROW);
    for (const Core::MenuEntry& e : entries) {
        // A popup carries its children as a container built by the same function; an entry without
        // children gets an empty value there and so opens no submenu.
        const css::beans::PropertyValue item[] = {
            property("CommandURL", css::uno::Any(e.url)), property("Label", css::uno::Any(e.label)),
            property("Type", css::uno::Any(css::ui::ItemType::DEFAULT)),
            property("ItemDescriptorContainer",
                     e.children.empty() ? css::uno::Any() : css::uno::Any(officeEntries(factory, context, e.children)))};
        container->insertByIndex(container->getCount(),
                                 css::uno::Any(css::uno::Sequence<css::beans::PropertyValue>(item, 4)));
    }
    return container;
}

void Core::mirrorMenus()
{
    std::vector<MenuEntry> shape;
    std::vector<MenuCommand> commands;
    auto bars = menus->GetCommandBars();
    auto bar = bars && bars.value ? bars.value->GetActiveMenuBar() : Outcome<Ref<CommandBar>>{};
    if (bar && bar.value)
        readControls(bar.value->GetControls().value.get(), OUString::createFromAscii(MENU_SCHEME), &shape, &commands);
    // Replaced at each reading, even when the shape is unchanged, because the buttons behind equal
    // labels may be new objects.
    menuCommands = std::move(commands);
    // Writing a bar takes many calls over the bridge for each frame, so it is done only when a
    // label, a position or a submenu changed.
    if (!(shape == menuShape)) {
        menuShape = std::move(shape);
        for (const FrameMenus& shown : framesShowing)
            writeMenuBar(shown.frame);
    }
    // Goes over a copy because sendStatus erases a listener that fails from the same vector.
    for (const auto& [url, listener] : std::vector<std::pair<OUString, Reference<css::frame::XStatusListener>>>(statusListeners))
        sendStatus(url, listener);
}

// Our entries at the end of the frame's menu bar, as a temporary control is:
// only in this frame's bar, not in the office's stored menus.
void Core::writeMenuBar(const Reference<css::frame::XFrame>& frame)
{
    guarded([&] {
        Reference<css::beans::XPropertySet> frameProperties(frame, UNO_QUERY_THROW);
        Reference<css::frame::XLayoutManager> layout(frameProperties->getPropertyValue("LayoutManager"), UNO_QUERY);
        if (!layout.is())
            return RESULT_OK;
        // A hidden frame (all of a headless office's) has none until it is
        // shown; the layout manager makes it as it would then.
        if (!layout->getElement(MENU_BAR).is() && !menuShape.empty())
            layout->createElement(MENU_BAR);
        Reference<css::ui::XUIElement> element = layout->getElement(MENU_BAR);
        Reference<css::ui::XUIElementSettings> settings(element, UNO_QUERY);
        if (!settings.is())
            return RESULT_OK;
        // Set before the new settings are handed over, so that they are not stored with the
        // office's own configuration.
        Reference<css::beans::XPropertySet>(element, UNO_QUERY_THROW)->setPropertyValue("Persistent", css::uno::Any(false));
        // Asks for a copy that can be written to; the bar on the screen changes only with
        // setSettings below.
        Reference<css::container::XIndexContainer> bar(settings->getSettings(true), UNO_QUERY_THROW);
        // From the end to the front, since removing an entry moves those behind it. Our old
        // entries are known by their command's scheme, so the office's and other extensions'
        // entries stay.
        for (sal_Int32 i = bar->getCount() - 1; i >= 0; --i) {
            css::uno::Sequence<css::beans::PropertyValue> entry;
            bar->getByIndex(i) >>= entry;
            for (const css::beans::PropertyValue& p : entry) {
                OUString url;
                if (p.Name == "CommandURL" && (p.Value >>= url) && url.startsWith(MENU_SCHEME))
                    bar->removeByIndex(i);
            }
        }
        // The old entries are out by now, so the new ones do not pile up. With an empty menuShape
        // nothing is added, which is how removeMenus empties a bar.
        Reference<css::container::XIndexContainer> ours
            = officeEntries(Reference<css::lang::XSingleComponentFactory>(bar, UNO_QUERY_THROW), context, menuShape);
        for (sal_Int32 i = 0; i < ours->getCount(); ++i)
            bar->insertByIndex(bar->getCount(), ours->getByIndex(i));
        settings->setSettings(Reference<css::container::XIndexAccess>(bar, UNO_QUERY_THROW));
        return RESULT_OK;
    });
}

void Core::showMenusIn(const Ref<CalcBook>& book)
{
    if (book->Gone())
        return;
    Reference<css::frame::XFrame> frame;
    std::uint64_t window = 0;
    guarded([&] {
        Reference<css::frame::XModel> model(book->Office(), UNO_QUERY_THROW);
        Reference<css::frame::XController> controller = model->getCurrentController();
        // A document without a controller has no frame yet and gets no menus now; a later
        // OnViewCreated notice brings it here again.
        frame = controller.is() ? controller->getFrame() : nullptr;
        Reference<css::awt::XSystemDependentWindowPeer> peer(frame.is() ? frame->getContainerWindow() : nullptr,
                                                             UNO_QUERY);
        if (peer.is()) {
            // The window handle is given out only against an id of the asking process, and
            // rtl_getGlobalProcessId fills exactly 16 bytes, so the sequence has to be that long.
            // Where the office has no X11 window the extraction fails and window stays 0.
            css::uno::Sequence<sal_Int8> process(16);
            rtl_getGlobalProcessId(reinterpret_cast<sal_uInt8*>(process.getArray()));
            css::awt::SystemDependentXWindow x;
            if (peer->getWindowHandle(process, css::lang::SystemDependent::SYSTEM_XWINDOW) >>= x)
                window = static_cast<std::uint64_t>(x.WindowHandle);
        }
        return RESULT_OK;
    });
    if (!frame.is())
        return;
    mirrorMenus();   // the add-in may have built them since the last notice
    // A document loaded again into its frame: the frame's menu bar is new.
    if (std::any_of(framesShowing.begin(), framesShowing.end(), [&](const FrameMenus& f) { return f.frame == frame; })) {
        writeMenuBar(frame);
        return;
    }
    // The interceptor gets the Core weakly because the office's frame keeps the interceptor,
    // possibly longer than this connection lasts.
    Reference<css::frame::XDispatchProviderInterceptor> interceptor(
        new FrameInterceptor(weak_from_this(), frame, window));
    const ResultCode rc = guarded([&] {
        Reference<css::frame::XDispatchProviderInterception>(frame, UNO_QUERY_THROW)
            ->registerDispatchProviderInterceptor(interceptor);
        return RESULT_OK;
    });
    // Without the interceptor nobody would answer our commands, so the entries are not written
    // either.
    if (Failed(rc))
        return;
    // Entered only after the registration succeeded, so removeMenus releases only what was
    // registered.
    framesShowing.push_back({frame, interceptor});
    writeMenuBar(frame);
}

void Core::choose(const OUString& url, const Reference<css::frame::XFrame>& frame, std::uint64_t window)
{
    // A command that is no longer in the list, because the menu changed between the click and this
    // call, is ignored.
    for (const MenuCommand& c : menuCommands) {
        if (c.url != url)
            continue;
        // The size stays 0 by 0 when the frame is gone or the office does not answer; the click is
        // carried out all the same.
        OfficeWindow chosen{window, 0, 0};
        guarded([&] {
            Reference<css::awt::XWindow> container = frame.is() ? frame->getContainerWindow() : nullptr;
            if (container.is()) {
                const css::awt::Rectangle size = container->getPosSize();
                chosen.width = size.Width;
                chosen.height = size.Height;
            }
            return RESULT_OK;
        });
        {
            // Stored before the click, because its handler may open a dialog and ask ChosenWindow
            // where to put it.
            std::lock_guard<std::mutex> lock(mutex);
            chosenWindow = chosen;
        }
        Ref<CommandBarButton> button = c.button;   // the click may read the menus again
        // The loop must end with this click: it may have run mirrorMenus, which replaces
        // menuCommands and leaves the loop's position invalid.
        button->Click();
        return;
    }
}

void Core::sendStatus(const OUString& url, const Reference<css::frame::XStatusListener>& listener)
{
    css::frame::FeatureStateEvent state;
    state.FeatureURL.Complete = url;
    // Holds for a command that is not found below, so an entry whose button was removed is shown
    // disabled.
    state.IsEnabled = false;
    for (const MenuCommand& c : menuCommands) {
        if (c.url == url) {
            // As the button is now: a change's notice may still be on its way.
            const auto down = c.button->State();
            state.IsEnabled = c.button->Enabled().value;
            state.State <<= down && down.value != 0;   // a button pressed down shows checked
        }
    }
    const ResultCode rc = guarded([&] {
        listener->statusChanged(state);
        return RESULT_OK;
    });
    if (Failed(rc)) {   // its menu is gone
        auto& all = statusListeners;
        all.erase(std::remove(all.begin(), all.end(), std::make_pair(url, listener)), all.end());
    }
}

// The connection ends, the office stays: our entries and interceptors leave its frames.
void Core::removeMenus()
{
    // Emptied before the loop, so writeMenuBar takes our entries out and puts none in.
    menuShape.clear();
    menuCommands.clear();
    statusListeners.clear();
    for (const FrameMenus& shown : framesShowing) {
        writeMenuBar(shown.frame);
        // A guarded call for each frame, so one that is closed already does not keep the rest from
        // being released.
        guarded([&] {
            Reference<css::frame::XDispatchProviderInterception>(shown.frame, UNO_QUERY_THROW)
                ->releaseDispatchProviderInterceptor(shown.interceptor);
            return RESULT_OK;
        });
    }
    framesShowing.clear();
}

// While this connection makes or opens a document itself, the office's word
// of documents waits: its own is announced by the call, the rest after it.
class OwnLoad
{
public:
    explicit OwnLoad(Core& core) : m_core(core)
    {
        std::lock_guard<std::mutex> lock(m_core.mutex);
        ++m_core.ownLoads;
    }
    ~OwnLoad()
    {
        {
            std::lock_guard<std::mutex> lock(m_core.mutex);
            --m_core.ownLoads;
        }
        // Outside the inner block, because announce locks the same mutex. While another load is
        // still counted it returns at once, and the last one to finish announces what was held
        // back.
        m_core.announce();
    }
    OwnLoad(const OwnLoad&) = delete;
    OwnLoad& operator=(const OwnLoad&) = delete;

private:
    Core& m_core;
};

// A view of the Core's list without state of its own, so separate objects from GetWorkbooks show
// the same workbooks.
class CalcBooks final : public RefCounted<Workbooks>
{
public:
    explicit CalcBooks(CorePtr core) : m_core(std::move(core)) {}

    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::Workbooks});
    }
    ResultCode Invoke(DispatchId id, InvokeKind, const std::vector<Variant>&, Variant* result) override
    {
        return invokeName(static_cast<Named*>(nullptr), id, result);
    }

    Outcome<std::int32_t> Count() override
    {
        // Reads the office's documents again, while Item below uses the list as it stands. A loop
        // that asks for Count once and then for the items thus sees a list that changes less under
        // it.
        return ok(static_cast<std::int32_t>(m_core->refreshBooks().size()));
    }
    Outcome<Ref<Workbook>> Item(std::int32_t index) override
    {
        std::lock_guard<std::mutex> lock(m_core->mutex);
        if (index < 1 || index > static_cast<std::int32_t>(m_core->books.size()))
            return failed<Ref<Workbook>>(RESULT_BAD_INDEX);
        return ok(Ref<Workbook>(m_core->books[static_cast<std::size_t>(index - 1)]));
    }
    Outcome<Ref<Workbook>> ItemByName(const std::wstring& name) override
    {
        for (const Ref<CalcBook>& b : m_core->refreshBooks()) {
            auto n = b->Name();
            if (n && n.value == name)
                return ok(Ref<Workbook>(b));
        }
        return failed<Ref<Workbook>>(RESULT_BAD_INDEX);
    }
    Outcome<Ref<Workbook>> Add() override
    {
        // Made before the document, so the office's report of it is held back. At the return it is
        // destroyed after announced is set, and announce then passes over this workbook.
        OwnLoad own(*m_core);
        Reference<css::sheet::XSpreadsheetDocument> doc;
        const ResultCode rc = guarded([&] {
            doc = newDocument();
            return RESULT_OK;
        });
        if (Failed(rc))
            return failed<Ref<Workbook>>(rc);
        m_core->refreshBooks();
        // Null if the document is gone again by now, for instance closed by the user in the
        // office.
        Ref<CalcBook> book = m_core->bookOf(doc);
        if (!book)
            return failed<Ref<Workbook>>(RESULT_FAIL);
        // Marks the workbook as one that Shutdown closes; those the user opened stay open.
        book->ours = true;
        book->announced = true;
        m_core->post(EVENT_NEW_WORKBOOK, {Variant::FromObject(book.get())});
        return ok(Ref<Workbook>(book));
    }
    // The office's files through its filters; our own workbook files (".dvbook",
    // or a folder of TSV files) into a new document named as the file.
    Outcome<Ref<Workbook>> Open(const std::string& path, std::string* error) override
    {
        std::error_code ec;
        const bool folder = std::filesystem::is_directory(path, ec);
        if (!folder && !std::filesystem::is_regular_file(path, ec)) {
            if (error)
                *error = "no such file: " + path;
            return failed<Ref<Workbook>>(RESULT_IO_ERROR);
        }
        std::filesystem::path file(path);
        // "/data/book/" has an empty last part, so the parent "/data/book" is taken and the
        // workbook is named "book".
        if (file.filename().empty())
            file = file.parent_path();  // a folder given with its slash
        std::string ext = file.extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        const bool ours = folder || ext == ".dvbook";
        const std::wstring name = QString::fromStdString(file.filename().string()).toStdWString();
        // For our own files the name becomes the title of a document without a file, so it has to
        // be a usable workbook name. The office's formats are named by their file and skip this
        // test.
        if (ours && !IsValidBookName(name)) {
            if (error)
                *error = "not a usable workbook name: " + path;
            return failed<Ref<Workbook>>(RESULT_BAD_VALUE);
        }
        // A second workbook of the same name could not be reached through ItemByName, so the file
        // is refused, from whatever folder it comes.
        for (const Ref<CalcBook>& b : m_core->refreshBooks()) {
            auto n = b->Name();
            if (n && n.value == name)
                return failed<Ref<Workbook>>(RESULT_BAD_VALUE);
        }
        BookData data;
        if (ours) {
            std::string unread;
            // Read completely before the office is asked for a document, so an unreadable file
            // leaves no empty workbook behind.
            const ResultCode read = folder ? ReadTsvFolder(path, &data, &unread) : ReadBookFile(path, &data, &unread);
            if (Failed(read)) {
                if (error)
                    *error = unread;
                return failed<Ref<Workbook>>(read);
            }
        }
        // From here on a document may appear in the office; the checks above need no holding back
        // of its reports.
        OwnLoad own(*m_core);
        Reference<css::sheet::XSpreadsheetDocument> doc;
        std::string why;
        const ResultCode rc = guarded([&] {
            if (ours) {
                doc = newDocument();
                ResultCode filled = RESULT_FAIL;
                // Whether fill throws or returns a failure, the new document is closed again so
                // that no half-filled workbook stays open. The exception goes on to guarded, which
                // turns it into the code.
                try {
                    filled = fill(doc, data, &why);
                } catch (...) {
                    Reference<css::util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
                    throw;
                }
                if (Failed(filled)) {
                    Reference<css::util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
                    return filled;
                }
                std::lock_guard<std::mutex> lock(m_core->mutex);
                // Left for refreshBooks, which gives the document this title when it first sees
                // it, in this thread or in another.
                m_core->titles.emplace_back(doc, name);
                return RESULT_OK;
            }
            // No filter is named, so the office finds out the format of the file itself.
            const css::beans::PropertyValue hidden = property("Hidden", css::uno::Any(m_core->hiddenBooks));
            const css::uno::Sequence<css::beans::PropertyValue> args(&hidden, 1);
            doc.set(Reference<css::frame::XComponentLoader>(m_core->desktop, UNO_QUERY_THROW)
                        ->loadComponentFromURL(fileUrl(path), "_blank", 0, args),
                    UNO_QUERY);
            // The office also loads files that are no spreadsheet; the query then gives null,
            // which counts as a file that could not be opened.
            return doc.is() ? RESULT_OK : RESULT_IO_ERROR;
        });
        if (Failed(rc)) {
            if (error)
                *error = why.empty() ? "the spreadsheet did not open " + path : why;
            // A general failure of the office is told as a file error, while a more exact code,
            // such as RESULT_BAD_VALUE for a sheet name, is passed on. The text prefers the reason
            // fill gave.
            return failed<Ref<Workbook>>(rc == RESULT_FAIL ? RESULT_IO_ERROR : rc);
        }
        m_core->refreshBooks();
        Ref<CalcBook> book = m_core->bookOf(doc);
        if (!book)
            return failed<Ref<Workbook>>(RESULT_FAIL);
        if (ours) {
            // Another thread's look at the list may have named it first.
            {
                std::lock_guard<std::mutex> lock(m_core->mutex);
                auto& titles = m_core->titles;
                titles.erase(std::remove_if(titles.begin(), titles.end(), [&](const auto& t) { return t.first == doc; }),
                             titles.end());
            }
            book->Retitle(name);
        }
        book->ours = true;
        book->announced = true;
        m_core->post(EVENT_WORKBOOK_OPEN, {Variant::FromObject(book.get())});
        return ok(Ref<Workbook>(book));
    }

private:
    // A new document of one worksheet "Sheet1", whatever the profile's template holds. Throws.
    Reference<css::sheet::XSpreadsheetDocument> newDocument()
    {
        const css::beans::PropertyValue hidden = property("Hidden", css::uno::Any(m_core->hiddenBooks));
        const css::uno::Sequence<css::beans::PropertyValue> args(&hidden, 1);
        // The address names the office's factory for an empty spreadsheet, and "_blank" asks for a
        // new frame, so no open document is replaced.
        Reference<css::sheet::XSpreadsheetDocument> doc(
            Reference<css::frame::XComponentLoader>(m_core->desktop, UNO_QUERY_THROW)
                ->loadComponentFromURL("private:factory/scalc", "_blank", 0, args),
            UNO_QUERY_THROW);
        Reference<css::container::XIndexAccess> all(doc->getSheets(), UNO_QUERY_THROW);
        // Takes sheets from the end until one is left: of three, position 2 goes first and then
        // position 1. The count is asked for again each time because it shrinks.
        while (all->getCount() > 1)
            doc->getSheets()->removeByName(
                Reference<css::container::XNamed>(all->getByIndex(all->getCount() - 1), UNO_QUERY_THROW)->getName());
        Reference<css::container::XNamed>(all->getByIndex(0), UNO_QUERY_THROW)->setName("Sheet1");
        return doc;
    }

    // Our workbook's worksheets and cells into the new document, in blocks of
    // rows (one bridge call each). Chart sheets have no place in the office
    // and are left out; an error cell becomes the office's #N/A. Throws.
    static ResultCode fill(const Reference<css::sheet::XSpreadsheetDocument>& doc, const BookData& data,
                           std::string* why)
    {
        Reference<css::sheet::XSpreadsheets> sheets = doc->getSheets();
        Reference<css::container::XIndexAccess> all(sheets, UNO_QUERY_THROW);
        // The number of worksheets placed so far, and so the position of the next one. It falls
        // behind s when a chart sheet is skipped: worksheet, chart, worksheet go to positions 0
        // and 1.
        sal_Int16 made = 0;
        Reference<css::sheet::XSpreadsheet> active;
        for (std::size_t s = 0; s < data.sheets.size(); ++s) {
            const SheetData& source = data.sheets[s];
            if (source.type != static_cast<std::int32_t>(SheetType::Worksheet))
                continue;
            const OUString name = toOffice(source.name);
            // The first worksheet takes over the one sheet the new document has, as a document
            // cannot be without one; the others are inserted behind it.
            if (made == 0) {
                Reference<css::container::XNamed>(all->getByIndex(0), UNO_QUERY_THROW)->setName(name);
            } else {
                // Two names our format keeps apart can be one for the office, "Data" and "data"
                // for instance, as its look-up ignores case.
                if (sheets->hasByName(name)) {
                    *why = "a sheet name the office takes for another's: " + QString::fromStdWString(source.name).toStdString();
                    return RESULT_BAD_VALUE;
                }
                sheets->insertNewByName(name, made);
            }
            Reference<css::sheet::XSpreadsheet> sheet(all->getByIndex(made), UNO_QUERY_THROW);
            // Read back because the office may keep another name than the one it was given; the
            // file is then refused rather than opened with a sheet renamed.
            if (Reference<css::container::XNamed>(sheet, UNO_QUERY_THROW)->getName() != name) {
                *why = "a sheet name the office does not take: " + QString::fromStdWString(source.name).toStdString();
                return RESULT_BAD_VALUE;
            }
            ++made;
            // activeSheet counts in the file's list, chart sheets included, so it is compared with
            // s and not with made. If it points at a chart sheet, active stays null and the view
            // is left as it is.
            if (s == data.activeSheet)
                active = sheet;
            putCells(sheet, source.cells);
        }
        Reference<css::frame::XModel> model(doc, UNO_QUERY);
        Reference<css::sheet::XSpreadsheetView> view(model.is() ? model->getCurrentController() : nullptr, UNO_QUERY);
        if (active.is() && view.is())
            view->setActiveSheet(active);
        return RESULT_OK;
    }

    static void putCells(const Reference<css::sheet::XSpreadsheet>& sheet, const CellStore& cells)
    {
        constexpr std::int64_t BLOCK_CELLS = 65536;
        const CellStore::RowList& rows = cells.Rows();
        // Error cells are noted here and set one by one at the end; in their block they stand as
        // empty texts, and a block written later would overwrite a formula set too early.
        std::vector<std::pair<std::int32_t, std::int32_t>> errors;
        // One block for each turn: rows i to j - 1 are taken together and written in one call. It
        // relies on the rows being in ascending order with at least one entry each, and on the
        // entries being ordered by column.
        for (std::size_t i = 0; i < rows.size();) {
            const std::int32_t first = rows[i].first;
            std::int32_t left = rows[i].second.front().column, right = rows[i].second.back().column;
            std::size_t j = i + 1;
            for (; j < rows.size(); ++j) {
                const std::int32_t l = std::min(left, rows[j].second.front().column);
                const std::int32_t r = std::max(right, rows[j].second.back().column);
                // The limit is on the whole rectangle with its gaps, not on the filled cells. With
                // columns 1 to 10 and first row 1, a next filled row 9000 would make 9000 x 10 =
                // 90,000 cells, so it starts a block of its own. The first row is taken without
                // this test, so each turn moves on by at least one.
                if (static_cast<std::int64_t>(rows[j].first - first + 1) * (r - l + 1) > BLOCK_CELLS)
                    break;
                left = l;
                right = r;
            }
            const std::int32_t last = rows[j - 1].first;
            css::uno::Sequence<css::uno::Sequence<css::uno::Any>> block(last - first + 1);
            // An empty text is an empty cell; a void one would abort the office.
            const std::vector<css::uno::Any> empties(static_cast<std::size_t>(right - left + 1),
                                                     css::uno::Any(OUString()));
            const css::uno::Sequence<css::uno::Any> blank(empties.data(), static_cast<sal_Int32>(empties.size()));
            // The lines share one blank sequence at first. Writing to a cell below gives its line
            // a copy of its own, so untouched lines, the gaps between filled rows, cost little.
            for (auto& line : block)
                line = blank;
            for (std::size_t k = i; k < j; ++k)
                for (const CellStore::Entry& e : rows[k].second) {
                    // Positions count from the block's corner: with first 10 and left 3, the cell
                    // at row 12, column 5 is block[2][2].
                    css::uno::Any& at = block[rows[k].first - first][e.column - left];
                    switch (e.value.kind) {
                    case VariantKind::Text: at <<= toOffice(e.value.text); break;
                    case VariantKind::Error: errors.emplace_back(rows[k].first, e.column); break;
                    default: at <<= e.value.number; break;  // a number; a bool as 1 or 0
                    }
                }
            // The range must have exactly the rows and columns of the block, or the office refuses
            // the data; both come from the same four bounds.
            Reference<css::sheet::XCellRangeData>(sheet->getCellRangeByPosition(left - 1, first - 1, right - 1, last - 1),
                                                  UNO_QUERY_THROW)
                ->setDataArray(block);
            i = j;
        }
        for (const auto& [row, column] : errors)
            sheet->getCellByPosition(column - 1, row - 1)->setFormula("=NA()");
    }

    CorePtr m_core;
};

// The object a client gets from ConnectApplication. Its state is the shared Core, and the
// functions at the end of the file recognise their application by this type.
class CalcApp final : public RefCounted<Application>
{
public:
    explicit CalcApp(CorePtr core) : m_core(std::move(core)) {}

    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        // Event sinks are registered at the Core's connection point, the one that post and
        // CloseCancelled read.
        if (id == InterfaceId::ConnectionPointContainer && out)
            return AnswerPointContainer(m_core->appEvents, out);
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::Application});
    }
    ResultCode Invoke(DispatchId id, InvokeKind, const std::vector<Variant>&, Variant* result) override
    {
        return invokeName(static_cast<Named*>(nullptr), id, result);
    }

    Outcome<Ref<Workbooks>> GetWorkbooks() override { return ok(Ref<Workbooks>(new CalcBooks(m_core))); }
    Outcome<Ref<Workbook>> GetActiveWorkbook() override
    {
        Ref<CalcBook> active;
        const ResultCode rc = guarded([&] {
            Reference<css::sheet::XSpreadsheetDocument> doc(m_core->desktop->getCurrentComponent(), UNO_QUERY);
            m_core->refreshBooks();
            if (doc.is())
                active = m_core->bookOf(doc);
            // The window in front may show a document of another kind, or there may be none. The
            // workbook listed last is taken then, and with no workbook open the answer is a
            // success holding null.
            if (!active) {
                std::lock_guard<std::mutex> lock(m_core->mutex);
                if (!m_core->books.empty())
                    active = m_core->books.back();
            }
            return RESULT_OK;
        });
        return Outcome<Ref<Workbook>>{rc, Ref<Workbook>(active)};
    }
    Outcome<Ref<Sheet>> GetActiveSheet() override
    {
        auto book = GetActiveWorkbook();
        if (!book || !book.value)
            return Outcome<Ref<Sheet>>{book.code, {}};
        return book.value->GetActiveSheet();
    }
    Outcome<Ref<CommandBars>> GetCommandBars() override { return m_core->menus->GetCommandBars(); }
    ResultCode Calculate() override
    {
        for (const Ref<CalcBook>& b : m_core->refreshBooks()) {
            auto sheets = b->GetWorksheets();
            auto count = sheets ? sheets.value->Count() : Outcome<std::int32_t>{};
            // Goes through the sheets one by one because CalcSheet::Calculate raises the event for
            // its own sheet only. The count is tested in the condition, so a workbook that went
            // away meanwhile is passed over.
            for (std::int32_t i = 1; count && i <= count.value; ++i) {
                auto sheet = sheets.value->Item(i);
                auto ws = sheet ? QueryAs<Worksheet>(sheet.value.get(), InterfaceId::Worksheet) : Ref<Worksheet>();
                if (ws && Failed(ws->Calculate()))
                    return RESULT_FAIL;
            }
        }
        return RESULT_OK;
    }

    bool IsApplicationThread() const override { return m_core->onAppThread(); }
    void DeliverEvents() override
    {
        // Runs the queue at once for a caller that does not wait for the Qt loop. It has to be
        // called on the application thread, because the sinks and the menu data are used there.
        m_core->deliver();
        m_core->menus->DeliverEvents();
    }
    // The office stays, and so do the workbooks the user had open; those this
    // connection made or opened close, without events, as ours do, and so do
    // those whose close our listener took over and had not yet done.
    void Shutdown() override
    {
        // The listeners go first, so the office does not report the closings that follow. The
        // office calls come in separate guarded blocks, so if the bridge is already dead each
        // fails alone and the rest of the shutdown still runs.
        guarded([&] {
            if (m_core->documentEvents.is())
                Reference<css::document::XDocumentEventBroadcaster>(
                    css::frame::theGlobalEventBroadcaster::get(m_core->context), UNO_QUERY_THROW)
                    ->removeDocumentEventListener(m_core->documentEvents);
            return RESULT_OK;
        });
        m_core->documentEvents.clear();
        guarded([&] {
            if (m_core->terminateListener.is() && m_core->desktop.is())
                m_core->desktop->removeTerminateListener(m_core->terminateListener);
            // The same listener watches the bridge. Left there, it would take our own dispose at
            // the end for a lost connection.
            Reference<css::lang::XComponent> bridge(m_core->bridge, UNO_QUERY);
            if (bridge.is() && m_core->terminateListener.is())
                bridge->removeEventListener(
                    Reference<css::lang::XEventListener>(m_core->terminateListener, UNO_QUERY));
            return RESULT_OK;
        });
        m_core->terminateListener.clear();
        m_core->officeEnded = nullptr;
        // The notice holds a bare pointer to the Core, so it is taken back before the Core can go.
        SetChangeNotice(m_core->menus.get(), {});
        // Needs the desktop's frames over a working bridge, so it stands before the dispose.
        m_core->removeMenus();
        std::vector<Ref<CalcBook>> books;
        {
            // The flag, the queue and the list change under one lock, so no thread can queue a
            // call in between. With the list empty, our close listener finds no book and does not
            // veto the closings below.
            std::lock_guard<std::mutex> lock(m_core->mutex);
            m_core->shutDown = true;
            m_core->queued.clear();
            m_core->opened.clear();
            books.swap(m_core->books);
        }
        for (const Ref<CalcBook>& b : books) {
            // A book in closeTaken had its Close waiting in the queue that was just emptied, so it
            // is closed here instead.
            const bool ours = b->ours || b->closeTaken;
            b->Forget();
            b->Unlisten();
            if (ours)
                guarded([&] {
                    Reference<css::util::XCloseable>(b->Office(), UNO_QUERY_THROW)->close(true);
                    return RESULT_OK;
                });
        }
        m_core->appEvents->UnadviseAll();
        m_core->menus->Shutdown();
        // Deleting the object drops the Qt calls still addressed to it and sets the QPointer to
        // null, so runOnAppThread no longer waits for a delivery that cannot come.
        delete m_core->deliverer.data();
        // Objects the add-in still holds fail from here on (the bridge is disposed).
        m_core->desktop.clear();
        m_core->context.clear();
        // The last step, because the closings and removals above all go over this bridge.
        // Disposing it ends its threads.
        guarded([&] {
            Reference<css::lang::XComponent> bridge(m_core->bridge, UNO_QUERY);
            if (bridge.is())
                bridge->dispose();
            return RESULT_OK;
        });
    }

    const CorePtr& core() const { return m_core; }

private:
    CorePtr m_core;
};

} // namespace

bool OfficeHasWindows()
{
    // With the error code, a directory that cannot be read gives an empty walk instead of an
    // exception, and the answer is then false. Searching with rfind at position 0 tests whether
    // the name begins with the prefix.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(DV_OFFICE_PROGRAM_DIR, error))
        if (entry.path().filename().string().rfind("libvclplug_", 0) == 0)
            return true;
    return false;
}

bool IsValidPipeName(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    // A comma or a semicolon would start a further parameter or part in the connection text. The
    // bytes are taken as unsigned because isalnum must not get a negative number.
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '.' || c == '-';
    });
}

Ref<Application> ConnectApplication(const std::string& pipeName, int timeoutMs, BookWindows windows,
                                    std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return Ref<Application>();
    };
    if (!IsValidPipeName(pipeName))
        return fail("not a pipe name: \"" + pipeName + "\"");
    // A client outside the office finds its types through this; without it
    // the bootstrap aborts.
    setenv("URE_BOOTSTRAP", "vnd.sun.star.pathname:" DV_OFFICE_PROGRAM_DIR "/fundamentalrc", 0);
    auto core = std::make_shared<Core>();
    // The calling thread becomes the application thread. Events reach the sinks only while it runs
    // a Qt event loop or calls DeliverEvents.
    core->appThread = std::this_thread::get_id();
    core->hiddenBooks = windows == BookWindows::Hidden;
    const OUString where = "pipe,name=" + OUString::createFromAscii(pipeName.c_str());
    std::string last;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    try {
        Reference<css::uno::XComponentContext> local = cppu::defaultBootstrap_InitialComponentContext();
        Reference<css::connection::XConnector> connector = css::connection::Connector::create(local);
        Reference<css::bridge::XBridgeFactory2> bridges = css::bridge::BridgeFactory::create(local);
        // Tries at least once, even with a time-out of 0, then every 50 ms until the time is up. A
        // failed attempt is expected while the office is still starting, so its message is only
        // kept for the final error.
        for (;;) {
            try {
                core->bridge = bridges->createBridge("", "urp", connector->connect(where), nullptr);
                core->context.set(core->bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
                break;
            } catch (const css::uno::Exception& e) {
                last = e.Message.toUtf8().getStr();
            }
            if (std::chrono::steady_clock::now() >= until)
                return fail("no spreadsheet on pipe " + pipeName + ": " + last);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Outside the inner try: once the bridge stands, a failure here, like one of the local
        // bootstrap above, is not tried again and ends the connection attempt.
        core->desktop = css::frame::Desktop::create(core->context);
    } catch (const css::uno::Exception& e) {
        return fail(std::string("the spreadsheet's bridge failed: ") + e.Message.toUtf8().getStr());
    }
    // Made on this thread, which is what ties its queued calls to it.
    core->deliverer = new Deliverer;
    // Comes before refreshBooks, because listening to a workbook shows the menus in its frame and
    // reads them from this object.
    core->menus = CreateApplication();
    // The add-in's menus follow our command bars into the office's frames.
    SetChangeNotice(core->menus.get(), [c = core.get()] { c->mirrorMenus(); });
    // Workbooks open already enter the list here, before the document listener is registered, so
    // they are known without a WorkbookOpen event.
    core->refreshBooks();
    // The workbooks the user makes or opens in the office from now on.
    guarded([&] {
        Reference<css::document::XDocumentEventListener> listener(new DocumentEvents(core));
        Reference<css::document::XDocumentEventBroadcaster>(
            css::frame::theGlobalEventBroadcaster::get(core->context), UNO_QUERY_THROW)
            ->addDocumentEventListener(listener);
        core->documentEvents = listener;
        return RESULT_OK;
    });
    // The office's end: its Exit, or the bridge's.
    guarded([&] {
        Reference<css::frame::XTerminateListener> watch(new TerminateWatch(core));
        core->desktop->addTerminateListener(watch);
        // Also on the bridge, since an office that is killed sends no notice of its termination.
        Reference<css::lang::XComponent>(core->bridge, UNO_QUERY_THROW)
            ->addEventListener(Reference<css::lang::XEventListener>(watch, UNO_QUERY));
        core->terminateListener = watch;
        return RESULT_OK;
    });

    return Ref<Application>(new CalcApp(core));
}

void SetOfficeEndNotice(sheetapp::Application* app, std::function<void(const std::string&)> ended)
{
    // The cast gives null for an application of another kind, and for a null pointer, and the call
    // then does nothing.
    if (auto* calc = dynamic_cast<CalcApp*>(app))
        calc->core()->officeEnded = std::move(ended);
}

bool TerminateOffice(sheetapp::Application* app)
{
    auto* calc = dynamic_cast<CalcApp*>(app);
    if (!calc || !calc->core()->desktop.is())
        return false;
    bool ended = false;
    guarded([&] {
        // The office asks its terminate listeners first and answers false when one refuses. If the
        // call itself fails, ended keeps its false.
        ended = calc->core()->desktop->terminate();
        return RESULT_OK;
    });
    return ended;
}

OfficeWindow ChosenWindow(sheetapp::Application* app)
{
    auto* calc = dynamic_cast<CalcApp*>(app);
    if (!calc)
        return {};
    // choose writes the window on the application thread while this may be called from another, so
    // the three fields are copied together under the lock.
    std::lock_guard<std::mutex> lock(calc->core()->mutex);
    return calc->core()->chosenWindow;
}

} // namespace calcapp
