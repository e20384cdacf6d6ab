// Rows dragged out of a model tool bar and a model menu with a real drag on
// an X server: the drag's own loop gets the pointer's moves and release, as
// from the user, and drops where they end. A row leaves only for a menu, bar
// or view of its own model.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <vector>

#include "ModelMenu.h"
#include "ModelToolBar.h"
#include "RowFixtureModel.h"
#include "WidgetTestSupport.h"

namespace ModelDrag_test {

namespace {

// Takes every drop as a move, as the tab bar and the location bar take a
// bookmark's address.
class TakesAnyDrop final : public QWidget
{
public:
    TakesAnyDrop() { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override { event->acceptProposedAction(); }
};

void sendMouse(QWidget* widget, QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, widget->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Once the drag's loop runs: the pointer to `to`, then released there.
void endDragAt(QWidget* over, const QPoint& to)
{
    QTimer::singleShot(0, over, [over, to] {
        QCursor::setPos(to);
        sendMouse(over, QEvent::MouseMove, to, Qt::LeftButton);
        QTimer::singleShot(0, over, [over, to] {
            sendMouse(over, QEvent::MouseMove, to, Qt::LeftButton);
            sendMouse(over, QEvent::MouseButtonRelease, to, Qt::NoButton);
        });
    });
}

QToolButton* buttonOf(QToolBar* bar, const QString& text)
{
    for (QAction* action : bar->actions()) {
        if (action->text() == text)
            return qobject_cast<QToolButton*>(bar->widgetForAction(action));
    }
    return nullptr;
}

} // namespace

TEST(ModelDragTest, BarButtonDraggedOntoTheBarMovesItsRow)
{
    struct Case
    {
        const char* name;
        const char* onto; // a button's text, "label" for a widget that takes no drops, "taker" for one that takes all
        const char* after;
    };
    const std::vector<Case> cases = {
        {"before an earlier button: the copy goes in first, the dragged row goes", "a", "c a b [f x] d"},
        {"onto a folder: into it", "f", "a b [f x c] d"},
        {"onto a widget that refuses: nothing moves", "label", "a b c [f x] d"},
        {"onto another widget that takes it as a move: the row stays", "taker", "a b c [f x] d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowFixtureModel model(QStringLiteral("a b c [f x] d"));
        QMainWindow window;
        auto* bar = new ModelToolBar(&window);
        window.addToolBar(bar);
        auto* central = new QWidget(&window);
        auto* layout = new QHBoxLayout(central);
        auto* label = new QLabel(QStringLiteral("行情"), central);
        auto* taker = new TakesAnyDrop;
        layout->addWidget(label);
        layout->addWidget(taker);
        window.setCentralWidget(central);
        bar->setModel(&model);
        window.resize(600, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();

        QToolButton* dragged = buttonOf(bar, QStringLiteral("c"));
        ASSERT_NE(dragged, nullptr);
        const QPoint start = dragged->mapToGlobal(dragged->rect().center());
        QTest::mousePress(dragged, Qt::LeftButton, Qt::NoModifier, dragged->rect().center());
        const QString onto = QString::fromLatin1(c.onto);
        QWidget* target = onto == QLatin1String("label")   ? static_cast<QWidget*>(label)
                          : onto == QLatin1String("taker") ? static_cast<QWidget*>(taker)
                                                           : buttonOf(bar, onto);
        ASSERT_NE(target, nullptr);
        endDragAt(bar, target->mapToGlobal(target->rect().center()));
        // The pointer leaves the button: the bar gets the move and starts the drag.
        sendMouse(bar, QEvent::MouseMove, start + QPoint(0, dragged->height()), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(model.rows(), QString::fromLatin1(c.after));
    }
}

// Within the menu, above the row's old place: the dragged row goes, not its
// neighbour, and the menu shows the new order at once. A folder dropped onto
// itself would go into itself and then be removed with its copy.
TEST(ModelDragTest, MenuRowDraggedWithinTheMenuMovesAndRefills)
{
    struct Case
    {
        const char* rows;
        const char* dragged;
        const char* onto;
        const char* after;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"a b c d e", "d", "b", "a d b c e", "a d b c e"},
        {"a [f x] c", "f", "f", "a [f x] c", "a f c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        RowFixtureModel model(QString::fromLatin1(c.rows));
        ModelMenu menu;
        menu.setModel(&model);
        menu.popup(QPoint(100, 100));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        auto actionOf = [&menu](const QString& text) -> QAction* {
            for (QAction* action : menu.actions()) {
                if (action->text() == text)
                    return action;
            }
            return nullptr;
        };
        QAction* dragged = actionOf(QString::fromLatin1(c.dragged));
        QAction* target = actionOf(QString::fromLatin1(c.onto));
        ASSERT_NE(dragged, nullptr);
        ASSERT_NE(target, nullptr);
        const QPoint from = menu.actionGeometry(dragged).center();
        const QPoint onto = menu.mapToGlobal(menu.actionGeometry(target).center());
        QTest::mousePress(&menu, Qt::LeftButton, Qt::NoModifier, from);
        endDragAt(&menu, onto);
        sendMouse(&menu, QEvent::MouseMove, menu.mapToGlobal(from) + QPoint(QApplication::startDragDistance() + 2, 0),
                  Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(model.rows(), QString::fromLatin1(c.after));
        QStringList shown;
        for (QAction* action : menu.actions())
            shown << action->text();
        EXPECT_EQ(shown.join(QLatin1Char(' ')), QString::fromLatin1(c.shown));
        menu.hide();
    }
}

} // namespace ModelDrag_test
