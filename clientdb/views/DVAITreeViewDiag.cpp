/*
 * A dialog that wraps the client database tree view and adds one button, which hides it.
 */
#include "DVAITreeViewDiag.h"

#include <QGridLayout>
#include <QPushButton>

#include "DVAITreeView.h"

DVAITreeViewDiag::DVAITreeViewDiag(ClientDBTree* tree, bool mode, QWidget* parent)
    : QDialog(parent), m_view(new DVAITreeView(tree, mode, this)), m_sure(new QPushButton(tr("Sure"), this))
{
    connect(m_sure, &QPushButton::clicked, this, &DVAITreeViewDiag::Sure_SLOT);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The button sits inside the view's area, at its bottom right.
    layout->addWidget(m_view, 0, 0, 8, 8);
    // Row 7, column 7 is the last of the 8 by 8 cells the view spans, so both share that corner.
    layout->addWidget(m_sure, 7, 7, 1, 1);
    setWindowTitle(tr("Synchronize database"));
}

void DVAITreeViewDiag::SheetSelectedIP_SLOT(QString, QString, QString) {}

// Hiding keeps the dialog and its tree view alive, so it can be shown again.
void DVAITreeViewDiag::Sure_SLOT() { hide(); }
