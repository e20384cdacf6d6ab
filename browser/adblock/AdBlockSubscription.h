#pragma once
// One ad-block rule list: where it comes from (a web address, fetched through
// the manager's network access manager and kept as
// "adblock_subscription_<SHA-1 of the address>" in the data folder, or a local
// file, only ever read unless it is in the data folder), its title, switch
// and last fetch, its rules in file order, and the caches of its enabled
// exception, blocking and element-hiding rules, rebuilt after every change.
// A subscription whose parent is an AdBlockManager takes that manager's
// clock and network access manager. GUI thread only.

#include <memory>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "AdBlockRule.h"
#include "AdBlockRuleIndex.h"

class AdBlockManager;
class QNetworkAccessManager;
class QNetworkReply;

class AdBlockSubscription final : public QObject
{
    Q_OBJECT

public:
    // Lists older than this are fetched again.
    static constexpr int UPDATE_DAYS = 7;
    // Redirects one fetch follows, to http or https only.
    static constexpr int MAX_REDIRECTS = 10;

    // Parses the URL (AdBlockSubscriptionUrl), reads the rules file and
    // fetches the list when it was never fetched or is over UPDATE_DAYS old.
    // A URL of another scheme or path gives an empty, disabled subscription.
    explicit AdBlockSubscription(const QUrl& url, QObject* parent = nullptr);
    ~AdBlockSubscription() override;

    QUrl url() const;

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    QUrl location() const;
    // Also forgets the last fetch.
    void setLocation(const QUrl& url);
    QDateTime lastUpdate() const { return m_lastUpdate; }

    // Fetches the list, or reads a local file again; nothing while a fetch
    // is running or without a location.
    void updateNow();
    bool isDownloading() const;

    // The first enabled exception (allow) or blocking (block) rule, in list
    // order, that matches the encoded URL; none when no rule does. Valid until
    // the next change of the rules or of the switch.
    const AdBlockRule* allow(const QString& urlString) const;
    const AdBlockRule* block(const QString& urlString) const;
    // The enabled element-hiding rules, in list order (same validity).
    QList<const AdBlockRule*> pageRules() const { return m_pageRules; }

    QList<AdBlockRule> allRules() const { return m_rules; }
    void addRule(const AdBlockRule& rule);
    // An offset outside the list is ignored.
    void removeRule(int offset);
    void replaceRule(const AdBlockRule& rule, int offset);

    // Writes the rules file, when it is the fetched copy or the custom rules
    // file (in the data folder); another local file is never written.
    void saveRules();

    // The file the rules are read from: the local file of a "file" location,
    // else the data-folder copy; empty without a location.
    QString rulesFileName() const;

    // Test hooks: the exception and blocking caches, in list order.
    QList<const AdBlockRule*> TEST_exceptionRules() const { return m_networkExceptionRules; }
    QList<const AdBlockRule*> TEST_blockRules() const { return m_networkBlockRules; }

signals:
    void changed();
    void rulesChanged();

private slots:
    void rulesDownloaded();

private:
    void parseUrl(const QUrl& url);
    void loadRules();
    void populateCache();
    QDateTime now() const;
    QNetworkAccessManager* networkAccessManager() const;
    // The rules file is ours to write and remove (in the data folder).
    bool ownsRulesFile() const;
    void startFetch(const QUrl& url);

    QString m_title;
    QByteArray m_location;
    QDateTime m_lastUpdate;
    bool m_enabled = false;
    QPointer<QNetworkReply> m_downloading;
    int m_redirects = 0;
    bool m_storingFetch = false;
    // The file as last read was refused (too long a line, too many lines):
    // saving must not write the few rules held over it.
    bool m_fileRefused = false;
    QList<AdBlockRule> m_rules;
    QList<const AdBlockRule*> m_networkExceptionRules;
    QList<const AdBlockRule*> m_networkBlockRules;
    QList<const AdBlockRule*> m_pageRules;
    // Over the two network caches: their first match, found quickly.
    AdBlockRuleIndex m_allowIndex;
    AdBlockRuleIndex m_blockIndex;
    QPointer<AdBlockManager> m_manager;
};
