#pragma once
// What RepositoryCrash_child writes, as pure functions of a seed and a
// counter, so the test can recompute every state a killed child may have
// left: day record number k of each day file, version v of each rewritten
// time-share file, and the lines the child reports around each write.

#include <cstdint>
#include <list>
#include <sstream>
#include <string>

#include "QuoteRecords.h"
#include "RepositoryFiles.h"
#include "SecurityID_t.h"

namespace RepositoryCrash {

struct Target
{
    SecurityID_t id;
    RepositoryFiles::FileKind kind;
};

// Appended to.
inline const Target DAY_FILES[] = {{SecurityID_t(SH, "600000"), RepositoryFiles::DAY},
                                   {SecurityID_t(SH, "600036"), RepositoryFiles::DAY},
                                   {SecurityID_t(SZ, "000001"), RepositoryFiles::DAY}};
// Rewritten whole; the edited one is also listed by the repository at start-up.
inline const Target REWRITTEN_FILES[] = {{SecurityID_t(SH, "600000"), RepositoryFiles::TSP},
                                         {SecurityID_t(SZ, "000001"), RepositoryFiles::TSP},
                                         {SecurityID_t(SZ, "000001"), RepositoryFiles::EDITED_TSP}};
constexpr int DAY_FILE_COUNT = sizeof(DAY_FILES) / sizeof(DAY_FILES[0]);
constexpr int REWRITTEN_COUNT = sizeof(REWRITTEN_FILES) / sizeof(REWRITTEN_FILES[0]);
constexpr int EDITED_FILE = 2;  // the ".etsp" of REWRITTEN_FILES

// Largest batch of one append, in records: one write of many pages, which a
// kill can cut at a page boundary, and long enough for kills to land in it.
constexpr uint32_t MAX_BATCH = 8192;
// Records of the file's end sent again with a batch, which the append skips.
constexpr uint32_t MAX_OVERLAP = 3;

inline uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

inline uint64_t Mix(uint64_t seed, uint64_t a, uint64_t b) { return Mix(Mix(Mix(seed) ^ a) ^ b); }

// yyyymmdd of the day 'days' after 1 December 1990 (proleptic Gregorian).
inline uint32_t DateAfterStart(uint32_t days)
{
    // Days since 1 March of year 0, then back to a civil date.
    const int64_t z = 727107 + static_cast<int64_t>(days);  // 1990-12-01
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return static_cast<uint32_t>(year * 10000 + month * 100 + day);
}

// Record 'index' of day file 'file': dates rise by one day, close and volume
// are never 0, so the append keeps every record newer than the file's end.
inline DayFileRecord DayRecordAt(uint64_t seed, int file, uint32_t index)
{
    const uint64_t r = Mix(seed, static_cast<uint64_t>(file) + 1, index);
    DayFileRecord record;
    record.date = DateAfterStart(index);
    record.low = 100 + static_cast<uint32_t>(r % 50000);
    record.open = record.low + static_cast<uint32_t>((r >> 16) % 100);
    record.close = record.low + static_cast<uint32_t>((r >> 24) % 100);
    record.high = record.low + 100 + static_cast<uint32_t>((r >> 32) % 100);
    record.volume = 1 + static_cast<uint32_t>((r >> 40) % 1000000);
    record.amount = static_cast<float>((r >> 20) % 10000000);
    record.reserved = static_cast<uint32_t>(r >> 48);
    return record;
}

// Version 'version' (from 1) of rewritten file 'file': 1 to 240 points, so
// versions differ in length; the first point's volume is the version.
inline std::list<TSPData_t> PointsAt(uint64_t seed, int file, uint32_t version)
{
    const uint64_t r = Mix(seed, 0x100u + static_cast<uint64_t>(file), version);
    const uint32_t count = 1 + static_cast<uint32_t>(r % 240);
    std::list<TSPData_t> points;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t p = Mix(r, i, 0);
        TSPData_t point;
        point.price = static_cast<double>(100 + p % 900000) / 100.0;
        point.average = static_cast<double>(100 + (p >> 24) % 900000) / 100.0;
        point.volume = i == 0 ? static_cast<int32_t>(version) : static_cast<int32_t>((p >> 48) % 100000);
        points.push_back(point);
    }
    return points;
}

// The version a read file holds; 0 for a missing or empty file.
inline uint32_t VersionOf(const std::list<TSPData_t>& points)
{
    return points.empty() ? 0 : static_cast<uint32_t>(points.front().volume);
}

// The file's bytes as the product writes them.
inline std::string Rendered(const std::list<TSPData_t>& points)
{
    std::ostringstream out;
    for (const TSPData_t& point : points)
        RepositoryFiles::WriteTSPPoint(out, point);
    return out.str();
}

// Lines the child writes to its standard output, each with one write:
//   "ready"                 after reading the files it continues from
//   "append F FROM TO"      before appending records FROM..TO-1 to day file F
//   "appended F TO"         after the append returned true
//   "rewrite F V"           before writing version V of rewritten file F
//   "rewritten F V"         after the rewrite returned true
//   "done"                  after the requested number of rounds
//   "failed <what>"         a write returned false; the child exits 1

} // namespace RepositoryCrash
