#pragma once
// The one manager through which every web request of the browser travels.
// For each request, in this order: the autofill store sees a POST body, a
// handler of the URL's scheme may answer ("file" folders, "abp" links), the
// Accept-Language header is set, the ad-block filter may answer a GET, then
// Qt's stack with the cookie jar, the disk cache and the proxy. It reads the
// "proxy" and "network" settings, asks the user for server and proxy
// credentials, and installs a new cookie jar at each switch of private
// browsing. Made once by the application object. GUI thread only.

#include <QByteArray>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>

#include "NetworkAccessManagerProxy.h"

class AdBlockNetwork;
class CookieJar;
class QAuthenticator;
class QNetworkProxy;
class SchemeAccessHandler;

class NetworkAccessManager final : public NetworkAccessManagerProxy
{
    Q_OBJECT

public:
    explicit NetworkAccessManager(QObject* parent);

    // Replaces an earlier handler of the scheme; not owned.
    void setSchemeHandler(const QString& scheme, SchemeAccessHandler* handler);
    // The jar installed now (private browsing replaces it); none when it is
    // not a CookieJar.
    CookieJar* cookieJar() const;
    // What requests carry as Accept-Language; empty: Qt's own.
    QByteArray acceptLanguage() const { return m_acceptLanguage; }

signals:
    // Each reply of Qt's own stack, with the request as it was sent.
    void requestCreated(QNetworkAccessManager::Operation op, const QNetworkRequest& request, QNetworkReply* reply);

public slots:
    void loadSettings();

private slots:
    // Both ask modally; Cancel leaves the authenticator empty.
    void authenticationRequired(QNetworkReply* reply, QAuthenticator* auth);
    void proxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* auth);
    void privacyChanged(bool isPrivate);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData = nullptr) override;

private:
    QByteArray m_acceptLanguage;
    QHash<QString, SchemeAccessHandler*> m_schemeHandlers;
    AdBlockNetwork* m_adBlockNetwork = nullptr;
};
