/*
 * Turns library files into registered drawers and takes them down again. Loading passes a file
 * through the ownership test, Qt's loader, the interface cast, the duplicate tests and Init, and a
 * record enters the map only after the last of them succeeds. Unloading runs in steps: disable
 * under the mutex, signal without it, then Uninit and unload under it again. The mutex is not
 * recursive, so code called while it is held, such as a drawer's Init or Uninit, must not call
 * back into loading, unloading or the trees.
 */
#include "DVWPluginHolder.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QPluginLoader>
#include <QThread>

#include "AppPathConstants.h"
#include "CommonFunction.h"
#include "DrawerInterfaces.h"
#include "FileSystem.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "ProgramStatics.h"

const std::wstring DrawerPluginSuffix = L".so";

namespace {

constexpr std::string_view LogTag = "DVWPluginHolder";

void assertGuiThread()
{
    Q_ASSERT(QCoreApplication::instance() == nullptr
             || QThread::currentThread() == QCoreApplication::instance()->thread());
}

// The size test comes first because the subtraction is unsigned: for "so" against ".so" it would
// wrap and compare would throw. With "libA.so" the comparison starts at 7 - 3 = 4.
bool endsWith(const std::wstring& text, const std::wstring& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A library runs its code when it is loaded, so only files and folders that
// nobody but the user could have put or changed are tried.
bool ownedAndPrivate(const std::wstring& path)
{
    struct stat status {};
    // stat follows symbolic links, so the target's owner and mode count. A path that cannot be
    // examined is refused.
    if (::stat(FileSystem::nativePath(path).c_str(), &status) != 0)
        return false;
    // Mode 0755 passes and 0775 fails on the group write bit. A file of another owner fails
    // whatever its mode, root's included unless the program runs as root.
    return status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The drawer gets its folder even if it cannot be made; it may work without.
bool createFolder(const std::wstring& folder)
{
    try {
        return FileSystem::IsDirectory(folder) || FileSystem::CreateDirectories(folder) == FileSystem::FS_SUCCESS;
    } catch (const std::filesystem::filesystem_error&) {
        return false;
    }
}

} // namespace

DVWPluginHolder::DVWPluginHolder() = default;

DVWPluginHolder::~DVWPluginHolder() = default;

void DVWPluginHolder::LoadAllPlugins()
{
    assertGuiThread();
    const std::wstring root = g_GlobalConfig.GetAppDir() + AppPathConstants::PluginFolder;
    FileSystem::FileTreeNode<std::wstring> tree;
    if (FileSystem::ScanTree(root, {DrawerPluginSuffix}, tree) != FileSystem::FS_SUCCESS || tree.folder != 1) {
        ELLOG_ERROR("Get plugin tree failed!");
        return;
    }
    // Two levels are walked: category folders, then the files directly in them. The folder is
    // tested as well as the file in LoadPlugin, since whoever can write to a folder can replace
    // the files in it.
    for (const auto& [name, folder] : tree.children) {
        if (folder->folder != 1)
            continue;
        if (!ownedAndPrivate(folder->path)) {
            ELLOG_ERROR("Plugin folder " << CommonFunction::WStrToStr(folder->path)
                                         << " skipped: owned by another user or writable by group or others!");
            continue;
        }
        const std::wstring category = FileSystem::GetFileName(folder->path);
        for (const auto& [fileName, file] : folder->children) {
            if (file->folder == 0 && endsWith(fileName, DrawerPluginSuffix))
                LoadPlugin(category, file->path);
        }
    }
}

bool DVWPluginHolder::LoadPlugin(const std::wstring& category, const std::wstring& filePath)
{
    assertGuiThread();
    const std::wstring appDir = g_GlobalConfig.GetAppDir();
    // Drawers of one category receive the same settings folder, as the path does not contain the
    // drawer's name.
    const std::wstring settingsFolder = appDir + AppPathConstants::PluginConfigFolder + L"/" + category;
    const std::string logPath = CommonFunction::WStrToStr(filePath);
    if (!ownedAndPrivate(filePath)) {
        ELLOG_ERROR("Plugin " << logPath << " skipped: owned by another user or writable by group or others!");
        return false;
    }

    std::unique_lock<std::mutex> lock(m_mutex);
    auto loader = std::make_unique<QPluginLoader>(WStrToQStr(filePath));
    // Qt keeps plug-ins mapped for good by default; unloading must really
    // unload, or a refused library would stay in the process.
    loader->setLoadHints(QLibrary::LoadHints());
    if (!loader->load()) {
        ELLOG_ERROR("Load plugin " << logPath << " failed!");
        ELLOG_WARN(QStrToStr(loader->errorString()));
        return false;
    }
    QObject* root = loader->instance();
    auto* drawer = qobject_cast<IGenDrawer*>(root);
    if (drawer == nullptr) {
        ELLOG_ERROR("Plugin " << logPath << " is not derived from IGenDrawer!");
        loader->unload();
        return false;
    }
    // The same library under a second key would share one root object, and
    // its Init and Uninit would then run for both keys.
    for (const auto& entry : m_entries) {
        // Qt gives the same instance to each loader of one library. The unload here only drops
        // this loader's claim; the registered drawer stays mapped through its own loader.
        if (entry.second.loader && entry.second.root == root) {
            ELLOG_ERROR("Plugin " << logPath << " is already loaded!");
            loader->unload();
            return false;
        }
    }
    const DrawerInfo info = ReadInfo(drawer);
    // Identity is the category plus the name the drawer reports, so two different files can
    // collide. The strings are our own copies, which keeps the key usable after an unload.
    const DrawerKey key(WStrToQStr(category), info.name);
    const auto existing = m_entries.find(key);
    if (existing != m_entries.end() && existing->second.loader) {
        loader->unload();
        // The box runs an event loop: no lock may be held meanwhile.
        lock.unlock();
        QMessageBox::critical(nullptr, tr("Already loaded"), tr("Drawer has already been loaded!"),
                              QMessageBox::Yes, QMessageBox::Yes);
        return false;
    }
    if (!createFolder(settingsFolder))
        ELLOG_WARN("Plugin config folder " << CommonFunction::WStrToStr(settingsFolder) << " not created");
    // Init runs before the record is made, so a refusal leaves the map as it was and is followed
    // by unload without Uninit.
    if (!drawer->Init(WStrToQStr(settingsFolder), WStrToQStr(appDir + AppPathConstants::InterfaceLibraryFile))) {
        ELLOG_ERROR("Init plugin " << logPath << " failed!");
        loader->unload();
        return false;
    }
    // Creates a record, or fills again the one an earlier UnloadPlugin left disabled under this
    // key.
    Entry& entry = m_entries[key];
    entry.loader = std::move(loader);
    entry.root = root;
    entry.enabled = true;
    return true;
}

void DVWPluginHolder::release(Entry& entry)
{
    // Lookups are cut off first: GetDrawer answers null even if it is called from inside Uninit.
    entry.enabled = false;
    entry.root = nullptr;
    if (!entry.loader)
        return;
    if (entry.loader->isLoaded()) {
        if (auto* drawer = qobject_cast<IGenDrawer*>(entry.loader->instance()))
            drawer->Uninit();
        // Uninit has to come before this, as its code lies in the library being unmapped.
        entry.loader->unload();
    }
    entry.loader.reset();
}

bool DVWPluginHolder::UnloadPlugin(const DrawerKey& key)
{
    assertGuiThread();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return false;
        // Disabling before the signal makes GetDrawer return null to the slots, so a pane cannot
        // fetch the drawer again while letting it go.
        found->second.enabled = false;
        if (!found->second.loader)
            return false;
    }
    emit DrawerUnloading_SIGNAL(key);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The slots ran without the lock and may have unloaded this key themselves, so the record is
    // looked up afresh.
    auto found = m_entries.find(key);
    if (found == m_entries.end() || !found->second.loader)
        return false;
    release(found->second);
    return true;
}

void DVWPluginHolder::UnloadAllPlugins()
{
    assertGuiThread();
    // Keys are copied out so that slots changing the map cannot upset the loop that emits. The
    // records are all disabled first, so no slot can look up a drawer whose turn has yet to come.
    std::vector<DrawerKey> keys;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [key, entry] : m_entries) {
            entry.enabled = false;
            if (entry.loader)
                keys.push_back(key);
        }
    }
    for (const DrawerKey& key : keys)
        emit DrawerUnloading_SIGNAL(key);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_entries)
        release(entry.second);
    // Emptied, so that no lookup can reach a deleted loader.
    m_entries.clear();
}

DrawerInfo DVWPluginHolder::ReadInfo(IGenDrawer* drawer)
{
    DrawerInfo given;
    drawer->GetInfo(&given);
    // QString(const QChar*, int) always allocates: no text may point into the library.
    const auto own = [](const QString& text) { return text.isNull() ? QString() : QString(text.constData(), text.size()); };
    return DrawerInfo{own(given.name), own(given.description), own(given.author), own(given.version)};
}

QObject* DVWPluginHolder::GetDrawer(const DrawerKey& key) const
{
    assertGuiThread();
    const auto found = m_entries.find(key);
    return found != m_entries.end() && found->second.enabled ? found->second.root : nullptr;
}

DrawerTree DVWPluginHolder::LoadedDrawers()
{
    assertGuiThread();
    const QString category = WStrToQStr(AppPathConstants::DevPluginCategory);
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<QObject*> drawers;
    for (const auto& [key, entry] : m_entries) {
        if (key.first == category && entry.enabled)
            drawers.append(entry.root);
    }
    DrawerTree tree;
    // Added even when the list is empty, unlike in drawerTree, where a category appears only once
    // a drawer matches.
    tree.emplace(category, drawers);
    return tree;
}

template <typename Interface>
DrawerTree DVWPluginHolder::drawerTree()
{
    assertGuiThread();
    std::lock_guard<std::mutex> lock(m_mutex);
    DrawerTree tree;
    // Keys of one category are adjacent in the map, so the lists fill in turn.
    for (const auto& [key, entry] : m_entries) {
        // The cast asks the root object itself, so a drawer with several interfaces appears in
        // several of the trees.
        if (entry.enabled && qobject_cast<Interface*>(entry.root) != nullptr)
            tree[key.first].append(entry.root);
    }
    return tree;
}

DrawerTree DVWPluginHolder::TSPDrawerTree()
{
    return drawerTree<ITSPDrawer>();
}

DrawerTree DVWPluginHolder::TSPVolDrawerTree()
{
    return drawerTree<ITSPVolDrawer>();
}

DrawerTree DVWPluginHolder::KDrawerTree()
{
    return drawerTree<IKDrawer>();
}

DrawerTree DVWPluginHolder::KVolDrawerTree()
{
    return drawerTree<IKVolDrawer>();
}

DrawerTree DVWPluginHolder::KBlankDrawerTree()
{
    return drawerTree<IKBlankDrawer>();
}

DrawerTree DVWPluginHolder::TSPBlankDrawerTree()
{
    return drawerTree<ITSPBlankDrawer>();
}

DrawerTree DVWPluginHolder::BlankDrawerTree()
{
    return drawerTree<IBlankDrawer>();
}
