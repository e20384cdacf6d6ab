/*
 * Turns the bar's text and buttons into findText() calls on the view. Both stepping and
 * highlighting go through find(), which reads the text anew at each call; editing the text or
 * toggling the button runs highlightAll() again.
 */
#include "WebViewSearch.h"

#include <QLabel>
#include <QToolButton>
#include <QWebPage>
#include <QWebView>

#include "LineEdit.h"

WebViewSearch::WebViewSearch(QWebView* webView, QWidget* parent) : SearchBar(parent)
{
    setSearchObject(webView);
    ui.highlightAllButton->setVisible(true);
    connect(ui.highlightAllButton, &QToolButton::toggled, this, &WebViewSearch::highlightAll);
    connect(ui.searchLineEdit, &QLineEdit::textEdited, this, &WebViewSearch::highlightAll);
}

QWebView* WebViewSearch::webView() const { return qobject_cast<QWebView*>(searchObject()); }

void WebViewSearch::findNext() { find(QWebPage::FindWrapsAroundDocument); }

void WebViewSearch::findPrevious() { find(QWebPage::FindBackward | QWebPage::FindWrapsAroundDocument); }

void WebViewSearch::highlightAll()
{
    QWebView* view = webView();
    if (view == nullptr)
        return;
    // An empty text with this flag clears the old highlights. Without it the matches of the
    // previous text would stay marked, also after the button is switched off.
    view->findText(QString(), QWebPage::HighlightAllOccurrences);
    if (ui.highlightAllButton->isChecked())
        find(QWebPage::HighlightAllOccurrences);
}

void WebViewSearch::find(int flags)
{
    const QString text = ui.searchLineEdit->text();
    QWebView* view = webView();
    if (view == nullptr || text.isEmpty())
        return;
    const bool found = view->findText(text, QWebPage::FindFlags(flags));
    ui.searchInfo->setText(found ? QString() : tr("Not Found"));
}
