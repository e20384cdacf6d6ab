// The editable views with real clicks and keys over the fixture model:
// which rows Delete removes, what the table selects afterwards, Remove All,
// and the tree filter that keeps folders.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "EditListView.h"
#include "EditTableView.h"
#include "EditTreeView.h"
#include "RowFixtureModel.h"
#include "TreeSortFilterProxyModel.h"
#include "WidgetTestSupport.h"

namespace {

// Clicks the rows in order, the second and later with Ctrl.
void clickRows(QAbstractItemView* view, const std::vector<QModelIndex>& rows)
{
    // A plain click replaces the selection and each Ctrl click toggles one more row, so a row
    // listed twice would end up unselected.
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    for (const QModelIndex& index : rows) {
        // The rectangle is invalid for an item that is not laid out, such as a child of a
        // collapsed folder; trees therefore have to be expanded before this is called.
        const QRect rect = view->visualRect(index);
        // A failed assertion leaves only this helper; the calling test runs on.
        ASSERT_TRUE(rect.isValid()) << index.data().toString().toStdString();
        // Item views take mouse events on their viewport, and visualRect is given in the
        // viewport's coordinates.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, rect.center());
        modifiers = Qt::ControlModifier;
    }
}

// Builds a view of the given type, attaches the model and shows it ready for input. The view does
// not own the model, so the tests declare the model first and it is destroyed last.
template <class View>
struct Shown
{
    explicit Shown(QAbstractItemModel* model)
    {
        view.setModel(model);
        view.resize(300, 400);
        view.show();
        view.setFocus();
    }
    View view;
};

} // namespace

// Each case clicks rows, presses Delete, then compares the remaining rows and the new selection.
// Where a row is selected, a second Delete without another click must remove that one too.
TEST(EditableViewsTest, TableDeleteRemovesTheChosenRowsAndSelectsTheNext)
{
    struct Case
    {
        const char* name;
        const char* rows;
        std::vector<int> clicked; // in order, the later ones with Ctrl
        const char* after;
        // The expected row is the position of the first row clicked, limited to the last row left.
        // Clicking 5 then 2 of eight leaves six rows and selects row 5, now r7; with seven rows
        // only five remain, so it falls back to row 4. Clicking 2 then 5 selects row 2, now r3.
        int selected; // row selected and current afterwards; -1: no change
    };
    const std::vector<Case> cases = {
        {"rows 5 then 2 of eight", "r0 r1 r2 r3 r4 r5 r6 r7", {5, 2}, "r0 r1 r3 r4 r6 r7", 5},
        {"rows 5 then 2 with five left", "r0 r1 r2 r3 r4 r5 r6", {5, 2}, "r0 r1 r3 r4 r6", 4},
        {"rows 2 then 5: the first chosen decides", "r0 r1 r2 r3 r4 r5 r6 r7", {2, 5}, "r0 r1 r3 r4 r6 r7", 2},
        {"the last row", "r0 r1 r2 r3", {3}, "r0 r1 r2", 2},
        {"the only row", "r0", {0}, "", -1},
        {"nothing chosen", "r0 r1 r2", {}, "r0 r1 r2", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowFixtureModel model(QString::fromLatin1(c.rows));
        Shown<EditTableView> shown(&model);
        // selectedRows() reports only fully selected rows, so a click has to select the whole row.
        shown.view.setSelectionBehavior(QAbstractItemView::SelectRows);
        // Needed for Ctrl clicks to add to the selection.
        shown.view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        std::vector<QModelIndex> clicked;
        for (int row : c.clicked)
            clicked.push_back(model.index(row, 0));
        clickRows(&shown.view, clicked);
        QTest::keyClick(&shown.view, Qt::Key_Delete);
        EXPECT_EQ(model.rows(), QString::fromLatin1(c.after));
        const QModelIndexList selected = shown.view.selectionModel()->selectedRows();
        if (c.selected >= 0) {
            // Stops the test here if the count is wrong, since at(0) below needs an entry.
            ASSERT_EQ(selected.size(), 1);
            EXPECT_EQ(selected.at(0).row(), c.selected);
            EXPECT_EQ(shown.view.currentIndex().row(), c.selected);
            // Deleting goes on from the keyboard.
            const QString next = selected.at(0).data().toString();
            QTest::keyClick(&shown.view, Qt::Key_Delete);
            // The check goes by name because row numbers shift after a removal; splitting compares
            // whole words rather than parts of them.
            EXPECT_FALSE(model.rows().split(QLatin1Char(' ')).contains(next));
        } else {
            EXPECT_TRUE(selected.isEmpty());
        }
    }
}

TEST(EditableViewsTest, TreeDeleteRemovesAFolderWithItsChosenChildAndNothingElse)
{
    // Removing the folder takes its child along, so the chosen child may already be gone when its
    // turn comes. Both click orders must give the same result.
    for (bool childFirst : {false, true}) {
        SCOPED_TRACE(childFirst);
        // In the fixture's text a bracket is a folder: its first word is the folder's name and the
        // rest are its children. Here b was not clicked but goes with f, while g and d must stay.
        RowFixtureModel model(QStringLiteral("a [f b c] [g d] e"));
        Shown<EditTreeView> shown(&model);
        shown.view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        shown.view.expandAll();
        const QModelIndex folder = model.find(QStringLiteral("f"));
        const QModelIndex child = model.find(QStringLiteral("c"));
        clickRows(&shown.view, childFirst ? std::vector<QModelIndex>{child, folder}
                                          : std::vector<QModelIndex>{folder, child});
        QTest::keyClick(&shown.view, Qt::Key_Delete);
        EXPECT_EQ(model.rows(), QStringLiteral("a [g d] e"));
    }
    RowFixtureModel model(QStringLiteral("a [f b] c"));
    Shown<EditTreeView> shown(&model);
    shown.view.expandAll();
    // Once its only child is gone, f is written without brackets, hence "a f c".
    clickRows(&shown.view, {model.find(QStringLiteral("b"))});
    QTest::keyClick(&shown.view, Qt::Key_Delete);
    EXPECT_EQ(model.rows(), QStringLiteral("a f c")) << "a child goes from its own folder";
    // This empties the selection without moving the current index, so the next Delete has to go by
    // the selection.
    shown.view.clearSelection();
    QTest::keyClick(&shown.view, Qt::Key_Delete);
    EXPECT_EQ(model.rows(), QStringLiteral("a f c")) << "Delete with nothing chosen";
    // Other keys keep the tree's own handling.
    shown.view.setCurrentIndex(model.index(0, 0));
    QTest::keyClick(&shown.view, Qt::Key_Down);
    EXPECT_EQ(shown.view.currentIndex(), model.index(1, 0));
}

TEST(EditableViewsTest, ListRemovesSelectedAndEveryViewRemovesAll)
{
    RowFixtureModel model(QStringLiteral("a b c d"));
    Shown<EditListView> list(&model);
    list.view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Clicked from the bottom up. Removing row 1 shifts d from row 3 to row 2, so stored row
    // numbers alone could hit the wrong row.
    clickRows(&list.view, {model.index(3, 0), model.index(1, 0)});
    QTest::keyClick(&list.view, Qt::Key_Delete);
    EXPECT_EQ(model.rows(), QStringLiteral("a c"));

    // Under the view's root only; and an empty model removes nothing and
    // does not fail.
    const std::vector<std::function<void(QAbstractItemModel*, const QModelIndex&)>> views = {
        [](QAbstractItemModel* m, const QModelIndex& root) {
            EditTreeView v;
            v.setModel(m);
            // Has to follow setModel, which resets the root index.
            v.setRootIndex(root);
            v.removeAll();
        },
        [](QAbstractItemModel* m, const QModelIndex& root) {
            EditTableView v;
            v.setModel(m);
            v.setRootIndex(root);
            v.removeAll();
        },
        [](QAbstractItemModel* m, const QModelIndex& root) {
            EditListView v;
            v.setModel(m);
            v.setRootIndex(root);
            v.removeAll();
        },
    };
    for (size_t i = 0; i < views.size(); ++i) {
        SCOPED_TRACE(i);
        RowFixtureModel rows(QStringLiteral("a [f b c] d"));
        // With f as the root only its children b and c go; f itself stays.
        views[i](&rows, rows.find(QStringLiteral("f")));
        EXPECT_EQ(rows.rows(), QStringLiteral("a f d"));
        // An invalid index stands for the top level, so this clears the whole model, and the next
        // call meets an empty one.
        views[i](&rows, QModelIndex());
        EXPECT_EQ(rows.rows(), QString());
        views[i](&rows, QModelIndex());
        EXPECT_EQ(rows.rowCount(), 0);
        // With no model at all, the call passes simply by returning.
        views[i](nullptr, QModelIndex());
    }
}

TEST(EditableViewsTest, TreeFilterKeepsFoldersAndIgnoresCase)
{
    struct Case
    {
        const char* filter;
        const char* shown;
    };
    // A folder with children stays even if nothing in it matches, while the childless Empty is
    // filtered by its own name. With "alpha", Alpha and alphabet match, News remains without
    // children, and Empty and omega disappear.
    RowFixtureModel model(QStringLiteral("Alpha [News Beta gamma] [Empty] [Old [Deep alphabet]] omega"));
    const std::vector<Case> cases = {
        {"", "Alpha [News Beta gamma] Empty [Old [Deep alphabet]] omega"},
        {"alpha", "Alpha [News] [Old [Deep alphabet]]"},
        {"BETA", "[News Beta] [Old [Deep]]"},
        {"nothing matches", "[News] [Old [Deep]]"},
        {"empty", "[News] Empty [Old [Deep]]"},
    };
    TreeSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    // The test never sets this itself, and Qt's own default is case-sensitive, so the proxy has to
    // choose it; "BETA" finding Beta depends on it.
    EXPECT_EQ(proxy.filterCaseSensitivity(), Qt::CaseInsensitive);
    // The proxy's rows in the fixture's text form.
    std::function<QString(const QModelIndex&)> rows = [&](const QModelIndex& parent) {
        QStringList words;
        for (int i = 0; i < proxy.rowCount(parent); ++i) {
            const QModelIndex idx = proxy.index(i, 0, parent);
            const QString inner = rows(idx);
            const QString text = idx.data().toString();
            // The source is asked as well, so a folder whose children are all filtered out still
            // prints as [News] instead of looking like a plain row.
            words << (proxy.rowCount(idx) > 0 || model.hasChildren(proxy.mapToSource(idx))
                          ? QStringLiteral("[%1%2]").arg(text, inner.isEmpty() ? QString() : QLatin1Char(' ') + inner)
                          : text);
        }
        return words.join(QLatin1Char(' '));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        // The one proxy is reused, each filter replacing the one before, so the cases also cover
        // rows coming back.
        proxy.setFilterFixedString(QString::fromLatin1(c.filter));
        EXPECT_EQ(rows(QModelIndex()), QString::fromLatin1(c.shown));
    }
}
