#pragma once
// The manager's engines as a two-column table: the name with the icon and
// the description as tool tip, and the keywords, which the user edits as a
// text of keywords split at blanks and commas. Reset at every change of the
// manager. GUI thread only.

#include <QAbstractTableModel>

class OpenSearchEngine;
class OpenSearchManager;

class OpenSearchEngineModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The manager is not owned and must outlive the model.
    explicit OpenSearchEngineModel(OpenSearchManager* manager, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Never the last engine: the manager keeps one.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected slots:
    void enginesChanged();

private:
    OpenSearchEngine* engineAt(const QModelIndex& index) const;

    OpenSearchManager* m_manager;
    bool m_removing = false;
};
