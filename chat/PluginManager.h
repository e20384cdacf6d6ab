#pragma once
// The chat client's plug-ins: the compiled-in roster and the Qt plug-in
// libraries of the chat folder's "plugins". loadConfig reads the "plugins"
// element, loads every library, starts the enabled plug-ins after the ones
// they depend on and hands each its stored element; saveConfig writes the
// list back. One manager per process (instance(), destroyed with the
// application object); tests make their own. GUI thread only.
//
//   PluginManager* plugins = PluginManager::instance();
//   plugins->setUser(mainWindow);  // what IPlugin::initialize receives
//   plugins->loadConfig(root.firstChildElement("plugins"), dataDir.filePath("plugins"));

#include <QDomElement>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include "IConfigWidget.h"
#include "IPlugin.h"

class QDomDocument;
class QPluginLoader;

// One known plug-in UUID. Owned by the manager.
class PluginEntry final
{
public:
    enum State {
        Configured = 0,    // known from the configuration only
        Loaded = 1,        // a plug-in has it; an enabled one holds its instance
        Initializing = 2,  // initPlugin runs for it (a dependency cycle ends here)
        Running = 3,       // initialize returned true
        Failed = 4,        // initialize returned false; its file unloaded
    };

    explicit PluginEntry(const QUuid& uuid);
    // Deletes the loader, if any, without unloading its library.
    ~PluginEntry();
    Q_DISABLE_COPY_MOVE(PluginEntry)

    QUuid uuid;
    QPluginLoader* loader = nullptr;  // owned; none for the compiled-in plug-in and after a failure
    QObject* instance = nullptr;      // the root object while it may run
    PluginInfo info;
    QDomElement config;               // as read; emptied once the plug-in has started
    bool enabled = false;
    State state = Configured;
    bool compiledIn = false;          // given without a loader: always enabled
};

class PluginManager final : public QObject, public IConfigWidget
{
    Q_OBJECT
    Q_INTERFACES(IConfigWidget)

public:
    static PluginManager* instance();

    PluginManager();
    // Unloads every plug-in library (its root object goes with it); the
    // compiled-in roster is not deleted.
    ~PluginManager() override;
    Q_DISABLE_COPY_MOVE(PluginManager)

    // The object IPlugin::initialize receives (the chat main window). Unset,
    // IUser::instance's widget. Must outlive the plug-ins' start.
    void setUser(QObject* user) { m_user = user; }

    // Reads plugins' "plugin" children, adds the roster, loads the libraries
    // of folder (by name), drops entries no plug-in claimed and starts the
    // rest. Once per manager.
    void loadConfig(const QDomElement& plugins, const QString& folder);
    // Appends one "plugin" element per entry to plugins.
    void saveConfig(QDomDocument* document, QDomElement* plugins);

    // The root object of a running plug-in; null otherwise.
    QObject* plugin(const QUuid& uuid) const;
    // The entries in order; the manager keeps ownership.
    QList<PluginEntry*> plugins() const { return m_entries; }
    PluginEntry* find(const QUuid& uuid) const;

    // A Qt plug-in library; false (and unloaded) when it is none, has no
    // IPlugin, no UUID, a UUID already loaded, or is disabled.
    bool loadPlugin(const QString& file);
    // Takes a plug-in object; loader null for a compiled-in one. Owns the
    // loader only when it returns true.
    bool addPlugin(QObject* instance, QPluginLoader* loader);
    // Starts the entry after its dependencies; false when it cannot run.
    bool initPlugin(PluginEntry* entry);

    // The plug-in page (PluginOptionsWidget) over this manager's entries.
    QWidget* createConfigWidget(QWidget* parent) override;
    // A page made here: each row's check box becomes its entry's enabled
    // flag (compiled-in ones stay enabled); takes effect at the next save
    // and start. Any other widget is ignored.
    void applyConfigWidget(QWidget* page) override;

private:
    QObject* user() const;

    QList<PluginEntry*> m_entries;
    QPointer<QObject> m_user;
};
