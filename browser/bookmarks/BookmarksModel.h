#pragma once
// The bookmark tree as an item model of two columns (0 title, 1 address)
// for the bar, the menus and the dialogs. Indexes point straight at the
// nodes; every edit, removal and drop goes through the manager's commands,
// and the model learns of every change only from the manager's signals.
// Dragged rows travel as XBEL documents. GUI thread only.

#include <QAbstractItemModel>
#include <QList>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QPointer>

class BookmarkNode;
class BookmarksManager;

class BookmarksModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    // The numbers are fixed (33 to 36): the menus and dialogs use them.
    enum Roles {
        TypeRole = 33,       // BookmarkNode::Type as int
        UrlRole = 34,        // QUrl
        UrlStringRole = 35,  // QString
        SeparatorRole = 36   // bool
    };

    BookmarksModel(BookmarksManager* manager, QObject* parent = nullptr);

    BookmarksManager* bookmarksManager() const { return m_bookmarksManager; }
    // Column 0; invalid for the root.
    QModelIndex index(BookmarkNode* node) const;
    // The manager's root (loading the tree) for the invalid index.
    BookmarkNode* node(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // True for every folder, also an empty one.
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // Refuses a folder dropped onto itself or into one of its own folders;
    // a drop that adds nothing opens no macro.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    // Skips the two fixed folders. After a move's drop, the removals of the
    // dragged rows join its macro, which closes when control returns to the
    // event loop.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // True when the data was dragged from this model and the target is a
    // dragged folder or lies inside one: the drop would copy a folder into
    // itself, and the move's removal would then delete the copy too.
    bool dropsIntoDragged(const QMimeData* data, const QModelIndex& parent) const;

    // The drag format: one XBEL document per dragged row.
    static QString xbelMimeType();

public slots:
    void entryAdded(BookmarkNode* item);
    void entryRemoved(BookmarkNode* parent, int row, BookmarkNode* item);
    void entryChanged(BookmarkNode* item);

private:
    BookmarksManager* m_bookmarksManager;
    bool m_endMacro = false;  // a drop opened the move macro; removeRows closes it
    bool m_endMacroQueued = false;
    // The rows of the last drag this model made, and its data.
    mutable QPointer<QMimeData> m_dragData;
    mutable QList<QPersistentModelIndex> m_dragged;
};
