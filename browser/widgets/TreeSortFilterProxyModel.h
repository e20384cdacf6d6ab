#pragma once
// The search filter of the browser's tree dialogs: every folder with
// children stays, the filter text (case ignored) decides the leaves. GUI
// thread only.

#include <QSortFilterProxyModel>

class TreeSortFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit TreeSortFilterProxyModel(QObject* parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};
