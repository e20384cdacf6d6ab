#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTranslator>
#include <QApplication>
#include <QFont>

#include "ChatPeers.h"
#include "DVXmppChargeHolder.h"
#include "GlobalConfigHolder.h"
#include "LoginPane.h"
#include "ProgramEntry.h"
#include "Protect.h"
#include "RegisterDialog.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "XmppStream.h"
#include "XmppStreamHandler.h"

// The registration form on a real X server: its layout and picture, the
// names and passwords it refuses, and a new user registered in band through
// the real login pane on prosody (STARTTLS required), then logged in afresh.
namespace RegisterDialog_test {

namespace {

using TestSupport::ChatPeers;
using WidgetTestSupport::ModalAnswer;
using WidgetTestSupport::TypeInto;
using WidgetTestSupport::WaitUntil;

constexpr int REGISTER_LOGIN_MS = 20000;

QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

std::string Str(const QString& text)
{
    return text.toStdString();
}

DVXmppChargeHolder& RegisterHolder()
{
    static auto* holder = new DVXmppChargeHolder;
    return *holder;
}

void Configure()
{
    static const bool done = [] {
        g_GlobalConfig.SetTlsCaFile(ChatPeers::Shared().pki("ca.crt"));
        g_GlobalConfig.SelectDomain("example.test");
        g_GlobalConfig.SetXmppChargeHolder(&RegisterHolder());
        static TestSupport::TempDir keys;
        Protect::SetKeyFolder(keys.path());
        return true;
    }();
    (void)done;
}

// Clicks "&Register"; the box's text, if one came.
QString ClickRegister(RegisterDialog& dialog)
{
    const ModalAnswer box([](QWidget* w) { WidgetTestSupport::ClickMessageBoxButton(w, QMessageBox::Ok); }, 1500);
    dialog.okButton->click();
    return box.Answered() ? box.Text() : QString();
}

// Whoever takes the stream at `connected`, as the chat main window would.
class RegisterTaker final : public XmppStreamHandler
{
public:
    void streamClosed(const QString&) override { closed = true; }
    void stanzaReceived(const XmlStanza&) override {}
    bool closed = false;
};

// A pane over folders of its own whose default account is prosody's
// STARTTLS port on 127.0.0.1, and the streams it hands over.
class RegisterPane
{
public:
    RegisterPane()
    {
        const int port = ChatPeers::Shared().prosody(ChatPeers::ProsodyMode::TlsRequired).c2sPort;
        QDir(QString::fromStdString(m_dir.path())).mkpath(QStringLiteral("data/defaults"));
        QFile file(QString::fromStdString(m_dir.file("data/defaults/account.xml")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(
            "<account usetls=\"true\" dnssrv=\"false\"><use-host>true</use-host><manual-host>127.0.0.1</manual-host>"
            "<manual-port>" + std::to_string(port) + "</manual-port></account>"));
        file.close();
        pane = std::make_unique<LoginPane>(QDir(QString::fromStdString(m_dir.file("cfg"))),
                                           QDir(QString::fromStdString(m_dir.file("data"))));
        closedSpy = std::make_unique<QSignalSpy>(pane.get(), &DVLoginPaneIF::StreamClosed_SIGNAL);
        QObject::connect(pane.get(), &DVLoginPaneIF::connected, pane.get(), [this](QDomElement) {
            if (XmppStream* stream = pane->stream()) {
                stream->setHandler(&m_taker);
                m_streams.emplace_back(stream);
            }
            ++connections;
        });
    }
    ~RegisterPane()
    {
        for (auto& stream : m_streams) {
            m_taker.closed = false;
            stream->logout();
            WaitUntil([this] { return m_taker.closed; });
        }
    }
    RegisterPane(const RegisterPane&) = delete;
    RegisterPane& operator=(const RegisterPane&) = delete;

    bool waitConnected(int before)
    {
        return WaitUntil([&] { return connections > before || closedSpy->count() > 0; }, REGISTER_LOGIN_MS) &&
               connections > before;
    }

    std::unique_ptr<LoginPane> pane;
    std::unique_ptr<QSignalSpy> closedSpy;
    int connections = 0;

private:
    TestSupport::TempDir m_dir;
    RegisterTaker m_taker;
    std::vector<std::unique_ptr<XmppStream>> m_streams;
};

} // namespace

// Size, title, the labels in column 0 with their buddies, the tab order, the
// button off at start.
TEST(RegisterDialogForm, LayoutAndPicture)
{
    Configure();
    RegisterDialog dialog(nullptr);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("RegisterDialog"));
    EXPECT_EQ(dialog.size(), QSize(338, 184));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Register Account"));
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    ASSERT_NE(grid, nullptr);
    const QLineEdit* const edits[] = {dialog.userEdit, dialog.passwordEdit, dialog.confirmPasswordEdit};
    const char* const labels[] = {"&Username:", "&Password:", "&Confirm password:"};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), Q(labels[row]));
        EXPECT_EQ(label->buddy(), edits[row]);
        EXPECT_EQ(grid->itemAtPosition(row, 1)->widget(), edits[row]);
    }
    EXPECT_EQ(dialog.passwordEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.confirmPasswordEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.okButton->text(), QStringLiteral("&Register"));
    EXPECT_FALSE(dialog.okButton->isEnabled());
    EXPECT_EQ(dialog.userEdit->nextInFocusChain(), dialog.passwordEdit);
    EXPECT_EQ(dialog.passwordEdit->nextInFocusChain(), dialog.confirmPasswordEdit);
    EXPECT_EQ(dialog.confirmPasswordEdit->nextInFocusChain(), dialog.okButton);
    EXPECT_EQ(dialog.okButton->nextInFocusChain(), dialog.cancelButton);

}

// The form in Chinese with a Chinese name typed, as a user sees it.
TEST(RegisterDialogForm, PictureInChinese)
{
    Configure();
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QStringLiteral(DV_TRANSLATION_QM)));
    QCoreApplication::installTranslator(&chinese);
    const QFont plain = QApplication::font();
    ProgramEntry::UseChineseSystemFont();
    {
        RegisterDialog dialog(nullptr);
        EXPECT_EQ(dialog.windowTitle(), Q("注册账号"));
        TypeInto(dialog.userEdit, Q("赵六"));
        TypeInto(dialog.passwordEdit, QStringLiteral("pw"));
        TypeInto(dialog.confirmPasswordEdit, QStringLiteral("pw"));
        EXPECT_TRUE(dialog.okButton->isEnabled());
        const QImage image = WidgetTestSupport::ShootWindow(dialog, "chat_register_dialog");
        EXPECT_EQ(image.size(), dialog.size());
        EXPECT_EQ(image.width(), 338);
    }
    QApplication::setFont(plain);
    QCoreApplication::removeTranslator(&chinese);
}

// Reserved names in any case, and in Chinese, keep the dialog open with the
// first text; passwords differing in case with the second; a good name
// forms the address with the tag.
TEST(RegisterDialogChecks, NamesAndPasswords)
{
    Configure();
    const char* const reserved = "User name is not allowed, please choose another one!";
    const char* const mismatch = "The two passwords you entered do not match";
    struct Row
    {
        const char* label;
        const char* name;
        const char* password;
        const char* confirm;
        const char* box;  // null: accepted
    } const rows[] = {
        {"reserved", "admin_npc", "pw1", "pw1", reserved},
        {"reserved in capitals", "ADMIN_NPC", "pw1", "pw1", reserved},
        {"reserved capitalised", "Admin_npc", "pw1", "pw1", reserved},
        {"reserved in Chinese", "管理员", "pw1", "pw1", reserved},
        {"differing case", "newbie", "Secret", "secret", mismatch},
        {"good", "newbie", "Secret", "Secret", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RegisterDialog dialog(nullptr);
        dialog.show();
        TypeInto(dialog.userEdit, Q(row.name));
        TypeInto(dialog.passwordEdit, Q(row.password));
        EXPECT_FALSE(dialog.okButton->isEnabled());
        TypeInto(dialog.confirmPasswordEdit, Q(row.confirm));
        EXPECT_TRUE(dialog.okButton->isEnabled());
        EXPECT_EQ(ClickRegister(dialog), row.box ? Q(row.box) : QString());
        EXPECT_EQ(dialog.result() == QDialog::Accepted, row.box == nullptr);
        if (row.box) {
            EXPECT_TRUE(dialog.isVisible());
        } else {
            EXPECT_EQ(Str(dialog.jid().toString(false)), "newbie_example@example.test");
            EXPECT_EQ(dialog.password(), Q(row.password));
        }
    }
}

// "&Register" needs a node and both passwords: off with either password
// empty, with a node of 1,024 UTF-8 bytes or more (the tag counted), on at
// 1,023; space, "." and "@" cannot be typed; a domain without "." gives no
// tag.
TEST(RegisterDialogChecks, ButtonAndTypedCharacters)
{
    Configure();
    struct Row
    {
        const char* label;
        QString name;
        const char* password;
        const char* confirm;
        bool enabled;
        bool node;
    } const rows[] = {
        {"password empty", QStringLiteral("newbie"), "", "pw", false, true},
        {"confirmation empty", QStringLiteral("newbie"), "pw", "", false, true},
        {"no name", QString(), "pw", "pw", false, false},
        {"1,023 bytes with the tag", QString(1015, QLatin1Char('a')), "pw", "pw", true, true},
        {"1,024 bytes with the tag", QString(1016, QLatin1Char('a')), "pw", "pw", false, false},
        {"Chinese over the limit", QString(339, QChar(0x4E2D)), "pw", "pw", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RegisterDialog dialog(nullptr);
        dialog.userEdit->setText(row.name);
        TypeInto(dialog.passwordEdit, Q(row.password));
        TypeInto(dialog.confirmPasswordEdit, Q(row.confirm));
        EXPECT_EQ(dialog.okButton->isEnabled(), row.enabled);
        EXPECT_EQ(!dialog.jid().node().isEmpty(), row.node);
        EXPECT_EQ(Str(dialog.jid().domain()), "example.test");
    }
    RegisterDialog dialog(nullptr);
    TypeInto(dialog.userEdit, QStringLiteral("a b.c@d"));
    EXPECT_EQ(dialog.userEdit->text(), QStringLiteral("abcd"));
    // Letters and digits of any script pass; a Chinese text with a full
    // stop or a space in it is refused whole, as an input method commits it.
    TypeInto(dialog.userEdit, Q("赵六٣"));
    EXPECT_EQ(dialog.userEdit->text(), Q("赵六٣"));
    TypeInto(dialog.userEdit, Q("赵.六"));
    EXPECT_TRUE(dialog.userEdit->text().isEmpty());
    TypeInto(dialog.userEdit, Q("赵 六"));
    EXPECT_TRUE(dialog.userEdit->text().isEmpty());

    g_GlobalConfig.SelectDomain("chathost");
    RegisterDialog plain(nullptr);
    g_GlobalConfig.SelectDomain("example.test");
    TypeInto(plain.userEdit, QStringLiteral("Newbie"));
    EXPECT_EQ(Str(plain.jid().toString(false)), "newbie@chathost");
}

// Through the real login pane: "赵六" registers in band as "赵六_example",
// the follow-up login connects, and a fresh pane logs in with that
// password.
TEST(RegisterDialogServer, RegistersThroughThePaneAndLogsInAgain)
{
    Configure();
    ASSERT_NE(ChatPeers::Shared().prosody(ChatPeers::ProsodyMode::TlsRequired).c2sPort, 0)
        << ChatPeers::Shared().failures();
    const QString password = Q("赵六-Pw-8");
    {
        RegisterPane rig;
        bool enabledBeforeClick = false;
        const ModalAnswer answer([&](QWidget* w) {
            auto* dialog = qobject_cast<RegisterDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            TypeInto(dialog->userEdit, Q("赵六"));
            TypeInto(dialog->passwordEdit, password);
            TypeInto(dialog->confirmPasswordEdit, password);
            enabledBeforeClick = dialog->okButton->isEnabled();
            if (enabledBeforeClick)
                dialog->okButton->click();
            else
                dialog->cancelButton->click();
        });
        ASSERT_TRUE(rig.pane->slotRegister());
        EXPECT_TRUE(answer.Answered());
        EXPECT_TRUE(enabledBeforeClick);
        EXPECT_EQ(Str(rig.pane->registerDialog()->jid().toString(false)), Str(Q("赵六_example@example.test")));
        EXPECT_TRUE(rig.waitConnected(0)) << rig.closedSpy->count();
        EXPECT_EQ(Str(rig.pane->currentAccount()->jid().toString(false)), Str(Q("赵六_example@example.test")));
    }
    RegisterPane fresh;
    const ModalAnswer noBox([](QWidget* w) { WidgetTestSupport::ClickMessageBoxButton(w, QMessageBox::Ok); }, 3000);
    fresh.pane->setLoginFields(Q("赵六"), password);
    ASSERT_TRUE(fresh.pane->slotLogin());
    EXPECT_TRUE(fresh.waitConnected(0)) << Str(noBox.Text());
    EXPECT_EQ(Str(fresh.pane->currentAccount()->jid().toString(false)), Str(Q("赵六_example@example.test")));
}

} // namespace RegisterDialog_test
