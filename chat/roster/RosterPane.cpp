/*
 * Builds the pane with the user's presence button above the roster tree and paints that button by
 * hand. A click opens the status menu; choosing a show changes the user's own PresenceInfo in
 * place and sends it. The button takes name and status text from IUser when it paints, while the
 * show's label is set by updateStatusButton, which has to be called after a presence change.
 * Without a user or a session the pane still works and shows "Online" with no name.
 */
#include "RosterPane.h"

#include <QActionGroup>
#include <QEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include "ChatLog.h"
#include "IUser.h"
#include "Jid.h"
#include "NodeTreeItem.h"
#include "NodeTreeModel.h"
#include "NodeTreeWidget.h"
#include "PaintRecord.h"
#include "PresenceInfo.h"
#include "RosterEvents.h"
#include "RosterPlugin.h"

namespace {

constexpr int STATUS_BUTTON_HEIGHT = 50;
// Both the size of one cell in the picture and the size at which it is drawn, so the arrow is not
// scaled.
constexpr int DROP_DOWN_CELL = 18;

// "x,y,w,h" of a rectangle of the widget, in its window.
QString placeInWindow(const QWidget* widget, const QRect& rect)
{
    const QPoint at = widget->mapTo(widget->window(), rect.topLeft());
    return QStringLiteral("%1,%2,%3,%4").arg(at.x()).arg(at.y()).arg(rect.width()).arg(rect.height());
}

// Null without a user as well as without a session; callers have to handle both alike.
const PresenceInfo* ownPresence()
{
    return IUser::instance != nullptr ? IUser::instance->presence() : nullptr;
}

} // namespace

StatusButton::StatusButton(QWidget* parent)
    : QAbstractButton(parent), m_background(QStringLiteral(":images/roster_bg.png")),
      m_dropDown(QStringLiteral(":images/dropdown_buttons.png"))
{
    // The layout alone decides the width, so a long name cannot widen the pane; the text is
    // shortened while painting instead.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(STATUS_BUTTON_HEIGHT);
    setCursor(Qt::PointingHandCursor);
    // paintEvent fills the whole rectangle first, so a background drawn by the system would only
    // be painted over.
    setAttribute(Qt::WA_NoSystemBackground);
    // The drop-down cell follows the mouse.
    setAttribute(Qt::WA_Hover);
}

QSize StatusButton::sizeHint() const
{
    return QSize(100, STATUS_BUTTON_HEIGHT);
}

void StatusButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.drawPixmap(width() - m_background.width(), height() - m_background.height(), m_background);
    // Pressed wins over hovered. The state picks the cell by its left edge in the picture: 0, 18
    // or 36.
    const int state = isDown() ? 2 : underMouse() ? 1 : 0;
    painter.drawPixmap(5, (height() - DROP_DOWN_CELL) / 2, m_dropDown,
                       state * DROP_DOWN_CELL, 0, DROP_DOWN_CELL, DROP_DOWN_CELL);

    // Leaves room for the arrow, which covers 5 to 22, and a margin on the right. A button 200
    // wide keeps 167 for the text.
    const QRect r = rect().adjusted(28, 0, -5, 0);
    IUser* user = IUser::instance;
    const QString name = user != nullptr ? user->displayName() : QString();
    const PresenceInfo* presence = ownPresence();
    const QString status = presence != nullptr ? presence->status : QString();
    const QString label = QStringLiteral(" (%1)").arg(text());
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    const QFontMetrics metrics = fontMetrics();

    // With a status text the name moves to the upper half and the status takes the rest; without
    // one the name is centred over the full height.
    QRect nameRect = status.isEmpty() ? r : QRect(r.left(), r.top(), r.width(), r.height() / 2);
    // The label stays whole: the name gives way.
    const int space = r.width() - metrics.horizontalAdvance(label);
    // With 167 available and a label 60 wide, the name is cut to 107. If the label alone fills the
    // width, the name is left out.
    const QString shownName = metrics.elidedText(name, Qt::ElideRight, space);
    if (space > 0 && !shownName.isEmpty()) {
        painter.drawText(nameRect, flags, shownName);
        // Moves the left edge past the name as drawn, so the label follows directly after it.
        nameRect.setLeft(nameRect.left() + metrics.horizontalAdvance(shownName));
    }
    painter.setPen(Qt::darkGray);
    painter.drawText(nameRect, flags, label);
    QString record;
    if (!status.isEmpty()) {
        const QRect lower(r.left(), r.top() + r.height() / 2, r.width(), r.height() - r.height() / 2);
        const QString shownStatus = metrics.elidedText(status, Qt::ElideRight, r.width());
        painter.drawText(lower, flags, shownStatus);
        // The two-argument arg fills both places in one pass, so a "%2" inside the peer-visible
        // status text is left as it is.
        record = QStringLiteral("status\t%1\t%2\n").arg(shownStatus, placeInWindow(this, lower));
    }
    // For the tests that drive the whole program: what the button shows where.
    if (PaintRecord::Enabled())
        PaintRecord::Write("chat_status_button", QStringLiteral("button\t%1\nname\t%2%3\n")
                                                     .arg(placeInWindow(this, rect()), shownName, label) +
                                                     record);
}

bool StatusButton::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        // Looked up when the tip is requested, so it follows a change of user. With no user the
        // text is empty and QToolTip shows nothing.
        const QString user = IUser::instance != nullptr ? userDisplayName(IUser::instance->jid().node()) : QString();
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), user, this);
        return true;
    }
    return QAbstractButton::event(event);
}

RosterPane::RosterPane(QWidget* parent)
    : QWidget(parent), m_statusButton(nullptr), m_statusMenu(new QMenu(tr("My &Status"), this)), m_tree(nullptr),
      m_tabIcon(QStringLiteral(":images/tab_roster.png")), m_layout(nullptr)
{
    IRoster* roster = RosterPlugin::instance();
    m_statusMenu->setIcon(roster->statusIcon(PresenceOnline));
    auto* group = new QActionGroup(this);
    const auto addShow = [&](const QString& text, int show) {
        QAction* action = m_statusMenu->addAction(roster->statusIcon(show), text);
        // slotChangeStatus reads the show back from here, so each action of the group must carry
        // one.
        action->setData(show);
        group->addAction(action);
    };
    addShow(tr("&Online"), PresenceOnline);
    addShow(tr("Free for &Chat"), PresenceChat);
    m_statusMenu->addSeparator();
    addShow(tr("&Away"), PresenceAway);
    addShow(tr("E&xtended Away"), PresenceXa);
    addShow(tr("Do not &Disturb"), PresenceDnd);
    m_statusMenu->addSeparator();
    connect(group, &QActionGroup::triggered, this, &RosterPane::slotChangeStatus);
    // Kept out of the action group, otherwise choosing it would run slotChangeStatus and send a
    // presence.
    QAction* settings = m_statusMenu->addAction(tr("Personal &Settings..."));
    connect(settings, &QAction::triggered, this, [] {
        QWidget* window = IUser::instance != nullptr ? IUser::instance->widget() : nullptr;
        // The slot is called by name because the window is known only as a QWidget; invokeMethod
        // returns false when it has no such slot.
        if (window == nullptr || !QMetaObject::invokeMethod(window, "slotOptions"))
            qCDebug(chatLog, "RosterPane: no main window with slotOptions");
    });

    m_statusButton = new StatusButton(this);
    connect(m_statusButton, &QAbstractButton::clicked, this, &RosterPane::slotStatusClicked);
    m_tree = new NodeTreeWidget(this);
    m_tree->setFrameShape(QFrame::NoFrame);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_statusButton);
    m_layout->addWidget(m_tree, 1);
}

RosterPane::~RosterPane()
{
    // When this tree holds the roster, its groups go through the roster
    // first, while the tree is whole; the tree deletes the rest with itself.
    RosterPlugin* roster = RosterPlugin::instance();
    INode* root = roster->rosterRoot();
    auto* place = root != nullptr ? dynamic_cast<NodeTreeItem*>(root->delegate()) : nullptr;
    // The root may sit in another tree, and then its view must stay. m_tree can still be used here
    // because child widgets are deleted only after this body, by the QWidget destructor.
    if (place != nullptr && place->model() == m_tree->nodeModel())
        roster->clearRosterView();
}

void RosterPane::addTreeNode(INode* node)
{
    m_tree->addTopLevelNode(node);
}

NodeTreeModel* RosterPane::model() const
{
    return m_tree->nodeModel();
}

// Without a presence the menu icon and the text both fall back to online.
void RosterPane::updateStatusButton()
{
    const PresenceInfo* presence = ownPresence();
    const int show = presence != nullptr ? presence->show : PresenceOnline;
    // "My Status" (here and in the File menu) shows the show chosen.
    m_statusMenu->setIcon(RosterPlugin::instance()->statusIcon(show));
    switch (show) {
    case PresenceChat:
        m_statusButton->setText(tr("Free for Chat"));
        break;
    case PresenceAway:
        m_statusButton->setText(tr("Away"));
        break;
    case PresenceXa:
        m_statusButton->setText(tr("Extended Away"));
        break;
    case PresenceDnd:
        m_statusButton->setText(tr("Do not Disturb"));
        break;
    default:
        m_statusButton->setText(tr("Online"));
        break;
    }
    // The name and status text beside the show may have changed as well.
    m_statusButton->update();
}

QVariant RosterPane::userData()
{
    // Stored as QWidget*, and it has to be read back as that type, not as RosterPane*.
    return QVariant::fromValue<QWidget*>(this);
}

QString RosterPane::toolTip()
{
    return tr("Find out who is currently online");
}

QIcon RosterPane::icon()
{
    return m_tabIcon;
}

void RosterPane::slotStatusClicked()
{
    // popup returns at once, unlike exec; the choice arrives later through the action group.
    m_statusMenu->popup(m_statusButton->mapToGlobal(m_statusButton->rect().bottomLeft()));
}

void RosterPane::slotChangeStatus(QAction* action)
{
    IUser* user = IUser::instance;
    PresenceInfo* presence = user != nullptr ? user->presence() : nullptr;
    // Without a session there is nothing to send.
    if (presence == nullptr)
        return;
    // sendPresence takes no argument, so the new show has to be in the user's presence before the
    // call.
    presence->show = action->data().toInt();
    user->sendPresence();
}
