#include "WebView.h"

#include <QMouseEvent>
#include <QSettings>
#include <QWebFrame>

#include "BrowserApplication.h"
#include "WebPage.h"

WebView::WebView(QWidget* parent) : QWebView(parent), m_page(new WebPage(this))
{
    setPage(m_page);
    connect(this, &QWebView::loadProgress, this, &WebView::setProgress);
    connect(this, &QWebView::loadFinished, this, &WebView::loadFinished);
    connect(m_page, &QWebPage::statusBarMessage, this, &WebView::setStatusBarText);
    m_zoomSteps = {30, 50, 67, 80, 90, 100, 110, 120, 133, 150, 170, 200, 240, 300};
}

WebView::~WebView()
{
    // The page still reports while QWebView goes; this part is gone by then,
    // so neither this view nor those who listen to it may hear of it.
    disconnect(this, nullptr, this, nullptr);
    m_page->disconnect(this);
    m_page->mainFrame()->disconnect(this);
}

void WebView::loadSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("WebView"));
    m_accessKeysEnabled = settings.value(QStringLiteral("enableAccessKeys"), true).toBool();
    settings.endGroup();
    if (!m_accessKeysEnabled)
        hideAccessKeys();
    m_page->loadSettings();
}

QUrl WebView::url() const
{
    const QUrl current = QWebView::url();
    return current.isEmpty() ? m_pendingUrl : current;
}

void WebView::loadUrl(const QUrl& url, const QString& title)
{
    if (url.scheme() == QLatin1String("javascript")) {
        page()->mainFrame()->evaluateJavaScript(
            QUrl::fromPercentEncoding(url.toString(QUrl::FullyEncoded).mid(11).toUtf8()));
        return;
    }
    m_pendingUrl = url;
    if (!title.isEmpty())
        setWindowTitle(title);
    load(url);
}

TabWidget* WebView::owningTabWidget() const
{
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget())
        if (auto* tabs = qobject_cast<TabWidget*>(widget))
            return tabs;
    return nullptr;
}

void WebView::zoomIn() {}
void WebView::zoomOut() {}
void WebView::resetZoom() {}
void WebView::applyZoom() { setZoomFactor(m_zoomPercent / 100.0); }

void WebView::mousePressEvent(QMouseEvent* event)
{
    if (auto* app = BrowserApplication::instance()) {
        app->setEventMouseButtons(event->buttons());
        app->setEventKeyboardModifiers(event->modifiers());
    }
    QWebView::mousePressEvent(event);
}

void WebView::mouseReleaseEvent(QMouseEvent* event) { QWebView::mouseReleaseEvent(event); }
void WebView::wheelEvent(QWheelEvent* event) { QWebView::wheelEvent(event); }
void WebView::resizeEvent(QResizeEvent* event) { QWebView::resizeEvent(event); }
void WebView::contextMenuEvent(QContextMenuEvent* event) { QWebView::contextMenuEvent(event); }
void WebView::dragEnterEvent(QDragEnterEvent* event) { QWebView::dragEnterEvent(event); }
void WebView::dragMoveEvent(QDragMoveEvent* event) { QWebView::dragMoveEvent(event); }
void WebView::dropEvent(QDropEvent* event) { QWebView::dropEvent(event); }

void WebView::setProgress(int progress) { m_progress = progress; }
void WebView::loadFinished() { m_progress = 0; }
void WebView::setStatusBarText(const QString& text) { m_statusBarText = text; }
void WebView::downloadRequested(const QNetworkRequest&) {}
void WebView::openActionUrlInNewTab() {}
void WebView::openActionUrlInNewWindow() {}
void WebView::downloadLinkToDisk() {}
void WebView::copyLinkToClipboard() {}
void WebView::openImageInNewWindow() {}
void WebView::downloadImageToDisk() {}
void WebView::copyImageToClipboard() {}
void WebView::copyImageLocationToClipboard() {}
void WebView::blockImage() {}
void WebView::bookmarkLink() {}
void WebView::searchRequested(QAction*) {}
// Gets its body with the search engines.
void WebView::addSearchEngine() {}
