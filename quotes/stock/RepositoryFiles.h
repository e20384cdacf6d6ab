#pragma once
// The files of the local quote repository under "/vipdoc": day files
// (".day", edited ".ek") of 32-byte little-endian records, and time-share
// text files (".tsp", edited ".etsp") of one "price average volume" line per
// minute. The terminal's repository and the simulator share these folders;
// docs/stock-protocol.md has the record layout. Stateless; any thread (two
// writers of one file are the callers' business).
//
//   std::wstring path = RepositoryFiles::FilePath(root, id, RepositoryFiles::DAY);
//   if (!path.empty()) RepositoryFiles::AppendDayRecords(path, records);

#include <cstddef>
#include <cstdint>
#include <istream>
#include <list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "QuoteRecords.h"
#include "SecurityID_t.h"

// One day-file record in memory: the file's fields with volume sixth and
// amount seventh (on disk the amount comes first).
struct DayFileRecord
{
    uint32_t date = 0;   // yyyymmdd
    uint32_t open = 0;   // prices in hundredths
    uint32_t high = 0;
    uint32_t low = 0;
    uint32_t close = 0;
    uint32_t volume = 0;  // hundredths of the bar's volume
    float amount = 0;
    uint32_t reserved = 0;  // as the server sent it; 0 in records the program builds
};

namespace RepositoryFiles {

constexpr std::size_t DAY_RECORD_SIZE = 32;

enum FileKind { DAY, TSP, EDITED_DAY, EDITED_TSP };

// Folder of a market's files of one kind under the repository root, such as
// root + "/sh/lday"; empty for a market other than 1 and 2.
std::wstring Folder(const std::wstring& root, int market, FileKind kind);
// The file of a security, such as root + "/sh/lday/sh600000.day"; empty (with
// a log line) when the market is not 1 or 2 or the code is not six digits.
std::wstring FilePath(const std::wstring& root, const SecurityID_t& id, FileKind kind);

// Day records. DecodeDayRecord reads the 32 bytes in file order.
bool DecodeDayRecord(ByteReader& in, DayFileRecord& record);
void EncodeDayRecord(const DayFileRecord& record, uint8_t* out);
// Reads one record; at the end of the file the record is all zero and the
// stream fails.
std::istream& ReadDayRecord(std::istream& in, DayFileRecord& record);
std::ostream& WriteDayRecord(std::ostream& out, const DayFileRecord& record);

// Prices and the volume divided by 100; the other fields of the bar 0.
void DayFileRecordToBar(const DayFileRecord& record, DayData_t& bar);
// Prices and volume times 100 with 1e-6 added, then truncated, so 1.15 is
// 115 and 10.235 is 1023; negative values and NaN give 0, large ones saturate.
void BarToDayFileRecord(const DayData_t& bar, DayFileRecord& record);

// The whole file, or only its last two records; a torn last record is
// ignored. False when the file cannot be read (or, for the last two, holds
// fewer than two records).
bool ReadDayFile(const std::wstring& path, bool lastTwoOnly, std::vector<DayFileRecord>& records);
// The bars of the whole file (or its last two records), newest first, as a
// security's K list holds them; false as ReadDayFile.
bool ReadDayBars(const std::wstring& path, bool lastTwoOnly, std::list<DayData_t>& newestFirst);
// What makes bars read from a day file (newest first, as ReadDayBars gives
// them) no day bars, in words; empty when nothing: a date that is no yyyymmdd
// from 1990 to 2099, dates that do not rise, a close of 0 or above
// MAX_DAY_PRICE, an open or close outside a high and low given, an amount
// negative or not a number. Garbage bytes fail it, as a torn write does not.
inline constexpr double MAX_DAY_PRICE = 1000000.0;
std::string DayBarsProblem(const std::list<DayData_t>& newestFirst);
// The date of the last record; 0 when the file is missing or shorter than a
// record. A torn last record is cut off first, so appends stay aligned.
uint32_t ReadLastDayDate(const std::wstring& path);
// Appends the records dated after the file's last date, each after the one
// before it (one out of date order is left out, logged), whose close and
// volume are not 0, creating the folder as needed. False (logged) when the
// folder or file cannot be created or written.
bool AppendDayRecords(const std::wstring& path, const std::vector<DayFileRecord>& records);
// Rewrites an edited day file whole from bars in date order, leaving out bars
// whose close word is 0.
bool WriteEditedDayFile(const std::wstring& path, const std::map<unsigned, DayData_t>& bars);

// One "price average volume" line. Prices are written in their shortest form
// that reads back equal, so index points keep their cents.
std::ostream& WriteTSPPoint(std::ostream& out, const TSPData_t& point);
// Reads one line into price, average and volume (other fields 0). False at
// the end of the file. A line without three numbers gives a zero point and
// complete false; the next line is read on its own.
bool ReadTSPPoint(std::istream& in, TSPData_t& point, bool* complete = nullptr);
// Rewrites a time-share file whole, creating the folder as needed.
bool WriteTSPFile(const std::wstring& path, const std::list<TSPData_t>& points);
// keepAll: every complete point (edited files); else only points whose price
// and average are above 0.0001. False when the file cannot be opened.
bool ReadTSPFile(const std::wstring& path, bool keepAll, std::list<TSPData_t>& points);

} // namespace RepositoryFiles
