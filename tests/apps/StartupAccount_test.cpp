// The chat account the start-up dialog keeps ("Keep account info"), with
// the real chat window on the program's prosody and the dialog over a
// recording main loop, each start as the entry runs it (the user settings
// read from the folder, a new chat window and dialog). A password changed
// through the chat window's File menu is the one the next start logs in
// with, by itself and without a box; an account made with Register is kept,
// or not, as the tick says.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "AppPathConstants.h"
#include "ChatPeers.h"
#include "CodePage.h"
#include "DVInitialProcessDialog.h"
#include "DVLoginPaneIF.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "MetaXMLParser.h"
#include "ModuleConstants.h"
#include "ParloMainWindow.h"
#include "Protect.h"
#include "RecordingLoop.h"
#include "RegisterDialog.h"
#include "TerminalChat.h"
#include "TestSupport.h"
#include "UserConfig.h"
#include "WidgetTestSupport.h"

namespace StartupAccount_test {

namespace {

using ModuleConstants::LoginSettingsKeys;
using WidgetTestSupport::ModalAnswer;
using WidgetTestSupport::TypeInto;
using WidgetTestSupport::WaitUntil;

constexpr int WAIT_MS = 30000;
// The account every start of a test begins with, stored in clear as an
// older version left it (the first start protects it).
constexpr char USER[] = "changer";
constexpr char OLD_PASSWORD[] = "Old-chat-pw-1";
constexpr char NEW_PASSWORD[] = "New-chat-pw-2";

QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

// Every message box shown meanwhile: its text kept, answered with OK so
// nothing hangs.
class BoxWatch
{
public:
    BoxWatch()
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box == nullptr || !box->isVisible())
                    continue;
                texts.push_back(box->text().toStdString());
                box->done(QMessageBox::Ok);
            }
        });
        m_poll.start(20);
    }

    std::vector<std::string> texts;

private:
    QTimer m_poll;
};

class StartupAccountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Protect::SetKeyFolder(m_keys.path() + "/protect");
        m_appDir = CodePage::UTF8ToWide(m_app.path());
        const std::string chat = TestSupport::PrepareTerminalChat(m_app.path(), USER, OLD_PASSWORD);
        ASSERT_FALSE(chat.empty()) << TestSupport::ChatPeers::Shared().failures();
        TestSupport::WriteFile(m_app.file("drovane.cf"), "stock_servers = 127.0.0.1\n" + chat);
        g_GlobalConfig.SetAppDir(m_appDir);
        ASSERT_TRUE(g_GlobalConfig.LoadConfigFile(m_appDir + AppPathConstants::ConfigFile));
        m_loop.Start();
    }
    void TearDown() override
    {
        stop();
        m_loop.Stop();
        Protect::SetKeyFolder(std::string());
    }

    void writeUserConfig(const std::string& entries)
    {
        TestSupport::WriteFile(m_app.file("user.xml"),
                               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><UserConfig>\n" + entries +
                                   "</UserConfig>\n");
    }
    // What "/user.xml" holds now.
    std::string onDisk(ModuleConstants::LoginSettingsKey key) const
    {
        UserConfig config;
        config.Load(m_appDir);
        return CodePage::WideToUTF8(config.GetValue(LoginSettingsKeys[key]));
    }
    static int logins(const std::string& user)
    {
        return TestSupport::ChatLogins(TestSupport::TerminalChatServerLog(), TestSupport::TerminalChatJid(user));
    }
    // A start as the entry makes it; autoConnect is "-a".
    void start(bool autoConnect)
    {
        m_config = std::make_unique<UserConfig>();
        m_config->Load(m_appDir);
        g_GlobalConfig.SetUserConfig(m_config.get());
        m_chat = new ParloMainWindow(nullptr);
        m_dialog = std::make_unique<DVInitialProcessDialog>(m_appDir, m_chat, &m_loop);
        m_dialog->SetAutoConnect(autoConnect);
        m_dialog->show();
    }
    // The start-up done: the entry takes the chat window out of the dialog.
    void startupDone()
    {
        m_dialog->DisconnectChat();
        m_dialog->hide();
        m_chat->hide();
        m_chat->setParent(nullptr);
        m_chat->reclaimLoginPane();
    }
    // The end of the run: logged out, the windows gone.
    void stop()
    {
        if (!m_dialog)
            return;
        startupDone();
        m_chat->logout();
        m_chat->waitForLogout(WAIT_MS);
        m_dialog.reset();
        delete m_chat;
        m_chat = nullptr;
        g_GlobalConfig.SetUserConfig(nullptr);
        m_config.reset();
    }
    bool startedTimes(std::size_t n) const
    {
        return WaitUntil([&] { return m_loop.Count(INIT_RUN) >= n; }, WAIT_MS);
    }

    const XMLLibraryScope m_xml;
    TestSupport::TempDir m_app;
    TestSupport::TempDir m_keys;
    std::wstring m_appDir;
    RecordingLoop m_loop;
    std::unique_ptr<UserConfig> m_config;
    ParloMainWindow* m_chat = nullptr;
    std::unique_ptr<DVInitialProcessDialog> m_dialog;
};

// The item of the chat window's File menu, picked with the mouse as a user
// does: the menu bar's entry, then the item in the open menu.
void PickFromFileMenu(ParloMainWindow& window, const QString& text)
{
    QMenuBar* bar = window.menuBar();
    QMenu* file = nullptr;
    for (QAction* entry : bar->actions())
        if (entry->menu() != nullptr && entry->text() == QCoreApplication::translate("ParloMainWindow", "File(&F)"))
            file = entry->menu();
    ASSERT_NE(file, nullptr);
    QAction* item = nullptr;
    for (QAction* action : file->actions())
        if (action->text() == text)
            item = action;
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
    ASSERT_TRUE(WaitUntil([&] { return file->isVisible(); }, WAIT_MS));
    QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(item).center());
}

} // namespace

// Change Password, quit, start again with "-a": the new password logs in,
// no box, nothing typed; it is kept protected, never in clear.
TEST_F(StartupAccountTest, AChangedPasswordIsTheOneTheNextStartLogsInWith)
{
    writeUserConfig("<User>" + std::string(USER) + "</User><Password>" + OLD_PASSWORD + "</Password>\n");
    const int before = logins(USER);
    start(true);
    ASSERT_TRUE(startedTimes(1));
    EXPECT_EQ(logins(USER), before + 1);
    startupDone();
    m_chat->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_chat));

    std::string done;
    ModalAnswer change([&](QWidget* modal) {
        ASSERT_EQ(modal->objectName(), QStringLiteral("ChangePasswordDialog"));
        TypeInto(modal->findChild<QLineEdit*>(QStringLiteral("oldPassEdit")), Q(OLD_PASSWORD));
        TypeInto(modal->findChild<QLineEdit*>(QStringLiteral("newPassEdit")), Q(NEW_PASSWORD));
        TypeInto(modal->findChild<QLineEdit*>(QStringLiteral("confirmPassEdit")), Q(NEW_PASSWORD));
        BoxWatch boxes;
        modal->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        WaitUntil([&] { return !boxes.texts.empty(); }, WAIT_MS);
        done = boxes.texts.empty() ? std::string() : boxes.texts.front();
    }, WAIT_MS);
    PickFromFileMenu(*m_chat, QCoreApplication::translate("ParloMainWindow", "Change &Password..."));
    ASSERT_TRUE(WaitUntil([&] { return change.Answered() && !done.empty(); }, WAIT_MS));
    EXPECT_EQ(done, QCoreApplication::translate("ChangePasswordDialog", "Your password is successfully changed!")
                        .toStdString());
    const std::string kept = onDisk(ModuleConstants::LOGIN_PASSWORD);
    EXPECT_FALSE(kept.empty());
    EXPECT_EQ(kept.find(NEW_PASSWORD), std::string::npos);
    EXPECT_EQ(kept.find(OLD_PASSWORD), std::string::npos);
    EXPECT_EQ(onDisk(ModuleConstants::LOGIN_USER), USER);
    stop();

    BoxWatch boxes;
    start(true);
    ASSERT_TRUE(startedTimes(2)) << (boxes.texts.empty() ? std::string() : boxes.texts.front());
    EXPECT_EQ(logins(USER), before + 2);
    EXPECT_EQ(m_dialog->PasswordField()->text(), Q(NEW_PASSWORD));
    EXPECT_TRUE(m_dialog->KeepAccountBox()->isChecked());
    EXPECT_EQ(boxes.texts, std::vector<std::string>());
}

// Register from the dialog: the session runs as the new account, and the
// folder keeps it when "Keep account info" is ticked (its password
// protected), and keeps no account when it is not.
TEST_F(StartupAccountTest, ARegisteredAccountIsKeptAsTheTickSays)
{
    struct Row
    {
        const char* user;
        const char* password;
        bool keep;
    } const rows[] = {
        {"zhaoliu", "Zhaoliu-pw-6", true},
        {"qianqi", "Qianqi-pw-7", false},
    };
    std::size_t starts = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.user);
        writeUserConfig("<User>" + std::string(USER) + "</User><Password>" + OLD_PASSWORD + "</Password>\n");
        start(false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
        if (m_dialog->KeepAccountBox()->isChecked() != row.keep)
            QTest::mouseClick(m_dialog->KeepAccountBox(), Qt::LeftButton, {}, QPoint(4, 4));
        ASSERT_EQ(m_dialog->KeepAccountBox()->isChecked(), row.keep);
        ModalAnswer registration([&](QWidget* modal) {
            auto* dialog = qobject_cast<RegisterDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            TypeInto(dialog->userEdit, Q(row.user));
            TypeInto(dialog->passwordEdit, Q(row.password));
            TypeInto(dialog->confirmPasswordEdit, Q(row.password));
            dialog->okButton->click();
        }, WAIT_MS);
        BoxWatch boxes;
        // A failed registration would open the form again: that one is refused.
        ModalAnswer again([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); }, WAIT_MS);
        QTest::mouseClick(m_dialog->RegisterButton(), Qt::LeftButton);
        EXPECT_TRUE(registration.Answered());
        ++starts;
        ASSERT_TRUE(WaitUntil([&] { return m_loop.Count(INIT_RUN) >= starts || !boxes.texts.empty(); }, WAIT_MS));
        ASSERT_EQ(boxes.texts, std::vector<std::string>());
        ASSERT_EQ(m_loop.Count(INIT_RUN), starts);
        EXPECT_EQ(m_chat->jid().node().toStdString(), std::string(row.user) + "_example");
        EXPECT_EQ(m_dialog->UserField()->text(), Q(row.user));
        if (row.keep) {
            EXPECT_EQ(onDisk(ModuleConstants::LOGIN_USER), row.user);
            const std::string kept = onDisk(ModuleConstants::LOGIN_PASSWORD);
            EXPECT_FALSE(kept.empty());
            EXPECT_EQ(kept.find(row.password), std::string::npos);
        } else {
            EXPECT_EQ(onDisk(ModuleConstants::LOGIN_USER), "");
            EXPECT_EQ(onDisk(ModuleConstants::LOGIN_PASSWORD), "");
        }
        stop();
        if (!row.keep)
            continue;
        // The kept one is the next start's account, logged in by itself.
        start(true);
        ASSERT_TRUE(startedTimes(++starts));
        EXPECT_EQ(m_dialog->UserField()->text(), Q(row.user));
        EXPECT_EQ(m_chat->jid().node().toStdString(), std::string(row.user) + "_example");
        stop();
    }
}

} // namespace StartupAccount_test
