#pragma once
// The user's bookmarks: one tree of BookmarkNodes, read from
// "bookmarks.xbel" in the data folder on first use (the built-in defaults
// while there is none), with the bar folder and the menu folder as the
// root's two children. Every change is a command on the manager's undo
// stack and is announced by a signal; a save follows a little later, always
// as a whole new file renamed over the old one. Import reads XBEL, or HTML
// through our converter htmlToXBel; export writes XBEL. GUI thread only.
//
//   BookmarksManager* manager = BrowserApplication::sharedBookmarksManager();
//   auto* node = new BookmarkNode(BookmarkNode::Bookmark);
//   node->url = url; node->title = title;
//   manager->addBookmark(manager->toolbar(), node);   // the tree owns it

#include <memory>

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUndoCommand>
#include <QUndoStack>

#include "BookmarkNode.h"

class AutoSaver;
class BookmarksManager;
class BookmarksModel;

// Takes the node at (parent, row) out of the tree; keeps it alive, outside
// the tree, for as long as the command exists.
class RemoveBookmarksCommand : public QUndoCommand
{
public:
    RemoveBookmarksCommand(BookmarksManager* manager, BookmarkNode* parent, int row);
    ~RemoveBookmarksCommand() override;
    void undo() override;
    void redo() override;

protected:
    int m_row;
    BookmarksManager* m_manager;
    BookmarkNode* m_node;
    BookmarkNode* m_parent;
    bool m_done = false;  // the node is out of the tree, in our hands
};

// The remove command run backwards: redo puts the node in at the row.
class InsertBookmarksCommand final : public RemoveBookmarksCommand
{
public:
    InsertBookmarksCommand(BookmarksManager* manager, BookmarkNode* parent, BookmarkNode* node, int row);
    void undo() override { RemoveBookmarksCommand::redo(); }
    void redo() override { RemoveBookmarksCommand::undo(); }
};

// A new title, or with title false a new address.
class ChangeBookmarkCommand final : public QUndoCommand
{
public:
    ChangeBookmarkCommand(BookmarksManager* manager, BookmarkNode* node, const QString& newValue, bool title);
    ~ChangeBookmarkCommand() override;
    void undo() override;
    void redo() override;

private:
    BookmarksManager* m_manager;
    bool m_title;
    QString m_oldValue;
    QString m_newValue;
    BookmarkNode* m_node;
};

class BookmarksManager final : public QObject
{
    Q_OBJECT

public:
    // How long an import waits for the converter before killing it.
    static constexpr int CONVERTER_TIMEOUT_MS = 30000;

    // Reads nothing yet.
    explicit BookmarksManager(QObject* parent = nullptr);
    // Writes a pending save first.
    ~BookmarksManager() override;

    // Each loads the tree on first use.
    BookmarkNode* bookmarks();
    BookmarkNode* menu();
    BookmarkNode* toolbar();

    // Made on first call, a child of the manager; does not load the tree.
    BookmarksModel* bookmarksModel();
    QUndoStack* undoStack() { return &m_commands; }

    // Each does nothing before the tree is loaded (and then does not take
    // over the node). The tree owns a node given to addBookmark; row -1
    // appends.
    void addBookmark(BookmarkNode* parent, BookmarkNode* node, int row = -1);
    void removeBookmark(BookmarkNode* node);
    void setTitle(BookmarkNode* node, const QString& newTitle);
    void setUrl(BookmarkNode* node, const QString& newUrl);

    // The fixed folders' titles in the current language; emits nothing.
    void retranslate();
    // Folders' expanded flags changed outside the commands: save later.
    void expandedStateChanged();

    // Reads a bookmark file as importBookmarks does with the chosen one:
    // a name ending in ".html" through the converter, any other as XBEL.
    // Adds one folder "Imported <date>" to the menu folder; on an error
    // shows a warning box and adds nothing. False on an error.
    bool importFile(const QString& fileName);
    // Writes the tree with the shown titles; false (after the "Export
    // error" box) when the file cannot be written.
    bool exportFile(const QString& fileName);

    // The converter htmlToXBel, by default the one in the application's
    // folder, and how long an import waits for it; settable for tests.
    QString converterProgram() const;
    void setConverterProgram(const QString& program) { m_converterProgram = program; }
    int converterTimeoutMs() const { return m_converterTimeoutMs; }
    void setConverterTimeoutMs(int ms) { m_converterTimeoutMs = ms; }

    // "bookmarks.xbel" in the data folder.
    static QString bookmarksFileName();

signals:
    void entryAdded(BookmarkNode* item);
    void entryRemoved(BookmarkNode* parent, int row, BookmarkNode* item);
    void entryChanged(BookmarkNode* item);

public slots:
    // Ask for a file, then importFile / exportFile.
    void importBookmarks();
    void exportBookmarks();

private slots:
    // Called by name by the AutoSaver.
    void save();

private:
    void load();
    // A file that failed to load is copied aside once, before the first
    // save replaces it.
    void keepDamagedFile();

    bool m_loaded = false;
    AutoSaver* m_saveTimer;
    std::unique_ptr<BookmarkNode> m_bookmarkRootNode;
    BookmarkNode* m_toolbar = nullptr;
    BookmarkNode* m_menu = nullptr;
    BookmarksModel* m_bookmarkModel = nullptr;
    QUndoStack m_commands;
    QString m_damagedFile;  // the file that failed to load, until copied aside
    QString m_converterProgram;
    int m_converterTimeoutMs = CONVERTER_TIMEOUT_MS;
};

// For signal spies and queued connections of the three signals.
Q_DECLARE_METATYPE(BookmarkNode*)
