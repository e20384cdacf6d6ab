// The bond editor and the yield calculator on bonds read from the bond
// files, and the pages' dialog seam running the real dialogs.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "BondDialogsImpl.h"
#include "BondTestSupport.h"
#include "CodePage.h"
#include "CommonFunction.h"
#include "DVBond.h"
#include "DVBondEditDialog.h"
#include "DVBondFindDialog.h"
#include "DVBondInfoHolder.h"
#include "DVCalIRDialog.h"
#include "FixedClock.h"
#include "GeneralInfo.h"
#include "MetaXMLParser.h"
#include "SecurityID_t.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"

namespace BondDialogs_test {

namespace {

// At namespace scope, so it is built before the first test runs and outlives each fixture, whose
// constructor loads the bond files.
const XMLLibraryScope g_xmlLibrary;
// Year, month and day as one number. The fixture pins the clock to it at 10:00, so results that
// depend on today do not change from one run to the next.
constexpr int BOND_TODAY = 20240307;

using WidgetTestSupport::TypeInto;

// GoogleTest builds a new fixture for each test, so every test loads the bond files afresh and
// cannot see records changed by another.
class BondFiles : public ::testing::Test
{
protected:
    BondFiles() : m_clock(BOND_TODAY, 10, 0), m_holder(CodePage::UTF8ToWide(TestSupport::FixturePath("bonds/BondDB")))
    {
        m_holder.Load();
    }

    // A record is found by market and code together. The check is an EXPECT because an ASSERT
    // cannot be used in a function that returns a value; a missing bond therefore fails the test
    // but still returns a default record.
    BondInfo_t Record(int market, const char* code)
    {
        BondInfo_t record;
        EXPECT_TRUE(m_holder.GetBondInfo(SecurityID_t(market, code), record)) << code;
        return record;
    }

    // The caller owns the bond, while the calculator gets only a raw pointer. The tests declare
    // the bond before the dialog, so that it is destroyed after it.
    std::unique_ptr<DVBond> MakeBond(int market, const char* code)
    {
        GeneralInfo general;
        general.market = static_cast<uint32_t>(market);
        general.kind = GOVBOND;
        general.code = code;
        return std::make_unique<DVBond>(general, Record(market, code));
    }

    // Declared before the holder, so the date is already fixed while the holder is built and
    // loaded, and stays fixed until the holder is gone.
    TestSupport::ScopedFixedClock m_clock;
    DVBondInfoHolder m_holder;
};

// The bond tests' comparison, and the list the files do not hold.
void ExpectSameRecord(const BondInfo_t& a, const BondInfo_t& b)
{
    BondTest::ExpectSameBond(a, b);
    EXPECT_EQ(a.texts, b.texts);
}

// Modify is called with nothing edited and must give back the record unchanged, although the
// fields show rounded numbers and a discount bond has no entry in its box.
TEST_F(BondFiles, EditorRoundTripsEveryRecordOfTheFilesThroughModify)
{
    // Market 1 shows as SZ and 2 as SH; both are covered.
    const std::pair<int, const char*> codes[] = {{2, "019001"}, {2, "019002"}, {2, "019003"}, {2, "122001"},
                                                 {1, "101001"}, {1, "108001"}};
    bool sawDiscount = false;
    for (const auto& [market, code] : codes) {
        SCOPED_TRACE(code);
        BondInfo_t record = Record(market, code);
        // The dialog has no field for this list, so it survives only if Modify starts from the
        // record it was given rather than from an empty one.
        record.texts = {L"kept with the record"};
        sawDiscount = sawDiscount || record.calcType == BondInfo_t::CALC_DISCOUNT;
        DVBondEditDialog dialog(nullptr);
        dialog.SetBondInfo(record);
        // Filling the fields from the record must not count as an edit, or the button would be
        // enabled as soon as the dialog opened.
        EXPECT_FALSE(dialog.ModifyButton()->isEnabled());
        EXPECT_EQ(dialog.BoxField(DVBondEditDialog::MARKET)->currentText(),
                  QString::fromUtf8(market == 1 ? "SZ" : "SH"));
        // The mask shows the date with separators; the record keeps eight digits.
        EXPECT_EQ(dialog.EditField(DVBondEditDialog::OFF_MARKET_DATE)->text().remove(QLatin1Char('-')),
                  QString::fromStdWString(record.maturityDate));
        ASSERT_TRUE(dialog.Modify());
        ExpectSameRecord(dialog.GetBondInfo(), record);
    }
    // Without a discount bond among the codes the loop would pass while skipping the one kind that
    // the interest box cannot show.
    EXPECT_TRUE(sawDiscount) << "the files hold a discount bond";
}

// Index -1 means that no entry is selected. Modify must read it as "keep the record's value";
// writing it as a choice would turn a discount bond into another kind on the first save.
TEST_F(BondFiles, DiscountBondHasNoEntryAndStaysOne)
{
    BondInfo_t record = Record(2, "019003");
    record.calcType = BondInfo_t::CALC_DISCOUNT;
    record.market = 7;  // no entry either
    DVBondEditDialog dialog(nullptr);
    dialog.SetBondInfo(record);
    EXPECT_EQ(dialog.BoxField(DVBondEditDialog::INTEREST_WAY)->currentIndex(), -1);
    EXPECT_EQ(dialog.BoxField(DVBondEditDialog::MARKET)->currentIndex(), -1);
    ASSERT_TRUE(dialog.Modify());
    EXPECT_EQ(dialog.GetBondInfo().calcType, BondInfo_t::CALC_DISCOUNT);
    EXPECT_EQ(dialog.GetBondInfo().market, 7);
    // A choice made by the user is written.
    dialog.BoxField(DVBondEditDialog::INTEREST_WAY)->setCurrentIndex(1);
    dialog.BoxField(DVBondEditDialog::MARKET)->setCurrentIndex(1);
    // Changing a box enables the button just as typing does, and the successful Modify below
    // disables it again, because the fields and the record then agree.
    EXPECT_TRUE(dialog.ModifyButton()->isEnabled());
    ASSERT_TRUE(dialog.Modify());
    EXPECT_EQ(dialog.GetBondInfo().calcType, BondInfo_t::CALC_FLOATING);
    EXPECT_EQ(dialog.GetBondInfo().market, 1);
    EXPECT_FALSE(dialog.ModifyButton()->isEnabled());
}

// The display is rounded, the record is not. Had Modify read every field back, the issue price
// 0.0005 would return as 0 and the coupon 3.14159 as 3.14, so only fields that the user touched
// may be parsed.
TEST(BondEditDialog, NumbersShownWithTwoDecimalsAndReadBackAsTyped)
{
    BondInfo_t record;
    record.issuePrice = 0.0005;
    record.couponRate = 3.14159;
    record.payType = BondInfo_t::PAY_AT_MATURITY;
    DVBondEditDialog dialog(nullptr);
    dialog.SetBondInfo(record);
    EXPECT_EQ(dialog.EditField(DVBondEditDialog::PUBLISH_PRICE)->text(), QStringLiteral("0.00"));
    EXPECT_EQ(dialog.EditField(DVBondEditDialog::INTEREST_RATE)->text(), QStringLiteral("3.14"));
    EXPECT_EQ(dialog.BoxField(DVBondEditDialog::PAY_RATE)->currentText(), QStringLiteral("ByEnd"));
    EXPECT_FALSE(dialog.EditField(DVBondEditDialog::BASE_INTEREST_RATE)->isEnabled());

    // Untouched fields keep every digit; a typed one is read as a double.
    TypeInto(dialog.EditField(DVBondEditDialog::PAY_PRICE), QStringLiteral("99.37"));
    EXPECT_TRUE(dialog.ModifyButton()->isEnabled());
    ASSERT_TRUE(dialog.Modify());
    EXPECT_EQ(dialog.GetBondInfo().issuePrice, 0.0005);
    EXPECT_EQ(dialog.GetBondInfo().couponRate, 3.14159);
    // An exact comparison holds here, since the typed text and the literal convert to the same
    // double.
    EXPECT_EQ(dialog.GetBondInfo().redemptionAmount, 99.37);

    // Only the digits are typed; the mask supplies the separators, and the record gets the date
    // without them. This second Modify works on the result of the first one in the same dialog.
    TypeInto(dialog.EditField(DVBondEditDialog::PUBLISH_DATE), QStringLiteral("20230131"));
    TypeInto(dialog.EditField(DVBondEditDialog::NAME), QString::fromUtf8("23国债01"));
    ASSERT_TRUE(dialog.Modify());
    EXPECT_EQ(dialog.GetBondInfo().issueDate, L"20230131");
    EXPECT_EQ(dialog.GetBondInfo().name, L"23国债01");
}

// Each text can occur halfway through typing, so the fields let it stand and Modify has to refuse
// it. "20230230" has all eight digits but names a day that February lacks.
TEST(BondEditDialog, UnfinishedNumbersAndDatesAreRefusedWithABox)
{
    struct Case
    {
        const char* name;
        DVBondEditDialog::Edit field;
        const char* typed;
    };
    const Case cases[] = {
        {"empty price", DVBondEditDialog::PUBLISH_PRICE, ""},
        {"lone minus", DVBondEditDialog::PUBLISH_QUANTITY, "-"},
        {"lone point", DVBondEditDialog::INTEREST_RATE, "."},
        {"point without digits", DVBondEditDialog::PAY_PRICE, "1."},
        {"half a date", DVBondEditDialog::ON_MARKET_DATE, "2024"},
        {"no such day", DVBondEditDialog::OFF_MARKET_DATE, "20230230"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BondInfo_t record;
        // The three dates are valid, so the typed field is the only reason for a refusal.
        record.issueDate = L"20200101";
        record.listingDate = L"20200110";
        record.maturityDate = L"20300101";
        DVBondEditDialog dialog(nullptr);
        dialog.SetBondInfo(record);
        TypeInto(dialog.EditField(c.field), QString::fromUtf8(c.typed));
        // A valid edit goes beside the bad one. Modify must check every field before it writes
        // any, otherwise the new name would reach the record although the box reported a failure.
        TypeInto(dialog.EditField(DVBondEditDialog::NAME), QStringLiteral("changed"));
        // Set up before Modify, because the message box blocks that call until something answers
        // it.
        WidgetTestSupport::ModalAnswer box([](QWidget* w) { WidgetTestSupport::ClickMessageBoxButton(w, QMessageBox::Ok); });
        EXPECT_FALSE(dialog.Modify());
        EXPECT_TRUE(box.Answered());
        EXPECT_FALSE(box.Text().isEmpty());
        // Nothing of the edit reached the record.
        ExpectSameRecord(dialog.GetBondInfo(), record);
        // The edit is still pending after a refusal, so the user can correct the field and try
        // again.
        EXPECT_TRUE(dialog.ModifyButton()->isEnabled());
    }
}

// SetReadOnly comes before SetBondInfo on purpose: filling in a record must not enable any field
// again.
TEST(BondEditDialog, ViewModeLeavesOnlyCancel)
{
    DVBondEditDialog dialog(nullptr);
    dialog.SetReadOnly();
    BondInfo_t record;
    record.market = 1;
    dialog.SetBondInfo(record);
    // The loops cast plain integers to the enums, so the enumerators must run from 0 without gaps
    // up to their COUNT entry. A field added before it is covered automatically.
    for (int i = 0; i < DVBondEditDialog::EDIT_COUNT; ++i)
        EXPECT_FALSE(dialog.EditField(static_cast<DVBondEditDialog::Edit>(i))->isEnabled()) << i;
    for (int i = 0; i < DVBondEditDialog::BOX_COUNT; ++i)
        EXPECT_FALSE(dialog.BoxField(static_cast<DVBondEditDialog::Box>(i))->isEnabled()) << i;
    EXPECT_FALSE(dialog.ModifyButton()->isEnabled());
    EXPECT_FALSE(dialog.SureButton()->isEnabled());
    EXPECT_TRUE(dialog.CancelButton()->isEnabled());
    // As the default button, Cancel also answers the Return key.
    EXPECT_TRUE(dialog.CancelButton()->isDefault());
    EXPECT_EQ(dialog.BoxField(DVBondEditDialog::MARKET)->currentText(), QStringLiteral("SZ"));
}

TEST_F(BondFiles, CalculatorShowsTheYieldAtParOnceTheBondIsSetAndFollowsKeystrokes)
{
    const auto bond = MakeBond(2, "019001");
    DVCalIRDialog dialog(nullptr);
    EXPECT_EQ(dialog.YieldField()->text(), QStringLiteral("0"));
    EXPECT_FALSE(dialog.YieldField()->isEnabled());
    dialog.SetBond(bond.get());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("CalIR: 019001"));
    // The expected text repeats the dialog's format, six significant digits, on the bond's own
    // result for a price of 100.
    EXPECT_EQ(dialog.YieldField()->text(), QString::number(bond->CalIRFromPrice(100), 'g', 6));
    // Guards the checks that follow: if the yield at par were 0, a dialog that never calculated
    // would pass too.
    ASSERT_NE(dialog.YieldField()->text(), QStringLiteral("0"));

    QLineEdit* price = dialog.PriceField();
    price->clear();
    const QString atPar = QString::number(bond->CalIRFromPrice(100), 'g', 6);
    // An empty text keeps the last yield.
    EXPECT_EQ(dialog.YieldField()->text(), atPar);
    // Each text extends the one before by a character, and only that last character is sent as a
    // key. The yield must follow after each key, also at "98.", which counts as 98.
    const std::pair<const char*, double> steps[] = {{"9", 9}, {"98", 98}, {"98.", 98}, {"98.7", 98.7}, {"98.75", 98.75}};
    for (const auto& [text, value] : steps) {
        QTest::keyClick(price, QString::fromUtf8(text).back().toLatin1());
        EXPECT_EQ(price->text(), QString::fromUtf8(text));
        EXPECT_EQ(dialog.YieldField()->text(), QString::number(bond->CalIRFromPrice(value), 'g', 6)) << text;
    }
    // A price of 0 shows "0" as the yield.
    TypeInto(price, QStringLiteral("0"));
    EXPECT_EQ(dialog.YieldField()->text(), QStringLiteral("0"));
}

// The check works key by key: a character that would make the text invalid is dropped and what
// stood before stays. In "901" the 1 is refused, leaving "90"; in "900.01" the last digit would
// pass the limit, leaving "900.0". The limit 900 itself is allowed, and a third decimal is not.
TEST_F(BondFiles, CalculatorRefusesPricesOutsideItsRangeWhileTyped)
{
    struct Case
    {
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {{"900.01", "900.0"}, {"901", "90"}, {"900", "900"}, {"1.234", "1.23"},
                          {"-1", "1"}, {"12a", "12"}, {"0.5", "0.5"}};
    const auto bond = MakeBond(2, "019001");
    DVCalIRDialog dialog(nullptr);
    dialog.SetBond(bond.get());
    for (const Case& c : cases) {
        TypeInto(dialog.PriceField(), QString::fromUtf8(c.typed));
        EXPECT_EQ(dialog.PriceField()->text(), QString::fromUtf8(c.kept)) << c.typed;
    }
}

TEST_F(BondFiles, CalculatorResetsWhenHiddenAndIgnoresReturn)
{
    const auto bond = MakeBond(2, "019001");
    DVCalIRDialog dialog(nullptr);
    dialog.SetBond(bond.get());
    dialog.show();
    // Focus and key presses need a window that is really on screen, so the test stops here if it
    // does not appear.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.PriceField()->hasFocus());
    TypeInto(dialog.PriceField(), QStringLiteral("95"));
    // A QDialog passes Return to its default button, which would close the calculator in the
    // middle of typing.
    QTest::keyClick(dialog.PriceField(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible()) << "Return must not press Cancel";
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    // Hiding puts the price back to 100 and the yield to 0. This bond's yield at 100 is not 0, so
    // the old result is really dropped and not calculated again.
    EXPECT_EQ(dialog.PriceField()->text(), QStringLiteral("100"));
    EXPECT_EQ(dialog.YieldField()->text(), QStringLiteral("0"));
}

// Each call blocks in a modal dialog, so its answer is prepared first. The inner scopes end each
// answer before the next dialog opens.
TEST_F(BondFiles, TheSeamRunsTheRealDialogsModally)
{
    BondDialogsImpl dialogs;
    QWidget page;
    page.resize(600, 400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    std::string code;
    {
        WidgetTestSupport::ModalAnswer answer([](QWidget* w) {
            auto* find = qobject_cast<DVBondFindDialog*>(w);
            ASSERT_NE(find, nullptr);
            // Takes the first line edit found in the dialog, so a further one placed ahead of it
            // would receive the code instead.
            QTest::keyClicks(find->findChild<QLineEdit*>(), QStringLiteral("019001"));
            find->Confirm();
        });
        EXPECT_TRUE(dialogs.AskCode(&page, code));
        EXPECT_TRUE(answer.Answered());
    }
    EXPECT_EQ(code, "019001");
    {
        WidgetTestSupport::ModalAnswer answer([](QWidget* w) { qobject_cast<DVBondFindDialog*>(w)->Cancel(); });
        // A cancelled question must leave the caller's code untouched, hence a value that differs
        // from the one found before.
        code = "kept";
        EXPECT_FALSE(dialogs.AskCode(&page, code));
        EXPECT_EQ(code, "kept");
    }

    const BondInfo_t record = Record(2, "019001");
    bool viewMode = false;
    {
        WidgetTestSupport::ModalAnswer answer([&](QWidget* w) {
            auto* editor = qobject_cast<DVBondEditDialog*>(w);
            ASSERT_NE(editor, nullptr);
            // Read while the editor is open, since the dialog belongs to ShowRecord and cannot be
            // examined after it returns. A disabled Sure button marks the view mode.
            viewMode = !editor->SureButton()->isEnabled()
                && editor->EditField(DVBondEditDialog::CODE)->text() == QStringLiteral("019001");
            editor->CancelButton()->click();
        });
        dialogs.ShowRecord(&page, record);
        EXPECT_TRUE(answer.Answered());
    }
    EXPECT_TRUE(viewMode);

    const auto bond = MakeBond(2, "019001");
    QString shown;
    {
        WidgetTestSupport::ModalAnswer answer([&](QWidget* w) {
            auto* calculator = qobject_cast<DVCalIRDialog*>(w);
            ASSERT_NE(calculator, nullptr);
            // Copied before Escape closes the dialog, because hiding resets the yield to "0".
            shown = calculator->YieldField()->text();
            QTest::keyClick(calculator, Qt::Key_Escape);
        });
        dialogs.RunCalculator(&page, bond.get());
        EXPECT_TRUE(answer.Answered());
    }
    EXPECT_EQ(shown, QString::number(bond->CalIRFromPrice(100), 'g', 6));
}

} // namespace

} // namespace BondDialogs_test
