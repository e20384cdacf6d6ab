#include <gtest/gtest.h>

#include <QAction>
#include <QDomDocument>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QTreeWidget>

#include "ChatCoreTestSupport.h"
#include "ChatFakeUser.h"
#include "EventQueue.h"
#include "EventQueueNode.h"
#include "NodeTabWidget.h"
#include "RosterPane.h"
#include "RosterPlugin.h"

namespace ChatRoster_test {

using ChatCoreTest::ChatFakeUser;
using ChatCoreTest::LoggedNode;

namespace {

QDomDocument g_rosterDocument;

// The "query" element of a roster result holding items.
QDomElement RosterQuery(const QString& items)
{
    EXPECT_TRUE(g_rosterDocument.setContent(QStringLiteral("<query xmlns=\"jabber:iq:roster\">") + items +
                                            QStringLiteral("</query>")));
    return g_rosterDocument.documentElement();
}

const QString TWO_ITEMS = QStringLiteral(
    "<item jid=\"bob_example@example.test\" name=\"鲍勃\" subscription=\"both\"><group>Friends</group>"
    "<group>Work</group></item>"
    "<item jid=\"carol_example@example.test/ignored\" subscription=\"to\"/>"
    "<item name=\"no address\"/>"
    "<item jid=\"bad@\" name=\"bad address\"/>");

QStringList Addresses(const QList<IContact*>& contacts)
{
    QStringList addresses;
    for (IContact* contact : contacts)
        addresses << contact->jid().toString(true);
    return addresses;
}

struct RosterFixture
{
    RosterFixture() { roster->reset(); }
    ~RosterFixture() { roster->reset(); }
    ChatFakeUser user;
    RosterPlugin* roster = RosterPlugin::instance();
};

XmlStanza Presence(const QString& from, const QString& type, const QString& show, const QString& priority)
{
    XmlStanza presence(StanzaPresence);
    presence.setFrom(from);
    if (!type.isEmpty())
        presence.setType(type);
    if (!show.isEmpty())
        presence.addTextElement(QStringLiteral("show"), show);
    if (!priority.isEmpty())
        presence.addTextElement(QStringLiteral("priority"), priority);
    presence.addTextElement(QStringLiteral("status"), QStringLiteral("status of ") + from);
    return presence;
}

XmlStanza RosterPush(const QString& from, const QString& item, const QString& ns = QStringLiteral("jabber:iq:roster"))
{
    XmlStanza push(StanzaIq);
    push.setType(QStringLiteral("set"));
    push.setId(QStringLiteral("push1"));
    if (!from.isEmpty())
        push.setFrom(from);
    QDomElement query = push.addElementNS(ns, QStringLiteral("query"));
    QDomDocument parsed;
    EXPECT_TRUE(parsed.setContent(item));
    query.appendChild(push.document().importNode(parsed.documentElement(), true));
    return push;
}

} // namespace

TEST(ChatRosterStandIn, LoadRosterKeepsTheItemsInOrderAndMarksTheRestOut)
{
    RosterFixture f;
    int changes = 0;
    QObject context;  // the roster outlives the test
    QObject::connect(f.roster, &RosterPlugin::rosterChanged, &context, [&] { ++changes; });
    f.roster->loadRoster(RosterQuery(TWO_ITEMS));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Addresses(f.roster->contacts()),
              (QStringList{QStringLiteral("bob_example@example.test"), QStringLiteral("carol_example@example.test")}));
    RosterContact* bob = f.roster->findContact(Jid(QStringLiteral("BOB_example@example.test/pc")), false);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->name, QStringLiteral("鲍勃"));
    EXPECT_EQ(bob->subscription, QStringLiteral("both"));
    EXPECT_EQ(bob->groups, (QStringList{QStringLiteral("Friends"), QStringLiteral("Work")}));
    EXPECT_EQ(f.roster->findContact(Jid(QStringLiteral("carol_example@example.test")), false)->displayName(),
              QStringLiteral("carol_example@example.test"));

    // A later result without bob: carol first, bob out of the roster but still known.
    f.roster->loadRoster(RosterQuery(QStringLiteral("<item jid=\"dave@example.test\"/>"
                                                    "<item jid=\"carol_example@example.test\" subscription=\"both\"/>")));
    EXPECT_EQ(Addresses(f.roster->contacts()),
              (QStringList{QStringLiteral("dave@example.test"), QStringLiteral("carol_example@example.test")}));
    EXPECT_EQ(f.roster->contact(Jid(QStringLiteral("bob_example@example.test")), false), nullptr);
    EXPECT_NE(f.roster->findContact(Jid(QStringLiteral("bob_example@example.test")), false), nullptr);
    EXPECT_EQ(f.roster->contact(Jid(QStringLiteral("new@example.test")), false), nullptr);
    IContact* made = f.roster->contact(Jid(QStringLiteral("new@example.test/r")), true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->jid().toString(true), QStringLiteral("new@example.test"));
    EXPECT_EQ(f.roster->contacts().size(), 2);
    EXPECT_EQ(f.roster->findContact(Jid(), true), nullptr);
}

TEST(ChatRosterStandIn, HandlesPresencesAndRosterPushesOnly)
{
    RosterFixture f;
    f.roster->loadRoster(RosterQuery(TWO_ITEMS));
    struct Row
    {
        const char* name;
        XmlStanza stanza;
        bool handled;
    };
    XmlStanza message(StanzaMessage);
    message.setFrom(QStringLiteral("bob_example@example.test/pc"));
    XmlStanza get(StanzaIq);
    get.setType(QStringLiteral("get"));
    get.addElementNS(QStringLiteral("jabber:iq:roster"), QStringLiteral("query"));
    const QString eve = QStringLiteral("<item jid=\"eve@example.test\" subscription=\"both\"/>");
    const Row rows[] = {
        {"presence", Presence(QStringLiteral("bob_example@example.test/pc"), QString(), QStringLiteral("away"),
                              QStringLiteral("5")),
         true},
        {"subscription request", Presence(QStringLiteral("x@example.test"), QStringLiteral("subscribe"), {}, {}), true},
        {"message", message, false},
        {"roster get", get, false},
        {"other namespace", RosterPush(QString(), eve, QStringLiteral("jabber:iq:private")), false},
        {"push from another address", RosterPush(QStringLiteral("mallory@evil.test"), eve), false},
        {"push from the own full address", RosterPush(QStringLiteral("alice_example@example.test/Desk"), eve), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(f.roster->handleStanza(row.stanza), row.handled);
    }
    EXPECT_TRUE(f.user.sent.isEmpty());
    EXPECT_EQ(f.roster->contacts().size(), 2);  // no eve
    EXPECT_EQ(f.roster->presenceOf(Jid(QStringLiteral("x@example.test"))), nullptr);

    const PresenceInfo* bob = f.roster->presenceOf(Jid(QStringLiteral("bob_example@example.test")));
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->show, PresenceAway);
    EXPECT_EQ(bob->priority, 5);
    EXPECT_EQ(bob->resource, QStringLiteral("pc"));
    EXPECT_EQ(bob->status, QStringLiteral("status of bob_example@example.test/pc"));
    struct ShowRow
    {
        QString type;
        QString show;
        QString priority;
        int expectedShow;
        int expectedPriority;
    };
    const ShowRow shows[] = {
        {QString(), QString(), QStringLiteral("-5"), PresenceOnline, -5},
        {QString(), QStringLiteral("chat"), QStringLiteral("x"), PresenceChat, 0},
        {QString(), QStringLiteral("xa"), QString(), PresenceXa, 0},
        {QString(), QStringLiteral("dnd"), QString(), PresenceDnd, 0},
        {QString(), QStringLiteral("bogus"), QString(), PresenceOnline, 0},
        {QStringLiteral("unavailable"), QString(), QString(), PresenceOffline, 0},
    };
    for (const ShowRow& row : shows) {
        SCOPED_TRACE(row.show.toStdString() + row.type.toStdString());
        EXPECT_TRUE(f.roster->handleStanza(
            Presence(QStringLiteral("bob_example@example.test/pc"), row.type, row.show, row.priority)));
        const PresenceInfo* p = f.roster->presenceOf(Jid(QStringLiteral("bob_example@example.test")));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->show, row.expectedShow);
        EXPECT_EQ(p->priority, row.expectedPriority);
    }
}

TEST(ChatRosterStandIn, PushIsAppliedAndAnsweredToTheOwnBareAddress)
{
    RosterFixture f;
    f.roster->loadRoster(RosterQuery(TWO_ITEMS));
    for (const QString& from : {QString(), QStringLiteral("alice_example@example.test")}) {
        SCOPED_TRACE(from.toStdString());
        f.user.sent.clear();
        EXPECT_TRUE(f.roster->handleStanza(
            RosterPush(from, QStringLiteral("<item jid=\"eve@example.test\" name=\"Eve\" subscription=\"both\"/>"))));
        ASSERT_EQ(f.user.sent.size(), 1);
        const XmlStanza& reply = f.user.sent.first();
        EXPECT_EQ(reply.type(), QStringLiteral("result"));
        EXPECT_EQ(reply.id(), QStringLiteral("push1"));
        EXPECT_EQ(reply.to(), QStringLiteral("alice_example@example.test"));
        EXPECT_EQ(f.roster->contacts().size(), 3);
    }
    EXPECT_TRUE(f.roster->handleStanza(
        RosterPush(QString(), QStringLiteral("<item jid=\"bob_example@example.test\" subscription=\"remove\"/>"))));
    EXPECT_EQ(Addresses(f.roster->contacts()),
              (QStringList{QStringLiteral("carol_example@example.test"), QStringLiteral("eve@example.test")}));
}

TEST(ChatRosterStandIn, RecordsWhatItIsAskedAndFillsTheContactsMenu)
{
    RosterFixture f;
    EXPECT_TRUE(f.roster->initialize(&f.user, nullptr));
    EXPECT_EQ(f.user.uriHandlers.size(), 4);
    f.roster->loadRoster(RosterQuery(TWO_ITEMS));
    f.roster->clearCalls();
    QMenu menu;
    menu.addAction(QStringLiteral("stale"));
    f.roster->createContactsMenu(&menu);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("鲍勃"));
    EXPECT_EQ(menu.actions().at(1)->text(), QStringLiteral("carol_example@example.test"));
    menu.actions().at(0)->trigger();
    f.roster->startBlink(Jid(QStringLiteral("bob_example@example.test/pc")), QIcon());
    f.roster->stopBlink(Jid(QStringLiteral("bob_example@example.test")));
    XmppUri uri;
    uri.jid = Jid(QStringLiteral("carol_example@example.test"));
    uri.action = QStringLiteral("message");
    f.roster->handleUri(uri);
    // Through the queue's signal, as the main window connects it.
    EventQueue queue;
    QObject::connect(&queue, &EventQueue::chatEventActivated, f.roster, &RosterPlugin::openChatConversation);
    queue.addEvent(new LoggedNode(QStringLiteral("c"), -1000, QStringLiteral("carol_example@example.test/x"), false, nullptr));
    queue.activateNextEvent();
    EXPECT_EQ(f.roster->calls(),
              (QStringList{QStringLiteral("openChatConversation bob_example@example.test"),
                           QStringLiteral("startBlink bob_example@example.test"),
                           QStringLiteral("stopBlink bob_example@example.test"),
                           QStringLiteral("handleUri message carol_example@example.test"),
                           QStringLiteral("openChatConversation carol_example@example.test")}));
    for (int show : {-1, 6})
        EXPECT_TRUE(f.roster->statusIcon(show).isNull()) << show;
}

TEST(ChatRosterPane, StatusMenuEntriesAndTheirEffects)
{
    RosterFixture f;
    RosterPane pane;
    EXPECT_EQ(pane.name(), QStringLiteral("Roster"));
    EXPECT_EQ(pane.sortPriority(), 0);
    QMenu* menu = pane.statusMenu();
    EXPECT_EQ(menu->title(), QStringLiteral("My &Status"));
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("&Online"), QStringLiteral("Free for &Chat"), QStringLiteral("&Away"),
                                  QStringLiteral("E&xtended Away"), QStringLiteral("Do not &Disturb"),
                                  QStringLiteral("-"), QStringLiteral("Personal &Settings...")}));
    // Without a session the entries change nothing.
    menu->actions().at(2)->trigger();
    EXPECT_EQ(f.user.presencesSent, 0);
    pane.updateStatusButton();
    EXPECT_EQ(pane.statusButton()->text(), QStringLiteral("alice"));

    f.user.startSession();
    const int shows[] = {PresenceOnline, PresenceChat, PresenceAway, PresenceXa, PresenceDnd};
    const char* labels[] = {"alice (Online)", "alice (Free for Chat)", "alice (Away)", "alice (Extended Away)",
                            "alice (Do not Disturb)"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(labels[i]);
        menu->actions().at(i)->trigger();
        EXPECT_EQ(f.user.presence()->show, shows[i]);
        EXPECT_EQ(f.user.presencesSent, i + 1);
        pane.updateStatusButton();
        EXPECT_EQ(pane.statusButton()->text(), QString::fromLatin1(labels[i]));
    }
    menu->actions().at(6)->trigger();
    EXPECT_EQ(f.user.optionsCalls, 1);
}

TEST(ChatRosterPane, TreeListsNodesAboveContactsAndFollowsTheRoster)
{
    RosterFixture f;
    EventQueue::instance()->clear();
    // Before the pane: nodes outlive the view that shows them.
    LoggedNode group(QStringLiteral("Friends"), 1000, QString(), false, nullptr);
    RosterPane pane;
    QTreeWidget* tree = pane.tree();
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    f.roster->loadRoster(RosterQuery(TWO_ITEMS));
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("鲍勃"));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("carol_example@example.test"));

    auto* pending = new EventQueueNode;
    pane.addTreeNode(&group);
    pane.addTreeNode(pending);
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("0 pending event(s)"));
    EXPECT_EQ(tree->topLevelItem(0)->foreground(0).color(), QColor(Qt::darkBlue));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("Friends"));
    EXPECT_NE(pending->delegate(), nullptr);

    // A presence refreshes the contacts; the nodes stay where they are.
    EXPECT_TRUE(f.roster->handleStanza(Presence(QStringLiteral("carol_example@example.test/r"), {}, {}, {})));
    EXPECT_EQ(tree->topLevelItemCount(), 4);
    EXPECT_EQ(tree->topLevelItem(3)->text(0), QStringLiteral("carol_example@example.test"));

    EventQueue::instance()->addEvent(new LoggedNode(QStringLiteral("s"), 1000, QString(), true, nullptr));
    pending->setIcon(QIcon());
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("1 pending event(s)"));
    // Activating the row activates the node: the next event.
    emit tree->itemActivated(tree->topLevelItem(0), 0);
    EXPECT_EQ(EventQueue::instance()->count(), 0);
    // A contact's row opens its chat.
    f.roster->clearCalls();
    emit tree->itemActivated(tree->topLevelItem(2), 0);
    EXPECT_EQ(f.roster->calls(), QStringList{QStringLiteral("openChatConversation bob_example@example.test")});

    // As the window ends the pending-events node.
    pending->delegate()->nodeDestroyed();
    pending->release();
    EXPECT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Friends"));
}

TEST(ChatNodeTabs, TabsInNodeOrderWithWidgetNodesAsPages)
{
    RosterFixture f;
    LoggedNode alpha(QStringLiteral("Alpha"), 0, QString(), true, nullptr);
    LoggedNode events(QStringLiteral("Events"), 2000, QString(), true, nullptr);
    LoggedNode chat(QStringLiteral("Chat"), -1000, QString(), true, nullptr);
    NodeTabWidget tabs;
    QPointer<RosterPane> pane = new RosterPane;
    tabs.addNode(pane);
    tabs.addNode(&chat);
    tabs.addNode(&alpha);
    tabs.addNode(&events);
    tabs.addNode(&alpha);  // once only
    ASSERT_EQ(tabs.count(), 4);
    QStringList texts;
    for (int i = 0; i < tabs.count(); ++i)
        texts << tabs.tabText(i);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Events"), QStringLiteral("Alpha"), QStringLiteral("Roster"),
                                  QStringLiteral("Chat")}));
    EXPECT_EQ(tabs.widget(2), pane.data());
    EXPECT_EQ(tabs.nodeAt(2), static_cast<INode*>(pane.data()));
    EXPECT_EQ(tabs.nodeAt(4), nullptr);

    alpha.delegate()->nodeDestroyed();
    EXPECT_EQ(tabs.count(), 3);
    EXPECT_EQ(alpha.delegate(), nullptr);
    // A page deleted by its owner takes its tab along.
    delete pane.data();
    EXPECT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.tabText(1), QStringLiteral("Chat"));
}

} // namespace ChatRoster_test
