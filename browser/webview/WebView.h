#pragma once
// The widget showing one web tab's page: the page context menu, zoom in
// fixed steps, mouse buttons, drops and pasted addresses turned into loads,
// "javascript:" addresses from the program's own callers, the last status
// text and load progress, and the access-key labels (Ctrl alone shows them,
// a key clicks its element). GUI thread only.

#include <QLabel>
#include <QList>
#include <QMap>
#include <QUrl>
#include <QWebElement>
#include <QWebView>

#include "TabWidget.h"

class QNetworkRequest;
class QTimer;
class WebPage;

class WebView : public QWebView
{
    Q_OBJECT

public:
    explicit WebView(QWidget* parent = nullptr);
    ~WebView() override;

    WebPage* webPage() const { return m_page; }
    // Reads the access-key switch and the page's settings again.
    void loadSettings();
    // A "javascript:" address runs in the page and changes nothing else; only
    // the program's own callers (location bar, bookmarks, history) pass one.
    void loadUrl(const QUrl& url, const QString& title = QString());
    // The page's address, or the last one asked for while it has none yet.
    QUrl url() const;
    QString lastStatusBarText() const { return m_statusBarText; }
    // Percent of the running load; 0 when none runs.
    int currentProgress() const { return m_progress; }
    int zoomPercent() const { return m_zoomPercent; }
    // The tab widget the view lies in, or none.
    TabWidget* owningTabWidget() const;
    TabWidget* tabWidget() const { return owningTabWidget(); }

signals:
    void search(const QUrl& url, TabWidget::OpenUrlIn openIn);

public slots:
    void zoomIn();
    void zoomOut();
    void resetZoom();
    void applyZoom();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void setProgress(int progress);
    void loadFinished();
    void setStatusBarText(const QString& text);
    void downloadRequested(const QNetworkRequest& request);
    void openActionUrlInNewTab();
    void openActionUrlInNewWindow();
    void downloadLinkToDisk();
    void copyLinkToClipboard();
    void openImageInNewWindow();
    void downloadImageToDisk();
    void copyImageToClipboard();
    void copyImageLocationToClipboard();
    void blockImage();
    void bookmarkLink();
    void searchRequested(QAction* action);
    void addSearchEngine();
    void hideAccessKeys();
    void accessKeyShortcut();

private:
    friend class WebViewTestAccess;

    // Access keys (WebViewAccessKeys.cpp).
    bool pressAccessKey(QKeyEvent* event);
    void placeAccessKeyLabels();
    void addAccessKeyLabel(const QChar& key, const QWebElement& element);

    // Tests start the zoom between two steps.
    friend class WebViewZoomTestAccess;
    // The sending menu entry's address, into a view of that place, with
    // this page as the referrer.
    void openActionUrl(QAction* action, TabWidget::OpenUrlIn place);

    QString m_statusBarText;
    QUrl m_pendingUrl;
    int m_progress = 0;
    // The running load has had its finished signal (see setProgress).
    bool m_finishedSinceStart = false;
    int m_zoomPercent = 100;
    QList<int> m_zoomSteps;
    WebPage* m_page = nullptr;
    bool m_accessKeysEnabled = false;
    QList<QLabel*> m_accessKeyLabels;
    QMap<QChar, QWebElement> m_accessKeyElements;
    bool m_accessKeyArmed = false;
    // Fires 300 ms after Ctrl alone was pressed; made on the first press.
    QTimer* m_accessKeyTimer = nullptr;
};
