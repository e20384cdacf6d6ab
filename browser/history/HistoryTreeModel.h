#pragma once
// The address model's rows grouped by the day of their newest visit: one top
// row per day ("Earlier Today" or the date), newest first, the day's
// addresses under it. The history dialog shows it; the menu model rearranges
// it. GUI thread only.

#include <QAbstractProxyModel>
#include <QVector>

#include "HistoryEntry.h"

class HistoryTreeModel final : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit HistoryTreeModel(QAbstractItemModel* sourceModel, QObject* parent = nullptr);

    // Which day is today (empty: the system clock's).
    void setClock(HistoryClock clock) { m_clock = std::move(clock); }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    int columnCount(const QModelIndex& parent) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setSourceModel(QAbstractItemModel* sourceModel) override;

private slots:
    void sourceReset();
    void sourceRowsInserted(const QModelIndex& parent, int start, int end);
    void sourceRowsRemoved(const QModelIndex& parent, int start, int end);

private:
    // The source row where the day begins (the source row count past the last day).
    int dayStartRow(int day) const;
    void computeDayStarts() const;

    HistoryClock m_clock;
    mutable QVector<int> m_sourceRowCache;  // dayStarts
    bool m_removingDown = false;            // ownRemoval
    QList<QMetaObject::Connection> m_sourceConnections;
};
