#pragma once
// The saved logins as a two-column table: the site's host and the user name
// (never a password), over a copy of the autofill manager's records that
// follows each of its changes. Removing rows hands the rest back to the
// manager, which saves them. GUI thread only.

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include "AutoFillManager.h"

class AutoFillModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    // A null manager: the shared one. The manager must outlive the model.
    explicit AutoFillModel(QObject* parent = nullptr, AutoFillManager* manager = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // What the "User Name" column shows for a record: a field named like a
    // user name; else the one field left when only a password-named field
    // was set aside; else the candidate field names joined by ",".
    static QString userName(const AutoFillManager::Form& form);

public slots:
    void autoFillChanged();

private:
    AutoFillManager* m_manager;
    QList<AutoFillManager::Form> m_forms;
};
