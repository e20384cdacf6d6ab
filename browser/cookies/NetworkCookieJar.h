#pragma once
// The browser's cookie store: a QNetworkCookieJar that keeps its cookies in a
// trie keyed by the labels of their domains (CookieTrie), decides which
// cookies of a response may be stored (domain, path, expiry), replaces a
// cookie that comes again and chooses the cookies a request gets. Domains
// follow the Public Suffix List: no Domain attribute that is a public suffix
// is accepted, and a request never gets cookies of a domain above its host's
// registrable domain. No policies and no file: CookieJar adds those.
// GUI thread only (cookiesForUrl drops expired cookies from the trie).

#include <memory>

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QStringList>
#include <QUrl>

class PublicSuffixList;

class NetworkCookieJar : public QNetworkCookieJar
{
    Q_OBJECT

public:
    // Paths longer than this are not stored.
    static constexpr int MAX_PATH_LENGTH = 1024;

    // Over PublicSuffixList::system().
    explicit NetworkCookieJar(QObject* parent = nullptr);
    // Over the given list, which must outlive the jar.
    NetworkCookieJar(const PublicSuffixList& suffixes, QObject* parent);
    ~NetworkCookieJar() override;

    // The cookies for a request to the URL, longest path first. Drops the
    // expired cookies it meets from the trie.
    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override;
    // Stores the acceptable cookies of a response; an expired cookie deletes
    // the stored one of its name, domain and path. True when one was stored.
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookieList, const QUrl& url) override;

    QList<QNetworkCookie> allCookies() const;
    // Replaces everything with the list, unchecked, duplicates kept.
    void setAllCookies(const QList<QNetworkCookie>& cookieList);

    // The whole trie as bytes (QDataStream, big-endian): the marker 174, the
    // version 1, then the root node, each node as its cookies' full
    // Set-Cookie lines, its child keys and its children.
    QByteArray snapshot() const;
    // Replaces the trie with a snapshot's. False, the store unchanged, for
    // empty input, another marker or version, and for bytes that are cut,
    // left over or break the trie's order (unsorted or doubled keys, a child
    // count unlike the key count, a cookie no line parses to or that lies
    // under another domain's node). A line is kept as the cookie that its own
    // written form reads back as, so a restored store snapshots to itself.
    bool restoreSnapshot(const QByteArray& bytes);
    // Removes the session cookies and those expired before now (UTC).
    void dropSessionCookies();

    // Whether the cookie's Domain attribute may be set by a response from the
    // URL: the URL's host or one of its parents by whole labels, never a
    // public suffix, never above the host's registrable domain; a single
    // label only for "localhost" (from a file address or the host localhost).
    bool domainMatchesUrl(const QNetworkCookie& cookie, const QUrl& url) const;

    // The trie key of a host or domain: its labels, leading and trailing
    // empty ones dropped, letter case kept.
    static QStringList hostLabels(const QString& host);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
