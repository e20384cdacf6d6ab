#pragma once
// The browser's one store of visited pages: QtWebKit's history interface
// (visits reported, visited links asked), the list of visits newest first,
// the file "history" in the browser's data folder (appended to, rewritten
// whole only when visits went or the order was repaired), expiry by the
// user's limit, and the three models the menu, dialog and completion show.
// One per process (BrowserApplication::sharedHistoryManager). GUI thread only.

#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWebHistoryInterface>

#include "HistoryEntry.h"
#include "HistoryFilterModel.h"

class AutoSaver;
class HistoryModel;
class HistoryTreeModel;
class QUrl;

class HistoryManager final : public QWebHistoryInterface
{
    Q_OBJECT
    Q_PROPERTY(int daysToExpire READ daysToExpire WRITE setDaysToExpire)

public:
    // Expiry checks wait at most this long, then look again.
    static constexpr qint64 MAX_EXPIRY_WAIT_SECONDS = 7 * 24 * 3600;
    static constexpr int DEFAULT_DAYS_TO_EXPIRE = 30;

    // Loads the file and, as the process's shared manager (fileName empty:
    // BrowserApplication::dataLocationFile("history")), installs itself as
    // QtWebKit's history interface; a manager over a file of its own does not,
    // since QtWebKit deletes a parentless interface it replaces. The clock
    // (empty: the system's) dates visits and drives expiry and scores.
    explicit HistoryManager(QObject* parent = nullptr, HistoryClock clock = HistoryClock(),
                            const QString& fileName = QString());
    ~HistoryManager() override;

    bool historyContains(const QString& url) const override;
    void addHistoryEntry(const QString& url) override;

    void updateHistoryEntry(const QUrl& url, const QString& title);
    // The newest visit of the address (with that title when one is given).
    void removeHistoryEntry(const QUrl& url, const QString& title);
    // Every visit of these address texts, and only those (the dialog's delete).
    void removeAddresses(const QSet<QString>& urls);

    int daysToExpire() const { return m_daysToExpire; }
    void setDaysToExpire(int limit);

    QList<HistoryEntry> entries() const { return m_history; }
    // The list itself, valid until the next change.
    const QList<HistoryEntry>& historyList() const { return m_history; }
    void replaceEntries(const QList<HistoryEntry>& entries, bool alreadySorted);
    void addEntry(const HistoryEntry& entry);
    void removeEntry(const HistoryEntry& entry);

    HistoryModel* historyModel() const { return m_historyModel; }
    HistoryFilterModel* completionModel() const { return m_historyFilterModel; }
    HistoryTreeModel* historyTreeModel() const { return m_historyTreeModel; }

    QString sharedString(const QString& text);
    QDateTime now() const;
    const HistoryClock& clock() const { return m_clock; }
    QString fileName() const { return m_fileName; }

    // Test hooks: the armed timers' intervals in ms, -1 when not running.
    int TEST_expiryInterval() const { return m_expiryTimer.isActive() ? m_expiryTimer.interval() : -1; }
    int TEST_frecencyInterval() const { return m_frecencyTimer.isActive() ? m_frecencyTimer.interval() : -1; }
    bool TEST_savePending() const;

signals:
    void historyCleared();
    void historyReset();
    void entryAdded(const HistoryEntry& item);
    void entryRemoved(const HistoryEntry& item);
    void entryUpdated(int offset);

public slots:
    void clear();
    void loadSettings();

private slots:
    void save();
    void checkForExpired();
    void refreshFrecencies();

private:
    void load();
    void scheduleFrecencyRefresh();
    // The next save rewrites the whole file.
    void forgetSaved() { m_newestSaved = HistoryEntry(); }

    HistoryClock m_clock;
    QString m_fileName;
    AutoSaver* m_autoSaver;
    int m_daysToExpire = DEFAULT_DAYS_TO_EXPIRE;
    QTimer m_expiryTimer;
    QTimer m_frecencyTimer;
    QSet<QString> m_stringPool;
    QList<HistoryEntry> m_history;
    // The newest visit already in the file (matched by address and time); none
    // (invalid time): the next save rewrites the whole file.
    HistoryEntry m_newestSaved;
    HistoryModel* m_historyModel = nullptr;
    HistoryFilterModel* m_historyFilterModel = nullptr;
    HistoryTreeModel* m_historyTreeModel = nullptr;
};
