/*
 * Keeps the roster's contacts, chat windows and tree rows in step with the user's session.
 * initialize binds a user and adds the root node; an activated session builds the view and places
 * each contact, and deactivation or the end of the session takes the view down again. Contacts and
 * chat windows are both keyed by bare address, so the resources of one address share an entry.
 * When things are taken down, rows and chat windows must go before the contacts, because a
 * ContactNode reaches into its contact when it is deleted.
 */
#include "RosterPlugin.h"

#include <QAction>
#include <QDomDocument>
#include <QDomElement>
#include <QMenu>
#include <QTimer>

#include "AddContactDialog.h"
#include "ChatDialog.h"
#include "ChatImages.h"
#include "ChatLog.h"
#include "ChatStatics.h"
#include "EventQueue.h"
#include "IPrivacy.h"
#include "IUser.h"
#include "PresenceInfo.h"
#include "RosterEvents.h"
#include "RosterNodes.h"
#include "RosterOptionsWidget.h"
#include "RosterView.h"
#include "SelectContactDialog.h"

namespace {

const char PRIVACY_UUID[] = "{c30c84c4-a96d-4270-af39-37c13f72e70c}";
// These two are keys of m_specialGroups and are not shown; the visible titles are translated in
// specialGroup.
const char NOT_IN_LIST_ID[] = "not_in_list";
const char OFFLINE_ID[] = "offline";

QIcon rosterPicture(const char* name)
{
    return QIcon(QStringLiteral(":images/roster/%1.png").arg(QLatin1String(name)));
}

// The position is the show number: 0 is "freechat" and 5 is "offline". Reordering the list would
// give contacts the wrong icons, in the roster and in the tray alike.
const char* const SHOW_PICTURES[] = {"freechat", "online", "away", "xa", "dnd", "offline"};

} // namespace

RosterPlugin* RosterPlugin::instance()
{
    // Lives to the end of the process: the plug-in manager lists it and
    // nodes of any tree may still ask it while they go.
    static RosterPlugin* const plugin = new RosterPlugin;
    return plugin;
}

RosterPlugin::RosterPlugin()
{
    setObjectName(QStringLiteral("RosterPlugin"));
    initChatImages();
    m_chatIcon = rosterPicture("chat");
    m_systemIcon = rosterPicture("system");
    for (const char* name : SHOW_PICTURES) {
        m_statusIcons << rosterPicture(name);
        m_trayIcons << QIcon(QStringLiteral(":images/dv_roster/%1.png").arg(QLatin1String(name)));
    }
    m_noAuthIcon = rosterPicture("noauth");
    m_askIcon = rosterPicture("ask");
    m_blockIcon = rosterPicture("block");
    m_blinkTimer = new QTimer(this);
    connect(m_blinkTimer, &QTimer::timeout, this, &RosterPlugin::slotBlinkTimer);
    // Gives sessionElapsed a running clock before the first session; sessionActivated starts it
    // anew.
    m_sessionClock.start();
    createActions();
}

RosterPlugin::~RosterPlugin()
{
    delete m_authMenu;
    // The view goes while the contacts it shows still exist.
    delete m_currentView;
    qDeleteAll(m_contacts);
}

QUuid RosterPlugin::uuid()
{
    return RosterPluginUuid;
}

// May be called again for the same user: the options are read anew, while root, contacts and
// connections stay. An object that is no IUser is refused before anything changes, and a null
// config gives the default options.
bool RosterPlugin::initialize(QObject* user, QDomElement* config)
{
    IUser* iuser = qobject_cast<IUser*>(user);
    if (iuser == nullptr)
        return false;
    // A second window of the process takes the roster over; a user that
    // went without detaching (one without a tree) leaves only our own root.
    if (user != m_userObject.data())
        detachUser(m_userObject.data());
    m_user = iuser;
    m_userObject = user;
    m_options.read(config != nullptr ? *config : QDomElement());
    // These are the four actions handleUri tells apart; a new one needs an entry in both places.
    for (const char* action : {"message", "roster", "subscribe", "remove"})
        m_user->registerUriHandler(QString::fromLatin1(action), this);
    if (m_rosterRoot == nullptr) {
        m_rosterRoot = new RosterNode;
        m_user->addRosterNode(m_rosterRoot);
        // The root has a delegate only if the user put it into a tree. Without one there is
        // nothing to expand, and createRosterView later builds no view.
        if (INodeDelegate* delegate = m_rosterRoot->delegate())
            delegate->setExpanded(true);
    }
    // Connected by signature because the user is known here only as a QObject. UniqueConnection
    // keeps a repeated initialize from delivering each signal twice.
    connect(user, SIGNAL(sessionActivated()), this, SLOT(sessionActivated()), Qt::UniqueConnection);
    connect(user, SIGNAL(sessionDeactivated()), this, SLOT(sessionDeactivated()), Qt::UniqueConnection);
    connect(user, SIGNAL(sessionEnded()), this, SLOT(sessionEnded()), Qt::UniqueConnection);
    connect(user, SIGNAL(presenceChanged()), this, SLOT(presenceChanged()), Qt::UniqueConnection);
    return true;
}

void RosterPlugin::detachUser(QObject* user)
{
    // A window that detaches late, after another took over, must not tear down its successor's
    // roster. Null matches when the current user object has already been destroyed, because the
    // guarded pointer then reads null too.
    if (user != m_userObject.data())
        return;
    // Comes first, since clearing the rows needs the root and its tree still in place.
    forgetSession();
    if (user != nullptr)
        disconnect(user, nullptr, this, nullptr);
    // A root no tree took is still ours.
    if (m_rosterRoot != nullptr && m_rosterRoot->delegate() == nullptr)
        m_rosterRoot->release();
    // A root that sits in a tree belongs to that tree, so only the pointer is dropped.
    m_rosterRoot = nullptr;
    m_user = nullptr;
    m_userObject = nullptr;
    m_privacy = nullptr;
    m_privacyObject = nullptr;
    m_sounds = nullptr;
}

void RosterPlugin::forgetSession()
{
    m_blinkTimer->stop();
    clearRosterView();
    m_blinking.clear();
    // Before the contacts: each window's node belongs to its contact.
    deleteChatDialogs();
    m_serviceAccounts.clear();
    // The table is emptied before the contacts are deleted, so a lookup made meanwhile finds
    // nothing instead of a half-deleted contact.
    const QList<RosterContact*> contacts = m_contacts.values();
    m_contacts.clear();
    qDeleteAll(contacts);
}

void RosterPlugin::pluginInfo(PluginInfo* info)
{
    info->name = tr("Roster Management");
    info->icon = rosterPicture("roster");
    info->summary = tr("Manages your contact list, and allows you to send and receive chat messages.");
}

QWidget* RosterPlugin::createConfigWidget(QWidget* parent)
{
    return new RosterOptionsWidget(&m_options, parent);
}

void RosterPlugin::applyConfigWidget(QWidget* page)
{
    // A page of another type, or null, is ignored and the options stay as they are.
    if (auto* options = qobject_cast<RosterOptionsWidget*>(page))
        options->apply(&m_options);
}

void RosterPlugin::saveConfig(QDomDocument* document, QDomElement* element)
{
    if (document != nullptr && element != nullptr)
        m_options.write(*document, *element);
}

IContact* RosterPlugin::contact(const Jid& jid, bool create)
{
    RosterContact* found = findContact(jid, create);
    // A plain lookup hides contacts that are not in the roster, such as those shown under "Not in
    // list". With create set, such a contact is returned.
    if (found != nullptr && !create && found->notInRoster())
        return nullptr;
    return found;
}

// A show outside the list gives an empty icon instead of reading past the end.
QIcon RosterPlugin::statusIcon(int show)
{
    return show >= 0 && show < m_statusIcons.size() ? m_statusIcons.at(show) : QIcon();
}

QIcon RosterPlugin::trayStatusIcon(int show)
{
    return show >= 0 && show < m_trayIcons.size() ? m_trayIcons.at(show) : QIcon();
}

// Gives null for a contact that is not a RosterContact. The new node is not in the roster tree and
// must be deleted before its contact.
INode* RosterPlugin::createContactNode(IContact* contact)
{
    auto* rosterContact = dynamic_cast<RosterContact*>(contact);
    return rosterContact != nullptr ? new ContactNode(rosterContact) : nullptr;
}

void RosterPlugin::updateContact(const Jid& jid)
{
    if (RosterContact* found = findContact(jid, false))
        refreshContact(found);
}

QAction* RosterPlugin::action(const char* name)
{
    if (name == nullptr)
        return nullptr;
    if (qstrcmp(name, "add-contact") == 0)
        return m_addContactAction;
    if (qstrcmp(name, "chat") == 0)
        return m_openChatAction;
    return nullptr;
}

// Only looks the window up; openChatConversation is the one that creates it when missing.
IConversation* RosterPlugin::conversation(const Jid& jid)
{
    ChatDialog* dialog = findChatDialog(jid);
    return dialog != nullptr ? static_cast<IConversation*>(dialog) : nullptr;
}

IConversation* RosterPlugin::openChatConversation(const Jid& jid)
{
    ChatDialog* dialog = findChatDialog(jid);
    if (dialog == nullptr)
        dialog = createChatDialog(jid);
    // Still null without a user or with an invalid address.
    if (dialog == nullptr)
        return nullptr;
    dialog->show();
    // show alone leaves a minimized window minimized, so it is restored before it is activated and
    // raised.
    if (dialog->isMinimized())
        dialog->showNormal();
    dialog->activateWindow();
    dialog->raise();
    return dialog;
}

ChatDialog* RosterPlugin::findChatDialog(const Jid& jid) const
{
    return m_chatDialogs.value(jid.toString(false));
}

ChatDialog* RosterPlugin::createChatDialog(const Jid& jid)
{
    if (m_user == nullptr || !jid.isValid())
        return nullptr;
    const QString bare = jid.toString(false);
    auto* dialog = new ChatDialog(bare);
    // Only the first window takes the stored position as well.
    dialog->applyGeometry(m_options.chatGeometry, m_options.chatSplitter, m_chatDialogs.isEmpty());
    m_chatDialogs.insert(bare, dialog);
    // Compares the pointer before removing, because by then the address may already belong to a
    // newer window whose entry has to stay.
    connect(dialog, &QObject::destroyed, this, [this, bare, dialog]() {
        if (m_chatDialogs.value(bare) == dialog)
            m_chatDialogs.remove(bare);
    });
    connect(dialog, SIGNAL(closed(ConversationDialog*)), this, SLOT(conversationClosed(ConversationDialog*)));
    m_user->openedConversation(dialog);
    // The window's own address: it outlives the caller's.
    EventQueue::instance()->removeEvents(dialog->jid());
    return dialog;
}

void RosterPlugin::conversationClosed(ConversationDialog*)
{
    // A closed chat window is only hidden and stays in the table.
}

void RosterPlugin::deleteChatDialogs()
{
    const QList<ChatDialog*> dialogs = m_chatDialogs.values();
    // Cleared first, so the destroyed handlers that run during the deletion find no entry of their
    // own and leave the table alone.
    m_chatDialogs.clear();
    qDeleteAll(dialogs);
}

// The address is handed over as it came: an invalid one opens no chat window. An action other than
// these four does nothing.
void RosterPlugin::handleUri(XmppUri uri)
{
    if (uri.action == QLatin1String("message")) {
        openChatConversation(uri.jid);
    } else if (uri.action == QLatin1String("subscribe")) {
        addContact(uri.jid);
    } else if (uri.action == QLatin1String("roster")) {
        AddContactDialog dialog(uri.jid, nullptr);
        const QString name = uri.params.value(QStringLiteral("name"));
        const QString group = uri.params.value(QStringLiteral("group"));
        if (!name.isEmpty())
            dialog.setNickname(name);
        if (!group.isEmpty())
            dialog.setGroup(group);
        dialog.exec();
    } else if (uri.action == QLatin1String("remove")) {
        // A link cannot remove a contact by itself: it only starts the confirmation, and only for
        // a contact that is in the roster.
        RosterContact* found = findContact(uri.jid, false);
        if (found != nullptr && !found->notInRoster())
            confirmRemoveContact(found);
    }
}

void RosterPlugin::addContact(const Jid& jid)
{
    AddContactDialog dialog(jid, nullptr);
    dialog.exec();
}

QString RosterPlugin::selectContact(QWidget* parent, const QString& title)
{
    SelectContactDialog dialog(false, parent);
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedJids();
    // Cancelling and accepting without a choice both give an empty string, so the caller cannot
    // tell them apart.
    return chosen.isEmpty() ? QString() : chosen.first();
}

QStringList RosterPlugin::selectContacts(QWidget* parent, const QString& title)
{
    SelectContactDialog dialog(true, parent);
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    if (dialog.exec() != QDialog::Accepted)
        return QStringList();
    return dialog.selectedJids();
}

// With create set, null means only that the address was invalid; otherwise it can also mean that
// the contact is unknown.
RosterContact* RosterPlugin::findContact(const Jid& jid, bool create)
{
    if (!jid.isValid())
        return nullptr;
    if (RosterContact* found = m_contacts.value(jid.toString(false)))
        return found;
    return create ? createContact(jid) : nullptr;
}

RosterContact* RosterPlugin::createContact(const Jid& jid)
{
    // The contact is built from the address without its resource, the same form as the table key,
    // and it is in the table before placeContact shows it.
    auto* made = new RosterContact(Jid(jid.toString(false)));
    m_contacts.insert(made->jid().toString(false), made);
    placeContact(made);
    return made;
}

QList<IContact*> RosterPlugin::contacts() const
{
    QList<IContact*> result;
    for (RosterContact* each : m_contacts)
        if (!each->notInRoster())
            result << each;
    return result;
}

QList<RosterContact*> RosterPlugin::contactsInGroup(const QString& group) const
{
    QList<RosterContact*> result;
    for (RosterContact* each : m_contacts) {
        // An empty name asks for contacts without a group, just as the empty GroupNode name stands
        // for "Unfiled". Unlike contacts(), this includes contacts that are not in the roster.
        if (group.isEmpty() ? each->groupSet().isEmpty() : each->groupSet().contains(group))
            result << each;
    }
    return result;
}

QSet<QString> RosterPlugin::allGroups() const
{
    QSet<QString> result;
    for (RosterContact* each : m_contacts)
        result.unite(each->groupSet());
    return result;
}

void RosterPlugin::refreshContact(RosterContact* contact)
{
    // Works on a copy of the list, so a node that comes or goes during a repaint does not disturb
    // the loop. Nodes that no place shows have no delegate and are skipped.
    const QList<ContactNode*> nodes = contact->nodes();
    for (ContactNode* node : nodes) {
        if (INodeDelegate* delegate = node->delegate())
            delegate->nodeChanged();
    }
}

void RosterPlugin::dropContact(RosterContact* contact)
{
    // The rows go first, while the contact can still be read, and the table entry goes before the
    // delete because its key is built from the contact.
    unplaceContact(contact, nullptr);
    m_contacts.remove(contact->jid().toString(false));
    delete contact;
}

// Not being in the roster is tested before being offline, so an offline stranger lands under "Not
// in list". An offline roster contact goes under "Offline" when that option is on or the view is
// "online-offline"; in the other views it is left to the view.
void RosterPlugin::placeContact(RosterContact* contact)
{
    QString id;
    if (contact->notInRoster())
        id = QString::fromLatin1(NOT_IN_LIST_ID);
    else if (contact->show() == PresenceOffline
             && (m_options.groupOffline || m_options.viewMode == QLatin1String("online-offline")))
        id = QString::fromLatin1(OFFLINE_ID);
    bool placed = false;
    if (!id.isEmpty()) {
        if (SpecialGroup* group = specialGroup(id)) {
            group->delegate()->addChild(new ContactNode(contact));
            placed = true;
        }
    }
    // The view is told even when the contact already has its row in a special group; the flag lets
    // it tell the two cases apart.
    if (m_currentView != nullptr)
        m_currentView->addContact(contact, placed);
}

void RosterPlugin::unplaceContact(RosterContact* contact, const RosterContact* next)
{
    // Has to be a copy: each node that is destroyed takes itself out of the contact's own list.
    const QList<ContactNode*> nodes = contact->nodes();
    for (ContactNode* node : nodes) {
        INodeDelegate* delegate = node->delegate();
        INode* parent = delegate != nullptr ? delegate->parentNode() : nullptr;
        // A node outside the tree (a chat window's) stays.
        if (parent == nullptr)
            continue;
        // The node and its place may be gone after this call, so the parent was fetched before it.
        // The parent is then removed if it was left empty, but only if it is one of the special
        // groups; for a group of the view removeSpecialGroup does nothing.
        delegate->nodeDestroyed();
        if (parent->delegate() != nullptr && parent->delegate()->childCount() == 0)
            removeSpecialGroup(parent);
    }
    if (m_currentView != nullptr)
        m_currentView->contactChanged(contact, next);
}

// Groups are made when the first contact needs them and removed with their last row, so an empty
// special group does not stay in the tree.
SpecialGroup* RosterPlugin::specialGroup(const QString& id)
{
    if (SpecialGroup* found = m_specialGroups.value(id))
        return found;
    // Without a tree (a user that shows no roster) nothing is placed.
    if (m_rosterRoot == nullptr || m_rosterRoot->delegate() == nullptr)
        return nullptr;
    const bool offline = id == QLatin1String(OFFLINE_ID);
    auto* group = offline ? new SpecialGroup(tr("Offline"), -999) : new SpecialGroup(tr("Not in list"), -1000);
    m_rosterRoot->delegate()->addChild(group);
    // "Not in list" opens at once so that its contacts are seen; "Offline" starts closed.
    if (!offline && group->delegate() != nullptr)
        group->delegate()->setExpanded(true);
    m_specialGroups.insert(id, group);
    return group;
}

bool RosterPlugin::removeSpecialGroup(INode* node)
{
    for (auto it = m_specialGroups.begin(); it != m_specialGroups.end(); ++it) {
        if (it.value() != node)
            continue;
        // The entry is erased before the node is destroyed, so the table does not hold a dead
        // pointer. The loop must end here because the iterator is no longer valid.
        m_specialGroups.erase(it);
        if (INodeDelegate* delegate = node->delegate())
            delegate->nodeDestroyed();
        return true;
    }
    return false;
}

// Takes down the special groups and then the view, but keeps the contacts, so createRosterView can
// build everything again from the table. Without groups or a view it does nothing, which lets
// several shutdown paths call it one after another.
void RosterPlugin::clearRosterView()
{
    const QList<SpecialGroup*> groups = m_specialGroups.values();
    m_specialGroups.clear();
    for (SpecialGroup* group : groups) {
        if (INodeDelegate* delegate = group->delegate())
            delegate->nodeDestroyed();
    }
    delete m_currentView;
    m_currentView = nullptr;
}

void RosterPlugin::createRosterView()
{
    // The view is rebuilt from scratch, so no contact ends up with rows from both the old and the
    // new arrangement.
    clearRosterView();
    if (m_rosterRoot == nullptr || m_rosterRoot->delegate() == nullptr)
        return;
    if (m_options.viewMode == QLatin1String("online-offline"))
        m_currentView = new RosterOnlineView(m_rosterRoot);
    else if (m_options.viewMode == QLatin1String("domain"))
        m_currentView = new RosterDomainView(m_rosterRoot);
    else
        m_currentView = new RosterGroupView(m_rosterRoot);
    // The view has to exist by now, since placeContact hands each contact to it.
    const QList<RosterContact*> contacts = m_contacts.values();
    for (RosterContact* each : contacts)
        placeContact(each);
}

void RosterPlugin::setGroupOffline(bool on)
{
    if (m_options.groupOffline == on)
        return;
    m_options.groupOffline = on;
    // Without a view, between sessions, only the option is stored; the next createRosterView
    // applies it.
    if (m_currentView != nullptr)
        createRosterView();
}

void RosterPlugin::setViewMode(const QString& mode)
{
    // Unknown modes become "groups" before the comparison, so such a request causes no rebuild
    // when groups are already shown.
    const QString known = rosterViewModeFromText(mode);
    if (m_options.viewMode == known)
        return;
    m_options.viewMode = known;
    if (m_currentView != nullptr)
        createRosterView();
}

void RosterPlugin::sessionActivated()
{
    // Looked up again at each activation until the plug-in is found, and once more if the object
    // found earlier has been destroyed.
    if (m_privacyObject == nullptr && m_user != nullptr) {
        m_privacyObject = m_user->plugin(QString::fromLatin1(PRIVACY_UUID));
        m_privacy = qobject_cast<IPrivacy*>(m_privacyObject.data());
    }
    createRosterView();
    m_sessionClock.start();
    m_sessionClockShift = 0;
    // Deactivation stops the timer but keeps the list, so contacts that were blinking go on after
    // a reconnect.
    if (!m_blinking.isEmpty())
        m_blinkTimer->start(BLINK_PERIOD_MS);
}

void RosterPlugin::sessionDeactivated()
{
    m_blinkTimer->stop();
    clearRosterView();
    const QList<RosterContact*> contacts = m_contacts.values();
    for (RosterContact* each : contacts) {
        // With the tree cleared, the nodes left are those outside it, such as a chat window's. A
        // contact that still has one must stay for that node; it loses its presences and is
        // repainted as offline. The others are deleted and come back with the next roster.
        if (each->nodes().isEmpty()) {
            m_contacts.remove(each->jid().toString(false));
            delete each;
        } else {
            each->clearPresences();
            refreshContact(each);
        }
    }
}

void RosterPlugin::sessionEnded()
{
    m_blinking.clear();
    m_blinkTimer->stop();
    // Normally gone with the deactivation; else its groups would keep
    // counting contacts that are deleted now.
    clearRosterView();
    // Unlike deactivation, the end of the session closes the chat windows as well, so no node is
    // left that needs its contact and the whole table can go.
    deleteChatDialogs();
    m_serviceAccounts.clear();
    const QList<RosterContact*> contacts = m_contacts.values();
    m_contacts.clear();
    qDeleteAll(contacts);
}

void RosterPlugin::presenceChanged()
{
    // The signal can arrive while there is no presence; the root then keeps its last icon.
    if (m_user == nullptr || m_rosterRoot == nullptr || m_user->presence() == nullptr)
        return;
    m_rosterRoot->setIcon(statusIcon(m_user->presence()->show));
}

qint64 RosterPlugin::sessionElapsed() const
{
    return m_sessionClock.elapsed() + m_sessionClockShift;
}

void RosterPlugin::TEST_setSessionElapsed(qint64 ms)
{
    // Stores the difference, so time runs on from the value set: with the clock at 1200, setting
    // 5000 gives a shift of 3800, and 100 ms later sessionElapsed returns 5100.
    m_sessionClockShift = ms - m_sessionClock.elapsed();
}

void RosterPlugin::TEST_reset()
{
    // A live user keeps the roster (a test's window made before the reset);
    // a gone one leaves nothing behind.
    forgetSession();
    // The guarded pointer reads null once the user is destroyed, so null passes the check in
    // detachUser and the leftover root and interface pointers are dropped.
    if (m_userObject.isNull())
        detachUser(nullptr);
    m_options = RosterOptions();
    m_extraActions.clear();
    m_lateExtraActions.clear();
    m_blinkPhase = false;
    m_testAnswerYes = false;
    m_sessionClockShift = 0;
}
