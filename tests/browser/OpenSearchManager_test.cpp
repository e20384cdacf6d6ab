// The search engines' manager over the tests' data folder and settings:
// the first start, falling back to the built-in engines, the current engine
// and keywords from the settings, keyword searches, removing and restoring,
// each engine's own file; descriptions from nginx with the question; the
// engine table model, the engine dialog (with its real file dialog and
// message boxes) and the menu action, icons fetched once from nginx.

#include <QAbstractItemModel>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>

#include "BrowserApplication.h"
#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "EditTableView.h"
#include "OpenSearchDescriptionReader.h"
#include "OpenSearchDialog.h"
#include "OpenSearchEngine.h"
#include "OpenSearchEngineAction.h"
#include "OpenSearchEngineModel.h"
#include "OpenSearchManager.h"
#include "TabWidget.h"
#include "TestSupport.h"
#include "ToolbarSearch.h"
#include "WidgetTestSupport.h"

namespace OpenSearchManager_test {

// In the order in which the manager lists them. The list runs parallel to BUILT_IN_FILES: the
// engine at an index is stored in the file at the same index, and the first test relies on that.
const QStringList BUILT_IN_NAMES = {
    QStringLiteral("Google"),  QStringLiteral("Google (I'm Feeling Lucky)"), QStringLiteral("Reddit"),
    QStringLiteral("Wikipedia (en)"), QStringLiteral("Yahoo!"), QStringLiteral("YouTube")};
// Follows from the names by the rule of engineFileName(), for example "Yahoo!" to Yahoo.xml. The
// order is also that of a listing by name, so it can be compared with filesInFolder() directly.
const QStringList BUILT_IN_FILES = {
    QStringLiteral("Google.xml"),       QStringLiteral("Google_Im_Feeling_Lucky.xml"), QStringLiteral("Reddit.xml"),
    QStringLiteral("Wikipedia_en.xml"), QStringLiteral("Yahoo.xml"),                   QStringLiteral("YouTube.xml")};

QString enginesFolder()
{
    return BrowserApplication::dataLocationFile(QStringLiteral("searchengines"));
}

// Sorted by name so that whole lists can be compared. A folder that does not exist gives an empty
// list, just like an empty one.
QStringList filesInFolder()
{
    return QDir(enginesFolder()).entryList(QDir::Files, QDir::Name);
}

// Builds an OpenSearch 1.1 description as XML text. The suggestions Url and the Image are written
// only when given, so the shortest form has a name, a description and one result template.
QByteArray description(const QString& name, const QString& resultTemplate,
                       const QString& suggestionsTemplate = QString(), const QString& image = QString())
{
    // The arguments are escaped because names and templates here contain < and &, which would
    // break the XML. Both go in with a single arg() call, so a percent sign followed by a digit in
    // the name is not taken for a place to fill.
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<OpenSearchDescription xmlns=\"http://a9.com/-/spec/opensearch/1.1/\">\n"
                                  "<ShortName>%1</ShortName><Description>%1 search</Description>\n"
                                  "<Url type=\"text/html\" template=\"%2\"/>\n")
                       .arg(name.toHtmlEscaped(), resultTemplate.toHtmlEscaped());
    if (!suggestionsTemplate.isEmpty())
        text += QStringLiteral("<Url type=\"application/x-suggestions+json\" template=\"%1\"/>\n")
                    .arg(suggestionsTemplate.toHtmlEscaped());
    if (!image.isEmpty())
        text += QStringLiteral("<Image>%1</Image>\n").arg(image.toHtmlEscaped());
    text += QStringLiteral("</OpenSearchDescription>\n");
    return text.toUtf8();
}

QByteArray simpleDescription(const QString& name)
{
    return description(name, QStringLiteral("https://%1.test/s?q={searchTerms}").arg(name.toLower()));
}

// A failed ASSERT leaves this helper but not the test that called it; the test is marked as failed
// and goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A missing file reads as an empty array, so comparing it with bytes that are not empty also shows
// that the file exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the folder when needed, since reset() removes it before every test. To be loaded, a file
// has to be written before the manager is made.
void writeEngineFile(const QString& fileName, const QByteArray& bytes)
{
    QDir().mkpath(enginesFolder());
    writeFile(enginesFolder() + QLatin1Char('/') + fileName, bytes);
}

// Reads a description by the same reader whether it lies in the folder or in the program's
// resources under ":/". The caller owns the engine.
std::unique_ptr<OpenSearchEngine> readEngine(const QString& path)
{
    QFile file(path);
    OpenSearchDescriptionReader reader;
    return std::unique_ptr<OpenSearchEngine>(reader.read(&file));
}

OpenSearchEngine* makeEngine(const QString& name)
{
    auto* engine = new OpenSearchEngine();
    engine->setName(name);
    engine->setDescription(name + QStringLiteral(" search"));
    engine->setSearchUrlTemplate(QStringLiteral("https://e.test/%1?q={searchTerms}").arg(name.size()));
    return engine;
}

// Brings icons to one size and one pixel format, because images that differ in either do not
// compare equal.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Every test starts without engines folder, settings or process manager,
// and leaves none behind.
class OpenSearchManagerTest : public ::testing::Test
{
protected:
    // Cleans up before the test as well as after it, so files left by a run that broke off do not
    // count as engines.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        // Deleting writes its pending save: wipe after it.
        ToolbarSearch::deleteOpenSearchManager();
        // Objects given to deleteLater() go only when this event is delivered. Sending it here
        // finishes them before the folder is wiped.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QDir(enginesFolder()).removeRecursively();
        // Removes the whole group, which covers the current engine and the keywords. Settings
        // outside this group have to be cleaned by the test that writes them.
        QSettings().remove(QStringLiteral("openSearch"));
    }

    // Writes the settings as a manager would find them at its start. A null current name leaves
    // the entry out, which is different from storing an empty one.
    static void writeCurrentAndKeywords(const QString& current, const QList<QPair<QString, QString>>& keywords)
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("openSearch"));
        if (!current.isNull())
            settings.setValue(QStringLiteral("engine"), current);
        // QSettings numbers array entries from 1, so index 0 ends up under openSearch/keywords/1.
        // The key "engine" inside an entry names the engine of that keyword and is separate from
        // the "engine" of the group, which is the current one.
        settings.beginWriteArray(QStringLiteral("keywords"), keywords.size());
        for (int i = 0; i < keywords.size(); ++i) {
            settings.setArrayIndex(i);
            settings.setValue(QStringLiteral("keyword"), keywords.at(i).first);
            settings.setValue(QStringLiteral("engine"), keywords.at(i).second);
        }
        settings.endArray();
    }
};

// Without a folder the manager takes the engines from the program's resources. They are written
// out when the pending save runs, which happens at the latest in the destructor; the inner scope
// is there to force that.
TEST_F(OpenSearchManagerTest, FirstStartListsTheBuiltInEnginesAndWritesTheirFiles)
{
    {
        OpenSearchManager manager;
        EXPECT_EQ(manager.engineNames(), BUILT_IN_NAMES);
        EXPECT_EQ(manager.currentEngineName(), QStringLiteral("Google"));
        // An ASSERT, because there is no point in checking the rest without a current engine.
        ASSERT_NE(manager.currentEngine(), nullptr);
        for (const QString& name : manager.engineNames()) {
            SCOPED_TRACE(name.toStdString());
            OpenSearchEngine* engine = manager.engine(name);
            EXPECT_TRUE(engine->isValid());
            EXPECT_TRUE(engine->searchUrlTemplate().startsWith(QLatin1String("https://")));
            EXPECT_TRUE(engine->imageUrl().startsWith(QLatin1String("https://")));
            EXPECT_TRUE(engine->imageUrl().endsWith(QLatin1String("/favicon.ico")));
            if (engine->providesSuggestions()) {
                EXPECT_TRUE(engine->suggestionsUrlTemplate().startsWith(QLatin1String("https://")));
            }
        }
        // The term takes its place between items that the template has already, so its blank must
        // be encoded and the fulltext item must stay behind it.
        EXPECT_EQ(QString::fromUtf8(manager.engine(QStringLiteral("Wikipedia (en)"))->searchUrl(QStringLiteral("a b")).toEncoded()),
                  QStringLiteral("https://en.wikipedia.org/wiki/Special:Search?search=a%20b&fulltext=Search"));
        EXPECT_FALSE(manager.engine(QStringLiteral("Reddit"))->providesSuggestions());
        // Nothing written yet: the save waits for the burst to settle.
        EXPECT_TRUE(filesInFolder().isEmpty());
    }
    // The pending save is written when the manager goes.
    ASSERT_EQ(filesInFolder(), BUILT_IN_FILES);
    // Starts from the files just written instead of the resources. The comparison comes after it
    // has loaded, so a start that changed the files at once would be noticed.
    OpenSearchManager again;
    for (int i = 0; i < BUILT_IN_FILES.size(); ++i) {
        SCOPED_TRACE(BUILT_IN_FILES.at(i).toStdString());
        const auto written = readEngine(enginesFolder() + QLatin1Char('/') + BUILT_IN_FILES.at(i));
        const auto builtIn = readEngine(QStringLiteral(":/searchengines/") + BUILT_IN_FILES.at(i));
        // Compares the descriptions as engines, so differences in the layout of the XML do not
        // matter.
        EXPECT_TRUE(*written == *builtIn);
        EXPECT_EQ(written->name(), BUILT_IN_NAMES.at(i));
    }
    // The current engine's name is stored with the same save, although nobody chose it.
    EXPECT_EQ(QSettings().value(QStringLiteral("openSearch/engine")).toString(), QStringLiteral("Google"));
}

// If no file in the folder gives a usable engine, the manager lists the built-in ones. Files it
// refused are not deleted or overwritten; a built-in engine whose name is taken goes into a
// numbered file.
TEST_F(OpenSearchManagerTest, FolderWithoutAnyGoodEngineFallsBackAndKeepsItsFiles)
{
    // Lacks the OpenSearch namespace and the type on its Url, so it is XML but no description of
    // version 1.1.
    const QByteArray notOpenSearch = "<?xml version=\"1.0\"?><OpenSearchDescription><ShortName>x</ShortName>"
                                     "<Url template=\"https://x.test/{searchTerms}\"/></OpenSearchDescription>";
    // Well-formed in every respect except the scheme of the result template.
    const QByteArray script = description(QStringLiteral("Script"), QStringLiteral("javascript:alert({searchTerms})"));
    const QByteArray full = description(QStringLiteral("Cut"), QStringLiteral("https://cut.test/?q={searchTerms}"),
                                        QStringLiteral("https://cut.test/s?q={searchTerms}"));
    struct Row
    {
        const char* name;
        QString fileName;
        QByteArray bytes;
    };
    // The text file holds a good description and is passed over for its ending alone. The cut file
    // has a complete first Url, but the XML ends inside the second one, so a reader that kept what
    // it had so far would wrongly accept it.
    const Row rows[] = {
        {"no description file", QStringLiteral("notes.txt"), simpleDescription(QStringLiteral("Txt"))},
        {"not OpenSearch 1.1", QStringLiteral("Google.xml"), notOpenSearch},
        {"script template", QStringLiteral("Script.xml"), script},
        {"cut inside its second Url", QStringLiteral("Reddit.xml"), full.left(full.indexOf("application/x-suggestions"))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a first start of its own; the files saved by the row before would
        // otherwise be loaded as good engines.
        reset();
        writeEngineFile(row.fileName, row.bytes);
        {
            OpenSearchManager manager;
            EXPECT_EQ(manager.engineNames(), BUILT_IN_NAMES);
        }
        // The refused file is there as it was; the built-in engine that
        // would have its name got a file of its own.
        EXPECT_EQ(readFile(enginesFolder() + QLatin1Char('/') + row.fileName), row.bytes);
        // The six built-in files plus the refused one. Had a built-in engine overwritten the
        // refused file, there would be only six.
        EXPECT_EQ(filesInFolder().size(), BUILT_IN_FILES.size() + 1);
    }
    // Looks at what the last row left: its cut file took the name Reddit.xml, so the engine Reddit
    // was numbered. This depends on that row staying last.
    EXPECT_TRUE(filesInFolder().contains(QStringLiteral("Reddit_2.xml")));
}

// What the settings say is checked against the engines actually loaded: names that are not listed
// are replaced or dropped, and the cleaned state is what gets saved.
TEST_F(OpenSearchManagerTest, CurrentEngineAndKeywordsFromTheSettings)
{
    struct Row
    {
        const char* name;
        QString stored;  // null: no "engine" entry
        QString current;
    };
    // A name that is not listed falls back to the first engine, Alpha. So does a missing entry,
    // because the default, Google, is not in this folder.
    const Row rows[] = {
        {"listed name", QStringLiteral("Beta"), QStringLiteral("Beta")},
        {"unlisted name", QStringLiteral("Gone"), QStringLiteral("Alpha")},
        {"default name not listed", QString(), QStringLiteral("Alpha")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reset();
        writeEngineFile(QStringLiteral("a.xml"), simpleDescription(QStringLiteral("Alpha")));
        writeEngineFile(QStringLiteral("b.xml"), simpleDescription(QStringLiteral("Beta")));
        // A duplicate name is refused, the first file's engine stays.
        writeEngineFile(QStringLiteral("c.xml"), description(QStringLiteral("Beta"), QStringLiteral("https://dup.test/{searchTerms}")));
        // Four bindings of which two survive. "x" belongs to an engine that is not listed and is
        // dropped; "b" is there twice, and the later entry wins, so it belongs to Beta and not to
        // Alpha.
        writeCurrentAndKeywords(row.stored, {{QStringLiteral("a"), QStringLiteral("Alpha")},
                                             {QStringLiteral("x"), QStringLiteral("Unlisted")},
                                             {QStringLiteral("b"), QStringLiteral("Alpha")},
                                             {QStringLiteral("b"), QStringLiteral("Beta")}});
        {
            OpenSearchManager manager;
            EXPECT_EQ(manager.engineNames(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
            EXPECT_EQ(manager.currentEngineName(), row.current);
            EXPECT_EQ(manager.currentEngine(), manager.engine(row.current));
            EXPECT_EQ(manager.keywordsForEngine(manager.engine(QStringLiteral("Alpha"))), QStringList{QStringLiteral("a")});
            EXPECT_EQ(manager.keywordsForEngine(manager.engine(QStringLiteral("Beta"))), QStringList{QStringLiteral("b")});
            // A keyword whose engine is unknown gives nullptr, the same as one that was never
            // bound.
            EXPECT_EQ(manager.engineForKeyword(QStringLiteral("x")), nullptr);
            manager.setCurrentEngineName(manager.currentEngineName());
        }
        // Read only after the manager is gone, since that is when its pending save has been
        // written for certain.
        QSettings settings;
        settings.beginGroup(QStringLiteral("openSearch"));
        EXPECT_EQ(settings.value(QStringLiteral("engine")).toString(), row.current);
        // Two entries instead of the four that were read: the dropped binding and the overridden
        // one have not been written back.
        EXPECT_EQ(settings.beginReadArray(QStringLiteral("keywords")), 2);
        settings.endArray();
        // The engines kept their files; the refused duplicate is untouched.
        EXPECT_EQ(filesInFolder(), (QStringList{QStringLiteral("a.xml"), QStringLiteral("b.xml"), QStringLiteral("c.xml")}));
    }
}

// The text up to the first blank is the keyword and all that follows is the term. Without a known
// keyword or without a term the address is empty, which tells the caller to treat the text in
// another way.
TEST_F(OpenSearchManagerTest, KeywordSearchUrl)
{
    OpenSearchManager manager;
    OpenSearchEngine* wiki = manager.engine(QStringLiteral("Wikipedia (en)"));
    ASSERT_NE(wiki, nullptr);
    manager.setEngineForKeyword(QStringLiteral("wp"), wiki);
    const QString prefix = QStringLiteral("https://en.wikipedia.org/wiki/Special:Search?search=");
    struct Row
    {
        QString typed;
        QString expected;  // empty: no keyword search
    };
    // In "wp  two spaces" the first blank ends the keyword and the second one belongs to the term,
    // hence the leading %20. Text that starts with a blank has an empty keyword and matches
    // nothing, and case counts, so "WP" is not "wp".
    const Row rows[] = {
        {QStringLiteral("wp cats"), prefix + QStringLiteral("cats&fulltext=Search")},
        {QStringLiteral("wp"), QString()},
        {QStringLiteral("wp "), QString()},
        {QStringLiteral(" wp cats"), QString()},
        {QStringLiteral("xx cats"), QString()},
        {QStringLiteral("wp  two spaces"), prefix + QStringLiteral("%20two%20spaces&fulltext=Search")},
        {QStringLiteral("WP cats"), QString()},
        {QStringLiteral("wp 股票"), prefix + QStringLiteral("%E8%82%A1%E7%A5%A8&fulltext=Search")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        // An empty address encodes to an empty text, so the rows without a search can be compared
        // in the same way.
        EXPECT_EQ(QString::fromUtf8(manager.keywordSearchUrl(row.typed).toEncoded()), row.expected);
    }
}

// A keyword belongs to one engine at a time, and an engine may have several. Binding it to another
// engine moves it.
TEST_F(OpenSearchManagerTest, KeywordBindingsMoveAndUnbind)
{
    OpenSearchManager manager;
    OpenSearchEngine* reddit = manager.engine(QStringLiteral("Reddit"));
    OpenSearchEngine* yahoo = manager.engine(QStringLiteral("Yahoo!"));
    QSignalSpy changed(&manager, &OpenSearchManager::changed);
    // The empty keyword in the middle is left out. It could not be typed, as the location text
    // needs something before the blank.
    manager.setKeywordsForEngine(reddit, {QStringLiteral("a"), QString(), QStringLiteral("b")});
    EXPECT_EQ(manager.keywordsForEngine(reddit), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // "b" moves: Yahoo! gets it and Reddit keeps only "a", without Reddit being touched by the
    // call.
    manager.setKeywordsForEngine(yahoo, {QStringLiteral("b"), QStringLiteral("y")});
    EXPECT_EQ(manager.keywordsForEngine(reddit), QStringList{QStringLiteral("a")});
    EXPECT_EQ(manager.engineForKeyword(QStringLiteral("b")), yahoo);
    // A null engine unbinds the keyword.
    manager.setEngineForKeyword(QStringLiteral("y"), nullptr);
    EXPECT_EQ(manager.keywordsForEngine(yahoo), QStringList{QStringLiteral("b")});
    // One signal for each of the three calls that changed something, however many keywords a call
    // carried.
    EXPECT_EQ(changed.count(), 3);
    // An empty keyword and a null engine make these two calls do nothing, so the count of signals
    // must stay at three.
    manager.setEngineForKeyword(QString(), reddit);
    manager.setKeywordsForEngine(nullptr, {QStringLiteral("z")});
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(manager.engineForKeyword(QString()), nullptr);
}

// Removing the current engine makes another one current, drops its keywords and deletes its file.
// The last engine cannot be removed, so there is a current engine at all times here.
TEST_F(OpenSearchManagerTest, RemovingTheCurrentEngineAndTheLastOne)
{
    writeEngineFile(QStringLiteral("one.xml"), simpleDescription(QStringLiteral("One")));
    writeEngineFile(QStringLiteral("two.xml"), simpleDescription(QStringLiteral("Two")));
    writeCurrentAndKeywords(QStringLiteral("Two"), {{QStringLiteral("t"), QStringLiteral("Two")}});
    OpenSearchManager manager;
    ASSERT_EQ(manager.currentEngineName(), QStringLiteral("Two"));
    // Becomes null by itself when the engine is destroyed, so the moment of its deletion can be
    // checked below.
    QPointer<OpenSearchEngine> two = manager.engine(QStringLiteral("Two"));
    // Both signals write into one list, because their order matters here and two separate spies
    // would not show it.
    QStringList order;
    QObject::connect(&manager, &OpenSearchManager::currentEngineChanged, [&] {
        order << QStringLiteral("current:") + manager.currentEngineName();
    });
    QObject::connect(&manager, &OpenSearchManager::changed, [&] { order << QStringLiteral("changed"); });

    manager.removeEngine(QStringLiteral("Nope"));
    EXPECT_TRUE(order.isEmpty());
    manager.removeEngine(QStringLiteral("Two"));
    // The new current engine is announced first, and its name can be read already inside the slot.
    // Listeners told that the list changed therefore find a current engine that is still listed.
    EXPECT_EQ(order, (QStringList{QStringLiteral("current:One"), QStringLiteral("changed"), QStringLiteral("changed")}));
    EXPECT_EQ(manager.engineNames(), QStringList{QStringLiteral("One")});
    EXPECT_EQ(manager.engineForKeyword(QStringLiteral("t")), nullptr);
    // The file goes with the call itself, without waiting for the next save. Otherwise the engine
    // would be back if the save did not happen.
    EXPECT_EQ(filesInFolder(), QStringList{QStringLiteral("one.xml")});
    // The engine is deleted through the event loop, so pointers held by slots still running are
    // good until then. Sending the event here completes the deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(two.isNull());

    order.clear();
    // Refused without a signal, and the file stays where it is.
    manager.removeEngine(QStringLiteral("One"));
    EXPECT_TRUE(order.isEmpty());
    EXPECT_EQ(manager.engineCount(), 1);
    EXPECT_EQ(filesInFolder(), QStringList{QStringLiteral("one.xml")});
}

// File names are settled when engines are saved and then stay with their engine. Names that lead
// to the same file are numbered, and files which belong to no engine are left alone.
TEST_F(OpenSearchManagerTest, EachEngineKeepsItsOwnFile)
{
    {
        OpenSearchManager manager;
        // Both names make "A.xml"; a third takes the name of a file that is
        // there but no engine's.
        writeEngineFile(QStringLiteral("C.xml"), "not mine");
        for (const QString& name : {QStringLiteral("A!"), QStringLiteral("A?"), QStringLiteral("C")})
            ASSERT_TRUE(manager.addEngine(makeEngine(name)));
        // A second engine with a listed name is refused. Ownership passes to the manager only on
        // success, so the test has to delete this one itself.
        OpenSearchEngine* twin = makeEngine(QStringLiteral("A!"));
        EXPECT_FALSE(manager.addEngine(twin));
        delete twin;
        // addEngine() also takes a QUrl; the cast picks the version for pointers.
        EXPECT_FALSE(manager.addEngine(static_cast<OpenSearchEngine*>(nullptr)));
        manager.save();
        // Both names lose their punctuation and become "A", so the second one is numbered. C is
        // numbered because of the foreign C.xml.
        EXPECT_EQ(manager.engine(QStringLiteral("A!"))->fileName(), QStringLiteral("A.xml"));
        EXPECT_EQ(manager.engine(QStringLiteral("A?"))->fileName(), QStringLiteral("A_2.xml"));
        EXPECT_EQ(manager.engine(QStringLiteral("C"))->fileName(), QStringLiteral("C_2.xml"));
    }
    EXPECT_EQ(readFile(enginesFolder() + QStringLiteral("/C.xml")), QByteArray("not mine"));
    OpenSearchManager manager;
    // Six built-in engines and the three that were added. The foreign C.xml is read as well but
    // holds no description, so it adds none.
    EXPECT_EQ(manager.engineCount(), 9);
    manager.removeEngine(QStringLiteral("A!"));
    manager.save();
    EXPECT_FALSE(QFile::exists(enginesFolder() + QStringLiteral("/A.xml")));
    // The engine A? stays in A_2.xml although A.xml has become free. Moving it would leave the
    // same engine in two files if the old one were not removed.
    EXPECT_EQ(readEngine(enginesFolder() + QStringLiteral("/A_2.xml"))->name(), QStringLiteral("A?"));
    // Saving again writes no engine under another's name.
    EXPECT_FALSE(QFile::exists(enginesFolder() + QStringLiteral("/A.xml")));
    manager.removeEngine(QStringLiteral("Wikipedia (en)"));
    EXPECT_FALSE(QFile::exists(enginesFolder() + QStringLiteral("/Wikipedia_en.xml")));
}

// Restoring adds the built-in engines whose names are not listed and leaves alone what is there:
// the user's own engine, the current choice, the keywords and the engine objects themselves.
TEST_F(OpenSearchManagerTest, RestoreDefaultsBringsBackOnlyWhatIsMissing)
{
    OpenSearchManager manager;
    ASSERT_TRUE(manager.addEngine(makeEngine(QStringLiteral("Mine"))));
    manager.setCurrentEngineName(QStringLiteral("Mine"));
    manager.setKeywordsForEngine(manager.engine(QStringLiteral("YouTube")), {QStringLiteral("yt")});
    manager.removeEngine(QStringLiteral("Reddit"));
    // Remembers the object and not just the name, so that a restore which replaced the engine by a
    // new, equal one would be found out.
    QPointer<OpenSearchEngine> youtube = manager.engine(QStringLiteral("YouTube"));

    QSignalSpy changed(&manager, &OpenSearchManager::changed);
    manager.restoreDefaults();
    // One signal for the whole restore.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(manager.engineExists(QStringLiteral("Reddit")));
    // Six at the start, one added, one removed and one restored make seven.
    EXPECT_EQ(manager.engineCount(), 7);
    EXPECT_EQ(manager.currentEngineName(), QStringLiteral("Mine"));
    EXPECT_EQ(manager.engineForKeyword(QStringLiteral("yt")), youtube.data());
    EXPECT_EQ(manager.engine(QStringLiteral("YouTube")), youtube.data());

    manager.restoreDefaults();
    // Nothing was missing this time, so no signal is sent and listeners need not rebuild.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(manager.engineCount(), 7);
}

// The shared manager is made on first use and is the same object until it is deleted. Deleting it
// writes its pending save, and the next use starts from what was written.
TEST_F(OpenSearchManagerTest, TheProcessManagerIsOneUntilDeletedAndSavesWhenDeleted)
{
    OpenSearchManager* shared = ToolbarSearch::openSearchManager();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(ToolbarSearch::openSearchManager(), shared);
    // No parent would delete it, so its end is the explicit call below. That call has to come
    // before the folder is wiped, as reset() does.
    EXPECT_EQ(shared->parent(), nullptr);
    shared->setCurrentEngineName(QStringLiteral("Reddit"));
    ToolbarSearch::deleteOpenSearchManager();
    EXPECT_EQ(filesInFolder(), BUILT_IN_FILES);
    // Checked by its state and not by its address, since a new object may well be placed where the
    // old one was.
    OpenSearchManager* next = ToolbarSearch::openSearchManager();
    EXPECT_EQ(next->currentEngineName(), QStringLiteral("Reddit"));
}

// The location bar uses the shared manager in two ways: a known keyword leads to that keyword's
// engine, and other words go to the current engine if the setting for it is on.
TEST_F(OpenSearchManagerTest, LocationBarTextsGoThroughTheProcessManager)
{
    OpenSearchManager* shared = ToolbarSearch::openSearchManager();
    shared->setEngineForKeyword(QStringLiteral("wp"), shared->engine(QStringLiteral("Wikipedia (en)")));
    shared->setCurrentEngineName(QStringLiteral("Reddit"));
    // Answered by the keyword's engine even though Reddit is the current one, so the keyword is
    // looked at first.
    EXPECT_EQ(QString::fromUtf8(TabWidget::guessUrlFromString(QStringLiteral("wp 股票")).toEncoded()),
              QStringLiteral("https://en.wikipedia.org/wiki/Special:Search?search=%E8%82%A1%E7%A5%A8&fulltext=Search"));
    // Allows words that are no address to be searched for with the current engine.
    QSettings().setValue(QStringLiteral("urlloading/searchEngineFallback"), true);
    EXPECT_EQ(QString::fromUtf8(TabWidget::guessUrlFromString(QStringLiteral("two words")).toEncoded()),
              QStringLiteral("https://www.reddit.com/search?q=two%20words"));
    // This key lies outside the openSearch group that reset() removes, so it would stay on for
    // later tests.
    QSettings().remove(QStringLiteral("urlloading/searchEngineFallback"));
}

// The action in the window opens the dialog over the shared manager. The dialog is modal and
// trigger() returns only after it is closed, so the answering object has to exist beforehand.
TEST_F(OpenSearchManagerTest, TheWindowsSearchEnginesActionShowsTheProcessManagersEngines)
{
    BrowserTestSupport::TerminalWindow t;
    QString parentName;
    // No table has this many rows, so the test fails if the callback did not get as far as reading
    // the count.
    int rows = -1;
    WidgetTestSupport::ModalAnswer close([&](QWidget* modal) {
        auto* dialog = qobject_cast<OpenSearchDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // Compared inside the callback, while the dialog still exists; only the result is carried
        // out.
        parentName = dialog->parentWidget() == t.window ? QStringLiteral("window") : QStringLiteral("other");
        rows = dialog->model()->rowCount();
        // Ends the dialog's own loop, which lets trigger() return.
        dialog->m_closeButton->click();
    });
    t.window->action("searchEngines")->trigger();
    ASSERT_TRUE(close.Answered());
    EXPECT_EQ(parentName, QStringLiteral("window"));
    EXPECT_EQ(rows, ToolbarSearch::openSearchManager()->engineCount());
    // Together with the check above this shows that the shared manager itself started with the
    // built-in engines.
    EXPECT_EQ(rows, BUILT_IN_NAMES.size());
}

// The descriptions a page offers, from the program's nginx.
class OpenSearchFromNetworkTest : public OpenSearchManagerTest
{
protected:
    // Padding for the file sent in pieces. It has to be far more than a description may hold, so
    // that a download stopped at the limit is clearly shorter than the whole.
    static constexpr long long HUGE_PACED_BYTES = 8 * 1024 * 1024;

    // Writes the offered descriptions once for the suite. Except for the script template, they are
    // well-formed with good templates; what gets one refused is its size, its name or the moment
    // it arrives.
    static void SetUpTestSuite()
    {
        TestSupport::Nginx& nginx = BrowserTestSupport::TestNginx();
        ASSERT_TRUE(nginx.ready) << nginx.log();
        std::filesystem::create_directories(nginx.www("engines"));
        const QString page = address("search?q={searchTerms}");
        // The name holds markup on purpose, and the suggestions come from another host than the
        // results, so the question has to escape the one and show the other.
        TestSupport::WriteFile(nginx.www("engines/html.xml"),
                               description(QStringLiteral("<b>Bold</b> & Co"), page,
                                           QStringLiteral("https://suggest.example/s?q={searchTerms}"))
                                   .toStdString());
        TestSupport::WriteFile(nginx.www("engines/second.xml"),
                               description(QStringLiteral("Second"), page).toStdString());
        // Bears the name of a built-in engine but another template, so an exchange of the engine
        // would be seen in its address.
        TestSupport::WriteFile(nginx.www("engines/reddit.xml"),
                               description(QStringLiteral("Reddit"), QStringLiteral("https://other.test/{searchTerms}"))
                                   .toStdString());
        std::string huge = description(QStringLiteral("Huge"), page).toStdString();
        // Blanks before the closing tag are allowed in XML, so the description stays valid and
        // only its size can be the reason for refusing it.
        huge.insert(huge.find("</OpenSearchDescription>"), std::string(300 * 1024, ' '));
        TestSupport::WriteFile(nginx.www("engines/huge.xml"), huge);
        std::filesystem::create_directories(nginx.www("paced"));
        // Adds to the text that is padded already, so this file is the 300 KiB one with another 8
        // MiB inside.
        huge.insert(huge.find("</OpenSearchDescription>"), std::string(HUGE_PACED_BYTES, ' '));
        TestSupport::WriteFile(nginx.www("paced/huge.xml"), huge);
        TestSupport::WriteFile(nginx.www("engines/script.xml"),
                               description(QStringLiteral("Script"), QStringLiteral("javascript:x({searchTerms})")).toStdString());
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(QColor(0, 0, 255));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        icon.save(&buffer, "PNG");
        TestSupport::WriteFile(nginx.www("engines/icon.png"), png.toStdString());
    }

    static QString address(const std::string& path)
    {
        return QString::fromStdString(BrowserTestSupport::TestNginxAddress(path));
    }

    // The manager's download is over (its reply gone) and any question answered.
    static bool downloadsDone(OpenSearchManager& manager)
    {
        return WidgetTestSupport::WaitUntil([&] {
            // A finished reply remains a child of the manager until its deferred deletion is
            // delivered. Without sending these events here the list might not become empty while
            // the test waits.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return manager.findChildren<QNetworkReply*>().isEmpty();
        });
    }

    int requestsOf(const std::string& path) { return BrowserTestSupport::TestNginxRequestsOf(m_network, path); }

    QNetworkAccessManager m_network;
};

// The same description is offered twice, first answered with No and then with Yes. After the No
// the name must still be free, or the second round would not ask at all.
TEST_F(OpenSearchFromNetworkTest, AskedEngineAddedOnYesAndSavedUnderItsName)
{
    OpenSearchManager manager;
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "yes" : "no");
        QString title;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        // Set up before the download starts, because the question opens from inside the event loop
        // that waits for it.
        WidgetTestSupport::ModalAnswer reply([&](QWidget* box) {
            title = box->windowTitle();
            if (auto* message = qobject_cast<QMessageBox*>(box))
                defaultButton = message->standardButton(message->defaultButton());
            WidgetTestSupport::ClickMessageBoxButton(box, answer);
        });
        // Returns at once; the question comes when the download has ended.
        manager.addEngine(QUrl(address("engines/html.xml")));
        ASSERT_TRUE(downloadsDone(manager));
        ASSERT_TRUE(reply.Answered());
        // The box shows rich text, so the name's markup must arrive escaped or it would format the
        // question. Of the two addresses only the hosts are shown.
        EXPECT_EQ(reply.Text(), QStringLiteral("Do you want to add the following engine to your list of search "
                                               "engines?<br /><br />Name: &lt;b&gt;Bold&lt;/b&gt; &amp; Co<br />"
                                               "Searches on: 127.0.0.1<br />Suggestions from: suggest.example"));
        // Titled, not left to the application's name.
        EXPECT_EQ(title, QStringLiteral("Add Search Engine"));
        // A careless Enter must not add an engine that a page has offered.
        EXPECT_EQ(defaultButton, QMessageBox::No);
        EXPECT_EQ(manager.engineExists(QStringLiteral("<b>Bold</b> & Co")), answer == QMessageBox::Yes);
    }
    manager.save();
    OpenSearchEngine* added = manager.engine(QStringLiteral("<b>Bold</b> & Co"));
    ASSERT_NE(added, nullptr);
    // Angle brackets, the slash and the ampersand are dropped and the two blanks become
    // underscores, which puts two of them side by side.
    EXPECT_EQ(added->fileName(), QStringLiteral("bBoldb__Co.xml"));
    const auto back = readEngine(enginesFolder() + QStringLiteral("/bBoldb__Co.xml"));
    // The odd name has to survive the way through the XML file and back.
    EXPECT_TRUE(*back == *added);
}

// While a question is open its event loop keeps running, so other downloads can end inside it.
// Such a description is dropped and not kept for later, so questions cannot pile up on each other.
TEST_F(OpenSearchFromNetworkTest, ADescriptionArrivingWhileAQuestionIsOpenIsNotAsked)
{
    OpenSearchManager manager;
    bool secondDone = false;
    int boxesOpen = 0;
    WidgetTestSupport::ModalAnswer first([&](QWidget* box) {
        // The second download ends inside this box's loop.
        manager.addEngine(QUrl(address("engines/second.xml")));
        QNetworkReply* second = nullptr;
        // The first reply may still be a child of the manager at this point, so the second one is
        // picked by its path.
        for (QNetworkReply* reply : manager.findChildren<QNetworkReply*>()) {
            if (reply->url().path().endsWith(QLatin1String("second.xml")))
                second = reply;
        }
        if (second != nullptr) {
            // Connected after the manager's slot: it has run when this counts.
            QSignalSpy finished(second, &QNetworkReply::finished);
            secondDone = finished.wait(5000);
        }
        const QWidgetList windows = QApplication::topLevelWidgets();
        // Counts message boxes that are visible. One is the question being answered here; a second
        // would belong to the description that just arrived.
        boxesOpen = static_cast<int>(std::count_if(windows.cbegin(), windows.cend(), [](QWidget* w) {
            return qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible();
        }));
        // Comes last, because answering closes the box and ends the situation under test.
        WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Yes);
    });
    manager.addEngine(QUrl(address("engines/html.xml")));
    ASSERT_TRUE(downloadsDone(manager));
    ASSERT_TRUE(first.Answered());
    EXPECT_TRUE(secondDone);
    EXPECT_EQ(boxesOpen, 1);
    EXPECT_TRUE(manager.engineExists(QStringLiteral("<b>Bold</b> & Co")));
    // Checked after all downloads are over, so the second description was really dropped and not
    // just postponed.
    EXPECT_FALSE(manager.engineExists(QStringLiteral("Second")));
}

// Each download must end without a question and without a change to the list, whatever the reason
// it is refused for.
TEST_F(OpenSearchFromNetworkTest, RefusedDownloadsAskNothing)
{
    OpenSearchManager manager;
    struct Row
    {
        const char* name;
        QUrl url;
        // Zero where the address is refused before anything is sent.
        int requests;
    };
    const Row rows[] = {
        {"name listed already", QUrl(address("engines/reddit.xml")), 1},
        {"larger than a description may be", QUrl(address("engines/huge.xml")), 1},
        {"larger, arriving in pieces", QUrl(address("paced/huge.xml")), 1},
        {"script template", QUrl(address("engines/script.xml")), 1},
        {"missing", QUrl(address("engines/missing.xml")), 1},
        {"not http", QUrl(QStringLiteral("file:///etc/hostname")), 0},
        {"invalid address", QUrl(), 0},
    };
    const QStringList before = manager.engineNames();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Would answer Yes, so a question that should not have been asked shows up twice: as
        // answered, and by the engine it adds.
        WidgetTestSupport::ModalAnswer unexpected(
            [](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Yes); }, 1000);
        manager.addEngine(row.url);
        ASSERT_TRUE(downloadsDone(manager));
        // Gives a question that was only just queued the chance to open before the check.
        QCoreApplication::processEvents();
        EXPECT_FALSE(unexpected.Answered());
        EXPECT_EQ(manager.engineNames(), before);
        if (row.requests > 0) {
            // A download dropped early is logged only once nginx sees the
            // connection gone, maybe after later requests: wait for it first.
            const std::string path = row.url.path().mid(1).toStdString();
            // The callback keeps Qt's events going during the wait, so that the client's side of
            // the dropped connection is really closed and nginx can write its line.
            EXPECT_GE(BrowserTestSupport::TestNginx().waitForAccessLine(
                          "\"GET /" + path + " ", 5000, 0, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }),
                      0);
            EXPECT_EQ(requestsOf(path), row.requests);
        }
    }
    // The description that came under the name Reddit has not replaced the template of the listed
    // engine.
    EXPECT_EQ(manager.engine(QStringLiteral("Reddit"))->searchUrlTemplate(),
              QStringLiteral("https://www.reddit.com/search?q={searchTerms}"));
    // The paced download was dropped after its limit, long before its end:
    // the log line ends with the body bytes sent.
    for (const std::string& line : BrowserTestSupport::TestNginx().accessLines()) {
        if (line.find("\"GET /paced/huge.xml ") == std::string::npos)
            continue;
        // Looks for the quote that closes the request, skips it and the blank after it, and
        // converts the number that follows.
        const long long sent = std::stoll(line.substr(line.find("\" ", line.find("GET /paced/")) + 2));
        EXPECT_LT(sent, HUGE_PACED_BYTES) << line;
    }
}

// Follows one icon through the model, a menu action and a painted table. All ask the same engine,
// so they share one download and show the fallback until it is done.
TEST_F(OpenSearchFromNetworkTest, ModelAndActionShowTheFallbackIconThenTheFetchedOneOnce)
{
    writeEngineFile(QStringLiteral("i.xml"), description(QStringLiteral("Iconic"), address("search?q={searchTerms}"),
                                                         QString(), address("engines/icon.png")));
    OpenSearchManager manager;
    OpenSearchEngine* engine = manager.engine(QStringLiteral("Iconic"));
    ASSERT_NE(engine, nullptr);
    // An engine read from a file has no network manager yet. The check after the first request for
    // the icon shows that the model supplies one.
    ASSERT_EQ(engine->networkAccessManager(), nullptr);
    OpenSearchEngineModel model(&manager);
    const QModelIndex cell = model.index(0, 0);
    // The icon that the browser has for the address without any download; the model and the action
    // must both start with it.
    const QImage fallback = iconImage(BrowserApplication::iconForUrl(QUrl(engine->imageUrl())));

    // Connected before the first request for the icon, because that request starts the download.
    QSignalSpy arrived(engine, &OpenSearchEngine::imageChanged);
    EXPECT_EQ(iconImage(model.data(cell, Qt::DecorationRole).value<QIcon>()), fallback);
    EXPECT_NE(engine->networkAccessManager(), nullptr);
    OpenSearchEngineAction action(engine);
    EXPECT_EQ(action.text(), QStringLiteral("Iconic"));
    EXPECT_EQ(iconImage(action.icon()), fallback);
    // Painted by a table too, as the dialog does.
    EditTableView table;
    table.setModel(&model);
    table.resize(300, 100);
    // visualRect() counts from the viewport, but grab() paints the whole table with its header and
    // frame, so the rectangle has to be moved to match the picture.
    const auto iconCell = [&] {
        const QRect rect = table.visualRect(cell);
        return QRect(table.viewport()->mapTo(&table, rect.topLeft()), rect.size());
    };
    EXPECT_FALSE(WidgetTestSupport::HasPixel(table.grab().toImage(), iconCell(), QColor(0, 0, 255)));
    // Asks many times while the download is pending, as repeated paints would.
    for (int i = 0; i < 20; ++i) {
        model.data(cell, Qt::DecorationRole);
        table.grab();
    }
    ASSERT_TRUE(arrived.wait(5000));

    const QImage fetched = iconImage(model.data(cell, Qt::DecorationRole).value<QIcon>());
    EXPECT_EQ(WidgetTestSupport::PixelAt(fetched, 8, 8), QColor(0, 0, 255));
    // The action was made before the icon came and is not touched by the test since, so it has
    // updated itself.
    EXPECT_EQ(WidgetTestSupport::PixelAt(iconImage(action.icon()), 8, 8), QColor(0, 0, 255));
    // The next paint shows it (blue is nowhere else in the table).
    const QImage painted = table.grab().toImage();
    EXPECT_TRUE(WidgetTestSupport::HasPixel(painted, iconCell(), QColor(0, 0, 255)));
    for (int i = 0; i < 20; ++i)
        table.grab();
    // One request for the model, the action and all the paints, before and after the icon arrived.
    EXPECT_EQ(requestsOf("engines/icon.png"), 1);
}

// The engine table over a manager of three engines.
class OpenSearchEngineModelTest : public OpenSearchManagerTest
{
protected:
    // The base class wipes the folder, so it runs first; the files must be there before the
    // manager is made, since it reads them at its start.
    void SetUp() override
    {
        OpenSearchManagerTest::SetUp();
        writeEngineFile(QStringLiteral("a.xml"),
                        description(QStringLiteral("Alpha"), QStringLiteral("https://a.test/{searchTerms}"),
                                    QStringLiteral("https://a.test/s/{searchTerms}")));
        // Markup in the name shows where the model has to escape and where it must not.
        writeEngineFile(QStringLiteral("b.xml"), description(QStringLiteral("B<i>eta"), QStringLiteral("https://b.test/{searchTerms}")));
        writeEngineFile(QStringLiteral("c.xml"), simpleDescription(QStringLiteral("Gamma")));
        manager = std::make_unique<OpenSearchManager>();
        model = std::make_unique<OpenSearchEngineModel>(manager.get());
    }

    void TearDown() override
    {
        // The model works on the manager and therefore goes first. The manager must go before the
        // base class cleans up, or its pending save would write files into the wiped folder.
        model.reset();
        manager.reset();
        OpenSearchManagerTest::TearDown();
    }

    // Gives a cell as text. An invalid value reads as an empty string, so tests that care about
    // the difference look at the QVariant itself.
    QString cell(int row, int column, int role = Qt::DisplayRole) const
    {
        return model->data(model->index(row, column), role).toString();
    }

    std::unique_ptr<OpenSearchManager> manager;
    std::unique_ptr<OpenSearchEngineModel> model;
};

TEST_F(OpenSearchEngineModelTest, RowsHeadersToolTipsAndFlags)
{
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->columnCount(), 2);
    // A cell has no children: this is a flat table and not a tree.
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 0);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Keywords"));
    EXPECT_FALSE(model->headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(model->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    EXPECT_EQ(cell(0, 0), QStringLiteral("Alpha"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("B<i>eta"));
    // The tooltip is rich text, so the description is escaped there, while the name in the cell is
    // shown as it is. The line about suggestions appears only for Alpha, which has a template for
    // them.
    EXPECT_EQ(cell(0, 0, Qt::ToolTipRole), QStringLiteral("<strong>Description:</strong> Alpha search<br />"
                                                          "<strong>Provides contextual suggestions</strong>"));
    EXPECT_EQ(cell(1, 0, Qt::ToolTipRole), QStringLiteral("<strong>Description:</strong> B&lt;i&gt;eta search"));
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::EditRole).isValid());
    EXPECT_FALSE(model->data(model->index(0, 1), Qt::DecorationRole).isValid());
    // There are three rows, so index() gives an invalid index for row 3, and data() must answer
    // that with nothing.
    EXPECT_FALSE(model->data(model->index(3, 0)).isValid());
    // Only the keyword column can be edited; setData() refuses the name column in the same way, as
    // well as other roles and rows that do not exist.
    EXPECT_EQ(model->flags(model->index(0, 0)), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    EXPECT_EQ(model->flags(model->index(0, 1)), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    EXPECT_FALSE(model->setData(model->index(0, 0), QStringLiteral("k")));
    EXPECT_FALSE(model->setData(model->index(0, 1), QStringLiteral("k"), Qt::DisplayRole));
    EXPECT_FALSE(model->setData(model->index(5, 1), QStringLiteral("k")));
}

// Text typed into a keyword cell goes to the manager, and the cell then shows what the manager has
// kept.
TEST_F(OpenSearchEngineModelTest, KeywordsTypedIntoTheCell)
{
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
    // Commas and blanks both separate, and empty pieces are dropped, so the comma with its blank
    // and the double blank leave three keywords. The cell joins them with commas alone.
    ASSERT_TRUE(model->setData(model->index(0, 1), QStringLiteral("g, goo  search")));
    EXPECT_EQ(manager->keywordsForEngine(manager->engine(QStringLiteral("Alpha"))),
              (QStringList{QStringLiteral("g"), QStringLiteral("goo"), QStringLiteral("search")}));
    EXPECT_EQ(cell(0, 1), QStringLiteral("g,goo,search"));
    EXPECT_EQ(cell(0, 1, Qt::EditRole), QStringLiteral("g,goo,search"));
    // The model answers a change in the manager with one reset and not with one for each keyword.
    EXPECT_EQ(reset.count(), 1);

    // The commas around it vanish, and "goo" moves from Alpha to Gamma, which also changes a row
    // that was not edited.
    ASSERT_TRUE(model->setData(model->index(2, 1), QStringLiteral(",goo,")));
    EXPECT_EQ(cell(0, 1), QStringLiteral("g,search"));
    EXPECT_EQ(cell(2, 1), QStringLiteral("goo"));
    // An empty text removes the keywords of this engine only; "goo" stays with Gamma.
    ASSERT_TRUE(model->setData(model->index(0, 1), QString()));
    EXPECT_EQ(cell(0, 1), QString());
    EXPECT_EQ(manager->engineForKeyword(QStringLiteral("goo")), manager->engine(QStringLiteral("Gamma")));
}

// removeRows() removes as many engines as it may and reports true if at least one went. It refuses
// an empty range and any parent.
TEST_F(OpenSearchEngineModelTest, RemovingRowsKeepsTheLastEngine)
{
    EXPECT_FALSE(model->removeRows(0, 0));
    EXPECT_FALSE(model->removeRows(0, 1, model->index(0, 0)));
    // Asks for all three rows. Alpha and the second engine go, and the last row is kept, so the
    // call succeeds without having removed everything.
    ASSERT_TRUE(model->removeRows(0, 3));
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(manager->engineNames(), QStringList{QStringLiteral("Gamma")});
    // With one engine left there is nothing that may be removed, so the same call now fails.
    EXPECT_FALSE(model->removeRows(0, 1));
    EXPECT_EQ(model->rowCount(), 1);
}

// Answers every modal window while alive: the file dialog with the given
// names typed in, each message box with OK (its text kept).
class ModalAnswers final
{
public:
    explicit ModalAnswers(QString folder, QString typedNames)
    {
        // Modal windows run their own event loop, in which this timer goes on ticking, so they can
        // be answered while the test is stuck in the click that opened them. The texts are
        // captured by value, as the constructor's arguments are gone by then.
        QObject::connect(&m_timer, &QTimer::timeout, [this, folder, typedNames] {
            QWidget* modal = QApplication::activeModalWidget();
            // A window stays modal for some ticks after it has been answered; m_last keeps it from
            // being answered twice.
            if (modal == nullptr || !modal->isVisible() || modal == m_last)
                return;
            m_last = modal;
            if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                fileDialogs.append(files->windowTitle() + QLatin1Char('|') + files->nameFilters().join(QLatin1Char(';')));
                files->setDirectory(folder);
                // The name of the line edit inside Qt's own file dialog. It is found only if Qt
                // draws the dialog itself.
                auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (name != nullptr)
                    name->setText(typedNames);
                // accept() is a protected slot of QFileDialog, so it is invoked by name. The
                // queued call runs after this handler has returned.
                QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes.append(box->windowTitle() + QLatin1Char('|') + box->text());
                WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Ok);
            }
        });
        m_timer.start(10);
    }

    QStringList fileDialogs;
    QStringList boxes;

private:
    QTimer m_timer;
    // Becomes null when the window is destroyed, so a new window at the same address is not taken
    // for the one already answered.
    QPointer<QWidget> m_last;
};

// Fixes the look of the dialog: sizes, texts and the order of its widgets. The dialog is built but
// not shown, so these are the values from its construction.
TEST_F(OpenSearchEngineModelTest, DialogLayoutAndTable)
{
    OpenSearchDialog dialog(manager.get(), nullptr);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("OpenSearchDialog"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("OpenSearch Manager"));
    EXPECT_EQ(dialog.size(), QSize(500, 250));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.m_tableView->model(), dialog.model());
    EXPECT_EQ(dialog.m_tableView->minimumWidth(), 400);
    EXPECT_EQ(dialog.m_tableView->columnWidth(0), 200);
    EXPECT_TRUE(dialog.m_tableView->horizontalHeader()->stretchLastSection());
    EXPECT_TRUE(dialog.m_tableView->verticalHeader()->isHidden());
    // The row height follows the font, 1.2 times its height cut to a whole number, and must be
    // calculated here in the same way.
    EXPECT_EQ(dialog.m_tableView->verticalHeader()->defaultSectionSize(),
              static_cast<int>(dialog.fontMetrics().height() * 1.2));
    EXPECT_EQ(dialog.m_tableView->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(dialog.m_tableView->showGrid());
    EXPECT_TRUE(dialog.m_tableView->alternatingRowColors());
    const QStringList texts = {dialog.m_addButton->text(), dialog.m_deleteButton->text(),
                               dialog.m_restoreButton->text(), dialog.m_closeButton->text()};
    EXPECT_EQ(texts, (QStringList{QStringLiteral("&Add"), QStringLiteral("&Delete"), QStringLiteral("&Restore Defaults"),
                                  QStringLiteral("&Close")}));
    // Top to bottom: the three buttons, the spacer, Close.
    EXPECT_EQ(dialog.verticalLayout->indexOf(dialog.m_closeButton), 4);
    EXPECT_EQ(dialog.verticalLayout->itemAt(3)->spacerItem(), dialog.spacer);
}

// Several files are chosen at once. One that is refused gets a message naming it and does not stop
// the others.
TEST_F(OpenSearchEngineModelTest, DialogAddsChosenFilesAndNamesEachRefusedOne)
{
    TestSupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    writeFile(folder + QStringLiteral("/one.xml"), simpleDescription(QStringLiteral("One")));
    // The file is a good description, but its engine is called Gamma, which is on the list
    // already.
    writeFile(folder + QStringLiteral("/two.xml"), simpleDescription(QStringLiteral("Gamma")));
    writeFile(folder + QStringLiteral("/three.xml"), simpleDescription(QStringLiteral("Three")));
    OpenSearchDialog dialog(manager.get(), nullptr);
    dialog.show();
    {
        // Several names in one line are written in quotes, the way the file dialog takes them.
        ModalAnswers answers(folder, QStringLiteral("\"one.xml\" \"two.xml\" \"three.xml\""));
        // Returns after the file dialog and the message box have both been answered, so the
        // results can be read at once.
        dialog.m_addButton->click();
        ASSERT_EQ(answers.fileDialogs, QStringList{QStringLiteral("Open File|OpenSearch (*.xml)")});
        EXPECT_EQ(answers.boxes, QStringList{QStringLiteral("Error|") + folder +
                                             QStringLiteral("/two.xml is not a valid OpenSearch 1.1 description or "
                                                            "is already on your list.")});
    }
    // "Three" comes after the refused file and was still added.
    EXPECT_EQ(manager->engineNames(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("B<i>eta"),
                                                   QStringLiteral("Gamma"), QStringLiteral("One"), QStringLiteral("Three")}));
    EXPECT_EQ(dialog.model()->rowCount(), 5);
    // The chosen files are the user's: removing the engine leaves them.
    manager->removeEngine(QStringLiteral("One"));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/one.xml")));
}

TEST_F(OpenSearchEngineModelTest, DialogDeletesSelectedRowsButNeverTheLast)
{
    OpenSearchDialog dialog(manager.get(), nullptr);
    dialog.show();
    // Removed through the manager and not through the dialog, whose table has to follow.
    manager->removeEngine(QStringLiteral("Alpha"));
    ASSERT_EQ(dialog.model()->rowCount(), 2);
    {
        // Both arguments are empty because no file dialog is expected, only message boxes.
        ModalAnswers answers{QString(), QString()};
        // Selects both rows. Deleting removes one and keeps the last, and since something was
        // removed there is no message.
        dialog.m_tableView->selectAll();
        ASSERT_EQ(dialog.m_tableView->selectionModel()->selectedRows().size(), 2);
        dialog.m_deleteButton->click();
        QCoreApplication::processEvents();
        EXPECT_TRUE(answers.boxes.isEmpty());
        EXPECT_EQ(dialog.model()->rowCount(), 1);
        EXPECT_EQ(manager->engineCount(), 1);

        // Now the single row left is selected, so nothing can be removed and the user is told why.
        dialog.m_tableView->selectAll();
        dialog.m_deleteButton->click();
        EXPECT_EQ(answers.boxes, QStringList{QStringLiteral("Error|You must have at least one search engine in here.")});
        EXPECT_EQ(manager->engineCount(), 1);
    }
    dialog.m_restoreButton->click();
    // The one engine that was kept plus all six built-in ones, as none of their names was on the
    // list.
    EXPECT_EQ(dialog.model()->rowCount(), 1 + BUILT_IN_NAMES.size());
}

} // namespace OpenSearchManager_test
