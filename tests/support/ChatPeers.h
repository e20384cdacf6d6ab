#pragma once
// The chat tests' real peers and their test CA, one set per test program:
// each peer is started on first use as the program's own child on a free
// 127.0.0.1 port, from a private configuration that
// scripts/chat_peer_config.py writes, and stopped by its own PID at exit.
// The test CA (pki()) is made once per program as well.
//
//   auto& peers = TestSupport::ChatPeers::Shared();
//   const int port = peers.prosody().directTlsPort;
//   socket->connectToHost("127.0.0.1", port);   // the certificate names example.test
//
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "TestSupport.h"

namespace TestSupport {

// A server run as a child with its output in a file; ready once
// 127.0.0.1:port accepts, or, with a ready line, once its output holds that
// line (for a server that a probing connect would end, as openssl s_server).
// Stopped with SIGTERM (SIGKILL after 5 s).
class PeerProcess
{
public:
    PeerProcess(std::string name, const std::vector<std::string>& argv, int port, std::string logFile,
                int timeoutMs = 10000, const std::string& readyLine = std::string());
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool ready() const { return m_ready; }
    // Sends the signal to the peer (SIGKILL: to its process group too) and
    // waits until it has exited; true when it did within timeoutMs.
    bool stop(int signal, int timeoutMs = 10000);
    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    const std::string& logFile() const { return m_logFile; }
    // What the peer wrote, for a failed test's message.
    std::string log() const;

private:
    std::string m_name;
    int m_port;
    std::string m_logFile;
    pid_t m_pid = -1;
    bool m_ready = false;
};

class ChatPeers
{
public:
    // Credentials of the proxies that ask for them.
    static constexpr const char* PROXY_USER = "proxyuser";
    static constexpr const char* PROXY_PASSWORD = "proxypw";
    static constexpr const char* SOCKS_USER = "socksuser";
    static constexpr const char* SOCKS_PASSWORD = "sockspw";

    static ChatPeers& Shared();

    // A file of the test CA's folder: "ca.crt", "server.crt" (example.test,
    // sys.example.test, localhost, 127.0.0.1), "other.crt", "expired.crt",
    // "untrusted.crt" (from "rogue-ca.crt"), each with its ".key".
    std::string pki(const std::string& name) const;

    // Both prosody servers offer registration (mod_register) and legacy
    // authentication (mod_legacyauth) and host example.test and
    // sys.example.test. TlsOptional offers STARTTLS and allows PLAIN in
    // clear; a new bind of a resource in use replaces the older session.
    // TlsRequired requires STARTTLS (its first features hold only that),
    // refuses PLAIN in clear, and refuses a new bind of a resource in use
    // with a "conflict" error, keeping the older session.
    enum class ProsodyMode { TlsOptional, TlsRequired };
    struct Prosody
    {
        int c2sPort = 0;        // STARTTLS; 0 if the server did not start
        int directTlsPort = 0;  // TLS from the first byte
        std::string config;     // for prosodyctl
    };
    // Each mode's server is started on its first use.
    const Prosody& prosody(ProsodyMode mode = ProsodyMode::TlsOptional);
    // Adds an account through prosodyctl (the server may be running); true on success.
    bool prosodyRegister(const std::string& user, const std::string& domain, const std::string& password,
                         ProsodyMode mode = ProsodyMode::TlsOptional);

    // The service's system accounts "admin" and "advice" on SYSTEM_DOMAIN,
    // both with the password (scripts/service_bot.py plays them); true when both exist.
    static constexpr const char* SYSTEM_DOMAIN = "sys.example.test";
    bool registerSystemAccounts(const std::string& password, ProsodyMode mode = ProsodyMode::TlsRequired);

    // A TlsRequired prosody of the caller's own, not shared: a test may stop
    // it with a signal (SIGKILL, SIGTERM) and start it again on the same
    // ports; its accounts and rosters stay across restarts.
    class PrivateProsody
    {
    public:
        ~PrivateProsody();
        PrivateProsody(const PrivateProsody&) = delete;
        PrivateProsody& operator=(const PrivateProsody&) = delete;

        // Starts the server if it is not running; true once it accepts.
        bool start();
        // Sends the signal and waits for the exit; true when it ended.
        bool stop(int signal);
        bool running() const { return m_process && m_process->ready(); }
        const Prosody& ports() const { return m_server; }
        bool registerAccount(const std::string& user, const std::string& domain, const std::string& password);
        // What the runs so far wrote, for a failed test's message.
        std::string log() const;

    private:
        friend class ChatPeers;
        PrivateProsody(std::string dir, Prosody server);
        std::string m_dir;
        Prosody m_server;
        int m_runs = 0;
        std::unique_ptr<PeerProcess> m_process;
    };
    // A new private prosody in a folder of its own ("prosody-private-<n>"),
    // configured but not started (start() it).
    std::unique_ptr<PrivateProsody> privateProsody();

    // ejabberd, for DIGEST-MD5 (passwords kept in clear), with legacy
    // authentication (mod_legacy_auth) and registration from loopback
    // (mod_register, no pause between registrations); domain example.test
    // only. Run as `erl` in the foreground, without Erlang distribution (so
    // no epmd); slow to start (a second or two), so started once per program.
    struct Ejabberd
    {
        int c2sPort = 0;        // STARTTLS offered, not required; 0 if the server did not start
        int directTlsPort = 0;  // TLS from the first byte
    };
    const Ejabberd& ejabberd();
    // Adds an account; true on success, false when the name is taken or the
    // server is down. Before the server runs, this starts it with the account
    // made by ejabberd_auth:try_register in the node itself (no second node
    // and no ejabberdctl, which needs distribution and another user); once it
    // runs, the account is made by in-band registration over STARTTLS, as a
    // client would (XmppTestClient).
    bool ejabberdRegister(const std::string& user, const std::string& domain, const std::string& password);

    // tinyproxy with CONNECT and Basic authentication (PROXY_USER).
    int tinyproxy();
    // microsocks with SOCKS_USER / SOCKS_PASSWORD, or without authentication.
    int microsocks(bool withPassword);
    // dante, SOCKS5 without authentication.
    int dante();
    // dnsmasq answering for "test." only (everything else NXDOMAIN, never
    // forwarded), with these extra arguments ("--srv-host=…"); started once,
    // by the first call's arguments.
    int dnsmasq(const std::vector<std::string>& records);

    // What the peer of that name ("tinyproxy", "microsocks-auth") wrote so far.
    std::string peerLog(const std::string& name) const;

    // Whether every peer started so far is ready, and the logs of those that are not.
    std::string failures() const;

private:
    ChatPeers();
    int start(const std::string& name, const std::vector<std::string>& argv, int port, int timeoutMs = 10000,
              const std::string& readyLine = std::string());
    bool startEjabberd(const std::vector<std::string>& evals);
    std::string folder(const std::string& name) const;
    // Writes the configuration of a prosody on two free ports in the folder.
    Prosody configureProsody(const std::string& name, bool required);

    TempDir m_dir;
    std::vector<std::unique_ptr<PeerProcess>> m_peers;
    Prosody m_prosody[2];
    int m_privateProsodies = 0;
    Ejabberd m_ejabberd;
    bool m_ejabberdTried = false;
    int m_tinyproxy = 0;
    int m_microsocksAuth = 0;
    int m_microsocksPlain = 0;
    int m_dante = 0;
    int m_dnsmasq = 0;
};

} // namespace TestSupport
