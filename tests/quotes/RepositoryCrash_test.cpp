// Crash consistency of the repository files: a child that appends day records
// and rewrites time-share files is killed with SIGKILL at random moments, and
// each run continues from the files the last one left, as a restarted
// terminal would. After every kill each day file holds a prefix of the
// records the child sent, and each rewritten file is exactly its old or its
// new version. A kill inside a rewrite may leave the rewrite's hidden
// temporary file behind; nothing removes it, and no reader takes it for data.
//
// The kill moments come from a seed printed at the start; DV_CRASH_SEED=<n>
// draws the same moments again (where they land depends on the machine).

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <list>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "AppPathConstants.h"
#include "DVRepository_ZS.h"
#include "DVSecurity.h"
#include "FileSystem.h"
#include "QuoteTestSupport.h"
#include "RepositoryCrashContent.h"
#include "RepositoryFiles.h"
#include "TestSupport.h"

namespace RepositoryCrash_test {

using namespace RepositoryCrash;

namespace {

constexpr int KILLS = 20;
constexpr long MAX_KILL_DELAY_US = 25000;
// Appends take microseconds and rewrites milliseconds (they flush to disk), so
// every other kill follows the report of an append by a short delay.
constexpr long MAX_APPEND_KILL_DELAY_US = 50;
// Only against a child that hangs; no result depends on it.
constexpr int CHILD_READY_LIMIT_MS = 60000;

uint64_t testSeed()
{
    if (const char* text = std::getenv("DV_CRASH_SEED"))
        return std::strtoull(text, nullptr, 10);
    return (static_cast<uint64_t>(std::random_device{}()) << 32) | std::random_device{}();
}

struct ChildRun
{
    std::string output;  // the lines the child reported
    int status = 0;      // as waitpid gives it
    bool ready = false;
};

// Reads what is there within the timeout; false at the end of the output.
bool readSome(int fd, std::string& output, const timespec* timeout)
{
    pollfd p{fd, POLLIN, 0};
    const int ready = ::ppoll(&p, 1, timeout, nullptr);
    if (ready <= 0)
        return ready == 0 || errno == EINTR;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n <= 0)
        return n < 0 && errno == EINTR;
    output.append(buffer, static_cast<std::size_t>(n));
    return true;
}

timespec untilDeadline(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// Starts the child and, once it has read its files (and, with afterAppend,
// reported the start of an append), kills it after killAfterUs microseconds;
// with a negative delay lets it finish.
ChildRun runChild(const std::vector<std::string>& args, long killAfterUs, bool afterAppend = false)
{
    ChildRun run;
    std::vector<std::string> argv{DV_REPOSITORY_CRASH_CHILD};
    argv.insert(argv.end(), args.begin(), args.end());
    const TestSupport::StartedCommand child = TestSupport::StartCommand(argv);
    if (child.pid < 0)
        return run;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point readyLimit = Clock::now() + std::chrono::milliseconds(CHILD_READY_LIMIT_MS);
    bool open = true;
    const std::string awaited = afterAppend ? "\nappend " : "ready\n";
    while (open && run.output.find(awaited) == std::string::npos && Clock::now() < readyLimit) {
        const timespec wait = untilDeadline(readyLimit);
        open = readSome(child.output, run.output, &wait);
    }
    run.ready = run.output.find(awaited) != std::string::npos;
    if (killAfterUs >= 0 || !run.ready) {
        // Drained meanwhile, so the child never waits on a full pipe.
        const Clock::time_point killAt = Clock::now() + std::chrono::microseconds(run.ready ? killAfterUs : 0);
        while (open && Clock::now() < killAt) {
            const timespec wait = untilDeadline(killAt);
            open = readSome(child.output, run.output, &wait);
        }
        ::kill(child.pid, SIGKILL);
    }
    while (readSome(child.output, run.output, nullptr)) {
    }
    ::close(child.output);
    ::waitpid(child.pid, &run.status, 0);
    return run;
}

// What the files may hold: the state after the last completed write, and the
// write begun after it, if any.
struct DayState
{
    uint32_t count = 0;
    uint32_t pendingTo = 0;  // 0: none begun
    bool torn = false;       // a part of record 'count' follows
};

struct RewriteState
{
    uint32_t version = 0;
    uint32_t pending = 0;  // 0: none begun
};

void applyReports(const std::string& output, DayState (&days)[DAY_FILE_COUNT], RewriteState (&files)[REWRITTEN_COUNT])
{
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof())
            break;  // a line cut by the kill; writes are whole lines, so none should be
        std::istringstream words(line);
        std::string what;
        int f = -1;
        uint32_t a = 0, b = 0;
        words >> what;
        if (what == "ready" || what == "done")
            continue;
        words >> f >> a;
        const bool dayLine = what == "append" || what == "appended";
        if (!words || f < 0 || f >= (dayLine ? DAY_FILE_COUNT : REWRITTEN_COUNT)) {
            ADD_FAILURE() << "child reported: " << line;
            continue;
        }
        if (what == "append" && (words >> b)) {
            EXPECT_LE(a, days[f].count) << "the child skipped records: " << line;
            days[f].pendingTo = b;
        } else if (what == "appended") {
            days[f] = DayState{a, 0, false};
        } else if (what == "rewrite") {
            files[f].pending = a;
        } else if (what == "rewritten") {
            files[f].version = a;
            files[f].pending = 0;
        } else {
            ADD_FAILURE() << "child reported: " << line;
        }
    }
}

::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    const auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were written, first difference at byte "
                                         << (differ.first - actual.begin());
}

std::string encoded(const DayFileRecord& record)
{
    uint8_t bytes[RepositoryFiles::DAY_RECORD_SIZE];
    RepositoryFiles::EncodeDayRecord(record, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

class RepositoryCrashTest : public ::testing::Test
{
protected:
    RepositoryCrashTest() : appDir(QuoteTest::Wide(dir.path())), root(appDir + AppPathConstants::RepositoryFolder) {}

    std::wstring pathOf(const Target& target) const
    {
        return RepositoryFiles::FilePath(root, target.id, target.kind);
    }

    // Checks day file f against its state and leaves there what it holds.
    void checkDayFile(int f, DayState& state)
    {
        SCOPED_TRACE("day file " + std::to_string(f));
        const std::wstring path = pathOf(DAY_FILES[f]);
        const std::string bytes = TestSupport::ReadFile(FileSystem::nativePath(path));
        const uint32_t whole = static_cast<uint32_t>(bytes.size() / RepositoryFiles::DAY_RECORD_SIZE);
        const std::size_t tail = bytes.size() % RepositoryFiles::DAY_RECORD_SIZE;
        const uint32_t most = state.pendingTo != 0 ? state.pendingTo : state.count;
        EXPECT_GE(whole, state.count) << "records lost";
        EXPECT_LE(whole, most) << "records never sent";
        partialBatches += whole > state.count && whole < most ? 1 : 0;
        for (uint32_t k = 0; k < whole; ++k) {
            if (bytes.compare(k * RepositoryFiles::DAY_RECORD_SIZE, RepositoryFiles::DAY_RECORD_SIZE,
                              encoded(DayRecordAt(seed, f, k)))
                != 0) {
                ADD_FAILURE() << "record " << k << " of " << whole << " is not the one sent";
                break;
            }
        }
        if (tail != 0) {
            // An append cut inside a record, now or in an earlier run that
            // left the file alone since: the readers skip the part, the next
            // append cuts it off.
            tornTails += state.torn && whole == state.count ? 0 : 1;
            EXPECT_TRUE(whole < most || (state.torn && whole == state.count)) << "part of a record never sent";
            EXPECT_EQ(bytes.substr(bytes.size() - tail), encoded(DayRecordAt(seed, f, whole)).substr(0, tail));
        }
        std::vector<DayFileRecord> read;
        RepositoryFiles::ReadDayFile(path, false, read);
        ASSERT_EQ(read.size(), whole);
        if (whole > 0) {
            EXPECT_EQ(encoded(read.back()), encoded(DayRecordAt(seed, f, whole - 1)));
        }
        state = DayState{whole, 0, tail != 0};
    }

    void checkRewrittenFile(int f, RewriteState& state)
    {
        SCOPED_TRACE("rewritten file " + std::to_string(f));
        const std::wstring path = pathOf(REWRITTEN_FILES[f]);
        std::list<TSPData_t> points;
        if (!RepositoryFiles::ReadTSPFile(path, REWRITTEN_FILES[f].kind == RepositoryFiles::EDITED_TSP, points)) {
            EXPECT_EQ(state.version, 0u) << "a written version is gone";
            state = RewriteState{};
            return;
        }
        const uint32_t version = VersionOf(points);
        EXPECT_TRUE(version == state.version || (state.pending != 0 && version == state.pending))
            << "holds version " << version << ", expected " << state.version << " or " << state.pending;
        const std::list<TSPData_t> expected = PointsAt(seed, f, version);
        // Byte for byte: never a cut or a mix of two versions.
        EXPECT_TRUE(sameBytes(TestSupport::ReadFile(FileSystem::nativePath(path)), Rendered(expected)));
        EXPECT_TRUE(samePoints(points, expected));
        state = RewriteState{version, 0};
    }

    static bool samePoints(const std::list<TSPData_t>& a, const std::list<TSPData_t>& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TSPData_t& x, const TSPData_t& y) {
            return x.price == y.price && x.average == y.average && x.volume == y.volume;
        });
    }

    // Every entry of the files' folders is one of the files or the hidden
    // temporary of a rewritten one; returns the number of temporaries.
    int checkFolders()
    {
        std::map<std::string, std::set<std::string>> expected;  // folder -> names
        std::set<std::string> rewrittenNames;
        for (const Target& t : DAY_FILES) {
            const std::filesystem::path p(FileSystem::nativePath(pathOf(t)));
            expected[p.parent_path().string()].insert(p.filename().string());
        }
        for (const Target& t : REWRITTEN_FILES) {
            const std::filesystem::path p(FileSystem::nativePath(pathOf(t)));
            expected[p.parent_path().string()].insert(p.filename().string());
            rewrittenNames.insert(p.filename().string());
        }
        int temporaries = 0;
        for (const auto& [folder, names] : expected) {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
                const std::string name = entry.path().filename().string();
                if (names.count(name) != 0)
                    continue;
                bool temporary = false;
                for (const std::string& target : rewrittenNames)
                    temporary = temporary || (names.count(target) != 0 && name.rfind("." + target + ".tmp", 0) == 0);
                EXPECT_TRUE(temporary) << "unexpected " << folder << "/" << name;
                temporaries += temporary ? 1 : 0;
            }
        }
        return temporaries;
    }

    void checkAll(DayState (&days)[DAY_FILE_COUNT], RewriteState (&files)[REWRITTEN_COUNT])
    {
        for (int f = 0; f < DAY_FILE_COUNT; ++f)
            checkDayFile(f, days[f]);
        for (int f = 0; f < REWRITTEN_COUNT; ++f)
            checkRewrittenFile(f, files[f]);
        temporaries = checkFolders();
    }

    TestSupport::TempDir dir;
    const std::wstring appDir;
    const std::wstring root;
    const uint64_t seed = testSeed();
    int tornTails = 0;
    int partialBatches = 0;
    int temporaries = 0;
};

TEST_F(RepositoryCrashTest, EveryKillLeavesWholeRecordsAndWholeVersions)
{
    std::cout << "RepositoryCrash seed " << seed << " (DV_CRASH_SEED=" << seed << " repeats the kill moments)\n";
    RecordProperty("seed", std::to_string(seed));
    std::mt19937_64 moments(seed);
    std::uniform_int_distribution<long> delay(0, MAX_KILL_DELAY_US);
    std::uniform_int_distribution<long> appendDelay(0, MAX_APPEND_KILL_DELAY_US);

    DayState days[DAY_FILE_COUNT];
    RewriteState files[REWRITTEN_COUNT];
    int cutAppends = 0;
    int cutRewrites = 0;
    for (int kill = 0; kill < KILLS; ++kill) {
        const bool afterAppend = kill % 2 == 1;
        const long delayUs = afterAppend ? appendDelay(moments) : delay(moments);
        SCOPED_TRACE("kill " + std::to_string(kill) + " " + std::to_string(delayUs) + " us after "
                     + (afterAppend ? "an append began" : "start-up"));
        const ChildRun run = runChild({dir.path(), std::to_string(seed)}, delayUs, afterAppend);
        ASSERT_TRUE(run.ready) << run.output;
        ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL) << run.output;
        applyReports(run.output, days, files);
        for (const DayState& d : days)
            cutAppends += d.pendingTo != 0 ? 1 : 0;
        for (const RewriteState& r : files)
            cutRewrites += r.pending != 0 ? 1 : 0;
        checkAll(days, files);
        if (HasFailure())
            return;
    }
    std::cout << "kills inside an append: " << cutAppends << ", inside a rewrite: " << cutRewrites
              << ", appends cut between records: " << partialBatches << ", torn day records: " << tornTails
              << ", temporaries left: " << temporaries << "\n";

    // A run after all the kills writes and reads as if none had happened.
    const ChildRun last = runChild({dir.path(), std::to_string(seed), std::to_string(2 * REWRITTEN_COUNT)}, -1);
    ASSERT_TRUE(WIFEXITED(last.status) && WEXITSTATUS(last.status) == 0) << last.output;
    ASSERT_NE(last.output.find("done\n"), std::string::npos);
    applyReports(last.output, days, files);
    checkAll(days, files);

    // The repository's start-up listing of the edited folder and its load of
    // a time-share file see the data files only.
    QuoteTest::TestSecurityPool pool;
    QuoteTest::TestCodeTable table({QuoteTest::Info(SH, "600000", STOCKA), QuoteTest::Info(SZ, "000001", STOCKA)});
    for (const GeneralInfo& info : table.Entries())
        pool.Know(info);
    QuoteTest::TestQuoteConfig config;
    DVRepository_ZS repository(appDir, nullptr, &pool, &table, &config);
    repository.InitEditedTSP();
    const TSPEditMap edits = repository.GetEditedTSP();
    ASSERT_EQ(edits.size(), 1u);
    ASSERT_EQ(edits.begin()->first, REWRITTEN_FILES[EDITED_FILE].id);
    EXPECT_TRUE(samePoints(edits.begin()->second, PointsAt(seed, EDITED_FILE, files[EDITED_FILE].version)));
    ASSERT_TRUE(repository.ReadTSPFile(REWRITTEN_FILES[0].id));
    std::list<TSPData_t> loaded;
    pool.GetSecurity(REWRITTEN_FILES[0].id)->GetTSPData(loaded);
    EXPECT_TRUE(samePoints(loaded, PointsAt(seed, 0, files[0].version)));
}

} // namespace

} // namespace RepositoryCrash_test
