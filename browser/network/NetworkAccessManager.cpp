/*
 * Decides who answers a web request and holds what requests share: scheme handlers, proxy, cache,
 * cookie jar and language header. createRequest asks the possible sources in a fixed order and
 * returns the first reply it gets; requestCreated is emitted just for requests that reach Qt's
 * stack. loadSettings fills the proxy, language and cache state during construction and can be
 * called again to apply changed settings. The two credential slots block in a modal dialog, and
 * privacyChanged swaps the cookie jar.
 */
#include "NetworkAccessManager.h"

#include <QApplication>
#include <QAuthenticator>
#include <QDialog>
#include <QIODevice>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QStyle>
#include <QUrl>

#include "AcceptLanguageDialog.h"
#include "AdBlockManager.h"
#include "AdBlockNetwork.h"
#include "AdBlockSchemeAccessHandler.h"
#include "AutoFillManager.h"
#include "BrowserApplication.h"
#include "BrowserMainWindow.h"
#include "CookieJar.h"
#include "FileAccessHandler.h"
#include "NetworkDiskCache.h"
#include "NetworkProxyFactory.h"
#include "ProxyPassword.h"
#include "SchemeAccessHandler.h"
#include "ui_PasswordDialog.h"
#include "ui_ProxyDialog.h"

namespace {

// What the autofill store may see of a form's body.
constexpr qint64 MAX_POST_PEEK = 1024 * 1024;
constexpr int DEFAULT_PROXY_PORT = 1080;
constexpr int DIALOG_ICON_SIZE = 32;

// QtWebKit is built without RTTI, so the sanitizer's check of the dynamic
// type cannot see that a page's upload device is a QIODevice; the call is an
// ordinary one.
__attribute__((no_sanitize("vptr"))) QByteArray peekBody(QIODevice* body)
{
    // Peeking leaves the body in the device, so the upload still sends it whole. Of a longer body
    // just the first 1048576 bytes are copied.
    return body->peek(MAX_POST_PEEK);
}

QWidget* dialogParent()
{
    // Without an application or a window the result is null, and the dialog opens without a
    // parent.
    BrowserApplication* app = BrowserApplication::instance();
    return app != nullptr ? app->currentMainWindow() : nullptr;
}

// The question icon, from the parent's style.
template <typename Form>
void prepareCredentialsDialog(QDialog& dialog, Form& form)
{
    // Must come first: it creates the iconLabel used below.
    form.setupUi(&dialog);
    QStyle* style = dialog.parentWidget() != nullptr ? dialog.parentWidget()->style() : QApplication::style();
    form.iconLabel->setText(QString());
    form.iconLabel->setPixmap(
        style->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, &dialog).pixmap(DIALOG_ICON_SIZE, DIALOG_ICON_SIZE));
}

} // namespace

NetworkAccessManager::NetworkAccessManager(QObject* parent) : NetworkAccessManagerProxy(parent)
{
    // Managers that share this one forward their signals to its signals, so their credential
    // questions arrive in these slots too.
    connect(this, &QNetworkAccessManager::authenticationRequired, this, &NetworkAccessManager::authenticationRequired);
    connect(this, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            &NetworkAccessManager::proxyAuthenticationRequired);
    if (BrowserApplication* app = BrowserApplication::instance())
        connect(app, &BrowserApplication::privacyChanged, this, &NetworkAccessManager::privacyChanged);
    loadSettings();
    setSchemeHandler(QStringLiteral("file"), new FileAccessHandler(this));
    setSchemeHandler(QStringLiteral("abp"), new AdBlockSchemeAccessHandler(this));
    // QNetworkAccessManager takes ownership of the jar, so it needs no parent here.
    setCookieJar(new CookieJar(nullptr));
}

void NetworkAccessManager::setSchemeHandler(const QString& scheme, SchemeAccessHandler* handler)
{
    m_schemeHandlers.insert(scheme, handler);
}

CookieJar* NetworkAccessManager::cookieJar() const
{
    // The base class must be named: this method hides the one of Qt, and an unqualified call would
    // call itself.
    return qobject_cast<CookieJar*>(QNetworkAccessManager::cookieJar());
}

void NetworkAccessManager::loadSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("proxy"));
    // Stays a DefaultProxy when the setting is off; the factory below then gets the default for
    // both of its proxies.
    QNetworkProxy proxy;
    if (settings.value(QStringLiteral("enabled"), false).toBool()) {
        const int type = settings.value(QStringLiteral("type"), 0).toInt();
        if (type == 0) {
            proxy.setType(QNetworkProxy::Socks5Proxy);
        } else if (type == 1) {
            proxy.setType(QNetworkProxy::HttpProxy);
        } else {
            proxy.setType(QNetworkProxy::HttpCachingProxy);
            proxy.setCapabilities(QNetworkProxy::CachingCapability | QNetworkProxy::HostNameLookupCapability);
        }
        proxy.setHostName(settings.value(QStringLiteral("hostName")).toString());
        proxy.setPort(static_cast<quint16>(settings.value(QStringLiteral("port"), DEFAULT_PROXY_PORT).toInt()));
        proxy.setUser(settings.value(QStringLiteral("userName")).toString());
        proxy.setPassword(ProxyPassword::fromStored(settings.value(QStringLiteral("password")).toString()));
    }
    // Without this the next beginGroup would nest, and the keys below would be looked up under
    // "proxy/network".
    settings.endGroup();

    auto* factory = new NetworkProxyFactory;
    // A caching proxy handles plain HTTP requests and does not tunnel other connections, so it is
    // set as the HTTP proxy and the global one stays at the default. The other types are set as
    // the global proxy.
    if (proxy.type() == QNetworkProxy::HttpCachingProxy) {
        factory->setHttpProxy(proxy);
        factory->setGlobalProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
    } else {
        factory->setHttpProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
        factory->setGlobalProxy(proxy);
    }
    // The manager takes ownership and deletes the factory of an earlier call.
    setProxyFactory(factory);

    settings.beginGroup(QStringLiteral("network"));
    const QString languagesKey = QStringLiteral("acceptLanguages");
    // The default list is made only when needed: it walks the locales.
    m_acceptLanguage = AcceptLanguageDialog::acceptLanguageHeader(
        settings.contains(languagesKey) ? settings.value(languagesKey).toStringList()
                                        : AcceptLanguageDialog::defaultAcceptLanguages());
    if (settings.value(QStringLiteral("cacheEnabled"), true).toBool()) {
        // A cache from an earlier call is kept and just reads its settings again. The cast also
        // gives null for a cache of another type, which setCache then deletes and replaces.
        auto* diskCache = qobject_cast<NetworkDiskCache*>(cache());
        if (diskCache == nullptr) {
            diskCache = new NetworkDiskCache(this);
            setCache(diskCache);
        }
        diskCache->loadSettings();
    } else if (cache() != nullptr) {
        // Deletes the cache object; requests then go uncached.
        setCache(nullptr);
    }
    settings.endGroup();
}

QNetworkReply* NetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                   QIODevice* outgoingData)
{
    // First, so that a form a handler answers is seen too.
    if (op == PostOperation && outgoingData != nullptr) {
        if (AutoFillManager* autoFill = BrowserApplication::sharedAutoFillManager())
            autoFill->post(request, peekBody(outgoingData));
    }
    // An unknown scheme gives a null handler. A handler may also decline by returning null, as
    // FileAccessHandler does for a plain file, and the request goes on below. Handlers get the
    // request as it came, without the language header.
    if (SchemeAccessHandler* handler = m_schemeHandlers.value(request.url().scheme())) {
        if (QNetworkReply* reply = handler->createRequest(op, request, outgoingData))
            return reply;
    }
    QNetworkRequest copy(request);
    copy.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);
    if (!m_acceptLanguage.isEmpty())
        copy.setRawHeader(QByteArrayLiteral("Accept-Language"), m_acceptLanguage);
    if (op == GetOperation) {
        // Fetched at the first GET that gets this far, not during construction, and kept for later
        // ones.
        if (m_adBlockNetwork == nullptr)
            m_adBlockNetwork = AdBlockManager::instance()->network();
        if (QNetworkReply* blocked = m_adBlockNetwork->block(copy))
            return blocked;
    }
    // Calls Qt's class directly and so passes over NetworkAccessManagerProxy::createRequest, which
    // is meant for managers that belong to a page.
    QNetworkReply* reply = QNetworkAccessManager::createRequest(op, copy, outgoingData);
    emit requestCreated(op, copy, reply);
    return reply;
}

void NetworkAccessManager::authenticationRequired(QNetworkReply* reply, QAuthenticator* auth)
{
    QDialog dialog(dialogParent(), Qt::Sheet);
    Ui::PasswordDialog form;
    prepareCredentialsDialog(dialog, form);
    // Realm and address come from outside and the label shows rich text, so both are escaped. A
    // password contained in the URL is left out.
    form.introLabel->setText(tr("<qt>Enter username and password for \"%1\" at %2</qt>")
                                 .arg(auth->realm().toHtmlEscaped(), reply->url().toString(QUrl::RemovePassword).toHtmlEscaped()));
    form.introLabel->setWordWrap(true);
    // Qt reads the authenticator as soon as this slot returns, so the answer has to be there by
    // then; exec blocks until the user has decided.
    if (dialog.exec() == QDialog::Accepted) {
        auth->setUser(form.userNameLineEdit->text());
        auth->setPassword(form.passwordLineEdit->text());
    }
}

void NetworkAccessManager::proxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* auth)
{
    QDialog dialog(dialogParent(), Qt::Sheet);
    Ui::ProxyDialog form;
    prepareCredentialsDialog(dialog, form);
    // The host name is escaped because this label shows rich text too.
    form.introLabel->setText(tr("<qt>Connect to proxy \"%1\" using:</qt>").arg(proxy.hostName().toHtmlEscaped()));
    if (dialog.exec() == QDialog::Accepted) {
        auth->setUser(form.userNameLineEdit->text());
        auth->setPassword(form.passwordLineEdit->text());
    }
}

void NetworkAccessManager::privacyChanged(bool isPrivate)
{
    // Switching in either direction starts with a new jar. Private mode is set before the jar is
    // installed, so no request meets it in the wrong mode.
    auto* jar = new CookieJar(nullptr);
    if (isPrivate)
        jar->setPrivateMode(true);
    // The manager owned the jar before; installing deletes it.
    setCookieJar(jar);
}
