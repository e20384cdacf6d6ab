#include "ParloMainWindow.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QByteArray>
#include <QCheckBox>
#include <QDir>
#include <QDomDocument>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QString>
#include <QTextEdit>
#include <QTimer>

#include "AboutDialog.h"
#include "AccountInfo.h"
#include "AccountsFile.h"
#include "AppPathConstants.h"
#include "BrowserApplication.h"
#include "ChangePasswordDialog.h"
#include "ChatConfig.h"
#include "ChatDialog.h"
#include "ChatCoreTestSupport.h"
#include "ChatUri.h"
#include "DVAdviceCommitDia.h"
#include "EventQueue.h"
#include "EventQueueNode.h"
#include "GeneralOptionsWidget.h"
#include "LoginPane.h"
#include "ParloWindowRig.h"
#include "PresenceInfo.h"
#include "RosterEvents.h"
#include "RosterPlugin.h"
#include "TestSupport.h"
#include "TrayAnimation.h"
#include "XmlStanza.h"
#include "XmppStream.h"

// The chat main window and its session: the xmpp: URI parser, the settings
// file read from bytes and written whole, the Actions menu, and the session
// against prosody (routing, iq replies, logout, a suspended session resumed).
namespace ParloMainWindow_test {

namespace {

std::string Str(const QString& text)
{
    return text.toStdString();
}

struct UriRow
{
    const char* label;
    QByteArray uri;
    XmppUriError error;
    const char* jid;     // bare form, when parsed
    const char* action;
    std::vector<std::pair<const char*, const char*>> params;
};

} // namespace

// Every way a URI is taken apart or refused, the window's own checks (own
// address, handler) aside.
TEST(ParloUri, ParsesOrRefusesEachForm)
{
    const UriRow rows[] = {
        {"message with a body", "xmpp:bob@example.test?message;body=hi%21", XmppUriError::None, "bob@example.test",
         "message", {{"body", "hi!"}}},
        {"no parameters", "xmpp:bob@example.test?roster", XmppUriError::None, "bob@example.test", "roster", {}},
        {"percent-encoded address", "xmpp:b%6Fb@example.test?roster", XmppUriError::None, "bob@example.test",
         "roster", {}},
        {"UTF-8 value", "xmpp:bob@example.test?message;body=%E4%BD%A0%E5%A5%BD", XmppUriError::None,
         "bob@example.test", "message", {{"body", "你好"}}},
        {"repeated key keeps the last", "xmpp:bob@example.test?message;body=one;body=two", XmppUriError::None,
         "bob@example.test", "message", {{"body", "two"}}},
        {"key without =", "xmpp:bob@example.test?subscribe;quiet", XmppUriError::None, "bob@example.test",
         "subscribe", {{"quiet", ""}}},
        {"empty parts kept", "xmpp:bob@example.test?message;;a=", XmppUriError::None, "bob@example.test", "message",
         {{"", ""}, {"a", ""}}},
        {"= inside a value", "xmpp:bob@example.test?message;body=a=b", XmppUriError::None, "bob@example.test",
         "message", {{"body", "a=b"}}},
        {"the key is not decoded", "xmpp:bob@example.test?message;b%6Fdy=x", XmppUriError::None,
         "bob@example.test", "message", {{"b%6Fdy", "x"}}},
        {"no ?", "xmpp:bob@example.test", XmppUriError::NoQuery, nullptr, nullptr, {}},
        {"? only inside the scheme", "xmpp?:bob@example.test", XmppUriError::NotXmpp, nullptr, nullptr, {}},
        {"empty action", "xmpp:bob@example.test?", XmppUriError::EmptyAction, nullptr, nullptr, {}},
        {"empty action with parameters", "xmpp:bob@example.test?;body=x", XmppUriError::EmptyAction, nullptr,
         nullptr, {}},
        {"other scheme", "http://example.test/?x", XmppUriError::NotXmpp, nullptr, nullptr, {}},
        {"upper-case scheme", "XMPP:bob@example.test?roster", XmppUriError::NotXmpp, nullptr, nullptr, {}},
        {"empty address", "xmpp:?roster", XmppUriError::BadAddress, nullptr, nullptr, {}},
        {"address that does not prepare", "xmpp:b@d@example.test?roster", XmppUriError::BadAddress, nullptr,
         nullptr, {}},
        {"broken escape in the address", "xmpp:bob%4@example.test?roster", XmppUriError::BadEncoding, nullptr,
         nullptr, {}},
        {"escape cut at the end of a value", "xmpp:bob@example.test?message;body=%4", XmppUriError::BadEncoding,
         nullptr, nullptr, {}},
        {"escape of no hex digits", "xmpp:bob@example.test?message;body=%zz", XmppUriError::BadEncoding, nullptr,
         nullptr, {}},
        {"value that is no UTF-8", "xmpp:bob@example.test?message;body=%FF", XmppUriError::BadEncoding, nullptr,
         nullptr, {}},
        {"action that is no UTF-8", "xmpp:bob@example.test?m\xC3", XmppUriError::BadEncoding, nullptr, nullptr, {}},
        {"too long", "xmpp:bob@example.test?message;body=" + QByteArray(MAX_XMPP_URI_BYTES, 'a'),
         XmppUriError::TooLong, nullptr, nullptr, {}},
    };
    for (const UriRow& row : rows) {
        SCOPED_TRACE(row.label);
        const ParsedXmppUri parsed = parseXmppUri(row.uri);
        EXPECT_EQ(Str(xmppUriErrorText(parsed.error)), Str(xmppUriErrorText(row.error)));
        if (row.error != XmppUriError::None) {
            EXPECT_FALSE(parsed.uri.jid.isValid());
            EXPECT_TRUE(parsed.uri.action.isEmpty());
            EXPECT_TRUE(parsed.uri.params.isEmpty());
            continue;
        }
        EXPECT_EQ(Str(parsed.uri.jid.toString(true)), row.jid);
        EXPECT_EQ(Str(parsed.uri.action), row.action);
        EXPECT_EQ(parsed.uri.params.size(), static_cast<int>(row.params.size()));
        for (const auto& [key, value] : row.params) {
            SCOPED_TRACE(key);
            ASSERT_TRUE(parsed.uri.params.contains(QString::fromUtf8(key)));
            EXPECT_EQ(Str(parsed.uri.params.value(QString::fromUtf8(key))), value);
        }
    }
}


namespace {

QByteArray Repeat(const QByteArray& text, int times)
{
    QByteArray all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

QByteArray Config(const QByteArray& body)
{
    return QByteArray("<parloconf version=\"1.0\">") + body + "</parloconf>";
}

struct ConfigRow
{
    const char* label;
    QByteArray bytes;
    ChatConfigStatus status;
    QRect geometry;  // invalid: none usable
    GeneralOptions options;
    bool plugins;  // a "plugins" element came through
};

GeneralOptions Options(const char* name, const char* status, int priority, bool autostart, bool sound, bool blink)
{
    GeneralOptions o;
    o.displayName = QString::fromUtf8(name);
    o.statusMessage = QString::fromUtf8(status);
    o.priority = priority;
    o.autostart = autostart;
    o.eventsSound = sound;
    o.blinkTrayIcon = blink;
    return o;
}

const GeneralOptions DEFAULTS;

GeneralOptions WithPriority(int priority)
{
    GeneralOptions o;
    o.priority = priority;
    return o;
}

void ExpectOptions(const GeneralOptions& actual, const GeneralOptions& expected)
{
    EXPECT_EQ(Str(actual.displayName), Str(expected.displayName));
    EXPECT_EQ(Str(actual.statusMessage), Str(expected.statusMessage));
    EXPECT_EQ(actual.priority, expected.priority);
    EXPECT_EQ(actual.autostart, expected.autostart);
    EXPECT_EQ(actual.eventsSound, expected.eventsSound);
    EXPECT_EQ(actual.blinkTrayIcon, expected.blinkTrayIcon);
}

} // namespace

// "config.xml" from bytes: each value's default for what is missing or
// malformed, the geometry's part count, the priority's range, the root's
// name, and what is refused before parsing.
TEST(ParloConfig, ReadsEachValueOrItsDefault)
{
    const QByteArray full = Config(
        "<mainwnd><geometry>10,20,300,500</geometry></mainwnd><display-name>小明</display-name>"
        "<status-message>busy &amp; away</status-message><autostart>false</autostart>"
        "<events-sound>false</events-sound><blink-trayicon>false</blink-trayicon><priority>127</priority>"
        "<plugins><plugin uuid=\"{ddbe82c8-22d9-4ee9-9870-cfc7f6e69420}\" enabled=\"true\"/></plugins>");
    const ConfigRow rows[] = {
        {"every value", full, ChatConfigStatus::Ok, QRect(10, 20, 300, 500),
         Options("小明", "busy & away", 127, false, false, false), true},
        {"no values", Config(""), ChatConfigStatus::Ok, QRect(), DEFAULTS, false},
        {"geometry of three parts", Config("<mainwnd><geometry>10,20,300</geometry></mainwnd>"),
         ChatConfigStatus::Ok, QRect(), DEFAULTS, false},
        {"geometry of five parts, one empty", Config("<mainwnd><geometry>10,20,300,400,</geometry></mainwnd>"),
         ChatConfigStatus::Ok, QRect(), DEFAULTS, false},
        {"geometry with an empty top", Config("<mainwnd><geometry>10,,300,400</geometry></mainwnd>"),
         ChatConfigStatus::Ok, QRect(10, 0, 300, 400), DEFAULTS, false},
        {"geometry of width 0", Config("<mainwnd><geometry>10,20,0,400</geometry></mainwnd>"),
         ChatConfigStatus::Ok, QRect(), DEFAULTS, false},
        {"geometry outside mainwnd", Config("<geometry>10,20,300,400</geometry>"), ChatConfigStatus::Ok, QRect(),
         DEFAULTS, false},
        {"priority 200", Config("<priority>200</priority>"), ChatConfigStatus::Ok, QRect(), WithPriority(0), false},
        {"priority -5", Config("<priority>-5</priority>"), ChatConfigStatus::Ok, QRect(), WithPriority(0), false},
        {"priority x", Config("<priority>x</priority>"), ChatConfigStatus::Ok, QRect(), WithPriority(0), false},
        {"priority 12a", Config("<priority>12a</priority>"), ChatConfigStatus::Ok, QRect(), WithPriority(0), false},
        {"priority 0", Config("<priority>0</priority>"), ChatConfigStatus::Ok, QRect(), WithPriority(0), false},
        {"priority 5", Config("<priority>5</priority>"), ChatConfigStatus::Ok, QRect(), WithPriority(5), false},
        {"flags other than true and false",
         Config("<autostart>no</autostart><events-sound>FALSE</events-sound><blink-trayicon>0</blink-trayicon>"),
         ChatConfigStatus::Ok, QRect(), DEFAULTS, false},
        {"empty texts are values", Config("<display-name/><status-message></status-message>"), ChatConfigStatus::Ok,
         QRect(), DEFAULTS, false},
        {"another root", QByteArray("<config><priority>5</priority><plugins/></config>"), ChatConfigStatus::OtherRoot,
         QRect(), DEFAULTS, false},
        {"empty file", QByteArray(), ChatConfigStatus::Unreadable, QRect(), DEFAULTS, false},
        {"cut short", full.left(full.size() / 2), ChatConfigStatus::Unreadable, QRect(), DEFAULTS, false},
        {"an entity", "<!DOCTYPE parloconf [<!ENTITY n \"x\">]>" + Config("<display-name>&n;</display-name>"),
         ChatConfigStatus::Unreadable, QRect(), DEFAULTS, false},
        {"too deep", Config(QByteArray("<plugins>" + Repeat("<a>", 40) + Repeat("</a>", 40) + "</plugins>")),
         ChatConfigStatus::Unreadable, QRect(), DEFAULTS, false},
        {"too big", Config("<display-name>") + QByteArray(MAX_CHAT_CONFIG_BYTES, 'a') + "</display-name>",
         ChatConfigStatus::Unreadable, QRect(), DEFAULTS, false},
    };
    for (const ConfigRow& row : rows) {
        SCOPED_TRACE(row.label);
        const ChatConfigRead read = readChatConfig(row.bytes);
        EXPECT_EQ(static_cast<int>(read.status), static_cast<int>(row.status)) << Str(read.error);
        EXPECT_EQ(read.error.isEmpty(), row.status == ChatConfigStatus::Ok) << Str(read.error);
        EXPECT_EQ(read.config.geometry.isValid(), row.geometry.isValid());
        if (row.geometry.isValid()) {
            EXPECT_EQ(read.config.geometry, row.geometry);
        }
        ExpectOptions(read.config.options, row.options);
        EXPECT_EQ(!read.config.plugins.isNull(), row.plugins);
    }
}

// What chatConfigDocument builds reads back the same, in the file's form:
// no declaration, indented by 2, the values in their order, the plug-ins'
// element last with what the manager put in.
TEST(ParloConfig, WritesWhatReadsBack)
{
    const GeneralOptions options = Options("名字 <&>", "", 64, false, true, false);
    QDomElement plugins;
    QDomDocument document = chatConfigDocument(options, QRect(-30, 40, 250, 450), &plugins);
    ASSERT_FALSE(plugins.isNull());
    QDomElement entry = document.createElement(QStringLiteral("plugin"));
    entry.setAttribute(QStringLiteral("uuid"), QStringLiteral("{ddbe82c8-22d9-4ee9-9870-cfc7f6e69420}"));
    plugins.appendChild(entry);
    const QByteArray bytes = document.toByteArray(2);
    EXPECT_EQ(Str(QString::fromUtf8(bytes)),
              "<parloconf version=\"1.0\">\n"
              "  <mainwnd>\n"
              "    <geometry>-30,40,250,450</geometry>\n"
              "  </mainwnd>\n"
              "  <display-name>名字 &lt;&amp;></display-name>\n"
              "  <status-message></status-message>\n"
              "  <autostart>false</autostart>\n"
              "  <events-sound>true</events-sound>\n"
              "  <blink-trayicon>false</blink-trayicon>\n"
              "  <priority>64</priority>\n"
              "  <window-animation>false</window-animation>\n"
              "  <plugins>\n"
              "    <plugin uuid=\"{ddbe82c8-22d9-4ee9-9870-cfc7f6e69420}\"/>\n"
              "  </plugins>\n"
              "</parloconf>\n");
    const ChatConfigRead read = readChatConfig(bytes);
    ASSERT_EQ(static_cast<int>(read.status), static_cast<int>(ChatConfigStatus::Ok)) << Str(read.error);
    ExpectOptions(read.config.options, options);
    EXPECT_EQ(read.config.geometry, QRect(-30, 40, 250, 450));
    EXPECT_EQ(Str(read.config.plugins.firstChildElement().attribute(QStringLiteral("uuid"))),
              "{ddbe82c8-22d9-4ee9-9870-cfc7f6e69420}");
}

namespace {

// "accounts.xml" of `count` accounts, "last" the last of them.
QByteArray AccountsOf(int count)
{
    std::vector<std::unique_ptr<AccountInfo>> accounts;
    std::vector<const AccountInfo*> list;
    for (int i = 0; i < count; ++i) {
        accounts.push_back(std::make_unique<AccountInfo>(QDomElement()));
        accounts.back()->setAddress(Jid(QStringLiteral("user%1_example@example.test").arg(i)));
        list.push_back(accounts.back().get());
    }
    return AccountsFile::write(list, list.back()->jid().toString(false));
}

// What the accounts file holds, or why it does not parse: attributes come
// in an order of each process's own, so bytes differ from writer to writer.
std::string AccountsKey(const std::string& bytes)
{
    const AccountsFile::Content read = AccountsFile::parse(QByteArray::fromStdString(bytes));
    std::string key = Str(read.error) + " last=" + Str(read.last);
    for (const auto& account : read.accounts)
        key += " " + Str(account->jid().toString(false));
    return key;
}

} // namespace

// kill -9 at any moment of a save leaves the old or the new file whole,
// mode 0600, for "config.xml" as the window saves it and "accounts.xml" as
// the login pane does: a child writes two contents in turn, one of half a
// megabyte or more, and dies after a varying number of saves.
TEST(ParloConfig, AKilledSaveLeavesTheOldOrTheNewFile)
{
    GeneralOptions big;
    big.displayName = QString(512 * 1024, QLatin1Char('n'));
    // Enough accounts for 600 KiB, below the reader's limit.
    const int BIG_ACCOUNTS = 600 * 1024 / (AccountsOf(2).size() - AccountsOf(1).size()) + 1;
    struct Row
    {
        const char* file;
        QStringList mode;  // the writer's first arguments
        QByteArray contents[2];
        std::function<std::string(const std::string&)> key;  // what must be the same
    } const rows[] = {
        {"config.xml",
         {},
         {chatConfigDocument(GeneralOptions(), QRect(1, 2, 300, 400), nullptr).toByteArray(2),
          chatConfigDocument(big, QRect(5, 6, 700, 800), nullptr).toByteArray(2)},
         [](const std::string& bytes) { return bytes; }},
        {"accounts.xml", {QStringLiteral("--accounts")}, {AccountsOf(1), AccountsOf(BIG_ACCOUNTS)}, AccountsKey},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        ASSERT_GE(row.contents[1].size(), 512 * 1024);
        TestSupport::TempDir dir;
        TestSupport::WriteFile(dir.file("first.xml"), row.contents[0].toStdString());
        TestSupport::WriteFile(dir.file("second.xml"), row.contents[1].toStdString());
        const std::string path = dir.file(row.file);
        int seen[2] = {0, 0};
        for (int round = 0; round < 16; ++round) {
            SCOPED_TRACE(round);
            QProcess writer;
            writer.start(QStringLiteral(DV_CHAT_CONFIG_WRITER),
                         row.mode + QStringList{QString::fromStdString(path), QString::fromStdString(dir.file("first.xml")),
                                                QString::fromStdString(dir.file("second.xml"))});
            ASSERT_TRUE(writer.waitForStarted());
            // Dies during save number `saves` + 1 (or just between two).
            const int saves = 1 + round % 5;
            int lines = 0;
            while (lines < saves) {
                if (!writer.canReadLine()) {
                    ASSERT_TRUE(writer.waitForReadyRead(20000)) << writer.readAllStandardError().toStdString();
                }
                while (writer.canReadLine() && lines < saves) {
                    writer.readLine();
                    ++lines;
                }
            }
            ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
            ASSERT_TRUE(writer.waitForFinished());
            const std::string now = TestSupport::ReadFile(path);
            const bool isFirst = row.key(now) == row.key(row.contents[0].toStdString());
            const bool isSecond = row.key(now) == row.key(row.contents[1].toStdString());
            EXPECT_TRUE(isFirst || isSecond) << now.size() << " bytes";
            seen[isSecond ? 1 : 0] += isFirst || isSecond ? 1 : 0;
            struct stat info{};
            ASSERT_EQ(::stat(path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0600u);
        }
        // Both contents were there at a kill, so the kills fell on both kinds of save.
        EXPECT_GT(seen[0], 0);
        EXPECT_GT(seen[1], 0);
    }
}

namespace {

using namespace ParloWindowRig;

// Receives iq replies through the string connection sendIq makes.
class Replies final : public QObject
{
    Q_OBJECT

public:
    std::vector<XmlStanza> got;

public slots:
    void reply(const XmlStanza& iq) { got.push_back(iq); }
};

// What the window's session signals and its stanza hook saw, in order.
struct Watcher
{
    explicit Watcher(ParloMainWindow& window)
    {
        QObject::connect(&window, &ParloMainWindow::sessionStarted, [this] { log << QStringLiteral("started"); });
        QObject::connect(&window, &ParloMainWindow::sessionEnded, [this] { log << QStringLiteral("ended"); });
        QObject::connect(&window, &ParloMainWindow::sessionActivated, [this] { log << QStringLiteral("activated"); });
        QObject::connect(&window, &ParloMainWindow::sessionDeactivated,
                         [this] { log << QStringLiteral("deactivated"); });
        QObject::connect(&window, qOverload<XmlStanza, bool&>(&ParloMainWindow::stanzaReceived),
                         [this](XmlStanza stanza, bool& handled) {
                             hooked.push_back(stanza);
                             if (handle && handle(stanza))
                                 handled = true;
                         });
    }
    int count(const char* what) const { return log.count(QString::fromLatin1(what)); }

    QStringList log;
    std::vector<XmlStanza> hooked;
    std::function<bool(const XmlStanza&)> handle;
};

QString IdOf(const QString& written)
{
    const QRegularExpression id(QStringLiteral("<iq[^>]* id=[\"']([0-9a-f]{8})[\"']"));
    QString last;
    for (auto it = id.globalMatch(written); it.hasNext();)
        last = it.next().captured(1);
    return last;
}

// The window, its roster and queue as a fresh test wants them.
struct WindowRig
{
    WindowRig()
    {
        RosterPlugin::instance()->TEST_reset();
        EventQueue::instance()->clear();
        onHolderCall(nullptr);
    }
    ~WindowRig() { holder().TEST_setOnCall(nullptr); }
    // Records every call the windows make on the holder (calls), then hands
    // it to extra when given.
    void onHolderCall(std::function<void(const QString&)> extra)
    {
        calls.clear();
        holder().TEST_setOnCall([this, extra = std::move(extra)](const QString& call) {
            calls << call;
            if (extra)
                extra(call);
        });
    }
    QStringList calls;
    static DVXmppChargeHolder& holder() { return TestFolder().holder; }
    LoginPane* pane() { return static_cast<LoginPane*>(window.loginPane()); }
    // Logs in through the pane; true once the session runs.
    bool login(const char* id, const char* password)
    {
        const int before = watcher.count("activated");
        pane()->setLoginFields(QString::fromLatin1(id), QString::fromUtf8(password));
        pane()->slotLogin();
        return RunUntil([&] { return watcher.count("activated") > before; }, 20000) && window.stream() != nullptr;
    }

    // Before the window: it reads the application folder as it is built.
    Folder& folder = TestFolder();
    ParloMainWindow window;
    Watcher watcher{window};
};

struct SenderRow
{
    const char* label;
    const char* to;    // the request's "to"; empty: none
    const char* from;  // the reply's "from"; empty: none
    bool accepted;
};

} // namespace

// Plug-ins' actions stand in the Actions menu by their numbers, highest
// first, the earlier of equal ones first; the menu shows only in a session.
TEST(ParloWindowMenu, InsertMenuActionKeepsDescendingNumbers)
{
    WindowRig rig;
    QStringList order;
    for (const auto& [name, number] : {std::pair{"five", 5}, std::pair{"ten", 10}, std::pair{"seven", 7},
                                       std::pair{"five again", 5}}) {
        auto* action = new QAction(QString::fromLatin1(name), &rig.window);
        action->setData(number);
        rig.window.insertMenuAction(action);
    }
    for (QAction* action : rig.window.actionsMenu()->actions())
        order << action->text();
    EXPECT_EQ(Str(order.join(QLatin1Char(','))), "ten,seven,five,five again");
    EXPECT_FALSE(rig.window.actionsMenu()->menuAction()->isVisible());
    ScriptedSession session;
    ASSERT_TRUE(session.ready());
    rig.window.TEST_takeStream(session.stream(), QDomElement());
    EXPECT_TRUE(rig.window.actionsMenu()->menuAction()->isVisible());
}

// The start-up dialog's loan of the login pane: back as the first page and
// shown, whether it went to another parent or became a window of its own;
// a program error reported from another thread shows its box on the
// window's thread with the service's address.
TEST(ParloWindowPanes, TheLoginPaneComesBackAndErrorsShowTheirBox)
{
    WindowRig rig;
    auto* stack = qobject_cast<QStackedWidget*>(rig.window.centralWidget());
    ASSERT_NE(stack, nullptr);
    rig.window.show();
    for (const bool asWindow : {false, true}) {
        SCOPED_TRACE(asWindow ? "a window of its own" : "another parent");
        QWidget borrower;
        if (asWindow)
            rig.pane()->setParent(nullptr, Qt::Window);
        else
            rig.pane()->setParent(&borrower);
        rig.pane()->show();
        EXPECT_EQ(stack->indexOf(rig.pane()), -1);
        rig.window.reclaimLoginPane();
        EXPECT_EQ(stack->indexOf(rig.pane()), 0);
        EXPECT_EQ(stack->currentWidget(), rig.pane());
        EXPECT_FALSE(rig.pane()->isWindow());
        EXPECT_TRUE(rig.pane()->isVisible());
        EXPECT_EQ(stack->count(), 2);
    }
    BoxAnswers boxes(QMessageBox::Ok);
    std::thread reporter([&rig] { static_cast<DVErrorReportMW_I&>(rig.window).ReportError(7); });
    reporter.join();
    ASSERT_TRUE(RunUntil([&] { return !boxes.texts().isEmpty(); }));
    EXPECT_EQ(Str(boxes.texts().first()), "Program error, please report this situation to " +
                                              Str(BrowserApplication::serviceSite().toString()) + ", thanks!");
    rig.window.hide();
}

// What the terminal reaches of the window: the chat-only start's login is
// the pane's own (its box when no ID was given, a login when the fields
// allow one), and published advice goes to the system-account holder.
TEST(ParloWindowPanes, StartLoginIsThePanesLoginAndAdviceGoesToTheHolder)
{
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    WindowRig rig;
    {
        BoxAnswers boxes(QMessageBox::Ok);
        rig.window.StartLogin();
        ASSERT_TRUE(RunUntil([&] { return !boxes.texts().isEmpty(); }));
        EXPECT_EQ(Str(boxes.texts().first()), "Please enter a valid ID.");
        EXPECT_EQ(rig.pane()->stream(), nullptr);
    }
    const int before = rig.watcher.count("activated");
    rig.pane()->setLoginFields(QStringLiteral("alice"), QString::fromUtf8(ALICE_PASSWORD));
    rig.window.StartLogin();
    ASSERT_TRUE(RunUntil([&] { return rig.watcher.count("activated") > before; }, 20000));
    EXPECT_EQ(Str(rig.window.jid().toString(false)), "alice_example@example.test");

    rig.calls.clear();
    rig.window.publishAdvice(QStringLiteral("advice@sys.example.test"), QStringLiteral("标题"),
                             QStringLiteral("内容"));
    EXPECT_TRUE(rig.calls.contains(QStringLiteral("CommitAdvice 标题\n内容")))
        << Str(rig.calls.join(QLatin1Char('|')));
    EXPECT_TRUE(rig.window.logout());
    EXPECT_TRUE(RunUntil([&] { return rig.window.stream() == nullptr; }));
}

// A reply reaches its request once, and only from where the request went:
// a request without "to" takes a reply without "from", from the own bare or
// full address or the server; one to an address takes only that address.
// Any other reply goes on as an ordinary stanza; a request without reply
// goes when the stream closes.
TEST(ParloWindowScripted, SendIqRepliesOnceAndOnlyFromTheRightSender)
{
    WindowRig rig;
    ScriptedSession session;
    ASSERT_TRUE(session.ready());
    rig.window.TEST_takeStream(session.stream(), QDomElement());
    session.take();
    const SenderRow rows[] = {
        {"no to, no from", "", "", true},
        {"no to, own bare", "", "alice_example@example.test", true},
        {"no to, own full", "", "alice_example@example.test/desk", true},
        {"no to, the server", "", "example.test", true},
        {"no to, own other resource", "", "alice_example@example.test/phone", false},
        {"no to, another user", "", "bob_example@example.test", false},
        {"no to, another server", "", "other.test", false},
        {"full to, same", "bob_example@example.test/desk", "bob_example@example.test/desk", true},
        {"full to, bare from", "bob_example@example.test/desk", "bob_example@example.test", false},
        {"full to, other resource", "bob_example@example.test/desk", "bob_example@example.test/phone", false},
        {"full to, no from", "bob_example@example.test/desk", "", false},
        {"bare to, same", "bob_example@example.test", "bob_example@example.test", true},
        {"bare to, a resource", "bob_example@example.test", "bob_example@example.test/desk", false},
    };
    int waiting = 0;
    for (const SenderRow& row : rows) {
        SCOPED_TRACE(row.label);
        Replies replies;
        XmlStanza iq(StanzaIq);
        iq.setType(QStringLiteral("get"));
        if (row.to[0] != '\0')
            iq.setTo(QString::fromLatin1(row.to));
        iq.addElementNS(QStringLiteral("urn:example:probe"), QStringLiteral("query"));
        rig.window.sendIq(iq, &replies, SLOT(reply(XmlStanza)));
        const QString id = IdOf(session.take());
        ASSERT_FALSE(id.isEmpty());
        const QString from = row.from[0] != '\0' ? QStringLiteral(" from='%1'").arg(QString::fromLatin1(row.from))
                                                  : QString();
        const QString reply = QStringLiteral("<iq type='result' id='%1'%2 to='alice_example@example.test/desk'/>")
                                  .arg(id, from);
        const std::size_t hooked = rig.watcher.hooked.size();
        session.deliver(reply);
        ASSERT_EQ(replies.got.size(), row.accepted ? 1u : 0u);
        EXPECT_EQ(rig.watcher.hooked.size() - hooked, row.accepted ? 0u : 1u);
        waiting += row.accepted ? 0 : 1;
        EXPECT_EQ(rig.window.pendingIqCount(), waiting);
        // The same reply again is an ordinary stanza: delivered once only.
        session.deliver(reply);
        EXPECT_EQ(replies.got.size(), row.accepted ? 1u : 0u);
        if (row.accepted) {
            EXPECT_EQ(Str(replies.got[0].id()), Str(id));
        }
        // A result nobody handled gets no error answer (only requests do).
        EXPECT_EQ(session.take().indexOf(QStringLiteral("feature-not-implemented")), -1);
    }
    // The waiting requests go with the stream, and nothing is delivered.
    Replies late;
    XmlStanza iq(StanzaIq);
    iq.setType(QStringLiteral("get"));
    rig.window.sendIq(iq, &late, SLOT(reply(XmlStanza)));
    EXPECT_EQ(rig.window.pendingIqCount(), waiting + 1);
    session.transport()->close();
    RunUntil([&] { return rig.window.stream() == nullptr; });
    EXPECT_EQ(rig.window.pendingIqCount(), 0);
    EXPECT_TRUE(late.got.empty());
    EXPECT_EQ(rig.watcher.count("deactivated"), 1);
    // Without a stream nothing is sent and no request is made.
    rig.window.sendIq(iq, &late, SLOT(reply(XmlStanza)));
    EXPECT_EQ(rig.window.pendingIqCount(), 0);
    rig.pane()->slotCancelReconn();
}

// Subscription requests of the service's system accounts are answered (with
// the user's nick) and an unknown one becomes a contact: the presence the
// user chose (never a made-up "online" show), a roster "set" with an id, a
// subscription; anyone else's request goes to
// the roster unanswered, while every cancellation is answered. A failed
// roster "set" is logged.
TEST(ParloWindowScripted, OnlySystemAccountsGetSubscriptionAnswers)
{
    WindowRig rig;
    ScriptedSession session;
    ASSERT_TRUE(session.ready());
    const QString admin = QString::fromStdWString(AppPathConstants::AdminAccountJid);
    const QString advice = QString::fromStdWString(AppPathConstants::AdviceAccountJid);
    QDomDocument roster;
    ASSERT_TRUE(roster.setContent(QStringLiteral("<query xmlns='jabber:iq:roster'><item jid='%1' "
                                                 "subscription='both'/></query>")
                                      .arg(advice)));
    rig.window.TEST_takeStream(session.stream(), roster.documentElement());
    session.take();
    // The user has chosen 离开 with a status text.
    ASSERT_NE(rig.window.presence(), nullptr);
    rig.window.presence()->show = PresenceAway;
    rig.window.presence()->status = QStringLiteral("开会中");

    struct Row
    {
        const char* label;
        QString stanza;
        std::vector<const char*> sent;  // in order; empty: nothing at all
    };
    const Row rows[] = {
        {"admin, not a contact",
         QStringLiteral("<presence type='subscribe' from='%1/svc'/>").arg(admin),
         {"type=\"subscribed\"", "<nick xmlns=\"http://jabber.org/protocol/nick\">alice</nick>",
          "<presence><show>away</show><status>开会中</status></presence>", "<query xmlns=\"jabber:iq:roster\"",
          "type=\"subscribe\""}},
        {"advice, a contact", QStringLiteral("<presence type='subscribe' from='%1'/>").arg(advice),
         {"type=\"subscribed\"", "alice</nick>"}},
        {"advice unsubscribes", QStringLiteral("<presence type='unsubscribe' from='%1'/>").arg(advice),
         {"type=\"unsubscribed\""}},
        {"a user", QStringLiteral("<presence type='subscribe' from='bob_example@example.test'/>"), {}},
        {"a user unsubscribes", QStringLiteral("<presence type='unsubscribe' from='bob_example@example.test'/>"),
         {"type=\"unsubscribed\""}},
    };
    QString setId;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::size_t hooked = rig.watcher.hooked.size();
        session.deliver(row.stanza);
        const QString sent = session.take();
        if (row.sent.empty()) {
            EXPECT_TRUE(sent.isEmpty()) << Str(sent);
        }
        EXPECT_FALSE(sent.contains(QStringLiteral("<show>online</show>"))) << Str(sent);
        int at = 0;
        for (const char* part : row.sent) {
            const int found = sent.indexOf(QString::fromUtf8(part), at);
            EXPECT_GE(found, 0) << part << " in " << Str(sent);
            at = std::max(found, at);
        }
        if (sent.contains(QStringLiteral("jabber:iq:roster"))) {
            EXPECT_TRUE(sent.contains(QStringLiteral("<item jid=\"%1\"/>").arg(admin))) << Str(sent);
            EXPECT_TRUE(sent.contains(QStringLiteral("to=\"%1\"").arg(admin))) << Str(sent);
            setId = IdOf(sent);
        }
        // Every one of them goes on to the plug-ins and the roster.
        EXPECT_EQ(rig.watcher.hooked.size() - hooked, 1u);
    }
    ASSERT_FALSE(setId.isEmpty());
    ChatCoreTest::ChatLogCapture log;
    session.deliver(QStringLiteral("<iq type='error' id='%1'><error type='cancel'><not-allowed "
                                   "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
                        .arg(setId));
    EXPECT_TRUE(log.contains(QStringLiteral("Adding a service account to the roster failed: not-allowed")))
        << Str(log.lines().join(QLatin1Char('\n')));
    EXPECT_EQ(rig.window.pendingIqCount(), 0);
}

// The process has one roster: each window takes it over, its root node in
// that window's tree, and a window that goes takes nothing of it along.
TEST(ParloWindowScripted, EachWindowTakesTheRosterOver)
{
    RosterPlugin* roster = RosterPlugin::instance();
    {
        WindowRig first;
        EXPECT_EQ(roster->user(), static_cast<IUser*>(&first.window));
        {
            WindowRig second;
            EXPECT_EQ(roster->user(), static_cast<IUser*>(&second.window));
            ASSERT_NE(roster->rosterRoot(), nullptr);
            EXPECT_NE(roster->rosterRoot()->delegate(), nullptr);
        }
        EXPECT_EQ(roster->user(), nullptr);
        EXPECT_EQ(roster->rosterRoot(), nullptr);
    }
    WindowRig third;
    EXPECT_EQ(roster->user(), static_cast<IUser*>(&third.window));
    ASSERT_NE(roster->rosterRoot(), nullptr);
    EXPECT_NE(roster->rosterRoot()->delegate(), nullptr);
}

// xmpp: URIs through the window: one that comes before any session waits
// for the first; the user's own address, an action without handler and a
// malformed URI are refused; an object that is no IUriHandler is not taken.
TEST(ParloWindowScripted, UrisWaitForTheSessionAndGoToTheirHandler)
{
    WindowRig rig;
    rig.window.registerUriHandler(QStringLiteral("message"), RosterPlugin::instance());
    rig.window.registerUriHandler(QStringLiteral("roster"), RosterPlugin::instance());
    QObject notAHandler;
    rig.window.registerUriHandler(QStringLiteral("frobnicate"), &notAHandler);
    // The roster's handlers open their windows; none logs a missing handler.
    ChatCoreTest::ChatLogCapture log;
    const auto handled = [&log] { return log.lines().filter(QStringLiteral("Roster: no ")); };
    const Jid bob(QStringLiteral("bob_example@example.test"));
    const auto bobsWindow = [&bob] { return RosterPlugin::instance()->findChatDialog(bob); };

    rig.window.xmppUriReceived("xmpp:bob_example@example.test?message;body=early");
    RunUntil([] { return false; }, 50);
    EXPECT_EQ(bobsWindow(), nullptr);
    ScriptedSession session;
    ASSERT_TRUE(session.ready());
    rig.window.TEST_takeStream(session.stream(), QDomElement());
    RunUntil([&] { return bobsWindow() != nullptr; }, 2000);
    ASSERT_NE(bobsWindow(), nullptr);
    EXPECT_TRUE(bobsWindow()->isVisible());
    EXPECT_TRUE(handled().isEmpty()) << Str(handled().join(QLatin1Char('\n')));

    struct Row
    {
        const char* label;
        QByteArray uri;
        bool handled;
    };
    const Row rows[] = {
        {"another user", "xmpp:carol_example@example.test?roster;name=Carol", true},
        {"own address", "xmpp:alice_example@example.test?message", false},
        {"own address, another resource", "xmpp:alice_example@example.test/phone?message", false},
        {"no handler", "xmpp:carol_example@example.test?join", false},
        {"not an IUriHandler", "xmpp:carol_example@example.test?frobnicate", false},
        {"no ?", "xmpp:carol_example@example.test", false},
        {"empty action", "xmpp:carol_example@example.test?;x=1", false},
    };
    // A taken "roster" URI opens the add-contact wizard for its address.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        QString opened;
        WidgetTestSupport::ModalAnswer wizard([&opened](QWidget* modal) {
            if (auto* address = modal->findChild<QLineEdit*>(QStringLiteral("jidEdit")))
                opened = address->text();
            qobject_cast<QDialog*>(modal)->reject();
        });
        EXPECT_EQ(rig.window.handleUri(row.uri), row.handled);
        EXPECT_EQ(Str(opened), row.handled ? "carol_example@example.test" : "");
    }
}

// Consulting → Publish whose stream ends while its dialog is open: nothing
// is committed or sent, and the box says the advice was not sent (never
// "Advice sent").
TEST(ParloWindowScripted, AdviceAfterTheStreamEndedIsNotSentAndSaysSo)
{
    WindowRig rig;
    ScriptedSession session;
    ASSERT_TRUE(session.ready());
    rig.window.TEST_takeStream(session.stream(), QDomElement());
    session.take();
    TestSupport::TempDir folder;
    const std::string boxFile = folder.file("boxes");
    qputenv("DV_TEST_BOX_LOG", QByteArray::fromStdString(boxFile));
    rig.calls.clear();
    bool filled = false;
    const WidgetTestSupport::ModalAnswer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<DVAdviceCommitDia*>(modal);
        if (dialog == nullptr) {
            modal->close();
            return;
        }
        session.transport()->close();
        RunUntil([&] { return rig.window.stream() == nullptr; });
        dialog->TitleField()->setText(QStringLiteral("标题"));
        dialog->ContentField()->setPlainText(QStringLiteral("内容"));
        filled = true;
        WidgetTestSupport::ButtonOf(*dialog, "Sure")->click();
    });
    rig.window.PublishAdvice_SLOT();
    qunsetenv("DV_TEST_BOX_LOG");
    EXPECT_TRUE(filled);
    EXPECT_EQ(TestSupport::ReadFile(boxFile),
              "Advice not sent\tThe connection to the server has ended: the advice was not sent.\n");
    EXPECT_FALSE(rig.calls.join(QLatin1Char('|')).contains(QStringLiteral("CommitAdvice")))
        << Str(rig.calls.join(QLatin1Char('|')));
    EXPECT_TRUE(session.take().isEmpty());
    rig.pane()->slotCancelReconn();
}

// File → 注销 (and 修改密码) only while a session runs: off before the
// first, on with the stream, off again once it is gone.
TEST(ParloWindowScripted, LogoutIsOnOnlyWithASession)
{
    WindowRig rig;
    QAction* logout = nullptr;
    QAction* password = nullptr;
    for (QAction* menu : rig.window.menuBar()->actions())
        if (menu->menu() != nullptr && menu->text() == QStringLiteral("File(&F)"))
            for (QAction* a : menu->menu()->actions()) {
                if (a->text() == QStringLiteral("&Logout"))
                    logout = a;
                if (a->text() == QStringLiteral("Change &Password..."))
                    password = a;
            }
    ASSERT_NE(logout, nullptr);
    ASSERT_NE(password, nullptr);
    EXPECT_FALSE(logout->isEnabled());
    ScriptedSession session;
    ASSERT_TRUE(session.ready());
    rig.window.TEST_takeStream(session.stream(), QDomElement());
    EXPECT_TRUE(logout->isEnabled());
    EXPECT_TRUE(password->isEnabled());
    session.transport()->close();
    ASSERT_TRUE(RunUntil([&] { return rig.window.stream() == nullptr; }));
    EXPECT_FALSE(logout->isEnabled());
    EXPECT_FALSE(password->isEnabled());
    rig.pane()->slotCancelReconn();
}

// The password dialog on a session without TLS (the scripted transport): a
// correct change never leaves, the box says why and the dialog is rejected.
TEST(ParloWindowScripted, ThePasswordChangeStaysOffAnUnencryptedSession)
{
    WindowRig rig;
    ScriptedSession session;
    ASSERT_TRUE(session.ready());
    rig.window.TEST_takeStream(session.stream(), QDomElement());
    session.take();
    ChangePasswordDialog dialog(QStringLiteral("pw-7"), &rig.window);
    dialog.findChild<QLineEdit*>(QStringLiteral("oldPassEdit"))->setText(QStringLiteral("pw-7"));
    dialog.findChild<QLineEdit*>(QStringLiteral("newPassEdit"))->setText(QStringLiteral("new-1"));
    dialog.findChild<QLineEdit*>(QStringLiteral("confirmPassEdit"))->setText(QStringLiteral("new-1"));
    BoxAnswers boxes(QMessageBox::Ok);
    dialog.accept();
    EXPECT_TRUE(session.take().isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().at(0).contains(QStringLiteral("Please login via TLS"))) << Str(boxes.texts().at(0));
}

// Waiting events: the first makes the pending-events node and the blinking,
// later ones only queue; each blinks its contact; once the queue is empty
// the next blink tick takes the node away.
TEST(ParloWindowScripted, EventsMakeThePendingNodeUntilTheQueueEmpties)
{
    WindowRig rig;
    QStringList log;
    EXPECT_EQ(rig.window.pendingEventsNode(), nullptr);
    rig.window.addEvent(new ChatCoreTest::LoggedNode(QStringLiteral("one"), 1000,
                                                     QStringLiteral("carol_example@example.test"), true, &log));
    EventQueueNode* node = rig.window.pendingEventsNode();
    ASSERT_NE(node, nullptr);
    rig.window.addEvent(new ChatCoreTest::LoggedNode(QStringLiteral("two"), 1000, QString(), true, &log));
    EXPECT_EQ(rig.window.pendingEventsNode(), node);
    EXPECT_EQ(EventQueue::instance()->count(), 2);
    EXPECT_EQ(RosterPlugin::instance()->TEST_blinkTable().keys(), QStringList{QStringLiteral("carol_example@example.test")});
    EventQueue::instance()->clear();
    ASSERT_TRUE(RunUntil([&] { return rig.window.pendingEventsNode() == nullptr; }, 5000));
    // In the queue's order: of equal priorities the later first.
    EXPECT_EQ(Str(log.join(QLatin1Char(','))), "release two,release one");
}

// The routing order on a real session: the system accounts' holder first,
// then the plug-ins' hook, then the roster; an iq request nobody handled is
// answered with 501, one a hook took is not; a reply to the window's own
// request reaches only its receiver. bob's probe sees each answer.
TEST(ParloWindowSession, RoutingEndsInA501ForAnUnhandledRequest)
{
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    WindowRig rig;
    Peer bob(QStringLiteral("bob_example"), QString::fromUtf8(BOB_PASSWORD));
    ASSERT_TRUE(bob.ready());
    const std::size_t start = bob.received();
    ASSERT_TRUE(rig.login("alice", ALICE_PASSWORD));
    const QString alice = rig.window.jid().toString(true);
    EXPECT_EQ(Str(alice), "alice_example@example.test/Drovane");
    ASSERT_FALSE(bob.waitFor([](const XmlStanza& s) {
                        return IsPresenceFrom(s, QStringLiteral("alice_example@example.test"), QString());
                    },
                    start)
                     .isNull());

    // Only the iq stanzas: presences of the other resources come when they will.
    QStringList order;
    rig.onHolderCall([&order](const QString& line) {
        if (line == QLatin1String("DealStanza iq"))
            order << line;
    });
    rig.watcher.handle = [&order](const XmlStanza& s) {
        if (s.kind() == StanzaIq)
            order << QStringLiteral("hook ") + s.id();
        return s.id() == QLatin1String("taken");
    };
    auto ask = [&](const char* id) {
        bob.send(QStringLiteral("<iq type='get' id='%1' to='%2'><query xmlns='urn:example:unknown'/></iq>")
                     .arg(QLatin1String(id), alice));
    };
    const std::size_t mark = bob.received();
    ask("taken");
    ask("unhandled");
    const XmlStanza error = bob.waitFor([](const XmlStanza& s) { return s.id() == QLatin1String("unhandled"); }, mark);
    ASSERT_FALSE(error.isNull());
    EXPECT_EQ(Str(error.type()), "error");
    EXPECT_EQ(error.error(), -3);
    EXPECT_EQ(Str(error.element(QStringLiteral("error")).attribute(QStringLiteral("code"))), "501");
    EXPECT_EQ(Str(error.element(QStringLiteral("error")).attribute(QStringLiteral("type"))), "cancel");
    // Stanzas keep their order on one stream: nothing came for the taken one.
    for (std::size_t i = mark; i < bob.received(); ++i)
        EXPECT_NE(Str(bob.stanzas()[i].id()), "taken");
    EXPECT_EQ(Str(order.join(QLatin1Char(','))), "DealStanza iq,hook taken,DealStanza iq,hook unhandled");

    // A request of the window's own, answered by bob: its receiver only.
    order.clear();
    Replies replies;
    XmlStanza iq(StanzaIq);
    iq.setType(QStringLiteral("get"));
    iq.setTo(bob.jid().toString(true));
    iq.addElementNS(QStringLiteral("urn:example:probe"), QStringLiteral("query"));
    const std::size_t before = bob.received();
    rig.window.sendIq(iq, &replies, SLOT(reply(XmlStanza)));
    const XmlStanza request = bob.waitFor([](const XmlStanza& s) { return s.kind() == StanzaIq; }, before);
    ASSERT_FALSE(request.isNull());
    bob.stream().sendStanza(request.createReply(QStringLiteral("result")));
    ASSERT_TRUE(RunUntil([&] { return !replies.got.empty(); }));
    EXPECT_EQ(Str(Jid(replies.got[0].from()).toString(true)), Str(bob.jid().toString(true)));
    EXPECT_EQ(Str(order.join(QLatin1Char(','))), "DealStanza iq");
    rig.onHolderCall(nullptr);
    rig.window.logout();
    RunUntil([&] { return rig.window.stream() == nullptr; });
}

// Logout asks only while events wait: No keeps the session, Yes and no
// events end it ("unavailable" at bob, the stream gone, the events dropped,
// the "CHAT_LOGOUT" trace line written).
TEST(ParloWindowSession, LogoutAsksOnlyWhileEventsWait)
{
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    TestSupport::TempDir traces;
    const std::string trace = traces.file("messages.log");
    qputenv("DV_TEST_MESSAGE_LOG", QByteArray::fromStdString(trace));
    WindowRig rig;
    Peer bob(QStringLiteral("bob_example"), QString::fromUtf8(BOB_PASSWORD));
    ASSERT_TRUE(bob.ready());
    struct Row
    {
        const char* label;
        int events;
        QMessageBox::StandardButton answer;
        bool result;
    };
    const Row rows[] = {
        {"no events", 0, QMessageBox::Yes, true},
        {"two events, No", 2, QMessageBox::No, false},
        {"one event, Yes", 1, QMessageBox::Yes, true},
        // Through the box log as the other boxes: logged, and the logout goes on.
        {"one event, the box logged", 1, QMessageBox::NoButton, true},
    };
    const std::string boxFile = traces.file("boxes");
    int logouts = 0;
    QStringList log;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        if (rig.window.stream() == nullptr) {
            ASSERT_TRUE(rig.login("alice", ALICE_PASSWORD));
        }
        for (int i = 0; i < row.events; ++i)
            rig.window.addEvent(new ChatCoreTest::LoggedNode(QStringLiteral("e%1").arg(i), 1000,
                                                             QStringLiteral("carol_example@example.test"), true, &log));
        if (row.events > 0) {
            // Each event rang (the option is on by default).
            const std::vector<std::string> sounds = TestSupport::ReadLines(TestFolder().soundLog());
            ASSERT_GE(sounds.size(), static_cast<std::size_t>(row.events));
            EXPECT_EQ(sounds.back(), Str(TestFolder().messager()) + "/sounds/event.wav\t1");
        }
        const std::size_t mark = bob.received();
        const bool logged = row.answer == QMessageBox::NoButton;
        if (logged)
            qputenv("DV_TEST_BOX_LOG", QByteArray::fromStdString(boxFile));
        BoxAnswers boxes(row.answer);
        EXPECT_EQ(rig.window.logout(), row.result);
        qunsetenv("DV_TEST_BOX_LOG");
        QStringList asked = boxes.texts();
        if (logged)
            for (const std::string& line : TestSupport::ReadLines(boxFile))
                asked << QString::fromStdString(line.substr(line.find('\t') + 1));
        EXPECT_EQ(asked.size(), row.events > 0 ? 1 : 0);
        if (row.events > 0) {
            EXPECT_EQ(Str(asked.value(0)),
                      "There are still " + std::to_string(row.events) +
                          " unread event(s). Do you really want to logout now?");
        }
        if (!row.result) {
            EXPECT_NE(rig.window.stream(), nullptr);
            EXPECT_EQ(EventQueue::instance()->count(), row.events);
            EventQueue::instance()->clear();
            continue;
        }
        ++logouts;
        EXPECT_FALSE(bob.waitFor([](const XmlStanza& s) {
                            return IsPresenceFrom(s, QStringLiteral("alice_example@example.test"),
                                                  QStringLiteral("unavailable"));
                        },
                        mark)
                         .isNull());
        ASSERT_TRUE(RunUntil([&] { return rig.window.stream() == nullptr; }));
        EXPECT_EQ(EventQueue::instance()->count(), 0);
        EXPECT_EQ(rig.window.presence(), nullptr);
        EXPECT_FALSE(rig.window.jid().isValid());
        EXPECT_EQ(TestSupport::ReadLines(trace).size(), static_cast<std::size_t>(logouts));
    }
    for (const std::string& line : TestSupport::ReadLines(trace))
        EXPECT_EQ(line, "CHAT_LOGOUT\t0\tdone");
    // Without a session nothing is asked or sent.
    EXPECT_TRUE(rig.window.logout());
    qunsetenv("DV_TEST_MESSAGE_LOG");
}

// A newer login of the same account and resource ends the session on a
// server that lets the newer one replace it: the pane says so, and no
// count-down starts.
TEST(ParloWindowSession, ANewerLoginOnTheSameResourceEndsTheSessionWithItsText)
{
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    const auto replacing = ChatPeers::ProsodyMode::TlsOptional;
    const int port = Peers().prosody(replacing).c2sPort;
    ASSERT_NE(port, 0) << Peers().failures();
    const char* password = "dora-pass-Kx5";
    ASSERT_TRUE(Peers().prosodyRegister("dora_example", DOMAIN, password, replacing));
    struct DefaultBack
    {
        ~DefaultBack() { WriteDefaultAccount(TestFolder().messager(), ProsodyPort()); }
    } back;
    WriteDefaultAccount(TestFolder().messager(), port);
    WindowRig rig;
    ASSERT_TRUE(rig.login("dora", password));
    BoxAnswers boxes(QMessageBox::Ok);
    Peer newer(QStringLiteral("dora_example"), QString::fromLatin1(password), QStringLiteral("Drovane"), port);
    ASSERT_TRUE(newer.ready());
    ASSERT_TRUE(RunUntil([&] { return !boxes.texts().isEmpty(); }));
    EXPECT_EQ(Str(boxes.texts().first()), "A new client has logged in using the same account and the same resource.");
    EXPECT_EQ(rig.window.stream(), nullptr);
    EXPECT_EQ(rig.pane()->form().stackedWidget->currentIndex(), 0);
    EXPECT_TRUE(rig.pane()->TEST_reconnectTimer() == nullptr || !rig.pane()->TEST_reconnectTimer()->isActive());
}

// A stream lost without a reason suspends the session: the countdown's
// login resumes it (no sessionStarted, the presence and its show kept, bob
// sees "away" again, the event still waits); another user's login ends the
// old session first (sessionEnded, then sessionStarted, the events dropped).
TEST(ParloWindowSession, ALostStreamResumesAndAnotherUserEndsIt)
{
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    WindowRig rig;
    Peer bob(QStringLiteral("bob_example"), QString::fromUtf8(BOB_PASSWORD));
    ASSERT_TRUE(bob.ready());
    ASSERT_TRUE(rig.login("alice", ALICE_PASSWORD));
    const QString aliceBare = QStringLiteral("alice_example@example.test");
    std::size_t mark = bob.received();
    rig.window.presence()->show = PresenceAway;
    rig.window.presence()->status = QStringLiteral("在开会");
    rig.window.sendPresence();
    auto seenAway = [&](const XmlStanza& s) {
        return IsPresenceFrom(s, aliceBare, QString()) &&
               s.element(QStringLiteral("show")).text() == QLatin1String("away") &&
               s.element(QStringLiteral("status")).text() == QStringLiteral("在开会");
    };
    ASSERT_FALSE(bob.waitFor(seenAway, mark).isNull());
    QStringList events;
    rig.window.addEvent(new ChatCoreTest::LoggedNode(QStringLiteral("waiting"), 1000,
                                                     QStringLiteral("carol_example@example.test"), true, &events));
    rig.watcher.log.clear();

    mark = bob.received();
    rig.window.stream()->socket()->close();
    ASSERT_TRUE(RunUntil([&] { return rig.window.stream() == nullptr; }));
    EXPECT_EQ(Str(rig.watcher.log.join(QLatin1Char(','))), "deactivated");
    ASSERT_NE(rig.window.presence(), nullptr);
    EXPECT_EQ(rig.window.presence()->show, PresenceAway);
    EXPECT_EQ(Str(rig.window.jid().toString(false)), Str(aliceBare));
    EXPECT_EQ(EventQueue::instance()->count(), 1);
    // The server has let the old session go before the new one binds.
    ASSERT_FALSE(
        bob.waitFor([&](const XmlStanza& s) { return IsPresenceFrom(s, aliceBare, QStringLiteral("unavailable")); },
                    mark)
            .isNull());
    QTimer* countdown = rig.pane()->TEST_reconnectTimer();
    ASSERT_NE(countdown, nullptr);
    ASSERT_TRUE(countdown->isActive());
    countdown->stop();
    mark = bob.received();
    for (int tick = 0; tick < LoginPane::RECONNECT_SECONDS && rig.window.stream() == nullptr; ++tick)
        rig.pane()->slotReconnTick();
    ASSERT_TRUE(RunUntil([&] { return rig.watcher.count("activated") == 1; }, 20000));
    EXPECT_EQ(Str(rig.watcher.log.join(QLatin1Char(','))), "deactivated,activated");
    EXPECT_FALSE(bob.waitFor(seenAway, mark).isNull());
    EXPECT_EQ(EventQueue::instance()->count(), 1);
    EXPECT_TRUE(events.isEmpty()) << Str(events.join(QLatin1Char(',')));

    // Suspended again, then bob logs in on the window.
    rig.window.stream()->socket()->close();
    ASSERT_TRUE(RunUntil([&] { return rig.window.stream() == nullptr; }));
    rig.pane()->slotCancelReconn();
    rig.watcher.log.clear();
    ASSERT_TRUE(rig.login("bob", BOB_PASSWORD));
    EXPECT_EQ(Str(rig.watcher.log.join(QLatin1Char(','))), "ended,started,activated");
    EXPECT_EQ(Str(events.join(QLatin1Char(','))), "release waiting");
    EXPECT_EQ(EventQueue::instance()->count(), 0);
    ASSERT_NE(rig.window.presence(), nullptr);
    EXPECT_EQ(rig.window.presence()->show, PresenceOnline);
    EXPECT_EQ(Str(rig.window.jid().toString(false)), "bob_example@example.test");
    rig.window.logout();
    RunUntil([&] { return rig.window.stream() == nullptr; });
}

// The show the user picks from "My Status" is what the menu's icon shows
// (in the File menu too), and it comes back after a logout and a new login
// of the same account: bob sees alice "dnd" again.
TEST(ParloWindowSession, TheChosenShowOutlivesALogoutAndItsIconShows)
{
    ASSERT_TRUE(AccountsReady()) << Peers().failures();
    WindowRig rig;
    Peer bob(QStringLiteral("bob_example"), QString::fromUtf8(BOB_PASSWORD));
    ASSERT_TRUE(bob.ready());
    ASSERT_TRUE(rig.login("alice", ALICE_PASSWORD));
    QMenu* status = nullptr;
    for (QMenu* menu : rig.window.findChildren<QMenu*>())
        if (menu->title() == QCoreApplication::translate("RosterPane", "My &Status"))
            status = menu;
    ASSERT_NE(status, nullptr);
    QAction* dnd = nullptr;
    for (QAction* action : status->actions())
        if (action->data().isValid() && action->data().toInt() == PresenceDnd)
            dnd = action;
    ASSERT_NE(dnd, nullptr);
    const auto image = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
    const QImage online = image(RosterPlugin::instance()->statusIcon(PresenceOnline));
    const QImage busy = image(RosterPlugin::instance()->statusIcon(PresenceDnd));
    ASSERT_NE(online, busy);
    EXPECT_EQ(image(status->icon()), online);

    const QString aliceBare = QStringLiteral("alice_example@example.test");
    const auto seenDnd = [&](const XmlStanza& s) {
        return IsPresenceFrom(s, aliceBare, QString()) && s.element(QStringLiteral("show")).text() == QLatin1String("dnd");
    };
    std::size_t mark = bob.received();
    dnd->trigger();
    EXPECT_FALSE(bob.waitFor(seenDnd, mark).isNull());
    EXPECT_EQ(image(status->icon()), busy);
    EXPECT_EQ(image(status->menuAction()->icon()), busy);

    ASSERT_TRUE(rig.window.logout());
    ASSERT_TRUE(RunUntil([&] { return rig.window.stream() == nullptr; }));
    EXPECT_EQ(rig.window.presence(), nullptr);
    mark = bob.received();
    ASSERT_TRUE(rig.login("alice", ALICE_PASSWORD));
    ASSERT_NE(rig.window.presence(), nullptr);
    EXPECT_EQ(rig.window.presence()->show, PresenceDnd);
    EXPECT_FALSE(bob.waitFor(seenDnd, mark).isNull());
    EXPECT_EQ(image(status->icon()), busy);
    rig.window.logout();
    RunUntil([&] { return rig.window.stream() == nullptr; });
}

// The window's settings at construction and destruction: "config.xml",
// else "defaults/config.xml" when it is damaged, else the built-in values;
// the geometry's fallback size and the clamp onto the desktop; written back
// at mode 0600, a write that fails logged; a translation that does not load
// skipped with its line.
TEST(ParloWindowConfig, ReadsFallsBackAndWritesTheFile)
{
    Folder& folder = TestFolder();
    const std::string cfg = folder.messager().toStdString() + "/cfg";
    const std::string defaults = folder.messager().toStdString() + "/defaults/config.xml";
    QDir().mkpath(QString::fromStdString(cfg));
    QDir().mkpath(folder.messager() + QStringLiteral("/lang"));
    TestSupport::WriteFile(folder.messager().toStdString() + "/lang/broken.qm", "not a catalogue");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Row
    {
        const char* label;
        std::string config;    // cfg/config.xml; empty: none
        std::string defaults;  // defaults/config.xml; empty: none
        QSize size;
        QPoint position;       // checked when not null
        const char* displayName;
        int priority;
    };
    const Row rows[] = {
        {"the user's file", "<parloconf><mainwnd><geometry>20,30,260,480</geometry></mainwnd>"
                            "<display-name>小明</display-name><priority>9</priority></parloconf>",
         "<parloconf><display-name>default</display-name></parloconf>", QSize(260, 480), QPoint(20, 30), "小明", 9},
        {"damaged: the defaults file", "<parloconf><display-name>cut",
         "<parloconf><mainwnd><geometry>0,0,220,430</geometry></mainwnd><display-name>default</display-name>"
         "</parloconf>",
         QSize(220, 430), QPoint(0, 0), "default", 0},
        {"both damaged: built in", "<parloconf", "<parloconf", QSize(200, 400), QPoint(), "", 0},
        {"another root: no fallback", "<options><priority>5</priority></options>",
         "<parloconf><display-name>default</display-name></parloconf>", QSize(200, 400), QPoint(), "", 0},
        {"three geometry parts", "<parloconf><mainwnd><geometry>10,10,300</geometry></mainwnd></parloconf>", "",
         QSize(200, 400), QPoint(), "", 0},
        {"off the desktop", "<parloconf><mainwnd><geometry>-5000,-5000,240,450</geometry></mainwnd></parloconf>", "",
         QSize(240, 450), screen.topLeft(), "", 0},
        {"no files", "", "", QSize(200, 400), QPoint(), "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::remove((cfg + "/config.xml").c_str());
        std::remove(defaults.c_str());
        if (!row.config.empty())
            TestSupport::WriteFile(cfg + "/config.xml", row.config);
        if (!row.defaults.empty())
            TestSupport::WriteFile(defaults, row.defaults);
        ChatCoreTest::ChatLogCapture log;
        {
            WindowRig rig;
            EXPECT_EQ(rig.window.size(), row.size);
            if (!row.position.isNull() || row.label == std::string("damaged: the defaults file")) {
                EXPECT_EQ(rig.window.pos(), row.position);
            }
            EXPECT_EQ(Str(rig.window.options().displayName), row.displayName);
            EXPECT_EQ(rig.window.options().priority, row.priority);
            EXPECT_EQ(Str(rig.window.configDir().path()), cfg);
            EXPECT_TRUE(log.contains(QStringLiteral("Cannot load translator file: broken.qm")));
        }
        // Written back as the window had it.
        const ChatConfigRead saved = readChatConfig(QByteArray::fromStdString(TestSupport::ReadFile(cfg + "/config.xml")));
        EXPECT_EQ(static_cast<int>(saved.status), static_cast<int>(ChatConfigStatus::Ok)) << Str(saved.error);
        EXPECT_EQ(Str(saved.config.options.displayName), row.displayName);
        EXPECT_EQ(saved.config.geometry.size(), row.size);
        struct stat info{};
        ASSERT_EQ(::stat((cfg + "/config.xml").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
    // A file that cannot be replaced: the settings of the run are lost, said so.
    std::remove((cfg + "/config.xml").c_str());
    QDir().mkpath(QString::fromStdString(cfg + "/config.xml/blocked"));
    {
        ChatCoreTest::ChatLogCapture log;
        { WindowRig rig; }
        EXPECT_TRUE(log.contains(QStringLiteral("Cannot write ") + QString::fromStdString(cfg) +
                                 QStringLiteral("/config.xml")))
            << Str(log.lines().join(QLatin1Char('\n')));
    }
    QDir(QString::fromStdString(cfg + "/config.xml")).removeRecursively();
    std::remove(defaults.c_str());
    std::remove((folder.messager().toStdString() + "/lang/broken.qm").c_str());
}

// "window-animation" of config.xml, read with the window, is what the way
// into the tray asks; the about box is the real one, modal over the window.
TEST(ParloWindowConfig, TheTrayAnimationFollowsTheFileAndAboutIsTheRealBox)
{
    Folder& folder = TestFolder();
    const std::string cfg = folder.messager().toStdString() + "/cfg";
    QDir().mkpath(QString::fromStdString(cfg));
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        TestSupport::WriteFile(cfg + "/config.xml",
                               on ? "<parloconf><window-animation>true</window-animation></parloconf>" : "<parloconf/>");
        WindowRig rig;
        EXPECT_EQ(rig.window.options().windowAnimation, on);
        EXPECT_EQ(isWindowAnimationEnabled(), on);
    }
    std::remove((cfg + "/config.xml").c_str());
    setWindowAnimationEnabled(false);

    WindowRig rig;
    QString name;
    QWidget* parent = nullptr;
    bool modal = false;
    WidgetTestSupport::ModalAnswer about([&](QWidget* window) {
        auto* box = qobject_cast<AboutDialog*>(window);
        ASSERT_NE(box, nullptr) << window->metaObject()->className();
        name = box->nameLabel()->text();
        parent = box->parentWidget();
        modal = box->isModal();
        box->okButton()->click();
    });
    ASSERT_TRUE(QMetaObject::invokeMethod(&rig.window, "slotAppAbout"));
    EXPECT_TRUE(about.Answered());
    EXPECT_EQ(Str(name), "DVParlo_1.0");
    EXPECT_EQ(parent, &rig.window);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(rig.window.findChildren<AboutDialog*>().isEmpty()) << "the box lived on the stack";
}

// The general options page: its five fields go into the options (autostart
// never); in a running session a new status or priority is sent at once;
// without one it waits in the options for the next session.
TEST(ParloWindowConfig, AppliedOptionsReachThePresence)
{
    WindowRig rig;
    auto apply = [&rig](const char* status, int priority, bool sound) {
        std::unique_ptr<QWidget> page(rig.window.createConfigWidget(nullptr));
        auto* general = qobject_cast<GeneralOptionsWidget*>(page.get());
        ASSERT_NE(general, nullptr);
        general->statusMessageEdit()->setText(QString::fromUtf8(status));
        general->prioritySpinBox()->setValue(priority);
        general->eventsSoundCheck()->setChecked(sound);
        rig.window.applyConfigWidget(page.get());
    };
    const bool autostart = rig.window.options().autostart;
    apply("before", 3, false);
    EXPECT_EQ(Str(rig.window.options().statusMessage), "before");
    EXPECT_EQ(rig.window.options().priority, 3);
    EXPECT_FALSE(rig.window.options().eventsSound);
    EXPECT_EQ(rig.window.options().autostart, autostart);
    EXPECT_EQ(rig.window.presence(), nullptr);

    ScriptedSession session;
    ASSERT_TRUE(session.ready());
    rig.window.TEST_takeStream(session.stream(), QDomElement());
    const QString first = session.take();
    EXPECT_TRUE(first.contains(QStringLiteral("<priority>3</priority>"))) << Str(first);
    EXPECT_TRUE(first.contains(QStringLiteral("<status>before</status>"))) << Str(first);
    apply("during", 3, false);
    const QString second = session.take();
    EXPECT_TRUE(second.contains(QStringLiteral("<status>during</status>"))) << Str(second);
    EXPECT_EQ(Str(rig.window.presence()->status), "during");
    // Nothing changed that the presence carries: nothing sent.
    apply("during", 3, true);
    EXPECT_TRUE(session.take().isEmpty());
    EXPECT_EQ(rig.window.options().autostart, autostart);
}

// A service error or update notice that comes while a session runs (the pane
// holds no login stream) must leave the session's service handlers alone:
// the holder keeps the window's stream and stays active, and the window
// keeps its session.
TEST(ParloWindowScripted, AServiceErrorDuringASessionKeepsTheHoldersStream)
{
    WindowRig rig;
    ScriptedSession session;
    ASSERT_TRUE(session.ready());
    rig.window.TEST_takeStream(session.stream(), QDomElement());
    session.take();
    // As the pane left it after its login: the stream given, the handlers active.
    rig.holder().SetStream(session.stream());
    rig.holder().ActivateAll();
    ASSERT_EQ(rig.pane()->stream(), nullptr);
    BoxAnswers boxes(QMessageBox::Ok);
    emit rig.holder().TransError_SIGNAL(QStringLiteral("advice refused"));
    RunUntil([&] { return !boxes.texts().isEmpty(); }, 2000);
    EXPECT_EQ(rig.holder().Stream(), rig.window.stream());
    EXPECT_TRUE(rig.holder().Admin().IsActive());
    EXPECT_NE(rig.window.stream(), nullptr);
}

} // namespace ParloMainWindow_test

#include "ParloMainWindow_test.moc"
