#pragma once
// Lays test drawer libraries out in an application folder, as an
// installation has them, and tells whether a library is mapped in the
// process. Header-only; test thread.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QObject>

#include "IDrawerProbe.h"

namespace TestDrawers {

// The built library of a test drawer (KPairDrawer, TwinADrawer ...).
inline std::string BuiltDrawer(const std::string& name)
{
    return std::string(DV_TEST_DRAWER_DIR) + "/lib" + name + ".so";
}

// Copies the drawer to target, creating its folders; the mode applies to the
// file, the folders are made 0755 so the host's ownership rule accepts them
// whatever the umask.
inline void InstallDrawer(const std::string& name, const std::string& target,
                          std::filesystem::perms mode = std::filesystem::perms(0755))
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(target).parent_path();
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0755));
    fs::copy_file(BuiltDrawer(name), target, fs::copy_options::overwrite_existing);
    fs::permissions(target, mode);
}

// Whether a file of this path is mapped into the process now.
inline bool Mapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return text.find(path) != std::string::npos;
}

inline DrawerProbeState* Probe(QObject* root)
{
    auto* probe = qobject_cast<IDrawerProbe*>(root);
    return probe != nullptr ? probe->State() : nullptr;
}

} // namespace TestDrawers
