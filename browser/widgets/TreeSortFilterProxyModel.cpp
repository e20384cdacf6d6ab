/*
 * Filters a tree by text but keeps parent rows.
 */
#include "TreeSortFilterProxyModel.h"

TreeSortFilterProxyModel::TreeSortFilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

bool TreeSortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    // Tested before the text, because rejecting a parent would also hide the matching leaves below
    // it.
    if (sourceModel()->hasChildren(index))
        return true;
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}
