#include "BrowserTestSupport.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <QDir>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebFrame>

#include "BrowserApplication.h"
#include "BrowserShell.h"
#include "WidgetTestSupport.h"

namespace BrowserTestSupport {

QUrl FixtureUrl(const QString& name, const QString& query)
{
    QUrl url = QUrl::fromLocalFile(QString::fromLocal8Bit(qgetenv("DV_FIXTURES")) + QStringLiteral("/browser/") + name);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

bool WaitForLoad(WebView* view)
{
    QSignalSpy finished(view, &QWebView::loadFinished);
    return WidgetTestSupport::WaitUntil([&] { return finished.count() > 0; });
}

bool LoadAndWait(WebView* view, const QUrl& url)
{
    QSignalSpy finished(view, &QWebView::loadFinished);
    view->loadUrl(url);
    return WidgetTestSupport::WaitUntil([&] { return finished.count() > 0; }) && finished.first().value(0).toBool();
}

TerminalWindow::TerminalWindow()
    : window(new BrowserMainWindow()), tabs(new TabWidget(window)), stock(new QLabel(QStringLiteral("Stock"))),
      futures(new QLabel(QStringLiteral("Futures")))
{
    window->setTabWidget(tabs);
    window->setCentralWidget(tabs);
    tabs->addTab(stock, QStringLiteral("Stock"));
    tabs->addPlaceholderLineEdit();
    tabs->addTab(futures, QStringLiteral("Futures"));
    tabs->addPlaceholderLineEdit();
    window->connectTabWidget();
    window->buildMenus();
    window->buildNavigationToolBar();
    window->addBookmarksToolBar();
    window->resize(1000, 700);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        ADD_FAILURE() << "the terminal window did not become active";
    BrowserApplication::instance()->addMainWindow(window);
}

TerminalWindow::~TerminalWindow()
{
    delete window;
    // A page taken out of the row stays the owner's.
    delete stock.data();
    delete futures.data();
}

} // namespace BrowserTestSupport
