#include "BrowserShell.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QWebFrame>

#include "BrowserApplication.h"

WebPage::WebPage(QObject* parent) : QWebPage(parent) {}

WebView::WebView(QWidget* parent) : QWebView(parent), m_page(new WebPage(this))
{
    setPage(m_page);
    connect(this, &QWebView::loadProgress, this, [this](int progress) { m_progress = progress; });
    connect(this, &QWebView::loadFinished, this, [this] { m_progress = 0; });
    connect(this, &QWebView::statusBarMessage, this, [this](const QString& text) { m_statusBarText = text; });
}

WebView::~WebView()
{
    // The page still reports while QWebView goes; this part is gone by then,
    // so neither this view nor those who listen to it may hear of it.
    disconnect(this, nullptr, this, nullptr);
    m_page->disconnect(this);
    m_page->mainFrame()->disconnect(this);
}

QUrl WebView::url() const
{
    const QUrl current = QWebView::url();
    return current.isEmpty() ? m_initialUrl : current;
}

void WebView::loadUrl(const QUrl& url, const QString& title)
{
    if (url.scheme() == QLatin1String("javascript")) {
        page()->mainFrame()->evaluateJavaScript(
            QUrl::fromPercentEncoding(url.toString(QUrl::FullyEncoded).mid(11).toUtf8()));
        return;
    }
    m_initialUrl = url;
    if (!title.isEmpty())
        setWindowTitle(title);
    load(url);
}

void WebView::zoomIn() { setZoomFactor(zoomFactor() * 1.1); }
void WebView::zoomOut() { setZoomFactor(zoomFactor() / 1.1); }
void WebView::resetZoom() { setZoomFactor(1.0); }

void WebView::mousePressEvent(QMouseEvent* event)
{
    if (auto* app = BrowserApplication::instance()) {
        app->setEventMouseButtons(event->buttons());
        app->setEventKeyboardModifiers(event->modifiers());
    }
    QWebView::mousePressEvent(event);
}

ToolbarSearch::ToolbarSearch(QWidget* parent) : QLineEdit(parent)
{
    setPlaceholderText(tr("Search"));
}

OpenSearchManager* ToolbarSearch::openSearchManager()
{
    // Guarded: the application object that owns it may be made again (tests).
    static QPointer<OpenSearchManager> manager;
    if (manager.isNull())
        manager = new OpenSearchManager(QCoreApplication::instance());
    return manager.data();
}

