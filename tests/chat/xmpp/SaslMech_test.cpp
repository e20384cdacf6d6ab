/*
 * Checks the DIGEST-MD5 and PLAIN answers byte for byte. The digest function is held to the
 * published example first, and the exchange test then uses that same function to work out the
 * values it expects. SaslMd5 keeps its place between calls: an empty call comes first, then the
 * server's challenge, then the server's rspauth.
 */
#include "SaslMech.h"

#include <gtest/gtest.h>

#include "Jid.h"

namespace SaslMech_test {

// RFC 2831's worked example: the client's response value and the server's rspauth.
TEST(SaslDigest, MatchesTheRfcExample)
{
    EXPECT_EQ(saslDigestResponse("elwood.innosoft.com", "chris", "secret", "OA6MG9tEQGm2hh", "OA6MHXh6VqTrRk",
                                 "00000001", "auth", "imap/elwood.innosoft.com", "AUTHENTICATE"),
              QByteArray("d388dad90d4bbd760a152321f2143af7"));
    // Without the method name the same inputs give the server's value, by which the server shows
    // that it knows the password too.
    EXPECT_EQ(saslDigestResponse("elwood.innosoft.com", "chris", "secret", "OA6MG9tEQGm2hh", "OA6MHXh6VqTrRk",
                                 "00000001", "auth", "imap/elwood.innosoft.com", ""),
              QByteArray("ea40f60335c427b5527b84dbabcdfffd"));
}

// Quotes are taken off and escapes undone, and a repeated key keeps its last value. Parsing stops
// at the first malformed piece and keeps the pairs before it: in "=x,a=1" the empty key comes
// first, so a=1 is never reached.
TEST(SaslDigest, ParsesChallengesAsTheServerWroteThem)
{
    struct Case
    {
        const char* text;
        std::vector<std::pair<QByteArray, QByteArray>> pairs;
    } cases[] = {
        {"realm=\"a.test\",nonce=\"n1\",qop=\"auth\",charset=utf-8,algorithm=md5-sess",
         {{"realm", "a.test"}, {"nonce", "n1"}, {"qop", "auth"}, {"charset", "utf-8"}, {"algorithm", "md5-sess"}}},
        {"nonce=\"a\\\"b\",realm=\"x\\\\y\"", {{"nonce", "a\"b"}, {"realm", "x\\y"}}},
        {"rspauth=ea40f60335c427b5527b84dbabcdfffd", {{"rspauth", "ea40f60335c427b5527b84dbabcdfffd"}}},
        {"a=1,a=2", {{"a", "2"}}},
        {" spaced =v", {{" spaced ", "v"}}},
        {"nonce=\"unterminated", {}},
        {"=x,a=1", {}},
        {"a=\"1\"b=2", {{"a", "1"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QHash<QByteArray, QByteArray> parsed = saslParseChallenge(c.text);
        // The count is compared as well, so an extra pair is noticed and not just a missing one.
        EXPECT_EQ(parsed.size(), int(c.pairs.size()));
        for (const auto& [key, value] : c.pairs)
            EXPECT_EQ(parsed.value(key), value) << key.constData();
    }
    EXPECT_EQ(saslQuote("a\"b\\c"), QByteArray("a\\\"b\\c"));
    // A single backslash at the end has nothing to escape and is dropped.
    EXPECT_EQ(saslUnescape("a\\\"b\\\\c\\"), QByteArray("a\"b\\c"));
}

// The first response of DIGEST-MD5 as the server reads it: realm from the
// domain when the challenge has none, escaped quotes echoed escaped, the
// rspauth checked, a wrong one refused; PLAIN as zero, node, zero, password.
TEST(SaslDigest, AnswersChallengesAndChecksTheServer)
{
    const Jid user(QStringLiteral("alice@example.test/home"));
    SaslMd5 md5;
    // Fixes the client's own nonce, so that the whole answer can be worked out here and compared.
    md5.TEST_setCnonce("CN");
    // Each call moves the exchange on by one step, so this empty one can't be left out; after the
    // third call step() is 3.
    EXPECT_TRUE(md5.response(QByteArray(), user, QStringLiteral("pw")).isEmpty());
    const QByteArray first = md5.response("nonce=\"n\\\"q\",qop=auth,charset=utf-8", user, QStringLiteral("pw"));
    // The digest is taken over the nonce with its escape undone, n"q, while the answer sends it
    // back escaped.
    const QByteArray value = saslDigestResponse("example.test", "alice", "pw", "n\"q", "CN", "00000001", "auth",
                                                "xmpp/example.test", "AUTHENTICATE");
    EXPECT_EQ(first, "username=\"alice\",realm=\"example.test\",nonce=\"n\\\"q\",cnonce=\"CN\",nc=00000001,qop=auth,"
                     "digest-uri=\"xmpp/example.test\",response=" +
                         value + ",charset=utf-8");
    // Copied after the first answer, so a right and a wrong rspauth can be tried from the same
    // point of one exchange.
    SaslMd5 wrong = md5;
    const QByteArray rspauth =
        saslDigestResponse("example.test", "alice", "pw", "n\"q", "CN", "00000001", "auth", "xmpp/example.test", "");
    EXPECT_TRUE(md5.response("rspauth=" + rspauth, user, QStringLiteral("pw")).isEmpty());
    EXPECT_FALSE(md5.failed());
    EXPECT_EQ(md5.step(), 3);
    wrong.response("rspauth=00000000000000000000000000000000", user, QStringLiteral("pw"));
    EXPECT_TRUE(wrong.failed());

    SaslMd5 tooLong;
    tooLong.response(QByteArray(), user, QString());
    // A challenge too long to be answered marks the exchange as failed.
    tooLong.response("nonce=\"" + QByteArray(1100, 'n') + "\"", user, QString());
    EXPECT_TRUE(tooLong.failed());

    SaslPlain plain;
    // The length is given because the bytes hold zeros: 1 + 5 for "alice" + 1 + 5 for the
    // password, whose "ä" takes two bytes, makes 12.
    EXPECT_EQ(plain.response("ignored", user, QString::fromUtf8("p\xc3\xa4ss")), QByteArray("\0alice\0p\xc3\xa4ss", 12));
}

} // namespace SaslMech_test
