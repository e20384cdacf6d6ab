/*
 * Keeps one rule list loaded, fresh and ready for matching. Construction parses the URL and runs
 * loadRules, which reads the rules file and calls updateNow when the last fetch is missing or too
 * old. For a web location updateNow leads to startFetch, whose finished reply reaches
 * rulesDownloaded; that follows redirects, stores the bytes and runs loadRules again. The match
 * caches hold pointers into m_rules, so a change to the rules or the switch must be followed by
 * populateCache before the caches are used.
 */
#include "AdBlockSubscription.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "AdBlockManager.h"
#include "AdBlockRulesFile.h"
#include "AdBlockSubscriptionUrl.h"
#include "BrowserApplication.h"
#include "NetworkAccessManager.h"

namespace {

bool adBlockIsWebScheme(const QUrl& url)
{
    // QUrl lowercases the scheme when it parses, so "HTTP" passes as well.
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

}  // namespace

AdBlockSubscription::AdBlockSubscription(const QUrl& url, QObject* parent)
    : QObject(parent), m_manager(qobject_cast<AdBlockManager*>(parent))
{
    // This may load rules and start a fetch; signals emitted meanwhile come before a caller can
    // connect to the new object.
    parseUrl(url);
}

AdBlockSubscription::~AdBlockSubscription()
{
    if (QNetworkReply* reply = m_downloading.data()) {
        // abort() emits finished synchronously; without disconnecting first, rulesDownloaded would
        // run on an object that is being destroyed.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void AdBlockSubscription::parseUrl(const QUrl& url)
{
    const AdBlockSubscriptionUrl parsed = AdBlockSubscriptionUrl::parse(url);
    if (!parsed.valid)
        return;
    m_title = parsed.title;
    m_enabled = parsed.enabled;
    m_location = parsed.location;
    m_lastUpdate = parsed.lastUpdate;
    // Comes last because loadRules takes the file name from m_location, the age from m_lastUpdate
    // and the cache contents from m_enabled.
    loadRules();
}

QUrl AdBlockSubscription::url() const
{
    AdBlockSubscriptionUrl parts;
    parts.valid = true;
    parts.title = m_title;
    parts.location = m_location;
    parts.enabled = m_enabled;
    parts.lastUpdate = m_lastUpdate;
    return parts.toUrl();
}

void AdBlockSubscription::setTitle(const QString& title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit changed();
}

void AdBlockSubscription::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // Switching off only empties the caches; m_rules stays, so switching on again needs no file
    // read.
    populateCache();
    emit changed();
}

QUrl AdBlockSubscription::location() const
{
    return QUrl::fromEncoded(m_location);
}

void AdBlockSubscription::setLocation(const QUrl& url)
{
    if (url == location())
        return;
    m_location = url.toEncoded();
    // An invalid time makes the next loadRules call updateNow. Nothing is loaded here: the rules
    // of the old location stay until then. The refusal flag is dropped as well, since it described
    // the old location's file.
    m_lastUpdate = QDateTime();
    m_fileRefused = false;
    emit changed();
}

QDateTime AdBlockSubscription::now() const
{
    // The manager is null when the parent is of another type or the manager has been destroyed;
    // the system clock then serves.
    return m_manager ? m_manager->now() : QDateTime::currentDateTime();
}

QNetworkAccessManager* AdBlockSubscription::networkAccessManager() const
{
    return m_manager ? m_manager->networkAccessManager()
                     : static_cast<QNetworkAccessManager*>(BrowserApplication::sharedNetworkAccessManager());
}

QString AdBlockSubscription::rulesFileName() const
{
    const QUrl url = location();
    if (url.scheme() == QLatin1String("file"))
        return url.toLocalFile();
    if (m_location.isEmpty())
        return QString();
    // The digest turns an address of any length and with any characters into 40 hex digits that
    // fit a file name. The same address gives the same file on each run, so a stored copy is found
    // again.
    const QByteArray digest = QCryptographicHash::hash(m_location, QCryptographicHash::Sha1).toHex();
    return BrowserApplication::dataLocationFile(QStringLiteral("adblock_subscription_") + QString::fromLatin1(digest));
}

bool AdBlockSubscription::ownsRulesFile() const
{
    if (m_location.isEmpty())
        return false;
    // Of the local files only the custom rules file is ours: any other one,
    // even in the data folder, is read and never written.
    if (location().scheme() == QLatin1String("file"))
        return QFileInfo(rulesFileName()).absoluteFilePath() ==
               QFileInfo(AdBlockManager::customSubscriptionLocation().toLocalFile()).absoluteFilePath();
    return true;
}

void AdBlockSubscription::loadRules()
{
    const QString fileName = rulesFileName();
    QFile file(fileName);
    if (!fileName.isEmpty() && file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "AdBlockSubscription::loadRules" << "Unable to open adblock file for reading"
                                 << fileName;
        } else {
            const AdBlockRulesFile::ReadResult read = AdBlockRulesFile::read(AdBlockRulesFile::readCapped(file));
            file.close();
            if (read.status == AdBlockRulesFile::ReadStatus::Read) {
                QList<AdBlockRule> rules;
                rules.reserve(read.lines.size());
                for (const QString& line : read.lines)
                    rules.append(AdBlockRule(line));
                // m_rules is replaced only after the whole file was accepted, so a refused file
                // leaves the rules held before in place.
                m_rules = rules;
                m_fileRefused = false;
                populateCache();
                emit rulesChanged();
            } else {
                if (read.status == AdBlockRulesFile::ReadStatus::BadHeader)
                    qWarning().noquote() << "AdBlockSubscription::loadRules" << AdBlockRulesFile::describe(read)
                                         << fileName << "Header:" << read.header;
                else
                    qWarning().noquote() << "AdBlockSubscription::loadRules" << AdBlockRulesFile::describe(read)
                                         << fileName;
                // A fetched copy that is no list goes, and is fetched again
                // at the next load; a local file is never touched, nor
                // overwritten with the rules still held.
                if (location().scheme() != QLatin1String("file")) {
                    file.remove();
                    m_lastUpdate = QDateTime();
                } else {
                    m_fileRefused = true;
                }
            }
        }
    }
    // Runs even when no file was read. With UPDATE_DAYS at 7, a list fetched exactly seven days
    // ago is kept and one a second older is fetched. The reset of m_lastUpdate above also leads
    // here, though updateNow does nothing while a fetch is being stored.
    if (!m_lastUpdate.isValid() || m_lastUpdate.addDays(UPDATE_DAYS) < now())
        updateNow();
}

bool AdBlockSubscription::isDownloading() const
{
    // The flag covers the time in rulesDownloaded when m_downloading is already null but the new
    // copy is still being read.
    return !m_downloading.isNull() || m_storingFetch;
}

void AdBlockSubscription::updateNow()
{
    if (isDownloading())
        return;
    const QUrl url = location();
    if (!url.isValid() || m_location.isEmpty())
        return;
    if (url.scheme() == QLatin1String("file")) {
        // Set before loadRules, whose age test would otherwise call updateNow again, and so on
        // without end.
        m_lastUpdate = now();
        loadRules();
        emit changed();
        return;
    }
    if (!adBlockIsWebScheme(url)) {
        qWarning().noquote() << "AdBlockSubscription::updateNow" << "not an http or https location:"
                             << QString::fromUtf8(m_location);
        return;
    }
    // Reset here and not in startFetch, which also runs for each redirect and would then never
    // reach the limit.
    m_redirects = 0;
    startFetch(url);
}

void AdBlockSubscription::startFetch(const QUrl& url)
{
    QNetworkAccessManager* network = networkAccessManager();
    if (network == nullptr) {
        qWarning().noquote() << "AdBlockSubscription::updateNow" << "no network access manager";
        return;
    }
    QNetworkRequest request(url);
    // Redirects are ours to count and check.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The stored copy is the list's cache: a fetch asks the server each time.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply* reply = network->get(request);
    m_downloading = reply;
    connect(reply, &QNetworkReply::finished, this, &AdBlockSubscription::rulesDownloaded);
}

void AdBlockSubscription::rulesDownloaded()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (reply == nullptr)
        return;
    // A reply that is no longer the current one is only released; its data must not replace the
    // stored copy.
    if (reply != m_downloading.data()) {
        reply->deleteLater();
        return;
    }
    // All that is needed is taken from the reply before close(), after which its data can't be
    // read.
    const QByteArray data = reply->readAll();
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    const QUrl replyUrl = reply->url();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    reply->close();
    reply->deleteLater();
    // Cleared before the early returns below, so that after a failed fetch updateNow can start
    // another.
    m_downloading = nullptr;

    if (error != QNetworkReply::NoError) {
        qWarning().noquote() << "AdBlockSubscription::rulesDownloaded" << "error" << errorText;
        return;
    }
    if (target.isValid()) {
        // A redirect target may be relative: "b.txt" in answer to "/lists/a.txt" becomes
        // "/lists/b.txt".
        const QUrl next = replyUrl.resolved(target);
        // The count goes up before the test, so the tenth redirect is still followed and the
        // eleventh ends the fetch.
        if (++m_redirects > MAX_REDIRECTS) {
            qWarning().noquote() << "AdBlockSubscription::rulesDownloaded" << "more than" << MAX_REDIRECTS
                                 << "redirects, the last to" << next.toString();
            return;
        }
        if (!adBlockIsWebScheme(next)) {
            qWarning().noquote() << "AdBlockSubscription::rulesDownloaded" << "redirect to a location that is not"
                                 << "http or https:" << next.toString();
            return;
        }
        startFetch(next);
        return;
    }
    if (data.isEmpty()) {
        qWarning().noquote() << "AdBlockSubscription::rulesDownloaded" << "empty response";
        return;
    }
    // Named after m_location, not the address a redirect led to, so that later loads find the
    // copy.
    const QString fileName = rulesFileName();
    QString why;
    if (!AdBlockRulesFile::write(fileName, data, &why)) {
        qWarning().noquote() << "AdBlockSubscription::rulesDownloaded" << "Unable to open adblock file for writing:"
                             << fileName << why;
        return;
    }
    // Set before loadRules so that the list counts as fresh there; loadRules clears it again if it
    // refuses the copy.
    m_lastUpdate = now();
    // Still marked as fetching while the copy is read, so that a copy the
    // reader refuses does not start the next fetch at once.
    m_storingFetch = true;
    loadRules();
    emit changed();
    m_storingFetch = false;
}

const AdBlockRule* AdBlockSubscription::allow(const QString& urlString) const
{
    return m_allowIndex.firstMatch(urlString);
}

const AdBlockRule* AdBlockSubscription::block(const QString& urlString) const
{
    return m_blockIndex.firstMatch(urlString);
}

void AdBlockSubscription::addRule(const AdBlockRule& rule)
{
    // Appending can move the list's storage and leave the cached pointers dangling, so the caches
    // are rebuilt before rulesChanged lets listeners use them. The file is not written; that takes
    // saveRules.
    m_rules.append(rule);
    populateCache();
    emit rulesChanged();
}

void AdBlockSubscription::removeRule(int offset)
{
    if (offset < 0 || offset >= m_rules.size())
        return;
    m_rules.removeAt(offset);
    populateCache();
    emit rulesChanged();
}

void AdBlockSubscription::replaceRule(const AdBlockRule& rule, int offset)
{
    if (offset < 0 || offset >= m_rules.size())
        return;
    // Writing through operator[] detaches a list still shared with a copy from allRules, which
    // moves the elements even though the size stays the same.
    m_rules[offset] = rule;
    populateCache();
    emit rulesChanged();
}

void AdBlockSubscription::saveRules()
{
    const QString fileName = rulesFileName();
    if (fileName.isEmpty() || !ownsRulesFile())
        return;
    // Set for a refused local file, and holds until a load succeeds or the location changes.
    if (m_fileRefused) {
        qWarning().noquote() << "AdBlockSubscription::saveRules" << "not written over the file it could not read:"
                             << fileName;
        return;
    }
    QStringList filters;
    filters.reserve(m_rules.size());
    for (const AdBlockRule& rule : qAsConst(m_rules))
        filters.append(rule.filter());
    QString why;
    // The file's own header is not kept: encode writes its fixed one. For a web list the next
    // successful fetch overwrites what is saved here.
    if (!AdBlockRulesFile::write(fileName, AdBlockRulesFile::encode(filters), &why))
        qWarning().noquote() << "AdBlockSubscription::saveRules" << "Unable to open adblock file for writing:"
                             << fileName << why;
}

void AdBlockSubscription::populateCache()
{
    // The old pointers may already dangle here, so they are dropped without being followed. A
    // disabled list stops after this, with all caches empty.
    m_networkExceptionRules.clear();
    m_networkBlockRules.clear();
    m_pageRules.clear();
    m_allowIndex.clear();
    m_blockIndex.clear();
    if (!m_enabled)
        return;
    for (int i = 0; i < m_rules.size(); ++i) {
        // at() never detaches, so the addresses taken below are those of the elements m_rules
        // itself holds.
        const AdBlockRule& rule = m_rules.at(i);
        if (!rule.isEnabled())
            continue;
        // Tested first, so an element-hiding rule that is also an exception goes to the page rules
        // and not to the network caches.
        if (rule.isCSSRule())
            m_pageRules.append(&rule);
        else if (rule.isException())
            m_networkExceptionRules.append(&rule);
        else
            m_networkBlockRules.append(&rule);
    }
    // The indexes are built once both lists are complete, and keep their order, so the first match
    // is the earliest rule in the file.
    m_allowIndex.setRules(m_networkExceptionRules);
    m_blockIndex.setRules(m_networkBlockRules);
}
