/*
 * Keeps a key-to-value map in memory and moves it to and from an XML file through the parser and
 * the writer. Load decides whether the file counts as damaged, and that flag blocks Save until
 * SaveByUser succeeds or a later Load reads well. Two mutexes are in play: the save lock is taken
 * first and the value lock inside it, never the other way round.
 */
#include "UserConfig.h"

#include "AppPathConstants.h"
#include "CodePage.h"
#include "DamagedFile.h"
#include "FileSystem.h"
#include "GlobalConfigHolder.h"
#include "ProgramStatics.h"
#include "UserConfigParser.h"
#include "UserConfigWriter.h"

namespace {
constexpr std::string_view LogTag = "UserConfig";
} // namespace

// Takes the values only; the copy starts undamaged whatever the state of the source.
UserConfig::UserConfig(const UserConfig& other) : m_values(other.Values()) {}

UserConfig& UserConfig::operator=(const UserConfig& other)
{
    if (this != &other) {
        // The source is copied under its own lock, which is released before this object's is
        // taken. Holding both could deadlock two threads assigning a = b and b = a. The damage
        // state of this object stays as it was.
        Map copy = other.Values();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values.swap(copy);
    }
    return *this;
}

std::wstring UserConfig::GetValue(const std::wstring& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_values.find(key);
    return it == m_values.end() ? std::wstring() : it->second;
}

void UserConfig::SetValue(const std::wstring& key, const std::wstring& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values[key] = value;
}

UserConfig::Map UserConfig::Values() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values;
}

UserConfig::LoadResult UserConfig::Load(const std::wstring& appDir)
{
    // Parsed outside the lock; the map is swapped in whole.
    const std::wstring file = FilePath(appDir);
    // A missing file also leaves the damage flag and the copy's path from an earlier Load
    // unchanged.
    if (!FileSystem::IsFile(file) && !FileSystem::IsDirectory(file))
        return LoadResult::Missing;
    // The parser fills this local object without locking, which is allowed because no other thread
    // can see it.
    UserConfig read;
    if (FileSystem::IsFile(file)) {
        UserConfigParser parser(file);
        if (parser.Read(read)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_values.swap(read.m_values);
            m_damaged = false;
            m_damagedCopy.clear();
            return LoadResult::Read;
        }
    }
    // The file work is done before the lock is taken, so readers of the map do not wait for the
    // disk.
    std::wstring copy = DamagedFile::KeepBeside(file, "the user settings", "it is no readable XML file");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_damaged = true;
    m_damagedCopy = std::move(copy);
    return LoadResult::Damaged;
}

bool UserConfig::Save(const std::wstring& appDir) const
{
    std::lock_guard<std::mutex> lock(m_saveMutex);
    // Asked under the save lock, so a SaveByUser in progress finishes and clears the flag before
    // it is read here.
    if (Damaged()) {
        ELLOG_WARN("The user settings were not saved: " << CodePage::WideToUTF8(FilePath(appDir))
                                                        << " did not read and is not written over");
        return false;
    }
    UserConfigWriter writer;
    return writer.Write(*this, FilePath(appDir));
}

bool UserConfig::SaveByUser(const std::wstring& appDir)
{
    std::lock_guard<std::mutex> lock(m_saveMutex);
    UserConfigWriter writer;
    if (!writer.Write(*this, FilePath(appDir)))
        return false;
    // Taken only after Write, which calls Values() and locks this same non-recursive mutex; taking
    // it earlier would deadlock.
    std::lock_guard<std::mutex> valuesLock(m_mutex);
    m_damaged = false;
    return true;
}

UserConfig::LoadResult UserConfig::Load()
{
    return Load(g_GlobalConfig.GetAppDir());
}

bool UserConfig::Save() const
{
    return Save(g_GlobalConfig.GetAppDir());
}

bool UserConfig::SaveByUser()
{
    return SaveByUser(g_GlobalConfig.GetAppDir());
}

bool UserConfig::Damaged() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_damaged;
}

std::wstring UserConfig::DamagedCopy() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_damagedCopy;
}

std::wstring UserConfig::FilePath(const std::wstring& appDir)
{
    return appDir + AppPathConstants::UserConfigFile;
}
