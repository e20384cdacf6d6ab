// The password change from alice's real chat window signed in to prosody
// over verified TLS: the local checks send nothing, prosody takes a good
// change and the next login needs the new password; the server's error
// answers through a recording user on the same verified session; no stream,
// and a session without TLS on the prosody that allows one.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>

#include "ChangePasswordDialog.h"
#include "ChatTestSupport.h"
#include "DialogBoxes.h"
#include "DialogsServerTest.h"
#include "LoginPane.h"
#include "ParloMainWindow.h"
#include "RecordingChatUser.h"
#include "RosterSessionRig.h"
#include "SslSocket.h"
#include "WidgetTestSupport.h"
#include "XmlStanza.h"
#include "XmppStream.h"
#include "XmppStreamHandler.h"

namespace ChangePasswordServer_test {

namespace {

using namespace RosterSessionRig;
using DialogBoxes::BoxOf;
using DialogBoxes::SeenBox;
using WidgetTestSupport::ModalAnswer;

constexpr int REPLY_WAIT_MS = 15000;
const QString NEW_PASSWORD = QStringLiteral("alice-新密码-Zx5");

QString Translated(const char* text)
{
    return QCoreApplication::translate("ChangePasswordDialog", text);
}

const char TLS_TEXT[] = "The server refused to change your password because the underlying connection is not safe "
                        "enough. Please login via TLS and try again.";

void Fill(QDialog& dialog, const QString& current, const QString& fresh, const QString& confirm)
{
    WidgetTestSupport::TypeInto(dialog.findChild<QLineEdit*>(QStringLiteral("oldPassEdit")), current);
    WidgetTestSupport::TypeInto(dialog.findChild<QLineEdit*>(QStringLiteral("newPassEdit")), fresh);
    WidgetTestSupport::TypeInto(dialog.findChild<QLineEdit*>(QStringLiteral("confirmPassEdit")), confirm);
}

QPushButton* Change(QDialog& dialog)
{
    return dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
}

// The stream's copies of what it wrote that held credentials.
int CredentialLines(const ChatTest::LogCapture& log, std::size_t from)
{
    int count = 0;
    const std::vector<std::string> lines = log.lines();
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].find("(credentials left out)") != std::string::npos)
            ++count;
    return count;
}

// A login that goes on without TLS where the server allows it.
class PlainLogin final : public XmppStreamHandler
{
public:
    int useTls(bool, bool required) override { return required ? -1 : 0; }
    int authMethod(const QStringList&) override { return 0; }
    void streamAuthenticated() override { authenticated = true; }
    void streamClosed(const QString&) override { closed = true; }
    void stanzaReceived(const XmlStanza&) override {}

    bool authenticated = false;
    bool closed = false;
};

class ChangePasswordServer : public DialogsServerTest::ChineseServerTest
{
};

} // namespace

// From the window's menu slot: a wrong current password (critical) and a
// mismatch (information) send nothing; the good change leaves as one
// request whose debug copy holds no password, prosody's result shows the
// success box and accepts; the old password no longer logs in, the new one does.
TEST_F(ChangePasswordServer, ProsodyTakesTheChangeAndTheNextLoginNeedsTheNewPassword)
{
    const Cast cast{11};
    ASSERT_TRUE(RegisterCast(cast, {"alice"}, ""));
    ChatTest::LogCapture log;
    SignedInWindow alice;
    ASSERT_TRUE(alice.login(cast.id("alice")));
    const QString old = QString::fromUtf8(ALICE_PASSWORD);
    const std::size_t mark = log.lines().size();
    SeenBox wrong, mismatch, done;
    int sentAfterChecks = -1;
    ModalAnswer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<ChangePasswordDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        Fill(*dialog, old.toUpper(), NEW_PASSWORD, NEW_PASSWORD);
        wrong = BoxOf([&] { Change(*dialog)->click(); });
        Fill(*dialog, old, NEW_PASSWORD, NEW_PASSWORD.toUpper());
        mismatch = BoxOf([&] { Change(*dialog)->click(); });
        sentAfterChecks = CredentialLines(log, mark);
        Fill(*dialog, old, NEW_PASSWORD, NEW_PASSWORD);
        done = BoxOf([&] { Change(*dialog)->click(); }, REPLY_WAIT_MS);
    });
    alice.window.slotChangePassword();
    ASSERT_TRUE(answer.Answered());
    EXPECT_EQ(wrong.text, Translated("The current password you entered is incorrect."));
    EXPECT_EQ(wrong.icon, QMessageBox::Critical);
    EXPECT_EQ(mismatch.text, Translated("New password and confirmation do not match"));
    EXPECT_EQ(mismatch.icon, QMessageBox::Information);
    EXPECT_EQ(sentAfterChecks, 0);
    EXPECT_EQ(done.text, Translated("Your password is successfully changed!"));
    EXPECT_EQ(done.icon, QMessageBox::Information);
    EXPECT_EQ(CredentialLines(log, mark), 1);
    const std::string wire = log.text();
    EXPECT_EQ(wire.find(ALICE_PASSWORD), std::string::npos);
    EXPECT_EQ(wire.find(NEW_PASSWORD.toStdString()), std::string::npos);

    Peer withOld(cast.node("alice"), old, QStringLiteral("old"));
    EXPECT_FALSE(withOld.ready());
    Peer withNew(cast.node("alice"), NEW_PASSWORD, QStringLiteral("new"));
    EXPECT_TRUE(withNew.ready());
}

// The request's shape and the server's answers, through a recording user
// on alice's verified session: 401 gives the TLS text, 405 "does not
// allow", anything else or no condition the generic text, each Rejected;
// a result Accepted. A new password equal to the old one is still sent.
TEST_F(ChangePasswordServer, TheRequestAndEachAnswerThroughARecordingUser)
{
    const Cast cast{12};
    ASSERT_TRUE(RegisterCast(cast, {"alice"}, ""));
    SignedInWindow alice;
    ASSERT_TRUE(alice.login(cast.id("alice")));
    auto* tls = qobject_cast<SslSocket*>(alice.window.socket()->object());
    ASSERT_NE(tls, nullptr);
    ASSERT_TRUE(tls->serverVerified());

    RecordingChatUser user(cast.bare("alice") + QStringLiteral("/Drovane"));
    user.connection = alice.window.socket();
    const QString stanzas = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");
    struct Row
    {
        const char* label;
        QString reply;
        const char* text;
        QMessageBox::Icon icon;
        int result;
    };
    const Row rows[] = {
        {"legacy 401", QStringLiteral("<iq type='error'><error code='401'/></iq>"), TLS_TEXT, QMessageBox::Information,
         QDialog::Rejected},
        {"not-authorized", QStringLiteral("<iq type='error'><error type='auth'><not-authorized xmlns='%1'/></error></iq>").arg(stanzas),
         TLS_TEXT, QMessageBox::Information, QDialog::Rejected},
        {"legacy 405", QStringLiteral("<iq type='error'><error code='405'/></iq>"),
         "The server does not allow password changes", QMessageBox::Critical, QDialog::Rejected},
        {"not-allowed", QStringLiteral("<iq type='error'><error type='cancel'><not-allowed xmlns='%1'/></error></iq>").arg(stanzas),
         "The server does not allow password changes", QMessageBox::Critical, QDialog::Rejected},
        {"another condition", QStringLiteral("<iq type='error'><error type='cancel'><conflict xmlns='%1'/></error></iq>").arg(stanzas),
         "There was an error while changing your password.", QMessageBox::Critical, QDialog::Rejected},
        {"no condition", QStringLiteral("<iq type='error'/>"), "There was an error while changing your password.",
         QMessageBox::Critical, QDialog::Rejected},
        {"result", QStringLiteral("<iq type='result'/>"), "Your password is successfully changed!",
         QMessageBox::Information, QDialog::Accepted},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ChangePasswordDialog dialog(QStringLiteral("same-密码"), nullptr);
        Fill(dialog, QStringLiteral("same-密码"), QStringLiteral("same-密码"), QStringLiteral("same-密码"));
        Change(dialog)->click();
        ASSERT_EQ(user.iqs.size(), index + 1);
        const XmlStanza& iq = user.iqs.at(index).iq;
        EXPECT_EQ(iq.kind(), StanzaIq);
        EXPECT_EQ(iq.type(), QStringLiteral("set"));
        EXPECT_FALSE(iq.document().documentElement().hasAttribute(QStringLiteral("to")));
        const QDomElement query = iq.document().documentElement().firstChildElement();
        EXPECT_EQ(query.tagName(), QStringLiteral("query"));
        EXPECT_EQ(query.namespaceURI(), QStringLiteral("jabber:iq:register"));
        const QDomElement name = query.firstChildElement();
        EXPECT_EQ(name.tagName(), QStringLiteral("username"));
        EXPECT_EQ(name.text(), cast.node("alice"));
        EXPECT_EQ(name.nextSiblingElement().tagName(), QStringLiteral("password"));
        EXPECT_EQ(name.nextSiblingElement().text(), QStringLiteral("same-密码"));
        EXPECT_TRUE(name.nextSiblingElement().nextSiblingElement().isNull());
        EXPECT_FALSE(Change(dialog)->isEnabled());
        const SeenBox box = BoxOf([&] { user.replyToIq(index, RecordingChatUser::stanza(row.reply)); });
        EXPECT_EQ(box.text, Translated(row.text));
        EXPECT_EQ(box.icon, row.icon);
        EXPECT_TRUE(box.title.isEmpty());
        EXPECT_EQ(dialog.result(), row.result);
        ++index;
    }
}

// Signed out, Change sends nothing and the dialog waits until Cancel. On a
// session without TLS (prosody that allows one, the stream told so, as
// "allow-plain" does) the change never leaves: the TLS text, Rejected, and
// the old password still logs in.
TEST_F(ChangePasswordServer, NoStreamWaitsAndASessionWithoutTlsSendsNothing)
{
    ChatTest::LogCapture log;
    SignedInWindow alice;
    {
        ChangePasswordDialog dialog(QStringLiteral("old"), &alice.window);
        Fill(dialog, QStringLiteral("old"), QStringLiteral("new"), QStringLiteral("new"));
        const std::size_t mark = log.lines().size();
        const SeenBox box = BoxOf([&] { Change(dialog)->click(); });
        EXPECT_FALSE(box.shown);
        EXPECT_FALSE(Change(dialog)->isEnabled());
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(log.lines().size(), mark);
        dialog.findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }

    const Cast cast{13};
    const int plainPort = Peers().prosody(ChatPeers::ProsodyMode::TlsOptional).c2sPort;
    ASSERT_GT(plainPort, 0);
    ASSERT_TRUE(Peers().prosodyRegister(cast.node("alice").toStdString(), DOMAIN, ALICE_PASSWORD,
                                        ChatPeers::ProsodyMode::TlsOptional));
    PlainLogin login;
    auto* stream = new XmppStream(&login);
    stream->setAllowUnencrypted(true);
    stream->connectToServer(Jid(cast.bare("alice") + QStringLiteral("/Drovane")), QString::fromUtf8(ALICE_PASSWORD),
                            nullptr, false, QStringLiteral("127.0.0.1"), plainPort);
    ASSERT_TRUE(RunUntil([&] { return login.authenticated || login.closed; }, 20000));
    ASSERT_TRUE(login.authenticated);
    alice.window.TEST_takeStream(stream, QDomElement());
    ASSERT_NE(alice.window.socket(), nullptr);
    EXPECT_EQ(qobject_cast<SslSocket*>(alice.window.socket()->object()), nullptr);

    ChangePasswordDialog dialog(QString::fromUtf8(ALICE_PASSWORD), &alice.window);
    Fill(dialog, QString::fromUtf8(ALICE_PASSWORD), NEW_PASSWORD, NEW_PASSWORD);
    const std::size_t mark = log.lines().size();
    const SeenBox box = BoxOf([&] { Change(dialog)->click(); });
    EXPECT_EQ(box.text, Translated(TLS_TEXT));
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(CredentialLines(log, mark), 0);
    Peer withOld(cast.node("alice"), QString::fromUtf8(ALICE_PASSWORD), QStringLiteral("old"), plainPort);
    EXPECT_TRUE(withOld.ready());
}

} // namespace ChangePasswordServer_test
