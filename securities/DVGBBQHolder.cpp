/*
 * Keeps the capital-change records per security in a map and converts them to and from a text file
 * in which an entry is an identifier, a record count with a colon, and the records' fields parted
 * by blanks. readRecord and appendRecord are the two ends of the record format and must change
 * together. The file is read and written while m_lock is free: Load parses into a local map first,
 * and Save builds the whole text under a shared lock before writing it. Records stored first for a
 * security stay, whether they came from Load or SetRecords.
 */
#include "DVGBBQHolder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "ProgramStatics.h"
#include "ReferenceFileIO.h"

namespace {

constexpr std::string_view LogTag = "DVGBBQHolder";

// Affects only the layout of the file: readGbbqEntry goes by the record count and not by lines.
constexpr std::size_t RECORDS_PER_LINE = 8;
constexpr std::size_t CODE_SIZE = sizeof(GBBQ_t::code);

using ReferenceFileIO::TextScanner;

bool readRecord(TextScanner& in, GBBQ_t& record)
{
    std::string code;
    if (!in.Unsigned(record.market) || !in.Word(code) || !in.Unsigned(record.codeEnd) || !in.Unsigned(record.date) ||
        !in.Unsigned(record.category))
        return false;
    // The record holds six bytes: a longer code would be cut to another one.
    if (code.size() > CODE_SIZE)
        return false;
    for (float& value : record.values)
        if (!in.Real(value))
            return false;
    // A code shorter than the field is padded with zeros, and one that fills it has no terminator,
    // which is why appendRecord measures it with strnlen.
    std::memset(record.code, 0, CODE_SIZE);
    std::memcpy(record.code, code.data(), std::min(code.size(), CODE_SIZE));
    return true;
}

bool readGbbqEntry(TextScanner& in, SecurityID_t& id, std::list<GBBQ_t>& records)
{
    uint32_t count = 0;
    if (!ReferenceFileIO::ReadSecurityID(in, id) || !in.Unsigned(count, ':') || !in.Literal(':'))
        return false;
    // The count allocates nothing: only records present in the (size-capped) file are kept.
    for (uint32_t i = 0; i < count; ++i) {
        GBBQ_t record;
        if (!readRecord(in, record))
            return false;
        records.push_back(record);
    }
    return true;
}

bool appendRecord(std::string& out, const GBBQ_t& record)
{
    const std::string code(record.code, strnlen(record.code, CODE_SIZE));
    if (!ReferenceFileIO::IsWord(code))
        return false;
    out += std::to_string(record.market) + ' ' + code + ' ' + std::to_string(record.codeEnd) + ' ' +
           std::to_string(record.date) + ' ' + std::to_string(record.category);
    for (const float value : record.values) {
        out += ' ';
        ReferenceFileIO::AppendReal(out, value);
    }
    out += ' ';
    return true;
}

} // namespace

DVGBBQHolder::DVGBBQHolder(std::wstring appDir) : m_appDir(std::move(appDir)) {}

bool DVGBBQHolder::Load()
{
    const std::wstring path = m_appDir + AppPathConstants::DataFolder + AppPathConstants::GBBQFile;
    std::map<SecurityID_t, std::list<GBBQ_t>> loaded;
    std::string error;
    const bool ok = ReferenceFileIO::ReadEntryMap(path, readGbbqEntry, loaded, error);
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // Set on both outcomes, so a failed later Load turns IsLoaded false although the records
    // already held remain.
    m_loaded = ok;
    if (!ok) {
        ELLOG_WARN("Capital changes not loaded from " << CodePage::WideToGBK(path) << ": " << error);
        return false;
    }
    // merge moves over only the securities not yet in the map; entries for the others stay in the
    // local map and are discarded with it.
    m_records.merge(loaded);
    return true;
}

bool DVGBBQHolder::Save() const
{
    std::string text;
    {
        std::shared_lock<std::shared_mutex> lock(m_lock);
        for (const auto& [id, records] : m_records) {
            if (!ReferenceFileIO::AppendSecurityID(text, id)) {
                ELLOG_ERROR("Capital changes not saved: the code of " << id << "cannot be written");
                // Nothing has been written at this point, since the text exists only in memory, so
                // the old file survives.
                return false;
            }
            text += std::to_string(records.size()) + ": \n";
            std::size_t written = 0;
            for (const GBBQ_t& record : records) {
                if (!appendRecord(text, record)) {
                    ELLOG_ERROR("Capital changes not saved: a record of " << id << "has a code that cannot be written");
                    return false;
                }
                // Twenty records give line ends after the 8th and the 16th; the one after the loop
                // closes the entry.
                if (++written % RECORDS_PER_LINE == 0)
                    text += '\n';
            }
            text += '\n';
        }
    }
    std::string error;
    if (!ReferenceFileIO::ReplaceFile(m_appDir + AppPathConstants::DataFolder, AppPathConstants::GBBQFile, text,
                                      error)) {
        ELLOG_ERROR("Capital changes not saved: " << error);
        return false;
    }
    return true;
}

void DVGBBQHolder::SetRecords(const SecurityID_t& id, const std::list<GBBQ_t>& records)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // emplace does nothing when the key exists. An empty list takes the key as well, so records
    // offered later for that security are not stored.
    m_records.emplace(id, records);
}

// A caller that reuses one vector for several securities has to clear it between calls;
// GetRecordList and GetCapitalChanges empty theirs first.
void DVGBBQHolder::GetRecords(const SecurityID_t& id, std::vector<GBBQ_t>& out) const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    const auto it = m_records.find(id);
    if (it != m_records.end())
        out.assign(it->second.begin(), it->second.end());
}

void DVGBBQHolder::GetRecordList(const SecurityID_t& id, std::list<GBBQ_t>& out) const
{
    out.clear();
    std::shared_lock<std::shared_mutex> lock(m_lock);
    const auto it = m_records.find(id);
    if (it != m_records.end())
        out = it->second;
}

bool DVGBBQHolder::IsLoaded() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_loaded;
}

void DVGBBQHolder::GetCapitalChanges(const SecurityID_t& id, std::vector<CapitalChange>& out) const
{
    out.clear();
    {
        std::shared_lock<std::shared_mutex> lock(m_lock);
        const auto it = m_records.find(id);
        if (it == m_records.end())
            return;
        // Only the first four values of a record are passed on. They are copied under the lock and
        // sorted after it is released.
        for (const GBBQ_t& record : it->second)
            out.push_back(CapitalChange{static_cast<int32_t>(record.date), record.category, record.values[0],
                                        record.values[1], record.values[2], record.values[3]});
    }
    // The adjustment walks them in date order; the server sends them so.
    std::stable_sort(out.begin(), out.end(),
                     [](const CapitalChange& a, const CapitalChange& b) { return a.date < b.date; });
}
