#include "ConversationDialog.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "AbstractNode.h"
#include "AddContactDialog.h"
#include "ChatFakeUser.h"
#include "ChatDialog.h"
#include "ChatFormatBar.h"
#include "EventQueue.h"
#include "HyperTextEdit.h"
#include "IXHtml.h"
#include "LoginPane.h"
#include "NodeAction.h"
#include "ParloMainWindow.h"
#include "ParloWindowRig.h"
#include "RosterPlugin.h"
#include "ScopedTimeZone.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "WizardDialog.h"

// The conversation window on alice's session with bob's probe (sending on
// Return, what comes appended with its time), its message view's links, the
// format bar's order, the wizard's pages and history, and the node action.
namespace ServiceConversation_test {

using namespace ParloWindowRig;
using TestSupport::ScopedTimeZone;

namespace {

std::string Str(const QString& text)
{
    return text.toStdString();
}

const char CHAT_STATES_NS[] = "http://jabber.org/protocol/chatstates";

// The base window with a partner, for what the base does on its own (the
// roster's chat window hides instead of closing and brings its header).
class PlainConversation final : public ConversationDialog
{
    Q_OBJECT

public:
    PlainConversation(IUser* user, const Jid& partner) : ConversationDialog(user), m_partner(partner) {}

    const Jid& jid() const override { return m_partner; }
    QString type() const override { return QStringLiteral("chat"); }

private:
    Jid m_partner;
};

// A rich-text plug-in: the body becomes a link to itself.
class LinkRenderer final : public QObject, public IXHtml
{
    Q_OBJECT
    Q_INTERFACES(IXHtml)

public:
    void render(QTextCursor& cursor, const XmlStanza& stanza) override
    {
        const QString target = stanza.element(QStringLiteral("body")).text();
        cursor.insertHtml(QStringLiteral("<a href=\"%1\">%1</a>").arg(target.toHtmlEscaped()));
    }
};

// What the desktop was asked to open; nothing reaches a real program while
// it lives.
struct OpenedUrls : WidgetTestSupport::DesktopUrlRecorder
{
    OpenedUrls()
        : DesktopUrlRecorder({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                              QStringLiteral("mailto"), QStringLiteral("javascript")})
    {
    }
};

XmlStanza MessageWith(const QString& body, const QString& stamp = QString())
{
    XmlStanza message(StanzaMessage);
    message.addTextElement(QStringLiteral("body"), body);
    if (!stamp.isNull())
        message.addElementNS(QStringLiteral("jabber:x:delay"), QStringLiteral("x"))
            .setAttribute(QStringLiteral("stamp"), stamp);
    return message;
}

// Every run of one format in the document, in order.
std::vector<QTextFragment> Fragments(QTextDocument* document)
{
    std::vector<QTextFragment> fragments;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            fragments.push_back(it.fragment());
    return fragments;
}

// The first fragment whose text is exactly this; an invalid one when none.
QTextFragment FragmentOf(QTextDocument* document, const QString& text)
{
    for (const QTextFragment& fragment : Fragments(document))
        if (fragment.text() == text)
            return fragment;
    return QTextFragment();
}

// The middle of the first character of text in the view's viewport.
QPoint PointOf(QTextEdit* view, const QString& text)
{
    const int position = view->document()->toPlainText().indexOf(text);
    if (position < 0)
        return QPoint(-1, -1);
    QTextCursor cursor(view->document());
    cursor.setPosition(position + 1);
    return view->cursorRect(cursor).center() - QPoint(2, 0);
}

void MoveMouse(QWidget* viewport, const QPoint& at)
{
    QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

// Chinese arrives whole, as an input method commits it.
void Commit(QWidget* edit, const QString& text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(edit, &commit);
}

struct TimeRow
{
    const char* label;
    const char* zone;
    const char* stamp;  // null: no delay element
    const char* ns;     // the "x" element's namespace
    const char* expected;
};

} // namespace

// A stamp is UTC shown in the local zone, whichever the zone is at that
// moment; no stamp is now, as hours and minutes; anything else is no time.
TEST(ServiceConversationTime, StampsInTheLocalZoneNowWithoutOne)
{
    const QDateTime now(QDate(2011, 5, 6), QTime(7, 8, 9));
    const char* delay = "jabber:x:delay";
    const TimeRow rows[] = {
        {"Shanghai, UTC+8", "Asia/Shanghai", "20100102T03:04:05", delay, "01/02/2010 11:04"},
        {"UTC", "UTC", "20100102T03:04:05", delay, "01/02/2010 03:04"},
        {"New York, the day before", "America/New_York", "20100102T03:04:05", delay, "01/01/2010 22:04"},
        {"Shanghai again: read at each conversion", "Asia/Shanghai", "20101231T20:00:00", delay, "01/01/2011 04:00"},
        {"no stamp: now", "Asia/Shanghai", nullptr, delay, "07:08"},
        {"an x of another namespace: now", "Asia/Shanghai", "20100102T03:04:05", "jabber:x:oob", "07:08"},
        {"the ISO form is not the legacy one", "Asia/Shanghai", "2010-01-02T03:04:05Z", delay, ""},
        {"month 13", "Asia/Shanghai", "20101302T03:04:05", delay, ""},
        {"cut short", "Asia/Shanghai", "20100102T03:04", delay, ""},
    };
    for (const TimeRow& row : rows) {
        SCOPED_TRACE(row.label);
        ScopedTimeZone zone(row.zone);
        XmlStanza message = MessageWith(QStringLiteral("hi"));
        if (row.stamp != nullptr)
            message.addElementNS(QString::fromLatin1(row.ns), QStringLiteral("x"))
                .setAttribute(QStringLiteral("stamp"), QString::fromLatin1(row.stamp));
        EXPECT_EQ(Str(conversationTimeText(message, now)), row.expected);
    }
    // The stamp may sit deeper in the stanza.
    ScopedTimeZone zone("Asia/Shanghai");
    XmlStanza forwarded(StanzaMessage);
    const QDomElement wrapper = forwarded.addElement(QStringLiteral("forwarded"));
    forwarded.addElementNS(QString::fromLatin1(delay), QStringLiteral("x"), wrapper)
        .setAttribute(QStringLiteral("stamp"), QStringLiteral("20100102T03:04:05"));
    EXPECT_EQ(Str(conversationTimeText(forwarded, now)), "01/02/2010 11:04");
}

// The window as plug-ins and the derived window find it: named parts, an
// empty format bar, casts by the interface's name, a plain-text input, and
// closing that tells both signals in order and deletes it.
TEST(ServiceConversationWindow, IsFoundByItsNamesAndGoesWhenClosed)
{
    ChatCoreTest::ChatFakeUser user;
    QPointer<PlainConversation> dialog = new PlainConversation(&user, Jid(QStringLiteral("bob_example@example.test/probe")));
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(dialog->widget(), dialog.data());
    EXPECT_EQ(dialog->user(), &user);
    QObject* object = dialog.data();
    EXPECT_EQ(object->qt_metacast("IConversation"), static_cast<IConversation*>(dialog.data()));
    EXPECT_EQ(qobject_cast<IConversation*>(object), static_cast<IConversation*>(dialog.data()));

    auto* view = dialog->findChild<HyperTextEdit*>(QStringLiteral("chatview"));
    auto* input = dialog->findChild<QTextEdit*>(QStringLiteral("chatedit"));
    auto* bar = dialog->findChild<ChatFormatBar*>(QStringLiteral("formatbar"));
    auto* hsplit = dialog->findChild<QSplitter*>(QStringLiteral("hsplit"));
    auto* vsplit = dialog->findChild<QSplitter*>(QStringLiteral("vsplit"));
    ASSERT_TRUE(view && input && bar && hsplit && vsplit);
    EXPECT_EQ(dialog->statusBar()->objectName(), QStringLiteral("statusbar"));
    EXPECT_EQ(view, dialog->messageView());
    EXPECT_EQ(input, dialog->inputEdit());
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_EQ(hsplit->widget(0), view);
    EXPECT_EQ(vsplit->widget(0), hsplit);
    EXPECT_EQ(vsplit->widget(1), input->parentWidget());
    EXPECT_EQ(input->parentWidget(), bar->parentWidget());
    EXPECT_FALSE(vsplit->childrenCollapsible());
    EXPECT_TRUE(bar->findChildren<QToolButton*>().isEmpty());
    EXPECT_EQ(Str(input->toolTip()),
              "Press '<b>Enter</b>' to send the message,<br>and '<b>Shift+Enter</b>' to insert a new line.");

    // Pasted rich text arrives as its plain text.
    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b>粗体</b> <a href='https://example.test/'>link</a>"));
    mime->setText(QStringLiteral("粗体 link"));
    QApplication::clipboard()->setMimeData(mime);
    input->paste();
    EXPECT_EQ(Str(input->toPlainText()), "粗体 link");
    for (const QTextFragment& fragment : Fragments(input->document())) {
        EXPECT_EQ(fragment.charFormat().fontWeight(), QFont::Normal) << Str(fragment.text());
        EXPECT_FALSE(fragment.charFormat().isAnchor()) << Str(fragment.text());
    }
    QApplication::clipboard()->clear();

    dialog->show();
    QStringList order;
    QObject::connect(dialog.data(), qOverload<>(&ConversationDialog::closed),
                     [&order] { order << QStringLiteral("closed()"); });
    QObject::connect(dialog.data(), qOverload<ConversationDialog*>(&ConversationDialog::closed),
            [&order, &dialog](ConversationDialog* which) {
                order << (which == dialog.data() ? QStringLiteral("closed(this)") : QStringLiteral("other"));
            });
    EXPECT_TRUE(dialog->close());
    EXPECT_EQ(Str(order.join(QLatin1Char(','))), "closed(),closed(this)");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

namespace {

struct LookupRow
{
    const char* label;
    bool offerPlugin;
    bool renderer;  // the plug-in is an IXHtml
    bool linked;    // the message shows as a link
};

struct LinkRow
{
    const char* label;
    const char* target;
    bool opened;
};

} // namespace

// The renderer is the plug-in's only when it is an IXHtml; without it the
// body is plain text, which carries no link. Links the renderer made open
// on a left click only when openWithShell's allow-list takes them, and
// show the pointing hand.
TEST(ServiceConversationWindow, RenderedLinksOpenOnlyWhatTheShellAllows)
{
    OpenedUrls opened;
    LinkRenderer renderer;
    QObject notRenderer;
    const QString target = QStringLiteral("https://example.test/news?id=7");

    const LookupRow lookups[] = {
        {"no plug-in", false, false, false},
        {"a plug-in that is no renderer", true, false, false},
        {"the renderer", true, true, true},
    };
    for (const LookupRow& row : lookups) {
        SCOPED_TRACE(row.label);
        ChatCoreTest::ChatFakeUser user;
        if (row.offerPlugin)
            user.plugins.insert(QString::fromLatin1(XHTML_PLUGIN_UUID),
                                row.renderer ? static_cast<QObject*>(&renderer) : &notRenderer);
        PlainConversation dialog(&user, Jid(QStringLiteral("bob_example@example.test")));
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        dialog.appendMessage(MessageWith(target), QStringLiteral("bob"), Qt::blue);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        HyperTextEdit* view = dialog.messageView();
        EXPECT_TRUE(view->document()->toPlainText().contains(target));
        const QPoint at = PointOf(view, target);
        EXPECT_EQ(!view->anchorAt(at).isEmpty(), row.linked) << at.x() << "," << at.y();
        MoveMouse(view->viewport(), at);
        EXPECT_EQ(view->viewport()->cursor().shape(), row.linked ? Qt::PointingHandCursor : Qt::IBeamCursor);
        opened.urls.clear();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(opened.urls.size(), row.linked ? 1 : 0);
    }

    {
        // Markup in a plain body is text, never a link.
        ChatCoreTest::ChatFakeUser plain;
        PlainConversation dialog(&plain, Jid(QStringLiteral("bob_example@example.test")));
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        const QString markup = QStringLiteral("<a href=\"file:///etc/passwd\">点这里</a>");
        dialog.appendMessage(MessageWith(markup), QStringLiteral("bob"), Qt::blue);
        EXPECT_TRUE(dialog.messageView()->toPlainText().contains(markup));
        for (const QTextFragment& fragment : Fragments(dialog.messageView()->document()))
            EXPECT_FALSE(fragment.charFormat().isAnchor()) << Str(fragment.text());
    }

    ChatCoreTest::ChatFakeUser user;
    user.plugins.insert(QString::fromLatin1(XHTML_PLUGIN_UUID), &renderer);
    PlainConversation dialog(&user, Jid(QStringLiteral("bob_example@example.test")));
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    const LinkRow links[] = {
        {"https", "https://example.test/news?id=7", true},
        {"mailto", "mailto:bob_example@example.test", true},
        {"a local file", "file:///etc/passwd", false},
        {"javascript", "javascript:alert(1)", false},
    };
    for (const LinkRow& row : links)
        dialog.appendMessage(MessageWith(QString::fromLatin1(row.target)), QStringLiteral("bob"), Qt::blue);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    HyperTextEdit* view = dialog.messageView();
    for (const LinkRow& row : links) {
        SCOPED_TRACE(row.label);
        const QString link = QString::fromLatin1(row.target);
        const QPoint at = PointOf(view, link);
        ASSERT_EQ(Str(view->anchorAt(at)), row.target);
        opened.urls.clear();
        // Only the left button opens.
        QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
        EXPECT_TRUE(opened.urls.isEmpty());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_EQ(opened.urls.size(), row.opened ? 1 : 0);
        if (row.opened) {
            EXPECT_EQ(Str(opened.urls[0].toString()), row.target);
        }
    }
    // Off the links: the text cursor again.
    MoveMouse(view->viewport(), PointOf(view, QStringLiteral("[")));
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::IBeamCursor);
}

// alice's session through the window with bob's probe: without a connection
// the box and nothing else; Return sends one message to bob's bare address
// and empties the input, Shift+Return and the keypad's Enter break the line,
// an empty input sends nothing, a messageSend receiver's change goes out;
// bob's replies come appended, the stamped one in Shanghai time.
TEST(ServiceConversationSession, ReturnSendsOneMessageAndRepliesAppear)
{
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    Folder& folder = TestFolder();
    ParloMainWindow window;
    Peer bob(QStringLiteral("bob_example"), QString::fromUtf8(BOB_PASSWORD));
    ASSERT_TRUE(bob.ready());
    const QString bobBare = bob.jid().toString(false);

    IConversation* announced = nullptr;
    QObject::connect(&window, &ParloMainWindow::conversationOpened,
                     [&announced](IConversation* conversation) { announced = conversation; });
    // The roster's window for bob's full address is the bare one's; what goes
    // out is addressed to it, and the roster hands it bob's messages.
    QPointer<ChatDialog> dialog = static_cast<ChatDialog*>(RosterPlugin::instance()->openChatConversation(bob.jid())->widget());
    EXPECT_EQ(announced, static_cast<IConversation*>(dialog.data()));
    int sending = 0;
    std::vector<XmlStanza> sent;
    std::vector<XmlStanza> received;
    QObject::connect(dialog.data(), &ConversationDialog::messageSend, [&sending](XmlStanza& stanza) {
        ++sending;
        stanza.addElementNS(QString::fromLatin1(CHAT_STATES_NS), QStringLiteral("active"));
    });
    QObject::connect(dialog.data(), &ConversationDialog::messageSent,
                     [&sent](XmlStanza stanza) { sent.push_back(stanza); });
    QObject::connect(dialog.data(), &ConversationDialog::messageReceived,
                     [&received](XmlStanza stanza) { received.push_back(stanza); });
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
    QTextEdit* input = dialog->inputEdit();

    // No session yet.
    QTest::keyClicks(input, QStringLiteral("offline"));
    {
        BoxAnswers boxes(QMessageBox::Ok);
        QTest::keyClick(input, Qt::Key_Return);
        EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("You are currently disconnected from the server")});
    }
    EXPECT_EQ(Str(input->toPlainText()), "offline");
    EXPECT_EQ(sending, 0);
    EXPECT_TRUE(sent.empty());

    int activated = 0;
    QObject::connect(&window, &ParloMainWindow::sessionActivated, [&activated] { ++activated; });
    auto* pane = static_cast<LoginPane*>(window.loginPane());
    pane->setLoginFields(QStringLiteral("alice"), QString::fromUtf8(ALICE_PASSWORD));
    pane->slotLogin();
    ASSERT_TRUE(RunUntil([&] { return activated > 0 && window.stream() != nullptr; }, 20000));
    const std::size_t mark = bob.received();

    input->clear();
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(sending, 0);
    QTest::keyClicks(input, QStringLiteral("line one"));
    QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(input, QStringLiteral("line two"));
    QTest::keyClick(input, Qt::Key_Enter, Qt::KeypadModifier);
    Commit(input, QStringLiteral("你好，鲍勃"));
    const std::string typed = "line one\nline two\n你好，鲍勃";
    EXPECT_EQ(Str(input->toPlainText()), typed);
    EXPECT_EQ(sending, 0);
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(sending, 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(input->document()->isEmpty());
    EXPECT_FALSE(sent[0].elementNS(QString::fromLatin1(CHAT_STATES_NS), QStringLiteral("active")).isNull());
    // Empty again: nothing; then a last message, behind which nothing else
    // can hide on the one stream.
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClicks(input, QStringLiteral("over"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(sending, 2);
    const auto isMessage = [](const XmlStanza& s) { return s.kind() == StanzaMessage; };
    ASSERT_FALSE(bob.waitFor([](const XmlStanza& s) { return s.element(QStringLiteral("body")).text() == QLatin1String("over"); },
                             mark)
                     .isNull());
    std::vector<XmlStanza> atBob;
    for (std::size_t i = mark; i < bob.received(); ++i)
        if (isMessage(bob.stanzas()[i]))
            atBob.push_back(bob.stanzas()[i]);
    ASSERT_EQ(atBob.size(), 2u);
    EXPECT_EQ(Str(atBob[0].to()), Str(bobBare));
    EXPECT_EQ(Str(Jid(atBob[0].from()).toString(true)), Str(window.jid().toString(true)));
    EXPECT_EQ(Str(atBob[0].type()), "chat");
    EXPECT_EQ(Str(atBob[0].element(QStringLiteral("body")).text()), typed);
    EXPECT_FALSE(atBob[0].elementNS(QString::fromLatin1(CHAT_STATES_NS), QStringLiteral("active")).isNull());

    // bob's replies: one stamped, one with only a subject.
    const QString alice = window.jid().toString(true);
    {
        ScopedTimeZone zone("Asia/Shanghai");
        bob.send(QStringLiteral("<message to='%1' type='chat'><body>你好，爱丽丝！行情收到了。</body>"
                                "<x xmlns='jabber:x:delay' stamp='20100102T03:04:05'/></message>")
                     .arg(alice));
        bob.send(QStringLiteral("<message to='%1' type='chat'><subject>周报</subject><body></body></message>")
                     .arg(alice));
        ASSERT_TRUE(RunUntil([&] { return received.size() >= 2; }));
    }
    EXPECT_EQ(Str(received[1].element(QStringLiteral("subject")).text()), "周报");
    const QString shown = dialog->messageView()->toPlainText();
    const QRegularExpression layout(QStringLiteral(
        "^\\[\\d\\d:\\d\\d\\] alice says:\nline one\nline two\n你好，鲍勃\n"
        "\\[\\d\\d:\\d\\d\\] alice says:\nover\n"
        "\\[01/02/2010 11:04\\] bob says:\n你好，爱丽丝！行情收到了。\n"
        "\\[\\d\\d:\\d\\d\\] bob says:\n周报\n$"));
    EXPECT_TRUE(layout.match(shown).hasMatch()) << Str(shown);

    QTextDocument* document = dialog->messageView()->document();
    // The lines of one message stay in its one block.
    EXPECT_EQ(Str(document->begin().next().text()), "line one\u2028line two\u2028你好，鲍勃");
    // The time and the chat window's header line, both dark grey, are one fragment.
    const QTextFragment stamp = FragmentOf(document, QStringLiteral("[01/02/2010 11:04] bob says:"));
    ASSERT_TRUE(stamp.isValid());
    EXPECT_EQ(stamp.charFormat().foreground().color(), QColor(Qt::darkGray));
    EXPECT_EQ(stamp.charFormat().foreground().style(), Qt::SolidPattern);
    const QTextBlock header = document->findBlock(stamp.position());
    EXPECT_EQ(header.blockFormat().leftMargin(), 0);
    const QTextBlockFormat body = header.next().blockFormat();
    EXPECT_EQ(body.leftMargin(), 10);
    EXPECT_EQ(body.topMargin(), 4);
    EXPECT_EQ(body.bottomMargin(), 4);
    EXPECT_EQ(header.next().next().blockFormat().leftMargin(), 0);

    const QImage shot = WidgetTestSupport::ShootWindow(*dialog, "chat_conversation_window");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(dialog->size(), QSize(400, 400));
    EXPECT_EQ(input->parentWidget()->height(), 80);
    EXPECT_EQ(dialog->findChild<QSplitter*>(QStringLiteral("vsplit"))->sizes().value(1), 80);

    // The chat sound rang (the option is on by default).
    dialog->alert();
    const std::vector<std::string> sounds = TestSupport::ReadLines(folder.soundLog());
    ASSERT_FALSE(sounds.empty());
    EXPECT_EQ(sounds.back(), Str(folder.messager()) + "/sounds/chat.wav\t1");

    dialog->close();
    // Subscription requests earlier tests left at the server wait as the
    // roster's events, and the logout would ask about them first.
    EventQueue::instance()->clear();
    window.logout();
    RunUntil([&] { return window.stream() == nullptr; });
}

namespace {

// The bar's layout from left to right: each button's action text, "|" for the stretch.
std::string BarLayout(ChatFormatBar& bar)
{
    std::string out;
    QLayout* layout = bar.layout();
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (!out.empty())
            out += ' ';
        if (auto* button = qobject_cast<QToolButton*>(item->widget()))
            out += Str(button->defaultAction()->text());
        else if (item->spacerItem() != nullptr)
            out += '|';
        else
            out += '?';
    }
    return out;
}

} // namespace

// Buttons stand by their actions' numbers, highest first, equal ones in
// arrival order, those of 0 and less right of the stretch; a removed or
// deleted action takes exactly its own button away.
TEST(ServiceConversationFormatBar, OrdersButtonsAroundTheStretch)
{
    ChatFormatBar bar;
    EXPECT_EQ(BarLayout(bar), "|");
    std::vector<QAction*> actions;
    auto add = [&](const char* text, int order) {
        auto* action = new QAction(QString::fromLatin1(text), &bar);
        action->setData(order);
        bar.addAction(action);
        actions.push_back(action);
        return action;
    };
    QAction* two = add("2", 2);
    QAction* zero = add("0", 0);
    QAction* five = add("5", 5);
    QAction* one = add("1", 1);
    EXPECT_EQ(BarLayout(bar), "5 2 1 | 0");
    EXPECT_EQ(bar.indexOfAction(five), 0);
    EXPECT_EQ(bar.indexOfAction(two), 1);
    EXPECT_EQ(bar.indexOfAction(one), 2);
    EXPECT_EQ(bar.indexOfAction(zero), 3);
    QAction stranger(QStringLiteral("x"));
    EXPECT_EQ(bar.indexOfAction(&stranger), -1);
    for (QToolButton* button : bar.findChildren<QToolButton*>()) {
        EXPECT_TRUE(button->autoRaise());
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    }

    QAction* twoAgain = add("2b", 2);
    QAction* below = add("-3", -3);
    EXPECT_EQ(BarLayout(bar), "5 2 2b 1 | 0 -3");

    QPointer<QToolButton> twoButton = qobject_cast<QToolButton*>(bar.layout()->itemAt(1)->widget());
    ASSERT_EQ(twoButton->defaultAction(), two);
    bar.removeAction(two);
    EXPECT_EQ(BarLayout(bar), "5 2b 1 | 0 -3");
    EXPECT_EQ(bar.indexOfAction(twoAgain), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(twoButton.isNull());
    EXPECT_EQ(bar.findChildren<QToolButton*>().size(), 5);

    // A hidden action hides its button.
    bar.show();
    QToolButton* oneButton = nullptr;
    for (QToolButton* button : bar.findChildren<QToolButton*>())
        if (button->defaultAction() == one)
            oneButton = button;
    ASSERT_NE(oneButton, nullptr);
    one->setVisible(false);
    EXPECT_TRUE(oneButton->isHidden());
    one->setVisible(true);
    EXPECT_FALSE(oneButton->isHidden());

    // An action deleted while it is on the bar.
    delete zero;
    EXPECT_EQ(BarLayout(bar), "5 2b 1 | -3");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bar.findChildren<QToolButton*>().size(), 4);
    EXPECT_EQ(bar.indexOfAction(below), 3);
}

namespace {

// A wizard of three pages ("page0" … "page2"); nextPage from a function of
// the test, the pages entered recorded.
class PagedWizard final : public WizardDialog
{
    Q_OBJECT

public:
    using Next = std::function<QWidget*(PagedWizard&, QWidget*)>;

    explicit PagedWizard(Next next = nullptr) : m_next(std::move(next))
    {
        auto* layout = new QVBoxLayout(this);
        m_pages = new QStackedWidget;
        for (int i = 0; i < 3; ++i) {
            auto* page = new QLabel(QStringLiteral("Page %1").arg(i));
            page->setObjectName(QStringLiteral("page%1").arg(i));
            m_pages->addWidget(page);
        }
        layout->addWidget(m_pages);
        setPages(m_pages);
    }

    QWidget* page(int index) const { return m_pages->widget(index); }
    int index() const { return m_pages->currentIndex(); }
    QStringList entered;

protected:
    QWidget* nextPage(QWidget* current) override
    {
        return m_next ? m_next(*this, current) : WizardDialog::nextPage(current);
    }
    void pageEntered(QWidget* page) override { entered << page->objectName(); }

private:
    Next m_next;
    QStackedWidget* m_pages;
};

struct WizardStep
{
    const char* label;
    char press;  // 'N' Next, 'B' Back, 0 nothing
    int page;
    bool back;    // Back enabled
    bool next;    // Next enabled and shown
    bool finish;  // Finish enabled and shown, and the default button
    bool cancel;  // Cancel enabled
    const char* entered;
};

} // namespace

// Three pages forward and back: the buttons' states, the default button,
// and Back never entering a page again.
TEST(ServiceConversationWizard, StepsThroughThreePagesAndBack)
{
    PagedWizard wizard;
    const WizardStep steps[] = {
        {"first page", 0, 0, false, true, false, true, "page0"},
        {"Next", 'N', 1, true, true, false, true, "page0,page1"},
        {"Next to the last", 'N', 2, true, false, true, false, "page0,page1,page2"},
        {"Back", 'B', 1, true, true, false, true, "page0,page1,page2"},
        {"Back to the first", 'B', 0, false, true, false, true, "page0,page1,page2"},
        {"Back with no history", 'B', 0, false, true, false, true, "page0,page1,page2"},
        {"Next again", 'N', 1, true, true, false, true, "page0,page1,page2,page1"},
    };
    for (const WizardStep& step : steps) {
        SCOPED_TRACE(step.label);
        if (step.press == 'N')
            wizard.nextButton()->click();
        else if (step.press == 'B')
            wizard.backButton()->click();
        EXPECT_EQ(wizard.index(), step.page);
        EXPECT_EQ(wizard.currentPage(), wizard.page(step.page));
        EXPECT_EQ(wizard.historySize(), step.page);
        EXPECT_EQ(wizard.backButton()->isEnabled(), step.back);
        EXPECT_EQ(wizard.nextButton()->isEnabled(), step.next);
        EXPECT_EQ(!wizard.nextButton()->isHidden(), step.next);
        EXPECT_EQ(wizard.finishButton()->isEnabled(), step.finish);
        EXPECT_EQ(!wizard.finishButton()->isHidden(), step.finish);
        EXPECT_EQ(wizard.finishButton()->isDefault(), step.finish);
        EXPECT_EQ(wizard.nextButton()->isDefault(), !step.finish);
        EXPECT_EQ(wizard.cancelButton()->isEnabled(), step.cancel);
        EXPECT_EQ(Str(wizard.entered.join(QLatin1Char(','))), step.entered);
    }
    EXPECT_EQ(Str(wizard.backButton()->text()), "< &Back");
    EXPECT_EQ(Str(wizard.nextButton()->text()), "Next >");
    EXPECT_EQ(Str(wizard.finishButton()->text()), "&Finish");
    EXPECT_EQ(Str(wizard.cancelButton()->text()), "Cancel");
    wizard.nextButton()->click();
    wizard.finishButton()->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);

    PagedWizard cancelled;
    int finished = -1;
    QObject::connect(&cancelled, &QDialog::finished, [&finished](int result) { finished = result; });
    cancelled.cancelButton()->click();
    EXPECT_EQ(finished, QDialog::Rejected);
}

// nextPage keeps the page (the add-contact wizard's malformed address: the
// page and history unchanged) or skips one (Back then returns past it).
TEST(ServiceConversationWizard, NextPageStaysOrSkips)
{
    // The roster's add-contact wizard: a malformed address keeps the page.
    AddContactDialog contact(nullptr);
    auto* address = contact.findChild<QLineEdit*>(QStringLiteral("jidEdit"));
    auto* pages = contact.findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    ASSERT_NE(address, nullptr);
    ASSERT_NE(pages, nullptr);
    for (const char* malformed : {"", "bob@", "@"}) {
        SCOPED_TRACE(malformed);
        address->setText(QString::fromLatin1(malformed));
        BoxAnswers boxes(QMessageBox::Ok);
        contact.nextButton()->click();
        EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("JID is malformed")});
        EXPECT_EQ(pages->currentIndex(), 0);
        EXPECT_EQ(contact.historySize(), 0);
        EXPECT_FALSE(contact.backButton()->isEnabled());
    }
    address->setText(QStringLiteral("bob_example@example.test"));
    contact.nextButton()->click();
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_EQ(contact.historySize(), 1);

    PagedWizard skipping([](PagedWizard& wizard, QWidget* current) {
        return current == wizard.page(0) ? wizard.page(2) : nullptr;
    });
    skipping.nextButton()->click();
    EXPECT_EQ(skipping.index(), 2);
    EXPECT_EQ(Str(skipping.entered.join(QLatin1Char(','))), "page0,page2");
    EXPECT_TRUE(skipping.finishButton()->isDefault());
    skipping.backButton()->click();
    EXPECT_EQ(skipping.index(), 0);
    EXPECT_EQ(skipping.historySize(), 0);
    EXPECT_FALSE(skipping.backButton()->isEnabled());
    EXPECT_EQ(Str(skipping.entered.join(QLatin1Char(','))), "page0,page2");
}

namespace {

class NodeReceiver final : public QObject
{
    Q_OBJECT

public:
    std::vector<INode*> nodes;

public slots:
    void run(INode* node) { nodes.push_back(node); }
};

class NamedNode final : public AbstractNode
{
public:
    explicit NamedNode(const char* name) : m_name(QString::fromLatin1(name)) {}
    QString name() override { return m_name; }

private:
    QString m_name;
};

} // namespace

// Either constructor's action reaches the receiver's slot with the node it
// was run for, and only then (QAction's own trigger carries no node); the
// receiver owns it.
TEST(ServiceConversationNodeAction, ReachesItsSlotWithTheNode)
{
    auto* receiver = new NodeReceiver;
    QPointer<NodeAction> rename = new NodeAction(QStringLiteral("&Rename"), receiver, SLOT(run(INode*)));
    QPixmap dot(8, 8);
    dot.fill(Qt::red);
    QPointer<NodeAction> remove = new NodeAction(QIcon(dot), QStringLiteral("&Remove"), receiver, SLOT(run(INode*)));
    NamedNode bob("bob");
    NamedNode carol("carol");
    emit rename->triggered(&bob);
    emit remove->triggered(&carol);
    emit rename->triggered(&carol);
    EXPECT_EQ(receiver->nodes, (std::vector<INode*>{&bob, &carol, &carol}));
    rename->trigger();
    EXPECT_EQ(receiver->nodes.size(), 3u);
    EXPECT_EQ(Str(rename->text()), "&Rename");
    EXPECT_FALSE(remove->icon().isNull());
    EXPECT_EQ(rename->parent(), receiver);
    delete receiver;
    EXPECT_TRUE(rename.isNull());
    EXPECT_TRUE(remove.isNull());
}

} // namespace ServiceConversation_test

#include "ServiceConversation_test.moc"
