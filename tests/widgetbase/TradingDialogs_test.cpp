// The order, account and trade progress dialogs run as a caller runs them:
// modally, driven from the event loop, values read after.

#include <gtest/gtest.h>

#include <functional>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "DVAccountInputDialog.h"
#include "DVOrderDialog.h"
#include "DVTradeProcessDialog.h"
#include "WidgetTestSupport.h"

namespace TradingDialogs_test {

namespace {

using WidgetTestSupport::ButtonOf;

// Runs the dialog modally; the script acts from inside the run.
int runWith(QDialog& dialog, const std::function<void()>& script)
{
    // Queued before exec(), which does not return until the dialog ends. The script therefore has
    // to end the run itself, or the test hangs.
    QTimer::singleShot(0, &dialog, script);
    return dialog.exec();
}

// One dialog goes through three runs in order: confirmed, cancelled and closed. Each later run
// checks what the confirmed one left behind, so the order matters.
TEST(OrderDialog, SureReadsBothNumbersAndEmptiesTheFields)
{
    DVOrderDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Order"));
    EXPECT_EQ(dialog.ExitCode(), 1);
    runWith(dialog, [&] {
        QTest::keyClicks(dialog.PriceField(), QStringLiteral("12.345"));  // the third decimal is refused
        QTest::keyClicks(dialog.QuantityField(), QStringLiteral("300"));
        EXPECT_EQ(dialog.PriceField()->text(), QStringLiteral("12.34"));
        QTest::keyClick(dialog.QuantityField(), Qt::Key_Return);  // Sure is the default button
    });
    EXPECT_EQ(dialog.ExitCode(), 0);
    // Exact comparison works because the text "12.34" and the literal both convert to the same
    // nearest double.
    EXPECT_EQ(dialog.Price(), 12.34);
    EXPECT_EQ(dialog.Quantity(), 300.0);
    EXPECT_TRUE(dialog.PriceField()->text().isEmpty());
    EXPECT_TRUE(dialog.QuantityField()->text().isEmpty());

    // The next run is cancelled: the code says so, the last values stay.
    runWith(dialog, [&] {
        // Checked inside the run: the 0 from the first run is already gone when the dialog opens,
        // before a button is used.
        EXPECT_EQ(dialog.ExitCode(), 1);
        QTest::keyClicks(dialog.PriceField(), QStringLiteral("-5"));
        ButtonOf(dialog, "Cancel")->click();
    });
    EXPECT_EQ(dialog.ExitCode(), 1);
    // Cancel clears the typed -5 without reading it, so the confirmed price remains. A caller has
    // to go by the exit code, not by the price.
    EXPECT_EQ(dialog.Price(), 12.34);
    EXPECT_TRUE(dialog.PriceField()->text().isEmpty());

    // Closed with the window button.
    runWith(dialog, [&] { dialog.close(); });
    EXPECT_EQ(dialog.ExitCode(), 1);
}

TEST(OrderDialog, SureRefusesTextsThatAreNoCompleteNumber)
{
    struct Case
    {
        const char* name;
        const char* price;
        const char* quantity;
    };
    // Texts that the fields let through as the beginning of a number, such as "-" before "-5" or
    // "1." before "1.5". Refusing them is left to Sure.
    const Case cases[] = {
        {"lone minus price", "-", "100"},  {"lone point price", ".", "100"}, {"point without digits", "1.", "100"},
        {"no price", "", "100"},           {"no quantity", "10.5", ""},      {"lone minus quantity", "10.5", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DVOrderDialog dialog(nullptr);
        dialog.show();
        QTest::keyClicks(dialog.PriceField(), QString::fromUtf8(c.price));
        QTest::keyClicks(dialog.QuantityField(), QString::fromUtf8(c.quantity));
        // Makes sure that the keys really arrived; had the field dropped them, Sure would be
        // refusing an empty text instead of the one under test.
        ASSERT_EQ(dialog.PriceField()->text(), QString::fromUtf8(c.price));
        // Has to exist before the click, since Sure answers a bad entry with a modal message box
        // and does not return until it is dismissed.
        WidgetTestSupport::ModalAnswer box([](QWidget* w) { WidgetTestSupport::ClickMessageBoxButton(w, QMessageBox::Ok); });
        // A number conversion that throws on such a text would be reported here instead of ending
        // the test program.
        EXPECT_NO_THROW(ButtonOf(dialog, "Sure")->click());
        EXPECT_TRUE(box.Answered());
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.ExitCode(), 1);
        // A new dialog holds 0 for both numbers, and a refused Sure stores neither, not even the
        // half that was valid.
        EXPECT_EQ(dialog.Price(), 0.0);
        EXPECT_EQ(dialog.Quantity(), 0.0);
        // Nothing is lost: the user can mend the entry.
        EXPECT_EQ(dialog.QuantityField()->text(), QString::fromUtf8(c.quantity));
    }
}

TEST(OrderDialog, LayoutAsTheTerminalShowsIt)
{
    DVOrderDialog dialog(nullptr);
    EXPECT_TRUE(ButtonOf(dialog, "Sure")->isDefault());
    EXPECT_FALSE(ButtonOf(dialog, "Cancel")->autoDefault());
    // The buddy is the field that a label's shortcut moves the focus to, so a label without one
    // has a dead shortcut.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
}

TEST(AccountInputDialog, AccountDigitsOnlyAndPasswordHidden)
{
    DVAccountInputDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Account Input"));
    EXPECT_EQ(dialog.AccountField()->text(), QStringLiteral("00000000"));
    EXPECT_EQ(dialog.AccountField()->cursorPosition(), 0);
    EXPECT_EQ(dialog.PasswordField()->echoMode(), QLineEdit::Password);
    runWith(dialog, [&] {
        // The field starts out filled with eight zeros, so it is emptied before typing. Of
        // "12a3456789" the letter is refused and the 9 finds no room after eight digits, which
        // leaves 12345678.
        dialog.AccountField()->selectAll();
        QTest::keyClick(dialog.AccountField(), Qt::Key_Backspace);
        QTest::keyClicks(dialog.AccountField(), QStringLiteral("12a3456789"));
        QTest::keyClicks(dialog.PasswordField(), QStringLiteral("s3cret"));
        // displayText() is what appears on the screen, while text() would return the password
        // itself.
        EXPECT_NE(dialog.PasswordField()->displayText(), QStringLiteral("s3cret"));
        ButtonOf(dialog, "Sure")->click();
    });
    EXPECT_EQ(dialog.ExitCode(), 0);
    EXPECT_EQ(dialog.Account(), "12345678");
    EXPECT_EQ(dialog.Password(), "s3cret");
}

TEST(AccountInputDialog, ExitCodeOneUnlessSureEndedTheRun)
{
    struct Case
    {
        const char* name;
        std::function<void(DVAccountInputDialog&)> end;
    };
    const Case cases[] = {
        {"Cancel", [](DVAccountInputDialog& d) { ButtonOf(d, "Cancel")->click(); }},
        {"window button", [](DVAccountInputDialog& d) { d.close(); }},
        {"Esc", [](DVAccountInputDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DVAccountInputDialog dialog(nullptr);
        // The first run is confirmed on purpose: it sets the exit code to 0, so the 1 after the
        // second run has to come from that run and is not just the initial value.
        runWith(dialog, [&] { ButtonOf(dialog, "Sure")->click(); });
        ASSERT_EQ(dialog.ExitCode(), 0);
        const std::string account = dialog.Account();
        runWith(dialog, [&] {
            QTest::keyClicks(dialog.PasswordField(), QStringLiteral("other"));
            c.end(dialog);
        });
        EXPECT_EQ(dialog.ExitCode(), 1);
        // The earlier values stay.
        EXPECT_EQ(dialog.Account(), account);
        // The first run confirmed an empty password, and the "other" typed in the second run is
        // not taken over.
        EXPECT_EQ(dialog.Password(), "");
    }
}

TEST(TradeProcessDialog, OneLineOfTextAtAFixedSize)
{
    DVTradeProcessDialog dialog(QString::fromUtf8("正在委托..."), nullptr);
    const auto labels = dialog.findChildren<QLabel*>();
    // ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(), QString::fromUtf8("正在委托..."));
    EXPECT_EQ(dialog.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(dialog.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

} // namespace

} // namespace TradingDialogs_test
