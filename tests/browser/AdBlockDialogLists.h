#pragma once
// Lists for the ad-block dialog's tests: rule files in a folder of the
// test's, subscribed as local files (read, never fetched), and the shared
// manager emptied around each test, its custom rules file removed.
// GUI thread only.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class AdBlockSubscription;

namespace AdBlockDialogLists {

class Lists
{
public:
    // Empties the manager and removes its custom rules file.
    Lists();
    ~Lists();
    Lists(const Lists&) = delete;
    Lists& operator=(const Lists&) = delete;

    // A list file with the header and these lines, subscribed last.
    AdBlockSubscription* add(const QString& title, const QStringList& lines, bool enabled = true);
    // Rewrites the list file behind add()'s n-th list.
    void rewrite(int n, const QStringList& lines) const;
    QString path(int n) const;

private:
    QTemporaryDir m_folder;
    int m_count = 0;
};

// The manager's subscriptions' titles, in list order.
QStringList Titles();
// The filter texts of the subscription's rules.
QStringList Filters(const AdBlockSubscription* subscription);
// The data folder's custom rules file.
QString CustomRulesFile();
// Removes every subscription from the manager and lets their deletion run.
void EmptyManager();

} // namespace AdBlockDialogLists
