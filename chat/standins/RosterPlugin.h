#pragma once
// Stands in for the roster plug-in until the issues "Roster model: ..." and
// "Roster views and chat window: ..." replace it: the compiled-in plug-in
// (IPlugin, IUriHandler) and the IRoster the chat core reaches. It keeps the
// roster's items and the contacts' presences, applies roster pushes, and
// records what it is asked to do (chats opened, blinking, URIs) in calls().
// No chat windows, no blinking of its own. GUI thread only.

#include <memory>
#include <vector>

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>

#include "IPlugin.h"
#include "IRoster.h"
#include "Jid.h"
#include "PresenceInfo.h"

class QDomElement;
class QMenu;
class XmlStanza;

// One contact of the roster, by bare address.
class RosterContact final : public IContact
{
public:
    explicit RosterContact(const Jid& jid) : m_jid(jid) {}

    const Jid& jid() const override { return m_jid; }
    // The item's "name", empty when it has none.
    QString name;
    QString subscription;
    QStringList groups;
    bool inRoster = false;

    // The name, else the bare address.
    QString displayName() const { return name.isEmpty() ? m_jid.toString(false) : name; }

private:
    Jid m_jid;
};

class RosterPlugin final : public QObject, public IPlugin, public IUriHandler, public IRoster
{
    Q_OBJECT
    Q_INTERFACES(IPlugin IUriHandler)

public:
    // Made on first call, kept for the process; never deleted by the plug-in manager.
    static RosterPlugin* instance();

    RosterPlugin();
    ~RosterPlugin() override;
    Q_DISABLE_COPY_MOVE(RosterPlugin)

    QUuid uuid() override;
    // Registers for "message", "roster", "subscribe" and "remove" with the
    // user (user as IUser, else IUser::instance); always true.
    bool initialize(QObject* user, QDomElement* config) override;
    void pluginInfo(PluginInfo* info) override;
    void saveConfig(QDomDocument* document, QDomElement* element) override;

    // Recorded: "handleUri <action> <address>".
    void handleUri(XmppUri uri) override;

    // Every known contact is marked out of the roster, then each "item" of
    // query applied in order (jid, name, subscription, groups); an item
    // without a valid "jid" is skipped with a debug line.
    void loadRoster(const QDomElement& query);
    // Presences (recorded per bare address) and roster pushes (a "set" of
    // "jabber:iq:roster" without "from" or from the own bare address,
    // answered with a result to the own "node@domain"): true. Anything else: false.
    bool handleStanza(const XmlStanza& stanza);

    // The contacts in the roster, in the roster's order.
    QList<IContact*> contacts() const;
    QList<RosterContact*> rosterContacts() const;
    // The contact of the bare address, made (out of the roster) when create is
    // true; null otherwise and for an invalid address.
    RosterContact* findContact(const Jid& jid, bool create);
    // Only contacts in the roster, unless create.
    IContact* contact(const Jid& jid, bool create) override;
    // The last presence of a bare address; null when none came.
    const PresenceInfo* presenceOf(const Jid& jid) const;

    // ":/images/dv_roster/<chat|online|away|xa|dnd|offline>.png" when the
    // resource has it; an empty icon otherwise and outside 0..5.
    QIcon statusIcon(int show) override;
    // Recorded: "startBlink <address>", "stopBlink <address>".
    void startBlink(const Jid& jid, const QIcon& icon);
    void stopBlink(const Jid& jid);
    // Clears menu, then one action per contact (its display name) opening its chat.
    void createContactsMenu(QMenu* menu);

    // Oldest first: "openChatConversation alice@example.test", "startBlink …",
    // "stopBlink …", "handleUri message bob@example.test", "registered message", …
    const QStringList& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    // Forgets contacts, presences and calls (tests).
    void reset();

public slots:
    // Recorded: "openChatConversation <bare address>".
    void openChatConversation(const Jid& jid) override;

signals:
    // After loadRoster and after a push.
    void rosterChanged();
    void presenceChanged(const Jid& jid);

private:
    RosterContact* applyItem(const QDomElement& item);

    std::vector<std::unique_ptr<RosterContact>> m_contacts;
    QHash<QString, PresenceInfo> m_presences;  // by bare address
    QStringList m_calls;
};
