#pragma once
// The find bar of a web view: searches the view's page forward and backward,
// wrapping around, and highlights every match on request. GUI thread only.

#include "SearchBar.h"

class QWebView;

class WebViewSearch final : public SearchBar
{
    Q_OBJECT

public:
    // The view is not owned and must outlive the bar (both live in one tab).
    explicit WebViewSearch(QWebView* webView, QWidget* parent = nullptr);
    QWebView* webView() const;

public slots:
    void findNext() override;
    void findPrevious() override;
    void highlightAll();

private:
    void find(int flags);
};
