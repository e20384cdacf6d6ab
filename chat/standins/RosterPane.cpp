/*
 * Joins a status button and a node tree in one pane. A menu choice goes through setShow() to the
 * user's presence, and updateStatusButton() reads that presence back into the button. Nodes enter
 * the tree through addTreeNode(); activation and the context menu lead from a tree index through
 * the model to the node. The menu actions are indexed by show value, an order that menu building
 * and the button text both rely on.
 */
#include "RosterPane.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "ChatLog.h"
#include "ChatSupport.h"
#include "PaintRecord.h"
#include "IUser.h"
#include "NodeTreeItem.h"
#include "NodeTreeModel.h"
#include "PresenceInfo.h"
#include "RosterEvents.h"
#include "RosterPlugin.h"

namespace {

// A menu text as a label: "&Away" gives "Away", "离开(&A)" gives "离开".
QString rosterPaneLabelText(QString text)
{
    // The bracketed form goes first: were "&" removed before it, "(&A)" would become "(A)" and no
    // longer match.
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    return text.remove(QLatin1Char('&'));
}

// For the tests that drive the whole program: each paint of the tree writes
// its expanded rows, indented by depth, with their places in the window.
class RosterPaneTreeRecord final : public QObject
{
public:
    // Being a child of the tree, the record is deleted with it and needs no owner.
    RosterPaneTreeRecord(QTreeView* tree, NodeTreeModel* model) : QObject(tree), m_tree(tree), m_model(model)
    {
        // Paint events of a scroll area go to its viewport, so the filter is set there and not on
        // the tree.
        tree->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched == m_tree->viewport()) {
            QString text;
            write(QModelIndex(), 0, text);
            PaintRecord::Write("chat_roster", text);
        }
        // The event is passed on, so the tree still paints itself.
        return false;
    }

private:
    // Appends the rows under parent, each followed at once by its own children, so the text reads
    // from top to bottom as the tree does. A node "Ann" at depth 1, at 20,44 in the window and 180
    // by 18 in size, gives two spaces, "Ann", a tab and "20,44,180,18".
    void write(const QModelIndex& parent, int depth, QString& text) const
    {
        for (int row = 0; row < m_model->rowCount(parent); ++row) {
            const QModelIndex index = m_model->index(row, 0, parent);
            const QRect rect = m_tree->visualRect(index);
            // visualRect() counts from the viewport; mapping to the top-level window makes the
            // places independent of where the pane sits.
            const QPoint at = m_tree->viewport()->mapTo(m_tree->window(), rect.topLeft());
            text += QString(depth * 2, QLatin1Char(' ')) + index.data(Qt::DisplayRole).toString() +
                QStringLiteral("\t%1,%2,%3,%4\n").arg(at.x()).arg(at.y()).arg(rect.width()).arg(rect.height());
            // Children of a collapsed row are left out together with everything below them.
            if (m_tree->isExpanded(index))
                write(index, depth + 1, text);
        }
    }

    QTreeView* m_tree;
    NodeTreeModel* m_model;
};

} // namespace

RosterPane::RosterPane(QWidget* parent)
    : QWidget(parent), m_statusButton(new QToolButton(this)), m_statusMenu(new QMenu(tr("My &Status"), this)),
      m_tree(new QTreeView(this)), m_model(new NodeTreeModel(m_tree))
{
    // In PresenceShow order.
    const QString showTexts[] = {tr("Free for &Chat"), tr("&Online"), tr("&Away"), tr("E&xtended Away"),
                                 tr("Do not &Disturb")};
    for (int show = 0; show < 5; ++show) {
        auto* action = new QAction(showTexts[show], this);
        action->setIcon(RosterPlugin::instance()->statusIcon(show));
        // The show value is captured by copy, so each action keeps its own number after the loop
        // ends.
        connect(action, &QAction::triggered, this, [this, show] { setShow(show); });
        m_showActions << action;
    }
    // The menu lists Online first, unlike the index order of m_showActions, so a position in the
    // menu is not a show value.
    for (int show : {PresenceOnline, PresenceChat, PresenceAway, PresenceXa, PresenceDnd})
        m_statusMenu->addAction(m_showActions.at(show));
    m_statusMenu->addSeparator();
    QAction* settings = m_statusMenu->addAction(tr("Personal &Settings..."));
    connect(settings, &QAction::triggered, this, [] {
        QWidget* window = IUser::instance != nullptr ? IUser::instance->widget() : nullptr;
        // The slot is called by name, so the pane needs no knowledge of the window's class; the
        // name must stay the same on both sides. A missing window or slot is only logged.
        if (window == nullptr || !QMetaObject::invokeMethod(window, "slotOptions"))
            qCDebug(chatLog, "RosterPane: no main window with slotOptions");
    });

    m_statusButton->setMenu(m_statusMenu);
    m_statusButton->setPopupMode(QToolButton::InstantPopup);
    m_statusButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_statusButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_tree->setDragEnabled(true);
    m_tree->setAcceptDrops(true);
    m_tree->setDropIndicatorShown(true);
    m_tree->setDragDropMode(QAbstractItemView::DragDrop);
    // A drop only sends a request: the dragged row is never taken out here.
    m_tree->setDefaultDropAction(Qt::CopyAction);
    connect(m_tree, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (INode* node = m_model->node(index))
            node->activate();
    });
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QWidget::customContextMenuRequested, this, &RosterPane::showNodeMenu);

    // The record is made only when paint records are on, so normal runs do not walk the tree at
    // each paint.
    if (PaintRecord::Enabled())
        new RosterPaneTreeRecord(m_tree, m_model);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_statusButton);
    layout->addWidget(m_tree, 1);

    // Comes last because it reads the texts of m_showActions, which must be filled by then.
    updateStatusButton();
}

RosterPane::~RosterPane()
{
    // When this tree holds the roster, its groups go through the roster
    // first, while the tree is whole; the tree deletes the rest with itself.
    RosterPlugin* roster = RosterPlugin::instance();
    INode* root = roster->rosterRoot();
    // The root's delegate tells which tree holds it. The roster may sit in another model or in
    // none, and then this pane must leave it alone.
    auto* place = root != nullptr ? dynamic_cast<NodeTreeItem*>(root->delegate()) : nullptr;
    if (place != nullptr && place->model() == m_model)
        roster->clearRosterView();
}

QString RosterPane::name()
{
    return tr("Roster");
}

void RosterPane::addTreeNode(INode* node)
{
    if (node != nullptr)
        m_model->rootItem()->addChild(node);
}

void RosterPane::showNodeMenu(const QPoint& position)
{
    // The position is in viewport coordinates, which indexAt() expects and which are mapped to the
    // screen below.
    INode* node = m_model->node(m_tree->indexAt(position));
    if (node == nullptr)
        return;
    QMenu menu;
    fillNodeMenu(&menu, node);
    // A node that adds no entries opens no empty menu.
    if (!menu.isEmpty())
        menu.exec(m_tree->viewport()->mapToGlobal(position));
}

void RosterPane::setShow(int show)
{
    IUser* user = IUser::instance;
    PresenceInfo* presence = user != nullptr ? user->presence() : nullptr;
    if (presence == nullptr)
        return;
    // The new show is stored before sending, so the presence object already holds it when
    // sendPresence() runs. Without a user or a presence the choice has no effect.
    presence->show = show;
    user->sendPresence();
}

void RosterPane::updateStatusButton()
{
    IUser* user = IUser::instance;
    const PresenceInfo* presence = user != nullptr ? user->presence() : nullptr;
    QString text = user != nullptr ? user->displayName() : QString();
    const int show = presence != nullptr ? presence->show : PresenceOffline;
    // The bounds keep a show without a menu entry from indexing the list; the button then shows
    // the name alone. For "Ann" with show 1 the text is "Ann (Online)".
    if (presence != nullptr && show >= 0 && show < m_showActions.size())
        text += QStringLiteral(" (%1)").arg(rosterPaneLabelText(m_showActions.at(show)->text()));
    m_statusButton->setText(text);
    // Without a presence show is PresenceOffline, so the button still asks for an icon.
    m_statusButton->setIcon(RosterPlugin::instance()->statusIcon(show));
    m_statusButton->setToolTip(presence != nullptr ? presence->status : QString());
}
