/*
 * Owns the search engines by name and the keywords bound to them, and keeps both across runs. The
 * constructor loads the engine files, or the built-in ones when none can be used, and then the
 * settings, which refer to engines by name. Engines from files, web addresses and the built-in set
 * all pass through addEngine(), which refuses invalid ones and names already in use. Changes to
 * engines and keywords emit changed(), which notifies the auto saver; save() writes the files and
 * settings. Keywords hold plain pointers, so they must be unbound before their engine goes.
 */
#include "OpenSearchManager.h"

#include <QStringList>
#include <QUrl>
#include <memory>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSet>
#include <QSettings>

#include "AutoSaver.h"
#include "BoundedXmlReader.h"
#include "BrowserApplication.h"
#include "NetworkAccessManager.h"
#include "OpenSearchDescriptionReader.h"
#include "OpenSearchDescriptionWriter.h"
#include "OpenSearchEngine.h"

// Outside any namespace: Q_INIT_RESOURCE declares the resource's own
// function. A static library's resources register only when asked.
static void LoadBuiltInEngines()
{
    static const bool loaded = [] {
        Q_INIT_RESOURCE(OpenSearch);
        return true;
    }();
    (void)loaded;
}

namespace {

const QString BUILT_IN_ENGINES_FOLDER = QStringLiteral(":/searchengines");
const QString OPEN_SEARCH_GROUP = QStringLiteral("openSearch");
const QString DEFAULT_ENGINE_NAME = QStringLiteral("Google");

bool isDescriptionAddress(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

} // namespace

OpenSearchManager::OpenSearchManager(QObject* parent) : QObject(parent), m_autoSaver(new AutoSaver(this))
{
    // Has to come before load(), which may fall back to the folder inside these resources.
    LoadBuiltInEngines();
    connect(this, &OpenSearchManager::changed, m_autoSaver, &AutoSaver::changeOccurred);
    load();
}

OpenSearchManager::~OpenSearchManager()
{
    // Saving comes while the engines still live: save() writes their files and reads the name of
    // the engine behind each keyword.
    m_autoSaver->saveIfNeccessary();
    qDeleteAll(m_engines);
    m_engines.clear();
    m_keywords.clear();
    delete m_autoSaver;
}

void OpenSearchManager::load()
{
    // Also false when the folder is there but none of its files gave an engine, so an empty folder
    // brings the built-in set too.
    if (!loadEnginesFrom(enginesFolder()))
        loadEnginesFrom(BUILT_IN_ENGINES_FOLDER);

    QSettings settings;
    settings.beginGroup(OPEN_SEARCH_GROUP);
    m_currentEngineName = settings.value(QStringLiteral("engine"), DEFAULT_ENGINE_NAME).toString();
    // The settings hold engine names, so the engines must be loaded by now for the names to become
    // pointers. A keyword whose engine is gone is dropped.
    const int size = settings.beginReadArray(QStringLiteral("keywords"));
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        const QString keyword = settings.value(QStringLiteral("keyword")).toString();
        OpenSearchEngine* named = engine(settings.value(QStringLiteral("engine")).toString());
        if (!keyword.isEmpty() && named != nullptr)
            m_keywords.insert(keyword, named);
    }
    settings.endArray();

    if (!engineExists(m_currentEngineName) && !m_engines.isEmpty())
        m_currentEngineName = engineNames().first();
    emit currentEngineChanged();
}

bool OpenSearchManager::loadEnginesFrom(const QString& folder)
{
    if (!QDir(folder).exists())
        return false;
    const bool ownFolder = folder == enginesFolder();
    bool added = false;
    QDirIterator files(folder, QStringList{QStringLiteral("*.xml")});
    while (files.hasNext()) {
        const QString path = files.next();
        std::unique_ptr<OpenSearchEngine> read = readEngineFile(path);
        if (read == nullptr)
            continue;
        // Only files of the user's folder are remembered, by name without path. A built-in engine
        // gets no file name here, so a save can give it a file of its own in that folder.
        if (ownFolder)
            read->setFileName(files.fileName());
        // On success the manager owns the engine, so the pointer lets go; a refused one, such as a
        // second file with the same engine name, is deleted at the end of the round.
        if (addEngine(read.get())) {
            read.release();
            added = true;
        }
    }
    return added;
}

std::unique_ptr<OpenSearchEngine> OpenSearchManager::readEngineFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    OpenSearchDescriptionReader reader;
    std::unique_ptr<OpenSearchEngine> read(reader.read(&file));
    // A damaged file would come back cut short and be saved over whole.
    if (reader.hasError()) {
        qWarning("OpenSearchManager: %s refused: %s", qPrintable(path), qPrintable(reader.errorString()));
        return nullptr;
    }
    return read;
}

bool OpenSearchManager::addEngineFile(const QString& fileName)
{
    std::unique_ptr<OpenSearchEngine> read = readEngineFile(fileName);
    if (read == nullptr || !addEngine(read.get()))
        return false;
    read.release();
    return true;
}

bool OpenSearchManager::addEngine(OpenSearchEngine* engine)
{
    // False leaves the engine with the caller, unchanged. Names are keys, so an engine must be
    // removed before another of its name can be added.
    if (engine == nullptr || !engine->isValid() || engineExists(engine->name()))
        return false;
    // A child too, so an engine removed with deleteLater still dies with us.
    engine->setParent(this);
    m_engines.insert(engine->name(), engine);
    emit changed();
    return true;
}

void OpenSearchManager::addEngine(const QUrl& url)
{
    if (!url.isValid())
        return;
    if (!isDescriptionAddress(url)) {
        qWarning("OpenSearchManager: description neither http nor https, not fetched: %s",
                 qPrintable(url.toString().left(200)));
        return;
    }
    QNetworkAccessManager* network = BrowserApplication::sharedNetworkAccessManager();
    if (network == nullptr)
        return;
    QNetworkReply* reply = network->get(QNetworkRequest(url));
    reply->setParent(this);
    // The manager buffers the whole reply; the reader would take only its limit.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        if (received <= BoundedXmlReader::MAX_INPUT_BYTES || reply->isFinished())
            return;
        qWarning("OpenSearchManager: description %s larger than %lld bytes, dropped",
                 qPrintable(reply->url().toString().left(200)), static_cast<long long>(BoundedXmlReader::MAX_INPUT_BYTES));
        // abort() emits finished() with an error, so engineFromUrlAvailable() logs and disposes of
        // this reply like a failed one.
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, &OpenSearchManager::engineFromUrlAvailable);
}

void OpenSearchManager::engineFromUrlAvailable()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (reply == nullptr)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        qWarning("OpenSearchManager: description %s not loaded: %s", qPrintable(reply->url().toString().left(200)),
                 qPrintable(reply->errorString()));
        reply->close();
        reply->deleteLater();
        return;
    }
    OpenSearchDescriptionReader reader;
    std::unique_ptr<OpenSearchEngine> read(reader.read(reply));
    const bool wellFormed = !reader.hasError();
    reply->close();
    reply->deleteLater();
    // The checks before the question spare the user an engine that would be refused anyway.
    // addEngine() checks the name again, as another may have taken it while the box ran its event
    // loop.
    if (wellFormed && read->isValid() && !engineExists(read->name()) && askToAdd(read.get()) && addEngine(read.get()))
        read.release();
}

bool OpenSearchManager::askToAdd(OpenSearchEngine* engine)
{
    if (engine == nullptr || !engine->isValid())
        return false;
    // A second box inside the first one's loop would stack questions.
    if (m_asking) {
        qWarning("OpenSearchManager: \"%s\" not offered, a question is open", qPrintable(engine->name()));
        return false;
    }
    // One arg() call fills both places in a single pass, so a name holding "%2" stays as it is
    // instead of taking in the host.
    QString text = tr("Do you want to add the following engine to your list of search engines?<br /><br />"
                      "Name: %1<br />Searches on: %2")
                       .arg(engine->name().toHtmlEscaped(),
                            QUrl(engine->searchUrlTemplate()).host().toHtmlEscaped());
    // That host sees every keystroke typed into the search field.
    if (engine->providesSuggestions())
        text += tr("<br />Suggestions from: %1").arg(QUrl(engine->suggestionsUrlTemplate()).host().toHtmlEscaped());
    // exec() runs an event loop of its own in which another description may arrive; the flag turns
    // that one away until this box closes.
    m_asking = true;
    QMessageBox box(QMessageBox::Question, tr("Add Search Engine"), text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    box.setTextFormat(Qt::RichText);
    const bool yes = box.exec() == QMessageBox::Yes;
    m_asking = false;
    return yes;
}

void OpenSearchManager::removeEngine(const QString& name)
{
    if (m_engines.size() <= 1 || !engineExists(name))
        return;
    OpenSearchEngine* removed = m_engines.take(name);
    // Unbound first, as keywords hold plain pointers; deleteLater() then keeps the object alive
    // for its file name below and for callers still using it.
    unbindKeywordsOf(removed);
    removed->deleteLater();
    // A file left behind would bring the engine back at the next load.
    if (!removed->fileName().isEmpty())
        QFile::remove(enginesFolder() + QLatin1Char('/') + removed->fileName());
    // The name is already out of the list and at least one engine remains, so first() finds a
    // successor.
    if (name == m_currentEngineName)
        setCurrentEngineName(engineNames().first());
    emit changed();
}

void OpenSearchManager::restoreDefaults()
{
    // addEngine() refuses names still present, so this brings back only missing engines and leaves
    // the listed ones as they are.
    loadEnginesFrom(BUILT_IN_ENGINES_FOLDER);
}

QString OpenSearchManager::enginesFolder() const
{
    return BrowserApplication::dataLocationFile(QStringLiteral("searchengines"));
}

void OpenSearchManager::save()
{
    saveEnginesTo(enginesFolder());

    QSettings settings;
    settings.beginGroup(OPEN_SEARCH_GROUP);
    settings.setValue(QStringLiteral("engine"), m_currentEngineName);
    // The size is stored with the array, so load() reads only this many entries even if an
    // earlier, longer list left more behind.
    settings.beginWriteArray(QStringLiteral("keywords"), m_keywords.size());
    int i = 0;
    for (auto it = m_keywords.cbegin(); it != m_keywords.cend(); ++it) {
        settings.setArrayIndex(i++);
        settings.setValue(QStringLiteral("keyword"), it.key());
        settings.setValue(QStringLiteral("engine"), it.value()->name());
    }
    settings.endArray();
}

void OpenSearchManager::saveEnginesTo(const QString& folder)
{
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("."))) {
        qWarning("OpenSearchManager: %s could not be made, engines not saved", qPrintable(folder));
        return;
    }
    // Files of other engines, and any file already there, are never written
    // over by an engine that has no file yet.
    QSet<QString> taken;
    const QStringList present = dir.entryList(QStringList{QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden);
    for (const QString& name : present)
        taken.insert(name);
    for (OpenSearchEngine* listed : qAsConst(m_engines)) {
        if (!listed->fileName().isEmpty())
            taken.insert(listed->fileName());
    }
    OpenSearchDescriptionWriter writer;
    for (OpenSearchEngine* listed : qAsConst(m_engines)) {
        QString fileName = listed->fileName();
        if (fileName.isEmpty()) {
            // With "My_Search.xml" taken, a new engine "My Search" gets "My_Search_2.xml"; adding
            // that to the set keeps the next new engine from choosing it too.
            fileName = OpenSearchEngine::engineFileName(listed->name(), taken);
            taken.insert(fileName);
        }
        // QSaveFile replaces the target only at commit(), so a failed write leaves the old file
        // whole.
        QSaveFile file(dir.filePath(fileName));
        if (!file.open(QIODevice::WriteOnly)) {
            qWarning("OpenSearchManager: %s not written: %s", qPrintable(file.fileName()), qPrintable(file.errorString()));
            continue;
        }
        writer.write(&file, listed);
        // The name is kept only once the file is in place; a new engine whose write failed gets a
        // name afresh at the next save.
        if (file.commit())
            listed->setFileName(fileName);
        else
            qWarning("OpenSearchManager: %s not written: %s", qPrintable(file.fileName()), qPrintable(file.errorString()));
    }
}

void OpenSearchManager::setCurrentEngineName(const QString& name)
{
    if (!engineExists(name))
        return;
    m_currentEngineName = name;
    emit currentEngineChanged();
    emit changed();
}

OpenSearchEngine* OpenSearchManager::currentEngine() const
{
    return m_currentEngineName.isEmpty() ? nullptr : engine(m_currentEngineName);
}

void OpenSearchManager::setCurrentEngine(OpenSearchEngine* engine)
{
    if (engine == nullptr)
        return;
    const QString name = m_engines.key(engine);
    if (!name.isEmpty())
        setCurrentEngineName(name);
}

OpenSearchEngine* OpenSearchManager::engine(const QString& name) const
{
    return m_engines.value(name, nullptr);
}

QUrl OpenSearchManager::keywordSearchUrl(const QString& text) const
{
    // For "g open source" the blank is at 1: keyword "g", terms "open source" from position 2. A
    // leading blank (0), no blank (-1) or nothing after it gives an empty URL, as does an unbound
    // keyword.
    const int space = text.indexOf(QLatin1Char(' '));
    if (space <= 0)
        return QUrl();
    const QString terms = text.mid(space + 1);
    if (terms.isEmpty())
        return QUrl();
    OpenSearchEngine* bound = engineForKeyword(text.left(space));
    return bound != nullptr ? bound->searchUrl(terms) : QUrl();
}

OpenSearchEngine* OpenSearchManager::engineForKeyword(const QString& keyword) const
{
    return keyword.isEmpty() ? nullptr : m_keywords.value(keyword, nullptr);
}

void OpenSearchManager::setEngineForKeyword(const QString& keyword, OpenSearchEngine* engine)
{
    if (keyword.isEmpty())
        return;
    if (engine != nullptr)
        m_keywords.insert(keyword, engine);
    else
        m_keywords.remove(keyword);
    emit changed();
}

QStringList OpenSearchManager::keywordsForEngine(OpenSearchEngine* engine) const
{
    QStringList keywords;
    for (auto it = m_keywords.cbegin(); it != m_keywords.cend(); ++it) {
        if (it.value() == engine)
            keywords.append(it.key());
    }
    return keywords;
}

void OpenSearchManager::setKeywordsForEngine(OpenSearchEngine* engine, const QStringList& keywords)
{
    if (engine == nullptr)
        return;
    // The list replaces the old keywords: an engine bound to "g" and "go" that is given only "g"
    // loses "go".
    unbindKeywordsOf(engine);
    for (const QString& keyword : keywords) {
        if (!keyword.isEmpty())
            m_keywords.insert(keyword, engine);
    }
    emit changed();
}

void OpenSearchManager::unbindKeywordsOf(const OpenSearchEngine* engine)
{
    // erase() returns the entry after the erased one, so the iterator is advanced by hand only
    // when nothing was erased. No signal here; both callers emit changed() when done.
    for (auto it = m_keywords.begin(); it != m_keywords.end();) {
        if (it.value() == engine)
            it = m_keywords.erase(it);
        else
            ++it;
    }
}
