/*
 * Keeps the presences of one address sorted by priority and lets the first one speak for the
 * contact: show() reads it, and the address takes over its resource. Each change to a presence
 * ends in updateResource, which keeps the address in step with the list. Code that calls
 * takePresence or insertPresence directly has to make that call itself. The nodes are told of
 * nothing here but the contact's end.
 */
#include "RosterContact.h"

#include <QDateTime>
#include <QDomElement>

#include "INode.h"
#include "PresenceInfo.h"
#include "RosterNodes.h"
#include "RosterPlugin.h"
#include "XmlStanza.h"

namespace {

const char DELAY_NS[] = "jabber:x:delay";

int presenceShowOf(const XmlStanza& presence)
{
    const QString show = presence.element(QStringLiteral("show")).text();
    if (show == QLatin1String("chat"))
        return PresenceChat;
    if (show == QLatin1String("away"))
        return PresenceAway;
    if (show == QLatin1String("xa"))
        return PresenceXa;
    if (show == QLatin1String("dnd"))
        return PresenceDnd;
    // A missing or unknown value counts as online.
    return PresenceOnline;
}

QDateTime presenceTimeOf(const XmlStanza& presence)
{
    const QDomElement delay = presence.elementNS(QString::fromLatin1(DELAY_NS), QStringLiteral("x"));
    // Without a stamp the presence is taken as sent now; a stamp that cannot be read gives an
    // invalid time instead.
    if (delay.isNull() || !delay.hasAttribute(QStringLiteral("stamp")))
        return QDateTime::currentDateTime();
    QDateTime stamp = QDateTime::fromString(delay.attribute(QStringLiteral("stamp")),
                                            QStringLiteral("yyyyMMddThh:mm:ss"));
    if (!stamp.isValid())
        return QDateTime();
    // The parsed time counts as local at first. This keeps its digits and marks them as UTC, so
    // 09:05 becomes 11:05 two hours east of UTC.
    stamp.setTimeSpec(Qt::UTC);
    return stamp.toLocalTime();
}

} // namespace

RosterContact::RosterContact(const Jid& jid) : m_jid(jid) {}

RosterContact::~RosterContact()
{
    // A tree row leaves the list as its node goes; a chat window's node
    // only hides its window and stays registered until it is deleted.
    const QList<ContactNode*> nodes = m_nodes;
    // Runs over the copy because rows take themselves out of m_nodes during the loop.
    for (ContactNode* node : nodes) {
        if (INodeDelegate* delegate = node->delegate())
            delegate->nodeDestroyed();
    }
    qDeleteAll(m_presences);
}

QString RosterContact::displayName() const
{
    if (!m_name.isEmpty() && !RosterPlugin::instance()->options().viewByJid)
        return m_name;
    return userDisplayName(m_jid.node());
}

int RosterContact::show() const
{
    return m_presences.isEmpty() ? PresenceOffline : m_presences.first()->show;
}

void RosterContact::updatePresence(const QString& resource, const XmlStanza& presence)
{
    // Taken out rather than changed in place, since a new priority can mean a new position. A
    // record whose priority stays the same moves behind its equals.
    PresenceInfo* info = takePresence(resource);
    if (info == nullptr) {
        info = new PresenceInfo;
        info->resource = resource;
    }
    info->show = presenceShowOf(presence);
    bool ok = false;
    info->priority = presence.element(QStringLiteral("priority")).text().toInt(&ok, 10);
    // A missing or unreadable priority counts as 0.
    if (!ok)
        info->priority = 0;
    info->status = presence.element(QStringLiteral("status")).text();
    info->time = presenceTimeOf(presence);
    insertPresence(info);
    updateResource();
}

void RosterContact::removePresence(const QString& resource)
{
    // With no record for the resource this deletes null, which does nothing.
    delete takePresence(resource);
    updateResource();
}

void RosterContact::clearPresences()
{
    qDeleteAll(m_presences);
    m_presences.clear();
    updateResource();
}

PresenceInfo* RosterContact::takePresence(const QString& resource)
{
    for (int i = 0; i < m_presences.size(); ++i) {
        if (m_presences.at(i)->resource == resource)
            return m_presences.takeAt(i);
    }
    return nullptr;
}

void RosterContact::insertPresence(PresenceInfo* presence)
{
    // Highest priority first, so the first record is the resource a
    // message to the bare address reaches; equals keep their arrival order.
    int at = 0;
    // With priorities 10, 5, 5, 0 a new 5 stops at index 3, behind its equals and before the 0.
    while (at < m_presences.size() && m_presences.at(at)->priority >= presence->priority)
        ++at;
    m_presences.insert(at, presence);
}

void RosterContact::updateResource()
{
    const QString resource = m_presences.isEmpty() ? QString() : m_presences.first()->resource;
    if (resource == m_jid.resource())
        return;
    QString text = m_jid.toString(false);
    if (!resource.isEmpty())
        text += QLatin1Char('/') + resource;
    Jid next(text);
    // A resource that does not make a valid address is dropped, leaving the address without one.
    if (!next.isValid())
        next = Jid(m_jid.toString(false));
    m_jid = next;
}
