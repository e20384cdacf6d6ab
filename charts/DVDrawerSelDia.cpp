/*
 * Shows a drawer tree and remembers the drawer the user clicks. A click fills the information text
 * and stores the key; a double click does the same and then confirms. Rows that are no drawer
 * clear the text but leave the stored key alone.
 */
#include "DVDrawerSelDia.h"

#include <QGridLayout>
#include <QSpacerItem>
#include <QTextEdit>
#include <QTreeView>

#include "DrawerTreeModel.h"

DVDrawerSelDia::DVDrawerSelDia(const DrawerTree& tree, QWidget*)
    : DVECDiag(nullptr), m_view(new QTreeView(this)), m_info(new QTextEdit(this)),
      m_model(new DrawerTreeModel(tree, this))
{
    setWindowTitle(tr("Drawer Select"));
    m_view->setHeaderHidden(true);
    // A double click confirms the choice, so it must not open an editor.
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setModel(m_model);
    m_view->expandAll();
    m_info->setReadOnly(true);
    const SureCancel buttons = AddSureCancel(&DVDrawerSelDia::Sure_SLOT, &DVDrawerSelDia::Cancel_SLOT);
    m_sure = buttons.sure;
    m_cancel = buttons.cancel;

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_view, 0, 0, 1, 3);
    layout->addWidget(m_info, 1, 0, 1, 3);
    layout->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Fixed), 2, 0);
    layout->addWidget(m_sure, 2, 1);
    layout->addWidget(m_cancel, 2, 2);

    connect(m_view, &QTreeView::clicked, this, &DVDrawerSelDia::TView_Sel_SLOT);
    connect(m_view, &QTreeView::doubleClicked, this, &DVDrawerSelDia::TView_DSel_SLOT);
}

DVDrawerSelDia::~DVDrawerSelDia() = default;

void DVDrawerSelDia::Sure_SLOT()
{
    Confirm();
}

void DVDrawerSelDia::Cancel_SLOT()
{
    Dismiss();
}

void DVDrawerSelDia::TView_Sel_SLOT(const QModelIndex& index)
{
    m_info->clear();
    const DrawerTreeItem* item = m_model->Item(index);
    // Validity is tested first, so item is not dereferenced for an invalid index.
    if (!index.isValid() || !item->IsDrawer())
        return;
    const DrawerInfo& info = item->info;
    // The key pairs the parent row's text with the drawer's name, so a drawer item needs a parent.
    m_chosen = DrawerKey(item->parent->text, info.name);
    m_info->setPlainText(tr("DrawerName:") + info.name + QLatin1Char('\n') + tr("Author:") + info.author
                         + QLatin1Char('\n') + tr("Version:") + info.version + QLatin1Char('\n') + tr("Des:\n")
                         + info.description);
}

void DVDrawerSelDia::TView_DSel_SLOT(const QModelIndex& index)
{
    m_info->clear();
    if (!index.isValid() || !m_model->Item(index)->IsDrawer())
        return;
    // Stores the double-clicked row's key before the dialog is confirmed.
    TView_Sel_SLOT(index);
    Sure_SLOT();
}
