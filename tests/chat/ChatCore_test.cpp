/*
 * Checks the order, activation and removal of events in the chat's queue, the node that shows the
 * queue's length, the comparison of nodes, and which senders may answer a request. LoggedQueue
 * writes the queue's signals and its events' calls into one list, and comparing that whole list
 * checks the order as well as the calls. Events are handed over as bare pointers and delete
 * themselves on release, so a test must not touch one after it was activated or removed. The queue
 * cases build a queue of their own; the node's case works on the process-wide one and empties it
 * before and after.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QColor>
#include <QPixmap>
#include <QPointer>

#include "AbstractNodeDelegate.h"
#include "ChatCoreTestSupport.h"
#include "EventQueue.h"
#include "EventQueueNode.h"
#include "IqRequest.h"

namespace ChatCore_test {

using ChatCoreTest::LoggedNode;

namespace {

// A queue whose signals go to the same log as its events' calls, so the
// order of the two shows.
struct LoggedQueue
{
    // Both lambdas hold this, so the object must stay where it was built while the queue can still
    // signal.
    LoggedQueue()
    {
        QObject::connect(&queue, &EventQueue::queueEmpty, [this](const Jid& jid) {
            log << QStringLiteral("queueEmpty ") + jid.toString(true);
        });
        QObject::connect(&queue, &EventQueue::chatEventActivated, [this](const Jid& jid) {
            log << QStringLiteral("chatEventActivated ") + jid.toString(true);
        });
    }
    // A chat event is no leaf and has a low priority, a system event is a leaf with a high one.
    // The priority sets the place in the queue; the leaf flag decides whether activation runs the
    // event or just announces it.
    void chat(const QString& name, const QString& jid) { queue.addEvent(new LoggedNode(name, -1000, jid, false, &log)); }
    void system(const QString& name, const QString& jid) { queue.addEvent(new LoggedNode(name, 1000, jid, true, &log)); }

    // Declared before the queue and so destroyed after it: events still waiting when the queue
    // goes write their release here.
    QStringList log;
    EventQueue queue;
};

const QString ALICE = QStringLiteral("alice@example.test");
// The same contact as ALICE with a resource added. The queue cases mix the two to show that events
// are matched by the bare address.
const QString ALICE_DESK = QStringLiteral("alice@example.test/Desk");
const QString BOB = QStringLiteral("bob@example.test");

struct OrderRow
{
    const char* name;
    std::vector<std::pair<const char*, int>> added;  // name, priority, in this order
    const char* order;                               // activation order
};

} // namespace

// Leaf events, so each activation takes the head: the order of the queue.
TEST(ChatEventQueueOrder, HigherPriorityFirstAndAmongEqualsTheLastQueued)
{
    // The mixed row traced: c1; s1 goes before it; n falls between them; s2 goes before its equal
    // s1; c2 before its equal c1; p, with 2000, before them all. That gives p s2 s1 n c2 c1.
    const OrderRow rows[] = {
        {"system after chat", {{"c", -1000}, {"s", 1000}}, "s c"},
        {"two system events", {{"s1", 1000}, {"s2", 1000}}, "s2 s1"},
        {"mixed",
         {{"c1", -1000}, {"s1", 1000}, {"n", 0}, {"s2", 1000}, {"c2", -1000}, {"p", 2000}},
         "p s2 s1 n c2 c1"},
        {"ascending", {{"a", -1}, {"b", 0}, {"c", 1}, {"d", 2}}, "d c b a"},
        {"equal run", {{"a", 5}, {"b", 5}, {"c", 5}, {"d", 5}, {"e", 5}}, "e d c b a"},
    };
    for (const OrderRow& row : rows) {
        SCOPED_TRACE(row.name);
        LoggedQueue q;
        for (const auto& [name, priority] : row.added)
            q.queue.addEvent(new LoggedNode(QString::fromLatin1(name), priority, QString(), true, nullptr));
        QStringList order;
        while (q.queue.count() > 0) {
            // The name is read first, because activating a leaf releases it and the node deletes
            // itself.
            order << q.queue.first()->name();
            // ASSERT ends the test on a refused activation; with EXPECT the count would not fall
            // and the loop would not end.
            ASSERT_TRUE(q.queue.activateNextEvent());
        }
        EXPECT_EQ(order.join(QLatin1Char(' ')).toStdString(), row.order);
        // An empty queue answers false.
        EXPECT_FALSE(q.queue.activateNextEvent());
    }
}

// Activating an event that is no leaf but has an address just emits chatEventActivated with the
// full address. The event is neither run nor taken out, so the count stays 1 until removeEvents
// collects it.
TEST(ChatEventQueueActivation, ChatEventAtTheHeadWaitsForItsWindow)
{
    LoggedQueue q;
    q.chat(QStringLiteral("c"), ALICE_DESK);
    EXPECT_TRUE(q.queue.activateNextEvent());
    EXPECT_EQ(q.log, QStringList{QStringLiteral("chatEventActivated alice@example.test/Desk")});
    EXPECT_EQ(q.queue.count(), 1);
    // The chat window, once open, takes the contact's events.
    q.log.clear();
    // The bare address takes the event queued under /Desk. Here queueEmpty comes after the event's
    // activation and release, and it carries the bare address.
    q.queue.removeEvents(Jid(ALICE));
    EXPECT_EQ(q.log, (QStringList{QStringLiteral("activate c"), QStringLiteral("release c"),
                                  QStringLiteral("queueEmpty alice@example.test")}));
    EXPECT_EQ(q.queue.count(), 0);
}

// For a leaf the order is the reverse of removeEvents: queueEmpty is emitted first, then the event
// is activated and released.
TEST(ChatEventQueueActivation, LastSystemEventOfAnAddressSignalsBeforeItsActivation)
{
    LoggedQueue q;
    q.system(QStringLiteral("s1"), ALICE);
    q.system(QStringLiteral("s2"), ALICE_DESK);
    q.system(QStringLiteral("b"), BOB);
    // Queue: b, s2, s1. Alice keeps an event after s2, so no signal yet.
    EXPECT_TRUE(q.queue.activateNextEvent(Jid(ALICE)));
    // b stands at the head but belongs to Bob; the address given picks the first matching event
    // behind it, s2.
    EXPECT_EQ(q.log, (QStringList{QStringLiteral("activate s2"), QStringLiteral("release s2")}));
    q.log.clear();
    EXPECT_TRUE(q.queue.activateNextEvent(Jid(QStringLiteral("ALICE@example.test/Other"))));
    EXPECT_EQ(q.log, (QStringList{QStringLiteral("queueEmpty alice@example.test"), QStringLiteral("activate s1"),
                                  QStringLiteral("release s1")}));
    q.log.clear();
    // With no event of Alice left the call answers false, signals nothing and leaves Bob's event
    // waiting.
    EXPECT_FALSE(q.queue.activateNextEvent(Jid(ALICE)));
    EXPECT_TRUE(q.log.isEmpty());
    EXPECT_EQ(q.queue.count(), 1);
}

// Whether an address has run out is judged over the whole queue, not just over the events behind
// the activated one. So no queueEmpty appears in the log here.
TEST(ChatEventQueueActivation, OtherEventsOfTheAddressAnywhereKeepItsSignal)
{
    LoggedQueue q;
    q.system(QStringLiteral("s1"), ALICE);
    q.system(QStringLiteral("s2"), ALICE);
    // s2 at 0, s1 at 1: activating s1 leaves s2 waiting before it.
    EXPECT_TRUE(q.queue.activateEvent(1));
    EXPECT_EQ(q.log, (QStringList{QStringLiteral("activate s1"), QStringLiteral("release s1")}));
    // One event is left, at index 0, so 1 is now out of range. An index out of range, negative
    // ones included, is answered with false.
    EXPECT_FALSE(q.queue.activateEvent(1));
    EXPECT_FALSE(q.queue.activateEvent(-1));
}

TEST(ChatEventQueueActivation, EventsWithoutAddressMatchNothingAndLeaveWhenActivated)
{
    LoggedQueue q;
    // Not a leaf, but without an address no window could take it.
    q.queue.addEvent(new LoggedNode(QStringLiteral("x"), -1000, QString(), false, &q.log));
    // The node gives a null address, and an empty Jid does not count as equal to it: a search for
    // no address finds nothing.
    EXPECT_FALSE(q.queue.contains(Jid()));
    EXPECT_EQ(q.queue.indexOf(Jid(), 0), -1);
    EXPECT_TRUE(q.queue.activateNextEvent());
    // There is no queueEmpty line, as there is no address to report.
    EXPECT_EQ(q.log, (QStringList{QStringLiteral("activate x"), QStringLiteral("release x")}));
}

// removeEvents activates and releases the chat events of one address, then emits queueEmpty if
// nothing of that address is left. The last row shows that the signal also comes when there was
// nothing to remove.
TEST(ChatEventQueueRemoval, RemoveEventsTakesChatEventsAndKeepsSystemOnes)
{
    struct Row
    {
        const char* name;
        // Fills a fresh queue for each row. Adding events logs nothing, so the log compared below
        // holds the removal alone.
        std::function<void(LoggedQueue&)> fill;
        QString removed;
        QStringList log;
        int left;
    };
    const Row rows[] = {
        {"only chat events",
         [](LoggedQueue& q) {
             // The queue becomes c2, b, c1. Alice's two are run from the back, c1 then c2, and
             // Bob's b is the one left; it does not hold back Alice's signal.
             q.chat(QStringLiteral("c1"), ALICE);
             q.chat(QStringLiteral("b"), BOB);
             q.chat(QStringLiteral("c2"), ALICE_DESK);
         },
         ALICE,
         // Oldest first, though the queue holds them newest first.
         {QStringLiteral("activate c1"), QStringLiteral("release c1"), QStringLiteral("activate c2"),
          QStringLiteral("release c2"), QStringLiteral("queueEmpty alice@example.test")},
         1},
        {"a system event stays",
         [](LoggedQueue& q) {
             // The system event stays queued for Alice, so queueEmpty must not appear. The row
             // removes by the /Desk address, which matches events queued under the bare one.
             q.chat(QStringLiteral("c"), ALICE);
             q.system(QStringLiteral("s"), ALICE);
         },
         ALICE_DESK,
         {QStringLiteral("activate c"), QStringLiteral("release c")},
         1},
        {"no events at all", [](LoggedQueue& q) { q.chat(QStringLiteral("b"), BOB); }, ALICE,
         {QStringLiteral("queueEmpty alice@example.test")}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoggedQueue q;
        row.fill(q);
        q.queue.removeEvents(Jid(row.removed));
        EXPECT_EQ(q.log, row.log);
        EXPECT_EQ(q.queue.count(), row.left);
    }
}

TEST(ChatEventQueueRemoval, RemoveEventsByAnEventsOwnAddress)
{
    LoggedQueue q;
    q.chat(QStringLiteral("c1"), ALICE);
    q.chat(QStringLiteral("c2"), ALICE);
    // The address given lives in an event that goes first.
    q.queue.removeEvents(*q.queue.first()->jid());
    EXPECT_EQ(q.queue.count(), 0);
    // The signal still carries the right address after the event that held it was released, so
    // removeEvents must not read its argument once it begins releasing.
    EXPECT_EQ(q.log.last(), QStringLiteral("queueEmpty alice@example.test"));
}

// clear and the queue's destructor release the waiting events from the head on, without activating
// them and without queueEmpty.
TEST(ChatEventQueueRemoval, ClearAndDestructionReleaseWithoutSignals)
{
    // Lives outside the block, so it can still be read after the queue's destructor has released d
    // into it.
    QStringList log;
    {
        LoggedQueue q;
        q.chat(QStringLiteral("c"), ALICE);
        q.system(QStringLiteral("s"), BOB);
        q.queue.clear();
        EXPECT_EQ(q.queue.count(), 0);
        EXPECT_EQ(q.log, (QStringList{QStringLiteral("release s"), QStringLiteral("release c")}));
        q.queue.addEvent(new LoggedNode(QStringLiteral("d"), 0, QString(), true, &log));
        // A null event is ignored; the count stays at 1.
        q.queue.addEvent(nullptr);
        EXPECT_EQ(q.queue.count(), 1);
    }
    EXPECT_EQ(log, QStringList{QStringLiteral("release d")});
}

namespace {

// Counts what the node tells its delegate, so that a missing or doubled notice shows as a wrong
// number.
class CountingDelegate final : public AbstractNodeDelegate
{
public:
    CountingDelegate() : AbstractNodeDelegate(nullptr) {}  // the node is the test's
    void nodeDestroyed() override { ++destroyed; }
    void nodeChanged() override { ++changed; }
    int destroyed = 0;
    int changed = 0;
};

} // namespace

TEST(ChatEventQueueNode, CountsTheProcessQueueAndActivatesItsHead)
{
    EventQueue* queue = EventQueue::instance();
    // The instance is shared by the whole process, so whatever another test left would spoil the
    // counts below.
    queue->clear();
    QStringList log;
    EventQueueNode node;
    EXPECT_EQ(node.sortPriority(), 2000);
    EXPECT_EQ(node.color(), QColor(Qt::darkBlue));
    EXPECT_EQ(node.displayText(), QStringLiteral("0 pending event(s)"));
    queue->addEvent(new LoggedNode(QStringLiteral("s1"), 1000, QString(), true, &log));
    queue->addEvent(new LoggedNode(QStringLiteral("s2"), 1000, QString(), true, &log));
    EXPECT_EQ(node.displayText(), QStringLiteral("2 pending event(s)"));
    node.activate();
    // s2 was queued last among equals and is therefore the head that the node activates.
    EXPECT_EQ(log, (QStringList{QStringLiteral("activate s2"), QStringLiteral("release s2")}));
    EXPECT_EQ(node.displayText(), QStringLiteral("1 pending event(s)"));

    node.setIcon(QIcon());  // without a delegate: nothing to tell
    CountingDelegate delegate;
    node.setDelegate(&delegate);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    node.setIcon(QIcon(pixmap));
    // Just one notice: the first setIcon ran before the delegate was set.
    EXPECT_EQ(delegate.changed, 1);
    EXPECT_FALSE(node.icon().isNull());
    // s1 still waits and points at the local log, so it has to be released before that log goes
    // out of scope.
    queue->clear();
}

// A negative result means this node is listed first. The larger priority comes first, so 2000
// against 1000 gives -1; names are compared when the priorities are equal.
TEST(ChatNodeOrder, PriorityFirstThenNamesByCharacterCodes)
{
    struct Row
    {
        const char* name;
        int priority;
        const char* otherName;
        int otherPriority;
        int expected;
    };
    const Row rows[] = {
        {"pending", 2000, "Friends", 1000, -1},  // before the group of contacts without group
        {"pending", 2000, "A", 0, -1},
        {"chat", -1000, "A", 0, 1},
        {"a", 0, "b", 0, -1},
        {"b", 0, "a", 0, 1},
        {"B", 0, "a", 0, -1},  // by character codes, not case-folded
        {"same", 3, "same", 3, 0},
        {"zzz", 1, "aaa", 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " vs " + row.otherName);
        // These nodes live on the stack, so nothing here may call release, which deletes the node.
        LoggedNode mine(QString::fromLatin1(row.name), row.priority, QString(), true, nullptr);
        LoggedNode other(QString::fromLatin1(row.otherName), row.otherPriority, QString(), true, nullptr);
        EXPECT_EQ(mine.compare(&other), row.expected);
        // Swapping the two must turn the sign around, or a sort using compare would have no
        // consistent order.
        EXPECT_EQ(other.compare(&mine), -row.expected);
    }
    EventQueueNode pending;
    LoggedNode group(QStringLiteral("Friends"), 1000, QString(), false, nullptr);
    EXPECT_LT(pending.compare(&group), 0);
}

TEST(ChatIqRequest, KeepsTheParsedAddressAndJudgesRepliesBySender)
{
    // The client's own full address, the measure for replies to requests that name no receiver.
    // Its bare form and its server may answer too, another resource of the account may not.
    const Jid own(QStringLiteral("alice@example.test/Desk"));
    struct Row
    {
        const char* to;
        const char* from;
        bool accepted;
    };
    const Row rows[] = {
        // To an address: exactly that address answers.
        {"bob@example.test/pc", "bob@example.test/pc", true},
        {"bob@example.test/pc", "BOB@example.test/pc", true},
        {"bob@example.test/pc", "bob@example.test/other", false},
        {"bob@example.test/pc", "bob@example.test", false},
        {"bob@example.test/pc", "", false},
        {"bob@example.test", "bob@example.test", true},
        {"bob@example.test", "bob@example.test/pc", false},
        {"example.test", "example.test", true},
        // Without one: the own account or its server.
        {"", "", true},
        {"", "alice@example.test", true},
        {"", "alice@example.test/Desk", true},
        {"", "alice@example.test/Phone", false},
        {"", "example.test", true},
        {"", "other.test", false},
        {"", "bob@example.test", false},
        {"", "mallory@evil.test/Desk", false},
        {"", "@", false},
        // A "to" that does not parse counts as none.
        {"@bad@", "example.test", true},
        {"@bad@", "bob@example.test", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.to) + " <- " + row.from);
        IqRequest request(QString::fromUtf8(row.to), nullptr);
        // to() has to read like a Jid parsed from the same text, for an address that does not
        // parse as well.
        EXPECT_EQ(request.to().toString(true), Jid(QString::fromUtf8(row.to)).toString(true));
        EXPECT_EQ(request.acceptsReplyFrom(QString::fromUtf8(row.from), own), row.accepted);
    }
    // The window deletes a request with its parent when the stream goes.
    auto* parent = new QObject;
    // QPointer turns null when its object is deleted, which is how the last line sees that the
    // parent took the request along.
    QPointer<IqRequest> child = new IqRequest(QStringLiteral("bob@example.test"), parent);
    int replies = 0;
    // The lambda refers to the local counter; the connection ends with the request, which is
    // deleted below while the counter still exists.
    QObject::connect(child, &IqRequest::iqReplyReceived, [&](const XmlStanza& iq) {
        EXPECT_EQ(iq.type(), QStringLiteral("result"));
        ++replies;
    });
    XmlStanza reply(StanzaIq);
    reply.setType(QStringLiteral("result"));
    emit child->iqReplyReceived(reply);
    EXPECT_EQ(replies, 1);
    delete parent;
    EXPECT_TRUE(child.isNull());
}

} // namespace ChatCore_test
