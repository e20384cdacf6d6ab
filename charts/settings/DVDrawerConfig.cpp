/*
 * Holds the drawer choices of the market kinds in one map and moves that map to and from disk as a
 * whole. Load decodes the file into the map, the getters read the map, and the setters go through
 * set, which stores the value, marks the map dirty and calls Save. Save encodes the whole map, so
 * Load has to run before the first setter; otherwise the file is rewritten without the choices it
 * held.
 */
#include "DVDrawerConfig.h"

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "AppPathConstants.h"
#include "AtomicFile.h"
#include "CommonFunction.h"
#include "FileSystem.h"
#include "GlobalConfigHolder.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVDrawerConfig";

std::wstring configFolder()
{
    return g_GlobalConfig.GetAppDir() + AppPathConstants::PluginConfigFolder;
}

std::wstring configFile()
{
    return configFolder() + AppPathConstants::DrawerConfigFile;
}

} // namespace

DVDrawerConfig::DVDrawerConfig()
{
    // operator[] creates the default entries, so both kinds are in the first file written even if
    // only one of them was given a choice.
    m_settings[0];
    m_settings[1];
}

DVDrawerConfig::~DVDrawerConfig() = default;

void DVDrawerConfig::Load()
{
    const std::wstring path = configFile();
    const std::string native = FileSystem::nativePath(path);
    std::error_code ec;
    // The error_code overload does not throw; a missing file ends here without a log line.
    const std::uintmax_t length = std::filesystem::file_size(native, ec);
    if (ec)
        return;
    if (length > DrawerConfigFormat::MAX_FILE_BYTES) {
        ELLOG_WARN("Drawer settings " << CommonFunction::WStrToStr(path) << " larger than " << DrawerConfigFormat::MAX_FILE_BYTES
                                      << " bytes; not read");
        return;
    }
    std::ifstream in(native, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Also true when the file could not be opened or gave fewer bytes than its measured length, so
    // a partly filled buffer is never decoded.
    if (!in) {
        ELLOG_WARN("Drawer settings " << CommonFunction::WStrToStr(path) << " unreadable; not read");
        return;
    }
    const std::size_t size = bytes.size();
    const DrawerConfigFormat::DecodeResult result =
        DrawerConfigFormat::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), size);
    // Applied in file order; kinds the file lacks keep their entry. m_dirty is left alone, so
    // loading by itself causes no write.
    for (const auto& [kind, setting] : result.records)
        m_settings[kind] = setting;
    if (!result.complete)
        ELLOG_WARN("Drawer settings " << CommonFunction::WStrToStr(path) << " damaged (" << result.error << "); "
                                      << result.records.size() << " whole records read");
}

void DVDrawerConfig::Save()
{
    if (!m_dirty)
        return;
    const std::wstring folder = configFolder();
    try {
        if (!FileSystem::IsDirectory(folder))
            FileSystem::CreateDirectories(folder);
    } catch (const std::filesystem::filesystem_error&) {
        // Opening the file below fails and says so.
    }
    const QByteArray bytes = DrawerConfigFormat::Encode(m_settings);
    AtomicFile file(FileSystem::nativePath(configFile()));
    std::error_code ec;
    // The chain stops at the first step that fails, and the log prints the ec of that step.
    if (!file.Open(ec) || !file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size()), ec)
        || !file.Commit(ec))
        ELLOG_WARN("Drawer settings not saved to " << CommonFunction::WStrToStr(configFile()) << ": " << ec.message());
}

void DVDrawerConfig::Clear()
{
    m_settings.clear();
    // Without this a later Save would overwrite the file with the emptied map.
    m_dirty = false;
}

// The member pointer picks the field: SetKDrawerShown(true, 1) ends as m_settings[1].kShown =
// true. The value is not compared with the old one, so setting the same choice again writes the
// file too.
template <typename T>
void DVDrawerConfig::set(T DrawerSetting::*field, const T& value, int kind)
{
    m_settings[kind].*field = value;
    m_dirty = true;
    Save();
}

DrawerKey DVDrawerConfig::GetKDrawer(int kind)
{
    // operator[] adds a default entry for an unknown kind, as in the other getters, so asking for
    // kind 5 puts a record for 5 into the next file written.
    return m_settings[kind].kDrawer;
}

void DVDrawerConfig::SetKDrawer(const DrawerKey& key, int kind)
{
    set(&DrawerSetting::kDrawer, key, kind);
}

DrawerKey DVDrawerConfig::GetKVolDrawer(int kind)
{
    return m_settings[kind].kVolDrawer;
}

void DVDrawerConfig::SetKVolDrawer(const DrawerKey& key, int kind)
{
    set(&DrawerSetting::kVolDrawer, key, kind);
}

DrawerKey DVDrawerConfig::GetTSPDrawer(int kind)
{
    return m_settings[kind].tspDrawer;
}

void DVDrawerConfig::SetTSPDrawer(const DrawerKey& key, int kind)
{
    set(&DrawerSetting::tspDrawer, key, kind);
}

DrawerKey DVDrawerConfig::GetTSPVolDrawer(int kind)
{
    return m_settings[kind].tspVolDrawer;
}

void DVDrawerConfig::SetTSPVolDrawer(const DrawerKey& key, int kind)
{
    set(&DrawerSetting::tspVolDrawer, key, kind);
}

std::list<DrawerKey> DVDrawerConfig::GetKIndiDrawers(int kind)
{
    return m_settings[kind].kIndiDrawers;
}

void DVDrawerConfig::SetKIndiDrawers(const std::list<DrawerKey>& keys, int kind)
{
    set(&DrawerSetting::kIndiDrawers, keys, kind);
}

bool DVDrawerConfig::IsKDrawerShown(int kind)
{
    return m_settings[kind].kShown;
}

void DVDrawerConfig::SetKDrawerShown(bool shown, int kind)
{
    set(&DrawerSetting::kShown, shown, kind);
}

bool DVDrawerConfig::IsKVolDrawerShown(int kind)
{
    return m_settings[kind].kVolShown;
}

void DVDrawerConfig::SetKVolDrawerShown(bool shown, int kind)
{
    set(&DrawerSetting::kVolShown, shown, kind);
}

bool DVDrawerConfig::IsTSPDrawerShown(int kind)
{
    return m_settings[kind].tspShown;
}

void DVDrawerConfig::SetTSPDrawerShown(bool shown, int kind)
{
    set(&DrawerSetting::tspShown, shown, kind);
}

bool DVDrawerConfig::IsTSPVolDrawerShown(int kind)
{
    return m_settings[kind].tspVolShown;
}

void DVDrawerConfig::SetTSPVolDrawerShown(bool shown, int kind)
{
    set(&DrawerSetting::tspVolShown, shown, kind);
}
