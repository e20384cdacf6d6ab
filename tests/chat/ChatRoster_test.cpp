/*
 * Drives the chat roster's window parts through their Qt models, menus and tabs, with a fake user
 * and logged nodes in place of a live session. A node is handed to the pane's tree or to the tab
 * widget, the order and text it gets are read back, and its delegate is then told that the node is
 * gone. The roster plugin and the event queue are single shared instances, so a test has to start
 * them from a known state before it counts anything.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QTreeView>

#include "ChatCoreTestSupport.h"
#include "ChatFakeUser.h"
#include "EventQueue.h"
#include "EventQueueNode.h"
#include "NodeTabWidget.h"
#include "NodeTreeModel.h"
#include "RosterPane.h"
#include "RosterPlugin.h"

namespace ChatRoster_test {

using ChatCoreTest::ChatFakeUser;
using ChatCoreTest::LoggedNode;

namespace {

struct RosterFixture
{
    // The plugin instance outlives a single test, so it is reset on both sides. The destructor
    // body runs before the members are destroyed, so the second reset still finds the user alive.
    RosterFixture() { roster->TEST_reset(); }
    ~RosterFixture() { roster->TEST_reset(); }
    ChatFakeUser user;
    RosterPlugin* roster = RosterPlugin::instance();
};

} // namespace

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
    // Zero here also gives the loop below its base: there the count must be i + 1.
    EXPECT_EQ(f.user.presencesSent, 0);
    pane.updateStatusButton();
    EXPECT_EQ(pane.statusButton()->text(), QStringLiteral("alice"));

    f.user.startSession();
    // Both arrays follow the menu order, so index i picks the entry, the presence it sets and the
    // label. Index 5 is the separator, which is why the settings entry is triggered as 6.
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

TEST(ChatRosterPane, TreeShowsTheTopLevelNodesInNodeOrder)
{
    RosterFixture f;
    // The row text counts the events in the shared queue, so leftovers would break the "0 pending
    // event(s)" check.
    EventQueue::instance()->clear();
    RosterPane pane;
    NodeTreeModel* model = pane.model();
    EXPECT_EQ(model->rowCount(), 0);
    // The tree owns what it is given.
    auto* group = new LoggedNode(QStringLiteral("Friends"), 1000, QString(), false, nullptr);
    auto* pending = new EventQueueNode;
    pane.addTreeNode(group);
    pane.addTreeNode(pending);
    const auto row = [model](int number) { return model->index(number, 0).data().toString(); };
    ASSERT_EQ(model->rowCount(), 2);
    // The pending node was added second but comes first, so rows do not follow the order of
    // adding.
    EXPECT_EQ(row(0), QStringLiteral("0 pending event(s)"));
    EXPECT_EQ(model->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::darkBlue));
    EXPECT_EQ(row(1), QStringLiteral("Friends"));
    EXPECT_NE(pending->delegate(), nullptr);

    EventQueue::instance()->addEvent(new LoggedNode(QStringLiteral("s"), 1000, QString(), true, nullptr));
    pending->setIcon(QIcon());
    EXPECT_EQ(row(0), QStringLiteral("1 pending event(s)"));
    // Activating the row activates the node: the next event.
    emit pane.tree()->activated(model->index(0, 0));
    EXPECT_EQ(EventQueue::instance()->count(), 0);

    // As the window ends the pending-events node: its row and the node go.
    pending->delegate()->nodeDestroyed();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(row(0), QStringLiteral("Friends"));
}

TEST(ChatNodeTabs, TabsInNodeOrderWithWidgetNodesAsPages)
{
    RosterFixture f;
    // Higher numbers come first: 2000, 0, -1000. Alpha ties with the pane's 0 and still precedes
    // it, although the pane is added earlier.
    LoggedNode alpha(QStringLiteral("Alpha"), 0, QString(), true, nullptr);
    LoggedNode events(QStringLiteral("Events"), 2000, QString(), true, nullptr);
    LoggedNode chat(QStringLiteral("Chat"), -1000, QString(), true, nullptr);
    NodeTabWidget tabs;
    // The pane is on the heap because the test deletes it while the tabs still show it.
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

    // Alpha is on the stack and lives on; the call only removes its tab and clears its delegate.
    alpha.delegate()->nodeDestroyed();
    EXPECT_EQ(tabs.count(), 3);
    EXPECT_EQ(alpha.delegate(), nullptr);
    // A page deleted by its owner takes its tab along.
    delete pane.data();
    EXPECT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.tabText(1), QStringLiteral("Chat"));
}

} // namespace ChatRoster_test
