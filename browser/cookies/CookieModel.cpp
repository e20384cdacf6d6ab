/*
 * Shows a copy of the jar's cookies as table rows. Views are answered from that copy, which is
 * taken at construction and again, under a full model reset, when the jar reports a change.
 * Removal runs the other way: the shortened list goes to the jar first and then becomes the
 * model's copy, with the jar's signal disconnected meanwhile.
 */
#include "CookieModel.h"

#include <QDateTime>

#include "CookieJar.h"
#include "CookieTables.h"

namespace {
// The order here is the order on screen; ColumnCount must stay last because columnCount returns
// it.
enum CookieColumn { WebsiteColumn, NameColumn, PathColumn, SecureColumn, ExpiresColumn, ContentsColumn, ColumnCount };
} // namespace

CookieModel::CookieModel(CookieJar* jar, QObject* parent) : QAbstractTableModel(parent), m_cookieJar(jar)
{
    if (m_cookieJar == nullptr)
        return;
    connect(m_cookieJar, &CookieJar::cookiesChanged, this, &CookieModel::cookiesChanged);
    m_cookies = m_cookieJar->allCookies();
}

// A valid parent is a cell, and cells have no children in a table. The QPointer turns null when
// the jar is destroyed, so the count falls to 0 although m_cookies still holds its copies.
int CookieModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || m_cookieJar == nullptr ? 0 : m_cookies.size();
}

int CookieModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CookieModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1 and ends here; an unknown column falls to the default branches
    // below.
    if (index.row() < 0 || index.row() >= rowCount())
        return {};
    const QNetworkCookie& cookie = m_cookies.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (index.column()) {
        case WebsiteColumn:
            return cookie.domain();
        case NameColumn:
            return QString::fromUtf8(cookie.name());
        case PathColumn:
            return cookie.path();
        case SecureColumn:
            return cookie.isSecure() ? tr("true") : tr("false");
        case ExpiresColumn:
            return cookie.isSessionCookie() ? tr("Session cookie") : cookie.expirationDate().toString(Qt::TextDate);
        case ContentsColumn:
            return QString::fromUtf8(cookie.value());
        default:
            return {};
        }
    // Names and values stay undecoded bytes here, and a session cookie gives an invalid date
    // instead of a text.
    case Qt::UserRole:
        switch (index.column()) {
        case WebsiteColumn:
            return cookie.domain();
        case NameColumn:
            return cookie.name();
        case PathColumn:
            return cookie.path();
        case SecureColumn:
            return cookie.isSecure();
        case ExpiresColumn:
            return cookie.expirationDate();
        case ContentsColumn:
            return cookie.value();
        default:
            return {};
        }
    case Qt::FontRole:
        return CookieTables::cellFont();
    default:
        return {};
    }
}

QVariant CookieModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Tested before the orientation, so both headers get the hint. The text comes from a second
    // call with the display role; for a vertical header that is the base class's row number, "5"
    // for section 4.
    if (role == Qt::SizeHintRole)
        return CookieTables::headerSizeHint(headerData(section, orientation, Qt::DisplayRole).toString());
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case WebsiteColumn:
        return tr("Website");
    case NameColumn:
        return tr("Name");
    case PathColumn:
        return tr("Path");
    case SecureColumn:
        return tr("Secure");
    case ExpiresColumn:
        return tr("Expires");
    case ContentsColumn:
        return tr("Contents");
    default:
        return {};
    }
}

bool CookieModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || m_cookieJar == nullptr)
        return false;
    // Written as a subtraction so that a huge count cannot overflow row + count. With 5 cookies,
    // row 3 and count 2 pass (3 > 3 is false), while row 4 and count 2 fail (4 > 3).
    if (row < 0 || count <= 0 || row > m_cookies.size() - count)
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    QList<QNetworkCookie> kept = m_cookies;
    // Going from the last row down keeps the indexes still to be removed from shifting.
    for (int i = row + count - 1; i >= row; --i)
        kept.removeAt(i);
    // The jar's own cookiesChanged would reset the model under the removal.
    disconnect(m_cookieJar, &CookieJar::cookiesChanged, this, &CookieModel::cookiesChanged);
    m_cookieJar->setAllCookies(kept);
    connect(m_cookieJar, &CookieJar::cookiesChanged, this, &CookieModel::cookiesChanged);
    // Must change between beginRemoveRows and endRemoveRows, since views expect rowCount to match
    // the announced removal when it ends.
    m_cookies = kept;
    endRemoveRows();
    return true;
}

// A reset makes views drop their selection and persistent indexes, which is why removeRows avoids
// this path.
void CookieModel::cookiesChanged()
{
    beginResetModel();
    if (m_cookieJar != nullptr)
        m_cookies = m_cookieJar->allCookies();
    endResetModel();
}
