#pragma once
// The browser's list of search engines: loaded from the descriptions in the
// data folder's "searchengines" (the built-in ones when none is there), the
// current engine and the keywords in settings group "openSearch", engines
// added from files, pages and downloads, and everything saved a little
// after each change. Each engine keeps the file it came from, so saving or
// removing one never touches another's. GUI thread only.

#include <memory>

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class AutoSaver;
class OpenSearchEngine;
class QNetworkReply;

class OpenSearchManager final : public QObject
{
    Q_OBJECT

public:
    // Loads the engines at once; the first change schedules a save.
    explicit OpenSearchManager(QObject* parent = nullptr);
    // Writes a pending save, then deletes the engines.
    ~OpenSearchManager() override;

    QString currentEngineName() const { return m_currentEngineName; }
    // An unlisted name changes nothing.
    void setCurrentEngineName(const QString& name);
    // None when no listed engine has the current name.
    OpenSearchEngine* currentEngine() const;
    void setCurrentEngine(OpenSearchEngine* engine);

    // The listed engine of that name, none otherwise.
    OpenSearchEngine* engine(const QString& name) const;
    OpenSearchEngine* engineByName(const QString& name) const { return engine(name); }
    bool engineExists(const QString& name) const { return m_engines.contains(name); }
    QStringList engineNames() const { return m_engines.keys(); }
    int engineCount() const { return m_engines.size(); }

    // Downloads the description (http or https only), asks the user and adds
    // the engine on Yes; later, through the event loop.
    void addEngine(const QUrl& url);
    // Reads a description file; false when it does not open, is not a
    // well-formed valid description, or names a listed engine.
    bool addEngineFile(const QString& fileName);
    // Takes ownership on true; on false (null, invalid, name listed) the
    // caller keeps the engine.
    bool addEngine(OpenSearchEngine* engine);

    // Never the last engine; its file goes with it.
    void removeEngine(const QString& name);
    // Brings back the built-in engines that are missing; nothing else moves.
    void restoreDefaults();

    // The result address for "keyword terms", empty when the text is not that.
    QUrl keywordSearchUrl(const QString& text) const;
    OpenSearchEngine* engineForKeyword(const QString& keyword) const;
    // With null the keyword is unbound.
    void setEngineForKeyword(const QString& keyword, OpenSearchEngine* engine);
    QStringList keywordsForEngine(OpenSearchEngine* engine) const;
    void setKeywordsForEngine(OpenSearchEngine* engine, const QStringList& keywords);

    // The user's engines folder in the data folder.
    QString enginesFolder() const;

signals:
    void changed();
    void currentEngineChanged();

public slots:
    void save();

protected slots:
    void engineFromUrlAvailable();

private:
    void load();
    // Adds the folder's "*.xml" descriptions; true when one was added. The
    // user's folder marks each engine with its file.
    bool loadEnginesFrom(const QString& folder);
    // None when the file does not open or is not well-formed.
    std::unique_ptr<OpenSearchEngine> readEngineFile(const QString& path) const;
    void saveEnginesTo(const QString& folder);
    // Yes or No from the user; false for an invalid engine.
    bool askToAdd(OpenSearchEngine* engine);
    void unbindKeywordsOf(const OpenSearchEngine* engine);

    AutoSaver* m_autoSaver;
    // Sorted by name, so lists and menus keep one order from run to run.
    QMap<QString, OpenSearchEngine*> m_engines;
    QMap<QString, OpenSearchEngine*> m_keywords;
    QString m_currentEngineName;
    bool m_asking = false;
};
