/*
 * Presents the manager's subscriptions as top-level rows and their rules as rows below them. It
 * keeps no copy: each query reads the manager's lists again. An index tells its level by its
 * internal pointer, which is null for a subscription and points to the owning subscription for a
 * rule. Changes from elsewhere reset the whole model, while edits made through setData() and
 * removeRows() suspend that reset and announce just the rows concerned.
 */
#include "AdBlockModel.h"

#include <optional>

#include <QList>

#include "AdBlockManager.h"
#include "AdBlockSubscription.h"

// Nested pauses (a removal that edits) reconnect once, at the outermost end.
class AdBlockModel::ResetPause
{
public:
    // Disconnecting also empties the stored connection handle. An inner pause therefore finds
    // nothing to disconnect, forgets the model, and leaves reconnecting to the outer one.
    explicit ResetPause(AdBlockModel* model) : m_model(model)
    {
        if (m_model->m_resets)
            QObject::disconnect(m_model->m_resets);
        else
            m_model = nullptr;
    }
    ~ResetPause()
    {
        if (m_model != nullptr)
            m_model->connectResets();
    }
    // A copy would reconnect a second time when destroyed, and each change would then reset the
    // model twice.
    ResetPause(const ResetPause&) = delete;
    ResetPause& operator=(const ResetPause&) = delete;

private:
    AdBlockModel* m_model;
};

AdBlockModel::AdBlockModel(QObject* parent) : QAbstractItemModel(parent), m_manager(AdBlockManager::instance())
{
    connectResets();
}

void AdBlockModel::connectResets()
{
    m_resets = connect(m_manager, &AdBlockManager::rulesChanged, this, &AdBlockModel::rulesChanged);
}

void AdBlockModel::rulesChanged()
{
    // The signal does not say what changed, so the only sound answer is a full reset, which makes
    // views drop the indexes they hold.
    beginResetModel();
    endResetModel();
}

bool AdBlockModel::ownIndex(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this;
}

AdBlockSubscription* AdBlockModel::subscription(const QModelIndex& index) const
{
    if (!ownIndex(index) || index.internalPointer() != nullptr)
        return nullptr;
    const QList<AdBlockSubscription*> subscriptions = m_manager->subscriptions();
    // An index kept from before a removal can point past the end of the shorter list.
    if (index.row() >= subscriptions.size())
        return nullptr;
    return subscriptions.at(index.row());
}

AdBlockSubscription* AdBlockModel::ruleSubscription(const QModelIndex& index) const
{
    if (!ownIndex(index))
        return nullptr;
    // Compared, never followed, until found in the list: a removed
    // subscription may already be deleted.
    auto* subscription = static_cast<AdBlockSubscription*>(index.internalPointer());
    if (subscription == nullptr || !m_manager->subscriptions().contains(subscription))
        return nullptr;
    return subscription;
}

// An empty result means there is no such rule, which a default-made rule could not tell apart from
// a rule with no text.
std::optional<AdBlockRule> AdBlockModel::ruleAt(const QModelIndex& index) const
{
    AdBlockSubscription* subscription = ruleSubscription(index);
    if (subscription == nullptr)
        return std::nullopt;
    const QList<AdBlockRule> rules = subscription->allRules();
    if (index.row() >= rules.size())
        return std::nullopt;
    return rules.at(index.row());
}

AdBlockRule AdBlockModel::rule(const QModelIndex& index) const
{
    return ruleAt(index).value_or(AdBlockRule());
}

QModelIndex AdBlockModel::index(AdBlockSubscription* subscription) const
{
    const int row = subscription == nullptr ? -1 : m_manager->subscriptions().indexOf(subscription);
    if (row < 0)
        return QModelIndex();
    return createIndex(row, 0);
}

QModelIndex AdBlockModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || row >= rowCount(parent) || column >= columnCount(parent))
        return QModelIndex();
    if (!parent.isValid())
        return createIndex(row, column);
    // The pointer cannot be null here: a parent without a subscription has no rows and was turned
    // away above. A null one would make the rule look like a top-level row.
    return createIndex(row, column, subscription(parent));
}

QModelIndex AdBlockModel::parent(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalPointer() == nullptr)
        return QModelIndex();
    // For rule 3 of the subscription in row 1 this gives the index of row 1. If the subscription
    // has left the list, the lookup gives null and the parent is invalid.
    return this->index(ruleSubscription(index));
}

int AdBlockModel::rowCount(const QModelIndex& parent) const
{
    // By the convention of item models, only column 0 has children.
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return m_manager->subscriptions().size();
    if (parent.internalPointer() != nullptr)
        return 0;
    AdBlockSubscription* listed = subscription(parent);
    return listed == nullptr ? 0 : listed->allRules().size();
}

int AdBlockModel::columnCount(const QModelIndex& parent) const
{
    return parent.column() > 0 ? 0 : 1;
}

bool AdBlockModel::hasChildren(const QModelIndex& parent) const
{
    // An empty subscription still reports children, so a tree filter keeps it.
    return !parent.isValid() || parent.internalPointer() == nullptr;
}

QVariant AdBlockModel::data(const QModelIndex& index, int role) const
{
    if (!ownIndex(index) || index.column() != 0)
        return QVariant();
    if (index.internalPointer() == nullptr) {
        AdBlockSubscription* listed = subscription(index);
        if (listed == nullptr)
            return QVariant();
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return listed->title();
        if (role == Qt::CheckStateRole)
            return listed->isEnabled() ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    }
    const std::optional<AdBlockRule> shown = ruleAt(index);
    if (!shown)
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return shown->filter();
    if (role == Qt::CheckStateRole)
        return shown->isEnabled() ? Qt::Checked : Qt::Unchecked;
    return QVariant();
}

QVariant AdBlockModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == 0)
        return tr("Rule");
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags AdBlockModel::flags(const QModelIndex& index) const
{
    if (!ownIndex(index))
        return Qt::NoItemFlags;
    // Subscription rows are always enabled, so one that is switched off can be switched on again.
    // Its rules are greyed out meanwhile but keep their own check state.
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEditable;
    if (index.internalPointer() == nullptr) {
        flags |= Qt::ItemIsEnabled;
    } else {
        AdBlockSubscription* owner = ruleSubscription(index);
        if (owner != nullptr && owner->isEnabled())
            flags |= Qt::ItemIsEnabled;
    }
    return flags;
}

bool AdBlockModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!ownIndex(index) || index.column() != 0 || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const bool text = role == Qt::DisplayRole || role == Qt::EditRole;
    if (!text && role != Qt::CheckStateRole)
        return false;
    // The edit comes back as the manager's rulesChanged. A reset at that point would invalidate
    // the index still in use below and make the view lose its expanded rows.
    ResetPause pause(this);
    if (index.internalPointer() == nullptr) {
        AdBlockSubscription* listed = subscription(index);
        if (listed == nullptr)
            return false;
        if (text) {
            listed->setTitle(value.toString());
            emit dataChanged(index, index);
            return true;
        }
        // Only a full check switches on; a partial one counts as off.
        listed->setEnabled(value.toInt() == Qt::Checked);
        emit dataChanged(index, index);
        // The rule rows' enabled flag follows the subscription's: redraw them.
        const int rules = rowCount(index);
        if (rules > 0)
            emit dataChanged(this->index(0, 0, index), this->index(rules - 1, 0, index));
        return true;
    }
    // The rule is changed as a copy and then handed back to its subscription by row number.
    std::optional<AdBlockRule> changed = ruleAt(index);
    if (!changed)
        return false;
    if (text)
        changed->setFilter(value.toString());
    else
        changed->setEnabled(value.toInt() == Qt::Checked);
    // Not null here, because ruleAt() has just found a rule through the same lookup.
    ruleSubscription(index)->replaceRule(*changed, index.row());
    emit dataChanged(index, index);
    return true;
}

bool AdBlockModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // Added in 64 bits because the sum can pass the range of int: row 1 with count 2147483647
    // gives 2147483648, which is refused instead of wrapping to a negative number. A rule row as
    // parent has no rows, so it is refused as well.
    if (row < 0 || count <= 0 || static_cast<qint64>(row) + count > rowCount(parent))
        return false;
    const int last = row + count - 1;
    if (parent.isValid()) {
        AdBlockSubscription* owner = subscription(parent);
        if (owner == nullptr)
            return false;
        // Paused before the removal is announced, as a reset must not fall between the begin and
        // end calls.
        ResetPause pause(this);
        beginRemoveRows(parent, row, last);
        // From the last row down, so the numbers still to come stay right: row 2 with count 3
        // removes 4, 3 and 2.
        for (int i = last; i >= row; --i)
            owner->removeRule(i);
        endRemoveRows();
        return true;
    }
    ResetPause pause(this);
    beginRemoveRows(QModelIndex(), row, last);
    // This list is a copy taken before the first removal, so its positions hold while the
    // manager's own list shrinks.
    const QList<AdBlockSubscription*> subscriptions = m_manager->subscriptions();
    for (int i = last; i >= row; --i)
        m_manager->removeSubscription(subscriptions.at(i));
    endRemoveRows();
    return true;
}
