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
    QObject::connect(tabs, &TabWidget::loadProgress, window, [this](int progress) {
        QMetaObject::invokeMethod(window, "loadProgress", Q_ARG(int, progress));
    });
    window->buildMenus();
    window->buildNavigationToolBar();
    window->resize(1000, 700);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        ADD_FAILURE() << "the terminal window did not become active";
    BrowserApplication::instance()->addMainWindow(window);
}

TerminalWindow::~TerminalWindow()
{
    // Pages the owner added stay the owner's.
    delete window;
    delete stock;
    delete futures;
}

} // namespace BrowserTestSupport

// The offscreen and xcb platforms keep their screen and bus buffers; see
// QtTestMain.cpp.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:libdbus-1.so\n"
           "leak:libQt5WebKit.so\n"
           "leak:libicuuc.so\n"
           "leak:libfontconfig.so\n";
}

// Settings, data and cache of the tests live in a folder of their own.
int main(int argc, char** argv)
{
    QTemporaryDir home;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString path = home.path() + QLatin1Char('/') + QLatin1String(variable);
        QDir().mkpath(path);
        qputenv(variable, path.toLocal8Bit());
    }
    int result = 0;
    {
        BrowserApplication app(argc, argv);
        // A page that asks for the network gets a dead local port: nothing
        // leaves 127.0.0.1 whatever a damaged address says.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9));
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
