// Many threads writing through one narrow and one wide logger: every line is
// whole, carries a well-formed header, and sits in exactly the right files.

#include "Logger.h"

#include <atomic>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "TestSupport.h"

namespace LoggerStress_test {

namespace {

constexpr std::string_view LogTag = "LoggerStress";
constexpr int THREADS = 8;
// Eight threads make 160000 lines per folder; 20000 is no multiple of 3, so the levels get 53336,
// 53336 and 53328 of them.
constexpr int LINES = 20000;

struct Parsed
{
    int thread;
    int seq;
    int level;
};

// Level of a line: by its sequence number, so the expected files are known.
int levelOf(int seq) { return 1 + seq % 3; }

// The doubled N is the spelling the header carries, so it has to agree with the pattern in
// checkFolder.
const char* levelName(int level) { return level == 1 ? "INFO" : level == 2 ? "WARNNING" : "ERROR"; }

void checkFolder(const std::string& dir, const std::string& marker)
{
    // Groups: 1 weekday, 2 thread id, 3 level name, 4 writer, 5 sequence number. The
    // back-references \4 and \5 require the payload to repeat the numbers, so a line spliced from
    // two writers fails: "t3 n17 payload-3-18" does not match. The marker goes in unescaped and
    // must hold no group, or the numbering shifts.
    const std::regex header(
        R"(^\[(Sunday|Monday|Tuesday|Wednesday|Thursday|Friday|Saturday),\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\]\[(\d+)\]\[(INFO|WARNNING|ERROR)\]:\t)"
        + marker + R"( t(\d+) n(\d+) payload-\4-\5$)");
    std::map<std::string, int> fileOfLevel = {{"INFO", 1}, {"WARNNING", 2}, {"ERROR", 3}};

    std::set<std::pair<int, int>> seen;
    std::map<int, std::set<uint32_t>> tidsOfThread;
    const std::vector<std::string> detail = TestSupport::ReadLines(dir + "/detail.log");
    // The full count here and the duplicate check below together show that no line was lost.
    ASSERT_EQ(detail.size(), static_cast<std::size_t>(THREADS * LINES));
    std::map<int, int> lastSeq;
    for (const std::string& line : detail) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, header)) << line;
        const int t = std::stoi(m[4]);
        const int n = std::stoi(m[5]);
        // The pattern admits just the three names in the map, so operator[] never inserts.
        // Sequence number 4 gives 1 + 4 % 3 = 2, hence WARNNING.
        ASSERT_EQ(fileOfLevel[m[3]], levelOf(n)) << line;
        ASSERT_TRUE(seen.insert({t, n}).second) << "duplicate " << line;
        // Each thread's lines keep their order.
        auto it = lastSeq.find(t);
        ASSERT_TRUE(it == lastSeq.end() || it->second < n) << line;
        lastSeq[t] = n;
        tidsOfThread[t].insert(static_cast<uint32_t>(std::stoul(m[2])));
    }
    // One writer must show one thread id throughout; a header mixed up between threads would add a
    // second.
    for (auto& [t, tids] : tidsOfThread)
        EXPECT_EQ(tids.size(), 1u) << "thread " << t;

    const char* files[] = {"info.log", "warnning.log", "error.log"};
    for (int level = 1; level <= 3; ++level) {
        const std::vector<std::string> lines = TestSupport::ReadLines(dir + "/" + files[level - 1]);
        std::size_t expected = 0;
        for (int n = 0; n < LINES; ++n)
            expected += levelOf(n) == level ? THREADS : 0;
        EXPECT_EQ(lines.size(), expected) << files[level - 1];
        // The shape of the lines was checked in detail.log; here the count and the tag show the
        // routing.
        const std::string tag = std::string("[") + levelName(level) + "]:\t";
        for (const std::string& line : lines)
            ASSERT_NE(line.find(tag), std::string::npos) << line;
    }
}

TEST(LoggerStress, EightThreadsNarrowAndWide)
{
    TestSupport::TempDir dir;
    Logger::LoggerStream narrow;
    Logger::WLoggerStream wide;
    narrow.SetLogDir(CodePage::UTF8ToWide(dir.file("narrow")));
    wide.SetLogDir(CodePage::UTF8ToWide(dir.file("wide")));

    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; n < LINES; ++n) {
                EL_LOG_TO(narrow, levelOf(n), "narrow t" << t << " n" << n << " payload-" << t << "-" << n);
                EL_LOG_TO(wide, levelOf(n), L"宽 t" << t << L" n" << n << L" payload-" << t << L"-" << n);
            }
        });
    for (std::thread& th : threads)
        th.join();

    checkFolder(dir.file("narrow"), "narrow");
    // The wide logger writes code page 936, so the marker is matched as those bytes.
    checkFolder(dir.file("wide"), CodePage::WideToGBK(L"宽"));
}

// A program names its log folder while its threads already log (the relay
// starts its loops first): each line is whole, in the folder it went to, and
// every line after the change is in the new folder.
TEST(LoggerStress, TheFolderChangesWhileThreadsLog)
{
    TestSupport::TempDir dir;
    Logger::LoggerStream logger;
    std::atomic<int> written{0};
    std::atomic<bool> changed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; n < LINES / 10; ++n) {
                EL_LOG_TO(logger, 1, "moving t" << t << " n" << n);
                ++written;
            }
            // The last line waits for the flag, which is raised after both switches, so it must
            // land in the second folder.
            while (!changed)
                std::this_thread::yield();
            EL_LOG_TO(logger, 1, "after t" << t);
        });
    // Holds the first switch until 80 lines are out, so that the writers are under way. Lines
    // logged before a folder is set go nowhere, which is why the number of moving lines is not
    // checked.
    while (written < THREADS * 10)
        std::this_thread::yield();
    logger.SetLogDir(CodePage::UTF8ToWide(dir.file("first")));
    logger.SetLogDir(CodePage::UTF8ToWide(dir.file("second")));
    changed = true;
    for (std::thread& th : threads)
        th.join();

    const std::regex line(R"(^\[[A-Za-z]+,\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\]\[\d+\]\[INFO\]:\t(moving t\d+ n\d+|after t(\d+))$)");
    std::set<int> after;
    for (const char* folder : {"first", "second"})
        for (const std::string& text : TestSupport::ReadLines(dir.file(std::string(folder) + "/detail.log"))) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(text, m, line)) << folder << ": " << text;
            // Group 2 takes part only in the "after" alternative.
            if (m[2].matched) {
                EXPECT_EQ(std::string(folder), "second") << text;
                after.insert(std::stoi(m[2]));
            }
        }
    // Eight distinct thread numbers: no closing line was lost.
    EXPECT_EQ(after.size(), static_cast<std::size_t>(THREADS));
}

} // namespace

} // namespace LoggerStress_test
