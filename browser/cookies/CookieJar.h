#pragma once
// The browser's cookie jar: the cookie store (NetworkCookieJar) with the
// user's accept and keep policies, the three exception lists of domains
// (block, allow, allow for session), the tracking-cookie filter, a session
// length that keeps session cookies for days, a private mode, and the file
// "cookies.ini". It reads its file on first use and saves through an
// AutoSaver. The network access manager owns the shared one
// (BrowserApplication::sharedCookieJar). GUI thread only.

#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "NetworkCookieJar.h"

class AutoSaver;

class CookieJar final : public NetworkCookieJar
{
    Q_OBJECT
    Q_PROPERTY(AcceptPolicy acceptPolicy READ acceptPolicy WRITE setAcceptPolicy)
    Q_PROPERTY(KeepPolicy keepPolicy READ keepPolicy WRITE setKeepPolicy)
    Q_PROPERTY(QStringList blockedCookies READ blockedCookies WRITE setBlockedCookies)
    Q_PROPERTY(QStringList allowedCookies READ allowedCookies WRITE setAllowedCookies)
    Q_PROPERTY(QStringList allowForSessionCookies READ allowForSessionCookies WRITE setAllowForSessionCookies)

public:
    enum AcceptPolicy { AcceptAlways, AcceptNever, AcceptOnlyFromSitesNavigatedTo };
    Q_ENUM(AcceptPolicy)
    enum KeepPolicy { KeepUntilExpire, KeepUntilExit, KeepUntilTimeLimit };
    Q_ENUM(KeepPolicy)
    // The exception list a new rule goes to.
    enum CookieRule { Allow, AllowForSession, Block };
    Q_ENUM(CookieRule)

    // Cookies that would live longer are cut to this under KeepUntilTimeLimit.
    static constexpr int TIME_LIMIT_DAYS = 90;

    // Reads nothing yet. The file is fileName, or when that is empty
    // BrowserApplication::dataLocationFile("cookies.ini").
    explicit CookieJar(QObject* parent = nullptr, const QString& fileName = QString());
    // Under KeepUntilExit the cookies go first; a pending save is written.
    ~CookieJar() override;

    // Call before the first use: the file's cookies are not read and nothing
    // is ever written.
    void setPrivateMode(bool on);
    bool privateMode() const { return m_privateMode; }

    // The store's answer; the policies do not filter what is sent.
    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override;
    // Stores what the policies and the exception lists let in; true when a
    // cookie was stored.
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookieList, const QUrl& url) override;

    // Every operation below reads the file first when the jar is unused.
    QList<QNetworkCookie> allCookies() const;
    // Replaces every cookie (the cookie dialog's removals) and saves later.
    void setAllCookies(const QList<QNetworkCookie>& cookieList);

    AcceptPolicy acceptPolicy() const;
    void setAcceptPolicy(AcceptPolicy policy);
    KeepPolicy keepPolicy() const;
    void setKeepPolicy(KeepPolicy policy);

    // Domain rules, one per entry, trimmed, in lower case and sorted; a rule
    // matches its name and every name below it by whole labels, with or
    // without a leading dot. Setting a list applies it to the stored cookies.
    QStringList blockedCookies() const;
    QStringList allowedCookies() const;
    QStringList allowForSessionCookies() const;
    void setBlockedCookies(const QStringList& list);
    void setAllowedCookies(const QStringList& list);
    void setAllowForSessionCookies(const QStringList& list);

    // Cookies whose name begins with "__utm" are dropped while on; setting
    // it neither schedules a save nor signals.
    bool filterTrackingCookies() const { return m_filterTrackingCookies; }
    void setFilterTrackingCookies(bool filter) { m_filterTrackingCookies = filter; }
    // Days a session cookie is kept for; -1: it stays a session cookie.
    int sessionLength() const { return m_sessionLength; }

    QString fileName() const;
    // Test hook: whether a save is waiting for the saver's delay.
    bool TEST_savePending() const;

signals:
    void cookiesChanged();

public slots:
    // Empties the jar (the clear-private-data dialog) and saves later.
    void clear();
    // Re-reads the settings group "cookies"; does not read the file.
    void loadSettings();

private slots:
    void save();

private:
    // The first use reads the file; const callers load too.
    void load() const;
    void loadCookieFile();
    void purgeExpired();
    // Changes only when the value differs; no signal.
    template <typename Policy>
    void setPolicy(Policy* field, Policy policy);
    // REQUIRES: rules is one of the three lists.
    void setExceptions(QStringList* rules, const QStringList& list);
    void applyExceptionRules();
    void changed();

    bool m_loaded = false;
    AutoSaver* m_saveTimer;
    bool m_filterTrackingCookies = false;
    AcceptPolicy m_acceptCookies = AcceptOnlyFromSitesNavigatedTo;
    KeepPolicy m_keepCookies = KeepUntilExpire;
    QStringList m_exceptionsBlock;
    QStringList m_exceptionsAllow;
    QStringList m_exceptionsAllowForSession;
    bool m_privateMode = false;
    int m_sessionLength = -1;
    QString m_fileName;
};
