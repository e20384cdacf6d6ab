#include "WebPage.h"

#include <QNetworkReply>
#include <QWebFrame>

#include "BrowserApplication.h"
#include "NetworkAccessManagerProxy.h"

WebPage::WebPage(QObject* parent) : WebPageProxy(parent)
{
    loadSettings();
}

WebPage::~WebPage() = default;

void WebPage::loadSettings() {}

QString WebPage::userAgent() { return QString(); }

bool WebPage::setUserAgent(const QString&) { return false; }

QList<WebPageLinkedResource> WebPage::linkedResources(const QString&) { return {}; }

void WebPage::populateNetworkRequest(QNetworkRequest& request) { WebPageProxy::populateNetworkRequest(request); }

QWebPage* WebPage::createWindow(QWebPage::WebWindowType type) { return QWebPage::createWindow(type); }

QObject* WebPage::createPlugin(const QString&, const QUrl&, const QStringList&, const QStringList&)
{
    return nullptr;
}

bool WebPage::acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type)
{
    return QWebPage::acceptNavigationRequest(frame, request, type);
}

QString WebPage::userAgentForUrl(const QUrl& url) const { return QWebPage::userAgentForUrl(url); }

bool WebPage::supportsExtension(Extension extension) const { return QWebPage::supportsExtension(extension); }

bool WebPage::extension(Extension extension, const ExtensionOption* option, ExtensionReturn* output)
{
    return QWebPage::extension(extension, option, output);
}

void WebPage::handleUnsupportedContent(QNetworkReply* reply)
{
    if (reply)
        reply->abort();
}
