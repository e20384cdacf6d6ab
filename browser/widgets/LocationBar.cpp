/*
 * A web view's signals drive the field: a changed address goes through addressText into the text
 * unless the user is editing, while a progress step only asks for a repaint, in which paintEvent
 * reads the view's state anew and turns it into a base brush. The site icon follows the same view
 * through connections of its own, made from LocationBar::setWebView. On Return the text is
 * completed before the base class handles the key, so listeners read the finished address. Both
 * classes clear their view pointer when the view is destroyed, and later events test it before
 * use.
 */
#include "LocationBar.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QUrl>
#include <QWebView>

#include "BrowserApplication.h"
#include "WebView.h"

// Outside any namespace: Q_INIT_RESOURCE declares the resource's own
// function. A static library's resources register only when asked.
static void LoadBrowserWidgetImages()
{
    static const bool loaded = [] {
        Q_INIT_RESOURCE(BrowserWidgets);
        return true;
    }();
    (void)loaded;
}

namespace {

const QColor SECURE_PAGE_BACKGROUND(248, 248, 210);
const QColor LOADED_BAND_LIGHT(116, 192, 250);

// "scheme:" at the start, where what follows the colon is not a port.
bool hasScheme(const QString& text)
{
    // So "mailto:x" and "about:blank" have a scheme, while "example:8080" and "example:8080/x" are
    // taken as a host and its port.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?!\\d+(/|$))"));
    return scheme.match(text).hasMatch();
}

} // namespace

LocationBarSiteIcon::LocationBarSiteIcon(QWidget* parent) : QLabel(parent)
{
    setFixedSize(16, 16);
    webViewSiteIconChanged();
    setCursor(Qt::ArrowCursor);
    show();
}

void LocationBarSiteIcon::setWebView(WebView* webView)
{
    m_webView = webView;
    connect(webView, &QWebView::loadFinished, this, &LocationBarSiteIcon::webViewSiteIconChanged);
    connect(webView, &QWebView::iconChanged, this, &LocationBarSiteIcon::webViewSiteIconChanged);
    // A widget says it goes before its guards read null.
    connect(webView, &QObject::destroyed, this, [this] {
        m_webView = nullptr;
        webViewSiteIconChanged();
    });
}

void LocationBarSiteIcon::webViewSiteIconChanged()
{
    const QUrl url = m_webView.isNull() ? QUrl() : m_webView->url();
    setPixmap(BrowserApplication::iconForUrl(url).pixmap(16, 16));
}

std::unique_ptr<QMimeData> LocationBarSiteIcon::dragData() const
{
    if (m_webView.isNull())
        return nullptr;
    // The password is stripped before both the text and the link are made, so neither carries it
    // to the drop target.
    const QUrl url = m_webView->url().adjusted(QUrl::RemovePassword);
    const QString title = m_webView->title();
    auto data = std::make_unique<QMimeData>();
    data->setText(title.isEmpty() ? LocationBar::addressText(url) : title);
    data->setUrls({url});
    return data;
}

void LocationBarSiteIcon::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragStartPosition = event->pos();
    QLabel::mousePressEvent(event);
}

void LocationBarSiteIcon::mouseMoveEvent(QMouseEvent* event)
{
    // Only the left button alone drags, and only past the platform's distance: with 10 pixels set,
    // 6 across and 4 down is not yet a drag, 6 and 5 is.
    if (event->buttons() != Qt::LeftButton
        || (event->pos() - m_dragStartPosition).manhattanLength() <= QApplication::startDragDistance())
        return;
    std::unique_ptr<QMimeData> data = dragData();
    if (data == nullptr)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data.release());
    const QPixmap icon = pixmap(Qt::ReturnByValue);
    if (!icon.isNull())
        drag->setPixmap(icon);
    drag->exec(Qt::MoveAction);
}

PrivacyIndicator::PrivacyIndicator(QWidget* parent) : QLabel(parent)
{
    LoadBrowserWidgetImages();
    setPixmap(QPixmap(QStringLiteral(":graphics/private.png")));
    BrowserApplication* app = BrowserApplication::instance();
    if (app != nullptr)
        connect(app, &BrowserApplication::privacyChanged, this, &QWidget::setVisible);
    setCursor(Qt::ArrowCursor);
    setVisible(app != nullptr && app->privateBrowsing());
}

void PrivacyIndicator::mousePressEvent(QMouseEvent*)
{
    if (BrowserApplication* app = BrowserApplication::instance())
        app->setPrivateBrowsing(false);
}

LocationBar::LocationBar(QWidget* parent) : LineEdit(parent)
{
    // Addresses read left to right whatever the interface language.
    setLayoutDirection(Qt::LeftToRight);
    setUpdatesEnabled(false);
    m_siteIcon = new LocationBarSiteIcon(this);
    addWidget(m_siteIcon, Left);
    m_privacyIndicator = new PrivacyIndicator(this);
    addWidget(m_privacyIndicator, Right);
    auto* clearButton = new ClearButton(this);
    connect(clearButton, &QAbstractButton::clicked, this, &QLineEdit::clear);
    connect(this, &QLineEdit::textChanged, clearButton, &ClearButton::textChanged);
    addWidget(clearButton, Right);
    updateTextMargins();
    setUpdatesEnabled(true);
}

void LocationBar::setWebView(WebView* webView)
{
    // Q_ASSERT does nothing in release builds, so the check below still has to turn a null view
    // away.
    Q_ASSERT(webView != nullptr);
    if (webView == nullptr)
        return;
    m_webView = webView;
    m_siteIcon->setWebView(webView);
    connect(webView, &QWebView::urlChanged, this, &LocationBar::webViewUrlChanged);
    connect(webView, &QWebView::loadProgress, this, [this] { update(); });
    connect(webView, &QObject::destroyed, this, [this] {
        // The repaint then takes paintEvent's branch for no view, which puts the plain background
        // back.
        m_webView = nullptr;
        update();
    });
}

QString LocationBar::addressText(const QUrl& url)
{
    return QString::fromUtf8(url.toEncoded(QUrl::RemovePassword));
}

QString LocationBar::completedAddress(const QString& text, Qt::KeyboardModifiers modifiers)
{
    const QString address = text.trimmed();
    if (hasScheme(address))
        return text;
    QString ending;
    // The modifiers must match exactly: Ctrl+Alt, say, gives no ending.
    if (modifiers == Qt::ControlModifier)
        ending = QStringLiteral(".com");
    else if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        ending = QStringLiteral(".org");
    else if (modifiers == Qt::ShiftModifier)
        ending = QStringLiteral(".net");
    if (ending.isEmpty())
        return text;
    QUrl url(QStringLiteral("http://") + address);
    const QString host = url.host();
    // Text without a host stays as typed, and so does "example.com" with Ctrl, which would
    // otherwise get its ending twice.
    if (host.isEmpty() || host.endsWith(ending, Qt::CaseInsensitive))
        return text;
    url.setHost(host + ending);
    return url.toString();
}

void LocationBar::webViewUrlChanged(const QUrl& url)
{
    // What the user is typing stays.
    if (hasFocus())
        return;
    setText(addressText(url));
    setCursorPosition(0);
}

// The callers make sure there is a view. Unlike webViewUrlChanged, this replaces the text even
// while the bar has the focus.
void LocationBar::showViewAddress()
{
    setText(addressText(m_webView->url()));
    setCursorPosition(0);
}

void LocationBar::paintEvent(QPaintEvent* event)
{
    QPalette palette = this->palette();
    // Taken from the application, because the bar's own base brush may still be the one an earlier
    // paint set.
    const QColor defaultBackground = QApplication::palette().color(QPalette::Base);
    if (m_webView.isNull()) {
        // A band or a secure field of a view that is gone is not left behind.
        if (m_paletteChanged) {
            palette.setBrush(QPalette::Base, defaultBackground);
            setPalette(palette);
            m_paletteChanged = false;
        }
        LineEdit::paintEvent(event);
        return;
    }
    // The pale backgrounds are used only under dark text; light text would be hard to read on
    // them.
    const bool darkText = palette.color(QPalette::Text).value() < 128;
    QColor background = defaultBackground;
    if (darkText && m_webView->url().scheme() == QLatin1String("https"))
        background = SECURE_PAGE_BACKGROUND;
    const int progress = m_webView->currentProgress();
    if (progress == 0) {
        palette.setBrush(QPalette::Base, background);
    } else {
        const QColor loaded = darkText ? LOADED_BAND_LIGHT : defaultBackground.darker(200);
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, loaded);
        // The colour fades from the left edge into the background at the loaded share: at 40
        // percent of a 200 pixel bar it ends at pixel 80. Stops must lie between 0 and 1, hence
        // the bound.
        gradient.setColorAt(qBound(0, progress, 100) / 100.0, background);
        palette.setBrush(QPalette::Base, gradient);
    }
    setPalette(palette);
    m_paletteChanged = true;
    LineEdit::paintEvent(event);
}

void LocationBar::focusOutEvent(QFocusEvent* event)
{
    // An emptied bar goes back to the view's address on leaving; other text the user left stays.
    if (text().isEmpty() && !m_webView.isNull())
        showViewAddress();
    QLineEdit::focusOutEvent(event);
}

void LocationBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        selectAll();
    else
        QLineEdit::mouseDoubleClickEvent(event);
}

void LocationBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !m_webView.isNull()) {
        showViewAddress();
        selectAll();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Done before QLineEdit sees the key, since it emits returnPressed from there and the
        // listeners read the text.
        const QString completed = completedAddress(text(), event->modifiers());
        if (completed != text())
            setText(completed);
    }
    QLineEdit::keyPressEvent(event);
}

void LocationBar::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data->hasUrls() || data->hasText())
        event->acceptProposedAction();
    QLineEdit::dragEnterEvent(event);
}

void LocationBar::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    const QList<QUrl> urls = data->urls();
    // Only the first link of several is taken; without links the text itself is read as an
    // address.
    const QUrl url = !urls.isEmpty() ? urls.first() : QUrl::fromEncoded(data->text().toUtf8(), QUrl::TolerantMode);
    // A plain word such as "hello" also parses, as a relative address, and replaces the bar's
    // text; empty or unparsable text is left to QLineEdit.
    if (!url.isEmpty() && url.isValid()) {
        setText(addressText(url));
        selectAll();
        event->acceptProposedAction();
        return;
    }
    QLineEdit::dropEvent(event);
}
