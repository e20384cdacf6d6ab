#include "TerminalChat.h"

#include <sys/stat.h>

#include "ChatPeers.h"
#include "TestSupport.h"

namespace TestSupport {

std::string PrepareTerminalChat(const std::string& appDir, const std::string& user, const std::string& password)
{
    auto& peers = ChatPeers::Shared();
    const auto mode = ChatPeers::ProsodyMode::TlsRequired;
    const int port = peers.prosody(mode).c2sPort;
    if (port == 0 || !peers.prosodyRegister(user + "_example", "example.test", password, mode))
        return std::string();
    mkdir((appDir + "/messager").c_str(), 0755);
    mkdir((appDir + "/messager/defaults").c_str(), 0755);
    WriteFile(appDir + "/messager/defaults/account.xml",
              "<account usetls=\"true\" dnssrv=\"false\" reconn=\"true\" keepalive=\"false\">\n"
              " <resource>Drovane</resource>\n <use-host>true</use-host>\n"
              " <manual-host>127.0.0.1</manual-host>\n <manual-port>"
                  + std::to_string(port) + "</manual-port>\n</account>\n");
    return "domains = example.test\ntls_ca_file = " + peers.pki("ca.crt") + "\n";
}

} // namespace TestSupport
