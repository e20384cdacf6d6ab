#pragma once
// Lays the shipped moving-average drawers out in an application folder as
// the build's own has them: "Plugin/均线/lib<Name>.so" for both, and an empty
// "Plugin_config/均线/" for their settings, every folder 0755 so the host's
// ownership rule takes them. Header-only; test thread.

#include <filesystem>
#include <string>

namespace MATest {

// The folder the terminal runs from in the build (DV_APP_FOLDER).
inline std::filesystem::path ShippedFolder()
{
    return std::filesystem::path(DV_APP_FOLDER);
}

inline std::filesystem::path ShippedLibrary(const char* name)
{
    return ShippedFolder() / "Plugin" / "均线" / (std::string("lib") + name + ".so");
}

// The settings folder the drawers get under appDir.
inline std::filesystem::path InstallShipped(const std::string& appDir)
{
    namespace fs = std::filesystem;
    const fs::path plugins = fs::path(appDir) / "Plugin" / "均线";
    const fs::path settings = fs::path(appDir) / "Plugin_config" / "均线";
    fs::create_directories(plugins);
    fs::create_directories(settings);
    for (const fs::path& folder : {fs::path(appDir), plugins, plugins.parent_path(), settings, settings.parent_path()})
        fs::permissions(folder, fs::perms(0755));
    for (const char* name : {"Volumeavg", "Priceavg"})
        fs::copy_file(ShippedLibrary(name), plugins / ShippedLibrary(name).filename(),
                      fs::copy_options::overwrite_existing);
    return settings;
}

} // namespace MATest
