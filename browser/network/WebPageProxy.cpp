/*
 * Stores the page in the request as a void pointer, to be cast back to exactly WebPageProxy.
 */
#include "WebPageProxy.h"

WebPageProxy::WebPageProxy(QObject* parent) : QWebPage(parent) {}

void WebPageProxy::populateNetworkRequest(QNetworkRequest& request)
{
    request.setAttribute(static_cast<QNetworkRequest::Attribute>(pageAttributeId()),
                         QVariant::fromValue(static_cast<void*>(this)));
}
