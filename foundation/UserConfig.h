#pragma once
// The user's remembered settings: wide keys to wide values, kept in
// "/user.xml" under the application directory. An absent key reads as empty.
// No lock: the GUI thread only.
//
//   config.SetValue(L"User", name);
//   config.Save();   // under g_GlobalConfig.GetAppDir()

#include <map>
#include <string>

class UserConfig final
{
public:
    using Map = std::map<std::wstring, std::wstring>;

    std::wstring GetValue(const std::wstring& key) const;
    void SetValue(const std::wstring& key, const std::wstring& value);

    // Reads appDir + "/user.xml". A file that is missing or does not parse
    // leaves the map as it was.
    void Load(const std::wstring& appDir);
    // Replaces the file with the whole map (mode 0600); the old file stays
    // when the write fails (false, printed on standard error).
    bool Save(const std::wstring& appDir) const;
    // The same in the program's application directory (GlobalConfigHolder).
    void Load();
    bool Save() const;

    const Map& Values() const { return m_values; }

    static std::wstring FilePath(const std::wstring& appDir);

private:
    friend class UserConfigParser;
    Map m_values;
};
