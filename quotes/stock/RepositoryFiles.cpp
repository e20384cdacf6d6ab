#include "RepositoryFiles.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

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

uint32_t hundredths(double value)
{
    const double scaled = value * 100 + 1e-6;
    if (!(scaled > 0))
        return 0;
    if (scaled >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(scaled);
}

// The file's length cut down to whole records; false when it cannot be read.
bool alignedLength(const std::wstring& path, uintmax_t& length)
{
    std::error_code ec;
    const fs::path file = native(path);
    length = fs::file_size(file, ec);
    if (ec)
        return false;
    const uintmax_t whole = length - length % RepositoryFiles::DAY_RECORD_SIZE;
    if (whole != length) {
        fs::resize_file(file, whole, ec);
        if (ec) {
            ELLOG_ERROR("Cut torn record of " << FileSystem::nativePath(path) << " failed: " << ec.message());
            return false;
        }
        ELLOG_WARN("Cut " << (length - whole) << " bytes of a torn record from " << FileSystem::nativePath(path));
        length = whole;
    }
    return true;
}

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

bool parseDouble(const char*& p, const char* end, double& value)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r'))
        ++p;
    const auto result = std::from_chars(p, end, value);
    if (result.ec != std::errc() || !std::isfinite(value))
        return false;
    p = result.ptr;
    return true;
}

bool parseVolume(const char*& p, const char* end, int32_t& value)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    uint32_t v = 0;
    const auto result = std::from_chars(p, end, v);
    if (result.ec != std::errc() || v > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return false;
    value = static_cast<int32_t>(v);
    p = result.ptr;
    return true;
}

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
    static const std::wstring extensions[] = {DayExtension, TspExtension, EditedDayExtension, EditedTspExtension};
    return Folder(root, id.market, kind) + (id.market == SH ? SHFolder : SZFolder)
           + std::wstring(id.code.begin(), id.code.end()) + extensions[kind];
}

bool DecodeDayRecord(ByteReader& in, DayFileRecord& record)
{
    DayFileRecord r;
    if (!in.ReadU32(r.date) || !in.ReadU32(r.open) || !in.ReadU32(r.high) || !in.ReadU32(r.low)
        || !in.ReadU32(r.close) || !in.ReadF32(r.amount) || !in.ReadU32(r.volume) || !in.ReadU32(r.reserved))
        return false;
    record = r;
    return true;
}

void EncodeDayRecord(const DayFileRecord& record, uint8_t* out)
{
    uint32_t amountBits = 0;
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
    record.amount = static_cast<float>(bar.amount);
}

bool ReadDayFile(const std::wstring& path, bool lastTwoOnly, std::vector<DayFileRecord>& records)
{
    records.clear();
    std::ifstream in(native(path), std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    if (size < 0)
        return false;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    in.read(bytes.data(), size);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    const std::size_t whole = bytes.size() / DAY_RECORD_SIZE;
    std::size_t first = 0;
    if (lastTwoOnly) {
        if (whole < 2)
            return false;
        first = whole - 2;
    }
    ByteReader reader(bytes.data() + first * DAY_RECORD_SIZE, (whole - first) * DAY_RECORD_SIZE);
    DayFileRecord record;
    while (DecodeDayRecord(reader, record))
        records.push_back(record);
    return true;
}

uint32_t ReadLastDayDate(const std::wstring& path)
{
    uintmax_t length = 0;
    if (!alignedLength(path, length) || length < DAY_RECORD_SIZE)
        return 0;
    std::ifstream in(native(path), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(length - DAY_RECORD_SIZE));
    DayFileRecord record;
    if (!ReadDayRecord(in, record))
        return 0;
    return record.date;
}

bool AppendDayRecords(const std::wstring& path, const std::vector<DayFileRecord>& records)
{
    if (path.empty())
        return false;
    const uint32_t lastDate = ReadLastDayDate(path);
    std::string bytes;
    for (const DayFileRecord& record : records) {
        if (record.date <= lastDate || record.close == 0 || record.volume == 0)
            continue;
        uint8_t encoded[DAY_RECORD_SIZE];
        EncodeDayRecord(record, encoded);
        bytes.append(reinterpret_cast<const char*>(encoded), sizeof(encoded));
    }
    if (bytes.empty())
        return true;
    if (!FileSystem::IsFile(path) && !ensureFolder(path))
        return false;
    std::ofstream out(native(path), std::ios::binary | std::ios::app);
    if (!out) {
        ELLOG_ERROR("Create file failed!");
        return false;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        ELLOG_ERROR("Write " << FileSystem::nativePath(path) << " failed");
        return false;
    }
    return true;
}

bool WriteEditedDayFile(const std::wstring& path, const std::map<unsigned, DayData_t>& bars)
{
    if (path.empty() || !ensureFolder(path))
        return false;
    std::string bytes;
    for (const auto& entry : bars) {
        DayFileRecord record;
        BarToDayFileRecord(entry.second, record);
        if (record.close == 0)
            continue;
        uint8_t encoded[DAY_RECORD_SIZE];
        EncodeDayRecord(record, encoded);
        bytes.append(reinterpret_cast<const char*>(encoded), sizeof(encoded));
    }
    return rewrite(path, bytes);
}

std::ostream& WriteTSPPoint(std::ostream& out, const TSPData_t& point)
{
    std::string line;
    appendShortest(line, point.price);
    line += ' ';
    appendShortest(line, point.average);
    line += ' ';
    line += std::to_string(point.volume > 0 ? point.volume : 0);
    line += '\n';
    return out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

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
        if (keepAll ? complete : point.price > 0.0001 && point.average > 0.0001)
            points.push_back(point);
    }
    return true;
}

} // namespace RepositoryFiles
