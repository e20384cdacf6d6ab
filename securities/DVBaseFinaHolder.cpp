/*
 * Keeps a map of financial records by security and moves it to and from a text file. Load parses
 * into a local map and merges that, Save formats the map into one string and replaces the file;
 * both do their file work outside m_lock, so readers wait only for work on the map. The first
 * record to arrive for a security wins until Clear empties the map.
 */
#include "DVBaseFinaHolder.h"

#include "AppPathConstants.h"
#include "CodePage.h"
#include "ProgramStatics.h"
#include "ReferenceFileIO.h"

namespace {

constexpr std::string_view LogTag = "DVBaseFinaHolder";

using ReferenceFileIO::TextScanner;

// Reads the fields in the order Save writes them: id, integer1, the values, short1, short2,
// reportMonth, integer2. Change both together, or files already written no longer parse correctly.
bool readFinaEntry(TextScanner& in, SecurityID_t& id, DBFField_t& record)
{
    if (!ReferenceFileIO::ReadSecurityID(in, id) || !in.Unsigned(record.integer1))
        return false;
    for (double& value : record.values)
        if (!in.Real(value))
            return false;
    return in.Unsigned(record.short1) && in.Unsigned(record.short2) && in.Unsigned(record.reportMonth) &&
           in.Unsigned(record.integer2);
}

} // namespace

DVBaseFinaHolder::DVBaseFinaHolder(std::wstring appDir) : m_appDir(std::move(appDir)) {}

bool DVBaseFinaHolder::Load()
{
    const std::wstring path = m_appDir + AppPathConstants::DataFolder + AppPathConstants::BaseFinaFile;
    std::map<SecurityID_t, DBFField_t> loaded;
    std::string error;
    const bool ok = ReferenceFileIO::ReadEntryMap(path, readFinaEntry, loaded, error);
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // A failed Load resets the flag even after an earlier success, while the records already held
    // stay.
    m_loaded = ok;
    if (!ok) {
        ELLOG_WARN("Base financial data not loaded from " << CodePage::WideToGBK(path) << ": " << error);
        return false;
    }
    // merge moves only keys that m_records lacks, so a record set before Load beats the one in the
    // file.
    m_records.merge(loaded);
    return true;
}

bool DVBaseFinaHolder::Save() const
{
    std::string text;
    {
        std::shared_lock<std::shared_mutex> lock(m_lock);
        for (const auto& [id, record] : m_records) {
            // One code that cannot be written gives up the whole save before the file is touched.
            if (!ReferenceFileIO::AppendSecurityID(text, id)) {
                ELLOG_ERROR("Base financial data not saved: the code of " << id << "cannot be written");
                return false;
            }
            text += std::to_string(record.integer1);
            for (const double value : record.values) {
                text += ' ';
                ReferenceFileIO::AppendReal(text, value);
            }
            text += ' ' + std::to_string(record.short1) + ' ' + std::to_string(record.short2) + ' ' +
                    std::to_string(record.reportMonth) + ' ' + std::to_string(record.integer2) + " \n";
        }
    }
    std::string error;
    if (!ReferenceFileIO::ReplaceFile(m_appDir + AppPathConstants::DataFolder, AppPathConstants::BaseFinaFile, text,
                                      error)) {
        ELLOG_ERROR("Base financial data not saved: " << error);
        return false;
    }
    return true;
}

void DVBaseFinaHolder::SetRecord(const SecurityID_t& id, const DBFField_t& record)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // m_loaded stays as it is: only Load sets it to true, so filling the holder record by record
    // does not change IsLoaded.
    m_records.emplace(id, record);
}

void DVBaseFinaHolder::Clear()
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_records.clear();
    m_loaded = false;
}

bool DVBaseFinaHolder::GetRecord(const SecurityID_t& id, DBFField_t& out) const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    const auto it = m_records.find(id);
    if (it == m_records.end())
        return false;
    // Copied under the lock, since a reference into the map would dangle after Clear.
    out = it->second;
    return true;
}

bool DVBaseFinaHolder::IsLoaded() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_loaded;
}
