/*
 * Reshapes the day tree for a menu: the newest day's first pages, up to MOVEDROWS, stand at the
 * top level, followed by the day folders. The newest day keeps a folder only if some of its pages
 * did not fit. Top-level indexes carry TOP_LEVEL_ID, while those in a folder carry the page's row
 * in the tree's own source model, through which mapToSource() and parent() find it again. The
 * counts are taken from the tree on each call.
 */
#include "HistoryMenuModel.h"

#include <algorithm>

#include <QMimeData>
#include <QUrl>

#include "HistoryModel.h"
#include "HistoryTreeModel.h"

namespace {
constexpr quintptr TOP_LEVEL_ID = quintptr(-1);
}

HistoryMenuModel::HistoryMenuModel(HistoryTreeModel* sourceModel, QObject* parent)
    : QAbstractProxyModel(parent), m_treeModel(sourceModel)
{
    setSourceModel(sourceModel);
}

int HistoryMenuModel::promotedRowCount() const
{
    if (m_treeModel->rowCount() == 0)
        return 0;
    return std::min(m_treeModel->rowCount(m_treeModel->index(0, 0)), MOVEDROWS);
}

bool HistoryMenuModel::newestDayPromoted() const
{
    // Without this check an empty tree would pass as a newest day that fits, and rowCount() would
    // subtract a folder that does not exist, giving -1.
    if (m_treeModel->rowCount() == 0)
        return false;
    const int newestDayRows = m_treeModel->rowCount(m_treeModel->index(0, 0));
    return newestDayRows <= MOVEDROWS;
}

int HistoryMenuModel::columnCount(const QModelIndex& parent) const
{
    return m_treeModel->columnCount(mapToSource(parent));
}

int HistoryMenuModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid()) {
        // With 3 days, the newest holding 4 pages more than MOVEDROWS, the top level has MOVEDROWS
        // + 3 rows. Had all its pages fitted, only 2 folders would follow them.
        const int folders = m_treeModel->rowCount() - (newestDayPromoted() ? 1 : 0);
        return promotedRowCount() + folders;
    }
    if (parent.internalId() == TOP_LEVEL_ID) {
        if (parent.row() < promotedRowCount())
            return 0;
        const QModelIndex treeIndex = mapToSource(parent);
        const int rows = m_treeModel->rowCount(treeIndex);
        // The newest day's folder leaves out the promoted pages, so none is listed twice.
        return treeIndex.row() == 0 ? rows - promotedRowCount() : rows;
    }
    return 0;
}

QModelIndex HistoryMenuModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid())
        return QModelIndex();
    if (proxyIndex.internalId() == TOP_LEVEL_ID) {
        const int promoted = promotedRowCount();
        if (proxyIndex.row() < promoted)
            return m_treeModel->index(proxyIndex.row(), proxyIndex.column(), m_treeModel->index(0, 0));
        // If the newest day's 2 pages are both promoted, its folder is missing and row 2 stands
        // for day 2 - 2 + 1 = 1. With a folder left for that day, the first row after the pages is
        // day 0.
        const int day = proxyIndex.row() - promoted + (newestDayPromoted() ? 1 : 0);
        return m_treeModel->index(day, proxyIndex.column());
    }
    QAbstractItemModel* addresses = m_treeModel->sourceModel();
    return m_treeModel->mapFromSource(addresses->index(static_cast<int>(proxyIndex.internalId()), proxyIndex.column()));
}

QModelIndex HistoryMenuModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid())
        return QModelIndex();
    const QModelIndex address = m_treeModel->mapToSource(sourceIndex);
    return createIndex(sourceIndex.row(), sourceIndex.column(),
                       address.isValid() ? static_cast<quintptr>(address.row()) : TOP_LEVEL_ID);
}

QModelIndex HistoryMenuModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount(parent) || parent.column() > 0 || row >= rowCount(parent))
        return QModelIndex();
    if (!parent.isValid())
        return createIndex(row, column, TOP_LEVEL_ID);
    const QModelIndex treeParent = mapToSource(parent);
    // Row 0 in the newest day's folder is the page after the last promoted one; other days begin
    // at their first page.
    const int skip = treeParent.row() == 0 && !treeParent.parent().isValid() ? promotedRowCount() : 0;
    const QModelIndex treeIndex = m_treeModel->index(row + skip, column, treeParent);
    const QModelIndex address = m_treeModel->mapToSource(treeIndex);
    return createIndex(row, column, static_cast<quintptr>(address.isValid() ? address.row() : treeIndex.row()));
}

QModelIndex HistoryMenuModel::parent(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() == TOP_LEVEL_ID)
        return QModelIndex();
    QAbstractItemModel* addresses = m_treeModel->sourceModel();
    const QModelIndex treeIndex = m_treeModel->mapFromSource(addresses->index(static_cast<int>(index.internalId()), 0));
    const QModelIndex treeDay = treeIndex.parent();
    // Reverses the step in mapToSource(): with 2 promoted pages and no folder for the newest day,
    // day 1 lies at 2 - 1 + 1 = row 2.
    const int row = promotedRowCount() - (newestDayPromoted() ? 1 : 0) + treeDay.row();
    return createIndex(row, 0, TOP_LEVEL_ID);
}

QMimeData* HistoryMenuModel::mimeData(const QModelIndexList& indexes) const
{
    QList<QUrl> urls;
    for (const QModelIndex& index : indexes)
        urls.append(index.data(HistoryModel::UrlRole).toUrl());
    // Created without an owner; the caller takes it over, as is usual for Qt's models.
    auto* mimeData = new QMimeData();
    mimeData->setUrls(urls);
    return mimeData;
}
