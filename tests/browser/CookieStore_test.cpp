// The cookie store over Debian's Public Suffix List: which Domain attributes a
// response may set, which parents a lookup visits, the list's official test
// vectors, and the store's path, secure, expiry, order and replacement rules.

#include <gtest/gtest.h>

#include <functional>

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include "CookieTrie.h"
#include "NetworkCookieJar.h"
#include "PublicSuffixList.h"

namespace CookieStore_test {

// The list is parsed once, on the first call, and shared by all the tests here. Being a static it
// outlives each jar built over it, whether a fixture's or a test's own.
const PublicSuffixList& storeSuffixes()
{
    static const PublicSuffixList list(PublicSuffixList::systemFile());
    return list;
}

// Builds a cookie from a Set-Cookie line the way a response would deliver it. The check is EXPECT
// because an ASSERT cannot be used in a function that returns a value; after a failed parse
// value(0) gives a default cookie instead of reading past an empty list.
QNetworkCookie storeCookie(const char* line)
{
    const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(QByteArray(line));
    EXPECT_EQ(parsed.size(), 1) << line;
    return parsed.value(0);
}

QUrl storeUrl(const char* text)
{
    return QUrl(QString::fromUtf8(text));
}

// "name@domain" of each cookie, in the order given.
QStringList storeNames(const QList<QNetworkCookie>& cookies)
{
    QStringList names;
    for (const QNetworkCookie& cookie : cookies)
        names << QString::fromUtf8(cookie.name()) + QLatin1Char('@') + cookie.domain();
    return names;
}

// The cookies a request to the address gets, in any order.
struct SentRow
{
    // The table entry that expectSent checks; an empty list means that the request must carry no
    // cookie.
    const char* url;
    QStringList sent;
};

// Googletest builds a new fixture object for each test, so a test starts with an empty jar, while
// the suffix list behind it is shared.
class CookieStore : public ::testing::Test
{
protected:
    // A fatal failure in SetUp skips the test body. Without the list a jar refuses parent domains,
    // as AMissingFileKeepsCookiesWithTheirHosts shows, and the tests would fail in ways that hide
    // the cause.
    void SetUp() override { ASSERT_TRUE(storeSuffixes().isValid()) << "install the package publicsuffix"; }

    // Passes on the jar's own answer. False means that nothing was stored, not that nothing
    // changed: an expired cookie gives false and still deletes its namesake.
    bool set(const char* url, const char* line) { return jar.setCookiesFromUrl({storeCookie(line)}, storeUrl(url)); }
    // Keeps the order of the jar's answer; a caller that doesn't care about it sorts, as
    // expectSent does. Though const, the lookup behind it can drop expired cookies from the store.
    QStringList sentTo(const char* url) const { return storeNames(jar.cookiesForUrl(storeUrl(url))); }
    // Takes the table by reference to an array so that its length is deduced; a pointer or a
    // vector will not do.
    template <std::size_t N>
    void expectSent(const SentRow (&rows)[N]) const
    {
        for (const SentRow& row : rows) {
            SCOPED_TRACE(row.url);
            QStringList sent = sentTo(row.url);
            QStringList expected = row.sent;
            // Both sides are sorted because order is not under test here, LongerPathsComeFirst
            // covers it. They stay lists, not sets, so a cookie sent twice still fails the row.
            sent.sort();
            expected.sort();
            EXPECT_EQ(sent, expected);
        }
    }

    NetworkCookieJar jar{storeSuffixes(), nullptr};
};

// Two parts: a table of single cookies with the verdict for each, then public suffixes refused
// from three hosts in two spellings. Under the list's "*.kobe.jp" the name b.kobe.jp is itself a
// suffix, while the exception "!city.kawasaki.jp" makes that name registrable. "ample.com.cn" ends
// the host's text but does not start at a label, so it is no parent.
TEST_F(CookieStore, DomainAttributesFollowThePublicSuffixList)
{
    const struct
    {
        const char* name;
        const char* url;
        const char* line;
        // Serves as both the expected return value and the expected number of cookies in the jar,
        // 1 or 0.
        bool stored;
    } rows[] = {
        {"the registrable domain from a host below it", "http://www.example.com.cn/", "a=1; Domain=example.com.cn",
         true},
        {"the same with a leading dot", "http://www.example.com.cn/", "a=1; Domain=.example.com.cn", true},
        {"the host itself", "http://www.example.com.cn/", "a=1; Domain=www.example.com.cn", true},
        {"a private-section site from below it", "http://a.foo.github.io/", "a=1; Domain=foo.github.io", true},
        {"an exception rule's name", "http://www.city.kawasaki.jp/", "a=1; Domain=city.kawasaki.jp", true},
        {"an unlisted top label", "http://a.b.example.example/", "a=1; Domain=example.example", true},
        {"localhost from a file address", "file:///tmp/page.html", "a=1; Domain=localhost", true},
        {"localhost from the host localhost", "http://localhost/", "a=1; Domain=localhost", true},
        {"localhost from another host", "http://www.example.com/", "a=1; Domain=localhost", false},
        // An empty label, as the fuzz target found: not a name the list knows.
        {"localhost with a trailing dot", "http://localhost/", "a=1; Domain=localhost.", false},
        {"the registrable domain with a trailing dot", "http://www.example.com.cn/", "a=1; Domain=example.com.cn.",
         false},
        {"another single label", "http://intranet/", "a=1; Domain=intranet", false},
        {"a top label", "http://www.example.com.cn/", "a=1; Domain=cn", false},
        {"a Domain longer than the host", "http://example.com.cn/", "a=1; Domain=www.example.com.cn", false},
        {"a sibling site", "http://www.example.com.cn/", "a=1; Domain=example2.com.cn", false},
        {"a name ending in the same letters", "http://www.example.com.cn/", "a=1; Domain=ample.com.cn", false},
        {"a wildcard rule's suffix", "http://a.b.kobe.jp/", "a=1; Domain=b.kobe.jp", false},
        // Not itself a suffix, but above the host's registrable domain
        // (a.b.compute.amazonaws.com under *.compute.amazonaws.com).
        {"above the registrable domain", "http://a.b.compute.amazonaws.com/", "a=1; Domain=amazonaws.com", false},
        {"an address's parent", "http://127.0.0.1/", "a=1; Domain=0.0.1", false},
        {"an address itself", "http://127.0.0.1/", "a=1; Domain=127.0.0.1", true},
        {"no Domain from a host", "http://com.cn/", "a=1", true},
        {"no Domain from a file address", "file:///tmp/page.html", "a=1", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Emptied before each row, otherwise a cookie accepted by an earlier row would be counted
        // in this one.
        jar.setAllCookies({});
        EXPECT_EQ(set(row.url, row.line), row.stored);
        EXPECT_EQ(jar.allCookies().size(), row.stored ? 1 : 0);
    }

    // Qt's parser already refuses a doubled dot in the attribute; set directly, so is it here.
    QNetworkCookie doubled(QByteArrayLiteral("a"), QByteArrayLiteral("1"));
    doubled.setDomain(QStringLiteral(".example..com.cn"));
    EXPECT_FALSE(jar.domainMatchesUrl(doubled, QUrl(QStringLiteral("http://www.example.com.cn/")))) << "a doubled dot";

    // A public suffix is refused from any host, its own included.
    for (const char* suffixText : {"com.cn", "net.cn", "gov.cn", "co.jp", "com.au", "co.uk", "github.io"}) {
        const QString suffix = QString::fromLatin1(suffixText);
        const QStringList hosts = {QStringLiteral("www.example.") + suffix, QStringLiteral("example.") + suffix, suffix};
        for (const QString& host : hosts) {
            for (const QString& domain : {suffix, QString(QLatin1Char('.') + suffix)}) {
                SCOPED_TRACE(QString(domain + QStringLiteral(" from ") + host).toStdString());
                QNetworkCookie cookie(QByteArrayLiteral("a"), QByteArrayLiteral("1"));
                cookie.setDomain(domain);
                const QUrl url(QStringLiteral("http://") + host + QLatin1Char('/'));
                // The rule is asked directly and then through the setter, so a setter that stopped
                // consulting it would be noticed.
                EXPECT_FALSE(jar.domainMatchesUrl(cookie, url));
                EXPECT_FALSE(jar.setCookiesFromUrl({cookie}, url));
            }
        }
    }
    // This also relies on the table's last row storing nothing, since the jar is not emptied after
    // that row. A row with a stored cookie added at the end would fail here.
    EXPECT_TRUE(jar.allCookies().isEmpty());
}

// A lookup for a.b.example.com.cn climbs to example.com.cn and stops there, short of com.cn and
// cn. A host that is itself a public suffix gets only what lies on its own node.
TEST_F(CookieStore, LookupsVisitParentsDownToTheRegistrableDomain)
{
    ASSERT_TRUE(set("http://www.example.com.cn/", "site=1; Domain=example.com.cn"));
    ASSERT_TRUE(set("http://com.cn/", "suffixhost=1"));
    ASSERT_TRUE(set("http://c.example.example/", "unlisted=1; Domain=c.example.example"));
    // Cookies no response could set, put straight into the trie: a lookup
    // must not reach them however they got there.
    QList<QNetworkCookie> all = jar.allCookies();
    for (const char* domain : {"cn", ".com.cn", "example", "0.0.1", "0.1"}) {
        QNetworkCookie planted(QByteArrayLiteral("planted"), QByteArrayLiteral("1"));
        planted.setDomain(QString::fromLatin1(domain));
        planted.setPath(QStringLiteral("/"));
        all << planted;
    }
    // setAllCookies replaces the whole content and does not apply the Domain rules, which is why
    // the three accepted cookies have to be in the list along with the planted ones.
    jar.setAllCookies(all);

    const SentRow rows[] = {
        {"http://www.example.com.cn/", {QStringLiteral("site@example.com.cn")}},
        {"http://a.b.example.com.cn/", {QStringLiteral("site@example.com.cn")}},
        {"http://example.com.cn/", {QStringLiteral("site@example.com.cn")}},
        {"http://b.example2.com.cn/", {}},
        {"http://x.com.cn/", {}},
        {"http://com.cn/", {QStringLiteral("suffixhost@com.cn"), QStringLiteral("planted@.com.cn")}},
        {"http://a.b.c.example.example/", {QStringLiteral("unlisted@c.example.example")}},
        {"http://127.0.0.1/", {}},
    };
    expectSent(rows);
}

// Runs each vector in the package's example file through registrableDomain. An expected "null"
// means that the name has no registrable domain.
TEST(PublicSuffixList, RegistrableDomainsAgreeWithTheOfficialVectors)
{
    QFile file(QStringLiteral("/usr/share/doc/publicsuffix/examples/test_psl.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "install the package publicsuffix";
    const QRegularExpression vector(
        QStringLiteral(R"(^(//)?checkPublicSuffix\((null|'([^']*)'), (null|'([^']*)')\);$)"));
    QTextStream in(&file);
    // Some vectors hold names outside ASCII, and Qt 5 would otherwise decode the file with the
    // locale's codec, making the result depend on the machine.
    in.setCodec("UTF-8");
    int checked = 0;
    int commentedOut = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        const QRegularExpressionMatch match = vector.match(line);
        if (!match.hasMatch())
            continue;
        // The file itself comments out the four of the "local" top label,
        // which the list no longer names: they fall under the implicit "*".
        if (!match.captured(1).isEmpty()) {
            ++commentedOut;
            continue;
        }
        const QString input = match.captured(2) == QLatin1String("null") ? QString() : match.captured(3);
        const QString expected = match.captured(4) == QLatin1String("null") ? QString() : match.captured(5);
        // A null QString equals an empty one, so this does not tell the two apart. EXPECT lets the
        // loop go on and report each vector that disagrees.
        EXPECT_EQ(storeSuffixes().registrableDomain(input), expected) << line.toStdString();
        ++checked;
    }
    // Exact counts, because a pattern that no longer matched anything would otherwise let the test
    // pass without checking a single vector. A package with more or fewer vectors needs new
    // numbers here.
    EXPECT_EQ(checked, 78);
    EXPECT_EQ(commentedOut, 4);
}

TEST(PublicSuffixList, AMissingFileKeepsCookiesWithTheirHosts)
{
    const PublicSuffixList none(QStringLiteral("/nonexistent/public_suffix_list.dat"));
    ASSERT_FALSE(none.isValid());
    NetworkCookieJar jar(none, nullptr);
    const QUrl url(QStringLiteral("http://www.example.com/"));
    EXPECT_FALSE(jar.setCookiesFromUrl({storeCookie("a=1; Domain=example.com")}, url));
    EXPECT_TRUE(jar.setCookiesFromUrl({storeCookie("b=1; Domain=www.example.com")}, url));
    EXPECT_TRUE(jar.setCookiesFromUrl({storeCookie("c=1")}, QUrl(QStringLiteral("http://example.com/"))));
    EXPECT_EQ(storeNames(jar.cookiesForUrl(url)), QStringList{QStringLiteral("b@www.example.com")});
}

TEST_F(CookieStore, PathsLimitsAndSecureCookies)
{
    // 1 + 1023 = 1024 characters, the longest path accepted. The first use below puts another "/"
    // in front and so has 1025, one too many.
    const QByteArray longPath = QByteArray(1, '/') + QByteArray(1023, 'p');
    ASSERT_TRUE(set("http://example.com/", "kept=old; Path=/"));
    EXPECT_FALSE(jar.setCookiesFromUrl({storeCookie(QByteArray("kept=new; Path=/" + longPath).constData())},
                                       storeUrl("http://example.com/")))
        << "a path of 1025 characters";
    // A refused cookie must not disturb the stored one of the same name. The outer value(0)
    // belongs to the list and gives a default cookie if the list is empty, so a lost cookie fails
    // the comparison instead of crashing.
    EXPECT_EQ(jar.allCookies().value(0).value(), QByteArrayLiteral("old"));
    EXPECT_TRUE(jar.setCookiesFromUrl({storeCookie(QByteArray("long=1; Path=" + longPath).constData())},
                                      storeUrl("http://example.com/")))
        << "a path of 1024 characters";

    jar.setAllCookies({});
    ASSERT_TRUE(set("http://example.com/", "ab=1; Path=/ab"));
    ASSERT_TRUE(set("http://example.com/", "root=1; Path=/"));
    ASSERT_TRUE(set("https://example.com/", "safe=1; Path=/; Secure"));
    ASSERT_TRUE(set("http://example.com/a/b/c", "nopath=1"));  // the path up to its last "/"
    // A path matches only at a "/" boundary: "/ab" covers "/ab" and "/ab/c" but not "/abc". The
    // cookie set from /a/b/c without a Path is likewise sent to /a/b and /a/b/ but not to /a/bc.
    // The Secure one appears in the https rows alone.
    const SentRow rows[] = {
        {"http://example.com/abc", {QStringLiteral("root@example.com")}},
        {"http://example.com/ab", {QStringLiteral("ab@example.com"), QStringLiteral("root@example.com")}},
        {"http://example.com/ab/c", {QStringLiteral("ab@example.com"), QStringLiteral("root@example.com")}},
        {"HtTpS://example.com/x", {QStringLiteral("root@example.com"), QStringLiteral("safe@example.com")}},
        {"https://example.com/a/b/", {QStringLiteral("nopath@example.com"), QStringLiteral("root@example.com"),
                                      QStringLiteral("safe@example.com")}},
        {"http://example.com/a/b", {QStringLiteral("nopath@example.com"), QStringLiteral("root@example.com")}},
        {"http://example.com/a/bc", {QStringLiteral("root@example.com")}},
        {"http://www.example.com/ab/", {QStringLiteral("ab@example.com"), QStringLiteral("root@example.com")}},
    };
    expectSent(rows);
}

TEST_F(CookieStore, LongerPathsComeFirst)
{
    // Set in an order that is neither rising nor falling in length, so an answer in order of
    // insertion cannot pass. The lengths are 1, 6, 2, 4 and 1, and the answer has to run 6, 4, 2,
    // 1, 1.
    for (const char* line : {"a=1; Path=/", "b=1; Path=/x/y/z", "c=1; Path=/x", "d=1; Path=/x/y", "e=1; Path=/"})
        ASSERT_TRUE(set("http://example.com/", line));
    const QList<QNetworkCookie> sent = jar.cookiesForUrl(storeUrl("http://example.com/x/y/z/w"));
    // Fatal, since at() and first() below need a list that is not empty.
    ASSERT_EQ(sent.size(), 5);
    // Not strictly falling: "a" and "e" share the path "/", and their order between themselves is
    // left open.
    for (int i = 1; i < sent.size(); ++i)
        EXPECT_GE(sent.at(i - 1).path().length(), sent.at(i).path().length()) << i;
    EXPECT_EQ(sent.first().name(), QByteArrayLiteral("b"));
}

// Two cookies are the same when name, path and domain all agree, the domain compared with its
// leading dot. The steps build on one another, so the counts and positions depend on everything
// set before.
TEST_F(CookieStore, ACookieThatComesAgainReplacesTheStoredOne)
{
    const QDateTime past = QDateTime::currentDateTimeUtc().addDays(-1);
    ASSERT_TRUE(set("http://www.example.com/", "x=1; Path=/"));
    ASSERT_TRUE(set("http://www.example.com/", "y=1; Path=/"));
    ASSERT_TRUE(set("http://www.example.com/", "x=2; Path=/"));
    // The replacement is removed and added anew rather than changed in place: x was set first but
    // now comes after y.
    EXPECT_EQ(storeNames(jar.allCookies()), QStringList({QStringLiteral("y@www.example.com"),
                                                         QStringLiteral("x@www.example.com")}));
    EXPECT_EQ(jar.allCookies().last().value(), QByteArrayLiteral("2"));
    // Another path or the dotted Domain is another cookie.
    ASSERT_TRUE(set("http://www.example.com/", "x=3; Path=/sub"));
    ASSERT_TRUE(set("http://www.example.com/", "x=4; Path=/; Domain=.www.example.com"));
    // y, x=2 at "/", x=3 at "/sub" and x=4 under the dotted domain.
    EXPECT_EQ(jar.allCookies().size(), 4);

    // An expired one deletes its namesake and stores nothing.
    EXPECT_FALSE(set("http://www.example.com/", "x=gone; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT"));
    EXPECT_EQ(storeNames(jar.allCookies()), QStringList({QStringLiteral("y@www.example.com"),
                                                         QStringLiteral("x@www.example.com"),
                                                         QStringLiteral("x@.www.example.com")}));
    // Of the two undotted x cookies the one at "/" must have gone; the names above cannot show
    // which is left.
    EXPECT_EQ(jar.allCookies().at(1).path(), QStringLiteral("/sub"));

    // An expired cookie that a lookup meets leaves the trie.
    QList<QNetworkCookie> all = jar.allCookies();
    QNetworkCookie stale(QByteArrayLiteral("stale"), QByteArrayLiteral("1"));
    stale.setDomain(QStringLiteral("www.example.com"));
    stale.setPath(QStringLiteral("/"));
    stale.setExpirationDate(past);
    // Put in through setAllCookies because the setter stores no expired cookie. The lookup on the
    // next line has to come before the count: it is what removes the stale cookie and brings four
    // back to three.
    jar.setAllCookies(all << stale);
    EXPECT_FALSE(sentTo("http://www.example.com/").contains(QStringLiteral("stale@www.example.com")));
    EXPECT_EQ(jar.allCookies().size(), 3);
}

// A snapshot of a store with cookies on several nodes restores into another
// store whole, node for node; what is not a good snapshot restores nothing
// and leaves the store as it was.
TEST_F(CookieStore, SnapshotsRoundTripAndBadOnesChangeNothing)
{
    ASSERT_TRUE(set("http://www.example.com/a/", "s=1"));
    ASSERT_TRUE(set("http://www.example.com/", "p=2; Path=/; Domain=example.com; Expires=Fri, 01 Jan 2100 00:00:00 GMT"));
    ASSERT_TRUE(set("https://shop.example.org/", "t=3; Path=/; Secure; HttpOnly"));
    ASSERT_TRUE(set("http://b.example.com/", "u=4; Path=/"));
    const QByteArray bytes = jar.snapshot();

    NetworkCookieJar copy{storeSuffixes(), nullptr};
    ASSERT_TRUE(copy.restoreSnapshot(bytes));
    EXPECT_EQ(copy.allCookies(), jar.allCookies());
    // Equal bytes mean equal nodes as well as equal cookies, so this also notices an empty node
    // that allCookies would not show.
    EXPECT_EQ(copy.snapshot(), bytes);
    // Compared unsorted: the cookie set under /a/ has the longer path and comes before the one at
    // "/".
    EXPECT_EQ(storeNames(copy.cookiesForUrl(storeUrl("http://www.example.com/a/x"))),
              QStringList({QStringLiteral("s@www.example.com"), QStringLiteral("p@example.com")}));

    // Byte surgery on the good snapshot: the header is 8 bytes, then the
    // root's cookie count (0), its key count (2: "com", "org")...
    const auto withInt = [&](int at, quint32 value) {
        // Works on a copy and overwrites four bytes in place, big-endian as QDataStream writes by
        // default. Offset 0 is the marker, 4 the version, 8 the root's cookie count and 12 its key
        // count.
        QByteArray damaged = bytes;
        QDataStream out(&damaged, QIODevice::ReadWrite);
        out.device()->seek(at);
        out << value;
        return damaged;
    };
    // Puts a good header in front, so a refusal is due to the body. A node is written as its
    // cookie count, each cookie's line as a byte array, the list of child keys, the child count,
    // and then the children in the same form.
    const auto snapshotOf = [](const std::function<void(QDataStream&)>& body) {
        QByteArray made;
        QDataStream out(&made, QIODevice::WriteOnly);
        out << qint32(174) << qint32(1);
        body(out);
        return made;
    };
    const QByteArray wildCookie = snapshotOf([](QDataStream& out) {
        // A cookie of evil.example under the node "com".
        out << quint32(0) << QStringList{QStringLiteral("com")} << quint32(1);
        out << quint32(1) << QByteArray("x=1; domain=evil.example; path=/") << QStringList() << quint32(0);
    });
    // Child keys are kept in sorted order, so "org" before "com" cannot come from a real trie. The
    // counts agree with each other and leave the order as the difference.
    const QByteArray unsorted = snapshotOf([](QDataStream& out) {
        out << quint32(0) << QStringList{QStringLiteral("org"), QStringLiteral("com")} << quint32(2);
        for (int i = 0; i < 2; ++i)
            out << quint32(0) << QStringList() << quint32(0);
    });
    // One cookie is announced on the root, but its line is empty and parses to none.
    const QByteArray unparsable = snapshotOf([](QDataStream& out) {
        out << quint32(1) << QByteArray("") << QStringList() << quint32(0);
    });
    const struct
    {
        const char* what;
        QByteArray bytes;
    } refused[] = {
        {"empty", QByteArray()},
        {"another marker", withInt(0, 175)},
        {"another version", withInt(4, 2)},
        {"cut in the header", bytes.left(6)},
        {"cut in a node", bytes.left(bytes.size() - 3)},
        {"bytes left over", bytes + QByteArray(1, '\0')},
        {"a cookie count beyond the bytes", withInt(8, 0xFFFFFFFFu)},
        {"a key count beyond the bytes", withInt(12, 0x40000000u)},
        {"a child count unlike the key count", snapshotOf([](QDataStream& out) {
             out << quint32(0) << QStringList{QStringLiteral("com")} << quint32(0);
         })},
        {"keys out of order", unsorted},
        {"a cookie under another domain's node", wildCookie},
        {"a line that is no cookie", unparsable},
    };
    // Each row is tried on the jar that already holds the good snapshot, so a restore that cleared
    // or half filled it before failing would show in the bytes. The cut by 3 bytes ends inside the
    // last node's child count, as late as damage can come.
    for (const auto& row : refused) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(copy.restoreSnapshot(row.bytes));
        EXPECT_EQ(copy.snapshot(), bytes);
    }
}

// The session cookies and the expired ones go; the live ones stay, on their
// nodes, and the nodes left empty are pruned.
TEST_F(CookieStore, DroppingSessionCookiesKeepsTheLiveOnes)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A null QDateTime as expiry makes a session cookie, since QNetworkCookie counts any cookie
    // without a valid date as one.
    const auto cookie = [](const char* name, const char* domain, const QDateTime& expires) {
        QNetworkCookie c(QByteArray(name), QByteArrayLiteral("1"));
        c.setDomain(QString::fromLatin1(domain));
        c.setPath(QStringLiteral("/"));
        c.setExpirationDate(expires);
        return c;
    };
    // Covers a node that keeps one of three cookies, a branch that loses its only one, and a
    // parent, example.net, that keeps its own while the node below it empties.
    jar.setAllCookies({cookie("session", "www.example.com", QDateTime()),
                       cookie("live", "www.example.com", now.addDays(30)),
                       cookie("expired", "www.example.com", now.addSecs(-60)),
                       cookie("session", "other.example.org", QDateTime()),
                       cookie("expired", "old.example.net", now.addDays(-2)),
                       cookie("live", ".example.net", now.addSecs(3600))});
    jar.dropSessionCookies();
    EXPECT_EQ(storeNames(jar.allCookies()),
              QStringList({QStringLiteral("live@www.example.com"), QStringLiteral("live@.example.net")}));
    // Nothing is left under "org" or below example.net.
    NetworkCookieJar expected{storeSuffixes(), nullptr};
    // A jar filled with just the survivors has no leftover nodes. Since a snapshot records nodes
    // and keys, an unpruned "org" would make the bytes differ though the cookies are the same.
    expected.setAllCookies(jar.allCookies());
    EXPECT_EQ(jar.snapshot(), expected.snapshot());
}

TEST(CookieTrie, KeysStaySortedAndRemovalPrunesEmptyNodes)
{
    CookieTrie root;
    const QStringList hosts = {QStringLiteral("b.example.com"), QStringLiteral("a.example.com"),
                               QStringLiteral("example.com"), QStringLiteral("x.org"), QStringLiteral("c.example.com")};
    for (int i = 0; i < hosts.size(); ++i)
        root.insert(NetworkCookieJar::hostLabels(hosts.at(i)), QNetworkCookie(QByteArray::number(i)));
    // hostLabels gives the labels in reading order, and the trie takes them from the last one
    // back, so the top labels sit directly under the root.
    EXPECT_EQ(root.childKeys, QStringList({QStringLiteral("com"), QStringLiteral("org")}));
    const CookieTrie* example = root.nodeFor(NetworkCookieJar::hostLabels(QStringLiteral(".example.com.")));
    ASSERT_NE(example, nullptr);
    EXPECT_EQ(example->childKeys, QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // Pre-order: a node's own cookies before its children's.
    QByteArrayList order;
    for (const QNetworkCookie& cookie : root.all())
        order << cookie.name();
    EXPECT_EQ(order, QByteArrayList({"2", "1", "0", "4", "3"}));

    const QStringList bKey = NetworkCookieJar::hostLabels(QStringLiteral("b.example.com"));
    // The node exists but holds no cookie of that name: false, and nothing may be pruned.
    EXPECT_FALSE(root.remove(bKey, QNetworkCookie("9")));
    EXPECT_TRUE(root.remove(bKey, QNetworkCookie("0")));
    // Read through the pointer fetched before the removal, so pruning "b" must leave its parent
    // node in place.
    EXPECT_EQ(example->childKeys, QStringList({QStringLiteral("a"), QStringLiteral("c")}));
    // Keys and children are two lists that run in parallel; a removal has to take the same entry
    // out of both.
    EXPECT_EQ(example->children.size(), 2);
    // A node that still has children stays though its values are gone.
    EXPECT_TRUE(root.remove(NetworkCookieJar::hostLabels(QStringLiteral("example.com")), QNetworkCookie("2")));
    EXPECT_NE(root.nodeFor(NetworkCookieJar::hostLabels(QStringLiteral("example.com"))), nullptr);
    const struct
    {
        const char* host;
        const char* name;
    } rest[] = {{"a.example.com", "1"}, {"c.example.com", "4"}, {"x.org", "3"}};
    // Pruning climbs: with "c" gone, example.com has neither values nor children and goes, and
    // then "com" as well. Removing the cookie of x.org clears "org" in the same way.
    for (const auto& cookie : rest)
        EXPECT_TRUE(root.remove(NetworkCookieJar::hostLabels(QString::fromLatin1(cookie.host)),
                                QNetworkCookie(cookie.name)));
    EXPECT_TRUE(root.childKeys.isEmpty());
    EXPECT_TRUE(root.children.isEmpty());
}

TEST(CookieTrie, HostLabelsDropOuterDotsOnly)
{
    // The doubled dot inside stays visible as an empty label instead of being merged away, and "B"
    // keeps its capital: lower-casing is not done here.
    EXPECT_EQ(NetworkCookieJar::hostLabels(QStringLiteral("..a..B.com..")),
              QStringList({QStringLiteral("a"), QString(), QStringLiteral("B"), QStringLiteral("com")}));
    // Dots alone or a null string give no labels at all, not a single empty one.
    EXPECT_TRUE(NetworkCookieJar::hostLabels(QStringLiteral("...")).isEmpty());
    EXPECT_TRUE(NetworkCookieJar::hostLabels(QString()).isEmpty());
}

}  // namespace CookieStore_test
