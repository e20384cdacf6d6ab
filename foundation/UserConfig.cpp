#include "UserConfig.h"

#include "AppPathConstants.h"
#include "GlobalConfigHolder.h"
#include "UserConfigParser.h"
#include "UserConfigWriter.h"

UserConfig::UserConfig(const UserConfig& other) : m_values(other.Values()) {}

UserConfig& UserConfig::operator=(const UserConfig& other)
{
    if (this != &other) {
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

void UserConfig::Load(const std::wstring& appDir)
{
    // Parsed outside the lock; the map is swapped in whole.
    UserConfig read;
    UserConfigParser parser(FilePath(appDir));
    if (!parser.Read(read))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.swap(read.m_values);
}

bool UserConfig::Save(const std::wstring& appDir) const
{
    std::lock_guard<std::mutex> lock(m_saveMutex);
    UserConfigWriter writer;
    return writer.Write(*this, FilePath(appDir));
}

void UserConfig::Load()
{
    Load(g_GlobalConfig.GetAppDir());
}

bool UserConfig::Save() const
{
    return Save(g_GlobalConfig.GetAppDir());
}

std::wstring UserConfig::FilePath(const std::wstring& appDir)
{
    return appDir + AppPathConstants::UserConfigFile;
}
