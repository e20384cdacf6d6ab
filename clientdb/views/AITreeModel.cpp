/*
 * Copies the client database tree into nodes of its own and serves them to Qt as a read-only item
 * model. The constructor does all the copying under the tree's lock; afterwards the model no
 * longer touches the tree. Each QModelIndex carries its node as internal pointer, which the other
 * methods read back through nodeOf. The root node never gets an index: Qt's invalid index stands
 * for it.
 */
#include "AITreeModel.h"

#include "ClientDBTree.h"
#include "CommonFunction.h"
#include "GUIFunction.h"

// Appending to the parent also hands over ownership, so the builder may drop the pointer that new
// returns.
AITreeItem::AITreeItem(const std::wstring& text, int level, AITreeItem* parent)
    : text(text), parent(parent), level(level)
{
    if (parent != nullptr)
        parent->children.append(this);
}

AITreeItem::~AITreeItem() { qDeleteAll(children); }

AITreeModel::AITreeModel(ClientDBTree* tree, QObject* parent)
    : QAbstractItemModel(parent), m_root(new AITreeItem(L"AI", AITreeItem::ROOT, nullptr))
{
    m_root->disabled = false;
    if (tree == nullptr)
        return;
    const bool byAddress = tree->KeyMode() != 0;
    const ClientDBEntries& entries = tree->LockTree();
    for (const auto& [key, entry] : entries) {
        // Both prefixes are four characters long, and DVAITreeView cuts exactly four off to get
        // the key back. Change them together.
        const std::wstring name = byAddress ? L"IP: " + CommonFunction::StrToWStr(key.address)
                                            : L"ID: " + CommonFunction::UIntToWStr(static_cast<unsigned>(key.id), 0);
        auto* server = new AITreeItem(name, AITreeItem::SERVER, m_root);
        server->disabled = !entry.open;
        // A server that is not open stays disabled and gets no children, even if its entry still
        // lists databases.
        if (!entry.open)
            continue;
        for (const auto& [database, sheets] : entry.databases) {
            auto* node = new AITreeItem(database, AITreeItem::DATABASE, server);
            node->disabled = false;
            for (const std::wstring& sheet : sheets)
                (new AITreeItem(sheet, AITreeItem::SHEET, node))->disabled = false;
        }
    }
    tree->UnlockTree();
}

AITreeModel::~AITreeModel() { delete m_root; }

AITreeItem* AITreeModel::ItemOf(const QModelIndex& index)
{
    return index.isValid() ? static_cast<AITreeItem*>(index.internalPointer()) : nullptr;
}

// Unlike ItemOf, which gives null, this maps the invalid index to the root, so index() and
// rowCount() need no special case for the top level.
AITreeItem* AITreeModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<AITreeItem*>(index.internalPointer()) : m_root;
}

QModelIndex AITreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const AITreeItem* node = nodeOf(parent);
    if (row < 0 || row >= node->children.size())
        return QModelIndex();
    return createIndex(row, column, node->children.at(row));
}

QModelIndex AITreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    // Servers report no parent, because the root has no index of its own.
    AITreeItem* up = nodeOf(index)->parent;
    if (up == nullptr || up == m_root)
        return QModelIndex();
    // The row is the parent's position among its own siblings: for a database of the second server
    // this gives row 1. Since up is not the root here, up->parent is set.
    return createIndex(up->parent->children.indexOf(up), 0, up);
}

int AITreeModel::rowCount(const QModelIndex& parent) const { return nodeOf(parent)->children.size(); }

int AITreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant AITreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return QVariant();
    return WStrToQStr(nodeOf(index)->text);
}

QVariant AITreeModel::headerData(int, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return WStrToQStr(m_root->text);
    return QVariant();
}

Qt::ItemFlags AITreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsEnabled;
    // Only sheets can be selected; enabled servers and databases merely open and close.
    const AITreeItem* node = nodeOf(index);
    if (node->disabled)
        return Qt::NoItemFlags;
    if (node->level == AITreeItem::SHEET)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled;
}
