// The moving-average settings dialog of both drawers, with their sources
// compiled in: the count field and its validator, the period naming the
// line, the colour swatch, how a showing ends, and disabled rows.

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QColorDialog>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ColorLabel.h"
#include "MATestSupport.h"
#include "PriceavgConfigDia.h"
#include "VolumeavgConfigDia.h"
#include "WidgetTestSupport.h"

namespace MADialog_test {

namespace {

using MATest::Line;

// Searches all descendants for the exact visible text and returns the first match, or null. The
// callers click the result directly, so the texts passed here must follow the dialog's labels.
QPushButton* Button(QWidget* dialog, const char* text)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QString::fromUtf8(text))
            return button;
    return nullptr;
}

// Sends real key events, because setText would pass the validator by. The old content is removed
// first, so an empty text just clears the field.
void TypeInto(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

template <typename Dialog>
class MADialog : public ::testing::Test
{
};
using Dialogs = ::testing::Types<VolumeavgConfigDia, PriceavgConfigDia>;
// Every typed test below runs once for each dialog class, with TypeParam as that class; table
// sizes must therefore come from ROWS and not from a fixed number.
TYPED_TEST_SUITE(MADialog, Dialogs);

TYPED_TEST(MADialog, CountFieldEnablesRowsAndRefusesMoreThanTheTable)
{
    TypeParam dialog;
    const int n = TypeParam::ROWS;
    ASSERT_EQ(dialog.RowCount(), n);
    EXPECT_EQ(dialog.CountEdit()->text(), QStringLiteral("1"));
    EXPECT_EQ(dialog.LineCount(), 1);
    // The label names the permitted range, so it depends on the table size; it must also be the
    // buddy of the count field, not merely be present.
    const QString label = n == 5 ? QString::fromUtf8("均线条数(1-5):") : QString::fromUtf8("均线条数(1-10):");
    bool labelFound = false;
    for (QLabel* l : dialog.template findChildren<QLabel*>())
        labelFound = labelFound || (l->text() == label && l->buddy() == dialog.CountEdit());
    EXPECT_TRUE(labelFound);
    TypeInto(dialog.CountEdit(), QStringLiteral("3"));
    EXPECT_EQ(dialog.LineCount(), 3);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(dialog.Row(i)->isEnabled(), i < 3) << i;
    // What remains depends on the table size. With 5 rows the single key "6" is refused and the
    // field stays empty; with 10 rows the first "1" of "11" is accepted and the second refused.
    // Hence only the bound is checked, not an exact text.
    TypeInto(dialog.CountEdit(), QString::number(n + 1));
    EXPECT_NE(dialog.CountEdit()->text(), QString::number(n + 1));
    EXPECT_LE(dialog.LineCount(), n);
    int position = 0;
    QString over = QString::number(n + 1);
    // Invalid is required because a line edit still lets the user type a text that is merely
    // Intermediate.
    EXPECT_EQ(dialog.CountEdit()->validator()->validate(over, position), QValidator::Invalid);
    // A program's setText passes the validator by: the count is still bounded.
    dialog.CountEdit()->setText(QStringLiteral("99"));
    EXPECT_EQ(dialog.LineCount(), n);
    dialog.CountEdit()->clear();
    EXPECT_EQ(dialog.LineCount(), 0);
    for (int i = 0; i < n; ++i)
        EXPECT_FALSE(dialog.Row(i)->isEnabled()) << i;
}

TYPED_TEST(MADialog, PeriodNamesTheLine)
{
    TypeParam dialog;
    AvgInputLine* row = dialog.Row(0);
    // The name follows each change of the period, so after the keys "2" and "0" it is MA20; with
    // the period emptied only the prefix MA is left and the period reads as 0.
    QTest::keyClicks(row->DaysEdit(), QStringLiteral("20"));
    EXPECT_EQ(row->Name(), QStringLiteral("MA20"));
    EXPECT_EQ(row->Days(), 20);
    TypeInto(row->DaysEdit(), QString());
    EXPECT_EQ(row->Name(), QStringLiteral("MA"));
    EXPECT_EQ(row->Days(), 0);
    // Refilling sets the period before the name: a stored name survives.
    const AvgLine stored = Line(12, QColor(1, 2, 3), QString::fromUtf8("慢线"));
    dialog.SetLines(1, &stored);
    EXPECT_EQ(row->Name(), QString::fromUtf8("慢线"));
    EXPECT_EQ(row->Swatch()->text(), QStringLiteral("#010203"));
}

TYPED_TEST(MADialog, CancelledColourDialogKeepsTheSwatch)
{
    TypeParam dialog;
    ColorLabel* swatch = dialog.Row(0)->Swatch();
    EXPECT_EQ(swatch->text(), QString::fromUtf8("选择颜色"));
    EXPECT_EQ(swatch->Color(), QColor(Qt::white));
    swatch->SetColor(QColor(0, 200, 255));
    bool wasColourDialog = false;
    // Must exist before the click below, since the colour dialog is answered from this callback
    // while the click is still being handled.
    WidgetTestSupport::ModalAnswer answer([&](QWidget* window) {
        auto* colours = qobject_cast<QColorDialog*>(window);
        wasColourDialog = colours != nullptr;
        // Another colour in the dialog, then cancelled.
        if (colours)
            colours->setCurrentColor(Qt::red);
        // The rejection is queued, so it runs from the event loop after this callback has
        // returned. With the window as context it is dropped if the window is destroyed first.
        QTimer::singleShot(0, window, [window] { qobject_cast<QDialog*>(window)->reject(); });
    });
    QTest::mouseClick(swatch, Qt::RightButton);
    ASSERT_TRUE(answer.Answered());
    EXPECT_TRUE(wasColourDialog);
    EXPECT_EQ(swatch->Color(), QColor(0, 200, 255));
    // The text is the colour in hexadecimal: 0, 200, 255 gives 00, c8, ff.
    EXPECT_EQ(swatch->text(), QStringLiteral("#00c8ff"));
}

// Esc and the close button end a showing "not accepted", even after a
// showing that OK ended; OK refuses an enabled row without a period.
TYPED_TEST(MADialog, OnlyOkAccepts)
{
    TypeParam dialog;
    const AvgLine line = Line(5, Qt::yellow, QStringLiteral("MA5"));
    // Shows the same dialog again for each way of ending it, so an accepted state left from the
    // previous showing would be noticed. The lines are refilled each time, and the answer is set
    // up before exec, which blocks until the dialog closes.
    const auto run = [&](const std::function<void(QDialog*)>& end) {
        dialog.SetLines(1, &line);
        WidgetTestSupport::ModalAnswer answer([&](QWidget* window) { end(qobject_cast<QDialog*>(window)); });
        dialog.exec();
        EXPECT_TRUE(answer.Answered());
        return dialog.Accepted();
    };
    EXPECT_TRUE(run([](QDialog* d) { Button(d, "确定")->click(); }));
    EXPECT_FALSE(run([](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }));
    EXPECT_TRUE(run([](QDialog* d) { Button(d, "确定")->click(); }));
    EXPECT_FALSE(run([](QDialog* d) { d->close(); }));
    EXPECT_FALSE(run([](QDialog* d) { Button(d, "取消")->click(); }));
    bool refused = false;
    EXPECT_TRUE(run([&](QDialog* d) {
        TypeInto(dialog.Row(0)->DaysEdit(), QString());
        Button(d, "确定")->click();
        // The first OK finds an enabled row with no period and must leave the dialog visible;
        // after 8 is typed, the second OK closes it as accepted.
        refused = d->isVisible();
        TypeInto(dialog.Row(0)->DaysEdit(), QStringLiteral("8"));
        Button(d, "确定")->click();
    }));
    EXPECT_TRUE(refused);
}

TYPED_TEST(MADialog, DisabledRowKeepsItsContent)
{
    TypeParam dialog;
    const int n = TypeParam::ROWS;
    const std::vector<AvgLine> lines = {Line(5, QColor(255, 255, 0), QStringLiteral("MA5")),
                                        Line(10, QColor(255, 0, 255), QStringLiteral("MA10")),
                                        Line(20, QColor(0, 255, 0), QString::fromUtf8("二十日"))};
    dialog.SetLines(3, lines.data());
    // Lowering the count from 3 to 1 disables the second and third rows, but their values must
    // stay readable.
    TypeInto(dialog.CountEdit(), QStringLiteral("1"));
    EXPECT_FALSE(dialog.Row(2)->isEnabled());
    EXPECT_EQ(dialog.Row(2)->Name(), QString::fromUtf8("二十日"));
    // GetLines fills an entry for each row, disabled ones included, so the buffer needs the full
    // table size and not the current count.
    std::vector<AvgLine> read(static_cast<std::size_t>(n));
    dialog.GetLines(read.data());
    EXPECT_EQ(std::vector<AvgLine>(read.begin(), read.begin() + 3), lines);
    // Rows past the count given to SetLines are cleared and disabled.
    EXPECT_EQ(read[3].days, 0);
    EXPECT_TRUE(read[3].name.isEmpty());
    EXPECT_EQ(read[3].color, QColor(Qt::white));
    // A cleared row shows no swatch text at all, unlike the first row of a new dialog, which asks
    // for a colour to be chosen.
    EXPECT_EQ(dialog.Row(3)->Swatch()->text(), QString());
    EXPECT_EQ(dialog.LineCount(), 1);
}

} // namespace

} // namespace MADialog_test
