#include <gtest/gtest.h>

#include <memory>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ChangePasswordDialog.h"
#include "DialogBoxes.h"
#include "PureSocket.h"
#include "RecordingChatUser.h"
#include "SslSocket.h"

namespace ChangePasswordDialog_test {

using DialogBoxes::BoxOf;
using DialogBoxes::SeenBox;

namespace {

const char TLS_TEXT[] = "The server refused to change your password because the underlying connection is not safe "
                        "enough. Please login via TLS and try again.";

// The check reports a missing field by name but does not end the test, so the result is still null
// in that case.
QLineEdit* Field(QDialog& dialog, const char* name)
{
    auto* field = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
    EXPECT_NE(field, nullptr) << name;
    return field;
}

QPushButton* Change(QDialog& dialog)
{
    return dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
}

void Fill(QDialog& dialog, const QString& current, const QString& fresh, const QString& confirm)
{
    WidgetTestSupport::TypeInto(Field(dialog, "oldPassEdit"), current);
    WidgetTestSupport::TypeInto(Field(dialog, "newPassEdit"), fresh);
    WidgetTestSupport::TypeInto(Field(dialog, "confirmPassEdit"), confirm);
}

} // namespace

TEST(ChangePasswordDialogForm, ChangeNeedsAllThreeFields)
{
    RecordingChatUser user;
    ChangePasswordDialog dialog(QStringLiteral("pw"), nullptr);
    EXPECT_FALSE(Change(dialog)->isEnabled());
    // Bit 0 fills the current password, bit 1 the new one, bit 2 the confirmation. Mask 5 leaves
    // the new password empty, so Change stays disabled. Mask 6 follows on the same dialog and must
    // really empty the current password, or all three would be filled. At mask 7 the new password
    // "b" and the confirmation "c" differ and Change is still enabled: a mismatch is only caught
    // on the click.
    for (int mask = 0; mask < 8; ++mask) {
        Fill(dialog, (mask & 1) ? QStringLiteral("a") : QString(), (mask & 2) ? QStringLiteral("b") : QString(),
             (mask & 4) ? QStringLiteral("c") : QString());
        EXPECT_EQ(Change(dialog)->isEnabled(), mask == 7) << mask;
    }
}

TEST(ChangePasswordDialogForm, KeepsItsNamesOrderAndEchoes)
{
    RecordingChatUser user;
    ChangePasswordDialog dialog(QStringLiteral("pw"), nullptr);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("ChangePasswordDialog"));
    EXPECT_EQ(dialog.size(), QSize(333, 156));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Change Password"));
    EXPECT_EQ(Change(dialog)->text(), QStringLiteral("Change"));
    auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("cancelButton"));
    ASSERT_NE(cancel, nullptr);
    auto* line = dialog.findChild<QFrame*>(QStringLiteral("frame"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->frameShape(), QFrame::HLine);
    // Tab order from top to bottom. Each entry must be the direct neighbour of the one before, so
    // a widget put between two of them in the focus chain fails here. Five entries give four
    // pairs.
    QWidget* chain[] = {Field(dialog, "oldPassEdit"), Field(dialog, "newPassEdit"), Field(dialog, "confirmPassEdit"),
                        Change(dialog), cancel};
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i)
        EXPECT_EQ(chain[i]->nextInFocusChain(), chain[i + 1]) << i;
    for (const char* name : {"oldPassEdit", "newPassEdit", "confirmPassEdit"})
        EXPECT_EQ(Field(dialog, name)->echoMode(), QLineEdit::Password) << name;
    int buddies = 0;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        buddies += label->buddy() != nullptr ? 1 : 0;
    EXPECT_EQ(buddies, 3);
}

// Caught before anything is sent: a current password that differs in any
// way (critical box, its field focused) and a confirmation that differs
// only in case (information box, the new field focused). The dialog stays.
TEST(ChangePasswordDialogLocal, AWrongCurrentPasswordOrAMismatchSendsNothing)
{
    struct Row
    {
        const char* label;
        const char* current;
        const char* fresh;
        const char* confirm;
        const char* text;
        QMessageBox::Icon icon;
        const char* focused;
    };
    // Each row breaks one rule only. The first two have a matching confirmation, so just the
    // current password can be refused: the comparison may neither fold case nor trim the trailing
    // blank. The third has the right current password, which lets the click reach the confirmation
    // check.
    const Row rows[] = {
        {"current in other case", "Pw-密码", "new", "new", "The current password you entered is incorrect.",
         QMessageBox::Critical, "oldPassEdit"},
        {"current with a blank", "pw-密码 ", "new", "new", "The current password you entered is incorrect.",
         QMessageBox::Critical, "oldPassEdit"},
        {"confirmation in other case", "pw-密码", "New-1", "new-1", "New password and confirmation do not match",
         QMessageBox::Information, "newPassEdit"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RecordingChatUser user;
        ChangePasswordDialog dialog(QStringLiteral("pw-密码"), nullptr);
        // The row texts hold non-ASCII characters, so they are decoded as UTF-8; Latin-1 would
        // garble them and the stored password would never match.
        Fill(dialog, QString::fromUtf8(row.current), QString::fromUtf8(row.fresh), QString::fromUtf8(row.confirm));
        const SeenBox box = BoxOf([&] { Change(dialog)->click(); });
        EXPECT_TRUE(box.shown);
        EXPECT_EQ(box.text, QString::fromUtf8(row.text));
        EXPECT_EQ(box.icon, row.icon);
        EXPECT_TRUE(box.title.isEmpty());
        EXPECT_TRUE(user.iqs.isEmpty());
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(dialog.focusWidget(), Field(dialog, row.focused));
        // Change stays usable so the user can correct the entry and try again.
        EXPECT_TRUE(Change(dialog)->isEnabled());
    }
}

// An open session that is not TLS with a verified server (a plain transport,
// a TLS one before its handshake) never sees the password: the TLS text and
// Rejected. Without a session the request goes to sendIq, which sends
// nothing then, and the dialog waits with Change disabled until Cancel,
// an edit of the fields or Return in one included: one request at a time.
TEST(ChangePasswordDialogLocal, OnlyAVerifiedTlsSessionCarriesTheRequest)
{
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS before its handshake" : "plain transport");
        RecordingChatUser user;
        // Neither socket is ever connected, so the TLS one has no handshake behind it. The casts
        // give both branches of the conditional one common type.
        std::unique_ptr<ISocket> socket(tls ? static_cast<ISocket*>(new SslSocket(new PureSocket))
                                            : static_cast<ISocket*>(new PureSocket));
        // The user gets a bare pointer while the unique_ptr keeps ownership; declared before the
        // dialog, the socket outlives it.
        user.connection = socket.get();
        ChangePasswordDialog dialog(QStringLiteral("old"), nullptr);
        Fill(dialog, QStringLiteral("old"), QStringLiteral("new"), QStringLiteral("new"));
        const SeenBox box = BoxOf([&] { Change(dialog)->click(); });
        EXPECT_EQ(box.text, QString::fromLatin1(TLS_TEXT));
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_TRUE(user.iqs.isEmpty());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }

    RecordingChatUser user;
    ChangePasswordDialog dialog(QStringLiteral("old"), nullptr);
    // The new password equals the current one, and the request is still made.
    Fill(dialog, QStringLiteral("old"), QStringLiteral("old"), QStringLiteral("old"));
    const SeenBox box = BoxOf([&] { Change(dialog)->click(); });
    EXPECT_FALSE(box.shown);
    ASSERT_EQ(user.iqs.size(), 1);
    EXPECT_FALSE(Change(dialog)->isEnabled());
    auto* confirm = dialog.findChild<QLineEdit*>(QStringLiteral("confirmPassEdit"));
    // All three fields are still filled, which would normally enable Change; the pending request
    // has to outweigh that.
    WidgetTestSupport::TypeInto(confirm, QStringLiteral("changed"));
    EXPECT_FALSE(Change(dialog)->isEnabled());
    // Calling accept directly bypasses the disabled button, so the dialog itself must refuse a
    // second request: the count stays at 1.
    dialog.accept();
    EXPECT_EQ(user.iqs.size(), 1);
    EXPECT_EQ(dialog.result(), 0);
    dialog.findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.password(), QStringLiteral("old"));
}

} // namespace ChangePasswordDialog_test
