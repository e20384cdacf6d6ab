#include "PluginManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QLibrary>
#include <QPluginLoader>

#include "ChatLog.h"
#include "ChatSettings.h"
#include "IUser.h"
#include "PluginOptionsWidget.h"
#include "RosterPlugin.h"

namespace {

PluginManager* g_pluginManager = nullptr;

void destroyPluginManager()
{
    delete g_pluginManager;
    g_pluginManager = nullptr;
}

} // namespace

PluginEntry::PluginEntry(const QUuid& uuid) : uuid(uuid) {}

PluginEntry::~PluginEntry()
{
    delete loader;
}

PluginManager* PluginManager::instance()
{
    if (g_pluginManager == nullptr) {
        g_pluginManager = new PluginManager;
        // With the application object, while Qt can still unload libraries.
        qAddPostRoutine(destroyPluginManager);
    }
    return g_pluginManager;
}

PluginManager::PluginManager() = default;

PluginManager::~PluginManager()
{
    for (PluginEntry* entry : m_entries)
        entry->instance = nullptr;
    for (PluginEntry* entry : m_entries)
        if (entry->loader != nullptr)
            entry->loader->unload();
    qDeleteAll(m_entries);
}

QObject* PluginManager::user() const
{
    if (m_user != nullptr)
        return m_user;
    return IUser::instance != nullptr ? IUser::instance->widget() : nullptr;
}

void PluginManager::loadConfig(const QDomElement& plugins, const QString& folder)
{
    for (QDomElement e = plugins.firstChildElement(QStringLiteral("plugin")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("plugin"))) {
        // A missing or malformed "uuid" gives a null UUID, which no plug-in has.
        auto* entry = new PluginEntry(QUuid(e.attribute(QStringLiteral("uuid"))));
        entry->enabled = readBoolAttribute(e, "enabled", false);
        entry->config = e;
        m_entries << entry;
    }

    addPlugin(RosterPlugin::instance(), nullptr);

    // By name, so that of two files with one UUID the same one wins on every machine.
    const QDir dir(folder);
    if (!folder.isEmpty()) {
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        for (const QString& name : files)
            if (QLibrary::isLibrary(name))
                loadPlugin(dir.filePath(name));
    }

    for (int i = 0; i < m_entries.size();) {
        PluginEntry* entry = m_entries.at(i);
        if (entry->state == PluginEntry::Configured) {
            qCDebug(chatLog, "Plug-in %s: no such plug-in; dropped from the list",
                    qUtf8Printable(entry->uuid.toString()));
            m_entries.removeAt(i);
            delete entry;
            continue;
        }
        initPlugin(entry);
        ++i;
    }
}

void PluginManager::saveConfig(QDomDocument* document, QDomElement* plugins)
{
    for (PluginEntry* entry : qAsConst(m_entries)) {
        // A copy into this document: the read element may belong to another
        // one, and moving it would take it out of the document it came from.
        QDomElement element = entry->config.isNull()
            ? document->createElement(QStringLiteral("plugin"))
            : document->importNode(entry->config, true).toElement();
        element.setAttribute(QStringLiteral("uuid"), entry->uuid.toString());
        writeBoolAttribute(&element, "enabled", entry->enabled);
        plugins->appendChild(element);
        if (entry->instance != nullptr)
            if (IPlugin* plugin = qobject_cast<IPlugin*>(entry->instance))
                plugin->saveConfig(document, &element);
    }
}

QObject* PluginManager::plugin(const QUuid& uuid) const
{
    const PluginEntry* entry = find(uuid);
    return entry != nullptr && entry->state == PluginEntry::Running ? entry->instance : nullptr;
}

PluginEntry* PluginManager::find(const QUuid& uuid) const
{
    for (PluginEntry* entry : m_entries)
        if (entry->uuid == uuid)
            return entry;
    return nullptr;
}

bool PluginManager::loadPlugin(const QString& file)
{
    // Qt keeps a plug-in's code mapped after unload (PreventUnloadHint, its
    // default): an entry may keep the texts and icon of a plug-in it
    // unloaded, and what the plug-in registered with Qt stays valid.
    auto* loader = new QPluginLoader(file);
    if (loader->load() && addPlugin(loader->instance(), loader))
        return true;
    if (loader->isLoaded())
        loader->unload();
    else
        qCDebug(chatLog, "Plug-in %s: %s", qUtf8Printable(QFileInfo(file).fileName()),
                qUtf8Printable(loader->errorString()));
    delete loader;
    return false;
}

bool PluginManager::addPlugin(QObject* instance, QPluginLoader* loader)
{
    IPlugin* plugin = qobject_cast<IPlugin*>(instance);
    if (plugin == nullptr)
        return false;
    const QUuid uuid = plugin->uuid();
    if (uuid.isNull())
        return false;
    PluginEntry* entry = find(uuid);
    if (entry != nullptr && entry->state != PluginEntry::Configured) {
        qCDebug(chatLog).noquote() << QStringLiteral("Duplicated UUID: ") + uuid.toString();
        return false;
    }
    if (entry == nullptr) {
        entry = new PluginEntry(uuid);
        entry->enabled = true;
        m_entries << entry;
    }
    entry->state = PluginEntry::Loaded;
    plugin->pluginInfo(&entry->info);
    if (!entry->enabled) {
        // The file is unloaded; its entry keeps the description and the element.
        if (loader != nullptr)
            return false;
        entry->enabled = true;
    }
    entry->compiledIn = loader == nullptr;
    entry->loader = loader;
    entry->instance = instance;
    return true;
}

bool PluginManager::initPlugin(PluginEntry* entry)
{
    if (entry == nullptr)
        return false;
    if (entry->state == PluginEntry::Running)
        return true;
    if (entry->state != PluginEntry::Loaded || entry->instance == nullptr)
        return false;
    entry->state = PluginEntry::Initializing;
    const QList<QUuid> dependencies = entry->info.dependencies;
    for (const QUuid& dependency : dependencies)
        if (PluginEntry* other = find(dependency))
            initPlugin(other);

    // The plug-in works on a copy: a refusal leaves the element as it was read.
    QDomElement config = entry->config.cloneNode(true).toElement();
    IPlugin* plugin = qobject_cast<IPlugin*>(entry->instance);
    if (plugin != nullptr && plugin->initialize(user(), &config)) {
        entry->config = QDomElement();
        entry->state = PluginEntry::Running;
        return true;
    }
    qCDebug(chatLog, "Plug-in %s refused to start", qUtf8Printable(entry->uuid.toString()));
    if (entry->loader != nullptr) {
        entry->loader->unload();
        delete entry->loader;
        entry->loader = nullptr;
    }
    entry->instance = nullptr;
    entry->state = PluginEntry::Failed;
    return false;
}

QWidget* PluginManager::createConfigWidget(QWidget* parent)
{
    return new PluginOptionsWidget(parent, this);
}

void PluginManager::applyConfigWidget(QWidget* page)
{
    if (auto* options = qobject_cast<PluginOptionsWidget*>(page))
        options->apply();
}
