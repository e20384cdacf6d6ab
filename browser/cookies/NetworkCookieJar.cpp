#include "NetworkCookieJar.h"

#include <algorithm>

#include <QDataStream>
#include <QDateTime>
#include <QHostAddress>

#include "CookieTrie.h"
#include "PublicSuffixList.h"

struct NetworkCookieJar::Private
{
    explicit Private(const PublicSuffixList& list) : suffixes(list) {}

    const PublicSuffixList& suffixes;
    CookieTrie trie;
};

namespace {

bool isIpAddress(const QString& host)
{
    QHostAddress address;
    return address.setAddress(host);
}

// The URL's path with a "/" at its end.
QString requestPath(const QUrl& url)
{
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// Whole path segments only: "/ab" does not match "/abc/".
bool pathMatches(const QNetworkCookie& cookie, const QString& path)
{
    QString cookiePath = cookie.path();
    if (!cookiePath.endsWith(QLatin1Char('/')))
        cookiePath += QLatin1Char('/');
    return path.startsWith(cookiePath);
}

bool isSecureScheme(const QUrl& url)
{
    return url.scheme().toLower() == QLatin1String("https");
}

bool isFileScheme(const QUrl& url)
{
    return url.scheme().toLower() == QLatin1String("file");
}

constexpr qint32 SNAPSHOT_MARKER = 174;
constexpr qint32 SNAPSHOT_VERSION = 1;
// A name has at most 127 labels; a deeper snapshot is no store's.
constexpr int MAX_SNAPSHOT_DEPTH = 128;

void writeNode(QDataStream& out, const CookieTrie& node)
{
    out << static_cast<quint32>(node.values.size());
    for (const QNetworkCookie& cookie : node.values)
        out << cookie.toRawForm(QNetworkCookie::Full);
    out << node.childKeys;
    out << static_cast<quint32>(node.children.size());
    for (const CookieTrie& child : node.children)
        writeNode(out, child);
}

// A count of items of at least `smallest` bytes each, checked against the
// bytes left, so a damaged count allocates and loops over nothing absent.
bool readCount(QDataStream& in, int smallest, quint32& count)
{
    in >> count;
    return in.status() == QDataStream::Ok && static_cast<qint64>(count) * smallest <= in.device()->bytesAvailable();
}

// The cookie as its own written line reads back: Qt's parser trims and drops
// what its writer may keep (a path that ends in a blank), so a line is read
// again until its cookie writes the line it was read from. Empty when no such
// cookie is reached.
QList<QNetworkCookie> settledCookie(const QByteArray& line)
{
    QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(line);
    for (int round = 0; round < 4 && !parsed.isEmpty(); ++round) {
        const QByteArray written = parsed.first().toRawForm(QNetworkCookie::Full);
        const QList<QNetworkCookie> again = QNetworkCookie::parseCookies(written);
        if (!again.isEmpty() && again.first().toRawForm(QNetworkCookie::Full) == written)
            return {parsed.first()};
        parsed = again;
    }
    return {};
}

// The node at `key` (its labels, the deepest first, as hostLabels gives).
bool readNode(QDataStream& in, const QStringList& key, int depth, CookieTrie& node)
{
    if (depth > MAX_SNAPSHOT_DEPTH)
        return false;
    quint32 count = 0;
    if (!readCount(in, 4, count))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        QByteArray line;
        in >> line;
        if (in.status() != QDataStream::Ok)
            return false;
        const QList<QNetworkCookie> parsed = settledCookie(line);
        // Under another node a cookie would be sent to another domain's hosts.
        // The parser writes domains in lower case; the node keeps the case.
        if (parsed.isEmpty()
            || NetworkCookieJar::hostLabels(parsed.first().domain()).join(QLatin1Char('.')).compare(
                   key.join(QLatin1Char('.')), Qt::CaseInsensitive) != 0)
            return false;
        node.values.append(parsed.first());
    }
    if (!readCount(in, 4, count))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        QString label;
        in >> label;
        if (in.status() != QDataStream::Ok || (i > 0 && !(node.childKeys.last() < label)))
            return false;
        node.childKeys.append(label);
    }
    if (!readCount(in, 12, count) || count != static_cast<quint32>(node.childKeys.size()))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        node.children.append(CookieTrie());
        if (!readNode(in, QStringList(node.childKeys.at(int(i))) + key, depth + 1, node.children.last()))
            return false;
    }
    return true;
}

}  // namespace

NetworkCookieJar::NetworkCookieJar(QObject* parent) : NetworkCookieJar(PublicSuffixList::system(), parent) {}

NetworkCookieJar::NetworkCookieJar(const PublicSuffixList& suffixes, QObject* parent)
    : QNetworkCookieJar(parent), d(std::make_unique<Private>(suffixes))
{
}

NetworkCookieJar::~NetworkCookieJar() = default;

QStringList NetworkCookieJar::hostLabels(const QString& host)
{
    QStringList labels = host.split(QLatin1Char('.'));
    while (!labels.isEmpty() && labels.last().isEmpty())
        labels.removeLast();
    while (!labels.isEmpty() && labels.first().isEmpty())
        labels.removeFirst();
    return labels;
}

bool NetworkCookieJar::domainMatchesUrl(const QNetworkCookie& cookie, const QUrl& url) const
{
    QString name = cookie.domain().simplified().toLower().remove(QLatin1Char(' '));
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    // A name with an empty label ("localhost.", "a..b") is no host's parent:
    // stored, it would carry a name the suffix list does not know.
    if (name.endsWith(QLatin1Char('.')) || name.contains(QLatin1String("..")))
        return false;
    const QStringList domain = hostLabels(name);
    if (domain.isEmpty())
        return false;
    if (domain.size() == 1) {
        if (domain.first() != QLatin1String("localhost"))
            return false;
        if (isFileScheme(url))
            return true;
    }
    if (d->suffixes.isPublicSuffix(domain.join(QLatin1Char('.'))))
        return false;

    const QString hostName = url.host().toLower();
    QStringList host = hostName.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (host.isEmpty() || domain.size() > host.size())
        return false;
    // Below the registrable domain only: a site never sets a cookie for the
    // sites beside it. An address has no parents at all.
    int fewestLabels = host.size();
    if (!isIpAddress(hostName)) {
        const QString registrable = d->suffixes.registrableDomain(host.join(QLatin1Char('.')));
        if (!registrable.isEmpty())
            fewestLabels = int(registrable.count(QLatin1Char('.'))) + 1;
    }
    if (domain.size() < fewestLabels)
        return false;
    host = host.mid(host.size() - domain.size());
    return host == domain;
}

bool NetworkCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookieList, const QUrl& url)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString defaultPath = url.path();
    defaultPath.truncate(defaultPath.lastIndexOf(QLatin1Char('/')) + 1);
    if (defaultPath.isEmpty())
        defaultPath = QStringLiteral("/");

    bool stored = false;
    for (QNetworkCookie cookie : cookieList) {
        if (cookie.path().length() > MAX_PATH_LENGTH)
            continue;
        const bool dead = !cookie.isSessionCookie() && cookie.expirationDate() < now;
        if (cookie.path().isEmpty())
            cookie.setPath(defaultPath);
        if (cookie.domain().isEmpty()) {
            const QString host = url.host().toLower();
            if (host.isEmpty())
                continue;
            cookie.setDomain(host);
        } else if (!domainMatchesUrl(cookie, url)) {
            continue;
        }

        const QStringList key = hostLabels(cookie.domain());
        const QList<QNetworkCookie> present = d->trie.find(key);
        for (const QNetworkCookie& old : present) {
            if (old.name() == cookie.name() && old.domain() == cookie.domain() && old.path() == cookie.path()) {
                d->trie.remove(key, old);
                break;
            }
        }
        // An expired cookie is how a server deletes one.
        if (dead)
            continue;
        d->trie.insert(key, cookie);
        stored = true;
    }
    return stored;
}

QList<QNetworkCookie> NetworkCookieJar::cookiesForUrl(const QUrl& url) const
{
    const QString host = isFileScheme(url) ? QStringLiteral("localhost") : url.host();
    QStringList labels = hostLabels(host);
    QList<QNetworkCookie> found = d->trie.find(labels);

    // The parents, nearest first, down to the registrable domain.
    if (labels.size() > 1 && !isIpAddress(host)) {
        const QString registrable = d->suffixes.registrableDomain(labels.join(QLatin1Char('.')));
        if (!registrable.isEmpty()) {
            const int floor = int(registrable.count(QLatin1Char('.'))) + 1;
            labels.removeFirst();
            while (labels.size() >= floor) {
                found += d->trie.find(labels);
                labels.removeFirst();
            }
        }
    }
    if (found.isEmpty())
        return found;

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString path = requestPath(url);
    const bool secure = isSecureScheme(url);
    QList<QNetworkCookie> result;
    for (const QNetworkCookie& cookie : found) {
        if (!pathMatches(cookie, path))
            continue;
        if (cookie.isSecure() && !secure)
            continue;
        if (!cookie.isSessionCookie() && now > cookie.expirationDate()) {
            d->trie.remove(hostLabels(cookie.domain()), cookie);
            continue;
        }
        result.append(cookie);
    }
    std::stable_sort(result.begin(), result.end(), [](const QNetworkCookie& a, const QNetworkCookie& b) {
        return a.path().length() > b.path().length();
    });
    return result;
}

QList<QNetworkCookie> NetworkCookieJar::allCookies() const
{
    return d->trie.all();
}

void NetworkCookieJar::setAllCookies(const QList<QNetworkCookie>& cookieList)
{
    d->trie.clear();
    for (const QNetworkCookie& cookie : cookieList)
        d->trie.insert(hostLabels(cookie.domain()), cookie);
}

QByteArray NetworkCookieJar::snapshot() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << SNAPSHOT_MARKER << SNAPSHOT_VERSION;
    writeNode(out, d->trie);
    return bytes;
}

bool NetworkCookieJar::restoreSnapshot(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return false;
    QDataStream in(bytes);
    qint32 marker = 0;
    qint32 version = 0;
    in >> marker >> version;
    if (in.status() != QDataStream::Ok || marker != SNAPSHOT_MARKER || version != SNAPSHOT_VERSION)
        return false;
    // Read whole before anything is replaced: a damaged snapshot loses nothing.
    CookieTrie root;
    if (!readNode(in, QStringList(), 0, root) || !in.atEnd())
        return false;
    d->trie = std::move(root);
    return true;
}

void NetworkCookieJar::dropSessionCookies()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QNetworkCookie& cookie : d->trie.all()) {
        if (cookie.isSessionCookie() || cookie.expirationDate() < now)
            d->trie.remove(hostLabels(cookie.domain()), cookie);
    }
}
