// The bookmarks manager: loading "bookmarks.xbel" with its folder rules (or
// the defaults), saving (a damaged file kept aside, mode 0600, never a
// partial file, untranslated folder titles), its three commands, and import
// and export through the real converter and a failing stub.

#include <csignal>
#include <memory>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>

#include "BookmarksModel.h"
#include "BookmarksTestSupport.h"
#include "BrowserApplication.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "XbelStream.h"

namespace BookmarksManager_test {

using namespace BookmarksTestSupport;

// Builds the path of a file under browser/bookmarks in the test fixtures, so callers pass only the
// bare file name.
QString Fixture(const char* name)
{
    return QString::fromStdString(TestSupport::FixturePath(std::string("browser/bookmarks/") + name));
}

// Calls the manager's save by name through the meta-object system. The direct connection runs it
// inside this call, so the file can be checked on the next line without waiting for the delayed
// save. The result of invokeMethod is dropped: a call that found no such method would show only in
// the checks that follow.
void Save(BookmarksManager* manager)
{
    QMetaObject::invokeMethod(manager, "save", Qt::DirectConnection);
}

// Reads a file with a reader of its own, so a test sees what is on disk and not what the manager
// holds in memory. The caller owns the returned tree. Pass error to tell a whole document from one
// cut short, because a tree can come back in both cases.
std::unique_ptr<BookmarkNode> ReadFile(const QString& fileName, QXmlStreamReader::Error* error = nullptr)
{
    XbelStreamReader reader;
    std::unique_ptr<BookmarkNode> root(reader.read(fileName));
    if (error != nullptr)
        *error = reader.error();
    return root;
}

int ModeOf(const QString& fileName)
{
    // The mask drops the file type and keeps the permission bits: a regular file with st_mode
    // 0100600 gives 0600. A failed stat gives -1, which no real mode equals, so a missing file
    // fails the comparison too.
    struct stat info {};
    return ::stat(QFile::encodeName(fileName).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

class BookmarksManagerFile : public ::testing::Test
{
protected:
    // A null array leaves no bookmarks file at all, while QByteArray("") in a later table stands
    // for a file that exists and is empty. The manager below is already constructed when this
    // runs. That works because it reads the file only when its tree is first asked for.
    void SetUp() override { SetBookmarksFile(QByteArray()); }
    void TearDown() override
    {
        // The manager has to go first: its destructor writes a pending save, which would put the
        // file back after it had been cleared for the next test.
        manager.reset();
        SetBookmarksFile(QByteArray());
    }
    std::unique_ptr<BookmarksManager> manager = std::make_unique<BookmarksManager>();
};

TEST_F(BookmarksManagerFile, WithoutAFileTheDefaultsShowAndNothingIsWrittenUntilAChange)
{
    // Before the first load nothing is taken over and nothing is pushed.
    BookmarkNode folder(BookmarkNode::Folder);
    // Allocated on the heap because addBookmark() normally takes the node over. Here the call is
    // refused, so the node still belongs to the test and is deleted below.
    auto* early = new BookmarkNode(BookmarkNode::Bookmark);
    manager->addBookmark(&folder, early);
    EXPECT_EQ(early->parent(), nullptr);
    EXPECT_EQ(manager->undoStack()->count(), 0);
    delete early;
    // Nor does the model load the tree.
    manager->bookmarksModel();
    // Saving before the first load must write nothing: the manager has not read its tree yet, and
    // writing then would replace the user's bookmarks with an empty set.
    Save(manager.get());
    EXPECT_FALSE(QFile::exists(BookmarksManager::bookmarksFileName()));

    // This first call to bookmarks() does the load. With no file it yields the two fixed folders,
    // the bar holding a single bookmark for the service site.
    EXPECT_EQ(Outline(manager->bookmarks()), QStringLiteral("Bookmarks Bar[Drovane] Bookmarks Menu[]"));
    ASSERT_EQ(manager->toolbar()->children().size(), 1);
    EXPECT_EQ(QUrl(manager->toolbar()->children().first()->url), BrowserApplication::serviceSite());
    EXPECT_EQ(manager->bookmarks()->children(), (QList<BookmarkNode*>{manager->toolbar(), manager->menu()}));
    manager.reset();   // writes what is pending: nothing
    EXPECT_FALSE(QFile::exists(BookmarksManager::bookmarksFileName()));

    manager = std::make_unique<BookmarksManager>();
    // The argument manager->menu() is evaluated before addBookmark() runs, so it loads the tree
    // and the add is accepted, unlike the early one above. The Chinese title also checks that text
    // survives the trip through the file.
    manager->addBookmark(manager->menu(), Add(nullptr, BookmarkNode::Bookmark, QStringLiteral("新闻")));
    manager.reset();   // the pending save
    EXPECT_EQ(Outline(ReadFile(BookmarksManager::bookmarksFileName()).get()),
              QStringLiteral("Bookmarks Bar[Drovane] Bookmarks Menu[新闻]"));
    EXPECT_EQ(ModeOf(BookmarksManager::bookmarksFileName()), 0600);
}

TEST_F(BookmarksManagerFile, LoadsTheTwoFoldersByTheirRulesAndSavesThemUnderTheirNames)
{
    // Each row gives a file, the tree expected from it and the number of message boxes. Top-level
    // entries other than the two fixed folders move into the menu, and the results fit a walk from
    // the last entry to the first: A, B, C arrive as C, B, A, and of two bars the later becomes
    // the bar while the earlier ends up in the menu as an ordinary folder.
    const struct
    {
        const char* name;
        QByteArray file;
        // In Outline's notation a folder is its title followed by its children in square brackets,
        // and a separator shows as ---.
        const char* outline;
        int boxes;
    } rows[] = {
        {"older names", Xbel("<folder><title>Toolbar Bookmarks</title><bookmark href='http://a/'><title>a</title>"
                             "</bookmark></folder><folder><title>Menu</title></folder>"),
         "Bookmarks Bar[a] Bookmarks Menu[]", 0},
        {"no folders", Xbel("<bookmark href='http://a/'><title>A</title></bookmark><bookmark><title>B</title>"
                            "</bookmark><bookmark><title>C</title></bookmark>"),
         "Bookmarks Bar[] Bookmarks Menu[C, B, A]", 0},
        {"a third folder", Xbel("<folder><title>Bookmarks Bar</title></folder><folder><title>Bookmarks Menu</title>"
                                "<bookmark><title>m</title></bookmark></folder><folder><title>X</title><separator/>"
                                "</folder>"),
         "Bookmarks Bar[] Bookmarks Menu[m, X[---]]", 0},
        {"menu before bar", Xbel("<folder><title>Bookmarks Menu</title></folder><folder><title>Bookmarks Bar</title>"
                                 "</folder>"),
         "Bookmarks Bar[] Bookmarks Menu[]", 0},
        {"two bars: the later wins", Xbel("<folder><title>Bookmarks Bar</title><bookmark><title>a</title></bookmark>"
                                          "</folder><folder><title>Bookmarks Bar</title><bookmark><title>b</title>"
                                          "</bookmark></folder>"),
         "Bookmarks Bar[b] Bookmarks Menu[Bookmarks Bar[a]]", 0},
        {"empty file", QByteArray(""), "Bookmarks Bar[] Bookmarks Menu[]", 1},
        {"not XBEL", QByteArray("<html><body>bookmarks</body></html>"), "Bookmarks Bar[] Bookmarks Menu[]", 1},
        {"cut short: what was read stays",
         "<xbel version='1.0'><folder><title>Bookmarks Bar</title><bookmark><title>a</title></bookmark></folder>"
         "<folder><title>Bookmarks Menu</title><bookmark><title>b</title></bookmark><bookm",
         "Bookmarks Bar[a] Bookmarks Menu[b]", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetBookmarksFile(row.file);
        // Loading happens once per manager, so each row needs a new one. The old manager is
        // destroyed only after the row's file is in place, and a save pending in it would
        // overwrite that file. The rows therefore load and save but never change the tree.
        manager = std::make_unique<BookmarksManager>();
        QSignalSpy added(manager.get(), &BookmarksManager::entryAdded);
        {
            // The log has to exist before bookmarks() is called, because that call loads the file
            // and shows the box.
            MessageBoxLog log;
            EXPECT_EQ(Outline(manager->bookmarks()), QString::fromUtf8(row.outline));
            ASSERT_EQ(log.boxes.size(), row.boxes) << log.boxes.join(QLatin1Char('\n')).toStdString();
            if (row.boxes > 0) {
                EXPECT_TRUE(log.boxes.first().startsWith(
                    QStringLiteral("Loading Bookmark|Error when loading bookmarks on line ")));
            }
        }
        // Loading builds the tree without announcing its entries; entryAdded is for changes made
        // afterwards.
        EXPECT_EQ(added.count(), 0);
        // The bar comes first and the menu second whatever order the file had, as the "menu before
        // bar" row needs.
        EXPECT_EQ(manager->toolbar(), manager->bookmarks()->children().value(0));
        EXPECT_EQ(manager->menu(), manager->bookmarks()->children().value(1));
        // A second trip through the file: the saved document must give the same outline and parse
        // without error, even when the file loaded was empty, foreign or cut short.
        Save(manager.get());
        QXmlStreamReader::Error error;
        EXPECT_EQ(Outline(ReadFile(BookmarksManager::bookmarksFileName(), &error).get()),
                  QString::fromUtf8(row.outline));
        EXPECT_EQ(error, QXmlStreamReader::NoError);
    }
}

TEST_F(BookmarksManagerFile, ADamagedFileIsCopiedAsideBeforeTheFirstSaveAndTheCopyStays)
{
    // XML does not predefine the entity &copy;, so the reader stops inside the last bookmark's
    // title. The menu folder is still open at that point, which is why the cut bookmark lands in
    // the menu, without its title.
    const QByteArray damaged = Xbel("<folder><title>Bookmarks Bar</title><bookmark href='http://a/'><title>a</title>"
                                    "</bookmark></folder><folder><title>Bookmarks Menu</title>")
                                   .replace("</xbel>", "<bookmark href='http://lost/'><title>&copy;</title>");
    SetBookmarksFile(damaged);
    {
        MessageBoxLog log;
        // The bookmark cut short by the error is one of the nodes read.
        EXPECT_EQ(Outline(manager->bookmarks()), QStringLiteral("Bookmarks Bar[a] Bookmarks Menu[Unknown title]"));
        EXPECT_EQ(log.boxes.size(), 1);
    }
    EXPECT_TRUE(DamagedCopies().isEmpty());   // loading alone changes no file
    EXPECT_EQ(BookmarksFileBytes(), damaged);

    // Two changes with a save after each. The first save must put the damaged file aside before
    // replacing it; the second finds a good file and must not copy again, hence exactly one copy
    // below, byte for byte the damaged original.
    manager->addBookmark(manager->toolbar(), Add(nullptr, BookmarkNode::Bookmark, QStringLiteral("b")));
    Save(manager.get());
    manager->addBookmark(manager->toolbar(), Add(nullptr, BookmarkNode::Bookmark, QStringLiteral("c")));
    Save(manager.get());

    const QStringList copies = DamagedCopies();
    ASSERT_EQ(copies.size(), 1);
    QFile copy(copies.first());
    ASSERT_TRUE(copy.open(QFile::ReadOnly));
    EXPECT_EQ(copy.readAll(), damaged);
    EXPECT_TRUE(QFileInfo(copies.first()).fileName().startsWith(QStringLiteral("bookmarks.xbel.damaged-")));
    EXPECT_EQ(Outline(ReadFile(BookmarksManager::bookmarksFileName()).get()),
              QStringLiteral("Bookmarks Bar[a, b, c] Bookmarks Menu[Unknown title]"));
    EXPECT_EQ(ModeOf(BookmarksManager::bookmarksFileName()), 0600);
}

// Global because a Qt message handler is a plain function pointer and cannot capture a local list.
QStringList g_bookmarkWarnings;

void CollectBookmarkWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Only warnings with the manager's own prefix are kept, so an unrelated Qt warning cannot
    // upset the count of one. Other messages are dropped while this handler is installed.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("BookmarkManager:")))
        g_bookmarkWarnings << message;
}

TEST_F(BookmarksManagerFile, ASaveThatCannotRenameWarnsKeepsTheTreeAndTheNextChangeTriesAgain)
{
    // menu() loads the tree here, before the path is blocked, so the manager starts from the
    // defaults and not from a failed read.
    manager->addBookmark(manager->menu(), Add(nullptr, BookmarkNode::Bookmark, QStringLiteral("a")));
    // A folder in the file's place: the new file cannot be renamed over it.
    const QString fileName = BookmarksManager::bookmarksFileName();
    ASSERT_TRUE(QDir().mkpath(fileName + QStringLiteral("/in-the-way")));
    g_bookmarkWarnings.clear();
    qInstallMessageHandler(CollectBookmarkWarnings);
    Save(manager.get());
    qInstallMessageHandler(nullptr);
    ASSERT_EQ(g_bookmarkWarnings.size(), 1);
    EXPECT_TRUE(g_bookmarkWarnings.first().startsWith(QStringLiteral("BookmarkManager: error saving to ") + fileName));
    EXPECT_TRUE(QFileInfo(fileName).isDir());
    EXPECT_EQ(Outline(manager->bookmarks()), QStringLiteral("Bookmarks Bar[Drovane] Bookmarks Menu[a]"));
    const QFileInfo info(fileName);
    // The pattern begins with a dot, so the listing needs QDir::Hidden; without it the list would
    // be empty even if a temporary file had stayed.
    EXPECT_EQ(info.dir().entryList({QStringLiteral(".bookmarks.xbel*")}, QDir::Files | QDir::Hidden),
              QStringList());   // no temporary file left behind

    ASSERT_TRUE(QDir(fileName).removeRecursively());
    // Once the way is clear, the next save writes the whole tree. It holds both a, kept in memory
    // since the failed save, and b.
    manager->addBookmark(manager->menu(), Add(nullptr, BookmarkNode::Bookmark, QStringLiteral("b")));
    Save(manager.get());
    EXPECT_EQ(Outline(ReadFile(fileName).get()), QStringLiteral("Bookmarks Bar[Drovane] Bookmarks Menu[a, b]"));
}

// A dozen SIGKILLs of a child that saves a growing tree in a loop: the file
// is always a whole document, the old one or the new one.
TEST(BookmarksManagerSaving, AChildKilledWhileSavingLeavesTheOldOrTheNewFile)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The child inherits the environment except for two entries: its data folder is the temporary
    // one, so it cannot touch real bookmarks, and the offscreen platform lets it run without a
    // display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QString fileName;
    // Round 0 only learns the file name from the child's first line and replaces the file with a
    // large one. The eleven rounds after it do the killing, each child starting from the file the
    // last one left.
    for (int kill = 0; kill < 12; ++kill) {
        SCOPED_TRACE(kill);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral(DV_BOOKMARKS_SAVE_CHILD), QStringList());
        ASSERT_TRUE(child.waitForStarted(10000));
        ASSERT_TRUE(child.waitForReadyRead(20000));
        fileName = QString::fromLocal8Bit(child.readLine()).trimmed();
        if (kill == 0) {
            // A large menu, so that a save takes long enough to be cut.
            child.kill();
            // The child must be gone before the test writes the file itself, or one of its saves
            // could replace the large tree.
            child.waitForFinished();
            BookmarkNode root(BookmarkNode::Root);
            BookmarkNode* bar = Add(&root, BookmarkNode::Folder, QStringLiteral("Bookmarks Bar"));
            Add(bar, BookmarkNode::Bookmark, QStringLiteral("n0"));
            BookmarkNode* menu = Add(&root, BookmarkNode::Folder, QStringLiteral("Bookmarks Menu"));
            for (int i = 0; i < 4000; ++i)
                Add(menu, BookmarkNode::Bookmark, QStringLiteral("行情 %1").arg(i), QStringLiteral("http://127.0.0.1/"));
            XbelStreamWriter writer;
            ASSERT_TRUE(writer.write(fileName, &root));
            continue;
        }
        // Kill after one, two or three reported saves, often in the next one.
        int saves = 0;
        // The number of saves to wait for cycles with the round: round 1 waits for 2, round 2 for
        // 3, round 3 for 1. The inner loop takes all complete lines, so several reports arriving
        // together are counted together. If the child stays silent for 20 seconds, the wait ends.
        while (saves < 1 + kill % 3 && child.waitForReadyRead(20000))
            while (child.canReadLine())
                saves += child.readLine().startsWith("saved ") ? 1 : 0;
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        // A crash exit shows that the signal ended the child, and that it had not already finished
        // on its own.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        QXmlStreamReader::Error error;
        const std::unique_ptr<BookmarkNode> root = ReadFile(fileName, &error);
        ASSERT_EQ(error, QXmlStreamReader::NoError);
        ASSERT_EQ(root->children().size(), 2);
        EXPECT_EQ(root->children().at(1)->children().size(), 4000);
        const QList<BookmarkNode*> bar = root->children().at(0)->children();
        // Each round so far, this one included, waits for at least one reported save, and each
        // save adds to the bar, so the bar holds no fewer entries than the round number. The
        // titles must also run n0, n1, n2 without a gap, which shows that no child lost what an
        // earlier one had saved.
        EXPECT_GE(bar.size(), kill);
        for (int i = 0; i < bar.size(); ++i)
            EXPECT_EQ(bar.at(i)->title, QStringLiteral("n%1").arg(i));
    }
}

class BookmarksManagerCommands : public BookmarksManagerFile
{
protected:
    void SetUp() override
    {
        // The file has to be written before toolbar() is called, since that call loads it; the
        // other way round the tests would run on the defaults. The bar pointer belongs to the
        // manager's tree and is valid only as long as this manager is.
        SetBookmarksFile(Xbel("<folder><title>Bookmarks Bar</title><bookmark><title>x</title></bookmark>"
                              "<bookmark><title>y</title></bookmark><bookmark><title>z</title></bookmark></folder>"
                              "<folder><title>Bookmarks Menu</title></folder>"));
        bar = manager->toolbar();
    }
    BookmarkNode* bar = nullptr;
};

TEST_F(BookmarksManagerCommands, InsertsAtTheRowAndUndoesFromWhereTheNodeStands)
{
    // A row of -1 or one past the end appends, so with three children the node lands at row 3. Row
    // 2 puts it between y and z. The last column is the row that undo must report in entryRemoved.
    const struct
    {
        int row;
        const char* after;
        int removedRow;
    } rows[] = {{-1, "x, y, z, n", 3}, {99, "x, y, z, n", 3}, {0, "n, x, y, z", 0}, {2, "x, y, n, z", 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        QSignalSpy added(manager.get(), &BookmarksManager::entryAdded);
        QSignalSpy removed(manager.get(), &BookmarksManager::entryRemoved);
        BookmarkNode* node = Add(nullptr, BookmarkNode::Bookmark, QStringLiteral("n"));
        const int commands = manager->undoStack()->count();
        manager->addBookmark(bar, node, row.row);
        EXPECT_EQ(Outline(bar), QStringLiteral("Bookmarks Bar[%1]").arg(QLatin1String(row.after)));
        ASSERT_EQ(added.count(), 1);
        EXPECT_EQ(added.at(0).at(0).value<BookmarkNode*>(), node);
        ASSERT_EQ(manager->undoStack()->count(), commands + 1);
        EXPECT_EQ(manager->undoStack()->text(commands), QStringLiteral("Insert Bookmark"));

        // Undo takes the node out of the tree but does not delete it. The node loses its parent
        // and stays with the command, so redo can put the same node back.
        manager->undoStack()->undo();
        EXPECT_EQ(Outline(bar), QStringLiteral("Bookmarks Bar[x, y, z]"));
        ASSERT_EQ(removed.count(), 1);
        EXPECT_EQ(removed.at(0).at(0).value<BookmarkNode*>(), bar);
        EXPECT_EQ(removed.at(0).at(1).toInt(), row.removedRow);
        EXPECT_EQ(node->parent(), nullptr);
        manager->undoStack()->redo();
        EXPECT_EQ(Outline(bar), QStringLiteral("Bookmarks Bar[%1]").arg(QLatin1String(row.after)));
        manager->undoStack()->undo();   // the next row starts from x, y, z again
        // Clearing after the undo matters: the node is then out of the tree and goes with its
        // command, and the next row starts with an empty stack.
        manager->undoStack()->clear();
    }
}

TEST_F(BookmarksManagerCommands, ARemovedNodeLivesWhileItsCommandDoesAndComesBackAtItsRow)
{
    QSignalSpy removed(manager.get(), &BookmarksManager::entryRemoved);
    BookmarkNode* y = bar->children().at(1);
    manager->removeBookmark(y);
    EXPECT_EQ(Outline(bar), QStringLiteral("Bookmarks Bar[x, z]"));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).value<BookmarkNode*>(), bar);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 1);
    // The signal carries the old parent, the row and the node. By then the node has no parent, so
    // a listener could not find its former place from the node alone.
    EXPECT_EQ(removed.at(0).at(2).value<BookmarkNode*>(), y);
    EXPECT_EQ(manager->undoStack()->text(0), QStringLiteral("Remove Bookmark"));
    EXPECT_EQ(y->parent(), nullptr);
    EXPECT_EQ(y->title, QStringLiteral("y"));   // alive (the sanitizer build would see it freed)

    manager->undoStack()->undo();
    EXPECT_EQ(Outline(bar), QStringLiteral("Bookmarks Bar[x, y, z]"));
    EXPECT_EQ(y->parent(), bar);
    // The redo takes y out of the tree again, so the command holds it when the stack is cleared.
    // Cleared straight after the undo, y would still belong to the bar. From the next line on, y
    // points to a deleted node.
    manager->undoStack()->redo();
    manager->undoStack()->clear();   // the command deletes the node it holds (no leak)
    EXPECT_EQ(Outline(bar), QStringLiteral("Bookmarks Bar[x, z]"));

    // A node outside the tree, or no node, pushes nothing.
    BookmarkNode loose(BookmarkNode::Bookmark);
    manager->removeBookmark(&loose);
    manager->removeBookmark(nullptr);
    EXPECT_EQ(manager->undoStack()->count(), 0);
}

TEST_F(BookmarksManagerCommands, NameAndAddressChangesAreAnnouncedAndUndone)
{
    const struct
    {
        bool title;
        const char* text;
    } rows[] = {{true, "Name Change"}, {false, "Address Change"}};
    BookmarkNode* x = bar->children().at(0);
    x->url = QStringLiteral("http://127.0.0.1/x");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        QSignalSpy changed(manager.get(), &BookmarksManager::entryChanged);
        // A reference to the node's own field, so the checks below read its current value after
        // the change and again after the undo.
        QString& field = row.title ? x->title : x->url;
        const QString before = field;
        if (row.title)
            manager->setTitle(x, QStringLiteral("新"));
        else
            manager->setUrl(x, QStringLiteral("http://127.0.0.1/新"));
        EXPECT_TRUE(field.endsWith(QStringLiteral("新")));
        // Pushing drops commands that were undone, so the second row's command replaces the first
        // and is again the last, at index 0.
        EXPECT_EQ(manager->undoStack()->text(manager->undoStack()->count() - 1), QString::fromUtf8(row.text));
        manager->undoStack()->undo();
        EXPECT_EQ(field, before);
        // One signal for the change and one for its undo.
        ASSERT_EQ(changed.count(), 2);
        EXPECT_EQ(changed.at(1).at(0).value<BookmarkNode*>(), x);
    }
    EXPECT_EQ(x->title, QStringLiteral("x"));
    EXPECT_EQ(x->url, QStringLiteral("http://127.0.0.1/x"));
}

// Shows the fixed folders' titles in Chinese, as a translation would.
class FolderTitleTranslator final : public QTranslator
{
public:
    // The base class calls a translator with no file loaded empty, and installTranslator() returns
    // false for an empty one.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        // A null string tells Qt that this translator has no answer, so it tries the next one and
        // in the end uses the source text. All other texts, such as dialog titles, stay as they
        // are.
        if (qstrcmp(context, "BookmarksManager") != 0)
            return QString();
        if (qstrcmp(source, "Bookmarks Bar") == 0)
            return QStringLiteral("书签栏");
        if (qstrcmp(source, "Bookmarks Menu") == 0)
            return QStringLiteral("书签菜单");
        return QString();
    }
};

class BookmarksManagerImport : public BookmarksManagerFile
{
protected:
    void SetUp() override
    {
        BookmarksManagerFile::SetUp();
        ASSERT_TRUE(folder.isValid());
        manager->setConverterProgram(QStringLiteral(DV_BOOKMARKS_CONVERTER));
        // Loads the default tree, so each import test starts with an empty menu. The pointer
        // dangles once a test replaces the manager.
        menu = manager->menu();
    }
    QString Write(const char* name, const QByteArray& bytes) const
    {
        QFile file(folder.filePath(QString::fromUtf8(name)));
        EXPECT_TRUE(file.open(QFile::WriteOnly));
        file.write(bytes);
        // The file is closed by its destructor on return, so the bytes are written out before the
        // caller hands the path on.
        return file.fileName();
    }
    // An import is named after the day it is made, in the system's short date format, so the
    // expected title is worked out at run time.
    static QString ImportedTitle()
    {
        return QStringLiteral("Imported %1").arg(QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
    }
    QTemporaryDir folder;
    BookmarkNode* menu = nullptr;
};

TEST_F(BookmarksManagerImport, HtmlThroughTheConverterAndXbelBecomeOneFolderAtTheEndOfTheMenu)
{
    QFile tree(Fixture("tree.xbel"));
    ASSERT_TRUE(tree.open(QFile::ReadOnly));
    const QByteArray xbel = tree.readAll();
    // The third row holds the same XBEL bytes as the second under an upper-case extension. It must
    // be read directly: the choice of the converter goes by the lower-case ending .html.
    const struct
    {
        const char* name;
        QString file;
        QString expected;
    } rows[] = {
        {"HTML, GBK declared", Fixture("netscape_gbk.html"), Fixture("netscape_gbk_imported.xbel")},
        {"XBEL", Write("tree.xbel", xbel), Fixture("tree.xbel")},
        {".HTML is XBEL", Write("tree.HTML", xbel), Fixture("tree.xbel")},
    };
    manager->addBookmark(menu, Add(nullptr, BookmarkNode::Bookmark, QStringLiteral("first")));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QSignalSpy added(manager.get(), &BookmarksManager::entryAdded);
        const int commands = manager->undoStack()->count();
        {
            MessageBoxLog log;
            EXPECT_TRUE(manager->importFile(row.file));
            EXPECT_TRUE(log.boxes.isEmpty()) << log.boxes.join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_EQ(added.count(), 1);
        EXPECT_EQ(manager->undoStack()->count(), commands + 1);
        BookmarkNode* imported = menu->children().last();
        EXPECT_EQ(imported->type(), BookmarkNode::Folder);
        EXPECT_EQ(imported->title, ImportedTitle());
        // The fixture is read as a root node without a title, so the imported folder is made to
        // look like one before the two trees are compared. The node is still in the manager's
        // menu, so its type is set back afterwards.
        imported->setType(BookmarkNode::Root);
        imported->title.clear();
        EXPECT_TRUE(*imported == *ReadFile(row.expected)) << Outline(imported).toStdString();
        imported->setType(BookmarkNode::Folder);
    }
    // The bookmark added first plus one folder for each of the three imports.
    EXPECT_EQ(menu->children().size(), 4);
    EXPECT_EQ(menu->children().first()->title, QStringLiteral("first"));
}

TEST_F(BookmarksManagerImport, ConverterAndReaderFailuresAddNothing)
{
    // For the stub the file's content is the order to it: crash, fail, hang or html. An empty
    // converter marks the row that skips the converter, and its content is a real, badly nested
    // XBEL document.
    const struct
    {
        const char* name;
        QString converter;
        QByteArray content;
        const char* box;
    } rows[] = {
        {"no converter", folder.filePath(QStringLiteral("htmlToXBel")), "crash", "htmlToXBel tool required|"},
        {"crashes", QStringLiteral(DV_BOOKMARKS_CONVERTER_STUB), "crash",
         "Loading Bookmark|Error when loading HTML bookmarks: "},
        {"exits 3", QStringLiteral(DV_BOOKMARKS_CONVERTER_STUB), "fail",
         "Loading Bookmark|Error when loading HTML bookmarks: htmlToXBel: the stub refuses "},
        {"hangs", QStringLiteral(DV_BOOKMARKS_CONVERTER_STUB), "hang",
         "Loading Bookmark|Error when loading HTML bookmarks: htmlToXBel did not finish within 0.3 seconds."},
        {"writes no XBEL", QStringLiteral(DV_BOOKMARKS_CONVERTER_STUB), "html",
         "Loading Bookmark|Error when loading bookmarks on line 1, column "},
        {"a broken XBEL file", QString(), "<xbel version='1.0'><folder><title>a</title></bookmark></xbel>",
         "Loading Bookmark|Error when loading bookmarks on line 1, column "},
    };
    // Short enough to keep the hanging row quick; the expected message shows it as 0.3 seconds.
    manager->setConverterTimeoutMs(300);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = Write(row.converter.isEmpty() ? "broken.xbel" : "stub.html", row.content);
        manager->setConverterProgram(row.converter);
        QSignalSpy added(manager.get(), &BookmarksManager::entryAdded);
        QElapsedTimer timer;
        timer.start();
        MessageBoxLog log;
        EXPECT_FALSE(manager->importFile(file));
        // A wide limit, well above the 300 ms timeout, that still catches an import waiting for
        // the converter to end by itself.
        EXPECT_LT(timer.elapsed(), 10000);
        ASSERT_EQ(log.boxes.size(), 1);
        EXPECT_TRUE(log.boxes.first().startsWith(QString::fromUtf8(row.box))) << log.boxes.first().toStdString();
        EXPECT_EQ(added.count(), 0);
        EXPECT_TRUE(menu->children().isEmpty());
        EXPECT_EQ(manager->undoStack()->count(), 0);
    }
    // The hanging stub was killed, not left behind.
    QFile pid(folder.filePath(QStringLiteral("stub.html.pid")));
    ASSERT_TRUE(pid.open(QFile::ReadOnly));
    const int hung = pid.readAll().trimmed().toInt();
    ASSERT_GT(hung, 0);
    // The /proc entry lasts until a dead process has been waited for, so this fails both for a
    // stub still running and for one killed but not reaped.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1").arg(hung)));
}

// The menu actions' slots: the file asked for, nothing done when none is chosen.
TEST_F(BookmarksManagerImport, TheMenuActionsAskForTheFile)
{
    const QString chosen = Write("chosen.xbel", Xbel("<bookmark href='http://127.0.0.1/c'><title>c</title></bookmark>"));
    const QString exported = folder.filePath(QStringLiteral("exported.xbel"));
    // The rows run in order on one manager, so the menu column builds up: the folder imported in
    // the second row is still there in the two export rows.
    const struct
    {
        const char* name;
        void (BookmarksManager::*slot)();
        QString file;   // none: the dialog is closed
        const char* title;
        const char* filters;
        const char* menu;
    } rows[] = {
        {"import, cancelled", &BookmarksManager::importBookmarks, QString(), "Open File",
         "XBEL bookmarks(*.xbel *.xml);;HTML Netscape bookmarks(*.html)", ""},
        {"import", &BookmarksManager::importBookmarks, chosen, "Open File",
         "XBEL bookmarks(*.xbel *.xml);;HTML Netscape bookmarks(*.html)", "I[c]"},
        {"export, cancelled", &BookmarksManager::exportBookmarks, QString(), "Save File", "XBEL bookmarks(*.xbel *.xml)",
         "I[c]"},
        {"export", &BookmarksManager::exportBookmarks, exported, "Save File", "XBEL bookmarks(*.xbel *.xml)", "I[c]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QString title;
        QStringList filters;
        // The slot blocks in its modal dialog, so the answer has to be set up before the slot is
        // called. Any window other than a file dialog is closed so the test cannot hang; title
        // then stays empty and the check below fails.
        WidgetTestSupport::ModalAnswer answer([&](QWidget* window) {
            auto* dialog = qobject_cast<QFileDialog*>(window);
            if (dialog == nullptr) {
                window->close();
                return;
            }
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            if (row.file.isEmpty()) {
                dialog->reject();
                return;
            }
            // The whole path typed: selectFile() alone leaves a name relative
            // to the folder the dialog's model is still switching to, so the
            // dialog could take another file or open a folder and stay.
            dialog->selectFile(row.file);
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(row.file);
            static_cast<QDialog*>(dialog)->accept();   // public in QDialog
        });
        (manager.get()->*row.slot)();
        EXPECT_TRUE(answer.Answered());
        EXPECT_EQ(title, QString::fromUtf8(row.title));
        EXPECT_EQ(filters.join(QStringLiteral(";;")), QString::fromUtf8(row.filters));
        // The dated title is replaced by I, which keeps the table independent of the day.
        EXPECT_EQ(Outline(menu).replace(ImportedTitle(), QStringLiteral("I")),
                  QStringLiteral("Bookmarks Menu[%1]").arg(QString::fromUtf8(row.menu)));
    }
    EXPECT_EQ(Outline(ReadFile(exported).get()), Outline(manager->bookmarks()));
}

TEST_F(BookmarksManagerImport, AnExportHoldsTheShownTitlesAndTheBookmarksFileTheUntranslatedOnes)
{
    FolderTitleTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // The folders were loaded in SetUp with their English titles; this call renames them in the
    // existing tree.
    manager->retranslate();
    EXPECT_EQ(Outline(manager->bookmarks()), QStringLiteral("书签栏[Drovane] 书签菜单[]"));

    const QString exported = folder.filePath(QStringLiteral("export.xbel"));
    EXPECT_TRUE(manager->exportFile(exported));
    EXPECT_EQ(Outline(ReadFile(exported).get()), QStringLiteral("书签栏[Drovane] 书签菜单[]"));

    manager->addBookmark(menu, Add(nullptr, BookmarkNode::Bookmark, QStringLiteral("a")));
    Save(manager.get());
    // The two fixed folders are recognised by title when loading, so the bookmarks file keeps the
    // untranslated names and can be read under another language. Saving must leave the shown
    // titles alone, as the next check says.
    EXPECT_EQ(Outline(ReadFile(BookmarksManager::bookmarksFileName()).get()),
              QStringLiteral("Bookmarks Bar[Drovane] Bookmarks Menu[a]"));
    EXPECT_EQ(Outline(manager->bookmarks()), QStringLiteral("书签栏[Drovane] 书签菜单[a]"));
    // Such a file loads with the shown titles again.
    manager = std::make_unique<BookmarksManager>();
    // The new manager reads the file at this call, after the old one has been destroyed, so a save
    // still pending in the old one is already on disk.
    EXPECT_EQ(Outline(manager->bookmarks()), QStringLiteral("书签栏[Drovane] 书签菜单[a]"));
    QCoreApplication::removeTranslator(&translator);
    manager->retranslate();

    MessageBoxLog log;
    // The folder does not exist, so the file cannot be created. The export returns false and shows
    // exactly one box.
    EXPECT_FALSE(manager->exportFile(folder.filePath(QStringLiteral("no-such-folder/export.xbel"))));
    EXPECT_EQ(log.boxes, QStringList{QStringLiteral("Export error|error saving bookmarks")});
}

} // namespace BookmarksManager_test
