/*
 * Holds the blocking switch and the list of subscriptions, and keeps both in the settings. Reading
 * is put off until load() is first needed; the accessors that depend on saved state call it
 * themselves. Changes, its own and those relayed from subscriptions, meet in rulesChanged, which
 * starts the delayed save and, with blocking on, empties the engine's caches. load() fills the
 * list without that signal, so that reading does not cause writing.
 */
#include "AdBlockManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QUrl>
#include <QWebSettings>

#include "AdBlockDialog.h"
#include "AdBlockNetwork.h"
#include "AdBlockPage.h"
#include "AdBlockSubscription.h"
#include "AdBlockSubscriptionUrl.h"
#include "AutoSaver.h"
#include "BrowserApplication.h"
#include "NetworkAccessManager.h"

namespace {

const QString ADBLOCK_SETTINGS_GROUP = QStringLiteral("AdBlock");

QUrl adBlockProjectPage(const QString& path)
{
    QUrl url = AdBlockManager::projectSite();
    QString base = url.path();
    // Trailing slashes go because the added path starts with one: "/adblock/" and "/en/filters"
    // give "/adblock/en/filters".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

}  // namespace

AdBlockManager* AdBlockManager::instance()
{
    // The parent deletes the manager. The guarded pointer then turns null, and a later call makes
    // a new manager instead of returning a dangling one.
    static QPointer<AdBlockManager> manager;
    if (manager.isNull()) {
        QObject* parent = BrowserApplication::sharedNetworkAccessManager();
        if (parent == nullptr)
            parent = QCoreApplication::instance();
        manager = new AdBlockManager(parent);
    }
    return manager.data();
}

AdBlockManager::AdBlockManager(QObject* parent, Clock clock, QNetworkAccessManager* network)
    : QObject(parent), m_saveTimer(new AutoSaver(this)), m_clock(std::move(clock)), m_network(network)
{
    connect(this, &AdBlockManager::rulesChanged, m_saveTimer, &AutoSaver::changeOccurred);
    // The engine answers from its memory cache without a request, so what it
    // holds would pass the new rules until a reload: it asks again.
    connect(this, &AdBlockManager::rulesChanged, this, [this] {
        if (m_enabled)
            QWebSettings::clearMemoryCaches();
    });
}

AdBlockManager::~AdBlockManager()
{
    // A change still waiting for the timer is written now, while the list and the subscriptions,
    // which are child objects, still exist.
    m_saveTimer->saveIfNeccessary();
}

QDateTime AdBlockManager::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QNetworkAccessManager* AdBlockManager::networkAccessManager() const
{
    if (m_network)
        return m_network.data();
    return BrowserApplication::sharedNetworkAccessManager();
}

bool AdBlockManager::TEST_savePending() const
{
    return m_saveTimer->isPending();
}

bool AdBlockManager::isEnabled()
{
    load();
    return m_enabled;
}

void AdBlockManager::setEnabled(bool enabled)
{
    // isEnabled() loads the settings first. The comparison is then with the saved value, and a
    // later load cannot overwrite the new one.
    if (isEnabled() == enabled)
        return;
    m_enabled = enabled;
    emit rulesChanged();
}

void AdBlockManager::setDefaultEnabled(bool enabled)
{
    if (!m_loaded) {
        // The default the first read of the settings falls back on.
        m_enabled = enabled;
        return;
    }
    // Already loaded: the default applies only if no switch value was found or written so far, and
    // then takes the normal path with its signal.
    if (!m_switchSaved)
        setEnabled(enabled);
}

AdBlockNetwork* AdBlockManager::network()
{
    if (m_adBlockNetwork == nullptr)
        m_adBlockNetwork = new AdBlockNetwork(this);
    return m_adBlockNetwork;
}

AdBlockPage* AdBlockManager::page()
{
    if (m_adBlockPage == nullptr)
        m_adBlockPage = new AdBlockPage(this);
    return m_adBlockPage;
}

QList<AdBlockSubscription*> AdBlockManager::subscriptions()
{
    load();
    return m_subscriptions;
}

void AdBlockManager::addSubscription(AdBlockSubscription* subscription)
{
    if (subscription == nullptr)
        return;
    load();
    // A second entry would also connect the signals twice and relay each change twice.
    if (m_subscriptions.contains(subscription))
        return;
    m_subscriptions.append(subscription);
    connect(subscription, &AdBlockSubscription::rulesChanged, this, &AdBlockManager::rulesChanged);
    connect(subscription, &AdBlockSubscription::changed, this, &AdBlockManager::rulesChanged);
    emit rulesChanged();
}

void AdBlockManager::removeSubscription(AdBlockSubscription* subscription)
{
    if (subscription == nullptr)
        return;
    // save() writes the rules of listed subscriptions only, so pending edits of this one must be
    // written before it leaves the list.
    m_saveTimer->saveIfNeccessary();
    if (!m_subscriptions.removeOne(subscription))
        return;
    disconnect(subscription, nullptr, this, nullptr);
    // Only a subscription the manager is parent of is deleted, and only once control is back in
    // the event loop, so callers still holding the pointer can finish.
    if (subscription->parent() == this)
        subscription->deleteLater();
    emit rulesChanged();
}

AdBlockSubscription* AdBlockManager::customRules()
{
    const QUrl location = customSubscriptionLocation();
    // The custom list is known by its location alone, so a renamed one is still found.
    for (AdBlockSubscription* subscription : subscriptions())
        if (subscription->location() == location)
            return subscription;
    auto* custom = new AdBlockSubscription(customSubscriptionUrl(), this);
    addSubscription(custom);
    return custom;
}

QUrl AdBlockManager::customSubscriptionLocation()
{
    return QUrl::fromLocalFile(BrowserApplication::dataLocationFile(QStringLiteral("adblock_subscription_custom")));
}

QUrl AdBlockManager::customSubscriptionUrl()
{
    AdBlockSubscriptionUrl parts;
    parts.valid = true;
    parts.location = customSubscriptionLocation().toEncoded();
    parts.title = tr("Custom Rules");
    return parts.toUrl();
}

QUrl AdBlockManager::projectSite()
{
    QSettings settings;
    settings.beginGroup(ADBLOCK_SETTINGS_GROUP);
    const QVariant site = settings.value(QStringLiteral("projectSite"));
    if (site.isValid())
        return QUrl(site.toString());
    // Resolved as a relative reference, which replaces whatever follows the last slash of the
    // site's path: "/a/" and "/a/b" both give "/a/adblock".
    return BrowserApplication::serviceSite().resolved(QUrl(QStringLiteral("adblock")));
}

QUrl AdBlockManager::filtersPage()
{
    return adBlockProjectPage(QStringLiteral("/en/filters"));
}

QUrl AdBlockManager::subscriptionsPage()
{
    return adBlockProjectPage(QStringLiteral("/en/subscriptions"));
}

AdBlockDialog* AdBlockManager::showDialog()
{
    // Closing deletes the dialog and so clears the guarded pointer; the next call then makes a new
    // one.
    if (m_adBlockDialog.isNull()) {
        m_adBlockDialog = new AdBlockDialog;
        m_adBlockDialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_adBlockDialog->show();
    return m_adBlockDialog.data();
}

void AdBlockManager::load()
{
    if (m_loaded)
        return;
    // Set before the work starts, so a call that comes back here during loading returns at once.
    m_loaded = true;
    QSettings settings;
    settings.beginGroup(ADBLOCK_SETTINGS_GROUP);
    m_switchSaved = settings.contains(QStringLiteral("enabled"));
    // The present value serves as the fallback, which is how a default set before loading takes
    // effect.
    m_enabled = settings.value(QStringLiteral("enabled"), m_enabled).toBool();
    const QStringList saved = settings.value(QStringLiteral("subscriptions")).toStringList();
    settings.endGroup();
    // Back as they were saved: nothing changed, so nothing is saved again.
    for (const QString& text : saved) {
        const QUrl url = QUrl::fromEncoded(text.toUtf8());
        const AdBlockSubscriptionUrl parsed = AdBlockSubscriptionUrl::parse(url);
        // A malformed entry is skipped with a warning and the rest still load. As save() writes
        // only the list in memory, the next save drops the entry from the settings.
        if (!parsed.valid || parsed.location.isEmpty()) {
            qWarning().noquote() << "AdBlockManager::load" << "not a subscription:" << text;
            continue;
        }
        auto* subscription = new AdBlockSubscription(url, this);
        m_subscriptions.append(subscription);
        connect(subscription, &AdBlockSubscription::rulesChanged, this, &AdBlockManager::rulesChanged);
        connect(subscription, &AdBlockSubscription::changed, this, &AdBlockManager::rulesChanged);
    }
}

void AdBlockManager::save()
{
    // Without this, a save before the first load would replace the stored subscriptions with an
    // empty list.
    if (!m_loaded)
        return;
    QStringList saved;
    for (AdBlockSubscription* subscription : qAsConst(m_subscriptions)) {
        // An empty one (another path than "subscribe") holds nothing to keep.
        if (subscription == nullptr || subscription->location().isEmpty())
            continue;
        saved.append(QString::fromUtf8(subscription->url().toEncoded()));
        subscription->saveRules();
    }
    QSettings settings;
    settings.beginGroup(ADBLOCK_SETTINGS_GROUP);
    settings.setValue(QStringLiteral("enabled"), m_enabled);
    // From now on a stored value exists, and setDefaultEnabled() no longer changes the switch.
    m_switchSaved = true;
    settings.setValue(QStringLiteral("subscriptions"), saved);
}
