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

    struct Prosody
    {
        int c2sPort = 0;        // STARTTLS
        int directTlsPort = 0;  // TLS from the first byte
        std::string config;     // for prosodyctl
    };
    // Domains example.test and sys.example.test; registration allowed.
    const Prosody& prosody();
    // Adds an account through prosodyctl; true on success.
    bool prosodyRegister(const std::string& user, const std::string& domain, const std::string& password);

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

    // Whether every peer started so far is ready, and the logs of those that are not.
    std::string failures() const;

private:
    ChatPeers();
    int start(const std::string& name, const std::vector<std::string>& argv, int port);
    std::string folder(const std::string& name) const;

    TempDir m_dir;
    std::vector<std::unique_ptr<PeerProcess>> m_peers;
    Prosody m_prosody;
    int m_tinyproxy = 0;
    int m_microsocksAuth = 0;
    int m_microsocksPlain = 0;
    int m_dante = 0;
    int m_dnsmasq = 0;
};

} // namespace TestSupport
