// The roster plug-in's user-facing side: the contacts' node actions and
// their menus, the contact icon and its blinking, and the slots the
// actions run.

#include "RosterPlugin.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QTimer>

#include "AddContactDialog.h"
#include "ChatDialog.h"
#include "ChatLog.h"
#include "DVAdviceSelDia.h"
#include "DVXmppChargeHolder.h"
#include "EditGroupsDialog.h"
#include "EventQueue.h"
#include "GlobalConfigHolder.h"
#include "IFileTransfer.h"
#include "IPrivacy.h"
#include "IUser.h"
#include "NodeAction.h"
#include "PresenceInfo.h"
#include "RosterNodes.h"

namespace {

// sendFile() looks the plug-in up under this id and gives up when the user has none.
const char FILE_TRANSFER_UUID[] = "{a66a4ed6-153c-4460-8662-1d951941a511}";

// Extra actions with this number or below go after the roster block.
constexpr int LATE_ACTION_LIMIT = -1000;

// QVariant::toInt() gives 0 for an action without data or with data that is no number, so such an
// action counts as 0 and lands in m_extraActions.
int actionNumber(const QAction* action)
{
    return action->data().toInt();
}

} // namespace

// One set of actions serves all contacts. contactActions() picks from it, and the slots learn
// which contact is meant from the node passed to them. m_chatIcon is read here, so it must be
// loaded before this call.
void RosterPlugin::createActions()
{
    m_receiveNextAction = new NodeAction(tr("Receive &Next Event"), this, SLOT(slotReceiveNextEvent(INode*)));
    m_checkAdviceAction = new NodeAction(tr("Check His Advice"), this, SLOT(CheckHisAdvice_SLOT(INode*)));
    m_openChatAction = new NodeAction(m_chatIcon, tr("Open &Chat Window"), this, SLOT(slotOpenChat(INode*)));
    m_renameAction = new NodeAction(tr("Re&name"), this, SLOT(slotRenameContact(INode*)));
    m_removeAction = new NodeAction(QIcon(QStringLiteral(":images/roster/remove.png")), tr("&Remove"), this,
                                    SLOT(slotRemoveContact(INode*)));
    m_editGroupsAction = new NodeAction(tr("&Edit Groups..."), this, SLOT(slotEditGroups(INode*)));
    m_addContactAction = new NodeAction(QIcon(QStringLiteral(":images/roster/add_contact.png")),
                                        tr("&Add to Roster..."), this, SLOT(slotAddContact(INode*)));
    m_logOnAction = new NodeAction(tr("&Log On"), this, SLOT(slotGatewayLogon(INode*)));
    m_logOffAction = new NodeAction(tr("Log &Off"), this, SLOT(slotGatewayLogoff(INode*)));
    m_authAction = new QAction(tr("&Authorization"), this);
    m_authRequestAction = new NodeAction(tr("Send Authorization &Request"), this, SLOT(slotAuthRequest(INode*)));
    m_authGrantAction = new NodeAction(tr("&Grant Authorization to"), this, SLOT(slotAuthGrant(INode*)));
    m_authRevokeAction = new NodeAction(tr("&Remove Authorization from"), this, SLOT(slotAuthRevoke(INode*)));
    // The plug-in is no widget and cannot be the menu's parent, and QAction::setMenu() takes no
    // ownership, so Qt's object tree does not delete this menu.
    m_authMenu = new QMenu;
    m_authMenu->addAction(m_authRequestAction);
    m_authMenu->addAction(m_authGrantAction);
    m_authMenu->addAction(m_authRevokeAction);
    m_authAction->setMenu(m_authMenu);
}

// Builds the list block by block. Each optional block brings its own leading null, so the list
// neither starts nor ends with one and never holds two in a row. For a roster contact with a node,
// no waiting event and no extra actions it is: check advice, open chat, null, rename, edit groups,
// remove.
QList<QAction*> RosterPlugin::contactActions(RosterContact* contact)
{
    const Jid jid = contact->jid();
    // Emitted before the list is built, so a directly connected listener can still add or adjust
    // extra actions for this very call. The contact is used again afterwards and has to survive
    // the signal.
    emit contactMenuAboutToShow(jid);
    QList<QAction*> actions;
    if (EventQueue::instance()->contains(jid))
        actions << m_receiveNextAction;
    actions << m_checkAdviceAction << m_openChatAction;
    if (contact->notInRoster())
        actions << nullptr << m_addContactAction;
    if (!m_extraActions.isEmpty())
        actions << nullptr << m_extraActions;
    // A gateway's address has no node. Logged on while it is available:
    // only the other of the two can do anything.
    if (jid.node().isEmpty()) {
        const bool on = !contact->presences().isEmpty();
        // Both actions are shared between contacts, so their enabled state is that of the gateway
        // asked about last.
        m_logOnAction->setEnabled(!on);
        m_logOffAction->setEnabled(on);
        actions << nullptr << m_logOnAction << m_logOffAction;
    }
    // The counterpart of the add action above: a contact gets either that one or these three,
    // which work on an existing roster entry.
    if (!contact->notInRoster())
        actions << nullptr << m_renameAction << m_editGroupsAction << m_removeAction;
    if (!m_lateExtraActions.isEmpty())
        actions << nullptr << m_lateExtraActions;
    return actions;
}

QAction* RosterPlugin::contactDefaultAction(RosterContact* contact)
{
    // The same test as in contactActions(): while an event waits, the default action opens it
    // instead of the chat window.
    return EventQueue::instance()->contains(contact->jid()) ? m_receiveNextAction : m_openChatAction;
}

void RosterPlugin::addContactAction(QAction* action)
{
    if (action == nullptr)
        return;
    const int number = actionNumber(action);
    // The limit itself belongs to the late list: -999 goes before the roster block, -1000 after
    // it.
    QList<QAction*>& list = number > LATE_ACTION_LIMIT ? m_extraActions : m_lateExtraActions;
    int at = 0;
    // Keeps the list in descending order, and >= puts a newcomer behind its equals, so equal
    // numbers stay in the order they were added. With 10 and 0 present, another 0 goes to index 2
    // and a 5 to index 1. The order is not updated if an action's number changes later.
    while (at < list.size() && actionNumber(list.at(at)) >= number)
        ++at;
    list.insert(at, action);
}

QIcon RosterPlugin::contactIcon(RosterContact* contact)
{
    const QString address = contact->jid().toString(false);
    const auto blinking = m_blinking.constFind(address);
    // Blinking outranks the other states: in the off phase the empty icon also hides a blocked or
    // offline contact's icon.
    if (blinking != m_blinking.constEnd())
        return m_blinkPhase ? blinking.value() : QIcon();
    // m_privacy is a bare pointer and does not notice when its object is deleted. The QPointer
    // beside it turns null then, so it must be tested before the call.
    if (m_privacy != nullptr && m_privacyObject != nullptr && m_privacy->isBlocked(contact->jid()))
        return m_blockIcon;
    if (contact->show() == PresenceOffline) {
        // The subscription is a set of bits. A pending request is tested first, because a contact
        // that was asked but has not granted yet would otherwise get the no-authorization icon.
        if ((contact->subscription() & SubscriptionAsked) != 0)
            return m_askIcon;
        // Without this subscription the server does not pass on the contact's presence, so offline
        // may only mean unknown. A contact whose presence is known keeps its normal status icon.
        if ((contact->subscription() & SubscriptionTo) == 0)
            return m_noAuthIcon;
    }
    return statusIcon(contact->show());
}

void RosterPlugin::startBlink(const Jid& jid, const QIcon& icon)
{
    if (!jid.isValid())
        return;
    // Has to be tested before the insert below. Only the first entry starts the timer, so further
    // events do not restart the running period. Without a view the entry is recorded but no timer
    // starts.
    if (m_blinking.isEmpty() && m_currentView != nullptr)
        m_blinkTimer->start(BLINK_PERIOD_MS);
    m_blinking.insert(jid.toString(false), icon);
}

void RosterPlugin::stopBlink(const Jid& jid)
{
    // The entry must go before the refresh, since contactIcon() would otherwise still find it and
    // return the blinking icon.
    m_blinking.remove(jid.toString(false));
    if (m_blinking.isEmpty())
        m_blinkTimer->stop();
    if (RosterContact* found = findContact(jid, false))
        refreshContact(found);
}

void RosterPlugin::slotBlinkTimer()
{
    m_blinkPhase = !m_blinkPhase;
    // With blinking switched off the phase is held at true, so the event icon stands still. The
    // timer keeps running, and switching the option on works from the next tick.
    if (!m_options.blinkContact)
        m_blinkPhase = true;
    // A copy of the keys, so the loop does not depend on the table staying unchanged while
    // contacts are made and refreshed.
    const QStringList addresses = m_blinking.keys();
    for (const QString& address : addresses) {
        // The table's keys are the contacts' own keys: no address parsed
        // again (its string preparation) on every tick.
        RosterContact* contact = m_contacts.value(address);
        // A stranger's event makes it a contact, shown in "Not in list".
        if (contact == nullptr)
            contact = createContact(Jid(address));
        if (contact != nullptr)
            refreshContact(contact);
    }
}

void RosterPlugin::createContactsMenu(QMenu* menu)
{
    if (menu == nullptr)
        return;
    // A separate action, because m_addContactAction works on a node and this menu has none. It
    // borrows that action's icon and text, so createActions() must have run.
    auto* add = new QAction(m_addContactAction->icon(), m_addContactAction->text(), this);
    connect(add, SIGNAL(triggered()), this, SLOT(slotAddContact()));
    menu->addAction(add);
    menu->addSeparator();

    auto* viewBy = new QActionGroup(menu);
    viewBy->setExclusive(true);
    QAction* byName = viewBy->addAction(tr("&Nickname"));
    // The object names carry the choice to the slots, independent of the translated text.
    // slotViewContactsBy() compares against "jid", and slotRosterViewMode() passes the name on to
    // setViewMode().
    byName->setObjectName(QStringLiteral("name"));
    QAction* byJid = viewBy->addAction(tr("&Account (JID)"));
    byJid->setObjectName(QStringLiteral("jid"));
    for (QAction* each : {byName, byJid})
        each->setCheckable(true);
    (m_options.viewByJid ? byJid : byName)->setChecked(true);
    QMenu* viewByMenu = menu->addMenu(tr("&View Contacts by"));
    viewByMenu->addActions(viewBy->actions());
    connect(viewBy, SIGNAL(triggered(QAction*)), this, SLOT(slotViewContactsBy(QAction*)));

    auto* modes = new QActionGroup(menu);
    modes->setExclusive(true);
    connect(modes, SIGNAL(triggered(QAction*)), this, SLOT(slotRosterViewMode(QAction*)));
    const struct
    {
        QString text;
        const char* name;
    } modeRows[] = {
        {tr("&Groups"), "groups"},
        {tr("&Online/Offline"), "online-offline"},
        {tr("&Domain"), "domain"},
    };
    for (const auto& row : modeRows) {
        QAction* mode = modes->addAction(row.text);
        mode->setObjectName(QLatin1String(row.name));
        mode->setCheckable(true);
    }

    // A second Contacts menu replaces the first one's action.
    delete m_groupOfflineAction;
    // Owned by the plug-in, not the menu, so the member stays valid when the menu is deleted.
    m_groupOfflineAction = new QAction(tr("Group O&ffline Contacts"), this);
    m_groupOfflineAction->setCheckable(true);
    connect(m_groupOfflineAction, &QAction::toggled, this, &RosterPlugin::setGroupOffline);

    QMenu* modeMenu = menu->addMenu(tr("&Roster View Mode"));
    modeMenu->addActions(modes->actions());
    modeMenu->addSeparator();
    modeMenu->addAction(m_groupOfflineAction);

    // The action starts unchecked, so a stored true emits toggled() and calls setGroupOffline()
    // with the value the options already hold. A stored false emits nothing. The mode actions
    // report through triggered(), which setChecked() does not emit.
    m_groupOfflineAction->setChecked(m_options.groupOffline);
    for (QAction* mode : modes->actions()) {
        if (mode->objectName() == m_options.viewMode)
            mode->setChecked(true);
    }
    // Disabling leaves the check mark and the option as they are, so the setting is back when
    // another mode is chosen. slotRosterViewMode() applies the same rule to later changes.
    m_groupOfflineAction->setEnabled(m_options.viewMode != QLatin1String("online-offline"));
}

bool RosterPlugin::sendFile(const Jid& jid, const QString& path)
{
    if (m_user == nullptr)
        return false;
    // Looked up on each call rather than kept. The cast also gives null for a plug-in without this
    // interface. True means only that the file was handed over, not that it arrived.
    auto* transfer = qobject_cast<IFileTransfer*>(m_user->plugin(QString::fromLatin1(FILE_TRANSFER_UUID)));
    if (transfer == nullptr)
        return false;
    transfer->sendFile(jid, path);
    return true;
}

RosterContact* RosterPlugin::nodeContact(INode* node) const
{
    // dynamic_cast gives null for a null node as well as for a group or other node, so the slots
    // need just one test.
    auto* contactNode = dynamic_cast<ContactNode*>(node);
    return contactNode != nullptr ? contactNode->contact() : nullptr;
}

void RosterPlugin::slotReceiveNextEvent(INode* node)
{
    if (RosterContact* contact = nodeContact(node))
        EventQueue::instance()->activateNextEvent(contact->jid());
}

void RosterPlugin::CheckHisAdvice_SLOT(INode* node)
{
    if (m_user == nullptr || node == nullptr || node->jid() == nullptr)
        return;
    // Copied before the dialog runs its event loop, during which the node may be deleted. The node
    // is not touched after that.
    const QString address = node->jid()->toString(false);
    DVAdviceSelDia dialog(m_user->widget());
    dialog.exec();
    if (dialog.ExitCode() != 0)
        return;
    // The holder shows the advice account's answer.
    if (DVXmppChargeHolder* holder = g_GlobalConfig.GetXmppChargeHolder())
        holder->CheckAdvice(address, dialog.BeginDate(), dialog.EndDate());
}

void RosterPlugin::slotOpenChat(INode* node)
{
    if (RosterContact* contact = nodeContact(node))
        openChatConversation(contact->jid());
}

void RosterPlugin::slotViewContactsBy(QAction* action)
{
    if (action == nullptr)
        return;
    const bool byJid = action->objectName() == QLatin1String("jid");
    // An exclusive group also emits triggered() for a click on the entry already checked.
    // Returning here spares rebuilding the roster for nothing.
    if (byJid == m_options.viewByJid)
        return;
    m_options.viewByJid = byJid;
    if (m_currentView != nullptr)
        createRosterView();
    // The chat windows' headers name their contacts the same way.
    for (ChatDialog* dialog : qAsConst(m_chatDialogs))
        dialog->nodeChanged();
}

void RosterPlugin::slotRosterViewMode(QAction* action)
{
    if (action == nullptr)
        return;
    const QString mode = action->objectName();
    if (m_groupOfflineAction != nullptr)
        m_groupOfflineAction->setEnabled(mode != QLatin1String("online-offline"));
    setViewMode(mode);
}

void RosterPlugin::slotAddContact()
{
    AddContactDialog dialog(nullptr);
    dialog.exec();
}

void RosterPlugin::slotAddContact(INode* node)
{
    if (node == nullptr || node->jid() == nullptr)
        return;
    AddContactDialog dialog(*node->jid(), nullptr);
    dialog.exec();
}

void RosterPlugin::slotSendMessage()
{
    const QString chosen = selectContact(m_user != nullptr ? m_user->widget() : nullptr, tr("Send Message to..."));
    if (!chosen.isEmpty())
        openChatConversation(Jid(chosen));
}

void RosterPlugin::slotRemoveContact(INode* node)
{
    if (RosterContact* contact = nodeContact(node))
        confirmRemoveContact(contact);
}

void RosterPlugin::slotRenameContact(INode* node)
{
    // Only opens the editor of the node's delegate; no name is changed here.
    if (node != nullptr && node->delegate() != nullptr)
        node->delegate()->edit();
}

void RosterPlugin::slotEditGroups(INode* node)
{
    RosterContact* contact = nodeContact(node);
    if (contact == nullptr)
        return;
    const Jid jid = contact->jid();
    EditGroupsDialog dialog(allGroups(), contact->groupSet(), m_user != nullptr ? m_user->widget() : nullptr);
    dialog.setWindowTitle(tr("Groups of %1").arg(contact->displayName()));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog ran an event loop: the contact may have gone meanwhile.
    RosterContact* still = findContact(jid, false);
    if (still == nullptr || still->notInRoster())
        return;
    const QSet<QString> chosen = dialog.groups();
    // Compares with the groups the contact has now, not those it had when the dialog opened. A
    // roster request replaces the whole item, so the current name is sent along to keep it.
    if (chosen != still->groupSet())
        setRosterItem(still->jid(), still->name(), chosen.values());
}

void RosterPlugin::slotGatewayLogon(INode* node)
{
    // An empty type is plain available presence, which logs on to the gateway; "unavailable" in
    // slotGatewayLogoff() is its opposite.
    if (RosterContact* contact = nodeContact(node))
        sendPresenceTo(contact->jid().toString(true), QString());
}

void RosterPlugin::slotGatewayLogoff(INode* node)
{
    if (RosterContact* contact = nodeContact(node))
        sendPresenceTo(contact->jid().toString(true), QStringLiteral("unavailable"));
}

void RosterPlugin::slotAuthRequest(INode* node)
{
    // Subscriptions belong to the bare address, hence toString(false) in the three authorization
    // slots. "subscribe" asks to see the contact's presence, while "subscribed" and "unsubscribed"
    // allow or end the contact's view of the user's.
    if (RosterContact* contact = nodeContact(node))
        sendPresenceTo(contact->jid().toString(false), QStringLiteral("subscribe"));
}

void RosterPlugin::slotAuthGrant(INode* node)
{
    if (RosterContact* contact = nodeContact(node))
        sendPresenceTo(contact->jid().toString(false), QStringLiteral("subscribed"));
}

void RosterPlugin::slotAuthRevoke(INode* node)
{
    RosterContact* contact = nodeContact(node);
    if (contact == nullptr)
        return;
    // Copied because the contact may be dropped while the question is open; only the copy is used
    // from here on.
    const Jid jid = contact->jid();
    // The text contains markup, so the address is escaped to keep characters such as & from being
    // read as part of it.
    const QString text =
        tr("Are you sure to remove authorization from <b>%1</b>?").arg(jid.toString(false).toHtmlEscaped());
    if (!askQuestion(text))
        return;
    sendPresenceTo(jid.toString(false), QStringLiteral("unsubscribed"));
}
