/*
 * Runs the relay program and sheet-host programs as child processes in a temporary folder, drives
 * the hosts by script lines on their standard input and reads back what they print. A Child's
 * reader thread splits the output into lines under a mutex, and callers take lines from that list
 * or wait for one to appear. A Rig starts the relay before the hosts, since a host registers with
 * a relay that already listens, and ends them in the opposite order, gathering problems from wait
 * statuses and sanitizer lines. The shared Rig is built by the first Get() and ended by a gtest
 * environment after the last test.
 */
#include "RelayHostsRig.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SanitizerBuild.h"
#include "TestSupport.h"

namespace RelayHostsRig {

namespace fs = std::filesystem;

// ---- Child ------------------------------------------------------------------

Child::Child(const std::string& program, const std::vector<std::string>& arguments, const Environment& environment)
{
    // Close-on-exec keeps these ends out of children started later. A stray copy of an output
    // pipe's write end in another child would keep the reader from ever seeing the end of this
    // one's output.
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return;
    }
    // The pointers borrow from `program` and `arguments`, which stay alive until execv; the null
    // at the end is what execv stops at.
    std::vector<const char*> argv = {program.c_str()};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        // UNSET removes a variable inherited from the test program; any other value replaces the
        // inherited one.
        for (const auto& [name, value] : environment)
            if (value == UNSET)
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        // dup2's copies do not carry close-on-exec, so these three survive the exec. Output and
        // errors share one pipe: a sanitizer's report on stderr lands among the same lines.
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        dup2(fromChild[1], 2);
        execv(program.c_str(), const_cast<char* const*>(argv.data()));
        // Reached only when execv failed. _exit skips the test program's exit handlers and stream
        // flushes, which must not run a second time in the forked copy.
        _exit(127);
    }
    // The parent gives up the child's ends. With the write end of the output still open here,
    // read() would never report the end of the output.
    close(toChild[0]);
    close(fromChild[1]);
    m_in = toChild[1];
    m_out = fromChild[0];
    // No process: with -1 in both, Tell() and CloseInput() do nothing, and no reader thread
    // starts.
    if (m_pid < 0) {
        close(m_in);
        close(m_out);
        m_in = m_out = -1;
        return;
    }
    m_reader = std::thread([this] { readOutput(); });
}

// The order matters: the kill ends the output, the end of output lets the reader thread finish,
// and only then is the descriptor it reads closed.
Child::~Child()
{
    if (m_pid > 0 && !m_reaped) {
        kill(m_pid, SIGKILL);
        reap(WAIT_MS);
    }
    CloseInput();
    if (m_reader.joinable())
        m_reader.join();
    if (m_out >= 0)
        close(m_out);
}

// Body of the reader thread. `pending` carries an unfinished line from one read to the next: the
// chunks "ab\ncd" and "e\n" give the lines "ab" and "cde".
void Child::readOutput()
{
    std::string pending;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(m_out, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(chunk, static_cast<std::size_t>(n));
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(pending.substr(start, end - start));
        pending.erase(0, start);
        // The lock is taken only once whole lines exist and is not held during read(), so callers
        // can look at the lines while the child is silent.
        if (!lines.empty()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (std::string& line : lines)
                m_lines.push_back(std::move(line));
            m_changed.notify_all();
        }
    }
    // A last line without a newline still counts. m_ended is set under the mutex, so a waiter
    // cannot miss it between testing its condition and going to sleep.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!pending.empty())
        m_lines.push_back(pending);
    m_ended = true;
    m_changed.notify_all();
}

// Sends one script line. write() may take only part of the text, hence the loop. When the child
// has gone, the line is dropped without a report, and the caller notices by the answer that never
// comes; this relies on SIGPIPE being ignored, which Rig's constructor sees to.
void Child::Tell(const std::string& line)
{
    if (m_in < 0)
        return;
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(m_in, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// The child reads end of file after this. The -1 makes a second call harmless and turns later
// Tell() calls into no-ops.
void Child::CloseInput()
{
    if (m_in >= 0)
        close(m_in);
    m_in = -1;
}

// Hands out the next line not yet taken. Only the m_next cursor moves and m_lines keeps
// everything, so Lines() still shows lines already taken. Lines left over when the output ended
// are still handed out; false means the time ran out or the output ended with nothing left.
bool Child::take(std::string& line, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return m_next < m_lines.size() || m_ended; })
        || m_next >= m_lines.size())
        return false;
    line = m_lines[m_next++];
    return true;
}

// An empty result can be an empty line as well as a time-out or the end of the output.
std::string Child::Next(int timeoutMs)
{
    std::string line;
    take(line, timeoutMs);
    return line;
}

// Takes lines up to and including the first that starts with the prefix. On failure an empty line
// is appended instead, so back() is valid on every return and callers test it. With the prefix
// "box ", the lines "a", "b", "box x" come back as all three.
std::vector<std::string> Child::Until(const std::string& prefix, int timeoutMs)
{
    // One deadline covers the whole call, so a child that keeps printing other lines cannot
    // stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::string> taken;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        std::string line;
        // Past the deadline `left` is negative; clamped to 0 it still lets take() hand out a line
        // that is already there, without waiting.
        if (!take(line, static_cast<int>(std::max<long long>(0, left.count())))) {
            taken.emplace_back();
            return taken;
        }
        taken.push_back(line);
        if (line.rfind(prefix, 0) == 0)
            return taken;
    }
}

// A copy, since the reader thread may append to the list as soon as the lock is released.
std::vector<std::string> Child::Lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::size_t Child::LineCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.size();
}

// Looks for a matching line at index `from` or later without taking it, so Next() and Until() are
// unaffected. Returns the line's index, or -1 on time-out or when the output ends first. `match`
// runs with the mutex held and must not call this Child's locking methods.
long Child::WaitLine(std::size_t from, const std::function<bool(const std::string&)>& match, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    long found = -1;
    // Kept outside the predicate, so each wake-up goes on where the last one stopped and no line
    // is matched twice.
    std::size_t looked = from;
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (; looked < m_lines.size(); ++looked)
            if (match(m_lines[looked])) {
                found = static_cast<long>(looked);
                return true;
            }
        // Tested after the loop, so lines that arrived together with the end of the output are
        // still looked at.
        return m_ended;
    });
    return found;
}

// Waits for the process to end and returns its wait status, not its exit code: exit(1) gives 256,
// death by SIGKILL gives 9. Returns -1 when there is no process or it is still running after the
// time-out. The status is stored, because a process can be collected only once and its pid may be
// reused afterwards.
int Child::reap(int timeoutMs)
{
    if (m_reaped)
        return m_status;
    if (m_pid <= 0)
        return -1;
    int status = 0;
    pid_t done = 0;
    // The process's end as an event (a pidfd is readable once it exited);
    // without pidfds, the end of its output and then the pid itself.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    if (pidfd >= 0) {
        pollfd ended{pidfd, POLLIN, 0};
        while (::poll(&ended, 1, timeoutMs) < 0 && errno == EINTR) {
        }
        close(pidfd);
        // WNOHANG, because poll may have timed out: waitpid then returns 0 for the running process
        // and the result below is -1.
        done = waitpid(m_pid, &status, WNOHANG);
    } else {
        // The output can end slightly before the process can be collected, so the pid is then
        // tried again every 5 ms until the deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_until(lock, deadline, [this] { return m_ended; });
        while ((done = waitpid(m_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            m_changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    if (done != m_pid)
        return -1;
    m_reaped = true;
    m_status = status;
    // Its last lines: the output ends with the process (every descriptor of
    // ours is close-on-exec).
    std::unique_lock<std::mutex> lock(m_mutex);
    // Lets the reader thread store the final lines before the status is returned; lookAtEnd()
    // searches them for sanitizer reports.
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_ended; });
    return status;
}

// Sends the signal only while the process has not been collected; after that the pid could belong
// to another process, so the stored status is returned instead.
int Child::Signal(int signal, int timeoutMs)
{
    if (m_pid <= 0 || m_reaped)
        return m_status;
    kill(m_pid, signal);
    return reap(timeoutMs);
}

// Closes the input first, so a child still waiting for script lines gets end of file rather than
// blocking until the time-out.
int Child::Finish(int timeoutMs)
{
    CloseInput();
    return reap(timeoutMs);
}

// Collects the process itself when it finds it ended and keeps the status, so a later reap()
// returns it instead of waiting for a pid that is gone.
bool Child::Running()
{
    if (m_pid <= 0 || m_reaped)
        return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_reaped = true;
        m_status = status;
        return false;
    }
    return true;
}

// ---- Fixtures ---------------------------------------------------------------

std::string SmallSheet() { return "代码\t名称\n600000\t浦发银行\n\t末行\n"; }

// 10,000 rows of 100 cells with a fixed pattern, the same on every call. Row 2, column 3 (from 0)
// holds (14 + 39) % 1000 = 53, and row 101 starts with "日1". The reserve allows about four bytes a
// cell.
std::string BigSheet()
{
    std::string out;
    out.reserve(10000 * 100 * 4);
    for (int r = 0; r < 10000; ++r) {
        for (int c = 0; c < 100; ++c) {
            if (c > 0)
                out.push_back('\t');
            // The tab is already written, so an empty cell keeps its column: in row 0 the cell at
            // column 5 is empty, in row 5 the one at column 0.
            if ((r + c) % 37 == 5)
                continue;  // empty
            out += c == 0 ? "日" + std::to_string(r % 100) : std::to_string((r * 7 + c * 13) % 1000);
        }
        out.push_back('\n');
    }
    return out;
}

// ---- Host -------------------------------------------------------------------

std::string Host::SheetFile(const std::string& book, const std::string& sheet) const
{
    return m_folder + "/books/" + book + "/" + sheet + ".tsv";
}

// True only for the exact success line. Another text in the box, or the empty line Until() adds on
// a time-out, gives false.
bool Host::ToggleRelay()
{
    m_process->Tell("click 注册为数据源");
    const std::vector<std::string> lines = m_process->Until("box \"Drovane\" ");
    return lines.back() == "box \"Drovane\" \"连接转发器成功！\": ok";
}

// Splits into rows and cells, keeping empty cells: "a\t\tb" gives "a", "", "b". A final newline
// adds no row, an empty line gives one empty cell, and empty text gives no rows, so rows can
// differ in length.
std::vector<std::vector<std::string>> TsvCells(const std::string& tsv)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(tsv);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            cells.push_back(line.substr(start, tab - start));
        cells.push_back(line.substr(start));
        rows.push_back(std::move(cells));
    }
    return rows;
}

namespace {

// A script word holding the text (no blank or quote in the fixtures' texts).
std::string word(const std::string& text) { return "\"" + text + "\""; }

} // namespace

// Changes the open sheet into `tsv` by sending only the cells that differ from the sheet's file,
// then dumps it and compares. The file must therefore match what the host shows on entry. `tsv`
// has to end with a newline, as every dumped line gets one before the comparison.
bool Host::Show(const std::string& book, const std::string& sheet, const std::string& tsv)
{
    const std::string file = SheetFile(book, sheet);
    std::error_code error;
    const auto before = TsvCells(fs::exists(file, error) ? TestSupport::ReadFile(file) : std::string());
    const auto after = TsvCells(tsv);
    std::size_t rows = std::max(before.size(), after.size()), columns = 0;
    for (const auto* grid : {&before, &after})
        for (const auto& row : *grid)
            columns = std::max(columns, row.size());
    // Walks the larger extent of both grids, so cells that the new text no longer has are cleared.
    // Going from "a\tb" to "a" sends a single command, a clear at row 1, column 2; the script
    // counts from 1.
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < columns; ++c) {
            const std::string place = word(book) + " " + word(sheet) + " " + std::to_string(r + 1) + " " +
                                      std::to_string(c + 1);
            const bool filled = r < after.size() && c < after[r].size() && !after[r][c].empty();
            const bool was = r < before.size() && c < before[r].size() && !before[r][c].empty();
            if (filled && (!was || before[r][c] != after[r][c]))
                m_process->Tell("set " + place + " " + word(after[r][c]));
            else if (!filled && was)
                m_process->Tell("clear " + place);
        }
    // The file becomes the `before` of the next Show().
    TestSupport::WriteFile(file, tsv);
    // The text's last line serves as the end mark for Dump().
    std::string last;
    {
        std::istringstream in(tsv);
        for (std::string line; std::getline(in, line);)
            last = line;
    }
    const std::vector<std::string> dumped = Dump(book, sheet, last);
    std::string text;
    for (const std::string& line : dumped)
        text += line + "\n";
    return !dumped.back().empty() && text == tsv;
}

// Returns the dumped lines up to the one equal to `lastLine`, or ending with an empty line on a
// time-out.
std::vector<std::string> Host::Dump(const std::string& book, const std::string& sheet, const std::string& lastLine)
{
    m_process->Tell("dump " + word(book) + " " + word(sheet));
    std::vector<std::string> lines;
    for (;;) {
        // An earlier row can begin with the last line's text: with "6" as the last line, Until()
        // already stops at "600000". Only an exact match ends the dump, so the loop collects on.
        const std::vector<std::string> some = m_process->Until(lastLine);
        lines.insert(lines.end(), some.begin(), some.end());
        // Until stops at the first line that starts with the last one's text.
        if (lines.back().empty() || lines.back() == lastLine)
            return lines;
    }
}

// One tab before a workbook, two before a sheet: the form in which WaitTreeHolds() looks for them
// in the probe's text.
std::vector<std::string> Host::TreeLines() const
{
    std::vector<std::string> lines;
    for (const FixtureBook& book : m_books) {
        lines.push_back("\t" + book.name);
        for (const FixtureSheet& sheet : book.sheets)
            lines.push_back("\t\t" + sheet.name);
    }
    return lines;
}

// ---- Rig --------------------------------------------------------------------

namespace {

// A sanitizer's sheet host takes about 5 s to write the 10,000 x 100 answer
// on an idle machine: there the reply wait goes up to just under the
// clients' 10 s receive time-out.
#ifdef DV_TEST_SANITIZED
std::string treeTimeouts() { return "2000,2000,50,100,10,9000,12000"; }
#else
// The same seven fields as above; only the last two are shorter here.
std::string treeTimeouts() { return "2000,2000,50,100,10,5000,6000"; }
#endif

// Under the leak checker: what Qt's offscreen platform never frees is not
// the programs' (their exit code would say so).
std::string offscreenLeaks() { return "print_suppressions=0:suppressions=" DV_QT_LSAN_SUPPRESSIONS; }

} // namespace

// Stops at the first step that fails, with the reason in m_error. Whatever had started by then is
// still ended by Stop().
Rig::Rig()
{
    ::signal(SIGPIPE, SIG_IGN);
    // The test program's pid in the name: whose folder it is shows.
    std::string pattern = "/tmp/dvrelay-hosts-" + std::to_string(getpid()) + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's in `pattern` itself.
    const char* made = mkdtemp(pattern.data());
    if (made == nullptr) {
        m_error = "no temporary folder";
        return;
    }
    m_folder = made;
    // Unique on the machine (the folder's own suffix), so the clean-up below
    // can never take another rig's names.
    m_tag = "DVRelayHosts-" + fs::path(m_folder).filename().string().substr(std::string("dvrelay-hosts-").size());
    if (!startRelay())
        return;
    // Host A has two small sheets, host B the single 10,000 x 100 one.
    const std::vector<std::pair<std::string, std::vector<FixtureBook>>> hosts = {
        {"A", {{"行情.dvbook", {{"行情", SmallSheet()}, {"自选", "600000\n"}}}}},
        {"B", {{"历史.dvbook", {{"日线", BigSheet()}}}}},
    };
    for (const auto& [name, books] : hosts) {
        std::unique_ptr<Host> host = startHost(name, books, true);
        if (!host)
            return;
        m_hosts.push_back(std::move(host));
    }
}

namespace {

// The id the relay gave the process, read from the process itself: the
// number of the queue pair it maps on the channel tag (the public queue is
// 0). 0 when it maps none or more than one id.
unsigned mappedQueueId(pid_t pid, const std::string& tag)
{
    // Each mapped file is a line here. With the tag T, a path ending in "_T_I_3" leaves "I_3" and
    // the number 3; the "O_3" of the same pair agrees with it, while a further "I_4" would make
    // the result 0.
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const std::string marker = "_" + tag + "_";
    unsigned id = 0;
    for (std::string line; std::getline(maps, line);) {
        const std::size_t shm = line.find("/dev/shm/");
        // For a line without a /dev/shm/ path the search starts at the line's end and finds
        // nothing.
        const std::size_t at = line.find(marker, shm == std::string::npos ? line.size() : shm);
        if (at == std::string::npos)
            continue;
        // "I_<n>" or "O_<n>", perhaps " (deleted)" after it.
        const std::string rest = line.substr(at + marker.size());
        if (rest.size() < 3 || (rest[0] != 'I' && rest[0] != 'O') || rest[1] != '_'
            || std::isdigit(static_cast<unsigned char>(rest[2])) == 0)
            continue;
        const auto number = static_cast<unsigned>(std::strtoul(rest.c_str() + 2, nullptr, 10));
        if (number == 0)
            continue;
        if (id != 0 && id != number)
            return 0;
        id = number;
    }
    return id;
}

// A sanitizer's report among a child's lines, or an end other than exit 0.
void lookAtEnd(const std::string& who, int status, const Child& child, std::vector<std::string>& problems)
{
    // Death by a signal is not WIFEXITED, so it counts as a problem, and so does the -1 of a
    // process that did not end. The lines are searched as well, since a "runtime error:" report
    // need not change the exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        problems.push_back(who + " ended with wait status " + std::to_string(status));
    for (const std::string& line : child.Lines())
        if (line.find("ERROR: AddressSanitizer") != std::string::npos || line.find("runtime error:") != std::string::npos
            || line.find("ERROR: LeakSanitizer") != std::string::npos)
            problems.push_back(who + ": " + line);
}

} // namespace

// Asks the host to end and kills it if it is still running after the wait. The kill's status then
// goes through lookAtEnd(), so a host that hangs is reported as a problem.
void Rig::quitHost(Host& host)
{
    host.m_process->Tell("quit");
    int status = host.m_process->Finish();
    if (status == -1)
        status = host.m_process->Signal(SIGKILL);
    lookAtEnd("host " + host.m_name, status, *host.m_process, m_problems);
}

// Can be called again: with the hosts and the relay gone it does nothing more and returns the same
// problems. The list also holds those found earlier by RemoveHost().
std::vector<std::string> Rig::Stop()
{
    // The hosts leave the relay first (each "quit" unregisters), then the
    // relay ends on SIGTERM as a user's session does.
    for (auto& host : m_hosts)
        if (host && host->m_process)
            quitHost(*host);
    m_hosts.clear();
    if (m_relay) {
        // A relay that ignores SIGTERM gives -1, which is recorded as a problem; the reset() below
        // then kills it through Child's destructor.
        const int status = m_relay->Signal(SIGTERM);
        lookAtEnd("DVRelay", status, *m_relay, m_problems);
    }
    m_relay.reset();
    return m_problems;
}

Rig::~Rig()
{
    // The processes go first, so none is still using the queues and files removed below.
    Stop();
    // What a killed relay left under this rig's channel tag.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev/shm", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find(m_tag) != std::string::npos)
            fs::remove(entry.path(), error);
    }
    // Setting DV_KEEP_RIG, to any value, leaves the folder for inspection after the run.
    if (!m_folder.empty() && std::getenv("DV_KEEP_RIG") == nullptr)
        fs::remove_all(m_folder, error);
}

// The same name gives the same folder again, with whatever an earlier call left in it.
std::string Rig::Scratch(const std::string& name) const
{
    const std::string path = m_folder + "/scratch/" + name;
    fs::create_directories(path);
    return path;
}

// Shared by the relay and every host: both sides need the same tag and port to meet. Valid only
// once startRelay() has chosen m_port.
Environment Rig::RelayEnvironment() const
{
    return {{"DV_CHANNEL_TAG", m_tag}, {"DV_CDB_PORT", std::to_string(m_port)}};
}

bool Rig::startRelay()
{
    m_relayFolder = m_folder + "/relay";
    std::error_code error;
    fs::create_directories(m_relayFolder + "/config", error);
    fs::create_directories(m_relayFolder + "/runtime", error);
    // XDG_RUNTIME_DIR is expected to be accessible to its owner only, and Qt complains about wider
    // permissions.
    fs::permissions(m_relayFolder + "/runtime", fs::perms::owner_all, error);
    fs::copy_file(DV_RELAY_PROGRAM, m_relayFolder + "/DVRelay", error);
    if (error) {
        m_error = "cannot copy " + std::string(DV_RELAY_PROGRAM) + ": " + error.message();
        return false;
    }
    // Chosen before RelayEnvironment() is called, which passes it on to the relay.
    m_port = TestSupport::FreeLoopbackPort();
    Environment environment = RelayEnvironment();
    environment.insert(environment.end(), {{"QT_QPA_PLATFORM", "offscreen"},
                                           {"DV_TEST_BOX_LOG", m_relayFolder + "/boxes.txt"},
                                           {"XDG_CONFIG_HOME", m_relayFolder + "/config"},
                                           {"XDG_RUNTIME_DIR", m_relayFolder + "/runtime"},
                                           {"DV_TEST_RELAY_TIMEOUTS", treeTimeouts()},
                                           {"QT_LOGGING_RULES", "drovane.relay.messages.debug=true"},
                                           {"LSAN_OPTIONS", offscreenLeaks()}});
    m_relay = std::make_unique<Child>(m_relayFolder + "/DVRelay", std::vector<std::string>{}, environment);
    // The listener opens after the channel: once it accepts, add-ins can register.
    if (m_relay->Pid() <= 0 || !TestSupport::WaitForPort(m_port, WAIT_MS)) {
        // The relay's own output goes into the error, as it is the only trace of why the start
        // failed.
        std::ostringstream lines;
        for (const std::string& line : m_relay->Lines())
            lines << line << "\n";
        m_error = "DVRelay did not listen on " + std::to_string(m_port) + ":\n" + lines.str();
        return false;
    }
    return true;
}

// Prepares a host's own folder, registers the sheet library there, starts the host and opens its
// workbooks. With `registered` it also links the host to the relay and waits until the relay's
// tree shows its workbooks; without it the host runs unlinked and m_id is not set. On failure the
// result is null with m_error set, and a host already started is killed as its Child is destroyed.
std::unique_ptr<Host> Rig::startHost(const std::string& name, const std::vector<FixtureBook>& books, bool registered)
{
    auto host = std::unique_ptr<Host>(new Host);
    host->m_name = name;
    host->m_folder = m_folder + "/host" + name;
    host->m_books = books;
    const std::string& folder = host->m_folder;
    std::error_code error;
    for (const char* sub : {"product", "config/Drovane", "tmp", "books"})
        fs::create_directories(folder + "/" + sub, error);
    TestSupport::WriteFile(folder + "/config/Drovane/registry.ini",
                           "[Software/Drovane]\nInstall_Dir=" + folder + "/product\n");
    for (const FixtureBook& book : books) {
        fs::create_directories(folder + "/books/" + book.name, error);
        for (const FixtureSheet& sheet : book.sheets)
            TestSupport::WriteFile(host->SheetFile(book.name, sheet.name), sheet.tsv);
    }
    // The registering run and the host itself get the same environment, so the host finds the
    // registration in the config folder they share.
    Environment environment = RelayEnvironment();
    environment.insert(environment.end(), {{"XDG_CONFIG_HOME", folder + "/config"},
                                           {"TMPDIR", folder + "/tmp"},
                                           {"QT_QPA_PLATFORM", "offscreen"},
                                           {"DV_TEST_UNREGISTER_POLL_MS", "1"},
                                           // What a test's own hosts use must not reach these: boxes
                                           // are answered on the output, the relay's port is DV_CDB_PORT.
                                           {"DV_TEST_BOX_LOG", UNSET},
                                           {"DV_TEST_CDB_PORT", UNSET},
                                           {"LSAN_OPTIONS", offscreenLeaks()}});
    {
        // A separate, short run that must print "registered: " first and exit with 0. The block
        // ends it before the host proper starts.
        Child registering(DV_SHEETHOST_PROGRAM, {"--register", DV_SHEET_LIBRARY}, environment);
        const std::string line = registering.Next();
        if (line.rfind("registered: ", 0) != 0 || registering.Finish() != 0) {
            m_error = "host " + name + ": " + line;
            return nullptr;
        }
    }
    host->m_process = std::make_unique<Child>(
        DV_SHEETHOST_PROGRAM, std::vector<std::string>{"--hidden", "--addin", "DV_Sheet.Connect", "-"}, environment);
    Child& script = *host->m_process;
    // Sent before anything that can open a box: a hidden host has nobody to answer one, and
    // ToggleRelay() expects the box's line to end in "ok".
    script.Tell("answer boxes ok");
    for (const FixtureBook& book : books)
        script.Tell("open " + folder + "/books/" + book.name);
    if (!registered)
        return host;
    if (!host->ToggleRelay()) {
        std::ostringstream lines;
        for (const std::string& line : script.Lines())
            lines << line << "\n";
        m_error = "host " + name + " did not register:\n" + lines.str();
        return nullptr;
    }
    if (!WaitTreeHolds(host->TreeLines())) {
        m_error = "the relay's tree never held host " + name + "'s workbooks:\n" + ProbeTree().second;
        return nullptr;
    }
    // Its own queues, open once the link's box came: another host's lines
    // meanwhile cannot stand in for its id.
    host->m_id = mappedQueueId(script.Pid(), m_tag);
    return host;
}

// The rig keeps ownership. The pointer holds while other hosts are added, as the list stores
// unique_ptrs, and ends with RemoveHost(), KillHost() or Stop(). Null on failure, with the reason
// in m_error.
Host* Rig::AddHost(const std::string& name, const std::vector<FixtureBook>& books, bool registered)
{
    std::unique_ptr<Host> host = startHost(name, books, registered);
    if (!host)
        return nullptr;
    m_hosts.push_back(std::move(host));
    return m_hosts.back().get();
}

// The pointer is dead after this call. A host that is not in the list is ignored.
void Rig::RemoveHost(Host* host)
{
    auto it = std::find_if(m_hosts.begin(), m_hosts.end(), [&](const auto& h) { return h.get() == host; });
    if (it == m_hosts.end())
        return;
    // "quit" unregisters and waits for the relay's confirmation, so the next
    // tree reply leaves the host out; one that does not end is killed.
    quitHost(**it);
    m_hosts.erase(it);
}

// Ends the host without "quit", so it has no chance to unregister and the relay faces an add-in
// that vanished. The status is not passed to lookAtEnd(), where a death by SIGKILL would count as
// a problem.
void Rig::KillHost(Host* host)
{
    auto it = std::find_if(m_hosts.begin(), m_hosts.end(), [&](const auto& h) { return h.get() == host; });
    if (it == m_hosts.end())
        return;
    (*it)->m_process->Signal(SIGKILL);
    m_hosts.erase(it);
}

// Returns the probe's exit code and the tree it dumped, or the probe's own output when it wrote no
// dump, so a failure still carries its message. The counter gives each call a fresh file name, so
// no old dump can pass for the new answer.
std::pair<int, std::string> Rig::ProbeTree()
{
    const std::string dump = m_folder + "/tree-" + std::to_string(++m_probeCount);
    const TestSupport::CommandResult run = TestSupport::RunCommand(
        {DV_CDB_PROBE_PROGRAM, "tree", "127.0.0.1", "--dump", dump, "--port", std::to_string(m_port)});
    std::error_code error;
    std::string text = fs::exists(dump, error) ? TestSupport::ReadFile(dump) : run.output;
    fs::remove(dump, error);
    return {run.exitCode, text};
}

// Unlike ProbeTree(), the text returned is the probe's output; the sheet itself stays in
// `dumpFile` for the caller.
std::pair<int, std::string> Rig::ProbeSheet(const std::string& book, const std::string& sheet,
                                            const std::string& dumpFile)
{
    const TestSupport::CommandResult run = TestSupport::RunCommand({DV_CDB_PROBE_PROGRAM, "sheet", "127.0.0.1", book,
                                                                    sheet, "--dump", dumpFile, "--port",
                                                                    std::to_string(m_port)});
    return {run.exitCode, run.output};
}

// Probes until every wanted line is in the tree as a whole line; other lines and the order do not
// matter. The tree is checked before the deadline, so even a time-out of 0 gets one probe.
bool Rig::WaitTreeHolds(const std::vector<std::string>& lines, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Counted before the probe, so a line the relay prints during it ends the wait below at
        // once. With 12 lines so far, the wait looks from index 12 on; if the relay stays silent,
        // it ends after 200 ms.
        const std::size_t mark = m_relay->LineCount();
        const auto [code, text] = ProbeTree();
        std::vector<std::string> have;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            have.push_back(line);
        if (code == 0 && std::all_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return std::find(have.begin(), have.end(), line) != have.end();
            }))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The relay prints a line for each answer it reads: ask again after the next.
        m_relay->WaitLine(mark, [](const std::string&) { return true; }, 200);
    }
}

// ---- The one rig -------------------------------------------------------------

namespace {

// A static inside a function exists from its first use, whatever the order in which the files'
// statics are set up.
std::unique_ptr<Rig>& theRig()
{
    static std::unique_ptr<Rig> rig;
    return rig;
}

// Ends the rig after the last test, before the program's statics go.
class RigEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        // When no test called Get(), nothing was started and nothing is started now.
        if (!theRig())
            return;
        // Problems at the processes' ends fail the run here even if every test passed, since a
        // leak report comes only when a program exits.
        for (const std::string& problem : theRig()->Stop())
            ADD_FAILURE() << problem;
        theRig().reset();
    }
};

// Registered while statics are set up, before the tests run. gtest takes ownership and deletes the
// object; the pointer exists only so that the call can be an initializer.
[[maybe_unused]] ::testing::Environment* const s_environment =
    ::testing::AddGlobalTestEnvironment(new RigEnvironment);

} // namespace

// The first call pays for starting the relay and both hosts; later ones share that rig, including
// any change a test made to it. A rig that failed to start is returned as well and not tried
// again.
Rig& Get()
{
    if (!theRig())
        theRig().reset(new Rig);
    return *theRig();
}

} // namespace RelayHostsRig
