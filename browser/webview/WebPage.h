#pragma once
// The QWebPage of every web tab. It decides what each navigation does before
// the engine follows it (the desktop's program, a form sent again, another
// tab or window from the last user event), where script and "target" pages
// go, which user agent is sent, and what shows when a reply cannot be
// displayed: the download manager, a body that is HTML without saying so, or
// the browser's own error page. GUI thread only.

#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include "WebPageProxy.h"

class JavaScriptExternalObject;
class JavaScriptVerandoObject;
class QNetworkReply;
class QWebFrame;
class WebPluginFactory;

// One "html > head > link" of a page.
struct WebPageLinkedResource
{
    QString rel;
    QString type;
    QUrl href;
    QString title;
};

class WebPage : public WebPageProxy
{
    Q_OBJECT

public:
    explicit WebPage(QObject* parent = nullptr);
    ~WebPage() override;

    // Reads where new pages go and the stored user agent; the view calls it
    // again when the settings change.
    void loadSettings();

    // The user agent every page sends; empty until chosen or first asked for.
    static QString userAgent();
    // An empty text brings the engine's own agent back. A text with a
    // control character or over 512 characters is refused (false): it could
    // split a request header.
    static bool setUserAgent(const QString& userAgent);

    // The page's head links of that relation (all when empty), hrefs resolved
    // against the page's base, in document order.
    // The plug-in factory of every page, made on first use as a child of
    // the application object.
    static WebPluginFactory* webPluginFactory();

    QList<WebPageLinkedResource> linkedResources(const QString& relation = QString());

    void populateNetworkRequest(QNetworkRequest& request) override;

    QUrl requestedUrl() const { return m_requestedUrl; }
    // Whether the last navigation was a link the user clicked (not a
    // script's click()); its request carries that navigation's type.
    bool lastNavigationByUser() const { return m_lastRequestByUser; }

signals:
    // A navigation of the main frame was accepted and is about to load.
    void aboutToLoadUrl(const QUrl& url);

protected:
    QWebPage* createWindow(QWebPage::WebWindowType type) override;
    QObject* createPlugin(const QString& classId, const QUrl& url, const QStringList& paramNames,
                          const QStringList& paramValues) override;
    bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type) override;
    QString userAgentForUrl(const QUrl& url) const override;
    // The engine's form of a main-frame load that ended with nothing to show
    // (refused connection, unknown scheme): the error page comes from here.
    bool supportsExtension(Extension extension) const override;
    bool extension(Extension extension, const ExtensionOption* option, ExtensionReturn* output) override;

protected slots:
    void handleUnsupportedContent(QNetworkReply* reply);
    // window.external in the frame, again whenever its script context is
    // cleared (the frameless form, the signal's); window.verando only for
    // the start page, "qrc:/startpage.html".
    void addExternalBinding(QWebFrame* frame);
    void addExternalBinding();

private:
    int m_openTargetBlankLinksIn = 1;
    QUrl m_requestedUrl;
    QNetworkRequest m_lastRequest;
    int m_lastRequestType = -1;
    // Children of the page, made on first need.
    JavaScriptExternalObject* m_javaScriptExternalObject = nullptr;
    JavaScriptVerandoObject* m_javaScriptVerandoObject = nullptr;

    // Navigation policy and the error page (WebPage.cpp).
public:
    // Notes while the user's own mouse or key event is handled: a link the
    // engine follows meanwhile is one the user clicked.
    bool event(QEvent* event) override;

private slots:
    void removeErrorPageHistoryEntry();

private:
    void showUntypedBody(QNetworkReply* reply);
    void showErrorPage(QNetworkReply* reply);
    // Unused replies are ours to stop and free.
    void releaseReply(QNetworkReply* reply);
    QString errorPageHtml(const QUrl& url, const QString& errorString) const;
    bool isExternalScheme(const QString& scheme) const;
    // Only for a link the user clicked; otherwise refused with a log line.
    void handToDesktop(const QUrl& url);

    bool m_lastRequestByUser = false;
    int m_handlingUserInput = 0;
    QUrl m_historyEntryToRemove;
};
