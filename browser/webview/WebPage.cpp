#include "WebPage.h"

#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>
#include <string_view>

#include <QApplication>
#include <QBuffer>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPixmap>
#include <QPointer>
#include <QSettings>
#include <QStyle>
#include <QTextCodec>
#include <QWebElement>
#include <QWebFrame>

#include "BrowserApplication.h"
#include "DownloadManager.h"
#include "HistoryManager.h"
#include "JavaScriptExternalObject.h"
#include "JavaScriptVerandoObject.h"
#include "NetworkAccessManager.h"
#include "NetworkAccessManagerProxy.h"
#include "ProgramStatics.h"
#include "TabWidget.h"
#include "WebPluginFactory.h"
#include "WebView.h"

// Outside any namespace: Q_INIT_RESOURCE declares the resource's own
// function. A static library's resources register only when asked.
static void LoadWebPageResources()
{
    static const bool loaded = [] {
        Q_INIT_RESOURCE(WebPageResources);
        return true;
    }();
    (void)loaded;
}

namespace {

constexpr std::string_view LogTag = "WebPage";
// Longer agents serve no browser and only make every request heavier.
constexpr int MAX_USER_AGENT_CHARS = 512;
// A body without a type is looked at whole; beyond this it is not a page.
constexpr qint64 MAX_UNTYPED_BODY_BYTES = 8 * 1024 * 1024;
const char* const ERROR_PAGE_ICON_MARKER = "IMAGE_BINARY_DATA_HERE";
const char* const ERROR_PAGE_EXAMPLE_HOST = "example.com";

// The engine's own menu entries (the page's standard context menu and its
// submenus), which it asks for in the context "QWebPage" with these
// comments: listed so that the catalogue carries their Chinese forms.
struct EngineText
{
    const char* source;
    const char* comment;
};
[[maybe_unused]] const EngineText ENGINE_MENU_TEXTS[] = {
    QT_TRANSLATE_NOOP3("QWebPage", "Open Link", "Open Link context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Open in New Window", "Open in New Window context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Open Frame", "Open Frame in New Window context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Open in This Window", "Open in This Window context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Save Link...", "Download Linked File context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Copy Link", "Copy Link context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Open Image", "Open Image in New Window context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Save Image", "Download Image context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Copy Image", "Copy Link context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Copy Image Address", "Copy Image Address menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Go Back", "Back context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Go Forward", "Forward context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Stop", "Stop context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Reload", "Reload context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Cut", "Cut context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Copy", "Copy context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Paste", "Paste context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Select All", "Select All context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Inspect", "Inspect Element context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Search The Web", "Search The Web context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Direction", "Writing direction context sub-menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Default", "Default writing direction context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Left to Right", "Left to Right context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Right to Left", "Right to Left context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Fonts", "Font context sub-menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Bold", "Bold context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Italic", "Italic context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Underline", "Underline context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Outline", "Outline context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Spelling", "Spelling and Grammar context sub-menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Show Spelling and Grammar", "menu item title"),
    QT_TRANSLATE_NOOP3("QWebPage", "Check Spelling", "Check spelling context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Check Spelling While Typing", "Check spelling while typing context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Check Grammar With Spelling", "Check grammar with spelling context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "No Guesses Found", "No Guesses Found context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Ignore", "Ignore Spelling context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Ignore", "Ignore Grammar context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Add To Dictionary", "Learn Spelling context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Download Media", "Download Media context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Copy Media Address", "Copy Media Link to Clipboard"),
    QT_TRANSLATE_NOOP3("QWebPage", "Show Controls", "Show Media Controls"),
    QT_TRANSLATE_NOOP3("QWebPage", "Show Controls", "Toggle Media Controls checkable context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Looping", "Toggle Media Loop Playback"),
    QT_TRANSLATE_NOOP3("QWebPage", "Play/Pause", "Toggle Play and Pause state"),
    QT_TRANSLATE_NOOP3("QWebPage", "Play", "Play"),
    QT_TRANSLATE_NOOP3("QWebPage", "Mute", "Media Mute context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Toggle Fullscreen", "Toggle Fullscreen Mode of Video context menu item"),
    QT_TRANSLATE_NOOP3("QWebPage", "Enter Fullscreen", "Switch Video to Fullscreen context menu item"),
};

// The one agent of every page, shared by all of them.
QString& WebPageUserAgent()
{
    static QString text;
    return text;
}

// A control character in the agent would end the request header early and
// start another one.
bool isUsableUserAgent(const QString& text)
{
    if (text.size() > MAX_USER_AGENT_CHARS)
        return false;
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

void warnWebPage(const QString& text)
{
    qWarning("%s", qPrintable(text));
    ELLOG_WARN(text.toStdString());
}

// For log lines: never a password or user name of an address.
QString loggedAddress(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

bool looksLikeHtml(const QByteArray& body)
{
    static const char* const markers[] = {"<!doctype", "<script", "<html", "<!--", "<head", "<iframe",
                                          "<h1",       "<div",    "<font", "<table", "<a",   "<style",
                                          "<title",    "<b",      "<body", "<br",    "<p"};
    for (const char* marker : markers)
        if (body.contains(marker))
            return true;
    return false;
}

} // namespace

WebPage::WebPage(QObject* parent) : WebPageProxy(parent)
{
    setPluginFactory(webPluginFactory());
    auto* manager = new NetworkAccessManagerProxy(this);
    manager->setWebPage(this);
    manager->setSharedManager(BrowserApplication::sharedNetworkAccessManager());
    setNetworkAccessManager(manager);
    connect(this, &QWebPage::unsupportedContent, this, &WebPage::handleUnsupportedContent);
    connect(this, &QWebPage::loadFinished, this, &WebPage::removeErrorPageHistoryEntry);
    connect(this, &QWebPage::frameCreated, this, qOverload<QWebFrame*>(&WebPage::addExternalBinding));
    addExternalBinding(mainFrame());
    loadSettings();
}

WebPage::~WebPage()
{
    // The engine still stops its loads after this, and nothing of that may
    // reach a page half gone through the page's manager. The manager itself
    // lives until the loop runs again: freed now, the engine's stopping
    // replies crashed.
    // The engine's stopping may still signal; this part must hear none of it.
    disconnect(this, nullptr, this, nullptr);
    for (QNetworkReply* reply : findChildren<QNetworkReply*>())
        reply->disconnect(this);
    QNetworkAccessManager* manager = networkAccessManager();
    if (manager != nullptr && manager->parent() == this) {
        manager->setParent(nullptr);
        manager->deleteLater();
    }
    setNetworkAccessManager(nullptr);
}

void WebPage::addExternalBinding(QWebFrame* frame)
{
    // The start page is there before any frame can ask for it.
    JavaScriptVerandoObject::loadStartPageResources();
    if (m_javaScriptExternalObject == nullptr)
        m_javaScriptExternalObject = new JavaScriptExternalObject(this);
    if (frame == nullptr)
        return;
    // Bound when the frame's script context is made, for each document: a
    // binding now would make the engine build a context for the empty page.
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, qOverload<>(&WebPage::addExternalBinding),
            Qt::UniqueConnection);
}

void WebPage::addExternalBinding()
{
    auto* frame = qobject_cast<QWebFrame*>(sender());
    if (frame == nullptr)
        return;
    if (m_javaScriptExternalObject == nullptr)
        m_javaScriptExternalObject = new JavaScriptExternalObject(this);
    const QUrl url = frame->url();
    if (url.scheme() == QLatin1String("qrc") && url.path() == QLatin1String("/startpage.html")) {
        if (m_javaScriptVerandoObject == nullptr)
            m_javaScriptVerandoObject = new JavaScriptVerandoObject(this);
        frame->addToJavaScriptWindowObject(QStringLiteral("verando"), m_javaScriptVerandoObject);
    }
    frame->addToJavaScriptWindowObject(QStringLiteral("external"), m_javaScriptExternalObject);
}

void WebPage::loadSettings()
{
    QSettings settings;
    const int place =
        settings.value(QStringLiteral("tabs/openTargetBlankLinksIn"), int(TabWidget::NewSelectedTab)).toInt();
    // Only the places a tab widget knows; any other number is the default.
    m_openTargetBlankLinksIn = place >= TabWidget::NewWindow && place <= TabWidget::FromUserEvent
                                   ? place
                                   : int(TabWidget::NewSelectedTab);
    const QString stored = settings.value(QStringLiteral("userAgent")).toString();
    if (isUsableUserAgent(stored))
        WebPageUserAgent() = stored;
    else
        warnWebPage(QStringLiteral("WebPage: stored user agent ignored, it has a control character or is over %1 "
                                   "characters")
                        .arg(MAX_USER_AGENT_CHARS));
}

QString WebPage::userAgent() { return WebPageUserAgent(); }

bool WebPage::setUserAgent(const QString& userAgent)
{
    if (!isUsableUserAgent(userAgent)) {
        warnWebPage(QStringLiteral("WebPage: user agent refused, it has a control character or is over %1 characters")
                        .arg(MAX_USER_AGENT_CHARS));
        return false;
    }
    if (userAgent == WebPageUserAgent())
        return true;
    QSettings settings;
    if (userAgent.isEmpty())
        settings.remove(QStringLiteral("userAgent"));
    else
        settings.setValue(QStringLiteral("userAgent"), userAgent);
    WebPageUserAgent() = userAgent;
    return true;
}

QString WebPage::userAgentForUrl(const QUrl& url) const
{
    if (WebPageUserAgent().isEmpty())
        WebPageUserAgent() = QWebPage::userAgentForUrl(url);
    return WebPageUserAgent();
}

QList<WebPageLinkedResource> WebPage::linkedResources(const QString& relation)
{
    QList<WebPageLinkedResource> resources;
    QWebFrame* frame = mainFrame();
    if (frame == nullptr)
        return resources;
    const QUrl base = frame->baseUrl();
    const QWebElementCollection links = frame->findAllElements(QStringLiteral("html > head > link"));
    for (const QWebElement& link : links) {
        WebPageLinkedResource resource;
        resource.rel = link.attribute(QStringLiteral("rel"));
        resource.type = link.attribute(QStringLiteral("type"));
        const QString href = link.attribute(QStringLiteral("href"));
        resource.title = link.attribute(QStringLiteral("title"));
        if (href.isEmpty() || resource.type.isEmpty())
            continue;
        if (!relation.isEmpty() && relation != resource.rel)
            continue;
        resource.href = base.resolved(QUrl::fromEncoded(href.toUtf8()));
        resources.append(resource);
    }
    return resources;
}

void WebPage::populateNetworkRequest(QNetworkRequest& request)
{
    // The engine adds its User-Agent after asking about some navigations
    // (an "abp" link's), so that header alone does not tell them apart.
    QNetworkRequest compared(request);
    if (!m_lastRequest.hasRawHeader(QByteArrayLiteral("User-Agent")))
        compared.setRawHeader(QByteArrayLiteral("User-Agent"), QByteArray());
    if (compared == m_lastRequest)
        request.setAttribute(static_cast<QNetworkRequest::Attribute>(pageAttributeId() + 1), m_lastRequestType);
    WebPageProxy::populateNetworkRequest(request);
}

QWebPage* WebPage::createWindow(QWebPage::WebWindowType)
{
    auto* webView = qobject_cast<WebView*>(view());
    TabWidget* tabs = webView != nullptr ? webView->tabWidget() : nullptr;
    if (tabs == nullptr)
        return nullptr;
    const TabWidget::OpenUrlIn place =
        TabWidget::openUrlInForEvent(static_cast<TabWidget::OpenUrlIn>(m_openTargetBlankLinksIn));
    WebView* target = tabs->viewForOpenUrlIn(place, webView);
    return target != nullptr ? target->page() : nullptr;
}

WebPluginFactory* WebPage::webPluginFactory()
{
    static QPointer<WebPluginFactory> factory;
    if (factory.isNull())
        factory = new WebPluginFactory(QCoreApplication::instance());
    return factory;
}

QObject* WebPage::createPlugin(const QString&, const QUrl&, const QStringList&, const QStringList&)
{
    return nullptr;
}

bool WebPage::event(QEvent* event)
{
    // A link "the user clicked" is one the engine follows while it handles
    // the user's own input; a script's click() on a link is not.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        ++m_handlingUserInput;
        const bool handled = WebPageProxy::event(event);
        --m_handlingUserInput;
        return handled;
    }
    default:
        return WebPageProxy::event(event);
    }
}

bool WebPage::acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type)
{
    m_lastRequest = request;
    m_lastRequestType = type;
    m_lastRequestByUser = type == NavigationTypeLinkClicked && m_handlingUserInput > 0;
    const QUrl url = request.url();

    if (url.scheme() == QLatin1String("mailto") || url.scheme() == QLatin1String("ftp")) {
        handToDesktop(url);
        return false;
    }

    if (type == NavigationTypeFormResubmitted) {
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            view(), tr("Resending POST request"),
            tr("In order to display the site, the request along with all the data must be sent once again, which "
               "may lead to some unexpected behaviour of the site e.g. the same action might be performed once "
               "again. Do you want to continue anyway?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (answer != QMessageBox::Yes)
            return false;
    }

    // The last user event decides for a link or a form (the engine sends a
    // form after the click's event is over) or while the user's own input is
    // handled; one that led nowhere (a refused paste, a press without a
    // click) would otherwise send the program's own load, a reload or a
    // script's navigation to another tab.
    const bool chosenByEvent = type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted ||
                               type == NavigationTypeFormResubmitted || m_handlingUserInput > 0;
    const TabWidget::OpenUrlIn hint = frame != nullptr ? TabWidget::CurrentTab : TabWidget::NewWindow;
    const TabWidget::OpenUrlIn place = chosenByEvent ? TabWidget::openUrlInForEvent(hint) : hint;
    if (place == TabWidget::NewSelectedTab || place == TabWidget::NewBackgroundTab ||
        (place == TabWidget::NewWindow && frame != nullptr)) {
        auto* webView = qobject_cast<WebView*>(view());
        TabWidget* tabs = webView != nullptr ? webView->tabWidget() : nullptr;
        WebView* target = tabs != nullptr ? tabs->viewForOpenUrlIn(place, webView) : nullptr;
        if (target != nullptr && target->page() != nullptr && target->page()->mainFrame() != nullptr)
            target->page()->mainFrame()->load(request, QNetworkAccessManager::GetOperation, QByteArray());
        return false;
    }

    const bool accepted = QWebPage::acceptNavigationRequest(frame, request, type);
    // An "abp" link loads nothing (its handler asks): the page and its
    // address stay.
    if (accepted && frame != nullptr && frame == mainFrame() && url.scheme() != QLatin1String("abp")) {
        m_requestedUrl = url;
        emit aboutToLoadUrl(url);
    }
    return accepted;
}

bool WebPage::supportsExtension(Extension extension) const
{
    return extension == ErrorPageExtension || QWebPage::supportsExtension(extension);
}

bool WebPage::extension(Extension extension, const ExtensionOption* option, ExtensionReturn* output)
{
    if (extension != ErrorPageExtension || option == nullptr || output == nullptr)
        return QWebPage::extension(extension, option, output);
    const auto* error = static_cast<const ErrorPageExtensionOption*>(option);
    // The engine's own refusals (a policy change, a blocked port, a
    // download taken over) and a stopped load are no failures to show.
    if (error->domain == WebKit ||
        (error->domain == QtNetwork && error->error == QNetworkReply::OperationCanceledError))
        return false;
    if (error->domain == QtNetwork && error->error == QNetworkReply::ProtocolUnknownError &&
        isExternalScheme(error->url.scheme())) {
        handToDesktop(error->url);
        return false;
    }
    if (error->frame == nullptr || error->frame != mainFrame() || error->url.isEmpty() ||
        error->url != m_requestedUrl)
        return false;
    auto* page = static_cast<ErrorPageExtensionReturn*>(output);
    const QString html = errorPageHtml(error->url, error->errorString);
    if (html.isEmpty())
        return false;
    page->content = html.toUtf8();
    page->contentType = QStringLiteral("text/html");
    page->encoding = QStringLiteral("utf-8");
    page->baseUrl = error->url;
    m_historyEntryToRemove = error->url;
    return true;
}

void WebPage::handleUnsupportedContent(QNetworkReply* reply)
{
    if (reply == nullptr)
        return;
    const QUrl url = reply->url();
    if (url.scheme() == QLatin1String("abp")) {
        releaseReply(reply);
        return;
    }
    if (reply->error() == QNetworkReply::NoError && reply->header(QNetworkRequest::ContentTypeHeader).isValid()) {
        // The tab stays on its page, so its address comes back to the bar
        // that showed the download's while it was asked for.
        if (reply->request().originatingObject() == mainFrame() && !mainFrame()->url().isEmpty())
            emit aboutToLoadUrl(mainFrame()->url());
        // Asks before anything is saved or opened; the reply is its own now.
        if (DownloadManager* downloads = BrowserApplication::sharedDownloadManager())
            downloads->handleUnsupportedContent(reply, false);
        else
            releaseReply(reply);
        return;
    }
    if (reply->error() == QNetworkReply::ProtocolUnknownError && isExternalScheme(url.scheme())) {
        handToDesktop(url);
        releaseReply(reply);
        return;
    }
    if (url.isEmpty() || url != m_requestedUrl || mainFrame() == nullptr) {
        releaseReply(reply);
        return;
    }
    if (reply->header(QNetworkRequest::ContentTypeHeader).toString().isEmpty()) {
        // The body may still be on its way when the engine hands it over.
        if (reply->isFinished()) {
            showUntypedBody(reply);
        } else {
            // Ours while it arrives: it goes with the page if the page goes first.
            reply->setParent(this);
            connect(reply, &QIODevice::readyRead, this, [reply] {
                if (reply->bytesAvailable() > MAX_UNTYPED_BODY_BYTES)
                    reply->abort();
            });
            connect(reply, &QNetworkReply::finished, this, [this, reply] { showUntypedBody(reply); });
        }
        return;
    }
    showErrorPage(reply);
}

// ---- own helpers ----

void WebPage::showUntypedBody(QNetworkReply* reply)
{
    const QByteArray body = reply->bytesAvailable() <= MAX_UNTYPED_BODY_BYTES ? reply->readAll() : QByteArray();
    if (!body.isEmpty() && looksLikeHtml(body) && reply->url() == m_requestedUrl && mainFrame() != nullptr) {
        // Without a type the page's own declaration, else Latin-1.
        QTextCodec* codec = QTextCodec::codecForHtml(body, QTextCodec::codecForName("ISO-8859-1"));
        mainFrame()->setHtml(codec->toUnicode(body), reply->url());
        releaseReply(reply);
        return;
    }
    showErrorPage(reply);
}

void WebPage::showErrorPage(QNetworkReply* reply)
{
    const QUrl url = reply->url();
    const QString errorString = reply->errorString();
    releaseReply(reply);
    if (url != m_requestedUrl || mainFrame() == nullptr)
        return;
    const QString html = errorPageHtml(url, errorString);
    if (html.isEmpty())
        return;
    m_historyEntryToRemove = url;
    mainFrame()->setHtml(html, url);
}

void WebPage::releaseReply(QNetworkReply* reply)
{
    reply->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

QString WebPage::errorPageHtml(const QUrl& url, const QString& errorString) const
{
    LoadWebPageResources();
    QFile file(QStringLiteral(":/notfound.html"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString html = QString::fromLatin1(file.readAll());

    QWidget* widget = view();
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    const QPixmap icon = style->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, widget).pixmap(32, 32);
    QByteArray png;
    QBuffer buffer(&png);
    if (buffer.open(QIODevice::WriteOnly) && icon.save(&buffer, "PNG"))
        html.replace(QLatin1String(ERROR_PAGE_ICON_MARKER), QString::fromLatin1(png.toBase64()));

    // The address and the server's error text are shown as text, never as
    // markup of the page; a password in the address is not shown at all.
    const QString address = QString::fromUtf8(url.toEncoded(QUrl::RemovePassword));
    const QString host = QLatin1String(ERROR_PAGE_EXAMPLE_HOST);
    return html.arg(tr("Error loading page: %1").arg(address).toHtmlEscaped(), errorString.toHtmlEscaped(),
                    tr("When connecting to: %1.").arg(address).toHtmlEscaped(),
                    tr("Check the address for errors such as <b>ww</b>.%1 instead of <b>www</b>.%1").arg(host),
                    tr("If the address is correct, try checking the network connection.").toHtmlEscaped(),
                    tr("If your computer or network is protected by a firewall or proxy, make sure that the browser "
                       "is permitted to access the network.")
                        .toHtmlEscaped());
}

void WebPage::removeErrorPageHistoryEntry()
{
    if (m_historyEntryToRemove.isEmpty())
        return;
    const QUrl url = m_historyEntryToRemove;
    m_historyEntryToRemove.clear();
    // After the error page has loaded: by then the engine has recorded the
    // visit the failed load left.
    if (HistoryManager* history = BrowserApplication::sharedHistoryManager())
        history->removeHistoryEntry(url, mainFrame()->title());
}

bool WebPage::isExternalScheme(const QString& scheme) const
{
    QSettings settings;
    return settings.value(QStringLiteral("WebView/externalSchemes")).toStringList().contains(scheme, Qt::CaseSensitive);
}

void WebPage::handToDesktop(const QUrl& url)
{
    // Only what the user chose goes to another program; a page's script or
    // frame could otherwise start one at will.
    if (!m_lastRequestByUser || url != m_lastRequest.url()) {
        warnWebPage(QStringLiteral("WebPage: not handed to the desktop, no link the user clicked: ") +
                    loggedAddress(url));
        return;
    }
    if (BrowserApplication* app = BrowserApplication::instance())
        app->askDesktopToOpenUrl(url);
}
