/*
 * Presents the manager's tree as an item model with a title and an address column. An index
 * carries its node's pointer, and the invalid index stands for the root. Edits are passed to the
 * manager as commands and come back through its signals, from which the slots tell the views what
 * changed. A drag packs each row as an XBEL document; a drop unpacks them and adds copies inside
 * an undo macro. For a move, the view then calls removeRows() for the originals, and the macro
 * closes on the next turn of the event loop.
 */
#include "BookmarksModel.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QStyle>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>

#include "BookmarkNode.h"
#include "BookmarksManager.h"
#include "BrowserApplication.h"
#include "XbelStream.h"

namespace {

QString separatorText()
{
    return QString(50, QChar(0xB7));
}

}  // namespace

BookmarksModel::BookmarksModel(BookmarksManager* manager, QObject* parent)
    : QAbstractItemModel(parent), m_bookmarksManager(manager)
{
    connect(manager, &BookmarksManager::entryAdded, this, &BookmarksModel::entryAdded);
    connect(manager, &BookmarksManager::entryRemoved, this, &BookmarksModel::entryRemoved);
    connect(manager, &BookmarksManager::entryChanged, this, &BookmarksModel::entryChanged);
}

QString BookmarksModel::xbelMimeType()
{
    return QStringLiteral("application/bookmarks.xbel");
}

// The manager announces a change after making it; the model protocol wants
// the begin call before it, so the slots take the change back for a moment.
void BookmarksModel::entryAdded(BookmarkNode* item)
{
    BookmarkNode* parent = item->parent();
    const int row = parent->children().indexOf(item);
    // Works on the node directly, not through the manager, so no command or signal results.
    // Example: the item is now row 2 of three. Taken out, the parent has two rows, as views still
    // believe; beginInsertRows announces row 2, and adding it again makes three.
    parent->remove(item);
    beginInsertRows(index(parent), row, row);
    parent->add(item, row);
    endInsertRows();
}

void BookmarksModel::entryRemoved(BookmarkNode* parent, int row, BookmarkNode* item)
{
    // The reverse of entryAdded: the item goes back in at the row the command found it at, so that
    // beginRemoveRows is called while views can still reach it.
    parent->add(item, row);
    beginRemoveRows(index(parent), row, row);
    parent->remove(item);
    endRemoveRows();
}

void BookmarksModel::entryChanged(BookmarkNode* item)
{
    const QModelIndex changed = index(item);
    emit dataChanged(changed, changed);
}

// Null, the root and a node outside the tree have no parent and give the invalid index. The row is
// searched among the parent's children, since a node does not supply it here.
QModelIndex BookmarksModel::index(BookmarkNode* node) const
{
    BookmarkNode* parent = node != nullptr ? node->parent() : nullptr;
    if (parent == nullptr)
        return QModelIndex();
    return createIndex(parent->children().indexOf(node), 0, node);
}

// An invalid index, or one of another model, means the root. Asking for it loads the tree, so the
// first rowCount() of a view is enough to trigger the load.
BookmarkNode* BookmarksModel::node(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return m_bookmarksManager->bookmarks();
    return static_cast<BookmarkNode*>(index.internalPointer());
}

QModelIndex BookmarksModel::index(int row, int column, const QModelIndex& parent) const
{
    // rowCount() and columnCount() are 0 for a parent this model has no rows under, so the bounds
    // check also covers a foreign parent or one in the address column.
    if (row < 0 || column < 0 || row >= rowCount(parent) || column >= columnCount(parent))
        return QModelIndex();
    return createIndex(row, column, node(parent)->children().at(row));
}

QModelIndex BookmarksModel::parent(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return QModelIndex();
    BookmarkNode* parent = node(index)->parent();
    // Example: for a bookmark in the bar folder the parent is the bar, which has the root above
    // it, so the bar's index is returned. For the bar itself the parent is the root, which has
    // nothing above it, so the result is invalid. Parents are always given in column 0.
    if (parent == nullptr || parent->parent() == nullptr)
        return QModelIndex();
    return createIndex(parent->parent()->children().indexOf(parent), 0, parent);
}

int BookmarksModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has rows below it. The invalid index has column -1, so it passes this test and
    // gets the root's count.
    if (parent.column() > 0 || (parent.isValid() && parent.model() != this))
        return 0;
    return node(parent)->children().size();
}

int BookmarksModel::columnCount(const QModelIndex& parent) const
{
    return parent.column() > 0 ? 0 : 2;
}

bool BookmarksModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return true;
    // Goes by type, not by count: an empty folder answers true, and flags() therefore lets things
    // be dropped into it.
    return parent.model() == this && node(parent)->type() == BookmarkNode::Folder;
}

QVariant BookmarksModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return QVariant();
    const BookmarkNode* bookmarkNode = node(index);
    switch (role) {
    case Qt::EditRole:
    case Qt::DisplayRole:
        // A separator shows a fixed line of text, whatever its node's title and address hold.
        if (bookmarkNode->type() == BookmarkNode::Separator) {
            switch (index.column()) {
            case 0: return separatorText();
            case 1: return QString();
            default: return QVariant();
            }
        }
        switch (index.column()) {
        case 0: return bookmarkNode->title;
        case 1: return bookmarkNode->url;
        default: return QVariant();
        }
    case Qt::DecorationRole:
        if (index.column() != 0)
            return QVariant();
        if (bookmarkNode->type() == BookmarkNode::Folder)
            return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
        return BrowserApplication::iconForUrl(QUrl(bookmarkNode->url));
    case TypeRole: return static_cast<int>(bookmarkNode->type());
    case UrlRole: return QUrl(bookmarkNode->url);
    case UrlStringRole: return bookmarkNode->url;
    case SeparatorRole: return bookmarkNode->type() == BookmarkNode::Separator;
    default: return QVariant();
    }
}

bool BookmarksModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // flags() decides what may be edited, so the fixed folders, separators and a folder's address
    // are refused here. No dataChanged is emitted in this method: the command makes the manager
    // emit entryChanged, and that slot does it.
    if (!index.isValid() || (flags(index) & Qt::ItemIsEditable) == 0)
        return false;
    BookmarkNode* item = node(index);
    switch (role) {
    case Qt::EditRole:
    case Qt::DisplayRole:
        if (index.column() == 0) {
            m_bookmarksManager->setTitle(item, value.toString());
            return true;
        }
        if (index.column() == 1) {
            m_bookmarksManager->setUrl(item, value.toString());
            return true;
        }
        return false;
    case UrlRole: m_bookmarksManager->setUrl(item, value.toUrl().toString()); return true;
    case UrlStringRole: m_bookmarksManager->setUrl(item, value.toString()); return true;
    default: return true;
    }
}

QVariant BookmarksModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case 0: return tr("Title");
        case 1: return tr("Address");
        default: break;
        }
    }
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags BookmarksModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const BookmarkNode* bookmarkNode = node(index);
    if (hasChildren(index))
        result |= Qt::ItemIsDropEnabled;
    // The two fixed folders accept drops but can be neither dragged nor renamed, so they return
    // before those flags are added.
    if (bookmarkNode == m_bookmarksManager->menu() || bookmarkNode == m_bookmarksManager->toolbar())
        return result;
    result |= Qt::ItemIsDragEnabled;
    if (index.column() == 0 && bookmarkNode->type() != BookmarkNode::Separator)
        result |= Qt::ItemIsEditable;
    if (index.column() == 1 && bookmarkNode->type() == BookmarkNode::Bookmark)
        result |= Qt::ItemIsEditable;
    return result;
}

Qt::DropActions BookmarksModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

QStringList BookmarksModel::mimeTypes() const
{
    return {xbelMimeType(), QStringLiteral("text/uri-list")};
}

QMimeData* BookmarksModel::mimeData(const QModelIndexList& indexes) const
{
    auto* mimeData = new QMimeData();
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    QList<QUrl> urls;
    // m_dragged and m_dragData describe the latest drag only; dropsIntoDragged() compares against
    // them.
    m_dragged.clear();
    for (const QModelIndex& index : indexes) {
        // A selected row arrives as one index per column. Taking only column 0 packs each row
        // once.
        if (!index.isValid() || index.column() != 0 || index.model() != this)
            continue;
        QByteArray document;
        QBuffer buffer(&document);
        buffer.open(QBuffer::ReadWrite);
        XbelStreamWriter writer;
        writer.write(&buffer, node(index));
        // QDataStream writes a byte array with its length in front, so the drop can split the
        // payload into one document per row.
        stream << document;
        urls.append(index.data(UrlRole).toUrl());
        // Persistent indexes follow their rows when others are inserted or removed while the drag
        // is under way.
        m_dragged.append(QPersistentModelIndex(index));
    }
    mimeData->setData(xbelMimeType(), data);
    mimeData->setUrls(urls);
    m_dragData = mimeData;
    return mimeData;
}

bool BookmarksModel::dropsIntoDragged(const QMimeData* data, const QModelIndex& parent) const
{
    // The pointer identifies our own latest drag. Data from elsewhere holds no rows of this tree
    // and cannot be dropped into itself.
    if (data == nullptr || data != m_dragData.data())
        return false;
    const BookmarkNode* target = node(parent);
    for (const QPersistentModelIndex& dragged : m_dragged) {
        if (!dragged.isValid())
            continue;
        const BookmarkNode* draggedNode = node(dragged);
        // Climbs from the target to the root. Example: folder F is dragged onto its subfolder G;
        // the walk visits G, then F, finds the dragged node and the drop is refused. Dropping F
        // onto itself matches at the first step.
        for (const BookmarkNode* above = target; above != nullptr; above = above->parent())
            if (above == draggedNode)
                return true;
    }
    return false;
}

bool BookmarksModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                  const QModelIndex& parent)
{
    if (action == Qt::IgnoreAction)
        return true;
    if (column > 0 || data == nullptr)
        return false;
    BookmarkNode* parentNode = node(parent);

    if (data->hasFormat(xbelMimeType())) {
        // A folder copied into itself would be deleted with the moved original.
        if (dropsIntoDragged(data, parent))
            return false;
        const QByteArray payload = data->data(xbelMimeType());
        QDataStream stream(payload);
        std::vector<std::unique_ptr<BookmarkNode>> roots;
        bool adds = false;
        while (!stream.atEnd()) {
            QByteArray document;
            stream >> document;
            // A damaged or cut-off payload ends the loop; documents read before that point are
            // kept.
            if (stream.status() != QDataStream::Ok)
                break;
            QBuffer buffer(&document);
            buffer.open(QBuffer::ReadOnly);
            XbelStreamReader reader;
            roots.emplace_back(reader.read(&buffer));
            // The dropped nodes are the children of each document's root. One root with a child is
            // enough to go on.
            adds = adds || !roots.back()->children().isEmpty();
        }
        // Nothing to add: no macro, and no move that would remove the rows.
        if (!adds)
            return false;

        QUndoStack* undoStack = m_bookmarksManager->undoStack();
        // An earlier move may have left its macro open if no removeRows() closed it. Ending it
        // here keeps the new macro from nesting inside it.
        if (m_endMacro) {
            undoStack->endMacro();
            m_endMacro = false;
        }
        // Groups the inserts and, for a move, the later removals into one step, so a single undo
        // restores the old arrangement.
        undoStack->beginMacro(QStringLiteral("Move Bookmarks"));
        for (const std::unique_ptr<BookmarkNode>& root : roots) {
            for (BookmarkNode* child : root->children()) {
                // Has to leave its temporary root first: the roots are deleted when this method
                // returns, while the node goes on in the tree.
                root->remove(child);
                // A drop onto a folder itself has row -1, which addBookmark() would take as
                // append; max turns it into 0, the top of the folder.
                m_bookmarksManager->addBookmark(parentNode, child, std::max(0, row));
            }
        }
        // A move's removeRows closes the macro; nothing follows a copy.
        if (action == Qt::MoveAction)
            m_endMacro = true;
        else
            undoStack->endMacro();
        return true;
    }

    if (!data->hasUrls())
        return false;
    // Only the first address is used. The accompanying text becomes the title, or the address
    // itself if there is none. The row goes on unchanged, so -1 appends here.
    const QUrl url = data->urls().at(0);
    auto* bookmark = new BookmarkNode(BookmarkNode::Bookmark);
    bookmark->url = QString::fromUtf8(url.toEncoded());
    bookmark->title = data->hasText() ? data->text() : bookmark->url;
    m_bookmarksManager->addBookmark(parentNode, bookmark, row);
    return true;
}

bool BookmarksModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (row < 0 || count <= 0 || row + count > rowCount(parent))
        return false;
    BookmarkNode* bookmarkNode = node(parent);
    // Runs from the last row to the first, so a removal does not shift the rows still to come: for
    // row 2 and count 3 it takes 4, 3, 2.
    for (int i = row + count - 1; i >= row; --i) {
        BookmarkNode* item = bookmarkNode->children().at(i);
        // The fixed folders are passed over without an error, so the manager's pointers to them
        // stay good whatever range is asked for.
        if (item == m_bookmarksManager->menu() || item == m_bookmarksManager->toolbar())
            continue;
        m_bookmarksManager->removeBookmark(item);
    }
    // A view removes the dragged rows range by range, one call each, right
    // after the drop: the macro closes once they all are in.
    if (m_endMacro && !m_endMacroQueued) {
        // One timer serves all calls of a move: with three separate ranges the first call queues
        // it and the other two find the flag set.
        m_endMacroQueued = true;
        // A zero timer fires once control is back in the event loop, after the view's remaining
        // calls. With this as its context object, it is dropped if the model is destroyed first.
        QTimer::singleShot(0, this, [this] {
            m_endMacroQueued = false;
            // Asked again, because a new drop may have closed the macro in the meantime, and
            // ending one that is not open would be an error.
            if (m_endMacro) {
                m_bookmarksManager->undoStack()->endMacro();
                m_endMacro = false;
            }
        });
    }
    return true;
}
