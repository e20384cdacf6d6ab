#pragma once
// The one registry of chart drawer plug-ins: it loads the drawer libraries of
// <app>/Plugin/<category>/, keeps each under its DrawerKey with its loader,
// hands the panes their drawer by key and lists the drawers per interface.
// Created by the program's entry and reached through
// GlobalConfigHolder::GetPluginHolder. GUI thread only (the exit's unload
// included); the mutex serialises loading, unloading and the trees.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QObject>

#include "DrawerInterfaces.h"
#include "DrawerKey.h"
#include "DrawerTree.h"

class QPluginLoader;

// The file-name ending of a drawer library. It must end the name: a library
// runs its code as soon as it is loaded, so "libX.so.bak" is never tried.
extern const std::wstring DrawerPluginSuffix;

class DVWPluginHolder final : public QObject
{
    Q_OBJECT

public:
    DVWPluginHolder();
    // Destroys the maps only; UnloadAllPlugins releases the libraries first.
    ~DVWPluginHolder() override;
    Q_DISABLE_COPY_MOVE(DVWPluginHolder)

    // Every library directly inside a category folder of <app>/Plugin, in
    // name order; each failure is logged (or boxed) and the scan goes on.
    void LoadAllPlugins();
    // One library into a category; true when its drawer was registered.
    bool LoadPlugin(const std::wstring& category, const std::wstring& filePath);
    // Uninitialises and unloads one drawer; false when the key was not loaded.
    bool UnloadPlugin(const DrawerKey& key);
    void UnloadAllPlugins();

    // The drawer's information in strings of our own. A drawer's literal
    // texts live in its library, and a copy of them would outlive it: every
    // text kept from GetInfo goes through here.
    static DrawerInfo ReadInfo(IGenDrawer* drawer);

    // The root object of a loaded and enabled drawer, else null. Takes no
    // lock: GUI thread only. Cast it to the interface needed, at every use.
    QObject* GetDrawer(const DrawerKey& key) const;

    // The hand-loaded drawers: one entry, "开发中", whose list may be empty.
    DrawerTree LoadedDrawers();

    // The loaded drawers implementing one interface, by category.
    DrawerTree TSPDrawerTree();
    DrawerTree TSPVolDrawerTree();
    DrawerTree KDrawerTree();
    DrawerTree KVolDrawerTree();
    DrawerTree KBlankDrawerTree();
    DrawerTree TSPBlankDrawerTree();
    DrawerTree BlankDrawerTree();

signals:
    // Emitted before the drawer's Uninit, with no lock held, so a pane can
    // release a widget of the plug-in while the library's code is still there.
    void DrawerUnloading_SIGNAL(const DrawerKey& key);

private:
    template <typename Interface>
    DrawerTree drawerTree();

    // One record per key ever loaded: an unloaded drawer keeps its record,
    // disabled and without loader, so one lookup answers GetDrawer.
    struct Entry
    {
        std::unique_ptr<QPluginLoader> loader;   // null once unloaded
        QObject* root = nullptr;                 // the loader's root object
        bool enabled = false;
    };
    // REQUIRES: m_mutex held. Uninit, unload, forget the loader.
    static void release(Entry& entry);

    std::mutex m_mutex;
    // Guarded by m_mutex for writes; GetDrawer reads it on the GUI thread.
    std::map<DrawerKey, Entry> m_entries;
};
