// The roster's chat windows on a recording user, without a server: which
// window a message opens and what it shows, sending, the header and its
// contact menu, closing, geometry, drops, a contact deleted under an open
// window, and the Contacts menu of the chat main window.

#include <memory>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "ChatDialog.h"
#include "EventQueue.h"
#include "GlobalConfigHolder.h"
#include "HyperTextEdit.h"
#include "ISocket.h"
#include "RecordingChatUser.h"
#include "RosterContact.h"
#include "RosterNodes.h"
#include "RosterPlugin.h"
#include "TestRosterPlugins.h"

namespace ChatDialog_test {

namespace {

// The plug-in is a process-wide singleton, so its options and windows carry over between tests
// unless the fixture resets them.
RosterPlugin* roster()
{
    return RosterPlugin::instance();
}

// The literals hold Chinese text in UTF-8; a Latin-1 conversion would garble every comparison.
QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// Only there so the windows see a connection; nothing flows through it.
class IdleSocket final : public QObject, public ISocket
{
public:
    // Hands out a new object on each call, and nothing here keeps track of it.
    ISocket* newSocket() const override { return new IdleSocket; }
    QObject* object() override { return this; }
    QHostAddress localAddress() const override { return QHostAddress::LocalHost; }
    bool open(int) override { return true; }
    void connectToHost(const QString&, int) override {}
    int read(char*, int) override { return 0; }
    // Claims the whole length as written, so a caller never sees a short write.
    int write(const char*, int length) override { return length; }
    void close() override {}
};

// Three contacts, none online. Only bob has a group, so the tree counts two contacts as unfiled.
// Mallory's name is escaped here and reaches the roster as the characters of a bold tag and an
// image tag.
const char ROSTER[] =
    "<query xmlns='jabber:iq:roster'>"
    "<item jid='bob_example@example.test' name='张三' subscription='both'><group>同事</group></item>"
    "<item jid='dave_example@example.test' name='王五' subscription='both'/>"
    "<item jid='mallory_example@example.test' name='&lt;b&gt;粗&lt;/b&gt;&lt;img src=\"/tmp/x.png\"&gt;'"
    " subscription='both'/>"
    "</query>";

// Bare addresses, without a resource: windows are looked up by these.
const QString BOB = QStringLiteral("bob_example@example.test");
const QString DAVE = QStringLiteral("dave_example@example.test");
const QString MALLORY = QStringLiteral("mallory_example@example.test");

// Adds the resource "/pc" to the sender itself. The three values go in with one arg call, so a
// "%1" inside the message content would not be replaced.
QString Message(const QString& from, const QString& inner, const QString& type = QStringLiteral("chat"))
{
    return QStringLiteral("<message from='%1/pc' type='%2'>%3</message>").arg(from, type, inner);
}

// One line per paragraph of the message view.
QStringList Lines(ChatDialog* dialog)
{
    QStringList lines;
    const QTextDocument* document = dialog->messageView()->document();
    // Empty paragraphs are skipped, so the lists compared in the tests hold only lines with text.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (!block.text().isEmpty())
            lines << block.text();
    }
    return lines;
}

// Drops the "[time] " the view starts each header with.
QStringList Shown(ChatDialog* dialog)
{
    QStringList lines = Lines(dialog);
    // "[10:15] 张三 says:" becomes "张三 says:". Any line that starts with "[" is cut, so message
    // bodies in these tests must not begin with one.
    for (QString& line : lines) {
        if (line.startsWith(QLatin1Char('[')))
            line = line.mid(line.indexOf(QStringLiteral("] ")) + 2);
    }
    return lines;
}

// The foreground of the first fragment that ends with the text.
QColor ColourOf(ChatDialog* dialog, const QString& text)
{
    // Searches from the top, so for a header that occurs several times the oldest one answers.
    // Without a match the colour is invalid and equals neither grey nor red.
    const QTextDocument* document = dialog->messageView()->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // The time before a grey header is one fragment with it.
            if (it.fragment().text().endsWith(text))
                return it.fragment().charFormat().foreground().color();
        }
    }
    return QColor();
}

// Anything but plain characters in the view: images, anchors, tables.
int RichElements(ChatDialog* dialog)
{
    // Counts list paragraphs as well, one for each paragraph that belongs to a list.
    int found = 0;
    const QTextDocument* document = dialog->messageView()->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.textList() != nullptr)
            ++found;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat() || format.isAnchor())
                ++found;
        }
    }
    // A table is a frame in Qt's document model, so it turns up among the root frame's children
    // and not among the fragments.
    return found + document->rootFrame()->childFrames().size();
}

// Gives each test a fresh user with three contacts and a plug-in in its initial state. The
// configuration, the plug-in and the event queue are shared by the whole process, so the
// constructor clears what an earlier test left and the destructor takes its own wiring down again.
class ChatDialogTest : public ::testing::Test
{
protected:
    ChatDialogTest()
    {
        g_GlobalConfig.SetSystemAccounts(std::string(), std::string());
        roster()->TEST_reset();
        EventQueue::instance()->clear();
        user = std::make_unique<RecordingChatUser>();
        // Follows every change of the contact tree and aborts the run on an inconsistent signal or
        // index, so tests that rename, remove or regroup contacts also check the model.
        tester = std::make_unique<QAbstractItemModelTester>(user->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        QDomDocument document;
        document.setContent(QStringLiteral("<roster/>"));
        QDomElement element = document.documentElement();
        // An empty roster element brings no stored settings. The check is an EXPECT because ASSERT
        // cannot return from a constructor.
        EXPECT_TRUE(roster()->initialize(user.get(), &element));
        // The chat main window's wiring.
        QObject::connect(EventQueue::instance(), &EventQueue::chatEventActivated, roster(),
                         [](const Jid& jid) { roster()->openChatConversation(jid); });
        // Comes after initialize, which made this user known to the plug-in, so the contacts
        // arrive at a plug-in that is ready for them.
        user->activate(U(ROSTER));
    }
    ~ChatDialogTest() override
    {
        // Both ends of this connection outlive the fixture. Left in place, each further test would
        // add another one and a single activation would open the conversation several times.
        QObject::disconnect(EventQueue::instance(), &EventQueue::chatEventActivated, roster(), nullptr);
        // The tester watches the user's model, so it has to go before the user that owns it.
        tester.reset();
        user.reset();
        roster()->TEST_reset();
    }

    // Looks up only and creates nothing: the result is null while the address has no window.
    ChatDialog* window(const QString& bare) const { return roster()->findChatDialog(Jid(bare)); }

    // Sent stanzas of one tag; iqs only of type "set" (not the answers to pushes).
    QList<XmlStanza> sentOf(const QString& tag) const
    {
        QList<XmlStanza> found;
        // Answers to roster pushes are iqs of type "result"; they are filtered out so that a count
        // of iqs means requests the roster made itself.
        for (const XmlStanza& each : user->sent) {
            const QDomElement element = each.document().documentElement();
            if (element.tagName() == tag && (tag != QLatin1String("iq") || element.attribute(QStringLiteral("type")) == QLatin1String("set")))
                found << each;
        }
        return found;
    }

    // A roster push with subscription "remove" is how an XMPP server announces a deleted contact.
    void removeFromRosterByPush(const QString& bare)
    {
        EXPECT_TRUE(user->deliver(QStringLiteral("<iq type='set' id='p1'><query xmlns='jabber:iq:roster'>"
                                                 "<item jid='%1' subscription='remove'/></query></iq>")
                                      .arg(bare)));
    }

    // Declared before the user, so it is destroyed after it and the user's connection pointer
    // never outlives the socket.
    IdleSocket socket;
    std::unique_ptr<RecordingChatUser> user;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

// --- what a message opens and shows ----------------------------------------

TEST_F(ChatDialogTest, AMessageOpensItsSendersWindowMinimisedAndShowsItUnderTheHeader)
{
    ASSERT_TRUE(user->deliver(Message(BOB + QStringLiteral("/pc"), U("<body>你好</body>"))));
    ChatDialog* bob = window(BOB);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(roster()->TEST_chatDialogs().size(), 1);
    EXPECT_TRUE(bob->isMinimized());
    EXPECT_EQ(bob->jid().toString(true), BOB);
    EXPECT_EQ(bob->type(), QStringLiteral("chat"));
    EXPECT_EQ(bob->windowTitle(), U("张三 - Chat"));
    EXPECT_EQ(bob->contactEdit()->text(), U("张三"));
    EXPECT_TRUE(bob->contactEdit()->isReadOnly());
    EXPECT_EQ(Shown(bob), (QStringList{U("张三 says:"), U("你好")}));
    EXPECT_EQ(ColourOf(bob, U("张三 says:")), QColor(Qt::darkGray));
    // With auto-open on, the message goes straight into the new window and no event is queued for
    // it.
    EXPECT_EQ(user->conversationsOpened, 1);
    EXPECT_EQ(user->eventsAdded, 0);
    // Any resource of the contact leads to the same conversation.
    EXPECT_EQ(roster()->conversation(Jid(BOB + QStringLiteral("/other"))), static_cast<IConversation*>(bob));
    EXPECT_EQ(roster()->conversation(Jid(DAVE)), nullptr);

    // The next message goes to the same window, which stays minimised.
    ASSERT_TRUE(user->deliver(Message(BOB + QStringLiteral("/phone"), U("<body>在吗</body>"))));
    EXPECT_EQ(roster()->TEST_chatDialogs().size(), 1);
    EXPECT_EQ(Shown(bob), (QStringList{U("张三 says:"), U("你好"), U("张三 says:"), U("在吗")}));
    // The count stays at one because the second message found its window already there.
    EXPECT_EQ(user->conversationsOpened, 1);

    // With "autoopen-minimized" off the next sender's window is shown normally.
    roster()->options().autoOpenMinimized = false;
    ASSERT_TRUE(user->deliver(Message(DAVE, U("<body>喂</body>"))));
    ASSERT_NE(window(DAVE), nullptr);
    EXPECT_TRUE(window(DAVE)->isVisible());
    EXPECT_FALSE(window(DAVE)->isMinimized());
}

TEST_F(ChatDialogTest, WhatEachMessageShows)
{
    struct Row
    {
        const char* name;
        QString inner;
        QString type;
        QStringList shown;  // after the window's earlier lines
        QColor header;
    };
    const QColor grey(Qt::darkGray);
    const QColor red(Qt::red);
    // The rows fix an order of preference. A body wins over a subject, and the subject is used
    // only when the body is empty. An error shows the returned body; without one it shows the
    // error's text, and only without that the name of its condition, so the row with both
    // item-not-found and a text shows the text.
    const Row rows[] = {
        {"body", U("<body>收到</body>"), QStringLiteral("chat"), {U("王五 says:"), U("收到")}, grey},
        {"subject only", U("<subject>周报</subject><body></body>"), QStringLiteral("chat"),
         {U("王五 says:"), U("周报")}, grey},
        {"body before subject", U("<subject>周报</subject><body>正文</body>"), QStringLiteral("normal"),
         {U("王五 says:"), U("正文")}, grey},
        {"empty: taken, nothing shown", U("<body/>"), QStringLiteral("chat"), {}, QColor()},
        {"error answer", U("<body>发出去的</body><error type='cancel'/>"), QStringLiteral("error"),
         {U("Cannot send the following message to 王五:"), U("发出去的")}, red},
        {"error without the message: its condition", U("<error type='cancel'><service-unavailable "
                                                       "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>"),
         QStringLiteral("error"), {U("Cannot send the following message to 王五:"), U("service-unavailable")}, red},
        {"error without the message: its text", U("<error type='cancel'><item-not-found "
                                                  "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/><text "
                                                  "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>&lt;b&gt;无此人"
                                                  "&lt;/b&gt;</text></error>"),
         QStringLiteral("error"), {U("Cannot send the following message to 王五:"), U("<b>无此人</b>")}, red},
        {"markup stays characters", U("<body>&lt;b&gt;x&lt;/b&gt;&lt;a href='u'&gt;y&lt;/a&gt;</body>"),
         QStringLiteral("chat"), {U("王五 says:"), U("<b>x</b><a href='u'>y</a>")}, grey},
    };
    // The window exists first, so an error answer has a place.
    ASSERT_NE(roster()->openChatConversation(Jid(DAVE)), nullptr);
    ChatDialog* dave = window(DAVE);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows write into one window, so only the lines after this mark belong to the row. The
        // first row adds two lines, and the second is therefore compared from index 2.
        const QStringList before = Shown(dave);
        EXPECT_TRUE(user->deliver(Message(DAVE, row.inner, row.type)));
        EXPECT_EQ(Shown(dave).mid(before.size()), row.shown);
        if (!row.shown.isEmpty()) {
            EXPECT_EQ(ColourOf(dave, row.shown.first()), row.header);
        }
    }
    // Checked once after all rows, the one with the bold and link tags included: none of them may
    // have become formatting.
    EXPECT_EQ(RichElements(dave), 0);
    // An error from someone without a window is not the roster's.
    EXPECT_FALSE(user->deliver(Message(BOB, U("<body>x</body>"), QStringLiteral("error"))));
    EXPECT_EQ(window(BOB), nullptr);
}

TEST_F(ChatDialogTest, PeerTextsReachTheHeaderAsCharacters)
{
    // The body is escaped markup for a table. Inserted as HTML it would become a child frame of
    // the document, which RichElements counts.
    ASSERT_TRUE(user->deliver(Message(MALLORY, U("<body>&lt;table&gt;&lt;tr&gt;&lt;td&gt;1&lt;/td&gt;&lt;/tr&gt;"
                                                  "&lt;/table&gt;</body>"))));
    ChatDialog* mallory = window(MALLORY);
    ASSERT_NE(mallory, nullptr);
    const QString name = U("<b>粗</b><img src=\"/tmp/x.png\">");
    EXPECT_EQ(Shown(mallory), (QStringList{name + U(" says:"), U("<table><tr><td>1</td></tr></table>")}));
    EXPECT_EQ(RichElements(mallory), 0);
    EXPECT_EQ(mallory->contactEdit()->text(), name);
    EXPECT_EQ(mallory->windowTitle(), name + U(" - Chat"));
    // The tool tip is rich text: the name in it is escaped.
    EXPECT_TRUE(mallory->contactEdit()->toolTip().contains(name.toHtmlEscaped()));
    EXPECT_FALSE(mallory->contactEdit()->toolTip().contains(QStringLiteral("<img")));
}

TEST_F(ChatDialogTest, WaitingMessagesReachTheWindowOldestFirst)
{
    // With auto-open off, messages wait in the event queue and the contact blinks instead of a
    // window opening.
    roster()->options().autoOpenChat = false;
    for (const char* text : {"一", "二", "三"})
        ASSERT_TRUE(user->deliver(Message(BOB, QStringLiteral("<body>%1</body>").arg(U(text)))));
    EXPECT_EQ(window(BOB), nullptr);
    EXPECT_EQ(EventQueue::instance()->count(), 3);
    EXPECT_TRUE(roster()->TEST_blinkTable().contains(BOB));

    // Receive Next Event on bob's row.
    ContactNode* row = nullptr;
    // Bob is in a single group, so the loop ends on his only row in the tree.
    for (ContactNode* each : roster()->findContact(Jid(BOB), false)->nodes())
        row = each;
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->defaultAction()->text(), QStringLiteral("Receive &Next Event"));
    // One activation is enough for all three messages: the queue reports the event, the fixture's
    // connection opens the conversation, and the new window takes everything that waits for bob,
    // in order of arrival.
    row->activate();
    ChatDialog* bob = window(BOB);
    ASSERT_NE(bob, nullptr);
    EXPECT_TRUE(bob->isVisible());
    EXPECT_EQ(Shown(bob), (QStringList{U("张三 says:"), U("一"), U("张三 says:"), U("二"), U("张三 says:"), U("三")}));
    EXPECT_EQ(EventQueue::instance()->count(), 0);
    EXPECT_FALSE(roster()->TEST_blinkTable().contains(BOB));
    // The row's default action depends on waiting events, so it returns to opening the window once
    // the queue is empty.
    EXPECT_EQ(row->defaultAction()->text(), QStringLiteral("Open &Chat Window"));

    // With the window there, later messages go straight in.
    ASSERT_TRUE(user->deliver(Message(BOB, U("<body>四</body>"))));
    EXPECT_EQ(Shown(bob).last(), U("四"));
    EXPECT_EQ(EventQueue::instance()->count(), 0);
}

// --- sending, closing, geometry --------------------------------------------

TEST_F(ChatDialogTest, ReturnSendsOneChatMessageAndShowsItUnderTheUsersName)
{
    // The user starts without a connection; this test needs one for sending.
    user->connection = &socket;
    // Opened with a full address, yet it must be the very window that the bare address finds.
    ChatDialog* bob = static_cast<ChatDialog*>(roster()->openChatConversation(Jid(BOB + QStringLiteral("/pc")))->widget());
    ASSERT_EQ(bob, window(BOB));
    bob->inputEdit()->setPlainText(U("收到"));
    QTest::keyClick(bob->inputEdit(), Qt::Key_Return);
    const QList<XmlStanza> messages = sentOf(QStringLiteral("message"));
    ASSERT_EQ(messages.size(), 1);
    // The message goes to the bare address although the window was opened for "/pc".
    EXPECT_EQ(messages.first().to(), BOB);
    EXPECT_EQ(messages.first().type(), QStringLiteral("chat"));
    EXPECT_EQ(messages.first().element(QStringLiteral("body")).text(), U("收到"));
    EXPECT_TRUE(bob->inputEdit()->toPlainText().isEmpty());
    EXPECT_EQ(Shown(bob), (QStringList{U("alice says:"), U("收到")}));
    // An empty input sends nothing.
    QTest::keyClick(bob->inputEdit(), Qt::Key_Return);
    EXPECT_EQ(sentOf(QStringLiteral("message")).size(), 1);

    // A bounce names the message by its id and carries no text: the window
    // shows the text it sent under that id; an id it never sent, the error.
    const QString id = messages.first().id();
    // The bounce below refers to this id; an empty one would make the lookup meaningless.
    ASSERT_FALSE(id.isEmpty());
    // A second message is sent before the bounce of the first arrives. A window that remembered
    // only its latest text would show the wrong one.
    bob->inputEdit()->setPlainText(U("第二条"));
    QTest::keyClick(bob->inputEdit(), Qt::Key_Return);
    const QString bounce = QStringLiteral("<message from='%1' id='%2' type='error'><error type='cancel'>"
                                          "<service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                                          "</error></message>");
    ASSERT_TRUE(user->deliver(bounce.arg(BOB, id)));
    ASSERT_TRUE(user->deliver(bounce.arg(BOB, QStringLiteral("elsewhere"))));
    const QString refused = U("Cannot send the following message to 张三:");
    // The two sent messages take two lines each, so the bounces start at index 4. The known id
    // brings back the first text, the unknown one only the condition's name.
    EXPECT_EQ(Shown(bob).mid(4), (QStringList{refused, U("收到"), refused, QStringLiteral("service-unavailable")}));
}

TEST_F(ChatDialogTest, ClosingOnlyHidesAndTheWindowComesBackWithItsHistory)
{
    ASSERT_TRUE(user->deliver(Message(BOB, U("<body>你好</body>"))));
    // The guarded pointer turns null when the window is deleted, which tells a hidden window from
    // a destroyed one.
    QPointer<ChatDialog> bob = window(BOB);
    ASSERT_TRUE(bob);
    EXPECT_TRUE(bob->isMinimized());
    // Opening restores the minimised window.
    EXPECT_EQ(roster()->openChatConversation(Jid(BOB)), static_cast<IConversation*>(bob.data()));
    EXPECT_FALSE(bob->isMinimized());
    EXPECT_TRUE(bob->isVisible());

    // The result is false because the window does not let itself be closed; it only hides.
    EXPECT_FALSE(bob->close());
    // Runs what closing may have queued, so the next check sees the lasting state.
    QCoreApplication::processEvents();
    ASSERT_TRUE(bob);
    EXPECT_TRUE(bob->isHidden());
    EXPECT_EQ(window(BOB), bob.data());
    // A message shows the hidden window again, history and all.
    ASSERT_TRUE(user->deliver(Message(BOB, U("<body>还在吗</body>"))));
    EXPECT_TRUE(bob->isVisible());
    EXPECT_EQ(Shown(bob), (QStringList{U("张三 says:"), U("你好"), U("张三 says:"), U("还在吗")}));
    // An empty message to a hidden window is taken and leaves it hidden.
    bob->close();
    // The message has neither body nor subject, so there is nothing to bring the window forward
    // for.
    EXPECT_TRUE(user->deliver(Message(BOB, QString())));
    EXPECT_TRUE(bob->isHidden());

    // The session's end deletes the windows.
    user->deactivate();
    // Deactivating the user keeps the window; only the end of the session deletes it.
    EXPECT_TRUE(bob);
    user->end();
    EXPECT_FALSE(bob);
    EXPECT_TRUE(roster()->TEST_chatDialogs().isEmpty());
}

TEST_F(ChatDialogTest, OnlyTheFirstWindowTakesTheStoredPosition)
{
    roster()->options().chatGeometry = QRect(60, 50, 420, 360);
    // 250 and 120 make 370, more than the window's height of 360. The view has to give way and the
    // input pane keeps its 120.
    roster()->options().chatSplitter = {250, 120};
    ChatDialog* first = roster()->createChatDialog(Jid(BOB));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), QSize(420, 360));
    EXPECT_EQ(first->pos(), QPoint(60, 50));
    // The input pane keeps the stored height; the view stretches over the rest.
    EXPECT_EQ(first->findChild<QSplitter*>(QStringLiteral("vsplit"))->sizes().value(1), 120);
    // While the first window holds the stored position, a further one takes over only the size, so
    // the two do not cover each other exactly.
    ChatDialog* second = roster()->createChatDialog(Jid(DAVE));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->size(), QSize(420, 360));
    EXPECT_NE(second->pos(), QPoint(60, 50));

    // No stored rectangle, one splitter size: the window's own size.
    roster()->options().chatGeometry = QRect();
    roster()->options().chatSplitter = {0};
    ChatDialog* third = roster()->createChatDialog(Jid(MALLORY));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->size(), QSize(400, 400));
}

// --- the header -------------------------------------------------------------

TEST_F(ChatDialogTest, TheHeaderRenamesAndItsMenuRunsForTheWindowsNode)
{
    ChatDialog* bob = static_cast<ChatDialog*>(roster()->openChatConversation(Jid(BOB))->widget());
    // Without a connection the button opens no menu.
    bool popped = false;
    // Triggering the action would run the menu in its own event loop and block the test. The timer
    // is set beforehand so that it fires inside that loop, and it closes a menu that should not be
    // there, so the test fails instead of hanging.
    QTimer::singleShot(0, [&popped] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popped = true;
            popup->close();
        }
    });
    bob->contactButton()->defaultAction()->trigger();
    // No menu opened, so no inner loop ran; the timer fires here.
    QCoreApplication::processEvents();
    EXPECT_FALSE(popped);

    // Connected: the contact's menu, and Rename starts editing in the header.
    user->connection = &socket;
    QStringList texts;
    // Fires while the menu is open. It notes the entries and then presses N, the mnemonic of
    // "Re&name", which also ends the menu and lets the trigger call return. Without a menu the
    // list stays empty and the comparison below fails.
    QTimer::singleShot(0, [&texts] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        for (QAction* each : menu->actions())
            texts << (each->isSeparator() ? QStringLiteral("-") : each->text());
        QTest::keyClick(menu, Qt::Key_N);
    });
    bob->contactButton()->defaultAction()->trigger();
    EXPECT_EQ(texts.join(QLatin1Char('|')).toStdString(),
              "Check His Advice|Open &Chat Window|-|Re&name|&Edit Groups...|&Remove");
    EXPECT_FALSE(bob->contactEdit()->isReadOnly());
    EXPECT_EQ(bob->contactEdit()->selectedText(), U("张三"));

    // Return unchanged sends the old name.
    QTest::keyClick(bob->contactEdit(), Qt::Key_Return);
    const QList<XmlStanza> iqs = sentOf(QStringLiteral("iq"));
    ASSERT_EQ(iqs.size(), 1);
    // Steps from the iq down to its query and then to the item.
    const QDomElement item = iqs.first().document().documentElement().firstChildElement().firstChildElement();
    EXPECT_EQ(item.attribute(QStringLiteral("jid")), BOB);
    EXPECT_EQ(item.attribute(QStringLiteral("name")), U("张三"));
    // Editing ends: read-only, the display text back.
    bob->contactEdit()->clearFocus();
    // Emitted by hand because a line edit sends this signal on losing the focus only if it really
    // had it, which depends on the window being active.
    emit bob->contactEdit()->editingFinished();
    EXPECT_TRUE(bob->contactEdit()->isReadOnly());
    EXPECT_EQ(bob->contactEdit()->text(), U("张三"));
    // Return in the read-only header is no rename.
    bob->contactEdit()->setFocus();
    QTest::keyClick(bob->contactEdit(), Qt::Key_Return);
    // Still the one request from the real rename.
    EXPECT_EQ(sentOf(QStringLiteral("iq")).size(), 1);

    // A push renames: the header follows.
    EXPECT_TRUE(user->deliver(U("<iq type='set' id='p2'><query xmlns='jabber:iq:roster'>"
                                "<item jid='bob_example@example.test' name='老张' subscription='both'>"
                                "<group>同事</group></item></query></iq>")));
    // The new name reaches the open window through the contact, without the window being opened
    // again.
    EXPECT_EQ(bob->contactEdit()->text(), U("老张"));
    EXPECT_EQ(bob->windowTitle(), U("老张 - Chat"));
}

TEST_F(ChatDialogTest, AContactRemovedWhileItsMenuIsOpenMakesTheChoiceDoNothing)
{
    user->connection = &socket;
    ChatDialog* bob = static_cast<ChatDialog*>(roster()->openChatConversation(Jid(BOB))->widget());
    bool shown = false;
    QTimer::singleShot(0, [this, &shown] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        shown = true;
        // The contact and its tree nodes disappear while the menu built for them is still running.
        removeFromRosterByPush(BOB);
        // The removal may already have closed the menu. The pointer is only compared here, and the
        // key is sent only if that menu is still the active popup.
        if (QApplication::activePopupWidget() == menu)
            QTest::keyClick(menu, Qt::Key_N);
    });
    bob->contactButton()->defaultAction()->trigger();
    EXPECT_TRUE(shown);
    // The answer to the removal push is not counted by sentOf, so an empty list means that no
    // rename was requested.
    EXPECT_TRUE(sentOf(QStringLiteral("iq")).isEmpty());
    EXPECT_TRUE(bob->contactEdit()->isReadOnly());
}

// --- a deleted contact ------------------------------------------------------

TEST_F(ChatDialogTest, ARemovedContactsWindowHidesAndTakesTheNextMessageAfterItsHistory)
{
    roster()->options().autoOpenMinimized = false;
    ASSERT_TRUE(user->deliver(Message(BOB, U("<body>你好</body>"))));
    QPointer<ChatDialog> bob = window(BOB);
    ASSERT_TRUE(bob);
    ASSERT_TRUE(bob->isVisible());
    // The window loses its contact but stays registered under the address, which is how the next
    // message finds it with its history.
    removeFromRosterByPush(BOB);
    ASSERT_TRUE(bob);
    EXPECT_TRUE(bob->isHidden());
    EXPECT_EQ(window(BOB), bob.data());
    EXPECT_EQ(bob->contact(), nullptr);
    EXPECT_EQ(roster()->contact(Jid(BOB), false), nullptr);

    ASSERT_TRUE(user->deliver(Message(BOB, U("<body>我还在</body>"))));
    EXPECT_TRUE(bob->isVisible());
    ASSERT_NE(bob->contact(), nullptr);
    // The message from an address outside the roster created a new contact, and the old window was
    // attached to it.
    EXPECT_TRUE(bob->contact()->notInRoster());
    EXPECT_EQ(bob->contact(), roster()->findContact(Jid(BOB), false));
    // Not in the roster any more: the address is the name.
    const QString name = bob->contact()->displayName();
    // The earlier header keeps the name it was written with; only new headers use the new
    // contact's name.
    EXPECT_EQ(Shown(bob), (QStringList{U("张三 says:"), U("你好"), name + U(" says:"), U("我还在")}));
    EXPECT_EQ(bob->windowTitle(), name + U(" - Chat"));
    // The new contact's menu offers the way back into the roster.
    const QList<QAction*> actions = bob->contactNode()->actions();
    ASSERT_EQ(actions.size(), 4);
    // The null entry has the place of the separator in the header's menu.
    EXPECT_EQ(actions.at(2), nullptr);
    EXPECT_EQ(actions.at(3)->text(), QStringLiteral("&Add to Roster..."));
}

// --- drops --------------------------------------------------------------------

TEST_F(ChatDialogTest, DroppedFilesGoToTheFileTransferPluginAndAFolderRefusesTheDrop)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("报价.txt"));
    {
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        made.write("1");
    }
    ChatDialog* bob = static_cast<ChatDialog*>(roster()->openChatConversation(Jid(BOB))->widget());
    EXPECT_TRUE(bob->acceptDrops());
    struct Row
    {
        const char* name;
        bool plugin;
        QList<QUrl> urls;
        bool accepted;
        int sent;
    };
    // In the mixed row the file is still handed over, but the folder makes the window refuse the
    // drop as a whole: one file sent, accepted false.
    const Row rows[] = {
        {"a file", true, {QUrl::fromLocalFile(file)}, true, 1},
        {"a file and a folder", true, {QUrl::fromLocalFile(file), QUrl::fromLocalFile(dir.path())}, false, 1},
        {"no plug-in", false, {QUrl::fromLocalFile(file)}, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestFileTransferPlugin transfer;
        // The plug-in object lives for one row only, so the entry from the row before points to a
        // destroyed object and must go before anything looks it up.
        user->plugins.clear();
        if (row.plugin)
            user->plugins.insert(TestFileTransferPlugin::UUID_TEXT, &transfer);
        QMimeData data;
        data.setUrls(row.urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bob, &enter);
        // Entering is accepted in every row, even without a plug-in; the decision falls at the
        // drop.
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Starts as refused, so an accepted drop can only come from the window's own handler.
        drop.setAccepted(false);
        QApplication::sendEvent(bob, &drop);
        EXPECT_EQ(drop.isAccepted(), row.accepted);
        ASSERT_EQ(transfer.sent.size(), row.sent);
        if (row.sent > 0) {
            EXPECT_EQ(transfer.sent.first(), qMakePair(BOB, file));
        }
    }
    // The last row's plug-in is gone by now; the user must not keep a pointer to it.
    user->plugins.clear();
}

// --- the Contacts menu ------------------------------------------------------

namespace {

// Writes a menu as one line: "-" for a separator, "[x]" or "[ ]" after a checkable entry, "(off)"
// after a disabled one and a submenu in braces. It calls itself for submenus, so one string covers
// the whole menu.
QString MenuText(QMenu* menu)
{
    QStringList texts;
    for (QAction* each : menu->actions()) {
        if (each->isSeparator()) {
            texts << QStringLiteral("-");
            continue;
        }
        QString text = each->text();
        if (each->isCheckable())
            text += each->isChecked() ? QStringLiteral("[x]") : QStringLiteral("[ ]");
        if (!each->isEnabled())
            text += QStringLiteral("(off)");
        if (each->menu() != nullptr)
            text += QStringLiteral(" {") + MenuText(each->menu()) + QLatin1Char('}');
        texts << text;
    }
    return texts.join(QLatin1Char('|'));
}

// Searches the submenus too, since findChildren goes through all levels. Object names keep the
// steps independent of the visible texts.
QAction* Named(QMenu* menu, const QString& objectName)
{
    for (QAction* each : menu->findChildren<QAction*>()) {
        if (each->objectName() == objectName)
            return each;
    }
    return nullptr;
}

} // namespace

TEST_F(ChatDialogTest, TheContactsMenuSwitchesNamesModesAndGroupingAndRebuildsTheTree)
{
    QMenu menu;
    roster()->createContactsMenu(&menu);
    EXPECT_EQ(MenuText(&menu).toStdString(),
              "&Add to Roster...|-|&View Contacts by {&Nickname[x]|&Account (JID)[ ]}|"
              "&Roster View Mode {&Groups[x]|&Online/Offline[ ]|&Domain[ ]|-|Group O&ffline Contacts[ ]}");
    // Reads the rows below the top node. The top index is fetched on every call because switching
    // the mode rebuilds the tree and an index kept from before could be stale.
    auto rows = [this] {
        QStringList texts;
        const QModelIndex root = user->model()->index(0, 0);
        for (int row = 0; row < user->model()->rowCount(root); ++row)
            texts << user->model()->index(row, 0, root).data().toString();
        return texts.join(QLatin1Char('|')).toStdString();
    };
    const std::string groups = rows();
    // Dave and mallory have no group and bob has one; the first number is 0 because nobody is
    // online.
    EXPECT_EQ(groups, "Unfiled (0/2)|同事 (0/1)");

    struct Step
    {
        const char* name;
        const char* action;  // object name, or "offline" for the grouping
        const char* menu;
        const char* tree;
    };
    // The steps build on each other, each starting from the state the last one left. In the
    // online/offline mode grouping is disabled but keeps its tick, so the domain mode after it
    // still gathers all three contacts under "Offline (3)", until switching grouping off shows
    // them under their domain.
    const Step steps[] = {
        {"grouping on", "offline",
         "&Groups[x]|&Online/Offline[ ]|&Domain[ ]|-|Group O&ffline Contacts[x]", "Unfiled|同事|Offline (3)"},
        {"online/offline", "online-offline",
         "&Groups[ ]|&Online/Offline[x]|&Domain[ ]|-|Group O&ffline Contacts[x](off)", "Online (0)|Offline (3)"},
        {"domain", "domain", "&Groups[ ]|&Online/Offline[ ]|&Domain[x]|-|Group O&ffline Contacts[x]",
         "Offline (3)"},
        {"grouping off", "offline",
         "&Groups[ ]|&Online/Offline[ ]|&Domain[x]|-|Group O&ffline Contacts[ ]", "example.test (3)"},
        {"groups again", "groups", "&Groups[x]|&Online/Offline[ ]|&Domain[ ]|-|Group O&ffline Contacts[ ]",
         "Unfiled (0/2)|同事 (0/1)"},
    };
    // Entry 3 is the view mode submenu: before it come the add entry, a separator and the submenu
    // for names.
    QMenu* modes = menu.actions().at(3)->menu();
    ASSERT_NE(modes, nullptr);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The grouping entry is reached by its position, the last in the submenu; the other steps
        // use object names.
        if (qstrcmp(step.action, "offline") == 0)
            modes->actions().last()->trigger();
        else
            Named(&menu, QLatin1String(step.action))->trigger();
        EXPECT_EQ(MenuText(modes).toStdString(), step.menu);
        EXPECT_EQ(rows(), step.tree);
    }
    EXPECT_EQ(roster()->options().viewMode, QStringLiteral("groups"));
    EXPECT_FALSE(roster()->options().groupOffline);

    // Addresses instead of names, in the tree and in an open window's header.
    ChatDialog* bob = static_cast<ChatDialog*>(roster()->openChatConversation(Jid(BOB))->widget());
    Named(&menu, QStringLiteral("jid"))->trigger();
    EXPECT_TRUE(roster()->options().viewByJid);
    EXPECT_EQ(bob->contactEdit()->text(), QStringLiteral("bob"));
    Named(&menu, QStringLiteral("name"))->trigger();
    EXPECT_FALSE(roster()->options().viewByJid);
    EXPECT_EQ(bob->contactEdit()->text(), U("张三"));

    // A second menu starts from the options as they are now.
    roster()->options().viewByJid = true;
    roster()->options().viewMode = QStringLiteral("online-offline");
    QMenu again;
    roster()->createContactsMenu(&again);
    EXPECT_EQ(MenuText(&again).toStdString(),
              "&Add to Roster...|-|&View Contacts by {&Nickname[ ]|&Account (JID)[x]}|"
              "&Roster View Mode {&Groups[ ]|&Online/Offline[x]|&Domain[ ]|-|Group O&ffline Contacts[ ](off)}");
}

} // namespace ChatDialog_test
