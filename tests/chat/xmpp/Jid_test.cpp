/*
 * Checks how an address text is split into node, domain and resource, how each part is prepared,
 * and how addresses are compared and written back. Each parse case goes through setJid() on an
 * address that already holds something and through the constructor, and the two must agree. The
 * preparation functions are also called directly, where a refused text shows as an empty QString.
 * The last test covers userDisplayName(), which works on a plain text and needs no Jid.
 */
#include "Jid.h"

#include <gtest/gtest.h>

#include "XmppDataTestSupport.h"

namespace Jid_test {

namespace {

// A refused text has {} for its three parts, because a failed parse must leave them empty, not
// partly filled.
struct ParseCase
{
    const char* name;
    QString text;
    bool ok;
    QString node;
    QString domain;
    QString resource;
};

// Counts repetitions, not bytes: 341 times a three-byte character makes 1,023 bytes of UTF-8.
QString Repeated(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(JidParse, Cases)
{
    const QString e = QStringLiteral("example.test");
    const ParseCase cases[] = {
        {"full", QStringLiteral("alice@example.test/Desk"), true, QStringLiteral("alice"), e, QStringLiteral("Desk")},
        {"bare", QStringLiteral("alice@example.test"), true, QStringLiteral("alice"), e, QString()},
        {"domain only", QStringLiteral("example.test"), true, QString(), e, QString()},
        {"domain and resource", QStringLiteral("example.test/Desk"), true, QString(), e, QStringLiteral("Desk")},
        {"starts with @", QStringLiteral("@example.test"), true, QString(), e, QString()},
        {"ends with /", QStringLiteral("alice@example.test/"), true, QStringLiteral("alice"), e, QString()},
        {"resource holds / and @", QStringLiteral("alice@example.test/a/b@c"), true, QStringLiteral("alice"), e,
         QStringLiteral("a/b@c")},
        // Nodeprep and Nameprep fold case; Resourceprep keeps it.
        {"case folding", QStringLiteral("Alice@EXAMPLE.Test/DeskTop"), true, QStringLiteral("alice"), e,
         QStringLiteral("DeskTop")},
        {"sharp s folds to ss", QStringLiteral("Straße@example.test"), true, QStringLiteral("strasse"), e, QString()},
        {"full-width letters", QStringLiteral("ＡＢＣ@example.test"), true, QStringLiteral("abc"), e, QString()},
        {"Chinese node", QStringLiteral("张三_dv@example.test/桌面"), true, QStringLiteral("张三_dv"), e,
         QStringLiteral("桌面")},
        {"empty", QString(), false, {}, {}, {}},
        {"ends with @", QStringLiteral("alice@"), false, {}, {}, {}},
        {"only @", QStringLiteral("@"), false, {}, {}, {}},
        {"empty domain before /", QStringLiteral("alice@/Desk"), false, {}, {}, {}},
        {"only a resource", QStringLiteral("/Desk"), false, {}, {}, {}},
        // The first "@" splits: the node then holds "/", which Nodeprep refuses.
        {"node holds / before @", QStringLiteral("example.test/Desk@x"), false, {}, {}, {}},
        {"space in node", QStringLiteral("al ice@example.test"), false, {}, {}, {}},
        {"quote in node", QStringLiteral("al'ice@example.test"), false, {}, {}, {}},
        {"control character in resource", QStringLiteral("alice@example.test/a\001b"), false, {}, {}, {}},
        {"zero character in domain", QStringLiteral("alice@exam") + QChar(0) + QStringLiteral("ple.test"), false, {},
         {}, {}},
        // A domain holding "@" or "/" would print as another address.
        {"second @ in the domain", QStringLiteral("@bob@example.test"), false, {}, {}, {}},
        {"full-width solidus in the domain", QStringLiteral("alice@example.test／evil"), false, {}, {}, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from an address with all three parts set, so a part that setJid() failed to
        // overwrite or clear would show up as "old", "example.org" or "res".
        Jid jid(QStringLiteral("old@example.org/res"));
        EXPECT_EQ(jid.setJid(c.text), c.ok);
        EXPECT_EQ(jid.node(), c.node);
        EXPECT_EQ(jid.domain(), c.domain);
        EXPECT_EQ(jid.resource(), c.resource);
        EXPECT_EQ(jid.isValid(), c.ok);
        const Jid constructed(c.text);
        // Holds for refused texts too: two addresses without any parts count as equal.
        EXPECT_TRUE(constructed.equals(jid, true));
        if (c.ok) {
            // What toString writes parses back to the same parts.
            const Jid again(jid.toString(true));
            EXPECT_TRUE(again.equals(jid, true)) << jid.toString(true).toStdString();
        } else {
            // A refused text prints as nothing, even when some of its parts would have been fine
            // alone, such as the node in "alice@".
            EXPECT_EQ(jid.toString(true), QString());
        }
    }
}

// Each part's UTF-8 form must stay under 1,024 bytes (with the zero that ends it, it fills the buffer).
TEST(JidParse, PartLimitOf1024Bytes)
{
    struct Case
    {
        const char* name;
        QString part;
        bool fits;
    };
    const Case cases[] = {
        {"1,023 ASCII", Repeated(QStringLiteral("a"), 1023), true},
        {"1,024 ASCII", Repeated(QStringLiteral("a"), 1024), false},
        {"341 three-byte characters (1,023 bytes)", Repeated(QStringLiteral("张"), 341), true},
        {"342 three-byte characters (1,026 bytes)", Repeated(QStringLiteral("张"), 342), false},
        // Upper case in, lower case out: the limit is on the text before preparation.
        {"1,023 upper-case ASCII", Repeated(QStringLiteral("A"), 1023), true},
    };
    const QString domain = QStringLiteral("example.test");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each part is tried in all three positions. Preparation lower-cases node and domain but
        // not the resource, so the resource is compared with the part as given.
        const QString prepared = c.part.toLower();
        Jid node;
        // The limit holds for each part alone, not for the whole text: 1,023 letters and
        // "@example.test" make 1,036 bytes and still parse.
        EXPECT_EQ(node.setJid(c.part + QLatin1Char('@') + domain), c.fits);
        EXPECT_EQ(node.node(), c.fits ? prepared : QString());
        Jid resource;
        EXPECT_EQ(resource.setJid(domain + QLatin1Char('/') + c.part), c.fits);
        EXPECT_EQ(resource.resource(), c.fits ? c.part : QString());
        Jid domainOnly;
        // A text without "@" or "/" is all domain, so here the limit falls on the domain. The
        // 1,023 letters have no dot among them, and that is accepted.
        EXPECT_EQ(domainOnly.setJid(c.part), c.fits);
        EXPECT_EQ(domainOnly.domain(), c.fits ? prepared : QString());
    }
    // A text that grows past the buffer in preparation fails too: "ß" (2 bytes) becomes "ss".
    EXPECT_EQ(nodeprep(Repeated(QStringLiteral("ß"), 511)), Repeated(QStringLiteral("ss"), 511));
    // One more "ß" makes 1,024 bytes, the first size that is refused.
    EXPECT_EQ(nodeprep(Repeated(QStringLiteral("ß"), 511) + QStringLiteral("ß")), QString());
}

TEST(JidParse, Preparations)
{
    EXPECT_EQ(nodeprep(QStringLiteral("Alice")), QStringLiteral("alice"));
    // Neither separator may stand in a node, or the printed address would split at another place
    // when parsed again.
    EXPECT_EQ(nodeprep(QStringLiteral("a@b")), QString());
    EXPECT_EQ(nodeprep(QStringLiteral("a/b")), QString());
    EXPECT_EQ(nameprep(QStringLiteral("EXAMPLE.Test")), QStringLiteral("example.test"));
    // An empty text gives the same result as a refused one, so a caller can't tell the two apart
    // by the result alone.
    EXPECT_EQ(nameprep(QString()), QString());
    // A space is kept in a resource, while the parse table above has one refused in a node.
    EXPECT_EQ(resourceprep(QStringLiteral("My Desk")), QStringLiteral("My Desk"));
    // Soft hyphen is mapped to nothing by all three.
    EXPECT_EQ(resourceprep(QStringLiteral("De\u00ADsk")), QStringLiteral("Desk"));
    // The profile argument picks the rules, so this gives what nodeprep() gives.
    EXPECT_EQ(stringprepString(StringprepProfile::Nodeprep, QStringLiteral("Bob")), QStringLiteral("bob"));
    // Unassigned code points are allowed (no flags).
    EXPECT_EQ(nodeprep(QString(QChar(0x0221))), QString(QChar(0x0221)));
}

// The flag of equals() and toString() says whether the resource counts. a and b differ in the
// resource once case is folded, a and c not at all, so the flag decides the first pair and makes
// no difference to the second.
TEST(JidParse, EqualsAndToString)
{
    const Jid a(QStringLiteral("Alice@Example.Test/Desk"));
    const Jid b(QStringLiteral("alice@example.test/Phone"));
    const Jid c(QStringLiteral("alice@example.test/Desk"));
    EXPECT_TRUE(a.equals(b, false));
    EXPECT_FALSE(a.equals(b, true));
    EXPECT_TRUE(a.equals(c, true));
    // Leaving out the resource doesn't leave out the node: a domain's own address differs from
    // that of a user in it.
    EXPECT_FALSE(a.equals(Jid(QStringLiteral("example.test/Desk")), false));
    EXPECT_EQ(a.toString(false), QStringLiteral("alice@example.test"));
    EXPECT_EQ(a.toString(true), QStringLiteral("alice@example.test/Desk"));
    EXPECT_EQ(Jid(QStringLiteral("example.test/Desk")).toString(true), QStringLiteral("example.test/Desk"));
    EXPECT_EQ(Jid(QStringLiteral("example.test/Desk")).toString(false), QStringLiteral("example.test"));
    EXPECT_EQ(Jid().toString(true), QString());
    EXPECT_FALSE(Jid().isValid());

    // Clearing a copy must not reach the original, as it would if the two shared their parts.
    Jid copy(a);
    copy.clear();
    EXPECT_EQ(a.toString(true), QStringLiteral("alice@example.test/Desk"));
    EXPECT_FALSE(copy.isValid());
    EXPECT_EQ(copy.node(), QString());
    EXPECT_EQ(copy.resource(), QString());
}

// The name is cut at the last underscore, which goes too: "zhang_san_dv" is cut at index 9 and
// gives "zhang_san". Without an underscore the whole text is shown. An underscore at the very
// start leaves nothing, so callers must expect an empty name.
TEST(JidDisplayName, BeforeTheLastUnderscore)
{
    const struct
    {
        QString text;
        QString shown;
    } cases[] = {
        {QStringLiteral("zhangsan_dv"), QStringLiteral("zhangsan")},
        {QStringLiteral("zhang_san_dv"), QStringLiteral("zhang_san")},
        {QStringLiteral("zhangsan"), QStringLiteral("zhangsan")},
        {QStringLiteral("张三_a1"), QStringLiteral("张三")},
        {QStringLiteral("_dv"), QString()},
        {QStringLiteral("zhangsan_"), QStringLiteral("zhangsan")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(userDisplayName(c.text), c.shown) << c.text.toStdString();
}

} // namespace Jid_test
