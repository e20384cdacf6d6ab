/*
 * Walks the subscriptions in list order and tries each rule of pageRules() on the page's main
 * document: the text before "##" is compared with the page's host, and the text after it is a
 * selector whose elements are hidden and then removed. Rules work on the live document one after
 * another, so a later rule searches what the earlier ones left. The host is read once per call.
 */
#include "AdBlockPage.h"

#include <QStringList>
#include <QWebElement>
#include <QWebElementCollection>
#include <QWebFrame>
#include <QWebPage>

#include "AdBlockManager.h"
#include "AdBlockRule.h"
#include "AdBlockSubscription.h"

AdBlockPage::AdBlockPage(QObject* parent) : QObject(parent) {}

AdBlockManager* AdBlockPage::owningManager() const
{
    if (auto* manager = qobject_cast<AdBlockManager*>(parent()))
        return manager;
    return AdBlockManager::instance();
}

void AdBlockPage::applyRulesToPage(QWebPage* page)
{
    if (page == nullptr || page->mainFrame() == nullptr)
        return;
    AdBlockManager* manager = owningManager();
    if (manager == nullptr || !manager->isEnabled())
        return;
    const QString host = page->mainFrame()->url().host();
    for (AdBlockSubscription* subscription : manager->subscriptions()) {
        if (subscription == nullptr)
            continue;
        for (const AdBlockRule* rule : subscription->pageRules())
            checkRule(rule, page, host);
    }
}

void AdBlockPage::checkRule(const AdBlockRule* rule, QWebPage* page, const QString& host)
{
    if (rule == nullptr || !rule->isEnabled())
        return;
    const QString filter = rule->filter();
    const int at = filter.indexOf(QLatin1String("##"));
    if (at < 0)
        return;
    // No text before "##" means no limit on the host: "##.ad" gives 0 here, "a.com,b.com##.ad"
    // gives 11 and two domains.
    if (at > 0) {
        // A plain "ends with", no dot boundary: "badexample.com" is on
        // "example.com" too, as the lists expect of these rules.
        bool match = false;
        const QStringList domains = filter.left(at).split(QLatin1Char(','), Qt::KeepEmptyParts);
        for (const QString& domain : domains) {
            if (domain.startsWith(QLatin1Char('~'))) {
                if (host.endsWith(domain.mid(1)))
                    return;
                match = true;
            }
            if (host.endsWith(domain))
                match = true;
        }
        if (!match)
            return;
    }
    const QString selector = filter.mid(at + 2);
    const QWebElementCollection elements = page->mainFrame()->documentElement().findAll(selector);
    // A QWebElement is a handle on the document's own element, so changing the loop's copy changes
    // the page.
    for (QWebElement element : elements) {
        element.setStyleProperty(QStringLiteral("visibility"), QStringLiteral("hidden"));
        element.removeFromDocument();
    }
}
