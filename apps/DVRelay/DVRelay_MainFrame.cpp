/*
 * Builds the tabbed window and links it to the loops in both directions. Fetched cells reach the
 * sheet view as a private copy, queued to the GUI thread, while a selection in the tree goes out
 * as a message and returns later through RefreshView. The names of the sheet on show are shared
 * between threads under m_shownMutex and decide whether a reported change is worth a new fetch.
 * SetupUi creates the widgets; until then their pointers are null, which the loop-side methods
 * test for.
 */
#include "DVRelay_MainFrame.h"

#include <memory>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTabWidget>
#include <QUrl>

#include "BuildStamp.h"
#include "ClientDBSheet.h"
#include "DVADLog.h"
#include "DVAIExcelView.h"
#include "DVAITreeView.h"
#include "DVRelay_AILog.h"
#include "DVRelay_GUIMLoop.h"
#include "DVRelay_LoopMessages.h"
#include "ELThread.h"
#include "ProgramEntry.h"
#include "QueuedCall.h"

namespace {

constexpr int MINIMUM_WIDTH = 722;
constexpr int MINIMUM_HEIGHT = 500;

} // namespace

DVRelay_MainFrame::DVRelay_MainFrame(ClientDBTree* tree, ClientDBSheet* sheet, const std::wstring& appDir)
    : EWBaseMainFrame(appDir), m_tree(tree), m_sheet(sheet)
{
}

DVRelay_MainFrame::~DVRelay_MainFrame() = default;

void DVRelay_MainFrame::SetupUi()
{
    m_exitAction = new QAction(tr("Exit"), this);
    m_saveAction = new QAction(tr("Save"), this);
    m_clearAction = new QAction(tr("Clear"), this);
    m_aboutAction = new QAction(tr("about..."), this);
    connect(m_exitAction, &QAction::triggered, this, &DVRelay_MainFrame::ProgramExit_SLOT);
    connect(m_saveAction, &QAction::triggered, this, &DVRelay_MainFrame::Save_SLOT);
    connect(m_clearAction, &QAction::triggered, this, &DVRelay_MainFrame::Clear_SLOT);
    connect(m_aboutAction, &QAction::triggered, this, &DVRelay_MainFrame::about);

    m_systemMenu = menuBar()->addMenu(tr("System(&S)"));
    m_systemMenu->addAction(m_exitAction);
    m_editMenu = menuBar()->addMenu(tr("Edit(&E)"));
    m_editMenu->addAction(m_saveAction);
    m_editMenu->addAction(m_clearAction);
    // The tree tab comes up first, so Edit starts disabled; TabSelectChanged_SLOT takes over from
    // there.
    m_editMenu->setEnabled(false);
    m_helpMenu = menuBar()->addMenu(tr("Help(&H)"));
    m_helpMenu->addAction(m_aboutAction);

    m_tabs = new QTabWidget(this);
    m_treeView = new DVAITreeView(m_tree, false, m_tabs);
    m_sheetView = new DVAIExcelView(m_sheet, m_tabs);
    m_aiLog = new DVRelay_AILog(m_tabs);
    m_adLog = new DVADLog(m_tabs);
    // Tabs get their index from the order of these calls, so it must match the Tab enum:
    // currentLogPage and RefreshView address pages by those numbers.
    m_tabs->addTab(m_treeView, tr("AIManager"));
    m_tabs->addTab(m_sheetView, tr("ExcelViewer"));
    m_tabs->addTab(m_aiLog, tr("AILog"));
    m_tabs->addTab(m_adLog, tr("ADLog"));

    // Connected after the tabs are added: the first addTab already changes the current index from
    // -1 to 0, and the slot has no need to run for it.
    connect(m_tabs, &QTabWidget::currentChanged, this, &DVRelay_MainFrame::TabSelectChanged_SLOT);
    connect(m_treeView, &DVAITreeView::SheetSelected_SIGNAL, this, &DVRelay_MainFrame::SheetSelected_SLOT);
    setCentralWidget(m_tabs);

    setWindowTitle(tr("VURezezavo"));
    setMinimumSize(MINIMUM_WIDTH, MINIMUM_HEIGHT);
}

void DVRelay_MainFrame::RefreshView(int which)
{
    // The signal may be emitted from the loop's thread: Qt's automatic connections queue it for a
    // receiver living on the GUI thread.
    if (which == VIEW_TREE && m_treeView)
        emit m_treeView->FreshTree_SIGNAL();
    else if (which == VIEW_SHEET && m_sheetView)
        showSheetCopy();
    else if (which == VIEW_SHOW_SHEET && m_tabs)
        QueueCall(m_tabs, [tabs = m_tabs] { tabs->setCurrentIndex(TAB_SHEET); });
}

void DVRelay_MainFrame::showSheetCopy()
{
    // Copied now, while the fetch still holds the request lock: by the time
    // the GUI thread gets to it, a TCP client's fetch may have emptied the
    // shared sheet or put another one there.
    std::wstring workbook;
    std::wstring worksheet;
    // The shared pointer lets the queued lambda be copied without copying the cells. Show then
    // moves them out, so the lambda is good for one run.
    auto cells = std::make_shared<DVAIExcelView::Cells>(DVAIExcelView::Copy(m_sheet, &workbook, &worksheet));
    {
        // Held for the two names only, not while the cells are copied, so ContentChanged waits
        // briefly at most.
        std::lock_guard<std::mutex> lock(m_shownMutex);
        m_shownWorkbook = std::move(workbook);
        m_shownSheet = std::move(worksheet);
    }
    QueueCall(m_sheetView, [view = m_sheetView, cells] { view->Show(std::move(*cells)); });
}

void DVRelay_MainFrame::ContentChanged(uint32_t id, const std::wstring& workbook, const std::wstring& worksheet)
{
    {
        // The sheet shown, not the shared one: TCP clients fetch into that too.
        std::lock_guard<std::mutex> lock(m_shownMutex);
        // Both names must match: with Book1/S1 shown, a change in Book1/S2 returns here. Before
        // the first fetch both names are empty, so a named sheet does not match either.
        if (m_shownWorkbook != workbook || m_shownSheet != worksheet || m_mmLoop == nullptr)
            return;
    }
    // The lock is released by now, and must be: the callback runs RefreshView, and showSheetCopy
    // takes the same non-recursive mutex, so fetching under it could deadlock.
    DVRelay_FetchSheet(m_mmLoop, m_sheet, id, workbook, worksheet, [this] { RefreshView(VIEW_SHEET); });
}

std::wostream* DVRelay_MainFrame::AILogStream()
{
    // Null until SetupUi has made the page, so a caller has to test the result.
    return m_aiLog ? &m_aiLog->LogStream() : nullptr;
}

std::wostream* DVRelay_MainFrame::ADLogStream()
{
    return m_adLog ? &m_adLog->LogStream() : nullptr;
}

EWNormalLogPage* DVRelay_MainFrame::TEST_AILog() const
{
    return m_aiLog;
}

EWNormalLogPage* DVRelay_MainFrame::TEST_ADLog() const
{
    return m_adLog;
}

EWNormalLogPage* DVRelay_MainFrame::currentLogPage() const
{
    // Index -1 stands for no tabs yet and falls through to null, as do the tree and sheet tabs.
    const int index = m_tabs ? m_tabs->currentIndex() : -1;
    if (index == TAB_AILOG)
        return m_aiLog;
    if (index == TAB_ADLOG)
        return m_adLog;
    return nullptr;
}

void DVRelay_MainFrame::ProgramExit_SLOT()
{
    // Ends the event loop; DVRelay_Main then goes on with its stop sequence.
    QApplication::quit();
}

void DVRelay_MainFrame::Save_SLOT()
{
    // The slot is public and can be called while the Edit menu is disabled, so a tab without a log
    // is ignored here too.
    if (EWNormalLogPage* page = currentLogPage())
        page->SaveLog(m_appDir);
}

void DVRelay_MainFrame::Clear_SLOT()
{
    if (EWNormalLogPage* page = currentLogPage())
        page->Clear();
}

void DVRelay_MainFrame::help()
{
    const QString file = QString::fromStdWString(m_appDir) + QStringLiteral("/doc") + QStringLiteral("/帮助说明书.pdf");
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

namespace {

// The build stamp as a Chinese reader writes a date ("2026年12月26日 00:59:16（世界时）");
// the stamp itself when it does not read as asctime's layout.
QString shownBuildStamp()
{
    // asctime pads a one-digit day with a second space and ends with a newline. simplified()
    // removes both, so "Sat Dec  5 00:59:16 2026" fits the single-space pattern and becomes
    // 2026年12月5日 00:59:16.
    const QString stamp = QString::fromLatin1(BuildStamp::Text()).simplified();
    // The C locale reads the English day and month names whatever the system language is.
    const QDateTime when = QLocale::c().toDateTime(stamp, QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
    return when.isValid() ? when.toString(QStringLiteral("yyyy年M月d日 HH:mm:ss")) + QStringLiteral("（世界时）") : stamp;
}

} // namespace

void DVRelay_MainFrame::about()
{
    const QString title = tr("About Application");
    const QString text = tr("DVRelay Version: ") + tr("V1.0.1") + QLatin1Char('\n') + tr("Compile time: ")
        + shownBuildStamp() + QLatin1Char('\n') + QStringLiteral("Drovane");
    // A true result means the text has been dealt with, and no modal box opens to wait for a
    // click.
    if (ProgramEntry::LogTestBox(title, text))
        return;
    QMessageBox::about(this, title, text);
}

void DVRelay_MainFrame::TabSelectChanged_SLOT(int index)
{
    // An index of -1, sent when no tab is left, disables the menu as well.
    m_editMenu->setEnabled(index == TAB_AILOG || index == TAB_ADLOG);
}

void DVRelay_MainFrame::SheetSelected_SLOT(uint id, QString workbook, QString worksheet)
{
    // Tested before a pair is taken from the pool, since without a loop nobody would receive it.
    if (m_mmLoop == nullptr)
        return;
    // The GUI loop fetches; this thread keeps painting meanwhile.
    DVRelay_NamePair* names = DVRelay_PairPool().Acquire();
    names->first = workbook.toStdWString();
    names->second = worksheet.toStdWString();
    // The pair is not released here: its pointer travels with the message and must stay valid
    // until the loop has read the names.
    m_mmLoop->PostMessage(GUIMLOOP_SHOW_SHEET, static_cast<int>(id), names);
}
