// The address entry: the four-field control's parse (blank fields count as
// 0, all blank is no address), what a user can type into a field, and what
// OK and Cancel leave in the dialog.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "DVSheet_IPInputDiag.h"
#include "IPAddressEdit.h"
#include "WidgetTestSupport.h"

namespace IPAddressEdit_test {

namespace {

constexpr int B = IPAddressEdit::BLANK;
using Fields = std::array<int, IPAddressEdit::FIELDS>;

struct ParseCase
{
    Fields fields;
    const char* address;
};

TEST(IPAddressEditParse, FieldsMakeTheDottedAddress)
{
    const ParseCase cases[] = {
        {{127, B, 0, 1}, "127.0.0.1"},
        {{10, B, 0, 1}, "10.0.0.1"},
        {{192, 168, 0, 10}, "192.168.0.10"},
        {{B, B, B, B}, ""},
        {{B, B, B, 7}, "0.0.0.7"},
        {{0, 0, 0, 0}, "0.0.0.0"},
        {{255, 255, 255, 255}, "255.255.255.255"},
        // Out of range never becomes an address.
        {{256, 0, 0, 1}, ""},
        {{1, 2, 3, -5}, ""},
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(AddressOfFields(c.fields), c.address) << c.fields[0] << " " << c.fields[1] << " " << c.fields[2]
                                                          << " " << c.fields[3];
}

// Typed key by key into one field.
void typeInto(QLineEdit* field, const char* keys) { QTest::keyClicks(field, QString::fromLatin1(keys)); }

// Typed key by key as a user would: each key goes where the focus is.
void typeKeys(QWidget& window, QLineEdit* start, const char* keys)
{
    window.show();
    QApplication::setActiveWindow(&window);
    start->setFocus();
    for (const char* key = keys; *key; ++key) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : start, *key);
    }
}

struct TypingCase
{
    const char* keys;
    const char* shown;
};

TEST(IPAddressEditTyping, AFieldTakesOnlyZeroTo255)
{
    const TypingCase cases[] = {
        {"256", "25"}, {"255", "255"}, {"999", "99"}, {"1234", "123"},
        {"0", "0"}, {"00", "0"}, {"a1b", "1"}, {"-3", "3"}, {"", ""},
    };
    for (const TypingCase& c : cases) {
        IPAddressEdit control(nullptr);
        control.Field(1)->clear();
        typeInto(control.Field(1), c.keys);
        EXPECT_EQ(control.Field(1)->text(), QString::fromLatin1(c.shown)) << c.keys;
        EXPECT_EQ(control.Fields()[1], c.shown[0] ? std::stoi(c.shown) : B) << c.keys;
    }
}

TEST(IPAddressEditTyping, DotsAndThirdDigitsMoveOn)
{
    IPAddressEdit control(nullptr);
    typeKeys(control, control.Field(0), "127..1");   // the second dot finds field 1 empty and stays
    EXPECT_EQ(control.Fields(), (Fields{127, 1, B, B}));
    typeKeys(control, control.Field(1), ".2.3");
    EXPECT_EQ(control.Fields(), (Fields{127, 1, 2, 3}));
    EXPECT_EQ(control.FilledCount(), 4);
    // Backspace in an empty field goes back and deletes there.
    control.Field(3)->clear();
    typeKeys(control, control.Field(3), "\b\b");
    EXPECT_EQ(control.Fields(), (Fields{127, 1, B, B}));
    EXPECT_EQ(control.FilledCount(), 2);
}

struct DialogCase
{
    const char* fields[4];
    const char* button;
    const char* address;
    int result;
};

TEST(IPAddressEditDialog, OkAndCancelLeaveTheAddress)
{
    const DialogCase cases[] = {
        {{"127", "", "0", "1"}, "OK", "127.0.0.1", QDialog::Accepted},
        {{"", "", "", ""}, "OK", "", QDialog::Accepted},
        {{"127", "0", "0", "1"}, "Cancel", "", QDialog::Rejected},
        {{"", "", "", "9"}, "OK", "0.0.0.9", QDialog::Accepted},
    };
    for (const DialogCase& c : cases) {
        DVSheet_IPInputDiag dialog(nullptr);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("IP地址输入"));
        for (int i = 0; i < IPAddressEdit::FIELDS; ++i)
            typeInto(dialog.AddressControl()->Field(i), c.fields[i]);
        WidgetTestSupport::ButtonOf(dialog, c.button)->click();
        EXPECT_EQ(dialog.result(), c.result) << c.button;
        EXPECT_EQ(dialog.Address(), c.address) << c.button;
    }
}

TEST(IPAddressEditDialog, EnterConfirmsThroughTheDefaultButton)
{
    DVSheet_IPInputDiag dialog(nullptr);
    typeKeys(dialog, dialog.AddressControl()->Field(0), "10.0.0.1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Address(), "10.0.0.1");
}

} // namespace

} // namespace IPAddressEdit_test
