/*
 * Serves the login table from a private copy of the manager's records, so views read the copy and
 * not the manager. A change signal from the manager replaces the whole copy inside a model reset.
 * Removal goes the other way: it shortens the copy first, then hands what is left to the manager,
 * with the signal cut off meanwhile.
 */
#include "AutoFillModel.h"

#include <QDebug>
#include <QStringList>

#include "BrowserApplication.h"

AutoFillModel::AutoFillModel(QObject* parent, AutoFillManager* manager)
    : QAbstractTableModel(parent),
      m_manager(manager != nullptr ? manager : BrowserApplication::sharedAutoFillManager())
{
    Q_ASSERT(m_manager != nullptr);
    connect(m_manager, &AutoFillManager::autoFillChanged, this, &AutoFillModel::autoFillChanged);
    // Records the manager already holds are announced by no signal, so the first copy is taken by
    // calling the slot directly.
    autoFillChanged();
}

void AutoFillModel::autoFillChanged()
{
    beginResetModel();
    m_forms = m_manager->forms();
    endResetModel();
}

int AutoFillModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_forms.size();
}

int AutoFillModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QString AutoFillModel::userName(const AutoFillManager::Form& form)
{
    QStringList candidateNames;
    QString candidateValue;
    bool passwordSetAside = false;
    for (const auto& element : form.elements) {
        const QString name = element.first.toLower();
        // Tested before the user names, so "user_password", which matches both, is set aside and
        // its value is not returned.
        if (name.contains(QLatin1String("pass"))) {
            passwordSetAside = true;
            continue;
        }
        if (name.contains(QLatin1String("user")) || name.contains(QLatin1String("email")) ||
            name.contains(QLatin1String("login")) || name == QLatin1String("u"))
            return element.second;
        candidateNames.append(element.first);
        // Holds the latest candidate's value only; it is used just when there is exactly one.
        candidateValue = element.second;
    }
    // A lone field is a user name only beside a password it was told from;
    // alone it may be the password itself.
    if (candidateNames.size() == 1 && passwordSetAside)
        return candidateValue;
    // Only names are logged and returned here, since one of the values may be the password: fields
    // "a" and "b" give "a,b".
    qWarning() << "AutoFillModel: Unknown user id, choices:" << candidateNames << "url" << form.url.toString();
    return candidateNames.join(QLatin1Char(','));
}

QVariant AutoFillModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_forms.size())
        return QVariant();
    const AutoFillManager::Form& form = m_forms.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (index.column() == 0)
            return form.url.host();
        if (index.column() == 1)
            return userName(form);
        break;
    case Qt::UserRole:
        return form.hasPassword;
    default:
        break;
    }
    return QVariant();
}

QVariant AutoFillModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section == 0)
            return tr("WebSite");
        if (section == 1)
            return tr("User Name");
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool AutoFillModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // With 3 records, row 2 and count 1 pass (3 > 3 is false), while row 2 and count 2 are
    // refused.
    if (parent.isValid() || row < 0 || count <= 0 || row + count > m_forms.size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    // From the last row down, so the positions still to be removed do not shift.
    for (int i = row + count - 1; i >= row; --i)
        m_forms.removeAt(i);
    // No reset of this model in the middle of its own removal.
    disconnect(m_manager, &AutoFillManager::autoFillChanged, this, &AutoFillModel::autoFillChanged);
    m_manager->setForms(m_forms);
    connect(m_manager, &AutoFillManager::autoFillChanged, this, &AutoFillModel::autoFillChanged);
    endRemoveRows();
    return true;
}
