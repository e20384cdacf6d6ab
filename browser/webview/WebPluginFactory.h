#pragma once
// The one plug-in factory of every web page: it holds the browser's own
// plug-ins and hands each embedded object to the one serving its MIME type.
// What no plug-in serves is left to the engine's own plug-ins. GUI thread
// only.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebPluginFactory>

class QWidget;

// A built-in plug-in. Not a QObject: the factory owns it.
class VerandoWebPlugin
{
public:
    virtual ~VerandoWebPlugin() = default;
    virtual QWebPluginFactory::Plugin pluginInfo() const = 0;
    // The widget standing for the object, or none to leave the object alone.
    virtual QWidget* create(const QString& mimeType, const QUrl& url, const QStringList& argumentNames,
                            const QStringList& argumentValues) = 0;
    virtual void configure() = 0;
    // Left out of plugins(): the engine then announces none of its types.
    virtual bool isUnlisted() const { return false; }
};

class WebPluginFactory : public QWebPluginFactory
{
    Q_OBJECT

public:
    explicit WebPluginFactory(QObject* parent = nullptr);
    ~WebPluginFactory() override;

    QList<QWebPluginFactory::Plugin> plugins() const override;
    // New plug-in objects (they read their settings again), then the
    // engine's list. The old objects live on with the factory.
    void refreshPlugins() override;
    QObject* create(const QString& mimeType, const QUrl& url, const QStringList& argumentNames,
                    const QStringList& argumentValues) const override;

    // Tests only: list the unlisted plug-ins too. The engine asks a factory
    // for an object only when some plug-in announces its type, and no Flash
    // is installed where the tests run.
    static void setListUnlistedForTests(bool list);

private:
    void loadPlugins() const;

    // Built on first use, hence mutable under the const overrides.
    mutable bool m_loaded = false;
    mutable QList<VerandoWebPlugin*> m_plugins;
    mutable QHash<QString, VerandoWebPlugin*> m_pluginsByMimeType;
    // Replaced by a refresh but kept: the placeholders already on pages
    // still call the plug-in that made them. Deleted with the factory.
    mutable QList<VerandoWebPlugin*> m_retiredPlugins;
};
