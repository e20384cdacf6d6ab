// Run by RepositoryCrash_test, which kills it at random moments: appends
// batches of day records and rewrites time-share files in turn through the
// repository's own file functions, continuing from the files as it finds
// them, as a restarted terminal would. It reports each write before and after
// on standard output (lines in RepositoryCrashContent.h), so the test knows
// which write a kill may have cut.
//
//   RepositoryCrash_child <application folder> <seed> [<rounds>]
//
// Without a number of rounds it runs until it is killed.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "RepositoryCrashContent.h"
#include "RepositoryFiles.h"

using namespace RepositoryCrash;

namespace {

// A bound on the endless mode, so a child that outlived its test stops.
constexpr uint64_t MAX_ROUNDS = 1000000;

void report(const std::string& line)
{
    // One write per line: a kill leaves whole lines in the pipe.
    const std::string text = line + "\n";
    if (::write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        std::_Exit(3);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
        return 2;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::wstring root = CodePage::UTF8ToWide(argv[1]) + AppPathConstants::RepositoryFolder;
    const uint64_t seed = std::strtoull(argv[2], nullptr, 10);
    const uint64_t rounds = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : MAX_ROUNDS;

    std::wstring dayPaths[DAY_FILE_COUNT];
    uint32_t dayCounts[DAY_FILE_COUNT] = {};
    for (int f = 0; f < DAY_FILE_COUNT; ++f) {
        dayPaths[f] = RepositoryFiles::FilePath(root, DAY_FILES[f].id, DAY_FILES[f].kind);
        std::vector<DayFileRecord> records;
        if (RepositoryFiles::ReadDayFile(dayPaths[f], false, records))
            dayCounts[f] = static_cast<uint32_t>(records.size());
    }
    std::wstring rewrittenPaths[REWRITTEN_COUNT];
    uint32_t versions[REWRITTEN_COUNT] = {};
    for (int f = 0; f < REWRITTEN_COUNT; ++f) {
        rewrittenPaths[f] = RepositoryFiles::FilePath(root, REWRITTEN_FILES[f].id, REWRITTEN_FILES[f].kind);
        std::list<TSPData_t> points;
        if (RepositoryFiles::ReadTSPFile(rewrittenPaths[f], true, points))
            versions[f] = VersionOf(points);
    }
    report("ready");

    // The batch sizes follow the files' state, so each restart draws new ones.
    uint64_t state = Mix(seed, dayCounts[0], versions[0]);
    for (uint64_t round = 0; round < rounds; ++round) {
        state = Mix(state);
        const int day = static_cast<int>(round % DAY_FILE_COUNT);
        const uint32_t count = dayCounts[day];
        const uint32_t overlap = std::min<uint32_t>(count, static_cast<uint32_t>(state % (MAX_OVERLAP + 1)));
        const uint32_t from = count - overlap;
        const uint32_t to = count + 1 + static_cast<uint32_t>((state >> 8) % MAX_BATCH);
        std::vector<DayFileRecord> batch;
        for (uint32_t k = from; k < to; ++k)
            batch.push_back(DayRecordAt(seed, day, k));
        report("append " + std::to_string(day) + " " + std::to_string(from) + " " + std::to_string(to));
        if (!RepositoryFiles::AppendDayRecords(dayPaths[day], batch)) {
            report("failed append " + std::to_string(day));
            return 1;
        }
        dayCounts[day] = to;
        report("appended " + std::to_string(day) + " " + std::to_string(to));

        const int file = static_cast<int>(round % REWRITTEN_COUNT);
        const uint32_t version = versions[file] + 1;
        report("rewrite " + std::to_string(file) + " " + std::to_string(version));
        if (!RepositoryFiles::WriteTSPFile(rewrittenPaths[file], PointsAt(seed, file, version))) {
            report("failed rewrite " + std::to_string(file));
            return 1;
        }
        versions[file] = version;
        report("rewritten " + std::to_string(file) + " " + std::to_string(version));
    }
    report("done");
    return 0;
}
