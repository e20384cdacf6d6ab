#pragma once
// A real nginx on a free loopback port, from a generated configuration in a
// temporary prefix, as the test's own child; it serves the files put in
// www(). Header-only, for the tests that need an HTTP peer. Given a
// certificate and its key, it serves the same folder over HTTPS as well, on
// httpsPort. Both servers also have:
//   /slow/<file>        the file of www(), at SLOW_BYTES_PER_SECOND
//   /same-host/<file>   302 to /<file> on the host and port asked
//   /other-host/<file>  302 to /<file> under the other name of the test CA's
//                       certificate: "localhost" for a request to 127.0.0.1,
//                       else 127.0.0.1
// and the locations of Options::locations. The echo module is loaded when the
// machine has it (echoModule), so those locations may use echo_sleep and
// echo. Every request is written to an access log, one line each:
//   <server port> <status> "<request line>" <body bytes> "<referer>" "<user agent>"
// which accessLines() reads and waitForAccessLine() waits on.

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"

namespace TestSupport {

class Nginx
{
public:
    static constexpr int SLOW_BYTES_PER_SECOND = 16 * 1024;

    struct Options
    {
        std::string certificate;  // with key: an HTTPS server on httpsPort
        std::string key;
        std::string locations;  // added to both servers, e.g. "location = /x { echo_sleep 1; echo x; }\n"
        std::string servers;    // added to the http block, whole "server { ... }" blocks;
                                // "@PORT@" in them becomes the port
    };

    // Where Debian's libnginx-mod-http-echo puts the module; empty without it.
    static std::string echoModule()
    {
        const std::string path = "/usr/lib/nginx/modules/ngx_http_echo_module.so";
        return std::filesystem::exists(path) ? path : std::string();
    }

    Nginx() : Nginx(Options()) {}
    Nginx(const std::string& certificate, const std::string& key) : Nginx(Options{certificate, key, {}, {}}) {}
    explicit Nginx(const Options& options)
        : port(FreeLoopbackPort()), httpsPort(options.certificate.empty() ? 0 : FreeLoopbackPort())
    {
        const std::string p = m_dir.path();
        std::filesystem::create_directories(p + "/www");
        std::filesystem::create_directories(p + "/tmp");
        const std::string locations =
            "    root " + p + "/www;\n"
            "    location /slow/ { alias " + p + "/www/; limit_rate " + std::to_string(SLOW_BYTES_PER_SECOND) + "; }\n"
            "    location ~ ^/same-host/(.*)$ { return 302 $scheme://$host:$server_port/$1; }\n"
            "    location ~ ^/other-host/(.*)$ { return 302 $scheme://$other_host:$server_port/$1; }\n" +
            options.locations + "\n";
        const std::string echo = echoModule();
        WriteFile(p + "/nginx.conf",
                  (echo.empty() ? std::string() : "load_module " + echo + ";\n") +
                  "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + p + "/nginx.pid;\n"
                  "error_log " + p + "/error.log;\nevents { worker_connections 64; }\n"
                  "http {\n"
                  "  log_format lines '$server_port $status \"$request\" $body_bytes_sent \"$http_referer\" \"$http_user_agent\"';\n"
                  "  access_log " + p + "/access.log lines;\n"
                  "  client_body_temp_path " + p + "/tmp;\n"
                  "  map $host $other_host { 127.0.0.1 localhost; default 127.0.0.1; }\n"
                  "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n" + locations + "  }\n" +
                  (httpsPort == 0 ? std::string()
                                  : "  server {\n    listen 127.0.0.1:" + std::to_string(httpsPort) + " ssl;\n" +
                                        "    ssl_certificate " + options.certificate + ";\n    ssl_certificate_key " +
                                        options.key + ";\n" + locations + "  }\n") +
                  withPort(options.servers) + "\n}\n");
        start();
    }
    // The text with each "@PORT@" replaced by the port.
    std::string withPort(std::string text) const
    {
        const std::string mark = "@PORT@";
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
            text.replace(at, mark.size(), std::to_string(port));
        return text;
    }
    // Kills the server at once (SIGKILL): transfers in progress are cut off.
    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        ready = false;
    }
    // Starts it again on the same ports after kill(); whether it listens.
    bool restart()
    {
        kill();
        start();
        return ready;
    }
    ~Nginx()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    std::string www(const std::string& name) const { return m_dir.path() + "/www/" + name; }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    // What nginx said of its start, for a failed test's message.
    std::string log() const
    {
        std::ifstream in(m_dir.file("error.log"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The access log's whole lines so far (nginx writes one when it has
    // answered a request, so a line of a request still being served is absent).
    std::vector<std::string> accessLines() const
    {
        std::ifstream in(m_dir.file("access.log"));
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> lines;
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
    // The index of the first access line from line `from` on that holds the
    // needle (e.g. "\"GET /a.html "), -1 without one.
    int findAccessLine(const std::string& needle, std::size_t from = 0) const
    {
        const std::vector<std::string> lines = accessLines();
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(needle) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    }
    // Polls the access log until a line from `from` on holds the needle: that
    // line's index, -1 after timeoutMs. Between polls it calls `between`,
    // e.g. a Qt test's event processing, so the request's client keeps going.
    int waitForAccessLine(const std::string& needle, int timeoutMs, std::size_t from = 0,
                          const std::function<void()>& between = {}) const
    {
        int found = -1;
        PollUntil([&] {
            if (between)
                between();
            found = findAccessLine(needle, from);
            return found >= 0;
        }, timeoutMs);
        return found;
    }

    const int port;
    const int httpsPort;  // 0 without a certificate
    bool ready = false;

private:
    void start()
    {
        const std::string p = m_dir.path();
        m_pid = ::fork();
        if (m_pid == 0) {
            // A test killed from outside takes its nginx with it.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::execlp("nginx", "nginx", "-p", p.c_str(), "-c", (p + "/nginx.conf").c_str(), "-e",
                     (p + "/error.log").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // An nginx that exits (a bad configuration, a taken port) ends the wait.
        PollUntil([&] {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return true;
            }
            ready = WaitForPort(port, 50) && (httpsPort == 0 || WaitForPort(httpsPort, 50));
            return ready;
        }, 5000);
    }

    TempDir m_dir;
    pid_t m_pid = -1;
};

} // namespace TestSupport
