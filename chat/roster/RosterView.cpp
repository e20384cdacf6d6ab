/*
 * Keeps contact rows under group nodes, arranged by roster group, by online state or by domain.
 * addContact files a contact, and contactChanged, run once its rows are out, decides which emptied
 * groups go. The group mode also counts members whose row sits in a special group, and it carries
 * the group menu. Menu edits go to the server through RosterPlugin: a rename shows at once, while
 * disassociating a group waits for the server's push. Each mode destroys the group nodes it made.
 */
#include "RosterView.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QSet>

#include "NodeAction.h"
#include "PresenceInfo.h"
#include "ProgramEntry.h"
#include "RosterContact.h"
#include "RosterNodes.h"
#include "RosterPlugin.h"

namespace {

bool g_rosterViewLoggedBoxAnswer = false;

// A node the views made goes through its place, which deletes it (and the
// rows below it); one that never reached a place is released here.
void rosterViewDestroyNode(INode* node)
{
    if (INodeDelegate* place = node->delegate())
        place->nodeDestroyed();
    else
        node->release();
}

// Below the root, expanded.
void rosterViewShowGroup(INode* root, INode* group)
{
    INodeDelegate* rootPlace = root != nullptr ? root->delegate() : nullptr;
    if (rootPlace == nullptr)
        return;
    // The group must be added first: its own place is looked up only afterwards, and expanding
    // needs that place.
    rootPlace->addChild(group);
    if (INodeDelegate* place = group->delegate())
        place->setExpanded(true);
}

void rosterViewAddRow(INode* group, RosterContact* contact)
{
    // The node is created only when there is a place to take it. A group that is not in the tree
    // gets no row, though the caller may still count the contact.
    if (INodeDelegate* place = group->delegate())
        place->addChild(new ContactNode(contact));
}

// The warning boxes of the group menu: Yes goes on.
bool rosterViewConfirm(const QString& text)
{
    if (ProgramEntry::LogTestBox(QString(), text))
        return g_rosterViewLoggedBoxAnswer;
    return QMessageBox::warning(nullptr, QString(), text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// The groups a contact state files it under: "Unfiled" without any; none
// outside the roster.
QSet<QString> rosterViewGroupsOf(const RosterContact* contact)
{
    if (contact == nullptr || contact->notInRoster())
        return {};
    QSet<QString> groups = contact->groupSet();
    // The empty name must be in the set. Otherwise a contact without groups would get no row, and
    // contactChanged would destroy "Unfiled" at each presence change of its sole member.
    if (groups.isEmpty())
        groups.insert(QString());
    return groups;
}

} // namespace

// RosterView

bool RosterView::canDrag(ContactNode*)
{
    return false;
}

void RosterView::fillMimeData(ContactNode*, QMimeData*) {}

// RosterGroupView

RosterGroupView::RosterGroupView(INode* root)
    : m_root(root), m_renameAction(new NodeAction(tr("Re&name"), this, SLOT(slotRenameGroup(INode*)))),
      m_removeAction(new NodeAction(tr("&Remove Group"), this, SLOT(slotRemoveGroup(INode*)))),
      m_removeContactsAction(
          new NodeAction(tr("Remove &Group and Contacts"), this, SLOT(slotRemoveGroupContacts(INode*))))
{
}

RosterGroupView::~RosterGroupView()
{
    // The map is emptied before the nodes are destroyed, so a lookup made meanwhile cannot return
    // a node that is going away.
    const QList<GroupNode*> groups = m_groups.values();
    m_groups.clear();
    for (GroupNode* group : groups)
        rosterViewDestroyNode(group);
    delete m_renameAction;
    delete m_removeAction;
    delete m_removeContactsAction;
}

void RosterGroupView::addContact(RosterContact* contact, bool placed)
{
    const QString address = contact->jid().toString(false);
    // A contact already placed in a special group is still a member here, but it counts as not
    // online and gets no second row. With one online contact and one placed offline contact,
    // "Work" has two members, one of them online, and one row.
    const bool online = !placed && contact->show() != PresenceOffline;
    // Outside the roster a contact is in no roster group.
    const QSet<QString> names = rosterViewGroupsOf(contact);
    for (const QString& name : names) {
        GroupNode* group = findGroup(name, true);
        group->addMember(address, online);
        if (!placed)
            rosterViewAddRow(group, contact);
    }
}

void RosterGroupView::contactChanged(RosterContact* contact, const RosterContact* next)
{
    const QString address = contact->jid().toString(false);
    const QSet<QString> keep = rosterViewGroupsOf(next);
    // Every group that counted the contact, whatever its groups say now: the
    // counts drop only for what they hold.
    const QList<GroupNode*> groups = m_groups.values();
    // The list is a copy, since removeGroup changes m_groups during the loop. removeMember is
    // tested first: a group that never counted this contact, such as one just made by createGroup,
    // is not removed for being empty.
    for (GroupNode* group : groups) {
        if (group->removeMember(address) && group->totalCount() == 0 && !keep.contains(group->name()))
            removeGroup(group);
    }
}

bool RosterGroupView::canDrag(ContactNode* node)
{
    if (node == nullptr || node->contact()->notInRoster())
        return false;
    // The row's parent decides: a row below a special group such as "Offline" has no group of this
    // mode and cannot be dragged.
    return groupOf(node->delegate() != nullptr ? node->delegate()->parentNode() : nullptr) != nullptr;
}

void RosterGroupView::fillMimeData(ContactNode* node, QMimeData* data)
{
    if (node == nullptr || data == nullptr)
        return;
    // A contact can have a row in several groups, so the group is taken from the dragged row's
    // parent, not from the contact. Dragging from "Work" gives "user@host:Work"; from "Unfiled" it
    // gives "user@host:".
    GroupNode* group = groupOf(node->delegate() != nullptr ? node->delegate()->parentNode() : nullptr);
    if (group == nullptr)
        return;
    data->setData(QStringLiteral("text/jid"),
                  node->contact()->jid().toString(false).toUtf8() + ':' + group->name().toUtf8());
}

GroupNode* RosterGroupView::createGroup(const QString& name)
{
    auto* group = new GroupNode(this, name);
    // Inserting replaces an entry of the same name, so the name must be new; findGroup checks that
    // before it calls this.
    m_groups.insert(name, group);
    rosterViewShowGroup(m_root, group);
    return group;
}

GroupNode* RosterGroupView::findGroup(const QString& name, bool create)
{
    GroupNode* group = m_groups.value(name);
    if (group == nullptr && create)
        group = createGroup(name);
    return group;
}

void RosterGroupView::removeGroup(GroupNode* group)
{
    if (group == nullptr || m_groups.value(group->name()) != group)
        return;
    // Unregistered before it is destroyed, because the key is read from the node itself.
    m_groups.remove(group->name());
    rosterViewDestroyNode(group);
}

bool RosterGroupView::renameGroup(GroupNode* group, const QString& newName)
{
    if (group == nullptr || group->name().isEmpty() || newName.isEmpty() || m_groups.contains(newName) ||
        m_groups.value(group->name()) != group)
        return false;
    const QString oldName = group->name();
    RosterPlugin* roster = RosterPlugin::instance();
    const QList<RosterContact*> contacts = roster->contactsInGroup(oldName);
    // The local groups change before the request is sent. The server's push then matches what the
    // contact already holds, so processItem finds no difference and the rows stay where they are.
    for (RosterContact* contact : contacts) {
        QSet<QString> groups = contact->groupSet();
        groups.remove(oldName);
        groups.insert(newName);
        contact->setGroups(groups);
        roster->pushContact(contact);
    }
    // The map key and the node's name must change together: groupOf and removeGroup look a node up
    // by its name and ignore it unless the map returns that same node.
    m_groups.remove(oldName);
    m_groups.insert(newName, group);
    group->setName(newName);
    if (INodeDelegate* place = group->delegate())
        place->nodeChanged();
    return true;
}

QList<QAction*> RosterGroupView::groupActions(GroupNode* group)
{
    const bool named = group != nullptr && !group->name().isEmpty();
    m_renameAction->setEnabled(named);
    m_removeAction->setEnabled(named);
    m_removeContactsAction->setEnabled(true);
    return {m_renameAction, nullptr, m_removeAction, m_removeContactsAction};
}

void RosterGroupView::TEST_setLoggedBoxAnswer(bool yes)
{
    g_rosterViewLoggedBoxAnswer = yes;
}

GroupNode* RosterGroupView::groupOf(INode* node) const
{
    // Null, other kinds of node and group nodes not registered in this mode all give null, so the
    // callers need just one check.
    auto* group = dynamic_cast<GroupNode*>(node);
    return group != nullptr && m_groups.value(group->name()) == group ? group : nullptr;
}

void RosterGroupView::slotRenameGroup(INode* node)
{
    GroupNode* group = groupOf(node);
    // Only opens the editor on the group's row; the contacts and the map are untouched here.
    if (group != nullptr && !group->name().isEmpty() && group->delegate() != nullptr)
        group->delegate()->edit();
}

void RosterGroupView::slotRemoveGroup(INode* node)
{
    GroupNode* group = groupOf(node);
    if (group == nullptr || group->name().isEmpty())
        return;
    // Copied because the box runs an event loop in which the group node may be destroyed; from
    // here on only the name is used.
    const QString name = group->name();
    if (!rosterViewConfirm(tr("Are you sure to disassociate ALL contacts from this group?")))
        return;
    // Only the request goes now: the push takes the contacts out.
    RosterPlugin* roster = RosterPlugin::instance();
    const QList<RosterContact*> contacts = roster->contactsInGroup(name);
    for (RosterContact* contact : contacts) {
        if (contact->notInRoster())
            continue;
        // For a contact in "Work" and "Team", removing "Work" sends just "Team" and then restores
        // both locally. Without the restore the push would equal the local state, and processItem
        // would return before moving the rows.
        const QSet<QString> groups = contact->groupSet();
        QSet<QString> without = groups;
        without.remove(name);
        contact->setGroups(without);
        roster->pushContact(contact);
        contact->setGroups(groups);
    }
}

void RosterGroupView::slotRemoveGroupContacts(INode* node)
{
    GroupNode* group = groupOf(node);
    if (group == nullptr)
        return;
    // Removing the last contact may take the group node with it.
    const QString name = group->name();
    if (!rosterViewConfirm(tr("Are you sure to remove ALL contacts in this group from your roster?")))
        return;
    RosterPlugin* roster = RosterPlugin::instance();
    // Collected after the box has closed, so it reflects changes made while it was open.
    // removeFromRoster drops a contact at once, so each pointer is used for one call and not
    // again.
    const QList<RosterContact*> contacts = roster->contactsInGroup(name);
    for (RosterContact* contact : contacts) {
        if (!contact->notInRoster())
            roster->removeFromRoster(contact);
    }
}

// RosterOnlineView

RosterOnlineView::RosterOnlineView(INode* root)
    : m_online(new SpecialGroup(QCoreApplication::translate("RosterPlugin", "Online"), 0))
{
    rosterViewShowGroup(root, m_online);
}

RosterOnlineView::~RosterOnlineView()
{
    rosterViewDestroyNode(m_online);
}

void RosterOnlineView::addContact(RosterContact* contact, bool placed)
{
    // The contact's state is not checked: this relies on the plug-in having placed offline
    // contacts in its own group beforehand.
    if (!placed)
        rosterViewAddRow(m_online, contact);
}

// RosterDomainView

RosterDomainView::RosterDomainView(INode* root) : m_root(root) {}

RosterDomainView::~RosterDomainView()
{
    const QList<SpecialGroup*> groups = m_domains.values();
    m_domains.clear();
    for (SpecialGroup* group : groups)
        rosterViewDestroyNode(group);
}

void RosterDomainView::addContact(RosterContact* contact, bool placed)
{
    if (placed)
        return;
    const QString domain = contact->jid().domain();
    SpecialGroup* group = m_domains.value(domain);
    if (group == nullptr) {
        // A domain's group is made with its first row and registered before it is shown; later
        // contacts of the domain reuse it.
        group = new SpecialGroup(domain, 0);
        m_domains.insert(domain, group);
        rosterViewShowGroup(m_root, group);
    }
    rosterViewAddRow(group, contact);
}

void RosterDomainView::contactChanged(RosterContact* contact, const RosterContact* next)
{
    // With a next state the contact keeps its address and hence its domain, so the group is left
    // for it to be placed again. Only a contact leaving the roster can take the group away here.
    if (next != nullptr)
        return;
    const QString domain = contact->jid().domain();
    SpecialGroup* group = m_domains.value(domain);
    if (group == nullptr)
        return;
    INodeDelegate* place = group->delegate();
    // The leaving contact's rows are already out, so any child left belongs to another contact and
    // the group must stay. A group that has no place holds no rows and goes as well.
    if (place != nullptr && place->childCount() > 0)
        return;
    m_domains.remove(domain);
    rosterViewDestroyNode(group);
}
