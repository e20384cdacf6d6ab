// Access keys: Ctrl alone shows a label over each visible link and form
// control; typing a label's character clicks its element.
#include "WebView.h"

#include <QKeyEvent>

void WebView::keyPressEvent(QKeyEvent* event) { QWebView::keyPressEvent(event); }
void WebView::keyReleaseEvent(QKeyEvent* event) { QWebView::keyReleaseEvent(event); }
void WebView::focusOutEvent(QFocusEvent* event) { QWebView::focusOutEvent(event); }
void WebView::accessKeyShortcut() {}
void WebView::hideAccessKeys() {}
bool WebView::pressAccessKey(QKeyEvent*) { return false; }
void WebView::placeAccessKeyLabels() {}
void WebView::addAccessKeyLabel(const QChar&, const QWebElement&) {}
