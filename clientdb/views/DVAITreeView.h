#pragma once
// The client-database tree as a tree view: servers, databases, sheets. A
// double-click on a sheet names it by server address (address mode) or by
// id. The model is rebuilt on FreshTree_SIGNAL. GUI thread.

#include <QModelIndex>
#include <QString>
#include <QTreeView>

class AITreeModel;
class ClientDBTree;

class DVAITreeView final : public QTreeView
{
    Q_OBJECT

public:
    // The tree must outlive the view. mode true: keyed by server address.
    DVAITreeView(ClientDBTree* tree, bool mode, QWidget* parent = nullptr);

    AITreeModel* TEST_Model() const { return m_model; }

signals:
    void FreshTree_SIGNAL();
    void SheetSelected_SIGNAL(uint id, QString database, QString sheet);
    void SheetSelectedIP_SIGNAL(QString server, QString database, QString sheet);

public slots:
    void FreshTree_SLOT();
    void TView_DSel_SLOT(const QModelIndex& index);

private:
    const bool m_mode;
    ClientDBTree* const m_tree;
    AITreeModel* m_model;  // owned through the QObject parent
};
