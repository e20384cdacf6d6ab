// The chat password at rest, through the start-up dialog: kept only in
// protected form (no clear text in the settings, the key file or the logs),
// read back on the next start, a clear value from older settings taken and
// protected at once, a damaged or foreign value read as empty (the user name
// kept), and the key out of reach of other users.

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ChatWindowDouble.h"
#include "DVInitialProcessDialog.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "ModuleConstants.h"
#include "ProgramStatics.h"
#include "StartupDialogTestSupport.h"
#include "WidgetTestSupport.h"

namespace StartupPassword_test {

namespace {

using WidgetTestSupport::TypeInto;
using WidgetTestSupport::WaitUntil;

const std::wstring& passwordKey()
{
    return ModuleConstants::LoginSettingsKeys[ModuleConstants::LOGIN_PASSWORD];
}

constexpr char SECRET[] = "Zq7-clear-chat-word";

class StoredPassword : public StartupDialogFixture
{
protected:
    void SetUp() override
    {
        StartupDialogFixture::SetUp();
        // A folder inside: a start keeps the folder it finds as ".1" beside it.
        g_Logger.SetLogDir(CodePage::UTF8ToWide(m_logs.file("log")));
    }
    void TearDown() override
    {
        StartupDialogFixture::TearDown();
    }
    // Over a chat window double whose logins complete from the event loop.
    std::unique_ptr<DVInitialProcessDialog> MakeDialog()
    {
        auto* chat = new ChatWindowDouble;
        chat->pane->reportLater = LoginPaneDouble::Report::Connected;
        return std::make_unique<DVInitialProcessDialog>(m_appDir, chat, &m_loop);
    }
    // Every file under the folder that holds the text.
    static std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text)
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file() && TestSupport::ReadFile(entry.path().string()).find(text) != std::string::npos)
                found.push_back(entry.path().string());
        }
        return found;
    }
    void ExpectNowhereInClear(const TestSupport::LogCapture& log)
    {
        for (const std::string& folder : {m_app.path(), m_keys.path(), m_logs.path()})
            EXPECT_EQ(FilesHolding(folder, SECRET), std::vector<std::string>()) << folder;
        for (const TestSupport::LogLine& line : log.Lines())
            EXPECT_EQ(line.text.find(SECRET), std::string::npos) << line.text;
    }

    TestSupport::TempDir m_logs;
};

TEST_F(StoredPassword, KeptProtectedAndFilledAgainOnTheNextStart)
{
    const TestSupport::LogCapture log;
    {
        const auto dialog = MakeDialog();
        dialog->show();
        TypeInto(dialog->UserField(), QStringLiteral("trader7"));
        TypeInto(dialog->PasswordField(), QString::fromUtf8(SECRET));
        dialog->KeepAccountBox()->setChecked(true);
        dialog->ConnectButton()->click();
        ASSERT_TRUE(WaitUntil([&] { return m_loop.Count(INIT_RUN) == 1; }, 20000));
        dialog->EmitDiaHide();
        ASSERT_TRUE(WaitUntil([&] { return !dialog->isVisible(); }));
    }
    const std::string stored = StoredOnDisk(passwordKey());
    EXPECT_TRUE(Protect::IsProtected(stored)) << stored;
    ExpectNowhereInClear(log);

    // The next start reads the settings from the file.
    m_config = UserConfig();
    m_config.Load(m_appDir);
    const auto next = MakeDialog();
    EXPECT_EQ(next->UserField()->text(), QStringLiteral("trader7"));
    EXPECT_EQ(next->PasswordField()->text(), QString::fromUtf8(SECRET));
    EXPECT_TRUE(next->KeepAccountBox()->isChecked());
    EXPECT_EQ(next->PasswordField()->echoMode(), QLineEdit::Password);
    // Protected anew at each Connect: the stored form changes, the password does not.
    ExpectNowhereInClear(log);
}

TEST_F(StoredPassword, AClearValueIsTakenAndProtectedAtOnce)
{
    const TestSupport::LogCapture log;
    WriteUserConfig(std::string("<User>trader7</User><Password>") + SECRET + "</Password>");
    const auto dialog = MakeDialog();
    EXPECT_EQ(dialog->PasswordField()->text(), QString::fromUtf8(SECRET));
    EXPECT_TRUE(dialog->KeepAccountBox()->isChecked());
    // Rewritten before anything else happens, without a Connect.
    EXPECT_TRUE(Protect::IsProtected(StoredOnDisk(passwordKey())));
    EXPECT_EQ(TestSupport::ReadFile(UserFile()).find(SECRET), std::string::npos);
    for (const TestSupport::LogLine& line : log.Lines())
        EXPECT_EQ(line.text.find(SECRET), std::string::npos) << line.text;
}

TEST_F(StoredPassword, AValueThatDoesNotUnprotectReadsAsEmpty)
{
    std::string good;
    ASSERT_TRUE(Protect::Protect(SECRET, good));
    std::string foreign;
    {
        const TestSupport::TempDir otherKeys;
        Protect::SetKeyFolder(otherKeys.path() + "/protect");
        ASSERT_TRUE(Protect::Protect(SECRET, foreign));
        Protect::SetKeyFolder(KeyFolder());
    }
    std::string damaged = good;
    damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
    struct Row
    {
        const char* name;
        std::string stored;
    } const rows[] = {
        {"one character changed", damaged},
        {"made with another key", foreign},
        {"cut", good.substr(0, good.size() - 4)},
        {"the prefix alone", Protect::PREFIX},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TestSupport::LogCapture log;
        WriteUserConfig("<User>trader7</User><Password>" + row.stored + "</Password>");
        const auto dialog = MakeDialog();
        // The password is lost, not the user name beside it; the dialog asks for it.
        EXPECT_TRUE(dialog->PasswordField()->text().isEmpty());
        EXPECT_EQ(dialog->UserField()->text(), QStringLiteral("trader7"));
        EXPECT_TRUE(dialog->KeepAccountBox()->isChecked());
        EXPECT_TRUE(dialog->DamageNotice()->text().contains(QStringLiteral("密码无法解开")));
        EXPECT_TRUE(log.Contains(3, "does not unprotect")) << row.name;
        for (const TestSupport::LogLine& line : log.Lines())
            EXPECT_EQ(line.text.find(row.stored), std::string::npos) << line.text;
        // Left as it was: nothing is rewritten over what cannot be read.
        EXPECT_EQ(StoredOnDisk(passwordKey()), row.stored);
    }
}

TEST_F(StoredPassword, TheKeyIsTheUsersAlone)
{
    const auto dialog = MakeDialog();
    TypeInto(dialog->UserField(), QStringLiteral("trader7"));
    TypeInto(dialog->PasswordField(), QString::fromUtf8(SECRET));
    dialog->KeepAccountBox()->setChecked(true);
    dialog->KavoOnlyBox()->setChecked(true);
    dialog->ConnectButton()->click();
    const std::string keyFile = KeyFolder() + "/key";
    struct stat info {};
    ASSERT_EQ(::stat(keyFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    ASSERT_EQ(::stat(KeyFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    if (::access("/usr/sbin/runuser", X_OK) != 0 && ::access("/sbin/runuser", X_OK) != 0) {
        GTEST_SKIP() << "runuser is not installed: the other-user check is skipped";
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root: runuser cannot switch to another user";
    if (TestSupport::RunCommand({"runuser", "-u", "nobody", "--", "true"}).exitCode != 0)
        GTEST_SKIP() << "runuser cannot run a command as nobody here";
    // The path down to the key must be passable for the check to mean something.
    ::chmod(m_keys.path().c_str(), 0755);
    const TestSupport::CommandResult other = TestSupport::RunCommand({"runuser", "-u", "nobody", "--", "cat", keyFile});
    EXPECT_NE(other.exitCode, 0);
    EXPECT_TRUE(other.output.empty() || other.output.find("Permission denied") != std::string::npos) << other.output;
    const TestSupport::CommandResult list =
        TestSupport::RunCommand({"runuser", "-u", "nobody", "--", "ls", KeyFolder()});
    EXPECT_NE(list.exitCode, 0);
}

} // namespace

} // namespace StartupPassword_test
