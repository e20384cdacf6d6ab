// The host's window over an application: the menu bar follows the command
// bars (a popup a menu, a button an action with the control's caption,
// tooltip, enabled and visible state, any state but up shown pressed, kept in
// step as the controls change); choosing an action clicks the button; a tab
// per worksheet of the active workbook whose choice deactivates the old sheet
// and then activates the new one; the grids show the model's changes and
// write the user's edits; the workbooks menu and File's new and close.

#include "SheetHostWindow.h"

#include <functional>
#include <thread>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemModel>
#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTableView>

#include <gtest/gtest.h>

#include "SheetGridModel.h"
#include "SheetMembers.h"

namespace SheetHostWindow_test {

namespace {

using namespace sheetapp;
using sheethost::SheetHostWindow;

// Checks a window against a live application object in one process. The fixture builds the
// application and a popup with two buttons first, advises one recorder to the application and to
// both buttons, and creates the window last, so that it has to pick up controls that already
// exist. A test then changes one side, through the model's interfaces or through Qt's widgets,
// lets the pending work run, mostly with settle(), and looks at the other side. What the model
// fired meanwhile is compared as text lines taken from the recorder.
std::wstring nameOf(const Variant& v)
{
    Variant name;
    // The object is tested before it is used, so an empty variant is not invoked. It and a failed
    // call both give "?", which leaves a line that will not match instead of ending the test run.
    if (!v.Object() || Failed(v.Object()->Invoke(MEMBER_NAME, InvokeKind::PropertyGet, {}, &name)))
        return L"?";
    return name.Text();
}

// The activations and clicks, as lines.
class Recorder final : public RefCounted<Dispatch>
{
public:
    std::vector<std::wstring> lines;

    // Both event interfaces are listed besides Dispatch because the same object is advised to the
    // application's events and to each button's.
    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out,
                                     {InterfaceId::Dispatch, InterfaceId::ApplicationEvents,
                                      InterfaceId::CommandBarButtonEvents});
    }
    // An id without a branch here leaves no line but still returns RESULT_OK, so other events do
    // not disturb the comparisons. The four ids handled must come with at least one argument,
    // since args[0] is read without looking at the size.
    ResultCode Invoke(DispatchId id, InvokeKind, const std::vector<Variant>& args, Variant*) override
    {
        if (id == EVENT_SHEET_ACTIVATE)
            lines.push_back(L"activate " + nameOf(args[0]));
        else if (id == EVENT_SHEET_DEACTIVATE)
            lines.push_back(L"deactivate " + nameOf(args[0]));
        else if (id == EVENT_SHEET_CHANGE)
            lines.push_back(L"change " + nameOf(args[0]));
        else if (id == EVENT_BUTTON_CLICK) {
            // The button arrives as a general object and is asked for its control interface to get
            // the caption; without that interface the line reads "click ?".
            auto control = QueryAs<CommandBarControl>(args[0].Object().get(), InterfaceId::CommandBarControl);
            lines.push_back(L"click " + (control ? control->Caption().value : L"?"));
        }
        return RESULT_OK;
    }
};

// Connects in COM's manner: the source's container, its point for the outgoing interface, then
// Advise on that point. A missing container or point gives false, which the callers assert on. The
// cookie is not handed out, so a connection made here stays for the whole test.
bool advise(Unknown* source, InterfaceId outgoing, Unknown* sink)
{
    auto container = QueryAs<ConnectionPointContainer>(source, InterfaceId::ConnectionPointContainer);
    ConnectionPoint* raw = nullptr;
    if (!container || Failed(container->FindConnectionPoint(outgoing, &raw)))
        return false;
    auto point = Ref<ConnectionPoint>::Adopt(raw);
    ConnectionCookie cookie = COOKIE_NONE;
    return Succeeded(point->Advise(sink, &cookie));
}

// The state as the add-in writes it, by dispatch (-1: down).
void putState(CommandBarButton* button, std::int32_t state)
{
    // A failed ASSERT leaves just this helper, not the test that called it. The state goes in by
    // member id here, while the tests also use SetState(), so both ways in are covered.
    ASSERT_EQ(button->Invoke(MEMBER_STATE, InvokeKind::PropertyPut, {Variant::FromInt(state)}, nullptr), RESULT_OK);
}

// The whole text is compared, mnemonic ampersand included: "&New" is found, "New" is not. The
// first match wins, and nullptr means none.
QAction* actionNamed(const QList<QAction*>& actions, const QString& text)
{
    for (QAction* action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

class SheetHostWindow_testFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = CreateApplication();
        recorder = Ref<Recorder>(new Recorder);
        // Advised before the window exists, so application events that the window itself causes
        // are recorded too. A failed ASSERT in SetUp keeps the test body from running.
        ASSERT_TRUE(advise(app.get(), InterfaceId::ApplicationEvents, recorder.get()));
        // The add-in's part of the menu bar, as an add-in builds it.
        auto bar = app->GetCommandBars().value->GetActiveMenuBar().value;
        // Add() returns a general control; the popup interface is needed to reach the nested list
        // that the buttons go into.
        auto popup = QueryAs<CommandBarPopup>(bar->GetControls().value->Add(ControlType::Popup, true).value.get(),
                                              InterfaceId::CommandBarPopup);
        ASSERT_TRUE(popup);
        popup->SetCaption(L"Drovane(&M)");
        for (const wchar_t* caption : {L"注册为数据源", L"与数据源同步"}) {
            auto button = QueryAs<CommandBarButton>(
                popup->GetControls().value->Add(ControlType::Button, true).value.get(), InterfaceId::CommandBarButton);
            ASSERT_TRUE(button);
            button->SetCaption(caption);
            button->SetTooltipText(caption);
            ASSERT_TRUE(advise(button.get(), InterfaceId::CommandBarButtonEvents, recorder.get()));
            // Kept in the order of adding, so buttons[0] and buttons[1] match actions 0 and 1 of
            // the popup's menu.
            buttons.push_back(button);
        }
        addinPopup = popup;
        window = std::make_unique<SheetHostWindow>(app);
        settle();
    }
    void TearDown() override
    {
        // The window was built over the application, so it goes before Shutdown(). This runs after
        // a failed SetUp as well, where the window may still be null and reset() does nothing.
        window.reset();
        app->Shutdown();
    }

    // Runs Qt's queue, delivers the application's waiting events, then makes the window read the
    // model again. On return the recorder is filled and the widgets are current. Because it calls
    // refresh() itself, a check after it does not prove that the window noticed a change unaided.
    void settle()
    {
        QCoreApplication::processEvents();
        app->DeliverEvents();
        window->refresh();
    }
    QTabWidget* tabs() const { return window->findChild<QTabWidget*>(); }
    QStringList tabNames() const
    {
        QStringList names;
        for (int i = 0; i < tabs()->count(); ++i)
            names << tabs()->tabText(i);
        return names;
    }
    // Gives nullptr both when no entry has the title and when the entry has no submenu.
    QMenu* menuNamed(const QString& title) const
    {
        QAction* action = actionNamed(window->menuBar()->actions(), title);
        return action ? action->menu() : nullptr;
    }
    // The swap empties the recorder while handing over its lines, so each call returns just what
    // was recorded since the one before.
    std::vector<std::wstring> takeLines()
    {
        std::vector<std::wstring> lines;
        lines.swap(recorder->lines);
        return lines;
    }

    Ref<Application> app;
    Ref<Recorder> recorder;
    Ref<CommandBarPopup> addinPopup;
    std::vector<Ref<CommandBarButton>> buttons;
    std::unique_ptr<SheetHostWindow> window;
};

TEST_F(SheetHostWindow_testFixture, TheMenuBarFollowsTheCommandBarsControls)
{
    QStringList titles;
    for (QAction* action : window->menuBar()->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("&File"), QStringLiteral("&Workbooks"), QStringLiteral("Drovane(&M)")}));
    QMenu* addin = menuNamed(QStringLiteral("Drovane(&M)"));
    ASSERT_NE(addin, nullptr);
    EXPECT_TRUE(addin->toolTipsVisible());
    ASSERT_EQ(addin->actions().size(), 2);
    QAction* relay = addin->actions()[0];
    EXPECT_EQ(relay->text(), QStringLiteral("注册为数据源"));
    EXPECT_EQ(relay->toolTip(), QStringLiteral("注册为数据源"));
    EXPECT_TRUE(relay->isEnabled());
    EXPECT_TRUE(relay->isVisible());
    EXPECT_FALSE(relay->isChecked());
    EXPECT_EQ(addin->actions()[1]->text(), QStringLiteral("与数据源同步"));

    // The add-in changes a control: the same action shows it.
    struct Change {
        const char* what;
        // The lambdas capture by reference: apply changes the model, shown reads the widget
        // afterwards.
        std::function<void()> apply;
        std::function<bool()> shown;
    } changes[] = {
        {"state -1 pressed", [&] { putState(buttons[0].get(), -1); }, [&] { return relay->isChecked(); }},
        {"state 1 pressed", [&] { buttons[0]->SetState(BUTTON_DOWN); }, [&] { return relay->isChecked(); }},
        {"state 0 up", [&] { buttons[0]->SetState(BUTTON_UP); }, [&] { return !relay->isChecked(); }},
        {"disabled", [&] { buttons[0]->SetEnabled(false); }, [&] { return !relay->isEnabled(); }},
        {"enabled", [&] { buttons[0]->SetEnabled(true); }, [&] { return relay->isEnabled(); }},
        {"hidden", [&] { buttons[0]->SetVisible(false); }, [&] { return !relay->isVisible(); }},
        {"shown", [&] { buttons[0]->SetVisible(true); }, [&] { return relay->isVisible(); }},
        {"caption", [&] { buttons[0]->SetCaption(L"断开"); },
         [&] { return relay->text() == QStringLiteral("断开"); }},
        {"tooltip", [&] { buttons[0]->SetTooltipText(L"与转发器断开"); },
         [&] { return relay->toolTip() == QStringLiteral("与转发器断开"); }},
        {"popup caption", [&] { addinPopup->SetCaption(L"Drovane(&D)"); },
         [&] { return addin->title() == QStringLiteral("Drovane(&D)"); }},
    };
    // The rows run in order on the same controls and build on each other. "state 1 pressed" starts
    // from the -1 of the row before, so it shows that 1 does not release the button; 0 then does.
    // Disabled and hidden are undone by the rows after them.
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply();
        settle();
        EXPECT_TRUE(change.shown());
        // value(0) gives null for an empty list, so a menu that lost its actions fails here in the
        // ordinary way. It is an ASSERT because the later rows go on using relay, which would
        // dangle if the action had been replaced.
        ASSERT_EQ(addin->actions().value(0), relay);   // updated, not built anew
    }

    // A control added later gets its action; a nested popup a submenu.
    auto more = QueryAs<CommandBarPopup>(addinPopup->GetControls().value->Add(ControlType::Popup, true).value.get(),
                                         InterfaceId::CommandBarPopup);
    ASSERT_TRUE(more);
    more->SetCaption(L"更多");
    auto inner = QueryAs<CommandBarButton>(more->GetControls().value->Add(ControlType::Button, true).value.get(),
                                           InterfaceId::CommandBarButton);
    ASSERT_TRUE(inner);
    inner->SetCaption(L"里面");
    settle();
    // The last row changed the popup's caption from (&M) to (&D), so the old title would find
    // nothing.
    addin = menuNamed(QStringLiteral("Drovane(&D)"));
    ASSERT_NE(addin, nullptr);
    // Two buttons from SetUp and the popup just added, which comes last, at index 2.
    ASSERT_EQ(addin->actions().size(), 3);
    ASSERT_NE(addin->actions()[2]->menu(), nullptr);
    EXPECT_EQ(addin->actions()[2]->menu()->title(), QStringLiteral("更多"));
    ASSERT_EQ(addin->actions()[2]->menu()->actions().size(), 1);
    EXPECT_EQ(addin->actions()[2]->menu()->actions()[0]->text(), QStringLiteral("里面"));
}

// The window follows the model's change notices, not a poll and not only its
// own refreshes: what another thread changes (as the add-in's loops do) shows
// once the application thread's events run.
TEST_F(SheetHostWindow_testFixture, ChangesMadeOnAnotherThreadShowWithoutARefresh)
{
    QAction* relay = menuNamed(QStringLiteral("Drovane(&M)"))->actions().value(0);
    ASSERT_NE(relay, nullptr);
    // The window starts without a workbook, and the sheet rows need one. Settling here clears the
    // work this causes before the first row starts.
    ASSERT_TRUE(app->GetWorkbooks().value->Add());
    settle();
    // Belongs to the first workbook. The row that adds a workbook must stay last: the new one
    // becomes active, and the tabs would no longer show these sheets.
    auto sheets = app->GetActiveWorkbook().value->GetWorksheets().value;
    ASSERT_TRUE(sheets);
    const struct {
        const char* what;
        std::function<void()> apply;
        std::function<bool()> shown;
    } changes[] = {
        {"a button disabled", [&] { buttons[0]->SetEnabled(false); }, [&] { return !relay->isEnabled(); }},
        {"its caption", [&] { buttons[0]->SetCaption(L"断开"); },
         [&] { return relay->text() == QStringLiteral("断开"); }},
        {"its state", [&] { buttons[0]->SetState(BUTTON_DOWN); }, [&] { return relay->isChecked(); }},
        {"a sheet renamed", [&] { sheets->Item(1).value->SetName(L"改名"); },
         [&] { return tabNames().contains(QStringLiteral("改名")); }},
        {"a sheet added", [&] { sheets->Add(SheetType::Worksheet, true); },
         [&] { return tabs()->count() == sheets->Count().value; }},
        {"a workbook added", [&] { app->GetWorkbooks().value->Add(); },
         [&] { return menuNamed(QStringLiteral("&Workbooks"))->actions().size() == 2; }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        // join() finishes the change before any widget is read, so what remains to wait for is the
        // window's reaction on this thread.
        std::thread(change.apply).join();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // settle() would hide a missing notice behind its refresh(), so only Qt's events are run
        // here, up to 10 ms at a time. The loop ends as soon as the change shows; the ten seconds
        // are spent only when it does not.
        while (!change.shown() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(change.shown());
    }
}

// Choosing an action clicks its button once; a disabled button takes no click.
TEST_F(SheetHostWindow_testFixture, ChoosingAnActionClicksItsButton)
{
    QMenu* addin = menuNamed(QStringLiteral("Drovane(&M)"));
    ASSERT_NE(addin, nullptr);
    addin->actions()[1]->trigger();
    settle();
    // The list is compared whole, so a second click from the one trigger would fail the test.
    EXPECT_EQ(takeLines(), std::vector<std::wstring>{L"click 与数据源同步"});
    // Pressed, a trigger's own toggle does not stick: the model's state shows.
    putState(buttons[0].get(), -1);
    settle();
    addin->actions()[0]->trigger();
    settle();
    EXPECT_EQ(takeLines(), std::vector<std::wstring>{L"click 注册为数据源"});
    // The recorder only notes the click and leaves the button alone, so the model still holds -1
    // and the action has to return to pressed.
    EXPECT_TRUE(addin->actions()[0]->isChecked());
    buttons[1]->SetEnabled(false);
    settle();
    addin->actions()[1]->trigger();   // as a shortcut would try
    settle();
    EXPECT_TRUE(takeLines().empty());
}

TEST_F(SheetHostWindow_testFixture, ATabPerWorksheetAndTheirChoiceActivatesTheSheet)
{
    EXPECT_EQ(tabs()->count(), 0);
    auto book = app->GetWorkbooks().value->Add().value;
    ASSERT_TRUE(book);
    auto sheets = book->GetSheets().value;
    ASSERT_TRUE(sheets->Add(SheetType::Worksheet, true));
    ASSERT_TRUE(sheets->Add(SheetType::Chart, true));   // no tab: not a worksheet
    // Fixes the starting sheet, whatever adding the others did to the active one; the lines from
    // this setup are then thrown away. Item() counts from 1 and tabs from 0, so Item(1) is tab 0.
    ASSERT_TRUE(sheets->Item(1).value->Activate() == RESULT_OK);
    settle();
    takeLines();
    EXPECT_EQ(tabNames(), (QStringList{QStringLiteral("Sheet1"), QStringLiteral("Sheet2")}));
    EXPECT_EQ(tabs()->currentIndex(), 0);

    // The user's choice: deactivate, then activate.
    tabs()->setCurrentIndex(1);
    settle();
    EXPECT_EQ(takeLines(), (std::vector<std::wstring>{L"deactivate Sheet1", L"activate Sheet2"}));
    EXPECT_EQ(book->GetActiveSheet().value->Name().value, L"Sheet2");

    // The model's choice moves the tab, with no second activation.
    ASSERT_EQ(sheets->ItemByName(L"Sheet1").value->Activate(), RESULT_OK);
    settle();
    EXPECT_EQ(tabs()->currentIndex(), 0);
    // A tab move mistaken for the user's choice would activate again and add lines to these two.
    EXPECT_EQ(takeLines(), (std::vector<std::wstring>{L"deactivate Sheet2", L"activate Sheet1"}));

    // A renamed or deleted sheet: the tabs follow.
    ASSERT_EQ(sheets->ItemByName(L"Sheet2").value->SetName(L"行情"), RESULT_OK);
    settle();
    EXPECT_EQ(tabNames(), (QStringList{QStringLiteral("Sheet1"), QStringLiteral("行情")}));
    // Sheet1 is active by now, so the sheet deleted is not the one on show.
    ASSERT_EQ(sheets->ItemByName(L"行情").value->Delete(), RESULT_OK);
    settle();
    EXPECT_EQ(tabNames(), QStringList{QStringLiteral("Sheet1")});
}

// Another writer's change shows in the grid; the user's edit is a change
// with its event.
TEST_F(SheetHostWindow_testFixture, TheGridShowsChangesAndWritesEdits)
{
    auto book = app->GetWorkbooks().value->Add().value;
    ASSERT_TRUE(book);
    settle();
    // The page itself must be the table view; with no tab or another kind of page the cast gives
    // nullptr.
    auto* view = qobject_cast<QTableView*>(tabs()->currentWidget());
    ASSERT_NE(view, nullptr);
    QAbstractItemModel* grid = view->model();
    auto cells = QueryAs<Worksheet>(book->GetWorksheets().value->Item(1).value.get(), InterfaceId::Worksheet)
                     ->GetCells()
                     .value;
    std::vector<QModelIndex> changed;
    QObject::connect(grid, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& topLeft, const QModelIndex&) { changed.push_back(topLeft); });
    // No settle() after this: its refresh() could bring the new text into the grid by itself, and
    // the signal is meant to come from the change event.
    ASSERT_EQ(cells->SetItem(200, 3, Variant::FromText(L"东方电子")), RESULT_OK);
    QCoreApplication::processEvents();
    app->DeliverEvents();   // the change event, as the window's loop gets it
    ASSERT_FALSE(changed.empty());
    // The model's cells count from 1 and the grid's indexes from 0, so cell (200, 3) is row 199,
    // column 2.
    EXPECT_EQ(changed.back().row(), 199);
    EXPECT_EQ(changed.back().column(), 2);
    // The grid has to reach row 200, or index(199, 2) below would be invalid and give no text.
    EXPECT_GE(grid->rowCount(), 200);
    EXPECT_EQ(grid->data(grid->index(199, 2), Qt::DisplayRole).toString(), QStringLiteral("东方电子"));
    // Drops the line left by SetItem, so the next comparison holds the edit's line alone.
    takeLines();

    ASSERT_TRUE(grid->setData(grid->index(0, 0), QStringLiteral("12.5"), Qt::EditRole));
    settle();
    EXPECT_EQ(takeLines(), std::vector<std::wstring>{L"change Sheet1"});
    auto cell = QueryAs<Range>(cells->Item(1, 1).value.Object().get(), InterfaceId::Range);
    // Grid index (0, 0) is cell (1, 1). The typed text reads back as a number, and 12.5 has an
    // exact binary form, so plain equality holds.
    EXPECT_EQ(cell->Value().value.Double(), 12.5);
}

TEST_F(SheetHostWindow_testFixture, TheWorkbooksMenuAndFileNewAndClose)
{
    QMenu* file = menuNamed(QStringLiteral("&File"));
    QMenu* books = menuNamed(QStringLiteral("&Workbooks"));
    ASSERT_NE(file, nullptr);
    ASSERT_NE(books, nullptr);
    // With no workbook the menu holds one disabled entry, so a count of 1 does not by itself mean
    // that one is open.
    ASSERT_EQ(books->actions().size(), 1);
    EXPECT_FALSE(books->actions()[0]->isEnabled());   // none open

    actionNamed(file->actions(), QStringLiteral("&New"))->trigger();
    settle();
    auto second = app->GetWorkbooks().value->Add().value;
    ASSERT_TRUE(second);
    // A new workbook starts with a sheet named Sheet1, so the second one's sheet is renamed to let
    // the tab names tell which workbook is showing.
    second->GetSheets().value->Item(1).value->SetName(L"持仓");
    settle();
    // The menu pointer taken at the start is used throughout, so the window must refill this menu
    // and not replace it.
    ASSERT_EQ(books->actions().size(), 2);
    EXPECT_EQ(books->actions()[0]->text(), QStringLiteral("Book1"));
    EXPECT_EQ(books->actions()[1]->text(), QStringLiteral("Book2"));
    EXPECT_FALSE(books->actions()[0]->isChecked());
    EXPECT_TRUE(books->actions()[1]->isChecked());
    EXPECT_EQ(tabNames(), QStringList{QStringLiteral("持仓")});
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Book2 - Spreadsheet"));

    // Choosing the other workbook shows its sheets.
    books->actions()[0]->trigger();
    settle();
    EXPECT_EQ(app->GetActiveWorkbook().value->Name().value, L"Book1");
    EXPECT_EQ(tabNames(), QStringList{QStringLiteral("Sheet1")});
    ASSERT_EQ(books->actions().size(), 2);
    EXPECT_TRUE(books->actions()[0]->isChecked());

    // Close closes the active one; the other's sheets show.
    actionNamed(file->actions(), QStringLiteral("&Close"))->trigger();
    settle();
    ASSERT_EQ(app->GetWorkbooks().value->Count().value, 1);
    EXPECT_EQ(tabNames(), QStringList{QStringLiteral("持仓")});
    // One entry again, as at the start, but now a real workbook; the text check below tells the
    // two cases apart.
    ASSERT_EQ(books->actions().size(), 1);
    EXPECT_EQ(books->actions()[0]->text(), QStringLiteral("Book2"));
}

} // namespace

} // namespace SheetHostWindow_test
