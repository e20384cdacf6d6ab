#include "AdBlockSchemeAccessHandler.h"

#include <memory>
#include <string_view>

#include <QMessageBox>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>

#include "AdBlockDialog.h"
#include "AdBlockManager.h"
#include "AdBlockModel.h"
#include "AdBlockSubscription.h"
#include "AdBlockSubscriptionUrl.h"
#include "ProgramStatics.h"
#include "TreeSortFilterProxyModel.h"
#include "WebPage.h"
#include "WebPageProxy.h"

namespace {

constexpr std::string_view LogTag = "AdBlock";

void warnSubscribeLink(const QString& text)
{
    qWarning("%s", qPrintable(text));
    ELLOG_WARN(text.toStdString());
}

// Only what the user was shown goes into the subscription: a page's own
// "enabled" or "lastUpdate" could otherwise keep the list from ever being
// fetched.
QUrl subscriptionUrl(const AdBlockSchemeAccessHandler::Offer& offer)
{
    AdBlockSubscriptionUrl url;
    url.valid = true;
    url.title = offer.title;
    url.location = offer.location.toEncoded();
    return url.toUrl();
}

// The new list as the tree's current row, through the search field's
// filter; the last row the filter shows when it hides the new list.
void showAsCurrentRow(AdBlockDialog* dialog, AdBlockSubscription* subscription)
{
    QModelIndex row = dialog->proxyModel()->mapFromSource(dialog->model()->index(subscription));
    const int rows = dialog->proxyModel()->rowCount();
    if (!row.isValid() && rows > 0)
        row = dialog->proxyModel()->index(rows - 1, 0);
    if (row.isValid())
        dialog->treeView->setCurrentIndex(row);
}

} // namespace

AdBlockSchemeAccessHandler::AdBlockSchemeAccessHandler(QObject* parent) : SchemeAccessHandler(parent) {}

QNetworkReply* AdBlockSchemeAccessHandler::createRequest(QNetworkAccessManager::Operation op,
                                                         const QNetworkRequest& request, QIODevice*)
{
    const QUrl link = request.url();
    if (op != QNetworkAccessManager::GetOperation || link.path() != QLatin1String("subscribe"))
        return nullptr;
    // An image or a frame of a page, or a script, subscribes to nothing.
    if (!isMainFrameLinkTheUserClicked(request)) {
        warnSubscribeLink(QStringLiteral("AdBlockSchemeAccessHandler: not asked, no main-frame link the user clicked: ") +
                          link.toString());
        return nullptr;
    }
    Offer offer;
    if (!readOffer(link, &offer)) {
        warnSubscribeLink(QStringLiteral("AdBlockSchemeAccessHandler: refused, the list is not at an http or https address: ") +
                          QString::fromUtf8(AdBlockSubscriptionUrl::parse(link).location));
        return nullptr;
    }
    // Not from inside the engine's request: the question runs an event loop.
    QTimer::singleShot(0, this, [this, offer] { ask(offer); });
    return nullptr;
}

bool AdBlockSchemeAccessHandler::readOffer(const QUrl& link, Offer* offer)
{
    const AdBlockSubscriptionUrl parsed = AdBlockSubscriptionUrl::parse(link);
    if (!parsed.valid)
        return false;
    const QUrl location = QUrl::fromEncoded(parsed.location);
    if (!location.isValid() || location.host().isEmpty() ||
        (location.scheme() != QLatin1String("http") && location.scheme() != QLatin1String("https")))
        return false;
    if (offer != nullptr) {
        offer->title = parsed.title;
        offer->location = location;
    }
    return true;
}

bool AdBlockSchemeAccessHandler::isMainFrameLinkTheUserClicked(const QNetworkRequest& request)
{
    const QVariant type =
        request.attribute(static_cast<QNetworkRequest::Attribute>(WebPageProxy::pageAttributeId() + 1));
    if (!type.isValid() || type.toInt() != QWebPage::NavigationTypeLinkClicked)
        return false;
    auto* frame = qobject_cast<QWebFrame*>(request.originatingObject());
    if (frame == nullptr || frame->page() == nullptr || frame != frame->page()->mainFrame())
        return false;
    auto* page = qobject_cast<WebPage*>(frame->page());
    return page != nullptr && page->lastNavigationByUser();
}

void AdBlockSchemeAccessHandler::ask(const Offer& offer)
{
    AdBlockManager* manager = AdBlockManager::instance();
    // A list already subscribed is shown, not added a second time; looked
    // for again after the question, which a second click may have answered.
    const auto showSubscribed = [manager, &offer] {
        for (AdBlockSubscription* subscription : manager->subscriptions()) {
            if (subscription->location() != offer.location)
                continue;
            if (AdBlockDialog* dialog = manager->showDialog()) {
                showAsCurrentRow(dialog, subscription);
                dialog->raise();
                dialog->activateWindow();
            }
            return true;
        }
        return false;
    };
    if (showSubscribed())
        return;
    QMessageBox box(QMessageBox::Question, tr("Subscribe?"),
                    tr("Subscribe to this AdBlock subscription?\n%1\n%2").arg(offer.title, offer.location.toString()),
                    QMessageBox::Yes | QMessageBox::No);
    // The title is the page's text, never markup.
    box.setTextFormat(Qt::PlainText);
    if (box.exec() != QMessageBox::Yes || showSubscribed())
        return;
    auto* subscription = new AdBlockSubscription(subscriptionUrl(offer), manager);
    manager->addSubscription(subscription);
    AdBlockDialog* dialog = manager->showDialog();
    if (dialog == nullptr)
        return;
    showAsCurrentRow(dialog, subscription);
    // The fetch's changes reset the tree, which forgets its current row:
    // the new list is made current again until its first fetch is over.
    auto keepCurrent = std::make_shared<QMetaObject::Connection>();
    QPointer<AdBlockSubscription> fetched(subscription);
    *keepCurrent = connect(dialog->model(), &QAbstractItemModel::modelReset, dialog, [dialog, fetched, keepCurrent] {
        if (fetched.isNull() || !fetched->isDownloading())
            QObject::disconnect(*keepCurrent);
        if (!fetched.isNull())
            showAsCurrentRow(dialog, fetched);
    });
    dialog->raise();
    dialog->activateWindow();
    dialog->setFocus();
}
