// The roster's dialogs on a recording user, without a server: the
// add-contact wizard's checks and what it sends, the subscription dialog's
// texts and answers, contact selection and group editing, and the roster
// actions and xmpp: URIs that open them. Modal dialogs are answered from the
// event loop; message boxes go to the box log.

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDomDocument>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTextEdit>

#include "AddContactDialog.h"
#include "ChatDialog.h"
#include "DVAdviceSelDia.h"
#include "DVXmppChargeHolder.h"
#include "EditGroupsDialog.h"
#include "EventQueue.h"
#include "GlobalConfigHolder.h"
#include "RecordingChatUser.h"
#include "RosterContact.h"
#include "RosterEvents.h"
#include "RosterNodes.h"
#include "RosterPlugin.h"
#include "RosterStanzaText.h"
#include "SelectContactDialog.h"
#include "SystemMsgDialog.h"
#include "WidgetTestSupport.h"
#include "XmppUri.h"

namespace RosterDialogs_test {

namespace {

using WidgetTestSupport::ModalAnswer;

// The plugin is one instance for the whole test program, so contacts and options set in one test
// would still be there in the next; the fixture resets it at both ends.
RosterPlugin* plugin()
{
    return RosterPlugin::instance();
}

// Decodes the UTF-8 bytes of a literal, as the Chinese names need. An empty literal gives an empty
// string that is not null, which matters where null has a meaning of its own.
QString U(const char* text)
{
    return QString::fromUtf8(text);
}

using RosterStanzaText::Canon;

// Renders the stanzas recorded in user.sent as canonical one-line texts, in the order they were
// sent, so comparing the list checks the number and the order of stanzas as well as their content.
QStringList Sent(const RecordingChatUser& user)
{
    QStringList lines;
    for (const XmlStanza& stanza : user.sent)
        lines << Canon(stanza.document().documentElement());
    return lines;
}

// Does the same for requests that expect an answer, which the recording user keeps in a list apart
// from sent. The position in this list is the index that replyToIq takes.
QStringList Iqs(const RecordingChatUser& user)
{
    QStringList lines;
    for (const RecordingChatUser::SentIq& iq : user.iqs)
        lines << Canon(iq.iq.document().documentElement());
    return lines;
}

// Builds a bare answer of type "result" or "error". The id is the same for all replies, because a
// test pairs an answer with its request by index and not by id.
XmlStanza Reply(const char* type)
{
    return RecordingChatUser::stanza(QStringLiteral("<iq type='%1' id='x'/>").arg(QLatin1String(type)));
}

// Searches all descendants of the dialog by object name and type. A child that is missing or has
// another type records a failure and yields null; ASSERT cannot be used here, since it returns
// without a value.
template <class T>
T* Child(QWidget* dialog, const char* name)
{
    T* found = dialog->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Destroys what deleteLater left (a closed dialog that deletes itself).
void FlushDeletes()
{
    // Deferred deletions normally wait until control is back in the event loop, which does not
    // happen inside a test body. The null receiver delivers them for all objects at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Holds each subscription state once among the ordinary contacts besides the two with "both". 李四
// sits in two groups, so shared members can be tested; 王五 and Erin have none. Zeta and alpha tell
// an order by code units (Z is 0x5A, a is 0x61) from one that ignores case. Many expected lists
// below are derived from these items.
const char ROSTER[] =
    "<query xmlns='jabber:iq:roster'>"
    "<item jid='zhangsan_example@example.test' name='张三' subscription='both'><group>同事</group></item>"
    "<item jid='lisi_example@example.test' name='李四' subscription='both'><group>同事</group>"
    "<group>朋友</group></item>"
    "<item jid='wangwu_example@example.test' name='王五' subscription='to'/>"
    "<item jid='bob_example@example.test' name='Bob' subscription='none'><group>Zeta</group>"
    "<group>alpha</group></item>"
    "<item jid='erin_example@example.test' name='Erin' subscription='from'/>"
    "<item jid='news@drovane.example' name='新闻' subscription='both'><group>朋友</group></item>"
    "</query>";

const QString ZHANGSAN = QStringLiteral("zhangsan_example@example.test");
const QString LISI = QStringLiteral("lisi_example@example.test");
const QString WANGWU = QStringLiteral("wangwu_example@example.test");
const QString BOB = QStringLiteral("bob_example@example.test");
const QString ERIN = QStringLiteral("erin_example@example.test");
// Not among the roster items, so this address plays the stranger wherever a test needs one.
const QString FRANK = QStringLiteral("frank_example@example.test");
const QString NEWS = QStringLiteral("news@drovane.example");

// The roster above on a recording user signed in as alice, with a box log
// of its own; "drovane.example" is the service's system domain.
class RosterDialogsTest : public ::testing::Test
{
protected:
    RosterDialogsTest()
    {
        g_GlobalConfig.SetSystemAccounts(std::string(), std::string());
        // Clears what an earlier test left in the plugin and the event queue before the new user
        // is attached to them.
        plugin()->TEST_reset();
        EventQueue::instance()->clear();
        user = std::make_unique<RecordingChatUser>();
        QDomDocument document;
        document.setContent(QStringLiteral("<roster/>"));
        QDomElement element = document.documentElement();
        // The plugin is attached with an empty settings element before the user is activated, so
        // that it is in place when the roster arrives. The element is handed over by pointer and
        // its document lives until the constructor ends.
        EXPECT_TRUE(plugin()->initialize(user.get(), &element));
        user->activate(U(ROSTER));
        boxLog = m_dir.filePath(QStringLiteral("boxes.log"));
        // The variable names the file that message boxes are logged to. It lies in this test's own
        // temporary folder, so boxes of another test cannot show up in it.
        qputenv("DV_TEST_BOX_LOG", boxLog.toUtf8());
    }
    // Dialogs left open are deleted while the user and the plugin's state still exist; then the
    // user goes, and the plugin is reset last.
    ~RosterDialogsTest() override
    {
        qunsetenv("DV_TEST_BOX_LOG");
        // The list is a copy, so deleting a window inside the loop does not disturb the iteration.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows)
            if (qobject_cast<SystemMsgDialog*>(window) != nullptr)
                delete window;
        // Done by hand because members are destroyed after the destructor's body, which would
        // leave the user alive past the plugin's reset.
        user.reset();
        plugin()->TEST_reset();
    }

    // The box texts logged since the last call.
    QStringList boxes()
    {
        // Reading also deletes the file, which is how a second call returns just the newer boxes.
        // If no box was shown the file does not exist and the list is empty, so comparing with an
        // empty list proves that none appeared.
        QFile file(boxLog);
        QStringList texts;
        if (file.open(QIODevice::ReadOnly)) {
            const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // Keeps what follows the first tab: a line "a", tab, "b" gives "b". Later tabs stay in
            // the text, and a line without a tab gives an empty string.
            for (const QString& line : lines)
                texts << line.section(QLatin1Char('\t'), 1);
            file.close();
            file.remove();
        }
        return texts;
    }

    std::unique_ptr<RecordingChatUser> user;
    QString boxLog;

private:
    // Deletes the folder and the log in it when the fixture is destroyed.
    QTemporaryDir m_dir;
};

// The wizard's widgets by their form names.
struct Wizard
{
    // Takes a plain QWidget because that is what a ModalAnswer handler receives. Inside the
    // initializer list the name "dialog" means the parameter, not the member of the same name; the
    // member becomes null if the widget is of another class.
    explicit Wizard(QWidget* dialog)
        : dialog(qobject_cast<AddContactDialog*>(dialog)),
          pages(Child<QStackedWidget>(dialog, "stackedWidget")),
          jid(Child<QLineEdit>(dialog, "jidEdit")),
          nick(Child<QLineEdit>(dialog, "nickEdit")),
          group(Child<QComboBox>(dialog, "groupCombo")),
          subscribe(Child<QCheckBox>(dialog, "subscribeCheck")),
          status(Child<QLabel>(dialog, "submitStatusLabel"))
    {
    }
    // Names the page by its object name, so the tests do not depend on the order of pages in the
    // stack.
    QString page() const { return pages->currentWidget()->objectName(); }
    QStringList items() const
    {
        QStringList texts;
        for (int i = 0; i < group->count(); ++i)
            texts << group->itemText(i);
        return texts;
    }

    AddContactDialog* dialog;
    QStackedWidget* pages;
    QLineEdit* jid;
    QLineEdit* nick;
    QComboBox* group;
    QCheckBox* subscribe;
    QLabel* status;
};

} // namespace

// --- the add-contact wizard ------------------------------------------------

TEST_F(RosterDialogsTest, AddContactStartsEmptyWithTheRosterGroupsSorted)
{
    AddContactDialog dialog(nullptr);
    const Wizard wizard(&dialog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add Contact"));
    EXPECT_EQ(dialog.size(), QSize(436, 262));
    EXPECT_EQ(wizard.page(), QStringLiteral("fieldsPage"));
    EXPECT_EQ(wizard.jid->text(), QString());
    // Each group once, by UTF-16 code units: upper case before lower,
    // Chinese last; the system account's group counts as any other.
    EXPECT_EQ(wizard.items(), (QStringList{QStringLiteral("Zeta"), QStringLiteral("alpha"), U("同事"), U("朋友")}));
    // The combo box offers the groups but its edit field starts blank, so a user who leaves it
    // alone files the contact under no group.
    EXPECT_EQ(wizard.group->currentText(), QString());
    EXPECT_TRUE(wizard.subscribe->isChecked());
    // The dialog is not shown in this test, so isVisible would be false for every button; isHidden
    // tells which ones have been hidden on purpose.
    EXPECT_FALSE(dialog.nextButton()->isHidden());
    EXPECT_TRUE(dialog.finishButton()->isHidden());
    EXPECT_FALSE(dialog.backButton()->isEnabled());
    EXPECT_TRUE(dialog.cancelButton()->isEnabled());
    // Giving the page the focus thus puts the cursor into the address field.
    EXPECT_EQ(Child<QWidget>(&dialog, "fieldsPage")->focusProxy(), wizard.jid);
    EXPECT_TRUE(user->iqs.isEmpty());

    AddContactDialog filled(Jid(QStringLiteral("Frank_Example@Example.Test/Phone")), nullptr);
    const Wizard address(&filled);
    EXPECT_EQ(address.jid->text(), FRANK);
    EXPECT_EQ(address.page(), QStringLiteral("fieldsPage"));
    // The group need not be one of the listed ones; the editable combo box takes the text as it
    // is, which the "roster" URI relies on for a new group.
    filled.setGroup(QStringLiteral("Nobody's group"));
    filled.setNickname(U("赵六"));
    EXPECT_EQ(address.group->currentText(), QStringLiteral("Nobody's group"));
    EXPECT_EQ(address.nick->text(), U("赵六"));
}

// Each local check shows its box and keeps the page; nothing is sent.
TEST_F(RosterDialogsTest, AddContactChecksTheAddressBeforeSending)
{
    // With true the plugin creates a contact for an address it does not know. The last case shows
    // that such a contact does not count as being in the roster, so the wizard lets it through.
    plugin()->findContact(Jid(QStringLiteral("stranger_example@example.test")), true);
    const struct
    {
        const char* typed;
        const char* box;  // empty: goes on to the submit page
    } cases[] = {
        {"", "JID is malformed"},
        {"bob@", "JID is malformed"},
        {"@", "JID is malformed"},
        {"alice_example@example.test", "Could not add yourself as a contact"},
        {"Alice_Example@example.test/Phone", "Could not add yourself as a contact"},
        {"zhangsan_example@example.test/pc", "'zhangsan_example@example.test' is already in your roster"},
        // Only shown under "Not in list": not in the roster.
        {"stranger_example@example.test", ""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.typed);
        // Starts each case with no requests, so the count below belongs to this case alone.
        user->iqs.clear();
        AddContactDialog dialog(nullptr);
        const Wizard wizard(&dialog);
        wizard.jid->setText(U(each.typed));
        dialog.nextButton()->click();
        // Whether a box is expected decides all the checks below: the page, the history and the
        // number of requests must change together or not at all.
        const bool stays = *each.box != 0;
        // Reading the log here also empties it for the next case.
        EXPECT_EQ(boxes(), stays ? QStringList{U(each.box)} : QStringList());
        EXPECT_EQ(wizard.page(), stays ? QStringLiteral("fieldsPage") : QStringLiteral("submitPage"));
        // Moving on to the submit page adds one entry to the history; a refused address leaves it
        // empty, so there is nothing to go back to.
        EXPECT_EQ(dialog.historySize(), stays ? 0 : 1);
        EXPECT_EQ(user->iqs.size(), stays ? 0 : 1);
        // The status line quotes the address, which may be a peer's: as text.
        EXPECT_EQ(wizard.status->textFormat(), Qt::PlainText);
    }
}

// The submit page: one roster set from the fields, the status texts (the
// nickname where one is given, else the address), and after a good answer
// the subscription request.
TEST_F(RosterDialogsTest, AddContactSubmitsOneRosterSetThenSubscribes)
{
    // Each case gives the typed fields, the server's answer, and what must follow from them: the
    // request sent by Next, the stanzas sent after the answer, and the final state of the page.
    const struct
    {
        const char* label;
        const char* typed;
        // Goes into the roster set as typed, so a single blank is sent as a name of one blank. The
        // status line, in contrast, takes a blank nickname for none and shows the address.
        const char* nick;
        // Trimmed before it is sent: "  朋友 " becomes 朋友, and a field of blanks leaves the group
        // element out.
        const char* group;
        bool subscribe;
        const char* reply;
        const char* iq;
        // The stanzas sent once the answer is in. It is empty when the subscription was not asked
        // for and also when the answer is an error, even with the box checked.
        QStringList sent;
        const char* status;
        // Opposite to each other in all cases: a good answer leaves Finish and takes Back away,
        // while an error leaves Back as the way to try again.
        bool back, finish;
    } cases[] = {
        {"resource dropped, group trimmed", "Frank_Example@example.test/Phone", "赵六", "  朋友 ", true, "result",
         "iq type=set (query{jabber:iq:roster} (item jid=frank_example@example.test name=赵六 (group (\"朋友\"))))",
         {U("presence to=frank_example@example.test type=subscribe (nick{http://jabber.org/protocol/nick} "
            "(\"alice\"))")},
         "Contact '赵六' has been added to your roster!", false, true},
        {"no nick, blank group", "frank_example@example.test", "", "   ", true, "result",
         "iq type=set (query{jabber:iq:roster} (item jid=frank_example@example.test))",
         {U("presence to=frank_example@example.test type=subscribe (nick{http://jabber.org/protocol/nick} "
            "(\"alice\"))")},
         "Contact 'frank_example@example.test' has been added to your roster!", false, true},
        {"nick left out when the display name is the address", "alice", "", "", true, "result",
         "iq type=set (query{jabber:iq:roster} (item jid=alice))", {U("presence to=alice type=subscribe")},
         "Contact 'alice' has been added to your roster!", false, true},
        {"no subscription asked", "frank_example@example.test", " ", "", false, "result",
         "iq type=set (query{jabber:iq:roster} (item jid=frank_example@example.test name= ))", {},
         "Contact 'frank_example@example.test' has been added to your roster!", false, true},
        {"error answer", "frank_example@example.test", "", "同事", true, "error",
         "iq type=set (query{jabber:iq:roster} (item jid=frank_example@example.test (group (\"同事\"))))", {},
         "There was an error while adding contact 'frank_example@example.test' to your roster", true, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        user->iqs.clear();
        user->sent.clear();
        AddContactDialog dialog(nullptr);
        const Wizard wizard(&dialog);
        // All fields must be filled before Next is clicked, since that one click checks the
        // address, changes the page and sends the request.
        wizard.jid->setText(U(each.typed));
        wizard.nick->setText(U(each.nick));
        wizard.group->setEditText(U(each.group));
        wizard.subscribe->setChecked(each.subscribe);
        dialog.nextButton()->click();
        // Stops the test if the wizard stayed on the first page, because the answer below needs a
        // request at index 0.
        ASSERT_EQ(wizard.page(), QStringLiteral("submitPage"));
        EXPECT_EQ(Iqs(*user), QStringList{U(each.iq)});
        // Works out the name the status line should show: for 赵六 the nickname itself, for "" and "
        // " the text of the address field.
        const QString nick = U(each.nick).trimmed();
        EXPECT_EQ(wizard.status->text(),
                  U("Adding contact '%1' to your roster...").arg(nick.isEmpty() ? wizard.jid->text() : nick));
        EXPECT_TRUE(dialog.backButton()->isEnabled());
        // Finish takes the place of Next as soon as the page opens, but stays disabled until the
        // server has answered well. Cancel is off while the request is out; Back remains.
        EXPECT_FALSE(dialog.finishButton()->isHidden());
        EXPECT_FALSE(dialog.finishButton()->isEnabled());
        EXPECT_FALSE(dialog.cancelButton()->isEnabled());
        EXPECT_TRUE(dialog.nextButton()->isHidden());
        // The subscription request has to wait for the server's answer to the roster set, so
        // nothing may have gone out yet.
        EXPECT_TRUE(user->sent.isEmpty());

        // The answer runs the wizard's handler before the call returns, so the status and the
        // buttons can be checked right after it.
        ASSERT_TRUE(user->replyToIq(0, Reply(each.reply)));
        EXPECT_EQ(wizard.status->text(), U(each.status));
        EXPECT_EQ(Sent(*user), each.sent);
        EXPECT_EQ(dialog.backButton()->isEnabled(), each.back);
        EXPECT_EQ(dialog.finishButton()->isEnabled(), each.finish);
    }
}

// Back keeps every value; Next checks and submits again. A late answer
// finds no dialog.
TEST_F(RosterDialogsTest, AddContactBackAndNextSubmitsAgain)
{
    AddContactDialog dialog(Jid(FRANK), nullptr);
    const Wizard wizard(&dialog);
    wizard.nick->setText(U("赵六"));
    dialog.nextButton()->click();
    // The error is what makes Back useful here: after a good answer it would be disabled.
    ASSERT_TRUE(user->replyToIq(0, Reply("error")));
    dialog.backButton()->click();
    EXPECT_EQ(wizard.page(), QStringLiteral("fieldsPage"));
    EXPECT_EQ(wizard.nick->text(), U("赵六"));
    EXPECT_EQ(wizard.jid->text(), FRANK);
    dialog.nextButton()->click();
    // The second Next sends a new request instead of reusing the failed one, so the next answer
    // goes to index 1.
    EXPECT_EQ(user->iqs.size(), 2);
    // The new request puts the page back into its waiting state, with Finish off until its own
    // answer arrives.
    EXPECT_FALSE(dialog.finishButton()->isEnabled());
    ASSERT_TRUE(user->replyToIq(1, Reply("result")));
    EXPECT_TRUE(dialog.finishButton()->isEnabled());
    dialog.finishButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Two submissions but one subscription request, since the first was answered with an error and
    // sent none.
    EXPECT_EQ(user->sent.size(), 1);

    // An answer after the dialog went reaches nobody.
    {
        // The dialog lives in its own block so that it is destroyed while its request is still
        // unanswered.
        AddContactDialog gone(Jid(QStringLiteral("grace_example@example.test")), nullptr);
        gone.nextButton()->click();
    }
    ASSERT_EQ(user->iqs.size(), 3);
    // The two earlier requests are still in the list, so this one has index 2. The false result
    // says that no receiver was left, and the count below confirms that no subscription request
    // went out.
    EXPECT_FALSE(user->replyToIq(2, Reply("result")));
    EXPECT_EQ(user->sent.size(), 1);
}

// The xmpp: URIs "roster" and "subscribe" open the wizard for the address
// (with the URI's name and group); "remove" of a stranger does nothing.
TEST_F(RosterDialogsTest, UrisOpenTheWizardOrDoNothing)
{
    // Shows which parameters count: "roster" fills in the name and the group, while "subscribe"
    // leaves the nickname empty although the URI carries a name.
    const struct
    {
        const char* label;
        const char* action;
        QHash<QString, QString> params;
        const char* nick;
        // The text as the combo box shows it. A group of three blanks appears as given, and yet
        // the roster set has no group, because it is trimmed on sending.
        const char* group;
        const char* iq;
    } cases[] = {
        {"roster with name and group", "roster", {{QStringLiteral("name"), U("赵六")}, {QStringLiteral("group"), U("新组")}},
         "赵六", "新组",
         "iq type=set (query{jabber:iq:roster} (item jid=frank_example@example.test name=赵六 (group (\"新组\"))))"},
        {"roster whose group is blanks", "roster", {{QStringLiteral("group"), QStringLiteral("   ")}}, "", "   ",
         "iq type=set (query{jabber:iq:roster} (item jid=frank_example@example.test))"},
        {"subscribe", "subscribe", {{QStringLiteral("name"), U("赵六")}}, "", "",
         "iq type=set (query{jabber:iq:roster} (item jid=frank_example@example.test))"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        user->iqs.clear();
        QString nick, group, page;
        // Must exist before handleUri is called, since that call does not return until the wizard
        // has been closed. The handler stores what it sees in locals, which are compared
        // afterwards.
        ModalAnswer drive([&](QWidget* modal) {
            const Wizard wizard(modal);
            nick = wizard.nick->text();
            group = wizard.group->currentText();
            page = wizard.page();
            EXPECT_EQ(modal->parentWidget(), nullptr);
            // Next makes the wizard send its roster set, so the test can read what the fields
            // amount to; rejecting the dialog then ends the modal loop without an answer to that
            // request.
            wizard.dialog->nextButton()->click();
            wizard.dialog->reject();
        });
        XmppUri uri;
        // The resource is there to be dropped: the expected requests hold the bare address.
        uri.jid = Jid(FRANK + QStringLiteral("/Phone"));
        uri.action = QLatin1String(each.action);
        uri.params = each.params;
        plugin()->handleUri(uri);
        // Fails if no modal dialog came up, in which case the stored texts would mean nothing.
        ASSERT_TRUE(drive.Answered());
        EXPECT_EQ(page, QStringLiteral("fieldsPage"));
        EXPECT_EQ(nick, U(each.nick));
        EXPECT_EQ(group, U(each.group));
        EXPECT_EQ(Iqs(*user), QStringList{U(each.iq)});
    }

    user->iqs.clear();
    XmppUri remove;
    remove.jid = Jid(FRANK);
    remove.action = QStringLiteral("remove");
    plugin()->handleUri(remove);
    EXPECT_EQ(boxes(), QStringList());
    EXPECT_TRUE(user->sent.isEmpty());
    EXPECT_TRUE(user->iqs.isEmpty());
    // Looking up with false does not create a contact, so null shows that the URI did not leave
    // one behind for the stranger.
    EXPECT_EQ(plugin()->findContact(Jid(FRANK), false), nullptr);
}

// --- the subscription dialog -------------------------------------------------

namespace {

// A null nick leaves the element out, while an empty one puts in an empty element; the tests treat
// these as two cases. Escaping lets markup travel as text: "<b>" is written as "&lt;b&gt;" and the
// XML parser gives back the three characters.
QString SubscribePresence(const QString& from, const QString& nick, const QString& type = QStringLiteral("subscribe"))
{
    const QString inner = nick.isNull() ? QString()
                                        : QStringLiteral("<nick xmlns='http://jabber.org/protocol/nick'>%1</nick>")
                                              .arg(nick.toHtmlEscaped());
    // The three values are filled in by a single call, so a "%1" inside the nick would not be
    // taken for a placeholder.
    return QStringLiteral("<presence from='%1' type='%2'>%3</presence>").arg(from, type, inner);
}

// The dialog has no parent, so the caller must see to its end: either a unique_ptr holds it and it
// is never shown, or a QPointer watches it delete itself on closing.
SystemMsgDialog* OpenDialog(const QString& xml)
{
    return new SystemMsgDialog(RecordingChatUser::stanza(xml), nullptr);
}

struct MessageView
{
    // Looks the widgets up and keeps plain pointers, which are valid as long as the dialog is.
    // Where a click closes the dialog, the tests use a temporary view and do not touch it again.
    explicit MessageView(QWidget* dialog)
        : from(Child<QLineEdit>(dialog, "fromEdit")),
          body(Child<QTextEdit>(dialog, "bodyEdit")),
          deny(Child<QPushButton>(dialog, "denyButton")),
          addAuth(Child<QPushButton>(dialog, "addAuthButton")),
          close(Child<QPushButton>(dialog, "cancelButton"))
    {
    }
    QLineEdit* from;
    QTextEdit* body;
    QPushButton* deny;
    QPushButton* addAuth;
    QPushButton* close;
};

// True when the document holds an image, a table or an anchor.
bool HoldsMarkupFromPeer(const QTextDocument& document)
{
    // Visits every block, and in it every run of equal formatting. Bold is deliberately not
    // counted, because the dialog's own text uses it.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Blocks in table cells belong to the same sequence as the others, so a cursor set on one
        // of them finds its table.
        if (QTextCursor(block).currentTable() != nullptr)
            return true;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat() || format.isAnchor() || format.isTableCellFormat())
                return true;
        }
    }
    return false;
}

} // namespace

// The sender's text shows as its characters: no markup of it reaches the
// document, and the resource never shows.
TEST_F(RosterDialogsTest, SystemMessageShowsThePeersTextLiterally)
{
    const struct
    {
        const char* label;
        // The entity case guards against decoding once too often: the characters "&amp;lt;" must
        // appear as they are, whereas one more round would turn them into "&lt;".
        QString nick;  // null: no nick element
        // With the nick absent or empty, the sender's bare address takes its place in the
        // sentence.
        QString shown;
        bool markup;  // the nick as rich text would hold an element
    } cases[] = {
        {"bold and image", U("<b>点这里</b><img src=x>"), U("<b>点这里</b><img src=x>"), true},
        {"table", QStringLiteral("<table><tr><td>x</td></tr></table>"),
         QStringLiteral("<table><tr><td>x</td></tr></table>"), true},
        {"local image", QStringLiteral("<img src='file:///etc/hostname'>"),
         QStringLiteral("<img src='file:///etc/hostname'>"), true},
        {"anchor", QStringLiteral("<a href='http://127.0.0.1/'>go</a>"),
         QStringLiteral("<a href='http://127.0.0.1/'>go</a>"), true},
        {"entity", QStringLiteral("&amp;lt;"), QStringLiteral("&amp;lt;"), false},
        {"no nick", QString(), FRANK, false},
        {"empty nick", QStringLiteral(""), FRANK, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        // A control: the nick is loaded as rich text to show that the detector does find its
        // elements. Without this, the false expected of the dialog's document further down would
        // prove little.
        QTextDocument raw;
        raw.setHtml(each.nick);
        EXPECT_EQ(HoldsMarkupFromPeer(raw), each.markup);
        // The unique_ptr may own the dialog although it deletes itself on close, because it is
        // neither shown nor closed here.
        std::unique_ptr<SystemMsgDialog> dialog(OpenDialog(SubscribePresence(FRANK + QStringLiteral("/Phone"), each.nick)));
        const MessageView view(dialog.get());
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("System Message"));
        EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
        EXPECT_EQ(view.from->text(), FRANK);
        EXPECT_TRUE(view.from->isReadOnly());
        EXPECT_TRUE(view.body->isReadOnly());
        const QString text = view.body->toPlainText();
        EXPECT_TRUE(text.startsWith(QStringLiteral("[System Message]"))) << text.toStdString();
        EXPECT_TRUE(text.contains(each.shown + QStringLiteral(" wants to subscribe to your presence. Click the button "
                                                              "labelled \"Add/Auth\" to authorize the subscription.")))
            << text.toStdString();
        // "Phone" occurs nowhere in the dialog's own wording, so finding it would mean that the
        // resource had been shown.
        EXPECT_FALSE(text.contains(QStringLiteral("Phone")));
        EXPECT_FALSE(HoldsMarkupFromPeer(*view.body->document()));
        EXPECT_FALSE(view.addAuth->isHidden());
        EXPECT_FALSE(view.deny->isHidden());
        // Pressing Enter therefore answers with Add/Auth.
        EXPECT_TRUE(view.addAuth->isDefault());
    }

    // These two types report something that has already happened. There is nothing to decide, so
    // both answer buttons are hidden and only closing remains.
    const struct
    {
        const char* type;
        const char* text;
    } notices[] = {{"subscribed", "You are now authorized!"}, {"unsubscribed", "Your authorization has been removed!"}};
    for (const auto& each : notices) {
        SCOPED_TRACE(each.type);
        std::unique_ptr<SystemMsgDialog> dialog(OpenDialog(SubscribePresence(FRANK, QString(), QLatin1String(each.type))));
        const MessageView view(dialog.get());
        EXPECT_TRUE(view.body->toPlainText().endsWith(QLatin1String(each.text)));
        EXPECT_TRUE(view.addAuth->isHidden());
        EXPECT_TRUE(view.deny->isHidden());
        EXPECT_FALSE(view.close->isHidden());
    }
}

// Add/Auth for a contact: "subscribed", and "subscribe" in return unless
// the user already receives the contact's presence; the dialog goes.
TEST_F(RosterDialogsTest, SystemMessageAddAuthAnswersByTheSubscription)
{
    // One contact for each subscription state. With "both" and "to" the user already gets the
    // contact's presence, so the grant is enough; with "none" and "from" a request follows the
    // grant, in that order.
    const struct
    {
        const char* label;
        QString from;
        QStringList sent;
    } cases[] = {
        {"both", ZHANGSAN, {QStringLiteral("presence to=%1 type=subscribed").arg(ZHANGSAN)}},
        {"to", WANGWU, {QStringLiteral("presence to=%1 type=subscribed").arg(WANGWU)}},
        {"none", BOB,
         {QStringLiteral("presence to=%1 type=subscribed").arg(BOB), QStringLiteral("presence to=%1 type=subscribe").arg(BOB)}},
        {"from", ERIN,
         {QStringLiteral("presence to=%1 type=subscribed").arg(ERIN),
          QStringLiteral("presence to=%1 type=subscribe").arg(ERIN)}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        user->sent.clear();
        // The dialog deletes itself after closing, and the QPointer turns null when that happens,
        // which a plain pointer could not show.
        QPointer<SystemMsgDialog> dialog = OpenDialog(SubscribePresence(each.from + QStringLiteral("/pc"), QString()));
        dialog->show();
        MessageView(dialog).addAuth->click();
        EXPECT_EQ(Sent(*user), each.sent);
        // Without this the closed dialog would still exist and the check below would fail, since
        // its deletion is only queued.
        FlushDeletes();
        EXPECT_TRUE(dialog.isNull());
    }

    user->sent.clear();
    // Here the sender is a contact with subscription "both"; Deny sends the one stanza that takes
    // the grant back and no "unsubscribe" for the other direction.
    QPointer<SystemMsgDialog> denied = OpenDialog(SubscribePresence(ZHANGSAN + QStringLiteral("/pc"), QString()));
    denied->show();
    MessageView(denied).deny->click();
    EXPECT_EQ(Sent(*user), QStringList{QStringLiteral("presence to=%1 type=unsubscribed").arg(ZHANGSAN)});
    FlushDeletes();
    EXPECT_TRUE(denied.isNull());
}

// A stranger's request: Add/Auth runs the wizard with this dialog as its
// parent; finished, the roster set, the subscription request and then
// "subscribed"; cancelled, nothing at all and the dialog stays.
TEST_F(RosterDialogsTest, SystemMessageAddAuthForAStrangerRunsTheWizard)
{
    QPointer<SystemMsgDialog> dialog = OpenDialog(SubscribePresence(FRANK + QStringLiteral("/Phone"), U("<b>点这里</b>")));
    dialog->show();
    {
        // The block ends this handler's life before the second one is set up, so each click on
        // Add/Auth meets its own answer.
        ModalAnswer cancel([&](QWidget* modal) {
            EXPECT_EQ(modal->parentWidget(), dialog.data());
            EXPECT_EQ(Wizard(modal).jid->text(), FRANK);
            qobject_cast<QDialog*>(modal)->reject();
        });
        MessageView(dialog).addAuth->click();
        ASSERT_TRUE(cancel.Answered());
    }
    EXPECT_TRUE(user->sent.isEmpty());
    EXPECT_TRUE(user->iqs.isEmpty());
    // Runs any queued deletion before the check, so that a dialog which had closed by mistake
    // would be gone by now and not pass as open.
    FlushDeletes();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());

    // Uses the same dialog again, which shows that a cancelled wizard leaves it able to answer.
    ModalAnswer finish([&](QWidget* modal) {
        const Wizard wizard(modal);
        wizard.nick->setText(U("赵六"));
        wizard.group->setEditText(U("朋友"));
        wizard.dialog->nextButton()->click();
        // Taken before the answer arrives, because the same label is then overwritten with the
        // result.
        const QStringList statuses{wizard.status->text()};
        // Index 0 is right because the cancelled wizard sent no request. The answer has to be
        // given inside the handler: the modal loop blocks the test body, and Finish is disabled
        // until the answer is there.
        EXPECT_TRUE(user->replyToIq(0, Reply("result")));
        EXPECT_EQ(statuses.first(), U("Adding contact '赵六' to your roster..."));
        EXPECT_EQ(wizard.status->text(), U("Contact '赵六' has been added to your roster!"));
        wizard.dialog->finishButton()->click();
    });
    MessageView(dialog).addAuth->click();
    ASSERT_TRUE(finish.Answered());
    EXPECT_EQ(Iqs(*user),
              QStringList{U("iq type=set (query{jabber:iq:roster} (item jid=frank_example@example.test name=赵六 "
                            "(group (\"朋友\"))))")});
    // The order matters: the wizard sends "subscribe" when the roster set is answered, and the
    // dialog sends "subscribed" after the wizard has been finished.
    EXPECT_EQ(Sent(*user), (QStringList{U("presence to=frank_example@example.test type=subscribe "
                                          "(nick{http://jabber.org/protocol/nick} (\"alice\"))"),
                                        U("presence to=frank_example@example.test type=subscribed")}));
    FlushDeletes();
    EXPECT_TRUE(dialog.isNull());
}

// In mode "ask" a request becomes an event whose activation opens the
// dialog, shown and not modal.
TEST_F(RosterDialogsTest, SubscriptionEventOpensTheDialog)
{
    // Set after the fixture's reset, which would otherwise undo it, and before the request is
    // delivered.
    plugin()->options().authMode = AuthAsk;
    ASSERT_TRUE(user->deliver(SubscribePresence(FRANK + QStringLiteral("/Phone"), U("<b>点这里</b><img src=x>"))));
    // The request came from the address with "/Phone", but the event is found under the bare
    // address.
    ASSERT_TRUE(EventQueue::instance()->contains(Jid(FRANK)));
    EventQueue::instance()->activateNextEvent(Jid(FRANK));
    // Activation does not hand back the dialog, so it is looked for among the top-level windows.
    // The fixture deletes such dialogs after each test, so one found here belongs to this event.
    SystemMsgDialog* shown = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<SystemMsgDialog*>(window))
            shown = dialog;
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(shown->isModal());
    EXPECT_EQ(shown->parentWidget(), nullptr);
    const MessageView view(shown);
    EXPECT_EQ(view.from->text(), FRANK);
    EXPECT_TRUE(view.body->toPlainText().contains(U("<b>点这里</b><img src=x> wants to subscribe")));
    EXPECT_FALSE(HoldsMarkupFromPeer(*view.body->document()));
    // Opening the dialog is not an answer; the requester hears nothing until a button is used.
    EXPECT_TRUE(user->sent.isEmpty());
}

// --- contact selection -------------------------------------------------------

namespace {

struct Selection
{
    // Works for the dialog built directly and for the modal one a handler receives, since it
    // relies on the widgets' names alone.
    explicit Selection(QWidget* dialog)
        : list(Child<QListWidget>(dialog, "contactsView")),
          ok(Child<QPushButton>(dialog, "okButton")),
          prompt(Child<QLabel>(dialog, "promptLabel")),
          tabs(Child<QTabWidget>(dialog, "tabWidget"))
    {
    }
    QStringList texts() const
    {
        QStringList lines;
        for (int row = 0; row < list->count(); ++row)
            lines << list->item(row)->text();
        return lines;
    }
    // Returns the first row whose whole text matches, or null if there is none.
    QListWidgetItem* item(const QString& text) const
    {
        const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    // In a multiple selection each text is added to what is already selected; in a single
    // selection the new row replaces the old one. A text that is not listed ends this helper with
    // a failure, but the calling test goes on.
    void select(std::initializer_list<const char*> texts) const
    {
        for (const char* text : texts) {
            QListWidgetItem* found = item(QString::fromUtf8(text));
            ASSERT_NE(found, nullptr) << text;
            found->setSelected(true);
        }
    }
    QListWidget* list;
    QPushButton* ok;
    QLabel* prompt;
    QTabWidget* tabs;
};

// Lets a test compare addresses without depending on the order in which the dialog returns them.
QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

TEST_F(RosterDialogsTest, SelectContactListsRosterContactsButNoSystemAccount)
{
    SelectContactDialog single(false, nullptr);
    const Selection one(&single);
    EXPECT_EQ(single.windowTitle(), QStringLiteral("Select Contacts"));
    EXPECT_EQ(one.prompt->text(), QStringLiteral("Please select one contact below."));
    EXPECT_EQ(one.list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(one.tabs->tabText(0), QStringLiteral("My &Roster"));
    EXPECT_TRUE(one.list->isWrapping());
    // 新闻 is in the roster but missing here, as its address is in the system domain. The others
    // follow their code units: B 0x42, E 0x45, 张 0x5F20, 李 0x674E, 王 0x738B.
    EXPECT_EQ(one.texts(), (QStringList{QStringLiteral("Bob"), QStringLiteral("Erin"), U("张三"), U("李四"), U("王五")}));
    QListWidgetItem* lisi = one.item(U("李四"));
    ASSERT_NE(lisi, nullptr);
    EXPECT_EQ(lisi->toolTip(), LISI);
    // The row carries its address as data, because the visible text is just a name.
    EXPECT_EQ(lisi->data(Qt::UserRole).toString(), LISI);
    EXPECT_FALSE(lisi->icon().isNull());
    EXPECT_FALSE(one.ok->isEnabled());
    one.select({"李四"});
    EXPECT_TRUE(one.ok->isEnabled());
    // 李四 is still selected at this point; in single mode choosing 张三 replaces it, so one address
    // comes back and not two.
    one.select({"张三"});
    EXPECT_EQ(single.selectedJids(), QStringList{ZHANGSAN});
    // Calls the slot by name with the index of another tab. OK goes off although the roster
    // selection is untouched, and returning to tab 0 turns it on again for that same selection.
    EXPECT_TRUE(QMetaObject::invokeMethod(&single, "tabChanged", Q_ARG(int, 1)));
    EXPECT_FALSE(one.ok->isEnabled());
    EXPECT_TRUE(QMetaObject::invokeMethod(&single, "tabChanged", Q_ARG(int, 0)));
    EXPECT_TRUE(one.ok->isEnabled());
    one.list->clearSelection();
    EXPECT_FALSE(one.ok->isEnabled());

    SelectContactDialog multiple(true, nullptr);
    const Selection many(&multiple);
    EXPECT_EQ(many.prompt->text(), QStringLiteral("Please select one or more contacts and/or groups. (use Ctrl or "
                                                  "Shift key to select multiple)."));
    EXPECT_EQ(many.list->selectionMode(), QAbstractItemView::ExtendedSelection);
    // Contacts and groups in one order; the system account's group shows.
    EXPECT_EQ(many.texts(), (QStringList{QStringLiteral("Bob"), QStringLiteral("Erin"), QStringLiteral("Zeta"),
                                         QStringLiteral("alpha"), U("同事"), U("张三"), U("朋友"), U("李四"),
                                         U("王五")}));
    QListWidgetItem* group = many.item(U("朋友"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->foreground().color(), QColor(Qt::darkBlue));
    // A group row has no address of its own, which tells it apart from a contact; its addresses
    // come from the members when the selection is read.
    EXPECT_FALSE(group->data(Qt::UserRole).isValid());
}

// Groups and their members: each address once, never a system account.
TEST_F(RosterDialogsTest, SelectContactsExpandsGroupsWithoutSystemAccounts)
{
    // 同事 holds 张三 and 李四, so choosing the group together with 李四 must still give two addresses,
    // not three. 朋友 holds 李四 and the system account, and yields 李四 alone.
    const struct
    {
        const char* label;
        std::initializer_list<const char*> chosen;
        QStringList jids;
    } cases[] = {
        {"a contact", {"王五"}, {WANGWU}},
        {"a group and one of its members", {"同事", "李四"}, {LISI, ZHANGSAN}},
        {"a group that holds a system account", {"朋友"}, {LISI}},
        {"two groups sharing a member", {"同事", "朋友"}, {LISI, ZHANGSAN}},
        {"a group and contacts outside it", {"alpha", "Erin"}, {BOB, ERIN}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        SelectContactDialog dialog(true, nullptr);
        const Selection selection(&dialog);
        selection.select(each.chosen);
        EXPECT_EQ(Sorted(dialog.selectedJids()), Sorted(each.jids));
    }
}

// IRoster's selection: the title, the parent, the answer, and nothing when
// cancelled.
TEST_F(RosterDialogsTest, RosterSelectionRunsTheDialog)
{
    QWidget parent;
    QString title;
    {
        // The handler is set up first because selectContact blocks until the dialog is closed; it
        // makes its choice and presses OK from the event loop.
        ModalAnswer pick([&](QWidget* modal) {
            title = modal->windowTitle();
            EXPECT_EQ(modal->parentWidget(), &parent);
            Selection(modal).select({"王五"});
            Selection(modal).ok->click();
        });
        EXPECT_EQ(plugin()->selectContact(&parent, QStringLiteral("Pick one")), WANGWU);
        EXPECT_EQ(title, QStringLiteral("Pick one"));
    }
    {
        ModalAnswer pick([&](QWidget* modal) {
            title = modal->windowTitle();
            Selection(modal).select({"同事"});
            Selection(modal).ok->click();
        });
        // An empty title leaves the dialog's own title in place, and choosing a group returns its
        // members.
        EXPECT_EQ(Sorted(plugin()->selectContacts(&parent, QString())), Sorted({LISI, ZHANGSAN}));
        EXPECT_EQ(title, QStringLiteral("Select Contacts"));
    }
    for (bool multiple : {false, true}) {
        SCOPED_TRACE(multiple);
        ModalAnswer cancel([&](QWidget* modal) {
            // A contact is selected before cancelling, so the empty result can be put down to the
            // cancel and not to an empty selection.
            Selection(modal).select({"王五"});
            qobject_cast<QDialog*>(modal)->reject();
        });
        if (multiple)
            EXPECT_EQ(plugin()->selectContacts(&parent, QString()), QStringList());
        else
            EXPECT_EQ(plugin()->selectContact(&parent, QString()), QString());
        EXPECT_TRUE(cancel.Answered());
    }
}

// "Send Message to..." asks through the selection dialog over the chat
// main window and opens the chosen contact's chat window; cancelled, none.
TEST_F(RosterDialogsTest, SendMessageOpensTheChosenContactsWindow)
{
    // The cancelled case has to come first: chat windows are not closed between the cases, so it
    // can expect an empty list only while none has been opened.
    const struct
    {
        const char* label;
        const char* chosen;  // null: cancelled
        QStringList windows;
    } cases[] = {
        {"cancelled", nullptr, {}},
        {"a contact", "王五", {WANGWU}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        QString title;
        QWidget* parent = nullptr;
        ModalAnswer answer([&](QWidget* modal) {
            title = modal->windowTitle();
            parent = modal->parentWidget();
            const Selection selection(modal);
            EXPECT_EQ(selection.list->selectionMode(), QAbstractItemView::SingleSelection);
            // Leaves the handler right after rejecting, since there is no text to select.
            if (each.chosen == nullptr) {
                qobject_cast<QDialog*>(modal)->reject();
                return;
            }
            selection.select({each.chosen});
            selection.ok->click();
        });
        // Runs the slot by name in this thread, so the call returns after the dialog has been
        // answered and any window has been opened.
        ASSERT_TRUE(QMetaObject::invokeMethod(plugin(), "slotSendMessage"));
        ASSERT_TRUE(answer.Answered());
        EXPECT_EQ(title, QStringLiteral("Send Message to..."));
        // The recording user takes the place of the chat main window, which is why it is expected
        // as the parent.
        EXPECT_EQ(parent, user.get());
        EXPECT_EQ(plugin()->TEST_chatDialogs().keys(), each.windows);
        for (const QString& address : each.windows) {
            ChatDialog* window = plugin()->findChatDialog(Jid(address));
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(window->isVisible());
        }
    }
}

// --- group editing -------------------------------------------------------------

namespace {

struct GroupsForm
{
    explicit GroupsForm(QWidget* dialog)
        : unfiled(Child<QRadioButton>(dialog, "unfiledRadio")),
          groups(Child<QRadioButton>(dialog, "groupsRadio")),
          create(Child<QPushButton>(dialog, "createGroupButton")),
          list(Child<QListWidget>(dialog, "groupsList")),
          ok(Child<QPushButton>(dialog, "okButton"))
    {
    }
    // "name" or "[x] name" per row.
    QStringList rows() const
    {
        QStringList lines;
        for (int row = 0; row < list->count(); ++row)
            lines << (list->item(row)->checkState() == Qt::Checked ? QStringLiteral("[x] ") : QString())
                         + list->item(row)->text();
        return lines;
    }
    // Requires exactly one row with this text, so a misspelt group fails here. The failure ends
    // the helper, not the test that called it.
    void check(const char* text, bool on) const
    {
        const QList<QListWidgetItem*> found = list->findItems(QString::fromUtf8(text), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text;
        found.first()->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    // Create New Group... answered with the text (null: cancelled).
    void createGroup(const QString& text) const
    {
        // Set up before the click, because the input dialog is modal and the click does not return
        // until it is closed. Null stands for cancelling, while a text of blanks is accepted and
        // left for the dialog to judge.
        ModalAnswer answer([&](QWidget* modal) {
            auto* input = qobject_cast<QInputDialog*>(modal);
            ASSERT_NE(input, nullptr);
            EXPECT_EQ(input->windowTitle(), QStringLiteral("Create New Group"));
            EXPECT_EQ(input->labelText(), QStringLiteral("Group name:"));
            // The field must be empty each time, so a name typed earlier is not offered again.
            EXPECT_EQ(input->textValue(), QString());
            if (text.isNull()) {
                input->reject();
                return;
            }
            input->setTextValue(text);
            input->accept();
        });
        create->click();
        EXPECT_TRUE(answer.Answered());
    }
    QRadioButton* unfiled;
    QRadioButton* groups;
    QPushButton* create;
    QListWidget* list;
    QPushButton* ok;
};

QSet<QString> Set(std::initializer_list<const char*> texts)
{
    QSet<QString> set;
    for (const char* text : texts)
        set.insert(QString::fromUtf8(text));
    return set;
}

} // namespace

TEST_F(RosterDialogsTest, EditGroupsChoosesAmongKnownAndNewGroups)
{
    const QSet<QString> all = Set({"朋友", "同事", "Work", "work2"});
    // A contact without groups starts under Unfiled, where the list and the button for new groups
    // are disabled.
    EditGroupsDialog unfiledAtStart(all, QSet<QString>(), nullptr);
    const GroupsForm none(&unfiledAtStart);
    EXPECT_TRUE(none.unfiled->isChecked());
    EXPECT_FALSE(none.list->isEnabled());
    EXPECT_FALSE(none.create->isEnabled());
    // Otherwise pressing Enter could set off this button and ask for a new group.
    EXPECT_FALSE(none.create->autoDefault());
    EXPECT_EQ(none.rows(), (QStringList{QStringLiteral("Work"), QStringLiteral("work2"), U("同事"), U("朋友")}));
    EXPECT_EQ(unfiledAtStart.groups(), QSet<QString>());

    // "Gone" is one of the contact's groups but not among the known ones. It gets no row and is
    // missing from the result, which holds just 同事.
    EditGroupsDialog dialog(all, Set({"同事", "Gone"}), nullptr);
    const GroupsForm form(&dialog);
    EXPECT_TRUE(form.groups->isChecked());
    EXPECT_TRUE(form.list->isEnabled());
    EXPECT_TRUE(form.create->isEnabled());
    EXPECT_EQ(form.rows(), (QStringList{QStringLiteral("Work"), QStringLiteral("work2"), U("[x] 同事"), U("朋友")}));
    EXPECT_EQ(dialog.groups(), Set({"同事"}));

    // A name differing only in case is new; a known one or blanks change nothing.
    form.createGroup(QStringLiteral("  work  "));
    form.createGroup(U("朋友"));
    form.createGroup(QStringLiteral("   "));
    form.createGroup(QString());
    // "  work  " was trimmed and added as a checked row at the end; it is not sorted in, or it
    // would stand between Work and work2. Naming 朋友 again did not check its existing row.
    EXPECT_EQ(form.rows(),
              (QStringList{QStringLiteral("Work"), QStringLiteral("work2"), U("[x] 同事"), U("朋友"), U("[x] work")}));
    // Now the name is known, so a second attempt adds no row and the count stays at 5.
    form.createGroup(QStringLiteral("work"));
    EXPECT_EQ(form.list->count(), 5);
    EXPECT_EQ(dialog.groups(), Set({"同事", "work"}));

    // Under Unfiled nothing counts; the created group stays checked.
    form.unfiled->click();
    EXPECT_FALSE(form.list->isEnabled());
    EXPECT_EQ(dialog.groups(), QSet<QString>());
    // Going back to the groups brings back the earlier choice, since Unfiled disables the list
    // without clearing its check marks.
    form.groups->click();
    EXPECT_TRUE(form.list->isEnabled());
    EXPECT_EQ(dialog.groups(), Set({"同事", "work"}));
    form.check("同事", false);
    form.check("work", false);
    // With every box cleared the result is empty even though the groups option is selected, the
    // same result as under Unfiled.
    EXPECT_EQ(dialog.groups(), QSet<QString>());
}

// Edit Groups on a contact: over the chat main window, titled with the
// contact's name; only a changed choice sends one roster set.
TEST_F(RosterDialogsTest, EditGroupsActionSendsOnlyAChange)
{
    // The slot works on a node of the contact list, so the contact is wrapped in one. 李四 is in 同事
    // and 朋友, which gives the cases a group to take away and one to keep.
    ContactNode node(plugin()->findContact(Jid(LISI), false));
    const struct
    {
        const char* label;
        // Carried out on the open dialog, before it is accepted or cancelled.
        std::function<void(const GroupsForm&)> change;
        bool accept;
        // These sets are read from user.sent, whereas the wizard's are read from user.iqs; the id
        // appears as "#id" in the canonical text. The item repeats the name 李四 along with the
        // whole new list of groups, not just the difference.
        QStringList iqs;
    } cases[] = {
        {"unchanged", [](const GroupsForm&) {}, true, {}},
        {"changed but cancelled", [](const GroupsForm& form) { form.check("朋友", false); }, false, {}},
        {"changed", [](const GroupsForm& form) {
             form.check("朋友", false);
             form.check("alpha", true);
         },
         true,
         {U("iq id=#id type=set (query{jabber:iq:roster} (item jid=lisi_example@example.test name=李四 (group "
            "(\"alpha\"), group (\"同事\"))))")}},
        {"unfiled", [](const GroupsForm& form) { form.unfiled->click(); }, true,
         {U("iq id=#id type=set (query{jabber:iq:roster} (item jid=lisi_example@example.test name=李四))")}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        user->sent.clear();
        QString title;
        QWidget* parent = nullptr;
        ModalAnswer answer([&](QWidget* modal) {
            title = modal->windowTitle();
            parent = modal->parentWidget();
            const GroupsForm form(modal);
            each.change(form);
            if (each.accept)
                form.ok->click();
            else
                qobject_cast<QDialog*>(modal)->reject();
        });
        // The argument type has to be spelled as in the slot's signature for the call by name to
        // find it, hence INode* for a ContactNode.
        ASSERT_TRUE(QMetaObject::invokeMethod(plugin(), "slotEditGroups", Q_ARG(INode*, &node)));
        ASSERT_TRUE(answer.Answered());
        EXPECT_EQ(title, U("Groups of 李四"));
        EXPECT_EQ(parent, user.get());
        QStringList sent = Sent(*user);
        // The group order of a set is no one's: sort the children's text.
        for (QString& line : sent) {
            // Matches two neighbouring group elements and captures their names, which is enough
            // because the largest expected set has two groups.
            const QRegularExpression groups(QStringLiteral("group \\(\"([^\"]*)\"\\), group \\(\"([^\"]*)\"\\)"));
            const QRegularExpressionMatch match = groups.match(line);
            // Swaps the pair when it is out of order: 同事 followed by alpha becomes alpha, 同事, as
            // the expected text has it. A set with no group or one group does not match and stays
            // as it is.
            if (match.hasMatch() && match.captured(1) > match.captured(2))
                line.replace(match.capturedStart(), match.capturedLength(),
                             QStringLiteral("group (\"%1\"), group (\"%2\")").arg(match.captured(2), match.captured(1)));
        }
        EXPECT_EQ(sent, each.iqs);
    }
}

// --- Check His Advice ----------------------------------------------------------

// Confirmed, the node's bare address and both dates reach the holder;
// cancelled, nothing.
TEST_F(RosterDialogsTest, CheckHisAdviceHandsTheDatesToTheHolder)
{
    DVXmppChargeHolder holder;
    // Remembered so that the global setting can be put back; the holder used here lives on the
    // stack and ends with the test.
    DVXmppChargeHolder* before = g_GlobalConfig.GetXmppChargeHolder();
    g_GlobalConfig.SetXmppChargeHolder(&holder);
    QStringList calls;
    // Each call on the holder arrives as one line of text and is added to the list that the cases
    // compare.
    holder.TEST_setOnCall([&calls](const QString& call) { calls << call; });
    // Makes Bob present with the resource "pc", so the test can tell that the holder is given the
    // bare address.
    plugin()->handleStanza(RecordingChatUser::stanza(QStringLiteral("<presence from='%1/pc'/>").arg(BOB)));
    ContactNode node(plugin()->findContact(Jid(BOB), false));

    const struct
    {
        const char* label;
        // Drives the dialog through its fields and slots instead of clicking its buttons.
        std::function<void(DVAdviceSelDia*)> answer;
        QStringList calls;
    } cases[] = {
        {"a date range",
         [](DVAdviceSelDia* dialog) {
             dialog->BeginField()->setDate(QDate(2026, 1, 5));
             dialog->EndField()->setDate(QDate(2026, 12, 18));
             dialog->Sure_SLOT();
         },
         {QStringLiteral("CheckAdvice %1 2026-01-05 2026-12-18").arg(BOB)}},
        {"every advice",
         [](DVAdviceSelDia* dialog) {
             // With the box for all advice checked, both dates are passed as empty texts, so the
             // expected line ends in two blanks after the address.
             dialog->CheckAllBox()->setChecked(true);
             dialog->Sure_SLOT();
         },
         {QStringLiteral("CheckAdvice %1  ").arg(BOB)}},
        {"cancelled", [](DVAdviceSelDia* dialog) { dialog->Cancel_SLOT(); }, {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        // Drops the call of the previous case; otherwise the cancelled case would still see one.
        calls.clear();
        QWidget* parent = nullptr;
        ModalAnswer answer([&](QWidget* modal) {
            auto* dialog = qobject_cast<DVAdviceSelDia*>(modal);
            ASSERT_NE(dialog, nullptr);
            parent = modal->parentWidget();
            each.answer(dialog);
        });
        ASSERT_TRUE(QMetaObject::invokeMethod(plugin(), "CheckHisAdvice_SLOT", Q_ARG(INode*, &node)));
        ASSERT_TRUE(answer.Answered());
        EXPECT_EQ(parent, user.get());
        EXPECT_EQ(calls, each.calls);
    }
    // The callback refers to the local list, which is destroyed before the holder, so it is taken
    // off first.
    holder.TEST_setOnCall(nullptr);
    // Done before the test ends, since the global would otherwise keep pointing at a holder that
    // no longer exists.
    g_GlobalConfig.SetXmppChargeHolder(before);
}

} // namespace RosterDialogs_test
