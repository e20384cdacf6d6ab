/*
 * Implements the rows of the roster tree: roster groups, groups the program makes itself, and
 * contact rows. A contact row stores nothing but a pointer and reads its RosterContact whenever
 * the tree asks for text, icon or order. Renaming a contact or dropping it on a group changes no
 * node here; the wish goes to RosterPlugin::setRosterItem. Contact rows enter their contact's node
 * list when built and leave it when deleted, and the plug-in uses that list to repaint or remove
 * them.
 */
#include "RosterNodes.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "NodeAction.h"
#include "PresenceInfo.h"
#include "RosterContact.h"
#include "RosterPlugin.h"
#include "RosterView.h"

namespace {

// Groups in a fixed order, so one drop always sends the same set.
QStringList rosterSortedGroups(const QSet<QString>& groups)
{
    QStringList list = groups.values();
    std::sort(list.begin(), list.end());
    return list;
}

// GroupNode::drop expects the payload to be UTF-8 text: the address, one colon, and the group the
// row was dragged from.
const char* const RosterJidMimeType = "text/jid";

} // namespace

// GroupNode

GroupNode::GroupNode(RosterGroupView* view, const QString& name) : m_view(view), m_name(name) {}

// A repeated call for the same address only updates its online state, because both sets hold an
// address once. Every online address is also a member, since nothing else inserts into m_online.
void GroupNode::addMember(const QString& address, bool online)
{
    m_members.insert(address);
    if (online)
        m_online.insert(address);
    else
        m_online.remove(address);
}

// Leaves both sets together so that the online count cannot exceed the total; the result speaks of
// m_members alone.
bool GroupNode::removeMember(const QString& address)
{
    m_online.remove(address);
    return m_members.remove(address);
}

bool GroupNode::rename(const QString& name)
{
    return m_view != nullptr && m_view->renameGroup(this, name);
}

QString GroupNode::displayText()
{
    QString text = m_name.isEmpty() ? QCoreApplication::translate("RosterPlugin", "Unfiled") : m_name;
    // The two numbers have different sources: the online count comes from the address set, the
    // second from the rows in the tree. With 2 addresses online and 5 rows, "Friends" becomes
    // "Friends (2/5)".
    const int rows = delegate() != nullptr ? delegate()->childCount() : 0;
    if (rows > 0)
        text += QStringLiteral(" (%1/%2)").arg(onlineCount()).arg(rows);
    return text;
}

QColor GroupNode::color()
{
    return QColor(Qt::darkBlue);
}

QList<QAction*> GroupNode::actions()
{
    return m_view != nullptr ? m_view->groupActions(this) : QList<QAction*>();
}

bool GroupNode::drop(const QMimeData* data, Qt::DropAction)
{
    if (data == nullptr || !data->hasFormat(QLatin1String(RosterJidMimeType)))
        return false;
    const QList<QByteArray> parts = data->data(QLatin1String(RosterJidMimeType)).split(':');
    if (parts.size() != 2)
        return false;
    const Jid address(QString::fromUtf8(parts.at(0)));
    if (!address.isValid())
        return false;
    const QString source = QString::fromUtf8(parts.at(1));
    RosterPlugin* roster = RosterPlugin::instance();
    RosterContact* contact = roster->findContact(address, false);
    if (contact == nullptr || contact->notInRoster())
        return false;
    QSet<QString> groups = contact->groupSet();
    // Dropping on "Unfiled" takes the contact out of all its groups. Elsewhere only the source
    // group is exchanged: a contact in A and B, dragged from A to C, ends in B and C. With an
    // empty source nothing is removed and the target is simply added.
    if (m_name.isEmpty()) {
        groups.clear();
    } else {
        if (!source.isEmpty())
            groups.remove(source);
        groups.insert(m_name);
    }
    // A drop on the group it came from removes and inserts the same name, so the sets match and
    // nothing is sent; the drop still counts as taken.
    if (groups != contact->groupSet())
        roster->setRosterItem(contact->jid(), contact->name(), rosterSortedGroups(groups));
    return true;
}

// SpecialGroup

QString SpecialGroup::displayText()
{
    const int rows = delegate() != nullptr ? delegate()->childCount() : 0;
    return QStringLiteral("%1 (%2)").arg(m_name).arg(rows);
}

QColor SpecialGroup::color()
{
    return QColor(Qt::darkMagenta);
}

// ContactNode

ContactNode::ContactNode(RosterContact* contact) : m_contact(contact)
{
    m_contact->nodes().append(this);
}

ContactNode::~ContactNode()
{
    // Without this the contact would keep a dangling pointer that refreshContact and
    // unplaceContact would follow.
    m_contact->nodes().removeAll(this);
}

QString ContactNode::name()
{
    return m_contact->name();
}

bool ContactNode::rename(const QString& name)
{
    // An unchanged name sends nothing. The current groups go along because a roster set replaces
    // the whole item, and leaving them out would unfile the contact.
    if (name != m_contact->name())
        RosterPlugin::instance()->setRosterItem(m_contact->jid(), name, rosterSortedGroups(m_contact->groupSet()));
    return false;
}

bool ContactNode::isEditable()
{
    return !m_contact->notInRoster();
}

// The pointer leads into the contact, so it must not be kept longer than the contact lives.
const Jid* ContactNode::jid()
{
    return &m_contact->jid();
}

int ContactNode::compare(INode* other)
{
    auto* node = dynamic_cast<ContactNode*>(other);
    if (node == nullptr)
        return AbstractNode::compare(other);
    const RosterContact* a = m_contact;
    const RosterContact* b = node->m_contact;
    const int showA = a->show();
    const int showB = b->show();
    // The lower show comes first. It is the same number that indexes the plug-in's status icons,
    // so the order runs from free for chat through online, away, extended away and do not disturb
    // to offline.
    if (showA != showB)
        return showA < showB ? -1 : 1;
    const bool toA = (a->subscription() & SubscriptionTo) != 0;
    const bool toB = (b->subscription() & SubscriptionTo) != 0;
    if (toA != toB)
        return toA ? -1 : 1;
    const int byName = QString::compare(a->displayName(), b->displayName());
    return byName < 0 ? -1 : (byName > 0 ? 1 : 0);
}

QString ContactNode::displayText()
{
    QString text = m_contact->displayName();
    const QList<PresenceInfo*> presences = m_contact->presences();
    // Only the first presence in the list supplies the status text; those of further resources
    // appear in the tool tip.
    if (!presences.isEmpty() && !presences.first()->status.isEmpty())
        text += QStringLiteral(" - ") + presences.first()->status;
    return text;
}

namespace {

// A peer's status of any length still makes a tool tip that fits on screen.
constexpr int TIP_STATUS_LENGTH = 200;

QString tipStatus(const QString& status)
{
    if (status.size() <= TIP_STATUS_LENGTH)
        return status;
    // One place is kept for the ellipsis: a status of 201 units becomes 199 plus the ellipsis, 200
    // in total. If the last unit kept is the first half of a surrogate pair, the cut moves back to
    // 198 so that no broken character remains.
    int cut = TIP_STATUS_LENGTH - 1;
    if (status.at(cut - 1).isHighSurrogate())
        --cut;
    return status.left(cut) + QChar(0x2026);
}

} // namespace

QString ContactNode::toolTip()
{
    const QString user = userDisplayName(m_contact->jid().node()).toHtmlEscaped();
    QString tip = m_contact->name().isEmpty()
                      ? user
                      : m_contact->name().toHtmlEscaped() + QStringLiteral("<br>[%1]").arg(user);

    // The mask drops other bits and keeps the index within the four texts. The order of the texts
    // relies on "to" being 1 and "from" being 2, so that both together give 3.
    const int bits = m_contact->subscription() & (SubscriptionTo | SubscriptionFrom);
    const char* const subscriptions[] = {"none", "to", "from", "both"};
    tip += QStringLiteral("<br>") +
           QCoreApplication::translate("RosterPlugin", "Subscription: %1").arg(QLatin1String(subscriptions[bits]));

    QStringList groups = rosterSortedGroups(m_contact->groupSet());
    if (!groups.isEmpty()) {
        for (QString& group : groups)
            group = group.toHtmlEscaped();
        tip += QStringLiteral("<br>") +
               QCoreApplication::translate("RosterPlugin", "Groups: %1").arg(groups.join(QStringLiteral(", ")));
    }

    const QList<PresenceInfo*> presences = m_contact->presences();
    if (!presences.isEmpty())
        tip += QStringLiteral("<br>");
    for (const PresenceInfo* presence : presences) {
        const QString blank = QCoreApplication::translate("RosterPlugin", "blank");
        const QString resource = presence->resource.isEmpty() ? QLatin1Char('[') + blank + QLatin1Char(']')
                                                              : presence->resource.toHtmlEscaped();
        tip += QStringLiteral("<br><b>%1</b> (%2)<br>").arg(resource).arg(presence->priority);
        tip += QCoreApplication::translate("RosterPlugin", "Last Status @ %1")
                   .arg(presence->time.toString(Qt::TextDate));
        // The status is shortened before it is escaped; the other way round the cut could fall
        // inside an entity such as "&amp;".
        if (!presence->status.isEmpty())
            tip += QStringLiteral("<br><u>%1</u>").arg(tipStatus(presence->status).toHtmlEscaped());
    }
    return tip;
}

QIcon ContactNode::icon()
{
    return RosterPlugin::instance()->contactIcon(m_contact);
}

QList<QAction*> ContactNode::actions()
{
    return RosterPlugin::instance()->contactActions(m_contact);
}

QAction* ContactNode::defaultAction()
{
    return RosterPlugin::instance()->contactDefaultAction(m_contact);
}

void ContactNode::activate()
{
    // The signal is emitted directly instead of triggering the action, so that the handler
    // receives this node. A missing default action, or one that is no NodeAction, makes this do
    // nothing.
    if (auto* action = qobject_cast<NodeAction*>(defaultAction()))
        emit action->triggered(this);
}

bool ContactNode::canDrag()
{
    RosterView* view = RosterPlugin::instance()->currentView();
    return view != nullptr && view->canDrag(this);
}

void ContactNode::fillMimeData(QMimeData* data)
{
    if (RosterView* view = RosterPlugin::instance()->currentView())
        view->fillMimeData(this, data);
}

bool ContactNode::drop(const QMimeData* data, Qt::DropAction)
{
    const QList<QUrl> urls = data != nullptr ? data->urls() : QList<QUrl>();
    if (urls.isEmpty())
        return false;
    bool taken = true;
    for (const QUrl& url : urls) {
        // A URL that is not a local file gives an empty path and is refused. Two files and a web
        // link therefore offer both files for sending, yet the drop returns false.
        const QString path = url.toLocalFile();
        const QFileInfo file(path);
        // Every URL is tried, also after one was refused.
        const bool sent =
            !path.isEmpty() && file.isFile() && RosterPlugin::instance()->sendFile(m_contact->jid(), path);
        taken = taken && sent;
    }
    return taken;
}
