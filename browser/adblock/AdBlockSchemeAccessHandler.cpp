#include "AdBlockSchemeAccessHandler.h"

#include <string_view>

#include <QAbstractProxyModel>
#include <QMessageBox>
#include <QNetworkRequest>
#include <QTimer>
#include <QTreeView>
#include <QWebFrame>
#include <QWebPage>

#include "AdBlockManager.h"
#include "AdBlockSubscription.h"
#include "AdBlockSubscriptionUrl.h"
#include "BrowserData.h"
#include "ProgramStatics.h"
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

// The last list of the manager (the one just added) as the tree's current
// row, found through the search field's proxy when there is one.
void showLastSubscription(QWidget* dialog)
{
    auto* tree = dialog != nullptr ? dialog->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
    QAbstractItemModel* model = tree != nullptr ? tree->model() : nullptr;
    if (model == nullptr)
        return;
    QModelIndex row;
    if (auto* proxy = qobject_cast<QAbstractProxyModel*>(model)) {
        QAbstractItemModel* source = proxy->sourceModel();
        if (source != nullptr && source->rowCount() > 0)
            row = proxy->mapFromSource(source->index(source->rowCount() - 1, 0));
    }
    if (!row.isValid() && model->rowCount() > 0)
        row = model->index(model->rowCount() - 1, 0);
    if (row.isValid())
        tree->setCurrentIndex(row);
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
    QMessageBox box(QMessageBox::Question, tr("Subscribe?"),
                    tr("Subscribe to this AdBlock subscription?\n%1\n%2").arg(offer.title, offer.location.toString()),
                    QMessageBox::Yes | QMessageBox::No);
    // The title is the page's text, never markup.
    box.setTextFormat(Qt::PlainText);
    if (box.exec() != QMessageBox::Yes)
        return;
    AdBlockManager* manager = AdBlockManager::instance();
    auto* subscription = new AdBlockSubscription(subscriptionUrl(offer), manager);
    manager->addSubscription(subscription);
    AdBlockDialog* dialog = manager->showDialog();
    if (dialog == nullptr)
        return;
    showLastSubscription(dialog);
    dialog->raise();
    dialog->activateWindow();
    dialog->setFocus();
}
