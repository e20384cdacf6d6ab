#pragma once
// The drawer choices of each market side (0 stock, 1 futures; other kinds
// read from the file are kept), stored whole in
// <app>/Plugin_config/global.cfg. Every setter saves at once; once a choice
// was made, every later Save writes the file again. Created by the program's
// entry and reached through GlobalConfigHolder::GetDrawerConfig.
// GUI thread only; no lock.

#include <list>
#include <map>

#include "DrawerConfigFormat.h"
#include "DrawerKey.h"

class DVDrawerConfig final
{
public:
    // Not dirty; empty settings for market kinds 0 and 1.
    DVDrawerConfig();
    ~DVDrawerConfig();
    DVDrawerConfig(const DVDrawerConfig&) = delete;
    DVDrawerConfig& operator=(const DVDrawerConfig&) = delete;

    // Reads the file over the current settings: each whole record replaces
    // its kind's entry; a missing file changes nothing, a damaged one keeps
    // the records before the damage (logged).
    void Load();
    // Writes the file when a choice was made; a failure is logged and the
    // choices stay in memory.
    void Save();
    // Drops every setting without saving (program end).
    void Clear();

    DrawerKey GetKDrawer(int kind);
    void SetKDrawer(const DrawerKey& key, int kind);
    DrawerKey GetKVolDrawer(int kind);
    void SetKVolDrawer(const DrawerKey& key, int kind);
    DrawerKey GetTSPDrawer(int kind);
    void SetTSPDrawer(const DrawerKey& key, int kind);
    DrawerKey GetTSPVolDrawer(int kind);
    void SetTSPVolDrawer(const DrawerKey& key, int kind);
    std::list<DrawerKey> GetKIndiDrawers(int kind);
    void SetKIndiDrawers(const std::list<DrawerKey>& keys, int kind);

    bool IsKDrawerShown(int kind);
    void SetKDrawerShown(bool shown, int kind);
    bool IsKVolDrawerShown(int kind);
    void SetKVolDrawerShown(bool shown, int kind);
    bool IsTSPDrawerShown(int kind);
    void SetTSPDrawerShown(bool shown, int kind);
    bool IsTSPVolDrawerShown(int kind);
    void SetTSPVolDrawerShown(bool shown, int kind);

    // The whole map, for tests and diagnostics.
    const std::map<int, DrawerSetting>& Settings() const { return m_settings; }

private:
    template <typename T>
    void set(T DrawerSetting::*field, const T& value, int kind);

    bool m_dirty = false;
    std::map<int, DrawerSetting> m_settings;
};
