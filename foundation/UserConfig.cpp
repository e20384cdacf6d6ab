#include "UserConfig.h"

#include "AppPathConstants.h"
#include "GlobalConfigHolder.h"
#include "UserConfigParser.h"
#include "UserConfigWriter.h"

std::wstring UserConfig::GetValue(const std::wstring& key) const
{
    const auto it = m_values.find(key);
    return it == m_values.end() ? std::wstring() : it->second;
}

void UserConfig::SetValue(const std::wstring& key, const std::wstring& value)
{
    m_values[key] = value;
}

void UserConfig::Load(const std::wstring& appDir)
{
    UserConfigParser parser(FilePath(appDir));
    parser.Read(*this);
}

bool UserConfig::Save(const std::wstring& appDir) const
{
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
