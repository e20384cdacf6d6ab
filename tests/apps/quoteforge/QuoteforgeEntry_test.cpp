// The simulator as a program in an application folder of its own, its boxes
// written to a file (DV_TEST_BOX_LOG): the configuration missing, a
// repository without a complete day, damaged files, a second instance, and
// a crash by SIGSEGV or SIGABRT.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DamagedFiles.h"
#include "StockDemoFolder.h"
#include "TestSupport.h"

namespace QuoteforgeEntry_test {

namespace {

constexpr int WAIT_MS = 60000;

bool exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Adds an option to the ThreadSanitizer options the programs started from
// here see, until it goes out of scope.
class ExtraSanitizerOption
{
public:
    explicit ExtraSanitizerOption(const std::string& option)
    {
        const char* options = std::getenv("TSAN_OPTIONS");
        m_had = options != nullptr;
        m_saved = m_had ? options : "";
        setenv("TSAN_OPTIONS", (m_saved.empty() ? option : m_saved + ":" + option).c_str(), 1);
    }
    ~ExtraSanitizerOption()
    {
        if (m_had)
            setenv("TSAN_OPTIONS", m_saved.c_str(), 1);
        else
            unsetenv("TSAN_OPTIONS");
    }
    ExtraSanitizerOption(const ExtraSanitizerOption&) = delete;
    ExtraSanitizerOption& operator=(const ExtraSanitizerOption&) = delete;

private:
    bool m_had = false;
    std::string m_saved;
};

struct Outcome
{
    int exitCode = -1;
    int signal = 0;
};

// One connect to 127.0.0.1:port.
bool acceptsNow(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    ::close(fd);
    return ok;
}

class QuoteforgeEntryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(StockDemo::WriteDemoFolder(std::wstring(m_app.path().begin(), m_app.path().end()), error))
            << error;
        m_program = m_app.file("Quoteforge");
        std::filesystem::copy_file(DV_QUOTEFORGE_PROGRAM, m_program);
        writeConfig();
        writeDates(StockDemo::TRADE_DATE, StockDemo::TRADE_DATE);
        ASSERT_EQ(chmod(m_runtime.path().c_str(), 0700), 0);
        m_port = TestSupport::FreeLoopbackPort();
        setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
        setenv("DV_TEST_BOX_LOG", m_app.file("boxes").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("LSAN_OPTIONS", "suppressions=" DV_QT_LSAN_SUPPRESSIONS, 1);
        setenv("DV_LOCAL_QUOTE_PORT", std::to_string(m_port).c_str(), 1);
    }
    void TearDown() override
    {
        // A failed assertion leaves its program running: it must not outlive
        // the test, or it keeps CTest's output open until the time limit.
        for (const auto& [pid, output] : m_outputs) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            if (output >= 0)
                close(output);
        }
        m_outputs.clear();
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("DV_TEST_BOX_LOG");
        unsetenv("DV_LOCAL_QUOTE_PORT");
    }

    void writeConfig() { TestSupport::WriteFile(m_app.file("drovane.cf"), "stock_servers = 127.0.0.1\ndomains = a.example\n"); }
    void writeDates(int k, int tsp)
    {
        TestSupport::WriteFile(m_app.file("user.xml"),
                               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><UserConfig>\n"
                               "<KLUDate_Stock>" + std::to_string(k) + "</KLUDate_Stock>\n<TSPLUDate_Stock>" +
                                   std::to_string(tsp) + "</TSPLUDate_Stock>\n<LocalHost>1</LocalHost>\n</UserConfig>\n");
    }
    pid_t start(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{m_program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const TestSupport::StartedCommand started = TestSupport::StartCommand(argv);
        // Kept open until the program ends: a write to a closed pipe would end it.
        m_outputs[started.pid] = started.output;
        return started.pid;
    }
    // The program's end within WAIT_MS; one that is still running then is a
    // failure that names it, and is killed.
    Outcome wait(pid_t pid)
    {
        int status = 0;
        const bool ended = TestSupport::PollUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, WAIT_MS);
        if (!ended) {
            ADD_FAILURE() << "Quoteforge (pid " << pid << ") still running " << WAIT_MS << " ms after it was started "
                          << "or signalled; its log ends:\n"
                          << log().substr(log().size() > 2000 ? log().size() - 2000 : 0);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        if (m_outputs.count(pid) && m_outputs[pid] >= 0)
            close(m_outputs[pid]);
        m_outputs.erase(pid);
        if (!ended)
            return Outcome{};
        return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
    }
    Outcome run(const std::vector<std::string>& arguments) { return wait(start(arguments)); }
    std::string boxes() const { return exists(m_app.file("boxes")) ? TestSupport::ReadFile(m_app.file("boxes")) : ""; }
    std::string log() const
    {
        const std::string path = m_app.file("Quoteforge_log/detail.log");
        return exists(path) ? TestSupport::ReadFile(path) : "";
    }
    bool windowShown() const { return log().find("Main window shown") != std::string::npos; }
    // Started with its server at 10:00 and answering, or a test failure.
    pid_t startServing()
    {
        const pid_t pid = start({"--serve", "10:00"});
        EXPECT_TRUE(TestSupport::WaitForPort(m_port, WAIT_MS));
        return pid;
    }

    TestSupport::TempDir m_app;
    TestSupport::TempDir m_runtime;
    std::string m_program;
    int m_port = 0;
    std::map<pid_t, int> m_outputs;
};

TEST_F(QuoteforgeEntryTest, RefusesWithoutConfigurationOrACompleteDay)
{
    std::filesystem::remove(m_app.file("drovane.cf"));
    Outcome result = run({});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(boxes(), "Read config file failed!\tRead config file failed!\n");
    EXPECT_FALSE(exists(m_app.file("Quoteforge_log")));

    writeConfig();
    const int dates[][2] = {{StockDemo::TRADE_DATE, 20240306}, {0, 0}, {StockDemo::TRADE_DATE, 0}};
    for (const auto& pair : dates) {
        SCOPED_TRACE(std::to_string(pair[0]) + " " + std::to_string(pair[1]));
        std::filesystem::remove(m_app.file("boxes"));
        writeDates(pair[0], pair[1]);
        result = run({});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(boxes(), "failed\tInitialize failed, please get all K, tsp data through Drovane.exe first!\n");
        EXPECT_FALSE(windowShown());
    }
}

TEST_F(QuoteforgeEntryTest, DamagedFilesEndInTheBoxOrAreServedNeverInACrash)
{
    struct Damage
    {
        const char* name;
        std::string file;
        std::function<void(const std::string&)> apply;
    };
    const auto cut = [](std::size_t keep) {
        return [keep](const std::string& path) { std::filesystem::resize_file(path, keep); };
    };
    const Damage damages[] = {
        {"a day file cut inside a record", "/vipdoc/sz/lday/sz000001.day", cut(32 * 5 + 13)},
        {"a time-share line cut short", "/vipdoc/sz/tday/sz000001.tsp",
         [](const std::string& path) {
             std::string text = TestSupport::ReadFile(path);
             TestSupport::WriteFile(path, text.substr(0, text.find('\n', 200) + 4));
         }},
        {"a code list whose count is wrong", "/vipdoc/data/SZ.cl",
         [](const std::string& path) {
             std::string text = TestSupport::ReadFile(path);
             const std::size_t second = text.find('\n') + 1;
             TestSupport::WriteFile(path, text.substr(0, second) + "99" + text.substr(text.find('\n', second)));
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::string error;
        ASSERT_TRUE(StockDemo::WriteDemoFolder(std::wstring(m_app.path().begin(), m_app.path().end()), error));
        std::filesystem::remove(m_app.file("boxes"));
        damage.apply(m_app.path() + damage.file);
        const pid_t pid = start({"--serve", "10:00"});
        // Served (the port answers) or refused with the box.
        ASSERT_TRUE(TestSupport::PollUntil(
            [&] { return TestSupport::WaitForPort(m_port, 50) || !boxes().empty(); }, WAIT_MS));
        kill(pid, SIGTERM);
        const Outcome result = wait(pid);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, 0);
    }
}

// The user settings damaged with everything stopped: the file is kept
// beside, said once and left; the download it dated is the one the stored
// code lists carry, so the market is served. Lists of two dates tell no
// download: the box, as for missing dates.
TEST_F(QuoteforgeEntryTest, ADamagedUserFileIsKeptAndTheCodeListsDateServes)
{
    using Kind = TestSupport::DamageKind;
    struct Row
    {
        const char* name;
        Kind kind;
        bool listsOfTwoDates;
    } const rows[] = {
        {"random bytes", Kind::Random, false},
        {"cut in half", Kind::Half, false},
        {"a folder in its place", Kind::Folder, false},
        {"random bytes, the lists of two dates", Kind::Random, true},
    };
    const std::string path = m_app.file("user.xml");
    const std::string list = m_app.file("vipdoc/data/SZ.cl");
    const std::string goodList = TestSupport::ReadFile(list);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(path);
        std::filesystem::remove_all(m_app.file("Quoteforge_log"));
        std::filesystem::remove(m_app.file("boxes"));
        for (const auto& copy : TestSupport::KeptCopies(path))
            std::filesystem::remove(copy.first);
        writeDates(StockDemo::TRADE_DATE, StockDemo::TRADE_DATE);
        TestSupport::WriteFile(list, row.listsOfTwoDates ? "20240306" + goodList.substr(goodList.find('\n'))
                                                         : goodList);
        TestSupport::ApplyDamage(path, row.kind);
        const TestSupport::DamagedFolder witness(m_app.path(), path, row.kind);

        const pid_t pid = start({"--serve", "10:00"});
        if (row.listsOfTwoDates) {
            EXPECT_EQ(wait(pid).exitCode, 0);
            EXPECT_EQ(boxes(), "failed\tInitialize failed, please get all K, tsp data through Drovane.exe first!\n");
        } else {
            EXPECT_TRUE(TestSupport::WaitForPort(m_port, WAIT_MS)) << log();
            EXPECT_TRUE(TestSupport::PollUntil([&] { return windowShown(); }, WAIT_MS)) << log();
            kill(pid, SIGTERM);
            EXPECT_EQ(wait(pid).exitCode, 0);
            EXPECT_EQ(boxes(), "");
        }
        std::size_t said = 0;
        for (std::size_t at = log().find("Could not read the user settings"); at != std::string::npos;
             at = log().find("Could not read the user settings", at + 1))
            ++said;
        EXPECT_EQ(said, 1u) << log();
        std::filesystem::remove_all(m_app.file("Quoteforge_log"));
        std::filesystem::remove(m_app.file("boxes"));
        EXPECT_TRUE(witness.Kept());
    }
    TestSupport::WriteFile(list, goodList);
}

TEST_F(QuoteforgeEntryTest, ASecondInstanceSaysSoAndLeavesTheFirstServing)
{
    const pid_t first = startServing();
    ASSERT_TRUE(TestSupport::PollUntil([&] { return windowShown(); }, WAIT_MS));
    // Its stderr too, where a script that started it looks for why it never serves.
    const TestSupport::CommandResult second = TestSupport::RunCommand({"sh", "-c", "exec \"$0\" 2>&1", m_program});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(boxes(), "Running\tQuoteforge is already running!\n");
    EXPECT_NE(second.output.find("Quoteforge: Quoteforge is already running!\n"), std::string::npos) << second.output;
    // The first one's log folder kept its lines, and it still serves.
    EXPECT_TRUE(windowShown());
    EXPECT_TRUE(TestSupport::WaitForPort(m_port, 5000));
    kill(first, SIGTERM);
    EXPECT_EQ(wait(first).exitCode, 0);
    for (const auto& entry : std::filesystem::directory_iterator(m_runtime.path()))
        EXPECT_NE(entry.path().filename().string().rfind("Quoteforge", 0), 0u) << entry.path();
}

TEST_F(QuoteforgeEntryTest, TheBrokerRunsOnlyWithItsOptionOnALoopbackAddress)
{
    // A port that is free now; the broker takes it only when asked to.
    const int brokerPort = TestSupport::FreeLoopbackPort();
    const std::string address = "127.0.0.1:" + std::to_string(brokerPort);
    struct Row
    {
        const char* name;
        std::vector<std::string> arguments;
        bool accounts;
        bool brokerServes;
        const char* logLine;
    } rows[] = {
        {"without --broker nothing changes", {"--serve", "10:00"}, true, false, nullptr},
        {"with --broker beside the quotes", {"--serve", "10:00", "--broker", address}, true, true,
         "Broker listening on 127.0.0.1:"},
        {"no accounts file: the quotes still served", {"--serve", "10:00", "--broker", address}, false, false,
         "Broker not started"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(m_app.file("Quoteforge_log"));
        if (row.accounts)
            TestSupport::WriteFile(m_app.file("broker_accounts.txt"),
                                   "account 12345678 21218cca77804d2ba1922c33e0151105\nshareholder 2 A123456789\n");
        else
            std::filesystem::remove(m_app.file("broker_accounts.txt"));
        const pid_t pid = start(row.arguments);
        ASSERT_TRUE(TestSupport::WaitForPort(m_port, WAIT_MS)) << log();
        ASSERT_TRUE(TestSupport::PollUntil([&] { return windowShown(); }, WAIT_MS)) << log();
        // The broker listens before the window shows, so one look tells.
        EXPECT_EQ(acceptsNow(brokerPort), row.brokerServes) << log();
        if (row.logLine)
            EXPECT_NE(log().find(row.logLine), std::string::npos) << log();
        else
            EXPECT_EQ(log().find("Broker"), std::string::npos) << log();
        kill(pid, SIGTERM);
        EXPECT_EQ(wait(pid).exitCode, 0);
    }
    // Anything but a loopback address is refused before anything starts.
    for (const char* bad : {"10.0.0.1:8002", "127.0.0.1:0", "eight"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(run({"--broker", bad}).exitCode, 2);
    }
    EXPECT_EQ(run({"--broker"}).exitCode, 2);
}

TEST_F(QuoteforgeEntryTest, ACrashWritesTheReportShowsTheBoxAndEndsWithFive)
{
    // A crash ends the program with its threads unjoined on purpose; under
    // ThreadSanitizer that is no leak to report, and the report would take
    // the exit code.
    const ExtraSanitizerOption noLeakReport("report_thread_leaks=0");
    for (const int signal : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(signal);
        std::filesystem::remove(m_app.file("boxes"));
        std::filesystem::remove(m_app.file("crash.dmp"));
        // The last run's lines must not pass for this one's.
        std::filesystem::remove_all(m_app.file("Quoteforge_log"));
        const pid_t pid = start({});
        ASSERT_TRUE(TestSupport::PollUntil([&] { return windowShown(); }, WAIT_MS));
        kill(pid, signal);
        const Outcome result = wait(pid);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, 5);
        const std::string report = exists(m_app.file("crash.dmp")) ? TestSupport::ReadFile(m_app.file("crash.dmp")) : "";
        EXPECT_EQ(report.rfind("crash report\nsignal: " + std::to_string(signal), 0), 0u) << report;
        EXPECT_EQ(boxes(),
                  "Program error!\tProgram error, please report this situation to https://www.drovane.example/, thanks!\n");
    }
}

} // namespace

} // namespace QuoteforgeEntry_test
