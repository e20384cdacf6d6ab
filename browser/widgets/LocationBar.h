#pragma once
// The address field of one browser tab: the view's address (never its
// password), the load progress as a band behind the text, a pale field for
// https pages, Ctrl/Shift+Return completion to ".com", ".org" and ".net",
// dropped links; on its left the site icon to drag the page away by, on its
// right the private-browsing sign and a clear button. It never loads
// anything: the tab widget loads its text on returnPressed. GUI thread only.

#include <memory>

#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QUrl>

#include "LineEdit.h"

class QMimeData;
class WebView;

class LocationBarSiteIcon final : public QLabel
{
    Q_OBJECT

public:
    explicit LocationBarSiteIcon(QWidget* parent = nullptr);
    // The view is not owned; its end leaves the default icon and no drag.
    void setWebView(WebView* webView);
    // What a drag from the icon carries: the page's title (or address) and
    // its address; none without a view.
    std::unique_ptr<QMimeData> dragData() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private slots:
    void webViewSiteIconChanged();

private:
    QPointer<WebView> m_webView;
    QPoint m_dragStartPosition;
};

// Shown while private browsing is on; a click switches it off everywhere.
class PrivacyIndicator final : public QLabel
{
    Q_OBJECT

public:
    explicit PrivacyIndicator(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class LocationBar final : public LineEdit
{
    Q_OBJECT

public:
    explicit LocationBar(QWidget* parent = nullptr);

    // REQUIRES: webView is not null. Not owned; the bar outlives it safely.
    void setWebView(WebView* webView);
    WebView* webView() const { return m_webView.data(); }

    // How the bar shows an address: encoded, read as UTF-8, no password.
    static QString addressText(const QUrl& url);
    // The text that Return with these modifiers leaves in the bar: a bare
    // host completed with ".com" (Ctrl), ".org" (Ctrl+Shift) or ".net"
    // (Shift); any other text or modifier set unchanged.
    static QString completedAddress(const QString& text, Qt::KeyboardModifiers modifiers);

    LocationBarSiteIcon* siteIcon() const { return m_siteIcon; }
    PrivacyIndicator* privacyIndicator() const { return m_privacyIndicator; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void webViewUrlChanged(const QUrl& url);

private:
    void showViewAddress();

    QPointer<WebView> m_webView;
    LocationBarSiteIcon* m_siteIcon;
    PrivacyIndicator* m_privacyIndicator;
    // The base brush was set for a view: put back when the view is gone.
    bool m_paletteChanged = false;
};
