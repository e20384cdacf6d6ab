#pragma once
// Stands in for the charts library's DVWPluginHolder, the chart plug-in host,
// until that library exists: there are no plug-ins to load or unload yet.
// GUI thread.

class DVWPluginHolder final
{
public:
    void LoadAllPlugins() {}
    void UnloadAllPlugins() {}
};
