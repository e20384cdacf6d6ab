#pragma once
// The one owner of the ad-blocking state: the switch and the subscriptions
// (settings group "AdBlock", read on first use, saved by an AutoSaver some
// seconds after each change), the custom rules list, the request filter and
// the page filter (made on first use) and the one open configuration dialog.
// The saved subscriptions are made again when the settings are read, so the
// first filtered request already sees them. GUI thread only.

#include <functional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class AdBlockDialog;
class AdBlockNetwork;
class AdBlockPage;
class AdBlockSubscription;
class AutoSaver;
class QNetworkAccessManager;

class AdBlockManager final : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // The process's manager, made on first use as a child of the shared
    // network access manager (of the application object without one).
    static AdBlockManager* instance();

    // A manager of its own (tests): the clock dates fetches (empty: the
    // system's); the network access manager fetches lists (none: the shared
    // one). Settings are read on first use as for the shared manager.
    explicit AdBlockManager(QObject* parent = nullptr, Clock clock = Clock(),
                            QNetworkAccessManager* network = nullptr);
    ~AdBlockManager() override;

    bool isEnabled();
    AdBlockNetwork* network();
    AdBlockPage* page();

    QList<AdBlockSubscription*> subscriptions();
    // Appended; its changes are relayed as rulesChanged. None is ignored.
    void addSubscription(AdBlockSubscription* subscription);
    // Saves pending changes first; the rules file stays. None is ignored.
    void removeSubscription(AdBlockSubscription* subscription);
    // The list of the user's own rules, made (and added) when missing.
    AdBlockSubscription* customRules();

    static QUrl customSubscriptionLocation();
    static QUrl customSubscriptionUrl();

    // The ad-filter project's pages: "AdBlock"/"projectSite" (default under
    // BrowserApplication::serviceSite) with "/en/filters" and
    // "/en/subscriptions".
    static QUrl projectSite();
    static QUrl filtersPage();
    static QUrl subscriptionsPage();

    QDateTime now() const;
    QNetworkAccessManager* networkAccessManager() const;

    // Test hook: a save is waiting in the AutoSaver.
    bool TEST_savePending() const;

    // The switch for a user who never set it: taken when the settings hold no
    // saved value; a saved one stays as the user left it.
    void setDefaultEnabled(bool enabled);

public slots:
    void setEnabled(bool enabled);
    // Opens the one dialog (made when none is open) and returns it.
    AdBlockDialog* showDialog();

signals:
    // Also drops the engine's memory caches while blocking is on.
    void rulesChanged();

private slots:
    void save();

private:
    void load();

    bool m_loaded = false;
    bool m_enabled = true;
    bool m_switchSaved = false;
    AutoSaver* m_saveTimer;
    QPointer<AdBlockDialog> m_adBlockDialog;
    AdBlockNetwork* m_adBlockNetwork = nullptr;
    AdBlockPage* m_adBlockPage = nullptr;
    QList<AdBlockSubscription*> m_subscriptions;
    Clock m_clock;
    QPointer<QNetworkAccessManager> m_network;
};
