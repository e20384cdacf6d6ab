#pragma once
// Lets the user pick one drawer of a DrawerTree: the tree above, the clicked
// drawer's information below, Sure and Cancel. After exec, ExitCode() is 0
// after Sure (or a double click on a drawer) and 1 otherwise; SelectedDrawer()
// is the last drawer row clicked, the empty key if none was. A top-level
// window: the caller places it (CenterWidget). GUI thread only.

#include <QModelIndex>

#include "DVECDiag.h"
#include "DrawerKey.h"
#include "DrawerTree.h"

class DrawerTreeModel;
class QTextEdit;
class QTreeView;

class DVDrawerSelDia final : public DVECDiag
{
    Q_OBJECT

public:
    // The parent is not the dialog's parent (see above); the tree is read now.
    DVDrawerSelDia(const DrawerTree& tree, QWidget* parent);
    ~DVDrawerSelDia() override;

    DrawerKey SelectedDrawer() const { return m_chosen; }

    QTreeView* View() const { return m_view; }
    QTextEdit* InfoText() const { return m_info; }
    QPushButton* SureButton() const { return m_sure; }
    QPushButton* CancelButton() const { return m_cancel; }

public slots:
    void Sure_SLOT();
    void Cancel_SLOT();
    void TView_Sel_SLOT(const QModelIndex& index);
    void TView_DSel_SLOT(const QModelIndex& index);

private:
    DrawerKey m_chosen;
    QTreeView* m_view;
    QTextEdit* m_info;
    DrawerTreeModel* m_model;
    QPushButton* m_sure = nullptr;
    QPushButton* m_cancel = nullptr;
};
