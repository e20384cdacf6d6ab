// The model tool bar over the fixture model: buttons and folder buttons,
// rebuilding on changes shown or hidden, and the release's buttons before
// activated (drops: ModelMenu_test.cpp, beside the menu's).

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QToolButton>

#include <vector>

#include "BrowserApplication.h"
#include "ModelMenu.h"
#include "ModelToolBar.h"
#include "RowFixtureModel.h"
#include "WidgetTestSupport.h"

namespace {

// The bar's buttons as a line: texts, "[text]" for folder buttons.
QString barShape(const QToolBar* bar)
{
    QStringList parts;
    // A menu on the action is what marks a folder, and the menu's own rows are not walked, so "a
    // [f b [g c]] d" on the model reads "a [f] d" here.
    for (QAction* action : bar->actions())
        parts << (action->menu() ? QLatin1Char('[') + action->text() + QLatin1Char(']') : action->text());
    // A bar without actions gives an empty string, which compares equal to the QString() the later
    // checks use.
    return parts.join(QLatin1Char(' '));
}

// Finds the first top-level action with exactly this text, so a fixture needs distinct names. Null
// means no such action or no tool button for it. A rebuild replaces the actions, so look the
// button up again after a model change.
QToolButton* buttonNamed(const QToolBar* bar, const QString& text)
{
    for (QAction* action : bar->actions()) {
        if (action->text() == text)
            return qobject_cast<QToolButton*>(bar->widgetForAction(action));
    }
    return nullptr;
}

// The window owns the bar as its parent. Members are destroyed in reverse order, so the window
// takes the bar down while the model, declared first, still exists; keep that order.
struct BarWindow
{
    explicit BarWindow(const QString& rows) : model(rows)
    {
        bar = new ModelToolBar(QStringLiteral("Bar"), &window);
        window.addToolBar(bar);
        bar->setModel(&model);
        window.resize(700, 200);
        window.show();
        // Lays the buttons out now, as the first paint would.
        QApplication::processEvents();
    }
    RowFixtureModel model;
    QMainWindow window;
    ModelToolBar* bar;
};

} // namespace

TEST(ModelToolBarTest, ButtonPerRowAndFolderButtonsWithLazyMenus)
{
    BarWindow w(QStringLiteral("a [f b [g c]] d"));
    EXPECT_EQ(barShape(w.bar), QStringLiteral("a [f] d")) << "shown: built from the model";

    QToolButton* folder = buttonNamed(w.bar, QStringLiteral("f"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(folder->arrowType(), Qt::DownArrow);
    auto* menu = qobject_cast<ModelMenu*>(folder->defaultAction()->menu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->model(), &w.model);
    EXPECT_EQ(menu->rootIndex(), w.model.find(QStringLiteral("f")));
    EXPECT_TRUE(menu->actions().isEmpty()) << "filled only when opened";
    // popup() returns at once, where exec() would block, so the checks below run while the menu is
    // open. Its two entries are the row b and the subfolder g.
    menu->popup(QPoint(0, 0));
    EXPECT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("b"));
    EXPECT_NE(menu->actions().at(1)->menu(), nullptr);
    menu->hide();

    QToolButton* plain = buttonNamed(w.bar, QStringLiteral("a"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->arrowType(), Qt::NoArrow);
    EXPECT_EQ(plain->defaultAction()->menu(), nullptr);
    EXPECT_EQ(w.bar->index(plain->defaultAction()), w.model.find(QStringLiteral("a")));
}

TEST(ModelToolBarTest, ChangesRebuildAtOnceShownOrHidden)
{
    BarWindow w(QStringLiteral("a [f b] d"));
    w.model.setData(w.model.find(QStringLiteral("a")), QStringLiteral("A2"));
    EXPECT_EQ(barShape(w.bar), QStringLiteral("A2 [f] d")) << "relabelled without waiting for events";
    // Rows count from 0 at the top level only: a, f, d. Row 2 is therefore d, as b belongs to f.
    w.model.removeRow(2);
    EXPECT_EQ(barShape(w.bar), QStringLiteral("A2 [f]"));

    w.bar->hide();
    EXPECT_TRUE(w.bar->actions().isEmpty()) << "hiding clears the buttons";
    w.model.addRows(QStringLiteral("x y"));
    w.bar->show();
    EXPECT_EQ(barShape(w.bar), QStringLiteral("A2 [f] x y")) << "rows added while hidden appear when shown";

    // Every rebuild lets go of the last one's actions and menus.
    for (int i = 0; i < 3; ++i)
        w.model.setData(w.model.find(QStringLiteral("x")), QStringLiteral("x"));
    // Delivers the pending deleteLater() calls now; otherwise the searches below could still find
    // objects from earlier rebuilds.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int rowActions = 0;
    // The search also returns actions with no row behind them, such as the tool bar's own toggle
    // action; the valid index filters those out. What remains is A2, f, x and y, since f's menu
    // was never opened.
    for (QAction* action : w.bar->findChildren<QAction*>())
        rowActions += w.bar->index(action).isValid() ? 1 : 0;
    EXPECT_EQ(rowActions, 4);
    EXPECT_EQ(w.bar->findChildren<ModelMenu*>().size(), 1);

    w.model.clear();
    EXPECT_EQ(barShape(w.bar), QString());
    w.bar->setModel(nullptr);
    w.model.addRows(QStringLiteral("z"));
    EXPECT_EQ(barShape(w.bar), QString()) << "the old model's changes no longer reach the bar";
}

// The release's button and modifiers are stored before activated, for any
// button.
TEST(ModelToolBarTest, ReleaseReportsButtonsThenActivates)
{
    BarWindow w(QStringLiteral("a b"));
    BrowserApplication* application = BrowserApplication::instance();
    ASSERT_NE(application, nullptr);
    struct Case
    {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Case& c : std::vector<Case>{{Qt::MiddleButton, Qt::NoModifier},
                                            {Qt::LeftButton, Qt::ControlModifier},
                                            {Qt::LeftButton, Qt::NoModifier}}) {
        SCOPED_TRACE(static_cast<int>(c.button));
        // Cleared for each case, so that a value left by the previous click cannot satisfy the
        // checks.
        application->setEventMouseButtons(Qt::NoButton);
        application->setEventKeyboardModifiers(Qt::NoModifier);
        std::vector<std::pair<QString, Qt::MouseButtons>> seen;
        Qt::KeyboardModifiers modifiers;
        // The application's state is read inside the slot, because reading it after the click
        // would not show that it was stored before the signal.
        const QMetaObject::Connection connection =
            QObject::connect(w.bar, &ModelToolBar::activated, [&](const QModelIndex& index) {
                seen.emplace_back(index.data().toString(), application->eventMouseButtons());
                modifiers = application->eventKeyboardModifiers();
            });
        QTest::mouseClick(buttonNamed(w.bar, QStringLiteral("b")), c.button, c.modifiers);
        // The slot refers to locals of this iteration while the bar outlives them, so it is
        // disconnected before an assertion can leave the test.
        QObject::disconnect(connection);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen.at(0).first, QStringLiteral("b"));
        EXPECT_EQ(seen.at(0).second, Qt::MouseButtons(c.button));
        EXPECT_EQ(modifiers, c.modifiers);
    }
}
