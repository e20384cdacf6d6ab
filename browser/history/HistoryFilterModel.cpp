/*
 * Collapses the source's visits to one row per address, kept in a table ordered newest first and
 * in a hash from address to the same key. That key is the source's row count minus the source row,
 * so it stays put when a visit is prepended. rebuild() fills both, and the lookups call it before
 * they read; a reset merely marks them stale. A single new visit at the top is patched in place
 * instead of causing a rebuild.
 */
#include "HistoryFilterModel.h"

#include <algorithm>

#include <QSet>

#include "HistoryModel.h"

HistoryFilterModel::HistoryFilterModel(QAbstractItemModel* sourceModel, QObject* parent)
    : QAbstractProxyModel(parent)
{
    setSourceModel(sourceModel);
}

// Each limit belongs to the step it closes: 4 days give 90, 5 days give 70. A negative age, from a
// visit later than m_scoreTime, falls into the first step and gives 100.
int HistoryFilterModel::scoreForDays(qint64 days)
{
    if (days <= 1)
        return 100;
    if (days <= 4)
        return 90;
    if (days <= 14)
        return 70;
    if (days <= 30)
        return 50;
    if (days <= 90)
        return 30;
    return 10;
}

// Ages are measured against m_scoreTime rather than the present, so the sums of one rebuild share
// a basis. daysTo() counts changes of date: a visit at 23:55 is one day old ten minutes later.
int HistoryFilterModel::visitScore(const QModelIndex& sourceIndex) const
{
    const QDateTime visit = sourceModel()->data(sourceIndex, HistoryModel::DateTimeRole).toDateTime();
    return scoreForDays(visit.daysTo(m_scoreTime));
}

// The binary search needs strictly falling offsets. rebuild() keeps them so by appending,
// sourceRowsInserted() by putting the largest offset at row 0.
int HistoryFilterModel::rowOfOffset(int offset) const
{
    // Rows run by offset, largest first.
    const auto it = std::lower_bound(m_filteredRows.cbegin(), m_filteredRows.cend(), offset,
                                     [](const FilteredRow& row, int value) { return row.sourceOffset > value; });
    if (it == m_filteredRows.cend() || it->sourceOffset != offset)
        return -1;
    return static_cast<int>(it - m_filteredRows.cbegin());
}

bool HistoryFilterModel::historyContains(const QString& url) const
{
    rebuild();
    return m_historyHash.contains(url);
}

int HistoryFilterModel::newestVisitRow(const QString& url) const
{
    rebuild();
    const auto it = m_historyHash.constFind(url);
    if (it == m_historyHash.constEnd())
        return 0;
    // Turns the offset back into a row: with 5 visits, offset 5 is row 0 and offset 2 is row 3.
    // The 0 returned above for an unknown address is also a real row, so a caller has to tell the
    // two apart.
    return sourceModel()->rowCount() - *it;
}

void HistoryFilterModel::recomputeFrecencies()
{
    sourceReset();
}

void HistoryFilterModel::setSourceModel(QAbstractItemModel* newSourceModel)
{
    // Without this, the former source would go on driving the slots, and setting the same model
    // twice would run them twice per signal.
    for (const QMetaObject::Connection& connection : qAsConst(m_sourceConnections))
        disconnect(connection);
    m_sourceConnections.clear();
    beginResetModel();
    QAbstractProxyModel::setSourceModel(newSourceModel);
    m_loaded = false;
    endResetModel();
    if (newSourceModel == nullptr)
        return;
    m_sourceConnections
        << connect(newSourceModel, &QAbstractItemModel::modelReset, this, &HistoryFilterModel::sourceReset)
        << connect(newSourceModel, &QAbstractItemModel::dataChanged, this, &HistoryFilterModel::sourceDataChanged)
        << connect(newSourceModel, &QAbstractItemModel::rowsInserted, this, &HistoryFilterModel::sourceRowsInserted)
        << connect(newSourceModel, &QAbstractItemModel::rowsRemoved, this, &HistoryFilterModel::sourceRowsRemoved);
}

// Walks from the newest visit to the oldest, so the first sight of an address makes its row and
// later sights only add their score. An address visited today and 10 days ago ends at 100 + 70 =
// 170.
void HistoryFilterModel::rebuild() const
{
    if (m_loaded)
        return;
    m_filteredRows.clear();
    m_historyHash.clear();
    // Has to precede the loop, since visitScore() reads it.
    m_scoreTime = m_clock ? m_clock() : QDateTime::currentDateTime();
    QAbstractItemModel* source = sourceModel();
    const int n = source != nullptr ? source->rowCount() : 0;
    m_historyHash.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QModelIndex idx = source->index(i, 0);
        const QString url = idx.data(HistoryModel::UrlStringRole).toString();
        const auto it = m_historyHash.constFind(url);
        if (it == m_historyHash.constEnd()) {
            m_filteredRows.append(FilteredRow{n - i, visitScore(idx)});
            m_historyHash.insert(url, n - i);
        } else {
            const int row = rowOfOffset(*it);
            if (row >= 0)
                m_filteredRows[row].frecency += visitScore(idx);
        }
    }
    m_loaded = true;
}

int HistoryFilterModel::rowCount(const QModelIndex& parent) const
{
    rebuild();
    if (parent.isValid())
        return 0;
    return m_filteredRows.count();
}

int HistoryFilterModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QModelIndex HistoryFilterModel::index(int row, int column, const QModelIndex& parent) const
{
    rebuild();
    if (row < 0 || row >= rowCount(parent) || column < 0 || column >= columnCount(parent))
        return QModelIndex();
    // The id carries the offset, from which mapToSource() still finds the source row after newer
    // visits were prepended.
    return createIndex(row, column, static_cast<quintptr>(m_filteredRows.at(row).sourceOffset));
}

QModelIndex HistoryFilterModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

QModelIndex HistoryFilterModel::mapToSource(const QModelIndex& proxyIndex) const
{
    rebuild();
    if (!proxyIndex.isValid() || sourceModel() == nullptr)
        return QModelIndex();
    const int sourceRow = sourceModel()->rowCount() - static_cast<int>(proxyIndex.internalId());
    return sourceModel()->index(sourceRow, proxyIndex.column());
}

QModelIndex HistoryFilterModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    rebuild();
    if (!sourceIndex.isValid())
        return QModelIndex();
    const QString url = sourceIndex.data(HistoryModel::UrlStringRole).toString();
    if (!m_historyHash.contains(url))
        return QModelIndex();
    const int sourceOffset = sourceModel()->rowCount() - sourceIndex.row();
    // An older visit of the address has no row of its own.
    const int row = rowOfOffset(sourceOffset);
    if (row < 0)
        return QModelIndex();
    return createIndex(row, sourceIndex.column(), static_cast<quintptr>(sourceOffset));
}

QVariant HistoryFilterModel::data(const QModelIndex& index, int role) const
{
    // The frecency exists only in this model; other roles go to the source by way of
    // mapToSource().
    if (role == FrecencyRole && index.isValid()) {
        rebuild();
        if (index.row() < m_filteredRows.count())
            return m_filteredRows.at(index.row()).frecency;
        return QVariant();
    }
    return QAbstractProxyModel::data(index, role);
}

QVariant HistoryFilterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return sourceModel() != nullptr ? sourceModel()->headerData(section, orientation, role) : QVariant();
}

void HistoryFilterModel::sourceReset()
{
    // A model must not begin a reset between beginRemoveRows() and endRemoveRows(), so here the
    // rows are only marked stale.
    if (m_ownRemoval) {
        // The removal this model announced ends it.
        m_loaded = false;
        return;
    }
    beginResetModel();
    m_loaded = false;
    endResetModel();
}

void HistoryFilterModel::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    const QModelIndex first = mapFromSource(topLeft);
    const QModelIndex last = mapFromSource(bottomRight);
    // An older visit changed: no row of this model shows it.
    if (first.isValid() && last.isValid())
        emit dataChanged(first, last);
}

void HistoryFilterModel::sourceRowsInserted(const QModelIndex& parent, int start, int end)
{
    if (!m_loaded)
        return;
    // Only one visit prepended at row 0 leaves the other offsets true: row 1 of 5 has offset 4,
    // and as row 2 of 6 it still has 4. Other insertions start over.
    if (start != 0 || end != 0 || parent.isValid()) {
        sourceReset();
        return;
    }
    QAbstractItemModel* source = sourceModel();
    const QModelIndex idx = source->index(0, 0);
    const QString url = idx.data(HistoryModel::UrlStringRole).toString();
    int carried = 0;
    const auto it = m_historyHash.constFind(url);
    if (it != m_historyHash.constEnd()) {
        const int row = rowOfOffset(*it);
        if (row >= 0) {
            carried = m_filteredRows.at(row).frecency;
            // The move is announced as a removal and an insertion; table and hash both change
            // before each end call, so views reading then find them in agreement.
            beginRemoveRows(QModelIndex(), row, row);
            m_filteredRows.removeAt(row);
            m_historyHash.remove(url);
            endRemoveRows();
        }
    }
    beginInsertRows(QModelIndex(), 0, 0);
    // The count already includes the new visit, which makes this the largest offset. The older
    // visits' sum is carried over as it was scored.
    const int sourceOffset = source->rowCount();
    m_filteredRows.insert(0, FilteredRow{sourceOffset, visitScore(idx) + carried});
    m_historyHash.insert(url, sourceOffset);
    endInsertRows();
}

void HistoryFilterModel::sourceRowsRemoved(const QModelIndex&, int, int)
{
    // A removed source row lowers the count and with it the offsets of the newer rows, so the
    // stored keys no longer fit.
    sourceReset();
}

bool HistoryFilterModel::removeRows(int row, int count, const QModelIndex& parent)
{
    auto* history = qobject_cast<HistoryModel*>(sourceModel());
    if (history == nullptr || parent.isValid() || row < 0 || count <= 0 || row + count > rowCount(parent))
        return false;
    // Gathered before the removal, while the rows can still be read.
    QSet<QString> urls;
    for (int i = row; i < row + count; ++i)
        urls.insert(index(i, 0).data(HistoryModel::UrlStringRole).toString());
    const int oldCount = m_filteredRows.count();
    m_ownRemoval = true;
    beginRemoveRows(parent, row, row + count - 1);
    history->removeAddresses(urls);
    // The source reset itself; rows are read afresh from here on.
    m_loaded = false;
    endRemoveRows();
    m_ownRemoval = false;
    // Expiry can run within the removal and take further addresses. If 10 rows less 2 leave 7
    // instead of 8, the announced range was not the whole change, and views need a full reset.
    if (oldCount - count != rowCount())
        sourceReset();
    return true;
}
