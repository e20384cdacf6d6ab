#pragma once
// The one nginx of a browser test program, started on first use and stopped
// when the program ends; tests put their pages into its www() folder and
// address it as 127.0.0.1 (the tests' proxy lets nothing else through).
// It serves HTTPS too (httpsPort) with the test CA's certificate, which only
// a test's own SSL configuration trusts (TestNginxCaCertificate), and
//   /echo-sleep/<seconds>/<title>   a page titled <title>, after a sleep
//   /echo-agent                     the request's user agent, as plain text
//   /post/<file>                    the file www("post/<file>"), also for a POST
//   /echo-body                      a suggestions reply of a POST: its body and
//                                   its Content-Type as the two suggestions
//   /search, /suggest               the files of those names, as a page and as
//                                   JSON, whatever the query
//   /lang                           the request's Accept-Language, as plain text
//   /privacy/set-cookie             a page that sets the cookie "dvprivacy=1"
//   /privacy/echo-cookie            a page titled "cookie=" and the request's
//                                   Cookie header
//   /named/<how>                    www("download/payload.bin") with the
//                                   Content-Disposition <how> (quoted, chinese,
//                                   sized, climbing: see below)
//   /download-loop                  a 302 to itself
//   /adblock-moved                  a 302 to /adblock/moved.txt
//   /adblock-to-ftp                 a 302 to an ftp address
// (with the echo module), every file named *.gbk.html with the charset
// "gbk" in its Content-Type, and the files of www()/paced/ at 8 MB/s, so a
// large one arrives in chunks; and the network access manager's
//   /echo-language   the request's Accept-Language in brackets, as text
//   /upload          a POST's body (up to 4 MB), echoed back
//   /private/        Basic authentication, realm "<b>x</b>", users in file("htpasswd")
//   /cached/         the files of www()/cached/, fresh for an hour
// GUI thread only.

#include <string>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QUrl>

#include "BrowserApplication.h"
#include "ChatPeers.h"
#include "NetworkAccessManager.h"
#include "NginxServer.h"

namespace BrowserTestSupport {

inline TestSupport::Nginx& TestNginx()
{
    static TestSupport::Nginx nginx([] {
        const TestSupport::ChatPeers& peers = TestSupport::ChatPeers::Shared();
        TestSupport::Nginx::Options options;
        options.certificate = peers.pki("server.crt");
        options.key = peers.pki("server.key");
        if (!TestSupport::Nginx::echoModule().empty())
            options.locations =
                "    location ~ ^/echo-sleep/([0-9.]+)/(.*)$ { default_type text/html; charset utf-8; echo_sleep $1;"
                " echo \"<html><head><title>$2</title></head><body>$2</body></html>\"; }\n"
                "    location = /echo-agent { default_type text/plain; echo $http_user_agent; }\n"
                "    location = /echo-body { default_type application/json; echo_read_request_body;"
                " echo \"[\\\"body\\\",[\\\"$request_body\\\",\\\"$content_type\\\"]]\"; }\n";
        options.locations += "    location ~ \\.gbk\\.html$ { charset gbk; }\n";
        // Static files refuse a POST (405); this answers it with the file.
        options.locations += "    location /post/ { error_page 405 =200 $uri; }\n";
        options.locations += "    location /paced/ { limit_rate 8m; }\n";
        // A search engine's result page and suggestions, whatever the query.
        options.locations += "    location = /search { default_type text/html; charset utf-8; }\n";
        options.locations += "    location = /suggest { default_type application/json; }\n";
        options.locations += "    location = /lang { default_type text/plain; return 200 $http_accept_language; }\n";
        // Clear Private Data: a page that sets a cookie, and one titled with
        // the cookies its request carried.
        options.locations += "    location = /privacy/set-cookie { add_header Set-Cookie \"dvprivacy=1; Path=/\";"
                             " default_type text/html; return 200 \"<html><head><title>set</title></head></html>\"; }\n";
        options.locations += "    location = /privacy/echo-cookie { default_type text/html; return 200"
                             " \"<html><head><title>cookie=$http_cookie</title></head></html>\"; }\n";
        // The network access manager's: the Accept-Language a request
        // carried (in brackets, so none shows as "[]"), a large POST's body
        // echoed back, a realm with markup behind Basic authentication (the
        // user file, written by its test, beside nginx.conf) and files a
        // cache may keep for an hour.
        if (!TestSupport::Nginx::echoModule().empty())
            options.locations +=
                "    location = /echo-language { default_type text/plain; echo \"[$http_accept_language]\"; }\n"
                "    location = /upload { client_max_body_size 4m; client_body_buffer_size 4m;"
                " default_type text/plain; echo_read_request_body; echo -n $request_body; }\n";
        options.locations += "    location /private/ { auth_basic \"<b>x</b>\"; auth_basic_user_file htpasswd; }\n";
        options.locations += "    location /cached/ { expires 1h; }\n";
        // Downloads: www("download/payload.bin") under server-given names,
        // and a redirect that never ends.
        const auto named = [](const std::string& path, const std::string& disposition) {
            std::string quoted;
            for (const char c : disposition)
                quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
            return "    location = /named/" + path + " { default_type application/octet-stream; add_header "
                   "Content-Disposition \"" + quoted + "\"; try_files /download/payload.bin =404; }\n";
        };
        options.locations += named("quoted", "attachment; filename=\"report.pdf\"");
        options.locations += named("chinese", "attachment; filename*=UTF-8''%E8%A1%8C%E6%83%85.zip");
        options.locations += named("sized", "attachment; filename=\"a.pdf\"; size=1");
        options.locations += named("climbing", "attachment; filename=\"../x.exe\"");
        options.locations += "    location = /download-loop { return 302 /download-loop; }\n";
        // Ad-block lists: the files of www()/adblock/, one behind a redirect,
        // and a redirect to a scheme a list is never fetched from.
        options.locations += "    location = /adblock-moved { return 302 /adblock/moved.txt; }\n";
        options.locations += "    location = /adblock-to-ftp { return 302 ftp://127.0.0.1/list.txt; }\n";
        return options;
    }());
    return nginx;
}

// The test CA's certificate file (PEM).
inline std::string TestNginxCaCertificate()
{
    return TestSupport::ChatPeers::Shared().pki("ca.crt");
}

// http://127.0.0.1:<port>/<path> of that nginx.
inline std::string TestNginxAddress(const std::string& path)
{
    return "http://127.0.0.1:" + std::to_string(TestNginx().port) + "/" + path;
}

// How many lines of the access log name the request "GET /<path> ", once a
// request sent after them through the manager is in the log too; -1 when
// that one does not come.
inline int TestNginxRequestsOf(QNetworkAccessManager& manager, const std::string& path)
{
    static int sentinels = 0;
    const std::string sentinel = "sentinel-" + std::to_string(++sentinels);
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(QString::fromStdString(TestNginxAddress(sentinel)))));
    const int found = TestNginx().waitForAccessLine(
        "GET /" + sentinel + " ", 5000, 0, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
    delete reply;
    if (found < 0)
        return -1;
    int count = 0;
    for (const std::string& line : TestNginx().accessLines())
        count += line.find("\"GET /" + path + " ") != std::string::npos ? 1 : 0;
    return count;
}

// nginx as the shared manager's HTTP proxy for the life of the object, set
// as a user would (the "proxy" group: type 1, 127.0.0.1, nginx's port, then
// NetworkAccessManager::loadSettings), so requests for test hosts
// (example.com, sub.example.com, ...) reach its default server, which
// answers absolute addresses itself: no name is looked up and nothing
// leaves 127.0.0.1. Requests for 127.0.0.1 go through it too (their access
// lines hold the whole address). The group goes afterwards and the manager
// reads its settings again.
struct NginxAsProxy
{
    NginxAsProxy()
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("proxy"));
        settings.setValue(QStringLiteral("enabled"), true);
        settings.setValue(QStringLiteral("type"), 1);
        settings.setValue(QStringLiteral("hostName"), QStringLiteral("127.0.0.1"));
        settings.setValue(QStringLiteral("port"), TestNginx().port);
        settings.endGroup();
        BrowserApplication::sharedNetworkAccessManager()->loadSettings();
    }
    ~NginxAsProxy()
    {
        QSettings().remove(QStringLiteral("proxy"));
        BrowserApplication::sharedNetworkAccessManager()->loadSettings();
    }
    NginxAsProxy(const NginxAsProxy&) = delete;
    NginxAsProxy& operator=(const NginxAsProxy&) = delete;
};

} // namespace BrowserTestSupport
