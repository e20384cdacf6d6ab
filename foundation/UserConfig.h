#pragma once
// The user's remembered settings: wide keys to wide values, kept in
// "/user.xml" under the application directory. An absent key reads as empty.
// Any thread: every operation takes the map's lock, and saves run one at a
// time, each writing the map as it was when it began, so of two saves the
// later one's file stays.
//
//   config.SetValue(L"User", name);
//   config.Save();   // under g_GlobalConfig.GetAppDir()

#include <map>
#include <mutex>
#include <string>

class UserConfig final
{
public:
    using Map = std::map<std::wstring, std::wstring>;

    UserConfig() = default;
    // Copies the map; the locks are each object's own.
    UserConfig(const UserConfig& other);
    UserConfig& operator=(const UserConfig& other);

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

    // A copy of the whole map.
    Map Values() const;

    static std::wstring FilePath(const std::wstring& appDir);

private:
    friend class UserConfigParser;
    mutable std::mutex m_saveMutex;  // held through a whole Save
    mutable std::mutex m_mutex;
    Map m_values;                    // guarded by m_mutex
};
