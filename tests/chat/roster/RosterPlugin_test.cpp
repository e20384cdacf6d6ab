// The roster plug-in without a server: a recording user delivers the
// stanzas and keeps what goes out, the roster's tree sits in a node tree
// model under a fatal item-model tester, and blink ticks and the session
// clock are driven by hand.

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "EventQueue.h"
#include "GlobalConfigHolder.h"
#include "NodeAction.h"
#include "PresenceInfo.h"
#include "RecordingChatUser.h"
#include "RecordingSounds.h"
#include "RosterContact.h"
#include "RosterEvents.h"
#include "RosterNodes.h"
#include "RosterOptions.h"
#include "RosterPlugin.h"
#include "RosterStanzaText.h"
#include "ScopedTimeZone.h"
#include "TestRosterPlugins.h"

namespace RosterPlugin_test {

namespace {

// The plug-in is one process-wide object that outlives each test, so whatever a test changes in it
// must be undone. The fixture does this with TEST_reset before and after every test.
RosterPlugin* plugin()
{
    return RosterPlugin::instance();
}

std::string Str(const QString& text)
{
    return text.toStdString();
}

// Decodes UTF-8 explicitly, because the Chinese names and statuses in this file are plain narrow
// literals. QLatin1String would turn each of their bytes into a character of its own.
QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// Builds the lists of expected stanzas or tags. An empty list is written as {} in the tables and
// means that nothing may be sent.
QStringList Us(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

using RosterStanzaText::Canon;

// Gives one line per sent stanza in sending order, so a comparison checks content, order and
// number at once. The list keeps growing until a test clears user.sent, and tests that look at one
// step clear it first. In the expected lines #id stands where the plug-in's own requests carry
// their id, while answers to pushes keep the id of the push.
QStringList Sent(const RecordingChatUser& user)
{
    QStringList lines;
    for (const XmlStanza& stanza : user.sent)
        lines << Canon(stanza.document().documentElement());
    return lines;
}

// The first six names stand in the order of the show values 0 to 5, because the icon test reads
// PICTURES[show] as the expected picture. Inserting or moving a name among them breaks that test.
// The names after them may come in any order.
const char* const PICTURES[] = {"freechat", "online", "away", "xa", "dnd", "offline", "noauth",
                                "ask", "block", "chat", "system", "remove", "add_contact", "roster"};

// The picture an icon shows, by its pixels: "" for none, "?" for another.
QString PictureOf(const QIcon& icon)
{
    if (icon.isNull())
        return QString();
    // Both images are brought to the same size and format before they are compared, since QImage's
    // equality also takes the format into account. The first name in PICTURES with equal pixels
    // wins, so two picture files with the same content would be reported under the earlier name.
    const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    for (const char* name : PICTURES) {
        const QImage known = QIcon(QStringLiteral(":images/roster/%1.png").arg(QLatin1String(name)))
                                 .pixmap(16, 16)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        if (known == image)
            return QLatin1String(name);
    }
    return QStringLiteral("?");
}

// The sample covers the three ways of filing a contact: in one group, in two groups and in none.
// Three contacts therefore make four rows in the group view, with 李四 appearing twice.
const char ROSTER[] =
    "<query xmlns='jabber:iq:roster'>"
    "<item jid='zhangsan_example@example.test' name='张三' subscription='both'><group>同事</group></item>"
    "<item jid='lisi_example@example.test' name='李四' subscription='both'><group>同事</group>"
    "<group>朋友</group></item>"
    "<item jid='wangwu_example@example.test' name='王五' subscription='to'/>"
    "</query>";

const QString ZHANGSAN = QStringLiteral("zhangsan_example@example.test");
const QString LISI = QStringLiteral("lisi_example@example.test");
const QString WANGWU = QStringLiteral("wangwu_example@example.test");

// The inner text is inserted as raw XML, so callers can pass whole elements but must escape text
// themselves. An empty type leaves the attribute out, which makes the stanza an available
// presence. All values go into one arg call, so a percent sign with a digit inside one of them is
// not taken for another placeholder.
QString Presence(const QString& from, const QString& inner = QString(), const QString& type = QString())
{
    return QStringLiteral("<presence from='%1'%2>%3</presence>")
        .arg(from, type.isEmpty() ? QString() : QStringLiteral(" type='%1'").arg(type), inner);
}

// The attributes are pasted straight after type='set' and so must begin with a space. The default
// gives the id push1 that the expected answers repeat. An empty string gives a push without id,
// and callers add a from attribute here to test the sender check.
QString Push(const QString& items, const QString& attributes = QStringLiteral(" id='push1'"))
{
    return QStringLiteral("<iq type='set'%1><query xmlns='jabber:iq:roster'>%2</query></iq>").arg(attributes, items);
}

// A fresh roster plug-in on a recording user whose tree a fatal tester watches.
class RosterPluginTest : public ::testing::Test
{
protected:
    // The order matters. The settings, the plug-in and the event queue outlive a test, so they are
    // put back before anything new is attached. The tester is attached to the model before
    // configure runs, so it also watches the rows that initialising the plug-in adds. The check in
    // configure is an ASSERT, which googletest does not allow directly in a constructor because it
    // returns from the function.
    RosterPluginTest()
    {
        g_GlobalConfig.SetSystemAccounts(std::string(), std::string());
        plugin()->TEST_reset();
        EventQueue::instance()->clear();
        user = std::make_unique<RecordingChatUser>();
        tester = std::make_unique<QAbstractItemModelTester>(user->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        configure(QString());
    }
    // The tester goes before the user whose model it watches. Both are released by hand instead of
    // being left to the members' own destruction, because that would come after this body, and the
    // plug-in is to be reset once the user is gone.
    ~RosterPluginTest() override
    {
        tester.reset();
        user.reset();
        plugin()->TEST_reset();
        g_GlobalConfig.SetSystemAccounts(std::string(), std::string());
    }

    // The roster's element holds these keys (children as XML).
    void configure(const QString& keys)
    {
        // The keys are pasted in as XML, and an empty string gives a roster element without
        // children. The constructor has already called this once, so a test that calls it again
        // initialises the same plug-in a second time with other options on the same user.
        QDomDocument document;
        document.setContent(QStringLiteral("<roster>") + keys + QStringLiteral("</roster>"));
        QDomElement element = document.documentElement();
        ASSERT_TRUE(plugin()->initialize(user.get(), &element));
    }

    // Relies on "My Roster" being the first top-level row. Both tree and find start from here, so
    // rows that a test adds beside it at the top level stay out of their sight.
    QModelIndex rootIndex() const { return user->model()->index(0, 0); }

    // The tree below "My Roster" as indented display texts.
    QString tree() const
    {
        QStringList lines;
        dump(rootIndex(), 0, &lines);
        return lines.join(QLatin1Char('\n'));
    }
    // Walks the rows depth first and writes each parent before its children, with two spaces for
    // each level. A contact inside a group is at depth 2 and so gets four spaces. An invalid index
    // adds nothing, so a model without a root would give an empty string.
    void dump(const QModelIndex& index, int depth, QStringList* lines) const
    {
        if (!index.isValid())
            return;
        lines->append(QString(depth * 2, QLatin1Char(' ')) + index.data().toString());
        for (int row = 0; row < user->model()->rowCount(index); ++row)
            dump(user->model()->index(row, 0, index), depth + 1, lines);
    }

    // The first row below "My Roster" (any depth) whose text starts so.
    QModelIndex find(const QString& text, const QModelIndex& parent = QModelIndex()) const
    {
        // An invalid parent means the search starts at "My Roster". A row is tested before its
        // children and the children before the next sibling, so a contact in two groups is found
        // in the upper one. Matching by prefix lets 张三 find "张三 - 开会" and "Not in list" find "Not
        // in list (1)", but a short prefix can also hit a group's name.
        const QModelIndex from = parent.isValid() ? parent : rootIndex();
        for (int row = 0; row < user->model()->rowCount(from); ++row) {
            const QModelIndex index = user->model()->index(row, 0, from);
            if (index.data().toString().startsWith(text))
                return index;
            const QModelIndex below = find(text, index);
            if (below.isValid())
                return below;
        }
        return QModelIndex();
    }
    // Keeps two cases apart that would otherwise look alike: "no row" means that nothing matched,
    // while an empty string means a row that shows no icon, as in the dark half of blinking.
    QString pictureOf(const QString& text) const
    {
        const QModelIndex index = find(text);
        return index.isValid() ? PictureOf(index.data(Qt::DecorationRole).value<QIcon>()) : QStringLiteral("no row");
    }
    // The cast gives null when the row found is a group and not a contact, so a test that goes on
    // to use the node should assert it first or be sure of its text.
    ContactNode* nodeOf(const QString& text) const { return dynamic_cast<ContactNode*>(user->model()->node(find(text))); }

    // Looks up without adding, so a null answer tells that the address is not in the contact
    // table. Tests use this to tell an unknown sender from one that already has an entry. It says
    // nothing about being in the roster, since contacts listed under "Not in list" are found too.
    RosterContact* contact(const QString& address) const { return plugin()->findContact(Jid(address), false); }

    // Calls the timer's slot by its name through the meta-object, so no test has to wait for the
    // real interval. invokeMethod returns false when no such slot exists, so renaming the slot
    // fails here and does not pass unnoticed.
    void tick() { ASSERT_TRUE(QMetaObject::invokeMethod(plugin(), "slotBlinkTimer")); }

    // Declared before the tester, because members are destroyed in reverse order and the tester
    // must not outlive the model that belongs to the user.
    std::unique_ptr<RecordingChatUser> user;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

// --- identity and options ----------------------------------------------------

TEST_F(RosterPluginTest, IsTheCompiledInPluginWithItsInterfacesAndRoot)
{
    PluginInfo info;
    plugin()->pluginInfo(&info);
    EXPECT_EQ(Str(info.name), "Roster Management");
    EXPECT_EQ(Str(info.summary), "Manages your contact list, and allows you to send and receive chat messages.");
    EXPECT_EQ(PictureOf(info.icon), QStringLiteral("roster"));
    EXPECT_EQ(plugin()->uuid(), QUuid(QStringLiteral("{ddbe82c8-22d9-4ee9-9870-cfc7f6e69420}")));
    // With several base classes each interface part can have its own address inside the object.
    // The expected pointers are therefore cast to the matching base first, and only then turned
    // into void pointers. Comparing them all with the plain plug-in pointer would fail for the
    // parts that do not sit at its start. The names with a version are the interface identifiers
    // that qobject_cast asks for.
    const struct
    {
        const char* name;
        void* part;
    } casts[] = {
        {"RosterPlugin", plugin()},
        {"IRoster", static_cast<IRoster*>(plugin())},
        {"IPlugin", static_cast<IPlugin*>(plugin())},
        {"com.parlonet.IRoster/0.6", static_cast<IRoster*>(plugin())},
        {"com.parlonet.IPlugin/0.1", static_cast<IPlugin*>(plugin())},
        {"com.parlonet.IUriHandler/0.1", static_cast<IUriHandler*>(plugin())},
        {"com.parlonet.IConfigWidget/0.1", static_cast<IConfigWidget*>(plugin())},
    };
    for (const auto& row : casts)
        EXPECT_EQ(plugin()->qt_metacast(row.name), row.part) << row.name;
    // The number is checked together with the names, so an additional handler fails the test just
    // as a missing one does.
    EXPECT_EQ(user->uriHandlers.size(), 4);
    for (const char* action : {"message", "roster", "subscribe", "remove"})
        EXPECT_EQ(user->uriHandlers.value(QLatin1String(action)), plugin()) << action;

    // An object that is no user is refused and changes nothing.
    QObject stranger;
    EXPECT_FALSE(plugin()->initialize(&stranger, nullptr));
    EXPECT_EQ(plugin()->user(), user.get());

    // "My Roster", expanded, without icon until the own presence changes.
    EXPECT_EQ(Str(rootIndex().data().toString()), "My Roster");
    EXPECT_TRUE(user->view()->isExpanded(rootIndex()));
    EXPECT_TRUE(plugin()->rosterRoot()->icon().isNull());
    user->setShow(PresenceDnd);
    EXPECT_EQ(PictureOf(plugin()->rosterRoot()->icon()), QStringLiteral("dnd"));
    // The shows run from 0 to 5, and these are the values just outside on either side. Both must
    // give a null icon.
    for (int show : {-1, 6}) {
        EXPECT_TRUE(plugin()->statusIcon(show).isNull()) << show;
        EXPECT_TRUE(plugin()->trayStatusIcon(show).isNull()) << show;
    }
    for (int show = 0; show <= 5; ++show) {
        EXPECT_EQ(PictureOf(plugin()->statusIcon(show)), QLatin1String(PICTURES[show]));
        // QIcon may return a smaller pixmap than requested but does not scale a small one up.
        // Getting the full 32 by 32 thus shows that the tray icon really has a picture of that
        // size.
        EXPECT_EQ(plugin()->trayStatusIcon(show).pixmap(32, 32).size(), QSize(32, 32));
    }
    EXPECT_EQ(plugin()->action("chat")->text(), QStringLiteral("Open &Chat Window"));
    EXPECT_EQ(plugin()->action("add-contact")->text(), QStringLiteral("&Add to Roster..."));
    // An action can be shown in a contact's menu without being available by name: "remove" gives
    // null here, just like a null name, although the menus list a remove entry.
    EXPECT_EQ(plugin()->action("remove"), nullptr);
    EXPECT_EQ(plugin()->action(nullptr), nullptr);
}

TEST(RosterPluginOptions, ReadsEachKeyWithItsDefaults)
{
    struct Row
    {
        const char* label;
        const char* keys;
        bool autoOpenChat, blinkContact, notifySubscribed, viewByJid, groupOffline;
        int authMode;
        const char* viewMode;
        QRect geometry;
        QList<int> splitter;
    };
    // Each row gives the whole expected state, not just the key it is about, so a key that spills
    // over into another option is noticed. The splitter is {0} without a stored value, because
    // splitting an empty text still gives one empty part, which reads as 0. In the same way "5,,x"
    // becomes {5, 0, 0}. A geometry needs four parts: three leave the rectangle null, while
    // "a,20,300,400" has four and gives x = 0.
    const Row rows[] = {
        {"nothing stored", "", true, true, false, false, false, AuthAsk, "groups", QRect(), {0}},
        {"texts that are no bool", "<autoopen-chat>yes</autoopen-chat><blink-contact>False</blink-contact>", true, true,
         false, false, false, AuthAsk, "groups", QRect(), {0}},
        {"bools stored", "<autoopen-chat>false</autoopen-chat><blink-contact>false</blink-contact>"
                         "<viewby-jid>true</viewby-jid><group-offline>true</group-offline>",
         false, false, false, true, true, AuthAsk, "groups", QRect(), {0}},
        {"notices are never read", "<notify-subscribed>true</notify-subscribed>", true, true, false, false, false,
         AuthAsk, "groups", QRect(), {0}},
        {"auto-accept", "<authmode>auto-accept</authmode><view-mode>domain</view-mode>", true, true, false, false,
         false, AuthAutoAccept, "domain", QRect(), {0}},
        {"auto-deny", "<authmode>auto-deny</authmode><view-mode>online-offline</view-mode>", true, true, false, false,
         false, AuthAutoDeny, "online-offline", QRect(), {0}},
        {"unknown texts", "<authmode>Auto-Accept</authmode><view-mode>tree</view-mode>", true, true, false, false,
         false, AuthAsk, "groups", QRect(), {0}},
        {"chat window", "<chatdialog><geometry>10,20,300,400</geometry><vsplit>120,80</vsplit></chatdialog>", true,
         true, false, false, false, AuthAsk, "groups", QRect(10, 20, 300, 400), {120, 80}},
        {"three numbers, odd parts", "<chatdialog><geometry>10,20,300</geometry><vsplit>5,,x</vsplit></chatdialog>",
         true, true, false, false, false, AuthAsk, "groups", QRect(), {5, 0, 0}},
        {"a part that is no number", "<chatdialog><geometry>a,20,300,400</geometry></chatdialog>", true, true, false,
         false, false, AuthAsk, "groups", QRect(0, 20, 300, 400), {0}},
        {"chat window keys outside chatdialog", "<geometry>1,2,3,4</geometry><vsplit>1,2</vsplit>", true, true, false,
         false, false, AuthAsk, "groups", QRect(), {0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QStringLiteral("<roster>%1</roster>").arg(QLatin1String(row.keys))));
        RosterOptions options;
        options.read(document.documentElement());
        EXPECT_EQ(options.autoOpenChat, row.autoOpenChat);
        // The options compared with a constant are not stored by any row of the table, so these
        // lines check that their defaults hold no matter what else is read.
        EXPECT_TRUE(options.autoOpenMinimized);
        EXPECT_EQ(options.blinkContact, row.blinkContact);
        EXPECT_TRUE(options.notifyOnline);
        EXPECT_EQ(options.notifySubscribed, row.notifySubscribed);
        EXPECT_FALSE(options.notifyUnsubscribed);
        EXPECT_EQ(options.viewByJid, row.viewByJid);
        EXPECT_EQ(options.groupOffline, row.groupOffline);
        EXPECT_EQ(options.authMode, row.authMode);
        EXPECT_EQ(Str(options.viewMode), row.viewMode);
        EXPECT_EQ(options.chatGeometry, row.geometry);
        EXPECT_EQ(options.chatSplitter, row.splitter);
    }
}

TEST(RosterPluginOptions, WritesInItsOrderAndReadsBackWhatItWrote)
{
    // Most values are moved away from the defaults, so a key that is not written or not read back
    // shows up as a difference. The rectangle has a negative x, as a window partly left of the
    // screen would, to check that the minus sign survives the comma-separated text.
    RosterOptions options;
    options.autoOpenMinimized = false;
    options.notifyOnline = false;
    options.viewByJid = true;
    options.viewMode = QStringLiteral("domain");
    options.groupOffline = true;
    options.authMode = AuthAutoDeny;
    options.chatGeometry = QRect(-5, 7, 640, 480);
    options.chatSplitter = {300, 100};
    QDomDocument document;
    QDomElement config = document.createElement(QStringLiteral("roster"));
    document.appendChild(config);
    options.write(document, config);

    // Compares names, values and order in one list. The text of chatdialog is left out because
    // QDomElement::text joins the text of all descendants, which here would run together as
    // "-5,7,640,480300,100". Its two children are checked separately below.
    QStringList tags;
    for (QDomElement child = config.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        tags << child.tagName() + QLatin1Char('=') + (child.tagName() == QLatin1String("chatdialog") ? QString() : child.text());
    EXPECT_EQ(tags, Us({"autoopen-chat=true", "autoopen-minimized=false", "blink-contact=true", "notify-online=false",
                        "notify-subscribed=false", "notify-unsubscribed=false", "viewby-jid=true", "view-mode=domain",
                        "group-offline=true", "authmode=auto-deny", "chatdialog="}));
    const QDomElement dialog = config.firstChildElement(QStringLiteral("chatdialog"));
    EXPECT_EQ(Str(Canon(dialog)), "chatdialog (geometry (\"-5,7,640,480\"), vsplit (\"300,100\"))");

    // Through the text of a file, as the plug-in manager keeps it.
    QDomDocument reread;
    ASSERT_TRUE(reread.setContent(document.toString()));
    RosterOptions back;
    back.read(reread.documentElement());
    EXPECT_EQ(back.autoOpenChat, options.autoOpenChat);
    EXPECT_EQ(back.autoOpenMinimized, options.autoOpenMinimized);
    EXPECT_EQ(back.blinkContact, options.blinkContact);
    EXPECT_EQ(back.notifyOnline, options.notifyOnline);
    EXPECT_EQ(back.viewByJid, options.viewByJid);
    EXPECT_EQ(back.viewMode, options.viewMode);
    EXPECT_EQ(back.groupOffline, options.groupOffline);
    EXPECT_EQ(back.authMode, options.authMode);
    EXPECT_EQ(back.chatGeometry, options.chatGeometry);
    EXPECT_EQ(back.chatSplitter, options.chatSplitter);

    // A record of defaults comes back as defaults (the null rectangle too).
    QDomDocument plain;
    QDomElement plainConfig = plain.createElement(QStringLiteral("roster"));
    RosterOptions().write(plain, plainConfig);
    RosterOptions defaults;
    // Set to the opposite of the default before reading. The true expected afterwards can then
    // only come from read itself and not from a freshly built object. The rectangle counts as null
    // when its width and height are both 0, so a stored "0,0,0,0" also meets the check below.
    defaults.autoOpenChat = false;
    defaults.read(plainConfig);
    EXPECT_TRUE(defaults.autoOpenChat);
    EXPECT_TRUE(defaults.chatGeometry.isNull());
    EXPECT_EQ(defaults.chatSplitter, QList<int>{0});
    EXPECT_EQ(defaults.authMode, AuthAsk);
}

TEST_F(RosterPluginTest, SavesTheOptionsItRuns)
{
    // The stored values differ from what is expected at the end, to show that saving takes the
    // running options and not the record they were read from. Group-offline is stored as true and
    // then switched off, so false is saved. The unknown view mode is ignored and leaves "groups"
    // in force. The authorisation mode is not touched and comes back as it was read.
    configure(QStringLiteral("<authmode>auto-accept</authmode><group-offline>true</group-offline>"));
    user->activate(U(ROSTER));
    plugin()->setGroupOffline(false);
    plugin()->setViewMode(QStringLiteral("nonsense"));
    QDomDocument document;
    QDomElement config = document.createElement(QStringLiteral("roster"));
    plugin()->saveConfig(&document, &config);
    EXPECT_EQ(Str(config.firstChildElement(QStringLiteral("group-offline")).text()), "false");
    EXPECT_EQ(Str(config.firstChildElement(QStringLiteral("authmode")).text()), "auto-accept");
    EXPECT_EQ(Str(config.firstChildElement(QStringLiteral("view-mode")).text()), "groups");
}

// --- contacts and presences --------------------------------------------------

TEST(RosterPluginContact, PresenceRules)
{
    // Fixes the local zone so that the expected local time does not depend on the machine.
    // Shanghai is eight hours ahead of UTC, so the delayed stamp of 12:00 UTC must read 20:00 on
    // the same day.
    TestSupport::ScopedTimeZone zone("Asia/Shanghai");
    struct Row
    {
        const char* label;
        const char* inner;
        int show;
        int priority;
        const char* status;
        const char* time;  // local, "" for now, "invalid"
    };
    // Unusable values fall back and do not cause the presence to be dropped. Show texts are
    // matched with their case, so "Away" counts as plain online. The priority 99999999999 is
    // beyond the 2147483647 an int can hold and ends as 0, as does the text "x". A stamp counts
    // only in the jabber:x:delay namespace; elsewhere the time is that of arrival.
    const Row rows[] = {
        {"no show", "", PresenceOnline, 0, "", ""},
        {"chat", "<show>chat</show>", PresenceChat, 0, "", ""},
        {"away", "<show>away</show><status>开会</status>", PresenceAway, 0, "开会", ""},
        {"xa", "<show>xa</show>", PresenceXa, 0, "", ""},
        {"dnd", "<show>dnd</show>", PresenceDnd, 0, "", ""},
        {"Away in capitals", "<show>Away</show>", PresenceOnline, 0, "", ""},
        {"priority -5", "<priority>-5</priority>", PresenceOnline, -5, "", ""},
        {"priority x", "<priority>x</priority>", PresenceOnline, 0, "", ""},
        {"priority beyond int", "<priority>99999999999</priority>", PresenceOnline, 0, "", ""},
        {"delayed to noon UTC", "<x xmlns='jabber:x:delay' stamp='20090101T12:00:00'/>", PresenceOnline, 0, "",
         "2009-01-01 20:00:00"},
        {"garbage stamp", "<x xmlns='jabber:x:delay' stamp='yesterday'/>", PresenceOnline, 0, "", "invalid"},
        {"stamp in another namespace", "<x xmlns='urn:other' stamp='20090101T12:00:00'/>", PresenceOnline, 0, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RosterContact contact(Jid(QStringLiteral("bob@example.test")));
        // The lower limit for presences that carry no stamp. It lies one second back, so a time
        // taken in the same instant or stored with less precision still passes.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        contact.updatePresence(QStringLiteral("pc"),
                               RecordingChatUser::stanza(Presence(QStringLiteral("bob@example.test/pc"), U(row.inner))));
        // Has to stop the test on failure, because the next line takes the first entry of the
        // list.
        ASSERT_EQ(contact.presences().size(), 1);
        const PresenceInfo* presence = contact.presences().first();
        EXPECT_EQ(contact.show(), row.show);
        EXPECT_EQ(presence->priority, row.priority);
        EXPECT_EQ(presence->status, U(row.status));
        EXPECT_EQ(Str(contact.jid().toString(true)), "bob@example.test/pc");
        // Copied into a std::string so that the comparisons below go by content. Comparing the
        // char pointers themselves would compare addresses.
        const std::string time = row.time;
        if (time.empty())
            EXPECT_GE(presence->time, before);
        else if (time == "invalid")
            EXPECT_FALSE(presence->time.isValid());
        else
            EXPECT_EQ(Str(presence->time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))), time);
    }
}

TEST(RosterPluginContact, TheHighestPriorityIsCurrentAndEqualsKeepTheirArrival)
{
    RosterContact contact(Jid(QStringLiteral("bob@example.test")));
    EXPECT_EQ(contact.show(), PresenceOffline);
    // The resource is passed on its own and the stanza has no from attribute, so these checks show
    // that updatePresence files the presence under its argument.
    const auto presence = [&contact](const char* resource, const char* inner) {
        contact.updatePresence(QLatin1String(resource),
                               RecordingChatUser::stanza(QStringLiteral("<presence>%1</presence>").arg(U(inner))));
    };
    const auto order = [&contact] {
        QStringList resources;
        for (const PresenceInfo* each : contact.presences())
            resources << each->resource + QLatin1Char(':') + QString::number(each->priority);
        return resources.join(QLatin1Char(' '));
    };
    // The first arrival has the lower priority, so sorting has to move the second one ahead of it:
    // pc with 5 before phone with 1. The contact's show and full address follow the first entry of
    // the list, which makes it online at pc although phone is away.
    presence("phone", "<priority>1</priority><show>away</show>");
    presence("pc", "<priority>5</priority>");
    EXPECT_EQ(Str(order()), "pc:5 phone:1");
    EXPECT_EQ(contact.show(), PresenceOnline);
    EXPECT_EQ(Str(contact.jid().resource()), "pc");
    presence("tablet", "<priority>5</priority>");
    EXPECT_EQ(Str(order()), "pc:5 tablet:5 phone:1");
    // A resource's new presence goes where its new priority puts it, after its equals.
    presence("pc", "<priority>5</priority><show>dnd</show>");
    EXPECT_EQ(Str(order()), "tablet:5 pc:5 phone:1");
    presence("phone", "<priority>9</priority>");
    EXPECT_EQ(Str(order()), "phone:9 tablet:5 pc:5");
    EXPECT_EQ(Str(contact.jid().toString(true)), "bob@example.test/phone");
    // A resource without presence changes nothing.
    contact.removePresence(QStringLiteral("watch"));
    EXPECT_EQ(Str(order()), "phone:9 tablet:5 pc:5");
    // Removing the current resource hands its role to the next in the list. Here that is tablet,
    // which shares priority 5 with pc but has stood ahead of it since pc sent its last presence.
    contact.removePresence(QStringLiteral("phone"));
    EXPECT_EQ(Str(contact.jid().toString(true)), "bob@example.test/tablet");
    contact.clearPresences();
    // Without presences the address falls back to its bare form, so no resource that has gone
    // stays attached to it.
    EXPECT_EQ(Str(contact.jid().toString(true)), "bob@example.test");
    EXPECT_EQ(contact.show(), PresenceOffline);
}

TEST_F(RosterPluginTest, DisplayNamesAndTheContactsNodesGoWithIt)
{
    RosterContact named(Jid(QStringLiteral("alice_lab@example.test")));
    // Without a name the part of the address before the underscore is shown. A given name replaces
    // it, until "viewby-jid" puts the address first again.
    EXPECT_EQ(Str(named.displayName()), "alice");
    named.setName(U("爱丽丝"));
    EXPECT_EQ(Str(named.displayName()), "爱丽丝");
    // The contact was built before this change and still follows it, so the display name is worked
    // out from the plug-in's current options at each call and is not stored in the contact.
    configure(QStringLiteral("<viewby-jid>true</viewby-jid>"));
    EXPECT_EQ(Str(named.displayName()), "alice");
    EXPECT_EQ(Str(RosterContact(Jid(QStringLiteral("gateway.example.test"))).displayName()), "");

    // Deleting a contact shown by three rows takes the rows first.
    auto* shown = new RosterContact(Jid(QStringLiteral("dave@example.test")));
    for (int i = 0; i < 3; ++i)
        user->model()->rootItem()->addChild(new ContactNode(shown));
    EXPECT_EQ(shown->nodes().size(), 3);
    // Three new rows stand beside "My Roster" at the top level, which makes four. After the
    // contact is deleted one must be left, and the tester aborts if the rows go without the proper
    // model signals.
    EXPECT_EQ(user->model()->rowCount(), 4);
    delete shown;
    EXPECT_EQ(user->model()->rowCount(), 1);
}

// --- the roster and its pushes ----------------------------------------------

TEST_F(RosterPluginTest, TheRosterResultFillsTheTreeAndLeavesTheServicesAccountsOut)
{
    // The items lie close to the limits of the filter. One service account comes with a resource,
    // one contact has "npc" at the start of its name but belongs to an ordinary domain, and one is
    // on the system domain without being a service account. The last two must stay visible, so
    // Unfiled holds three contacts.
    const QString items =
        QStringLiteral("<item jid='admin@drovane.example' subscription='both'/>"
                       "<item jid='advice@drovane.example/bot' subscription='both'/>"
                       "<item jid='help_npc@drovane.example' subscription='both'/>"
                       "<item jid='npcfan_example@example.test' subscription='both'/>"
                       "<item jid='news@drovane.example' subscription='both'/>"
                       "<item jid='dave_example@example.test' name='王五' subscription='none' ask='subscribe'/>");
    user->activate(QStringLiteral("<query xmlns='jabber:iq:roster'>%1</query>").arg(items));
    // Of the offline, those whose presence the user receives first.
    EXPECT_EQ(Str(tree()), "My Roster\n"
                           "  Unfiled (0/3)\n"
                           "    news\n"
                           "    npcfan\n"
                           "    王五");
    EXPECT_EQ(contact(QStringLiteral("admin@drovane.example")), nullptr);
    EXPECT_EQ(contact(QStringLiteral("help_npc@drovane.example")), nullptr);
    // "none" with a pending request: bits 4, the waiting picture.
    EXPECT_EQ(contact(QStringLiteral("dave_example@example.test"))->subscription(), SubscriptionAsked);
    EXPECT_EQ(pictureOf(U("王五")), QStringLiteral("ask"));
    EXPECT_EQ(pictureOf(QStringLiteral("npcfan")), QStringLiteral("offline"));
    // The system domain's contact without group is filed under "System".
    EXPECT_EQ(Sent(*user),
              Us({"iq id=#id type=set (query{jabber:iq:roster} (item jid=news@drovane.example (group (\"System\"))))"}));
    // Not shown, but known to be in the server's roster until removed there.
    EXPECT_TRUE(plugin()->holdsServiceAccount(Jid(QStringLiteral("advice@drovane.example/x"))));
    EXPECT_TRUE(user->deliver(Push(QStringLiteral("<item jid='advice@drovane.example' subscription='remove'/>"))));
    EXPECT_FALSE(plugin()->holdsServiceAccount(Jid(QStringLiteral("advice@drovane.example"))));
    EXPECT_TRUE(plugin()->holdsServiceAccount(Jid(QStringLiteral("admin@drovane.example"))));
    user->sent.clear();
    user->sent.clear();
    // The server's confirmation. It moves the contact to its new group, so Unfiled drops from
    // three to two. The plug-in must answer with the result alone: a second set at this point
    // would ask again for what the server has just confirmed.
    EXPECT_TRUE(user->deliver(
        Push(QStringLiteral("<item jid='news@drovane.example' subscription='both'><group>System</group></item>"))));
    EXPECT_EQ(Sent(*user), Us({"iq id=push1 type=result"}));
    EXPECT_EQ(Str(tree()), "My Roster\n"
                           "  Unfiled (0/2)\n"
                           "    npcfan\n"
                           "    王五\n"
                           "  System (0/1)\n"
                           "    news");
    // Elsewhere the admin and advice addresses are told by the settings.
    g_GlobalConfig.SetSystemAccounts("boss@example.test", "advice@example.test");
    // The changed settings apply to items as they arrive. The address named as admin is now kept
    // out of the table, while the former admin address, no longer special, becomes an ordinary
    // contact. The fixture's destructor puts the settings back for the next test.
    EXPECT_TRUE(user->deliver(Push(QStringLiteral("<item jid='boss@example.test' subscription='both'/>"))));
    EXPECT_TRUE(user->deliver(Push(QStringLiteral("<item jid='admin@drovane.example' subscription='both'/>"))));
    EXPECT_EQ(contact(QStringLiteral("boss@example.test")), nullptr);
    EXPECT_NE(contact(QStringLiteral("admin@drovane.example")), nullptr);
}

TEST_F(RosterPluginTest, APushChangesOnlyWhatItChanges)
{
    user->activate(U(ROSTER));
    EXPECT_EQ(Str(tree()), "My Roster\n"
                           "  Unfiled (0/1)\n"
                           "    王五\n"
                           "  同事 (0/2)\n"
                           "    张三\n"
                           "    李四\n"
                           "  朋友 (0/1)\n"
                           "    李四");
    // Counts contacts and not rows: the tree above shows four contact rows, since one of the three
    // is in two groups.
    EXPECT_EQ(plugin()->contacts().size(), 3);
    EXPECT_EQ(pictureOf(U("王五")), QStringLiteral("offline"));
    EXPECT_EQ(pictureOf(U("张三")), QStringLiteral("offline"));

    // The same item again leaves the rows alone.
    ContactNode* row = nodeOf(U("张三"));
    EXPECT_FALSE(plugin()->processItem(RecordingChatUser::stanza(
        QStringLiteral("<item jid='zhangsan_example@example.test' name='张三' subscription='both'><group>同事</group></item>"))
                                            .document()
                                            .documentElement()));
    EXPECT_EQ(nodeOf(U("张三")), row);

    // A move: the old group goes with its last contact, the new one comes.
    EXPECT_TRUE(user->deliver(Push(QStringLiteral(
        "<item jid='wangwu_example@example.test' name='王五' subscription='both'><group>朋友</group></item>"))));
    EXPECT_EQ(Str(tree()), "My Roster\n"
                           "  同事 (0/2)\n"
                           "    张三\n"
                           "    李四\n"
                           "  朋友 (0/2)\n"
                           "    李四\n"
                           "    王五");
    // Removed by the server: its rows and the group it alone filled go.
    EXPECT_TRUE(user->deliver(Push(QStringLiteral("<item jid='zhangsan_example@example.test' subscription='remove'/>"))));
    EXPECT_EQ(contact(ZHANGSAN), nullptr);
    EXPECT_EQ(Str(tree()), "My Roster\n"
                           "  同事 (0/1)\n"
                           "    李四\n"
                           "  朋友 (0/2)\n"
                           "    李四\n"
                           "    王五");
    // Only the two pushes were answered. The list has not been cleared during this test, so it
    // also shows that the direct call of processItem sent nothing.
    EXPECT_EQ(Sent(*user), Us({"iq id=push1 type=result", "iq id=push1 type=result"}));

    // A later result without lisi: known, out of the roster, in "Not in list".
    auto* kept = plugin()->createContactNode(contact(LISI));  // as a chat window keeps one
    ASSERT_NE(kept, nullptr);
    user->deactivate();
    user->activate(QStringLiteral("<query xmlns='jabber:iq:roster'><item jid='wangwu_example@example.test' "
                                  "subscription='both'/></query>"));
    // The new item for wangwu has no name, so the old one is gone and the address part is shown.
    // Groups of the roster count online and total, as in (0/1), while "Not in list" gives a single
    // number.
    EXPECT_EQ(Str(tree()), "My Roster\n"
                           "  Unfiled (0/1)\n"
                           "    wangwu\n"
                           "  Not in list (1)\n"
                           "    李四");
    // The flag decides whether contacts outside the roster are returned: false hides lisi and true
    // finds the same object that is in the table. The list from contacts counts roster members
    // only, which leaves one.
    EXPECT_EQ(plugin()->contact(Jid(LISI), false), nullptr);
    EXPECT_EQ(plugin()->contact(Jid(LISI), true), contact(LISI));
    EXPECT_EQ(plugin()->contacts().size(), 1);
    kept->release();
}

// Bad input: each row its answer, what was sent and what the table holds.
TEST_F(RosterPluginTest, BadInputIsRefusedOrTakenWithoutHarm)
{
    user->activate(U(ROSTER));
    // XMPP allows at most 1023 bytes for the node of an address, so 1,100 is clearly too long
    // while the rest of the address is in order.
    const QString longNode = QString(1100, QLatin1Char('n'));
    struct Row
    {
        const char* label;
        QString stanza;
        bool taken;
        QStringList sent;
        int contacts;  // in the table afterwards
    };
    // The rows build on each other, so their order matters. The table starts with three contacts.
    // The push from the own bare address adds one and the push without id adds another, which
    // gives five from there on. A push that is accepted is answered even when its item is
    // unusable, but without an id there is nothing to answer to. A false in the third column means
    // that the plug-in did not take the stanza.
    const Row rows[] = {
        {"push from a foreign address",
         Push(QStringLiteral("<item jid='eve@example.test' subscription='both'/>"),
              QStringLiteral(" id='p' from='mallory@evil.test'")),
         false, {}, 3},
        {"push from the own full address",
         Push(QStringLiteral("<item jid='eve@example.test' subscription='both'/>"),
              QStringLiteral(" id='p' from='alice_example@example.test/phone'")),
         false, {}, 3},
        {"push from the own bare address, two items",
         Push(QStringLiteral("<item jid='eve@example.test' subscription='both'/><item jid='fay@example.test'/>"),
              QStringLiteral(" id='p' from='alice_example@example.test'")),
         true, Us({"iq id=p to=alice_example@example.test type=result"}), 4},
        {"push without id", Push(QStringLiteral("<item jid='gil@example.test'/>"), QString()), true, {}, 5},
        {"push without item", Push(QString()), true, Us({"iq id=push1 type=result"}), 5},
        {"item address @", Push(QStringLiteral("<item jid='@'/>")), true, Us({"iq id=push1 type=result"}), 5},
        {"item address a@", Push(QStringLiteral("<item jid='a@'/>")), true, Us({"iq id=push1 type=result"}), 5},
        {"item of a 1,100-byte node", Push(QStringLiteral("<item jid='%1@example.test'/>").arg(longNode)), true,
         Us({"iq id=push1 type=result"}), 5},
        {"remove of an unknown contact", Push(QStringLiteral("<item jid='nobody@example.test' subscription='remove'/>")),
         true, Us({"iq id=push1 type=result"}), 5},
        {"a roster get", QStringLiteral("<iq type='get' id='g'><query xmlns='jabber:iq:roster'/></iq>"), false, {}, 5},
        {"a set of another namespace", QStringLiteral("<iq type='set' id='s'><query xmlns='jabber:iq:private'/></iq>"),
         false, {}, 5},
        {"presence from an unknown sender", Presence(QStringLiteral("stranger@example.test/x")), false, {}, 5},
        {"presence without from", QStringLiteral("<presence/>"), false, {}, 5},
        {"priority 99999999999", Presence(ZHANGSAN + QStringLiteral("/pc"), QStringLiteral("<priority>99999999999</priority>")),
         true, {}, 5},
        {"a garbage stamp",
         Presence(LISI + QStringLiteral("/pc"), QStringLiteral("<x xmlns='jabber:x:delay' stamp='2009-13-45'/>")), true, {},
         5},
        {"a probe", Presence(LISI + QStringLiteral("/pc"), QString(), QStringLiteral("probe")), false, {}, 5},
        {"subscribe without from", QStringLiteral("<presence type='subscribe'/>"), false, {}, 5},
        {"message without from", QStringLiteral("<message><body>hi</body></message>"), false, {}, 5},
        {"message from an address that does not parse", QStringLiteral("<message from='@'><body>hi</body></message>"),
         false, {}, 5},
        {"error message from a stranger",
         QStringLiteral("<message from='stranger@example.test/x' type='error'><body>hi</body></message>"), false, {}, 5},
        {"empty message", QStringLiteral("<message from='%1/pc'/>").arg(ZHANGSAN), false, {}, 5},
        {"another kind", QStringLiteral("<stream:features xmlns:stream='http://etherx.jabber.org/streams'/>"), false, {},
         5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        user->sent.clear();
        EXPECT_EQ(user->deliver(row.stanza), row.taken);
        EXPECT_EQ(Sent(*user), row.sent);
        EXPECT_EQ(plugin()->TEST_contactTable().size(), row.contacts);
    }
    // None of the refused messages may leave an event behind, since an event would make an unknown
    // or unreadable sender blink.
    EXPECT_EQ(EventQueue::instance()->count(), 0);
    EXPECT_EQ(contact(QStringLiteral("eve@example.test"))->subscription(), SubscriptionTo | SubscriptionFrom);
    // This contact was the second item of the accepted push. Only the first item of a push is
    // used, so it must not have an entry.
    EXPECT_EQ(contact(QStringLiteral("fay@example.test")), nullptr);
    EXPECT_EQ(contact(ZHANGSAN)->presences().first()->priority, 0);
    EXPECT_FALSE(contact(LISI)->presences().first()->time.isValid());
    // Checks the rule the table rests on: each key finds a contact, and the key equals that
    // contact's bare address. An entry made from one of the malformed addresses would break it.
    for (const QString& address : plugin()->TEST_contactTable().keys()) {
        RosterContact* each = contact(address);
        ASSERT_NE(each, nullptr) << Str(address);
        EXPECT_EQ(each->jid().toString(false), address);
    }
}

// --- presences ----------------------------------------------------------------

TEST_F(RosterPluginTest, PresencesMoveTheirContactAndLaterOnesPlayTheOnlineSound)
{
    // The player only writes down what it was asked to play. The recorder is declared first, so it
    // is still there when the player that refers to it goes.
    SoundCalls sounds;
    RecordingSounds player(sounds);
    plugin()->setSoundPlayer(&player);
    // The folder need not exist. It serves to make the path of the sound file predictable, so the
    // expected "/data/sounds/online.wav" can be checked as text.
    user->setDataDir(QDir(QStringLiteral("/data")));
    user->activate(U(ROSTER));

    // Within ten seconds of the activation: no sound.
    EXPECT_TRUE(user->deliver(Presence(ZHANGSAN + QStringLiteral("/pc"),
                                       QStringLiteral("<show>away</show><status>开会</status>"))));
    EXPECT_EQ(pictureOf(U("张三")), QStringLiteral("away"));
    // An away contact counts as online, so his group shows 1 of 2. His status text is added to the
    // name after a dash, and he stands before the offline contact of the same group.
    EXPECT_EQ(Str(tree()), "My Roster\n"
                           "  Unfiled (0/1)\n"
                           "    王五\n"
                           "  同事 (1/2)\n"
                           "    张三 - 开会\n"
                           "    李四\n"
                           "  朋友 (0/1)\n"
                           "    李四");
    EXPECT_TRUE(sounds.played.empty());

    // A second resource at priority 5 makes him online.
    EXPECT_TRUE(user->deliver(Presence(ZHANGSAN + QStringLiteral("/phone"), QStringLiteral("<priority>5</priority>"))));
    EXPECT_EQ(pictureOf(U("张三")), QStringLiteral("online"));
    EXPECT_EQ(Str(contact(ZHANGSAN)->jid().toString(true)), "zhangsan_example@example.test/phone");

    // Both gone: offline, at the end of his group, or in "Offline".
    plugin()->TEST_setSessionElapsed(10001);
    for (const char* resource : {"/pc", "/phone"})
        EXPECT_TRUE(user->deliver(Presence(ZHANGSAN + QLatin1String(resource), QString(), QStringLiteral("unavailable"))));
    EXPECT_EQ(pictureOf(U("张三")), QStringLiteral("offline"));
    EXPECT_TRUE(sounds.played.empty());
    plugin()->setGroupOffline(true);
    // The groups still count their contacts, so they stay, without rows.
    EXPECT_EQ(Str(tree()), "My Roster\n"
                           "  Unfiled\n"
                           "  同事\n"
                           "  朋友\n"
                           "  Offline (3)\n"
                           "    张三\n"
                           "    李四\n"
                           "    王五");

    // Offline to online after ten seconds: one sound; online to away: none.
    EXPECT_TRUE(user->deliver(Presence(LISI + QStringLiteral("/pc"))));
    EXPECT_TRUE(user->deliver(Presence(LISI + QStringLiteral("/pc"), QStringLiteral("<show>away</show>"))));
    ASSERT_EQ(sounds.played.size(), 1u);
    EXPECT_EQ(Str(sounds.played.front().first), "/data/sounds/online.wav");
    EXPECT_EQ(Str(tree()), "My Roster\n"
                           "  Unfiled\n"
                           "  同事 (1/1)\n"
                           "    李四\n"
                           "  朋友 (1/1)\n"
                           "    李四\n"
                           "  Offline (2)\n"
                           "    张三\n"
                           "    王五");
    // A new activation restarts the quiet time.
    user->deactivate();
    user->activate(U(ROSTER));
    EXPECT_TRUE(user->deliver(Presence(LISI + QStringLiteral("/pc"))));
    EXPECT_EQ(sounds.played.size(), 1u);
    // With "notify-online" off nothing plays.
    plugin()->TEST_setSessionElapsed(20000);
    plugin()->options().notifyOnline = false;
    EXPECT_TRUE(user->deliver(Presence(WANGWU + QStringLiteral("/pc"))));
    EXPECT_EQ(sounds.played.size(), 1u);
    EXPECT_TRUE(Sent(*user).isEmpty());
}

TEST_F(RosterPluginTest, EachViewModeAndGroupOfflineRebuildTheTree)
{
    configure(QStringLiteral("<view-mode>online-offline</view-mode>"));
    // A stranger's message waits and blinks, so the stranger gets a row.
    plugin()->options().autoOpenChat = false;
    user->activate(U(ROSTER));
    EXPECT_TRUE(user->deliver(Presence(LISI + QStringLiteral("/pc"))));
    EXPECT_TRUE(user->deliver(QStringLiteral("<message from='erin@other.test/x'><body>hi</body></message>")));
    // The row of a stranger is made by the blink tick and not by the arrival of the message.
    // Without this call "Not in list" would be missing from the expected trees.
    tick();
    struct Row
    {
        const char* mode;
        bool groupOffline;
        const char* tree;
    };
    // Specials last, "Offline" (-999) before "Not in list" (-1000).
    const Row rows[] = {
        {"online-offline", false,
         "My Roster\n  Online (1)\n    李四\n  Offline (2)\n    张三\n    王五\n  Not in list (1)\n    erin"},
        {"domain", false,
         "My Roster\n  example.test (3)\n    李四\n    张三\n    王五\n  Not in list (1)\n    erin"},
        {"domain", true,
         "My Roster\n  example.test (1)\n    李四\n  Offline (2)\n    张三\n    王五\n  Not in list (1)\n    erin"},
        {"groups", true,
         "My Roster\n  Unfiled\n  同事 (1/1)\n    李四\n  朋友 (1/1)\n    李四\n  Offline (2)\n    张三\n    王五\n"
         "  Not in list (1)\n    erin"},
        {"groups", false,
         "My Roster\n  Unfiled (0/1)\n    王五\n  同事 (1/2)\n    李四\n    张三\n  朋友 (1/1)\n    李四\n"
         "  Not in list (1)\n    erin"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.mode) + (row.groupOffline ? ", offline apart" : ""));
        plugin()->setViewMode(QLatin1String(row.mode));
        plugin()->setGroupOffline(row.groupOffline);
        EXPECT_EQ(Str(tree()), row.tree);
        EXPECT_EQ(Str(plugin()->options().viewMode), row.mode);
    }
    // Each contact in the table once, each row registered with its contact.
    int registered = 0;
    // The last row of the table showed plain groups, so the sum is 1 for zhangsan, 2 for lisi with
    // her two groups, 1 for wangwu and 1 for the stranger. A higher number would mean that
    // rebuilding left old rows registered with their contacts.
    for (RosterContact* each : plugin()->TEST_contactTable())
        registered += each->nodes().size();
    EXPECT_EQ(registered, 5);
}

TEST_F(RosterPluginTest, SubscriptionRequestsFollowTheAuthorisationMode)
{
    const QString carol = QStringLiteral("carol_example@example.test");
    struct Row
    {
        const char* label;
        const char* keys;
        QStringList sent;
        int events;
    };
    // A single plug-in runs through all rows and is configured again for each. The first row shows
    // that nothing stored means the same as "ask": no answer goes out and one event waits for the
    // user. The two automatic modes answer at once and leave no event.
    const Row rows[] = {
        {"nothing stored asks", "", {}, 1},
        {"ask", "<authmode>ask</authmode>", {}, 1},
        {"auto-accept", "<authmode>auto-accept</authmode>",
         Us({"presence to=carol_example@example.test type=subscribed"}), 0},
        {"auto-deny", "<authmode>auto-deny</authmode>", Us({"presence to=carol_example@example.test type=unsubscribed"}),
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EventQueue::instance()->clear();
        configure(QLatin1String(row.keys));
        user->activate();
        // Cleared after the activation, so that only the reaction to the request is compared.
        user->sent.clear();
        // The request comes from a full address, while the answer, the event and the entry in the
        // blink table all use the bare one.
        EXPECT_TRUE(user->deliver(Presence(carol + QStringLiteral("/home"), QString(), QStringLiteral("subscribe"))));
        EXPECT_EQ(Sent(*user), row.sent);
        // Has to stop the test when the number is wrong, because the block below takes the first
        // event from the queue.
        ASSERT_EQ(EventQueue::instance()->count(), row.events);
        if (row.events == 1) {
            INode* event = EventQueue::instance()->first();
            EXPECT_NE(dynamic_cast<SystemEvent*>(event), nullptr);
            EXPECT_EQ(event->sortPriority(), 1000);
            EXPECT_EQ(Str(event->jid()->toString(false)), Str(carol));
            EXPECT_EQ(plugin()->TEST_blinkTable().keys(), QStringList{carol});
        }
        // The notices are taken and change nothing; the service's accounts
        // were answered by the main window.
        user->sent.clear();
        for (const char* type : {"subscribed", "unsubscribed"})
            EXPECT_TRUE(user->deliver(Presence(carol, QString(), QLatin1String(type)))) << type;
        EXPECT_TRUE(user->deliver(Presence(QStringLiteral("admin@drovane.example"), QString(), QStringLiteral("subscribe"))));
        // An unsubscribe is not taken, unlike the other types in this loop, so the false tells
        // that the plug-in leaves it to others.
        EXPECT_FALSE(user->deliver(Presence(carol, QString(), QStringLiteral("unsubscribe"))));
        EXPECT_TRUE(user->sent.isEmpty());
        EXPECT_EQ(EventQueue::instance()->count(), row.events);
    }
}

// --- messages, blinking and the session ---------------------------------------

TEST_F(RosterPluginTest, AWaitingMessageBlinksItsSenderUntilTheQueueLetsGo)
{
    // Messages wait instead of opening their windows.
    plugin()->options().autoOpenChat = false;
    user->activate(U(ROSTER));
    EXPECT_TRUE(user->deliver(QStringLiteral("<message from='%1/pc' type='chat'><body>在吗</body></message>").arg(ZHANGSAN)));
    ASSERT_EQ(EventQueue::instance()->count(), 1);
    EXPECT_NE(dynamic_cast<ChatEvent*>(EventQueue::instance()->first()), nullptr);
    // The timer is started by the message itself; the test has not called anything for it. At 500
    // milliseconds a tick, the picture is shown for half a second and hidden for half a second.
    ASSERT_TRUE(plugin()->TEST_blinkTimer()->isActive());
    EXPECT_EQ(plugin()->TEST_blinkTimer()->interval(), 500);

    // Ticks alternate the chat picture and none.
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
        // The test runs no event loop of its own, so the real timer does not fire in between and
        // each entry of the list belongs to exactly one tick.
        tick();
        seen << pictureOf(U("张三"));
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("chat"), QString(), QStringLiteral("chat"), QString()}));
    // Steady with "blink-contact" off.
    plugin()->options().blinkContact = false;
    seen.clear();
    for (int i = 0; i < 3; ++i) {
        tick();
        seen << pictureOf(U("张三"));
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("chat"), QStringLiteral("chat"), QStringLiteral("chat")}));

    // A stranger's message waits too; the next tick shows it in "Not in list".
    EXPECT_TRUE(user->deliver(QStringLiteral("<message from='erin_example@example.test/x'><body>hello</body></message>")));
    EXPECT_EQ(contact(QStringLiteral("erin_example@example.test")), nullptr);
    EXPECT_FALSE(find(QStringLiteral("Not in list")).isValid());
    tick();
    EXPECT_EQ(pictureOf(QStringLiteral("erin")), QStringLiteral("chat"));
    EXPECT_TRUE(find(QStringLiteral("Not in list (1)")).isValid());
    // The row exists and the contact is in the table, but it is still no member of the roster, so
    // the lookup limited to the roster gives null.
    EXPECT_EQ(plugin()->contact(Jid(QStringLiteral("erin_example@example.test")), false), nullptr);

    // Its actions: the next event first, and the way into the roster.
    RosterContact* erin = contact(QStringLiteral("erin_example@example.test"));
    // A contact with a waiting event offers to receive it by default, and one without opens the
    // chat window. The default action thus depends on the queue's state and has to be asked for
    // anew each time.
    EXPECT_EQ(plugin()->contactDefaultAction(erin)->text(), QStringLiteral("Receive &Next Event"));
    EXPECT_EQ(plugin()->contactDefaultAction(contact(LISI))->text(), QStringLiteral("Open &Chat Window"));

    // The queue let go of zhangsan: his status picture comes back.
    plugin()->stopBlink(Jid(ZHANGSAN));
    EXPECT_EQ(pictureOf(U("张三")), QStringLiteral("offline"));
    EXPECT_TRUE(plugin()->TEST_blinkTimer()->isActive());

    // Deactivated: the timer stops; contacts without nodes go, the others lose their presences.
    EXPECT_TRUE(user->deliver(Presence(LISI + QStringLiteral("/pc"))));
    auto* kept = plugin()->createContactNode(contact(LISI));
    user->deactivate();
    EXPECT_FALSE(plugin()->TEST_blinkTimer()->isActive());
    EXPECT_EQ(plugin()->TEST_contactTable().keys(), QStringList{LISI});
    EXPECT_TRUE(contact(LISI)->presences().isEmpty());
    // The blink table outlives the session although the stranger's contact is gone. The address is
    // kept because the message still waits, and this is what starts the timer again at the next
    // activation.
    EXPECT_EQ(plugin()->TEST_blinkTable().keys(), QStringList{QStringLiteral("erin_example@example.test")});
    EXPECT_EQ(user->model()->rowCount(rootIndex()), 0);
    // The next activation blinks again.
    user->activate(U(ROSTER));
    EXPECT_TRUE(plugin()->TEST_blinkTimer()->isActive());
    // Released before the user ends, so that no node holds lisi any longer. Ending differs from
    // deactivating in that it also empties the blink table.
    kept->release();
    user->end();
    EXPECT_TRUE(plugin()->TEST_contactTable().isEmpty());
    EXPECT_TRUE(plugin()->TEST_blinkTable().isEmpty());
    EXPECT_EQ(user->model()->rowCount(rootIndex()), 0);
}

TEST_F(RosterPluginTest, TheContactIconTellsBlockedWaitingAndUnauthorisedContacts)
{
    TestPrivacyPlugin privacy;
    privacy.blocked.insert(LISI);
    // Entered before the roster arrives, because the rows get their pictures as the items are
    // processed and the plug-in has to find the privacy part by then.
    user->plugins.insert(TestPrivacyPlugin::UUID_TEXT, &privacy);
    user->activate(QStringLiteral("<query xmlns='jabber:iq:roster'>"
                                  "<item jid='a_example@example.test' subscription='to'/>"
                                  "<item jid='b_example@example.test' subscription='from'/>"
                                  "<item jid='c_example@example.test' subscription='from' ask='subscribe'/>"
                                  "<item jid='lisi_example@example.test' subscription='both'/>"
                                  "<item jid='d_example@example.test' subscription='none'/>"
                                  "</query>"));
    EXPECT_TRUE(user->deliver(Presence(QStringLiteral("d_example@example.test/x"), QStringLiteral("<show>xa</show>"))));
    struct Row
    {
        const char* row;
        const char* picture;
    };
    // Shows which reason wins for a picture. The contact with "from" lets the user send but not
    // receive presences, so it has no authorisation, and a pending request turns this into "ask".
    // Being blocked wins over a full subscription. A presence that did arrive wins over a missing
    // subscription, so the last row shows "xa" and not "noauth".
    const Row rows[] = {
        {"a", "offline"}, {"b", "noauth"}, {"c", "ask"}, {"lisi", "block"}, {"d", "xa"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Str(pictureOf(QLatin1String(row.row))), row.picture) << row.row;
    EXPECT_TRUE(privacy.asked.contains(LISI));
}

TEST_F(RosterPluginTest, DroppedFilesGoToTheFileTransferPlugin)
{
    user->activate(U(ROSTER));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("report.txt"));
    // Creates an empty file. The temporary QFile is destroyed at the end of the statement, which
    // closes it, and the path then names a real local file for the drop.
    QFile(file).open(QIODevice::WriteOnly);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    ContactNode* row = nodeOf(U("张三"));
    ASSERT_NE(row, nullptr);
    // Without the plug-in nothing goes and the drop is refused.
    EXPECT_FALSE(row->drop(&data, Qt::CopyAction));

    TestFileTransferPlugin transfer;
    user->plugins.insert(TestFileTransferPlugin::UUID_TEXT, &transfer);
    EXPECT_TRUE(row->drop(&data, Qt::CopyAction));
    ASSERT_EQ(transfer.sent.size(), 1);
    // The transfer is addressed to the bare address, since the contact is offline and has no
    // resource.
    EXPECT_EQ(transfer.sent.first().first, ZHANGSAN);
    EXPECT_EQ(transfer.sent.first().second, file);
    user->plugins.clear();
    // The plug-in is looked up at each call and not remembered, so removing it takes effect at
    // once. The roster sends no stanza of its own for a file in either case.
    EXPECT_FALSE(plugin()->sendFile(Jid(ZHANGSAN), file));
    EXPECT_TRUE(Sent(*user).isEmpty());
}

// --- actions -------------------------------------------------------------------

TEST_F(RosterPluginTest, ContactMenusListTheirBlocksAndTheExtraActionsInOrder)
{
    user->activate(QStringLiteral("<query xmlns='jabber:iq:roster'>"
                                  "<item jid='bob_example@example.test' subscription='both'/>"
                                  "<item jid='icq.example.test' subscription='both'/>"
                                  "</query>"));
    // Writes a menu as one line. A null action in the list stands for a separator and is shown as
    // "-", so whoever walks such a list must check for null.
    const auto texts = [](const QList<QAction*>& actions) {
        QStringList list;
        for (QAction* action : actions)
            list << (action == nullptr ? QStringLiteral("-") : action->text());
        return list.join(QLatin1Char('|'));
    };
    QStringList menus;
    // Serves as the receiver of the connection, which ends when this object is destroyed. The
    // plug-in lives on after the test, and without the receiver its signal would later call a
    // lambda that refers to a list already gone. Declared after the list, it is destroyed before
    // it.
    QObject context;
    QObject::connect(plugin(), &RosterPlugin::contactMenuAboutToShow, &context,
                     [&menus](const Jid& jid) { menus << jid.toString(false); });
    EXPECT_EQ(Str(texts(plugin()->contactActions(contact(QStringLiteral("bob_example@example.test"))))),
              "Check His Advice|Open &Chat Window|-|Re&name|&Edit Groups...|&Remove");
    // An address without a node part is treated as a gateway and gets the two log entries in a
    // block of their own. The other blocks are the same as for a person.
    EXPECT_EQ(Str(texts(plugin()->contactActions(contact(QStringLiteral("icq.example.test"))))),
              "Check His Advice|Open &Chat Window|-|&Log On|Log &Off|-|Re&name|&Edit Groups...|&Remove");
    plugin()->options().autoOpenChat = false;
    EXPECT_TRUE(user->deliver(QStringLiteral("<message from='erin@example.test'><body>x</body></message>")));
    // Passing true creates the contact at once, so the test needs no blink tick to get at the
    // sender. As she is outside the roster, her menu offers adding her in place of renaming,
    // groups and removal.
    RosterContact* erin = plugin()->findContact(Jid(QStringLiteral("erin@example.test")), true);
    EXPECT_EQ(Str(texts(plugin()->contactActions(erin))),
              "Receive &Next Event|Check His Advice|Open &Chat Window|-|&Add to Roster...");
    // The signal comes once for each menu built and carries the bare address. The check stands
    // before the calls below, which build further menus and add to the list.
    EXPECT_EQ(menus, (QStringList{QStringLiteral("bob_example@example.test"), QStringLiteral("icq.example.test"),
                                  QStringLiteral("erin@example.test")}));
    // A gateway logged off offers 登录 alone, one logged on 注销 alone.
    const auto gatewayState = [&] {
        const QList<QAction*> actions = plugin()->contactActions(contact(QStringLiteral("icq.example.test")));
        QStringList enabled;
        for (QAction* action : actions)
            if (action != nullptr &&
                (action->text() == QStringLiteral("&Log On") || action->text() == QStringLiteral("Log &Off")))
                enabled << action->text() + QLatin1Char('=') +
                               (action->isEnabled() ? QLatin1Char('1') : QLatin1Char('0'));
        return Str(enabled.join(QLatin1Char(' ')));
    };
    EXPECT_EQ(gatewayState(), "&Log On=1 Log &Off=0");
    EXPECT_TRUE(user->deliver(QStringLiteral("<presence from='icq.example.test'/>")));
    EXPECT_EQ(gatewayState(), "&Log On=0 Log &Off=1");
    EXPECT_TRUE(user->deliver(QStringLiteral("<presence from='icq.example.test' type='unavailable'/>")));
    EXPECT_EQ(gatewayState(), "&Log On=1 Log &Off=0");

    // Extra actions by their numbers: 5, 20, 5 and -1000.
    QAction first(QStringLiteral("five (first)"));
    first.setData(5);
    QAction twenty(QStringLiteral("twenty"));
    twenty.setData(20);
    QAction second(QStringLiteral("five (second)"));
    second.setData(5);
    QAction late(QStringLiteral("late"));
    late.setData(-1000);
    for (QAction* action : {&first, &twenty, &second, &late})
        plugin()->addContactAction(action);
    // Larger numbers come first and equal ones keep the order in which they were added: 20, then
    // the two with 5. For a roster member these stand between the chat block and the editing
    // block, while the negative number goes to the very end behind its own separator.
    EXPECT_EQ(Str(texts(plugin()->contactActions(contact(QStringLiteral("bob_example@example.test"))))),
              "Check His Advice|Open &Chat Window|-|twenty|five (first)|five (second)|-|Re&name|&Edit Groups...|&Remove|-|late");
    EXPECT_EQ(Str(texts(plugin()->contactActions(erin))),
              "Receive &Next Event|Check His Advice|Open &Chat Window|-|&Add to Roster...|-|twenty|five (first)|"
              "five (second)|-|late");
    EXPECT_EQ(plugin()->action("chat")->icon().isNull(), false);
}

TEST_F(RosterPluginTest, TheActionsSendTheirPresencesAndRosterChanges)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The question boxes write their texts to the file named here, which is read back at the end.
    // The variable belongs to the whole process, so it is removed again before the test finishes,
    // as the folder goes with it.
    qputenv("DV_TEST_BOX_LOG", dir.filePath(QStringLiteral("boxes.log")).toUtf8());
    user->activate(QStringLiteral("<query xmlns='jabber:iq:roster'>"
                                  "<item jid='bob_example@example.test' name='鲍勃' subscription='both'><group>同事</group>"
                                  "<group>朋友</group></item>"
                                  "<item jid='icq.example.test' name='ICQ' subscription='both'/>"
                                  "</query>"));
    // Gives the gateway a resource. The log-on and log-off presences expected below go to exactly
    // this full address and not to the bare one.
    EXPECT_TRUE(user->deliver(Presence(QStringLiteral("icq.example.test/registered"))));
    // Triggers a menu entry as a click would: it looks for the entry by its text in the contact's
    // real menu and emits its signal with the row's node. Separators are null and pass through
    // qobject_cast as null. An entry that is not offered sends nothing, which shows up as a
    // difference in the sent stanzas.
    const auto run = [this](const char* action, const QString& row) {
        auto* node = user->model()->node(find(row));
        for (QAction* each : plugin()->contactActions(nodeOf(row)->contact())) {
            auto* nodeAction = qobject_cast<NodeAction*>(each);
            if (nodeAction != nullptr && each->text() == QLatin1String(action))
                emit nodeAction->triggered(node);
        }
    };
    struct Row
    {
        const char* label;
        std::function<void()> act;
        QStringList sent;
    };
    // The lambdas look up their row when they run, not when the table is built, so each works on
    // the tree as it is by then. Slots called by name need the parameter type written as in their
    // signature, which is why the contact node is passed as INode*. A rename sends both groups
    // along, because a roster set replaces the whole item and groups left out would be lost.
    const Row rows[] = {
        {"log on", [&] { run("&Log On", QStringLiteral("ICQ")); },
         Us({"presence to=icq.example.test/registered"})},
        {"log off", [&] { run("Log &Off", QStringLiteral("ICQ")); },
         Us({"presence to=icq.example.test/registered type=unavailable"})},
        {"request", [&] { QMetaObject::invokeMethod(plugin(), "slotAuthRequest", Q_ARG(INode*, nodeOf(U("鲍勃")))); },
         Us({"presence to=bob_example@example.test type=subscribe"})},
        {"grant", [&] { QMetaObject::invokeMethod(plugin(), "slotAuthGrant", Q_ARG(INode*, nodeOf(U("鲍勃")))); },
         Us({"presence to=bob_example@example.test type=subscribed"})},
        {"revoke answered No", [&] { QMetaObject::invokeMethod(plugin(), "slotAuthRevoke", Q_ARG(INode*, nodeOf(U("鲍勃")))); },
         {}},
        {"revoke answered Yes",
         [&] {
             // Questions are answered with No unless this is set. It is switched back right away,
             // so that the two removal rows further down are refused.
             plugin()->TEST_setQuestionAnswer(true);
             QMetaObject::invokeMethod(plugin(), "slotAuthRevoke", Q_ARG(INode*, nodeOf(U("鲍勃"))));
             plugin()->TEST_setQuestionAnswer(false);
         },
         Us({"presence to=bob_example@example.test type=unsubscribed"})},
        {"rename in place", [&] { nodeOf(U("鲍勃"))->rename(U("老鲍")); },
         Us({"iq id=#id type=set (query{jabber:iq:roster} (item jid=bob_example@example.test name=老鲍 (group (\"同事\"), "
             "group (\"朋友\"))))"})},
        {"remove answered No", [&] { run("&Remove", U("鲍勃")); }, {}},
        {"remove by a URI answered No",
         [&] {
             // A removal asked for by a URI has to pass the same question as the menu entry, so
             // with No it must send nothing.
             XmppUri uri;
             uri.jid = Jid(QStringLiteral("bob_example@example.test"));
             uri.action = QStringLiteral("remove");
             plugin()->handleUri(uri);
         },
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        user->sent.clear();
        row.act();
        EXPECT_EQ(Sent(*user), row.sent);
    }
    // The name changes only with the push.
    EXPECT_TRUE(find(U("鲍勃")).isValid());
    QFile log(dir.filePath(QStringLiteral("boxes.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString boxes = QString::fromUtf8(log.readAll());
    // The refused actions sent nothing, so the log is the proof that the user was really asked.
    // The revocation names the full bare address, while a removal question shows the short form
    // taken from it.
    EXPECT_TRUE(boxes.contains(QStringLiteral("Are you sure to remove authorization from <b>bob_example@example.test</b>?")))
        << Str(boxes);
    EXPECT_TRUE(boxes.contains(QStringLiteral("Are you sure to remove <b>bob</b> from your roster?"))) << Str(boxes);

    // Yes removes the row at once and sends the removal.
    user->sent.clear();
    // This time the tree changes without waiting for the server's push, unlike renaming. The
    // contact is in two groups, so a single removal has to take both rows and the entry in the
    // table.
    plugin()->TEST_setQuestionAnswer(true);
    run("&Remove", U("鲍勃"));
    EXPECT_EQ(Sent(*user), Us({"iq id=#id type=set (query{jabber:iq:roster} (item jid=bob_example@example.test "
                               "subscription=remove))"}));
    EXPECT_FALSE(find(U("鲍勃")).isValid());
    EXPECT_EQ(contact(QStringLiteral("bob_example@example.test")), nullptr);
    qunsetenv("DV_TEST_BOX_LOG");
}

} // namespace RosterPlugin_test
