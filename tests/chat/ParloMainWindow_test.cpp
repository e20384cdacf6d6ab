#include "ParloMainWindow.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "ChatUri.h"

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

} // namespace ParloMainWindow_test
