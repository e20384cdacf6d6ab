// Set-Cookie lines from hosts public suffixes among them, one line per call:
// after every call no Domain attribute that is a public suffix is stored, and
// a lookup gets only cookies of its host or of its parents at or below the
// host's registrable domain, on its path, secure ones over https only, none
// expired, longest path first. Each input line is a host byte, a path byte
// and the Set-Cookie text.

#include <string>
#include <vector>

#include <QDateTime>
#include <QHostAddress>
#include <QSet>
#include <QUrl>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "NetworkCookieJar.h"
#include "PublicSuffixList.h"

namespace {

const char* const COOKIE_FUZZ_HOSTS[] = {
    "com.cn",        "example.com.cn",       "www.example.com.cn", "a.b.example.com.cn", "b.example2.com.cn",
    "x.com.cn",      "github.io",            "foo.github.io",      "a.foo.github.io",    "co.uk",
    "www.example.co.uk", "localhost",        "127.0.0.1",          "city.kawasaki.jp",   "www.city.kawasaki.jp",
    "a.b.kobe.jp",   "intranet",             "a.b.c.example.example",
};
constexpr int COOKIE_FUZZ_HOST_COUNT = int(sizeof(COOKIE_FUZZ_HOSTS) / sizeof(COOKIE_FUZZ_HOSTS[0]));
const char* const COOKIE_FUZZ_PATHS[] = {"/", "/a", "/a/b/", "/ab", "/abc/d", ""};
constexpr int COOKIE_FUZZ_PATH_COUNT = int(sizeof(COOKIE_FUZZ_PATHS) / sizeof(COOKIE_FUZZ_PATHS[0]));
constexpr std::size_t COOKIE_FUZZ_MAX_LINES = 48;

int cookieFuzzLabels(const QString& name)
{
    return name.isEmpty() ? 0 : int(name.count(QLatin1Char('.'))) + 1;
}

QString cookieFuzzBareDomain(const QNetworkCookie& cookie)
{
    QString domain = cookie.domain().toLower();
    while (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    return domain;
}

// The cookie's domain is the host or a parent of it no higher than the
// host's registrable domain (an address and a name without one: the host).
bool cookieFuzzMayReach(const PublicSuffixList& suffixes, const QString& host, const QString& domain)
{
    if (domain == host)
        return true;
    if (!host.endsWith(QLatin1Char('.') + domain))
        return false;
    if (!QHostAddress(host).isNull())
        return false;
    const QString registrable = suffixes.registrableDomain(host);
    return !registrable.isEmpty() && cookieFuzzLabels(domain) >= cookieFuzzLabels(registrable);
}

void cookieFuzzCheckLookup(const NetworkCookieJar& jar, const PublicSuffixList& suffixes, const QUrl& url)
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QList<QNetworkCookie> sent = jar.cookiesForUrl(url);
    const QString host = url.scheme() == QLatin1String("file") ? QStringLiteral("localhost") : url.host();
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    for (int i = 0; i < sent.size(); ++i) {
        const QNetworkCookie& cookie = sent.at(i);
        DVFuzz::Check(cookieFuzzMayReach(suffixes, host, cookieFuzzBareDomain(cookie)));
        QString cookiePath = cookie.path();
        if (!cookiePath.endsWith(QLatin1Char('/')))
            cookiePath += QLatin1Char('/');
        DVFuzz::Check(path.startsWith(cookiePath));
        DVFuzz::Check(!cookie.isSecure() || url.scheme() == QLatin1String("https"));
        DVFuzz::Check(cookie.isSessionCookie() || cookie.expirationDate() >= before);
        if (i > 0)
            DVFuzz::Check(sent.at(i - 1).path().length() >= cookie.path().length());
    }
}

}  // namespace

DV_FUZZ_TARGET(browser_cookie_store)
{
    const PublicSuffixList& suffixes = PublicSuffixList::system();
    NetworkCookieJar jar;
    // Hosts that sent a cookie without a Domain attribute: such a cookie
    // carries the host itself, a public suffix or not.
    QSet<QString> hostCookieHosts;

    std::vector<std::string> lines = DVFuzz::Split(DVFuzz::Bytes(data, size), "\n");
    if (lines.size() > COOKIE_FUZZ_MAX_LINES)
        lines.resize(COOKIE_FUZZ_MAX_LINES);
    for (const std::string& line : lines) {
        if (line.size() < 2)
            continue;
        const unsigned char hostByte = static_cast<unsigned char>(line[0]);
        const int hostIndex = hostByte % (COOKIE_FUZZ_HOST_COUNT + 1);
        const char* path = COOKIE_FUZZ_PATHS[static_cast<unsigned char>(line[1]) % COOKIE_FUZZ_PATH_COUNT];
        QUrl url;
        if (hostIndex == COOKIE_FUZZ_HOST_COUNT) {
            url = QUrl(QStringLiteral("file:///tmp") + QLatin1String(path));
        } else {
            const QString scheme = (hostByte & 0x80) != 0 ? QStringLiteral("https://") : QStringLiteral("http://");
            url = QUrl(scheme + QLatin1String(COOKIE_FUZZ_HOSTS[hostIndex]) + QLatin1String(path));
        }

        const QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(QByteArray::fromStdString(line.substr(2)));
        for (const QNetworkCookie& cookie : cookies)
            if (cookie.domain().isEmpty() && !url.host().isEmpty())
                hostCookieHosts.insert(url.host());
        jar.setCookiesFromUrl(cookies, url);

        for (const QNetworkCookie& cookie : jar.allCookies()) {
            const QString domain = cookieFuzzBareDomain(cookie);
            if (suffixes.isPublicSuffix(domain))
                DVFuzz::Check(!cookie.domain().startsWith(QLatin1Char('.')) && hostCookieHosts.contains(domain));
        }
        for (const char* host : COOKIE_FUZZ_HOSTS) {
            for (const char* scheme : {"http://", "https://"})
                cookieFuzzCheckLookup(jar, suffixes, QUrl(QLatin1String(scheme) + QLatin1String(host) + QLatin1String(path)));
        }
        cookieFuzzCheckLookup(jar, suffixes, QUrl(QStringLiteral("file:///tmp") + QLatin1String(path)));
    }
    return 0;
}
