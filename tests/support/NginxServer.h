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

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"

namespace TestSupport {

class Nginx
{
public:
    static constexpr int SLOW_BYTES_PER_SECOND = 16 * 1024;

    Nginx() : Nginx(std::string(), std::string()) {}
    Nginx(const std::string& certificate, const std::string& key)
        : port(FreeLoopbackPort()), httpsPort(certificate.empty() ? 0 : FreeLoopbackPort())
    {
        const std::string p = m_dir.path();
        std::filesystem::create_directories(p + "/www");
        std::filesystem::create_directories(p + "/tmp");
        const std::string locations =
            "    root " + p + "/www;\n"
            "    location /slow/ { alias " + p + "/www/; limit_rate " + std::to_string(SLOW_BYTES_PER_SECOND) + "; }\n"
            "    location ~ ^/same-host/(.*)$ { return 302 $scheme://$host:$server_port/$1; }\n"
            "    location ~ ^/other-host/(.*)$ { return 302 $scheme://$other_host:$server_port/$1; }\n";
        WriteFile(p + "/nginx.conf",
                  "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + p + "/nginx.pid;\n"
                  "error_log " + p + "/error.log;\nevents { worker_connections 64; }\n"
                  "http {\n  access_log off;\n  client_body_temp_path " + p + "/tmp;\n"
                  "  map $host $other_host { 127.0.0.1 localhost; default 127.0.0.1; }\n"
                  "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n" + locations + "  }\n" +
                  (httpsPort == 0 ? std::string()
                                  : "  server {\n    listen 127.0.0.1:" + std::to_string(httpsPort) + " ssl;\n" +
                                        "    ssl_certificate " + certificate + ";\n    ssl_certificate_key " + key +
                                        ";\n" + locations + "  }\n") +
                  "}\n");
        m_pid = ::fork();
        if (m_pid == 0) {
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

    const int port;
    const int httpsPort;  // 0 without a certificate
    bool ready = false;

private:
    TempDir m_dir;
    pid_t m_pid = -1;
};

} // namespace TestSupport
