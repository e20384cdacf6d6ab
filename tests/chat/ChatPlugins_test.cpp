/*
 * Runs the plug-in manager on real shared libraries and checks which are loaded, in what order
 * they start, what happens when one refuses or is disabled, and what is saved. PluginCase copies
 * the wanted libraries into a temporary folder, load starts the manager on that folder with a
 * configuration, and save gives back the element the manager writes. The test libraries report
 * their construction, start, saving and destruction in a property of the application object, which
 * PluginLog reads. That property and the roster plug-in are shared by the whole process, so each
 * PluginCase resets them first.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTextStream>
#include <QTreeWidget>

#include "ChatCoreTestSupport.h"
#include "ChatFakeUser.h"
#include "ChatStatics.h"
#include "PluginManager.h"
#include "PluginOptionsWidget.h"
#include "RosterPlugin.h"

namespace ChatPlugins_test {

using ChatCoreTest::ChatFakeUser;
using ChatCoreTest::ChatLogCapture;

namespace {

// Written in lower case with braces, the form QUuid::toString gives, because the tests also
// compare these as text with debug lines and saved attributes.
const QString UUID_A = QStringLiteral("{aaaaaaaa-0000-4000-8000-000000000001}");
const QString UUID_B = QStringLiteral("{bbbbbbbb-0000-4000-8000-000000000002}");
const QString UUID_DUP = QStringLiteral("{dddddddd-0000-4000-8000-000000000003}");
const QString UUID_FAILS = QStringLiteral("{ffffffff-0000-4000-8000-000000000004}");
const QString UUID_PLAIN = QStringLiteral("{cccccccc-0000-4000-8000-000000000005}");
const QString UUID_NEEDS = QStringLiteral("{eeeeeeee-0000-4000-8000-000000000006}");
const QString UUID_MISSING = QStringLiteral("{99999999-0000-4000-8000-000000000007}");
const QString ROSTER = QStringLiteral("{ddbe82c8-22d9-4ee9-9870-cfc7f6e69420}");

QStringList PluginLog()
{
    // The application object is the one thing the test and the libraries it loads both reach
    // without linking to each other. If the property is not set, the list is empty.
    return qApp->property("chatTestPluginLog").toStringList();
}

// Only the lines of one kind ("initialize", "construct", ...), without details.
QStringList PluginLog(const QString& kind)
{
    // Keeps the first two words of a line: "initialize chattest_fails user=test-user config=s1"
    // becomes "initialize chattest_fails". The blank added to the kind makes it match as a whole
    // word.
    QStringList lines;
    for (const QString& line : PluginLog())
        if (line.startsWith(kind + QLatin1Char(' ')))
            lines << line.section(QLatin1Char(' '), 0, 1);
    return lines;
}

// A plug-in folder of the case's own with copies of the named test
// libraries, and a manager started on it with a configuration.
class PluginCase
{
public:
    explicit PluginCase(const QStringList& libraries)
    {
        // Done before anything is loaded, so that what an earlier case logged or registered is not
        // taken for this one's.
        qApp->setProperty("chatTestPluginLog", QStringList());
        RosterPlugin::instance()->TEST_reset();
        for (const QString& name : libraries) {
            const QString file = QStringLiteral("lib%1.so").arg(name);
            // EXPECT, as gtest's ASSERT macros cannot be used in a constructor. A library that was
            // not copied shows here and not just as a puzzling failure later.
            EXPECT_TRUE(QFile::copy(QStringLiteral(DV_CHAT_TEST_PLUGIN_DIR "/") + file, m_dir.filePath(file)))
                << file.toStdString();
        }
    }

    void writeFile(const QString& name, const QByteArray& bytes)
    {
        // The file is closed by its destructor on return, so the bytes are on disk before load
        // looks at the folder.
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // config: the "plugin" elements of the "plugins" element.
    PluginManager& load(const QString& config = QString())
    {
        EXPECT_TRUE(m_config.setContent(QStringLiteral("<plugins>") + config + QStringLiteral("</plugins>")));
        // The user has to be set before loadConfig, which already starts the plug-ins and hands
        // them this user.
        m_manager.setUser(&user);
        m_manager.loadConfig(m_config.documentElement(), m_dir.path());
        return m_manager;
    }

    // The saved "plugins" element.
    QDomElement save()
    {
        // Starts from an empty document, so a second save does not add to the first.
        m_saved = QDomDocument();
        QDomElement plugins = m_saved.createElement(QStringLiteral("plugins"));
        m_saved.appendChild(plugins);
        m_manager.saveConfig(&m_saved, &plugins);
        // Through text, as the file holds it.
        QDomDocument reread;
        // Parsing the text again makes sure the tests see just what would survive in the file.
        EXPECT_TRUE(reread.setContent(m_saved.toString()));
        m_saved = reread;
        return m_saved.documentElement();
    }

    static QDomElement savedPlugin(const QDomElement& plugins, const QString& uuid)
    {
        // Returns the first element with this UUID, compared as text, or a null element when there
        // is none; callers check isNull before they trust the attributes.
        for (QDomElement e = plugins.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            if (e.attribute(QStringLiteral("uuid")) == uuid)
                return e;
        return QDomElement();
    }
    static QStringList savedUuids(const QDomElement& plugins)
    {
        // Keeps the order of the saved elements, so a test can check that order too.
        QStringList uuids;
        for (QDomElement e = plugins.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            uuids << e.attribute(QStringLiteral("uuid"));
        return uuids;
    }

    PluginManager& manager() { return m_manager; }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Declared before the manager, so it outlives it: the manager and the plug-ins it started hold
    // on to this user.
    ChatFakeUser user;

private:
    QTemporaryDir m_dir;
    QDomDocument m_config;
    QDomDocument m_saved;
    // Last, so it is destroyed first: the plug-ins are shut down while the user, the documents and
    // the folder with their libraries still exist.
    PluginManager m_manager;
};

// Whether the library is still loaded for Qt (its root object alive).
bool LoadedByQt(const QString& path)
{
    // Creating a loader for a path does not load the library, so asking does not change the
    // answer.
    return QPluginLoader(path).isLoaded();
}

} // namespace

// The two plug-ins need each other. Starting A first asks for B; B in turn asks for A, finds it
// already being started and does not wait, so B is initialized and then A. Starting with B gives
// the reverse.
TEST(ChatPluginManager, DependencyCycleEndsAtTheEntryBeingStarted)
{
    struct Row
    {
        const char* name;
        QString config;
        QStringList initialized;
    };
    const Row rows[] = {
        // Files by name: A first, so A starts B first.
        {"directory order", QString(),
         {QStringLiteral("initialize chattest_cycleb"), QStringLiteral("initialize chattest_cyclea")}},
        {"configuration order",
         QStringLiteral("<plugin uuid=\"%1\" enabled=\"true\"/><plugin uuid=\"%2\" enabled=\"true\"/>")
             .arg(UUID_B, UUID_A),
         {QStringLiteral("initialize chattest_cyclea"), QStringLiteral("initialize chattest_cycleb")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The libraries are copied in the opposite order to their names, so the directory row
        // cannot pass through the order of copying.
        PluginCase c({QStringLiteral("chattest_cycleb"), QStringLiteral("chattest_cyclea")});
        PluginManager& m = c.load(row.config);
        // An exact comparison, so it also shows that neither was initialized a second time by way
        // of the other.
        EXPECT_EQ(PluginLog(QStringLiteral("initialize")), row.initialized);
        for (const QString& uuid : {UUID_A, UUID_B}) {
            // ASSERT, because the next line reads through the pointer.
            ASSERT_NE(m.find(QUuid(uuid)), nullptr);
            EXPECT_EQ(m.find(QUuid(uuid))->state, PluginEntry::Running);
            EXPECT_NE(m.plugin(QUuid(uuid)), nullptr);
        }
        // Each started once, with the manager's user.
        EXPECT_TRUE(PluginLog().contains(QStringLiteral("initialize chattest_cyclea user=test-user config=-")));
    }
}

// Files are taken by name, so dupfirst comes before dupsecond although it was copied later, and
// the first to claim the UUID keeps it.
TEST(ChatPluginManager, SecondFileOfAUuidIsRefusedWithADebugLine)
{
    PluginCase c({QStringLiteral("chattest_dupsecond"), QStringLiteral("chattest_dupfirst")});
    // Has to exist before load, since the line it waits for is written during loading.
    ChatLogCapture capture;
    PluginManager& m = c.load();
    EXPECT_TRUE(capture.contains(QStringLiteral("Duplicated UUID: ") + UUID_DUP))
        << capture.lines().join(QLatin1Char('\n')).toStdString();
    PluginEntry* entry = m.find(QUuid(UUID_DUP));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->info.name, QStringLiteral("chattest_dupfirst"));
    EXPECT_EQ(entry->state, PluginEntry::Running);
    // A file's UUID is known once its object exists, so both are constructed. The second is
    // destroyed before any start, which shows that the whole folder is gone through before the
    // first initialize.
    EXPECT_EQ(PluginLog(),
              (QStringList{QStringLiteral("construct chattest_dupfirst"), QStringLiteral("construct chattest_dupsecond"),
                           QStringLiteral("destroy chattest_dupsecond"),
                           QStringLiteral("initialize chattest_dupfirst user=test-user config=-")}));
    // The refused library is unloaded as well, not merely left out of the list.
    EXPECT_FALSE(LoadedByQt(c.path(QStringLiteral("libchattest_dupsecond.so"))));
    EXPECT_EQ(m.plugins().size(), 2);  // the roster and the first
}

// A plug-in that answers false to initialize is destroyed and unloaded, but its entry stays as
// Failed so that its stored settings are written back.
TEST(ChatPluginManager, RefusedStartKeepsTheElementAndDependentsStillRun)
{
    PluginCase c({QStringLiteral("chattest_fails"), QStringLiteral("chattest_needs")});
    const QString stored = QStringLiteral("<plugin uuid=\"%1\" enabled=\"true\" setting=\"s1\"><keep>k</keep></plugin>")
                               .arg(UUID_FAILS);
    // The dependent first, so it starts the refusing one.
    PluginManager& m = c.load(QStringLiteral("<plugin uuid=\"%1\" enabled=\"true\"/>").arg(UUID_NEEDS) + stored);
    // The dependent stands first in the configuration, yet the plug-in it needs is initialized
    // before it. The refusal does not hold the dependent back.
    EXPECT_EQ(PluginLog(QStringLiteral("initialize")),
              (QStringList{QStringLiteral("initialize chattest_fails"), QStringLiteral("initialize chattest_needs")}));
    // The plug-in was given its stored element: s1 is the setting attribute from the
    // configuration.
    EXPECT_TRUE(PluginLog().contains(QStringLiteral("initialize chattest_fails user=test-user config=s1")));
    EXPECT_TRUE(PluginLog().contains(QStringLiteral("destroy chattest_fails")));
    PluginEntry* failed = m.find(QUuid(UUID_FAILS));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->state, PluginEntry::Failed);
    // Loader and instance are cleared along with the library, so nobody can reach the destroyed
    // object through the entry.
    EXPECT_EQ(failed->loader, nullptr);
    EXPECT_EQ(failed->instance, nullptr);
    EXPECT_EQ(m.plugin(QUuid(UUID_FAILS)), nullptr);
    // Still readable with the library gone, so the entry must hold its own copy of the text.
    EXPECT_EQ(failed->info.summary, QStringLiteral("Summary of chattest_fails"));
    EXPECT_EQ(m.find(QUuid(UUID_NEEDS))->state, PluginEntry::Running);
    EXPECT_FALSE(LoadedByQt(c.path(QStringLiteral("libchattest_fails.so"))));

    // A failed plug-in is not asked to save. What was stored comes back with its attribute and
    // child, and enabled stays true, so the next start tries it again.
    const QDomElement saved = PluginCase::savedPlugin(c.save(), UUID_FAILS);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.attribute(QStringLiteral("setting")), QStringLiteral("s1"));
    EXPECT_EQ(saved.attribute(QStringLiteral("enabled")), QStringLiteral("true"));
    EXPECT_FALSE(saved.hasAttribute(QStringLiteral("touched")));
    EXPECT_EQ(saved.firstChildElement(QStringLiteral("keep")).text(), QStringLiteral("k"));
    // A running test plug-in leaves this child when it saves, so its absence shows the plug-in
    // took no part.
    EXPECT_TRUE(saved.firstChildElement(QStringLiteral("written-by")).isNull());
    EXPECT_FALSE(PluginLog().contains(QStringLiteral("save chattest_fails")));
}

TEST(ChatPluginManager, DisabledFileIsDescribedUnloadedAndKeepsItsSettings)
{
    PluginCase c({QStringLiteral("chattest_plain")});
    PluginManager& m = c.load(
        QStringLiteral("<plugin uuid=\"%1\" enabled=\"false\" setting=\"kept\"><child>x</child></plugin>").arg(UUID_PLAIN));
    // Even a disabled file is loaded once, as its description can be had only from its object. It
    // is then destroyed without an initialize in between.
    EXPECT_EQ(PluginLog(), (QStringList{QStringLiteral("construct chattest_plain"), QStringLiteral("destroy chattest_plain")}));
    EXPECT_FALSE(LoadedByQt(c.path(QStringLiteral("libchattest_plain.so"))));
    PluginEntry* entry = m.find(QUuid(UUID_PLAIN));
    ASSERT_NE(entry, nullptr);
    // Loaded here means described but not started: the state stays so although loader and instance
    // are already null.
    EXPECT_EQ(entry->state, PluginEntry::Loaded);
    EXPECT_FALSE(entry->enabled);
    EXPECT_EQ(entry->loader, nullptr);
    EXPECT_EQ(entry->instance, nullptr);
    EXPECT_EQ(m.plugin(QUuid(UUID_PLAIN)), nullptr);
    // A disabled entry is refused, so it cannot be started by this way round either.
    EXPECT_FALSE(m.initPlugin(entry));
    // Read after the library went: the texts are the manager's own copies.
    EXPECT_EQ(entry->info.name, QStringLiteral("chattest_plain"));
    EXPECT_EQ(entry->info.author, QStringLiteral("Author chattest_plain"));
    EXPECT_EQ(entry->info.url, QStringLiteral("http://plugins.example.test/chattest_plain"));

    PluginOptionsWidget page(nullptr, &m);
    const QList<PluginEntry*> entries = m.plugins();
    // The page lists the plug-ins in the manager's order, so the index in plugins() is also the
    // row in the tree.
    const int row = entries.indexOf(entry);
    ASSERT_GE(row, 0);
    QTreeWidgetItem* item = page.pluginsTree()->topLevelItem(row);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(item->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(item->text(1), QStringLiteral("Summary of chattest_plain"));
    // Choosing the row is what fills the details pane read next.
    page.pluginsTree()->setCurrentItem(item);
    const QStringList details = page.detailsEdit()->toPlainText().split(QLatin1Char('\n'));
    EXPECT_TRUE(details.contains(QStringLiteral("UUID: ") + UUID_PLAIN)) << details.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("Author: Author chattest_plain")));
    EXPECT_TRUE(details.contains(QStringLiteral("URL: http://plugins.example.test/chattest_plain")));

    const QDomElement saved = PluginCase::savedPlugin(c.save(), UUID_PLAIN);
    ASSERT_FALSE(saved.isNull());
    // The stored setting and child are written back unchanged, so switching a plug-in off does not
    // cost the user its settings.
    EXPECT_EQ(saved.attribute(QStringLiteral("enabled")), QStringLiteral("false"));
    EXPECT_EQ(saved.attribute(QStringLiteral("setting")), QStringLiteral("kept"));
    EXPECT_EQ(saved.firstChildElement(QStringLiteral("child")).text(), QStringLiteral("x"));
    EXPECT_TRUE(saved.firstChildElement(QStringLiteral("written-by")).isNull());
}

TEST(ChatPluginManager, RosterStoredDisabledStillRunsAndIsSavedEnabled)
{
    // No libraries, so the roster is the single plug-in here.
    PluginCase c({});
    PluginManager& m = c.load(QStringLiteral("<plugin uuid=\"%1\" enabled=\"false\"/>").arg(ROSTER));
    PluginEntry* roster = m.find(RosterPluginUuid);
    ASSERT_NE(roster, nullptr);
    EXPECT_EQ(roster->state, PluginEntry::Running);
    // The stored false is overruled in the entry itself, not just ignored at the start.
    EXPECT_TRUE(roster->enabled);
    EXPECT_EQ(m.plugin(RosterPluginUuid), RosterPlugin::instance());
    // Four in all, and the loop below checks four names, so the roster registers no others.
    EXPECT_EQ(c.user.uriHandlers.keys().size(), 4);
    for (const char* action : {"message", "roster", "subscribe", "remove"})
        EXPECT_EQ(c.user.uriHandlers.value(QString::fromLatin1(action)), RosterPlugin::instance()) << action;

    // The page cannot turn it off.
    auto* page = qobject_cast<PluginOptionsWidget*>(m.createConfigWidget(nullptr));
    ASSERT_NE(page, nullptr);
    const int row = m.plugins().indexOf(roster);
    QTreeWidgetItem* item = page->pluginsTree()->topLevelItem(row);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->checkState(0), Qt::Checked);
    EXPECT_FALSE(item->flags() & Qt::ItemIsUserCheckable);
    // The missing flag stops the user, not the program, so this forces the state a page should
    // never have. applyConfigWidget must still leave the roster enabled.
    item->setCheckState(0, Qt::Unchecked);
    m.applyConfigWidget(page);
    // Made without a parent, so the test has to delete it.
    delete page;
    EXPECT_TRUE(roster->enabled);

    const QDomElement plugins = c.save();
    EXPECT_EQ(PluginCase::savedPlugin(plugins, ROSTER).attribute(QStringLiteral("enabled")), QStringLiteral("true"));
    // The constant must equal the manager's text for the UUID, as savedPlugin looks it up by text.
    EXPECT_EQ(ROSTER, RosterPluginUuid.toString());
    // The manager does not delete the compiled-in roster.
}

TEST(ChatPluginManager, UnknownAndMalformedEntriesAndFilesAreDropped)
{
    PluginCase c({QStringLiteral("chattest_nulluuid"), QStringLiteral("chattest_plain")});
    // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
    // the escape. 1 byte and 14 characters make the 15.
    c.writeFile(QStringLiteral("libjunk.so"), QByteArray("\x7f" "ELF not really", 15));
    c.writeFile(QStringLiteral("notes.txt"), QByteArray("not a library"));
    // The leading dot makes this a hidden file; like the text file, it must not end up as a
    // plug-in.
    c.writeFile(QStringLiteral(".libhidden.so"), QByteArray("hidden"));
    ChatLogCapture capture;
    // In order: a UUID with no file, text that is no UUID, no UUID at all, one UUID twice, and an
    // element of another name, which must not count as a plug-in entry.
    PluginManager& m = c.load(QStringLiteral("<plugin uuid=\"%1\" enabled=\"true\" setting=\"lost\"/>"
                                             "<plugin uuid=\"nonsense\" enabled=\"true\"/>"
                                             "<plugin enabled=\"true\"/>"
                                             "<plugin uuid=\"%2\" enabled=\"true\" setting=\"first\"/>"
                                             "<plugin uuid=\"%2\" enabled=\"false\" setting=\"second\"/>"
                                             "<other uuid=\"%3\"/>")
                                  .arg(UUID_MISSING, UUID_PLAIN, ROSTER));
    // The library with a null UUID is constructed, since that is how its UUID is found out, and
    // then destroyed and dropped.
    EXPECT_EQ(PluginLog(QStringLiteral("construct")),
              (QStringList{QStringLiteral("construct chattest_nulluuid"), QStringLiteral("construct chattest_plain")}));
    EXPECT_TRUE(PluginLog().contains(QStringLiteral("destroy chattest_nulluuid")));
    // The first of two elements of one UUID wins.
    EXPECT_TRUE(PluginLog().contains(QStringLiteral("initialize chattest_plain user=test-user config=first")));
    // The file that cannot be loaded is named in the debug output, so a broken library leaves a
    // trace.
    EXPECT_TRUE(capture.contains(QStringLiteral("libjunk.so")));

    const QList<PluginEntry*> entries = m.plugins();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0)->uuid, QUuid(UUID_PLAIN));
    EXPECT_EQ(entries.at(1)->uuid, RosterPluginUuid);
    const QDomElement plugins = c.save();
    // The element for the UUID without a file is not written back, so its setting is lost, unlike
    // those of a disabled or failed plug-in, which still has an entry.
    EXPECT_EQ(PluginCase::savedUuids(plugins), (QStringList{UUID_PLAIN, ROSTER}));
    const QDomElement plain = PluginCase::savedPlugin(plugins, UUID_PLAIN);
    // The running plug-in wrote this itself: it adds "+saved" to the setting it was started with,
    // so "first" became "first+saved".
    EXPECT_EQ(plain.attribute(QStringLiteral("setting")), QStringLiteral("first+saved"));
    EXPECT_EQ(plain.firstChildElement(QStringLiteral("written-by")).text(), QStringLiteral("chattest_plain"));
}

TEST(ChatPluginManager, SavedSettingsComeBackAndUncheckedOnesStayOff)
{
    // Lives outside the block because it carries the saved settings from the first manager to the
    // second.
    QDomDocument saved;
    {
        PluginCase c({QStringLiteral("chattest_plain")});
        PluginManager& m = c.load(QStringLiteral("<plugin uuid=\"%1\" enabled=\"true\" setting=\"v\"/>").arg(UUID_PLAIN));
        // The caller owns the page. Declared after the case, it is deleted before the manager it
        // was made from.
        std::unique_ptr<QWidget> page(m.createConfigWidget(nullptr));
        auto* options = qobject_cast<PluginOptionsWidget*>(page.get());
        ASSERT_NE(options, nullptr);
        const int row = m.plugins().indexOf(m.find(QUuid(UUID_PLAIN)));
        QTreeWidgetItem* item = options->pluginsTree()->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->checkState(0), Qt::Checked);
        item->setCheckState(0, Qt::Unchecked);
        // Carries the check marks over to the entries. A null page is accepted and changes
        // nothing.
        m.applyConfigWidget(options);
        m.applyConfigWidget(nullptr);
        EXPECT_FALSE(m.find(QUuid(UUID_PLAIN))->enabled);
        // Still running until the client starts again.
        EXPECT_NE(m.plugin(QUuid(UUID_PLAIN)), nullptr);
        saved.setContent(QStringLiteral("<r/>"));
        // importNode makes a deep copy that belongs to this document, so it remains when the case
        // and its own document are gone.
        saved.documentElement().appendChild(saved.importNode(c.save(), true));
    }
    // The manager went with the block, and its destruction destroyed the plug-in that was still
    // running.
    EXPECT_TRUE(PluginLog().contains(QStringLiteral("destroy chattest_plain")));
    const QDomElement plugins = saved.documentElement().firstChildElement(QStringLiteral("plugins"));
    const QDomElement plain = PluginCase::savedPlugin(plugins, UUID_PLAIN);
    EXPECT_EQ(plain.attribute(QStringLiteral("enabled")), QStringLiteral("false"));
    // The plug-in was still running when saved, so it wrote its own setting although enabled is
    // already false: v became v+saved.
    EXPECT_EQ(plain.attribute(QStringLiteral("setting")), QStringLiteral("v+saved"));

    // The next start: enabled again by hand, the plug-in reads what it saved.
    QDomElement element = plain;
    // A QDomElement is a handle to a shared node, so this changes the element in saved as well.
    element.setAttribute(QStringLiteral("enabled"), QStringLiteral("true"));
    QString config;
    QTextStream stream(&config);
    element.save(stream, 0);
    stream.flush();
    // Its constructor empties the log, so the line found below can come only from this second
    // start.
    PluginCase next({QStringLiteral("chattest_plain")});
    next.load(config);
    EXPECT_TRUE(PluginLog().contains(QStringLiteral("initialize chattest_plain user=test-user config=v+saved")));
}

namespace {

// A compiled-in plug-in of the test's own.
class InProcessPlugin final : public QObject, public IPlugin
{
    Q_OBJECT
    Q_INTERFACES(IPlugin)

public:
    // A text that is no UUID, the empty one included, gives a null QUuid; the test below uses this
    // to build a plug-in without identity.
    explicit InProcessPlugin(const QString& uuid) : m_uuid(uuid) {}
    QUuid uuid() override { return m_uuid; }
    bool initialize(QObject*, QDomElement*) override
    {
        // Counted so that a second start of the same plug-in would show.
        ++initialized;
        return true;
    }
    void pluginInfo(PluginInfo* info) override { info->name = QStringLiteral("in process"); }
    void saveConfig(QDomDocument*, QDomElement*) override {}

    int initialized = 0;

private:
    QUuid m_uuid;
};

} // namespace

// addPlugin makes an entry, initPlugin starts it, and plugin() gives the object out only after
// that. Invalid or repeated objects are refused with false.
TEST(ChatPluginManager, LoadedButNotStartedIsNoPluginYet)
{
    PluginManager m;
    ChatFakeUser user;
    m.setUser(&user);
    InProcessPlugin plugin(UUID_A);
    QObject notAPlugin;
    // An object without the IPlugin interface is refused just like a null one.
    EXPECT_FALSE(m.addPlugin(&notAPlugin, nullptr));
    EXPECT_FALSE(m.addPlugin(nullptr, nullptr));
    // Braces, since with QString() this line would declare a function and not a variable.
    InProcessPlugin nullUuid(QString{});
    EXPECT_FALSE(m.addPlugin(&nullUuid, nullptr));
    // No loader is passed, and that marks the entry as compiled in.
    ASSERT_TRUE(m.addPlugin(&plugin, nullptr));
    PluginEntry* entry = m.find(QUuid(UUID_A));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->state, PluginEntry::Loaded);
    EXPECT_TRUE(entry->compiledIn);
    EXPECT_EQ(m.plugin(QUuid(UUID_A)), nullptr);
    EXPECT_TRUE(m.initPlugin(entry));
    EXPECT_TRUE(m.initPlugin(entry));  // running: not started twice
    EXPECT_EQ(plugin.initialized, 1);
    EXPECT_EQ(m.plugin(QUuid(UUID_A)), &plugin);

    InProcessPlugin twin(UUID_A);
    ChatLogCapture capture;
    // The UUID is taken, so the twin is refused and the first entry stays the only one.
    EXPECT_FALSE(m.addPlugin(&twin, nullptr));
    EXPECT_TRUE(capture.contains(QStringLiteral("Duplicated UUID: ") + UUID_A));
    EXPECT_EQ(m.plugins().size(), 1);
    // A path with no file and a null entry are both answered with false, not with a crash.
    EXPECT_FALSE(m.loadPlugin(QStringLiteral("/nonexistent/libnothing.so")));
    EXPECT_FALSE(m.initPlugin(nullptr));
}

} // namespace ChatPlugins_test

#include "ChatPlugins_test.moc"
