#include "HistoryCompletionModel.h"

#include <algorithm>

#include <QFont>
#include <QUrl>

#include "HistoryFilterModel.h"
#include "HistoryModel.h"

namespace {
// What "\w" counts as a word character.
bool isCompletionWordChar(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
}
} // namespace

HistoryCompletionModel::HistoryCompletionModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
}

void HistoryCompletionModel::setSearchString(const QString& text)
{
    if (text == m_searchString)
        return;
    m_searchString = text;
    forgetScores();
    // Filtered and sorted afresh: a row kept from the last text may have
    // gained or lost its word-start bonus, and only a full sort is stable.
    invalidate();
}

void HistoryCompletionModel::setMatchesCurrent(bool current)
{
    if (current == m_matchesCurrent)
        return;
    m_matchesCurrent = current;
    const int rows = rowCount();
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, 0));
}

bool HistoryCompletionModel::hasWordStart(const QString& text, const QString& word)
{
    // An empty text: "\b" alone, found wherever a word begins or ends.
    if (word.isEmpty())
        return std::any_of(text.begin(), text.end(), isCompletionWordChar);
    // A boundary lies between a word character and another character (or an
    // end), whatever the typed text starts with.
    const bool firstIsWord = isCompletionWordChar(word.at(0));
    for (int at = text.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(word, at + 1, Qt::CaseInsensitive)) {
        const bool beforeIsWord = at > 0 && isCompletionWordChar(text.at(at - 1));
        if (beforeIsWord != firstIsWord)
            return true;
    }
    return false;
}

int HistoryCompletionModel::score(int sourceRow) const
{
    const QAbstractItemModel* source = sourceModel();
    const int rows = source != nullptr ? source->rowCount() : 0;
    if (sourceRow < 0 || sourceRow >= rows)
        return 0;
    if (m_scores.size() != rows)
        m_scores.fill(-1, rows);
    int& kept = m_scores[sourceRow];
    if (kept >= 0)
        return kept;
    const QModelIndex index = source->index(sourceRow, 0);
    int value = source->data(index, HistoryFilterModel::FrecencyRole).toInt();
    const QString host = source->data(index, HistoryModel::UrlRole).toUrl().host();
    if (hasWordStart(host, m_searchString)
        || hasWordStart(source->data(index, HistoryModel::TitleRole).toString(), m_searchString))
        value *= 2;
    kept = value;
    return value;
}

QVariant HistoryCompletionModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QSortFilterProxyModel::data(index, role);
    if (role == CompletionMatchRole)
        return m_matchesCurrent ? QStringLiteral("a") : QStringLiteral("b");
    if (role == Qt::FontRole && index.column() == 1) {
        QFont font = qvariant_cast<QFont>(QSortFilterProxyModel::data(index, role));
        font.setWeight(QFont::Light);
        return font;
    }
    if (role == Qt::DisplayRole) {
        const QModelIndex source = mapToSource(index);
        return index.column() == 0 ? source.data(HistoryModel::UrlStringRole) : source.data(HistoryModel::TitleRole);
    }
    return QSortFilterProxyModel::data(index, role);
}

void HistoryCompletionModel::setSourceModel(QAbstractItemModel* model)
{
    for (const QMetaObject::Connection& connection : qAsConst(m_sourceConnections))
        disconnect(connection);
    m_sourceConnections.clear();
    forgetScores();
    // Connected before the base's own handlers, so the scores are gone before
    // it filters or sorts the changed rows.
    if (model != nullptr) {
        const auto forget = [this] { forgetScores(); };
        m_sourceConnections << connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, forget)
                            << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, forget)
                            << connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, forget)
                            << connect(model, &QAbstractItemModel::modelAboutToBeReset, this, forget)
                            << connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, forget)
                            << connect(model, &QAbstractItemModel::dataChanged, this, forget);
    }
    QSortFilterProxyModel::setSourceModel(model);
}

bool HistoryCompletionModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (m_searchString.isEmpty())
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return index.data(HistoryModel::UrlStringRole).toString().contains(m_searchString, Qt::CaseInsensitive)
        || index.data(HistoryModel::TitleRole).toString().contains(m_searchString, Qt::CaseInsensitive);
}

bool HistoryCompletionModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // Higher scores first; equal ones keep the source's order (the sort is stable).
    return score(right.row()) < score(left.row());
}
