/*
 * Presents three separate string lists as consecutive rows of one table, with no stored row
 * structure: reading and removing both find a row's list by subtracting list sizes in the same
 * order. That order, allowed, blocked, session, must stay the same in both places. Adding a host
 * goes through placeHost, which moves it between the lists under a model reset.
 */
#include "CookieExceptionsModel.h"

#include <algorithm>

#include "CookieTables.h"

namespace {
// The last entry is not a column but their count, 2; a new column goes before it.
enum ExceptionColumn { ExceptionWebsiteColumn, ExceptionRuleColumn, ExceptionColumnCount };
} // namespace

CookieExceptionsModel::CookieExceptionsModel(CookieJar* jar, QObject* parent)
    : QAbstractTableModel(parent), m_cookieJar(jar)
{
    if (m_cookieJar == nullptr)
        return;
    m_allowedCookies = m_cookieJar->allowedCookies();
    m_blockedCookies = m_cookieJar->blockedCookies();
    m_sessionCookies = m_cookieJar->allowForSessionCookies();
}

int CookieExceptionsModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, hence 0 for a valid parent. The jar pointer clears itself
    // when the jar is deleted, and the rows vanish with it though the copies remain.
    if (parent.isValid() || m_cookieJar == nullptr)
        return 0;
    return m_allowedCookies.size() + m_blockedCookies.size() + m_sessionCookies.size();
}

int CookieExceptionsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ExceptionColumnCount;
}

QVariant CookieExceptionsModel::data(const QModelIndex& index, int role) const
{
    if (index.row() < 0 || index.row() >= rowCount())
        return {};
    if (role == Qt::FontRole)
        return CookieTables::cellFont();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    int row = index.row();
    const QStringList* list = &m_allowedCookies;
    QString rule = tr("Allow");
    // With 2 allowed and 3 blocked rules, row 4 becomes 4 - 2 = 2, the third blocked rule; row 5
    // becomes 3, then 0, the first session rule.
    if (row >= list->size()) {
        row -= list->size();
        list = &m_blockedCookies;
        rule = tr("Block");
        if (row >= list->size()) {
            row -= list->size();
            list = &m_sessionCookies;
            rule = tr("Allow For Session");
        }
    }
    switch (index.column()) {
    case ExceptionWebsiteColumn:
        return list->at(row);
    case ExceptionRuleColumn:
        return rule;
    default:
        return {};
    }
}

QVariant CookieExceptionsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Calls itself for the title with another role, so it goes one level deep and no further.
    if (role == Qt::SizeHintRole)
        return CookieTables::headerSizeHint(headerData(section, orientation, Qt::DisplayRole).toString());
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section == ExceptionWebsiteColumn)
            return tr("Website");
        if (section == ExceptionRuleColumn)
            return tr("Rule");
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool CookieExceptionsModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || m_cookieJar == nullptr)
        return false;
    // Added in 64 bits so a huge count cannot overflow. With 6 rows, row 4 and count 5 give last =
    // 5; a count of 0 gives last = row - 1 and is refused below.
    const int last = static_cast<int>(std::min<qint64>(qint64(row) + count, rowCount())) - 1;
    if (row < 0 || last < row)
        return false;
    beginRemoveRows(parent, row, last);
    // Goes from the end so that a removal does not shift the rows still to be removed, even when
    // the range crosses from one list into the next.
    for (int i = last; i >= row; --i) {
        int at = i;
        for (QStringList* list : {&m_allowedCookies, &m_blockedCookies, &m_sessionCookies}) {
            if (at < list->size()) {
                list->removeAt(at);
                break;
            }
            at -= list->size();
        }
    }
    endRemoveRows();
    return true;
}

void CookieExceptionsModel::addException(const QString& host, CookieJar::CookieRule rule)
{
    // Stored as the jar compares them: "Example.COM " would match no host.
    const QString ruleHost = host.trimmed().toLower();
    if (ruleHost.isEmpty())
        return;
    switch (rule) {
    case CookieJar::Allow:
        placeHost(ruleHost, m_allowedCookies, m_blockedCookies, m_sessionCookies);
        break;
    case CookieJar::Block:
        placeHost(ruleHost, m_blockedCookies, m_allowedCookies, m_sessionCookies);
        break;
    case CookieJar::AllowForSession:
        placeHost(ruleHost, m_sessionCookies, m_allowedCookies, m_blockedCookies);
        break;
    }
}

void CookieExceptionsModel::placeHost(const QString& host, QStringList& add, QStringList& remove1,
                                      QStringList& remove2)
{
    // One call can take rows from several lists and append another, so the views are told to start
    // over; they lose their selection.
    beginResetModel();
    if (!add.contains(host)) {
        add.append(host);
        remove1.removeOne(host);
        remove2.removeOne(host);
    }
    // With and without the leading dot a rule matches the same hosts: one
    // of the two is enough.
    const QString twin = host.startsWith(QLatin1Char('.')) ? host.mid(1) : QLatin1Char('.') + host;
    // Also taken off the list being added to: allowing ".example.com" replaces an allowed
    // "example.com".
    add.removeOne(twin);
    remove1.removeOne(twin);
    remove2.removeOne(twin);
    endResetModel();
}
