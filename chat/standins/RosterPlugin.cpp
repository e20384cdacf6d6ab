/*
 * Holds roster contacts and the latest presence per address, fed by loadRoster() for a whole list
 * and handleStanza() for pushes and presences. Both roster paths go through applyItem(), which
 * finds or creates the contact. A contact that leaves the roster keeps its object and only loses
 * inRoster, so pointers to it stay valid until reset(). Changes are announced by signals after the
 * data is stored. URI, chat and blink requests are only noted in m_calls.
 */
#include "RosterPlugin.h"

#include <QAction>
#include <QDomElement>
#include <QFile>
#include <QMenu>

#include "ChatLog.h"
#include "ChatStatics.h"
#include "IUser.h"
#include "XmlStanza.h"

namespace {

const char ROSTER_QUERY_NS[] = "jabber:iq:roster";

// The single text form used as key of m_presences, so that storing and looking up agree.
QString rosterBareText(const Jid& jid)
{
    return jid.toString(false);
}

// The type is tested first, so a show element inside an unavailable stanza is ignored. A missing
// or unknown show counts as online, which is how XMPP marks plain availability.
int rosterPresenceShow(const XmlStanza& stanza)
{
    if (stanza.type() == QLatin1String("unavailable"))
        return PresenceOffline;
    const QString show = stanza.element(QStringLiteral("show")).text().trimmed();
    if (show == QLatin1String("chat"))
        return PresenceChat;
    if (show == QLatin1String("away"))
        return PresenceAway;
    if (show == QLatin1String("xa"))
        return PresenceXa;
    if (show == QLatin1String("dnd"))
        return PresenceDnd;
    return PresenceOnline;
}

} // namespace

RosterPlugin* RosterPlugin::instance()
{
    // Built on the first call and destroyed at program exit; callers must not delete it.
    static RosterPlugin plugin;
    return &plugin;
}

RosterPlugin::RosterPlugin() = default;
RosterPlugin::~RosterPlugin() = default;

QUuid RosterPlugin::uuid()
{
    return RosterPluginUuid;
}

bool RosterPlugin::initialize(QObject* user, QDomElement*)
{
    // A user that is null or does not offer IUser is replaced by the global instance, which may be
    // null too.
    IUser* iuser = user != nullptr ? qobject_cast<IUser*>(user) : nullptr;
    if (iuser == nullptr)
        iuser = IUser::instance;
    for (const char* action : {"message", "roster", "subscribe", "remove"}) {
        if (iuser != nullptr)
            iuser->registerUriHandler(QString::fromLatin1(action), this);
        // Noted even without a user, so the list shows the intended registrations and not those
        // that took place.
        m_calls << QStringLiteral("registered ") + QString::fromLatin1(action);
    }
    return true;
}

void RosterPlugin::pluginInfo(PluginInfo* info)
{
    info->name = tr("Roster");
    info->summary = tr("Contacts, their presence and chats");
    info->author = QStringLiteral("Drovane");
}

void RosterPlugin::saveConfig(QDomDocument*, QDomElement*) {}

void RosterPlugin::handleUri(XmppUri uri)
{
    m_calls << QStringLiteral("handleUri %1 %2").arg(uri.action, uri.jid.toString(true));
}

RosterContact* RosterPlugin::applyItem(const QDomElement& item)
{
    // The address is checked before any contact is touched, so a bad item leaves the roster
    // unchanged.
    const Jid jid(item.attribute(QStringLiteral("jid")));
    if (!jid.isValid()) {
        qCDebug(chatLog, "Roster: an item without a valid address skipped");
        return nullptr;
    }
    RosterContact* contact = findContact(jid, true);
    contact->name = item.attribute(QStringLiteral("name"));
    // An item without the attribute counts as "none", so it still belongs to the roster.
    contact->subscription = item.attribute(QStringLiteral("subscription"), QStringLiteral("none"));
    // An item carries the full set of groups, so the old ones are dropped rather than merged.
    contact->groups.clear();
    for (QDomElement group = item.firstChildElement(QStringLiteral("group")); !group.isNull();
         group = group.nextSiblingElement(QStringLiteral("group")))
        contact->groups << group.text();
    // A removed contact stays in m_contacts and is merely hidden from rosterContacts(); a later
    // item for the same address brings it back.
    contact->inRoster = contact->subscription != QLatin1String("remove");
    return contact;
}

void RosterPlugin::loadRoster(const QDomElement& query)
{
    // All contacts are marked as gone first; applyItem() marks again those the new list names, and
    // the rest remain as former contacts.
    for (const auto& contact : m_contacts)
        contact->inRoster = false;
    QList<RosterContact*> order;
    for (QDomElement item = query.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item"))) {
        RosterContact* contact = applyItem(item);
        // When an address comes twice, the later item sets the data but the contact keeps its
        // first place. Listing it twice would make the sorting below look for an object already
        // moved.
        if (contact != nullptr && !order.contains(contact))
            order << contact;
    }
    // The roster's order first, the contacts it no longer holds behind.
    std::vector<std::unique_ptr<RosterContact>> sorted;
    // With A, B, C stored and a list of C, A the result is C, A, B, where B is no longer in the
    // roster. Moving the owners leaves the contact objects in place, so pointers to them survive.
    for (RosterContact* contact : qAsConst(order)) {
        for (auto& owned : m_contacts) {
            if (owned.get() == contact) {
                sorted.push_back(std::move(owned));
                break;
            }
        }
    }
    // The owners moved above are null now and must be skipped.
    for (auto& owned : m_contacts)
        if (owned != nullptr)
            sorted.push_back(std::move(owned));
    m_contacts = std::move(sorted);
    emit rosterChanged();
}

bool RosterPlugin::handleStanza(const XmlStanza& stanza)
{
    if (stanza.kind() == StanzaPresence) {
        const QString type = stanza.type();
        const Jid from(stanza.from());
        // Other presence types, such as subscription requests, change nothing here but still count
        // as handled.
        if (from.isValid() && (type.isEmpty() || type == QLatin1String("unavailable"))) {
            PresenceInfo presence;
            presence.resource = from.resource();
            presence.show = rosterPresenceShow(stanza);
            bool ok = false;
            // A missing or unreadable priority becomes 0, the XMPP default.
            presence.priority = stanza.element(QStringLiteral("priority")).text().trimmed().toInt(&ok);
            if (!ok)
                presence.priority = 0;
            presence.status = stanza.element(QStringLiteral("status")).text();
            presence.time = QDateTime::currentDateTime();
            const Jid bare(rosterBareText(from));
            // One presence is kept per bare address: after user@host/home, one from
            // user@host/phone replaces it, even when it is "unavailable".
            m_presences.insert(rosterBareText(bare), presence);
            emit presenceChanged(bare);
        }
        return true;
    }
    if (stanza.kind() != StanzaIq || stanza.type() != QLatin1String("set"))
        return false;
    const QDomElement query = stanza.elementNS(QString::fromLatin1(ROSTER_QUERY_NS), QStringLiteral("query"));
    if (query.isNull())
        return false;
    const Jid own = IUser::instance != nullptr ? IUser::instance->jid() : Jid();
    // An empty sender is accepted, since a server may leave it out of its own pushes. Any other
    // sender must pass the test before an item is applied, or a stranger could edit the roster.
    if (!stanza.from().isEmpty()) {
        // Only the own server pushes, as the own bare address.
        const Jid from(stanza.from());
        if (!from.isValid() || !from.resource().isEmpty() || !from.equals(own, false)) {
            qCDebug(chatLog, "Roster: a push from another address ignored");
            return false;
        }
    }
    for (QDomElement item = query.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item")))
        applyItem(item);
    // The reply follows the changes and confirms the push; it is sent even if some items were
    // skipped as invalid.
    XmlStanza reply = stanza.createReply(QStringLiteral("result"));
    if (!reply.isNull() && IUser::instance != nullptr) {
        if (own.isValid())
            reply.setTo(rosterBareText(own));
        IUser::instance->sendStanza(reply);
    }
    // One signal covers all items of the push.
    emit rosterChanged();
    return true;
}

QList<IContact*> RosterPlugin::contacts() const
{
    QList<IContact*> result;
    // The pointers are copied one by one because a list of RosterContact* does not convert to a
    // list of IContact*.
    for (RosterContact* contact : rosterContacts())
        result << contact;
    return result;
}

QList<RosterContact*> RosterPlugin::rosterContacts() const
{
    QList<RosterContact*> result;
    for (const auto& contact : m_contacts)
        if (contact->inRoster)
            result << contact.get();
    return result;
}

RosterContact* RosterPlugin::findContact(const Jid& jid, bool create)
{
    if (!jid.isValid())
        return nullptr;
    // Searches former contacts too, so an address that returns gets its old object and not a
    // second one.
    for (const auto& contact : m_contacts)
        if (contact->jid().equals(jid, false))
            return contact.get();
    if (!create)
        return nullptr;
    // Stored by the bare address, so every resource of the same user finds this contact.
    m_contacts.push_back(std::make_unique<RosterContact>(Jid(rosterBareText(jid))));
    return m_contacts.back().get();
}

IContact* RosterPlugin::contact(const Jid& jid, bool create)
{
    RosterContact* found = findContact(jid, create);
    // Former contacts are hidden from a plain lookup, but with create set they are returned as
    // they are, without being put back into the roster.
    if (found == nullptr || (!found->inRoster && !create))
        return nullptr;
    return found;
}

const PresenceInfo* RosterPlugin::presenceOf(const Jid& jid) const
{
    const auto it = m_presences.constFind(rosterBareText(jid));
    // The result points into m_presences: use it at once, as a later presence can change it and
    // reset() ends it.
    return it == m_presences.constEnd() ? nullptr : &it.value();
}

QIcon RosterPlugin::statusIcon(int show)
{
    // The names are indexed by show value, so their order must follow the PresenceShow numbers;
    // show 2 gives "away".
    static const char* const NAMES[] = {"chat", "online", "away", "xa", "dnd", "offline"};
    if (show < 0 || show > 5)
        return QIcon();
    const QString path = QStringLiteral(":/images/dv_roster/%1.png").arg(QString::fromLatin1(NAMES[show]));
    // A picture missing from the resources gives an empty icon.
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

void RosterPlugin::startBlink(const Jid& jid, const QIcon&)
{
    m_calls << QStringLiteral("startBlink ") + rosterBareText(jid);
}

void RosterPlugin::stopBlink(const Jid& jid)
{
    m_calls << QStringLiteral("stopBlink ") + rosterBareText(jid);
}

void RosterPlugin::createContactsMenu(QMenu* menu)
{
    if (menu == nullptr)
        return;
    // The menu is rebuilt from the current roster, so entries of an earlier call must go first.
    menu->clear();
    for (RosterContact* contact : rosterContacts()) {
        QAction* action = menu->addAction(contact->displayName());
        // The address is captured by copy rather than the contact, which reset() may have deleted
        // by the time the entry is chosen.
        const Jid jid = contact->jid();
        connect(action, &QAction::triggered, this, [this, jid] { openChatConversation(jid); });
    }
}

void RosterPlugin::openChatConversation(const Jid& jid)
{
    m_calls << QStringLiteral("openChatConversation ") + rosterBareText(jid);
}

void RosterPlugin::reset()
{
    // Deletes the contacts, so pointers handed out earlier become invalid. No signal is sent;
    // views must be cleared or refreshed by the caller.
    m_contacts.clear();
    m_presences.clear();
    m_calls.clear();
}
