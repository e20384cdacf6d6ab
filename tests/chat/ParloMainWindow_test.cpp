#include "ParloMainWindow.h"

#include <string>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDomDocument>
#include <QProcess>
#include <QRect>
#include <QString>

#include "ChatConfig.h"
#include "ChatUri.h"
#include "TestSupport.h"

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

// kill -9 at any moment of a save leaves the old or the new file whole,
// mode 0600: a child writes two contents in turn, one of half a megabyte,
// and dies after a varying number of saves.
TEST(ParloConfig, AKilledSaveLeavesTheOldOrTheNewFile)
{
    TestSupport::TempDir dir;
    GeneralOptions big;
    big.displayName = QString(512 * 1024, QLatin1Char('n'));
    const QByteArray contents[2] = {
        chatConfigDocument(GeneralOptions(), QRect(1, 2, 300, 400), nullptr).toByteArray(2),
        chatConfigDocument(big, QRect(5, 6, 700, 800), nullptr).toByteArray(2),
    };
    TestSupport::WriteFile(dir.file("first.xml"), contents[0].toStdString());
    TestSupport::WriteFile(dir.file("second.xml"), contents[1].toStdString());
    const QString target = QString::fromStdString(dir.file("config.xml"));
    int seen[2] = {0, 0};
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        QProcess writer;
        writer.start(QStringLiteral(DV_CHAT_CONFIG_WRITER),
                     {target, QString::fromStdString(dir.file("first.xml")),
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
        const std::string now = TestSupport::ReadFile(dir.file("config.xml"));
        const bool isFirst = now == contents[0].toStdString();
        const bool isSecond = now == contents[1].toStdString();
        EXPECT_TRUE(isFirst || isSecond) << now.size() << " bytes";
        seen[isSecond ? 1 : 0] += isFirst || isSecond ? 1 : 0;
        struct stat info{};
        ASSERT_EQ(::stat(dir.file("config.xml").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
    // Both contents were there at a kill, so the kills fell on both kinds of save.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
}

} // namespace ParloMainWindow_test
