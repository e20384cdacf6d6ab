/*
 * Gives ad-block tests an empty shared manager and rule lists read from local files. A Lists
 * object clears the manager and the custom rules file when it is made and again when it is
 * destroyed. In between, add() writes a file in a temporary folder and subscribes to it, and
 * rewrite() can change that file beneath the subscription. Titles() and Filters() read the result
 * back for comparison.
 */
#include "AdBlockDialogLists.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrl>

#include "AdBlockManager.h"
#include "AdBlockSubscription.h"
#include "BrowserApplication.h"

namespace AdBlockDialogLists {

void EmptyManager()
{
    AdBlockManager* manager = AdBlockManager::instance();
    // Works on a copy of the list, since each removal changes the manager's own.
    const QList<AdBlockSubscription*> listed = manager->subscriptions();
    for (AdBlockSubscription* subscription : listed)
        manager->removeSubscription(subscription);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString CustomRulesFile()
{
    return BrowserApplication::dataLocationFile(QStringLiteral("adblock_subscription_custom"));
}

Lists::Lists()
{
    EmptyManager();
    QFile::remove(CustomRulesFile());
}

Lists::~Lists()
{
    EmptyManager();
    QFile::remove(CustomRulesFile());
}

QString Lists::path(int n) const
{
    return m_folder.filePath(QStringLiteral("list%1.txt").arg(n));
}

void Lists::rewrite(int n, const QStringList& lines) const
{
    QFile file(path(n));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write("[Adblock Plus 2.0]\n");
    for (const QString& line : lines)
        file.write(line.toUtf8() + '\n');
}

AdBlockSubscription* Lists::add(const QString& title, const QStringList& lines, bool enabled)
{
    const int n = m_count++;
    rewrite(n, lines);
    // Both values go in with one arg() call. Chained calls would take the "%2F" of the encoded
    // address for the place marker %2.
    QString url = QStringLiteral("abp:subscribe?location=%1&title=%2")
                      .arg(QString::fromLatin1(QUrl::toPercentEncoding(QUrl::fromLocalFile(path(n)).toString())),
                           QString::fromLatin1(QUrl::toPercentEncoding(title)));
    if (!enabled)
        url += QStringLiteral("&enabled=false");
    AdBlockManager* manager = AdBlockManager::instance();
    auto* subscription = new AdBlockSubscription(QUrl(url), manager);
    manager->addSubscription(subscription);
    return subscription;
}

QStringList Titles()
{
    QStringList titles;
    for (const AdBlockSubscription* subscription : AdBlockManager::instance()->subscriptions())
        titles << subscription->title();
    return titles;
}

QStringList Filters(const AdBlockSubscription* subscription)
{
    QStringList filters;
    for (const AdBlockRule& rule : subscription->allRules())
        filters << rule.filter();
    return filters;
}

} // namespace AdBlockDialogLists
