#pragma once
// The roster plug-in's record of one address: a roster item, or an address
// that only showed up (a message sender, a blinking event), marked as not in
// the roster. Keeps the presences of the address's resources. The roster
// plug-in owns, fills and deletes contacts; contact nodes register
// themselves. GUI thread only.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "IRoster.h"
#include "Jid.h"

class ContactNode;
class XmlStanza;
struct PresenceInfo;

// Bits of RosterContact::subscription.
enum RosterSubscription {
    SubscriptionTo = 1,      // the user receives the contact's presence
    SubscriptionFrom = 2,    // the contact receives the user's presence
    SubscriptionAsked = 4,   // the user's own request is pending
};

class RosterContact : public IContact
{
public:
    explicit RosterContact(const Jid& jid);
    Q_DISABLE_COPY_MOVE(RosterContact)

    const Jid& jid() const override { return m_jid; }
    QString name() const override { return m_name; }
    // The roster name unless it is empty or addresses are shown; else the
    // user name of the address's node.
    QString displayName() const override;
    int subscription() const override { return m_subscription; }
    QStringList groups() const override { return m_groups.values(); }
    QList<PresenceInfo*> presences() const override { return m_presences; }

    // Tells each node's delegate that the node goes, then deletes the presences.
    virtual ~RosterContact();

    // The first presence's show; offline (5) without presences.
    int show() const;
    // An available presence of the resource: replaces the resource's record.
    void updatePresence(const QString& resource, const XmlStanza& presence);
    void removePresence(const QString& resource);
    void clearPresences();
    // The caller owns the record; null when the resource has none.
    PresenceInfo* takePresence(const QString& resource);
    // Takes ownership; before the first record of a lower priority.
    void insertPresence(PresenceInfo* presence);
    // The address's resource follows the first presence.
    void updateResource();

    QList<ContactNode*>& nodes() { return m_nodes; }
    const QList<ContactNode*>& nodes() const { return m_nodes; }

    // Written by the roster plug-in only.
    bool notInRoster() const { return m_notInRoster != 0; }
    void setNotInRoster(bool notIn) { m_notInRoster = notIn ? 1 : 0; }
    void setName(const QString& name) { m_name = name; }
    void setSubscription(int bits) { m_subscription = bits; }
    const QSet<QString>& groupSet() const { return m_groups; }
    void setGroups(const QSet<QString>& groups) { m_groups = groups; }

private:
    Jid m_jid;
    int m_notInRoster = 1;
    QString m_name;
    int m_subscription = 0;
    QSet<QString> m_groups;
    QList<PresenceInfo*> m_presences;  // owned, highest priority first
    QList<ContactNode*> m_nodes;       // not owned
};
