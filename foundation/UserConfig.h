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

    enum class LoadResult { Read, Missing, Damaged };
    // Reads appDir + "/user.xml". A file that is missing or does not parse
    // leaves the map as it was. One that does not parse (a folder in its
    // place too) is kept beside (DamagedFile.h) and marks this config
    // damaged: Save then leaves the file alone, so the settings it still
    // holds are not replaced by the few the program sets at start.
    LoadResult Load(const std::wstring& appDir);
    // Replaces the file with the whole map (mode 0600); the old file stays
    // when the write fails (false, printed on standard error) and, without a
    // write, while the file read was damaged (false, logged).
    bool Save(const std::wstring& appDir) const;
    // A save the user asked for: writes over a damaged file too, and from
    // then on the file is this map's.
    bool SaveByUser(const std::wstring& appDir);
    // The same in the program's application directory (GlobalConfigHolder).
    LoadResult Load();
    bool Save() const;
    bool SaveByUser();

    // Whether the last Load met a damaged file that no save has replaced,
    // and where its copy was kept (empty when none could be made).
    bool Damaged() const;
    std::wstring DamagedCopy() const;

    // A copy of the whole map.
    Map Values() const;

    static std::wstring FilePath(const std::wstring& appDir);

private:
    friend class UserConfigParser;
    mutable std::mutex m_saveMutex;  // held through a whole Save
    mutable std::mutex m_mutex;
    Map m_values;                    // guarded by m_mutex
    bool m_damaged = false;          // guarded by m_mutex
    std::wstring m_damagedCopy;      // guarded by m_mutex
};
