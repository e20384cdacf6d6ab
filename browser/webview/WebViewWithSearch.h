#pragma once
// The page of a web tab: the find bar above the web view. GUI thread only.

#include <QWidget>

class SearchBar;
class WebView;
class WebViewSearch;

class WebViewWithSearch final : public QWidget
{
    Q_OBJECT

public:
    // Takes the view as a child: it lives and dies with this widget.
    WebViewWithSearch(WebView* webView, QWidget* parent = nullptr);
    WebView* webView() const { return m_webView; }
    SearchBar* searchBar() const;

private:
    WebView* m_webView;
    WebViewSearch* m_webViewSearch;
};
