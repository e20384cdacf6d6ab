/*
 * Stacks the find bar above the web view with no gap or margin, and hands the bar out as a plain
 * SearchBar, so callers need not know its class.
 */
#include "WebViewWithSearch.h"

#include <QVBoxLayout>

#include "WebView.h"
#include "WebViewSearch.h"

WebViewWithSearch::WebViewWithSearch(WebView* webView, QWidget* parent)
    : QWidget(parent), m_webView(webView), m_webViewSearch(nullptr)
{
    m_webView->setParent(this);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_webViewSearch = new WebViewSearch(m_webView, this);
    layout->addWidget(m_webViewSearch);
    layout->addWidget(m_webView);
}

SearchBar* WebViewWithSearch::searchBar() const { return m_webViewSearch; }
