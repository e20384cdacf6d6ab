// The ad-block subscriptions and their manager on a clock the tests set: the
// rules file and the subscription URL as bytes, lists fetched from the
// program's nginx (redirects, bad headers, ages, failed and empty answers),
// the files written and the files never touched, and the switch and the list
// across a restart of the manager.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include "AdBlockManager.h"
#include "AdBlockNetwork.h"
#include "AdBlockRulesFile.h"
#include "AdBlockSubscription.h"
#include "AdBlockSubscriptionUrl.h"
#include "BrowserApplication.h"
#include "BrowserTestNginx.h"
#include "NetworkAccessManager.h"

namespace AdBlockSubscription_test {

namespace {

using BrowserTestSupport::TestNginx;
using BrowserTestSupport::TestNginxAddress;

// Global because a Qt message handler is a plain function pointer and cannot carry an object. It
// is shared by all Warnings objects, so one should live at a time.
QStringList g_adBlockWarnings;

// Keeps warnings and drops messages of other types. Nothing is passed on to the previous handler,
// so Qt's messages are not printed while a Warnings object lives.
void collectAdBlockWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        g_adBlockWarnings << message;
}

// Collects the warnings written while it lives.
class Warnings
{
public:
    // Starting from an empty list keeps warnings of an earlier scope from satisfying saw() in this
    // one. Create the object before the action whose warning is expected.
    Warnings() : m_previous(qInstallMessageHandler(collectAdBlockWarnings)) { g_adBlockWarnings.clear(); }
    // Restores the handler found at construction, also when a failed ASSERT leaves the scope
    // early.
    ~Warnings() { qInstallMessageHandler(m_previous); }
    bool saw(const QString& part) const
    {
        for (const QString& warning : g_adBlockWarnings)
            if (warning.contains(part))
                return true;
        return false;
    }
    QString all() const { return g_adBlockWarnings.join(QLatin1Char('\n')); }

private:
    QtMessageHandler m_previous;
};

// A file that cannot be opened gives "<missing>", so a comparison tells it from an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates missing parent folders first, since opening a file for writing does not.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
    // on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// A list served by nginx under /adblock/.
QString listAddress(const QString& name)
{
    // The name is appended without encoding, so it has to be usable in a URL as it stands. The
    // tests use plain names such as "aged.txt".
    return QString::fromStdString(TestNginxAddress("adblock/")) + name;
}

void serve(const QString& name, const QByteArray& bytes)
{
    // Writes into the folder that listAddress() points at, so the same name serves for both.
    // Serving a name again replaces the list for the next fetch.
    writeFile(QString::fromStdString(TestNginx().www("adblock/")) + name, bytes);
}

// The subscription URL written out by hand, as a link or the settings carry it.
QUrl subscriptionUrl(const QString& location, const QString& title, const QDateTime& lastUpdate = QDateTime())
{
    // Both values are percent-encoded, since a "&" or "=" inside a location or title would
    // otherwise be read as the start of another item.
    QString text = QStringLiteral("abp:subscribe?location=%1&title=%2")
                       .arg(QString::fromLatin1(QUrl::toPercentEncoding(location)),
                            QString::fromLatin1(QUrl::toPercentEncoding(title)));
    // An invalid date leaves the item out, which the subscription takes as a list that was never
    // fetched.
    if (lastUpdate.isValid())
        text += QStringLiteral("&lastUpdate=") + lastUpdate.toString(Qt::ISODate);
    return QUrl(text);
}

// Where a fetched list is stored: the SHA-1 of its encoded location.
QString storedCopy(const QString& location)
{
    // Worked out here independently of the subscription, so a change of the naming scheme shows as
    // a failure. Such a change would also leave the copies users already have unfound.
    const QByteArray digest = QCryptographicHash::hash(QUrl(location).toEncoded(), QCryptographicHash::Sha1);
    return BrowserApplication::dataLocationFile(QStringLiteral("adblock_subscription_") +
                                                QString::fromLatin1(digest.toHex()));
}

// Texts as UTF-8, for the tables.
QStringList texts(std::initializer_list<const char*> utf8)
{
    QStringList list;
    for (const char* text : utf8)
        list << QString::fromUtf8(text);
    return list;
}

// The lines of all rules, with comments, blank lines and other disabled rules included, which the
// overload for rule pointers shows only if the given list holds them.
QStringList filters(const AdBlockSubscription& subscription)
{
    QStringList texts;
    for (const AdBlockRule& rule : subscription.allRules())
        texts << rule.filter();
    return texts;
}

QStringList filters(const QList<const AdBlockRule*>& rules)
{
    QStringList texts;
    for (const AdBlockRule* rule : rules)
        texts << rule->filter();
    return texts;
}

// The count includes requests from earlier tests and rows, so callers take it before and after a
// step and compare the difference.
int requestsOf(const QString& path)
{
    return BrowserTestSupport::TestNginxRequestsOf(*BrowserApplication::sharedNetworkAccessManager(),
                                                   path.toStdString());
}

// Runs the event loop until the download ends, for ten seconds at most. It is true at once for a
// subscription that never started, so a test that needs a fetch must also check isDownloading(),
// the rules or the request count.
bool waitIdle(const AdBlockSubscription& subscription)
{
    return QTest::qWaitFor([&] { return !subscription.isDownloading(); }, 10000);
}

// Gives 0 when the file cannot be examined. A different number after a save shows that a new file
// took the place of the old one instead of being written through it.
ino_t inodeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// Calls save by name through the meta-object system, so renaming it breaks this at run time and
// not in the compiler. The direct connection means the files are written when the call returns.
void saveNow(AdBlockManager& manager)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(&manager, "save", Qt::DirectConnection));
}

// Gives each test a manager with empty settings and no stored lists, running on the fixture's own
// clock. Tests move time by assigning to now and restart the manager by resetting it and calling
// makeManager().
class AdBlockSubscriptionTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(TestNginx().ready) << TestNginx().log();
        // The process's manager, loaded before these tests write settings,
        // holds nothing, so it never saves over them.
        AdBlockManager::instance()->subscriptions();
    }

    // Clears what an earlier test left on disk before the new manager exists, so the manager
    // cannot read old settings or copies.
    void SetUp() override
    {
        QDir data(QFileInfo(BrowserApplication::dataLocationFile(QStringLiteral("x"))).absolutePath());
        // The wildcard in front and the hidden flag also catch temporary files whose names have
        // something before the prefix. Folders are listed because one test puts a folder where a
        // copy belongs.
        for (const QFileInfo& info : data.entryInfoList({QStringLiteral("*adblock_subscription_*")},
                                                        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
            info.isDir() ? QDir(info.absoluteFilePath()).removeRecursively() : QFile::remove(info.absoluteFilePath());
        // Removes the whole group, so the switch, the subscriptions and the project site return to
        // their defaults.
        QSettings().remove(QStringLiteral("AdBlock"));
        manager = makeManager();
    }

    std::unique_ptr<AdBlockManager> makeManager()
    {
        // The clock reads now at each call, not a value taken here, so assigning to now also moves
        // time for a manager that already exists.
        return std::make_unique<AdBlockManager>(nullptr, [this] { return now; });
    }

    // A subscription of the manager's to a list on nginx, fetched.
    AdBlockSubscription* fetched(const QString& name, const QByteArray& list)
    {
        // The list must be in place first, because constructing a subscription without a last
        // update starts the fetch.
        serve(name, list);
        auto* subscription = new AdBlockSubscription(subscriptionUrl(listAddress(name), name), manager.get());
        manager->addSubscription(subscription);
        EXPECT_TRUE(waitIdle(*subscription));
        return subscription;
    }

    // Declared before manager and so destroyed after it: the manager may still save as it goes,
    // and the clock it holds reads this member.
    QDateTime now = QDateTime(QDate(2026, 12, 20), QTime(12, 0), Qt::UTC);
    std::unique_ptr<AdBlockManager> manager;
};

}  // namespace

// Each row gives the bytes of a file and what the reader makes of them. Only the prefix "[Adblock"
// is required, in that case. All carriage returns before a line feed are dropped, while one inside
// a line stays. The final line feed starts no extra line.
TEST(AdBlockRulesFile, ReadsEveryLineAfterTheHeaderAndRefusesWhatBreaksACap)
{
    using AdBlockRulesFile::ReadStatus;
    const QByteArray longLine(AdBlockRulesFile::MAX_LINE_CHARS + 1, 'a');
    QByteArray manyLines("[Adblock]\n");
    // The header's own line feed is already there, so these are MAX_LINES + 1 blank lines after
    // it, one more than allowed.
    manyLines += QByteArray(AdBlockRulesFile::MAX_LINES + 1, '\n');
    const struct
    {
        const char* name;
        QByteArray bytes;
        ReadStatus status;
        // Empty for every refused file, even where good lines came before the bad one: a file is
        // taken whole or not at all.
        QStringList lines;
        // Also given for most refused files, so that a warning can quote it. A file that is too
        // large yields none.
        const char* header;
    } rows[] = {
        {"plain", "[Adblock Plus 2.0]\nads\n! note\n\n  \n", ReadStatus::Read,
         texts({"ads", "! note", "", "  "}), "[Adblock Plus 2.0]"},
        {"any header after the prefix", "[Adblocker of sorts\nads", ReadStatus::Read, texts({"ads"}),
         "[Adblocker of sorts"},
        {"CRLF and a byte-order mark", "\xEF\xBB\xBF[Adblock]\r\nads\r\r\n\r\nb\rc\n", ReadStatus::Read,
         texts({"ads", "", "b\rc"}), "[Adblock]"},
        {"not UTF-8", "[Adblock]\nad\xFFs\n", ReadStatus::Read, texts({"ad\uFFFDs"}), "[Adblock]"},
        {"UTF-8", "[Adblock]\n||\xE5\xB9\xBF\xE5\x91\x8A.example^\n", ReadStatus::Read,
         texts({"||广告.example^"}), "[Adblock]"},
        {"header only", "[Adblock]", ReadStatus::Read, {}, "[Adblock]"},
        {"lower case header", "[adblock]\nads\n", ReadStatus::BadHeader, {}, "[adblock]"},
        {"no header", "ads\n", ReadStatus::BadHeader, {}, "ads"},
        {"empty", "", ReadStatus::BadHeader, {}, ""},
        {"a line over the cap", "[Adblock]\nads\n" + longLine + "\n", ReadStatus::LineTooLong, {}, "[Adblock]"},
        {"too many lines", manyLines, ReadStatus::TooManyLines, {}, "[Adblock]"},
        {"too large", QByteArray(AdBlockRulesFile::MAX_FILE_BYTES + 1, '\n'), ReadStatus::TooLarge, {}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const AdBlockRulesFile::ReadResult read = AdBlockRulesFile::read(row.bytes);
        EXPECT_EQ(read.status, row.status);
        EXPECT_EQ(read.lines, row.lines);
        EXPECT_EQ(read.header, QString::fromUtf8(row.header));
        EXPECT_EQ(AdBlockRulesFile::describe(read).isEmpty(), row.status == ReadStatus::Read);
    }
    // Lines are counted from 1 with the header included: the header is 1, "ads" is 2 and the long
    // line is 3.
    EXPECT_EQ(AdBlockRulesFile::read("[Adblock]\nads\n" + longLine).lineNumber, 3);
}

// Blank lines, lines of spaces and comments are rules like any other here, so writing and reading
// must return each of them at its old place.
TEST(AdBlockRulesFile, WritesTheFixedHeaderAndGivesEveryLineBack)
{
    const QStringList lines = {QStringLiteral("||广告.example^"), QStringLiteral("! 注释"), QString(),
                               QStringLiteral("   "), QStringLiteral("@@||example.com^$domain=a.example")};
    const QByteArray bytes = AdBlockRulesFile::encode(lines);
    EXPECT_EQ(bytes, QByteArray("[Adblock Plus 0.7.1]\n||\xE5\xB9\xBF\xE5\x91\x8A.example^\n! \xE6\xB3\xA8\xE9\x87\x8A\n\n"
                                "   \n@@||example.com^$domain=a.example\n"));
    const AdBlockRulesFile::ReadResult read = AdBlockRulesFile::read(bytes);
    EXPECT_EQ(read.status, AdBlockRulesFile::ReadStatus::Read);
    EXPECT_EQ(read.lines, lines);
}

// Valid rows are parsed, written and parsed again, and both results must agree. Values are decoded
// exactly once: "%2520" becomes "%20", which still belongs to the file's encoded address. Only the
// exact word "false" disables, so "0" and "FALSE" leave the subscription on, and an unreadable
// date counts as no date.
TEST(AdBlockSubscriptionUrl, TakesTheItemsAndWritesThemBackTheSame)
{
    const QDateTime updated(QDate(2026, 12, 13), QTime(8, 30), Qt::UTC);
    const struct
    {
        const char* text;
        bool valid;
        const char* title;
        QByteArray location;
        bool enabled;
        QDateTime lastUpdate;
    } rows[] = {
        {"abp:subscribe?location=http%3A%2F%2Fa.example%2Fl.txt%3Fx%3D1%26y%3D2&title=Ads%20%26%20more%3D", true,
         "Ads & more=", "http://a.example/l.txt?x=1&y=2", true, {}},
        {"abp:subscribe?location=http://a.example/l.txt&title=%E4%B8%AD%E6%96%87%E8%A7%84%E5%88%99&enabled=false",
         true, "中文规则", "http://a.example/l.txt", false, {}},
        {"abp:subscribe?location=http://a.example/&title=x&enabled=0", true, "x", "http://a.example/", true, {}},
        {"abp:subscribe?location=http://a.example/&title=x&enabled=FALSE", true, "x", "http://a.example/", true, {}},
        {"abp:subscribe?location=http://a.example/&title=x&lastUpdate=2026-12-13T08:30:00Z", true, "x",
         "http://a.example/", true, updated},
        {"abp:subscribe?location=http://a.example/&lastUpdate=yesterday", true, "", "http://a.example/", true, {}},
        {"abp:subscribe", true, "", "", true, {}},
        {"abp:subscribe?location=file%3A%2F%2F%2Ftmp%2Fa%2520b%2523c.txt&title=a%2Bb", true, "a+b",
         "file:///tmp/a%20b%23c.txt", true, {}},
        {"abp:unsubscribe?location=http://a.example/&title=x", false, "", "", true, {}},
        {"http://subscribe?location=http://a.example/", false, "", "", true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const AdBlockSubscriptionUrl parsed = AdBlockSubscriptionUrl::parse(QUrl(QString::fromUtf8(row.text)));
        EXPECT_EQ(parsed.valid, row.valid);
        EXPECT_EQ(parsed.title, QString::fromUtf8(row.title));
        EXPECT_EQ(parsed.location, row.location);
        EXPECT_EQ(parsed.enabled, row.enabled);
        EXPECT_EQ(parsed.lastUpdate, row.lastUpdate);
        // An invalid URL has shown its default fields by now, and there is nothing in it to write
        // back.
        if (!row.valid)
            continue;
        const QUrl written = parsed.toUrl();
        EXPECT_EQ(written.scheme(), QStringLiteral("abp"));
        EXPECT_EQ(written.path(), QStringLiteral("subscribe"));
        // Over the text, as the settings keep it.
        const AdBlockSubscriptionUrl back = AdBlockSubscriptionUrl::parse(QUrl::fromEncoded(written.toEncoded()));
        EXPECT_TRUE(back.valid);
        EXPECT_EQ(back.title, parsed.title);
        EXPECT_EQ(back.location, parsed.location);
        EXPECT_EQ(back.enabled, parsed.enabled);
        EXPECT_EQ(back.lastUpdate, parsed.lastUpdate);
        // Defaults are left out of the written URL: "enabled" appears only when it is false, and
        // "lastUpdate" only when there is a date.
        EXPECT_EQ(QUrlQuery(written).hasQueryItem(QStringLiteral("enabled")), !parsed.enabled);
        EXPECT_EQ(QUrlQuery(written).hasQueryItem(QStringLiteral("lastUpdate")), parsed.lastUpdate.isValid());
    }
}

// The list is really there and the location is well formed, so the path "unsubscribe" is the sole
// reason for the empty result. Comparing the request counts shows that nothing was asked of the
// server.
TEST_F(AdBlockSubscriptionTest, AnotherPathGivesAnEmptyDisabledSubscriptionThatFetchesNothing)
{
    serve(QStringLiteral("other.txt"), "[Adblock]\nads\n");
    const int before = requestsOf(QStringLiteral("adblock/other.txt"));
    QUrl url = subscriptionUrl(listAddress(QStringLiteral("other.txt")), QStringLiteral("x"));
    url.setPath(QStringLiteral("unsubscribe"));
    AdBlockSubscription subscription(url, manager.get());
    EXPECT_FALSE(subscription.isDownloading());
    EXPECT_FALSE(subscription.isEnabled());
    EXPECT_TRUE(subscription.title().isEmpty());
    EXPECT_TRUE(subscription.location().isEmpty());
    EXPECT_TRUE(subscription.allRules().isEmpty());
    EXPECT_TRUE(subscription.rulesFileName().isEmpty());
    EXPECT_EQ(requestsOf(QStringLiteral("adblock/other.txt")), before);
}

TEST_F(AdBlockSubscriptionTest, AListBehindARedirectIsStoredUnderItsFirstLocation)
{
    serve(QStringLiteral("moved.txt"), "[Adblock Plus 2.0]\n||ads.example.com^\n! moved\n");
    // This address answers with a redirect to moved.txt. The settings keep the first location, so
    // a copy stored under the final one would not be found after a restart.
    const QString first = QString::fromStdString(TestNginxAddress("adblock-moved"));
    auto* subscription = new AdBlockSubscription(subscriptionUrl(first, QStringLiteral("moved")), manager.get());
    manager->addSubscription(subscription);
    // Checked before the wait, which would also succeed if no download had begun.
    EXPECT_TRUE(subscription->isDownloading());
    ASSERT_TRUE(waitIdle(*subscription));
    EXPECT_EQ(filters(*subscription), (texts({"||ads.example.com^", "! moved"})));
    EXPECT_EQ(subscription->lastUpdate(), now);
    EXPECT_EQ(subscription->rulesFileName(), storedCopy(first));
    // The copy holds the bytes as served, with the server's header and not the fixed one that
    // custom rules are saved under.
    EXPECT_EQ(fileBytes(storedCopy(first)), QByteArray("[Adblock Plus 2.0]\n||ads.example.com^\n! moved\n"));
    EXPECT_FALSE(QFile::exists(storedCopy(listAddress(QStringLiteral("moved.txt")))));
    ASSERT_NE(subscription->block(QStringLiteral("http://ads.example.com/banner.png")), nullptr);
    EXPECT_EQ(subscription->block(QStringLiteral("http://ads.example.com/banner.png"))->filter(),
              QStringLiteral("||ads.example.com^"));
}

// The stored copy says "old" and the server says "new", so the rules show which source was used.
// With the clock at 20 December, a list of 13 December is exactly a week old and is kept; one of
// 12 December is fetched.
TEST_F(AdBlockSubscriptionTest, AListIsFetchedWhenNeverFetchedOrOverAWeekOld)
{
    const QString name = QStringLiteral("aged.txt");
    serve(name, "[Adblock Plus 2.0]\nnew\n");
    const struct
    {
        const char* name;
        int daysOld;  // -1: never fetched
        bool fetches;
    } rows[] = {{"never", -1, true}, {"six days", 6, false}, {"a week to the minute", 7, false},
                {"eight days", 8, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Written again for each row, because a row that fetched has replaced the copy. In the
        // "never" row it shows that a copy without a date does not prevent the fetch.
        writeFile(storedCopy(listAddress(name)), "[Adblock Plus 2.0]\nold\n");
        const QDateTime lastUpdate = row.daysOld < 0 ? QDateTime() : now.addDays(-row.daysOld);
        const int before = requestsOf(QStringLiteral("adblock/") + name);
        AdBlockSubscription subscription(subscriptionUrl(listAddress(name), name, lastUpdate), manager.get());
        EXPECT_EQ(subscription.isDownloading(), row.fetches);
        ASSERT_TRUE(waitIdle(subscription));
        EXPECT_EQ(requestsOf(QStringLiteral("adblock/") + name), before + (row.fetches ? 1 : 0));
        EXPECT_EQ(filters(subscription), texts({row.fetches ? "new" : "old"}));
        // A fetch stamps the time of the clock; loading the stored copy leaves the saved date as
        // it was.
        EXPECT_EQ(subscription.lastUpdate(), row.fetches ? now : lastUpdate);
    }
}

// The answer arrives but is not a list. The copy goes and the date is cleared, so a later start
// would fetch again, while the rules already in memory go on blocking.
TEST_F(AdBlockSubscriptionTest, AFetchedListWithABadHeaderDeletesTheCopyAndStartsNoSecondFetch)
{
    const QString name = QStringLiteral("turned.txt");
    AdBlockSubscription* subscription = fetched(name, "[Adblock Plus 2.0]\nads\n");
    ASSERT_EQ(filters(*subscription), texts({"ads"}));
    const int before = requestsOf(QStringLiteral("adblock/") + name);
    // Differs from a good header in case alone, which is enough for the reader to refuse it.
    serve(name, "[adblock plus 2.0]\nbad\n");
    Warnings warnings;
    subscription->updateNow();
    ASSERT_TRUE(waitIdle(*subscription));
    EXPECT_TRUE(warnings.saw(QStringLiteral("adblock file does not start with [Adblock"))) << warnings.all().toStdString();
    EXPECT_TRUE(warnings.saw(QStringLiteral("Header: [adblock plus 2.0]"))) << warnings.all().toStdString();
    EXPECT_FALSE(QFile::exists(storedCopy(listAddress(name))));
    EXPECT_FALSE(subscription->lastUpdate().isValid());
    EXPECT_EQ(filters(*subscription), texts({"ads"}));
    EXPECT_NE(subscription->block(QStringLiteral("http://x.example/ads")), nullptr);
    // One request for updateNow() and no more. Clearing the date makes the list look never
    // fetched, and reacting to that at once would ask the same server again and again.
    EXPECT_EQ(requestsOf(QStringLiteral("adblock/") + name), before + 1);
}

TEST_F(AdBlockSubscriptionTest, RedirectsEndAtTheLimitAndOnlyGoToHttpOrHttps)
{
    const struct
    {
        const char* path;
        // Requests that reach nginx under this path. The loop leads back to itself, so it counts
        // the first request and one for each redirect followed; the redirect to ftp is refused
        // after the first.
        int requests;
        const char* warning;
    } rows[] = {
        {"download-loop", 1 + AdBlockSubscription::MAX_REDIRECTS, "more than 10 redirects"},
        {"adblock-to-ftp", 1, "not http or https"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const int before = requestsOf(QString::fromLatin1(row.path));
        Warnings warnings;
        AdBlockSubscription subscription(
            subscriptionUrl(QString::fromStdString(TestNginxAddress(row.path)), QStringLiteral("x")), manager.get());
        ASSERT_TRUE(waitIdle(subscription));
        EXPECT_TRUE(warnings.saw(QString::fromLatin1(row.warning))) << warnings.all().toStdString();
        EXPECT_EQ(requestsOf(QString::fromLatin1(row.path)), before + row.requests);
        EXPECT_TRUE(subscription.allRules().isEmpty());
        // A failed fetch leaves no date, so the list still counts as never fetched.
        EXPECT_FALSE(subscription.lastUpdate().isValid());
    }
    // Nor is a list fetched from another scheme in the first place.
    Warnings warnings;
    AdBlockSubscription ftp(subscriptionUrl(QStringLiteral("ftp://127.0.0.1/list.txt"), QStringLiteral("x")),
                            manager.get());
    // No wait is needed, as the scheme is refused before a download begins.
    EXPECT_FALSE(ftp.isDownloading());
    EXPECT_TRUE(warnings.saw(QStringLiteral("not an http or https location: ftp://127.0.0.1/list.txt")))
        << warnings.all().toStdString();
}

// Two failures that must leave the loaded rules and their date alone: an answer without content,
// and a good answer that cannot be stored.
TEST_F(AdBlockSubscriptionTest, AnEmptyAnswerOrAFailedWriteKeepsTheOldRules)
{
    const QString name = QStringLiteral("kept.txt");
    AdBlockSubscription* subscription = fetched(name, "[Adblock Plus 2.0]\nads\n");
    const QString copy = storedCopy(listAddress(name));
    const QDateTime fetchedAt = subscription->lastUpdate();
    // A day later than the first fetch, so a date wrongly stamped by a failed update would differ
    // from fetchedAt.
    now = now.addDays(1);

    serve(name, "");
    {
        Warnings warnings;
        subscription->updateNow();
        ASSERT_TRUE(waitIdle(*subscription));
        EXPECT_TRUE(warnings.saw(QStringLiteral("empty response"))) << warnings.all().toStdString();
    }
    EXPECT_EQ(filters(*subscription), texts({"ads"}));
    EXPECT_EQ(fileBytes(copy), QByteArray("[Adblock Plus 2.0]\nads\n"));
    EXPECT_EQ(subscription->lastUpdate(), fetchedAt);

    // A folder where the copy should be: the new list cannot be renamed there.
    serve(name, "[Adblock Plus 2.0]\nother\n");
    ASSERT_TRUE(QFile::remove(copy));
    // A file cannot be renamed over a folder, which makes the last step of the write fail after
    // the download has succeeded.
    ASSERT_TRUE(QDir().mkpath(copy));
    {
        Warnings warnings;
        subscription->updateNow();
        ASSERT_TRUE(waitIdle(*subscription));
        EXPECT_TRUE(warnings.saw(QStringLiteral("Unable to open adblock file for writing: ") + copy))
            << warnings.all().toStdString();
    }
    // The rules stay "ads" although "other" was received: memory does not run ahead of the stored
    // copy.
    EXPECT_EQ(filters(*subscription), texts({"ads"}));
    EXPECT_EQ(subscription->lastUpdate(), fetchedAt);
    EXPECT_TRUE(QFileInfo(copy).isDir());
    QDir data(QFileInfo(copy).absolutePath());
    // The temporary file has to be cleaned up after the failed rename as well.
    EXPECT_TRUE(data.entryList({QStringLiteral("*.tmp*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// Guards against writing over the start of the old copy and against adding to the old rules: 300
// rules become one, on disk and in memory.
TEST_F(AdBlockSubscriptionTest, AShorterListLeavesNothingOfTheLongerOne)
{
    const QString name = QStringLiteral("shrinking.txt");
    QByteArray longList("[Adblock Plus 2.0]\n");
    for (int i = 0; i < 300; ++i)
        longList += "||ads" + QByteArray::number(i) + ".example^\n";
    AdBlockSubscription* subscription = fetched(name, longList);
    ASSERT_EQ(subscription->allRules().size(), 300);
    serve(name, "[Adblock Plus 2.0]\nshort\n");
    subscription->updateNow();
    ASSERT_TRUE(waitIdle(*subscription));
    EXPECT_EQ(fileBytes(storedCopy(listAddress(name))), QByteArray("[Adblock Plus 2.0]\nshort\n"));
    EXPECT_EQ(filters(*subscription), texts({"short"}));
    // The lookup has to be rebuilt with the rules; a stale one would still find "||ads7.example^"
    // or point at a rule that is gone.
    EXPECT_EQ(subscription->block(QStringLiteral("http://ads7.example/")), nullptr);
}

TEST_F(AdBlockSubscriptionTest, TheCustomRulesAreWrittenBackAsReadUnderTheFixedHeaderThroughARename)
{
    const QString custom = AdBlockManager::customSubscriptionLocation().toLocalFile();
    // Has to be written before customRules() is called, which creates the subscription and reads
    // this file.
    writeFile(custom, "[Adblock Plus 2.0]\n! 我的规则\n\n||ads.example^\n   \n@@||good.example^\n");
    AdBlockSubscription* rules = manager->customRules();
    EXPECT_EQ(rules->title(), QStringLiteral("Custom Rules"));
    EXPECT_EQ(rules->lastUpdate(), now);
    EXPECT_EQ(filters(*rules), (texts({"! 我的规则", "", "||ads.example^", "   ",
                                            "@@||good.example^"})));
    // Taken before the save. The new file is made while the old one still exists, so the two
    // cannot share a number, and a save in place would show as an unchanged one.
    const ino_t before = inodeOf(custom);
    rules->addRule(AdBlockRule(QStringLiteral("||广告.example^")));
    saveNow(*manager);
    // Only the header changes. The comment, the blank line and the line of spaces keep their
    // places and the new rule comes last.
    EXPECT_EQ(fileBytes(custom), QByteArray("[Adblock Plus 0.7.1]\n! \xE6\x88\x91\xE7\x9A\x84\xE8\xA7\x84\xE5\x88\x99\n\n"
                                            "||ads.example^\n   \n@@||good.example^\n"
                                            "||\xE5\xB9\xBF\xE5\x91\x8A.example^\n"));
    EXPECT_NE(inodeOf(custom), before);
    QDir data(QFileInfo(custom).absolutePath());
    EXPECT_TRUE(data.entryList({QStringLiteral("*.tmp*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// The subscription starts empty because its file was refused, so a normal save would replace the
// user's rules with the single added one. The save must notice this and leave the file alone.
TEST_F(AdBlockSubscriptionTest, ACustomRulesFileTheReaderRefusesIsNotWrittenOver)
{
    const QString custom = AdBlockManager::customSubscriptionLocation().toLocalFile();
    // The second line is good and the third is one character too long, so the test also shows that
    // "mine" is not loaded from a refused file.
    const QByteArray bytes = "[Adblock]\nmine\n" + QByteArray(AdBlockRulesFile::MAX_LINE_CHARS + 1, 'x') + "\n";
    writeFile(custom, bytes);
    Warnings warnings;
    AdBlockSubscription* rules = manager->customRules();
    EXPECT_TRUE(rules->allRules().isEmpty());
    EXPECT_TRUE(warnings.saw(QStringLiteral("line 3 is longer than 65536 characters"))) << warnings.all().toStdString();
    rules->addRule(AdBlockRule(QStringLiteral("added")));
    saveNow(*manager);
    EXPECT_TRUE(warnings.saw(QStringLiteral("not written over the file it could not read: ") + custom))
        << warnings.all().toStdString();
    EXPECT_EQ(fileBytes(custom), bytes);
}

// The subscription is changed, saved and removed, the steps that could write or delete, for a good
// file and for two that the reader refuses. Neither bytes nor modification time may change.
TEST_F(AdBlockSubscriptionTest, ALocalFileOutsideTheDataFolderIsOnlyRead)
{
    QTemporaryDir folder;
    const struct
    {
        const char* name;
        QByteArray bytes;
        QStringList rules;
        const char* warning;
    } rows[] = {
        {"good.txt", "[Adblock Plus 2.0]\nads\n! note\n", texts({"ads", "! note"}), nullptr},
        {"bad.txt", "[adblock]\nads\n", {}, "adblock file does not start with [Adblock"},
        {"long.txt", "[Adblock]\nads\n" + QByteArray(AdBlockRulesFile::MAX_LINE_CHARS + 1, 'x') + "\n", {},
         "is longer than"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = folder.filePath(QString::fromLatin1(row.name));
        writeFile(path, row.bytes);
        const QDateTime written = QFileInfo(path).lastModified();
        Warnings warnings;
        auto* subscription = new AdBlockSubscription(
            subscriptionUrl(QUrl::fromLocalFile(path).toString(), QStringLiteral("local")), manager.get());
        manager->addSubscription(subscription);
        EXPECT_FALSE(subscription->isDownloading());
        EXPECT_EQ(filters(*subscription), row.rules);
        // Reading a local file sets the date to the clock's time, for refused files too.
        EXPECT_EQ(subscription->lastUpdate(), now);
        if (row.warning != nullptr) {
            EXPECT_TRUE(warnings.saw(QString::fromLatin1(row.warning))) << warnings.all().toStdString();
        }
        // Gives the save a change to write, without which an untouched file would prove little.
        subscription->addRule(AdBlockRule(QStringLiteral("added")));
        saveNow(*manager);
        manager->removeSubscription(subscription);
        EXPECT_EQ(fileBytes(path), row.bytes);
        EXPECT_EQ(QFileInfo(path).lastModified(), written);
    }
}

// The file holds nine rules, numbered from 0 to 8. Each enabled one goes to a single cache:
// element hiding first, then exceptions, then blocking, so "@@##.y" is a page rule and no
// exception. "!off" and the blank line are in none.
TEST_F(AdBlockSubscriptionTest, TheCachesHoldTheEnabledRulesInListOrderAndFollowEveryChange)
{
    const QString custom = AdBlockManager::customSubscriptionLocation().toLocalFile();
    writeFile(custom, "[Adblock]\nads\n@@good\n##.ad\n!off\n\nexample.com##.x\n@@##.y\ntrack\n@@ads\n");
    AdBlockSubscription* rules = manager->customRules();
    EXPECT_EQ(filters(rules->TEST_blockRules()), (texts({"ads", "track"})));
    EXPECT_EQ(filters(rules->TEST_exceptionRules()), (texts({"@@good", "@@ads"})));
    EXPECT_EQ(filters(rules->pageRules()), (texts({"##.ad", "example.com##.x", "@@##.y"})));
    ASSERT_NE(rules->allow(QStringLiteral("http://x.example/ads")), nullptr);
    EXPECT_EQ(rules->allow(QStringLiteral("http://x.example/ads"))->filter(), QStringLiteral("@@ads"));
    EXPECT_EQ(rules->block(QStringLiteral("http://x.example/track"))->filter(), QStringLiteral("track"));

    QSignalSpy rulesChanged(rules, &AdBlockSubscription::rulesChanged);
    QSignalSpy changed(rules, &AdBlockSubscription::changed);
    // The valid positions end at 8, so these three calls must do nothing and send no signal.
    rules->removeRule(-1);
    rules->removeRule(9);
    rules->replaceRule(AdBlockRule(QStringLiteral("x")), 9);
    EXPECT_EQ(rulesChanged.size(), 0);
    // Commenting out rule 0 takes "ads" from the blocking rules, and removing rule 6 takes
    // "@@##.y" from the page rules. With the addition that makes three changes and three signals.
    rules->replaceRule(AdBlockRule(QStringLiteral("!ads")), 0);
    rules->removeRule(6);
    rules->addRule(AdBlockRule(QStringLiteral("@@track")));
    EXPECT_EQ(rulesChanged.size(), 3);
    EXPECT_EQ(filters(rules->TEST_blockRules()), texts({"track"}));
    EXPECT_EQ(filters(rules->TEST_exceptionRules()), (texts({"@@good", "@@ads", "@@track"})));
    EXPECT_EQ(filters(rules->pageRules()), (texts({"##.ad", "example.com##.x"})));

    rules->setEnabled(false);
    rules->setEnabled(false);
    // The second call changes nothing and is silent. The count also shows that the three edits
    // above sent rulesChanged and not changed.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(rules->TEST_blockRules().isEmpty());
    EXPECT_TRUE(rules->pageRules().isEmpty());
    EXPECT_EQ(rules->block(QStringLiteral("http://x.example/track")), nullptr);
    EXPECT_EQ(rules->allow(QStringLiteral("http://x.example/track")), nullptr);
    // Switching off emptied the caches but kept the rules, so they can be filled again without
    // reading the file.
    rules->setEnabled(true);
    EXPECT_EQ(rules->allow(QStringLiteral("http://x.example/track"))->filter(), QStringLiteral("@@track"));
}

TEST_F(AdBlockSubscriptionTest, TheCustomRulesAreOneSubscriptionUntilRemovedAndComeBackFromTheirFile)
{
    QSignalSpy managerChanged(manager.get(), &AdBlockManager::rulesChanged);
    AdBlockSubscription* first = manager->customRules();
    EXPECT_EQ(manager->customRules(), first);
    EXPECT_EQ(manager->subscriptions(), QList<AdBlockSubscription*>{first});
    first->addRule(AdBlockRule(QStringLiteral("mine")));
    const int signalsBefore = managerChanged.size();
    // A rule is waiting to be written, which makes the check of the file below meaningful: removal
    // has to save it first.
    ASSERT_TRUE(manager->TEST_savePending());
    manager->removeSubscription(first);
    EXPECT_EQ(managerChanged.size(), signalsBefore + 1);
    EXPECT_TRUE(manager->subscriptions().isEmpty());
    const QString custom = AdBlockManager::customSubscriptionLocation().toLocalFile();
    EXPECT_EQ(fileBytes(custom), QByteArray("[Adblock Plus 0.7.1]\nmine\n"));
    // The pointer first is not used after the removal. Asking again creates a subscription that
    // reads the rules back from the file.
    AdBlockSubscription* again = manager->customRules();
    EXPECT_EQ(filters(*again), texts({"mine"}));
    EXPECT_EQ(manager->subscriptions(), QList<AdBlockSubscription*>{again});
}

TEST_F(AdBlockSubscriptionTest, TheSwitchAndTheListSurviveARestartAndAreBackBeforeTheFirstRequest)
{
    QSignalSpy managerChanged(manager.get(), &AdBlockManager::rulesChanged);
    ASSERT_TRUE(manager->isEnabled());
    manager->setEnabled(true);
    // The switch was on already, and setting it to the same value must not tell listeners that the
    // rules changed.
    EXPECT_EQ(managerChanged.size(), 0);
    // The fetched list is added before the custom rules; this order is checked again after the
    // restart.
    AdBlockSubscription* web = fetched(QStringLiteral("kept-list.txt"), "[Adblock Plus 2.0]\n||ads.example^\n");
    manager->customRules()->addRule(AdBlockRule(QStringLiteral("mine")));
    web->setTitle(QStringLiteral("中文规则"));
    const int before = managerChanged.size();
    manager->setEnabled(false);
    manager->setEnabled(false);
    EXPECT_EQ(managerChanged.size(), before + 1);
    EXPECT_TRUE(manager->TEST_savePending());
    // Copied now, while the subscription can still be asked for it.
    const QDateTime fetchedAt = web->lastUpdate();
    manager.reset();  // saves what is pending

    // Two days are within the week, so the list must come from its stored copy and the request
    // count must not move.
    now = now.addDays(2);
    manager = makeManager();
    const int requestsBefore = requestsOf(QStringLiteral("adblock/kept-list.txt"));
    // Handed straight to the new manager's network filter, before any other call could have loaded
    // the settings.
    const QNetworkRequest ad(QUrl(QStringLiteral("http://ads.example/b.png")));
    // The filter's first request: the switch came back off.
    EXPECT_EQ(std::unique_ptr<QNetworkReply>(manager->network()->block(ad)), nullptr);
    EXPECT_FALSE(manager->isEnabled());
    const QList<AdBlockSubscription*> back = manager->subscriptions();
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.at(0)->title(), QStringLiteral("中文规则"));
    EXPECT_EQ(back.at(0)->location(), QUrl(listAddress(QStringLiteral("kept-list.txt"))));
    EXPECT_EQ(back.at(0)->lastUpdate(), fetchedAt);
    EXPECT_FALSE(back.at(0)->isDownloading());
    EXPECT_EQ(back.at(1), manager->customRules());
    EXPECT_EQ(filters(*back.at(1)), texts({"mine"}));
    // Loading must not count as a change, or each start would write the settings and files again.
    EXPECT_FALSE(manager->TEST_savePending());
    EXPECT_EQ(requestsOf(QStringLiteral("adblock/kept-list.txt")), requestsBefore);

    // Switched on and started again: the very first request is blocked by
    // the list read back.
    manager->setEnabled(true);
    // The reset writes the switch that has just been turned on, and the next manager reads it.
    manager.reset();
    manager = makeManager();
    const std::unique_ptr<QNetworkReply> blocked(manager->network()->block(ad));
    // Stops here on null, since the next line reads the reply.
    ASSERT_NE(blocked, nullptr);
    EXPECT_EQ(blocked->errorString(), QStringLiteral("Blocked by AdBlockRule: ||ads.example^"));
}

// The terminal starts ad blocking off for a user who never set the switch
// (setDefaultEnabled, before or after the first read); a saved switch, on or
// off, comes back as the user left it, restart after restart.
TEST_F(AdBlockSubscriptionTest, TheTerminalsDefaultNeverOverridesTheSavedSwitch)
{
    struct Row
    {
        const char* name;
        const char* saved;  // "" for no saved value
        // Both orders must give the same result: a default set after loading may change the switch
        // only if no value was saved.
        bool readFirst;     // the settings read before the terminal's call
        bool expected;
    };
    const Row rows[] = {
        {"never set", "", false, false},
        {"never set, read first", "", true, false},
        {"saved on", "true", false, true},
        {"saved on, read first", "true", true, true},
        {"saved off", "false", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QSettings().remove(QStringLiteral("AdBlock"));
        if (*row.saved != '\0')
            QSettings().setValue(QStringLiteral("AdBlock/enabled"), QString::fromLatin1(row.saved));
        manager = makeManager();
        if (row.readFirst)
            manager->subscriptions();
        manager->setDefaultEnabled(false);
        EXPECT_EQ(manager->isEnabled(), row.expected);
        manager.reset();
        // With nothing saved the fallback is false, so the first two rows accept a missing value
        // as well as a stored "false". In the others the saved value must still be there.
        EXPECT_EQ(QSettings().value(QStringLiteral("AdBlock/enabled"), false).toBool(), row.expected);
    }
    // The user's switch: on, through two restarts of the browser side.
    manager = makeManager();
    manager->setDefaultEnabled(false);
    // From here on the switch is the user's choice and must outlive the default of false that each
    // restart sets again.
    manager->setEnabled(true);
    for (int restart = 0; restart < 2; ++restart) {
        manager.reset();
        manager = makeManager();
        manager->setDefaultEnabled(false);
        EXPECT_TRUE(manager->isEnabled()) << "restart " << restart;
        // Later saves keep it too.
        manager->customRules()->addRule(AdBlockRule(QStringLiteral("mine%1").arg(restart)));
        // The added rule causes a save while the default is off, and that save has to write the
        // user's switch and not the default.
        saveNow(*manager);
        EXPECT_TRUE(QSettings().value(QStringLiteral("AdBlock/enabled")).toBool());
    }
}

// The site is given once without and once with a final slash, and both must join to the page path
// with a single one. The setting left by the last row is removed by the next SetUp().
TEST_F(AdBlockSubscriptionTest, TheProjectPagesAreASettingUnderTheServiceSiteByDefault)
{
    const struct
    {
        const char* setting;  // none: the default
        const char* filters;
        const char* subscriptions;
    } rows[] = {
        {nullptr, "/adblock/en/filters", "/adblock/en/subscriptions"},
        {"http://abp.example", "http://abp.example/en/filters", "http://abp.example/en/subscriptions"},
        {"https://abp.example/lists/", "https://abp.example/lists/en/filters", "https://abp.example/lists/en/subscriptions"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.setting ? row.setting : "default");
        QSettings settings;
        if (row.setting != nullptr)
            settings.setValue(QStringLiteral("AdBlock/projectSite"), QString::fromLatin1(row.setting));
        else
            settings.remove(QStringLiteral("AdBlock/projectSite"));
        QUrl filters = QUrl(QString::fromLatin1(row.filters));
        QUrl subscriptions = QUrl(QString::fromLatin1(row.subscriptions));
        if (row.setting == nullptr) {
            // The default paths start with "/", so they are resolved from the root of the service
            // site, whatever path that address has.
            filters = BrowserApplication::serviceSite().resolved(filters);
            subscriptions = BrowserApplication::serviceSite().resolved(subscriptions);
        }
        EXPECT_EQ(AdBlockManager::filtersPage(), filters);
        EXPECT_EQ(AdBlockManager::subscriptionsPage(), subscriptions);
    }
}

// The last three counts add up to fewer than the rules: 23321 + 713 + 52225 is 76259, and the
// other 276 of the 76535 in easylist.txt are lines that are off. The numbers belong to the
// installed lists, so they must be worked out again when those change.
TEST_F(AdBlockSubscriptionTest, EasyListAndEasyPrivacyAreReadWholeAndNeverWritten)
{
    // What tests/browser/adblock_list_counts.py predicts for the installed files:
    // every line after the header a rule; comments and blank lines off;
    // element hiding ("##"), then exceptions ("@@"), then blocking.
    const QString folder = QStringLiteral("/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/"
                                          "uBlock0@raymondhill.net/assets/thirdparties/easylist/");
    const struct
    {
        const char* file;
        int rules;
        int pageRules;
        int exceptionRules;
        int blockRules;
    } rows[] = {
        {"easylist.txt", 76535, 23321, 713, 52225},
        {"easyprivacy.txt", 54784, 30, 761, 53579},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const QString path = folder + QLatin1String(row.file);
        const QByteArray bytes = fileBytes(path);
        // Stops with the hint about installing, where the counts below would fail without saying
        // why.
        ASSERT_NE(bytes, QByteArray("<missing>")) << "scripts/install.sh installs webext-ublock-origin-firefox";
        const QDateTime written = QFileInfo(path).lastModified();
        auto* list = new AdBlockSubscription(subscriptionUrl(QUrl::fromLocalFile(path).toString(),
                                                             QString::fromLatin1(row.file)), manager.get());
        manager->addSubscription(list);
        EXPECT_EQ(list->allRules().size(), row.rules);
        EXPECT_EQ(list->pageRules().size(), row.pageRules);
        EXPECT_EQ(list->TEST_exceptionRules().size(), row.exceptionRules);
        EXPECT_EQ(list->TEST_blockRules().size(), row.blockRules);
        // The counts can be checked without a wait, as a local file is read at once. The save and
        // the removal then get their chance to write before the bytes and time are compared.
        saveNow(*manager);
        manager->removeSubscription(list);
        EXPECT_EQ(fileBytes(path), bytes);
        EXPECT_EQ(QFileInfo(path).lastModified(), written);
    }
}

}  // namespace AdBlockSubscription_test
