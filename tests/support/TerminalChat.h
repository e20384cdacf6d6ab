#pragma once
// The chat side of a terminal test's application folder: the program's
// shared STARTTLS-required prosody (ChatPeers) with the account of the
// typed user name and the domain tag "_example", and the folder's
// "messager/defaults/account.xml" aimed at it.
//
//   const std::string chat = TestSupport::PrepareTerminalChat(app.path(), "tester", "test-pw");
//   ASSERT_FALSE(chat.empty());
//   WriteFile(app.file("drovane.cf"), "stock_servers = 127.0.0.1\n" + chat);
//
// Main thread only.

#include <string>

namespace TestSupport {

// The lines "domains = example.test" and "tls_ca_file = <the test CA>" for
// the folder's "drovane.cf"; empty when prosody did not start or the
// account could not be made (ChatPeers::Shared().failures() says why).
std::string PrepareTerminalChat(const std::string& appDir, const std::string& user, const std::string& password);

// The shared prosody's log (debug level): what it says of each session.
std::string TerminalChatServerLog();
// Read from a prosody log at debug level (the shared one's or the run
// script's): how many sessions bound the full address (or any resource of
// a bare one), and whether the last of them sent presence "unavailable" (a
// logout, not a dropped connection).
int ChatLogins(const std::string& prosodyLog, const std::string& jid);
bool ChatLastSessionWentUnavailable(const std::string& prosodyLog, const std::string& jid);

// The address the terminal's chat client logs in with for that user name.
inline std::string TerminalChatJid(const std::string& user) { return user + "_example@example.test"; }

} // namespace TestSupport
