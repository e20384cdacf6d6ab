/*
 * Keeps a set of plug-in objects and an index from MIME type to plug-in, both built by
 * loadPlugins() on the first query or afresh on a refresh. plugins() tells the engine what is on
 * offer, and create() finds a type in the index and passes the object on to its plug-in.
 */
#include "WebPluginFactory.h"

#include <QWidget>

#include "ClickToFlash.h"

namespace {
bool g_listUnlisted = false;
}

WebPluginFactory::WebPluginFactory(QObject* parent) : QWebPluginFactory(parent) {}

WebPluginFactory::~WebPluginFactory()
{
    m_pluginsByMimeType.clear();
    qDeleteAll(m_plugins);
    qDeleteAll(m_retiredPlugins);
}

void WebPluginFactory::setListUnlistedForTests(bool list)
{
    g_listUnlisted = list;
}

void WebPluginFactory::loadPlugins() const
{
    m_loaded = true;
    m_pluginsByMimeType.clear();
    // Retired before the list is cleared, so a plug-in is in one of the two lists at a time and
    // the destructor deletes it once.
    m_retiredPlugins += m_plugins;
    m_plugins.clear();
    m_plugins.append(new ClickToFlashPlugin);
    for (VerandoWebPlugin* plugin : qAsConst(m_plugins)) {
        const QWebPluginFactory::Plugin info = plugin->pluginInfo();
        for (const QWebPluginFactory::MimeType& mimeType : info.mimeTypes)
            m_pluginsByMimeType.insert(mimeType.name, plugin);
    }
}

QList<QWebPluginFactory::Plugin> WebPluginFactory::plugins() const
{
    if (!m_loaded)
        loadPlugins();
    QList<QWebPluginFactory::Plugin> infos;
    for (VerandoWebPlugin* plugin : qAsConst(m_plugins)) {
        // An unlisted plug-in is missing only from this answer; it stays in the index, so create()
        // still serves its types.
        if (!plugin->isUnlisted() || g_listUnlisted)
            infos.append(plugin->pluginInfo());
    }
    return infos;
}

void WebPluginFactory::refreshPlugins()
{
    loadPlugins();
    QWebPluginFactory::refreshPlugins();
}

QObject* WebPluginFactory::create(const QString& mimeType, const QUrl& url, const QStringList& argumentNames,
                                  const QStringList& argumentValues) const
{
    if (!m_loaded)
        loadPlugins();
    VerandoWebPlugin* plugin = m_pluginsByMimeType.value(mimeType);
    if (plugin == nullptr)
        return nullptr;
    return plugin->create(mimeType, url, argumentNames, argumentValues);
}
