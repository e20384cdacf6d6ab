#pragma once
// Each address of the history once, at the row of its newest visit, with its
// frecency (the visits' scores by age, summed); answers "was this address
// visited" for the manager. Lazy: rebuilt at the first access after a reset
// or a removal; a new visit moves one row. GUI thread only.

#include <QAbstractProxyModel>
#include <QDateTime>
#include <QHash>
#include <QVector>

#include "HistoryEntry.h"

class HistoryFilterModel final : public QAbstractProxyModel
{
    Q_OBJECT

public:
    enum Roles { FrecencyRole = Qt::UserRole + 6, MaxRole = FrecencyRole };

    explicit HistoryFilterModel(QAbstractItemModel* sourceModel, QObject* parent = nullptr);

    // The clock of the scores' ages (empty: the system's).
    void setClock(HistoryClock clock) { m_clock = std::move(clock); }
    // Score of one visit days old (days to the rebuild; negative: after it).
    static int scoreForDays(qint64 days);

    bool historyContains(const QString& url) const;
    // The source row of the address's newest visit; 0 when unknown.
    int newestVisitRow(const QString& url) const;
    void recomputeFrecencies();

    void setSourceModel(QAbstractItemModel* sourceModel) override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index = QModelIndex()) const override;
    // Removes every visit of the rows' addresses (and only those).
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

private slots:
    void sourceReset();
    void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void sourceRowsInserted(const QModelIndex& parent, int start, int end);
    void sourceRowsRemoved(const QModelIndex& parent, int start, int end);

private:
    struct FilteredRow
    {
        int sourceOffset;
        int frecency;
    };

    void rebuild() const;
    int visitScore(const QModelIndex& sourceIndex) const;
    // The row holding this offset, or -1.
    int rowOfOffset(int offset) const;

    HistoryClock m_clock;
    mutable QVector<FilteredRow> m_filteredRows;
    mutable QHash<QString, int> m_historyHash;
    mutable bool m_loaded = false;
    mutable QDateTime m_scoreTime;
    bool m_ownRemoval = false;  // inside removeRows: the source's reset ends it
    QList<QMetaObject::Connection> m_sourceConnections;
};
