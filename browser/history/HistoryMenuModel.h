#pragma once
// The day tree laid out for the history menu: the newest day's first pages
// (at most 15) at the top, then one folder per day; the newest day's folder
// only when it holds more than those. GUI thread only; the tree must outlive
// the model.

#include <QAbstractProxyModel>

class HistoryTreeModel;
class QMimeData;

class HistoryMenuModel final : public QAbstractProxyModel
{
    Q_OBJECT

public:
    static constexpr int MOVEDROWS = 15;

    HistoryMenuModel(HistoryTreeModel* sourceModel, QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index = QModelIndex()) const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    // The newest day's pages shown at the top level.
    int promotedRowCount() const;

private:
    // The newest day lies wholly at the top level, so its folder is left out.
    bool newestDayPromoted() const;

    HistoryTreeModel* m_treeModel;
};
