// The K-line edit dialog on two bars read from a day file: values and
// percentages following each other, the decimals, and what the caller reads.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <list>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "CodePage.h"
#include "DVKEditDialog.h"
#include "RepositoryFiles.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"

namespace DVKEditDialog_test {

namespace {

using Price = DVKEditDialog::Price;

using WidgetTestSupport::TypeInto;

// An entry arriving whole, as the user pastes it over the selection.
void pasteInto(QLineEdit* field, const QString& text)
{
    field->selectAll();
    // insert() replaces the selection in one step, so the dialog does not see the half-typed
    // forms: -100 arrives without passing through -, -1 and -10.
    field->insert(text);
}

// The last two bars of a day file the repository wrote: the bar and the one before.
class TwoBars : public ::testing::Test
{
protected:
    // The bars go through a real day file, so the dialog gets prices as the file format gives them
    // back. They are written oldest first and read newest first.
    void SetUp() override
    {
        const std::wstring path = CodePage::UTF8ToWide(m_dir.file("sh600000.day"));
        std::vector<DayFileRecord> records(2);
        DayData_t older;
        older.date = 20240306;
        older.open = 10.00, older.high = 10.40, older.low = 9.90, older.close = 10.20, older.volume = 123456.78;
        DayData_t newer;
        newer.date = 20240307;
        newer.open = 10.25, newer.high = 10.61, newer.low = 10.05, newer.close = 10.50, newer.volume = 98765.43;
        RepositoryFiles::BarToDayFileRecord(older, records[0]);
        RepositoryFiles::BarToDayFileRecord(newer, records[1]);
        ASSERT_TRUE(RepositoryFiles::AppendDayRecords(path, records));
        std::list<DayData_t> bars;
        ASSERT_TRUE(RepositoryFiles::ReadDayBars(path, true, bars));
        ASSERT_EQ(bars.size(), 2u);
        // The front is the newer bar, 20240307, which is the one edited; the back, 20240306,
        // supplies the reference close of 10.20.
        m_bar = bars.front();
        m_reference = bars.back();
        // Fields the dialog does not show, to see them carried.
        m_bar.amount = 1234567.5;
        m_bar.refPrice = 10.33;
        m_bar.tradeDate = 20240307;
        m_bar.hour = 15;
        // One padding byte is set, so a dialog that copied the bar field by field would be found
        // out by the memcmp in a later test.
        m_bar.pad4[2] = 0x5a;
    }

    TestSupport::TempDir m_dir;
    DayData_t m_bar;
    DayData_t m_reference;
};

TEST_F(TwoBars, ShowsTheBarAndItsPercentagesAgainstTheOlderClose)
{
    DVKEditDialog dialog(m_bar, m_reference, 2, nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("K Edit"));
    EXPECT_EQ(dialog.DayField()->text(), QStringLiteral("20240307"));
    EXPECT_TRUE(dialog.DayField()->isReadOnly());
    EXPECT_EQ(dialog.PriceField(DVKEditDialog::OPEN)->text(), QStringLiteral("10.25"));
    EXPECT_EQ(dialog.PriceField(DVKEditDialog::CLOSE)->text(), QStringLiteral("10.50"));
    EXPECT_EQ(dialog.VolumeField()->text(), QStringLiteral("98765.43"));
    // Against the older close: (10.50 - 10.20) / 10.20 * 100 = 2.94, and for the low (10.05 -
    // 10.20) / 10.20 * 100 = -1.47.
    EXPECT_EQ(dialog.PercentField(DVKEditDialog::CLOSE)->text(), QStringLiteral("2.94"));
    EXPECT_EQ(dialog.PercentField(DVKEditDialog::LOW)->text(), QStringLiteral("-1.47"));
    EXPECT_FALSE(dialog.IsConfirmed());
}

TEST_F(TwoBars, PercentEditsPriceFromTheReferenceClose)
{
    // A percentage p sets its price to (p / 100 + 1) * reference close, so 10 gives 11.22 and -100
    // gives 0. A close of 0 also switches the percentage fields off, while an open of 0 does not.
    struct Case
    {
        const char* name;
        Price field;
        const char* percent;
        double price;
        bool percentsEnabled;
    };
    const Case cases[] = {
        {"zero gives the reference close exactly", DVKEditDialog::HIGH, "0", m_reference.close, true},
        {"ten percent up", DVKEditDialog::OPEN, "10", (10.0 / 100 + 1) * m_reference.close, true},
        {"minus 100 on the open gives 0", DVKEditDialog::OPEN, "-100", 0, true},
        {"minus 100 on the close disables the percents", DVKEditDialog::CLOSE, "-100", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so that no edit or disabled field carries over to the next.
        DVKEditDialog dialog(m_bar, m_reference, 2, nullptr);
        pasteInto(dialog.PercentField(c.field), QString::fromUtf8(c.percent));
        const DayData_t bar = dialog.GetBar();
        // Indexed by the Price value, so this order has to match the enum: open, high, low, close.
        const double prices[] = {bar.open, bar.high, bar.low, bar.close};
        // Compared exactly. The expected price is written as the same sequence of operations as
        // the dialog's result, since another order could differ in the last bit.
        EXPECT_EQ(prices[c.field], c.price);
        // The low's field stands for the percentage fields here, as no case types into it.
        EXPECT_EQ(dialog.PercentField(DVKEditDialog::LOW)->isEnabled(), c.percentsEnabled);
        // The other prices are untouched, not rebuilt from rounded percentages.
        const double before[] = {m_bar.open, m_bar.high, m_bar.low, m_bar.close};
        for (int i = 0; i < 4; ++i) {
            // The open shows why this is checked: 10.25 is 0.49 % when rounded, and 1.0049 * 10.20
            // would come back as 10.24998.
            if (i != c.field) {
                EXPECT_EQ(prices[i], before[i]) << i;
            }
        }
    }
}

// The field being typed in is left as typed (its cursor where the user put
// it) while every other field follows; leaving it shows the dialog's format.
TEST_F(TwoBars, TypingKeepsTheFieldAndOthersFollow)
{
    // percent picks which of the two fields of a price is typed into; keys is what must stand
    // there while typing, formatted what it becomes on leaving.
    struct Case
    {
        const char* name;
        bool percent;
        Price field;
        const char* keys;
        const char* formatted;
        double price;
    };
    const Case cases[] = {
        {"close typed over the selection", false, DVKEditDialog::CLOSE, "10.60", "10.60", 10.60},
        {"low without decimals", false, DVKEditDialog::LOW, "9", "9.00", 9.0},
        {"high with one decimal", false, DVKEditDialog::HIGH, "11.5", "11.50", 11.5},
        {"close percent", true, DVKEditDialog::CLOSE, "2.5", "2.50", (2.5 / 100 + 1) * m_reference.close},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DVKEditDialog dialog(m_bar, m_reference, 2, nullptr);
        dialog.show();
        // Focus moves only within the active window, and the reformatting checked below hangs on
        // the field losing it.
        QApplication::setActiveWindow(&dialog);
        QLineEdit* field = c.percent ? dialog.PercentField(c.field) : dialog.PriceField(c.field);
        // The focus needs somewhere else to go, so the open's price field is used, or the low's if
        // the open itself is being typed in.
        QLineEdit* other = c.field == DVKEditDialog::OPEN ? dialog.PriceField(DVKEditDialog::LOW)
                                                          : dialog.PriceField(DVKEditDialog::OPEN);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QString::fromUtf8(c.keys));
        // Every key passes through a partial value, such as 1, 10, 10. and 10.6 for 10.60.
        // Formatting at any of them would change the text under the user's hands.
        EXPECT_EQ(field->text(), QString::fromUtf8(c.keys));
        EXPECT_EQ(field->cursorPosition(), field->text().size());
        const DayData_t bar = dialog.GetBar();
        const double prices[] = {bar.open, bar.high, bar.low, bar.close};
        EXPECT_DOUBLE_EQ(prices[c.field], c.price);
        // The other form of the same price follows at once.
        QLineEdit* twin = c.percent ? dialog.PriceField(c.field) : dialog.PercentField(c.field);
        // A typed close of 10.60 gives (10.60 - 10.20) / 10.20 * 100, shown as 3.92; a typed low
        // of 9 gives -11.76.
        const QString expectedTwin = c.percent
            ? QString::number(c.price, 'f', 2)
            : QString::number((c.price - m_reference.close) / m_reference.close * 100, 'f', 2);
        EXPECT_EQ(twin->text(), expectedTwin);
        // Leaving the field is what brings in the format: 9 turns into 9.00.
        other->setFocus();
        EXPECT_EQ(field->text(), QString::fromUtf8(c.formatted));
        // All the cases keep open and close between low and high, so Sure has no reason to refuse;
        // the tightest is the close of 10.60 under the high of 10.61.
        dialog.SureButton()->click();
        EXPECT_TRUE(dialog.IsConfirmed());
        // Formatting and confirming must not round the value: 2.5 % gives 10.455, which stays
        // whole although the price field shows two decimals.
        const DayData_t confirmed = dialog.GetBar();
        const double kept[] = {confirmed.open, confirmed.high, confirmed.low, confirmed.close};
        EXPECT_DOUBLE_EQ(kept[c.field], c.price);
    }
}

// A digit typed inside a price leaves the cursor after it, not at the end.
TEST_F(TwoBars, AnInPlaceEditKeepsTheCursor)
{
    DVKEditDialog dialog(m_bar, m_reference, 2, nullptr);
    QLineEdit* close = dialog.PriceField(DVKEditDialog::CLOSE);
    ASSERT_EQ(close->text(), QStringLiteral("10.50"));
    // The cursor stands between the 1 and the 0 of 10.50, so the typed 1 makes 110.50 and the
    // cursor belongs at 2.
    close->setCursorPosition(1);
    QTest::keyClick(close, Qt::Key_1);
    EXPECT_EQ(close->text(), QStringLiteral("110.50"));
    EXPECT_EQ(close->cursorPosition(), 2);
    EXPECT_DOUBLE_EQ(dialog.GetBar().close, 110.50);
    // (110.50 - 10.20) / 10.20 * 100 = 983.33: the percentage follows an edit in the middle like
    // any other.
    EXPECT_EQ(dialog.PercentField(DVKEditDialog::CLOSE)->text(), QStringLiteral("983.33"));
}

TEST_F(TwoBars, ValueEditsKeepWhatIsNotShown)
{
    DVKEditDialog dialog(m_bar, m_reference, 2, nullptr);
    QLineEdit* open = dialog.PriceField(DVKEditDialog::OPEN);
    TypeInto(open, QStringLiteral("1"));
    // The first digit alone already counts as a price of 1: (1 - 10.20) / 10.20 * 100 = -90.20.
    EXPECT_EQ(dialog.PercentField(DVKEditDialog::OPEN)->text(), QStringLiteral("-90.20"));
    QTest::keyClick(open, Qt::Key_Period);
    QTest::keyClick(open, Qt::Key_2);
    QTest::keyClick(open, Qt::Key_5);
    QTest::keyClick(open, Qt::Key_5);  // a third decimal is refused
    EXPECT_EQ(open->text(), QStringLiteral("1.25"));

    // An edit in another field refreshes the dialog, and that must neither rewrite the open's text
    // nor change its value.
    pasteInto(dialog.VolumeField(), QStringLiteral("500"));
    EXPECT_EQ(open->text(), QStringLiteral("1.25"));
    const DayData_t bar = dialog.GetBar();
    EXPECT_EQ(bar.open, 1.25);
    EXPECT_EQ(bar.volume, 500.0);
    EXPECT_EQ(bar.high, m_bar.high);
    EXPECT_EQ(bar.close, m_bar.close);
    // From here on the fields have no editor in the dialog or cannot be edited in it; they must
    // come back exactly as SetUp filled them.
    EXPECT_EQ(bar.date, m_bar.date);
    EXPECT_EQ(bar.amount, m_bar.amount);
    EXPECT_EQ(bar.refPrice, m_bar.refPrice);
    EXPECT_EQ(bar.tradeDate, m_bar.tradeDate);
    EXPECT_EQ(bar.hour, m_bar.hour);
    EXPECT_EQ(std::memcmp(bar.pad4, m_bar.pad4, sizeof bar.pad4), 0);
}

TEST_F(TwoBars, ThreeDecimalsForPricesOnly)
{
    DVKEditDialog dialog(m_bar, m_reference, 3, nullptr);
    QLineEdit* high = dialog.PriceField(DVKEditDialog::HIGH);
    pasteInto(high, QStringLiteral("1.23"));
    EXPECT_EQ(high->text(), QStringLiteral("1.23"));
    // The dialog is not shown, so no focus can leave the field; the signal is raised by hand
    // instead.
    emit high->editingFinished();  // the user leaves the field
    EXPECT_EQ(high->text(), QStringLiteral("1.230"));
    // The last digit replaced: a third decimal is taken.
    high->setSelection(4, 1);
    // The selected character is the last 0 of 1.230. It has to be replaced, as a digit added
    // behind it would be a fourth decimal.
    QTest::keyClick(high, Qt::Key_5);
    EXPECT_EQ(high->text(), QStringLiteral("1.235"));
    EXPECT_EQ(dialog.GetBar().high, 1.235);
    // The volume stays at two decimals; only the price fields follow the setting.
    EXPECT_EQ(dialog.VolumeField()->text(), QStringLiteral("98765.43"));
    // Percentages keep two decimals as well: (1.235 - 10.20) / 10.20 * 100 = -87.89.
    EXPECT_EQ(dialog.PercentField(DVKEditDialog::HIGH)->text(), QStringLiteral("-87.89"));

    struct Case
    {
        int decimals;
        int used;
        const char* open;
    };
    // 1, 2 and 3 are taken as given, and the values outside that range, here 0, 4 and -1, fall
    // back to 2.
    for (const Case& c : {Case{1, 1, "10.2"}, Case{2, 2, "10.25"}, Case{3, 3, "10.250"}, Case{0, 2, "10.25"},
                          Case{4, 2, "10.25"}, Case{-1, 2, "10.25"}}) {
        // Puts the original bar back before the decimals change, which also drops the high edited
        // above.
        dialog.SetBars(m_bar, m_reference);
        dialog.SetDecimals(c.decimals);
        EXPECT_EQ(dialog.Decimals(), c.used) << c.decimals;
        EXPECT_EQ(dialog.PriceField(DVKEditDialog::OPEN)->text(), QString::fromUtf8(c.open)) << c.decimals;
    }
}

TEST_F(TwoBars, PercentsDisabledWithoutAUsableReference)
{
    // Each case spoils one value: a reference date of 0 stands for no reference at all, and a
    // close of 0 on either bar rules the percentages out.
    struct Case
    {
        const char* name;
        int referenceDate;
        double referenceClose;
        double close;
    };
    const Case cases[] = {{"no reference", 0, 10.2, 10.5},
                          {"reference close 0", 20240306, 0, 10.5},
                          {"bar close 0", 20240306, 10.2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DVKEditDialog dialog(m_bar, m_reference, 2, nullptr);
        // Taken while the reference is still good, so there is a real percentage, 0.49, to compare
        // with after the bars are replaced.
        const QString shown = dialog.PercentField(DVKEditDialog::OPEN)->text();
        DayData_t bar = m_bar;
        DayData_t reference = m_reference;
        reference.date = c.referenceDate;
        reference.close = c.referenceClose;
        bar.close = c.close;
        dialog.SetBars(bar, reference);
        for (int i = 0; i < 4; ++i)
            EXPECT_FALSE(dialog.PercentField(static_cast<Price>(i))->isEnabled()) << i;
        // Disabled percentages keep their last text; they are neither cleared nor worked out
        // again.
        EXPECT_EQ(dialog.PercentField(DVKEditDialog::OPEN)->text(), shown);
        // A value edit still works and never divides by the zero close.
        pasteInto(dialog.PriceField(DVKEditDialog::HIGH), QStringLiteral("11"));
        EXPECT_EQ(dialog.GetBar().high, 11.0);
        EXPECT_EQ(dialog.PercentField(DVKEditDialog::OPEN)->text(), shown);
    }
}

TEST_F(TwoBars, UnfinishedTextChangesNothingAndSureRefusesIt)
{
    // Each of these can stand at the start of a number, so the field lets it be typed, but none is
    // a number yet.
    for (const char* typed : {"", "-", "."}) {
        SCOPED_TRACE(typed);
        DVKEditDialog dialog(m_bar, m_reference, 2, nullptr);
        dialog.show();
        TypeInto(dialog.PriceField(DVKEditDialog::LOW), QString::fromUtf8(typed));
        // The bar keeps its last complete value while the field holds text that cannot be read as
        // a price.
        EXPECT_EQ(dialog.GetBar().low, m_bar.low);
        EXPECT_EQ(dialog.PriceField(DVKEditDialog::LOW)->text(), QString::fromUtf8(typed));
        // Has to exist before the click: the message box is modal and holds click() until its
        // button is pressed.
        WidgetTestSupport::ModalAnswer box([](QWidget* w) { WidgetTestSupport::ClickMessageBoxButton(w, QMessageBox::Ok); });
        dialog.SureButton()->click();
        EXPECT_TRUE(box.Answered());
        EXPECT_FALSE(dialog.IsConfirmed());
        EXPECT_TRUE(dialog.isVisible());
    }
}

// A bar that could not have traded is refused at Sure with a box that names
// the price and the range, and the dialog stays open for the user to mend it.
TEST_F(TwoBars, SureRefusesAnOpenOrCloseOutsideTheLowAndHigh)
{
    // said lists pieces of text that the box must contain: the offending value, in the dialog's
    // format, and the limits it broke.
    struct Case
    {
        const char* name;
        bool percent;
        Price field;
        const char* keys;
        std::vector<const char*> said;  // in the box's text
    };
    // Reference close 10.65 and high 10.99: 3.5 % up is a close of 11.02.
    const Case cases[] = {
        {"close percent above the high", true, DVKEditDialog::CLOSE, "3.5", {"dbClosePrice 11.02", "10.05", "10.99"}},
        {"close typed above the high", false, DVKEditDialog::CLOSE, "11", {"dbClosePrice 11.00", "10.99"}},
        {"open typed below the low", false, DVKEditDialog::OPEN, "9.8", {"OpenPrice 9.80", "10.05"}},
        {"low typed above the high", false, DVKEditDialog::LOW, "11.5", {"11.50", "10.99"}},
        {"high typed below the close", false, DVKEditDialog::HIGH, "10.4", {"dbClosePrice 10.50", "10.40"}},
    };
    // The starting bar is sound: low 10.05, open 10.25, close 10.50, high 10.99. Each case breaks
    // it with a single entry, so the refusal can only come from that one.
    DayData_t bar = m_bar;
    bar.high = 10.99;
    DayData_t reference = m_reference;
    reference.close = 10.65;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DVKEditDialog dialog(bar, reference, 2, nullptr);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QLineEdit* field = c.percent ? dialog.PercentField(c.field) : dialog.PriceField(c.field);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QString::fromUtf8(c.keys));
        WidgetTestSupport::ModalAnswer box([](QWidget* w) { WidgetTestSupport::ClickMessageBoxButton(w, QMessageBox::Ok); });
        // A real mouse click, not click(), so the button takes the focus from the edited field as
        // it would for a user.
        QTest::mouseClick(dialog.SureButton(), Qt::LeftButton);
        // The text checks below mean something only if the box really came up, hence the ASSERT.
        ASSERT_TRUE(box.Answered());
        for (const char* part : c.said)
            EXPECT_TRUE(box.Text().contains(QString::fromUtf8(part))) << box.Text().toStdString() << " / " << part;
        EXPECT_FALSE(dialog.IsConfirmed());
        EXPECT_TRUE(dialog.isVisible());
        // Kept for the user to mend, in the dialog's format once Sure took the focus.
        EXPECT_EQ(field->text(), QString::number(QString::fromUtf8(c.keys).toDouble(), 'f', 2));
    }

    // Widening the range by hand makes the same bar acceptable.
    DVKEditDialog dialog(bar, reference, 2, nullptr);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QLineEdit* percent = dialog.PercentField(DVKEditDialog::CLOSE);
    percent->setFocus();
    percent->selectAll();
    QTest::keyClicks(percent, QStringLiteral("3.5"));
    // The close is now 10.65 * 1.035 = 11.02275, still above the high of 10.99, so the high has to
    // be raised before Sure.
    QLineEdit* high = dialog.PriceField(DVKEditDialog::HIGH);
    high->setFocus();
    high->selectAll();
    QTest::keyClicks(high, QStringLiteral("11.02"));
    QTest::mouseClick(dialog.SureButton(), Qt::LeftButton);
    // Accepted although the close of 11.02275 lies above the high of 11.02: at two decimals both
    // read 11.02, and a strict comparison of the raw values would refuse what the user sees as
    // equal.
    EXPECT_TRUE(dialog.IsConfirmed());
    // The close is kept unrounded even so; the tolerance covers only the floating point error of
    // the percentage.
    EXPECT_NEAR(dialog.GetBar().close, 11.02275, 1e-9);
    EXPECT_DOUBLE_EQ(dialog.GetBar().high, 11.02);
    // A close on the high itself, and the open on the low, are sound.
    DayData_t edge = bar;
    // Both limits belong to the range, so equality on either side is no problem and BarProblem()
    // gives an empty text.
    edge.open = edge.low;
    edge.close = edge.high;
    dialog.SetBars(edge, reference);
    EXPECT_TRUE(dialog.BarProblem().isEmpty());
}

TEST_F(TwoBars, ConfirmedOnlyBySureOfThisRun)
{
    struct Case
    {
        const char* name;
        // Ends the run in one way; it is called from inside the dialog's event loop.
        std::function<void(DVKEditDialog&)> end;
        bool confirmed;
    };
    const Case cases[] = {
        {"Sure", [](DVKEditDialog& d) { d.SureButton()->click(); }, true},
        {"Cancel", [](DVKEditDialog& d) { d.CancelButton()->click(); }, false},
        {"window close", [](DVKEditDialog& d) { d.close(); }, false},
        {"Esc", [](DVKEditDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, false},
    };
    DVKEditDialog dialog(m_bar, m_reference, 2, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog is reused, as the simulator does: each run starts unconfirmed.
        dialog.SetBars(m_bar, m_reference);
        // Queued before exec() blocks. The references stay valid because exec() returns within the
        // same turn of the loop.
        QTimer::singleShot(0, &dialog, [&] { c.end(dialog); });
        dialog.exec();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.IsConfirmed(), c.confirmed);
        if (c.confirmed) {
            // A second run straight after a confirmed one, without SetBars() in between: starting
            // the run has to clear the flag by itself, or closing the window would still read as
            // confirmed.
            QTimer::singleShot(0, &dialog, [&] { dialog.close(); });
            dialog.exec();
            EXPECT_FALSE(dialog.IsConfirmed());
        }
    }
}

} // namespace

} // namespace DVKEditDialog_test
