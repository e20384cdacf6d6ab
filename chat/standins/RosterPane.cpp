#include "RosterPane.h"

#include <QAction>
#include <QMenu>
#include <QRegularExpression>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "AbstractNodeDelegate.h"
#include "ChatLog.h"
#include "ChatSupport.h"
#include "IUser.h"
#include "PresenceInfo.h"
#include "RosterPlugin.h"

namespace {

// A menu text as a label: "&Away" gives "Away", "离开(&A)" gives "离开".
QString rosterPaneLabelText(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    return text.remove(QLatin1Char('&'));
}

} // namespace

class RosterPane::NodeDelegate final : public AbstractNodeDelegate
{
public:
    // The node stays its owner's: the base is given none to release.
    NodeDelegate(RosterPane* pane, INode* node) : AbstractNodeDelegate(nullptr), m_pane(pane), m_node(node) {}
    void nodeChanged() override { m_pane->nodeChanged(m_node); }
    void nodeDestroyed() override
    {
        m_pane->nodeDestroyed(m_node);
        delete this;
    }

private:
    RosterPane* m_pane;
    INode* m_node;
};

RosterPane::RosterPane(QWidget* parent)
    : QWidget(parent), m_statusButton(new QToolButton(this)), m_statusMenu(new QMenu(tr("My &Status"), this)),
      m_tree(new QTreeWidget(this))
{
    // In PresenceShow order.
    const QString showTexts[] = {tr("Free for &Chat"), tr("&Online"), tr("&Away"), tr("E&xtended Away"),
                                 tr("Do not &Disturb")};
    for (int show = 0; show < 5; ++show) {
        auto* action = new QAction(showTexts[show], this);
        action->setIcon(RosterPlugin::instance()->statusIcon(show));
        connect(action, &QAction::triggered, this, [this, show] { setShow(show); });
        m_showActions << action;
    }
    for (int show : {PresenceOnline, PresenceChat, PresenceAway, PresenceXa, PresenceDnd})
        m_statusMenu->addAction(m_showActions.at(show));
    m_statusMenu->addSeparator();
    QAction* settings = m_statusMenu->addAction(tr("Personal &Settings..."));
    connect(settings, &QAction::triggered, this, [] {
        QWidget* window = IUser::instance != nullptr ? IUser::instance->widget() : nullptr;
        if (window == nullptr || !QMetaObject::invokeMethod(window, "slotOptions"))
            qCDebug(chatLog, "RosterPane: no main window with slotOptions");
    });

    m_statusButton->setMenu(m_statusMenu);
    m_statusButton->setPopupMode(QToolButton::InstantPopup);
    m_statusButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_statusButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    connect(m_tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { itemActivated(item); });
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        QTreeWidgetItem* item = m_tree->itemAt(position);
        for (const NodeRow& row : qAsConst(m_nodeRows)) {
            if (row.item == item) {
                QMenu menu;
                fillNodeMenu(&menu, row.node);
                if (!menu.isEmpty())
                    menu.exec(m_tree->viewport()->mapToGlobal(position));
                return;
            }
        }
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_statusButton);
    layout->addWidget(m_tree, 1);

    RosterPlugin* roster = RosterPlugin::instance();
    Q_UNUSED(roster)
    refreshContacts();
    updateStatusButton();
}

RosterPane::~RosterPane()
{
    for (const NodeRow& row : qAsConst(m_nodeRows)) {
        row.node->setDelegate(nullptr);
        delete row.delegate;
    }
}

QString RosterPane::name()
{
    return tr("Roster");
}

void RosterPane::addTreeNode(INode* node)
{
    if (node == nullptr)
        return;
    int position = 0;
    while (position < m_nodeRows.size() && node->compare(m_nodeRows.at(position).node) >= 0)
        ++position;
    NodeRow row{node, new QTreeWidgetItem, new NodeDelegate(this, node)};
    m_tree->insertTopLevelItem(position, row.item);
    m_nodeRows.insert(position, row);
    node->setDelegate(row.delegate);
    showNodeRow(row);
}

void RosterPane::showNodeRow(const NodeRow& row)
{
    row.item->setText(0, row.node->displayText());
    row.item->setIcon(0, row.node->icon());
    row.item->setToolTip(0, row.node->toolTip());
    const QColor color = row.node->color();
    row.item->setForeground(0, color.isValid() ? QBrush(color) : QBrush());
}

void RosterPane::nodeChanged(INode* node)
{
    for (const NodeRow& row : qAsConst(m_nodeRows))
        if (row.node == node)
            showNodeRow(row);
}

void RosterPane::nodeDestroyed(INode* node)
{
    for (int i = 0; i < m_nodeRows.size(); ++i) {
        if (m_nodeRows.at(i).node == node) {
            node->setDelegate(nullptr);
            delete m_nodeRows.at(i).item;
            m_nodeRows.removeAt(i);
            return;
        }
    }
}

void RosterPane::refreshContacts()
{
    qDeleteAll(m_contactItems);
    m_contactItems.clear();
    RosterPlugin* roster = RosterPlugin::instance();
    for (IContact* each : roster->contacts()) {
        auto* contact = static_cast<RosterContact*>(each);
        auto* item = new QTreeWidgetItem;
        item->setText(0, contact->displayName());
        item->setIcon(0, roster->statusIcon(contact->show()));
        item->setToolTip(0, contact->jid().toString(false));
        item->setData(0, Qt::UserRole, contact->jid().toString(false));
        m_tree->addTopLevelItem(item);
        m_contactItems << item;
    }
}

void RosterPane::itemActivated(QTreeWidgetItem* item)
{
    for (const NodeRow& row : qAsConst(m_nodeRows)) {
        if (row.item == item) {
            row.node->activate();
            return;
        }
    }
    if (m_contactItems.contains(item))
        RosterPlugin::instance()->openChatConversation(Jid(item->data(0, Qt::UserRole).toString()));
}

void RosterPane::setShow(int show)
{
    IUser* user = IUser::instance;
    PresenceInfo* presence = user != nullptr ? user->presence() : nullptr;
    if (presence == nullptr)
        return;
    presence->show = show;
    user->sendPresence();
}

void RosterPane::updateStatusButton()
{
    IUser* user = IUser::instance;
    const PresenceInfo* presence = user != nullptr ? user->presence() : nullptr;
    QString text = user != nullptr ? user->displayName() : QString();
    const int show = presence != nullptr ? presence->show : PresenceOffline;
    if (presence != nullptr && show >= 0 && show < m_showActions.size())
        text += QStringLiteral(" (%1)").arg(rosterPaneLabelText(m_showActions.at(show)->text()));
    m_statusButton->setText(text);
    m_statusButton->setIcon(RosterPlugin::instance()->statusIcon(show));
    m_statusButton->setToolTip(presence != nullptr ? presence->status : QString());
}
