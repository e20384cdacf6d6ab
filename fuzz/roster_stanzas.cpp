// The roster plug-in fed from any bytes: roster results, pushes, presences,
// messages and "text/jid" drop data, on a recording user whose tree holds
// the roster. After every part each contact is in the table once, under its
// own bare address; each contact row of the tree is registered with a
// contact of the table, sits once in a place its state gives it, and each
// registered node is in the tree; no group count is negative or above its
// rows; a deactivation keeps only contacts
// with a node, an end keeps none.
//
// An input is parts separated by "\n--\n": "<query ...>" a roster result
// and the session's activation, "drop:" and bytes dropped on every group,
// "tick" a blink tick, "mode:" and letters for the options (o: offline
// apart, l: online view, d: domain view, a/n: auto-accept/deny, b: no
// blinking), anything else a stanza delivered as the server would.

#include <cstdlib>
#include <string>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QMimeData>
#include <QPair>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "FuzzWidgets.h"
#include "INode.h"
#include "RecordingChatUser.h"
#include "RosterContact.h"
#include "RosterNodes.h"
#include "RosterPlugin.h"

using DVFuzz::Check;

namespace RosterStanzasFuzz {

struct TreeNode
{
    INode* node;
    INode* parent;  // null at the top
    int childRows;
};

void CollectNodes(const NodeTreeModel& model, const QModelIndex& parent, QList<TreeNode>& nodes)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        nodes.append({model.node(index), model.node(parent), model.rowCount(index)});
        CollectNodes(model, index, nodes);
    }
}

// A contact's row sits where its state puts it: a roster group it is in
// (and counted by), "Not in list" when outside the roster, "Offline" when
// offline.
void CheckPlace(const ContactNode* row, INode* parent)
{
    const RosterContact* contact = row->contact();
    const QHash<QString, SpecialGroup*> specials = RosterPlugin::instance()->TEST_specialGroups();
    if (auto* group = dynamic_cast<GroupNode*>(parent)) {
        Check(!contact->notInRoster());
        Check(group->name().isEmpty() ? contact->groupSet().isEmpty() : contact->groupSet().contains(group->name()));
        Check(group->counts(contact->jid().toString(false)));
    } else if (parent == specials.value(QStringLiteral("not_in_list"))) {
        Check(contact->notInRoster());
    } else if (parent == specials.value(QStringLiteral("offline"))) {
        Check(!contact->notInRoster() && contact->show() == 5);
    } else {
        // A domain or the "Online" group of their views.
        Check(dynamic_cast<SpecialGroup*>(parent) != nullptr && !contact->notInRoster());
    }
}

// "(online/rows)" of a group, "(rows)" of a special group.
void CheckCounts(INode* node, int childRows)
{
    static const QRegularExpression pair(QStringLiteral("\\((-?\\d+)/(-?\\d+)\\)$"));
    static const QRegularExpression single(QStringLiteral("\\((-?\\d+)\\)$"));
    const QString text = node->displayText();
    if (auto* group = dynamic_cast<GroupNode*>(node)) {
        Check(group->onlineCount() >= 0 && group->totalCount() >= 0);
        Check(group->onlineCount() <= group->totalCount());
        const QRegularExpressionMatch m = pair.match(text);
        if (m.hasMatch()) {
            const int online = m.captured(1).toInt();
            const int rows = m.captured(2).toInt();
            Check(online >= 0 && rows == childRows && online <= rows);
        }
    } else if (dynamic_cast<SpecialGroup*>(node) != nullptr) {
        const QRegularExpressionMatch m = single.match(text);
        Check(m.hasMatch() && m.captured(1).toInt() == childRows);
    }
}

void CheckTables(const RecordingChatUser& user)
{
    const QHash<QString, RosterContact*> table = RosterPlugin::instance()->TEST_contactTable();
    QSet<RosterContact*> contacts;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        Check(it.value() != nullptr && it.key() == it.value()->jid().toString(false));
        Check(!contacts.contains(it.value()));
        contacts.insert(it.value());
    }
    QList<TreeNode> nodes;
    CollectNodes(*user.model(), QModelIndex(), nodes);
    QSet<INode*> inTree;
    QSet<QPair<INode*, RosterContact*>> placed;
    for (const TreeNode& entry : nodes) {
        Check(entry.node != nullptr && !inTree.contains(entry.node));
        inTree.insert(entry.node);
        CheckCounts(entry.node, entry.childRows);
        if (auto* row = dynamic_cast<ContactNode*>(entry.node)) {
            Check(contacts.contains(row->contact()));
            Check(row->contact()->nodes().count(row) == 1);
            CheckPlace(row, entry.parent);
            // One row of a contact in each place.
            Check(!placed.contains({entry.parent, row->contact()}));
            placed.insert({entry.parent, row->contact()});
        }
    }
    // No chat window holds a node here: every registered node is a row.
    for (RosterContact* contact : contacts)
        for (ContactNode* node : contact->nodes())
            Check(inTree.contains(node));
}

void ApplyModes(const QString& letters)
{
    RosterOptions& options = RosterPlugin::instance()->options();
    options.groupOffline = letters.contains(QLatin1Char('o'));
    options.viewMode = letters.contains(QLatin1Char('l'))   ? QStringLiteral("online-offline")
                       : letters.contains(QLatin1Char('d')) ? QStringLiteral("domain")
                                                            : QStringLiteral("groups");
    options.authMode = letters.contains(QLatin1Char('a')) ? AuthAutoAccept
                       : letters.contains(QLatin1Char('n')) ? AuthAutoDeny
                                                             : AuthAsk;
    options.blinkContact = !letters.contains(QLatin1Char('b'));
}

void DropOnGroups(RecordingChatUser& user, const QByteArray& data)
{
    QList<QModelIndex> targets;
    for (int row = 0; row < user.model()->rowCount(); ++row) {
        const QModelIndex top = user.model()->index(row, 0);
        for (int child = 0; child < user.model()->rowCount(top); ++child)
            targets << user.model()->index(child, 0, top);
    }
    for (const QModelIndex& target : targets) {
        QMimeData mime;
        mime.setData(QStringLiteral("text/jid"), data);
        // The groups only send: the tree is unchanged until a push comes.
        user.model()->dropMimeData(&mime, Qt::MoveAction, -1, 0, target);
    }
}

} // namespace RosterStanzasFuzz

DV_FUZZ_TARGET(roster_stanzas)
{
    using namespace RosterStanzasFuzz;
    if (DVFuzz::WidgetApplication() == nullptr)
        return 0;
    RosterPlugin* roster = RosterPlugin::instance();
    roster->TEST_reset();
    {
        RecordingChatUser user;
        Check(roster->initialize(&user, nullptr));
        // Messages wait as events: the chat windows are roster_windows'.
        roster->options().autoOpenChat = false;
        bool active = false;
        for (const std::string& part : DVFuzz::Split(DVFuzz::Bytes(data, size), "\n--\n")) {
            const QByteArray bytes = QByteArray::fromStdString(part);
            const QString text = QString::fromUtf8(bytes);
            // The stream's parser refuses document type declarations, so
            // no stanza carries entities of its own.
            if (text.contains(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive))
                continue;
            if (bytes.startsWith("mode:")) {
                ApplyModes(text.mid(5));
                if (active)
                    QMetaObject::invokeMethod(roster, "createRosterView", Qt::DirectConnection);
            } else if (bytes.startsWith("drop:")) {
                DropOnGroups(user, bytes.mid(5));
            } else if (bytes == "tick") {
                QMetaObject::invokeMethod(roster, "slotBlinkTimer", Qt::DirectConnection);
            } else if (bytes.startsWith("<query")) {
                user.activate(text);
                active = true;
            } else {
                const XmlStanza stanza = RecordingChatUser::stanza(text);
                if (!stanza.isNull())
                    user.deliver(stanza);
            }
            CheckTables(user);
        }
        user.deactivate();
        CheckTables(user);
        for (RosterContact* contact : roster->TEST_contactTable())
            Check(!contact->nodes().isEmpty());
        user.end();
        Check(roster->TEST_contactTable().isEmpty());
        Check(roster->TEST_blinkTable().isEmpty());
    }
    roster->TEST_reset();
    return 0;
}
