// The history menu and the history dialog over the shared history manager,
// offscreen: the menu's fixed actions, promoted pages and day folders, its
// two trailing actions and their question; the dialog's search, context
// menu, copy, open and its deletes, which take every visit of an address.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "BrowserApplication.h"
#include "BrowserTestSupport.h"
#include "EditTreeView.h"
#include "HistoryDialog.h"
#include "HistoryManager.h"
#include "HistoryMenu.h"
#include "HistoryMenuModel.h"
#include "HistoryModel.h"
#include "LineEdit.h"
#include "TreeSortFilterProxyModel.h"
#include "WidgetTestSupport.h"

namespace {

QString historyMenuShape(const QMenu* menu)
{
    return BrowserTestSupport::MenuShape(menu);
}

QAction* historyActionNamed(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The menu filled as it is before it shows.
void fillHistoryMenu(QMenu& menu)
{
    emit menu.aboutToShow();
}

QString pageUrl(int day, int page)
{
    return QStringLiteral("http://127.0.0.1/day%1/page%2.html").arg(day).arg(page);
}

class HistoryViewsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        history = BrowserApplication::sharedHistoryManager();
        history->clear();
        now = QDateTime::currentDateTime();
    }
    void TearDown() override { history->clear(); }

    // `pages` pages visited on the day `daysAgo` days before today, newest
    // first at that day's time of day (today: a second apart, just now).
    QList<HistoryEntry> visits(int daysAgo, int pages) const
    {
        QList<HistoryEntry> list;
        const QDateTime base = daysAgo == 0 ? now : QDateTime(now.date().addDays(-daysAgo), QTime(12, 0));
        for (int i = 0; i < pages; ++i)
            list << HistoryEntry(pageUrl(daysAgo, i), base.addSecs(-i), QStringLiteral("页面 %1-%2").arg(daysAgo).arg(i));
        return list;
    }
    void setHistory(const QList<HistoryEntry>& list) { history->replaceEntries(list, false); }

    HistoryManager* history = nullptr;
    QDateTime now;
};

} // namespace

// With nothing visited: the fixed actions and their separator, then "Show
// All History" (Ctrl+H) and "Clear History..." with no separator between.
// "Clear History..." does nothing before the menu has shown once.
TEST_F(HistoryViewsTest, AnEmptyHistoryShowsTheFixedActionsAndTheTwoCommands)
{
    QAction back(QStringLiteral("Back"), nullptr);
    QAction forward(QStringLiteral("Forward"), nullptr);
    HistoryMenu menu;
    menu.setInitialActions({&back, &forward});
    EXPECT_EQ(historyMenuShape(&menu), QStringLiteral("Back Forward"));

    setHistory(visits(0, 1));
    WidgetTestSupport::ModalAnswer none([](QWidget* box) { box->close(); }, 300);
    QMetaObject::invokeMethod(&menu, "clearHistoryDialog");
    EXPECT_FALSE(none.Answered());
    EXPECT_EQ(history->entries().size(), 1);
    history->clear();

    fillHistoryMenu(menu);
    EXPECT_EQ(historyMenuShape(&menu), QStringLiteral("Back Forward | Show All History Clear History..."));
    EXPECT_EQ(historyActionNamed(&menu, QStringLiteral("Show All History"))->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_H));
    HistoryMenu bare;
    fillHistoryMenu(bare);
    EXPECT_EQ(historyMenuShape(&bare), QStringLiteral("Show All History Clear History..."));
}

// The newest day's pages at the top (at most 15), a separator, at most 7 day
// folders, a separator, the two commands; the day's folder only when some
// of its pages were left over.
TEST_F(HistoryViewsTest, TheMenuListsTodaysPagesThenAFolderPerDay)
{
    const QString earlier = QStringLiteral("[Earlier Today]");
    const auto folder = [&](int daysAgo) -> QString {
        return QLatin1Char('[') + now.date().addDays(-daysAgo).toString(QStringLiteral("dddd, MMMM d, yyyy"))
            + QLatin1Char(']');
    };
    const auto pages = [](int daysAgo, int count) -> QString {
        QStringList texts;
        for (int i = 0; i < count; ++i)
            texts << QStringLiteral("页面 %1-%2").arg(daysAgo).arg(i);
        return texts.join(QLatin1Char(' '));
    };
    HistoryMenu menu;

    QList<HistoryEntry> list = visits(0, 10);
    for (int day = 1; day <= 9; ++day)
        list += visits(day, 2);
    setHistory(list);
    fillHistoryMenu(menu);
    QStringList folders;
    for (int day = 1; day <= 7; ++day)
        folders << folder(day);
    EXPECT_EQ(historyMenuShape(&menu), pages(0, 10) + QStringLiteral(" | ") + folders.join(QLatin1Char(' '))
                                           + QStringLiteral(" | Show All History Clear History..."));
    // A folder lists its day's pages; the top row's status tip is its address.
    QAction* second = nullptr;
    for (QAction* action : menu.actions())
        if (action->menu() && QLatin1Char('[') + action->menu()->title() + QLatin1Char(']') == folder(2))
            second = action;
    ASSERT_NE(second, nullptr);
    fillHistoryMenu(*second->menu());
    EXPECT_EQ(historyMenuShape(second->menu()), pages(2, 2));
    EXPECT_EQ(menu.actions().first()->statusTip(), pageUrl(0, 0));

    setHistory(visits(0, 20));
    fillHistoryMenu(menu);
    EXPECT_EQ(menu.historyMenuModel()->promotedRowCount(), 15);
    EXPECT_EQ(historyMenuShape(&menu),
              pages(0, 15) + QStringLiteral(" | ") + earlier + QStringLiteral(" | Show All History Clear History..."));
    QAction* today = menu.actions().at(16);
    ASSERT_NE(today->menu(), nullptr);
    fillHistoryMenu(*today->menu());
    QStringList rest;
    for (int i = 15; i < 20; ++i)
        rest << QStringLiteral("页面 0-%1").arg(i);
    EXPECT_EQ(historyMenuShape(today->menu()), rest.join(QLatin1Char(' ')));
}

// A page chosen at the top or in a folder comes out as its address and
// title; "Clear History..." asks without a parent, No (the default) keeps
// everything, Yes clears.
TEST_F(HistoryViewsTest, ChoosingAndClearingFromTheMenu)
{
    HistoryMenu menu;
    setHistory(visits(0, 2) + visits(3, 1));
    fillHistoryMenu(menu);
    QSignalSpy opened(&menu, &HistoryMenu::openUrl);
    menu.actions().at(1)->trigger();
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toUrl(), QUrl(pageUrl(0, 1)));
    EXPECT_EQ(opened.at(0).at(1).toString(), QStringLiteral("页面 0-1"));
    QMenu* day = menu.actions().at(3)->menu();
    ASSERT_NE(day, nullptr);
    fillHistoryMenu(*day);
    // A folder's page reaches the menu as the top menu's activation.
    emit static_cast<ModelMenu&>(menu).activated(static_cast<ModelMenu*>(day)->index(day->actions().first()));
    ASSERT_EQ(opened.count(), 2);
    EXPECT_EQ(opened.at(1).at(0).toUrl(), QUrl(pageUrl(3, 0)));

    QWidget* parent = &menu;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    WidgetTestSupport::ModalAnswer no([&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        parent = box->parentWidget();
        defaultButton = box->standardButton(box->defaultButton());
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Clear History"));
        WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::No);
    });
    historyActionNamed(&menu, QStringLiteral("Clear History..."))->trigger();
    EXPECT_TRUE(no.Answered());
    EXPECT_EQ(no.Text(), QStringLiteral("Do you want to clear the history?"));
    EXPECT_EQ(parent, nullptr);
    EXPECT_EQ(defaultButton, QMessageBox::No);
    EXPECT_EQ(history->entries().size(), 3);

    QSignalSpy cleared(history, &HistoryManager::historyCleared);
    WidgetTestSupport::ModalAnswer yes(
        [](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Yes); });
    historyActionNamed(&menu, QStringLiteral("Clear History..."))->trigger();
    EXPECT_TRUE(yes.Answered());
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_TRUE(history->entries().isEmpty());
}

// "Show All History" opens a dialog of the menu's, deleted when closed,
// whose chosen page comes out of the menu.
TEST_F(HistoryViewsTest, ShowAllHistoryOpensTheDialog)
{
    HistoryMenu menu;
    setHistory(visits(0, 2));
    fillHistoryMenu(menu);
    historyActionNamed(&menu, QStringLiteral("Show All History"))->trigger();
    QPointer<HistoryDialog> dialog = menu.findChild<HistoryDialog*>();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    QSignalSpy opened(&menu, &HistoryMenu::openUrl);
    dialog->tree->setCurrentIndex(dialog->tree->model()->index(0, 0, dialog->tree->model()->index(0, 0)));
    emit dialog->tree->activated(dialog->tree->currentIndex());
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toUrl(), QUrl(pageUrl(0, 0)));
    dialog->close();
    QTRY_VERIFY(dialog.isNull());
}

namespace {

class HistoryDialogTest : public HistoryViewsTest
{
protected:
    QModelIndex day(int row) const { return dialog->tree->model()->index(row, 0); }
    QModelIndex page(int dayRow, int row) const { return dialog->tree->model()->index(row, 0, day(dayRow)); }
    // What the context menu at the row offers.
    QStringList contextMenuAt(const QModelIndex& index)
    {
        QStringList offered;
        bool shown = false;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr)
                return;
            shown = true;
            offered = historyMenuShape(menu).split(QLatin1Char(' '));
            menu->close();
        });
        const QRect rect = dialog->tree->visualRect(index);
        emit dialog->tree->customContextMenuRequested(rect.center());
        EXPECT_TRUE(shown);
        return offered;
    }
    void openDialog()
    {
        dialog = std::make_unique<HistoryDialog>(nullptr, history);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    QStringList addresses() const
    {
        QStringList urls;
        for (const HistoryEntry& entry : history->entries())
            urls << entry.url;
        return urls;
    }
    std::unique_ptr<HistoryDialog> dialog;
};

} // namespace

// The form's size and columns; the search filters pages by any column and
// keeps every day; the context menu of a page offers Open, Copy and Delete,
// of a day only Delete; Copy takes the address, not the title; opening a
// day opens nothing; "Remove All" clears at once.
TEST_F(HistoryDialogTest, SearchesOpensCopiesAndClears)
{
    setHistory(visits(0, 3) + visits(2, 2));
    openDialog();
    EXPECT_EQ(dialog->objectName(), QStringLiteral("HistoryDialog"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("History"));
    EXPECT_EQ(dialog->tree->header()->sectionSize(0), 40 * dialog->fontMetrics().horizontalAdvance(QLatin1Char('m')));
    EXPECT_TRUE(dialog->tree->isExpanded(day(0)));
    EXPECT_FALSE(dialog->tree->isExpanded(day(1)));
    ASSERT_EQ(dialog->tree->model()->rowCount(), 2);
    EXPECT_EQ(day(0).data().toString(), QStringLiteral("Earlier Today"));

    QTest::keyClicks(dialog->search, QStringLiteral("day0/page1"));
    EXPECT_EQ(dialog->tree->model()->rowCount(), 2) << "days stay";
    EXPECT_EQ(dialog->tree->model()->rowCount(day(0)), 1);
    EXPECT_EQ(dialog->tree->model()->rowCount(day(1)), 0);
    EXPECT_EQ(page(0, 0).data().toString(), QStringLiteral("页面 0-1"));
    dialog->search->clear();
    EXPECT_EQ(dialog->tree->model()->rowCount(day(1)), 2);

    EXPECT_EQ(contextMenuAt(page(0, 1)), (QStringList{QStringLiteral("Open"), QStringLiteral("|"),
                                                     QStringLiteral("Copy"), QStringLiteral("Delete")}));
    EXPECT_EQ(contextMenuAt(day(1)), QStringList{QStringLiteral("Delete")});

    QApplication::clipboard()->setText(QStringLiteral("before"));
    dialog->tree->setCurrentIndex(day(0));
    QMetaObject::invokeMethod(dialog.get(), "copy");
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before")) << "a day copies nothing";
    dialog->tree->setCurrentIndex(page(0, 2));
    QMetaObject::invokeMethod(dialog.get(), "copy");
    EXPECT_EQ(QApplication::clipboard()->text(), pageUrl(0, 2));

    QSignalSpy opened(dialog.get(), &HistoryDialog::openUrl);
    dialog->tree->setCurrentIndex(day(1));
    emit dialog->tree->activated(day(1));
    EXPECT_EQ(opened.count(), 0);
    dialog->tree->setCurrentIndex(page(0, 2));
    emit dialog->tree->activated(page(0, 2));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(1).toString(), QStringLiteral("页面 0-2"));

    WidgetTestSupport::ModalAnswer none([](QWidget* box) { box->close(); }, 300);
    QTest::mouseClick(dialog->removeAllButton, Qt::LeftButton);
    EXPECT_FALSE(none.Answered());
    EXPECT_TRUE(history->entries().isEmpty());
    EXPECT_EQ(dialog->tree->model()->rowCount(), 0);
}

// A deleted page takes every visit of its address and nothing else (visits
// of other addresses between them stay); a selected day takes its pages'
// addresses; several selected rows all go, whichever way (button, Delete
// key, context menu), and no stale row stays selected.
TEST_F(HistoryDialogTest, DeletingAPageRemovesEveryVisitOfItsAddress)
{
    const QString a = pageUrl(0, 0);
    const QString b = QStringLiteral("http://127.0.0.1/b.html");
    const QString c = QStringLiteral("http://127.0.0.1/c.html");
    const QString d = QStringLiteral("http://127.0.0.1/d.html");
    const QDateTime earlier(now.date().addDays(-3), QTime(9, 0));
    setHistory({HistoryEntry(a, now, QStringLiteral("A")), HistoryEntry(b, now.addSecs(-1), QStringLiteral("B")),
                HistoryEntry(a, now.addSecs(-2), QStringLiteral("A")), HistoryEntry(c, earlier, QStringLiteral("C")),
                HistoryEntry(a, earlier.addSecs(-1), QStringLiteral("A")),
                HistoryEntry(d, earlier.addSecs(-2), QStringLiteral("D"))});
    openDialog();
    ASSERT_EQ(page(0, 0).data(HistoryModel::UrlStringRole).toString(), a);
    dialog->tree->selectionModel()->select(page(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::mouseClick(dialog->removeButton, Qt::LeftButton);
    EXPECT_EQ(addresses(), (QStringList{b, c, d}));

    // Two pages of two days, by the Delete key.
    history->replaceEntries({HistoryEntry(a, now), HistoryEntry(b, now.addSecs(-1)), HistoryEntry(c, earlier),
                             HistoryEntry(b, earlier.addSecs(-1)), HistoryEntry(d, earlier.addSecs(-2))},
                            false);
    dialog->tree->expandAll();
    ASSERT_EQ(page(1, 0).data(HistoryModel::UrlStringRole).toString(), c);
    dialog->tree->selectionModel()->select(page(0, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    dialog->tree->selectionModel()->select(page(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    dialog->tree->setFocus();
    QTest::keyClick(dialog->tree, Qt::Key_Delete);
    EXPECT_EQ(addresses(), (QStringList{a, d}));
    for (const QModelIndex& row : dialog->tree->selectionModel()->selectedRows())
        EXPECT_TRUE(row.isValid() && row.data(HistoryModel::UrlStringRole).toString() != b
                    && row.data(HistoryModel::UrlStringRole).toString() != c);

    // Three pages of three days, each address with visits on other days too.
    const QDateTime older(now.date().addDays(-5), QTime(9, 0));
    history->replaceEntries({HistoryEntry(a, now), HistoryEntry(b, now.addSecs(-1)), HistoryEntry(c, earlier),
                             HistoryEntry(a, earlier.addSecs(-1)), HistoryEntry(d, older),
                             HistoryEntry(b, older.addSecs(-1)), HistoryEntry(c, older.addSecs(-2))},
                            false);
    dialog->tree->expandAll();
    ASSERT_EQ(dialog->tree->model()->rowCount(), 3);
    dialog->tree->selectionModel()->select(page(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    dialog->tree->selectionModel()->select(page(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    dialog->tree->selectionModel()->select(page(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::mouseClick(dialog->removeButton, Qt::LeftButton);
    EXPECT_EQ(addresses(), (QStringList{b, b}));
    EXPECT_TRUE(dialog->tree->selectionModel()->selectedRows().isEmpty());

    // A day, with the search hiding one of its pages: both of its addresses.
    history->replaceEntries({HistoryEntry(a, now), HistoryEntry(c, earlier), HistoryEntry(d, earlier.addSecs(-1)),
                             HistoryEntry(a, earlier.addSecs(-2))},
                            false);
    dialog->search->setText(QStringLiteral("c.html"));
    dialog->tree->selectionModel()->select(day(1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    dialog->removeSelected();
    EXPECT_EQ(addresses(), (QStringList{a, a}));
}
