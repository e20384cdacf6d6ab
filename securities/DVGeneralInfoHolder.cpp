/*
 * Holds the SH and SZ code lists, saves them to two text files and loads them back, and derives
 * the search structures from them. The lists are filled by the Append methods or by loadFrom;
 * BuildIndex1 then publishes the identity map, and BuildIndex2 publishes table A for SH, table B
 * for SZ and the base's common tables. loadFrom runs both builds itself, but after Append or
 * ClearCodeLists the caller has to, or searches go on using the old records. Each list has its own
 * reader-writer lock, and the methods that hold both take the SH lock first.
 */
#include "DVGeneralInfoHolder.h"

#include <mutex>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "ProgramStatics.h"
#include "ReferenceFileIO.h"
#include "SwitchRelatedInfo.h"

namespace {

constexpr std::string_view LogTag = "DVGeneralInfoHolder";

constexpr char FIELD_SEPARATOR = '\t';
// Marks the field after the name. parseRecord insists on it at index 6, so a line whose fields
// have shifted is refused even when their number happens to be right.
constexpr std::string_view NAME_END = "ND";
constexpr std::size_t RECORD_FIELDS = 9;

// One parsed file, kept apart from the holder's lists until both files have been accepted.
struct CodeListFile
{
    uint32_t date = 0;
    std::list<GeneralInfo> records;
};

// The views point into text, which must outlive them. A final line end yields one more, empty,
// line: "a\nb\n" gives "a", "b" and "". An empty text gives a single empty line.
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')  // written in text mode on Windows
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Empty fields are kept, so two separators in a row give an empty field between them and the field
// count stays meaningful for a record without a spell text.
std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(FIELD_SEPARATOR, start);
        if (end == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
}

template <typename T>
bool parseNumber(std::string_view field, T& out)
{
    // The field has to start with a digit and be used up by the number, so an empty field, "+5"
    // and "5x" are all refused. The emptiness test comes first because front() needs a character.
    ReferenceFileIO::TextScanner scanner(field);
    return !field.empty() && field.front() >= '0' && field.front() <= '9' && scanner.Unsigned(out) &&
           scanner.AtEnd();
}

bool parseRecord(std::string_view line, GeneralInfo& info)
{
    const std::vector<std::string_view> fields = splitFields(line);
    // The count is tested before fields[6] is read. On any failure info may be partly filled, and
    // readCodeList discards it.
    if (fields.size() != RECORD_FIELDS || fields[6] != NAME_END)
        return false;
    info.Clear();
    if (!parseNumber(fields[0], info.serverMarket) || !parseNumber(fields[1], info.market) ||
        !parseNumber(fields[2], info.kind) || !parseNumber(fields[7], info.listWord) ||
        !parseNumber(fields[8], info.volumeBase))
        return false;
    info.code.assign(fields[3]);
    info.spell.assign(fields[4]);
    info.name = CodePage::GBKToWide(fields[5]);
    return true;
}

bool readCodeList(const std::wstring& path, CodeListFile& out, std::string& error)
{
    std::string bytes;
    switch (ReferenceFileIO::ReadWholeFile(path, bytes, error)) {
    case ReferenceFileIO::ReadResult::Missing: error = "no such file"; return false;
    case ReferenceFileIO::ReadResult::Failed: return false;
    case ReferenceFileIO::ReadResult::Ok: break;
    }
    const std::vector<std::string_view> lines = splitLines(bytes);
    uint32_t count = 0;
    // The size test comes first and guards both the two index accesses and the subtraction below,
    // which is unsigned and would wrap with fewer than two lines.
    if (lines.size() < 2 || !parseNumber(lines[0], out.date) || !parseNumber(lines[1], count)) {
        error = "no date and count lines";
        return false;
    }
    // The empty piece after a final line end counts as a line here. With a count of 3 but two
    // records, such a file has 5 lines and passes; the third record is then the empty line, which
    // parseRecord refuses.
    if (lines.size() - 2 < count) {
        error = "fewer records than the count line's " + std::to_string(count);
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        GeneralInfo info;
        if (!parseRecord(lines[2 + i], info)) {
            error = "malformed record on line " + std::to_string(3 + i);
            return false;
        }
        out.records.push_back(std::move(info));
    }
    // Surplus text is reported once and does not fail the load; the empty line that a final line
    // end leaves is not surplus.
    for (std::size_t i = 2 + count; i < lines.size(); ++i) {
        if (!lines[i].empty()) {
            ELLOG_WARN(CodePage::WideToGBK(path) << ": lines after the " << count
                                                    << " counted records ignored");
            break;
        }
    }
    return true;
}

// A tab or line end inside a text would end its field; a space keeps the line readable.
std::string fieldText(std::string text, bool& replaced)
{
    for (char& c : text) {
        if (c == FIELD_SEPARATOR || c == '\n' || c == '\r') {
            c = ' ';
            replaced = true;
        }
    }
    return text;
}

// Writes the date, the number of records and then nine fields per record in the order parseRecord
// expects. A change to the fields here needs the same change there and in RECORD_FIELDS, or saved
// files can no longer be loaded.
std::string formatCodeList(uint32_t date, const std::list<GeneralInfo>& records)
{
    std::string text = std::to_string(date) + "\n" + std::to_string(records.size()) + "\n";
    for (const GeneralInfo& info : records) {
        bool replaced = false;
        text += std::to_string(info.serverMarket);
        text += FIELD_SEPARATOR;
        text += std::to_string(info.market);
        text += FIELD_SEPARATOR;
        text += std::to_string(info.kind);
        text += FIELD_SEPARATOR;
        text += fieldText(info.code, replaced);
        text += FIELD_SEPARATOR;
        text += fieldText(info.spell, replaced);
        text += FIELD_SEPARATOR;
        // Replacing single bytes after the conversion cannot split a character: the second byte of
        // a GBK pair is 0x40 or higher, above tab and the line ends.
        text += fieldText(CodePage::WideToGBK(info.name), replaced);
        text += FIELD_SEPARATOR;
        text += NAME_END;
        text += FIELD_SEPARATOR;
        text += std::to_string(info.listWord);
        text += FIELD_SEPARATOR;
        text += std::to_string(info.volumeBase);
        text += '\n';
        if (replaced)
            ELLOG_WARN("Tab or line end in the texts of " << SecurityIDFromInfo(info) << "written as a space");
    }
    return text;
}

bool isStockOrFund(uint32_t kind) { return (kind >= 1 && kind <= 5) || (kind >= 14 && kind <= 17); }

} // namespace

DVGeneralInfoHolder::DVGeneralInfoHolder(std::wstring appDir) : m_appDir(std::move(appDir)) {}

DVGeneralInfoHolder::~DVGeneralInfoHolder() = default;

void DVGeneralInfoHolder::GetAllSecurityIDs(std::list<SecurityID_t>& out) const
{
    out.clear();
    // Both locks are held together so that the result describes one moment. The SH lock is taken
    // first, although the SZ identifiers come first in the output.
    std::shared_lock<std::shared_mutex> shLock(m_shLock);
    std::shared_lock<std::shared_mutex> szLock(m_szLock);
    for (const GeneralInfo& info : m_szList)
        out.push_back(SecurityIDFromInfo(info));
    for (const GeneralInfo& info : m_shList)
        out.push_back(SecurityIDFromInfo(info));
}

void DVGeneralInfoHolder::GetStockAndFundIDs(std::list<SecurityID_t>& out) const
{
    out.clear();
    std::shared_lock<std::shared_mutex> shLock(m_shLock);
    std::shared_lock<std::shared_mutex> szLock(m_szLock);
    for (const std::list<GeneralInfo>* list : {&m_szList, &m_shList}) {
        for (const GeneralInfo& info : *list)
            if (isStockOrFund(info.kind))
                out.push_back(SecurityIDFromInfo(info));
    }
}

// Returns with the shared lock still held, so the reference stays usable until the same thread
// calls UnlockSHList. In between, that thread must not call a method that takes m_shLock, such as
// AppendSHCodeList or GetAllSecurityIDs: std::shared_mutex is not recursive. The same holds for
// the SZ pair below.
const std::list<GeneralInfo>& DVGeneralInfoHolder::LockSHList(const char*, int) const
{
    m_shLock.lock_shared();
    return m_shList;
}

void DVGeneralInfoHolder::UnlockSHList(const char*, int) const { m_shLock.unlock_shared(); }

const std::list<GeneralInfo>& DVGeneralInfoHolder::LockSZList(const char*, int) const
{
    m_szLock.lock_shared();
    return m_szList;
}

void DVGeneralInfoHolder::UnlockSZList(const char*, int) const { m_szLock.unlock_shared(); }

// Table A has the SH records and table B the SZ records, both sorted by code in BuildIndex2. As
// with the lists, a Lock call needs its matching Unlock.
const std::vector<GeneralInfo>& DVGeneralInfoHolder::LockTableA(const char*, int) const { return m_tableA.Lock(); }
void DVGeneralInfoHolder::UnlockTableA(const char*, int) const { m_tableA.Unlock(); }
const std::vector<GeneralInfo>& DVGeneralInfoHolder::LockTableB(const char*, int) const { return m_tableB.Lock(); }
void DVGeneralInfoHolder::UnlockTableB(const char*, int) const { m_tableB.Unlock(); }

void DVGeneralInfoHolder::ClearCodeLists()
{
    // The old records are swapped into locals declared outside the lock scopes, so freeing them
    // does not hold up readers. The two lists are emptied one after the other, and a reader may
    // see one empty while the other is still full.
    std::list<GeneralInfo> oldSH;
    std::list<GeneralInfo> oldSZ;
    {
        std::unique_lock<std::shared_mutex> lock(m_shLock);
        oldSH.swap(m_shList);
    }
    {
        std::unique_lock<std::shared_mutex> lock(m_szLock);
        oldSZ.swap(m_szList);
    }
}

void DVGeneralInfoHolder::AppendSHCodeList(const std::list<GeneralInfo>& records)
{
    // Copied before locking, which leaves only the relinking of nodes under the lock. Records
    // already in the list are not looked for, so appending the same ones twice doubles them.
    std::list<GeneralInfo> copy = records;
    std::unique_lock<std::shared_mutex> lock(m_shLock);
    m_shList.splice(m_shList.end(), copy);
}

void DVGeneralInfoHolder::AppendSZCodeList(const std::list<GeneralInfo>& records)
{
    std::list<GeneralInfo> copy = records;
    std::unique_lock<std::shared_mutex> lock(m_szLock);
    m_szList.splice(m_szList.end(), copy);
}

void DVGeneralInfoHolder::FindPosition(const std::string& text, int listKind, PositionRange& out) const
{
    PositionRange code;
    PositionRange spell;
    switch (listKind) {
    case LIST_CODE:
        // One search yields the code range and the spell range together; the case label decides
        // which of them is returned.
        FindIndex(text, code, spell);
        out = code;
        break;
    case LIST_SPELL:
        FindIndex(text, code, spell);
        out = spell;
        break;
    case LIST_SH: out = m_tableA.Find(text, LIST_SH); break;
    case LIST_SZ: out = m_tableB.Find(text, LIST_SZ); break;
    // An unknown kind gives the range -1 to -1 and carries the kind back to the caller.
    default: out = PositionRange{-1, -1, listKind}; break;
    }
}

void DVGeneralInfoHolder::BuildIndex1()
{
    IdentityMap map;
    {
        std::shared_lock<std::shared_mutex> shLock(m_shLock);
        std::shared_lock<std::shared_mutex> szLock(m_szLock);
        // SH comes first and emplace keeps the first entry, so the earlier record wins if an
        // identifier occurs twice.
        for (const std::list<GeneralInfo>* list : {&m_shList, &m_szList}) {
            for (const GeneralInfo& info : *list)
                map.emplace(SecurityIDFromInfo(info), info);
        }
    }
    // Added last, so the menu entry does not displace a listed record with the same identifier.
    map.emplace(SecurityIDFromInfo(DVMenuItemDef), DVMenuItemDef);
    PublishIdentityMap(std::move(map));
}

void DVGeneralInfoHolder::BuildIndex2()
{
    std::vector<GeneralInfo> sh;
    std::vector<GeneralInfo> sz;
    {
        std::shared_lock<std::shared_mutex> shLock(m_shLock);
        std::shared_lock<std::shared_mutex> szLock(m_szLock);
        sh.assign(m_shList.begin(), m_shList.end());
        sz.assign(m_szList.begin(), m_szList.end());
    }
    // Filled before the sorts and moves below: it keeps the list order, SH then SZ, with the menu
    // entry at the end, for which the extra place is reserved.
    std::vector<GeneralInfo> all;
    all.reserve(sh.size() + sz.size() + 1);
    all.insert(all.end(), sh.begin(), sh.end());
    all.insert(all.end(), sz.begin(), sz.end());
    all.push_back(DVMenuItemDef);

    SortByKey(sh, &GeneralInfo::code);
    SortByKey(sz, &GeneralInfo::code);
    // Each index is built after its vector is sorted and before it is moved away, because it has
    // to describe the order that is published with it.
    PrefixIndex indexA = BuildPrefixIndex(sh, &GeneralInfo::code);
    PrefixIndex indexB = BuildPrefixIndex(sz, &GeneralInfo::code);
    m_tableA.Replace(std::move(sh), std::move(indexA));
    m_tableB.Replace(std::move(sz), std::move(indexB));
    PublishTables(std::move(all), false);
}

bool DVGeneralInfoHolder::SaveCodeLists() const
{
    // Read once, so both files bear the same date; StoredCodeListsAltDate returns 0 for a pair
    // whose dates differ.
    const uint32_t date = GetTradeDate();
    std::vector<ReferenceFileIO::FileContent> files;
    {
        // The text is built in memory under one lock at a time, and the files are written after
        // both are released, so slow file access does not block the lists.
        std::shared_lock<std::shared_mutex> lock(m_shLock);
        files.emplace_back(AppPathConstants::SHCodeListFile, formatCodeList(date, m_shList));
    }
    {
        std::shared_lock<std::shared_mutex> lock(m_szLock);
        files.emplace_back(AppPathConstants::SZCodeListFile, formatCodeList(date, m_szList));
    }
    std::string error;
    if (!ReferenceFileIO::ReplaceFiles(m_appDir + AppPathConstants::DataFolder, files, error)) {
        ELLOG_ERROR("Save code lists failed: " << error);
        return false;
    }
    return true;
}

bool DVGeneralInfoHolder::LoadCodeLists(bool checkDate)
{
    return loadFrom(m_appDir + AppPathConstants::DataFolder, checkDate);
}

bool DVGeneralInfoHolder::LoadCodeListsAlt(bool checkDate)
{
    return loadFrom(m_appDir + AppPathConstants::RepositoryFolder + AppPathConstants::DataFolder, checkDate);
}

// Parses both files in full just to learn their date and leaves the lists alone. A result of 0
// covers a missing or malformed file as well as two differing dates; the reason is not logged.
uint32_t DVGeneralInfoHolder::StoredCodeListsAltDate() const
{
    const std::wstring folder = m_appDir + AppPathConstants::RepositoryFolder + AppPathConstants::DataFolder;
    CodeListFile sh;
    CodeListFile sz;
    std::string error;
    if (!readCodeList(folder + AppPathConstants::SHCodeListFile, sh, error) ||
        !readCodeList(folder + AppPathConstants::SZCodeListFile, sz, error) || sh.date != sz.date)
        return 0;
    return sh.date;
}

bool DVGeneralInfoHolder::loadFrom(const std::wstring& folder, bool checkDate)
{
    CodeListFile sh;
    CodeListFile sz;
    // Both files are parsed before either list is touched, so a failure in the second does not
    // leave the records of the first behind.
    for (auto [file, name] : {std::pair(&sh, &AppPathConstants::SHCodeListFile),
                              std::pair(&sz, &AppPathConstants::SZCodeListFile)}) {
        std::string error;
        if (!readCodeList(folder + *name, *file, error)) {
            ELLOG_WARN("Code list " << CodePage::WideToGBK(folder + *name) << " not loaded: " << error);
            return false;
        }
    }
    const uint32_t tradeDate = GetTradeDate();
    // With the check, both dates must equal the trade date. Without it, even two files of
    // different dates are accepted.
    if (checkDate && (sh.date != tradeDate || sz.date != tradeDate)) {
        ELLOG_INFO("Code lists of " << sh.date << " and " << sz.date << " are not of the trade date "
                                    << tradeDate);
        return false;
    }
    {
        std::unique_lock<std::shared_mutex> lock(m_szLock);
        // The records go behind those already in the list. A caller that wants only the file's
        // content must call ClearCodeLists first.
        m_szList.splice(m_szList.end(), sz.records);
    }
    {
        std::unique_lock<std::shared_mutex> lock(m_shLock);
        m_shList.splice(m_shList.end(), sh.records);
    }
    // Run after the exclusive locks are released, because both builds take the shared locks
    // themselves and would otherwise lock the same mutex twice on one thread.
    BuildIndex1();
    BuildIndex2();
    return true;
}
