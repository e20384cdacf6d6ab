/*
 * Points an application folder at the shared prosody so the terminal's chat client can log in
 * there, then reads that server's log to tell what the client did. The setup registers the account
 * and writes the client's defaults. The log readers keep no state: each call reads the whole file
 * again, so a test can poll them while the server is still writing.
 */
#include "TerminalChat.h"

#include <fstream>
#include <vector>

#include <sys/stat.h>

#include "ChatPeers.h"
#include "TestSupport.h"

namespace TestSupport {

std::string PrepareTerminalChat(const std::string& appDir, const std::string& user, const std::string& password)
{
    auto& peers = ChatPeers::Shared();
    const auto mode = ChatPeers::ProsodyMode::TlsRequired;
    const int port = peers.prosody(mode).c2sPort;
    // Port 0 is tested first, so no account is attempted on a server that did not start.
    if (port == 0 || !peers.prosodyRegister(user + "_example", "example.test", password, mode))
        return std::string();
    // Parent before child, as mkdir makes one level. The results are not looked at, so folders
    // that already exist are fine.
    mkdir((appDir + "/messager").c_str(), 0755);
    mkdir((appDir + "/messager/defaults").c_str(), 0755);
    WriteFile(appDir + "/messager/defaults/account.xml",
              "<account usetls=\"true\" dnssrv=\"false\" reconn=\"true\" keepalive=\"false\">\n"
              " <resource>Drovane</resource>\n <use-host>true</use-host>\n"
              " <manual-host>127.0.0.1</manual-host>\n <manual-port>"
                  + std::to_string(port) + "</manual-port>\n</account>\n");
    return "domains = example.test\ntls_ca_file = " + peers.pki("ca.crt") + "\n";
}

std::string TerminalChatServerLog()
{
    const std::string config = ChatPeers::Shared().prosody(ChatPeers::ProsodyMode::TlsRequired).config;
    return config.substr(0, config.rfind('/') + 1) + "prosody.log";
}

namespace {

// A line is "<date> <session>\t<level>\t<text>"; the session of a bind is
// the field before the level.
std::string sessionOf(const std::string& line)
{
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos)
        return std::string();
    const std::size_t space = line.rfind(' ', tab);
    // For "Jan 01 10:00:00 c2s1\tdebug\ttext" the last space before the first tab precedes "c2s1",
    // which is returned.
    return line.substr(space == std::string::npos ? 0 : space + 1, tab - (space == std::string::npos ? 0 : space + 1));
}

std::vector<std::string> logLines(const std::string& prosodyLog)
{
    std::ifstream in(prosodyLog);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// What the bind line says of the address: a bare one binds any resource.
std::string boundLine(const std::string& jid)
{
    return "\tResource bound: " + jid + (jid.find('/') == std::string::npos ? "/" : "");
}

} // namespace

int ChatLogins(const std::string& prosodyLog, const std::string& jid)
{
    int count = 0;
    for (const std::string& line : logLines(prosodyLog))
        count += line.find(boundLine(jid)) != std::string::npos ? 1 : 0;
    return count;
}

bool ChatLastSessionWentUnavailable(const std::string& prosodyLog, const std::string& jid)
{
    std::string session;
    bool unavailable = false;
    for (const std::string& line : logLines(prosodyLog)) {
        if (line.find(boundLine(jid)) != std::string::npos) {
            // A later bind starts over, so an earlier session's logout does not count for the last
            // one.
            session = sessionOf(line);
            unavailable = false;
        } else if (!session.empty() && sessionOf(line) == session &&
                   line.find("\tReceived[c2s]: <presence") != std::string::npos &&
                   line.find("type='unavailable'") != std::string::npos) {
            unavailable = true;
        }
    }
    return unavailable;
}

} // namespace TestSupport
