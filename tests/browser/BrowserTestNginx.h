#pragma once
// The one nginx of a browser test program, started on first use and stopped
// when the program ends; tests put their pages into its www() folder and
// address it as 127.0.0.1 (the tests' proxy lets nothing else through).
// It serves HTTPS too (httpsPort) with the test CA's certificate, which only
// a test's own SSL configuration trusts (TestNginxCaCertificate), and
//   /echo-sleep/<seconds>/<title>   a page titled <title>, after a sleep
//   /echo-agent                     the request's user agent, as plain text
//   /echo-body                      a suggestions reply of a POST: its body and
//                                   its Content-Type as the two suggestions
//   /post/<file>                    the file www("post/<file>"), also for a POST
// (with the echo module), and every file named *.gbk.html with the charset
// "gbk" in its Content-Type. GUI thread only.

#include <string>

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

} // namespace BrowserTestSupport
