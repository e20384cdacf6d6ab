// The relay program under load from its real clients, on the rig's relay and
// hosts: cdb-probe asking for host A's and host B's sheets in turn while host
// C keeps a synchronised copy of B's sheet (the add-in's dialogs, then its
// refresh ticks), and a host killed while its large sheet is being fetched.
// Every wait is for an event (a host's line, a log file's line, the relay's
// output); the times are recorded, never asserted.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "RawFormClient.h"
#include "RelayHostsRig.h"
#include "SanitizerBuild.h"
#include "TestSupport.h"

namespace DVRelayHostsStress_test {

namespace {

using Clock = std::chrono::steady_clock;
using RelayHostsRig::Child;
using RelayHostsRig::Host;

// The rig, or the test fails with the reason it could not start.
#define STRESS_RIG_OR_FAIL()                                                                                           \
    RelayHostsRig::Rig& rig = RelayHostsRig::Get();                                                                    \
    ASSERT_TRUE(rig.Ready()) << rig.Error()

// C's copy of B's workbook, named after the service's address.
const std::string COPY = "历史.dvbook@127_0_0_1.xls";

int stressSeconds()
{
    const char* given = std::getenv("DV_STRESS_SECONDS");
    return given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : 5;
}

int msSince(Clock::time_point start)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string readFile(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error) ? TestSupport::ReadFile(path) : std::string();
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line.substr(0, 200) + "\n";
    return out;
}

// The relay's log file: the service's lines and the channel's errors.
std::string relayLog(RelayHostsRig::Rig& rig, const char* file)
{
    return rig.RelayFolder() + "/DVRelay_log/" + file;
}

// Waits until what the file holds past byte `from` passes the check, looking
// again each time the file is written; false after the time.
bool waitFile(const std::string& path, std::size_t from, const std::function<bool(const std::string&)>& check,
              int timeoutMs = RelayHostsRig::WAIT_MS)
{
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0)
        return false;
    inotify_add_watch(watch, path.c_str(), IN_MODIFY);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool found = false;
    for (;;) {
        const std::string content = readFile(path);
        if (check(content.size() > from ? content.substr(from) : std::string())) {
            found = true;
            break;
        }
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0)
            break;
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, left) == 1) {
            char events[4096];
            while (read(watch, events, sizeof(events)) > 0) {
            }
        }
    }
    close(watch);
    return found;
}

// Waits until the relay's tree reply passes the check: asks again after each
// line of the relay's output, or a short while.
bool waitTree(RelayHostsRig::Rig& rig, const std::function<bool(const std::string&)>& check)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(RelayHostsRig::WAIT_MS);
    for (;;) {
        const std::size_t mark = rig.Relay().LineCount();
        const auto [code, tree] = rig.ProbeTree();
        if (code == 0 && check(tree))
            return true;
        if (Clock::now() >= deadline)
            return false;
        rig.Relay().WaitLine(mark, [](const std::string&) { return true; }, 200);
    }
}

// Bounds a failure only: the copy's first rewrite of a million cells, an
// event each, and each refresh of it take a sanitizer's host far longer.
#ifdef DV_TEST_SANITIZED
constexpr int COPY_WAIT_MS = 200000;
#else
constexpr int COPY_WAIT_MS = 2 * RelayHostsRig::WAIT_MS;
#endif

// The host's waitcell for that cell of sheet 日线: its "cell ..." line.
std::string cellLine(Child& script, const std::string& book, const std::string& text)
{
    script.Tell("waitcell " + book + " 日线 1 1 " + text + " " + std::to_string(COPY_WAIT_MS - 2000));
    return script.Until("cell ", COPY_WAIT_MS).back();
}

// A sanitizer's report in the output of the relay or a host (a sanitizer
// build passes its options on to them).
void expectNoSanitizerReport(RelayHostsRig::Rig& rig, const std::vector<Child*>& more = {})
{
    std::vector<Child*> children = {&rig.Relay(), &rig.A().Script(), &rig.B().Script()};
    children.insert(children.end(), more.begin(), more.end());
    for (Child* child : children)
        for (const std::string& line : child->Lines())
            EXPECT_EQ(line.find("Sanitizer"), std::string::npos) << line;
}

// cdb-probe for one sheet: its dump, or what went wrong.
std::string probeSheet(RelayHostsRig::Rig& rig, const std::string& folder, int n, const std::string& book,
                       const std::string& sheet)
{
    const std::string dump = folder + "/" + std::to_string(n);
    const auto [code, output] = rig.ProbeSheet(book, sheet, dump);
    std::string got = code == 0 ? readFile(dump) : "exit " + std::to_string(code) + ": " + output;
    std::error_code error;
    std::filesystem::remove(dump, error);
    return got;
}

TEST(DVRelayHostsStress, AlternatingRequestsWhileAHostSynchronisesEachGetTheirOwnSheet)
{
    STRESS_RIG_OR_FAIL();
    const std::string sheetA = readFile(rig.A().SheetFile("行情.dvbook", "行情"));
    const std::string sheetB = readFile(rig.B().SheetFile("历史.dvbook", "日线"));
    ASSERT_EQ(sheetB.rfind("日0\t", 0), 0u);
    const std::string editedB = "改1" + sheetB.substr(std::string("日0").size());

    // Host C copies B's sheet through the add-in's dialogs; its refresh then
    // fetches it every tick.
    Host* c = rig.AddHost("C", {{"草稿.dvbook", {{"草稿", "c\n"}}}}, false);
    ASSERT_NE(c, nullptr) << rig.Error();
    Child& copy = c->Script();
    copy.Tell("click 与数据源同步");
    copy.Tell("dialog fill 127 0 0 1");
    copy.Tell("dialog press OK");
    copy.Tell("dialog dblclick \"IP: 127.0.0.1\" 历史.dvbook 日线");
    copy.Tell("dialog press 关闭");
    ASSERT_EQ(cellLine(copy, COPY, "日0"), "cell 1 1: 日0") << joined(copy.Lines());

    const std::string info = relayLog(rig, "info.log");
    const std::size_t mark = readFile(info).size();
    const std::string folder = rig.Scratch("stress");
    const Clock::time_point end = Clock::now() + std::chrono::seconds(stressSeconds());
    std::atomic<bool> editsChecked{false};
    int asksA = 0;
    int asksB = 0;
    std::vector<std::string> wrong;
    std::thread asking([&] {
        for (int i = 0; Clock::now() < end || !editsChecked; ++i) {
            const bool a = i % 2 == 0;
            const std::string got =
                probeSheet(rig, folder, i, a ? "行情.dvbook" : "历史.dvbook", a ? "行情" : "日线");
            // B's answer is its sheet before or after the edit below, never A's or empty.
            if (a ? got != sheetA : got != sheetB && got != editedB)
                wrong.push_back((a ? "A: " : "B: ") + got.substr(0, 200));
            ++(a ? asksA : asksB);
        }
    });

    // An edit in B reaches C's copy at a refresh; then B is as before again.
    Child& source = rig.B().Script();
    source.Tell("set 历史.dvbook 日线 1 1 改1");
    EXPECT_EQ(cellLine(source, "历史.dvbook", "改1"), "cell 1 1: 改1");
    const Clock::time_point edited = Clock::now();
    EXPECT_EQ(cellLine(copy, COPY, "改1"), "cell 1 1: 改1") << joined(copy.Lines());
    RecordProperty("edit_in_copy_ms", msSince(edited));
    source.Tell("set 历史.dvbook 日线 1 1 日0");
    EXPECT_EQ(cellLine(source, "历史.dvbook", "日0"), "cell 1 1: 日0");
    EXPECT_EQ(cellLine(copy, COPY, "日0"), "cell 1 1: 日0");
    editsChecked = true;
    asking.join();

    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong of " << asksA + asksB << ":\n" << joined(wrong);
    EXPECT_GT(asksA, 0);
    EXPECT_GT(asksB, 0);
    RecordProperty("requests", asksA + asksB);
    // Its quit waits for a refresh under way.
    copy.Tell("quit");
    EXPECT_EQ(copy.Until("unload: ", COPY_WAIT_MS).back(), "unload: yes");
    EXPECT_EQ(copy.Finish(COPY_WAIT_MS), 0);
    expectNoSanitizerReport(rig, {&copy});
    rig.RemoveHost(c);

    // The service's lines, in the program's log: A's sheet only for the
    // probe, B's for the probe and C's ticks (the last tick's may still be
    // on its way when C quits).
    const std::string ask = "请求表单内容：历史.dvbook 日线";
    const std::string send = "发送表单内容：历史.dvbook 日线";
    // A tick of C asked before the mark may be answered after it: the sends
    // are counted from the first ask on.
    const auto fromFirstAsk = [&](const std::string& lines) {
        const std::size_t first = lines.find(ask);
        return first == std::string::npos ? std::string() : lines.substr(first);
    };
    EXPECT_TRUE(waitFile(info, mark, [&](const std::string& lines) {
        const std::string asked = fromFirstAsk(lines);
        return count(asked, send) == count(asked, ask);
    }));
    const std::string lines = readFile(info).substr(mark);
    EXPECT_GE(count(lines, "客户端连入：127.0.0.1"), static_cast<std::size_t>(asksA + asksB));
    EXPECT_EQ(count(lines, "请求表单内容：行情.dvbook 行情"), static_cast<std::size_t>(asksA));
    EXPECT_EQ(count(lines, "发送表单内容：行情.dvbook 行情"), static_cast<std::size_t>(asksA));
    EXPECT_GT(count(lines, ask), static_cast<std::size_t>(asksB));
    EXPECT_EQ(count(fromFirstAsk(lines), send), count(fromFirstAsk(lines), ask));
    EXPECT_EQ(count(lines, "Fetch failed"), 0u);
}

TEST(DVRelayHostsStress, AHostKilledMidTransferGetsTheEmptyReplyAndCostsTheOtherHostNothing)
{
    STRESS_RIG_OR_FAIL();
    const std::vector<RelayHostsRig::FixtureBook> books = {{"大表.dvbook", {{"全表", RelayHostsRig::BigSheet()}}}};
    Host* d = rig.AddHost("D", books);
    ASSERT_NE(d, nullptr) << rig.Error();
    const pid_t pid = d->Script().Pid();
    const std::string info = relayLog(rig, "info.log");
    const std::string errors = relayLog(rig, "error.log");
    const std::size_t infoMark = readFile(info).size();
    const std::size_t errorMark = readFile(errors).size();
    const std::string sheetA = readFile(rig.A().SheetFile("行情.dvbook", "行情"));
    const std::string folder = rig.Scratch("kill");

    // The other host's sheet, asked for throughout.
    std::atomic<bool> done{false};
    int asksA = 0;
    int slowestMs = 0;
    std::vector<std::string> wrong;
    std::thread other([&] {
        for (int i = 0; !done || asksA < 2; ++i) {
            const Clock::time_point asked = Clock::now();
            const std::string got = probeSheet(rig, folder, i, "行情.dvbook", "行情");
            slowestMs = std::max(slowestMs, msSince(asked));
            if (got != sheetA)
                wrong.push_back(got.substr(0, 200));
            ++asksA;
        }
    });

    // Nothing below may leave before the thread is joined.
    RawFormClient::RawClient client(rig.Port());
    const bool connected = client.Connected();
    if (connected)
        client.Send(RawFormClient::contentRequest(L"大表.dvbook", L"全表"));
    // The service has taken the request (its line is written before the fetch): D dies under it.
    const bool taken = connected && waitFile(info, infoMark, [](const std::string& lines) {
        return lines.find("请求表单内容：大表.dvbook 全表") != std::string::npos;
    });
    const Clock::time_point killed = Clock::now();
    rig.KillHost(d);
    const std::string reply = connected ? client.ReadAll() : std::string();
    RecordProperty("empty_reply_ms", msSince(killed));
    done = true;
    other.join();
    ASSERT_TRUE(connected);
    ASSERT_TRUE(taken);
    EXPECT_EQ(reply, RawFormClient::EMPTY_REPLY) << reply.size() << " bytes";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong of " << asksA << ":\n" << joined(wrong);
    RecordProperty("other_host_slowest_ms", slowestMs);
    // Ended by the death, not by the reply wait; the death is told once.
    const std::string deathLine = "Client process " + std::to_string(pid) + " has ended";
    std::string logged = readFile(errors).substr(errorMark);
    EXPECT_EQ(count(logged, "No content answer from ID("), 0u) << logged;
    EXPECT_EQ(count(logged, deathLine), 1u) << logged;
    EXPECT_NE(readFile(info).find("Fetch failed, empty reply: 大表.dvbook 全表", infoMark), std::string::npos);

    // Gone from the tree's reply, until a host with the workbook registers again.
    EXPECT_TRUE(waitTree(rig, [](const std::string& tree) { return tree.find("大表.dvbook") == std::string::npos; }));
    Host* again = rig.AddHost("D2", books);
    ASSERT_NE(again, nullptr) << rig.Error();
    EXPECT_TRUE(probeSheet(rig, folder, -1, "大表.dvbook", "全表") == RelayHostsRig::BigSheet());
    logged = readFile(errors).substr(errorMark);
    EXPECT_EQ(count(logged, deathLine), 1u) << logged;
    again->Script().Tell("quit");
    EXPECT_EQ(again->Script().Until("unload: ").back(), "unload: yes");
    EXPECT_EQ(again->Script().Finish(), 0);
    expectNoSanitizerReport(rig, {&again->Script()});
    rig.RemoveHost(again);
}

#undef STRESS_RIG_OR_FAIL

} // namespace

} // namespace DVRelayHostsStress_test
