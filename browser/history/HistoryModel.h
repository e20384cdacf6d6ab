#pragma once
// Every visit of the history as one row of a two-column table ("Title",
// "Address"), row 0 the newest; the item roles the history's views and
// proxies read. GUI thread only; the manager must outlive the model.

#include <QAbstractTableModel>
#include <QSet>

class HistoryEntry;
class HistoryManager;

class HistoryModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Roles {
        DateRole = Qt::UserRole + 1,
        DateTimeRole = Qt::UserRole + 2,
        UrlRole = Qt::UserRole + 3,
        UrlStringRole = Qt::UserRole + 4,
        TitleRole = Qt::UserRole + 5,
        MaxRole = TitleRole
    };

    HistoryModel(HistoryManager* history, QObject* parent = nullptr);

    // The title, else the file name of the address's path, else the address.
    static QString displayTitle(const HistoryEntry& entry);

    HistoryManager* historyManager() const { return m_history; }

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // REQUIRES: the range lies inside the list.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // Removes every visit of these address texts as one reset of this model.
    void removeAddresses(const QSet<QString>& urls);

public slots:
    void historyReset();
    void entryAdded();
    void entryUpdated(int offset);

private:
    HistoryManager* m_history;
};
