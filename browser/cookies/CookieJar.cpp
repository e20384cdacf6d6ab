/*
 * Decides which cookies a browser takes, how long they last and what reaches the disk. The base
 * class holds the cookies; this one adds exception lists and policies, all read on first use by
 * load(), which accessors and setters call before touching them. Changes are reported to the save
 * timer and written later by save(): cookies and exceptions to the jar's own file, policies to the
 * application settings. Inside, the base class's functions are called by qualified name to change
 * the store without starting another save or signal.
 */
#include "CookieJar.h"

#include <QDateTime>
#include <QFile>
#include <QMetaEnum>
#include <QSettings>
#include <QVariant>
#include <QtDebug>

#include "AutoSaver.h"
#include "BrowserApplication.h"
#include "CookieListFormat.h"
#include "DamagedFilesNotice.h"

namespace {

// Rules as the lists keep them: trimmed and in lower case, since hosts come
// in lower case and "Example.COM " would match none; empty ones dropped.
QStringList normalisedRules(const QStringList& rules)
{
    QStringList kept;
    for (const QString& rule : rules) {
        const QString normal = rule.trimmed().toLower();
        if (!normal.isEmpty())
            kept.append(normal);
    }
    // Sorted, so the lists come back in alphabetical order and not as entered. Duplicates go after
    // the trimming and lowering, which makes "A.com" and "a.com " one rule.
    kept.sort();
    kept.removeDuplicates();
    return kept;
}

// Whether the domain is a rule's name or below it by whole labels; a
// leading dot of the rule makes no difference.
bool domainOnList(const QStringList& rules, const QString& domain)
{
    for (const QString& rule : rules) {
        if (rule.startsWith(QLatin1Char('.'))) {
            if (domain.endsWith(rule) || domain == rule.midRef(1))
                return true;
            continue;
        }
        if (domain == rule)
            return true;
        if (domain.endsWith(rule) && domain.rightRef(rule.size() + 1).startsWith(QLatin1Char('.')))
            return true;
    }
    return false;
}

// Policies are stored by the name of their enum value. A missing key reads as the fallback's own
// name, and a name the enum does not know gives the fallback, so the result is always a declared
// value.
template <typename Enum>
Enum storedPolicy(const QSettings& settings, const QString& key, Enum fallback)
{
    const QMetaEnum names = QMetaEnum::fromType<Enum>();
    bool ok = false;
    const int value = names.keyToValue(
        settings.value(key, QLatin1String(names.valueToKey(fallback))).toString().toLatin1().constData(), &ok);
    return ok ? static_cast<Enum>(value) : fallback;
}

// The writing side of storedPolicy: renaming an enum value makes settings saved under the old name
// fall back to the default.
template <typename Enum>
QString policyName(Enum policy)
{
    return QLatin1String(QMetaEnum::fromType<Enum>().valueToKey(policy));
}

} // namespace

CookieJar::CookieJar(QObject* parent, const QString& fileName)
    : NetworkCookieJar(parent), m_saveTimer(new AutoSaver(this)), m_fileName(fileName)
{
    CookieListFormat::registerType();
}

// Clearing comes before the save, so the file is written without the cookies. A jar that was never
// used is left alone, since clear() would first load its file just to empty it.
CookieJar::~CookieJar()
{
    if (m_loaded && m_keepCookies == KeepUntilExit)
        clear();
    m_saveTimer->saveIfNeccessary();
}

// Looked at when the file is loaded and at every save, so it has to be set before the first use:
// turning it on later stops the saving but does not remove cookies already read.
void CookieJar::setPrivateMode(bool on)
{
    m_privateMode = on;
}

QString CookieJar::fileName() const
{
    return m_fileName.isEmpty() ? BrowserApplication::dataLocationFile(QStringLiteral("cookies.ini")) : m_fileName;
}

bool CookieJar::TEST_savePending() const
{
    return m_saveTimer->isPending();
}

// Const so that the getters can call it; the jar fills itself once, at the first call that needs
// its contents.
void CookieJar::load() const
{
    if (!m_loaded)
        const_cast<CookieJar*>(this)->loadCookieFile();
}

void CookieJar::loadCookieFile()
{
    CookieListFormat::registerType();
    QSettings file(fileName(), QSettings::IniFormat);
    // A file without the key is merely new, so it counts as damaged only if the key holds
    // something other than a cookie list, or if the file does not parse. This is checked here,
    // before a later save can write over it.
    const bool cookieList = file.value(QStringLiteral("cookies")).userType() == qMetaTypeId<QList<QNetworkCookie>>();
    if (file.status() != QSettings::NoError || (file.contains(QStringLiteral("cookies")) && !cookieList))
        DamagedFilesNotice::keepBeside(DamagedFilesNotice::File::Cookies, fileName(), "the browser's cookies",
                                       "it does not read as cookies");
    // A private jar starts without the stored cookies but still follows the stored exceptions read
    // below.
    if (!m_privateMode) {
        const QVariant stored = file.value(QStringLiteral("cookies"));
        NetworkCookieJar::setAllCookies(stored.userType() == qMetaTypeId<QList<QNetworkCookie>>()
                                            ? qvariant_cast<QList<QNetworkCookie>>(stored)
                                            : QList<QNetworkCookie>());
    }
    file.beginGroup(QStringLiteral("Exceptions"));
    m_exceptionsBlock = normalisedRules(file.value(QStringLiteral("block")).toStringList());
    m_exceptionsAllow = normalisedRules(file.value(QStringLiteral("allow")).toStringList());
    m_exceptionsAllowForSession = normalisedRules(file.value(QStringLiteral("allowForSession")).toStringList());
    // Set before loadSettings(), which emits cookiesChanged: a receiver that asks for the cookies
    // calls load() again, and without the flag would start a second load inside this one.
    m_loaded = true;
    loadSettings();
}

void CookieJar::loadSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("cookies"));
    m_acceptCookies = storedPolicy(settings, QStringLiteral("acceptCookies"), AcceptOnlyFromSitesNavigatedTo);
    m_keepCookies = storedPolicy(settings, QStringLiteral("keepCookiesUntil"), KeepUntilExpire);
    // The file can still hold cookies if the last run ended without the destructor, so they are
    // dropped here too.
    if (m_keepCookies == KeepUntilExit)
        NetworkCookieJar::setAllCookies(QList<QNetworkCookie>());
    m_filterTrackingCookies = settings.value(QStringLiteral("filterTrackingCookies"), m_filterTrackingCookies).toBool();
    // Only whole days ahead: 0 or less would store every session cookie
    // already expired, that is, drop it.
    bool ok = false;
    const int days = settings.value(QStringLiteral("sessionLength"), -1).toInt(&ok);
    // -1 means no set length: "7" gives 7, while "0", "-3" and "abc" all give -1.
    m_sessionLength = ok && days > 0 ? days : -1;
    emit cookiesChanged();
}

QList<QNetworkCookie> CookieJar::cookiesForUrl(const QUrl& url) const
{
    load();
    return NetworkCookieJar::cookiesForUrl(url);
}

bool CookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookieList, const QUrl& url)
{
    load();
    const QString host = url.host();
    // Block beats allow, and allow beats allow-for-session, so at most one of the three is true.
    const bool blocked = domainOnList(m_exceptionsBlock, host);
    const bool allowed = !blocked && domainOnList(m_exceptionsAllow, host);
    const bool allowedForSession = !blocked && !allowed && domainOnList(m_exceptionsAllowForSession, host);
    // Under AcceptNever a host needs an allowing rule of either kind; under the other policies
    // only a block rule turns it away.
    if (m_acceptCookies == AcceptNever ? !(allowed || allowedForSession) : blocked)
        return false;

    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime soon = now.addDays(TIME_LIMIT_DAYS);
    bool stored = false;
    // A copy, since its expiry is changed below. The order matters: a session cookie may first get
    // a lifetime, a session rule then takes that away again, and the time limit comes last and
    // skips what is still a session cookie.
    for (QNetworkCookie cookie : cookieList) {
        if (cookie.isSessionCookie() && m_sessionLength != -1)
            cookie.setExpirationDate(now.addDays(m_sessionLength));
        if (m_filterTrackingCookies && cookie.name().startsWith("__utm"))
            continue;
        // An invalid date makes it a session cookie, so save() leaves it out.
        if (allowedForSession)
            cookie.setExpirationDate(QDateTime());
        if (m_keepCookies == KeepUntilTimeLimit && !cookie.isSessionCookie() && cookie.expirationDate() > soon)
            cookie.setExpirationDate(soon);
        // Handed over one at a time, so that a refusal is known for the single cookie and the
        // others are still stored.
        if (NetworkCookieJar::setCookiesFromUrl({cookie}, url)) {
            stored = true;
            continue;
        }
        // What the store refused for its path, a missing host or its expiry
        // goes in anyway; a Domain it refused never does.
        if (m_acceptCookies == AcceptAlways && (cookie.domain().isEmpty() || domainMatchesUrl(cookie, url))) {
            QList<QNetworkCookie> all = NetworkCookieJar::allCookies();
            for (int i = 0; i < all.size(); ++i) {
                const QNetworkCookie& old = all.at(i);
                // Name, domain and path together identify a cookie; the old one is taken out so
                // that the new value replaces it and does not sit beside it.
                if (old.name() == cookie.name() && old.domain() == cookie.domain() && old.path() == cookie.path()) {
                    all.removeAt(i);
                    break;
                }
            }
            all.append(cookie);
            NetworkCookieJar::setAllCookies(all);
            stored = true;
        }
    }
    // One save request and one signal for the whole list, however many cookies were stored.
    if (stored)
        changed();
    return stored;
}

QList<QNetworkCookie> CookieJar::allCookies() const
{
    load();
    return NetworkCookieJar::allCookies();
}

void CookieJar::setAllCookies(const QList<QNetworkCookie>& cookieList)
{
    // Without loading first, the next getter would read the file and replace the list just set.
    load();
    NetworkCookieJar::setAllCookies(cookieList);
    changed();
}

void CookieJar::clear()
{
    load();
    NetworkCookieJar::setAllCookies(QList<QNetworkCookie>());
    changed();
}

CookieJar::AcceptPolicy CookieJar::acceptPolicy() const
{
    load();
    return m_acceptCookies;
}

// Setting the current value again asks for no save. A real change is saved but leaves the stored
// cookies alone and emits nothing; KeepUntilExit, for one, takes effect in the destructor.
template <typename Policy>
void CookieJar::setPolicy(Policy* field, Policy policy)
{
    load();
    if (policy == *field)
        return;
    *field = policy;
    m_saveTimer->changeOccurred();
}

void CookieJar::setAcceptPolicy(AcceptPolicy policy)
{
    setPolicy(&m_acceptCookies, policy);
}

CookieJar::KeepPolicy CookieJar::keepPolicy() const
{
    load();
    return m_keepCookies;
}

void CookieJar::setKeepPolicy(KeepPolicy policy)
{
    setPolicy(&m_keepCookies, policy);
}

QStringList CookieJar::blockedCookies() const
{
    load();
    return m_exceptionsBlock;
}

QStringList CookieJar::allowedCookies() const
{
    load();
    return m_exceptionsAllow;
}

QStringList CookieJar::allowForSessionCookies() const
{
    load();
    return m_exceptionsAllowForSession;
}

void CookieJar::setBlockedCookies(const QStringList& list)
{
    setExceptions(&m_exceptionsBlock, list);
}

void CookieJar::setAllowedCookies(const QStringList& list)
{
    setExceptions(&m_exceptionsAllow, list);
}

void CookieJar::setAllowForSessionCookies(const QStringList& list)
{
    setExceptions(&m_exceptionsAllowForSession, list);
}

// Loads first, or a later load would overwrite the new rules with the file's. A save is requested
// even when no stored cookie is affected, because the list itself has changed.
void CookieJar::setExceptions(QStringList* rules, const QStringList& list)
{
    load();
    *rules = normalisedRules(list);
    applyExceptionRules();
    m_saveTimer->changeOccurred();
}

void CookieJar::applyExceptionRules()
{
    QList<QNetworkCookie> cookies = NetworkCookieJar::allCookies();
    bool changedAny = false;
    // Backwards, so that removing an entry does not make the loop skip its neighbour.
    for (int i = cookies.size() - 1; i >= 0; --i) {
        // Rules are in lower case; a Domain attribute may not be.
        const QString domain = cookies.at(i).domain().toLower();
        // The block list is asked first, so a domain on both lists loses its cookies instead of
        // keeping them for the session.
        if (domainOnList(m_exceptionsBlock, domain)) {
            cookies.removeAt(i);
            changedAny = true;
        } else if (domainOnList(m_exceptionsAllowForSession, domain) && !cookies.at(i).isSessionCookie()) {
            cookies[i].setExpirationDate(QDateTime());
            changedAny = true;
        }
    }
    if (!changedAny)
        return;
    NetworkCookieJar::setAllCookies(cookies);
    changed();
}

// Announces the removal but does not ask for a save: save() calls it, and a request from here
// would schedule another save from within the running one. Session cookies are passed over, having
// no date to compare.
void CookieJar::purgeExpired()
{
    QList<QNetworkCookie> cookies = NetworkCookieJar::allCookies();
    const QDateTime now = QDateTime::currentDateTime();
    bool removed = false;
    for (int i = cookies.size() - 1; i >= 0; --i) {
        if (!cookies.at(i).isSessionCookie() && cookies.at(i).expirationDate() < now) {
            cookies.removeAt(i);
            removed = true;
        }
    }
    if (!removed)
        return;
    NetworkCookieJar::setAllCookies(cookies);
    emit cookiesChanged();
}

void CookieJar::changed()
{
    m_saveTimer->changeOccurred();
    emit cookiesChanged();
}

void CookieJar::save()
{
    // Before a load the members hold only defaults, and writing them would wipe the stored cookies
    // and rules. A private jar writes nothing at all, its rules and policies included.
    if (!m_loaded || m_privateMode)
        return;
    purgeExpired();
    const QString name = fileName();
    // The cookies are the user's alone: QSettings' atomic rewrite keeps the
    // mode of the file it replaces, and would make a new one by the umask.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    {
        // A missing file is first made empty, so that its mode is already restricted when the
        // cookies go in.
        QFile existing(name);
        if (!existing.exists() && existing.open(QIODevice::WriteOnly))
            existing.close();
        QFile::setPermissions(name, ownerOnly);
    }
    {
        QSettings file(name, QSettings::IniFormat);
        QList<QNetworkCookie> cookies = NetworkCookieJar::allCookies();
        for (int i = cookies.size() - 1; i >= 0; --i) {
            // Session cookies end with the run. Only this local copy loses them; the jar goes on
            // using them.
            if (cookies.at(i).isSessionCookie())
                cookies.removeAt(i);
        }
        file.setValue(QStringLiteral("cookies"), QVariant::fromValue(cookies));
        file.beginGroup(QStringLiteral("Exceptions"));
        file.setValue(QStringLiteral("block"), m_exceptionsBlock);
        file.setValue(QStringLiteral("allow"), m_exceptionsAllow);
        file.setValue(QStringLiteral("allowForSession"), m_exceptionsAllowForSession);
        file.endGroup();
        // Forces the write now, so that the status below tells how it went; a failure is logged
        // and the policies are still saved.
        file.sync();
        if (file.status() != QSettings::NoError)
            qWarning() << "CookieJar: error saving to" << name;
    }
    QFile::setPermissions(name, ownerOnly);

    // The application's own settings, not the cookie file; group and keys must match those
    // loadSettings() reads. A session length of -1 is written as it is and reads back as -1.
    QSettings settings;
    settings.beginGroup(QStringLiteral("cookies"));
    settings.setValue(QStringLiteral("acceptCookies"), policyName(m_acceptCookies));
    settings.setValue(QStringLiteral("keepCookiesUntil"), policyName(m_keepCookies));
    settings.setValue(QStringLiteral("filterTrackingCookies"), m_filterTrackingCookies);
    settings.setValue(QStringLiteral("sessionLength"), m_sessionLength);
}
