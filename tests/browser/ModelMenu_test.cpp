// The model menu over the fixture model: rows, limits and separators, text
// elision, activation from deep submenus with the event's buttons, hook
// actions, the refill, drops (the tool bar's too) and the removal after a
// drag.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTreeView>

#include <vector>

#include "BrowserApplication.h"
#include "BrowserTestSupport.h"
#include "ModelMenu.h"
#include "ModelRowTransfer.h"
#include "ModelToolBar.h"
#include "RowFixtureModel.h"
#include "WidgetTestSupport.h"

namespace {

// The menu as a line: texts, "|" for separators, "[title]" for submenus.
QString menuShape(const QMenu* menu)
{
    return BrowserTestSupport::MenuShape(menu);
}

// Looks only at this menu's own actions, not inside submenus, so a deep row is reached by walking
// down menu by menu. The first match wins, and no match gives null, which several callers use
// without a check: the name must be in the menu as it is shown at that moment.
QAction* actionNamed(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text || (action->menu() && action->menu()->title() == text))
            return action;
    }
    return nullptr;
}

// A point of the menu on no action: below the last one, in space a taller
// menu leaves (the style here draws no margin).
QPoint emptySpot(QMenu* menu)
{
    // The menu must already be shown, so that its height fits its actions. With a height of h, the
    // resize gives h + 20 and the spot lies at h + 15, below the old bottom edge. If an action is
    // there all the same, (-1, -1) tells the caller that no empty spot was found.
    menu->resize(menu->width(), menu->height() + 20);
    const QPoint spot(menu->width() / 2, menu->height() - 5);
    return menu->actionAt(spot) ? QPoint(-1, -1) : spot;
}

// Adds one action in front of the rows and one behind them. It adds no separator of its own, so
// the one that the tests expect after "lead" is put there by ModelMenu.
class HookMenu final : public ModelMenu
{
public:
    using ModelMenu::ModelMenu;
    // Null until the menu is first filled, and set again by each run of the hook, so read it only
    // after the showing that is being tested.
    QAction* lead = nullptr;

protected:
    bool addLeadingActions() override
    {
        lead = addAction(QStringLiteral("lead"));
        return true;
    }
    void addTrailingActions() override { addAction(QStringLiteral("trail")); }
};

// popup() returns at once, where exec() would block, so a test can look at the open menu and send
// events to it.
void showMenu(QMenu* menu)
{
    menu->popup(QPoint(10, 10));
}

} // namespace

TEST(ModelMenuTest, RowsLimitsAndSeparators)
{
    struct Case
    {
        const char* name;
        const char* rows;
        int maxRows;
        // With 3 the separator stands after the third row; 0, -1 and a number past the last row
        // add none.
        int firstSeparator;
        int separatorRole;
        const char* shape;
    };
    const QString twelve = QStringLiteral("r0 r1 r2 r3 r4 r5 r6 r7 r8 r9 r10 r11");
    // The number of rows shown is maxRows plus firstSeparator: 7 + 3 gives r0 to r9, and 7 - 1
    // gives r0 to r5. A maxRows of -1 means no limit, so the sum is not used there. In the last
    // case 3 - 1 leaves two rows, "a" and the separator, and the folder is cut off.
    const std::vector<Case> cases = {
        {"limit 7 and first separator 3: ten rows", "", 7, 3, 0, "r0 r1 r2 | r3 r4 r5 r6 r7 r8 r9"},
        {"limit 7 alone is the sum with -1: six rows", "", 7, -1, 0, "r0 r1 r2 r3 r4 r5"},
        {"first separator without a limit", "", -1, 3, 0, "r0 r1 r2 | r3 r4 r5 r6 r7 r8 r9 r10 r11"},
        {"first separator 0 adds none", "", -1, 0, 0, "r0 r1 r2 r3 r4 r5 r6 r7 r8 r9 r10 r11"},
        {"first separator -1 adds none", "", -1, -1, 0, "r0 r1 r2 r3 r4 r5 r6 r7 r8 r9 r10 r11"},
        {"first separator past the rows adds none", "a b", -1, 5, 0, "a b"},
        {"separator role 0 marks nothing", "a - b [f x] c", -1, -1, 0, "a - b [f] c"},
        {"marked rows are separators, a marked folder stays a submenu", "a - b [f x] c", -1, -1,
         RowFixtureModel::SeparatorRole, "a | b [f] c"},
        {"the limit counts folders and separators", "a - [f x] b c", 3, -1, RowFixtureModel::SeparatorRole,
         "a | "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case with an empty rows text runs on the twelve rows above.
        RowFixtureModel model(*c.rows ? QString::fromLatin1(c.rows) : twelve);
        // The folder is marked in each case that has one, also in the case with separator role 0.
        // That case thus shows that the mark is ignored without a role, and the next one that a
        // marked folder still opens as a submenu.
        if (model.find(QStringLiteral("f")).isValid())
            model.setData(model.find(QStringLiteral("f")), true, RowFixtureModel::SeparatorRole);
        ModelMenu menu;
        menu.setModel(&model);
        menu.setMaxRows(c.maxRows);
        menu.setFirstSeparator(c.firstSeparator);
        menu.setSeparatorRole(c.separatorRole);
        showMenu(&menu);
        // Both sides are trimmed because a shape may end in a separator, as "a | " does, and the
        // space after it is of no interest.
        EXPECT_EQ(menuShape(&menu).trimmed(), QString::fromLatin1(c.shape).trimmed());
        menu.hide();
    }
}

TEST(ModelMenuTest, HooksFrameTheRowsAndReportNothing)
{
    RowFixtureModel model(QStringLiteral("a b"));
    HookMenu menu;
    int activations = 0;
    QObject::connect(&menu, &ModelMenu::activated, [&] { ++activations; });

    // The first showing has no model yet; the second, after setModel, must fill the same menu
    // again with the rows between the hooks' actions.
    showMenu(&menu);
    EXPECT_EQ(menuShape(&menu), QStringLiteral("lead | trail")) << "without a model only the hooks' actions";
    menu.hide();

    menu.setModel(&model);
    showMenu(&menu);
    EXPECT_EQ(menuShape(&menu), QStringLiteral("lead | a b trail"));
    // An action from a hook stands for no row, so its index is invalid and triggering it must not
    // emit activated.
    EXPECT_FALSE(menu.index(menu.lead).isValid());
    menu.lead->trigger();
    EXPECT_EQ(activations, 0);
    // The counterpart to the hook's action: a real row raises the count to 1, which proves that
    // the 0 above does not come from a dead connection.
    actionNamed(&menu, QStringLiteral("b"))->trigger();
    EXPECT_EQ(activations, 1);
    menu.hide();
}

TEST(ModelMenuTest, LongTextsAreElidedInTheMiddleSubmenuTitlesAreNot)
{
    // 30 repeats of four characters and "end" make 123 characters, far wider than the limit of 30
    // times the width of "m" computed below.
    const QString longText = QStringLiteral("行情演示").repeated(30) + QStringLiteral("end");
    RowFixtureModel model(QStringLiteral("short [folder x]"));
    // Added as an item of its own and not through the fixture's row text; appendRow hands it over
    // to the model, so the test does not delete it.
    auto* row = new QStandardItem(longText);
    model.appendRow(row);
    model.setData(model.find(QStringLiteral("folder")), longText);

    ModelMenu menu;
    menu.setModel(&model);
    showMenu(&menu);
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 3);
    const QFontMetrics metrics(menu.font());
    const int maxWidth = 30 * metrics.horizontalAdvance(QLatin1Char('m'));

    EXPECT_EQ(actions.at(0)->text(), QStringLiteral("short"));
    EXPECT_EQ(actions.at(1)->menu()->title(), longText);
    const QString elided = actions.at(2)->text();
    // The width is checked from both sides: at most the limit, but more than three quarters of it,
    // so cutting the text down to a few characters would fail too. Both ends must survive around
    // the ellipsis, U+2026.
    EXPECT_NE(elided, longText);
    EXPECT_LE(metrics.horizontalAdvance(elided), maxWidth);
    EXPECT_GT(metrics.horizontalAdvance(elided), maxWidth * 3 / 4) << "shortened to the width, not far below it";
    EXPECT_TRUE(elided.startsWith(QStringLiteral("行情演示")) && elided.endsWith(QStringLiteral("end"))
                && elided.contains(QChar(0x2026)))
        << elided.toStdString();
    EXPECT_EQ(actions.at(2)->statusTip(), longText) << "the status tip keeps the whole text";
    menu.hide();
}

// The chosen row from three levels down reaches the receiver once, from the
// top menu, after the application object was told the middle button and
// Ctrl were used.
TEST(ModelMenuTest, DeepRowActivatesOnceWithTheEventButtons)
{
    RowFixtureModel model(QStringLiteral("a [f1 b [f2 c [f3 d e]]]"));
    ModelMenu top;
    top.setModel(&model);
    BrowserApplication* application = BrowserApplication::instance();
    ASSERT_NE(application, nullptr);
    // The application object outlives a single test, so old values are cleared first. The middle
    // button and Ctrl seen later can then only come from the click below.
    application->setEventMouseButtons(Qt::NoButton);
    application->setEventKeyboardModifiers(Qt::NoModifier);

    struct Seen
    {
        QString text;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
    };
    std::vector<Seen> seen;
    // The buttons and modifiers are read inside the slot, at the moment of the signal. Reading
    // them after the click would not show that they were set before activated was emitted.
    QObject::connect(&top, &ModelMenu::activated, [&](const QModelIndex& index) {
        seen.push_back({index.data().toString(), application->eventMouseButtons(),
                        application->eventKeyboardModifiers()});
    });
    int fromSubMenus = 0;

    showMenu(&top);
    QMenu* menu = &top;
    for (const char* folder : {"f1", "f2", "f3"}) {
        QAction* action = actionNamed(menu, QString::fromLatin1(folder));
        ASSERT_NE(action, nullptr) << folder;
        auto* sub = qobject_cast<ModelMenu*>(action->menu());
        ASSERT_NE(sub, nullptr);
        // Must be checked before the Right key opens the submenu, since opening fills it.
        EXPECT_TRUE(sub->actions().isEmpty()) << "a submenu is filled only when opened";
        // Counts what the submenus emit themselves. It has to stay 0, or a receiver connected to
        // more than one level would get the same row twice.
        QObject::connect(sub, &ModelMenu::activated, [&] { ++fromSubMenus; });
        // The Right key opens the submenu of the active action, so the folder has to be made
        // active first.
        menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Right);
        ASSERT_TRUE(sub->isVisible()) << folder;
        menu = sub;
    }
    EXPECT_EQ(menuShape(menu), QStringLiteral("d e"));
    QAction* d = actionNamed(menu, QStringLiteral("d"));
    // Press and release go to the same point on the action, as QMenu triggers an action on the
    // release.
    const QPoint at = menu->actionGeometry(d).center();
    QTest::mousePress(menu, Qt::MiddleButton, Qt::ControlModifier, at);
    QTest::mouseRelease(menu, Qt::MiddleButton, Qt::ControlModifier, at);

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.at(0).text, QStringLiteral("d"));
    EXPECT_EQ(seen.at(0).buttons, Qt::MiddleButton);
    EXPECT_EQ(seen.at(0).modifiers, Qt::ControlModifier);
    EXPECT_EQ(fromSubMenus, 0);
    // The top menu is asked about an action that belongs to a menu three levels down, and still
    // finds the row.
    EXPECT_EQ(top.index(d), model.find(QStringLiteral("d"))) << "the action carries its row";
    top.hide();
}

TEST(ModelMenuTest, RefillDeletesTheSubmenusOfTheLastShowing)
{
    RowFixtureModel model(QStringLiteral("a [f b] [g c]"));
    ModelMenu menu;
    menu.setModel(&model);
    showMenu(&menu);
    // A QPointer turns null when its object is deleted. The test runs no event loop before it
    // looks, so a submenu merely marked with deleteLater() would still be there and fail the
    // check.
    QPointer<QMenu> first = actionNamed(&menu, QStringLiteral("f"))->menu();
    menu.hide();
    showMenu(&menu);
    EXPECT_TRUE(first.isNull());
    // Two folders give two submenus; if those of the first showing were kept, there would be four.
    EXPECT_EQ(menu.findChildren<ModelMenu*>(QString(), Qt::FindDirectChildrenOnly).size(), 2);
    EXPECT_EQ(menuShape(&menu), QStringLiteral("a [f] [g]"));
    menu.hide();
}

// A drop's target is what lies under the cursor, in the menu and in the bar.
TEST(ModelMenuTest, DropsOnMenuAndBarGoWhereTheCursorIs)
{
    struct Case
    {
        const char* name;
        bool bar;
        const char* onto; // an action's text, "|" the separator, "" empty space
        const char* after;
    };
    const std::vector<Case> cases = {
        {"menu, on a row: before it", false, "b", "a X b [f c] d"},
        {"menu, on a folder: into it", false, "f", "a b [f c X] d"},
        {"menu, on empty space: appended", false, "", "a b [f c] d X"},
        {"menu, on a hook's action: as on empty space", false, "lead", "a b [f c] d X"},
        {"menu, on a separator: as on empty space", false, "|", "a b [f c] d X"},
        {"bar, on a button: before its row", true, "d", "a b [f c] X d"},
        {"bar, on a folder button: into the folder", true, "f", "a b [f c X] d"},
        {"bar, on empty space: appended", true, "", "a b [f c] d X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowFixtureModel model(QStringLiteral("a b [f c] d"));
        const QString onto = QString::fromLatin1(c.onto);
        HookMenu menu;
        QMainWindow window;
        // The window owns the bar and deletes it at the end of the case. In the menu cases the bar
        // gets no model and is never the target.
        auto* bar = new ModelToolBar(&window);
        QWidget* target = &menu;
        QPoint point;
        if (c.bar) {
            window.addToolBar(bar);
            bar->setModel(&model);
            window.resize(700, 200);
            window.show();
            QApplication::processEvents(); // lays the buttons out
            target = bar;
            // Starts as a point near the right end, free of buttons in a window 700 wide, and is
            // replaced by a button's centre when the text matches.
            point = QPoint(bar->width() - 5, bar->height() / 2);
            for (QAction* action : bar->actions()) {
                if (action->text() == onto)
                    point = bar->widgetForAction(action)->geometry().center();
            }
            // Checks the aim before the drop: empty space must have no action under the point, and
            // a named button must have one. A misspelt name therefore fails here and does not pass
            // as an append.
            ASSERT_EQ(bar->actionAt(point) == nullptr, onto.isEmpty());
        } else {
            menu.setModel(&model);
            showMenu(&menu);
            // The menu's actions are lead, separator, a, b, f, d, trail, so at(1) is the
            // separator. emptySpot resizes the menu, which is why it comes after showMenu.
            if (onto.isEmpty())
                point = emptySpot(&menu);
            else if (onto == QLatin1String("|"))
                point = menu.actionGeometry(menu.actions().at(1)).center();
            else
                point = menu.actionGeometry(actionNamed(&menu, onto)).center();
            ASSERT_NE(point, QPoint(-1, -1));
        }
        ASSERT_TRUE(sendRowDrop(target, point, QStringLiteral("X")));
        EXPECT_EQ(model.rows(), QString::fromLatin1(c.after));
        menu.hide();
    }
}

TEST(ModelMenuTest, ForeignDataAndNoModelAreRefused)
{
    RowFixtureModel model(QStringLiteral("a"));
    ModelMenu menu;
    QMimeData text;
    text.setText(QStringLiteral("a"));
    const QPoint point(5, 5);
    // Plain text has to be refused with a model as well as without one; the pass with a model
    // shows that the refusal depends on the data.
    for (bool withModel : {false, true}) {
        menu.setModel(withModel ? &model : nullptr);
        QDragEnterEvent enter(point, Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&menu, &enter);
        EXPECT_FALSE(enter.isAccepted()) << withModel;
    }
    // The loop ends with the model set, so it is taken away again: now the data is a proper row
    // and only the missing model is left as the reason to refuse.
    menu.setModel(nullptr);
    EXPECT_FALSE(sendRowDrop(&menu, point, QStringLiteral("X")));
    ModelToolBar bar;
    EXPECT_FALSE(sendRowDrop(&bar, point, QStringLiteral("X")));
    EXPECT_EQ(model.rows(), QStringLiteral("a"));
}

// A row dragged within the menu and dropped above its old place: the drop
// inserts the copy first, then the dragged row itself goes, followed by its
// persistent index. Only a move into a menu, bar or view of the same model
// removes it: the tab bar, the location bar and pages take a bookmark's
// address as a move too, and another program leaves no target.
TEST(ModelMenuTest, DraggedRowIsRemovedOnlyAfterAMoveIntoAViewOfItsModel)
{
    // The values are indexes into the targets vector below, so both lists must keep the same
    // order.
    enum Target
    {
        NoTarget,
        TheMenu,
        BarOfTheModel,
        ProxyViewport,
        ProxyViewItself,
        MenuOfAnotherModel,
        ViewportOfAnotherModel,
        LineEdit,
        LineEditOnTheBar,
    };
    struct Case
    {
        const char* name;
        const char* onto;
        Qt::DropAction action;
        Target target;
        bool removed;
        const char* after;
    };
    // Dropping d before b first gives "a d b c d e"; removing the old d leaves "a d b c e". Where
    // nothing may be removed, both stay. Dropped before e, the rows end up as they began, so there
    // only the removed flag shows that the removal took place.
    const std::vector<Case> cases = {
        {"moved above within the menu", "b", Qt::MoveAction, TheMenu, true, "a d b c e"},
        {"moved below within the menu", "e", Qt::MoveAction, TheMenu, true, "a b c d e"},
        {"moved into another program", "b", Qt::MoveAction, NoTarget, false, "a d b c d e"},
        {"copied", "b", Qt::CopyAction, TheMenu, false, "a d b c d e"},
        {"moved onto a bar of the same model", "b", Qt::MoveAction, BarOfTheModel, true, "a d b c e"},
        {"moved into a view over a proxy of it", "b", Qt::MoveAction, ProxyViewport, true, "a d b c e"},
        {"moved onto that view's frame", "b", Qt::MoveAction, ProxyViewItself, true, "a d b c e"},
        {"moved onto a menu of another model", "b", Qt::MoveAction, MenuOfAnotherModel, false, "a d b c d e"},
        {"moved into a view of another model", "b", Qt::MoveAction, ViewportOfAnotherModel, false, "a d b c d e"},
        {"moved onto a line edit, as the location bar", "b", Qt::MoveAction, LineEdit, false, "a d b c d e"},
        {"moved onto a line edit on the bar", "b", Qt::MoveAction, LineEditOnTheBar, false, "a d b c d e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowFixtureModel model(QStringLiteral("a b c d e"));
        RowFixtureModel other(QStringLiteral("a b c d e"));
        ModelMenu menu;
        menu.setModel(&model);
        ModelMenu otherMenu;
        otherMenu.setModel(&other);
        ModelToolBar bar;
        bar.setModel(&model);
        // A child of a bar that shows the same model. The removal must still be refused, so being
        // inside such a bar is not enough.
        auto* barEdit = new QLineEdit(&bar);
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        QSortFilterProxyModel proxyOfProxy;
        // Two proxies are stacked, so the view's own model leads back to the dragged row's model
        // only through two source models.
        proxyOfProxy.setSourceModel(&proxy);
        QTreeView proxyView;
        proxyView.setModel(&proxyOfProxy);
        QTreeView otherView;
        otherView.setModel(&other);
        QLineEdit edit;
        const std::vector<const QObject*> targets = {
            nullptr, &menu, &bar, proxyView.viewport(), &proxyView, &otherMenu, otherView.viewport(), &edit, barEdit,
        };
        showMenu(&menu);
        // Taken before the drop, because the copy goes in at row 1 and moves the dragged d from
        // row 3 to row 4. A plain row number would then point at c, and a search by name could
        // find the copy.
        const QPersistentModelIndex dragged = model.find(QStringLiteral("d"));
        // The copy is dropped into the menu in each case; the case's target is only what
        // removeMovedRow is told about where the drag ended.
        ASSERT_TRUE(sendRowDrop(&menu, menu.actionGeometry(actionNamed(&menu, QString::fromLatin1(c.onto))).center(),
                           QStringLiteral("d"), c.action));
        const bool removed =
            ModelRowTransfer::removeMovedRow(&model, menu.rootIndex(), dragged, c.action, targets.at(c.target));
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(model.rows(), QString::fromLatin1(c.after));
        menu.hide();
    }
}

// A drop is refused into the row being dragged and anywhere under it.
TEST(ModelMenuTest, ADropIntoTheDraggedRowIsWithinIt)
{
    RowFixtureModel model(QStringLiteral("a [f [g y] x] b"));
    const QModelIndex f = model.find(QStringLiteral("f"));
    struct Case
    {
        const char* index;
        bool within;
    };
    // The dragged row f counts as within itself, g and x are its children and y its grandchild.
    // The empty name stands for the invalid index, the top level, where a drop is allowed.
    const std::vector<Case> cases = {
        {"f", true}, {"g", true}, {"y", true}, {"x", true}, {"a", false}, {"b", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const QString name = QString::fromLatin1(c.index);
        const QModelIndex index = name.isEmpty() ? QModelIndex() : model.find(name);
        // Without this, a name missing from the model would give an invalid index and pass as "not
        // within".
        ASSERT_EQ(index.isValid(), !name.isEmpty());
        EXPECT_EQ(ModelRowTransfer::isWithin(index, f), c.within);
    }
    // With no dragged row, nothing counts as within it, although an invalid index is also the
    // parent of the top-level rows.
    EXPECT_FALSE(ModelRowTransfer::isWithin(f, QModelIndex()));
}
