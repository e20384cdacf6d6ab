/*
 * Shows an application's workbooks in a main window: the active workbook's worksheets as tabs, its
 * command bars as menus. State flows from the model through refresh(), which compares workbooks,
 * tabs and menus with what was last shown and rebuilds a part only when it differs. Change notices
 * and sink events queue one refresh for later, while a cell change goes straight to the grid of
 * its sheet. User actions go the other way, into the model, and the next refresh shows the result.
 * Flags keep the two directions apart: m_syncingTabs marks tab changes made by the window itself,
 * m_asking and m_ask steer the questions at closing.
 */
#include "SheetHostWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include "ChineseFileDialog.h"
#include "SheetGridModel.h"
#include "SheetMembers.h"

namespace sheethost {

using namespace sheetapp;

namespace {

QString text(const std::wstring& t) { return QString::fromStdWString(t); }

// The names of a sheet and of its workbook.
bool namesOf(Dispatch* object, std::wstring* book, std::wstring* sheet)
{
    auto s = QueryAs<Sheet>(object, InterfaceId::Worksheet);
    if (!s)
        return false;
    auto parent = s->GetParent().value;
    auto name = s->Name();
    // Both outputs are written after the last check, so a false return leaves the caller's strings
    // untouched.
    if (!parent || !name)
        return false;
    *sheet = name.value;
    *book = parent->Name().value;
    return true;
}

// The controls' types and nesting, one letter each: a change means the menus
// are built anew; captions and states are only updated.
void shapeOf(CommandBarControls* controls, QString* shape)
{
    // Null controls count as none and give "()", the same shape as an empty bar. A popup holding
    // two buttons, followed by a button, gives "(p(bb)b)"; without the parentheses a nested button
    // could not be told from a sibling.
    const std::int32_t n = controls ? controls->Count().value : 0;
    shape->append(QLatin1Char('('));
    for (std::int32_t i = 1; i <= n; ++i) {
        auto control = controls->Item(i).value;
        if (!control)
            continue;
        // The same test and the same skipping of null controls as in buildControls: the shape must
        // tell apart whatever is built differently there.
        if (auto popup = QueryAs<CommandBarPopup>(control.get(), InterfaceId::CommandBarPopup)) {
            shape->append(QLatin1Char('p'));
            shapeOf(popup->GetControls().value.get(), shape);
        } else {
            shape->append(QLatin1Char('b'));
        }
    }
    shape->append(QLatin1Char(')'));
}

} // namespace

// The window's application events sink; forgets the window when it goes.
class WindowEvents final : public RefCounted<Dispatch>
{
public:
    explicit WindowEvents(SheetHostWindow* window) : m_window(window) {}
    void forget() { m_window = nullptr; }

    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        // Answers to the events interface with the plain Dispatch pointer, since the events arrive
        // through Invoke.
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::ApplicationEvents});
    }
    ResultCode Invoke(DispatchId id, InvokeKind, const std::vector<Variant>& args, Variant*) override
    {
        // The event source may hold its reference longer than the window lives; a late event is
        // then dropped and still reported as handled.
        if (m_window)
            m_window->onEvent(id, args);
        return RESULT_OK;
    }

private:
    QPointer<SheetHostWindow> m_window;
};

// Builds the fixed menus and the empty tab widget first, then subscribes to the model, then fills
// the window: refresh() needs m_workbooksMenu and m_tabs to exist.
SheetHostWindow::SheetHostWindow(Ref<Application> app, QWidget* parent)
    : QMainWindow(parent), m_app(std::move(app))
{
    setWindowTitle(tr("Spreadsheet"));
    resize(900, 600);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&New"), this, &SheetHostWindow::newWorkbook, QKeySequence::New);
    file->addAction(tr("&Open..."), this, &SheetHostWindow::openWorkbook, QKeySequence::Open);
    file->addAction(tr("&Save"), this, [this] { saveWorkbook(false); }, QKeySequence::Save);
    file->addAction(tr("Save &As..."), this, [this] { saveWorkbook(true); }, QKeySequence::SaveAs);
    file->addAction(tr("&Close"), this, &SheetHostWindow::closeWorkbook, QKeySequence::Close);
    file->addSeparator();
    file->addAction(tr("E&xit"), this, &QWidget::close, QKeySequence::Quit);
    m_workbooksMenu = menuBar()->addMenu(tr("&Workbooks"));

    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    m_tabs->setTabPosition(QTabWidget::South);
    setCentralWidget(m_tabs);
    connect(m_tabs, &QTabWidget::currentChanged, this, &SheetHostWindow::tabChosen);

    // Made even if no connection point is found, so the destructor can call forget() without a
    // check.
    m_events = Ref<WindowEvents>(new WindowEvents(this));
    auto container = QueryAs<ConnectionPointContainer>(m_app.get(), InterfaceId::ConnectionPointContainer);
    ConnectionPoint* raw = nullptr;
    if (container && Succeeded(container->FindConnectionPoint(InterfaceId::ApplicationEvents, &raw))) {
        // The raw pointer came with a reference of its own; Adopt takes it over rather than adding
        // a second one.
        m_point = Ref<ConnectionPoint>::Adopt(raw);
        // After a failed Advise the cookie says "none", which keeps the destructor from cancelling
        // a subscription that does not exist.
        if (Failed(m_point->Advise(m_events.get(), &m_cookie)))
            m_cookie = COOKIE_NONE;
    }

    // The model says when its books, sheets or command bars change: no poll.
    SetChangeNotice(m_app.get(), [this] { scheduleRefresh(); });
    // Called directly, not queued: the application may already have workbooks open, and the window
    // shows them as soon as it is constructed.
    refresh();
}

SheetHostWindow::~SheetHostWindow()
{
    // The notice captured a bare this, so it must be replaced before the window's members go.
    SetChangeNotice(m_app.get(), {});
    // Needed although the sink holds a QPointer: that one is cleared only in QObject's destructor,
    // so an event arriving during this destructor would still reach a half-destroyed window.
    m_events->forget();
    if (m_point && m_cookie != COOKIE_NONE)
        m_point->Unadvise(m_cookie);
}

void SheetHostWindow::closeEvent(QCloseEvent* event)
{
    // A second close while the question is open waits for its answer.
    if (m_asking || (m_ask && !askToSaveChanges())) {
        // Refusing the event keeps the window open; closed() is not emitted then.
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    emit closed();
}

// Closes without asking, also while a save question is already open. m_ask must be cleared before
// the box is rejected, because askToSaveChanges reads it as soon as the box returns.
void SheetHostWindow::CloseUnasked()
{
    m_ask = false;
    if (m_question)
        m_question->reject();
    // With a question open m_asking is still set, so this close is ignored; the earlier
    // closeEvent, waiting in askToSaveChanges, gets true once the box has returned and finishes
    // the closing itself.
    close();
}

// Asks about the changed workbooks one after the other; true means the window may close. Cancel,
// or a save that did not happen, stops at that workbook and returns false.
bool SheetHostWindow::askToSaveChanges()
{
    // The list is taken before the first question: each box runs an event loop in which workbooks
    // can come and go, and the references keep the listed ones alive.
    std::vector<Ref<Workbook>> books;
    auto all = m_app->GetWorkbooks().value;
    const std::int32_t count = all ? all->Count().value : 0;
    // The model's collections count from 1, here and in the other loops over them.
    for (std::int32_t i = 1; i <= count; ++i)
        if (auto book = all->Item(i).value; book && book->UserChanged().value)
            books.push_back(book);
    // Stays set across all questions, so that closeEvent turns away a second close arriving from a
    // box's event loop.
    m_asking = true;
    bool goOn = true;
    for (const Ref<Workbook>& book : books) {
        QMessageBox box(QMessageBox::Warning, tr("Spreadsheet"),
                        tr("Save the changes to \"%1\" before closing?").arg(text(book->Name().value)),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        box.setInformativeText(tr("Your changes are lost if you do not save them."));
        box.button(QMessageBox::Save)->setText(tr("&Save"));
        box.button(QMessageBox::Discard)->setText(tr("Do&n't Save"));
        box.button(QMessageBox::Cancel)->setText(tr("Cancel"));
        box.setDefaultButton(QMessageBox::Save);
        // Escape, or closing the box by its frame, counts as Cancel and thus keeps the window
        // open.
        box.setEscapeButton(QMessageBox::Cancel);
        // Lets CloseUnasked reach the box, which lives on this stack frame; the pointer is
        // therefore cleared as soon as exec() returns.
        m_question = &box;
        const int answer = box.exec();
        m_question = nullptr;
        // Looked at before the answer, since CloseUnasked ended the box and the user chose
        // nothing. goOn is still true, so the waiting close goes ahead.
        if (!m_ask)
            break;   // ended meanwhile: what is left is kept beside its file
        if (answer == QMessageBox::Save) {
            // A workbook without a file asks for a name here; cancelling that dialog returns false
            // and falls through to the cancelled case below.
            if (saveBook(book.get(), false))
                continue;
        } else if (answer == QMessageBox::Discard) {
            // The user gave the changes up, so the workbook must no longer count as holding
            // unsaved ones.
            book->SetUserChanged(false);
            continue;
        }
        goOn = false;   // cancelled, or not saved
        break;
    }
    m_asking = false;
    return goOn;
}

void SheetHostWindow::refresh()
{
    // Cleared first: a change arriving while the parts below are synced then queues another
    // refresh instead of being lost.
    m_refreshQueued = false;
    syncWorkbooks();
    syncTabs();
    syncMenus();
}

void SheetHostWindow::scheduleRefresh()
{
    // Several events of one change make one refresh, after them.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    // Runs once control is back in the event loop, so the model's current call has finished. With
    // this as its context the timer does nothing if the window is gone by then.
    QTimer::singleShot(0, this, &SheetHostWindow::refresh);
}

// A sheet change carries the sheet in args[0] and the changed range in args[1]. Only that area of
// its grid is told; the other events alter what is open or active and need a whole refresh.
void SheetHostWindow::onEvent(DispatchId id, const std::vector<Variant>& args)
{
    if (id == EVENT_SHEET_CHANGE && args.size() >= 2) {
        std::wstring book, sheet;
        auto range = QueryAs<Range>(args[1].Object().get(), InterfaceId::Range);
        // Changes in a workbook that is not shown are dropped: it has no tabs, and its grids are
        // made anew when it becomes active.
        if (!range || !namesOf(args[0].Object().get(), &book, &sheet) || text(book) != m_activeBook)
            return;
        if (SheetGridModel* grid = gridOf(sheet))
            grid->cellsChanged(range->Row().value, range->Column().value, range->RowCount().value,
                               range->ColumnCount().value);
        return;
    }
    // The before-close event comes while the workbook is still open and may yet stay so; the
    // queued refresh runs later and shows whichever way it went.
    if (id == EVENT_SHEET_ACTIVATE || id == EVENT_NEW_WORKBOOK || id == EVENT_WORKBOOK_OPEN
        || id == EVENT_WORKBOOK_BEFORE_CLOSE)
        scheduleRefresh();
}

// Finds the centre of a cell in window coordinates, bringing its tab and the cell into view; false
// if the sheet has no tab or the cell lies outside the grid. Row and column count from 1.
bool SheetHostWindow::CellPlace(const std::wstring& sheet, int row, int column, QPoint* place)
{
    // A queued refresh may still be pending; this one makes the tabs match the model before they
    // are searched.
    refresh();
    for (int i = 0; i < m_tabs->count(); ++i) {
        auto* view = qobject_cast<QTableView*>(m_tabs->widget(i));
        auto* grid = view ? qobject_cast<SheetGridModel*>(view->model()) : nullptr;
        if (!grid || grid->sheetName() != sheet || row < 1 || column < 1 || row > grid->rowCount()
            || column > grid->columnCount())
            continue;
        // Not guarded by m_syncingTabs: a change of tab runs tabChosen, so the sheet also becomes
        // the model's active one.
        m_tabs->setCurrentIndex(i);
        // The grid counts from 0: row 3, column 2 is index(2, 1). Scrolling must come before
        // visualRect, which measures from the current scroll position.
        const QModelIndex cell = grid->index(row - 1, column - 1);
        view->scrollTo(cell);
        *place = view->viewport()->mapTo(this, view->visualRect(cell).center());
        return true;
    }
    return false;
}

// The name alone is enough, since the tabs belong to one workbook. Null if the sheet has no tab,
// for instance before the refresh that adds it.
SheetGridModel* SheetHostWindow::gridOf(const std::wstring& sheet) const
{
    for (int i = 0; i < m_tabs->count(); ++i) {
        auto* view = qobject_cast<QTableView*>(m_tabs->widget(i));
        auto* grid = view ? qobject_cast<SheetGridModel*>(view->model()) : nullptr;
        if (grid && grid->sheetName() == sheet)
            return grid;
    }
    return nullptr;
}

void SheetHostWindow::syncWorkbooks()
{
    auto books = m_app->GetWorkbooks().value;
    auto active = m_app->GetActiveWorkbook().value;
    QStringList names;
    const std::int32_t n = books ? books->Count().value : 0;
    for (std::int32_t i = 1; i <= n; ++i) {
        if (auto book = books->Item(i).value)
            names << text(book->Name().value);
    }
    const QString activeName = active ? text(active->Name().value) : QString();
    // Without m_booksShown a first run with no workbook would find empty names equal to the empty
    // members and return before adding the "(none open)" entry.
    if (m_booksShown && names == m_books && activeName == m_activeBook)
        return;
    m_booksShown = true;
    m_books = names;
    m_activeBook = activeName;
    setWindowTitle(activeName.isEmpty() ? tr("Spreadsheet") : tr("%1 - Spreadsheet").arg(activeName));

    m_workbooksMenu->clear();
    // The group is exclusive by default, so one workbook at a time carries the check mark.
    auto* group = new QActionGroup(m_workbooksMenu);
    for (const QString& name : names) {
        QAction* action = m_workbooksMenu->addAction(name);
        action->setCheckable(true);
        action->setChecked(name == activeName);
        group->addAction(action);
        // Captures the name and looks the workbook up at the click, because it may have been
        // closed since the menu was built.
        connect(action, &QAction::triggered, this, [this, name] {
            auto book = m_app->GetWorkbooks().value->ItemByName(name.toStdWString()).value;
            if (book)
                book->Activate();
            scheduleRefresh();   // not here: this menu is rebuilt
        });
    }
    if (names.isEmpty())
        m_workbooksMenu->addAction(tr("(none open)"))->setEnabled(false);
}

// Makes the tabs follow the active workbook. They are rebuilt only if the workbook, the sheet
// names, their number or a shown sheet's validity changed; otherwise the views stay, and with them
// scroll position and selection.
void SheetHostWindow::syncTabs()
{
    auto active = m_app->GetActiveWorkbook().value;
    auto sheets = active ? active->GetWorksheets().value : Ref<Sheets>();
    QStringList names;
    std::vector<Ref<Worksheet>> worksheets;
    const std::int32_t n = sheets ? sheets->Count().value : 0;
    for (std::int32_t i = 1; i <= n; ++i) {
        auto ws = QueryAs<Worksheet>(sheets->Item(i).value.get(), InterfaceId::Worksheet);
        if (!ws)
            continue;
        names << text(ws->Name().value);
        worksheets.push_back(ws);
    }
    const QString bookName = active ? text(active->Name().value) : QString();
    bool gone = false;   // a sheet shown was deleted or its workbook closed
    for (int i = 0; i < m_tabs->count() && !gone; ++i) {
        auto* view = qobject_cast<QTableView*>(m_tabs->widget(i));
        auto* grid = view ? qobject_cast<SheetGridModel*>(view->model()) : nullptr;
        // Tests whether Name() failed, not whether the name is empty. Comparing names alone would
        // miss a sheet deleted and replaced by one of the same name between two refreshes.
        gone = !grid || !grid->sheet() || !grid->sheet()->Name();
    }
    // Removing, adding and selecting tabs emits currentChanged at once; without the flag tabChosen
    // would activate sheets in the model that no user picked.
    m_syncingTabs = true;
    if (gone || bookName != m_tabsBook || names != m_sheets || m_tabs->count() != int(worksheets.size())) {
        // Another workbook or other sheets: the tabs are made anew.
        m_tabsBook = bookName;
        m_sheets = names;
        // removeTab only detaches the page, so each view is deleted by hand.
        while (m_tabs->count() > 0) {
            QWidget* page = m_tabs->widget(0);
            m_tabs->removeTab(0);
            delete page;
        }
        for (std::size_t i = 0; i < worksheets.size(); ++i) {
            auto* view = new QTableView;
            auto* grid = new SheetGridModel(worksheets[i], view);
            view->setModel(grid);
            view->horizontalHeader()->setDefaultSectionSize(90);
            view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
            // names and worksheets were filled in step, with other kinds of sheet left out of
            // both, so one index serves both.
            m_tabs->addTab(view, names[int(i)]);
        }
    }
    // The model's active sheet is the current tab.
    auto activeSheet = active ? active->GetActiveSheet().value : Ref<Sheet>();
    if (activeSheet) {
        // An active sheet that is no worksheet is not in names: the index is -1 and the current
        // tab stays.
        const int index = names.indexOf(text(activeSheet->Name().value));
        if (index >= 0 && index != m_tabs->currentIndex())
            m_tabs->setCurrentIndex(index);
    }
    m_syncingTabs = false;
}

void SheetHostWindow::tabChosen(int index)
{
    // The index is -1 when the last tab has been removed.
    if (m_syncingTabs || index < 0)
        return;
    // The user's choice: the model deactivates the old sheet and activates this one.
    auto* view = qobject_cast<QTableView*>(m_tabs->widget(index));
    auto* grid = view ? qobject_cast<SheetGridModel*>(view->model()) : nullptr;
    if (grid && grid->sheet())
        grid->sheet()->Activate();
}

void SheetHostWindow::syncMenus()
{
    auto bars = m_app->GetCommandBars().value;
    auto bar = bars ? bars->GetActiveMenuBar().value : Ref<CommandBar>();
    auto controls = bar ? bar->GetControls().value : Ref<CommandBarControls>();
    QString shape;
    shapeOf(controls.get(), &shape);
    // Rebuilding only for a new shape spares the existing actions when just a caption or a state
    // changed.
    if (shape != m_controlShape) {
        m_controlShape = shape;
        for (const QPointer<QAction>& root : m_controlRoots) {
            if (root) {
                menuBar()->removeAction(root);
                // A popup's action belongs to its menu and dies with it, which clears root, so the
                // next delete gets null. A button has no menu: here the first delete gets null and
                // the second removes the action.
                delete root->menu();
                delete root.data();
            }
        }
        m_controlRoots.clear();
        m_controls.clear();
        buildControls(controls.get(), nullptr);
    }
    updateControls();
}

// Adds the controls to the menu, or to the menu bar if into is null, and calls itself for popups.
// Actions start without caption or state; updateControls fills these in from the pairs collected
// in m_controls.
void SheetHostWindow::buildControls(CommandBarControls* controls, QMenu* into)
{
    const std::int32_t n = controls ? controls->Count().value : 0;
    for (std::int32_t i = 1; i <= n; ++i) {
        auto control = controls->Item(i).value;
        if (!control)
            continue;
        QAction* action = nullptr;
        if (auto popup = QueryAs<CommandBarPopup>(control.get(), InterfaceId::CommandBarPopup)) {
            auto* menu = new QMenu(into ? static_cast<QWidget*>(into) : menuBar());
            menu->setToolTipsVisible(true);
            // The action standing for the popup in its parent; caption, tooltip, enabling and
            // visibility are set on it as on a button's action.
            action = menu->menuAction();
            if (into)
                into->addMenu(menu);
            else
                menuBar()->addMenu(menu);
            buildControls(popup->GetControls().value.get(), menu);
        } else {
            auto button = QueryAs<CommandBarButton>(control.get(), InterfaceId::CommandBarButton);
            action = new QAction(into ? static_cast<QObject*>(into) : menuBar());
            if (into)
                into->addAction(action);
            else
                menuBar()->addAction(action);
            // The captured reference keeps the button alive as long as this connection exists.
            connect(action, &QAction::triggered, this, [this, button] {
                // A hidden or disabled button refuses the click; either way
                // the menu shows the model's state again after it.
                if (button)
                    button->Click();
                scheduleRefresh();
            });
        }
        // Only top-level actions are listed for removal; nested ones are children of their menus
        // and go with them.
        if (!into)
            m_controlRoots.emplace_back(action);
        m_controls.push_back({control, action});
    }
}

void SheetHostWindow::updateControls()
{
    for (const ShownControl& shown : m_controls) {
        QAction* action = shown.action;
        if (!action)
            continue;
        CommandBarControl* control = shown.control.get();
        const QString caption = text(control->Caption().value);
        if (action->text() != caption)
            action->setText(caption);
        const QString tip = text(control->TooltipText().value);
        if (action->toolTip() != tip)
            action->setToolTip(tip);
        action->setEnabled(control->Enabled().value);
        action->setVisible(control->Visible().value);
        if (auto button = QueryAs<CommandBarButton>(control, InterfaceId::CommandBarButton)) {
            // Any state but up is a pressed button (the add-in writes -1).
            const bool down = button->State().value != BUTTON_UP;
            // A button that is up is not checkable, so a click cannot check it on its own.
            // Clicking a pressed one does uncheck the action, until the refresh queued by the
            // click sets it from the model again.
            action->setCheckable(down);
            action->setChecked(down);
        }
    }
}

void SheetHostWindow::newWorkbook()
{
    auto added = m_app->GetWorkbooks().value->Add();
    if (!added)
        showError(tr("New workbook"), tr("No new workbook: %1").arg(QString::fromLatin1(ResultCodeText(added.code))));
    refresh();
}

void SheetHostWindow::openWorkbook()
{
    const QString path = ChineseFileDialog::GetOpenFileName(this, tr("Open workbook"), QString(),
                                                            tr("Workbooks (*.dvbook);;All files (*)"));
    if (!path.isEmpty())
        OpenFile(path);
}

// Opens a workbook without a dialog for choosing it. The reason shown is the opener's own text
// where it gave one, else the name of the result code.
void SheetHostWindow::OpenFile(const QString& path)
{
    std::string error;
    auto opened = m_app->GetWorkbooks().value->Open(path.toStdString(), &error);
    if (!opened) {
        const QString why = error.empty() ? QString::fromLatin1(ResultCodeText(opened.code)) : ReasonText(error);
        showError(tr("Open workbook"), tr("Cannot open %1: %2").arg(path, why));
    }
    refresh();
}

// Turns the opener's English message into a translated sentence; a message not recognised here
// comes back unchanged.
QString SheetHostWindow::ReasonText(const std::string& why)
{
    const QString text = QString::fromStdString(why);
    // The damaged parts of a workbook file, as its reader names them.
    static const struct {
        // part is compared with the message and must match the reader's wording exactly; words is
        // only marked for translation here and translated when used.
        const char* part;
        const char* words;
    } PARTS[] = {
        {"checksum", QT_TR_NOOP("checksum")},
        {"reserved field", QT_TR_NOOP("reserved field")},
        {"sheet count", QT_TR_NOOP("sheet count")},
        {"cell outside the sheet", QT_TR_NOOP("a cell outside its sheet")},
        {"cells out of order", QT_TR_NOOP("cells out of order")},
        {"bool cell", QT_TR_NOOP("a true/false cell")},
        {"number cell", QT_TR_NOOP("a number cell")},
        {"text cell", QT_TR_NOOP("a text cell")},
        {"error cell", QT_TR_NOOP("an error cell")},
        {"cell kind", QT_TR_NOOP("a cell's kind")},
        {"bytes after the last sheet", QT_TR_NOOP("bytes after the last sheet")},
    };
    static const QRegularExpression damaged(QStringLiteral("^workbook file damaged \\((.*)\\)$"));
    if (const auto found = damaged.match(text); found.hasMatch()) {
        const QString part = found.captured(1);
        // Traced: "workbook file damaged (sheet 3 name)" gives the part "sheet 3 name", which
        // splits into 3 and name and becomes "the workbook file is damaged (the name of sheet 3)".
        static const QRegularExpression ofSheet(QStringLiteral("^sheet (\\d+) (type|name|cell count)$"));
        if (const auto sheet = ofSheet.match(part); sheet.hasMatch()) {
            const QString what = sheet.captured(2) == QLatin1String("type")   ? tr("type")
                                 : sheet.captured(2) == QLatin1String("name") ? tr("name")
                                                                               : tr("cell count");
            return tr("the workbook file is damaged (the %1 of sheet %2)").arg(what, sheet.captured(1));
        }
        for (const auto& p : PARTS)
            if (part == QLatin1String(p.part))
                return tr("the workbook file is damaged (%1)").arg(tr(p.words));
        // A part missing from the table still tells the user that the file is damaged, without the
        // detail.
        return tr("the workbook file is damaged");
    }
    if (text == QLatin1String("not a workbook file"))
        return tr("it is not a workbook file");
    if (text == QLatin1String("workbook file cut short"))
        return tr("the workbook file is cut short");
    if (text == QLatin1String("workbook file has too many cells"))
        return tr("the workbook file has too many cells");
    if (text == QLatin1String("workbook file has no worksheet"))
        return tr("the workbook file has no worksheet");
    // Compared by its beginning only, as are the next three: what follows varies. It is dropped
    // from the sentence except for TSV, where the whole message is shown.
    if (text.startsWith(QLatin1String("workbook file of another version")))
        return tr("the workbook file is of another version");
    if (text.startsWith(QLatin1String("cannot read ")) || text.startsWith(QLatin1String("no such file")))
        return tr("the file cannot be read");
    if (text.startsWith(QLatin1String("the spreadsheet did not open")))
        return tr("the office could not open it (a damaged file, or one it does not read)");
    if (text.startsWith(QLatin1String("TSV ")))
        return tr("a sheet's TSV file cannot be read (%1)").arg(text);
    return text;
}

void SheetHostWindow::saveWorkbook(bool askName)
{
    if (auto book = m_app->GetActiveWorkbook().value)
        saveBook(book.get(), askName);
}

// True only if the workbook was saved; a cancelled file dialog and a failed save both give false,
// on which askToSaveChanges relies to keep the window open.
bool SheetHostWindow::saveBook(Workbook* book, bool askName)
{
    QString path = QString::fromStdString(book->FullName().value);
    // An empty path means the workbook has no file yet, so a name is asked for even on a plain
    // Save, with the workbook's name as the suggestion.
    if (askName || path.isEmpty()) {
        path = ChineseFileDialog::GetSaveFileName(this, tr("Save workbook"),
                                                  path.isEmpty() ? text(book->Name().value) : path,
                                                  tr("Workbooks (*.dvbook)"));
        if (path.isEmpty())
            return false;
    }
    // A workbook opened from a TSV folder saves back into that folder.
    const ResultCode rc = askName || book->FullName().value.empty() ? book->SaveAs(path.toStdString()) : book->Save();
    if (Failed(rc))
        showError(tr("Save workbook"), tr("Cannot save %1: %2").arg(path, QString::fromLatin1(ResultCodeText(rc))));
    refresh();
    return Succeeded(rc);
}

void SheetHostWindow::closeWorkbook()
{
    auto book = m_app->GetActiveWorkbook().value;
    if (book)
        book->Close();   // a sink may cancel it: the workbook then stays
    refresh();
}

// Returns when the user has dismissed the box. Events keep running meanwhile, so a queued refresh
// can happen while it is open.
void SheetHostWindow::showError(const QString& title, const QString& message)
{
    QMessageBox::warning(this, title, message);
}

} // namespace sheethost
