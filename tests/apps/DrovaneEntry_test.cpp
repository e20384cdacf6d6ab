// The terminal's entry as a program, in an application folder of its own,
// its boxes written to a file (DV_TEST_BOX_LOG) instead of shown: the
// configuration errors, a second instance, the quote server down, a start
// that does not connect ended by SIGTERM, and the chat-only start that lets
// a full terminal start beside it, and stops listening on its socket. The
// chat client logs in for real, to the program's one prosody.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ChatPeers.h"
#include "DamagedFiles.h"
#include "ProcessLock.h"
#include "TerminalChat.h"
#include "TestSupport.h"

namespace DrovaneEntry_test {

namespace {

constexpr int WAIT_MS = 30000;
// The stored account; every test's folder makes it on the shared server.
constexpr char USER[] = "tester";
constexpr char PASSWORD[] = "test-pw";
const std::string JID = TestSupport::TerminalChatJid(USER);

bool exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Sends the word to a local socket and returns what comes back within 10 s.
std::string ask(const std::string& path, const std::string& word)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        write(fd, word.data(), word.size()) == static_cast<ssize_t>(word.size())) {
        pollfd p{fd, POLLIN, 0};
        char buffer[256];
        while (poll(&p, 1, answer.empty() ? 10000 : 100) > 0) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            answer.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    return answer;
}

struct Outcome
{
    int exitCode = -1;
    bool bySignal = false;
};

class DrovaneEntryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_program = m_app.file("Drovane");
        std::filesystem::copy_file(DV_DROVANE_PROGRAM, m_program);
        std::filesystem::copy_file(DV_SEALKIT_LIBRARY, m_app.file("libsealkit.so"));
        ASSERT_EQ(chmod(m_runtime.path().c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
        // The key that protects the stored chat password: the test's own.
        setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
        setenv("DV_TEST_BOX_LOG", m_app.file("boxes").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // For a sanitizer build: what Qt's offscreen plugin never frees is not ours.
        setenv("LSAN_OPTIONS", "suppressions=" DV_QT_LSAN_SUPPRESSIONS, 1);
        // Nothing listens there: the quote server is down.
        setenv("DV_LOCAL_QUOTE_PORT", std::to_string(TestSupport::FreeLoopbackPort()).c_str(), 1);
        m_chat = TestSupport::PrepareTerminalChat(m_app.path(), USER, PASSWORD);
        ASSERT_FALSE(m_chat.empty()) << TestSupport::ChatPeers::Shared().failures();
    }
    void TearDown() override
    {
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("DV_TEST_BOX_LOG");
        unsetenv("DV_LOCAL_QUOTE_PORT");
    }

    void writeConfig(const std::string& text) { TestSupport::WriteFile(m_app.file("drovane.cf"), text); }
    // The stock server, the time server (never the built-in public ones) and
    // the chat server's domain and CA.
    void writeChatConfig() { writeConfig("stock_servers = 127.0.0.1\ntime_servers = 127.0.0.1\n" + m_chat); }
    static int logins() { return TestSupport::ChatLogins(TestSupport::TerminalChatServerLog(), JID); }
    void writeUserConfig(const std::string& entries)
    {
        TestSupport::WriteFile(m_app.file("user.xml"),
                               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><UserConfig>\n" + entries +
                                   "</UserConfig>\n");
    }
    pid_t start(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{m_program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const TestSupport::StartedCommand started = TestSupport::StartCommand(argv);
        if (started.output >= 0)
            close(started.output);
        return started.pid;
    }
    static Outcome wait(pid_t pid)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFSIGNALED(status)};
    }
    Outcome run(const std::vector<std::string>& arguments) { return wait(start(arguments)); }
    std::string boxes() { return exists(m_app.file("boxes")) ? TestSupport::ReadFile(m_app.file("boxes")) : ""; }
    bool noLockFiles()
    {
        return !exists(m_runtime.file("Drovane.lock")) && !exists(m_runtime.file("Drovane_Log.lock"));
    }

    TestSupport::TempDir m_app;
    TestSupport::TempDir m_runtime;
    TestSupport::TempDir m_config;
    std::string m_program;
    std::string m_chat;  // the chat lines of "drovane.cf"
};

TEST_F(DrovaneEntryTest, AConfigurationItCannotUseEndsWithABox)
{
    struct Row
    {
        const char* name;
        const char* config;  // null: no file
    } const rows[] = {
        {"missing", nullptr},
        {"unparsable", "stock_servers = 127.0.0.1\n'include \"nowhere.cf\"\ndomains = a.example\n"},
        {"without domains", "stock_servers = 127.0.0.1\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(m_app.file("drovane.cf"));
        std::filesystem::remove(m_app.file("boxes"));
        if (row.config != nullptr)
            writeConfig(row.config);
        const Outcome result = run({"-a"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(boxes(), "读取配置文件出错！\t读取配置文件出错！\n");
        EXPECT_FALSE(exists(m_app.file("DV_log")));
        EXPECT_TRUE(noLockFiles());
    }
}

TEST_F(DrovaneEntryTest, ATradingLibraryItCannotLoadEndsWithABox)
{
    struct Row
    {
        const char* name;
        const char* library;  // null: no file
    } const rows[] = {
        {"missing", nullptr},
        {"failing its initialisation", DV_SEALKIT_STUB_FAIL_INIT},
        {"without a function", DV_SEALKIT_STUB_MISSING},
    };
    writeChatConfig();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(m_app.file("libsealkit.so"));
        std::filesystem::remove(m_app.file("boxes"));
        if (row.library != nullptr)
            std::filesystem::copy_file(row.library, m_app.file("libsealkit.so"));
        const Outcome result = run({"-a"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(boxes(), "初始化失败！\t程序化交易接口初始化失败！\n");
        EXPECT_TRUE(noLockFiles());
    }
}

TEST_F(DrovaneEntryTest, ASecondInstanceSaysSoAndLeavesTheFirstAlone)
{
    writeChatConfig();
    ProcessLock first("Drovane");
    ASSERT_TRUE(first.TryLock());
    const Outcome result = run({"-a"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(boxes(), "运行中\tDrovane已经在运行中！\n");
    EXPECT_TRUE(first.IsHeld());
    EXPECT_TRUE(exists(first.Path()));
}

// Every file under the folder but the box log, with its bytes.
std::map<std::string, std::string> folderFiles(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = std::filesystem::relative(entry.path(), folder).string();
        if (entry.is_regular_file() && name != "boxes")
            files[name] = TestSupport::ReadFile(entry.path().string());
    }
    return files;
}

// The folder claimed by a running terminal (here: this process), the user's
// "Drovane" lock free as under another runtime folder: a start says which
// process runs there and ends, before it logs in, rotates or writes a file.
TEST_F(DrovaneEntryTest, AClaimedFolderIsLeftAloneWhateverTheRuntimeFolder)
{
    writeChatConfig();
    writeUserConfig("<User>tester</User><Password>test-pw</Password><LocalHost>1</LocalHost>\n");
    for (const char* folder : {"DV_log", "DV_log.1", "messager", "messager/cfg"})
        std::filesystem::create_directories(m_app.file(folder));
    TestSupport::WriteFile(m_app.file("DV_log/info.log"), "the running terminal's\n");
    TestSupport::WriteFile(m_app.file("DV_log.1/info.log"), "the run before\n");
    TestSupport::WriteFile(m_app.file("messager/cfg/accounts.xml"), "<accounts/>\n");
    ProcessLock claim("Drovane", m_app.path());
    ASSERT_TRUE(claim.TryLock());
    EXPECT_EQ(claim.Path(), m_app.file("Drovane.lock"));
    EXPECT_EQ(TestSupport::ReadFile(claim.Path()), std::to_string(getpid()) + "\n");
    const auto before = folderFiles(m_app.path());
    const int loggedIn = logins();

    const Outcome result = run({"-a"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(boxes(), "运行中\t此文件夹的Drovane已经在运行中（进程 " + std::to_string(getpid()) + "）！\n" +
                           std::filesystem::canonical(m_app.path()).string() + "\n");
    EXPECT_EQ(logins(), loggedIn);
    EXPECT_TRUE(folderFiles(m_app.path()) == before);
    EXPECT_TRUE(noLockFiles());
    EXPECT_TRUE(claim.IsHeld());
    claim.Release();
    EXPECT_FALSE(exists(m_app.file("Drovane.lock")));
}

// "-a" logs in with the stored account, then starts.
TEST_F(DrovaneEntryTest, TheQuoteServerDownIsANetworkError)
{
    writeChatConfig();
    writeUserConfig("<User>tester</User><Password>test-pw</Password><LocalHost>1</LocalHost>\n");
    const int before = logins();
    const Outcome result = run({"-a"});
    EXPECT_EQ(logins(), before + 1) << "the start-up went on without a chat login";
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.bySignal);
    EXPECT_EQ(boxes(), "出错\t网络连接出错！\n");
    EXPECT_TRUE(noLockFiles());
    for (const char* file : {"detail.log", "info.log", "warnning.log", "error.log"})
        EXPECT_TRUE(exists(m_app.file(std::string("DV_log/") + file))) << file;
    EXPECT_NE(TestSupport::ReadFile(m_app.file("DV_log/info.log")).find("Connection error!"), std::string::npos);
}

// A damaged user.xml, the terminal stopped: it starts (its dialog says what
// was lost), says so in DV_log, keeps the file beside, and leaves it and
// every other file of its folder as they were.
TEST_F(DrovaneEntryTest, ADamagedUserFileIsKeptToldAndNotWrittenOver)
{
    writeChatConfig();
    for (const TestSupport::Damage& damage : TestSupport::DAMAGES) {
        SCOPED_TRACE(damage.name);
        std::filesystem::remove_all(m_app.file("user.xml"));
        std::filesystem::remove_all(m_app.file("DV_log"));
        for (const auto& copy : TestSupport::KeptCopies(m_app.file("user.xml")))
            std::filesystem::remove(copy.first);
        writeUserConfig("<User>tester</User><KLUDate_Stock>20240105</KLUDate_Stock><LocalHost>1</LocalHost>\n");
        TestSupport::ApplyDamage(m_app.file("user.xml"), damage.kind);
        // The chat client keeps its window's place at every end.
        const TestSupport::DamagedFolder witness(m_app.path(), m_app.file("user.xml"), damage.kind,
                                                 {"messager/cfg/config.xml"});

        const pid_t pid = start({});
        const std::string errors = m_app.file("DV_log/error.log");
        EXPECT_TRUE(TestSupport::PollUntil(
            [&] { return exists(errors) && TestSupport::ReadFile(errors).find("Could not read the user settings") !=
                                               std::string::npos; },
            WAIT_MS));
        kill(pid, SIGTERM);
        const Outcome result = wait(pid);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(boxes(), "");
        std::filesystem::remove_all(m_app.file("DV_log"));
        EXPECT_TRUE(witness.Kept());
    }
}

// Without exactly "-a" the dialog waits; SIGTERM cancels it: no box, exit 0.
TEST_F(DrovaneEntryTest, OnlyALoneDashAConnectsBySelf)
{
    writeChatConfig();
    writeUserConfig("<LocalHost>1</LocalHost>\n");
    const std::vector<std::vector<std::string>> commandLines = {{}, {"-a", "-a"}, {"-b"}};
    for (const auto& arguments : commandLines) {
        SCOPED_TRACE(arguments.size());
        std::filesystem::remove(m_app.file("boxes"));
        const pid_t pid = start(arguments);
        ASSERT_TRUE(TestSupport::PollUntil([&] { return exists(m_runtime.file("Drovane_Log.lock")); }, WAIT_MS));
        kill(pid, SIGTERM);
        const Outcome result = wait(pid);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_FALSE(result.bySignal);
        EXPECT_EQ(boxes(), "");
        EXPECT_TRUE(noLockFiles());
    }
}

// The chat client alone (stored account, logged in once) releases
// "Drovane", so a full terminal can start; it keeps the log folder
// ("Drovane_Log"). SIGTERM logs it out and ends it.
TEST_F(DrovaneEntryTest, TheChatClientAloneLetsAFullTerminalStart)
{
    writeChatConfig();
    writeUserConfig("<User>tester</User><Password>test-pw</Password><KavoOnly>1</KavoOnly>\n");
    const int before = logins();
    const pid_t pid = start({"-a"});
    // It takes "Drovane" first, "Drovane_Log" later, and lets go of the first.
    ASSERT_TRUE(TestSupport::PollUntil([&] { return exists(m_runtime.file("Drovane_Log.lock")); }, WAIT_MS));
    ProcessLock second("Drovane");
    ASSERT_TRUE(TestSupport::PollUntil([&] { return second.TryLock(); }, WAIT_MS));
    ProcessLock log("Drovane_Log");
    EXPECT_FALSE(log.TryLock());
    // The chat client alone stopped listening: its socket is gone.
    const std::string socket = m_runtime.file(std::string("drovane_") + getpwuid(geteuid())->pw_name);
    EXPECT_FALSE(exists(socket));
    second.Release();
    ASSERT_TRUE(TestSupport::PollUntil([&] { return logins() == before + 1; }, WAIT_MS))
        << TestSupport::ReadFile(TestSupport::TerminalChatServerLog());

    // A full terminal beside it (the chat client read its settings at its
    // start) listens, reachable by its user only.
    writeUserConfig("");
    const pid_t full = start({});
    ASSERT_TRUE(TestSupport::PollUntil([&] { return exists(socket); }, WAIT_MS));
    struct stat info {};
    ASSERT_EQ(stat(socket.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u);
    EXPECT_EQ(info.st_uid, geteuid());
    // It answers once its event loop runs, so its SIGTERM handler is in place.
    EXPECT_EQ(ask(socket, "verandomessage://getwinid").rfind("verandomessage://winid/", 0), 0u);
    kill(full, SIGTERM);
    EXPECT_EQ(wait(full).exitCode, 0);
    EXPECT_FALSE(exists(socket));

    kill(pid, SIGTERM);
    const Outcome result = wait(pid);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(boxes(), "");
    EXPECT_TRUE(noLockFiles());
    // Once, and left by a logout the server saw.
    EXPECT_EQ(logins(), before + 1);
    // The program may end before the server logged what it read.
    EXPECT_TRUE(TestSupport::PollUntil(
        [] { return TestSupport::ChatLastSessionWentUnavailable(TestSupport::TerminalChatServerLog(), JID); }, WAIT_MS));
}

} // namespace

} // namespace DrovaneEntry_test
