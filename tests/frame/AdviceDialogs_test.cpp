// The advice dialogs as the chat client runs them: publishing needs both
// texts; the history range refuses dates before 2009 and "check all" gives
// two empty dates; the view shows an advice's content as the characters it
// holds, follows the row clicked after sorting, and opens on the first row.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include "DVAdviceCommitDia.h"
#include "DVAdviceSelDia.h"
#include "DVAdviceViewDia.h"
#include "WidgetTestSupport.h"

namespace AdviceDialogs_test {

namespace {

using WidgetTestSupport::ButtonOf;
using WidgetTestSupport::ModalAnswer;

// The action pressAndAnswer hands to ModalAnswer for the box that a click brings up.
void clickOk(QWidget* box)
{
    WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Ok);
}

// Shows the dialog, clicks the button; the box that came (empty when none).
QString pressAndAnswer(QDialog& dialog, const char* button)
{
    dialog.show();
    // Has to exist before the click: a modal message box runs its own event loop, so click() does
    // not return until something has closed the box.
    const ModalAnswer answer(clickOk, 1000);
    ButtonOf(dialog, button)->click();
    // An empty string means that no box came, which is how the tests check that a press was
    // accepted silently.
    return answer.Answered() ? answer.Text() : QString();
}

TEST(AdviceCommit, NeedsBothTitleAndContent)
{
    // Just the empty string counts as missing. Three blanks pass as a title, and the check below
    // expects them back untrimmed.
    struct Row
    {
        const char* name;
        const char* title;
        const char* content;
        bool accepted;
    } const rows[] = {
        {"both empty", "", "", false},
        {"no content", "T", "", false},
        {"no title", "", "text", false},
        {"a title of blanks", "   ", "text", true},
        {"both", "周评", "看多\n第二行", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DVAdviceCommitDia dialog(nullptr);
        dialog.TitleField()->setText(QString::fromUtf8(row.title));
        dialog.ContentField()->setPlainText(QString::fromUtf8(row.content));
        const QString box = pressAndAnswer(dialog, "Sure");
        if (row.accepted) {
            EXPECT_TRUE(box.isEmpty());
            // The exit code is 0 after an accepted Sure, and 1 after a refusal or a Cancel.
            EXPECT_EQ(dialog.ExitCode(), 0);
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.Title(), QString::fromUtf8(row.title));
            EXPECT_EQ(dialog.Content(), QString::fromUtf8(row.content));
        } else {
            EXPECT_EQ(box, QStringLiteral("Please input both title and content!"));
            EXPECT_EQ(dialog.ExitCode(), 1);
            // A refusal leaves the dialog open, so the user can fill in the missing text and press
            // again.
            EXPECT_TRUE(dialog.isVisible());
            // Cancel does not look at the fields: it closes without a box even though a text is
            // still missing.
            EXPECT_TRUE(pressAndAnswer(dialog, "Cancel").isEmpty());
            EXPECT_EQ(dialog.ExitCode(), 1);
            EXPECT_FALSE(dialog.isVisible());
        }
    }
}

TEST(AdviceSelect, RefusesDatesBefore2009UnlessAllIsChecked)
{
    // The limit is inclusive: 2008-12-31 is refused in either field, while 2009-01-01 passes. The
    // order of the two dates is not checked, so a begin of 2012-05-02 with an end of 2011-03-04 is
    // accepted.
    struct Row
    {
        const char* name;
        QDate begin;
        QDate end;
        bool all;
        bool accepted;
    } const rows[] = {
        {"begin 2008-12-31", QDate(2008, 12, 31), QDate(2010, 1, 1), false, false},
        {"end 2008-12-31", QDate(2009, 1, 1), QDate(2008, 12, 31), false, false},
        {"begin 2009-01-01", QDate(2009, 1, 1), QDate(2010, 1, 1), false, true},
        {"begin after end", QDate(2012, 5, 2), QDate(2011, 3, 4), false, true},
        {"check all with old dates", QDate(2008, 1, 1), QDate(2008, 1, 2), true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DVAdviceSelDia dialog(nullptr);
        // A new dialog is made for each row, so these are the starting values and not what an
        // earlier row left.
        EXPECT_EQ(dialog.BeginField()->date(), QDate(2009, 1, 1));
        EXPECT_EQ(dialog.EndField()->date(), QDate::currentDate());
        EXPECT_FALSE(dialog.CheckAllBox()->isChecked());
        dialog.BeginField()->setDate(row.begin);
        dialog.EndField()->setDate(row.end);
        // Checked after the dates are set, so in the last row both fields already hold 2008 dates
        // when they are disabled. Those dates must then neither block Sure nor appear in the
        // result.
        dialog.CheckAllBox()->setChecked(row.all);
        EXPECT_EQ(dialog.BeginField()->isEnabled(), !row.all);
        EXPECT_EQ(dialog.EndField()->isEnabled(), !row.all);
        const QString box = pressAndAnswer(dialog, "Sure");
        EXPECT_EQ(dialog.ExitCode(), row.accepted ? 0 : 1);
        if (!row.accepted) {
            EXPECT_EQ(box, QStringLiteral("Date should be later than 2009-01-01!"));
            EXPECT_TRUE(dialog.isVisible());
            // After a refusal there is no chosen range to compare, so the row ends here with the
            // dialog still open.
            continue;
        }
        EXPECT_TRUE(box.isEmpty());
        // QString() equals an empty string. Without the check mark the date comes back as text,
        // for example 2012-05-02 for the second of May.
        EXPECT_EQ(dialog.BeginDate(), row.all ? QString() : row.begin.toString(QStringLiteral("yyyy-MM-dd")));
        EXPECT_EQ(dialog.EndDate(), row.all ? QString() : row.end.toString(QStringLiteral("yyyy-MM-dd")));
    }
    // Unchecking gives the dates back; Cancel is exit code 1.
    DVAdviceSelDia dialog(nullptr);
    // Checked and unchecked with no date touched, so the begin date must still be the default one.
    dialog.CheckAllBox()->setChecked(true);
    dialog.CheckAllBox()->setChecked(false);
    EXPECT_TRUE(dialog.BeginField()->isEnabled());
    EXPECT_EQ(dialog.BeginDate(), QStringLiteral("2009-01-01"));
    EXPECT_TRUE(pressAndAnswer(dialog, "Cancel").isEmpty());
    EXPECT_EQ(dialog.ExitCode(), 1);
}

// The rows come as b, c, a, in order neither by time nor by title, so a sort in either column and
// direction moves rows. The titles must stay unique, since contentShownIn finds an advice by its
// title.
std::list<AdviceItem> history()
{
    return {
        {QStringLiteral("2024-03-05 10:00"), QStringLiteral("b second"), QStringLiteral("content of b")},
        {QStringLiteral("2024-03-07 09:30"), QStringLiteral("c third"), QStringLiteral("<b>x</b><img src=\"file:///etc/passwd\">")},
        {QStringLiteral("2024-03-01 14:55"), QStringLiteral("a first"), QStringLiteral("content of a")},
    };
}

// Clicks the table's visible row.
void clickRow(DVAdviceViewDia& dialog, int row)
{
    QTableView* table = dialog.Table();
    // The index is taken from the model the table shows, so row counts as displayed after sorting.
    // visualRect answers in viewport coordinates, which is why the click goes to the viewport and
    // not to the table.
    const QRect cell = table->visualRect(table->model()->index(row, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

// The content of the advice whose title the table shows in this row.
QString contentShownIn(DVAdviceViewDia& dialog, int row)
{
    // Looked up by the displayed title rather than by position in the list, so the expected text
    // does not depend on the row mapping under test.
    const QString title = dialog.Table()->model()->index(row, 1).data().toString();
    for (const AdviceItem& item : history()) {
        if (item.title == title)
            return item.content;
    }
    // Matches no advice's content, so a title that is not found makes the comparison fail.
    return QStringLiteral("no such row");
}

TEST(AdviceView, ShowsTheClickedRowsContentAsPlainTextAfterSorting)
{
    DVAdviceViewDia dialog(nullptr);
    EXPECT_EQ(dialog.sizeHint(), QSize(580, 400));
    dialog.SetAdviceList(QStringLiteral("trader7 2024-03-01--2024-03-07"), history());
    dialog.show();
    // The clicks below need a laid-out window, as their positions are computed from the cells'
    // rectangles.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("trader7 2024-03-01--2024-03-07"));
    // Nothing has been clicked yet, so this is the row the view opens on by itself.
    EXPECT_EQ(dialog.ContentView()->toPlainText(), contentShownIn(dialog, 0));
    EXPECT_EQ(dialog.Table()->columnWidth(0), 130);
    EXPECT_EQ(dialog.Table()->columnWidth(1), 400);
    EXPECT_TRUE(dialog.ContentView()->isReadOnly());

    const QString raw = QStringLiteral("<b>x</b><img src=\"file:///etc/passwd\">");
    // The times and the titles rank the three advices alike, a, b, c, so ascending order puts a
    // first in both columns and descending order puts c first.
    struct Row
    {
        const char* name;
        int column;
        Qt::SortOrder order;
        const char* firstTitle;
    } const sorts[] = {
        {"title ascending", 1, Qt::AscendingOrder, "a first"},
        {"time descending", 0, Qt::DescendingOrder, "c third"},
        {"title descending", 1, Qt::DescendingOrder, "c third"},
        {"time ascending", 0, Qt::AscendingOrder, "a first"},
    };
    for (const Row& sort : sorts) {
        SCOPED_TRACE(sort.name);
        // As a click on the header does.
        dialog.Table()->horizontalHeader()->setSortIndicator(sort.column, sort.order);
        // Confirms that the rows really moved before clicking; otherwise the content checks could
        // pass on an unsorted table.
        ASSERT_EQ(dialog.Table()->model()->index(0, 1).data().toString(), QString::fromUtf8(sort.firstTitle));
        // Each click lands on another row than the one before, also across sorts, since a round
        // ends on row 1 and the next begins on row 2. The content therefore has to change with
        // each click.
        for (int row : {2, 0, 1}) {
            SCOPED_TRACE(row);
            // Apart in time, so no two clicks make a double click.
            QTest::qWait(QApplication::doubleClickInterval() + 50);
            clickRow(dialog, row);
            EXPECT_EQ(dialog.ContentView()->toPlainText(), contentShownIn(dialog, row));
        }
    }
    // Markup and an image reference stay characters: nothing is fetched or drawn.
    for (int row = 0; row < 3; ++row) {
        // The last sort was by ascending time, which puts the advice with the markup in row 2;
        // searching for it keeps this step independent of that order.
        if (contentShownIn(dialog, row) == raw) {
            QTest::qWait(QApplication::doubleClickInterval() + 50);
            clickRow(dialog, row);
        }
    }
    // Had the text been read as HTML, the tags would be gone from the plain text.
    EXPECT_EQ(dialog.ContentView()->toPlainText(), raw);
    // Literal text is written to HTML with its angle brackets escaped, as &lt;img, so a bare <img
    // would mean that a real image element was made.
    EXPECT_FALSE(dialog.ContentView()->toHtml().contains(QStringLiteral("<img")));
}

TEST(AdviceView, EachAnswerReplacesTheModelAndOpensOnItsFirstRow)
{
    DVAdviceViewDia dialog(nullptr);
    dialog.SetAdviceList(QStringLiteral("first"), history());
    // The table's model is the sorting proxy, and the advice rows sit in its source model. The
    // QPointer turns null when that model is deleted, without keeping it alive.
    QPointer<QAbstractItemModel> old = qobject_cast<QSortFilterProxyModel*>(dialog.Table()->model())->sourceModel();
    ASSERT_FALSE(old.isNull());
    const std::list<AdviceItem> one{{QStringLiteral("2024-03-08 08:00"), QStringLiteral("only"), QString()}};
    // The next advice has no content, so text put here by hand shows whether the view is really
    // refreshed rather than left as it was.
    dialog.ContentView()->setPlainText(QStringLiteral("left over"));
    dialog.SetAdviceList(QStringLiteral("second"), one);
    // No event loop runs between the call and this check, so the old model has to be gone by the
    // time SetAdviceList returns.
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(dialog.Table()->model()->rowCount(), 1);
    EXPECT_EQ(dialog.Table()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Publis time"));
    EXPECT_EQ(dialog.Table()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Title"));
    // The dialog was never shown or clicked, so the selection must come from SetAdviceList itself.
    const QModelIndexList selected = dialog.Table()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), 0);
    EXPECT_TRUE(dialog.ContentView()->toPlainText().isEmpty());

    // An empty answer is valid: there is no first row to open on, and both the table and the
    // content end up empty.
    dialog.SetAdviceList(QStringLiteral("none"), {});
    EXPECT_EQ(dialog.Table()->model()->rowCount(), 0);
    EXPECT_TRUE(dialog.ContentView()->toPlainText().isEmpty());
}

} // namespace

} // namespace AdviceDialogs_test
