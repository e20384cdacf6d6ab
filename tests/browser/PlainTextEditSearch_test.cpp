// The source window's find bar over a plain-text editor, driven through its
// search field: repeated finds, the wrap to the top, a term typed letter by
// letter, "Not Found" and its clearing, backward finds, an empty field.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include "LineEdit.h"
#include "PlainTextEditSearch.h"

namespace PlainTextEditSearch_test {
namespace {

class PlainTextEditSearchTest : public ::testing::Test
{
protected:
    PlainTextEditSearchTest() : bar(&edit, &window)
    {
        edit.setParent(&window);
        edit.setPlainText(QStringLiteral("x foo f 中文 foo"));
    }

    // Types the letters into the find field, each edit finding as it goes.
    void type(const QString& letters) { QTest::keyClicks(bar.ui.searchLineEdit, letters); }
    void pressReturn() { QTest::keyClick(bar.ui.searchLineEdit, Qt::Key_Return); }
    std::pair<int, int> selection() const
    {
        const QTextCursor c = edit.textCursor();
        return {c.selectionStart(), c.selectionEnd()};
    }
    QString info() const { return bar.ui.searchInfo->text(); }

    QWidget window;
    QPlainTextEdit edit;
    PlainTextEditSearch bar;
};

TEST_F(PlainTextEditSearchTest, NextMatchesThenWrapsToTheTop)
{
    EXPECT_EQ(bar.searchObject(), &edit);
    type(QStringLiteral("foo"));
    EXPECT_EQ(selection(), std::make_pair(2, 5));
    pressReturn();
    EXPECT_EQ(selection(), std::make_pair(11, 14));
    pressReturn();
    EXPECT_EQ(selection(), std::make_pair(2, 5));
    EXPECT_EQ(info(), QString());
}

TEST_F(PlainTextEditSearchTest, TypingKeepsTheMatchInPlaceUntilNotFound)
{
    const std::pair<int, int> expected[] = {{2, 3}, {2, 4}, {2, 5}};
    for (int i = 0; i < 3; ++i) {
        type(QStringLiteral("foo").mid(i, 1));
        EXPECT_EQ(selection(), expected[i]) << i;
    }
    // Not found: the cursor stays where the match began, unselected.
    type(QStringLiteral("d"));
    EXPECT_EQ(info(), QStringLiteral("Not Found"));
    EXPECT_EQ(selection(), std::make_pair(2, 2));
    EXPECT_EQ(edit.textCursor().position(), 2);
    // An empty field finds nothing and leaves the message.
    bar.ui.searchLineEdit->clear();
    bar.findNext();
    EXPECT_EQ(info(), QStringLiteral("Not Found"));
    EXPECT_EQ(selection(), std::make_pair(2, 2));
    // Chinese arrives whole, as an input method commits it.
    bar.ui.searchLineEdit->insert(QStringLiteral("中文"));
    EXPECT_EQ(selection(), std::make_pair(8, 10));
    EXPECT_EQ(info(), QString());
}

TEST_F(PlainTextEditSearchTest, PreviousFindsBackwardAndNotAboveTheFirst)
{
    edit.moveCursor(QTextCursor::End);
    bar.ui.searchLineEdit->setText(QStringLiteral("foo"));
    QTest::mouseClick(bar.ui.previousButton, Qt::LeftButton);
    EXPECT_EQ(selection(), std::make_pair(11, 14));
    bar.findPrevious();
    EXPECT_EQ(selection(), std::make_pair(2, 5));
    // The second try starts at the top, where nothing lies before.
    bar.findPrevious();
    EXPECT_EQ(info(), QStringLiteral("Not Found"));
    EXPECT_FALSE(edit.textCursor().hasSelection());
    QTest::mouseClick(bar.ui.nextButton, Qt::LeftButton);
    EXPECT_EQ(info(), QString());
    EXPECT_TRUE(edit.textCursor().hasSelection());
}

TEST(PlainTextEditSearchGoneEditor, FindsNothing)
{
    QWidget window;
    auto* edit = new QPlainTextEdit(QStringLiteral("foo"), &window);
    PlainTextEditSearch bar(edit, &window);
    delete edit;
    bar.ui.searchLineEdit->setText(QStringLiteral("foo"));
    bar.findNext();
    bar.findPrevious();
    EXPECT_EQ(bar.ui.searchInfo->text(), QString());
}

} // namespace
} // namespace PlainTextEditSearch_test
