// The cookie jar over files of its own and a settings store of its own: the
// accept and keep policies with the exception lists, the tracking filter and
// the session length as one table; "cookies.ini" read back by a fresh jar,
// the checked-in version-23 file and the same file as version 22, private
// mode, KeepUntilExit, the lazy first read, the mode of the file, a child
// killed while it saves; and the cookie list's decoder on damaged bytes.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <vector>

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCookie>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>
#include <sys/types.h>

#include "CookieJar.h"
#include "CookieListFormat.h"
#include "DamagedFiles.h"
#include "LogCapture.h"
#include "SettingsTestStore.h"
#include "TestSupport.h"

namespace CookieJar_test {
namespace {

using SettingsTestStore::Store;

QNetworkCookie parsed(const QByteArray& line)
{
    const QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(line);
    return cookies.isEmpty() ? QNetworkCookie() : cookies.first();
}

// The cookies' full Set-Cookie lines, sorted: expiry to the second, as the
// file keeps it.
QStringList lines(const QList<QNetworkCookie>& cookies)
{
    QStringList all;
    for (const QNetworkCookie& cookie : cookies)
        all << QString::fromUtf8(cookie.toRawForm(QNetworkCookie::Full));
    all.sort();
    return all;
}

QStringList names(const QList<QNetworkCookie>& cookies)
{
    QStringList all;
    for (const QNetworkCookie& cookie : cookies)
        all << QString::fromUtf8(cookie.name());
    all.sort();
    return all;
}

const QNetworkCookie* named(const QList<QNetworkCookie>& cookies, const QByteArray& name)
{
    for (const QNetworkCookie& cookie : cookies)
        if (cookie.name() == name)
            return &cookie;
    return nullptr;
}

void putCookieSettings(const QString& accept, const QString& keep, bool filter = false, int sessionLength = -1)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("cookies"));
    settings.setValue(QStringLiteral("acceptCookies"), accept);
    settings.setValue(QStringLiteral("keepCookiesUntil"), keep);
    settings.setValue(QStringLiteral("filterTrackingCookies"), filter);
    settings.setValue(QStringLiteral("sessionLength"), sessionLength);
}

void save(CookieJar& jar)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(&jar, "save", Qt::DirectConnection));
}

class CookieJarFile : public ::testing::Test
{
protected:
    QString file(const QString& name = QStringLiteral("cookies.ini")) const { return m_folder.filePath(name); }
    std::unique_ptr<CookieJar> jar(const QString& name = QStringLiteral("cookies.ini")) const
    {
        return std::make_unique<CookieJar>(nullptr, file(name));
    }

    Store m_store;
    QTemporaryDir m_folder;
};

constexpr int NO_EXPIRY_CHECK = 0;
constexpr int SESSION = -1;

struct PolicyCase
{
    const char* name;
    const char* accept;
    const char* keep;
    QStringList block, allow, allowForSession;
    bool filter;
    int sessionLength;
    const char* url;
    QByteArray setCookie;
    bool stored;
    int days;  // the stored cookie's expiry in days from now, SESSION, or NO_EXPIRY_CHECK
};

// One response's cookie under each combination of policies, lists and
// settings: stored or not, and with which expiry.
TEST_F(CookieJarFile, PoliciesListsAndSettingsDecideWhatIsStoredAndForHowLong)
{
    const QStringList example{QStringLiteral("example.com")};
    const QByteArray tenDays = "a=1; Max-Age=864000";
    const char* www = "http://www.example.com/";
    const std::vector<PolicyCase> cases = {
        {"blocked and allowed, accept always", "AcceptAlways", "KeepUntilExpire", example, example, {}, false, -1, www, tenDays, false, 0},
        {"blocked and allowed, accept never", "AcceptNever", "KeepUntilExpire", example, example, {}, false, -1, www, tenDays, false, 0},
        {"blocked and allowed, sites navigated to", "AcceptOnlyFromSitesNavigatedTo", "KeepUntilExpire", example, example, {}, false, -1, www, tenDays, false, 0},
        {"blocked and allowed for session", "AcceptOnlyFromSitesNavigatedTo", "KeepUntilExpire", example, {}, example, false, -1, www, tenDays, false, 0},
        {"accept never, empty lists", "AcceptNever", "KeepUntilExpire", {}, {}, {}, false, -1, www, tenDays, false, 0},
        {"accept never, allowed", "AcceptNever", "KeepUntilExpire", {}, {QStringLiteral(".example.com")}, {}, false, -1, www, tenDays, true, 10},
        {"accept never, allowed for session", "AcceptNever", "KeepUntilExpire", {}, {}, example, false, -1, www, tenDays, true, SESSION},
        {"allowed and allowed for session keeps the date", "AcceptOnlyFromSitesNavigatedTo", "KeepUntilExpire", {}, example, example, false, -1, www, tenDays, true, 10},
        {"rule trimmed and lower-cased", "AcceptAlways", "KeepUntilExpire", {QStringLiteral(" Example.COM ")}, {}, {}, false, -1, www, tenDays, false, 0},
        {"rule of the name itself", "AcceptAlways", "KeepUntilExpire", example, {}, {}, false, -1, "http://example.com/", tenDays, false, 0},
        {"dotted rule of the name itself", "AcceptAlways", "KeepUntilExpire", {QStringLiteral(".example.com")}, {}, {}, false, -1, "http://example.com/", tenDays, false, 0},
        {"rule, host only ending in its letters", "AcceptAlways", "KeepUntilExpire", example, {}, {}, false, -1, "http://badexample.com/", tenDays, true, 10},
        {"dotted rule, host only ending in its letters", "AcceptAlways", "KeepUntilExpire", {QStringLiteral(".example.com")}, {}, {}, false, -1, "http://badexample.com/", tenDays, true, 10},
        {"time limit cuts 100 days to 90", "AcceptOnlyFromSitesNavigatedTo", "KeepUntilTimeLimit", {}, {}, {}, false, -1, www, "a=1; Max-Age=8640000", true, 90},
        {"time limit keeps 30 days", "AcceptOnlyFromSitesNavigatedTo", "KeepUntilTimeLimit", {}, {}, {}, false, -1, www, "a=1; Max-Age=2592000", true, 30},
        {"expire keeps 100 days", "AcceptOnlyFromSitesNavigatedTo", "KeepUntilExpire", {}, {}, {}, false, -1, www, "a=1; Max-Age=8640000", true, 100},
        {"session length 7", "AcceptOnlyFromSitesNavigatedTo", "KeepUntilExpire", {}, {}, {}, false, 7, www, "a=1", true, 7},
        {"session length 7, allowed for session", "AcceptOnlyFromSitesNavigatedTo", "KeepUntilExpire", {}, {}, example, false, 7, www, "a=1", true, SESSION},
        {"session length 0 is none", "AcceptOnlyFromSitesNavigatedTo", "KeepUntilExpire", {}, {}, {}, false, 0, www, "a=1", true, SESSION},
        {"filter drops __utm", "AcceptAlways", "KeepUntilExpire", {}, {}, {}, true, -1, www, "__utmz=1", false, 0},
        {"filter keeps _utm", "AcceptAlways", "KeepUntilExpire", {}, {}, {}, true, -1, www, "_utmz=1", true, SESSION},
        {"no filter keeps __utm", "AcceptAlways", "KeepUntilExpire", {}, {}, {}, false, -1, www, "__utmz=1", true, SESSION},
        {"foreign Domain, accept always", "AcceptAlways", "KeepUntilExpire", {}, {}, {}, false, -1, www, "a=1; Domain=other.com", false, 0},
        {"foreign Domain, sites navigated to", "AcceptOnlyFromSitesNavigatedTo", "KeepUntilExpire", {}, {}, {}, false, -1, www, "a=1; Domain=other.com", false, 0},
        {"public suffix Domain, accept always", "AcceptAlways", "KeepUntilExpire", {}, {}, {}, false, -1, "http://www.example.com.cn/", "a=1; Domain=com.cn", false, 0},
        {"parent Domain, accept never", "AcceptNever", "KeepUntilExpire", {}, {}, {}, false, -1, www, "a=1; Domain=example.com", false, 0},
        {"unknown policy names are the defaults", "AcceptMaybe", "KeepForever", {}, {}, {}, false, -1, www, "a=1; Max-Age=8640000", true, 100},
    };
    int round = 0;
    for (const PolicyCase& test : cases) {
        SCOPED_TRACE(test.name);
        putCookieSettings(QLatin1String(test.accept), QLatin1String(test.keep), test.filter, test.sessionLength);
        const std::unique_ptr<CookieJar> cookies = jar(QStringLiteral("policy-%1.ini").arg(++round));
        cookies->setBlockedCookies(test.block);
        cookies->setAllowedCookies(test.allow);
        cookies->setAllowForSessionCookies(test.allowForSession);
        QSignalSpy changed(cookies.get(), &CookieJar::cookiesChanged);
        const QNetworkCookie cookie = parsed(test.setCookie);
        const QDateTime now = QDateTime::currentDateTime();
        EXPECT_EQ(cookies->setCookiesFromUrl({cookie}, QUrl(QLatin1String(test.url))), test.stored);
        EXPECT_EQ(changed.size(), test.stored ? 1 : 0);
        const QList<QNetworkCookie> all = cookies->allCookies();
        const QNetworkCookie* kept = named(all, cookie.name());
        ASSERT_EQ(kept != nullptr, test.stored);
        if (kept == nullptr)
            continue;
        if (test.days == SESSION) {
            EXPECT_TRUE(kept->isSessionCookie());
        } else if (test.days != NO_EXPIRY_CHECK) {
            ASSERT_FALSE(kept->isSessionCookie());
            EXPECT_LT(qAbs(kept->expirationDate().secsTo(now.addDays(test.days))), 120);
        }
        // Sent back to the host that set it.
        EXPECT_NE(named(cookies->cookiesForUrl(QUrl(QLatin1String(test.url))), cookie.name()), nullptr);
    }
}

// Policies keep what is in the jar: AcceptNever still sends it, a time
// limit chosen later does not shorten it, Block takes it away.
TEST_F(CookieJarFile, LaterPoliciesLeaveStoredCookiesAndBlockRemovesThem)
{
    putCookieSettings(QStringLiteral("AcceptOnlyFromSitesNavigatedTo"), QStringLiteral("KeepUntilExpire"));
    const std::unique_ptr<CookieJar> cookies = jar();
    const QUrl url(QStringLiteral("http://www.example.com/"));
    ASSERT_TRUE(cookies->setCookiesFromUrl({parsed("long=1; Max-Age=8640000"), parsed("other=1; Domain=.Example.com")},
                                           url));
    cookies->setAcceptPolicy(CookieJar::AcceptNever);
    cookies->setKeepPolicy(CookieJar::KeepUntilTimeLimit);
    EXPECT_FALSE(cookies->setCookiesFromUrl({parsed("new=1")}, url));
    EXPECT_EQ(names(cookies->cookiesForUrl(url)), (QStringList{QStringLiteral("long"), QStringLiteral("other")}));
    EXPECT_GT(named(cookies->allCookies(), "long")->expirationDate(), QDateTime::currentDateTime().addDays(99));

    // A Domain attribute in capitals is still the rule's domain.
    QSignalSpy changed(cookies.get(), &CookieJar::cookiesChanged);
    cookies->setAllowForSessionCookies({QStringLiteral("www.example.com")});
    EXPECT_TRUE(named(cookies->allCookies(), "long")->isSessionCookie());
    cookies->setBlockedCookies({QStringLiteral("EXAMPLE.com")});
    EXPECT_EQ(cookies->allCookies(), QList<QNetworkCookie>());
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(cookies->blockedCookies(), QStringList{QStringLiteral("example.com")});
}

// What the store refuses for its path or its expiry AcceptAlways keeps: a
// path of 1025 characters without a Domain lies at the root, where only an
// address without a host finds it, and comes again as a replacement; an
// expired cookie deletes the stored one, is never sent and goes at the save.
TEST_F(CookieJarFile, AcceptAlwaysKeepsLongPathsAndExpiredCookiesTheStoreRefused)
{
    const QUrl url(QStringLiteral("http://www.example.com/"));
    const QByteArray longPath = "long=1; Path=/" + QByteArray(1024, 'p');
    for (const char* policy : {"AcceptOnlyFromSitesNavigatedTo", "AcceptAlways"}) {
        SCOPED_TRACE(policy);
        putCookieSettings(QLatin1String(policy), QStringLiteral("KeepUntilExpire"));
        const std::unique_ptr<CookieJar> cookies = jar(QLatin1String(policy));
        const bool always = QLatin1String(policy) == QLatin1String("AcceptAlways");
        EXPECT_EQ(cookies->setCookiesFromUrl({parsed(longPath)}, url), always);
        EXPECT_EQ(cookies->setCookiesFromUrl({parsed(longPath)}, url), always);
        const QList<QNetworkCookie> all = cookies->allCookies();
        ASSERT_EQ(all.size(), always ? 1 : 0);
        if (!always)
            continue;
        EXPECT_EQ(all.first().domain(), QString());
        EXPECT_EQ(cookies->cookiesForUrl(url), QList<QNetworkCookie>());

        ASSERT_TRUE(cookies->setCookiesFromUrl({parsed("gone=1; Max-Age=3600")}, url));
        ASSERT_TRUE(cookies->setCookiesFromUrl({parsed("gone=2; Expires=Thu, 01 Jan 2015 00:00:00 GMT")}, url));
        const QNetworkCookie* expired = named(cookies->allCookies(), "gone");
        ASSERT_NE(expired, nullptr);
        EXPECT_EQ(expired->value(), QByteArray("2"));
        EXPECT_EQ(names(cookies->allCookies()), (QStringList{QStringLiteral("gone"), QStringLiteral("long")}));
        EXPECT_EQ(cookies->cookiesForUrl(url), QList<QNetworkCookie>());
        QSignalSpy changed(cookies.get(), &CookieJar::cookiesChanged);
        save(*cookies);
        EXPECT_EQ(changed.size(), 1);
        EXPECT_EQ(names(cookies->allCookies()), QStringList{QStringLiteral("long")});
    }
}

// A fresh jar reads back what the last one saved: the persistent cookies
// with all their attributes, the lists and (from the settings) the policies;
// the session cookies stay out of the file but in memory until the end; the
// file is the user's alone.
TEST_F(CookieJarFile, AFreshJarReadsBackWhatWasSavedWithoutSessionCookies)
{
    QList<QNetworkCookie> persistent;
    {
        const std::unique_ptr<CookieJar> cookies = jar();
        cookies->setAcceptPolicy(CookieJar::AcceptAlways);
        cookies->setKeepPolicy(CookieJar::KeepUntilTimeLimit);
        cookies->setBlockedCookies({QStringLiteral("b.example "), QStringLiteral("A.example")});
        cookies->setAllowedCookies({QStringLiteral(".allowed.example")});
        cookies->setAllowForSessionCookies({QStringLiteral("session.example")});
        ASSERT_TRUE(cookies->setCookiesFromUrl(
            {parsed("plain=1; Max-Age=86400"), parsed("session=1"),
             parsed("full=\"a b;c\"; Domain=.example.com; Path=/x; Secure; HttpOnly; Max-Age=172800")},
            QUrl(QStringLiteral("https://www.example.com/x/y"))));
        ASSERT_TRUE(cookies->setCookiesFromUrl({parsed("local=%E8%A1%8C; Domain=localhost; Max-Age=86400")},
                                               QUrl(QStringLiteral("file:///tmp/a.html"))));
        EXPECT_TRUE(cookies->TEST_savePending());
        save(*cookies);
        EXPECT_EQ(cookies->allCookies().size(), 4);  // the session cookie stays in memory
        for (const QNetworkCookie& cookie : cookies->allCookies())
            if (!cookie.isSessionCookie())
                persistent << cookie;
    }
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const std::unique_ptr<CookieJar> fresh = jar();
    EXPECT_EQ(lines(fresh->allCookies()), lines(persistent));
    EXPECT_EQ(persistent.size(), 3);
    EXPECT_EQ(fresh->blockedCookies(), (QStringList{QStringLiteral("a.example"), QStringLiteral("b.example")}));
    EXPECT_EQ(fresh->allowedCookies(), QStringList{QStringLiteral(".allowed.example")});
    EXPECT_EQ(fresh->allowForSessionCookies(), QStringList{QStringLiteral("session.example")});
    EXPECT_EQ(fresh->acceptPolicy(), CookieJar::AcceptAlways);
    EXPECT_EQ(fresh->keepPolicy(), CookieJar::KeepUntilTimeLimit);
    EXPECT_EQ(QSettings().value(QStringLiteral("cookies/keepCookiesUntil")).toString(),
              QStringLiteral("KeepUntilTimeLimit"));
}

QByteArray readAll(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray fixture()
{
    return readAll(QString::fromStdString(TestSupport::FixturePath("browser/cookies/cookies-v23.ini")));
}

// The checked-in file of version 23 loads, with its rules trimmed and in
// lower case; the same file as version 22 gives no cookies and keeps the
// lists; an unparsable entry is logged and skipped, its neighbours load.
TEST_F(CookieJarFile, TheVersion23FileLoadsAndOtherVersionsGiveNoCookies)
{
    const QByteArray v23 = fixture();
    ASSERT_FALSE(v23.isEmpty());
    const QByteArray version = "\\0\\0\\0\\x17\\0\\0\\0";
    ASSERT_EQ(v23.count(version), 1);
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QStringList cookies;
    };
    QByteArray v22 = v23;
    v22.replace(version, "\\0\\0\\0\\x16\\0\\0\\0");
    const std::vector<Case> cases = {
        {"version 23", v23, {QStringLiteral("dvpersist"), QStringLiteral("dvsecure"), QStringLiteral("dvsite")}},
        {"version 22", v22, {}},
    };
    int round = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QString name = QStringLiteral("fixture-%1.ini").arg(++round);
        writeAll(file(name), test.bytes);
        const std::unique_ptr<CookieJar> cookies = jar(name);
        QStringList loaded = names(cookies->allCookies());
        EXPECT_EQ(loaded, test.cookies);
        EXPECT_EQ(cookies->blockedCookies(), (QStringList{QStringLiteral("example.org"), QStringLiteral("tracker.example")}));
        EXPECT_EQ(cookies->allowForSessionCookies(), QStringList{QStringLiteral(".bank.example")});
    }
    const std::unique_ptr<CookieJar> cookies = jar(QStringLiteral("fixture-1.ini"));
    const QList<QNetworkCookie> all = cookies->allCookies();
    const QNetworkCookie* secure = named(all, "dvsecure");
    ASSERT_NE(secure, nullptr);
    EXPECT_TRUE(secure->isSecure());
    EXPECT_TRUE(secure->isHttpOnly());
    EXPECT_EQ(secure->path(), QStringLiteral("/account"));
    EXPECT_EQ(secure->expirationDate(), QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59), Qt::UTC));
    EXPECT_EQ(names(cookies->cookiesForUrl(QUrl(QStringLiteral("https://www.example.com.cn/account/x")))),
              (QStringList{QStringLiteral("dvpersist"), QStringLiteral("dvsecure"), QStringLiteral("dvsite")}));
}

// A damaged file, the browser stopped: kept beside and logged, never
// rewritten until the jar saves, every other file as it was. An empty file
// is a jar with nothing stored.
TEST_F(CookieJarFile, ADamagedFileIsKeptBesideAndLogged)
{
    int round = 0;
    for (const TestSupport::Damage& damage : TestSupport::DAMAGES) {
        SCOPED_TRACE(damage.name);
        const QString name = QStringLiteral("damaged-%1.ini").arg(++round);
        const std::string path = file(name).toStdString();
        writeAll(file(name), fixture());
        TestSupport::ApplyDamage(path, damage.kind);
        const TestSupport::DamagedFolder witness(m_folder.path().toStdString(), path, damage.kind);

        TestSupport::LogCapture log;
        testing::internal::CaptureStderr();
        const std::unique_ptr<CookieJar> cookies = jar(name);
        cookies->allCookies();
        testing::internal::GetCapturedStderr();
        const bool empty = damage.kind == TestSupport::DamageKind::Empty;
        EXPECT_EQ(log.Starting("Could not read the browser's cookies").size(), empty ? 0u : 1u);
        EXPECT_TRUE(witness.Kept(!empty));
    }
}

// Private mode reads the lists but no cookie and writes nothing, whatever
// changes; the file and the settings stay as they were.
TEST_F(CookieJarFile, PrivateModeReadsNoCookiesAndLeavesTheFileAlone)
{
    writeAll(file(), fixture());
    QFile::setPermissions(file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QDateTime written = QDateTime::currentDateTimeUtc().addDays(-3);
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
    }
    const QByteArray before = readAll(file());
    const QByteArray settingsBefore = m_store.bytes();
    {
        const std::unique_ptr<CookieJar> cookies = jar();
        cookies->setPrivateMode(true);
        EXPECT_EQ(cookies->allCookies(), QList<QNetworkCookie>());
        EXPECT_EQ(cookies->blockedCookies().size(), 2);
        ASSERT_TRUE(cookies->setCookiesFromUrl({parsed("p=1; Max-Age=86400")}, QUrl(QStringLiteral("http://a.example/"))));
        cookies->setBlockedCookies({});
        cookies->setAcceptPolicy(CookieJar::AcceptNever);
        save(*cookies);
    }
    EXPECT_EQ(readAll(file()), before);
    EXPECT_EQ(QFileInfo(file()).lastModified().toUTC().toSecsSinceEpoch(), written.toSecsSinceEpoch());
    EXPECT_EQ(m_store.bytes(), settingsBefore);
}

// KeepUntilExit: a restart finds no cookies, each loadSettings empties the
// jar, and the jar's end leaves a file without cookies.
TEST_F(CookieJarFile, KeepUntilExitEmptiesTheJarAtEachReadOfTheSettingsAndAtItsEnd)
{
    writeAll(file(), fixture());
    putCookieSettings(QStringLiteral("AcceptOnlyFromSitesNavigatedTo"), QStringLiteral("KeepUntilExit"));
    const QUrl url(QStringLiteral("http://www.example.com/"));
    {
        const std::unique_ptr<CookieJar> cookies = jar();
        EXPECT_EQ(cookies->allCookies(), QList<QNetworkCookie>());
        ASSERT_TRUE(cookies->setCookiesFromUrl({parsed("a=1; Max-Age=86400")}, url));
        QSignalSpy changed(cookies.get(), &CookieJar::cookiesChanged);
        cookies->loadSettings();
        EXPECT_EQ(cookies->allCookies(), QList<QNetworkCookie>());
        EXPECT_EQ(changed.size(), 1);
        ASSERT_TRUE(cookies->setCookiesFromUrl({parsed("b=1; Max-Age=86400")}, url));
        save(*cookies);  // b is in the file until the jar ends
    }
    putCookieSettings(QStringLiteral("AcceptOnlyFromSitesNavigatedTo"), QStringLiteral("KeepUntilExpire"));
    EXPECT_EQ(jar()->allCookies(), QList<QNetworkCookie>());
    EXPECT_EQ(jar()->blockedCookies().size(), 2);
}

// loadSettings on a jar nobody used yet reads the settings only: the file
// is read at the first use, whatever it holds by then.
TEST_F(CookieJarFile, LoadSettingsOnAnUnusedJarLeavesTheFileUnread)
{
    writeAll(file(), "[Exceptions]\nblock=early.example\n");
    putCookieSettings(QStringLiteral("AcceptNever"), QStringLiteral("KeepUntilExpire"));
    const std::unique_ptr<CookieJar> cookies = jar();
    QSignalSpy changed(cookies.get(), &CookieJar::cookiesChanged);
    cookies->loadSettings();
    EXPECT_EQ(changed.size(), 1);
    writeAll(file(), fixture());
    EXPECT_EQ(cookies->allCookies().size(), 3);
    EXPECT_EQ(cookies->blockedCookies().size(), 2);
    EXPECT_EQ(cookies->acceptPolicy(), CookieJar::AcceptNever);
}

// A dozen SIGKILLs of a child that adds a cookie and saves in a loop: the
// file always reads whole, the old list or the new one.
TEST_F(CookieJarFile, AChildKilledWhileSavingLeavesTheOldOrTheNewFile)
{
    for (int kill = 0; kill < 12; ++kill) {
        SCOPED_TRACE(kill);
        QProcess child;
        // Killed, it cannot remove its settings folder: that goes with ours.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), m_folder.path());
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral(DV_COOKIES_SAVE_CHILD), {file()});
        ASSERT_TRUE(child.waitForStarted(10000));
        int saves = 0;
        while (saves < 1 + kill % 3 && child.waitForReadyRead(20000))
            while (child.canReadLine())
                saves += child.readLine().startsWith("saved ") ? 1 : 0;
        ASSERT_GE(saves, 1 + kill % 3);
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        // A kill between the creation of QSettings' lock file and the write
        // of its owner leaves it empty, and Qt waits out its 30 s stale time
        // on a lock it cannot read before the next save: not the file's fault.
        const QString lock = file() + QStringLiteral(".lock");
        if (QFileInfo(lock).exists() && QFileInfo(lock).size() == 0)
            QFile::remove(lock);

        // A copy under a new name: QSettings keeps what it read of a file.
        const QString copy = file(QStringLiteral("copy-%1.ini").arg(kill));
        ASSERT_TRUE(QFile::copy(file(), copy));
        const QList<QNetworkCookie> all = jar(QFileInfo(copy).fileName())->allCookies();
        int bulk = 0;
        QSet<QByteArray> rounds;
        for (const QNetworkCookie& cookie : all) {
            if (cookie.name().startsWith("bulk"))
                ++bulk;
            else
                rounds.insert(cookie.name());
        }
        EXPECT_EQ(bulk, 600);
        ASSERT_GE(rounds.size(), saves);
        for (int n = 0; n < rounds.size(); ++n)
            EXPECT_TRUE(rounds.contains("n" + QByteArray::number(n))) << n;
    }
}

QByteArray entry(const QByteArray& bytes)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << bytes;
    return out;
}

QByteArray header(quint32 version, quint32 count)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << version << count;
    return out;
}

QStringList g_cookieWarnings;

void collectCookieWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("CookieJar:")))
        g_cookieWarnings << message;
}

// The list's decoder on damaged bytes: counts beyond the bytes present read
// what is there and allocate nothing more, every cut of a good list gives
// only its whole entries, an unparsable entry is logged and skipped.
TEST(CookieListFormat, DamagedListsGiveTheWholeEntriesTheyHold)
{
    const QByteArray one = entry("a=1; path=/");
    const QByteArray two = entry("b=2; secure; path=/x");
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QStringList cookies;
        int unparsable;
        bool cut;
        bool wrongVersion;
    };
    const std::vector<Case> cases = {
        {"whole", header(23, 2) + one + two, {QStringLiteral("a"), QStringLiteral("b")}, 0, false, false},
        {"count far beyond", header(23, 0xfffffffe) + one + two, {QStringLiteral("a"), QStringLiteral("b")}, 0, true, false},
        {"length far beyond", header(23, 2) + one + header(0xfffffff0, 0), {QStringLiteral("a")}, 0, true, false},
        {"length one beyond", header(23, 2) + one + two.left(two.size() - 1), {QStringLiteral("a")}, 0, true, false},
        {"null entry", header(23, 2) + header(0xffffffff, 0).left(4) + two, {QStringLiteral("b")}, 0, false, false},
        {"unparsable entry", header(23, 3) + one + entry("=") + two, {QStringLiteral("a"), QStringLiteral("b")}, 1, false, false},
        {"version 22", header(22, 2) + one + two, {}, 0, false, true},
        {"version 24", header(24, 2) + one + two, {}, 0, false, true},
        {"no count", header(23, 2).left(6), {}, 0, true, false},
        {"empty", QByteArray(), {}, 0, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        g_cookieWarnings.clear();
        qInstallMessageHandler(collectCookieWarnings);
        const CookieListFormat::ReadResult read = CookieListFormat::decode(test.bytes);
        qInstallMessageHandler(nullptr);
        EXPECT_EQ(names(read.cookies), test.cookies);
        EXPECT_EQ(read.unparsable, test.unparsable);
        EXPECT_EQ(read.cut, test.cut);
        EXPECT_EQ(read.wrongVersion, test.wrongVersion);
        ASSERT_EQ(g_cookieWarnings.size(), test.unparsable);
        if (test.unparsable > 0) {
            EXPECT_EQ(g_cookieWarnings.first(), QStringLiteral("CookieJar: Unable to parse saved cookie: \"=\""));
        }
    }
    const QByteArray good = CookieListFormat::encode({parsed("a=1; path=/"), parsed("b=2; path=/x")});
    for (int size = 0; size < good.size(); ++size) {
        SCOPED_TRACE(size);
        const CookieListFormat::ReadResult read = CookieListFormat::decode(good.left(size));
        EXPECT_TRUE(read.cut);
        EXPECT_LT(read.cookies.size(), 2);
    }
    EXPECT_EQ(names(CookieListFormat::decode(good).cookies), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

} // namespace
} // namespace CookieJar_test
