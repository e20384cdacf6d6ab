// The subscription dialog and the add-contact wizard against prosody: alice
// signs in through the chat main window, frank and the others are plain
// streams. A request in mode "ask" becomes an event whose dialog answers it
// through the wizard, with Deny, or not at all (a cancelled wizard); what
// alice's stream writes is read from the "drovane.chat" debug lines, what
// the requesters get from their own streams, and a fresh session's roster
// tells the subscription that resulted.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDomDocument>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include "AddContactDialog.h"
#include "ChatTestSupport.h"
#include "EventQueue.h"
#include "LoginPane.h"
#include "ParloMainWindow.h"
#include "RosterOptions.h"
#include "RosterPlugin.h"
#include "RosterSessionRig.h"
#include "SystemMsgDialog.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "XmlStanza.h"

namespace RosterDialogsServer_test {

namespace {

using namespace RosterSessionRig;
using WidgetTestSupport::ModalAnswer;

constexpr const char* OTHER_PASSWORD = "other-pass-Kc3";
const QString ALICE = QStringLiteral("alice_example@example.test");
const QString NICK_NS = QStringLiteral("http://jabber.org/protocol/nick");

std::string Str(const QString& text)
{
    return text.toStdString();
}

QString Bare(const char* node)
{
    return QLatin1String(node) + QStringLiteral("@example.test");
}

// What alice's window wrote, parsed from the stream's debug lines; the
// peers write there too, so callers pick by what only alice sends.
class Wire
{
public:
    std::vector<QDomElement> sent(std::size_t from = 0) const
    {
        const std::string prefix = "XmppStream out: <";
        std::vector<QDomElement> found;
        const std::vector<std::string> lines = m_log.lines();
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (lines[i].compare(0, prefix.size(), prefix) != 0)
                continue;
            QDomDocument document;
            if (document.setContent(QString::fromStdString(lines[i].substr(prefix.size() - 1)), true))
                found.push_back(document.documentElement());
        }
        return found;
    }
    std::size_t mark() const { return m_log.lines().size(); }
    std::string text() const { return m_log.text(); }

private:
    ChatTest::LogCapture m_log;
};

// Alice's roster sets and her presences to one address since the mark.
std::vector<QDomElement> RosterSets(const Wire& wire, std::size_t from)
{
    std::vector<QDomElement> sets;
    for (const QDomElement& e : wire.sent(from))
        if (e.tagName() == QLatin1String("iq") && e.attribute(QStringLiteral("type")) == QLatin1String("set")
            && e.firstChildElement(QStringLiteral("query")).namespaceURI() == QLatin1String("jabber:iq:roster"))
            sets.push_back(e);
    return sets;
}

std::vector<QDomElement> PresencesTo(const Wire& wire, std::size_t from, const QString& to)
{
    std::vector<QDomElement> found;
    for (const QDomElement& e : wire.sent(from))
        if (e.tagName() == QLatin1String("presence") && Jid(e.attribute(QStringLiteral("to"))).equals(Jid(to), false))
            found.push_back(e);
    return found;
}

// The attributes of an element and its child elements, one line:
// "item(jid=... name=...)[group(朋友)]"; text only for leaves.
std::string Shape(const QDomElement& element)
{
    QStringList attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i)
        attributes << map.item(i).nodeName() + QLatin1Char('=') + map.item(i).nodeValue();
    attributes.sort();
    std::string text = Str(element.tagName()) + "(" + Str(attributes.join(QLatin1Char(' '))) + ")";
    QDomElement child = element.firstChildElement();
    if (child.isNull())
        return text + (element.text().isEmpty() ? "" : "\"" + Str(element.text()) + "\"");
    for (; !child.isNull(); child = child.nextSiblingElement())
        text += "[" + Shape(child) + "]";
    return text;
}

SystemMsgDialog* ShownDialogFrom(const QString& bare)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<SystemMsgDialog*>(window);
        auto* from = dialog != nullptr ? dialog->findChild<QLineEdit*>(QStringLiteral("fromEdit")) : nullptr;
        if (from != nullptr && from->text() == bare && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The program's prosody and alice's window signed in, in mode "ask".
class RosterDialogsServer : public ::testing::Test
{
protected:
    // The dialogs as a Chinese desktop shows them, for the screenshots.
    static void SetUpTestSuite()
    {
        QApplication::setFont(QFont(QStringLiteral("SimSun"), 10));
        s_translated = WidgetTestSupport::InstallCatalogue(QStringLiteral(DV_TRANSLATION_QM));
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_translated);
        TestFolder();
        QLoggingCategory::setFilterRules(QStringLiteral("drovane.chat.debug=true"));
        ASSERT_GT(ProsodyPort(), 0) << Peers().failures();
        ASSERT_TRUE(Peers().prosodyRegister("alice_example", DOMAIN, ALICE_PASSWORD,
                                            ChatPeers::ProsodyMode::TlsRequired));
        for (const char* who : {"frank_example", "grace_example", "henry_example"})
            ASSERT_TRUE(Peers().prosodyRegister(who, DOMAIN, OTHER_PASSWORD, ChatPeers::ProsodyMode::TlsRequired));
        RosterPlugin::instance()->TEST_reset();
        EventQueue::instance()->clear();
        alice = std::make_unique<SignedInWindow>();
        ASSERT_TRUE(alice->login(QStringLiteral("alice")));
        RosterPlugin::instance()->options().authMode = AuthAsk;
    }
    void TearDown() override
    {
        for (QWidget* each : QApplication::topLevelWidgets())
            if (qobject_cast<SystemMsgDialog*>(each) != nullptr)
                delete each;
        alice.reset();
    }

    std::unique_ptr<Peer> online(const char* node)
    {
        auto peer = std::make_unique<Peer>(QLatin1String(node), QString::fromLatin1(OTHER_PASSWORD));
        return peer->ready() ? std::move(peer) : nullptr;
    }

    // The peer asks for alice's presence; the event's activation opens its
    // dialog, found among the top-level windows.
    SystemMsgDialog* request(Peer& peer, const QString& nick)
    {
        const Jid from(peer.jid().toString(false));
        peer.send(QStringLiteral("<presence to='%1' type='subscribe'><nick xmlns='%2'>%3</nick></presence>")
                      .arg(ALICE, NICK_NS, nick.toHtmlEscaped()));
        if (!RunUntil([&] { return EventQueue::instance()->contains(from); }))
            return nullptr;
        EventQueue::instance()->activateNextEvent(from);
        return ShownDialogFrom(from.toString(false));
    }

    inline static bool s_translated = false;
    Wire wire;
    std::unique_ptr<SignedInWindow> alice;
};

} // namespace

// frank asks with a nick full of markup; Add/Auth, the wizard to Finish with
// 赵六 and 朋友; frank approves in turn and a fresh session sees "both".
// grace is denied with one "unsubscribed"; henry's wizard is cancelled:
// nothing goes out and his dialog stays.
TEST_F(RosterDialogsServer, SubscriptionAnsweredBothWaysDeniedOrLeftOpen)
{
    std::unique_ptr<Peer> frank = online("frank_example");
    ASSERT_TRUE(frank);
    const QString nick = QString::fromUtf8("<b>点这里</b><img src=x>");
    QPointer<SystemMsgDialog> dialog = request(*frank, nick);
    ASSERT_NE(dialog, nullptr) << wire.text();
    auto* body = dialog->findChild<QTextEdit*>(QStringLiteral("bodyEdit"));
    ASSERT_NE(body, nullptr);
    // The catalogue is installed: the dialog's own words in Chinese, the nick as its characters.
    const QString asked =
        QTextDocumentFragment::fromHtml(
            QCoreApplication::translate("SystemMsgDialog",
                                        "<b>%1</b> wants to subscribe to your presence. Click the button labelled "
                                        "\"<b>Add/Auth</b>\" to authorize the subscription.")
                .arg(nick.toHtmlEscaped()))
            .toPlainText();
    EXPECT_TRUE(asked.startsWith(nick)) << Str(asked);
    EXPECT_TRUE(body->toPlainText().contains(asked)) << Str(body->toPlainText());
    WidgetTestSupport::ShootWindow(*dialog, "roster_subscription_dialog");

    const std::size_t before = wire.mark();
    const std::size_t frankMark = frank->received();
    QStringList statuses;
    ModalAnswer finish([&](QWidget* modal) {
        auto* wizard = qobject_cast<AddContactDialog*>(modal);
        ASSERT_NE(wizard, nullptr);
        EXPECT_EQ(modal->findChild<QLineEdit*>(QStringLiteral("jidEdit"))->text(), Bare("frank_example"));
        modal->findChild<QLineEdit*>(QStringLiteral("nickEdit"))->setText(QString::fromUtf8("赵六"));
        modal->findChild<QComboBox*>(QStringLiteral("groupCombo"))->setEditText(QString::fromUtf8("朋友"));
        auto* status = modal->findChild<QLabel*>(QStringLiteral("submitStatusLabel"));
        WidgetTestSupport::ShootWindow(*modal, "roster_add_contact_fields");
        wizard->nextButton()->click();
        statuses << status->text();
        EXPECT_TRUE(RunUntil([&] { return wizard->finishButton()->isEnabled(); })) << Str(status->text());
        statuses << status->text();
        WidgetTestSupport::ShootWindow(*modal, "roster_add_contact_done");
        wizard->finishButton()->click();
    });
    dialog->findChild<QPushButton*>(QStringLiteral("addAuthButton"))->click();
    ASSERT_TRUE(finish.Answered());
    EXPECT_EQ(statuses,
              (QStringList{QCoreApplication::translate("AddContactDialog", "Adding contact '%1' to your roster...")
                               .arg(QString::fromUtf8("赵六")),
                           QCoreApplication::translate("AddContactDialog", "Contact '%1' has been added to your roster!")
                               .arg(QString::fromUtf8("赵六"))}));
    // One roster set: the address, the name, one group.
    const std::vector<QDomElement> sets = RosterSets(wire, before);
    ASSERT_EQ(sets.size(), 1u) << wire.text();
    EXPECT_EQ(Shape(sets[0].firstChildElement(QStringLiteral("query")).firstChildElement()),
              "item(jid=frank_example@example.test name=赵六)[group()\"朋友\"]");
    // The request with alice's nick, then the grant.
    const std::vector<QDomElement> toFrank = PresencesTo(wire, before, Bare("frank_example"));
    ASSERT_EQ(toFrank.size(), 2u) << wire.text();
    EXPECT_EQ(Shape(toFrank[0]), "presence(to=frank_example@example.test type=subscribe)[nick()\"alice\"]");
    EXPECT_EQ(toFrank[0].firstChildElement(QStringLiteral("nick")).namespaceURI(), NICK_NS);
    EXPECT_EQ(Shape(toFrank[1]), "presence(to=frank_example@example.test type=subscribed)");
    // Closed, it deletes itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());

    // frank gets the request and grants it; a fresh session sees "both".
    ASSERT_FALSE(frank
                     ->waitFor([](const XmlStanza& s) {
                         return s.kind() == StanzaPresence && s.type() == QLatin1String("subscribe");
                     },
                               frankMark)
                     .isNull());
    frank->send(QStringLiteral("<presence to='%1' type='subscribed'/>").arg(ALICE));
    RunUntil([] {
        IContact* contact = RosterPlugin::instance()->contact(Jid(Bare("frank_example")), false);
        return contact != nullptr && contact->subscription() == 3;
    });
    {
        Peer check(QStringLiteral("alice_example"), QString::fromUtf8(ALICE_PASSWORD), QStringLiteral("check"));
        ASSERT_TRUE(check.ready());
        const XmlStanza roster = check.waitFor(
            [](const XmlStanza& s) { return s.kind() == StanzaIq && s.id() == QLatin1String("roster"); }, 0);
        const QDomElement query = roster.elementNS(QStringLiteral("jabber:iq:roster"), QStringLiteral("query"));
        std::string found;
        for (QDomElement item = query.firstChildElement(QStringLiteral("item")); !item.isNull();
             item = item.nextSiblingElement(QStringLiteral("item")))
            if (item.attribute(QStringLiteral("jid")) == Bare("frank_example"))
                found = Shape(item);
        EXPECT_EQ(found, "item(jid=frank_example@example.test name=赵六 subscription=both)[group()\"朋友\"]");
    }

    // Deny: one "unsubscribed", nothing else to grace.
    std::unique_ptr<Peer> grace = online("grace_example");
    ASSERT_TRUE(grace);
    QPointer<SystemMsgDialog> denied = request(*grace, QString::fromUtf8("格蕾丝"));
    ASSERT_NE(denied, nullptr);
    const std::size_t beforeDeny = wire.mark();
    const std::size_t graceMark = grace->received();
    denied->findChild<QPushButton*>(QStringLiteral("denyButton"))->click();
    EXPECT_FALSE(grace
                     ->waitFor([](const XmlStanza& s) {
                         return s.kind() == StanzaPresence && s.type() == QLatin1String("unsubscribed");
                     },
                               graceMark)
                     .isNull());
    std::vector<QDomElement> toGrace = PresencesTo(wire, beforeDeny, Bare("grace_example"));
    ASSERT_EQ(toGrace.size(), 1u) << wire.text();
    EXPECT_EQ(Shape(toGrace[0]), "presence(to=grace_example@example.test type=unsubscribed)");

    // A cancelled wizard: nothing sent, the dialog stays for another answer.
    std::unique_ptr<Peer> henry = online("henry_example");
    ASSERT_TRUE(henry);
    QPointer<SystemMsgDialog> open = request(*henry, QString());
    ASSERT_NE(open, nullptr);
    const std::size_t beforeCancel = wire.mark();
    {
        ModalAnswer cancel([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
        open->findChild<QPushButton*>(QStringLiteral("addAuthButton"))->click();
        ASSERT_TRUE(cancel.Answered());
    }
    // A ping through alice's stream marks the end of what she wrote.
    alice->window.stream()->sendStanza(XmlStanza(StanzaPresence));
    RunUntil([&] { return wire.mark() > beforeCancel; });
    EXPECT_TRUE(RosterSets(wire, beforeCancel).empty()) << wire.text();
    EXPECT_TRUE(PresencesTo(wire, beforeCancel, Bare("henry_example")).empty()) << wire.text();
    ASSERT_FALSE(open.isNull());
    EXPECT_TRUE(open->isVisible());
}

} // namespace RosterDialogsServer_test
