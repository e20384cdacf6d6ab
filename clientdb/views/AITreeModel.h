#pragma once
// The item model of the client-database tree view: servers (by address or
// id), their databases and sheets, copied out of a ClientDBTree under its
// reader lock when the model is built. Rebuilt, never edited. GUI thread.

#include <string>

#include <QAbstractItemModel>
#include <QList>

class ClientDBTree;

// One node; owns its children.
class AITreeItem final
{
public:
    enum Level { ROOT = 0, SERVER = 1, DATABASE = 2, SHEET = 3 };

    // Starts disabled; the builder enables it. Appends itself to the parent.
    AITreeItem(const std::wstring& text, int level, AITreeItem* parent);
    ~AITreeItem();
    AITreeItem(const AITreeItem&) = delete;
    AITreeItem& operator=(const AITreeItem&) = delete;

    QList<AITreeItem*> children;
    std::wstring text;
    AITreeItem* parent;
    bool disabled = true;
    int level;
};

class AITreeModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    // Reads the tree under its reader lock; the tree need not outlive the model.
    AITreeModel(ClientDBTree* tree, QObject* parent);
    ~AITreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static AITreeItem* ItemOf(const QModelIndex& index);

private:
    AITreeItem* nodeOf(const QModelIndex& index) const;

    AITreeItem* const m_root;  // owned
};
