#pragma once
// scripts/service_bot.py as a child of the test program: the service's system
// accounts (admin, advice) logged in to a prosody on 127.0.0.1, answering
// commands from rules, driven through its standard input and read line by
// line from its output. The child goes with the test program
// (PR_SET_PDEATHSIG) and is stopped by its own PID.
//
//   ServiceBot bot({port, peers.pki("ca.crt"), "sys.example.test", {"admin", "advice"}, password,
//                   {"alice_example@example.test"}, {"admin:check_update=<cur_program version=\"V1\"/>"}});
//   ASSERT_TRUE(bot.ready()) << bot.output();
//   // The event loop runs the other side, so poll without blocking:
//   RunUntil([&] { return bot.waitFor(ServiceBotReceived("admin", "<check_update/>"), 0, 0).has_value(); });
//
// Waiting blocks on the child's output without running any event loop; a
// time-out of 0 only reads what is there. One thread at a time.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace TestSupport {

// One line of the bot's output. "ACCOUNT <- FROM BODY", "ACCOUNT -> TO BODY"
// and "ACCOUNT presence FROM TYPE" fill account, kind, from (the peer's
// address) and body (escaped as printed; TYPE for a presence); "## WORDS"
// has kind "##" and the words in body. Anything else only has raw.
struct ServiceBotLine
{
    std::string account, kind /* "<-", "->", "presence", "##" */, from, body;
    std::string raw;
};

// The printed form of a body: backslash, newline, tab and carriage return
// as "\\", "\n", "\t" and "\r" (the bot's rules and commands take it too).
std::string ServiceBotEscape(const std::string& text);
std::string ServiceBotUnescape(const std::string& text);

class ServiceBot
{
public:
    struct Options
    {
        int port = 0;  // the prosody's STARTTLS port
        std::string caFile, domain = "sys.example.test";
        std::vector<std::string> accounts{"admin", "advice"};
        std::string password;                 // every account's; reaches the child in its environment only
        std::vector<std::string> subscribe;   // JIDs (or "ACCOUNT:JID") every account subscribes to
        std::vector<std::string> replies;     // "ACCOUNT:TAG=XML" rules
        std::string resource = "bot";         // of every account's session
        std::string passwordFile = "";        // when set, read by the bot in place of `password`
        bool reconnect = false;               // "--reconnect": a lost account logs in again
    };

    // Starts the bot and waits (<= 20 s) for "## ready" of every account.
    explicit ServiceBot(const Options&);
    // "quit" (the accounts log out), then SIGTERM and SIGKILL by PID if it lingers.
    ~ServiceBot();
    ServiceBot(const ServiceBot&) = delete;
    ServiceBot& operator=(const ServiceBot&) = delete;

    // Every account logged in and the bot still running.
    bool ready() const;
    // Writes the line, waits for its "## ok N"; false on "## bad N", a
    // time-out or a bot that has ended.
    bool command(const std::string& line, int timeoutMs = 5000);
    // Everything read so far (reads what is available first).
    std::vector<ServiceBotLine> lines() const;
    // The first line at index >= from that matches; blocks up to timeoutMs
    // (0: reads what is there, no wait); nullopt on time-out or when the bot
    // has ended without it.
    std::optional<ServiceBotLine> waitFor(const std::function<bool(const ServiceBotLine&)>& match, std::size_t from = 0,
                                          int timeoutMs = 15000);
    // The "<-" lines of an account, body unescaped.
    std::vector<ServiceBotLine> received(const std::string& account) const;
    // All raw output, for failure messages.
    std::string output() const;
    pid_t pid() const { return m_pid; }

private:
    // Reads what the child wrote within timeoutMs (0: what is there); false at its end of output.
    bool readSome(int timeoutMs) const;
    void stop();

    pid_t m_pid = -1;
    int m_input = -1;   // the child's standard input (a socket: no SIGPIPE once it is gone)
    int m_output = -1;  // its standard output and error
    std::vector<std::string> m_accounts;
    bool m_ready = false;
    int m_commands = 0;
    mutable bool m_ended = false;
    mutable std::string m_raw;      // everything read
    mutable std::string m_partial;  // a line not yet ended
    mutable std::vector<ServiceBotLine> m_lines;
};

// One printed line as ServiceBot reads it, and every line of a bot's log
// file (the demo's "chat-server/service_bot.log"; none when it is not there).
ServiceBotLine ParseServiceBotLine(const std::string& raw);
std::vector<ServiceBotLine> ReadServiceBotLog(const std::string& path);

// Matches "ACCOUNT <- FROM BODY" with that account and that body (as sent,
// not escaped), from any address when `from` is empty, else from that full
// address or any resource of that bare one.
std::function<bool(const ServiceBotLine&)> ServiceBotReceived(const std::string& account, const std::string& body,
                                                              const std::string& from = std::string());

} // namespace TestSupport
