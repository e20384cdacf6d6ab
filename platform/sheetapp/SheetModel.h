#pragma once
// The spreadsheet application's object model: application, workbooks,
// workbook, sheets, worksheet, chart sheet, range, command bars and their
// controls. Each object answers its typed calls here and the same members by
// dispatch id (SheetMembers.h).
// Threads: any thread may call any object. Each application has one lock, the
// innermost: no call out (sinks, files of other objects) runs under it. Events
// reach their sinks on the application thread (the thread that created the
// application) after the change, whoever made it; the one event before a change
// (a workbook's close, with its cancel flag) makes a caller on another thread
// wait until the application thread has asked the sinks.

#include "SheetBookFile.h"
#include "SheetComponent.h"
#include "SheetLimits.h"
#include "SheetVariant.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sheetapp {

// A typed call's result: the code and, when it succeeded, the value.
template <class T>
struct Outcome {
    ResultCode code = RESULT_FAIL;
    T value{};
    explicit operator bool() const { return Succeeded(code); }
};

enum class SheetType : std::int32_t { Worksheet = 1, Chart = 2 };
enum class FileFormat : std::int32_t { Book = 1, TsvFolder = 2 };
enum class ControlType : std::int32_t { Button = 1, Popup = 2 };
constexpr std::int32_t BUTTON_UP = 0;
constexpr std::int32_t BUTTON_DOWN = -1;

class Application;
class CommandBar;
class CommandBarControls;
class Range;
class Sheets;
class Workbook;
class Workbooks;
class Worksheet;

// A worksheet or a chart sheet; only a worksheet answers InterfaceId::Worksheet.
class Sheet : public Dispatch
{
public:
    virtual SheetType Type() const = 0;
    virtual Outcome<std::wstring> Name() = 0;
    // Fails with RESULT_BAD_VALUE for a name taken in its workbook or not allowed.
    virtual ResultCode SetName(const std::wstring& name) = 0;
    // 1-based position among all sheets of its workbook.
    virtual Outcome<std::int32_t> Index() = 0;
    virtual Outcome<Ref<Workbook>> GetParent() = 0;
    // Makes it the active sheet of its workbook, and the workbook the active one
    // (deactivate and activate events when the active sheet changes).
    virtual ResultCode Activate() = 0;
    virtual ResultCode Select() = 0;
    // The last sheet of a workbook cannot go (RESULT_FAIL).
    virtual ResultCode Delete() = 0;
};

class Worksheet : public Sheet
{
public:
    // The smallest rectangle holding every non-empty cell; A1 alone when none is.
    virtual Outcome<Ref<Range>> GetUsedRange() = 0;
    // Every cell of the sheet.
    virtual Outcome<Ref<Range>> GetCells() = 0;
    // REQUIRES: 1-based top-left cell and a size inside the sheet, else RESULT_BAD_INDEX.
    virtual Outcome<Ref<Range>> GetRange(std::int32_t row, std::int32_t column, std::int32_t rows,
                                         std::int32_t columns) = 0;
    // Fires the calculate event of this sheet.
    virtual ResultCode Calculate() = 0;
    // A number that changes at every write to a cell of the sheet, whoever
    // makes it, and that no other sheet ever had: equal twice, nothing was
    // written in between. The default has none (RESULT_NOT_IMPLEMENTED).
    virtual Outcome<std::uint64_t> CellsRevision();
    // The areas (1-based, of the sheet) written after `revision`, a revision
    // this sheet had, oldest first; an area may be written more than once.
    // RESULT_BAD_VALUE when the sheet no longer knows them (too many writes
    // since, or not a revision of this sheet). The default has none
    // (RESULT_NOT_IMPLEMENTED).
    struct WrittenArea
    {
        std::int32_t row, column, rows, columns;
    };
    virtual ResultCode WrittenSince(std::uint64_t revision, std::vector<WrittenArea>* areas);
};

class ChartSheet : public Sheet
{
};

// A rectangle of one worksheet. Rows() and Columns() are the same rectangle
// counted by rows or by columns; Count() counts cells, rows or columns.
class Range : public Dispatch
{
public:
    virtual Outcome<std::int32_t> Row() = 0;      // 1-based, of the sheet
    virtual Outcome<std::int32_t> Column() = 0;
    virtual Outcome<std::int32_t> RowCount() = 0;
    virtual Outcome<std::int32_t> ColumnCount() = 0;
    virtual Outcome<std::int32_t> Count() = 0;
    virtual Outcome<Ref<Range>> GetRows() = 0;
    virtual Outcome<Ref<Range>> GetColumns() = 0;
    // The one-cell range at (row, column), 1-based, relative to this range and
    // anywhere on the sheet (not only inside it), as an object variant.
    virtual Outcome<Variant> Item(std::int32_t row, std::int32_t column) = 0;
    // Sets that cell's value: text, number, bool or empty (clears it).
    virtual ResultCode SetItem(std::int32_t row, std::int32_t column, const Variant& value) = 0;
    // The value of the top-left cell (the default member).
    virtual Outcome<Variant> Value() = 0;
    // Sets every cell of the range to value (one change event).
    virtual ResultCode SetValue(const Variant& value) = 0;
    virtual ResultCode ClearContents() = 0;
    virtual Outcome<Ref<Worksheet>> GetWorksheet() = 0;

    // (row, column) 1-based in the range, and the cell's value; false stops.
    using CellVisitor = std::function<bool(std::int32_t row, std::int32_t column, const CellValue& value)>;
    // Every non-empty cell of the range, row by row, read at once: what a
    // whole sheet's answer needs without an object per cell. Our application
    // calls visit under its lock, so visit must not call the application.
    // The default asks each cell (Item, then its value) and refuses a range
    // of more than BOOK_MAX_CELLS cells with RESULT_BAD_VALUE.
    virtual ResultCode VisitValues(const CellVisitor& visit);
};

class Sheets : public Dispatch
{
public:
    virtual Outcome<std::int32_t> Count() = 0;
    // 1-based; RESULT_BAD_INDEX outside.
    virtual Outcome<Ref<Sheet>> Item(std::int32_t index) = 0;
    // Exact name; RESULT_BAD_INDEX when none has it.
    virtual Outcome<Ref<Sheet>> ItemByName(const std::wstring& name) = 0;
    // A new sheet with a free default name, before the active sheet (after the
    // last one when after is true); it becomes the active sheet. A worksheet
    // collection adds worksheets only.
    virtual Outcome<Ref<Sheet>> Add(SheetType type = SheetType::Worksheet, bool after = false) = 0;
};

class Workbook : public Dispatch
{
public:
    // The file name with its extension ("Book1" while never saved).
    virtual Outcome<std::wstring> Name() = 0;
    // The path it was opened from or saved as (UTF-8), empty while never saved.
    virtual Outcome<std::string> FullName() = 0;
    virtual Outcome<Ref<Sheets>> GetWorksheets() = 0;
    virtual Outcome<Ref<Sheets>> GetSheets() = 0;
    virtual Outcome<Ref<Sheet>> GetActiveSheet() = 0;
    virtual ResultCode Activate() = 0;
    // Writes the workbook to path and renames it after the file; a failure
    // (RESULT_IO_ERROR, RESULT_BAD_VALUE for a name another open workbook has)
    // leaves it open and unchanged.
    virtual ResultCode SaveAs(const std::string& path, FileFormat format = FileFormat::Book) = 0;
    // Writes to FullName; RESULT_FAIL while never saved.
    virtual ResultCode Save() = 0;
    // Writes the workbook to path as SaveAs does (the format by the path's
    // extension over Calc), keeping its own name and file: a copy.
    // RESULT_NOT_IMPLEMENTED by default.
    virtual ResultCode SaveCopyAs(const std::string& path);
    // Whether its user changed it by hand (the host's grid, the office's own
    // editing) since it was opened or last saved (a copy does not count);
    // what writers through these interfaces do (a feed, an add-in) is not
    // the user's. False by default.
    virtual Outcome<bool> UserChanged();
    // The host's editor says the user changed it, or the user chose to drop
    // those changes. Nothing by default.
    virtual ResultCode SetUserChanged(bool changed);
    // Asks the before-close sinks first; RESULT_CANCELLED when one cancelled, the
    // workbook staying open. Unsaved changes are dropped. Later calls on its
    // objects fail with RESULT_OBJECT_GONE.
    virtual ResultCode Close() = 0;
};

class Workbooks : public Dispatch
{
public:
    virtual Outcome<std::int32_t> Count() = 0;
    virtual Outcome<Ref<Workbook>> Item(std::int32_t index) = 0;
    virtual Outcome<Ref<Workbook>> ItemByName(const std::wstring& name) = 0;
    // A new workbook "BookN" with one worksheet "Sheet1"; it becomes active.
    virtual Outcome<Ref<Workbook>> Add() = 0;
    // Opens a ".dvbook" file or a folder of TSV files; a workbook of that name
    // already open gives RESULT_BAD_VALUE, a damaged file RESULT_IO_ERROR with
    // the reason in *error.
    virtual Outcome<Ref<Workbook>> Open(const std::string& path, std::string* error = nullptr) = 0;
};

class CommandBarControl : public Dispatch
{
public:
    virtual ControlType Type() const = 0;
    virtual Outcome<std::wstring> Caption() = 0;
    virtual ResultCode SetCaption(const std::wstring& text) = 0;
    virtual Outcome<std::wstring> Tag() = 0;
    virtual ResultCode SetTag(const std::wstring& text) = 0;
    virtual Outcome<std::wstring> TooltipText() = 0;
    virtual ResultCode SetTooltipText(const std::wstring& text) = 0;
    virtual Outcome<bool> Visible() = 0;
    virtual ResultCode SetVisible(bool visible) = 0;
    virtual Outcome<bool> Enabled() = 0;
    virtual ResultCode SetEnabled(bool enabled) = 0;
    virtual bool Temporary() const = 0;
};

class CommandBarPopup : public CommandBarControl
{
public:
    virtual Outcome<Ref<CommandBarControls>> GetControls() = 0;
};

// Sources the click event (connection point of InterfaceId::CommandBarButtonEvents,
// found through InterfaceId::ConnectionPointContainer).
class CommandBarButton : public CommandBarControl
{
public:
    virtual Outcome<std::int32_t> State() = 0;
    virtual ResultCode SetState(std::int32_t state) = 0;
    // As the user's click: the sinks are called on the application thread (a
    // caller elsewhere waits for them). Fails when the button is hidden or disabled.
    virtual ResultCode Click() = 0;
};

class CommandBarControls : public Dispatch
{
public:
    virtual Outcome<std::int32_t> Count() = 0;
    virtual Outcome<Ref<CommandBarControl>> Item(std::int32_t index) = 0;
    virtual Outcome<Ref<CommandBarControl>> Add(ControlType type, bool temporary) = 0;
};

class CommandBar : public Dispatch
{
public:
    virtual Outcome<std::wstring> Name() = 0;
    virtual Outcome<Ref<CommandBarControls>> GetControls() = 0;
};

class CommandBars : public Dispatch
{
public:
    virtual Outcome<std::int32_t> Count() = 0;
    virtual Outcome<Ref<CommandBar>> Item(std::int32_t index) = 0;
    virtual Outcome<Ref<CommandBar>> GetActiveMenuBar() = 0;
};

// Sources the application events (connection point of
// InterfaceId::ApplicationEvents, found through
// InterfaceId::ConnectionPointContainer); the sinks get SheetEvents' ids.
class Application : public Dispatch
{
public:
    virtual Outcome<Ref<Workbooks>> GetWorkbooks() = 0;
    // Null value (and RESULT_OK) when no workbook is open.
    virtual Outcome<Ref<Workbook>> GetActiveWorkbook() = 0;
    virtual Outcome<Ref<Sheet>> GetActiveSheet() = 0;
    virtual Outcome<Ref<CommandBars>> GetCommandBars() = 0;
    // Recalculates every worksheet of every open workbook: a calculate event each.
    virtual ResultCode Calculate() = 0;

    // True on the thread that created the application.
    virtual bool IsApplicationThread() const = 0;
    // Application thread only: hands the queued events to the sinks. Done by
    // the Qt event loop of that thread by itself; a thread without one calls it.
    virtual void DeliverEvents() = 0;
    // Temporary controls go, sinks are unadvised, workbooks close without events.
    // Application thread only.
    virtual void Shutdown() = 0;
};

// Creates an application whose application thread is the calling thread.
Ref<Application> CreateApplication();

// For our own application's window, not part of the object model: notice runs
// on the application thread after the workbooks, their sheets, their names or
// the command bars' controls changed (cell values come by the change events);
// the changes until it runs make one call. Set it on the application thread;
// an empty one stops the notices. An application not made here is left as it is.
void SetChangeNotice(Application* app, std::function<void()> notice);

} // namespace sheetapp
