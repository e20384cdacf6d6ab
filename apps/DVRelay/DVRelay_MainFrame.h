#pragma once
// The relay's window: the add-in tree, the fetched sheet and two log pages
// as tabs, with System, Edit (Save and Clear of a log page, on the log tabs
// only) and Help menus. The GUI loop drives it through DVRelay_WindowOps and
// runs its fetches (a double-click, a change of the shown sheet) on the
// loop's thread, so the window keeps painting while an add-in answers.
//
// Threads: widgets and slots on the GUI thread; the DVRelay_WindowOps
// operations on the GUI loop's thread, where they only fetch and emit.

#include <mutex>
#include <string>

#include <QString>

#include "EWBaseMainFrame.h"
#include "DVRelay_WindowOps.h"

class ClientDBSheet;
class ClientDBTree;
class DVADLog;
class DVAIExcelView;
class DVAITreeView;
class DVRelay_AILog;
class EWNormalLogPage;
class QAction;
class QMenu;
class QTabWidget;

class DVRelay_MainFrame final : public EWBaseMainFrame, public DVRelay_WindowOps
{
    Q_OBJECT

public:
    enum Tab { TAB_TREE = 0, TAB_SHEET = 1, TAB_AILOG = 2, TAB_ADLOG = 3 };

    // The tree and the sheet are not owned and outlive the window.
    DVRelay_MainFrame(ClientDBTree* tree, ClientDBSheet* sheet, const std::wstring& appDir);
    ~DVRelay_MainFrame() override;

    // Once, before the window is shown.
    void SetupUi();

    // VIEW_SHOW_SHEET makes "ExcelViewer" current, queued to the GUI thread.
    void RefreshView(int which) override;
    void ContentChanged(uint32_t id, const std::wstring& workbook, const std::wstring& worksheet) override;
    std::wostream* AILogStream() override;
    std::wostream* ADLogStream() override;

    QTabWidget* TEST_Tabs() const { return m_tabs; }
    QMenu* TEST_EditMenu() const { return m_editMenu; }
    DVAITreeView* TEST_TreeView() const { return m_treeView; }
    DVAIExcelView* TEST_SheetView() const { return m_sheetView; }
    ClientDBSheet* TEST_Sheet() const { return m_sheet; }
    EWNormalLogPage* TEST_AILog() const;
    EWNormalLogPage* TEST_ADLog() const;

public slots:
    void ProgramExit_SLOT();
    void Save_SLOT();
    void Clear_SLOT();
    void help();
    void about();
    void TabSelectChanged_SLOT(int index);
    void SheetSelected_SLOT(uint id, QString workbook, QString worksheet);

private:
    EWNormalLogPage* currentLogPage() const;
    // REQUIRES: the request lock (a fetch's end). The view gets a copy of
    // the shared sheet, and its names become the shown sheet's.
    void showSheetCopy();

    ClientDBTree* const m_tree;
    ClientDBSheet* const m_sheet;
    QTabWidget* m_tabs = nullptr;  // the central widget
    DVAITreeView* m_treeView = nullptr;
    DVAIExcelView* m_sheetView = nullptr;
    DVRelay_AILog* m_aiLog = nullptr;
    DVADLog* m_adLog = nullptr;
    QMenu* m_systemMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QAction* m_exitAction = nullptr;
    QAction* m_saveAction = nullptr;
    QAction* m_clearAction = nullptr;
    QAction* m_aboutAction = nullptr;
    std::mutex m_shownMutex;
    std::wstring m_shownWorkbook;  // guarded by m_shownMutex
    std::wstring m_shownSheet;     // guarded by m_shownMutex
};
