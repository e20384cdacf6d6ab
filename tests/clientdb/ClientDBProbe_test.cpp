// cdb-probe's reply reading against formservice-fixture sending its replies in
// ways the relay never does (in pieces, merged): the dumped sheet is still
// byte for byte the fixture's file. The round trip with the relay itself and
// its sheet hosts is tests/apps/dvrelay/DVRelayHosts_test.cpp.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CodePage.h"
#include "FormServiceFixture.h"
#include "TestSupport.h"

namespace ClientDBProbe_test {

namespace {

using TestSupport::FormServiceFixture;

// The fixture program, stopped at the end.
class FixtureProgram
{
public:
    // Blocks until the program has printed its first line, since that line names the port it
    // really got. Port() stays 0 when the program did not start, ended early or printed something
    // else, so a caller checks it before use.
    explicit FixtureProgram(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), DV_FIXTURE_PROGRAM);
        m_started = TestSupport::StartCommand(arguments);
        std::string line;
        char c = 0;
        // One byte per read, so nothing after the newline is taken from the pipe. End of file or
        // an error also ends the loop, leaving whatever part of the line had arrived.
        while (m_started.pid > 0 && ::read(m_started.output, &c, 1) == 1 && c != '\n')
            line.push_back(c);
        // The prefix is 13 characters long, so "listening on 4711" leaves "4711" and m_port
        // becomes 4711.
        if (line.rfind("listening on ", 0) == 0)
            m_port = std::stoi(line.substr(13));
    }
    ~FixtureProgram()
    {
        // kill() with pid 0 would signal the test's own process group, and with -1 every process
        // it may signal, so a failed start must stop here.
        if (m_started.pid <= 0)
            return;
        ::kill(m_started.pid, SIGTERM);
        ::close(m_started.output);
        // The wait comes after the signal, or it would block on a program still serving; it also
        // reaps the child, which would otherwise stay a zombie.
        int status = 0;
        ::waitpid(m_started.pid, &status, 0);
    }
    int Port() const { return m_port; }

private:
    TestSupport::StartedCommand m_started;
    int m_port = 0;
};

TEST(ClientDBProbe, DumpsAreTheFixtureFiles)
{
    TestSupport::TempDir dir;
    const std::string books = dir.file("books");
    const std::string book = books + "/行情表";
    std::filesystem::create_directories(book);
    std::filesystem::create_directories(books + "/空簿");
    TestSupport::WriteFile(book + "/小表.tsv", "代码\t名称\n600000\t浦发银行\n\t末行\n");
    FormServiceFixture::Cells big(10000, std::vector<std::wstring>(100));
    // A filled cell holds its own row and column, so a shifted or lost piece changes the dump.
    // Every 41st cell along a row is empty: row 0 has gaps at columns 0, 41 and 82, row 1 at 40
    // and 81.
    for (int r = 0; r < 10000; ++r)
        for (int c = 0; c < 100; ++c)
            big[r][c] = (r + c) % 41 == 0 ? L"" : L"值" + std::to_wstring(r) + L"," + std::to_wstring(c);
    TestSupport::WriteFile(book + "/大表.tsv", TestSupport::SheetTsv(big));

    struct Case
    {
        const char* name;
        std::vector<std::string> switches;
        std::vector<const char*> sheets;
    };
    const Case cases[] = {{"1-byte pieces", {"--pieces", "1", "--pieces-up-to", "70000"}, {"小表", "大表"}},
                          {"merged sends", {"--merge"}, {"大表"}},
                          {"split inside the header", {"--pieces", "9", "--pieces-up-to", "30"}, {"小表"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"--port", "0", "--books", books};
        arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
        // Declared inside the loop, so its destructor ends this service before the next case
        // starts one with other switches.
        FixtureProgram service(arguments);
        ASSERT_GT(service.Port(), 0);
        const std::string port = std::to_string(service.Port());
        for (const char* sheet : c.sheets) {
            const std::string dump = dir.file(std::string("dump-") + sheet);
            const TestSupport::CommandResult probe = TestSupport::RunCommand(
                {DV_PROBE_PROGRAM, "sheet", "127.0.0.1", "行情表", sheet, "--dump", dump, "--port", port});
            // The dump's name depends on the sheet, not the case: 大表 is dumped to the same path
            // twice. Without this stop, a failed second run could still compare equal through the
            // first run's file.
            ASSERT_EQ(probe.exitCode, 0) << probe.output;
            EXPECT_EQ(TestSupport::RunCommand({"cmp", dump, book + "/" + sheet + ".tsv"}).exitCode, 0);
        }
        const std::string tree = dir.file("tree");
        ASSERT_EQ(TestSupport::RunCommand({DV_PROBE_PROGRAM, "tree", "127.0.0.1", "--dump", tree, "--port", port})
                      .exitCode,
                  0);
        // One more tab per level. The workbook without sheets is listed too, and the order is that
        // of the names, not of creation: 小表 was written before 大表 and comes after it.
        EXPECT_EQ(TestSupport::ReadFile(tree), "IP: 127.0.0.1\n\t空簿\n\t行情表\n\t\t大表\n\t\t小表\n");
    }

    // A closed port fails with exit code 1 (an unknown sheet: DVRelayHosts_test).
    EXPECT_EQ(TestSupport::RunCommand({DV_PROBE_PROGRAM, "tree", "127.0.0.1", "--dump", dir.file("none"), "--port",
                                       std::to_string(TestSupport::FreeLoopbackPort())})
                  .exitCode,
              1);
}

} // namespace

} // namespace ClientDBProbe_test
