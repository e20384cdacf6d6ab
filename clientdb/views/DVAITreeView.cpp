/*
 * Shows an AITreeModel and turns a double-click on a sheet into a signal with its server, database
 * and sheet names. Refreshing replaces the whole model, so nodes and indexes from before it must
 * not be kept.
 */
#include "DVAITreeView.h"

#include <QHeaderView>

#include "AITreeModel.h"
#include "CommonFunction.h"
#include "ELException.h"
#include "GUIFunction.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVAITreeView";

} // namespace

DVAITreeView::DVAITreeView(ClientDBTree* tree, bool mode, QWidget* parent)
    : QTreeView(parent), m_mode(mode), m_tree(tree), m_model(new AITreeModel(tree, this))
{
    setModel(m_model);
    header()->hide();
    connect(this, &DVAITreeView::FreshTree_SIGNAL, this, &DVAITreeView::FreshTree_SLOT);
    connect(this, &QAbstractItemView::doubleClicked, this, &DVAITreeView::TView_DSel_SLOT);
}

void DVAITreeView::FreshTree_SLOT()
{
    // The view has to leave the old model before that is deleted. The new one starts collapsed,
    // hence expandAll.
    AITreeModel* old = m_model;
    m_model = new AITreeModel(m_tree, this);
    setModel(m_model);
    delete old;
    expandAll();
}

void DVAITreeView::TView_DSel_SLOT(const QModelIndex& index)
{
    const AITreeItem* node = AITreeModel::ItemOf(index);
    if (node == nullptr || node->level != AITreeItem::SHEET)
        return;
    const AITreeItem* database = node->parent;
    // Cuts the four-character prefix that AITreeModel put before the key: "ID: 42" gives "42". The
    // label follows the tree's KeyMode while m_mode picks the signal, so the two must agree.
    const std::wstring server = database->parent->text.substr(4);
    if (m_mode) {
        emit SheetSelectedIP_SIGNAL(WStrToQStr(server), WStrToQStr(database->text), WStrToQStr(node->text));
        return;
    }
    uint32_t id = 0;
    try {
        id = CommonFunction::WStrToULong(server);
    } catch (const ELException&) {
        ELLOG_ERROR("Server id is not a number: " << CommonFunction::WStrToStr(server));
        return;
    }
    emit SheetSelected_SIGNAL(id, WStrToQStr(database->text), WStrToQStr(node->text));
}
