/*
 * Drives the small one-purpose input dialogs as a user would: text is typed into the field, a
 * button or Esc ends the run, and the exit code and value are read afterwards. The exit code is 1
 * until Sure accepts the entry, and each new show sets it back to 1, so a value is worth reading
 * only after a 0. Most tests show the dialog and click directly; where a call blocks in a modal
 * loop, the answer is scheduled beforehand. The last tests take program paths through the settings
 * file and through a file picker.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "DVBondFindDialog.h"
#include "DVIPInputDiag.h"
#include "DVKJumpDateDiag.h"
#include "DVTradePInputDia.h"
#include "DVTrayIntervalInputDiag.h"
#include "DVWindowNInputDiag.h"
#include "CodePage.h"
#include "FILineEdit.h"
#include "GUIFunction.h"
#include "MetaXMLParser.h"
#include "TestSupport.h"
#include "UserConfig.h"
#include "VSStartTimeInputDiag.h"
#include "WidgetTestSupport.h"

namespace SmallInputDialogs_test {

namespace {

// Returns the first line edit found, which suits a dialog with a single field. The trade program
// dialog has two and is indexed where it matters. A dialog without a field gives null, which
// callers do not check.
QLineEdit* fieldOf(QWidget& dialog)
{
    return dialog.findChild<QLineEdit*>();
}

using WidgetTestSupport::ButtonOf;
using WidgetTestSupport::TypeInto;

// A real mouse event rather than a call to the slot, so a disabled or wrongly connected button
// fails the test. The click is handled before this returns.
void clickSure(QWidget& dialog)
{
    QTest::mouseClick(ButtonOf(dialog, "Sure"), Qt::LeftButton);
}

void clickCancel(QWidget& dialog)
{
    QTest::mouseClick(ButtonOf(dialog, "Cancel"), Qt::LeftButton);
}

// Minutes since midnight: "0930" is 9 * 60 + 30 = 570. Hour and minute are judged separately, not
// by their total: hours 8 and 16 and minute 61 give 0, while minute 60 is taken, so "1560" yields
// 960 although "1600" yields 0. A refused time still closes the dialog with exit code 0, and the
// caller has to look at the 0 minutes.
TEST(SmallInputDialogs, StartTimeAsATableOfTypedTexts)
{
    struct Row
    {
        const char* typed;
        int minutes;
    };
    const Row rows[] = {
        {"0930", 570}, {"1500", 900}, {"1600", 0}, {"0859", 0}, {"1061", 0},
        {"", 0},       {"9-30", 570}, {"0960", 600}, {"1560", 960},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        // A new dialog for each row, so no text or time is carried over from the row before.
        VSStartTimeInputDiag dialog(nullptr);
        dialog.show();
        TypeInto(fieldOf(dialog), QString::fromUtf8(row.typed));
        clickSure(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.ExitCode(), 0);
        EXPECT_EQ(dialog.StartTime(), row.minutes) << fieldOf(dialog)->text().toStdString();
    }
}

TEST(SmallInputDialogs, StartTimeWithoutADashStaysOpen)
{
    VSStartTimeInputDiag dialog(nullptr);
    dialog.show();
    EXPECT_EQ(fieldOf(dialog)->text(), QStringLiteral("09-30"));
    // Only a field without its mask can lose the dash.
    fieldOf(dialog)->setInputMask(QString());
    fieldOf(dialog)->setText(QStringLiteral("0930"));
    clickSure(dialog);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.ExitCode(), 1);
    EXPECT_EQ(dialog.StartTime(), 0);
    // Two different failures: without a dash there is no value at all, which goes with the dialog
    // staying open, whereas a dash with unreadable hours gives 0, which goes with a dialog that
    // closes.
    EXPECT_EQ(VSStartTimeInputDiag::StartTimeOf("0930"), std::nullopt);
    EXPECT_EQ(VSStartTimeInputDiag::StartTimeOf("x-30"), 0);
}

TEST(SmallInputDialogs, JumpDateAndBondCode)
{
    struct Row
    {
        const char* typed;
        int date;
    };
    // The date is the typed digits read as one number, with no check that it is a real day: "2024"
    // gives 2024 and an empty field gives 0. In "2024a0307" the letter is refused while typing,
    // which leaves 20240307.
    for (const Row& row : {Row{"20240307", 20240307}, Row{"", 0}, Row{"2024", 2024}, Row{"2024a0307", 20240307}}) {
        SCOPED_TRACE(row.typed);
        DVKJumpDateDiag dialog(nullptr);
        dialog.show();
        TypeInto(fieldOf(dialog), QString::fromUtf8(row.typed));
        clickSure(dialog);
        EXPECT_EQ(dialog.ExitCode(), 0);
        EXPECT_EQ(dialog.Date(), row.date);
        dialog.ClearDate();
        EXPECT_EQ(dialog.Date(), 0);
    }

    DVBondFindDialog find(nullptr);
    find.show();
    EXPECT_TRUE(ButtonOf(find, "Sure")->isDefault());
    // An autoDefault button takes over Enter when it gets the focus. With that switched off, Enter
    // still means Sure after tabbing to Cancel.
    EXPECT_FALSE(ButtonOf(find, "Cancel")->autoDefault());
    // The field drops the a and the x, so the digits 1, 0, 0, 0, 1 and 3 remain.
    TypeInto(fieldOf(find), QStringLiteral("1a0001x3"));
    clickSure(find);
    EXPECT_EQ(find.ExitCode(), 0);
    EXPECT_EQ(find.Code(), "100013");
    // Sure empties the field after the code has been read, so the code has to be kept apart from
    // the text.
    EXPECT_TRUE(fieldOf(find)->text().isEmpty());
    // The code stays until the next show, which empties it.
    EXPECT_EQ(find.Code(), "100013");
    find.show();
    EXPECT_EQ(find.Code(), "");
    TypeInto(fieldOf(find), QStringLiteral("600000"));
    clickCancel(find);
    EXPECT_EQ(find.ExitCode(), 1);
    EXPECT_TRUE(fieldOf(find)->text().isEmpty());
    // Cancel clears the field as well, but the typed 600000 never becomes the code.
    EXPECT_EQ(find.Code(), "");
}

TEST(SmallInputDialogs, AddressIntervalAndWindowName)
{
    QWidget parent;
    DVIPInputDiag ip(&parent);
    // The dialog does not attach itself to the parent it is given, so it is a window without a Qt
    // owner.
    EXPECT_EQ(ip.parentWidget(), nullptr);
    ip.show();
    clickSure(ip);
    // Confirming an untouched field gives the three dots with nothing between them, not an empty
    // string. A caller that tests for "no address" has to expect this form; the empty string comes
    // from ClearAddress.
    EXPECT_EQ(ip.Address(), "...");
    ip.show();
    TypeInto(fieldOf(ip), QStringLiteral("127.0.0.1"));
    // Shown as typed, without a mask's blanks ("127.0  .0  .1").
    EXPECT_EQ(fieldOf(ip)->displayText(), QStringLiteral("127.0.0.1"));
    clickSure(ip);
    EXPECT_EQ(ip.Address(), "127.0.0.1");
    // Not an address's characters: refused as typed.
    ip.show();
    TypeInto(fieldOf(ip), QStringLiteral("10.a0.0.1.7"));
    // The a is refused, and so is the dot after the 1, since three dots are already there. The 7
    // then joins the last group and makes 17.
    EXPECT_EQ(fieldOf(ip)->displayText(), QStringLiteral("10.0.0.17"));
    ip.ClearAddress();
    EXPECT_EQ(ip.Address(), "");

    DVTrayIntervalInputDiag tray(nullptr);
    tray.show();
    clickSure(tray);
    EXPECT_EQ(tray.Interval(), 600);
    tray.SetInterval(45);
    // The setter writes the field as well as the value, so the user starts from the current
    // interval.
    EXPECT_EQ(fieldOf(tray)->text(), QStringLiteral("45"));
    tray.show();
    TypeInto(fieldOf(tray), QString());
    clickSure(tray);
    // Nothing to read: open, unconfirmed, the interval as it was.
    EXPECT_TRUE(tray.isVisible());
    EXPECT_EQ(tray.ExitCode(), 1);
    EXPECT_EQ(tray.Interval(), 45);

    DVWindowNInputDiag name(nullptr);
    name.SetWindowName(L"飞信 2008");
    EXPECT_EQ(fieldOf(name)->text(), QString::fromUtf8("飞信 2008"));
    name.SetWindowName(L"");
    // An empty name is ignored: the field keeps the earlier text instead of being blanked.
    EXPECT_EQ(fieldOf(name)->text(), QString::fromUtf8("飞信 2008"));
    name.show();
    TypeInto(fieldOf(name), QString::fromUtf8("消息"));
    clickSure(name);
    EXPECT_EQ(name.WindowName(), L"消息");
}

// Shown, confirmed, shown again and left with Esc: the second run reports
// the cancel, whatever the first one did.
TEST(SmallInputDialogs, EscAfterAConfirmedRunReportsOne)
{
    QWidget parent;
    // Declared after the parent and therefore destroyed first. Each dialog then detaches from the
    // parent as it goes; in the other order the parent would delete its children and the pointers
    // would delete them again.
    std::vector<std::unique_ptr<DVECDiag>> dialogs;
    dialogs.emplace_back(std::make_unique<VSStartTimeInputDiag>(&parent));
    dialogs.emplace_back(std::make_unique<DVKJumpDateDiag>(&parent));
    dialogs.emplace_back(std::make_unique<DVTrayIntervalInputDiag>(&parent));
    dialogs.emplace_back(std::make_unique<DVWindowNInputDiag>(&parent));
    dialogs.emplace_back(std::make_unique<DVIPInputDiag>(&parent));
    dialogs.emplace_back(std::make_unique<DVBondFindDialog>(&parent));
    dialogs.emplace_back(std::make_unique<DVTradePInputDia>(&parent));
    for (auto& dialog : dialogs) {
        SCOPED_TRACE(dialog->metaObject()->className());
        EXPECT_EQ(dialog->ExitCode(), 1);
        dialog->show();
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->ExitCode(), 1);

        dialog->show();
        // Nothing is typed, so each dialog has to accept its initial contents for the exit code to
        // become 0.
        clickSure(*dialog);
        EXPECT_EQ(dialog->ExitCode(), 0);
        dialog->show();
        // The reset happens on show, not on Esc: the 1 is already there before any key is pressed.
        EXPECT_EQ(dialog->ExitCode(), 1);
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->ExitCode(), 1);
    }
}

TEST(SmallInputDialogs, ExecEndsWithTheButtons)
{
    DVKJumpDateDiag dialog(nullptr);
    // exec() blocks, so the script is queued first and runs once the dialog's own event loop is
    // turning.
    QTimer::singleShot(0, &dialog, [&] {
        TypeInto(fieldOf(dialog), QStringLiteral("20240307"));
        clickSure(dialog);
    });
    dialog.exec();
    EXPECT_EQ(dialog.ExitCode(), 0);
    EXPECT_EQ(dialog.Date(), 20240307);
    QTimer::singleShot(0, &dialog, [&] { clickCancel(dialog); });
    dialog.exec();
    EXPECT_EQ(dialog.ExitCode(), 1);
}

TEST(SmallInputDialogs, FixedSizes)
{
    VSStartTimeInputDiag start(nullptr);
    DVTrayIntervalInputDiag tray(nullptr);
    DVWindowNInputDiag name(nullptr);
    DVIPInputDiag ip(nullptr);
    for (QWidget* w : {static_cast<QWidget*>(&start), static_cast<QWidget*>(&tray), static_cast<QWidget*>(&name)}) {
        w->show();
        EXPECT_EQ(w->size(), QSize(160, 50)) << w->metaObject()->className();
    }
    ip.show();
    EXPECT_EQ(ip.size(), QSize(180, 50));
    // Equal minimum and maximum sizes keep the user from resizing the window.
    EXPECT_EQ(ip.minimumSize(), ip.maximumSize());
}

// The trading program paths as the trade setting command keeps them: read
// from the user settings, confirmed, written back and read again.
TEST(SmallInputDialogs, TradeProgramsRoundTripThroughTheUserSettings)
{
    // Declared first, so it is destroyed last, after the configurations below that work while it
    // is in place.
    XMLLibraryScope xml;
    TestSupport::TempDir dir;
    const std::wstring appDir = CodePage::UTF8ToWide(dir.path());
    {
        UserConfig config;
        config.SetValue(L"StockTradeP", L"/opt/证券/trader");
        ASSERT_TRUE(config.Save(appDir));
    }
    // A new object, as the writer went out of scope above: what it holds can only have come from
    // the saved file. FurTradeP was never written and therefore reads back empty.
    UserConfig config;
    config.Load(appDir);
    DVTradePInputDia dialog(nullptr);
    dialog.SetStockTradeP(WStrToQStr(config.GetValue(L"StockTradeP")));
    dialog.SetFurTradeP(WStrToQStr(config.GetValue(L"FurTradeP")));
    EXPECT_EQ(dialog.StockTradeP(), QString::fromUtf8("/opt/证券/trader"));
    EXPECT_TRUE(dialog.FurTradeP().isEmpty());
    dialog.show();
    // The second field in creation order is the futures path. The stock path is left untouched to
    // show that confirming does not lose it.
    TypeInto(dialog.findChildren<QLineEdit*>().at(1), QString::fromUtf8("/opt/期货/交易"));
    clickSure(dialog);
    ASSERT_EQ(dialog.ExitCode(), 0);
    config.SetValue(L"StockTradeP", QStrToWStr(dialog.StockTradeP()));
    config.SetValue(L"FurTradeP", QStrToWStr(dialog.FurTradeP()));
    ASSERT_TRUE(config.Save(appDir));

    // Read into a third object, since the one just saved would return its values from memory even
    // if the file were wrong.
    UserConfig reread;
    reread.Load(appDir);
    EXPECT_EQ(reread.GetValue(L"StockTradeP"), L"/opt/证券/trader");
    EXPECT_EQ(reread.GetValue(L"FurTradeP"), L"/opt/期货/交易");
}

TEST(SmallInputDialogs, AFilePickThatIsCancelledKeepsTheText)
{
    TestSupport::TempDir dir;
    // The file has to exist and carry the execute permission, because the picker is restricted to
    // executables.
    const std::string program = dir.file("trader");
    TestSupport::WriteFile(program, "#!/bin/sh\n");
    ::chmod(program.c_str(), 0755);

    FILineEdit edit(nullptr);
    edit.SetExecutablesOnly(true);
    edit.SetText(QStringLiteral("/opt/kept"));
    bool executablesOnly = false;
    {
        // Set up before the slot is called, as the slot blocks until the file dialog is answered.
        // The inner scope ends this helper before the second one is created.
        WidgetTestSupport::ModalAnswer cancel([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            // Inside a lambda, ASSERT leaves the lambda only. A wrong window is then not dismissed
            // here, and the flag stays false.
            ASSERT_NE(dialog, nullptr);
            executablesOnly = (dialog->filter() & QDir::Executable) != 0;
            dialog->reject();
        });
        edit.SelFile_SLOT();
        EXPECT_TRUE(cancel.Answered());
    }
    EXPECT_TRUE(executablesOnly);
    EXPECT_EQ(edit.Text(), QStringLiteral("/opt/kept"));

    WidgetTestSupport::ModalAnswer pick([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // Typed into the name field, as a user would: selectFile goes through
        // the dialog's file model, which fills on a thread of its own.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(program));
        // QFileDialog::accept is protected, so it is called by name through the meta-object
        // system.
        QMetaObject::invokeMethod(dialog, "accept");
        if (dialog->isVisible())
            dialog->reject();  // fail on the text below rather than hang
    });
    edit.SelFile_SLOT();
    EXPECT_TRUE(pick.Answered());
    EXPECT_EQ(edit.Text(), QString::fromStdString(program));
}

} // namespace

} // namespace SmallInputDialogs_test
