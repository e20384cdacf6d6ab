#pragma once
// The sink of the application's events: turns the user's work in the
// workbooks into notices for the add-in's loops. A changed or recalculated
// worksheet is named under its own workbook; the worksheet left last is
// remembered, and when it is gone at the next activation the loops learn it;
// a workbook about to close is told synchronously unless an earlier handler
// cancelled the close. It never writes the cancel flag.
//
// Threads: the application thread; the master's queue takes the notices.

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "DVSheetSink.h"

class DVSheet_MMLoop;
class ELThread;
class QObject;

class ExcelAppEventHandler final : public DVSheetSink
{
public:
    ExcelAppEventHandler();
    ~ExcelAppEventHandler() override;

    // The application held by the connection object (no reference kept).
    void SetApplication(sheetapp::Dispatch* application) { m_application = application; }
    void SetMMLoop(DVSheet_MMLoop* loop);
    // Any loop as the receiver of the notices (tests record them).
    void SetMaster(ELThread* master) { m_master = master; }

    void OnSheetActivate(sheetapp::Dispatch* sheet);
    void OnSheetDeactivate(sheetapp::Dispatch* sheet);
    void OnSheetCalculate(sheetapp::Dispatch* sheet);
    void OnSheetChange(sheetapp::Dispatch* sheet, sheetapp::Dispatch* target);
    void OnWorkbookBeforeClose(sheetapp::Dispatch* workbook, const bool* cancel);
    // True when a workbook of the remembered workbook's name holds a
    // worksheet of the remembered sheet's name (every workbook is scanned).
    bool SheetStillOpen() const;

    const std::wstring& RememberedWorkbook() const { return m_workbook; }
    const std::wstring& RememberedSheet() const { return m_sheet; }

private:
    void OnEvent(sheetapp::DispatchId id, const std::vector<sheetapp::Dispatch*>& objects,
                 const bool* cancel) override;
    void postContentChange(sheetapp::Dispatch* sheet);

    std::wstring m_workbook;
    std::wstring m_sheet;
    // Sheets already announced in the current burst of events: a rewrite of
    // many cells raises one change per cell, and one notice per sheet tells
    // the loops as much without filling the master's queue. Cleared by a call
    // queued behind the burst.
    std::set<std::pair<std::wstring, std::wstring>> m_announced;
    std::unique_ptr<QObject> m_burstContext;
    ELThread* m_master = nullptr;
    sheetapp::Dispatch* m_application = nullptr;
};
