// The roster's chat windows against prosody: alice signs in through her
// login pane and chat main window, bob is a plain stream. Bob's message
// opens alice's window for him minimised; her answer reaches him as one chat
// message; a message to an address without account comes back as an error
// in red; waiting messages reach the window in their order; a contact that
// a second session removes leaves his window hidden and it takes his next
// message after its history. The window is shot under Xvfb in Chinese.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "AppPathConstants.h"
#include "ChatDialog.h"
#include "CodePage.h"
#include "EventQueue.h"
#include "GlobalConfigHolder.h"
#include "HyperTextEdit.h"
#include "LoginPane.h"
#include "ParloMainWindow.h"
#include "RosterContact.h"
#include "RosterNodes.h"
#include "RosterPlugin.h"
#include "RosterSessionRig.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "XmlStanza.h"

namespace ChatServer_test {

namespace {

using namespace RosterSessionRig;
using WidgetTestSupport::WaitUntil;

constexpr const char* OTHER_PASSWORD = "other-pass-Hn6";

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

QString Says(const QString& name)
{
    return QCoreApplication::translate("ChatDialog", "%1 says:").arg(name);
}

// The header lines and texts of the message view, without the times.
QStringList Shown(ChatDialog* dialog)
{
    QStringList lines;
    const QTextDocument* document = dialog->messageView()->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QString text = block.text();
        if (text.isEmpty())
            continue;
        if (text.startsWith(QLatin1Char('[')))
            text = text.mid(text.indexOf(QStringLiteral("] ")) + 2);
        lines << text;
    }
    return lines;
}

QColor HeaderColour(ChatDialog* dialog, const QString& header)
{
    const QTextDocument* document = dialog->messageView()->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text().endsWith(header))
                return it.fragment().charFormat().foreground().color();
        }
    }
    return QColor();
}

// Alice's chat main window, signed in through its login pane.
struct AliceWindow : SignedInWindow
{
    explicit AliceWindow(const Cast& cast) : cast(cast) {}
    bool login() { return SignedInWindow::login(cast.id("alice")); }
    const Cast& cast;
};

// The program's prosody and the box log once; per test fresh accounts and
// the chat's default settings.
class ChatServer : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        TestFolder();
        s_ready = ProsodyPort() > 0;
        s_files = new TestSupport::TempDir;
        qputenv("DV_TEST_BOX_LOG", QByteArray::fromStdString(s_files->file("boxes.log")));
        const QString catalogue = QStringLiteral(DV_TRANSLATION_QM);
        s_ready = WidgetTestSupport::InstallCatalogue(catalogue) && s_ready;
    }
    static void TearDownTestSuite()
    {
        qunsetenv("DV_TEST_BOX_LOG");
        delete s_files;
        s_files = nullptr;
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_ready) << Peers().failures();
        static int tests = 0;
        cast.number = ++tests;
        ASSERT_TRUE(RegisterCast(cast, {"alice", "bob"}, OTHER_PASSWORD));
        ForgetChatState();
    }
    void TearDown() override { EventQueue::instance()->clear(); }

    // Bob "张三" in 同事 (mutual), dave "王五" without account; bob stays online.
    void buildRoster()
    {
        Peer setup(cast.node("alice"), QString::fromUtf8(ALICE_PASSWORD), QStringLiteral("setup"));
        ASSERT_TRUE(setup.ready());
        bob = std::make_unique<Peer>(cast.node("bob"), QString::fromLatin1(OTHER_PASSWORD));
        ASSERT_TRUE(bob->ready());
        ASSERT_TRUE(Subscribe(setup, *bob));
        ASSERT_TRUE(Subscribe(*bob, setup));
        ASSERT_TRUE(SetRosterItem(setup, U("<item jid='%1' name='张三'><group>同事</group></item>").arg(cast.bare("bob"))));
        ASSERT_TRUE(SetRosterItem(setup, U("<item jid='dave_example@example.test' name='王五'/>")));
    }

    // The roster, then alice signed in with bob in her roster.
    void signIn()
    {
        buildRoster();
        if (HasFatalFailure())
            return;
        alice = std::make_unique<AliceWindow>(cast);
        ASSERT_TRUE(alice->login());
        ASSERT_TRUE(WaitUntil([this] { return RosterPlugin::instance()->contact(Jid(cast.bare("bob")), false) != nullptr; }));
    }

    // Bob's next chat message from alice, after `from` received stanzas.
    XmlStanza bobGets(std::size_t from)
    {
        return bob->waitFor(
            [this](const XmlStanza& s) {
                return s.kind() == StanzaMessage && Jid(s.from()).toString(false) == cast.bare("alice");
            },
            from);
    }

    void bobSays(const QString& text)
    {
        bob->send(QStringLiteral("<message to='%1' type='chat'><body>%2</body></message>").arg(cast.bare("alice"), text));
    }

    inline static bool s_ready = false;
    inline static TestSupport::TempDir* s_files = nullptr;
    Cast cast;
    std::unique_ptr<Peer> bob;
    // Signed out before bob goes.
    std::unique_ptr<AliceWindow> alice;
};

} // namespace

TEST_F(ChatServer, BobsMessageOpensAMinimisedWindowAndAlicesAnswerReachesHim)
{
    signIn();
    if (HasFatalFailure())
        return;
    RosterPlugin* roster = RosterPlugin::instance();
    const Jid bobJid(cast.bare("bob"));

    bobSays(U("你好"));
    ASSERT_TRUE(WaitUntil([&] { return roster->findChatDialog(bobJid) != nullptr; }));
    ChatDialog* window = roster->findChatDialog(bobJid);
    EXPECT_TRUE(window->isMinimized());
    EXPECT_EQ(Shown(window), (QStringList{Says(U("张三")), U("你好")}));
    EXPECT_EQ(window->windowTitle(), QCoreApplication::translate("ChatDialog", "%1 - Chat").arg(U("张三")));

    // Alice answers with Return.
    roster->openChatConversation(bobJid);
    EXPECT_FALSE(window->isMinimized());
    const std::size_t mark = bob->received();
    window->inputEdit()->setPlainText(U("收到"));
    QTest::keyClick(window->inputEdit(), Qt::Key_Return);
    const XmlStanza answer = bobGets(mark);
    ASSERT_FALSE(answer.isNull());
    EXPECT_EQ(answer.type(), QStringLiteral("chat"));
    EXPECT_EQ(answer.element(QStringLiteral("body")).text(), U("收到"));
    const QString aliceName = alice->window.displayName();
    EXPECT_EQ(Shown(window), (QStringList{Says(U("张三")), U("你好"), Says(aliceName), U("收到")}));
    // Only one.
    bobSays(U("好"));
    ASSERT_TRUE(WaitUntil([&] { return Shown(window).size() == 6; }));
    int fromAlice = 0;
    for (std::size_t i = mark; i < bob->received(); ++i)
        fromAlice += bob->stanzas()[i].kind() == StanzaMessage ? 1 : 0;
    EXPECT_EQ(fromAlice, 1);

    // Looked at: the header row, the Chinese lines, the times in dark grey.
    window->resize(480, 360);
    const QImage shot = WidgetTestSupport::ShootWindow(*window, "chat_window_bob");
    ASSERT_FALSE(shot.isNull());

    // A message to an address without account comes back as an error.
    const Jid daveJid(QStringLiteral("dave_example@example.test"));
    auto* dave = static_cast<ChatDialog*>(roster->openChatConversation(daveJid)->widget());
    dave->inputEdit()->setPlainText(U("在吗"));
    QTest::keyClick(dave->inputEdit(), Qt::Key_Return);
    const QString refused = QCoreApplication::translate("ChatDialog", "Cannot send the following message to %1:").arg(U("王五"));
    ASSERT_TRUE(WaitUntil([&] { return Shown(dave).contains(refused); })) << Shown(dave).join(QLatin1Char('\n')).toStdString();
    // The server bounces without the text: the window shows what it sent.
    EXPECT_EQ(Shown(dave), (QStringList{Says(aliceName), U("在吗"), refused, U("在吗")}));
    EXPECT_EQ(HeaderColour(dave, refused), QColor(Qt::red));

    // Looked at: the red header over the refused text (screen grabs:
    // one window at a time).
    window->hide();
    const QImage refusedShot = WidgetTestSupport::ShootWindow(*dave, "chat_window_error");
    EXPECT_FALSE(refusedShot.isNull());
}

TEST_F(ChatServer, WaitingMessagesOpenInTheirOrderWithReceiveNextEvent)
{
    signIn();
    if (HasFatalFailure())
        return;
    RosterPlugin* roster = RosterPlugin::instance();
    roster->options().autoOpenChat = false;
    const Jid bobJid(cast.bare("bob"));
    for (const char* text : {"一", "二", "三"})
        bobSays(U(text));
    ASSERT_TRUE(WaitUntil([] { return EventQueue::instance()->count() == 3; }));
    EXPECT_EQ(roster->findChatDialog(bobJid), nullptr);

    RosterContact* contact = roster->findContact(bobJid, false);
    ASSERT_NE(contact, nullptr);
    ASSERT_FALSE(contact->nodes().isEmpty());
    QAction* next = contact->nodes().first()->defaultAction();
    ASSERT_EQ(next->text(), QCoreApplication::translate("RosterPlugin", "Receive &Next Event"));
    contact->nodes().first()->activate();
    ChatDialog* window = roster->findChatDialog(bobJid);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Shown(window), (QStringList{Says(U("张三")), U("一"), Says(U("张三")), U("二"), Says(U("张三")), U("三")}));
    EXPECT_EQ(EventQueue::instance()->count(), 0);
}

TEST_F(ChatServer, AContactRemovedElsewhereLeavesHisWindowHiddenUntilHisNextMessage)
{
    signIn();
    if (HasFatalFailure())
        return;
    RosterPlugin* roster = RosterPlugin::instance();
    roster->options().autoOpenMinimized = false;
    const Jid bobJid(cast.bare("bob"));
    bobSays(U("你好"));
    ASSERT_TRUE(WaitUntil([&] { return roster->findChatDialog(bobJid) != nullptr; }));
    ChatDialog* window = roster->findChatDialog(bobJid);
    ASSERT_TRUE(WaitUntil([&] { return window->isVisible(); }));

    {
        Peer second(cast.node("alice"), QString::fromUtf8(ALICE_PASSWORD), QStringLiteral("second"));
        ASSERT_TRUE(second.ready());
        ASSERT_TRUE(SetRosterItem(second, QStringLiteral("<item jid='%1' subscription='remove'/>").arg(cast.bare("bob"))));
    }
    ASSERT_TRUE(WaitUntil([&] { return window->isHidden(); }));
    EXPECT_EQ(roster->findChatDialog(bobJid), window);
    EXPECT_EQ(roster->contact(bobJid, false), nullptr);

    // The removal ended bob's subscription, not his session: his message comes.
    bobSays(U("我还在"));
    ASSERT_TRUE(WaitUntil([&] { return window->isVisible(); }));
    ASSERT_NE(window->contact(), nullptr);
    EXPECT_TRUE(window->contact()->notInRoster());
    const QString name = window->contact()->displayName();
    EXPECT_EQ(Shown(window), (QStringList{Says(U("张三")), U("你好"), Says(name), U("我还在")}));
}

} // namespace ChatServer_test
