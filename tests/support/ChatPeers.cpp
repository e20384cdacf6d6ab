#include "ChatPeers.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

namespace {

const std::string GENERATOR = std::string(DV_SOURCE_DIR) + "/scripts/chat_peer_config.py";

bool Generate(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {"python3", GENERATOR};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const CommandResult result = RunCommand(argv);
    if (result.exitCode != 0)
        std::fprintf(stderr, "ChatPeers: %s %s failed\n", GENERATOR.c_str(), arguments.front().c_str());
    return result.exitCode == 0;
}

bool Exited(pid_t pid, int timeoutMs)
{
    return PollUntil([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, timeoutMs);
}

} // namespace

PeerProcess::PeerProcess(std::string name, const std::vector<std::string>& argv, int port, std::string logFile,
                         int timeoutMs, const std::string& readyLine)
    : m_name(std::move(name)), m_port(port), m_logFile(std::move(logFile))
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        const int fd = ::open(m_logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, 0);
        // Its own process group, so a server's helpers go with it.
        ::setpgid(0, 0);
        ::execvp(args[0], args.data());
        std::fprintf(stderr, "cannot start %s: %d\n", args[0], errno);
        ::_exit(127);
    }
    if (m_pid < 0)
        return;
    // A peer that exits (a bad configuration, a taken port) ends the wait.
    PollUntil([&] {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return true;
        }
        if (readyLine.empty())
            m_ready = WaitForPort(m_port, 20);
        else
            m_ready = ReadFile(m_logFile).find(readyLine) != std::string::npos;
        return m_ready;
    }, timeoutMs);
}

PeerProcess::~PeerProcess()
{
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGTERM);
    ::kill(m_pid, SIGTERM);
    if (!Exited(m_pid, 5000)) {
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

std::string PeerProcess::log() const
{
    return m_name + ": " + ReadFile(m_logFile);
}

ChatPeers& ChatPeers::Shared()
{
    static ChatPeers peers;
    return peers;
}

ChatPeers::ChatPeers()
{
    Generate({"pki", folder("pki")});
}

std::string ChatPeers::folder(const std::string& name) const
{
    return m_dir.file(name);
}

std::string ChatPeers::pki(const std::string& name) const
{
    return folder("pki") + "/" + name;
}

int ChatPeers::start(const std::string& name, const std::vector<std::string>& argv, int port)
{
    std::filesystem::create_directories(folder(name));
    m_peers.push_back(std::make_unique<PeerProcess>(name, argv, port, folder(name) + "/console.log"));
    return m_peers.back()->ready() ? port : 0;
}

const ChatPeers::Prosody& ChatPeers::prosody()
{
    if (m_prosody.c2sPort != 0)
        return m_prosody;
    const int c2s = FreeLoopbackPort();
    int tls = FreeLoopbackPort();
    while (tls == c2s)
        tls = FreeLoopbackPort();
    const std::string dir = folder("prosody");
    m_prosody.config = dir + "/prosody.cfg.lua";
    Generate({"prosody", dir, "--pki", folder("pki"), "--c2s-port", std::to_string(c2s), "--tls-port",
              std::to_string(tls)});
    if (start("prosody", {"prosody", "-F", "--config", m_prosody.config}, c2s) != 0 && WaitForPort(tls, 5000)) {
        m_prosody.c2sPort = c2s;
        m_prosody.directTlsPort = tls;
    }
    return m_prosody;
}

bool ChatPeers::prosodyRegister(const std::string& user, const std::string& domain, const std::string& password)
{
    if (prosody().c2sPort == 0)
        return false;
    return RunCommand({"prosodyctl", "--config", m_prosody.config, "register", user, domain, password}).exitCode == 0;
}

int ChatPeers::tinyproxy()
{
    if (m_tinyproxy == 0) {
        const int port = FreeLoopbackPort();
        const std::string dir = folder("tinyproxy");
        Generate({"tinyproxy", dir, "--port", std::to_string(port), "--user", PROXY_USER, "--password", PROXY_PASSWORD});
        m_tinyproxy = start("tinyproxy", {"tinyproxy", "-d", "-c", dir + "/tinyproxy.conf"}, port);
    }
    return m_tinyproxy;
}

int ChatPeers::microsocks(bool withPassword)
{
    int& port = withPassword ? m_microsocksAuth : m_microsocksPlain;
    if (port == 0) {
        const int p = FreeLoopbackPort();
        std::vector<std::string> argv = {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(p)};
        if (withPassword)
            argv.insert(argv.end(), {"-u", SOCKS_USER, "-P", SOCKS_PASSWORD});
        port = start(withPassword ? "microsocks-auth" : "microsocks", argv, p);
    }
    return port;
}

int ChatPeers::dante()
{
    if (m_dante == 0) {
        const int port = FreeLoopbackPort();
        const std::string dir = folder("dante");
        Generate({"dante", dir, "--port", std::to_string(port)});
        m_dante = start("dante", {"danted", "-f", dir + "/danted.conf", "-p", dir + "/danted.pid", "-N", "1"}, port);
    }
    return m_dante;
}

int ChatPeers::dnsmasq(const std::vector<std::string>& records)
{
    if (m_dnsmasq == 0) {
        const int port = FreeLoopbackPort();
        const std::string dir = folder("dnsmasq");
        std::vector<std::string> argv = {"dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv",
                                         "--no-hosts", "--no-poll", "--listen-address=127.0.0.1", "--bind-interfaces",
                                         "--port=" + std::to_string(port), "--user=root",
                                         "--pid-file=" + dir + "/dnsmasq.pid", "--log-queries", "--log-facility=-",
                                         "--local=/test/"};
        argv.insert(argv.end(), records.begin(), records.end());
        m_dnsmasq = start("dnsmasq", argv, port);
    }
    return m_dnsmasq;
}

std::string ChatPeers::failures() const
{
    std::string text;
    for (const auto& peer : m_peers)
        if (!peer->ready())
            text += peer->log() + "\n";
    return text;
}

} // namespace TestSupport
