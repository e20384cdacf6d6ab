/*
 * Turns the application's sheet and workbook events into notices for the master loop. A sheet's
 * closing is inferred from two events: deactivation records the names of the sheet being left, and
 * the next activation looks whether that sheet is still among the open workbooks. Calculations and
 * changes share one path that drops repeats within a burst. These notices are posted, while a
 * workbook's closing is sent.
 */
#include "ExcelAppEventHandler.h"

#include "ClientDBRequest.h"
#include "DVSheet_MMLoop.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "QueuedCall.h"
#include "SheetMembers.h"
#include "SheetModel.h"

#include <QObject>

using namespace sheetapp;

namespace {

// The payload of a notice; every field set.
ClientDBRequest* takeRequest(const std::wstring& workbook, const std::wstring& sheet)
{
    ClientDBRequest* request = PayloadPool<ClientDBRequest>().Acquire();
    request->database = workbook;
    request->sheet = sheet;
    request->server.clear();
    return request;
}

} // namespace

ExcelAppEventHandler::ExcelAppEventHandler()
    : DVSheetSink(InterfaceId::ApplicationEvents, {
                                                      {EVENT_SHEET_CALCULATE, 1, false},
                                                      {EVENT_SHEET_ACTIVATE, 1, false},
                                                      {EVENT_SHEET_DEACTIVATE, 1, false},
                                                      {EVENT_SHEET_CHANGE, 2, false},
                                                      {EVENT_WORKBOOK_BEFORE_CLOSE, 1, true},
                                                  })
{
}

// The burst's context goes first: its queued clearing must not outlive the set.
ExcelAppEventHandler::~ExcelAppEventHandler() { m_burstContext.reset(); }

// Null is allowed: the handlers that notify the loop test the pointer first and then do nothing.
void ExcelAppEventHandler::SetMMLoop(DVSheet_MMLoop* loop)
{
    m_master = loop;
}

void ExcelAppEventHandler::OnEvent(DispatchId id, const std::vector<Dispatch*>& objects, const bool* cancel)
{
    // Invoke has already matched the argument count to the map, so objects[1] exists for
    // EVENT_SHEET_CHANGE, whose row says 2. Change a row in the constructor and its case here
    // together.
    switch (id) {
    case EVENT_SHEET_CALCULATE:
        OnSheetCalculate(objects[0]);
        break;
    case EVENT_SHEET_ACTIVATE:
        OnSheetActivate(objects[0]);
        break;
    case EVENT_SHEET_DEACTIVATE:
        OnSheetDeactivate(objects[0]);
        break;
    case EVENT_SHEET_CHANGE:
        OnSheetChange(objects[0], objects[1]);
        break;
    case EVENT_WORKBOOK_BEFORE_CLOSE:
        OnWorkbookBeforeClose(objects[0], cancel);
        break;
    default:
        break;
    }
}

// Keeps names and not the object, because by the time OnSheetActivate asks, the sheet may be gone
// and could no longer tell its name.
void ExcelAppEventHandler::OnSheetDeactivate(Dispatch* sheet)
{
    auto worksheet = QueryAs<Worksheet>(sheet, InterfaceId::Worksheet);
    if (!worksheet)
        return;
    const auto name = worksheet->Name();
    if (!name)
        return;
    m_sheet = name.value;
    const auto parent = worksheet->GetParent();
    if (!parent || !parent.value)
        return;
    auto workbook = QueryAs<Workbook>(parent.value.get(), InterfaceId::Workbook);
    if (!workbook)
        return;
    const auto bookName = workbook->Name();
    if (bookName)
        m_workbook = bookName.value;
}

void ExcelAppEventHandler::OnSheetActivate(Dispatch* /*sheet*/)
{
    // The sheet being activated does not matter here; the question is whether the one left before
    // it still exists. An ordinary switch between two open sheets ends at this return.
    if (SheetStillOpen())
        return;
    // Before the first deactivation both names are empty, so the search above finds nothing; this
    // test keeps that from being announced as a closed sheet.
    if (m_workbook.empty() || m_sheet.empty() || !m_master)
        return;
    m_master->PostMessage(AIMLOOP_WORKSHEET_CLOSE, 0, takeRequest(m_workbook, m_sheet));
}

bool ExcelAppEventHandler::SheetStillOpen() const
{
    auto app = QueryAs<Application>(m_application, InterfaceId::Application);
    if (!app)
        return false;
    const auto books = app->GetWorkbooks();
    if (!books || !books.value)
        return false;
    const auto count = books.value->Count();
    if (!count)
        return false;
    bool workbookFound = false, sheetFound = false;
    // The collections count from 1, so the last index is the count itself: with 3 workbooks, i
    // runs 1, 2, 3.
    for (std::int32_t i = 1; i <= count.value; ++i) {
        const auto book = books.value->Item(i);
        if (!book || !book.value)
            break;
        const auto name = book.value->Name();
        if (!name)
            return false;
        // The names are compared exactly, case included, and a sheet of the same name in another
        // workbook does not count.
        if (name.value != m_workbook)
            continue;
        workbookFound = true;
        const auto sheets = book.value->GetWorksheets();
        if (!sheets || !sheets.value)
            return false;
        const auto sheetCount = sheets.value->Count();
        if (!sheetCount)
            return false;
        for (std::int32_t j = 1; j <= sheetCount.value; ++j) {
            const auto item = sheets.value->Item(j);
            auto worksheet = item ? QueryAs<Worksheet>(item.value.get(), InterfaceId::Worksheet) : Ref<Worksheet>();
            if (!worksheet)
                break;
            const auto sheetName = worksheet->Name();
            if (!sheetName)
                return false;
            if (sheetName.value == m_sheet)
                sheetFound = true;
        }
    }
    return workbookFound && sheetFound;
}

void ExcelAppEventHandler::postContentChange(Dispatch* sheet)
{
    auto worksheet = QueryAs<Worksheet>(sheet, InterfaceId::Worksheet);
    if (!worksheet || !m_master)
        return;
    const auto name = worksheet->Name();
    if (!name)
        return;
    // The sheet's own workbook: the active one may be another.
    const auto parent = worksheet->GetParent();
    if (!parent || !parent.value)
        return;
    const auto bookName = parent.value->Name();
    if (!bookName)
        return;
    // emplace reports false for a pair already in the set. Ten calculations of one sheet before
    // the queued clearing runs therefore post a single notice, while a second sheet still gets its
    // own.
    if (!m_announced.emplace(bookName.value, name.value).second)
        return;
    // The size is 1 only after the first pair of a burst, so one clearing is queued per burst: a
    // second sheet makes it 2 and queues nothing.
    if (m_announced.size() == 1) {
        // Made at the first event, not in the constructor, so the object belongs to the thread on
        // which the events arrive.
        if (!m_burstContext)
            m_burstContext = std::make_unique<QObject>();
        QueueCall(m_burstContext.get(), [this] { m_announced.clear(); });
    }
    m_master->PostMessage(AIMLOOP_CONTENT_CHANGE, 0, takeRequest(bookName.value, name.value));
}

void ExcelAppEventHandler::OnSheetCalculate(Dispatch* sheet)
{
    postContentChange(sheet);
}

void ExcelAppEventHandler::OnSheetChange(Dispatch* sheet, Dispatch* /*target*/)
{
    postContentChange(sheet);
}

void ExcelAppEventHandler::OnWorkbookBeforeClose(Dispatch* workbook, const bool* cancel)
{
    std::wstring name;
    if (auto book = QueryAs<Workbook>(workbook, InterfaceId::Workbook)) {
        const auto read = book->Name();
        if (read)
            name = read.value;
    }
    // A close that is already cancelled is not announced, as the workbook stays open. A null flag
    // counts as not cancelled.
    if ((cancel && *cancel) || !m_master)
        return;
    // Sent, not posted, so that the loop handles the notice before this handler returns and the
    // host goes on closing. The sheet name is empty because the notice concerns the whole
    // workbook.
    m_master->SendMessage(AIMLOOP_WORKBOOK_CLOSE, 0, takeRequest(name, std::wstring()));
}
