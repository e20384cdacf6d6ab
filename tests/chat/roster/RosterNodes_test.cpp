// The roster's nodes and view modes as the real roster plug-in places them in
// a node tree model (under a fatal QAbstractItemModelTester): texts, tool
// tips, colours and order; group counts and the life of groups; drag and
// drop between groups and of files; the group menu with its rename and
// removals; the domain and online modes; the root node and the two events;
// and the pane's tree.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include "ChatCoreTestSupport.h"
#include "ChatMetaTypes.h"
#include "ChatStatics.h"
#include "EventQueue.h"
#include "EventQueueNode.h"
#include "NodeAction.h"
#include "RecordingChatUser.h"
#include "RosterEvents.h"
#include "RosterNodes.h"
#include "NodeTreeWidget.h"
#include "RosterPane.h"
#include "RosterPlugin.h"
#include "RosterView.h"
#include "TestRosterPlugins.h"
#include "WidgetTestSupport.h"

namespace RosterNodes_test {

namespace {

using ChatCoreTest::ChatLogCapture;

// Decodes the literal as UTF-8, so that the Chinese and accented names compare equal to the texts
// the model gives. A Latin-1 conversion would turn each byte of a name into a character of its
// own.
QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

// Keeps the order of the texts, so comparing the result with rows() or tree() checks the sorting
// as well as the contents. An empty vector gives an empty list, which is how a case says that
// nothing was sent.
QStringList u8List(const std::vector<const char*>& texts)
{
    QStringList list;
    for (const char* text : texts)
        list << u8(text);
    return list;
}

// Parses with namespace processing on, since the roster query is later looked up by its namespace.
// Malformed XML is reported with its text but does not end the test, because EXPECT_TRUE lets the
// function go on.
XmlStanza parsedStanza(const QString& xml)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(xml, true)) << xml.toStdString();
    return XmlStanza(static_cast<const QDomNode&>(document));
}

// A roster push of one item, with an id.
XmlStanza rosterPush(const QString& item)
{
    // The item is pasted in as it is, so the caller must pass well-formed XML with its entities
    // already escaped. Pushes go in through deliver() and are not recorded in user.sent, so
    // sentSets() does not count them.
    return parsedStanza(QStringLiteral("<iq type=\"set\" id=\"push1\"><query xmlns=\"jabber:iq:roster\">") + item +
                        QStringLiteral("</query></iq>"));
}

// Without a type the attribute is left out altogether, which in XMPP means "available";
// "unavailable" or "subscribe" has to be named. The address and the inner XML are inserted
// unescaped, so a resource with angle brackets must come in as entities.
XmlStanza presenceOf(const QString& from, const QString& inner = QString(), const QString& type = QString())
{
    // The leading space belongs to the attribute, so an empty type leaves no stray text behind the
    // address. The three-argument arg() below fills all places in one pass, so a percent sign in a
    // value is not taken for another place.
    const QString typeAttribute = type.isEmpty() ? QString() : QStringLiteral(" type=\"%1\"").arg(type);
    return parsedStanza(QStringLiteral("<presence from=\"%1\"%2>%3</presence>").arg(from, typeAttribute, inner));
}

// The item of each roster set sent: "jid|name|group,group" (groups sorted),
// "jid remove" for a removal.
QStringList sentSets(const QList<XmlStanza>& sent)
{
    // Keeps the order in which the sets were sent. Where a test causes sets for several contacts
    // at once it sorts the result itself, so that it does not depend on which contact went first.
    QStringList sets;
    for (const XmlStanza& stanza : sent) {
        if (stanza.kind() != StanzaIq || stanza.type() != QLatin1String("set"))
            continue;
        // A set without a roster item would give a null element here. Its attributes read as
        // empty, so it would come out as "||" and fail a comparison rather than vanish from the
        // list.
        const QDomElement item = stanza.elementNS(QStringLiteral("jabber:iq:roster"), QStringLiteral("query"))
                                     .firstChildElement(QStringLiteral("item"));
        // A removal needs no more than the address, so it is written in its own short form before
        // the name and groups are read.
        if (item.attribute(QStringLiteral("subscription")) == QLatin1String("remove")) {
            sets << item.attribute(QStringLiteral("jid")) + QStringLiteral(" remove");
            continue;
        }
        QStringList groups;
        for (QDomElement group = item.firstChildElement(QStringLiteral("group")); !group.isNull();
             group = group.nextSiblingElement(QStringLiteral("group")))
            groups << group.text();
        // A contact holds its groups in a QSet, which has no fixed order, so the names are sorted
        // to make the expected text stable.
        groups.sort();
        sets << QStringList{item.attribute(QStringLiteral("jid")), item.attribute(QStringLiteral("name")),
                            groups.join(QLatin1Char(','))}
                    .join(QLatin1Char('|'));
    }
    return sets;
}

// The real roster plug-in signed in for a recording user, whose tree is
// watched by a fatal QAbstractItemModelTester, its roster loaded and the
// session active; reset before and after.
struct RosterRig
{
    // The order matters. The plug-in is one shared instance, so what an earlier test left is
    // cleared first; then it is initialised for this user, told its mode, and only after that
    // given the roster items by activate().
    explicit RosterRig(const QString& items, const QString& viewMode = QStringLiteral("groups"),
                       bool groupOffline = false)
    {
        roster->TEST_reset();
        QDomDocument document;
        QDomElement config = document.createElement(QStringLiteral("plugin"));
        EXPECT_TRUE(roster->initialize(&user, &config));
        // Mode and offline grouping are chosen before the items arrive, so the contacts are placed
        // by them from the start and the test does not begin with a change of view.
        roster->setViewMode(viewMode);
        roster->setGroupOffline(groupOffline);
        user.activate(QStringLiteral("<query xmlns=\"jabber:iq:roster\">") + items + QStringLiteral("</query>"));
        // Drops whatever the start-up sent, so that sentSets() and the checks for an empty list
        // see just what the test itself caused.
        user.sent.clear();
    }
    // The body runs before the members are destroyed, so the plug-in lets go of its nodes while
    // the user, the model and the tester still exist. The box answer is static and would outlive
    // the rig, so it goes back to No before the next case.
    ~RosterRig()
    {
        roster->TEST_reset();
        RosterGroupView::TEST_setLoggedBoxAnswer(false);
    }
    Q_DISABLE_COPY_MOVE(RosterRig)

    NodeTreeModel* model() const { return user.model(); }
    // Takes the roster root as the first top-level row, which holds as long as the test adds no
    // top-level node before it. The index is made anew at each call because a plain QModelIndex
    // must not be kept over a change of rows.
    QModelIndex rootIndex() const { return user.model()->index(0, 0); }

    // The display texts of the rows below an index (the roster root by default).
    QStringList rows(const QModelIndex& parent) const
    {
        // Reads the display role of the direct children, so a group's text comes with its counts,
        // as in "同事 (0/5)", and deeper rows are left out.
        QStringList texts;
        for (int row = 0; row < model()->rowCount(parent); ++row)
            texts << model()->index(row, 0, parent).data().toString();
        return texts;
    }
    QStringList rows() const { return rows(rootIndex()); }

    // The row below parent whose display text starts with the text.
    QModelIndex find(const QString& start, const QModelIndex& parent) const
    {
        // Matching the start lets callers leave out the counts: "同事" finds "同事 (2/5)". The first
        // match in row order wins, so a short name may need the space before its counts, as in "g
        // ".
        for (int row = 0; row < model()->rowCount(parent); ++row) {
            const QModelIndex index = model()->index(row, 0, parent);
            if (index.data().toString().startsWith(start))
                return index;
        }
        // With no match the index is invalid. As a parent, an invalid index means the top level of
        // the model, so contact() with a group that is not there searches the top-level rows
        // instead of failing at once.
        return {};
    }
    QModelIndex group(const QString& start) const { return find(start, rootIndex()); }
    QModelIndex contact(const QString& groupStart, const QString& start) const
    {
        return find(start, group(groupStart));
    }

    // The whole roster below "My Roster": "group" lines, "  contact" lines.
    QStringList tree() const
    {
        // Walks exactly two levels, groups and their contacts. A contact in two groups is listed
        // under both.
        QStringList lines;
        for (int row = 0; row < model()->rowCount(rootIndex()); ++row) {
            const QModelIndex group = model()->index(row, 0, rootIndex());
            lines << group.data().toString();
            for (const QString& text : rows(group))
                lines << QStringLiteral("  ") + text;
        }
        return lines;
    }

    // Hands back whether the plug-in took the stanza. Tests assert it, so a stanza that was
    // ignored is not mistaken for one that changed nothing.
    bool deliver(const XmlStanza& stanza) { return roster->handleStanza(stanza); }

    // Null in the domain and online modes, whose views are of other classes, so callers check it
    // first. The pointer belongs to the current mode and must not be used after setViewMode(),
    // which replaces the view.
    RosterGroupView* groupView() const { return dynamic_cast<RosterGroupView*>(roster->currentView()); }

    RecordingChatUser user;
    // Built from the user's model, so it has to be declared after user; members are destroyed in
    // reverse, so it also stops watching before the model goes. Being fatal, it ends the whole run
    // at the first broken model rule, not just one test.
    QAbstractItemModelTester tester{user.model(), QAbstractItemModelTester::FailureReportingMode::Fatal};
    // The shared instance, not owned by the rig; this is why both the constructor and the
    // destructor reset it.
    RosterPlugin* roster = RosterPlugin::instance();
};

// The contact most tests use: named, subscribed both ways and in a single group, so that moving or
// removing him empties "同事". The bytes are UTF-8 and have to pass through u8().
const char* const BOB = "<item jid=\"bob_example@example.test\" name=\"张三\" subscription=\"both\">"
                        "<group>同事</group></item>";

// Five colleagues of whom the test makes some available.
const QString FIVE_COLLEAGUES = u8(
    "<item jid=\"c1_example@example.test\" subscription=\"both\"><group>同事</group></item>"
    "<item jid=\"c2_example@example.test\" subscription=\"both\"><group>同事</group></item>"
    "<item jid=\"c3_example@example.test\" subscription=\"both\"><group>同事</group></item>"
    "<item jid=\"c4_example@example.test\" subscription=\"both\"><group>同事</group></item>"
    "<item jid=\"c5_example@example.test\" subscription=\"both\"><group>同事</group></item>");

// Boxes are written to the file while it lives, not shown.
struct ScopedBoxLog
{
    // The variable is set for the whole process and is unset at the end, not put back to an
    // earlier value, so two of these must not be alive at the same time.
    explicit ScopedBoxLog(const QString& file) { qputenv("DV_TEST_BOX_LOG", file.toLocal8Bit()); }
    ~ScopedBoxLog() { qunsetenv("DV_TEST_BOX_LOG"); }
    Q_DISABLE_COPY_MOVE(ScopedBoxLog)
};

} // namespace

// Texts, tool tips, icons and colours

TEST(RosterNodesLooks, ContactTextAndToolTipFollowTheContact)
{
    // The delay stamp is in UTC while the tool tip shows local time. Working out the expected text
    // by the same conversion keeps the test independent of the machine's time zone.
    const QString stamp = QDateTime(QDate(2009, 1, 1), QTime(12, 0), Qt::UTC).toLocalTime().toString(Qt::TextDate);
    // A fixed stamp goes with each presence, so "Last Status @" shows this time and not the moment
    // the test happened to run.
    const QString delay = QStringLiteral("<x xmlns=\"jabber:x:delay\" stamp=\"20090101T12:00:00\"/>");
    struct Case
    {
        const char* label;
        const char* item;
        QStringList presences;  // from, inner XML
        const char* text;
        QString tip;
    };
    // Without a name the text comes from the address, so carol_example gives "carol", and the tip
    // has no bracketed line. Presences are listed by falling priority, 9 before 1, and the row
    // shows the status of the highest. A missing priority reads as 0. In the last case the row
    // text holds the peer's characters as they are, while the tip, being rich text, has to hold
    // them escaped.
    const Case cases[] = {
        {"name, both, a group, a presence with status", BOB,
         {u8("bob_example@example.test/Desk"),
          u8("<show>away</show><status>开会</status><priority>5</priority>") + delay},
         "张三 - 开会",
         u8("张三<br>[bob]<br>Subscription: both<br>Groups: 同事<br><br><b>Desk</b> (5)<br>Last Status @ ") +
             stamp + u8("<br><u>开会</u>")},
        {"no name, none, no group, offline", "<item jid=\"carol_example@example.test\" subscription=\"none\"/>",
         {}, "carol", u8("carol<br>Subscription: none")},
        {"to, an empty resource, no status", "<item jid=\"dave_example@example.test\" subscription=\"to\"/>",
         {u8("dave_example@example.test"), delay}, "dave",
         u8("dave<br>Subscription: to<br><br><b>[blank]</b> (0)<br>Last Status @ ") + stamp},
        {"from, two groups, two presences highest first",
         "<item jid=\"erin_example@example.test\" name=\"Erin\" subscription=\"from\">"
         "<group>b</group><group>a</group></item>",
         {u8("erin_example@example.test/low"), u8("<priority>1</priority>") + delay,
          u8("erin_example@example.test/high"), u8("<priority>9</priority><status>up</status>") + delay},
         "Erin - up",
         u8("Erin<br>[erin]<br>Subscription: from<br>Groups: a, b<br><br><b>high</b> (9)<br>Last Status @ ") +
             stamp + u8("<br><u>up</u><br><b>low</b> (1)<br>Last Status @ ") + stamp},
        {"peer markup escaped",
         "<item jid=\"mal_example@example.test\" name=\"&lt;b&gt;M&amp;M&lt;/b&gt;\" subscription=\"both\">"
         "<group>&lt;i&gt;g&lt;/i&gt;</group></item>",
         {u8("mal_example@example.test/&lt;r&gt;"), u8("<status>&lt;img src=x&gt;</status>") + delay},
         "<b>M&M</b> - <img src=x>",
         u8("&lt;b&gt;M&amp;M&lt;/b&gt;<br>[mal]<br>Subscription: both<br>Groups: &lt;i&gt;g&lt;/i&gt;<br><br>"
            "<b>&lt;r&gt;</b> (0)<br>Last Status @ ") +
             stamp + u8("<br><u>&lt;img src=x&gt;</u>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new rig for each case, so the contact of the case before is gone and row 0 of group 0
        // is the one meant.
        RosterRig rig(u8(c.item));
        // The list is flat, an address followed by its inner XML, hence the step of two. erin's
        // four entries are two presences, the lower priority delivered first, so the order in the
        // tip cannot come from arrival.
        for (int i = 0; i + 1 < c.presences.size(); i += 2)
            ASSERT_TRUE(rig.deliver(presenceOf(c.presences.at(i), c.presences.at(i + 1))));
        // The one contact row, wherever its group is.
        const QModelIndex row = rig.model()->index(0, 0, rig.model()->index(0, 0, rig.rootIndex()));
        ASSERT_TRUE(row.isValid());
        EXPECT_EQ(row.data(Qt::DisplayRole).toString(), u8(c.text));
        EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), c.tip);
    }
}

TEST(RosterNodesLooks, ColoursIconsAndTheRootNode)
{
    // nick has no subscription but a request under way, which is what gives him a different icon
    // from a contact who is merely offline.
    RosterRig rig(u8(BOB) + u8("<item jid=\"nick_example@example.test\" subscription=\"none\" ask=\"subscribe\"/>"));
    // createContact() makes a contact that is not on the roster. It lands in "Not in list", whose
    // text has one number where the roster groups show online and total.
    rig.roster->createContact(Jid(u8("erin_example@example.test")));
    ASSERT_EQ(rig.rows(), u8List({"Unfiled (0/1)", "同事 (0/1)", "Not in list (1)"}));
    EXPECT_EQ(rig.rootIndex().data().toString(), u8("My Roster"));

    struct Case
    {
        const char* label;
        QModelIndex index;
        QColor colour;  // invalid: the view's own (black)
    };
    // The indexes are taken once and used after the window is shown. That holds because nothing
    // before the end of the loop moves a row; once presences arrive below, the rows are looked up
    // anew.
    const Case cases[] = {
        {"group", rig.group(u8("同事")), QColor(0, 0, 128)},
        {"Unfiled", rig.group(u8("Unfiled")), QColor(0, 0, 128)},
        {"special group", rig.group(u8("Not in list")), QColor(128, 0, 128)},
        {"contact", rig.contact(u8("同事"), u8("张三")), QColor()},
        {"stranger", rig.contact(u8("Not in list"), u8("erin")), QColor()},
    };
    // As painted: the darkest pixel of the row's text, right of its icon, is
    // the colour (thin CJK strokes are never fully covered).
    QTreeView& view = *rig.user.view();
    rig.user.resize(320, 240);
    view.setGeometry(0, 0, 320, 240);
    // Only rows on view are painted, so the groups are opened to bring the contacts into the
    // picture.
    view.expandAll();
    rig.user.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.user));
    // The viewport is grabbed, not the whole view, because visualRect() gives positions in
    // viewport coordinates.
    const QImage shot = view.viewport()->grab().toImage();
    // Saved before the colours are compared, so the picture is there to look at when a comparison
    // fails.
    WidgetTestSupport::SaveArtifact(shot, "roster_nodes_colours");
    const auto painted = [&](const QModelIndex& index, const QColor& colour) {
        // The left 24 pixels are cut off so that dark pixels of the icon are not taken for text,
        // and the rest is clipped to the picture. If nothing remains, the loops do not run and the
        // darkest pixel stays white, which fails for each colour tested.
        const QRect text = view.visualRect(index).adjusted(24, 0, 0, 0) & shot.rect();
        QColor darkest(Qt::white);
        for (int y = text.top(); y <= text.bottom(); ++y) {
            for (int x = text.left(); x <= text.right(); ++x) {
                const QColor pixel = WidgetTestSupport::PixelAt(shot, x, y);
                // Darkness is the sum of the three channels. A fully covered pixel of the group
                // colour sums to 128, while one half covered on white is near 445, so the minimum
                // lands in the middle of a stroke and not on its smoothed edge.
                if (pixel.red() + pixel.green() + pixel.blue() < darkest.red() + darkest.green() + darkest.blue())
                    darkest = pixel;
            }
        }
        // Each channel may be off by 48, which allows for smoothing. The three colours differ from
        // one another by 128 in at least one channel, so the tolerance cannot take one for
        // another.
        return qAbs(darkest.red() - colour.red()) <= 48 && qAbs(darkest.green() - colour.green()) <= 48 &&
               qAbs(darkest.blue() - colour.blue()) <= 48;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(c.index.isValid());
        // Contacts must give no colour at all, not black: a missing value converts to an invalid
        // QColor, which equals the invalid colour in the case.
        EXPECT_EQ(c.index.data(Qt::ForegroundRole).value<QColor>(), c.colour);
        EXPECT_TRUE(painted(c.index, c.colour.isValid() ? c.colour : QColor(Qt::black)));
    }

    // Contacts show the roster's icon for them: offline without presence,
    // the waiting icon while asked, the show's icon once available.
    const auto iconOf = [&](const QModelIndex& index) {
        // Compares the drawn pixels, since two QIcon objects loaded from the same picture need not
        // share a cache key.
        return index.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
    };
    RosterContact* bob = rig.roster->findContact(Jid(u8("bob_example@example.test")), false);
    RosterContact* nick = rig.roster->findContact(Jid(u8("nick_example@example.test")), false);
    ASSERT_NE(bob, nullptr);
    ASSERT_NE(nick, nullptr);
    EXPECT_EQ(iconOf(rig.contact(u8("同事"), u8("张三"))),
              rig.roster->contactIcon(bob).pixmap(16, 16).toImage());
    // Together with the check before it, this ties down both sides: the row agrees with
    // contactIcon(), and contactIcon() gives the offline picture for a contact without presence.
    EXPECT_EQ(iconOf(rig.contact(u8("同事"), u8("张三"))),
              rig.roster->statusIcon(PresenceOffline).pixmap(16, 16).toImage());
    EXPECT_EQ(iconOf(rig.contact(u8("Unfiled"), u8("nick"))), rig.roster->contactIcon(nick).pixmap(16, 16).toImage());
    EXPECT_NE(iconOf(rig.contact(u8("Unfiled"), u8("nick"))),
              rig.roster->statusIcon(PresenceOffline).pixmap(16, 16).toImage());
    // The index is looked up again after the presence, because a change of show takes the
    // contact's row out and puts it back in its new place.
    ASSERT_TRUE(rig.deliver(presenceOf(u8("bob_example@example.test/Desk"), u8("<show>dnd</show>"))));
    EXPECT_EQ(iconOf(rig.contact(u8("同事"), u8("张三"))),
              rig.roster->statusIcon(PresenceDnd).pixmap(16, 16).toImage());

    // The root shows the user's own show after each own presence change,
    // nothing before the first.
    EXPECT_TRUE(rig.roster->rosterRoot()->icon().isNull());
    // Created before the show changes, so it sees the signal that makes views repaint the root
    // row. Setting the icon without that signal would leave the old picture on screen.
    QSignalSpy changed(rig.model(), &QAbstractItemModel::dataChanged);
    rig.user.setShow(PresenceAway);
    // The first argument of dataChanged is the top-left index. Other rows may be reported too, so
    // the check asks whether the root is among them, not whether it is the only one.
    QList<QModelIndex> changedRows;
    for (const QList<QVariant>& signal : changed)
        changedRows << signal.at(0).toModelIndex();
    EXPECT_TRUE(changedRows.contains(rig.rootIndex()));
    // Here the cache keys must match, so the root has to hold the very icon the roster gives for
    // Away and not just one that looks the same.
    EXPECT_EQ(rig.roster->rosterRoot()->icon().cacheKey(), rig.roster->statusIcon(PresenceAway).cacheKey());
}

// Order and counts

TEST(RosterNodesOrder, ContactsByShowThenToThenNameAndGroupsUnfiledFirstSpecialsLast)
{
    RosterRig rig(u8("<item jid=\"zed_example@example.test\" subscription=\"both\"><group>g</group></item>"
                     "<item jid=\"amy_example@example.test\" subscription=\"both\"><group>g</group></item>"
                     "<item jid=\"bea_example@example.test\" name=\"Bea\" subscription=\"both\">"
                     "<group>g</group></item>"
                     "<item jid=\"cat_example@example.test\" subscription=\"from\"><group>g</group></item>"
                     "<item jid=\"dan_example@example.test\" subscription=\"none\"><group>g</group></item>"
                     "<item jid=\"eve_example@example.test\" subscription=\"both\"><group>g</group></item>"
                     "<item jid=\"fay_example@example.test\" subscription=\"from\"><group>g</group></item>"
                     "<item jid=\"hal_example@example.test\" subscription=\"to\"><group>g</group></item>"
                     "<item jid=\"loner_example@example.test\" subscription=\"both\"/>"
                     "<item jid=\"x_example@example.test\" subscription=\"both\"><group>Alpha</group></item>"));
    struct Presence
    {
        const char* from;
        const char* show;
    };
    // fay free for chat; Bea, amy and zed online with "to" (names compared
    // case-sensitively), cat online without it; eve away; hal ("to") and
    // dan stay offline.
    const Presence presences[] = {{"zed_example@example.test/r", ""},
                                  {"amy_example@example.test/r", ""},
                                  {"cat_example@example.test/r", ""},
                                  {"bea_example@example.test/r", ""},
                                  {"fay_example@example.test/r", "<show>chat</show>"},
                                  {"eve_example@example.test/r", "<show>away</show>"},
                                  {"x_example@example.test/r", ""},
                                  {"loner_example@example.test/r", ""}};
    // The presences arrive in an order that is not the expected one, so the result shows sorting
    // and not the order of arrival.
    for (const Presence& p : presences)
        ASSERT_TRUE(rig.deliver(presenceOf(u8(p.from), u8(p.show))));
    rig.roster->createContact(Jid(u8("stranger_example@example.test")));

    // Show outranks subscription: fay leads although her subscription is "from", and cat stays
    // ahead of eve, who has "to" but is away. The case-sensitive names put "Bea" before "amy", as
    // a capital B (0x42) sorts below a small a (0x61).
    EXPECT_EQ(rig.rows(rig.group(u8("g "))), u8List({"fay", "Bea", "amy", "zed", "cat", "eve", "hal", "dan"}));
    // Six of the eight in "g" have sent a presence; eve counts although she is away. "Unfiled"
    // stands before "Alpha" by its kind, not its name.
    EXPECT_EQ(rig.rows(), u8List({"Unfiled (1/1)", "Alpha (1/1)", "g (6/8)", "Not in list (1)"}));
    rig.roster->setGroupOffline(true);
    // With the offline contacts apart, hal and dan leave "g" and its total drops from 8 to 6. The
    // stranger has no presence either, yet stays in "Not in list" and is not counted in "Offline".
    EXPECT_EQ(rig.rows(), u8List({"Unfiled (1/1)", "Alpha (1/1)", "g (6/6)", "Offline (2)", "Not in list (1)"}));
    EXPECT_EQ(rig.rows(rig.group(u8("Offline"))), u8List({"hal", "dan"}));
}

TEST(RosterNodesCounts, OnlineOfRowsAndNeverBelowZero)
{
    RosterRig rig(FIVE_COLLEAGUES);
    EXPECT_EQ(rig.rows(), u8List({"同事 (0/5)"}));
    ASSERT_TRUE(rig.deliver(presenceOf(u8("c2_example@example.test/a"))));
    // Extended away counts as online: any show of an available contact does here, so two of five
    // are online after this.
    ASSERT_TRUE(rig.deliver(presenceOf(u8("c4_example@example.test/a"), u8("<show>xa</show>"))));
    EXPECT_EQ(rig.rows(), u8List({"同事 (2/5)"}));
    // A second resource of an online contact counts it once.
    ASSERT_TRUE(rig.deliver(presenceOf(u8("c2_example@example.test/b"))));
    EXPECT_EQ(rig.rows(), u8List({"同事 (2/5)"}));
    // Both resources of c2 leave. The count goes from 2 to 1 and not to 0, so two unavailable
    // presences of one contact lower it once.
    ASSERT_TRUE(rig.deliver(presenceOf(u8("c2_example@example.test/a"), QString(), u8("unavailable"))));
    ASSERT_TRUE(rig.deliver(presenceOf(u8("c2_example@example.test/b"), QString(), u8("unavailable"))));
    EXPECT_EQ(rig.rows(), u8List({"同事 (1/5)"}));
    // Offline contacts grouped apart are no rows of the group.
    rig.roster->setGroupOffline(true);
    EXPECT_EQ(rig.rows(), u8List({"同事 (1/1)", "Offline (4)"}));

    // Told twice of the same change (or of a contact it never counted), the
    // group lowers its counts once: the online count cannot go below 0.
    rig.roster->setGroupOffline(false);
    RosterGroupView* view = rig.groupView();
    ASSERT_NE(view, nullptr);
    GroupNode* group = view->findGroup(u8("同事"), false);
    ASSERT_NE(group, nullptr);
    RosterContact* c4 = rig.roster->findContact(Jid(u8("c4_example@example.test")), false);
    RosterContact* stranger = rig.roster->createContact(Jid(u8("x_example@example.test")));
    // c4 is the one online contact of five, so the first call takes the group from 1/5 to 0/4. The
    // second finds c4 no longer counted, and the stranger was not counted in this group at all, so
    // neither lowers anything.
    view->contactChanged(c4, c4);
    view->contactChanged(c4, c4);
    view->contactChanged(stranger, stranger);
    EXPECT_EQ(group->onlineCount(), 0);
    EXPECT_EQ(group->totalCount(), 4);
    // Putting c4 back raises the total from 4 to 5 and leaves the online count at 0, as the two
    // checks below expect.
    view->addContact(c4, true);
    EXPECT_EQ(group->onlineCount(), 0);
    EXPECT_EQ(group->totalCount(), 5);
}

// The life of groups

TEST(RosterNodesGroups, UnfiledOnFirstUseAndGoneWithItsLastContact)
{
    RosterRig rig(u8(BOB));
    EXPECT_EQ(rig.rows(), u8List({"同事 (0/1)"}));
    // The ASSERT returns from the lambda and not from the test, so after a push that was refused
    // the row check that follows still runs and shows the state of the tree.
    const auto push = [&](const char* item) { ASSERT_TRUE(rig.deliver(rosterPush(u8(item)))); };

    // An item without a group is what brings "Unfiled" into being, and it takes its place in front
    // of the groups that were there before.
    push("<item jid=\"carol_example@example.test\" subscription=\"both\"/>");
    EXPECT_EQ(rig.rows(), u8List({"Unfiled (0/1)", "同事 (0/1)"}));
    push("<item jid=\"dave_example@example.test\" subscription=\"both\"/>");
    EXPECT_EQ(rig.rows(), u8List({"Unfiled (0/2)", "同事 (0/1)"}));
    // carol gets a group, dave leaves the roster: "Unfiled" goes with the last.
    push("<item jid=\"carol_example@example.test\" subscription=\"both\"><group>朋友</group></item>");
    EXPECT_EQ(rig.rows(), u8List({"Unfiled (0/1)", "同事 (0/1)", "朋友 (0/1)"}));
    push("<item jid=\"dave_example@example.test\" subscription=\"remove\"/>");
    EXPECT_EQ(rig.rows(), u8List({"同事 (0/1)", "朋友 (0/1)"}));
    // A stranger is in no roster group, so no "Unfiled" for it.
    rig.roster->createContact(Jid(u8("erin_example@example.test")));
    EXPECT_EQ(rig.rows(), u8List({"同事 (0/1)", "朋友 (0/1)", "Not in list (1)"}));
    // Moving the only contact of a group takes the group away.
    push("<item jid=\"carol_example@example.test\" subscription=\"both\"><group>同事</group></item>");
    // carol's old group had nobody else, so it disappears in the same push that brings "同事" from 1
    // to 2. The special group is left alone by it.
    EXPECT_EQ(rig.rows(), u8List({"同事 (0/2)", "Not in list (1)"}));
}

TEST(RosterNodesGroups, AGroupTheNextStateStillUsesSurvivesAtZero)
{
    RosterRig rig(u8(BOB));
    RosterGroupView* view = rig.groupView();
    ASSERT_NE(view, nullptr);
    GroupNode* group = view->findGroup(u8("同事"), false);
    ASSERT_NE(group, nullptr);
    // Closed on purpose, so the test can see that the user's choice lives through each step. A
    // group deleted and made anew would not carry it over by itself.
    rig.user.view()->setExpanded(rig.group(u8("同事")), false);
    // The first argument of rowsRemoved is the parent of the rows: the group when a contact's row
    // goes, the root when a group goes. This backs up the pointer comparison, since a new node
    // could happen to get the address of a deleted one.
    QSignalSpy removed(rig.model(), &QAbstractItemModel::rowsRemoved);

    struct Step
    {
        const char* label;
        XmlStanza stanza;
    };
    // The steps build on each other in one rig: bob stays online after the first, and the new name
    // holds from the second on. Each one takes his only row out of "同事" and puts it back, so the
    // group passes through zero while it is still wanted.
    const Step steps[] = {
        {"a presence of its only contact", presenceOf(u8("bob_example@example.test/r"), u8("<show>away</show>"))},
        {"a new name", rosterPush(u8("<item jid=\"bob_example@example.test\" name=\"老张\" subscription=\"both\">"
                                     "<group>同事</group></item>"))},
        {"a second group", rosterPush(u8("<item jid=\"bob_example@example.test\" name=\"老张\" subscription=\"to\">"
                                         "<group>同事</group><group>朋友</group></item>"))},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        // Forgets the removals of the step before, whose parent indexes need not match the tree
        // any more.
        removed.clear();
        ASSERT_TRUE(rig.deliver(step.stanza));
        EXPECT_EQ(view->findGroup(u8("同事"), false), group);
        EXPECT_EQ(group->totalCount(), 1);
        // Only the contact's row went, never the group's.
        for (const QList<QVariant>& signal : removed)
            EXPECT_EQ(signal.at(0).toModelIndex(), rig.group(u8("同事")));
        EXPECT_FALSE(rig.user.view()->isExpanded(rig.group(u8("同事"))));
    }
    // A contact in two groups has a row in each and is counted in each, so one person online gives
    // 1/1 twice.
    EXPECT_EQ(rig.tree(), u8List({"同事 (1/1)", "  老张", "朋友 (1/1)", "  老张"}));
}

// Drag and drop

TEST(RosterNodesDrops, ContactsMoveBetweenGroupsByRosterSets)
{
    const char* const carol = "<item jid=\"carol_example@example.test\" name=\"李四\" subscription=\"both\">"
                              "<group>同事</group><group>朋友</group></item>";
    // Covers the kinds of contact a drag can start from: one group, two groups and none. fred is
    // there so that "家人" exists as a group neither bob nor carol is in.
    const QString items = u8(BOB) + u8(carol) +
                          u8("<item jid=\"dave_example@example.test\" subscription=\"to\"/>"
                             "<item jid=\"fred_example@example.test\" subscription=\"both\"><group>家人</group></item>");

    // What the tree writes for carol's row in "同事", and for dave's in "Unfiled".
    {
        RosterRig rig(items);
        const QModelIndex carolRow = rig.contact(u8("同事"), u8("李四"));
        ASSERT_TRUE(carolRow.isValid());
        EXPECT_TRUE(rig.model()->flags(carolRow).testFlag(Qt::ItemIsDragEnabled));
        EXPECT_TRUE(rig.model()->flags(rig.group(u8("朋友"))).testFlag(Qt::ItemIsDropEnabled));
        EXPECT_FALSE(rig.model()->flags(rig.group(u8("朋友"))).testFlag(Qt::ItemIsDragEnabled));
        // mimeData() gives a new object that the caller has to delete, hence the unique_ptr.
        std::unique_ptr<QMimeData> data(rig.model()->mimeData({carolRow}));
        // The drag carries the address and the group it starts from, split by a colon, because a
        // contact in several groups has to leave just the one it was dragged out of. For "Unfiled"
        // the group part is empty but the colon stays.
        EXPECT_EQ(data->data(QStringLiteral("text/jid")), u8("carol_example@example.test:同事").toUtf8());
        std::unique_ptr<QMimeData> unfiled(rig.model()->mimeData({rig.contact(u8("Unfiled"), u8("dave"))}));
        EXPECT_EQ(unfiled->data(QStringLiteral("text/jid")), QByteArray("dave_example@example.test:"));
    }

    struct Case
    {
        const char* label;
        QByteArray data;      // "text/jid"; empty: none
        const char* target;   // the group row it is dropped on
        bool taken;
        QStringList sets;
    };
    // The set is the contact's groups without the source and with the target. carol is in 同事 and
    // 朋友: dragged from 同事 onto 家人 she gets 家人,朋友, and onto 朋友 just 朋友. "Unfiled" clears all her
    // groups, also the one she was not dragged from. A drop that changes nothing is taken but
    // sends nothing. Data that does not split into two parts, or names someone not on the roster,
    // is refused.
    const Case cases[] = {
        {"from A onto B", u8("carol_example@example.test:同事").toUtf8(), "家人", true,
         {u8("carol_example@example.test|李四|家人,朋友")}},
        {"from A onto B, a group it is in too", u8("carol_example@example.test:同事").toUtf8(), "朋友", true,
         {u8("carol_example@example.test|李四|朋友")}},
        {"onto Unfiled", u8("carol_example@example.test:朋友").toUtf8(), "Unfiled", true,
         {u8("carol_example@example.test|李四|")}},
        {"from Unfiled onto a group", QByteArray("dave_example@example.test:"), "同事", true,
         {u8("dave_example@example.test||同事")}},
        {"onto its own group", u8("bob_example@example.test:同事").toUtf8(), "同事", true, {}},
        {"from Unfiled onto Unfiled", QByteArray("dave_example@example.test:"), "Unfiled", true, {}},
        {"three parts", u8("bob_example@example.test:同:事").toUtf8(), "朋友", false, {}},
        {"one part", QByteArray("bob_example@example.test"), "朋友", false, {}},
        {"no domain", QByteArray("@:"), "朋友", false, {}},
        {"an address that does not parse", QByteArray("a@:"), "朋友", false, {}},
        {"a contact the roster does not know", QByteArray("zed_example@example.test:"), "朋友", false, {}},
        {"a stranger", QByteArray("erin_example@example.test:"), "朋友", false, {}},
        {"no text/jid", QByteArray(), "朋友", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RosterRig rig(items);
        rig.roster->createContact(Jid(u8("erin_example@example.test")));
        QMimeData data;
        // With no bytes in the case, a text that would be well formed goes in as plain text, so
        // the refusal is due to the format and not to the contents.
        if (!c.data.isEmpty())
            data.setData(QStringLiteral("text/jid"), c.data);
        else
            data.setText(QStringLiteral("bob_example@example.test:"));
        const QModelIndex target = rig.group(u8(c.target));
        ASSERT_TRUE(target.isValid());
        // Taken after the stranger has been added, so the comparison below covers the special
        // group too.
        const QStringList before = rig.tree();
        // Row -1 means a drop on the target itself and not between its children.
        EXPECT_EQ(rig.model()->dropMimeData(&data, Qt::MoveAction, -1, 0, target), c.taken);
        EXPECT_EQ(sentSets(rig.user.sent), c.sets);
        // The tree waits for the server.
        EXPECT_EQ(rig.tree(), before);
    }

    // The push moves the row.
    RosterRig rig(items);
    QMimeData data;
    data.setData(QStringLiteral("text/jid"), u8("bob_example@example.test:同事").toUtf8());
    ASSERT_TRUE(rig.model()->dropMimeData(&data, Qt::MoveAction, -1, 0, rig.group(u8("朋友"))));
    ASSERT_EQ(sentSets(rig.user.sent), u8List({"bob_example@example.test|张三|朋友"}));
    // The assertion above has found a set in the list, so first() has something to give. The
    // element is read before the push goes in and is checked at the end.
    const QDomElement item = rig.user.sent.first()
                                 .elementNS(QStringLiteral("jabber:iq:roster"), QStringLiteral("query"))
                                 .firstChildElement(QStringLiteral("item"));
    ASSERT_TRUE(rig.deliver(rosterPush(u8("<item jid=\"bob_example@example.test\" name=\"张三\" subscription=\"both\">"
                                          "<group>朋友</group></item>"))));
    // bob leaves "同事", which stays because carol is still in it, and "朋友" goes from one contact to
    // two. The order of the groups fits their code points: 同 U+540C, 家 U+5BB6, 朋 U+670B.
    EXPECT_EQ(rig.tree(), u8List({"Unfiled (0/1)", "  dave", "同事 (0/1)", "  李四", "家人 (0/1)", "  fred",
                                  "朋友 (0/2)", "  张三", "  李四"}));
    // Counts group elements at any depth below the item, so the old group is not sent along in
    // some nested form either.
    EXPECT_EQ(item.elementsByTagName(QStringLiteral("group")).count(), 1);
}

TEST(RosterNodesDrops, FilesDroppedOnAContactGoToTheFileTransferPlugin)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("a.txt"));
    {
        // The inner block closes the file, so its contents are on disk before it is dropped.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("a");
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QUrl fileUrl = QUrl::fromLocalFile(file);
    const QUrl folderUrl = QUrl::fromLocalFile(dir.filePath(QStringLiteral("folder")));
    // Nothing creates this file, so the address is local and well formed and the drop has to find
    // out that there is no file behind it.
    const QUrl missingUrl = QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.txt")));

    struct Case
    {
        const char* label;
        QList<QUrl> urls;
        bool withPlugin;
        bool taken;
        QStringList files;
    };
    // The drop counts as taken only if each address could be sent, but a failure does not stop the
    // others: a folder first still lets the file behind it go out, and the result is false all the
    // same. An empty list is not taken either.
    const Case cases[] = {
        {"one file", {fileUrl}, true, true, {u8("bob_example@example.test a.txt")}},
        {"a file, then a folder", {fileUrl, folderUrl}, true, false, {u8("bob_example@example.test a.txt")}},
        {"a folder, then a file: both tried", {folderUrl, fileUrl}, true, false,
         {u8("bob_example@example.test a.txt")}},
        {"a missing file", {missingUrl}, true, false, {}},
        {"a remote address", {QUrl(QStringLiteral("http://127.0.0.1/a.txt"))}, true, false, {}},
        {"no addresses", {}, true, false, {}},
        {"no file-transfer plug-in", {fileUrl}, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RosterRig rig(u8(BOB));
        TestFileTransferPlugin transfer;
        // The roster finds the transfer plug-in through the user by its UUID. Leaving it out of
        // the table is how the last case stands for a user without one.
        if (c.withPlugin)
            rig.user.plugins.insert(TestFileTransferPlugin::UUID_TEXT, &transfer);
        QMimeData data;
        data.setUrls(c.urls);
        const QModelIndex bob = rig.contact(u8("同事"), u8("张三"));
        // Contact rows accept drops so that files can land on a person, while contacts being
        // dragged are dropped on group rows.
        ASSERT_TRUE(rig.model()->flags(bob).testFlag(Qt::ItemIsDropEnabled));
        EXPECT_EQ(rig.model()->dropMimeData(&data, Qt::CopyAction, -1, 0, bob), c.taken);
        QStringList files;
        // Each record is an address and a full path. The path is made relative because the
        // temporary directory has another name in each run.
        for (const auto& sent : transfer.sent)
            files << sent.first + QLatin1Char(' ') + QDir(dir.path()).relativeFilePath(sent.second);
        EXPECT_EQ(files, c.files);
        // The roster itself sends no stanza for a file; the whole transfer is left to the plug-in.
        EXPECT_TRUE(rig.user.sent.isEmpty());
    }
}

// The group menu

TEST(RosterNodesGroupMenu, EntriesAndTheirStates)
{
    RosterRig rig(u8(BOB) + u8("<item jid=\"dave_example@example.test\" subscription=\"to\"/>"));
    struct Case
    {
        const char* group;
        std::vector<bool> enabled;  // rename, remove group, remove group and contacts
    };
    // "Unfiled" is not a group on the server, only the place for contacts without one. So it can
    // be neither renamed nor dissolved, but its contacts can still be removed.
    const Case cases[] = {{"Unfiled", {false, false, true}}, {"同事", {true, true, true}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        INode* node = rig.model()->node(rig.group(u8(c.group)));
        ASSERT_NE(node, nullptr);
        const QList<QAction*> actions = node->actions();
        // The null entry at index 1 sets the rename apart from the removals, so code that walks
        // the list has to check for null. The positions matter: the removal test picks entries 2
        // and 3 by number.
        ASSERT_EQ(actions.size(), 4);
        EXPECT_EQ(actions.at(1), nullptr);
        EXPECT_EQ(actions.at(0)->text(), QStringLiteral("Re&name"));
        EXPECT_EQ(actions.at(2)->text(), QStringLiteral("&Remove Group"));
        EXPECT_EQ(actions.at(3)->text(), QStringLiteral("Remove &Group and Contacts"));
        EXPECT_EQ(std::vector<bool>({actions.at(0)->isEnabled(), actions.at(2)->isEnabled(),
                                     actions.at(3)->isEnabled()}),
                  c.enabled);
        // Editing in place follows the menu entry, so the view does not open an editor on a group
        // whose new name would be refused.
        EXPECT_EQ(rig.model()->flags(rig.group(u8(c.group))).testFlag(Qt::ItemIsEditable), c.enabled.at(0));
    }
    // Special groups offer nothing and cannot be renamed.
    rig.roster->createContact(Jid(u8("erin_example@example.test")));
    INode* special = rig.model()->node(rig.group(u8("Not in list")));
    ASSERT_NE(special, nullptr);
    EXPECT_TRUE(special->actions().isEmpty());
    // Asked directly, without regard to the flags, the model still refuses the name.
    EXPECT_FALSE(rig.model()->setData(rig.group(u8("Not in list")), u8("x"), Qt::EditRole));
}

TEST(RosterNodesGroupMenu, RenameRefusesEmptyAndExistingNamesElseSendsEveryContact)
{
    const QString items = u8(BOB) +
                          u8("<item jid=\"carol_example@example.test\" name=\"李四\" subscription=\"both\">"
                             "<group>同事</group><group>朋友</group></item>"
                             "<item jid=\"dave_example@example.test\" subscription=\"to\"/>");
    struct Case
    {
        const char* label;
        const char* group;
        const char* newName;
        bool taken;
        std::vector<const char*> rows;
        std::vector<const char*> sets;
    };
    const Case cases[] = {
        {"an existing name", "同事", "朋友", false, {"Unfiled (0/1)", "同事 (0/2)", "朋友 (0/1)"}, {}},
        {"the empty name", "同事", "", false, {"Unfiled (0/1)", "同事 (0/2)", "朋友 (0/1)"}, {}},
        {"Unfiled", "Unfiled", "x", false, {"Unfiled (0/1)", "同事 (0/2)", "朋友 (0/1)"}, {}},
        // The row keeps its place; the contacts are sent with the new name.
        {"a new name", "同事", "Ärzte", true,
         {"Unfiled (0/1)", "Ärzte (0/2)", "朋友 (0/1)"},
         {"bob_example@example.test|张三|Ärzte", "carol_example@example.test|李四|Ärzte,朋友"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RosterRig rig(items);
        // The return value tells the view whether the name was taken. The three refusals leave the
        // rows as they were and send nothing.
        EXPECT_EQ(rig.model()->setData(rig.group(u8(c.group)), u8(c.newName), Qt::EditRole), c.taken);
        EXPECT_EQ(rig.rows(), u8List(c.rows));
        // Sorted because the order in which a group's contacts are sent is not part of what is
        // tested. carol's set still lists 朋友: a rename swaps one group name and leaves the others.
        QStringList sets = sentSets(rig.user.sent);
        sets.sort();
        EXPECT_EQ(sets, u8List(c.sets));
    }

    // After the pushes the renamed group holds the contacts again.
    RosterRig rig(items);
    ASSERT_TRUE(rig.model()->setData(rig.group(u8("同事")), u8("Ärzte"), Qt::EditRole));
    // Until these pushes the contacts' own group sets still name "同事". Each push moves one contact
    // over to the renamed group.
    ASSERT_TRUE(rig.deliver(rosterPush(u8("<item jid=\"bob_example@example.test\" name=\"张三\" subscription=\"both\">"
                                          "<group>Ärzte</group></item>"))));
    ASSERT_TRUE(rig.deliver(rosterPush(u8("<item jid=\"carol_example@example.test\" name=\"李四\" "
                                          "subscription=\"both\"><group>Ärzte</group><group>朋友</group></item>"))));
    // The renamed row showed two contacts before the pushes and shows two after them, so the
    // pushes put the contacts in place without counting them a second time.
    EXPECT_EQ(rig.tree(),
              u8List({"Unfiled (0/1)", "  dave", "Ärzte (0/2)", "  张三", "  李四", "朋友 (0/1)", "  李四"}));

    // A contact renamed in place keeps its old name until the push.
    const QModelIndex bob = rig.contact(u8("Ärzte"), u8("张三"));
    // Drops the two sets sent for the group's rename, so that the check below sees the contact's
    // set alone.
    rig.user.sent.clear();
    // False means that the model has not changed: the new name is a request to the server, sent
    // together with the group the contact is in now. A group's rename is different in that its row
    // shows the new name at once.
    EXPECT_FALSE(rig.model()->setData(bob, u8("老张"), Qt::EditRole));
    EXPECT_EQ(sentSets(rig.user.sent), u8List({"bob_example@example.test|老张|Ärzte"}));
    EXPECT_EQ(bob.data().toString(), u8("张三"));
}

TEST(RosterNodesGroupMenu, RemovalsAskFirstAndNoSendsNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString boxLog = dir.filePath(QStringLiteral("boxes.txt"));
    // With the log set, a question is written down and answered by the rig, so the test does not
    // wait for somebody to press a button.
    const ScopedBoxLog boxes(boxLog);
    const QString items = u8(BOB) +
                          u8("<item jid=\"carol_example@example.test\" name=\"李四\" subscription=\"both\">"
                             "<group>同事</group><group>朋友</group></item>"
                             "<item jid=\"dave_example@example.test\" subscription=\"to\"/>");
    // The tab is part of the line as the log holds it, in front of the question.
    const QString disassociate = u8("\tAre you sure to disassociate ALL contacts from this group?");
    const QString removeAll = u8("\tAre you sure to remove ALL contacts in this group from your roster?");
    struct Case
    {
        const char* label;
        int action;  // in the group's menu
        const char* group;
        bool yes;
        QString box;
        std::vector<const char*> sets;
        std::vector<const char*> rows;
    };
    // Dissolving "同事" leaves bob with no group and carol with 朋友. Removing its contacts takes
    // carol out of the roster as a whole, so "朋友", where she was alone, goes as well and just
    // "Unfiled" remains.
    const Case cases[] = {
        {"remove group, No", 2, "同事", false, disassociate, {}, {"Unfiled (0/1)", "同事 (0/2)", "朋友 (0/1)"}},
        // Only the requests go: the group stays until the pushes.
        {"remove group, Yes", 2, "同事", true, disassociate,
         {"bob_example@example.test|张三|", "carol_example@example.test|李四|朋友"},
         {"Unfiled (0/1)", "同事 (0/2)", "朋友 (0/1)"}},
        {"remove group and contacts, No", 3, "同事", false, removeAll, {},
         {"Unfiled (0/1)", "同事 (0/2)", "朋友 (0/1)"}},
        // The contacts go at once, and the group with its last one.
        {"remove group and contacts, Yes", 3, "同事", true, removeAll,
         {"bob_example@example.test remove", "carol_example@example.test remove"}, {"Unfiled (0/1)"}},
        {"remove Unfiled and its contacts, Yes", 3, "Unfiled", true, removeAll, {"dave_example@example.test remove"},
         {"同事 (0/2)", "朋友 (0/1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case expects exactly one line in the log, so the line of the case before has to go
        // first.
        QFile::remove(boxLog);
        RosterRig rig(items);
        rig.roster->createContact(Jid(u8("erin_example@example.test")));
        // Set after the rig is built, and for this case alone, since the rig's destructor puts the
        // answer back to No.
        RosterGroupView::TEST_setLoggedBoxAnswer(c.yes);
        INode* group = rig.model()->node(rig.group(u8(c.group)));
        ASSERT_NE(group, nullptr);
        // The list holds plain QActions, but the signal that carries the node is NodeAction's own,
        // so the entry has to be cast to reach it.
        auto* action = qobject_cast<NodeAction*>(group->actions().at(c.action));
        ASSERT_NE(action, nullptr);
        // Emits the signal as a menu would, with the node it was opened on. The group may be
        // deleted while this runs, when its last contact goes, so the pointer is not used below.
        emit action->triggered(group);
        QFile log(boxLog);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(log.readAll()), c.box + QLatin1Char('\n'));
        QStringList sets = sentSets(rig.user.sent);
        sets.sort();
        EXPECT_EQ(sets, u8List(c.sets));
        EXPECT_EQ(rig.rows(), u8List(c.rows) << u8("Not in list (1)"));
        // The contacts' own groups are as the server last said.
        RosterContact* carol = rig.roster->findContact(Jid(u8("carol_example@example.test")), false);
        // carol is gone from the roster after "同事" was removed with its contacts, so there is
        // nothing to check then. In the other cases her groups must be unchanged, even where a set
        // without 同事 has already been sent.
        if (carol != nullptr) {
            EXPECT_EQ(carol->groupSet(), (QSet<QString>{u8("同事"), u8("朋友")}));
        }
    }
}

// The other view modes

TEST(RosterNodesModes, DomainAndOnlineModesPlaceContactsAndRefuseDrags)
{
    const QString items = u8(BOB) +
                          u8("<item jid=\"carol_example@example.test\" name=\"李四\" subscription=\"both\">"
                             "<group>朋友</group></item>"
                             "<item jid=\"gw.other.test\" name=\"网关\" subscription=\"both\"/>"
                             "<item jid=\"olga_example@other.test\" subscription=\"both\"/>");
    struct Case
    {
        const char* mode;
        bool groupOffline;
        std::vector<const char*> tree;
    };
    // These groups show one number, the count of their rows. bob is the one online: with the
    // offline contacts apart, "example.test" drops from 2 to 1 and the other two domains have no
    // rows left and go. The offline ones have equal show and subscription, so their names decide:
    // olga, then 李 (U+674E), then 网 (U+7F51).
    const Case cases[] = {
        // A gateway's address is its domain.
        {"domain", false,
         {"example.test (2)", "  张三", "  李四", "gw.other.test (1)", "  网关", "other.test (1)", "  olga"}},
        {"domain", true, {"example.test (1)", "  张三", "Offline (3)", "  olga", "  李四", "  网关"}},
        {"online-offline", false, {"Online (1)", "  张三", "Offline (3)", "  olga", "  李四", "  网关"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        RosterRig rig(items, u8(c.mode), c.groupOffline);
        ASSERT_TRUE(rig.deliver(presenceOf(u8("bob_example@example.test/r"))));
        EXPECT_EQ(rig.tree(), u8List(c.tree));
        // Online contacts come first in each of the three trees, so bob is always found in the
        // first group.
        const QModelIndex bob = rig.contact(rig.rows().first(), u8("张三"));
        ASSERT_TRUE(bob.isValid());
        // A drag stands for leaving one roster group and joining another, and the rows here are
        // sorted into domains or states, which are not roster groups.
        EXPECT_FALSE(rig.model()->flags(bob).testFlag(Qt::ItemIsDragEnabled));
        // Asked for the data in spite of the missing drag flag, the model must still leave out the
        // format that a group would accept as a move.
        std::unique_ptr<QMimeData> data(rig.model()->mimeData({bob}));
        EXPECT_FALSE(data->hasFormat(QStringLiteral("text/jid")));
        EXPECT_EQ(rig.model()->flags(rig.group(rig.rows().first())) & Qt::ItemIsDropEnabled, Qt::ItemFlags());
    }

    // A domain group goes when its last contact leaves the roster; "Online"
    // with no rows shows (0).
    RosterRig rig(items, QStringLiteral("domain"));
    ASSERT_TRUE(rig.deliver(rosterPush(u8("<item jid=\"olga_example@other.test\" subscription=\"remove\"/>"))));
    // olga was alone in "other.test". The gateway's domain ends in the same letters but is a group
    // of its own, so it stays until its own removal.
    EXPECT_EQ(rig.rows(), u8List({"example.test (2)", "gw.other.test (1)"}));
    ASSERT_TRUE(rig.deliver(rosterPush(u8("<item jid=\"gw.other.test\" subscription=\"remove\"/>"))));
    EXPECT_EQ(rig.rows(), u8List({"example.test (2)"}));
    rig.roster->setViewMode(QStringLiteral("online-offline"));
    // No presence was delivered in this rig, so both contacts left are offline. "Online" keeps its
    // row with nobody in it, unlike a domain group.
    EXPECT_EQ(rig.rows(), u8List({"Online (0)", "Offline (2)"}));
    // Back to groups: the mode's destructor took its groups out.
    rig.roster->setViewMode(QStringLiteral("groups"));
    // Going back places the two contacts by their roster groups again, with online and total
    // counts, and without leftovers of the mode before.
    EXPECT_EQ(rig.rows(), u8List({"同事 (0/1)", "朋友 (0/1)"}));
}

// The root's events and the node actions

TEST(RosterNodesEvents, MetaObjectsOfTheNodeActionAndTheQueue)
{
    struct Method
    {
        const char* signature;
        QMetaMethod::MethodType type;
        QMetaMethod::Access access;
        const char* returnType;
    };
    struct Case
    {
        const QMetaObject* meta;
        const char* className;
        const char* superClass;
        std::vector<Method> methods;
    };
    const Case cases[] = {
        {&NodeAction::staticMetaObject, "NodeAction", "QAction",
         {{"triggered(INode*)", QMetaMethod::Signal, QMetaMethod::Public, "void"}}},
        {&EventQueue::staticMetaObject, "EventQueue", "QObject",
         {{"queueEmpty(Jid)", QMetaMethod::Signal, QMetaMethod::Public, "void"},
          {"chatEventActivated(Jid)", QMetaMethod::Signal, QMetaMethod::Public, "void"},
          {"activateNextEvent()", QMetaMethod::Slot, QMetaMethod::Public, "bool"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        EXPECT_STREQ(c.meta->className(), c.className);
        EXPECT_STREQ(c.meta->superClass()->className(), c.superClass);
        // methodCount() includes inherited methods and methodOffset() is the first one of the
        // class itself, so the difference is what the class adds. A new signal or slot in either
        // class fails here until the table lists it.
        ASSERT_EQ(c.meta->methodCount() - c.meta->methodOffset(), static_cast<int>(c.methods.size()));
        // The table has to follow the order of the meta-object, which has signals before slots and
        // each kind in the order of declaration.
        for (int i = 0; i < static_cast<int>(c.methods.size()); ++i) {
            const QMetaMethod method = c.meta->method(c.meta->methodOffset() + i);
            EXPECT_EQ(method.methodSignature(), QByteArray(c.methods.at(i).signature));
            EXPECT_EQ(method.methodType(), c.methods.at(i).type);
            EXPECT_EQ(method.access(), c.methods.at(i).access);
            EXPECT_STREQ(method.typeName(), c.methods.at(i).returnType);
        }
    }
}

TEST(RosterNodesEvents, SystemAndChatEventsInTheQueue)
{
    RosterRig rig(u8(BOB));
    EventQueue queue;
    XmlStanza subscribe = presenceOf(u8("carol_example@example.test/r"), QString(), u8("subscribe"));
    XmlStanza message =
        parsedStanza(u8("<message from=\"carol_example@example.test/r\" type=\"chat\"><body>你好</body></message>"));
    auto* system = new SystemEvent(subscribe);
    auto* chat = new ChatEvent(message);
    // The events keep copies of their own.
    subscribe.setType(QStringLiteral("unsubscribe"));
    // Qt's DOM nodes are handles on shared data, so a plain copy of the stanza's element would
    // change along with this one. The text staying 你好 shows that the event made a deep copy.
    message.element(QStringLiteral("body")).firstChild().setNodeValue(QStringLiteral("changed"));
    EXPECT_EQ(system->stanza().type(), QStringLiteral("subscribe"));
    EXPECT_EQ(chat->stanza().element(QStringLiteral("body")).text(), u8("你好"));

    struct Case
    {
        const char* label;
        INode* event;
        int priority;
        bool leaf;
        qint64 icon;
    };
    // The higher number is served first, so a system event at 1000 goes ahead of a chat event at
    // -1000 whichever was queued earlier.
    const Case cases[] = {
        {"system", system, 1000, true, rig.roster->systemIcon().cacheKey()},
        {"chat", chat, -1000, false, rig.roster->chatIcon().cacheKey()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.event->sortPriority(), c.priority);
        EXPECT_EQ(c.event->isLeaf(), c.leaf);
        EXPECT_EQ(c.event->icon().cacheKey(), c.icon);
        ASSERT_NE(c.event->jid(), nullptr);
        EXPECT_EQ(c.event->jid()->toString(true), u8("carol_example@example.test/r"));
        EXPECT_TRUE(c.event->displayText().isEmpty());
    }
    // Null icons all have the cache key 0, so the equal keys above would prove nothing if the
    // roster had no icons.
    EXPECT_FALSE(rig.roster->systemIcon().isNull());
    EXPECT_FALSE(rig.roster->chatIcon().isNull());

    // The chat event queued first still waits behind the system event.
    queue.addEvent(chat);
    queue.addEvent(system);
    QSignalSpy empty(&queue, &EventQueue::queueEmpty);
    QSignalSpy chatActivated(&queue, &EventQueue::chatEventActivated);
    ChatLogCapture log;
    // A system event is finished once activated and leaves the queue, so the count goes from 2 to
    // 1.
    ASSERT_TRUE(queue.activateNextEvent());
    EXPECT_EQ(queue.count(), 1);
    // The system event opened a subscription dialog of its own for carol.
    std::unique_ptr<QWidget> shown;
    // Other top-level windows may be open, so the dialog is picked out by its class name and the
    // address in its line, shown without the resource. The unique_ptr takes it over and deletes it
    // at the end of the test.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* line = window->findChild<QLineEdit*>(QStringLiteral("fromEdit"));
        if (window->inherits("SystemMsgDialog") && line != nullptr
            && line->text() == u8("carol_example@example.test"))
            shown.reset(window);
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(empty.count(), 0);
    // Activating a chat event announces it by the signal but leaves it in the queue, so the count
    // stays at 1 until a receiver asks for the address's events.
    ASSERT_TRUE(queue.activateNextEvent());
    EXPECT_EQ(queue.count(), 1);
    EXPECT_EQ(chatActivated.count(), 1);
    // No chat window takes it yet: removing the address's chat events shows
    // the message nowhere, with a warning.
    queue.removeEvents(Jid(u8("carol_example@example.test")));
    // The bare address matches the event although its message came from a resource. With the last
    // event gone, queueEmpty is sent, once.
    EXPECT_EQ(queue.count(), 0);
    EXPECT_EQ(empty.count(), 1);
    EXPECT_TRUE(log.contains(u8("ChatEvent: no chat window takes the message of carol_example@example.test")));
}

TEST(RosterNodesEvents, ActivatingAContactRunsItsDefaultAction)
{
    RosterRig rig(u8(BOB));
    // The application's shared queue, unlike the local one in the test above, because the
    // contact's row looks there for waiting messages.
    EventQueue* queue = EventQueue::instance();
    INode* bob = rig.model()->node(rig.contact(u8("同事"), u8("张三")));
    ASSERT_NE(bob, nullptr);
    ASSERT_NE(bob->defaultAction(), nullptr);
    EXPECT_EQ(bob->defaultAction()->text(), QStringLiteral("Open &Chat Window"));

    // With a message of bob waiting, the row takes it.
    queue->addEvent(new ChatEvent(parsedStanza(
        u8("<message from=\"bob_example@example.test/r\" type=\"chat\"><body>在吗</body></message>"))));
    ASSERT_NE(bob->defaultAction(), nullptr);
    // The default action is asked for again because it depends on what is waiting: the same row
    // opened a chat window a moment ago and now takes the event.
    EXPECT_EQ(bob->defaultAction()->text(), QStringLiteral("Receive &Next Event"));
    QSignalSpy activated(queue, &EventQueue::chatEventActivated);
    bob->activate();
    ASSERT_EQ(activated.count(), 1);
    // The short form leaves out the resource the message came from.
    EXPECT_EQ(activated.at(0).at(0).value<Jid>().toString(false), u8("bob_example@example.test"));
    // The event is still in the shared queue after its activation, so it is cleared here to keep
    // it from changing the default action in a later test.
    queue->clear();
}

// The pane

TEST(RosterNodesPane, ThePaneTreeShowsAndOwnsTheTopLevelNodes)
{
    // No rig is used here, so the shared plug-in has to be reset by hand.
    RosterPlugin::instance()->TEST_reset();
    // Declared before the pane because a node writes to it while the pane is being deleted.
    QStringList log;
    auto pane = std::make_unique<RosterPane>();
    QTreeView* tree = pane->tree();
    ASSERT_EQ(tree->model(), pane->model());
    // Held by pointer so that it can be ended by hand before the model it watches.
    auto tester = std::make_unique<QAbstractItemModelTester>(pane->model(),
                                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto* root = new RosterNode;
    auto* pending = new EventQueueNode;
    // Added in another order than the one expected below, so the rows show that the tree sorts its
    // top-level nodes.
    pane->addTreeNode(new ChatCoreTest::LoggedNode(u8("Logged"), 0, QString(), true, &log));
    pane->addTreeNode(root);
    pane->addTreeNode(pending);
    EXPECT_EQ(QStringList({pane->model()->index(0, 0).data().toString(), pane->model()->index(1, 0).data().toString(),
                           pane->model()->index(2, 0).data().toString()}),
              u8List({"0 pending event(s)", "My Roster", "Logged"}));
    EXPECT_EQ(pane->model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 128));

    // Below the root goes what the roster puts there.
    root->delegate()->addChild(new SpecialGroup(u8("Not in list"), -1000));
    // The root is at row 1, behind the pending events, so the special group is row 0 below that.
    const QModelIndex special = pane->model()->index(0, 0, pane->model()->index(1, 0));
    EXPECT_EQ(special.data().toString(), u8("Not in list (0)"));
    EXPECT_EQ(special.data(Qt::ForegroundRole).value<QColor>(), QColor(128, 0, 128));

    // Activating a row activates its node.
    emit tree->activated(pane->model()->index(2, 0));
    EXPECT_EQ(log, u8List({"activate Logged"}));
    // A node leaves through its delegate, which deletes it; the tree
    // deletes the rest with the pane.
    pending->delegate()->nodeDestroyed();
    EXPECT_EQ(pane->model()->rowCount(), 2);
    // The tester goes first, so it does not watch the model while the pane takes it down.
    tester.reset();
    pane.reset();
    // "release Logged" appears once and only after the pane is gone, so the tree owned the node to
    // the end and deleted it a single time.
    EXPECT_EQ(log, u8List({"activate Logged", "release Logged"}));
}

} // namespace RosterNodes_test
