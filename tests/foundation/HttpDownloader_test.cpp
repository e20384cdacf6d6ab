#include "HttpDownloader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CannedServer.h"
#include "CodePage.h"
#include "ELException.h"
#include "LogCapture.h"
#include "NginxServer.h"
#include "SocketClient.h"
#include "TestSupport.h"

namespace HttpDownloader_test {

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

using TestSupport::Nginx;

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

// A self-signed certificate for localhost and 127.0.0.1, and its key, made
// with the openssl program; it is its own CA.
struct SelfSigned
{
    explicit SelfSigned(const TestSupport::TempDir& dir, const std::string& name)
        : certificate(dir.file(name + ".crt")), key(dir.file(name + ".key"))
    {
        made = TestSupport::RunCommand({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                        "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                                        "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                                        "-keyout", key, "-out", certificate})
                   .exitCode == 0;
    }
    std::string certificate;
    std::string key;
    bool made = false;
};

// The program's one nginx, started on first use: HTTPS with a self-signed
// certificate (and a second one it does not serve, for the refusals), a
// server of its own on extraPort, and a location of the echo module. Without
// the module only the test of that location fails, not every test here.
struct TestPeer
{
    TestSupport::TempDir pki;
    SelfSigned server{pki, "server"};
    SelfSigned stranger{pki, "stranger"};
    int extraPort = TestSupport::FreeLoopbackPort();
    Nginx nginx{options()};

private:
    Nginx::Options options() const
    {
        Nginx::Options o;
        o.certificate = server.certificate;
        o.key = server.key;
        if (!Nginx::echoModule().empty())
            o.locations = "location = /nap { echo_sleep 0.3; echo_exec /a.txt; }\n";
        o.servers = "server { listen 127.0.0.1:" + std::to_string(extraPort) +
                    "; location / { return 200 \"extra $uri\\n\"; } }\n";
        return o;
    }
};

const TestPeer& Peer()
{
    static const TestPeer peer;
    return peer;
}

TEST(HttpDownloader, BodiesFromARealServerArriveByteForByte)
{
    const Nginx& nginx = Peer().nginx;
    ASSERT_TRUE(nginx.ready) << nginx.log();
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

// The test nginx's extras that other tests build on: a location of the
// echo module given at construction (a sleep, then the file: the downloader
// takes only answers with a length), a server block of the test's own, and
// the access log, whose lines come in the order the answers were done and
// are found from a given line on.
TEST(HttpDownloader, TheTestNginxsEchoLocationsExtraServersAndAccessLogWork)
{
    ASSERT_FALSE(Nginx::echoModule().empty()) << "libnginx-mod-http-echo is not installed";
    const Nginx& nginx = Peer().nginx;
    const int extraPort = Peer().extraPort;
    ASSERT_TRUE(nginx.ready) << nginx.log();
    const std::size_t start = nginx.accessLines().size();
    WriteFile(nginx.www("a.txt"), "plain\n");
    const struct {
        int port;
        const char* path;
        const char* body;
        const char* line;
    } requests[] = {
        {nginx.port, "/a.txt", "plain\n", "200 \"GET /a.txt HTTP/1.0\" 6 "},
        {nginx.port, "/nap", "plain\n", "200 \"GET /nap HTTP/1.0\" 6 "},
        {extraPort, "/x", "extra /x\n", " 200 \"GET /x HTTP/1.0\" "},
        {nginx.port, "/missing", nullptr, "404 \"GET /missing HTTP/1.0\" "},
    };
    for (std::size_t i = 0; i < std::size(requests); ++i) {
        const auto& r = requests[i];
        SCOPED_TRACE(r.path);
        const std::size_t from = nginx.accessLines().size();
        HttpDownloader downloader("127.0.0.1", r.path);
        downloader.TEST_SetPort(static_cast<unsigned>(r.port));
        std::string body;
        EXPECT_EQ(downloader.DownloadToString(body), r.body != nullptr);
        if (r.body != nullptr) {
            EXPECT_EQ(body, r.body);
        }
        const int found = nginx.waitForAccessLine(r.line, 5000, from);
        EXPECT_EQ(found, static_cast<int>(start + i)) << nginx.log();
        if (found >= 0) {
            EXPECT_EQ(nginx.accessLines()[found].rfind(std::to_string(r.port) + " ", 0), 0u) << "its server's port first";
        }
        EXPECT_EQ(nginx.findAccessLine(r.line, from + 1), -1) << "logged twice";
    }
    EXPECT_EQ(nginx.accessLines().size(), start + std::size(requests));
}

using TestSupport::CannedServer;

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
        bool trace = false;  // the length's conversion error is logged with its trace first
    } cases[] = {
        {"no length", "HTTP/1.0 200 OK\r\nServer: canned\r\n\r\nbody", false, "Invalid header", ""},
        {"lower-case name", "HTTP/1.0 200 OK\r\ncontent-length: 4\r\n\r\nbody", false, "Invalid header", ""},
        {"no blank after colon", "HTTP/1.0 200 OK\r\nContent-Length:4\r\n\r\nbody", false, "Invalid header", ""},
        {"status 404", "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", false,
         "Response returned with status code 404", ""},
        {"length not a number", "HTTP/1.0 200 OK\r\nContent-Length: 4x\r\n\r\nbody", false, "Invalid header", "", true},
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

        // The trace of the conversion, as the exception prints it, at level 3.
        std::vector<std::string> trace;
        for (const auto& line : log.Lines())
            if (line.level == 3 && line.tag == "HttpDownloader" && !line.text.empty() &&
                line.text.rfind("Invalid header", 0) != 0)
                trace.push_back(line.text);
        if (c.trace) {
            EXPECT_EQ(trace, (std::vector<std::string>{"Exception trace: 1",
                                                       "\tCommonFunction().StrToINT(std::string strRe) \terror 1: "
                                                       "\tInput parameter is wrong"}));
        } else if (!c.ok && std::string(c.logged) == "Invalid header") {
            EXPECT_TRUE(trace.empty()) << trace.front();
        }
    }
}

// After the length, the rest of its line and every header line up to the
// blank line are logged at level 4; a plain length line ends it at once.
TEST(HttpDownloader, HeaderLinesFromTheLengthOnAreLoggedAtLevelFour)
{
    const struct {
        const char* name;
        std::string reply;
        std::vector<std::string> logged;
    } cases[] = {
        {"plain length line", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\nX-After: 1\r\n\r\nok", {}},
        {"text after the length", "HTTP/1.0 200 OK\r\nContent-Length: 2 bytes\r\nX-After: 1\r\nX-Last: 2\r\n\r\nok",
         {" bytes\r", "X-After: 1\r", "X-Last: 2\r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CannedServer server(c.reply);
        TestSupport::LogCapture log;
        HttpDownloader d("127.0.0.1", "/file");
        d.TEST_SetPort(static_cast<unsigned>(server.port));
        std::string body;
        ASSERT_TRUE(d.DownloadToString(body));
        EXPECT_EQ(body, "ok");
        std::vector<std::string> debug;
        for (const auto& line : log.Lines())
            if (line.level == 4 && line.tag == "HttpDownloader" && !line.text.empty())
                debug.push_back(line.text);
        EXPECT_EQ(debug, c.logged);
    }
}

const std::string STALLING_HEAD = "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n";
const std::string WHOLE_REPLY = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nwhole";

// Stop ends the transfer it meets with false, by closing its connection, not
// by waiting for the socket's time-out; the old file stays.
TEST(HttpDownloader, StopEndsARunningTransferWithFalse)
{
    CannedServer server(std::vector<CannedServer::Reply>{{STALLING_HEAD + pattern(3000), true}});
    TestSupport::TempDir dir;
    const std::string target = dir.file("target.bin");
    WriteFile(target, "previous copy");
    TestSupport::LogCapture log;
    HttpDownloader d("127.0.0.1", "/file");
    d.TEST_SetPort(static_cast<unsigned>(server.port));
    std::vector<bool> finished;
    d.ConnectFinished([&finished](bool ok) { finished.push_back(ok); });
    ASSERT_TRUE(d.StartDownloadToFile(W(target)));
    server.WaitUntilStalled(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // most often inside a receive by now
    d.Stop();

    EXPECT_EQ(finished, std::vector<bool>{false});
    EXPECT_FALSE(d.Succeeded());
    EXPECT_EQ(ReadFile(target), "previous copy");
    EXPECT_TRUE(log.Starting("Error when rec data, error code: " + std::to_string(ETIMEDOUT)).empty());
}

// A stop belongs to the transfer it ended: the next download on the same
// object, threaded or not, gets the whole body; a stop with nothing running
// harms nothing either.
TEST(HttpDownloader, AfterAStopTheNextDownloadGetsTheWholeBody)
{
    CannedServer server({{STALLING_HEAD + "part", true},
                         {WHOLE_REPLY, false},
                         {STALLING_HEAD + "part", true},
                         {WHOLE_REPLY, false}});
    TestSupport::TempDir dir;
    HttpDownloader d("127.0.0.1", "/file");
    d.TEST_SetPort(static_cast<unsigned>(server.port));

    // The threaded form, stopped, then a download into memory.
    ASSERT_TRUE(d.StartDownloadToFile(W(dir.file("stopped.bin"))));
    server.WaitUntilStalled(1);
    d.Stop();
    EXPECT_FALSE(d.Succeeded());
    std::string body = "caller's";
    ASSERT_TRUE(d.DownloadToString(body));
    EXPECT_EQ(body, "whole");

    // A synchronous download on another thread, stopped from this one, then
    // one into a file.
    std::string other = "left alone";
    auto stopped = std::async(std::launch::async, [&d, &other] { return d.DownloadToString(other); });
    server.WaitUntilStalled(2);
    d.Stop();
    EXPECT_FALSE(stopped.get());
    EXPECT_EQ(other, "left alone");
    ASSERT_TRUE(d.DownloadToFile(W(dir.file("after.bin"))));
    EXPECT_EQ(ReadFile(dir.file("after.bin")), "whole");

    // A stop while nothing runs.
    d.Stop();
    ASSERT_TRUE(d.DownloadToString(body));
    EXPECT_EQ(body, "wholewhole");
}

// A failed transfer leaves the caller's text exactly as it was, and its
// partial body joins no later result.
TEST(HttpDownloader, AFailedTransferLeavesTheCallersBufferAlone)
{
    CannedServer server({{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false},
                         {"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npartial", false},
                         {"HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", false},
                         {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false}});
    HttpDownloader d("127.0.0.1", "/file");
    d.TEST_SetPort(static_cast<unsigned>(server.port));
    std::string body = "caller's text";
    ASSERT_TRUE(d.DownloadToString(body));
    EXPECT_EQ(body, "ok");
    body = "caller's text";
    EXPECT_FALSE(d.DownloadToString(body));  // closed early
    EXPECT_EQ(body, "caller's text");
    EXPECT_FALSE(d.DownloadToString(body));  // status 404
    EXPECT_EQ(body, "caller's text");
    ASSERT_TRUE(d.DownloadToString(body));
    EXPECT_EQ(body, "okok");
}

TEST(HttpDownloader, NothingToFetchIsFalseWithoutConnecting)
{
    TestSupport::LogCapture log;
    EXPECT_FALSE(HttpDownloader("", "/x").DownloadToFile(L"/tmp/x"));
    EXPECT_FALSE(HttpDownloader("127.0.0.1", "").DownloadToFile(L"/tmp/x"));
    EXPECT_FALSE(HttpDownloader("127.0.0.1", "/x").DownloadToFile(L""));
    EXPECT_TRUE(log.Lines().empty());
}

// The HTTPS form: the body over TLS byte for byte when the server's
// certificate verifies for the host asked; no byte, and the old file kept,
// from a server that the CA file does not vouch for or that speaks no TLS.
TEST(HttpDownloaderHttps, OnlyAVerifiedServerGivesTheBody)
{
    const SelfSigned& server = Peer().server;
    const SelfSigned& stranger = Peer().stranger;
    ASSERT_TRUE(server.made && stranger.made);
    const Nginx& nginx = Peer().nginx;
    ASSERT_TRUE(nginx.ready) << nginx.log();
    WriteFile(nginx.www("ten.bin"), pattern(10u << 20));
    const struct Row
    {
        const char* name;
        std::string host;
        int port;
        std::string caFile;
        bool ok;
    } rows[] = {
        {"trusted, by address", "127.0.0.1", nginx.httpsPort, server.certificate, true},
        {"trusted, by name", "localhost", nginx.httpsPort, server.certificate, true},
        {"another CA", "localhost", nginx.httpsPort, stranger.certificate, false},
        {"the system store only", "localhost", nginx.httpsPort, "", false},
        {"a server without TLS", "localhost", nginx.port, server.certificate, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string target = nginx.file("got.bin");
        WriteFile(target, "previous copy");
        HttpDownloader downloader(row.host, "/ten.bin", HttpDownloader::Scheme::Https, static_cast<unsigned>(row.port));
        downloader.TEST_SetCaFile(row.caFile);
        TestSupport::LogCapture log;
        EXPECT_EQ(downloader.DownloadToFile(W(target)), row.ok);
        if (row.ok) {
            EXPECT_EQ(sha256(target), sha256(nginx.www("ten.bin")));
        } else {
            EXPECT_EQ(ReadFile(target), "previous copy");
            EXPECT_TRUE(log.Contains(3, "TLS with " + row.host + " failed"));
        }
    }
}

} // namespace

} // namespace HttpDownloader_test
