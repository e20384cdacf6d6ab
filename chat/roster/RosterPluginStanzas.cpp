// The roster plug-in's part of the session: the roster result and pushes,
// presences, subscription notices, messages, and the requests it sends.

#include "RosterPlugin.h"

#include <QDomElement>
#include <QMessageBox>

#include "ChatDialog.h"
#include "DVXmppChargeHolder.h"
#include "EventQueue.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "IUser.h"
#include "PresenceInfo.h"
#include "ProgramEntry.h"
#include "RosterEvents.h"
#include "SoundPlayer.h"
#include "XmlStanza.h"

namespace {

const char ROSTER_QUERY_NS[] = "jabber:iq:roster";
const char ONLINE_SOUND[] = "sounds/online.wav";

// Maps the two attributes to independent bits: subscription="from" with ask="subscribe" gives
// SubscriptionFrom | SubscriptionAsked. A missing subscription, "none" or an unknown value adds no
// bit.
int subscriptionBitsOf(const QDomElement& item)
{
    const QString subscription = item.attribute(QStringLiteral("subscription"));
    int bits = 0;
    if (subscription == QLatin1String("to"))
        bits = SubscriptionTo;
    else if (subscription == QLatin1String("from"))
        bits = SubscriptionFrom;
    else if (subscription == QLatin1String("both"))
        bits = SubscriptionTo | SubscriptionFrom;
    if (item.attribute(QStringLiteral("ask")) == QLatin1String("subscribe"))
        bits |= SubscriptionAsked;
    return bits;
}

// Returns a set, so the order and repeats of group elements make no difference when processItem
// compares old and new groups. Empty names are dropped, which keeps the empty name free to mean
// "no group".
QSet<QString> groupsOf(const QDomElement& item)
{
    QSet<QString> groups;
    for (QDomElement group = item.firstChildElement(QStringLiteral("group")); !group.isNull();
         group = group.nextSiblingElement(QStringLiteral("group"))) {
        const QString name = group.text();
        if (!name.isEmpty())
            groups.insert(name);
    }
    return groups;
}

QString rosterSystemDomain()
{
    return StrToQStr(g_GlobalConfig.GetSystemChatDomain());
}

} // namespace

bool RosterPlugin::isSystemItem(const Jid& jid) const
{
    // The service's own accounts are never contacts; elsewhere "npc" in a
    // node is an ordinary name.
    if (DVXmppChargeHolder::IsSystemAccount(jid.toString(false)))
        return true;
    return jid.domain() == rosterSystemDomain() && jid.node().contains(QLatin1String("npc"));
}

bool RosterPlugin::handleStanza(const XmlStanza& stanza)
{
    switch (stanza.kind()) {
    case StanzaPresence:
        return handlePresence(stanza);
    case StanzaMessage:
        return handleMessage(stanza);
    case StanzaIq:
        return handleIq(stanza);
    default:
        return false;
    }
}

// Marks the known contacts as outside the roster before reading the result, so those the result
// does not name keep that mark. The mark also defeats the "nothing changed" test in processItem,
// so a listed contact is placed afresh even when its name, subscription and groups are as before.
void RosterPlugin::loadRoster(const QDomElement& query)
{
    m_serviceAccounts.clear();
    for (RosterContact* each : qAsConst(m_contacts)) {
        each->setNotInRoster(true);
        each->setSubscription(0);
    }
    for (QDomElement item = query.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item")))
        processItem(item);
}

// Applies one item, from the full result or from a push. False means an invalid address or no
// change; true means that the item was recorded as a service account or stored as a contact.
bool RosterPlugin::processItem(const QDomElement& item)
{
    const Jid jid(item.attribute(QStringLiteral("jid")));
    if (!jid.isValid())
        return false;
    if (isSystemItem(jid)) {
        m_serviceAccounts.insert(jid.toString(false));
        return true;
    }
    // A temporary contact that holds the coming state. It serves the comparison below and is then
    // handed to unplaceContact, while the stored contact still has its old data.
    RosterContact next(Jid(jid.toString(false)));
    next.setNotInRoster(false);
    next.setName(item.attribute(QStringLiteral("name")));
    next.setSubscription(subscriptionBitsOf(item));
    next.setGroups(groupsOf(item));

    RosterContact* contact = findContact(jid, false);
    if (contact != nullptr && !contact->notInRoster() && contact->name() == next.name()
        && contact->subscription() == next.subscription() && contact->groupSet() == next.groupSet())
        return false;
    if (contact != nullptr) {
        // The rows come out before the fields change and go back in afterwards. Passing the coming
        // state lets the group view keep a group that is still named: when the sole member of
        // "Work" moves to "Work" and "Team", the "Work" node stays.
        unplaceContact(contact, &next);
    } else {
        contact = new RosterContact(Jid(jid.toString(false)));
        m_contacts.insert(contact->jid().toString(false), contact);
    }
    contact->setNotInRoster(false);
    contact->setName(next.name());
    contact->setGroups(next.groupSet());
    contact->setSubscription(next.subscription());
    placeContact(contact);
    refreshContact(contact);
    // Files an ungrouped contact of the system domain under "System" by request only. The local
    // groups stay empty until the server's push arrives through handleIq; that item has a group,
    // so the request is not sent again.
    if (contact->groupSet().isEmpty() && jid.domain() == rosterSystemDomain())
        setRosterItem(contact->jid(), QString(), {tr("System")});
    return true;
}

// Takes roster pushes, which are IQs of type "set" with a roster query. Results, errors and other
// queries give false and get no reply from here.
bool RosterPlugin::handleIq(const XmlStanza& stanza)
{
    if (stanza.type() != QLatin1String("set"))
        return false;
    const QDomElement query = stanza.elementNS(QString::fromLatin1(ROSTER_QUERY_NS), QStringLiteral("query"));
    if (query.isNull())
        return false;
    // A push without a from attribute counts as sent by the user's own server. With one, a
    // resource is refused even if it is the user's own: user@host passes, user@host/desk does not.
    if (stanza.document().documentElement().hasAttribute(QStringLiteral("from"))) {
        // Only the user's own server pushes, as the user's bare address.
        const Jid from(stanza.from());
        const Jid own = m_user != nullptr ? m_user->jid() : Jid();
        if (!from.isValid() || !from.resource().isEmpty() || !from.equals(own, false))
            return false;
    }
    const QDomElement item = query.firstChildElement(QStringLiteral("item"));
    if (!item.isNull()) {
        if (item.attribute(QStringLiteral("subscription")) != QLatin1String("remove")) {
            processItem(item);
        } else {
            // The address may belong to a service account or to a contact, so both places are
            // cleared. The contact can be gone already, because removeFromRoster drops it without
            // waiting for this push.
            const Jid jid(item.attribute(QStringLiteral("jid")));
            m_serviceAccounts.remove(jid.toString(false));
            if (RosterContact* gone = findContact(jid, false))
                dropContact(gone);
        }
    }
    // The reply does not depend on what processItem returned: an IQ of type "set" must be answered
    // even if it changed nothing.
    if (!stanza.id().isEmpty() && m_user != nullptr)
        m_user->sendStanza(stanza.createReply(QStringLiteral("result")));
    return true;
}

bool RosterPlugin::handlePresence(const XmlStanza& stanza)
{
    const QString type = stanza.type();
    const Jid from(stanza.from());
    if (type.isEmpty() || type == QLatin1String("unavailable")) {
        RosterContact* contact = findContact(from, false);
        if (contact == nullptr)
            return false;
        // Read before the update, so that the sound marks only the step from offline to another
        // state. When a second resource comes up for a contact already online, this is not
        // PresenceOffline and nothing is played.
        const int before = contact->show();
        // The contact is its own next state, as a presence does not touch its groups; the group
        // view therefore keeps a group that is empty only until placeContact. Placing again is
        // needed because the online counts are taken from show() at that moment.
        unplaceContact(contact, contact);
        if (type.isEmpty())
            contact->updatePresence(from.resource(), stanza);
        else
            contact->removePresence(from.resource());
        placeContact(contact);
        refreshContact(contact);
        // The presences that follow a login are old news.
        if (m_options.notifyOnline && sessionElapsed() > QUIET_AFTER_ACTIVATION_MS && before == PresenceOffline
            && contact->show() != PresenceOffline && m_sounds != nullptr && m_user != nullptr)
            m_sounds->Play(m_user->dataDir().filePath(QString::fromLatin1(ONLINE_SOUND)), 1);
        return true;
    }
    const bool subscribe = type == QLatin1String("subscribe");
    const bool subscribed = type == QLatin1String("subscribed");
    const bool unsubscribed = type == QLatin1String("unsubscribed");
    // Only these three subscription types are handled; others, such as "unsubscribe" or "probe",
    // give false.
    if (!subscribe && !subscribed && !unsubscribed)
        return false;
    if (!from.isValid())
        return false;
    // The main window has answered the service's accounts itself.
    if (subscribe && DVXmppChargeHolder::IsSystemAccount(from.toString(false)))
        return true;
    // Answers without involving the user: AuthAutoAccept grants the request, and a mode that is
    // neither that nor AuthAsk refuses it. No event is added in either case.
    if (subscribe && m_options.authMode != AuthAsk) {
        sendPresenceTo(from.toString(false), m_options.authMode == AuthAutoAccept ? QStringLiteral("subscribed")
                                                                                  : QStringLiteral("unsubscribed"));
        return true;
    }
    // A notice switched off in the options still counts as handled. A "subscribe" that gets this
    // far is in AuthAsk mode and becomes an event whatever these two options say.
    if ((subscribed && !m_options.notifySubscribed) || (unsubscribed && !m_options.notifyUnsubscribed))
        return true;
    if (m_user != nullptr)
        m_user->addEvent(new SystemEvent(stanza));
    return true;
}

bool RosterPlugin::handleMessage(const XmlStanza& stanza)
{
    const Jid from(stanza.from());
    if (!from.isValid())
        return false;
    ChatDialog* dialog = findChatDialog(from);
    // An error about a message of ours matters only to its window.
    const bool error = stanza.type() == QLatin1String("error");
    if (error && dialog == nullptr)
        return false;
    // A bounce often comes without the message; its window still says so.
    const bool empty = !error && stanza.element(QStringLiteral("subject")).text().isEmpty()
                       && stanza.element(QStringLiteral("body")).text().isEmpty();
    if (dialog == nullptr) {
        // Without an open window, a stanza that has neither subject nor body, such as a bare
        // typing notice, must not open one or leave an event.
        if (empty || m_user == nullptr)
            return false;
        if (!m_options.autoOpenChat) {
            // The message waits, the sender blinks.
            m_user->addEvent(new ChatEvent(stanza));
            return true;
        }
        dialog = createChatDialog(from);
        if (dialog == nullptr)
            return false;
        if (m_options.autoOpenMinimized)
            dialog->showMinimized();
        else
            dialog->show();
    } else if (dialog->isHidden() && !empty) {
        dialog->show();
    }
    // An empty stanza still reaches receiveMessage when the window exists, but it neither brings
    // up a hidden window nor alerts the user.
    if (!empty && !dialog->isActiveWindow())
        dialog->alert();
    dialog->receiveMessage(stanza);
    return true;
}

// A roster set replaces the whole item on the server, so groups must list each group to keep, not
// just the new one. An empty name is sent as no name attribute. Nothing local changes here.
void RosterPlugin::setRosterItem(const Jid& jid, const QString& name, const QStringList& groups)
{
    if (m_user == nullptr)
        return;
    XmlStanza iq(StanzaIq);
    iq.setType(QStringLiteral("set"));
    iq.newId();
    const QDomElement query = iq.addElementNS(QString::fromLatin1(ROSTER_QUERY_NS), QStringLiteral("query"));
    QDomElement item = iq.addElement(QStringLiteral("item"), query);
    item.setAttribute(QStringLiteral("jid"), jid.toString(false));
    if (!name.isEmpty())
        item.setAttribute(QStringLiteral("name"), name);
    for (const QString& group : groups)
        iq.addTextElement(QStringLiteral("group"), group, item);
    m_user->sendStanza(iq);
}

// Sends what the contact holds at this moment, so a caller sets the new name or groups first.
void RosterPlugin::pushContact(RosterContact* contact)
{
    setRosterItem(contact->jid(), contact->name(), contact->groups());
}

// The request is built first because it needs the contact's address; dropContact then takes the
// contact out at once. Callers must not use the pointer afterwards. Without a user only the local
// removal happens.
void RosterPlugin::removeFromRoster(RosterContact* contact)
{
    if (m_user != nullptr) {
        XmlStanza iq(StanzaIq);
        iq.setType(QStringLiteral("set"));
        iq.newId();
        const QDomElement query = iq.addElementNS(QString::fromLatin1(ROSTER_QUERY_NS), QStringLiteral("query"));
        QDomElement item = iq.addElement(QStringLiteral("item"), query);
        item.setAttribute(QStringLiteral("jid"), contact->jid().toString(false));
        item.setAttribute(QStringLiteral("subscription"), QStringLiteral("remove"));
        m_user->sendStanza(iq);
    }
    dropContact(contact);
}

bool RosterPlugin::askQuestion(const QString& text)
{
    // When the box is logged instead of shown, the preset test answer stands in for the user's.
    if (ProgramEntry::LogTestBox(QString(), text))
        return m_testAnswerYes;
    QWidget* parent = m_user != nullptr ? m_user->widget() : nullptr;
    return QMessageBox::question(parent, QString(), text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool RosterPlugin::confirmRemoveContact(RosterContact* contact)
{
    // A copy, because after the question the contact can be found again only by its address. The
    // display name is escaped below since the text is HTML: a name containing "<b>" shows as
    // typed.
    const Jid jid = contact->jid();
    const QString text = tr("Are you sure to remove <b>%1</b> from your roster?")
                             .arg(userDisplayName(jid.node()).toHtmlEscaped());
    if (!askQuestion(text))
        return false;
    // The box ran an event loop: the contact may have gone meanwhile.
    RosterContact* still = findContact(jid, false);
    if (still == nullptr || still->notInRoster())
        return false;
    removeFromRoster(still);
    return true;
}

// An empty type leaves the attribute out, which in XMPP means "available".
void RosterPlugin::sendPresenceTo(const QString& to, const QString& type)
{
    if (m_user == nullptr)
        return;
    XmlStanza presence(StanzaPresence);
    presence.setTo(to);
    if (!type.isEmpty())
        presence.setType(type);
    m_user->sendStanza(presence);
}
