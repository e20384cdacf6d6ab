// Two processes of the probe program on a real X server: the first listens
// on the user's socket, later starts hand over an address of nginx on
// loopback or an existing file and bring the running window to the front;
// a socket left by kill -9 is taken over; the socket is its user's only and
// a peer of another uid is refused with a line and opens nothing.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "NginxServer.h"
#include "TestSupport.h"
#include "XWindowClient.h"

namespace SingleInstance_test {

namespace {

constexpr int WAIT_MS = 30000;
// The page nginx serves, with a Chinese title.
const std::string PAGE_TITLE = "上证指数 行情";

// A started probe: its pid and the lines it printed so far.
class Probe
{
public:
    explicit Probe(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"env", "--chdir=" + workingFolder(), DV_PROBE_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const TestSupport::StartedCommand started = TestSupport::StartCommand(argv);
        pid = started.pid;
        m_output = started.output;
    }
    ~Probe()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (m_output >= 0)
            close(m_output);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    static std::string& workingFolder()
    {
        static std::string folder = "/";
        return folder;
    }

    // Reads what is there; true when a line starting with the prefix came.
    bool saw(const std::string& prefix, std::string* line = nullptr)
    {
        pump();
        for (const std::string& l : m_lines) {
            if (l.rfind(prefix, 0) == 0) {
                if (line != nullptr)
                    *line = l;
                return true;
            }
        }
        return false;
    }
    bool waitFor(const std::string& prefix, std::string* line = nullptr, int timeoutMs = WAIT_MS)
    {
        return TestSupport::PollUntil([&] { return saw(prefix, line); }, timeoutMs);
    }
    // The newest state line as its fields.
    std::map<std::string, std::string> state()
    {
        pump();
        std::map<std::string, std::string> fields;
        for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it) {
            if (it->rfind("state ", 0) != 0)
                continue;
            // "url=" and "title=" are the last fields; a title may hold blanks.
            std::string rest = it->substr(6);
            const std::size_t title = rest.find(" title=");
            fields["title"] = title == std::string::npos ? "" : rest.substr(title + 7);
            rest = rest.substr(0, title);
            std::istringstream words(rest);
            std::string word;
            while (words >> word) {
                const std::size_t eq = word.find('=');
                if (eq != std::string::npos)
                    fields[word.substr(0, eq)] = word.substr(eq + 1);
            }
            break;
        }
        return fields;
    }
    bool waitForState(const std::function<bool(std::map<std::string, std::string>&)>& match)
    {
        return TestSupport::PollUntil(
            [&] {
                auto fields = state();
                return !fields.empty() && match(fields);
            },
            WAIT_MS);
    }
    // Waits for the end: the exit code, -1 when killed or still running.
    int wait(int timeoutMs = WAIT_MS)
    {
        int status = 0;
        const bool ended = TestSupport::PollUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
        if (!ended)
            return -1;
        pid = -1;
        pump();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string all()
    {
        pump();
        std::string text;
        for (const std::string& l : m_lines)
            text += l + "\n";
        return text;
    }

    pid_t pid = -1;

private:
    void pump()
    {
        if (m_output < 0)
            return;
        pollfd p{m_output, POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            char buffer[4096];
            const ssize_t n = read(m_output, buffer, sizeof buffer);
            if (n <= 0) {
                close(m_output);
                m_output = -1;
                break;
            }
            m_partial.append(buffer, static_cast<std::size_t>(n));
        }
        std::size_t end;
        while ((end = m_partial.find('\n')) != std::string::npos) {
            m_lines.push_back(m_partial.substr(0, end));
            m_partial.erase(0, end + 1);
        }
    }

    int m_output = -1;
    std::string m_partial;
    std::vector<std::string> m_lines;
};

// "listening <path> window <id> decoy <id>"
struct Listening
{
    std::string path;
    XWindowClient::WindowId window = 0;
    XWindowClient::WindowId decoy = 0;
};

Listening parseListening(const std::string& line)
{
    Listening l;
    std::istringstream words(line);
    std::string word;
    words >> word >> l.path >> word >> l.window >> word >> l.decoy;
    return l;
}

class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_nginx.ready) << m_nginx.log();
        TestSupport::WriteFile(m_nginx.www("a.html"),
                               "<html><head><meta charset=\"utf-8\"><title>" + PAGE_TITLE +
                                   "</title></head><body><h1>" + PAGE_TITLE + "</h1></body></html>\n");
        ASSERT_EQ(chmod(m_runtime.path().c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const std::string folder = m_home.file(variable);
            std::filesystem::create_directories(folder);
            setenv(variable, folder.c_str(), 1);
        }
        ASSERT_TRUE(m_x.IsOpen());
    }
    void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_nginx.port) + "/a.html"; }
    std::string socketPath() const
    {
        return m_runtime.file(std::string("drovane_") + getpwuid(geteuid())->pw_name);
    }

    TestSupport::Nginx m_nginx;
    TestSupport::TempDir m_runtime;
    TestSupport::TempDir m_home;
    XWindowClient::Connection m_x;
};

long long msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST_F(SingleInstanceTest, LaterStartsHandOverAndBringTheWindowForward)
{
    Probe a({});
    std::string line;
    ASSERT_TRUE(a.waitFor("listening ", &line)) << a.all();
    const Listening listening = parseListening(line);
    EXPECT_EQ(listening.path, socketPath());
    ASSERT_NE(listening.window, 0u);
    ASSERT_TRUE(a.waitForState([](auto& s) { return s["tabs"] == "2"; })) << a.all();

    // The socket: its user's only.
    struct stat info {};
    ASSERT_EQ(stat(socketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << info.st_mode;
    EXPECT_EQ(info.st_uid, geteuid());

    // An address: handed over, B ends at once without listening; A opens it
    // in a new selected tab.
    {
        const auto start = std::chrono::steady_clock::now();
        Probe b({url()});
        EXPECT_EQ(b.wait(), 0) << b.all();
        const long long ms = msSince(start);
        std::string handedOver;
        EXPECT_TRUE(b.saw("handed-over ", &handedOver)) << b.all();
        const long long own = handedOver.empty() ? -1 : std::stoll(handedOver.substr(12));
        std::printf("hand-over of an address: %lld ms in the second process, %lld ms from its start to its end\n",
                    own, ms);
        // Its own part, from main to the hand-over, is the 1 s it may take;
        // loading the program is the machine's and only gets a deadline.
        EXPECT_LT(own, 1000) << b.all();
        EXPECT_LT(ms, 5000) << b.all();
        EXPECT_FALSE(b.saw("listening ")) << b.all();
    }
    ASSERT_TRUE(a.waitForState([&](auto& s) {
        return s["tabs"] == "3" && s["current"] == "2" && s["url"] == url() && s["loaded"] == "1";
    })) << a.all();
    EXPECT_EQ(a.state()["title"], PAGE_TITLE);

    // An existing file by its relative name, from a folder reached through a
    // link: its canonical path arrives.
    TestSupport::TempDir files;
    std::filesystem::create_directories(files.file("real"));
    TestSupport::WriteFile(files.file("real/page.html"),
                           "<html><head><meta charset=\"utf-8\"><title>本地页面</title></head><body>本地</body></html>\n");
    std::filesystem::create_directory_symlink(files.file("real"), files.file("linked"));
    Probe::workingFolder() = files.file("linked");
    {
        Probe b({"page.html"});
        EXPECT_EQ(b.wait(), 0) << b.all();
    }
    Probe::workingFolder() = "/";
    const std::string canonical = "file://" + std::filesystem::canonical(files.file("real/page.html")).string();
    ASSERT_TRUE(a.waitForState([&](auto& s) { return s["tabs"] == "4" && s["url"] == canonical; })) << a.all();

    // Without arguments: "getwinid"; A raises and activates its window,
    // which another window had covered and taken the focus from (every
    // hand-over above asked for it too).
    m_x.Raise(listening.decoy);
    ASSERT_TRUE(m_x.SendKey(listening.decoy, XK_Shift_L));
    ASSERT_TRUE(TestSupport::PollUntil([&] { return m_x.FocusedWindow() == listening.decoy; }, WAIT_MS));
    ASSERT_TRUE(a.waitForState([](auto& s) { return s["active"] == "0"; })) << a.all();
    EXPECT_TRUE(m_x.IsAbove(listening.decoy, listening.window));
    {
        const auto start = std::chrono::steady_clock::now();
        Probe b({});
        EXPECT_EQ(b.wait(), 0) << b.all();
        std::string handedOver;
        EXPECT_TRUE(b.saw("handed-over ", &handedOver)) << b.all();
        const long long own = handedOver.empty() ? -1 : std::stoll(handedOver.substr(12));
        std::printf("getwinid: %lld ms in the second process, %lld ms from its start to its end\n", own,
                    msSince(start));
        EXPECT_LT(own, 1000) << b.all();
    }
    EXPECT_TRUE(a.waitForState([](auto& s) { return s["active"] == "1"; })) << a.all();
    EXPECT_TRUE(TestSupport::PollUntil([&] { return m_x.FocusedWindow() == listening.window; }, WAIT_MS));
    EXPECT_TRUE(m_x.IsAbove(listening.window, listening.decoy));
    EXPECT_EQ(a.state()["tabs"], "4");

    // Another uid: the socket's mode keeps it out; one that may pass file
    // modes still meets the peer check, which refuses it with a line.
    const std::string send = "import socket,sys\n"
                             "s=socket.socket(socket.AF_UNIX)\n"
                             "try:\n"
                             "  s.connect(sys.argv[1])\n"
                             "except OSError as e:\n"
                             "  print('refused', e.errno); sys.exit(3)\n"
                             "print('connected')\n"
                             "try:\n"
                             "  s.sendall(sys.argv[2].encode()); s.recv(1)\n"
                             "except OSError as e:\n"
                             "  print('closed', e.errno)\n";
    const std::string other = "http://127.0.0.1:" + std::to_string(m_nginx.port) + "/other.html";
    const auto plain = TestSupport::RunCommand({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                                "/usr/bin/python3", "-c", send, socketPath(), other});
    EXPECT_EQ(plain.exitCode, 3) << plain.output;
    const auto privileged = TestSupport::RunCommand(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=+dac_override",
         "--ambient-caps=+dac_override", "/usr/bin/python3", "-c", send, socketPath(), other});
    EXPECT_EQ(privileged.exitCode, 0) << privileged.output;
    EXPECT_EQ(privileged.output.rfind("connected", 0), 0u) << privileged.output;
    EXPECT_TRUE(a.waitFor("qt: SingleApplication: refused a connection from uid 65534")) << a.all();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(a.state()["tabs"], "4") << a.all();

    // kill -9: the socket stays behind; the next first start listens again.
    kill(a.pid, SIGKILL);
    EXPECT_EQ(a.wait(), -1);
    EXPECT_TRUE(std::filesystem::exists(socketPath()));
    Probe again({});
    ASSERT_TRUE(again.waitFor("listening ")) << again.all();
    Probe b({});
    EXPECT_EQ(b.wait(), 0) << b.all();
    EXPECT_TRUE(b.saw("handed-over ")) << b.all();
}

// At its end the application object deletes the download list, its windows,
// the search engine manager (which writes its pending save: the six built-in
// engines), then the network, bookmarks, language and history services, in
// that order, and a save asked meanwhile writes nothing.
TEST_F(SingleInstanceTest, TheEndDeletesInOrderAndSavesNothing)
{
    setenv("DV_PROBE_QUIT_MS", "1500", 1);
    Probe a({});
    unsetenv("DV_PROBE_QUIT_MS");
    ASSERT_TRUE(a.waitFor("listening ")) << a.all();
    EXPECT_EQ(a.wait(), 0) << a.all();
    std::vector<std::string> order;
    std::istringstream lines(a.all());
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("destroyed ", 0) == 0 || line.rfind("session-written ", 0) == 0)
            order.push_back(line);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"destroyed downloads", "destroyed window", "session-written 0",
                                               "destroyed search-engines 6", "destroyed network", "destroyed bookmarks", "destroyed languages",
                                               "destroyed history"}))
        << a.all();
    EXPECT_FALSE(std::filesystem::exists(socketPath()));
}

// A terminal killed at a bad moment left a settings file with a damaged
// stored value, the settings' lock file empty and a history rewrite's
// temporary: the next start is as quick as ever (a stale lock held it 30 s),
// says what it mended, and keeps everything else of the files.
TEST_F(SingleInstanceTest, DamagedBrowserFilesDelayNoStartAndLoseNothingElse)
{
    const std::string config = m_home.file("XDG_CONFIG_HOME") + "/Drovane";
    const std::string data = m_home.file("XDG_DATA_HOME") + "/Drovane/drovane";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(data);
    // A string list of 2^31 - 1 items in a QVariant stream, as QSettings
    // writes one.
    TestSupport::WriteFile(config + "/drovane.conf",
                           "[General]\norganizationDomain=drovane.example\n\n[AdBlock]\nenabled=true\n"
                           "subscriptions=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n\n"
                           "[MainWindow]\nhome=http://127.0.0.1/kept.html\n");
    TestSupport::WriteFile(config + "/drovane.conf.lock", "");
    TestSupport::WriteFile(data + "/.history.tmpk1lled00", "half a history");
    setenv("DV_PROBE_QUIT_MS", "1500", 1);
    const auto started = std::chrono::steady_clock::now();
    Probe a({});
    unsetenv("DV_PROBE_QUIT_MS");
    // Well inside the 30 s a stale lock would hold the first settings read.
    ASSERT_TRUE(a.waitFor("listening ", nullptr, 20000)) << a.all();
    EXPECT_LT(msSince(started), 20000);
    EXPECT_EQ(a.wait(), 0) << a.all();
    for (const std::string& said :
         {"qt: Settings: removed the stale lock " + config + "/drovane.conf.lock",
          "qt: Settings: dropped the damaged value of [AdBlock] subscriptions in " + config + "/drovane.conf",
          "qt: History: removed 1 temporary file(s) a stopped save left beside " + data + "/history"})
        EXPECT_TRUE(a.saw(said)) << said << "\n" << a.all();
    const std::string kept = TestSupport::ReadFile(config + "/drovane.conf");
    EXPECT_NE(kept.find("organizationDomain=drovane.example"), std::string::npos) << kept;
    EXPECT_NE(kept.find("home=http://127.0.0.1/kept.html"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("@Variant(\\0\\0\\0\\v\\x7f"), std::string::npos) << kept;
    EXPECT_FALSE(std::filesystem::exists(data + "/.history.tmpk1lled00"));
}

} // namespace SingleInstance_test
