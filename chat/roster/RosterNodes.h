#pragma once
// The roster tree's own nodes: a roster group (GroupNode), a group the
// program makes itself (SpecialGroup: "Not in list", "Offline", a domain,
// "Online") and one appearance of a contact (ContactNode). Each belongs to
// the place that shows it and is deleted through its delegate; they reach
// the roster through RosterPlugin::instance(). GUI thread only.

#include <QSet>
#include <QString>

#include "AbstractNode.h"
#include "IDragAndDrop.h"

class RosterContact;
class RosterGroupView;

// A roster group of the group view; the empty name is "Unfiled". The view
// keeps its counts.
class GroupNode final : public AbstractNode, public IDragAndDrop
{
public:
    // The view renames the group and lists its actions.
    GroupNode(RosterGroupView* view, const QString& name);

    // Only the view sets it (after a rename); the row is not moved.
    void setName(const QString& name) { m_name = name; }

    // Counts by bare address, so a contact is counted once and leaves the
    // counts only if it entered them: neither count goes below 0.
    int onlineCount() const { return m_online.size(); }
    int totalCount() const { return m_members.size(); }
    bool counts(const QString& address) const { return m_members.contains(address); }
    void addMember(const QString& address, bool online);
    // False when the address was not counted.
    bool removeMember(const QString& address);

    QString name() override { return m_name; }
    // Asks the view to rename the group: false for an empty or existing name.
    bool rename(const QString& name) override;
    bool isEditable() override { return !m_name.isEmpty(); }
    bool isLeaf() override { return false; }
    // "Unfiled" before every named group.
    int sortPriority() override { return m_name.isEmpty() ? 1000 : 0; }
    // The name (or "Unfiled") and, with child rows, " (online/rows)".
    QString displayText() override;
    // Dark blue.
    QColor color() override;
    IDragAndDrop* dragAndDrop() override { return this; }
    QList<QAction*> actions() override;

    bool canDrag() override { return false; }
    bool acceptsDrops() override { return true; }
    void fillMimeData(QMimeData*) override {}
    // A contact dragged from another group ("text/jid": address ":" group)
    // moves here: the roster set is sent, the tree changes with the push.
    bool drop(const QMimeData* data, Qt::DropAction action) override;

private:
    RosterGroupView* m_view;
    QString m_name;
    QSet<QString> m_members;
    QSet<QString> m_online;
};

// A group that is no roster group; its name is shown as given (translated).
class SpecialGroup final : public AbstractNode
{
public:
    // rank: its sortPriority ("Not in list" -1000, "Offline" -999, domains
    // and "Online" 0).
    SpecialGroup(const QString& name, int rank) : m_name(name), m_rank(rank) {}

    QString name() override { return m_name; }
    bool isLeaf() override { return false; }
    int sortPriority() override { return m_rank; }
    // "name (rows)", also "(0)".
    QString displayText() override;
    // Dark magenta.
    QColor color() override;

private:
    QString m_name;
    int m_rank;
};

// One row (or chat window node) of a contact. Registers itself with the
// contact and leaves it when deleted; must not outlive the contact.
class ContactNode final : public AbstractNode, public IDragAndDrop
{
public:
    explicit ContactNode(RosterContact* contact);
    ~ContactNode() override;
    Q_DISABLE_COPY_MOVE(ContactNode)

    RosterContact* contact() const { return m_contact; }

    // The roster name.
    QString name() override;
    // Sends the new name; the row keeps the old one until the push: false.
    bool rename(const QString& name) override;
    // In the roster.
    bool isEditable() override;
    const Jid* jid() override;
    // By show, then "to" subscription first, then display name.
    int compare(INode* other) override;
    // The display name and " - status" of the current presence.
    QString displayText() override;
    // Rich text; peer texts escaped.
    QString toolTip() override;
    QIcon icon() override;
    IDragAndDrop* dragAndDrop() override { return this; }
    QList<QAction*> actions() override;
    QAction* defaultAction() override;
    // Runs the default action for this node.
    void activate() override;

    // The current view mode decides; none: false.
    bool canDrag() override;
    bool acceptsDrops() override { return true; }
    void fillMimeData(QMimeData* data) override;
    // Dropped files go to the file-transfer plug-in: true only when every
    // URL names an existing file that it took.
    bool drop(const QMimeData* data, Qt::DropAction action) override;

private:
    RosterContact* m_contact;
};
