#include "HttpDownloader.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "ELException.h"
#include "LogCapture.h"
#include "SocketClient.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

std::wstring W(const std::string& s) { return CodePage::UTF8ToWide(s); }

std::string sha256(const std::string& path)
{
    const auto r = TestSupport::RunCommand({"sha256sum", path});
    return r.output.substr(0, 64);
}

// A real nginx on a free loopback port, from a generated configuration in a
// temporary prefix, as this test's own child.
class Nginx
{
public:
    Nginx() : port(TestSupport::FreeLoopbackPort())
    {
        const std::string p = m_dir.path();
        fs::create_directories(p + "/www");
        fs::create_directories(p + "/tmp");
        WriteFile(p + "/nginx.conf",
                  "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + p + "/nginx.pid;\n"
                  "error_log " + p + "/error.log;\nevents { worker_connections 64; }\n"
                  "http {\n  access_log off;\n  client_body_temp_path " + p + "/tmp;\n"
                  "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    root " + p + "/www;\n  }\n}\n");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execlp("nginx", "nginx", "-p", p.c_str(), "-c", (p + "/nginx.conf").c_str(), "-e",
                     (p + "/error.log").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ready = TestSupport::WaitForPort(port, 5000);
    }
    ~Nginx()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    std::string www(const std::string& name) const { return m_dir.path() + "/www/" + name; }
    std::string file(const std::string& name) const { return m_dir.file(name); }

    const int port;
    bool ready = false;

private:
    TestSupport::TempDir m_dir;
    pid_t m_pid = -1;
};

std::string pattern(std::size_t size)
{
    std::string s(size, '\0');
    uint32_t x = 2463534242u;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

TEST(HttpDownloader, BodiesFromARealServerArriveByteForByte)
{
    Nginx nginx;
    ASSERT_TRUE(nginx.ready) << ReadFile(nginx.file("error.log"));
    const struct {
        const char* name;
        std::size_t size;
    } files[] = {{"empty.bin", 0}, {"one.bin", 1024}, {"ten.bin", 10u << 20}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        WriteFile(nginx.www(f.name), pattern(f.size));
        const std::string target = nginx.file(std::string("got-") + f.name);
        WriteFile(target, "previous copy");
        HttpDownloader downloader("127.0.0.1", std::string("/") + f.name);
        downloader.TEST_SetPort(static_cast<unsigned>(nginx.port));
        ASSERT_TRUE(downloader.DownloadToFile(W(target)));
        EXPECT_EQ(fs::file_size(target), f.size);
        EXPECT_EQ(sha256(target), sha256(nginx.www(f.name)));
        EXPECT_FALSE(fs::exists(target + ".download"));
    }

    // Into memory: each download appends to the body kept so far.
    HttpDownloader memory("127.0.0.1", "/one.bin");
    memory.TEST_SetPort(static_cast<unsigned>(nginx.port));
    std::string body;
    ASSERT_TRUE(memory.DownloadToString(body));
    ASSERT_TRUE(memory.DownloadToString(body));
    EXPECT_EQ(body, pattern(1024) + pattern(1024));

    // On its own thread, reporting through Finished.
    HttpDownloader threaded("127.0.0.1", "/ten.bin");
    threaded.TEST_SetPort(static_cast<unsigned>(nginx.port));
    std::atomic<int> finished{0};
    std::atomic<bool> outcome{false};
    threaded.ConnectFinished([&](bool ok) {
        outcome = ok;
        ++finished;
    });
    ASSERT_TRUE(threaded.StartDownloadToFile(W(nginx.file("threaded.bin"))));
    threaded.Join();
    EXPECT_EQ(finished.load(), 1);
    EXPECT_TRUE(outcome.load());
    EXPECT_TRUE(threaded.Succeeded());
    EXPECT_EQ(sha256(nginx.file("threaded.bin")), sha256(nginx.www("ten.bin")));
}

// Our own listener answering every request with one canned reply.
class CannedServer
{
public:
    explicit CannedServer(std::string reply) : port(TestSupport::FreeLoopbackPort()), m_reply(std::move(reply))
    {
        m_server.SetListenPort(port);
        m_server.ConnectReceived([this](const std::string&) {
            std::string request;
            char buffer[512];
            try {
                while (request.find("\r\n\r\n") == std::string::npos)
                    request.append(buffer, static_cast<std::size_t>(m_server.Receive(buffer, sizeof(buffer), false)));
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_lastRequest = request;
                }
                m_server.Send(m_reply.data(), static_cast<int>(m_reply.size()));
            } catch (ELException&) {
            }
        });
        m_server.Start();
        TestSupport::WaitForPort(port, 2000);
    }
    ~CannedServer() { m_server.Stop(); }

    std::string LastRequest()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastRequest;
    }

    const int port;

private:
    std::mutex m_mutex;
    std::string m_lastRequest;
    SocketClient m_server;
    std::string m_reply;
};

TEST(HttpDownloader, TheRequestIsTheFixedHttp10Get)
{
    CannedServer server("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
    HttpDownloader d("127.0.0.1", "/path/file.exe?x=1");
    d.TEST_SetPort(static_cast<unsigned>(server.port));
    std::string body;
    ASSERT_TRUE(d.DownloadToString(body));
    EXPECT_EQ(body, "ok");
    EXPECT_EQ(server.LastRequest(),
              "GET /path/file.exe?x=1 HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

TEST(HttpDownloader, BadRepliesFailCleanlyAndKeepTheOldFile)
{
    const std::string bigHeader = "HTTP/1.0 200 OK\r\nX-Filler: " + std::string(17 * 1024, 'a') + "\r\nContent-Length: 2\r\n\r\nok";
    const struct {
        const char* name;
        std::string reply;
        bool ok;
        std::string logged;
        std::string body;
    } cases[] = {
        {"no length", "HTTP/1.0 200 OK\r\nServer: canned\r\n\r\nbody", false, "Invalid header", ""},
        {"lower-case name", "HTTP/1.0 200 OK\r\ncontent-length: 4\r\n\r\nbody", false, "Invalid header", ""},
        {"no blank after colon", "HTTP/1.0 200 OK\r\nContent-Length:4\r\n\r\nbody", false, "Invalid header", ""},
        {"status 404", "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", false,
         "Response returned with status code 404", ""},
        {"length not a number", "HTTP/1.0 200 OK\r\nContent-Length: 4x\r\n\r\nbody", false, "Invalid header", ""},
        {"negative length", "HTTP/1.0 200 OK\r\nContent-Length: -4\r\n\r\nbody", false, "Invalid header", ""},
        {"header over 16 KiB", bigHeader, false, "Invalid header", ""},
        {"closed early", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort", false, "Connection error!", ""},
        // Not failures: a header over one receive block, and an empty body.
        {"header over 1 KiB", "HTTP/1.0 200 OK\r\nX-Filler: " + std::string(2000, 'b') + "\r\nContent-Length: 2\r\n\r\nok",
         true, "", "ok"},
        {"empty body", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", true, "", ""},
    };
    TestSupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CannedServer server(c.reply);
        const std::string target = dir.file("target.bin");
        WriteFile(target, "previous copy");
        TestSupport::LogCapture log;
        HttpDownloader d("127.0.0.1", "/file");
        d.TEST_SetPort(static_cast<unsigned>(server.port));
        EXPECT_EQ(d.DownloadToFile(W(target)), c.ok);
        if (c.ok) {
            EXPECT_EQ(ReadFile(target), c.body);
        } else {
            EXPECT_EQ(ReadFile(target), "previous copy");
            EXPECT_FALSE(log.Starting(c.logged).empty());
        }
        EXPECT_FALSE(fs::exists(target + ".download"));
    }
}

TEST(HttpDownloader, NothingToFetchIsFalseWithoutConnecting)
{
    TestSupport::LogCapture log;
    EXPECT_FALSE(HttpDownloader("", "/x").DownloadToFile(L"/tmp/x"));
    EXPECT_FALSE(HttpDownloader("127.0.0.1", "").DownloadToFile(L"/tmp/x"));
    EXPECT_FALSE(HttpDownloader("127.0.0.1", "/x").DownloadToFile(L""));
    EXPECT_TRUE(log.Lines().empty());
}

} // namespace
