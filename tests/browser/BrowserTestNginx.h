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
// (with the echo module), every file named *.gbk.html with the charset
// "gbk" in its Content-Type, and the files of www()/paced/ at 8 MB/s, so a
// large one arrives in chunks; and the network access manager's
//   /echo-language   the request's Accept-Language in brackets, as text
//   /upload          a POST's body (up to 4 MB), echoed back
//   /private/        Basic authentication, realm "<b>x</b>", users in file("htpasswd")
//   /cached/         the files of www()/cached/, fresh for an hour
// As the HTTP proxy of www.example.com.cn, a.example.com.cn and
// b.example2.com.cn (a server block each) it answers /cookies/set, which sets
// that host's cookies, and /cookies/echo, titled "cookie=" and the request's
// Cookie header.
// GUI thread only.

#include <string>
#include <vector>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "ChatPeers.h"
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
        // The cookie jar's hosts, reached with nginx as the HTTP proxy:
        // /cookies/set sets the host's cookies, /cookies/echo is titled
        // "cookie=" and the Cookie header of its request.
        const auto cookieHost = [](const std::string& host, const std::vector<std::string>& cookies) {
            std::string server = "  server {\n    listen 127.0.0.1:@PORT@;\n    server_name " + host + ";\n"
                                 "    location = /cookies/set {";
            for (const std::string& cookie : cookies)
                server += " add_header Set-Cookie \"" + cookie + "\";";
            return server + " default_type text/html; return 200 \"<html><head><title>set</title></head></html>\"; }\n"
                            "    location = /cookies/echo { add_header Cache-Control no-store; default_type text/html;"
                            " return 200 \"<html><head><title>cookie=$http_cookie</title></head></html>\"; }\n  }\n";
        };
        options.servers += cookieHost("www.example.com.cn", {"dvhost=w; Path=/; Max-Age=86400",
                                                             "dvsite=s; Domain=example.com.cn; Path=/; Max-Age=86400",
                                                             "dvsession=1; Domain=.example.com.cn; Path=/",
                                                             "dvsuffix=x; Domain=com.cn; Path=/; Max-Age=86400"});
        options.servers += cookieHost("a.example.com.cn", {});
        options.servers += cookieHost("b.example2.com.cn", {"dvother=b; Path=/; Max-Age=86400",
                                                            "dvsuffix2=x; Domain=.com.cn; Path=/; Max-Age=86400"});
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

} // namespace BrowserTestSupport
