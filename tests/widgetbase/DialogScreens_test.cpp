// Under Xvfb, in Chinese: the bond editor, the yield calculator, the K-line
// edit dialog, the trading dialogs and the lost-connection box drawn by a
// real X server and saved to build/artifacts/ to be looked at, with probes
// of their grids.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QGridLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolTip>

#include "CellText.h"
#include "DVAccountInputDialog.h"
#include "DVBond.h"
#include "DVBondEditDialog.h"
#include "DVCalIRDialog.h"
#include "DVKEditDialog.h"
#include "DVOrderDialog.h"
#include "DVReconnectDia.h"
#include "DVTradePInputDia.h"
#include "DVTradeProcessDialog.h"
#include "FixedClock.h"
#include "GeneralInfo.h"
#include "SecurityID_t.h"
#include "WidgetTestSupport.h"

namespace DialogScreens_test {

namespace {

using WidgetTestSupport::ShootWindow;

// No test keeps state in this fixture. It only prepares the application once for the suite, and
// the font and the catalogue then stay in force for whatever runs later in the same process.
class DialogScreens : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The font must be set before a test builds its dialog, because the sizes and grid cells
        // probed below follow from it.
        QApplication::setFont(QFont(QStringLiteral("SimSun"), 10));
        ASSERT_TRUE(WidgetTestSupport::InstallCatalogue(QStringLiteral(DV_TRANSLATION_QM)));
    }
};

// Cell (row, column) of the dialog's grid, in dialog coordinates.
QRect CellOf(QDialog& dialog, int row, int column)
{
    // Call this only after the window has been shot: a grid knows its cell rectangles once it has
    // been laid out. A dialog with some other layout fails here and yields an empty rectangle,
    // which contains nothing, so the caller's check fails too.
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    EXPECT_NE(grid, nullptr);
    return grid ? grid->cellRect(row, column) : QRect();
}

void ExpectChineseFont(QWidget& widget)
{
    // QFontInfo names the face really found for the font. The family kept in QFont is only the one
    // asked for and would match even when a substitute is drawn.
    EXPECT_EQ(QFontInfo(widget.font()).family(), WidgetTestSupport::SimSunFace());
}

BondInfo_t ShownBond()
{
    // The two names differ in length on purpose: the editor test needs one that overflows its
    // field and one that fits. Market 2 is the value that the editor's box must show as 上海.
    BondInfo_t record;
    record.name = L"2019年记账式附息（十期）国债";
    record.shortName = L"19国债10";
    record.code = L"019001";
    record.market = 2;
    record.issuePrice = 100;
    record.issueQuantity = 300;
    record.couponRate = 3.25;
    record.issueDate = L"20190815";
    record.listingDate = L"20190820";
    record.maturityDate = L"20290815";
    return record;
}

TEST_F(DialogScreens, BondEditor)
{
    DVBondEditDialog dialog(nullptr);
    // The record goes in before the shot, so that the picture shows filled fields.
    dialog.SetBondInfo(ShownBond());
    const QImage image = ShootWindow(dialog, "bond_edit_dialog");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("债券编辑"));
    ExpectChineseFont(dialog);
    // Labels in column 0, every field in column 1, one row each.
    const auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    ASSERT_NE(grid, nullptr);
    // Rows 0 to 14 hold the label and field pairs, which leaves row 15 for the buttons. A field
    // added to the dialog moves both numbers.
    for (int row = 0; row < 15; ++row) {
        auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget());
        ASSERT_NE(label, nullptr) << row;
        QWidget* field = grid->itemAtPosition(row, 1)->widget();
        // The buddy link is what lets a label's shortcut key move the focus to its field, so a
        // label tied to the wrong row fails here even if the picture looks right.
        EXPECT_EQ(label->buddy(), field) << row;
        EXPECT_LT(label->geometry().right(), field->geometry().left()) << row;
        // The name field serves as the common left edge that all the fields must share.
        EXPECT_EQ(field->geometry().left(), dialog.EditField(DVBondEditDialog::NAME)->geometry().left()) << row;
    }
    // Modify and Sure side by side in column 0, Cancel in column 1.
    const QRect buttons = CellOf(dialog, 15, 0);
    EXPECT_TRUE(buttons.contains(dialog.ModifyButton()->geometry()));
    EXPECT_TRUE(buttons.contains(dialog.SureButton()->geometry()));
    // QRect::right() is the last column still inside the rectangle, so a strict comparison means
    // the buttons share no pixel.
    EXPECT_LT(dialog.ModifyButton()->geometry().right(), dialog.SureButton()->geometry().left());
    EXPECT_TRUE(CellOf(dialog, 15, 1).contains(dialog.CancelButton()->geometry()));
    EXPECT_EQ(dialog.BoxField(DVBondEditDialog::MARKET)->currentText(), QString::fromUtf8("上海"));
    // The long name is cut by its field: its tool tip is the whole name;
    // the short name fits.
    struct Case
    {
        DVBondEditDialog::Edit field;
        bool cut;
    };
    // Both outcomes are needed: a TextCut that gave one fixed answer would pass with a single
    // case.
    for (const Case& c : {Case{DVBondEditDialog::NAME, true}, Case{DVBondEditDialog::SHORT_NAME, false}}) {
        QLineEdit* field = dialog.EditField(c.field);
        SCOPED_TRACE(field->text().toStdString());
        EXPECT_EQ(CellText::TextCut(*field), c.cut);
        if (c.cut) {
            // The event is built by hand, with the point in field and in screen coordinates, so no
            // hovering is needed. sendEvent returns after delivery, and the tip can be read on the
            // next line.
            QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), field->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(field, &help);
            EXPECT_EQ(QToolTip::text(), field->text());
        }
    }
}

TEST_F(DialogScreens, YieldCalculator)
{
    // The fixed day lies between the bond's listing in 2019 and its maturity in 2029. Without it,
    // a yield that depends on the remaining term would change from run to run.
    TestSupport::ScopedFixedClock clock(20240307, 10, 0);
    GeneralInfo general;
    general.market = 2;
    general.kind = GOVBOND;
    general.code = "019001";
    BondInfo_t record = ShownBond();
    record.status = BondInfo_t::STATUS_NORMAL;
    DVBond bond(general, record);
    DVCalIRDialog dialog(nullptr);
    // The dialog receives a pointer to the local bond. The bond is declared first and is therefore
    // destroyed after the dialog.
    dialog.SetBond(&bond);
    const QImage image = ShootWindow(dialog, "calir_dialog");
    ASSERT_FALSE(image.isNull());
    // The expected yield comes from the same bond at a price of 100, to six significant digits.
    // This checks what the dialog passes and prints, not the formula itself.
    EXPECT_EQ(dialog.YieldField()->text(), QString::number(bond.CalIRFromPrice(100), 'g', 6));
    EXPECT_TRUE(dialog.windowTitle().endsWith(QStringLiteral("019001")));
    EXPECT_TRUE(CellOf(dialog, 0, 1).contains(dialog.PriceField()->geometry()));
    EXPECT_TRUE(CellOf(dialog, 1, 1).contains(dialog.YieldField()->geometry()));
}

TEST_F(DialogScreens, KLineEdit)
{
    DayData_t reference;
    reference.date = 20240306;
    reference.close = 10.20;
    DayData_t bar;
    bar.date = 20240307;
    // The prices form a possible bar: the low of 10.05 lies under open and close, the high of
    // 10.61 above them.
    bar.open = 10.25, bar.high = 10.61, bar.low = 10.05, bar.close = 10.50, bar.volume = 98765.43;
    DVKEditDialog dialog(bar, reference, 2, nullptr);
    const QImage image = ShootWindow(dialog, "kedit_dialog");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("K线编辑"));
    // The enum value doubles as the grid position: price 0 sits in row 1 and price 3 in row 4.
    // Reordering the enum without the rows breaks this.
    for (int i = 0; i < 4; ++i) {
        const auto price = static_cast<DVKEditDialog::Price>(i);
        EXPECT_TRUE(CellOf(dialog, i + 1, 1).contains(dialog.PriceField(price)->geometry())) << i;
        EXPECT_TRUE(CellOf(dialog, i + 1, 2).contains(dialog.PercentField(price)->geometry())) << i;
    }
    EXPECT_TRUE(CellOf(dialog, 5, 1).contains(dialog.VolumeField()->geometry()));
    EXPECT_TRUE(CellOf(dialog, 6, 1).contains(dialog.SureButton()->geometry()));
    EXPECT_TRUE(CellOf(dialog, 6, 2).contains(dialog.CancelButton()->geometry()));
    // Every label shows its whole text inside the window, the "%" signs at
    // its right edge included.
    int signs = 0;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        SCOPED_TRACE(label->text().toStdString());
        signs += label->text() == QStringLiteral("%") ? 1 : 0;
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
        EXPECT_TRUE(dialog.rect().contains(label->geometry()));
        // Stricter than the check before it: in a window 300 wide, contains() accepts a label
        // ending in column 299, while this asks for 298 or less and so keeps one column free.
        EXPECT_LT(label->geometry().right(), dialog.width() - 1);
    }
    // One sign for each of the four percent fields. The count also proves that the loop above
    // really visited labels.
    EXPECT_EQ(signs, 4);
}

TEST_F(DialogScreens, TradingDialogs)
{
    DVOrderDialog order(nullptr);
    order.PriceField()->setText(QStringLiteral("10.25"));
    order.QuantityField()->setText(QStringLiteral("300"));
    // The four dialogs share one test, so a failed shot here or below ends it and the later
    // dialogs are not drawn.
    ASSERT_FALSE(ShootWindow(order, "order_dialog").isNull());
    EXPECT_EQ(order.windowTitle(), QString::fromUtf8("委托"));
    EXPECT_TRUE(CellOf(order, 0, 1).contains(order.PriceField()->geometry()));
    EXPECT_TRUE(CellOf(order, 1, 1).contains(order.QuantityField()->geometry()));

    DVAccountInputDialog account(nullptr);
    account.PasswordField()->setText(QStringLiteral("s3cret"));
    ASSERT_FALSE(ShootWindow(account, "account_input_dialog").isNull());
    EXPECT_EQ(account.windowTitle(), QString::fromUtf8("输入账号"));
    EXPECT_TRUE(CellOf(account, 0, 1).contains(account.AccountField()->geometry()));
    EXPECT_TRUE(CellOf(account, 1, 1).contains(account.PasswordField()->geometry()));

    DVTradeProcessDialog progress(QString::fromUtf8("正在提交委托..."), nullptr);
    // Only the drawing is checked for this dialog; its message comes from the caller.
    ASSERT_FALSE(ShootWindow(progress, "trade_process_dialog").isNull());

    DVTradePInputDia programs(nullptr);
    programs.SetStockTradeP(QStringLiteral("/opt/trade/stock"));
    ASSERT_FALSE(ShootWindow(programs, "trade_program_dialog").isNull());
    EXPECT_EQ(programs.windowTitle(), QString::fromUtf8("设置"));
}

// The count-down line is two texts joined around the seconds: together they
// read as one Chinese sentence, and the line fits the box.
TEST_F(DialogScreens, ReconnectCountDown)
{
    DVReconnectDia dialog(nullptr);
    ASSERT_FALSE(ShootWindow(dialog, "reconnect_dialog").isNull());
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("重新连接"));
    // A tick of the dialog's own timer may come before the grab.
    EXPECT_TRUE(QRegularExpression(QString::fromUtf8("^将在5[89]秒后重新连接\\.\\.\\.$"))
                    .match(dialog.LabelText())
                    .hasMatch())
        << dialog.LabelText().toStdString();
    auto* label = dialog.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    // A label's size hint is the width its text needs, so a narrower label would cut the sentence.
    EXPECT_GE(label->width(), label->sizeHint().width());
}

} // namespace

} // namespace DialogScreens_test
