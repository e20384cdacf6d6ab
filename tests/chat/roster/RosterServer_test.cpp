// The roster against prosody (STARTTLS required): alice signs in through the
// login pane and the chat main window, bob, carol and the others are plain
// streams. The model of the pane's tree, printed as text, is compared with
// golden texts after each step (the three view modes, offline contacts
// apart, the "System" filing, presences and the online sound); what alice's
// stream writes is read from the "drovane.chat" lines (roster sets from a
// drop and a group rename, removals, results to pushes, the authorisation
// and gateway presences, subscription answers by mode); waiting messages
// make rows blink, ticked by hand. A fatal item-model tester watches the
// model throughout.

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QAction>
#include <QMenu>
#include <QDir>
#include <QDomDocument>
#include <QLoggingCategory>
#include <QMimeData>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeView>

#include "ChatImages.h"
#include "ChatTestSupport.h"
#include "AppPathConstants.h"
#include "CodePage.h"
#include "EventQueue.h"
#include "GlobalConfigHolder.h"
#include "INode.h"
#include "LoginPane.h"
#include "ModelText.h"
#include "NodeTreeModel.h"
#include "ParloMainWindow.h"
#include "PresenceInfo.h"
#include "RecordingSounds.h"
#include "RosterContact.h"
#include "RosterEvents.h"
#include "NodeTabWidget.h"
#include "NodeTreeWidget.h"
#include "RosterPane.h"
#include "RosterPlugin.h"
#include "RosterSessionRig.h"
#include "RosterView.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "XmlStanza.h"

namespace RosterServer_test {

namespace {

using namespace RosterSessionRig;
using WidgetTestSupport::WaitUntil;

constexpr const char* SYSTEM_DOMAIN = "sys.example.test";
constexpr const char* SYSTEM_PASSWORD = "sys-pass-Qe5";
constexpr const char* OTHER_PASSWORD = "other-pass-Hn6";
const QString COLLEAGUES = QString::fromUtf8("同事");
const QString FRIENDS = QString::fromUtf8("朋友");

std::string Str(const QString& text)
{
    return text.toStdString();
}

// "/drovane.cf" naming the system domain, loaded once for the program.
bool LoadSystemDomain(const TestSupport::TempDir& dir)
{
    const std::string path = dir.file("drovane.cf");
    TestSupport::WriteFile(path, std::string("domains = ") + DOMAIN + "\nsystem_chat_domain = " + SYSTEM_DOMAIN +
                                     "\nadmin_account = admin@" + SYSTEM_DOMAIN + "\nadvice_account = advice@" +
                                     SYSTEM_DOMAIN + "\ntls_ca_file = " + g_GlobalConfig.GetTlsCaFile() + "\n");
    const bool ok = g_GlobalConfig.LoadConfigFile(CodePage::UTF8ToWide(path));
    g_GlobalConfig.SelectDomain(DOMAIN);
    return ok && g_GlobalConfig.GetSystemChatDomain() == SYSTEM_DOMAIN &&
           g_GlobalConfig.GetAdminAccount() == std::string("admin@") + SYSTEM_DOMAIN;
}

// What alice's window wrote, parsed from the debug lines of "drovane.chat"
// (the peers' streams write theirs there too, so the checks look only at
// stanzas the peers do not send), and what its stream received, from the
// window's own signal.
struct WireMark
{
    std::size_t out = 0;
    std::size_t in = 0;
};

class Wire
{
public:
    using Mark = WireMark;

    explicit Wire(ParloMainWindow& window)
    {
        QObject::connect(&window, qOverload<XmlStanza, bool&>(&ParloMainWindow::stanzaReceived), &m_context,
                         [this](const XmlStanza& stanza, bool&) { m_received.push_back(stanza.document().documentElement()); });
    }

    std::vector<QDomElement> sent(Mark from = Mark()) const
    {
        const std::string prefix = "XmppStream out: <";
        std::vector<QDomElement> found;
        const std::vector<std::string> lines = m_log.lines();
        for (std::size_t i = from.out; i < lines.size(); ++i) {
            if (lines[i].compare(0, prefix.size(), prefix) != 0)
                continue;
            QDomDocument document;
            if (document.setContent(QString::fromStdString(lines[i].substr(prefix.size() - 1)), true))
                found.push_back(document.documentElement());
        }
        return found;
    }
    std::vector<QDomElement> received(Mark from = Mark()) const
    {
        return std::vector<QDomElement>(m_received.begin() + static_cast<std::ptrdiff_t>(from.in), m_received.end());
    }
    Mark mark() const { return {m_log.lines().size(), m_received.size()}; }
    std::string text() const { return m_log.text(); }
    // The lines that hold the text.
    std::string linesWith(const QString& needle) const
    {
        std::string found;
        for (const std::string& line : m_log.lines())
            if (line.find(Str(needle)) != std::string::npos)
                found += line + "\n";
        return found;
    }

private:
    ChatTest::LogCapture m_log;
    QObject m_context;
    std::vector<QDomElement> m_received;
};

bool IsRosterIq(const QDomElement& e, const char* type)
{
    return e.tagName() == QLatin1String("iq") && e.attribute(QStringLiteral("type")) == QLatin1String(type) &&
           !e.firstChildElement(QStringLiteral("query")).isNull() &&
           e.firstChildElement(QStringLiteral("query")).namespaceURI() == QLatin1String("jabber:iq:roster");
}

std::vector<QDomElement> RosterSets(const Wire& wire, Wire::Mark from)
{
    std::vector<QDomElement> sets;
    for (const QDomElement& e : wire.sent(from))
        if (IsRosterIq(e, "set"))
            sets.push_back(e);
    return sets;
}

std::vector<QDomElement> Presences(const Wire& wire, Wire::Mark from)
{
    std::vector<QDomElement> found;
    for (const QDomElement& e : wire.sent(from))
        if (e.tagName() == QLatin1String("presence"))
            found.push_back(e);
    return found;
}

QDomElement ItemOf(const QDomElement& iq)
{
    return iq.firstChildElement(QStringLiteral("query")).firstChildElement(QStringLiteral("item"));
}

// The item's attributes and groups as one line: "jid name=... [g1,g2]".
std::string ItemText(const QDomElement& item)
{
    QStringList attributes;
    const QDomNamedNodeMap map = item.attributes();
    for (int i = 0; i < map.count(); ++i)
        attributes << map.item(i).nodeName() + QLatin1Char('=') + map.item(i).nodeValue();
    attributes.sort();
    QStringList groups;
    for (QDomElement g = item.firstChildElement(QStringLiteral("group")); !g.isNull();
         g = g.nextSiblingElement(QStringLiteral("group")))
        groups << g.text();
    groups.sort();
    return Str(attributes.join(QLatin1Char(' ')) + QStringLiteral(" [") + groups.join(QLatin1Char(',')) +
               QLatin1Char(']'));
}

bool IsEightHexDigits(const QString& id)
{
    return QRegularExpression(QStringLiteral("^[0-9a-f]{8}$")).match(id).hasMatch();
}

// Tool tips hold the time of each presence: shown as "T".
QString TidyTime(const QString& tip)
{
    return QString(tip).replace(QRegularExpression(QStringLiteral("Last Status @ [^<]*")),
                                QStringLiteral("Last Status @ T"));
}

// A pixel within `tolerance` of the colour in each channel: the glyphs'
// thinnest strokes never reach full coverage.
bool HasPixelNear(const QImage& image, const QRect& rect, const QColor& colour, int tolerance = 12)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = WidgetTestSupport::PixelAt(image, x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                return true;
        }
    return false;
}

QColor DarkestPixel(const QImage& image, const QRect& rect)
{
    QColor darkest(Qt::white);
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = WidgetTestSupport::PixelAt(image, x, y);
            if (c.red() + c.green() + c.blue() < darkest.red() + darkest.green() + darkest.blue())
                darkest = c;
        }
    return darkest;
}

// One roster set of alice's setup session, answered by the server.
bool SetItem(Peer& alice, const QString& jid, const QString& name, const QStringList& groups)
{
    QString item = QStringLiteral("<item jid='%1'").arg(jid);
    if (!name.isEmpty())
        item += QStringLiteral(" name='%1'").arg(name);
    item += QLatin1Char('>');
    for (const QString& group : groups)
        item += QStringLiteral("<group>%1</group>").arg(group);
    item += QStringLiteral("</item>");
    return SetRosterItem(alice, item);
}

// The items of a fresh session's roster, by address.
std::map<QString, std::string> FreshRoster(const Cast& cast)
{
    Peer alice(cast.node("alice"), QString::fromUtf8(ALICE_PASSWORD), QStringLiteral("check"));
    std::map<QString, std::string> items;
    if (!alice.ready())
        return items;
    // The peer asked for its roster as it signed in.
    const XmlStanza result = alice.waitFor(
        [](const XmlStanza& s) { return s.kind() == StanzaIq && s.id() == QLatin1String("roster"); }, 0);
    const QDomElement query = result.elementNS(QStringLiteral("jabber:iq:roster"), QStringLiteral("query"));
    for (QDomElement item = query.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item")))
        items[item.attribute(QStringLiteral("jid"))] = ItemText(item);
    return items;
}

// Alice's window, signed in through its login pane; the pane's tree model
// under a fatal tester from the window's start.
struct AliceWindow : SignedInWindow
{
    explicit AliceWindow(const Cast& cast) : cast(cast)
    {
        // Each window takes the process's roster over as it loads its settings.
        EXPECT_EQ(RosterPlugin::instance()->user(), static_cast<IUser*>(&window));
        pane = window.findChild<RosterPane*>();
        tree = pane != nullptr ? pane->findChild<QTreeView*>() : nullptr;
        if (tree != nullptr) {
            model = qobject_cast<NodeTreeModel*>(tree->model());
            tester = std::make_unique<QAbstractItemModelTester>(
                tree->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        }
    }

    bool login() { return SignedInWindow::login(cast.id("alice")); }
    QString print(bool toolTips = false) const
    {
        ModelText::Options options;
        options.withToolTips = toolTips;
        options.toolTip = TidyTime;
        return ModelText::Print(*tree->model(), Icons(), options);
    }
    // Waits until the printed model equals the golden; the last print.
    QString waitFor(const QString& golden, bool toolTips = false, int timeoutMs = 15000) const
    {
        QString last;
        RunUntil(
            [&] {
                last = print(toolTips);
                return last == golden;
            },
            timeoutMs);
        return last;
    }
    QModelIndex find(const QStringList& path) const { return ModelText::Find(*tree->model(), path); }
    INode* node(const QStringList& path) const { return model != nullptr ? model->node(find(path)) : nullptr; }

    static const ModelText::Icons& Icons()
    {
        static const ModelText::Icons icons = [] {
            initChatImages();
            return ModelText::ResourceIcons({QStringLiteral(":/images/roster"), QStringLiteral(":/images")});
        }();
        return icons;
    }

    const Cast& cast;
    RosterPane* pane = nullptr;
    QTreeView* tree = nullptr;
    NodeTreeModel* model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

RosterContact* ContactOf(const QString& bare)
{
    return RosterPlugin::instance()->findContact(Jid(bare), false);
}

// Calls one of the plug-in's node slots, as its action would.
bool RunSlot(const char* slot, INode* node)
{
    return QMetaObject::invokeMethod(RosterPlugin::instance(), slot, Qt::DirectConnection, Q_ARG(INode*, node));
}

void Tick()
{
    QMetaObject::invokeMethod(RosterPlugin::instance(), "slotBlinkTimer", Qt::DirectConnection);
}

// The program's prosody, the system accounts and domain, the debug lines of
// "drovane.chat" and the box log, once; per test fresh accounts.
class RosterServer : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        TestFolder();
        QLoggingCategory::setFilterRules(QStringLiteral("drovane.chat.debug=true"));
        s_ready = ProsodyPort() > 0 && Peers().registerSystemAccounts(SYSTEM_PASSWORD);
        s_files = new TestSupport::TempDir;
        s_ready = LoadSystemDomain(*s_files) && s_ready;
        qputenv("DV_TEST_BOX_LOG", QByteArray::fromStdString(s_files->file("boxes.log")));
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
        ASSERT_TRUE(RegisterCast(cast, {"alice", "bob", "carol", "erin"}, OTHER_PASSWORD));
        // Each test's window starts from the chat's default settings, not
        // from what the window before it saved.
        ForgetChatState();
    }
    void TearDown() override
    {
        RosterPlugin::instance()->TEST_setQuestionAnswer(false);
        EventQueue::instance()->clear();
    }

    std::unique_ptr<Peer> online(const char* who, const QString& resource = QStringLiteral("probe"))
    {
        auto peer = std::make_unique<Peer>(cast.node(who), QString::fromLatin1(OTHER_PASSWORD), resource);
        return peer->ready() ? std::move(peer) : nullptr;
    }
    // Alice's roster as the goldens expect it: bob "张三" in 同事, carol
    // "李四" in 同事 and 朋友 (both mutual), dave "王五" (no account)
    // without group, the admin account, a system account with "npc", a user
    // with "npc", a system account without group. Bob and carol stay online.
    void buildRoster()
    {
        Peer alice(cast.node("alice"), QString::fromUtf8(ALICE_PASSWORD), QStringLiteral("setup"));
        ASSERT_TRUE(alice.ready());
        bob = online("bob");
        carol = online("carol");
        ASSERT_TRUE(bob && carol);
        for (Peer* other : {bob.get(), carol.get()}) {
            ASSERT_TRUE(Subscribe(alice, *other));
            ASSERT_TRUE(Subscribe(*other, alice));
        }
        ASSERT_TRUE(SetItem(alice, cast.bare("bob"), QString::fromUtf8("张三"), {COLLEAGUES}));
        ASSERT_TRUE(SetItem(alice, cast.bare("carol"), QString::fromUtf8("李四"), {COLLEAGUES, FRIENDS}));
        ASSERT_TRUE(SetItem(alice, QStringLiteral("dave_example@example.test"), QString::fromUtf8("王五"), {}));
        ASSERT_TRUE(SetItem(alice, QStringLiteral("admin@sys.example.test"), QStringLiteral("Admin"), {}));
        ASSERT_TRUE(SetItem(alice, QStringLiteral("help_npc@sys.example.test"), QString(), {}));
        ASSERT_TRUE(SetItem(alice, QStringLiteral("npcfan_example@example.test"), QString(), {}));
        ASSERT_TRUE(SetItem(alice, QStringLiteral("news@sys.example.test"), QString(), {}));
    }

    inline static bool s_ready = false;
    inline static TestSupport::TempDir* s_files = nullptr;
    Cast cast;
    std::unique_ptr<Peer> bob;
    std::unique_ptr<Peer> carol;
};

} // namespace

// The roster after the login in each view mode, offline contacts apart or
// not: system accounts skipped (admin, "npc" on the system domain), a user
// whose name holds "npc" kept, news@ filed under "System" by one roster set
// whose push moves it there; then bob's presences: away with a status, a
// second resource at priority 5 that makes him online, both gone; the online
// sound only after the first 10 s of the session.
TEST_F(RosterServer, ViewModesPresencesAndTheOnlineSound)
{
    buildRoster();
    if (HasFatalFailure())
        return;
    AliceWindow alice(cast);
    Wire wire(alice.window);
    ASSERT_NE(alice.model, nullptr) << "the pane shows no node tree model";
    SoundCalls sounds;
    alice.window.TEST_setSoundPlayer(std::make_unique<RecordingSounds>(sounds));
    ASSERT_TRUE(alice.login());

    const QString grouped = cast.golden(R"(My Roster | roster/online | -
  Unfiled (0/2) | group_opened | darkBlue
    npcfan | roster/noauth | -
    王五 | roster/noauth | -
  System (0/1) | group_opened | darkBlue
    news | roster/noauth | -
  同事 (2/2) | group_opened | darkBlue
    张三 | roster/online | -
    李四 | roster/online | -
  朋友 (1/1) | group_opened | darkBlue
    李四 | roster/online | -)");
    EXPECT_EQ(Str(alice.waitFor(grouped)), Str(grouped));
    // The one set that filed news@, with an id of its own.
    std::vector<QDomElement> system;
    for (const QDomElement& set : RosterSets(wire, Wire::Mark()))
        if (ItemOf(set).attribute(QStringLiteral("jid")) == QLatin1String("news@sys.example.test"))
            system.push_back(set);
    ASSERT_EQ(system.size(), 1u) << wire.text();
    EXPECT_TRUE(IsEightHexDigits(system[0].attribute(QStringLiteral("id"))));
    EXPECT_EQ(ItemText(ItemOf(system[0])), "jid=news@sys.example.test [System]");
    // Nothing sent for the skipped accounts.
    for (const QDomElement& set : RosterSets(wire, Wire::Mark()))
        EXPECT_FALSE(ItemOf(set).attribute(QStringLiteral("jid")).contains(QStringLiteral("npc")));

    // The tool tips of the contacts: roster name and user name, the
    // subscription, the groups, each resource.
    const QString tips = cast.golden(R"(Unfiled (0/2) | group_opened | darkBlue
  npcfan | roster/noauth | - | npcfan<br>Subscription: none
  王五 | roster/noauth | - | 王五<br>[dave]<br>Subscription: none
System (0/1) | group_opened | darkBlue
  news | roster/noauth | - | news<br>Subscription: none<br>Groups: System
同事 (2/2) | group_opened | darkBlue
  张三 | roster/online | - | 张三<br>[bob#]<br>Subscription: both<br>Groups: 同事<br><br><b>probe</b> (0)<br>Last Status @ T
  李四 | roster/online | - | 李四<br>[carol#]<br>Subscription: both<br>Groups: 同事, 朋友<br><br><b>probe</b> (0)<br>Last Status @ T
朋友 (1/1) | group_opened | darkBlue
  李四 | roster/online | - | 李四<br>[carol#]<br>Subscription: both<br>Groups: 同事, 朋友<br><br><b>probe</b> (0)<br>Last Status @ T)");
    ModelText::Options withTips;
    withTips.toolTip = TidyTime;
    QString printed = ModelText::Print(*alice.tree->model(), AliceWindow::Icons(), withTips,
                                       alice.find({QStringLiteral("My Roster")}));
    // The group set has no order: carol's groups may come either way.
    printed.replace(QString::fromUtf8("Groups: 朋友, 同事"), QString::fromUtf8("Groups: 同事, 朋友"));
    EXPECT_EQ(Str(printed), Str(tips));

    // The three modes, offline contacts apart and not.
    RosterPlugin* roster = RosterPlugin::instance();
    struct Mode
    {
        const char* name;
        bool groupOffline;
        const char* golden;
    } const modes[] = {
        {"groups", true, R"(My Roster | roster/online | -
  Unfiled | group_opened | darkBlue
  System | group_opened | darkBlue
  同事 (2/2) | group_opened | darkBlue
    张三 | roster/online | -
    李四 | roster/online | -
  朋友 (1/1) | group_opened | darkBlue
    李四 | roster/online | -
  Offline (3) | group_closed | darkMagenta
    news | roster/noauth | -
    npcfan | roster/noauth | -
    王五 | roster/noauth | -)"},
        {"online-offline", false, R"(My Roster | roster/online | -
  Online (2) | group_opened | darkMagenta
    张三 | roster/online | -
    李四 | roster/online | -
  Offline (3) | group_closed | darkMagenta
    news | roster/noauth | -
    npcfan | roster/noauth | -
    王五 | roster/noauth | -)"},
        {"domain", false, R"(My Roster | roster/online | -
  example.test (4) | group_opened | darkMagenta
    张三 | roster/online | -
    李四 | roster/online | -
    npcfan | roster/noauth | -
    王五 | roster/noauth | -
  sys.example.test (1) | group_opened | darkMagenta
    news | roster/noauth | -)"},
        {"domain", true, R"(My Roster | roster/online | -
  example.test (2) | group_opened | darkMagenta
    张三 | roster/online | -
    李四 | roster/online | -
  Offline (3) | group_closed | darkMagenta
    news | roster/noauth | -
    npcfan | roster/noauth | -
    王五 | roster/noauth | -)"},
        {"groups", false, nullptr},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(std::string(mode.name) + (mode.groupOffline ? " offline apart" : ""));
        roster->options().viewMode = QString::fromLatin1(mode.name);
        roster->options().groupOffline = mode.groupOffline;
        ASSERT_TRUE(QMetaObject::invokeMethod(roster, "createRosterView", Qt::DirectConnection));
        const QString golden = mode.golden != nullptr ? cast.golden(mode.golden) : grouped;
        EXPECT_EQ(Str(alice.print()), Str(golden));
    }

    // Bob away with a status: the text, the away icon, after carol.
    bob->send(QString::fromUtf8("<presence><show>away</show><status>开会</status></presence>"));
    const QString away = cast.golden(R"(My Roster | roster/online | -
  Unfiled (0/2) | group_opened | darkBlue
    npcfan | roster/noauth | -
    王五 | roster/noauth | -
  System (0/1) | group_opened | darkBlue
    news | roster/noauth | -
  同事 (2/2) | group_opened | darkBlue
    李四 | roster/online | -
    张三 - 开会 | roster/away | -
  朋友 (1/1) | group_opened | darkBlue
    李四 | roster/online | -)");
    EXPECT_EQ(Str(alice.waitFor(away)), Str(away));
    // A second resource at priority 5 comes first: bob is online again.
    std::unique_ptr<Peer> bobDesk = online("bob", QStringLiteral("desk"));
    ASSERT_TRUE(bobDesk);
    bobDesk->send(QStringLiteral("<presence><priority>5</priority></presence>"));
    ASSERT_TRUE(WaitUntil([&] {
        RosterContact* c = ContactOf(cast.bare("bob"));
        return c != nullptr && c->presences().size() == 2 && c->presences().first()->priority == 5;
    })) << Str(alice.print());
    EXPECT_EQ(Str(alice.print()), Str(grouped));
    EXPECT_EQ(Str(ContactOf(cast.bare("bob"))->jid().resource()), "desk");

    // Both resources gone: bob goes after carol, or to "Offline".
    bobDesk.reset();
    bob->send(QStringLiteral("<presence type='unavailable'/>"));
    const QString gone = cast.golden(R"(My Roster | roster/online | -
  Unfiled (0/2) | group_opened | darkBlue
    npcfan | roster/noauth | -
    王五 | roster/noauth | -
  System (0/1) | group_opened | darkBlue
    news | roster/noauth | -
  同事 (1/2) | group_opened | darkBlue
    李四 | roster/online | -
    张三 | roster/offline | -
  朋友 (1/1) | group_opened | darkBlue
    李四 | roster/online | -)");
    EXPECT_EQ(Str(alice.waitFor(gone)), Str(gone));
    roster->options().groupOffline = true;
    ASSERT_TRUE(QMetaObject::invokeMethod(roster, "createRosterView", Qt::DirectConnection));
    const QString goneApart = cast.golden(R"(My Roster | roster/online | -
  Unfiled | group_opened | darkBlue
  System | group_opened | darkBlue
  同事 (1/1) | group_opened | darkBlue
    李四 | roster/online | -
  朋友 (1/1) | group_opened | darkBlue
    李四 | roster/online | -
  Offline (4) | group_closed | darkMagenta
    张三 | roster/offline | -
    news | roster/noauth | -
    npcfan | roster/noauth | -
    王五 | roster/noauth | -)");
    EXPECT_EQ(Str(alice.print()), Str(goneApart));

    // Within 10 s of the activation nothing played (bob and carol came
    // online then); later, bob's return plays the online sound once,
    // through the window's player.
    const QString onlineWav = alice.window.dataDir().filePath(QStringLiteral("sounds/online.wav"));
    auto onlineSounds = [&] {
        int count = 0;
        for (const auto& [path, loops] : sounds.played)
            count += path == onlineWav ? 1 : 0;
        return count;
    };
    EXPECT_EQ(onlineSounds(), 0);
    roster->TEST_setSessionElapsed(10001);
    bob->send(QStringLiteral("<presence/>"));
    EXPECT_TRUE(WaitUntil([&] { return onlineSounds() > 0; }));
    EXPECT_EQ(onlineSounds(), 1);
    // A change of show while online plays nothing more.
    bob->send(QStringLiteral("<presence><show>dnd</show></presence>"));
    ASSERT_TRUE(WaitUntil([&] { return ContactOf(cast.bare("bob"))->show() == 4; }));
    EXPECT_EQ(onlineSounds(), 1);
}

// Under Xvfb the pane's tree as a user sees it: groups dark blue, special
// groups dark magenta, contacts black.
TEST_F(RosterServer, TheTreeShowsGroupsSpecialGroupsAndContactsInTheirColours)
{
    buildRoster();
    if (HasFatalFailure())
        return;
    AliceWindow alice(cast);
    ASSERT_NE(alice.model, nullptr);
    ASSERT_TRUE(alice.login());
    RosterPlugin* roster = RosterPlugin::instance();
    roster->options().groupOffline = true;
    ASSERT_TRUE(QMetaObject::invokeMethod(roster, "createRosterView", Qt::DirectConnection));
    ASSERT_TRUE(WaitUntil([&] { return alice.find({QStringLiteral("My Roster"), COLLEAGUES, QString::fromUtf8("张三")}).isValid(); }));
    alice.window.resize(360, 560);
    const QImage shot = WidgetTestSupport::ShootWindow(alice.window, "chat_roster_tree");
    ASSERT_FALSE(shot.isNull());
    const QPoint origin = alice.tree->viewport()->mapTo(&alice.window, QPoint(0, 0));
    auto rowRect = [&](const QStringList& path) {
        const QModelIndex index = alice.find(path);
        return index.isValid() ? alice.tree->visualRect(index).translated(origin) : QRect();
    };
    const QString root = QStringLiteral("My Roster");
    struct Probe
    {
        const char* what;
        QStringList path;
        QColor colour;
    } const probes[] = {
        {"group", {root, COLLEAGUES}, QColor(0, 0, 128)},
        {"group", {root, FRIENDS}, QColor(0, 0, 128)},
        {"special group", {root, QStringLiteral("Offline")}, QColor(128, 0, 128)},
        {"contact", {root, COLLEAGUES, QString::fromUtf8("张三")}, QColor(0, 0, 0)},
        {"contact", {root, FRIENDS, QString::fromUtf8("李四")}, QColor(0, 0, 0)},
    };
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.what + std::string(" ") + Str(probe.path.last()));
        const QRect rect = rowRect(probe.path);
        ASSERT_FALSE(rect.isEmpty());
        EXPECT_TRUE(HasPixelNear(shot, rect, probe.colour))
            << WidgetTestSupport::SaveArtifact(shot.copy(rect), "chat_roster_probe") << " darkest "
            << Str(DarkestPixel(shot, rect).name()) << " text " << Str(alice.tree->palette().color(QPalette::Text).name());
        // Not the other group colour (black may be in a picture).
        for (const QColor& other : {QColor(0, 0, 128), QColor(128, 0, 128)}) {
            if (other != probe.colour) {
                EXPECT_FALSE(HasPixelNear(shot, rect, other)) << Str(other.name());
            }
        }
    }
}

// The user's roster changes on the wire: a drop, a group rename, a removal,
// a result for each push with an id, the authorisation and gateway
// presences; No in a question box sends nothing.
TEST_F(RosterServer, RosterChangesGoOutAsSetsAndComeBackAsPushes)
{
    buildRoster();
    if (HasFatalFailure())
        return;
    {
        // A gateway: an address without node part.
        Peer setup(cast.node("alice"), QString::fromUtf8(ALICE_PASSWORD), QStringLiteral("setup"));
        ASSERT_TRUE(SetItem(setup, QStringLiteral("gw.example.test"), QStringLiteral("Gateway"), {}));
    }
    AliceWindow alice(cast);
    Wire wire(alice.window);
    ASSERT_NE(alice.model, nullptr);
    ASSERT_TRUE(alice.login());
    const QString root = QStringLiteral("My Roster");
    const QString zhang = QString::fromUtf8("张三");
    ASSERT_TRUE(WaitUntil([&] { return alice.find({root, QStringLiteral("System"), QStringLiteral("news")}).isValid(); })) << Str(alice.print());

    // Bob dragged from 同事 onto 朋友: one set, the push moves the row.
    Wire::Mark mark = wire.mark();
    QMimeData drag;
    drag.setData(QStringLiteral("text/jid"), (cast.bare("bob") + QLatin1Char(':') + COLLEAGUES).toUtf8());
    EXPECT_TRUE(alice.model->dropMimeData(&drag, Qt::MoveAction, -1, 0, alice.find({root, FRIENDS})));
    std::vector<QDomElement> sets = RosterSets(wire, mark);
    ASSERT_EQ(sets.size(), 1u) << wire.text();
    EXPECT_TRUE(IsEightHexDigits(sets[0].attribute(QStringLiteral("id"))));
    EXPECT_FALSE(sets[0].hasAttribute(QStringLiteral("to")));
    EXPECT_EQ(ItemText(ItemOf(sets[0])), Str(cast.golden("jid=bob#_example@example.test name=张三 [朋友]")));
    // Until the push the row stays; then it is in 朋友 alone.
    EXPECT_TRUE(WaitUntil([&] {
        return alice.find({root, FRIENDS, zhang}).isValid() && !alice.find({root, COLLEAGUES, zhang}).isValid();
    })) << Str(alice.print());
    EXPECT_EQ(Str(alice.print()), Str(cast.golden(R"(My Roster | roster/online | -
  Unfiled (0/3) | group_opened | darkBlue
    Gateway | roster/noauth | -
    npcfan | roster/noauth | -
    王五 | roster/noauth | -
  System (0/1) | group_opened | darkBlue
    news | roster/noauth | -
  同事 (1/1) | group_opened | darkBlue
    李四 | roster/online | -
  朋友 (2/2) | group_opened | darkBlue
    张三 | roster/online | -
    李四 | roster/online | -)")));

    // 朋友 renamed: each of its contacts pushed with the new group; a fresh
    // session's roster has it.
    const QString renamed = QString::fromUtf8("好友");
    mark = wire.mark();
    EXPECT_TRUE(alice.model->setData(alice.find({root, FRIENDS}), renamed, Qt::EditRole));
    sets = RosterSets(wire, mark);
    ASSERT_EQ(sets.size(), 2u) << wire.text();
    std::set<std::string> renamedItems;
    for (const QDomElement& set : sets)
        renamedItems.insert(ItemText(ItemOf(set)));
    EXPECT_EQ(renamedItems, (std::set<std::string>{Str(cast.golden("jid=bob#_example@example.test name=张三 [好友]")),
                                                   Str(cast.golden("jid=carol#_example@example.test name=李四 [同事,好友]"))}));
    EXPECT_TRUE(alice.find({root, renamed, zhang}).isValid());
    ASSERT_TRUE(WaitUntil([&] {
        RosterContact* carol = ContactOf(cast.bare("carol"));
        return carol != nullptr && carol->groups().contains(renamed) && !carol->groups().contains(FRIENDS);
    }));
    std::map<QString, std::string> fresh = FreshRoster(cast);
    EXPECT_EQ(fresh[cast.bare("bob")], Str(cast.golden("jid=bob#_example@example.test name=张三 subscription=both [好友]")));
    const std::string carolItem = fresh[cast.bare("carol")];
    EXPECT_NE(carolItem.find(Str(renamed)), std::string::npos) << carolItem;
    EXPECT_EQ(carolItem.find(Str(FRIENDS)), std::string::npos) << carolItem;

    // No in the question boxes: nothing goes out.
    RosterPlugin* roster = RosterPlugin::instance();
    roster->TEST_setQuestionAnswer(false);
    mark = wire.mark();
    EXPECT_FALSE(roster->confirmRemoveContact(ContactOf(cast.bare("bob"))));
    EXPECT_TRUE(RunSlot("slotAuthRevoke", alice.node({root, COLLEAGUES, QString::fromUtf8("李四")})));
    auto* groups = dynamic_cast<RosterGroupView*>(roster->currentView());
    ASSERT_NE(groups, nullptr);
    RosterGroupView::TEST_setLoggedBoxAnswer(false);
    for (const char* slot : {"slotRemoveGroup", "slotRemoveGroupContacts"})
        EXPECT_TRUE(QMetaObject::invokeMethod(groups, slot, Qt::DirectConnection,
                                              Q_ARG(INode*, alice.node({root, renamed}))))
            << slot;
    const std::string boxes = TestSupport::ReadFile(s_files->file("boxes.log"));
    for (const char* question : {"Are you sure to remove <b>bob#</b> from your roster?",
                                 "Are you sure to remove authorization from <b>carol#_example@example.test</b>?",
                                 "Are you sure to disassociate ALL contacts from this group?",
                                 "Are you sure to remove ALL contacts in this group from your roster?"})
        EXPECT_NE(boxes.find(Str(cast.golden(question))), std::string::npos) << question << "\n" << boxes;
    EXPECT_TRUE(RosterSets(wire, mark).empty()) << wire.text();
    EXPECT_TRUE(Presences(wire, mark).empty()) << wire.text();
    EXPECT_TRUE(alice.find({root, renamed, zhang}).isValid());

    // The authorisation and gateway presences.
    roster->TEST_setQuestionAnswer(true);
    const QString gateway = QStringLiteral("gw.example.test");
    struct Row
    {
        const char* slot;
        QStringList path;
        QString to;
        const char* type;
    } const rows[] = {
        {"slotAuthRequest", {root, COLLEAGUES, QString::fromUtf8("李四")}, cast.bare("carol"), "subscribe"},
        {"slotAuthGrant", {root, COLLEAGUES, QString::fromUtf8("李四")}, cast.bare("carol"), "subscribed"},
        {"slotAuthRevoke", {root, COLLEAGUES, QString::fromUtf8("李四")}, cast.bare("carol"), "unsubscribed"},
        {"slotGatewayLogon", {root, QStringLiteral("Unfiled"), QStringLiteral("Gateway")}, gateway, nullptr},
        {"slotGatewayLogoff", {root, QStringLiteral("Unfiled"), QStringLiteral("Gateway")}, gateway, "unavailable"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.slot);
        mark = wire.mark();
        INode* node = alice.node(row.path);
        ASSERT_NE(node, nullptr) << Str(alice.print());
        ASSERT_TRUE(RunSlot(row.slot, node));
        const std::vector<QDomElement> sent = Presences(wire, mark);
        ASSERT_EQ(sent.size(), 1u) << wire.text();
        EXPECT_EQ(Str(sent[0].attribute(QStringLiteral("to"))), Str(row.to));
        EXPECT_EQ(sent[0].hasAttribute(QStringLiteral("type")), row.type != nullptr);
        if (row.type != nullptr) {
            EXPECT_EQ(Str(sent[0].attribute(QStringLiteral("type"))), row.type);
        }
        EXPECT_EQ(sent[0].attributes().count(), row.type != nullptr ? 2 : 1);
        EXPECT_FALSE(sent[0].hasChildNodes());
        EXPECT_TRUE(RosterSets(wire, mark).empty());
    }
    // The request reached carol.
    EXPECT_FALSE(carol->waitFor([&](const XmlStanza& s) {
                          return IsPresenceFrom(s, cast.bare("alice"), QStringLiteral("subscribe"));
                      }, 0).isNull());

    // Removing bob: the row goes at once, the set with "remove" goes out,
    // a fresh roster lacks him.
    mark = wire.mark();
    roster->removeFromRoster(ContactOf(cast.bare("bob")));
    EXPECT_FALSE(alice.find({root, renamed, zhang}).isValid());
    EXPECT_EQ(ContactOf(cast.bare("bob")), nullptr);
    sets = RosterSets(wire, mark);
    ASSERT_EQ(sets.size(), 1u) << wire.text();
    EXPECT_EQ(ItemText(ItemOf(sets[0])), Str(cast.golden("jid=bob#_example@example.test subscription=remove []")));
    ASSERT_TRUE(WaitUntil([&] {
        for (const QDomElement& in : wire.received(mark))
            if (IsRosterIq(in, "set") && ItemOf(in).attribute(QStringLiteral("subscription")) == QLatin1String("remove"))
                return true;
        return false;
    })) << wire.text();
    fresh = FreshRoster(cast);
    EXPECT_EQ(fresh.count(cast.bare("bob")), 0u);
    EXPECT_EQ(fresh.count(cast.bare("carol")), 1u);

    // Every push with an id got exactly one result.
    int pushes = 0;
    const std::vector<QDomElement> out = wire.sent();
    for (const QDomElement& in : wire.received()) {
        if (!IsRosterIq(in, "set") || in.attribute(QStringLiteral("id")).isEmpty())
            continue;
        ++pushes;
        int results = 0;
        for (const QDomElement& e : out)
            results += e.tagName() == QLatin1String("iq") && e.attribute(QStringLiteral("type")) == QLatin1String("result") &&
                       e.attribute(QStringLiteral("id")) == in.attribute(QStringLiteral("id"));
        EXPECT_EQ(results, 1) << wire.linesWith(in.attribute(QStringLiteral("id")));
    }
    EXPECT_GE(pushes, 5) << wire.text();
}

// Subscription requests from carol, who is not in alice's roster, by the
// stored rule: none ("ask") answers nothing and queues one system event;
// "auto-accept" answers one "subscribed" and the push shows carol "from";
// "auto-deny" one "unsubscribed".
TEST_F(RosterServer, SubscriptionRequestsAreAnsweredByTheStoredRule)
{
    AliceWindow alice(cast);
    ASSERT_TRUE(alice.login());
    Wire wire(alice.window);
    struct Row
    {
        const char* rule;
        int mode;
        const char* answer;
        const char* who;
    } const rows[] = {
        {"none stored", AuthAsk, nullptr, "erin"},
        {"auto-accept", AuthAutoAccept, "subscribed", "carol"},
        {"auto-deny", AuthAutoDeny, "unsubscribed", "bob"},
    };
    RosterPlugin* roster = RosterPlugin::instance();
    EXPECT_EQ(roster->options().authMode, AuthAsk);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        roster->options().authMode = row.mode;
        std::unique_ptr<Peer> asker = online(row.who);
        ASSERT_TRUE(asker);
        const Wire::Mark mark = wire.mark();
        const int events = EventQueue::instance()->count();
        asker->send(QStringLiteral("<presence to='%1' type='subscribe'/>").arg(cast.bare("alice")));
        // Alice has taken it once the request shows in her stream.
        ASSERT_TRUE(WaitUntil([&] {
            for (const QDomElement& in : wire.received(mark))
                if (in.tagName() == QLatin1String("presence") &&
                    in.attribute(QStringLiteral("type")) == QLatin1String("subscribe"))
                    return true;
            return false;
        })) << wire.text();
        // Whatever alice sent reaches the asker before the answer to its ping.
        const std::size_t seen = asker->received();
        asker->send(QStringLiteral("<iq type='get' id='ping' to='example.test'><ping xmlns='urn:xmpp:ping'/></iq>"));
        ASSERT_FALSE(asker->waitFor([](const XmlStanza& s) { return s.kind() == StanzaIq && s.id() == QLatin1String("ping"); },
                                    seen)
                         .isNull());
        int answers = 0;
        QString answer;
        for (std::size_t i = 0; i < asker->received(); ++i) {
            const XmlStanza& s = asker->stanzas()[i];
            if (s.kind() == StanzaPresence && Jid(s.from()).toString(false) == cast.bare("alice") &&
                (s.type() == QLatin1String("subscribed") || s.type() == QLatin1String("unsubscribed"))) {
                ++answers;
                answer = s.type();
            }
        }
        int sent = 0;
        for (const QDomElement& p : Presences(wire, mark))
            sent += p.attribute(QStringLiteral("to")) == cast.bare(row.who) ? 1 : 0;
        if (row.answer == nullptr) {
            EXPECT_EQ(answers, 0);
            EXPECT_EQ(sent, 0) << wire.text();
            ASSERT_EQ(EventQueue::instance()->count(), events + 1);
            INode* event = EventQueue::instance()->first();
            EXPECT_NE(dynamic_cast<SystemEvent*>(event), nullptr);
            EXPECT_EQ(event->sortPriority(), 1000);
            EXPECT_EQ(Str(event->jid()->toString(false)), Str(cast.bare(row.who)));
        } else {
            EXPECT_EQ(answers, 1);
            EXPECT_EQ(Str(answer), row.answer);
            EXPECT_EQ(sent, 1) << wire.text();
            EXPECT_EQ(EventQueue::instance()->count(), events);
        }
        if (row.mode == AuthAutoAccept) {
            // The push gives carol's item "from": she sees alice, alice not her.
            ASSERT_TRUE(WaitUntil([&] {
                RosterContact* c = ContactOf(cast.bare(row.who));
                return c != nullptr && c->subscription() == 2;
            })) << Str(alice.print(true));
            const QModelIndex item =
                alice.find({QStringLiteral("My Roster"), QStringLiteral("Unfiled"), cast.id("carol")});
            ASSERT_TRUE(item.isValid()) << Str(alice.print());
            EXPECT_TRUE(item.data(Qt::ToolTipRole).toString().contains(QStringLiteral("Subscription: from")))
                << Str(item.data(Qt::ToolTipRole).toString());
        }
    }
}

// A message without a chat window waits as a chat event and the sender's
// row blinks: the chat icon and none by turns, steady with "blink-contact"
// off; a stranger's message puts the stranger in "Not in list" at the next
// tick; stopBlink gives the status icon back. Ticks are driven by the test.
TEST_F(RosterServer, WaitingMessagesMakeTheirSendersBlink)
{
    buildRoster();
    if (HasFatalFailure())
        return;
    AliceWindow alice(cast);
    ASSERT_TRUE(alice.login());
    const QString root = QStringLiteral("My Roster");
    const QStringList bobRow{root, COLLEAGUES, QString::fromUtf8("张三")};
    ASSERT_TRUE(WaitUntil([&] { return alice.find(bobRow).isValid(); }));
    RosterPlugin* roster = RosterPlugin::instance();
    // Messages wait instead of opening their windows.
    roster->options().autoOpenChat = false;

    bob->send(QString::fromUtf8("<message to='%1' type='chat'><body>你好</body></message>").arg(cast.bare("alice")));
    ASSERT_TRUE(WaitUntil([&] { return EventQueue::instance()->contains(Jid(cast.bare("bob"))); }));
    INode* event = EventQueue::instance()->first();
    ASSERT_NE(dynamic_cast<ChatEvent*>(event), nullptr);
    EXPECT_EQ(event->sortPriority(), -1000);
    // The ticks are the test's.
    roster->TEST_blinkTimer()->stop();
    auto bobIcon = [&] {
        return Str(ModelText::IconName(alice.find(bobRow).data(Qt::DecorationRole).value<QIcon>(), AliceWindow::Icons()));
    };
    std::vector<std::string> icons;
    for (int tick = 0; tick < 4; ++tick) {
        Tick();
        icons.push_back(bobIcon() + (roster->TEST_blinkPhase() ? "+" : "-"));
    }
    const std::vector<std::string> fromOn{"roster/chat+", "--", "roster/chat+", "--"};
    const std::vector<std::string> fromOff{"--", "roster/chat+", "--", "roster/chat+"};
    EXPECT_TRUE(icons == fromOn || icons == fromOff) << icons[0] << " " << icons[1] << " " << icons[2];
    // Both rows of carol are not touched; only bob's.
    EXPECT_EQ(Str(ModelText::IconName(alice.find({root, FRIENDS, QString::fromUtf8("李四")}).data(Qt::DecorationRole).value<QIcon>(),
                                      AliceWindow::Icons())),
              "roster/online");

    roster->options().blinkContact = false;
    for (int tick = 0; tick < 3; ++tick) {
        Tick();
        EXPECT_EQ(bobIcon(), "roster/chat") << tick;
    }
    roster->options().blinkContact = true;

    // A stranger: in "Not in list" at the next tick, not before.
    std::unique_ptr<Peer> erin = online("erin");
    ASSERT_TRUE(erin);
    erin->send(QStringLiteral("<message to='%1' type='chat'><body>hello</body></message>").arg(cast.bare("alice")));
    ASSERT_TRUE(WaitUntil([&] { return EventQueue::instance()->contains(Jid(cast.bare("erin"))); }));
    roster->TEST_blinkTimer()->stop();
    EXPECT_FALSE(alice.find({root, QStringLiteral("Not in list")}).isValid());
    EXPECT_EQ(roster->contact(Jid(cast.bare("erin")), false), nullptr);
    Tick();
    const QModelIndex stranger = alice.find({root, QStringLiteral("Not in list"), cast.id("erin")});
    ASSERT_TRUE(stranger.isValid()) << Str(alice.print());
    EXPECT_EQ(Str(alice.print()), Str(cast.golden(roster->TEST_blinkPhase() ? R"(2 pending event(s) | - | darkBlue
My Roster | roster/online | -
  Unfiled (0/2) | group_opened | darkBlue
    npcfan | roster/noauth | -
    王五 | roster/noauth | -
  System (0/1) | group_opened | darkBlue
    news | roster/noauth | -
  同事 (2/2) | group_opened | darkBlue
    张三 | roster/chat | -
    李四 | roster/online | -
  朋友 (1/1) | group_opened | darkBlue
    李四 | roster/online | -
  Not in list (1) | group_opened | darkMagenta
    erin# | roster/chat | -)"
                                                                           : R"(2 pending event(s) | - | darkBlue
My Roster | roster/online | -
  Unfiled (0/2) | group_opened | darkBlue
    npcfan | roster/noauth | -
    王五 | roster/noauth | -
  System (0/1) | group_opened | darkBlue
    news | roster/noauth | -
  同事 (2/2) | group_opened | darkBlue
    张三 | - | -
    李四 | roster/online | -
  朋友 (1/1) | group_opened | darkBlue
    李四 | roster/online | -
  Not in list (1) | group_opened | darkMagenta
    erin# | - | -)")));
    // Still not in the roster for others to see.
    EXPECT_EQ(roster->contact(Jid(cast.bare("erin")), false), nullptr);

    // stopBlink: bob shows his status again, erin keeps blinking.
    roster->stopBlink(Jid(cast.bare("bob")));
    EXPECT_EQ(bobIcon(), "roster/online");
    Tick();
    Tick();
    EXPECT_EQ(bobIcon(), "roster/online");
    roster->stopBlink(Jid(cast.bare("erin")));
    EXPECT_EQ(Str(ModelText::IconName(alice.find({root, QStringLiteral("Not in list"), cast.id("erin")})
                                          .data(Qt::DecorationRole)
                                          .value<QIcon>(),
                                      AliceWindow::Icons())),
              "roster/noauth");
    EXPECT_FALSE(roster->TEST_blinkTimer()->isActive());
}

// The pane as a user sees it under Xvfb, in Chinese: the status button over
// the tree, a selected contact, a stranger in "Not in list", the tab strip.
// Last in the program: the catalogue stays installed.
TEST_F(RosterServer, ThePaneAsAUserSeesIt)
{
    buildRoster();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(WidgetTestSupport::InstallCatalogue(QStringLiteral(DV_TRANSLATION_QM)));
    const auto translated = [](const char* context, const char* text) {
        return QCoreApplication::translate(context, text);
    };
    const QString root = translated("RosterPlugin", "My Roster");
    ASSERT_NE(root, QStringLiteral("My Roster"));
    AliceWindow alice(cast);
    ASSERT_NE(alice.model, nullptr);
    ASSERT_TRUE(alice.login());
    RosterPlugin* roster = RosterPlugin::instance();
    const QString busy = QString::fromUtf8("张三 - 开会");
    bob->send(QString::fromUtf8("<presence><show>away</show><status>开会</status></presence>"));
    ASSERT_TRUE(WaitUntil([&] { return alice.find({root, COLLEAGUES, busy}).isValid(); })) << Str(alice.print());
    // erin's message waits as an event (no window), so erin blinks into "Not in list".
    roster->options().autoOpenChat = false;
    std::unique_ptr<Peer> erin = online("erin");
    ASSERT_TRUE(erin);
    erin->send(QStringLiteral("<message to='%1' type='chat'><body>hello</body></message>").arg(cast.bare("alice")));
    ASSERT_TRUE(WaitUntil([&] { return EventQueue::instance()->contains(Jid(cast.bare("erin"))); }));
    roster->TEST_blinkTimer()->stop();
    Tick();
    const QString notInList = translated("RosterPlugin", "Not in list");
    ASSERT_TRUE(alice.find({root, notInList, cast.id("erin")}).isValid()) << Str(alice.print());

    auto* tabs = qobject_cast<NodeTabWidget*>(alice.pane->parentWidget());
    ASSERT_NE(tabs, nullptr);
    auto* tree = qobject_cast<NodeTreeWidget*>(alice.tree);
    ASSERT_NE(tree, nullptr);
    const QModelIndex selected = alice.find({root, COLLEAGUES, busy});
    tree->setCurrentIndex(selected);
    alice.pane->updateStatusButton();
    EXPECT_EQ(alice.pane->statusButton()->text(), translated("RosterPane", "Online"));
    alice.window.resize(360, 600);
    const QImage shot = WidgetTestSupport::ShootWindow(alice.window, "chat_roster_pane");
    ASSERT_FALSE(shot.isNull());
    const QPoint origin = tree->viewport()->mapTo(&alice.window, QPoint(0, 0));
    const auto rowRect = [&](const QModelIndex& index) { return tree->visualRect(index).translated(origin); };
    const auto isWhite = [&](int x, int y) { return WidgetTestSupport::PixelAt(shot, x, y) == QColor(Qt::white); };

    // Rows 18 pixels apart, each icon within the 16 pixels at its row's
    // left edge, white after it up to the text.
    const QStringList paths[] = {{root},
                                 {root, COLLEAGUES},
                                 {root, COLLEAGUES, QString::fromUtf8("李四")},
                                 {root, COLLEAGUES, busy},
                                 {root, FRIENDS},
                                 {root, notInList},
                                 {root, notInList, cast.id("erin")}};
    for (const QStringList& path : paths) {
        SCOPED_TRACE(Str(path.join(QLatin1Char('/'))));
        const QModelIndex index = alice.find(path);
        ASSERT_TRUE(index.isValid()) << Str(alice.print());
        const QRect row = rowRect(index);
        EXPECT_EQ(row.height(), 18);
        if (index.row() > 0 && !tree->isExpanded(index.sibling(index.row() - 1, 0))) {
            EXPECT_EQ(row.top() - rowRect(index.sibling(index.row() - 1, 0)).top(), 18);
        }
        // The icon's ink spans most of the 16 pixels at the row's left (the
        // folders are wide and low, the presences round).
        QRect ink;
        for (int x = row.left(); x < row.left() + 16; ++x)
            for (int y = row.top() + 1; y <= row.bottom(); ++y)
                if (!isWhite(x, y))
                    ink |= QRect(x, y, 1, 1);
        EXPECT_GE(ink.width(), 12);
        EXPECT_GE(ink.height(), 8);
        if (index != selected) {
            for (int x = row.left() + 16; x < row.left() + 21; ++x)
                for (int y = row.top(); y <= row.bottom(); ++y)
                    ASSERT_TRUE(isWhite(x, y)) << x << "," << y;
        }
    }

    // The selected row's box: its text plus 3 pixels each side.
    const QRect row = rowRect(selected);
    const int left = row.left() + 18;
    const int right = left + tree->fontMetrics().horizontalAdvance(busy) + 5;
    const QColor border(131, 150, 195);
    const QColor fill(242, 245, 251);
    EXPECT_EQ(WidgetTestSupport::PixelAt(shot, left, row.center().y()), border);
    EXPECT_EQ(WidgetTestSupport::PixelAt(shot, right, row.center().y()), border);
    EXPECT_TRUE(isWhite(right + 1, row.center().y()));
    EXPECT_EQ(WidgetTestSupport::PixelAt(shot, left + 2, row.top()), border);
    EXPECT_EQ(WidgetTestSupport::PixelAt(shot, left + 2, row.bottom()), border);
    EXPECT_EQ(WidgetTestSupport::PixelAt(shot, left + 1, row.top() + 1), fill);
    EXPECT_EQ(WidgetTestSupport::PixelAt(shot, right - 1, row.bottom() - 1), fill);
    // Nothing of the selection in the row's indentation.
    for (int x = origin.x(); x < row.left(); ++x)
        EXPECT_TRUE(isWhite(x, row.center().y())) << x;

    // The strip below its one tab, the content frame above the pane.
    const auto inTabs = [&](int x, int y) {
        const QPoint at = tabs->mapTo(&alice.window, QPoint(x, y));
        return WidgetTestSupport::PixelAt(shot, at.x(), at.y());
    };
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(inTabs(10, 60), QColor(236, 240, 245));
    EXPECT_EQ(inTabs(10, tabs->height() - 10), QColor(236, 240, 245));
    EXPECT_EQ(inTabs(tabs->stripWidth() + 30, 0), QColor(133, 150, 202));
    EXPECT_EQ(inTabs(tabs->stripWidth() + 30, 3), QColor(238, 242, 248));

    // The status button: 50 high, its drop-down cell at x 5, centred.
    StatusButton* button = alice.pane->statusButton();
    EXPECT_EQ(button->height(), 50);
    const QPoint cell = button->mapTo(&alice.window, QPoint(5, (50 - 18) / 2));
    EXPECT_TRUE(isWhite(cell.x() - 1, cell.y() + 9));
    EXPECT_TRUE(HasPixelNear(shot, QRect(cell.x() + 2, cell.y() + 8, 3, 3), QColor(150, 165, 195), 10));
    EXPECT_TRUE(isWhite(cell.x() + 9, cell.y() - 1));
    EXPECT_TRUE(isWhite(cell.x() + 9, cell.y() + 18));

    // "E&xtended Away": bob sees show "xa", the button reads its name.
    const std::size_t seen = bob->received();
    QAction* xa = nullptr;
    for (QAction* action : alice.pane->statusMenu()->actions())
        if (action->data() == QVariant(PresenceXa))
            xa = action;
    ASSERT_NE(xa, nullptr);
    EXPECT_EQ(xa->text(), translated("RosterPane", "E&xtended Away"));
    xa->trigger();
    const XmlStanza presence = bob->waitFor(
        [&](const XmlStanza& s) {
            return s.kind() == StanzaPresence && Jid(s.from()).toString(false) == cast.bare("alice") &&
                s.element(QStringLiteral("show")).text() == QLatin1String("xa");
        },
        seen);
    EXPECT_FALSE(presence.isNull());
    EXPECT_EQ(button->text(), translated("RosterPane", "Extended Away"));
}

} // namespace RosterServer_test
