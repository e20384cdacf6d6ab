/*
 * Presents the manager's list of visits as a flat table and keeps no copy of its own: data() reads
 * the manager's list directly, with the list position as row number. The manager's signals,
 * connected in the constructor, are turned into model notifications for views and proxies. Removal
 * runs the other way, from removeRows() to the manager, with the reset signal cut off while it
 * lasts.
 */
#include "HistoryModel.h"

#include <QFileInfo>
#include <QUrl>

#include "BrowserApplication.h"
#include "HistoryManager.h"

HistoryModel::HistoryModel(HistoryManager* history, QObject* parent) : QAbstractTableModel(parent), m_history(history)
{
    Q_ASSERT(m_history != nullptr);
    connect(m_history, &HistoryManager::historyReset, this, &HistoryModel::historyReset);
    // A removal made in the manager itself is announced as a full reset, without working out which
    // row went.
    connect(m_history, &HistoryManager::entryRemoved, this, &HistoryModel::historyReset);
    connect(m_history, &HistoryManager::entryAdded, this, &HistoryModel::entryAdded);
    connect(m_history, &HistoryManager::entryUpdated, this, &HistoryModel::entryUpdated);
}

QString HistoryModel::displayTitle(const HistoryEntry& entry)
{
    if (!entry.title.isEmpty())
        return entry.title;
    // With no title, the path "/docs/guide.html" shows as "guide.html"; "/docs/" has no file name,
    // so the whole address is shown.
    const QString fileName = QFileInfo(QUrl(entry.url).path()).fileName();
    return fileName.isEmpty() ? entry.url : fileName;
}

void HistoryModel::historyReset()
{
    // The rows live in the manager, so nothing has to be swapped between the two calls; they make
    // the views read everything again.
    beginResetModel();
    endResetModel();
}

void HistoryModel::entryAdded()
{
    beginInsertRows(QModelIndex(), 0, 0);
    endInsertRows();
}

void HistoryModel::entryUpdated(int offset)
{
    const QModelIndex idx = index(offset, 0);
    emit dataChanged(idx, idx);
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case 0:
            return tr("Title");
        case 1:
            return tr("Address");
        default:
            break;
        }
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    const QList<HistoryEntry>& list = m_history->historyList();
    // An index past the end of the list yields an empty value instead of an out-of-range read.
    if (!index.isValid() || index.row() < 0 || index.row() >= list.size())
        return QVariant();
    const HistoryEntry& item = list.at(index.row());
    switch (role) {
    case DateTimeRole:
        return item.dateTime;
    case DateRole:
        return item.dateTime.date();
    case UrlRole:
        return QUrl(item.url);
    case UrlStringRole:
        return item.url;
    case TitleRole:
        return displayTitle(item);
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (index.column() == 0)
            return displayTitle(item);
        if (index.column() == 1)
            return item.url;
        break;
    case Qt::DecorationRole:
        if (index.column() == 0)
            return BrowserApplication::iconForUrl(QUrl(item.url));
        break;
    default:
        break;
    }
    return QVariant();
}

int HistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

int HistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_history->historyList().count();
}

bool HistoryModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid())
        return false;
    Q_ASSERT(row >= 0 && count >= 0 && row + count <= rowCount());
    // For row 4 and count 3, lastRow is 6 and entries 6, 5 and 4 are taken out; going backwards
    // keeps the lower positions valid.
    const int lastRow = row + count - 1;
    beginRemoveRows(parent, row, lastRow);
    QList<HistoryEntry> lst = m_history->entries();
    for (int i = lastRow; i >= row; --i)
        lst.removeAt(i);
    // The manager's reset would reset this model inside its own removal.
    disconnect(m_history, &HistoryManager::historyReset, this, &HistoryModel::historyReset);
    m_history->replaceEntries(lst, false);
    connect(m_history, &HistoryManager::historyReset, this, &HistoryModel::historyReset);
    // Listeners to rowsRemoved, such as the tree model, run inside this call, so the manager must
    // already hold the shortened list.
    endRemoveRows();
    return true;
}

void HistoryModel::removeAddresses(const QSet<QString>& urls)
{
    m_history->removeAddresses(urls);
}
