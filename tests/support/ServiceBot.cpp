/*
 * Runs a Python script as a child process, feeds it command lines and keeps its output as parsed
 * lines. The constructor forks the child and waits until each account has reported ready; a
 * failure on the way leaves ready() false. One private reader, readSome, takes output from the
 * pipe, and the queries and waits go through it, so the log grows only when somebody asks. Lines
 * are only ever appended, which lets a caller note the log's length and search from there.
 */
#include "ServiceBot.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"

extern char** environ;

namespace TestSupport {

namespace {

const char BOT_SCRIPT[] = DV_SOURCE_DIR "/scripts/service_bot.py";
const char BOT_PASSWORD_VARIABLE[] = "SERVICE_BOT_PASSWORD";
constexpr int BOT_READY_MS = 20000;
// Logging out waits up to 5 s for the server per account.
constexpr int BOT_QUIT_MS = 12000;

using BotClock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative time-out as no limit at all.
int msLeft(BotClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - BotClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

// Splits at the first three blanks only: "admin <- bob hello world" gives account "admin", kind
// "<-", from "bob" and body "hello world".
ServiceBotLine ParseServiceBotLine(const std::string& raw)
{
    ServiceBotLine line;
    line.raw = raw;
    if (raw.rfind("## ", 0) == 0) {
        line.kind = "##";
        line.body = raw.substr(3);
        return line;
    }
    // ACCOUNT KIND PEER BODY: the body is the rest, blanks and all (maybe empty).
    const std::size_t first = raw.find(' ');
    const std::size_t second = first == std::string::npos ? first : raw.find(' ', first + 1);
    if (second == std::string::npos)
        return line;
    const std::string kind = raw.substr(first + 1, second - first - 1);
    // The child's standard error shares the pipe, so a traceback line can arrive here too; without
    // a known kind as its second word it keeps only raw.
    if (kind != "<-" && kind != "->" && kind != "presence")
        return line;
    const std::size_t third = raw.find(' ', second + 1);
    line.account = raw.substr(0, first);
    line.kind = kind;
    line.from = raw.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
    line.body = third == std::string::npos ? std::string() : raw.substr(third + 1);
    return line;
}

std::vector<ServiceBotLine> ReadServiceBotLog(const std::string& path)
{
    std::vector<ServiceBotLine> lines;
    std::ifstream in(path);
    // Unlike the live reader, this also returns a last line that has no newline yet.
    for (std::string raw; std::getline(in, raw);)
        lines.push_back(ParseServiceBotLine(raw));
    return lines;
}

namespace {

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ",") + name;
    return text;
}

// send may take only part of the bytes, so it is repeated from where it stopped. MSG_NOSIGNAL
// turns a vanished child into an error instead of a SIGPIPE that would end the test program.
bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string ServiceBotEscape(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// One pass from left to right, so an escaped backslash is consumed as a pair: two backslashes and
// an n become one backslash and an n, not a newline. Unknown escapes and a lone backslash at the
// end stay as they are.
std::string ServiceBotUnescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '\\' && (next == '\\' || next == 'n' || next == 't' || next == 'r')) {
            out += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : '\\';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

ServiceBot::ServiceBot(const Options& options) : m_accounts(options.accounts)
{
    std::vector<std::string> argv = {"python3", BOT_SCRIPT, "--port", std::to_string(options.port), "--ca",
                                     options.caFile, "--domain", options.domain, "--accounts", joined(options.accounts),
                                     "--resource", options.resource};
    if (options.passwordFile.empty())
        argv.insert(argv.end(), {"--password-env", BOT_PASSWORD_VARIABLE});
    else
        argv.insert(argv.end(), {"--password-file", options.passwordFile});
    if (options.reconnect)
        argv.push_back("--reconnect");
    for (const std::string& jid : options.subscribe)
        argv.insert(argv.end(), {"--subscribe", jid});
    for (const std::string& reply : options.replies)
        argv.insert(argv.end(), {"--reply", reply});
    // The password reaches the child in its environment only, never its command line.
    std::vector<std::string> environment;
    const std::string prefix = std::string(BOT_PASSWORD_VARIABLE) + "=";
    // An inherited value is left out, so the child's environment holds the variable once and no
    // older password can be found first.
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0)
            environment.emplace_back(*entry);
    environment.push_back(prefix + options.password);

    // These arrays point into argv and environment, which must not change from here on. They are
    // built before the fork because the child of a threaded program must not allocate: another
    // thread may have held the heap's lock.
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // A socket pair for the input, since writeAll uses send, which a pipe refuses. Close-on-exec
    // keeps stray copies out of executed programs, where they would hold off the end of the
    // stream; the copies dup2 makes do stay open.
    int input[2], output[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        return;
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return;
    }
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // A test program that aborts runs no destructor: the bot goes with
        // it. (The signal follows the thread that forked: the main thread.)
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before the prctl call, no signal would come any more; the changed
        // parent PID shows it.
        if (::getppid() != parent)
            ::_exit(1);
        ::dup2(input[1], 0);
        ::dup2(output[1], 1);
        ::dup2(output[1], 2);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(input[1]);
    ::close(output[1]);
    if (m_pid < 0) {
        ::close(input[0]);
        ::close(output[0]);
        return;
    }
    m_input = input[0];
    m_output = output[0];

    // One deadline for all accounts together, not one for each.
    const auto deadline = BotClock::now() + std::chrono::milliseconds(BOT_READY_MS);
    for (const std::string& account : m_accounts) {
        const auto line = waitFor(
            [&](const ServiceBotLine& l) {
                return l.kind == "##" && (l.body == "ready " + account || l.body.rfind("failed ", 0) == 0);
            },
            0, msLeft(deadline));
        if (!line || line->body != "ready " + account)
            return;
    }
    m_ready = true;
}

ServiceBot::~ServiceBot()
{
    stop();
}

void ServiceBot::stop()
{
    if (m_pid <= 0)
        return;
    if (m_input >= 0) {
        writeAll(m_input, "quit\n");
        ::close(m_input);  // end of input: quits as well
        m_input = -1;
    }
    // Its output is read meanwhile, so a full pipe does not hold it up.
    const auto deadline = BotClock::now() + std::chrono::milliseconds(BOT_QUIT_MS);
    bool exited = false;
    // waitpid also reaps the child. Once the output has ended, readSome returns at once, and the
    // short sleep keeps this loop from spinning.
    while (!(exited = ::waitpid(m_pid, nullptr, WNOHANG) == m_pid) && msLeft(deadline) > 0)
        if (!readSome(std::min(msLeft(deadline), 50)))
            ::usleep(2000);
    // The PID cannot be reused before waitpid has reaped the child, so these signals cannot hit
    // another process.
    if (!exited) {
        ::kill(m_pid, SIGTERM);
        if (!PollUntil([&] { return ::waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, 5000)) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    m_pid = -1;
    // What the child wrote last is still in the pipe after its exit; it is collected before the
    // descriptor is closed.
    readSome(0);
    ::close(m_output);
    m_output = -1;
    m_ended = true;
}

// Only the first poll waits; false means the end of the output, while a time-out without data is
// true. The buffers are mutable so that const queries can read as well.
bool ServiceBot::readSome(int timeoutMs) const
{
    if (m_output < 0 || m_ended)
        return false;
    pollfd p{m_output, POLLIN, 0};
    int wait = timeoutMs;
    for (;;) {
        const int polled = ::poll(&p, 1, wait);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return true;
        char buffer[65536];
        const ssize_t got = ::read(m_output, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            m_ended = true;
            return false;
        }
        m_raw.append(buffer, static_cast<std::size_t>(got));
        m_partial.append(buffer, static_cast<std::size_t>(got));
        std::size_t end;
        // A read may hold several lines and a piece of the next: "ab\ncd" adds "ab" and keeps "cd"
        // until its newline arrives.
        while ((end = m_partial.find('\n')) != std::string::npos) {
            m_lines.push_back(ParseServiceBotLine(m_partial.substr(0, end)));
            m_partial.erase(0, end + 1);
        }
        // Then whatever else is there already, without waiting again.
        wait = 0;
    }
}

bool ServiceBot::ready() const
{
    readSome(0);
    return m_ready && !m_ended;
}

bool ServiceBot::command(const std::string& line, int timeoutMs)
{
    // A newline inside would make two commands of one and put the numbering out of step.
    if (m_input < 0 || line.find('\n') != std::string::npos)
        return false;
    readSome(0);
    // Only lines after this mark can be the answer.
    const std::size_t mark = m_lines.size();
    if (!writeAll(m_input, line + "\n"))
        return false;
    const std::string number = std::to_string(++m_commands);
    const auto answer = waitFor(
        [&](const ServiceBotLine& l) {
            // The blank after the number keeps "bad 1 " from matching "bad 12 ...".
            return l.kind == "##" && (l.body == "ok " + number || l.body.rfind("bad " + number + " ", 0) == 0);
        },
        mark, timeoutMs);
    return answer && answer->body == "ok " + number;
}

std::vector<ServiceBotLine> ServiceBot::lines() const
{
    readSome(0);
    return m_lines;
}

std::optional<ServiceBotLine> ServiceBot::waitFor(const std::function<bool(const ServiceBotLine&)>& match,
                                                  std::size_t from, int timeoutMs)
{
    const auto deadline = BotClock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t next = from;
    for (bool first = true;; first = false) {
        // The first round does not block, so lines already there are tested before any waiting.
        const bool open = readSome(first ? 0 : msLeft(deadline));
        for (; next < m_lines.size(); ++next)
            if (match(m_lines[next]))
                return m_lines[next];
        // Checked after the scan, so lines from the last read still count.
        if (!open || msLeft(deadline) == 0)
            return std::nullopt;
    }
}

std::vector<ServiceBotLine> ServiceBot::received(const std::string& account) const
{
    std::vector<ServiceBotLine> found;
    for (ServiceBotLine line : lines())
        if (line.kind == "<-" && line.account == account) {
            line.body = ServiceBotUnescape(line.body);
            found.push_back(std::move(line));
        }
    return found;
}

std::string ServiceBot::output() const
{
    readSome(0);
    return m_raw;
}

std::function<bool(const ServiceBotLine&)> ServiceBotReceived(const std::string& account, const std::string& body,
                                                              const std::string& from)
{
    // Captures copies, so the matcher may outlive the arguments.
    return [=](const ServiceBotLine& line) {
        if (line.kind != "<-" || line.account != account || ServiceBotUnescape(line.body) != body)
            return false;
        // With the slash, "bob" matches "bob/phone" but not "bobby".
        return from.empty() || line.from == from || line.from.rfind(from + "/", 0) == 0;
    };
}

} // namespace TestSupport
