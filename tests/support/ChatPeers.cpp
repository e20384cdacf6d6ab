/*
 * Starts real chat servers, proxies and a DNS server as child processes for tests, mostly on first
 * use, and keeps them for later callers. The usual path is a free port, a configuration written by
 * the Python generator, then start(), which makes a PeerProcess that forks, execs and waits until
 * the peer is ready. Port 0 stands for "not running" throughout, both in the cached members and in
 * what callers get back. ChatPeers owns the shared peers in m_peers, failed ones included, so that
 * failures() can show their logs; a PrivateProsody owns its own process, which a test can stop and
 * start again.
 */
#include "ChatPeers.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "XmppTestClient.h"

namespace TestSupport {

namespace {

const std::string GENERATOR = std::string(DV_SOURCE_DIR) + "/scripts/chat_peer_config.py";

// The first argument names what to generate and is printed on failure, so the list must not be
// empty.
bool Generate(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {"python3", GENERATOR};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const CommandResult result = RunCommand(argv);
    if (result.exitCode != 0)
        std::fprintf(stderr, "ChatPeers: %s %s failed\n", GENERATOR.c_str(), arguments.front().c_str());
    return result.exitCode == 0;
}

// Success also reaps the child. A second call for the same PID would find no child and wait out
// the whole timeout, so callers drop the PID afterwards.
bool Exited(pid_t pid, int timeoutMs)
{
    return PollUntil([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, timeoutMs);
}

} // namespace

PeerProcess::PeerProcess(std::string name, const std::vector<std::string>& argv, int port, std::string logFile,
                         int timeoutMs, const std::string& readyLine)
    : m_name(std::move(name)), m_port(port), m_logFile(std::move(logFile))
{
    // Built before the fork, so the child has little left to do before its exec. The pointers lead
    // into argv's strings, which outlive the call.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Taken before the fork, for the child to compare with its own parent.
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // A test program that aborts runs no destructor: the peer goes with
        // it all the same (the PID stays the peer's through its execs).
        // SIGKILL, as an Erlang node starting up drops a SIGTERM.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl. If it died earlier, the
        // child already has another parent and must leave by itself.
        if (::getppid() != parent)
            ::_exit(1);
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
        // Standard error is the log file by now, so the reason shows up in log().
        std::fprintf(stderr, "cannot start %s: %d\n", args[0], errno);
        ::_exit(127);
    }
    if (m_pid < 0)
        return;
    // A peer that exits (a bad configuration, a taken port) ends the wait.
    PollUntil([&] {
        // This reaps the child, so m_pid is cleared: stop() and the destructor must not signal a
        // number the system may give to another process. Returning true only ends the wait;
        // m_ready stays false.
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return true;
        }
        // An open port is enough for most peers. One whose port opens before it is fully up passes
        // a line to look for in its log instead.
        if (readyLine.empty())
            m_ready = WaitForPort(m_port, 20);
        else
            m_ready = ReadFile(m_logFile).find(readyLine) != std::string::npos;
        return m_ready;
    }, timeoutMs);
}

PeerProcess::~PeerProcess()
{
    // Nothing to end if the fork failed, the peer exited while starting, or stop() has already
    // reaped it.
    if (m_pid <= 0)
        return;
    ::kill(-m_pid, SIGTERM);
    ::kill(m_pid, SIGTERM);
    // The group and the PID were both signalled, since the child may not have reached setpgid yet.
    // After five seconds SIGKILL ends what is left, and the blocking wait reaps it.
    if (!Exited(m_pid, 5000)) {
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

// Any signal but SIGKILL goes to the main process alone, which can then shut its helpers down in
// order. On a timeout this returns false and keeps m_pid, so that another stop() or the destructor
// can still end the peer.
bool PeerProcess::stop(int signal, int timeoutMs)
{
    if (m_pid <= 0)
        return true;
    if (signal == SIGKILL)
        ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, signal);
    if (!Exited(m_pid, timeoutMs))
        return false;
    // A server's helpers left behind would hold its ports.
    ::kill(-m_pid, SIGKILL);
    m_pid = -1;
    m_ready = false;
    return true;
}

std::string PeerProcess::log() const
{
    return m_name + ": " + ReadFile(m_logFile);
}

ChatPeers& ChatPeers::Shared()
{
    // Made on the first call and destroyed at normal program exit, which ends the peers it owns.
    static ChatPeers peers;
    return peers;
}

ChatPeers::ChatPeers()
{
    // The certificates come first, as the servers' configurations are generated with this folder.
    Generate({"pki", folder("pki")});
}

std::string ChatPeers::folder(const std::string& name) const
{
    return m_dir.file(name);
}

std::string ChatPeers::peerLog(const std::string& name) const
{
    return ReadFile(folder(name) + "/console.log");
}

std::string ChatPeers::pki(const std::string& name) const
{
    return folder("pki") + "/" + name;
}

// Returns the port, or 0 if the peer did not become ready in time. The peer stays in m_peers
// either way, so its log is there for failures().
int ChatPeers::start(const std::string& name, const std::vector<std::string>& argv, int port, int timeoutMs,
                     const std::string& readyLine)
{
    // The child opens its console log in this folder and does not create the folder itself.
    std::filesystem::create_directories(folder(name));
    m_peers.push_back(
        std::make_unique<PeerProcess>(name, argv, port, folder(name) + "/console.log", timeoutMs, readyLine));
    return m_peers.back()->ready() ? port : 0;
}

namespace {

// prosodyctl works on the files, so the server may be running or not.
bool ProsodyctlRegister(const std::string& config, const std::string& user, const std::string& domain,
                        const std::string& password)
{
    return RunCommand({"prosodyctl", "--config", config, "register", user, domain, password}).exitCode == 0;
}

std::pair<int, int> TwoFreePorts()
{
    // Neither port is held, so the second call may give the first number again.
    const int first = FreeLoopbackPort();
    int second = FreeLoopbackPort();
    while (second == first)
        second = FreeLoopbackPort();
    return {first, second};
}

} // namespace

// Writes the configuration without starting anything. The ports are filled in only if the
// generator succeeds, so a c2sPort of 0 tells callers that it failed.
ChatPeers::Prosody ChatPeers::configureProsody(const std::string& name, bool required)
{
    Prosody server;
    const auto [c2s, tls] = TwoFreePorts();
    const std::string dir = folder(name);
    server.config = dir + "/prosody.cfg.lua";
    std::vector<std::string> arguments = {"prosody", dir, "--pki", folder("pki"), "--c2s-port", std::to_string(c2s),
                                          "--tls-port", std::to_string(tls)};
    if (required)
        arguments.insert(arguments.end(), {"--require-tls", "--conflict-resolve", "kick_new"});
    if (Generate(arguments)) {
        server.c2sPort = c2s;
        server.directTlsPort = tls;
    }
    return server;
}

const ChatPeers::Prosody& ChatPeers::prosody(ProsodyMode mode)
{
    const bool required = mode == ProsodyMode::TlsRequired;
    // One cached server for each mode. The entry is filled only once both ports answer, so after a
    // failure callers get port 0 and the next call tries again with new ports.
    Prosody& server = m_prosody[required ? 1 : 0];
    if (server.c2sPort != 0)
        return server;
    const std::string name = required ? "prosody-tls" : "prosody";
    const Prosody configured = configureProsody(name, required);
    if (configured.c2sPort != 0 && start(name, {"prosody", "-F", "--config", configured.config}, configured.c2sPort) != 0 &&
        WaitForPort(configured.directTlsPort, 5000))
        server = configured;
    return server;
}

std::unique_ptr<ChatPeers::PrivateProsody> ChatPeers::privateProsody()
{
    // The counter gives each private server its own folder, hence its own accounts and logs. It is
    // configured here but not started: the caller owns it and calls start().
    const std::string name = "prosody-private-" + std::to_string(++m_privateProsodies);
    std::filesystem::create_directories(folder(name));
    return std::unique_ptr<PrivateProsody>(new PrivateProsody(folder(name), configureProsody(name, true)));
}

ChatPeers::PrivateProsody::PrivateProsody(std::string dir, Prosody server)
    : m_dir(std::move(dir)), m_server(std::move(server))
{
}

ChatPeers::PrivateProsody::~PrivateProsody() = default;

bool ChatPeers::PrivateProsody::start()
{
    if (running())
        return true;
    if (m_server.c2sPort == 0)
        return false;
    // A log of each run: a restart does not wipe what the last run wrote.
    m_process = std::make_unique<PeerProcess>("private prosody", std::vector<std::string>{"prosody", "-F", "--config",
                                                                                         m_server.config},
                                              m_server.c2sPort, m_dir + "/console-" + std::to_string(++m_runs) + ".log");
    return m_process->ready() && WaitForPort(m_server.directTlsPort, 5000);
}

bool ChatPeers::PrivateProsody::stop(int signal)
{
    // A server that was never started counts as stopped.
    return !m_process || m_process->stop(signal);
}

bool ChatPeers::PrivateProsody::registerAccount(const std::string& user, const std::string& domain,
                                                const std::string& password)
{
    return m_server.c2sPort != 0 && ProsodyctlRegister(m_server.config, user, domain, password);
}

std::string ChatPeers::PrivateProsody::log() const
{
    std::string text;
    for (int run = 1; run <= m_runs; ++run)
        text += "private prosody run " + std::to_string(run) + ": " +
                ReadFile(m_dir + "/console-" + std::to_string(run) + ".log") + "\n";
    // Its debug log is long: the end tells.
    const std::string server = ReadFile(m_dir + "/prosody.log");
    // Keeps the last 8000 bytes: a log of 10000 is cut at 2000, a shorter one is taken whole.
    return text + server.substr(server.size() > 8000 ? server.size() - 8000 : 0);
}

bool ChatPeers::prosodyRegister(const std::string& user, const std::string& domain, const std::string& password,
                                ProsodyMode mode)
{
    // Starts the shared server if it is not running yet.
    const Prosody& server = prosody(mode);
    if (server.c2sPort == 0)
        return false;
    return ProsodyctlRegister(server.config, user, domain, password);
}

bool ChatPeers::registerSystemAccounts(const std::string& password, ProsodyMode mode)
{
    return prosodyRegister("admin", SYSTEM_DOMAIN, password, mode)
           && prosodyRegister("advice", SYSTEM_DOMAIN, password, mode);
}

namespace {

const char EJABBERD_READY[] = "drovane-peers: ejabberd ready";

// An Erlang binary of the bytes as numbers, so no text needs quoting and
// UTF-8 passes unchanged.
std::string ErlangBinary(const std::string& bytes)
{
    // "ab" becomes <<97,98>>. The cast to unsigned char matters for UTF-8, whose bytes above 127
    // could otherwise come out negative.
    std::string out = "<<";
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out += (i ? "," : "") + std::to_string(static_cast<unsigned char>(bytes[i]));
    return out + ">>";
}

// Each account's result goes to the console as "registered <n>: ok" (no
// password printed).
std::string TryRegister(int n, const std::string& user, const std::string& domain, const std::string& password)
{
    return "io:format(\"registered " + std::to_string(n) + ": ~p~n\", [ejabberd_auth:try_register("
           + ErlangBinary(user) + ", " + ErlangBinary(domain) + ", " + ErlangBinary(password) + ")])";
}

} // namespace

bool ChatPeers::startEjabberd(const std::vector<std::string>& evals)
{
    // Set before anything can fail, so ejabberd is started at most once; after a failure its ports
    // stay 0 for good.
    m_ejabberdTried = true;
    const auto [c2s, tls] = TwoFreePorts();
    const std::string dir = folder("ejabberd");
    if (!Generate({"ejabberd", dir, "--pki", folder("pki"), "--c2s-port", std::to_string(c2s), "--tls-port",
                   std::to_string(tls)}))
        return false;
    // erl, not ejabberdctl: ejabberdctl switches to the ejabberd user, reads
    // the system's settings over ours and needs distribution (epmd). env -C
    // keeps the node's stray files in its folder; erl execs beam.smp, so the
    // child's PID is the node's. The listeners are up once -s ejabberd
    // returns, so the last -eval's line means ready.
    std::vector<std::string> argv = {"env", "-C", dir, "ERL_LIBS=/usr/lib/x86_64-linux-gnu",
                                     "EJABBERD_CONFIG_PATH=" + dir + "/ejabberd.yml",
                                     "EJABBERD_LOG_PATH=" + dir + "/ejabberd.log",
                                     "ERL_CRASH_DUMP=" + dir + "/erl_crash.dump", "erl", "-noinput", "-mnesia", "dir",
                                     "\"" + dir + "/db\"", "-s", "ejabberd"};
    // The expressions run in the order given, ahead of the ready line, so their output is already
    // in the console log when start() returns.
    for (const std::string& eval : evals)
        argv.insert(argv.end(), {"-eval", eval});
    argv.insert(argv.end(), {"-eval", std::string("io:format(\"") + EJABBERD_READY + "~n\")"});
    // A cold two-core machine needs several seconds.
    if (start("ejabberd", argv, c2s, 60000, EJABBERD_READY) == 0 || !WaitForPort(c2s, 5000)
        || !WaitForPort(tls, 5000))
        return false;
    m_ejabberd.c2sPort = c2s;
    m_ejabberd.directTlsPort = tls;
    return true;
}

const ChatPeers::Ejabberd& ChatPeers::ejabberd()
{
    if (!m_ejabberdTried)
        startEjabberd({});
    return m_ejabberd;
}

// The first use puts the account into the start itself, as an expression the node evaluates. Once
// a start has been tried, accounts are registered as a client would do it: stream, TLS checked
// against the test CA, then the registration.
bool ChatPeers::ejabberdRegister(const std::string& user, const std::string& domain, const std::string& password)
{
    if (!m_ejabberdTried) {
        if (!startEjabberd({TryRegister(1, user, domain, password)}))
            return false;
        // The 1 is the number given to TryRegister above, and the node prints "ok" after it only
        // if the account was made.
        return ReadFile(folder("ejabberd") + "/console.log").find("registered 1: ok") != std::string::npos;
    }
    if (m_ejabberd.c2sPort == 0)
        return false;
    XmppTestClient client(m_ejabberd.c2sPort);
    return !client.openStream(domain).empty() && !client.startTls(pki("ca.crt"), domain).empty()
           && client.registerAccount(user, password);
}

int ChatPeers::tinyproxy()
{
    // As with the other helpers below, 0 means not started or failed, so a failed start is tried
    // again on the next call.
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
    // A reference, so the assignment below fills the member for this variant; with and without
    // password are two processes on two ports.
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
    // The records count only for the call that starts the server. Later calls get the running
    // one's port and their records are ignored, so the first caller has to pass all that the tests
    // need.
    if (m_dnsmasq == 0) {
        const int port = FreeLoopbackPort();
        const std::string dir = folder("dnsmasq");
        // No system configuration, hosts file or upstream server is used, so answers depend on the
        // records alone. The log goes to standard error, and so into the peer's console log.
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
