/*
 * Folds a flat, day-ordered source into two levels without copying entries: what it stores is a
 * cache of the source rows at which days begin. An internal id of 0 marks a day row and day + 1
 * marks a page; index(), parent() and both mapping methods rest on that code. The cache is filled
 * on first need and emptied when the source resets or gains rows. A removal goes down through
 * removeRows() and comes back through sourceRowsRemoved(), with m_removingDown linking the two
 * halves.
 */
#include "HistoryTreeModel.h"

#include <algorithm>

#include <QIcon>
#include <QLocale>

#include "HistoryModel.h"

// Outside any namespace: Q_INIT_RESOURCE declares the resource's own
// function. A static library's resources register only when asked.
static void LoadHistoryImages()
{
    static const bool loaded = [] {
        Q_INIT_RESOURCE(History);
        return true;
    }();
    (void)loaded;
}

HistoryTreeModel::HistoryTreeModel(QAbstractItemModel* sourceModel, QObject* parent) : QAbstractProxyModel(parent)
{
    LoadHistoryImages();
    setSourceModel(sourceModel);
}

void HistoryTreeModel::setSourceModel(QAbstractItemModel* newSourceModel)
{
    // Dropping the stored handles cuts just the connections made below, so the old source no
    // longer triggers resets here.
    for (const QMetaObject::Connection& connection : qAsConst(m_sourceConnections))
        disconnect(connection);
    m_sourceConnections.clear();
    beginResetModel();
    QAbstractProxyModel::setSourceModel(newSourceModel);
    m_sourceRowCache.clear();
    endResetModel();
    if (newSourceModel == nullptr)
        return;
    m_sourceConnections
        << connect(newSourceModel, &QAbstractItemModel::modelReset, this, &HistoryTreeModel::sourceReset)
        << connect(newSourceModel, &QAbstractItemModel::layoutChanged, this, &HistoryTreeModel::sourceReset)
        << connect(newSourceModel, &QAbstractItemModel::rowsInserted, this, &HistoryTreeModel::sourceRowsInserted)
        << connect(newSourceModel, &QAbstractItemModel::rowsRemoved, this, &HistoryTreeModel::sourceRowsRemoved);
}

void HistoryTreeModel::computeDayStarts() const
{
    m_sourceRowCache.clear();
    QAbstractItemModel* source = sourceModel();
    if (source == nullptr)
        return;
    const int n = source->rowCount();
    QDate previous;
    for (int i = 0; i < n; ++i) {
        const QDate date = source->index(i, 0).data(HistoryModel::DateRole).toDate();
        // The test on i is needed because previous starts as a null date, which an entry without a
        // date would equal; the first start must be row 0.
        if (i == 0 || date != previous)
            m_sourceRowCache.append(i);
        previous = date;
    }
}

// With starts 0, 3, 5 and 9 source rows, day 1 begins at 3, and day 3, one past the last, gives 9.
// Subtracting neighbouring starts therefore yields the size of the last day too: 9 - 5 = 4.
int HistoryTreeModel::dayStartRow(int day) const
{
    if (day <= 0)
        return 0;
    if (m_sourceRowCache.isEmpty())
        computeDayStarts();
    if (day < m_sourceRowCache.count())
        return m_sourceRowCache.at(day);
    return sourceModel() != nullptr ? sourceModel()->rowCount() : 0;
}

QVariant HistoryTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return sourceModel() != nullptr ? sourceModel()->headerData(section, orientation, role) : QVariant();
}

QVariant HistoryTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (index.internalId() != 0)
        return QAbstractProxyModel::data(index, role);
    // A day row.
    const int start = dayStartRow(index.row());
    const QDate date =
        sourceModel()->index(start, 0).data(HistoryModel::DateRole).toDate();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (index.column() == 0) {
            const QDate today = (m_clock ? m_clock() : QDateTime::currentDateTime()).date();
            if (date == today)
                return tr("Earlier Today");
            return QLocale::system().toString(date, QStringLiteral("dddd, MMMM d, yyyy"));
        }
        // rowCount() is 0 for a parent outside column 0, so the count is asked of the column 0
        // sibling.
        if (index.column() == 1)
            return tr("%n item(s)", "", rowCount(index.sibling(index.row(), 0)));
        break;
    case Qt::DecorationRole:
        if (index.column() == 0)
            return QIcon(QStringLiteral(":graphics/history.png"));
        break;
    case HistoryModel::DateRole:
        if (index.column() == 0)
            return date;
        break;
    default:
        break;
    }
    return QVariant();
}

int HistoryTreeModel::columnCount(const QModelIndex& parent) const
{
    QAbstractItemModel* source = sourceModel();
    if (source == nullptr)
        return 0;
    // The root and day rows map to an invalid source index and so get the source's full column
    // count; a page maps to a real cell, for which the history table reports 0.
    return source->columnCount(mapToSource(parent));
}

int HistoryTreeModel::rowCount(const QModelIndex& parent) const
{
    if (sourceModel() == nullptr || parent.column() > 0 || (parent.isValid() && parent.internalId() != 0))
        return 0;
    if (!parent.isValid()) {
        if (m_sourceRowCache.isEmpty())
            computeDayStarts();
        return m_sourceRowCache.count();
    }
    return dayStartRow(parent.row() + 1) - dayStartRow(parent.row());
}

QModelIndex HistoryTreeModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.internalId() == 0 || sourceModel() == nullptr)
        return QModelIndex();
    // With starts 0, 3, 5, id 2 means day 1, so its row 1 is source row 3 + 1 = 4.
    const int day = static_cast<int>(proxyIndex.internalId()) - 1;
    return sourceModel()->index(dayStartRow(day) + proxyIndex.row(), proxyIndex.column());
}

QModelIndex HistoryTreeModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid())
        return QModelIndex();
    if (m_sourceRowCache.isEmpty())
        computeDayStarts();
    // upper_bound finds the first start beyond the row, so the day is the one before it: for
    // source row 4 and starts 0, 3, 5 it stops at 5, giving day 1, row 4 - 3 = 1 and id 2.
    const auto it = std::upper_bound(m_sourceRowCache.cbegin(), m_sourceRowCache.cend(), sourceIndex.row());
    if (it == m_sourceRowCache.cbegin())
        return QModelIndex();
    const int day = static_cast<int>(it - m_sourceRowCache.cbegin()) - 1;
    return createIndex(sourceIndex.row() - m_sourceRowCache.at(day), sourceIndex.column(),
                       static_cast<quintptr>(day + 1));
}

QModelIndex HistoryTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount(parent) || parent.column() > 0 ||
        row >= rowCount(parent))
        return QModelIndex();
    if (!parent.isValid())
        return createIndex(row, column, quintptr(0));
    return createIndex(row, column, static_cast<quintptr>(parent.row() + 1));
}

QModelIndex HistoryTreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() == 0)
        return QModelIndex();
    return createIndex(static_cast<int>(index.internalId()) - 1, 0, quintptr(0));
}

bool HistoryTreeModel::hasChildren(const QModelIndex& parent) const
{
    // Any column of a day row: the dialog tells days from pages by this.
    return !parent.parent().isValid();
}

Qt::ItemFlags HistoryTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

bool HistoryTreeModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (row < 0 || count <= 0 || row + count > rowCount(parent) || sourceModel() == nullptr)
        return false;
    int sourceStart = 0;
    int sourceCount = 0;
    if (parent.isValid()) {
        // Pages of one day.
        sourceStart = dayStartRow(parent.row()) + row;
        sourceCount = count;
    } else {
        // Whole days: their pages lie side by side in the source.
        sourceStart = dayStartRow(row);
        // Removing day 1 with starts 0, 3, 5 takes 5 - 3 = 2 source rows, from row 3 on.
        sourceCount = dayStartRow(row + count) - sourceStart;
    }
    // Must be set before the source is called: its rowsRemoved signal arrives during that call,
    // and sourceRowsRemoved() would otherwise reset the model in the middle of the announced
    // removal.
    m_removingDown = true;
    // A day that loses all its pages goes as a day row, since the cache keeps no empty days.
    if (parent.isValid() && row == 0 && rowCount(parent) == count)
        beginRemoveRows(QModelIndex(), parent.row(), parent.row());
    else
        beginRemoveRows(parent, row, row + count - 1);
    const bool removed = sourceModel()->removeRows(sourceStart, sourceCount);
    if (m_removingDown) {
        // The source removed nothing after all.
        m_removingDown = false;
        m_sourceRowCache.clear();
        // Closes the announced removal, as Qt requires; the reset after it makes views read back
        // the rows that are still there.
        endRemoveRows();
        beginResetModel();
        endResetModel();
    }
    return removed;
}

void HistoryTreeModel::sourceReset()
{
    beginResetModel();
    m_sourceRowCache.clear();
    endResetModel();
}

void HistoryTreeModel::sourceRowsInserted(const QModelIndex& parent, int start, int end)
{
    Q_UNUSED(parent);
    // A single new row at the top is the one insertion announced as such; others lead to a reset.
    if (start != 0 || end != 0) {
        sourceReset();
        return;
    }
    m_sourceRowCache.clear();
    const QModelIndex treeIndex = mapFromSource(sourceModel()->index(0, 0));
    const QModelIndex treeParent = treeIndex.parent();
    // A day holding just one page came into being with this row, so a day row is announced;
    // otherwise the page joins an existing day.
    if (rowCount(treeParent) == 1) {
        beginInsertRows(QModelIndex(), 0, 0);
        endInsertRows();
    } else {
        beginInsertRows(treeParent, treeIndex.row(), treeIndex.row());
        endInsertRows();
    }
}

// Second half of removeRows(): mends the cached starts and closes the removal begun there. A
// removal that began elsewhere ends in a reset.
void HistoryTreeModel::sourceRowsRemoved(const QModelIndex& parent, int start, int end)
{
    Q_UNUSED(parent);
    if (!m_removingDown) {
        sourceReset();
        return;
    }
    if (!m_sourceRowCache.isEmpty()) {
        // The last day ends where the source ended before the removal.
        int total = sourceModel()->rowCount() + (end - start + 1);
        // Walks backwards through the old row numbers, a whole day at a time where it can, else
        // row by row, so starts at or below i stay correct. With starts 0, 3, 5 and 9 rows,
        // removing rows 2 to 4 first drops day 1 (starts 0, 3, total 7), then shortens day 0 by
        // one (starts 0, 2, total 6).
        for (int i = end; i >= start;) {
            const auto it = std::upper_bound(m_sourceRowCache.begin(), m_sourceRowCache.end(), i);
            const int day = static_cast<int>(it - m_sourceRowCache.begin()) - 1;
            if (day < 0)
                break;
            const int offset = m_sourceRowCache.at(day);
            const int rc = (day + 1 < m_sourceRowCache.count() ? m_sourceRowCache.at(day + 1) : total) - offset;
            // True when i is the last row of its day and the range reaches back to the day's
            // start.
            if (i - rc + 1 == offset && start <= offset) {
                // The whole day lies in the removed range.
                m_sourceRowCache.remove(day);
                for (int j = day; j < m_sourceRowCache.count(); ++j)
                    m_sourceRowCache[j] -= rc;
                total -= rc;
                i = offset - 1;
            } else {
                for (int j = day + 1; j < m_sourceRowCache.count(); ++j)
                    --m_sourceRowCache[j];
                --total;
                --i;
            }
        }
    }
    // Clearing the flag tells removeRows() that the removal went through. The cache must be right
    // by now, as views may query the model once endRemoveRows() runs.
    m_removingDown = false;
    endRemoveRows();
}
