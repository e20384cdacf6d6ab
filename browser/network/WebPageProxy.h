#pragma once
// The QWebPage base of the browser's pages: it marks each request the page
// sends with the page itself, so the shared network manager (and the form
// store behind it) can tell which page a request came from. GUI thread only.

#include <QNetworkRequest>
#include <QWebPage>

class WebPageProxy : public QWebPage
{
    Q_OBJECT

public:
    explicit WebPageProxy(QObject* parent = nullptr);

    // The request attribute holding the sending page (a void pointer in a
    // QVariant); the next id up holds the navigation type of the page's last
    // navigation.
    static int pageAttributeId() { return QNetworkRequest::User + 100; }

    // Called by the page's own network manager on a copy of every request.
    virtual void populateNetworkRequest(QNetworkRequest& request);
};
