/*
 * Owns the bookmark tree and turns edits to it into undo commands. The editing methods push a
 * command; QUndoStack::push runs its redo at once, the command changes the nodes and emits one of
 * the manager's signals, and that signal starts the save timer and reaches the model. The first
 * access through bookmarks(), menu() or toolbar() loads the tree, and the editing methods do
 * nothing before that. save() writes the entire tree, but holds back while a file that failed to
 * load has not been copied aside. Import builds a separate tree and hands it over with one insert
 * command.
 */
#include "BookmarksManager.h"

#include <filesystem>
#include <system_error>

#include <QBuffer>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>

#include "AtomicFile.h"
#include "AutoSaver.h"
#include "BookmarkNode.h"
#include "ChineseFileDialog.h"
#include "BookmarksModel.h"
#include "BrowserApplication.h"
#include "XbelStream.h"

// Outside any namespace: Q_INIT_RESOURCE declares the resource's own
// function. A static library's resources register only when asked.
static void LoadDefaultBookmarksResource()
{
    // The lambda runs on the first call only; later calls find the static already set.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(Bookmarks);
        return true;
    }();
    (void)loaded;
}

namespace {

// QT_TRANSLATE_NOOP marks the text for translation but leaves the literal as it is. The raw text
// goes into the file and is matched on load; tr() of it gives the title shown.
const char* const BookmarksBarTitle = QT_TRANSLATE_NOOP("BookmarksManager", "Bookmarks Bar");
const char* const BookmarksMenuTitle = QT_TRANSLATE_NOOP("BookmarksManager", "Bookmarks Menu");

// The converter's message on its standard error, one line, bounded.
QString converterComplaint(QProcess& process)
{
    // Trimmed before the first line is taken, since a leading blank line would otherwise count as
    // the first and give an empty message.
    const QString text = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return text.section(QLatin1Char('\n'), 0, 0).left(500);
}

}  // namespace

// A row outside the parent's children leaves m_node null, and undo and redo then do nothing. The
// pointers are not owned: manager and parent must still exist whenever the command runs.
RemoveBookmarksCommand::RemoveBookmarksCommand(BookmarksManager* manager, BookmarkNode* parent, int row)
    : QUndoCommand(BookmarksManager::tr("Remove Bookmark")), m_row(row), m_manager(manager), m_node(nullptr),
      m_parent(parent)
{
    const QList<BookmarkNode*> children = parent->children();
    if (row >= 0 && row < children.size())
        m_node = children.at(row);
}

// Deletes the node only while this command is the one holding it. Example: a bookmark is inserted,
// then removed. The insert command ends with m_done false and the remove command with true, so
// only the second deletes the node. With the flag false the node is not even read here.
RemoveBookmarksCommand::~RemoveBookmarksCommand()
{
    if (m_done && m_node != nullptr && m_node->parent() == nullptr)
        delete m_node;
}

// Puts the node back at the row where redo last found it. Commands are undone in reverse order, so
// that row fits the parent's children again. For an insert command this is the redo, and on its
// first run m_row is still the row the caller asked for.
void RemoveBookmarksCommand::undo()
{
    if (m_node == nullptr)
        return;
    m_parent->add(m_node, m_row);
    // Emitted only after the node is in: the model's slot asks the node for its parent and row.
    emit m_manager->entryAdded(m_node);
    m_done = false;
}

void RemoveBookmarksCommand::redo()
{
    if (m_node == nullptr)
        return;
    // Where the node stands now: an insert at -1 or past the end appended it.
    const int row = m_parent->children().indexOf(m_node);
    if (row < 0)
        return;   // moved away behind our back: nothing of ours to take out
    // Kept for the next undo and sent with the signal. Example: an insert at -1 into a folder of
    // three puts the node at row 3; undoing it stores 3 here, and the next redo inserts at 3.
    m_row = row;
    m_parent->remove(m_node);
    emit m_manager->entryRemoved(m_parent, m_row, m_node);
    m_done = true;
}

// The base constructor looks up the child at row, which for an insert is a neighbour or nothing,
// so the body replaces it with the new node. m_done stays false until an undo takes the node out.
InsertBookmarksCommand::InsertBookmarksCommand(BookmarksManager* manager, BookmarkNode* parent, BookmarkNode* node,
                                               int row)
    : RemoveBookmarksCommand(manager, parent, row)
{
    setText(BookmarksManager::tr("Insert Bookmark"));
    m_node = node;
}

// Reads the old value from the node now, so the command has to be made before the node is changed.
// It holds the node without owning it.
ChangeBookmarkCommand::ChangeBookmarkCommand(BookmarksManager* manager, BookmarkNode* node, const QString& newValue,
                                             bool title)
    : m_manager(manager), m_title(title), m_oldValue(title ? node->title : node->url), m_newValue(newValue),
      m_node(node)
{
    if (title)
        //: Undo bookmark title change
        setText(BookmarksManager::tr("Name Change"));
    else
        //: Undo bookmark url change
        setText(BookmarksManager::tr("Address Change"));
}

ChangeBookmarkCommand::~ChangeBookmarkCommand() = default;

// The conditional yields a reference to the chosen field, so the assignment goes straight into the
// node.
void ChangeBookmarkCommand::undo()
{
    (m_title ? m_node->title : m_node->url) = m_oldValue;
    emit m_manager->entryChanged(m_node);
}

void ChangeBookmarkCommand::redo()
{
    (m_title ? m_node->title : m_node->url) = m_newValue;
    emit m_manager->entryChanged(m_node);
}

BookmarksManager::BookmarksManager(QObject* parent) : QObject(parent), m_saveTimer(new AutoSaver(this))
{
    qRegisterMetaType<BookmarkNode*>();
    // The commands emit these signals on undo as well as on redo, so taking a change back also
    // leads to a save.
    connect(this, &BookmarksManager::entryAdded, m_saveTimer, &AutoSaver::changeOccurred);
    connect(this, &BookmarksManager::entryRemoved, m_saveTimer, &AutoSaver::changeOccurred);
    connect(this, &BookmarksManager::entryChanged, m_saveTimer, &AutoSaver::changeOccurred);
}

BookmarksManager::~BookmarksManager()
{
    // Done first, while the tree still stands: save() needs the root and both fixed folders. The
    // saver is a child object, deleted only after this destructor's body has run.
    m_saveTimer->saveIfNeccessary();
    // The commands first: a removed node they hold is outside the tree and
    // theirs to delete; a node in the tree is never touched by them.
    m_commands.clear();
    m_bookmarkRootNode.reset();
}

QString BookmarksManager::bookmarksFileName()
{
    return BrowserApplication::dataLocationFile(QStringLiteral("bookmarks.xbel"));
}

QString BookmarksManager::converterProgram() const
{
    if (!m_converterProgram.isEmpty())
        return m_converterProgram;
    // Ours, beside the terminal: never whatever the search path offers.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/htmlToXBel");
}

BookmarkNode* BookmarksManager::bookmarks()
{
    if (!m_loaded)
        load();
    return m_bookmarkRootNode.get();
}

BookmarkNode* BookmarksManager::menu()
{
    if (!m_loaded)
        load();
    return m_menu;
}

BookmarkNode* BookmarksManager::toolbar()
{
    if (!m_loaded)
        load();
    return m_toolbar;
}

BookmarksModel* BookmarksManager::bookmarksModel()
{
    if (m_bookmarkModel == nullptr)
        m_bookmarkModel = new BookmarksModel(this, this);
    return m_bookmarkModel;
}

void BookmarksManager::load()
{
    if (m_loaded)
        return;
    m_loaded = true;

    QString fileName = bookmarksFileName();
    const bool own = QFile::exists(fileName);
    // Only the source of this one read changes. save() writes to bookmarksFileName() in either
    // case, so the first save after starting from the defaults creates the user's file.
    if (!own) {
        LoadDefaultBookmarksResource();
        fileName = QStringLiteral(":/defaultbookmarks.xbel");
    }

    XbelStreamReader reader;
    // The root is used below even after an error, so whatever the reader delivered becomes the
    // tree and the folder setup still runs.
    m_bookmarkRootNode.reset(reader.read(fileName));
    if (reader.error() != QXmlStreamReader::NoError) {
        // Only the user's own file is remembered for copying aside. The built-in defaults are a
        // resource that no save replaces.
        if (own)
            m_damagedFile = fileName;
        QMessageBox::warning(nullptr, tr("Loading Bookmark"),
                             tr("Error when loading bookmarks on line %1, column %2:\n%3")
                                 .arg(reader.lineNumber())
                                 .arg(reader.columnNumber())
                                 .arg(reader.errorString()));
    }

    BookmarkNode* root = m_bookmarkRootNode.get();
    QList<BookmarkNode*> others;
    const QList<BookmarkNode*> children = root->children();
    // Takes each child out of the root, so that the fixed folders can be put back in a set order.
    // The walk runs from last to first and the last match wins: of two folders titled "Bookmarks
    // Bar" the later one becomes m_toolbar and the earlier one goes into others.
    for (int i = children.size() - 1; i >= 0; --i) {
        BookmarkNode* node = children.at(i);
        if (node->type() == BookmarkNode::Folder) {
            // Either of two titles matches: the translated "Toolbar Bookmarks", or the
            // untranslated title that save() writes, which is found again after a change of
            // language. The menu folder below is matched in the same way.
            if (m_toolbar == nullptr &&
                (node->title == tr("Toolbar Bookmarks") || node->title == QLatin1String(BookmarksBarTitle))) {
                node->title = tr(BookmarksBarTitle);
                m_toolbar = node;
            }
            if (m_menu == nullptr && (node->title == tr("Menu") || node->title == QLatin1String(BookmarksMenuTitle))) {
                node->title = tr(BookmarksMenuTitle);
                m_menu = node;
            }
        }
        if (node != m_toolbar && node != m_menu)
            others.append(node);
        root->remove(node);
    }

    // The root is empty at this point. A missing folder is created under it and a found one is
    // added again, bar before menu. Whatever else stood at the top level moves into the menu
    // folder afterwards, which keeps the root at its two fixed children.
    if (m_toolbar == nullptr) {
        m_toolbar = new BookmarkNode(BookmarkNode::Folder, root);
        m_toolbar->title = tr(BookmarksBarTitle);
    } else {
        root->add(m_toolbar);
    }
    if (m_menu == nullptr) {
        m_menu = new BookmarkNode(BookmarkNode::Folder, root);
        m_menu->title = tr(BookmarksMenuTitle);
    } else {
        root->add(m_menu);
    }
    for (BookmarkNode* node : others)
        m_menu->add(node);
}

// Reports through m_damagedFile: empty means save() may write, still set means it must not. After
// a failed copy the name stays, so the next save tries the copy again.
void BookmarksManager::keepDamagedFile()
{
    if (m_damagedFile.isEmpty())
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = m_damagedFile + QStringLiteral(".damaged-") + stamp;
    // QFile::copy does not overwrite, so a name already taken within the same second gets -2, then
    // -3, until a free one is found.
    for (int n = 2; QFile::exists(copy); ++n)
        copy = m_damagedFile + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    // No copy, no save: the file keeps what the tree could not read.
    if (!QFile::copy(m_damagedFile, copy)) {
        qWarning("BookmarkManager: %s could not be copied aside, not saved", qPrintable(m_damagedFile));
        return;
    }
    qWarning("BookmarkManager: %s did not load; kept as %s", qPrintable(m_damagedFile), qPrintable(copy));
    m_damagedFile.clear();
}

void BookmarksManager::save()
{
    // Before the load there is no tree, and both folder pointers used below are null.
    if (!m_loaded)
        return;
    const QString fileName = bookmarksFileName();
    keepDamagedFile();
    if (!m_damagedFile.isEmpty())
        return;

    // The file keeps the untranslated titles, whatever the language.
    m_menu->title = QLatin1String(BookmarksMenuTitle);
    m_toolbar->title = QLatin1String(BookmarksBarTitle);
    // The tree is written to memory first, so a writer that fails leaves the file on disk alone.
    QBuffer buffer;
    buffer.open(QBuffer::WriteOnly);
    XbelStreamWriter writer;
    const bool written = writer.write(&buffer, m_bookmarkRootNode.get());
    // The nodes themselves carried the file's titles during the write. This restores the shown
    // ones whether or not the write worked, and as no signal is emitted, no new save is started.
    retranslate();

    std::error_code ec;
    AtomicFile file(std::filesystem::path(QFile::encodeName(fileName).toStdString()));
    // Only the owner may read or write the file.
    file.SetMode(0600);
    const QByteArray& bytes = buffer.data();
    // Evaluated left to right, stopping at the first failure: Commit is reached only when every
    // step before it has succeeded.
    if (!written || !file.Open(ec) || !file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size()), ec) ||
        !file.Commit(ec))
        qWarning("BookmarkManager: error saving to %s: %s", qPrintable(fileName), ec.message().c_str());
}

// push() runs the command, so on return the node is in the tree and entryAdded has been emitted.
// push() also deletes the commands undone so far, and an undone insert among them deletes its
// node.
void BookmarksManager::addBookmark(BookmarkNode* parent, BookmarkNode* node, int row)
{
    if (!m_loaded || parent == nullptr || node == nullptr)
        return;
    m_commands.push(new InsertBookmarksCommand(this, parent, node, row));
}

void BookmarksManager::removeBookmark(BookmarkNode* node)
{
    // The root has no parent, so it cannot be removed through here.
    if (!m_loaded || node == nullptr || node->parent() == nullptr)
        return;
    BookmarkNode* parent = node->parent();
    m_commands.push(new RemoveBookmarksCommand(this, parent, parent->children().indexOf(node)));
}

void BookmarksManager::setTitle(BookmarkNode* node, const QString& newTitle)
{
    if (!m_loaded || node == nullptr)
        return;
    m_commands.push(new ChangeBookmarkCommand(this, node, newTitle, true));
}

void BookmarksManager::setUrl(BookmarkNode* node, const QString& newUrl)
{
    if (!m_loaded || node == nullptr)
        return;
    m_commands.push(new ChangeBookmarkCommand(this, node, newUrl, false));
}

void BookmarksManager::retranslate()
{
    // The null checks allow a change of language before the tree is loaded; load() then sets the
    // translated titles itself.
    if (m_menu != nullptr)
        m_menu->title = tr(BookmarksMenuTitle);
    if (m_toolbar != nullptr)
        m_toolbar->title = tr(BookmarksBarTitle);
}

void BookmarksManager::expandedStateChanged()
{
    m_saveTimer->changeOccurred();
}

void BookmarksManager::importBookmarks()
{
    const QString filter = tr("XBEL bookmarks") + QStringLiteral("(*.xbel *.xml);;") + tr("HTML Netscape bookmarks") +
                           QStringLiteral("(*.html)");
    const QString fileName = ChineseFileDialog::GetOpenFileName(nullptr, tr("Open File"), QString(), filter);
    if (fileName.isEmpty())
        return;
    importFile(fileName);
}

bool BookmarksManager::importFile(const QString& fileName)
{
    // Loads the tree as well. Without that, addBookmark() at the end would return without taking
    // the node it is given.
    BookmarkNode* menuFolder = menu();
    XbelStreamReader reader;
    std::unique_ptr<BookmarkNode> root;
    if (fileName.endsWith(QLatin1String(".html"), Qt::CaseSensitive)) {
        QProcess process;
        process.setProgram(converterProgram());
        process.setArguments({fileName});
        process.start(QIODevice::ReadWrite);
        // A start that merely takes too long also returns false. Only FailedToStart means the tool
        // could not be run; in the other case the wait for the finish decides.
        if (!process.waitForStarted(m_converterTimeoutMs) && process.error() == QProcess::FailedToStart) {
            QMessageBox::warning(nullptr, tr("htmlToXBel tool required"),
                                 tr("htmlToXBel tool, which is shipped with Verando and is needed to import HTML "
                                    "bookmarks, is not installed or not available in the search paths."));
            return false;
        }
        // Closes the converter's standard input, so a read there meets the end instead of waiting.
        process.closeWriteChannel();
        const bool finished = process.waitForFinished(m_converterTimeoutMs);
        QString problem;
        // waitForFinished also returns false for a process that ended before the call, so the
        // state tells a real timeout from that.
        if (!finished && process.state() != QProcess::NotRunning) {
            process.kill();
            // Lets the killed process end before the QProcess is destroyed.
            process.waitForFinished();
            // Dividing by 1000.0 keeps fractions: 30000 is shown as 30 seconds, 1500 as 1.5.
            problem = tr("htmlToXBel did not finish within %1 seconds.").arg(m_converterTimeoutMs / 1000.0);
        } else if (process.exitStatus() == QProcess::CrashExit ||
                   (process.error() != QProcess::UnknownError && process.error() != QProcess::Timedout)) {
            // Timedout is no failure by itself: an expired wait for the start sets it, even if the
            // converter then finishes in time. UnknownError is what QProcess reports when no error
            // has occurred.
            problem = process.errorString();
        } else if (process.exitCode() != 0) {
            problem = converterComplaint(process);
            if (problem.isEmpty())
                problem = tr("htmlToXBel ended with exit code %1.").arg(process.exitCode());
        }
        if (!problem.isEmpty()) {
            QMessageBox::warning(nullptr, tr("Loading Bookmark"),
                                 tr("Error when loading HTML bookmarks: %1\n").arg(problem));
            return false;
        }
        // The process has ended, and QProcess has collected its output during the wait, so the
        // reader gets the whole document.
        root.reset(reader.read(&process));
    } else {
        root.reset(reader.read(fileName));
    }

    if (reader.error() != QXmlStreamReader::NoError) {
        QMessageBox::warning(nullptr, tr("Loading Bookmark"),
                             tr("Error when loading bookmarks on line %1, column %2:\n%3")
                                 .arg(reader.lineNumber())
                                 .arg(reader.columnNumber())
                                 .arg(reader.errorString()));
        // The unique_ptr deletes whatever was read; the user's tree has not been touched.
        return false;
    }

    // The imported tree's root becomes an ordinary folder around all its entries. It goes in with
    // a single command, so one undo takes the whole import out again.
    root->setType(BookmarkNode::Folder);
    root->title = tr("Imported %1").arg(QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
    addBookmark(menuFolder, root.release());
    return true;
}

void BookmarksManager::exportBookmarks()
{
    const QString fileName =
        ChineseFileDialog::GetSaveFileName(nullptr, tr("Save File"), tr("Bookmarks.xbel"),
                                           tr("XBEL bookmarks") + QStringLiteral("(*.xbel *.xml)"));
    if (fileName.isEmpty())
        return;
    exportFile(fileName);
}

bool BookmarksManager::exportFile(const QString& fileName)
{
    // bookmarks() loads the tree if needed, so an export works before anything else has asked for
    // it.
    XbelStreamWriter writer;
    if (writer.write(fileName, bookmarks()))
        return true;
    QMessageBox::critical(nullptr, tr("Export error"), tr("error saving bookmarks"));
    return false;
}
