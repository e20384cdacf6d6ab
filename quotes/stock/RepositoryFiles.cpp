/*
 * Reads, checks and writes the repository's local files: day files of fixed-size little-endian
 * records, and TSP files with one text line per point. Paths are built from market, code and file
 * kind. Downloads append to a day file, which is kept in ascending date order with torn tails cut
 * first; edited day files and TSP files are instead built in memory and replaced whole. Loading
 * goes through one buffered record walker, and prices change between hundredths on disk and
 * doubles in memory.
 */
#include "RepositoryFiles.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppPathConstants.h"
#include "AtomicFile.h"
#include "FileSystem.h"
#include "ProgramStatics.h"
#include "StockProtocol.h"

namespace {

constexpr std::string_view LogTag = "DVRepository_ZS";

namespace fs = std::filesystem;

fs::path native(const std::wstring& path)
{
    return fs::path(FileSystem::nativePath(path));
}

void putU32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Converts to whole hundredths by truncation, clamped to the uint32_t range.
uint32_t hundredths(double value)
{
    // The small addition makes up for binary rounding: 0.29 * 100 comes out just under 29 and
    // would be cut to 28.
    const double scaled = value * 100 + 1e-6;
    // Written as a negation so that NaN, like a negative value, gives 0.
    if (!(scaled > 0))
        return 0;
    if (scaled >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(scaled);
}

// Closes the descriptor when it leaves scope.
struct Descriptor
{
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

// The date of the open day file's last record, after cutting a torn record
// off its end so appends stay aligned; 0 when it holds no whole record or
// cannot be read. One fstat and one pread: a download asks this of every
// file it appends to.
uint32_t lastDateOf(int fd, const std::string& file)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < 0)
        return 0;
    const uint64_t length = static_cast<uint64_t>(st.st_size);
    // With 32-byte records a file of 70 bytes has 64 whole ones, and the last 6 are cut.
    const uint64_t whole = length - length % RepositoryFiles::DAY_RECORD_SIZE;
    if (whole != length) {
        // Cut by path, not through fd, because ReadLastDayDate passes a descriptor opened only for
        // reading.
        if (::truncate(file.c_str(), static_cast<off_t>(whole)) != 0) {
            ELLOG_ERROR("Cut torn record of " << file << " failed: " << std::strerror(errno));
            return 0;
        }
        ELLOG_WARN("Cut " << (length - whole) << " bytes of a torn record from " << file);
    }
    if (whole < RepositoryFiles::DAY_RECORD_SIZE)
        return 0;
    uint8_t bytes[RepositoryFiles::DAY_RECORD_SIZE];
    if (::pread(fd, bytes, sizeof(bytes), static_cast<off_t>(whole - sizeof(bytes))) != static_cast<ssize_t>(sizeof(bytes)))
        return 0;
    ByteReader in(bytes, sizeof(bytes));
    DayFileRecord record;
    return RepositoryFiles::DecodeDayRecord(in, record) ? record.date : 0;
}

// Little-endian, unchecked: only inside a span checked whole.
uint32_t u32At(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
           | (static_cast<uint32_t>(p[3]) << 24);
}

// Calls visit(record bytes) for each whole record of a day file, or of its
// last two, in file order. Reads through a buffer of 1,024 records on the
// stack: a large file neither takes a heap block of its size nor hands one
// back per load. False when the file cannot be read, or holds fewer than two
// records for the last two.
template <typename Visit>
bool forEachDayRecord(const std::wstring& path, bool lastTwoOnly, Visit visit)
{
    constexpr std::size_t SIZE = RepositoryFiles::DAY_RECORD_SIZE;
    const Descriptor in(::open(FileSystem::nativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        return false;
    off_t offset = 0;
    if (lastTwoOnly) {
        struct stat st;
        if (::fstat(in.fd, &st) != 0 || st.st_size < static_cast<off_t>(2 * SIZE))
            return false;
        // Counts whole records only: 100 bytes hold 3, so reading starts at record 1, offset 32,
        // and the 4 torn bytes do not shift it.
        offset = static_cast<off_t>((static_cast<std::size_t>(st.st_size) / SIZE - 2) * SIZE);
    }
    uint8_t buffer[1024 * SIZE];
    std::size_t held = 0;  // bytes of a record cut by the last read
    for (;;) {
        // pread keeps the position in offset, so a retry after EINTR repeats the same read. Less
        // than one record is held here, so there is always room in the buffer and a result of 0
        // means the end of the file.
        const ssize_t n = ::pread(in.fd, buffer + held, sizeof(buffer) - held, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;  // a torn last record stays unread
        offset += n;
        held += static_cast<std::size_t>(n);
        const std::size_t whole = held - held % SIZE;
        for (std::size_t at = 0; at < whole; at += SIZE)
            visit(buffer + at);
        // The cut record moves to the front, where the next read completes it. For 100 bytes read
        // at once, three records are visited and 4 bytes are moved.
        std::memmove(buffer, buffer + whole, held - whole);
        held -= whole;
    }
}

// Repeats until everything is written, since write may take only part of the bytes. A result of 0
// counts as failure, so the loop cannot spin without progress.
bool writeAll(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Makes sure the folder that holds the file `path` exists, creating missing parents; false,
// logged, when it cannot.
bool ensureFolder(const std::wstring& path)
{
    std::wstring folder;
    FileSystem::GetDirectory(path, folder);
    if (folder.empty()) {
        ELLOG_ERROR("Get dir failed!");
        return false;
    }
    if (FileSystem::IsDirectory(folder))
        return true;
    try {
        if (FileSystem::CreateDirectories(folder) == 0)
            return true;
    } catch (const fs::filesystem_error& e) {  // a plain file in the way
        ELLOG_ERROR(e.what());
    }
    ELLOG_ERROR("Create dir failed!");
    return false;
}

// Replaces the whole file. The three steps must run in this order, and the first failure skips the
// rest, so Commit is reached only after a complete write.
bool rewrite(const std::wstring& path, const std::string& bytes)
{
    AtomicFile file(native(path));
    std::error_code ec;
    if (!file.Open(ec) || !file.Write(bytes.data(), bytes.size(), ec) || !file.Commit(ec)) {
        ELLOG_ERROR("Create file " << FileSystem::nativePath(path) << " failed!");
        return false;
    }
    return true;
}

// Reads one number and moves p past it, so that calls can be chained along a line. p stops at the
// number when it fails.
bool parseDouble(const char*& p, const char* end, double& value)
{
    // from_chars does not skip blanks itself.
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r'))
        ++p;
    const auto result = std::from_chars(p, end, value);
    // from_chars accepts "inf" and "nan", which are no prices.
    if (result.ec != std::errc() || !std::isfinite(value))
        return false;
    p = result.ptr;
    return true;
}

bool parseVolume(const char*& p, const char* end, int32_t& value)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    // Parsed as unsigned so that a minus sign is refused; the limit below then keeps the value
    // within int32_t.
    uint32_t v = 0;
    const auto result = std::from_chars(p, end, v);
    if (result.ec != std::errc() || v > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return false;
    value = static_cast<int32_t>(v);
    p = result.ptr;
    return true;
}

// Writes the shortest text that reads back as the same double, whatever the locale; 32 characters
// hold any such text.
void appendShortest(std::string& out, double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    out.append(text, result.ptr);
}

} // namespace

namespace RepositoryFiles {

std::wstring Folder(const std::wstring& root, int market, FileKind kind)
{
    using namespace AppPathConstants;
    if (market != SH && market != SZ)
        return std::wstring();
    const bool sh = market == SH;
    switch (kind) {
    case DAY: return root + (sh ? SHDayFolder : SZDayFolder);
    case TSP: return root + (sh ? SHTspFolder : SZTspFolder);
    case EDITED_DAY: return root + (sh ? SHEditedDayFolder : SZEditedDayFolder);
    case EDITED_TSP: return root + (sh ? SHEditedTspFolder : SZEditedTspFolder);
    }
    return std::wstring();
}

std::wstring FilePath(const std::wstring& root, const SecurityID_t& id, FileKind kind)
{
    using namespace AppPathConstants;
    if ((id.market != SH && id.market != SZ) || !StockProtocol::IsStockCode(id.code)) {
        ELLOG_ERROR("No repository file for market " << id.market << " code of " << id.code.size() << " bytes");
        return std::wstring();
    }
    // Indexed by kind, so the order here must follow the values of FileKind.
    static const std::wstring extensions[] = {DayExtension, TspExtension, EditedDayExtension, EditedTspExtension};
    return Folder(root, id.market, kind) + (id.market == SH ? SHFolder : SZFolder)
           + std::wstring(id.code.begin(), id.code.end()) + extensions[kind];
}

bool DecodeDayRecord(ByteReader& in, DayFileRecord& record)
{
    // Filled aside, so a short input leaves the caller's record untouched.
    DayFileRecord r;
    if (!in.ReadU32(r.date) || !in.ReadU32(r.open) || !in.ReadU32(r.high) || !in.ReadU32(r.low)
        || !in.ReadU32(r.close) || !in.ReadF32(r.amount) || !in.ReadU32(r.volume) || !in.ReadU32(r.reserved))
        return false;
    record = r;
    return true;
}

// Writes 32 bytes to `out`, which must have room for them. The field order must match
// DecodeDayRecord and the offsets used in ReadDayBars.
void EncodeDayRecord(const DayFileRecord& record, uint8_t* out)
{
    uint32_t amountBits = 0;
    // The float's bits are stored as they are; a cast would convert the number instead.
    std::memcpy(&amountBits, &record.amount, sizeof(amountBits));
    const uint32_t fields[8] = {record.date,  record.open, record.high,   record.low,
                                record.close, amountBits,  record.volume, record.reserved};
    for (int i = 0; i < 8; ++i)
        putU32(out + 4 * i, fields[i]);
}

std::istream& ReadDayRecord(std::istream& in, DayFileRecord& record)
{
    uint8_t bytes[DAY_RECORD_SIZE];
    in.read(reinterpret_cast<char*>(bytes), sizeof(bytes));
    // Only the bytes really read are offered for decoding. At a short end the record is reset and
    // failbit set, so a loop on the stream stops there.
    ByteReader reader(bytes, static_cast<std::size_t>(in.gcount()));
    if (!in || !DecodeDayRecord(reader, record)) {
        record = DayFileRecord();
        in.setstate(std::ios::failbit);
    }
    return in;
}

std::ostream& WriteDayRecord(std::ostream& out, const DayFileRecord& record)
{
    uint8_t bytes[DAY_RECORD_SIZE];
    EncodeDayRecord(record, bytes);
    return out.write(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

// Prices and volume are divided by 100, so 1234 becomes 12.34, while the amount is taken as it is.
// The reserved field is not carried over, so converting back does not restore it.
void DayFileRecordToBar(const DayFileRecord& record, DayData_t& bar)
{
    bar = DayData_t();
    bar.date = static_cast<int32_t>(record.date);
    bar.open = record.open / 100.0;
    bar.high = record.high / 100.0;
    bar.low = record.low / 100.0;
    bar.close = record.close / 100.0;
    bar.volume = record.volume / 100.0;
    bar.amount = record.amount;
}

void BarToDayFileRecord(const DayData_t& bar, DayFileRecord& record)
{
    record = DayFileRecord();
    record.date = static_cast<uint32_t>(bar.date);
    record.open = hundredths(bar.open);
    record.high = hundredths(bar.high);
    record.low = hundredths(bar.low);
    record.close = hundredths(bar.close);
    record.volume = hundredths(bar.volume);
    // Narrowed to the file's four-byte float, so large amounts lose their last digits.
    record.amount = static_cast<float>(bar.amount);
}

bool ReadDayFile(const std::wstring& path, bool lastTwoOnly, std::vector<DayFileRecord>& records)
{
    records.clear();
    // A read error part way returns false with the earlier records already in the vector.
    return forEachDayRecord(path, lastTwoOnly, [&records](const uint8_t* bytes) {
        ByteReader in(bytes, DAY_RECORD_SIZE);
        DecodeDayRecord(in, records.emplace_back());
    });
}

bool ReadDayBars(const std::wstring& path, bool lastTwoOnly, std::list<DayData_t>& newestFirst)
{
    newestFirst.clear();
    // Each record is whole here, so its fields are read unchecked.
    return forEachDayRecord(path, lastTwoOnly, [&newestFirst](const uint8_t* r) {
        // Adding at the front turns the file's oldest-first order into newest first.
        DayData_t& bar = newestFirst.emplace_front();
        bar.date = static_cast<int32_t>(u32At(r));
        bar.open = u32At(r + 4) / 100.0;
        bar.high = u32At(r + 8) / 100.0;
        bar.low = u32At(r + 12) / 100.0;
        bar.close = u32At(r + 16) / 100.0;
        // The copy takes the bits as the machine orders them, which fits the little-endian file on
        // a little-endian host.
        float amount;
        std::memcpy(&amount, r + 20, sizeof(amount));
        bar.amount = amount;
        bar.volume = u32At(r + 24) / 100.0;
    });
}

// Describes the first problem met from the newest bar backwards, or returns an empty text when
// there is none, as for an empty list.
std::string DayBarsProblem(const std::list<DayData_t>& newestFirst)
{
    // Counts down so that the number is the bar's place in oldest-first order: of three bars, the
    // newest is record 3.
    int index = static_cast<int>(newestFirst.size());
    int32_t later = 0;  // the date of the bar after this one
    for (const DayData_t& bar : newestFirst) {
        const std::string which = "record " + std::to_string(index--);
        // 20240115 splits into 2024, 1 and 15. The day is checked against 31 whatever the month.
        const int year = bar.date / 10000;
        const int month = bar.date / 100 % 100;
        const int day = bar.date % 100;
        if (year < 1990 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31)
            return which + " has no date";
        // The list runs newest first, so each date must be below the one before it; equal dates
        // are refused too.
        if (later != 0 && bar.date >= later)
            return which + " is not dated before the next one";
        later = bar.date;
        // The negated test also refuses a NaN close.
        if (!(bar.close > 0) || bar.close > MAX_DAY_PRICE)
            return which + " has no close price";
        // A high of 0 counts as not given and the general price limit stands in for it; an open of
        // 0 is likewise left unchecked.
        const double top = bar.high > 0 ? bar.high : MAX_DAY_PRICE;
        const double bottom = bar.low;
        if (bar.close > top || bar.close < bottom || (bar.open > 0 && (bar.open > top || bar.open < bottom)) ||
            (bar.high > 0 && bar.high < bottom))
            return which + " has prices outside its high and low";
        if (!std::isfinite(bar.amount) || bar.amount < 0)
            return which + " has no amount";
    }
    return {};
}

// Returns 0 for a file that is absent, unreadable or without a whole record. Not a pure read: a
// torn tail is cut from the file on the way.
uint32_t ReadLastDayDate(const std::wstring& path)
{
    const std::string file = FileSystem::nativePath(path);
    const Descriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    return in.fd < 0 ? 0 : lastDateOf(in.fd, file);
}

bool AppendDayRecords(const std::wstring& path, const std::vector<DayFileRecord>& records)
{
    if (path.empty())
        return false;
    const std::string file = FileSystem::nativePath(path);
    // Opened without O_CREAT, so a call with nothing to add creates no file. Read access is needed
    // to fetch the last date.
    Descriptor out(::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    const uint32_t lastDate = out.fd < 0 ? 0 : lastDateOf(out.fd, file);
    // The file stays in date order: its last record's date is what the next
    // download starts after.
    uint32_t newest = lastDate;
    std::size_t outOfOrder = 0;
    std::string bytes;
    bytes.reserve(records.size() * DAY_RECORD_SIZE);
    for (const DayFileRecord& record : records) {
        // Records up to the file's last date are an overlap and are dropped silently; only later
        // ones that go backwards are counted. With a last date of 20240103, the dates 20240102,
        // 20240105, 20240104 keep the second and count the third.
        if (record.date <= newest) {
            outOfOrder += record.date > lastDate ? 1 : 0;
            continue;
        }
        // Tested before newest moves, so a record without close or volume does not block a later
        // one of the same date.
        if (record.close == 0 || record.volume == 0)
            continue;
        newest = record.date;
        uint8_t encoded[DAY_RECORD_SIZE];
        EncodeDayRecord(record, encoded);
        bytes.append(reinterpret_cast<const char*>(encoded), sizeof(encoded));
    }
    if (outOfOrder != 0)
        ELLOG_WARN(outOfOrder << " records out of date order left out of " << file);
    // Nothing new to add is a success.
    if (bytes.empty())
        return true;
    if (out.fd < 0) {
        if (!ensureFolder(path))
            return false;
        out.fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (out.fd < 0) {
            ELLOG_ERROR("Create file failed!");
            return false;
        }
    }
    const bool written = writeAll(out.fd, bytes.data(), bytes.size());
    // Closed by hand because close can report a late write error; fd is then set to -1 so that the
    // destructor does not close it again.
    const int closed = ::close(out.fd);
    out.fd = -1;
    if (!written || closed != 0) {
        ELLOG_ERROR("Write " << file << " failed: " << std::strerror(errno));
        return false;
    }
    return true;
}

bool WriteEditedDayFile(const std::wstring& path, const std::map<unsigned, DayData_t>& bars)
{
    if (path.empty() || !ensureFolder(path))
        return false;
    std::string bytes;
    // Records follow the map's ascending keys, but the date written is the bar's own.
    for (const auto& entry : bars) {
        DayFileRecord record;
        BarToDayFileRecord(entry.second, record);
        // Tested after conversion, so a close of 0.004, which becomes 0 hundredths, is dropped
        // too. A bar without volume is kept, unlike in AppendDayRecords.
        if (record.close == 0)
            continue;
        uint8_t encoded[DAY_RECORD_SIZE];
        EncodeDayRecord(record, encoded);
        bytes.append(reinterpret_cast<const char*>(encoded), sizeof(encoded));
    }
    return rewrite(path, bytes);
}

// Writes one line, such as "10.5 10.48 300" for price, average and volume.
std::ostream& WriteTSPPoint(std::ostream& out, const TSPData_t& point)
{
    std::string line;
    appendShortest(line, point.price);
    line += ' ';
    appendShortest(line, point.average);
    line += ' ';
    // A negative volume is written as 0, since parseVolume would refuse the sign when the line is
    // read back.
    line += std::to_string(point.volume > 0 ? point.volume : 0);
    line += '\n';
    return out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

// True means that a line was read, not that it parsed: a bad line gives a default point with
// `complete` false, and the caller can go on to the next. False means that no line is left.
bool ReadTSPPoint(std::istream& in, TSPData_t& point, bool* complete)
{
    std::string line;
    point = TSPData_t();
    if (complete)
        *complete = false;
    if (!std::getline(in, line))
        return false;
    const char* p = line.data();
    const char* end = p + line.size();
    // Parsed aside so that a line good only in part leaves no half-filled point.
    TSPData_t read;
    if (parseDouble(p, end, read.price) && parseDouble(p, end, read.average) && parseVolume(p, end, read.volume)) {
        point = read;
        if (complete)
            *complete = true;
    }
    return true;
}

bool WriteTSPFile(const std::wstring& path, const std::list<TSPData_t>& points)
{
    if (path.empty() || !ensureFolder(path))
        return false;
    // The whole text is built first, so the file is replaced in one step; an empty list gives an
    // empty file.
    std::ostringstream out;
    for (const TSPData_t& point : points)
        WriteTSPPoint(out, point);
    return rewrite(path, out.str());
}

bool ReadTSPFile(const std::wstring& path, bool keepAll, std::list<TSPData_t>& points)
{
    points.clear();
    std::ifstream in(native(path), std::ios::binary);
    if (!in)
        return false;
    TSPData_t point;
    bool complete = false;
    while (ReadTSPPoint(in, point, &complete)) {
        // With keepAll every line that parsed is kept, zero prices included. Otherwise the point
        // needs both a price and an average above 0.0001.
        if (keepAll ? complete : point.price > 0.0001 && point.average > 0.0001)
            points.push_back(point);
    }
    return true;
}

} // namespace RepositoryFiles
