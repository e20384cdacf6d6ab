/*
 * Sets up and watches a browser window for tests and puts back what it changed. A TerminalWindow
 * builds a main window with two label pages and registers it with the application; LoadAndWait and
 * WaitForLoad then spin on a signal spy until a view reports a finished load. SharedReplies copies
 * details of each finished reply into its own list, which find and count search by path. FreshHome
 * swaps HOME and the user folder file for the length of its life.
 */
#include "BrowserTestSupport.h"

#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>
#include <QWebView>
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebFrame>

#include "BrowserApplication.h"
#include "NetworkAccessManager.h"
#include "TabWidget.h"
#include "WebPageProxy.h"
#include "WebView.h"
#include "TestSupport.h"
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
    // The spy counts only from here: a load that finished before the call is not seen, and one
    // that failed still ends the wait with true.
    QSignalSpy finished(view, &QWebView::loadFinished);
    return WidgetTestSupport::WaitUntil([&] { return finished.count() > 0; });
}

bool LoadAndWait(WebView* view, const QUrl& url)
{
    // The spy must exist before loadUrl, or a load that finishes during that call would be missed.
    QSignalSpy finished(view, &QWebView::loadFinished);
    view->loadUrl(url);
    // The && keeps first() from an empty list when the wait gives up; otherwise the first report's
    // success flag is the result.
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
    // A constructor cannot use the ASSERT macros, which return, so this records a failure and the
    // test goes on.
    if (!QTest::qWaitForWindowActive(window))
        ADD_FAILURE() << "the terminal window did not become active";
    BrowserApplication::instance()->addMainWindow(window);
}

TerminalWindow::~TerminalWindow()
{
    // Pages still in the row go with the window as its descendants; their QPointers turn null,
    // which makes the deletes below no-ops for them.
    delete window;
    // A page taken out of the row stays the owner's.
    delete stock.data();
    delete futures.data();
}

SharedReplies::SharedReplies()
{
    const auto page = static_cast<QNetworkRequest::Attribute>(WebPageProxy::pageAttributeId());
    const auto navigation = static_cast<QNetworkRequest::Attribute>(WebPageProxy::pageAttributeId() + 1);
    connection = QObject::connect(BrowserApplication::sharedNetworkAccessManager(), &QNetworkAccessManager::finished,
                                  [this, page, navigation](QNetworkReply* reply) {
                                      // Copies values out of the reply, so an entry stays good
                                      // after the reply is deleted.
                                      seen.push_back({reply->url().path(), reply->request().attribute(page),
                                                      reply->request().attribute(navigation)});
                                  });
}

SharedReplies::~SharedReplies()
{
    // The lambda holds this and the connection has no receiver object to end it, so without this
    // line a later reply would write into a dead list.
    QObject::disconnect(connection);
}

const SharedReplies::Seen* SharedReplies::find(const QString& path) const
{
    // The pointer returned points into the vector: a later report can make it grow and leave the
    // pointer dangling.
    for (const Seen& entry : seen)
        if (entry.path == path)
            return &entry;
    return nullptr;
}

int SharedReplies::count(const QString& path) const
{
    return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const Seen& e) { return e.path == path; }));
}

QString MenuShape(const QMenu* menu)
{
    QStringList parts;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            parts << QStringLiteral("|");
        else if (action->menu())
            parts << QLatin1Char('[') + action->menu()->title() + QLatin1Char(']');
        else
            parts << action->text();
    }
    return parts.join(QLatin1Char(' '));
}

// The members are set in the order of their declaration: the file's path before its text is read,
// and the old HOME before the body replaces it.
FreshHome::FreshHome()
    : m_home(std::make_unique<QTemporaryDir>()),
      m_dirsFile(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/user-dirs.dirs")),
      m_dirsBefore(TestSupport::ReadFile(m_dirsFile.toStdString())),
      m_homeBefore(qgetenv("HOME"))
{
    qputenv("HOME", m_home->path().toLocal8Bit());
    TestSupport::WriteFile(m_dirsFile.toStdString(), "");
}

FreshHome::~FreshHome()
{
    TestSupport::WriteFile(m_dirsFile.toStdString(), m_dirsBefore);
    qputenv("HOME", m_homeBefore);
}

QString FreshHome::path() const { return m_home->path(); }

} // namespace BrowserTestSupport
