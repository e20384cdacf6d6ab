#pragma once
// The roster's view modes: where the nodes of each contact go below the
// roster root. The roster plug-in keeps one mode while a roster is shown,
// tells it of every contact it places (addContact) and takes out
// (contactChanged), and deletes it before making another; a mode's
// destructor takes its own groups (and their rows) out of the tree. Special
// groups that do not depend on the mode ("Not in list", "Offline") are the
// plug-in's. GUI thread only.
//
//   RosterView* view = new RosterGroupView(rosterRoot);
//   view->addContact(contact, false);   // a row in each of its groups

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class ContactNode;
class GroupNode;
class INode;
class NodeAction;
class QAction;
class QMimeData;
class RosterContact;
class SpecialGroup;

class RosterView
{
public:
    virtual ~RosterView() = default;
    // placed: the plug-in has just put a row of the contact into a special
    // group.
    virtual void addContact(RosterContact* contact, bool placed) = 0;
    // After the plug-in took every row of the contact out. next: its coming
    // state (the contact itself for a presence change, the new roster data,
    // null when it leaves the roster).
    virtual void contactChanged(RosterContact* contact, const RosterContact* next) = 0;
    // Contacts cannot be dragged unless the mode says so.
    virtual bool canDrag(ContactNode* node);
    virtual void fillMimeData(ContactNode* node, QMimeData* data);
};

// By roster group; contacts without a group in "Unfiled" (the empty name),
// contacts outside the roster in none. A group goes when its last contact
// leaves it, unless that contact's next state still names it.
class RosterGroupView final : public QObject, public RosterView
{
    Q_OBJECT

public:
    // root: the node the groups go below (the roster's "My Roster").
    explicit RosterGroupView(INode* root);
    ~RosterGroupView() override;
    Q_DISABLE_COPY_MOVE(RosterGroupView)

    void addContact(RosterContact* contact, bool placed) override;
    void contactChanged(RosterContact* contact, const RosterContact* next) override;
    // Only rows of roster contacts below this mode's groups.
    bool canDrag(ContactNode* node) override;
    // "text/jid": the bare address, ":", the row's group (empty for "Unfiled").
    void fillMimeData(ContactNode* node, QMimeData* data) override;

    // Added below the root and expanded.
    GroupNode* createGroup(const QString& name);
    // Null when there is none and create is false.
    GroupNode* findGroup(const QString& name, bool create);
    void removeGroup(GroupNode* group);
    // Refused (false) for an empty or existing name; else every contact of
    // the group is sent with the new name in its groups and the node takes
    // the name at once.
    bool renameGroup(GroupNode* group, const QString& newName);
    // "Re&name", a separator (null), "&Remove Group", "Remove &Group and
    // Contacts"; the first two disabled for "Unfiled".
    QList<QAction*> groupActions(GroupNode* group);
    QList<GroupNode*> groups() const { return m_groups.values(); }

    // A question box that is logged (DV_TEST_BOX_LOG) answers this; false
    // (No) unless a test says otherwise.
    static void TEST_setLoggedBoxAnswer(bool yes);

private slots:
    void slotRenameGroup(INode* node);
    void slotRemoveGroup(INode* node);
    void slotRemoveGroupContacts(INode* node);

private:
    GroupNode* groupOf(INode* node) const;

    INode* m_root;
    QHash<QString, GroupNode*> m_groups;
    NodeAction* m_renameAction;
    NodeAction* m_removeAction;
    NodeAction* m_removeContactsAction;
};

// By online state: one "Online" group; offline contacts are the plug-in's
// ("Offline"). Contacts cannot be dragged.
class RosterOnlineView final : public RosterView
{
public:
    explicit RosterOnlineView(INode* root);
    ~RosterOnlineView() override;
    Q_DISABLE_COPY_MOVE(RosterOnlineView)

    void addContact(RosterContact* contact, bool placed) override;
    void contactChanged(RosterContact*, const RosterContact*) override {}

    SpecialGroup* onlineGroup() const { return m_online; }

private:
    SpecialGroup* m_online;
};

// One group per domain, removed when its last row goes with its contact.
// Contacts cannot be dragged.
class RosterDomainView final : public RosterView
{
public:
    explicit RosterDomainView(INode* root);
    ~RosterDomainView() override;
    Q_DISABLE_COPY_MOVE(RosterDomainView)

    void addContact(RosterContact* contact, bool placed) override;
    void contactChanged(RosterContact* contact, const RosterContact* next) override;

    // Null when no row of that domain is shown.
    SpecialGroup* domainGroup(const QString& domain) const { return m_domains.value(domain); }

private:
    INode* m_root;
    QHash<QString, SpecialGroup*> m_domains;
};
