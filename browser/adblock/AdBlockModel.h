#pragma once
// The tree behind the "AdBlock Configuration" dialog: the manager's
// subscriptions as top-level rows, each with its rules below, in file order.
// It keeps no copy: every call reads the manager. A rule row's internal
// pointer is its subscription. GUI thread only.

#include <optional>

#include <QAbstractItemModel>
#include <QMetaObject>

#include "AdBlockRule.h"

class AdBlockManager;
class AdBlockSubscription;

class AdBlockModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    // Over AdBlockManager::instance(), whose every rulesChanged() resets the
    // model, except while the model itself edits or removes rows.
    explicit AdBlockModel(QObject* parent = nullptr);

    // The subscription of a top-level row; none for a rule row and for a row
    // outside the manager's list.
    AdBlockSubscription* subscription(const QModelIndex& index) const;
    // The rule of a rule row, by value; an empty rule when there is none.
    AdBlockRule rule(const QModelIndex& index) const;
    // The top-level row of the subscription; invalid when it is not listed.
    QModelIndex index(AdBlockSubscription* subscription) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

private slots:
    void rulesChanged();

private:
    // Holds the manager's resets off while the model changes rows itself, so
    // the view keeps its rows, current item and open branches.
    class ResetPause;
    friend class ResetPause;

    // The listed subscription a rule row points to; none once it is gone.
    AdBlockSubscription* ruleSubscription(const QModelIndex& index) const;
    // The rule of a rule row whose subscription is still listed.
    std::optional<AdBlockRule> ruleAt(const QModelIndex& index) const;
    bool ownIndex(const QModelIndex& index) const;
    void connectResets();

    AdBlockManager* m_manager;
    QMetaObject::Connection m_resets;
};
