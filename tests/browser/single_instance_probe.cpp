// Builds the application object as the terminal's entry does, without the
// entry's "Drovane" lock, and a window with the terminal's two pages. A
// start that finds a running instance hands over and prints
//   handed-over <ms>
// and ends with 0. The running instance prints
//   listening <socket path> window <X id> decoy <X id>
// then a line "state ..." each time its tabs, current page or activation
// change, and "qt: <text>" for each Qt warning. It saves a screenshot of its
// window as $DV_ARTIFACTS/single_instance_<scheme>.png once a page of that
// scheme has loaded with a title. SIGTERM or SIGKILL end it. With
// DV_PROBE_QUIT_MS it ends its loop after that many ms and prints
// "destroyed <what>" as the application object deletes the services it made
// (all but the form data) and its window, "destroyed search-engines <n>" with
// the number of engine files when the search engine manager goes, and
// "session-written 0/1" for a save asked while the window is deleted.

#include <QStringList>
#include <chrono>
#include <cstdio>

#include <QDir>
#include <QLabel>
#include <QNetworkProxy>
#include <QSettings>
#include <QTimer>

#include "BrowserApplication.h"
#include "BookmarksManager.h"
#include "DownloadManager.h"
#include "BrowserMainWindow.h"
#include "HistoryManager.h"
#include "LanguageManager.h"
#include "NetworkAccessManager.h"
#include "OpenSearchManager.h"
#include "TabWidget.h"
#include "ToolbarSearch.h"
#include "WebView.h"

namespace {

void printLine(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const auto started = std::chrono::steady_clock::now();
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg || type == QtCriticalMsg)
            printLine(QStringLiteral("qt: ") + text);
    });
    BrowserApplication app(argc, argv);
    if (app.handedOver()) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        printLine(QStringLiteral("handed-over %1").arg(ms));
        return 0;
    }
    if (!app.isListening()) {
        printLine(QStringLiteral("not-listening"));
        return 1;
    }
    BrowserApplication::sharedLanguageManager();
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

    auto* window = new BrowserMainWindow();
    auto* tabs = new TabWidget(window);
    window->setTabWidget(tabs);
    window->setCentralWidget(tabs);
    tabs->addTab(new QLabel(QStringLiteral("Stock")), QStringLiteral("Stock"));
    tabs->addPlaceholderLineEdit();
    tabs->addTab(new QLabel(QStringLiteral("Futures")), QStringLiteral("Futures"));
    tabs->addPlaceholderLineEdit();
    window->connectTabWidget();
    window->buildMenus();
    window->buildNavigationToolBar();
    window->resize(900, 600);
    window->move(0, 0);
    window->show();
    app.addMainWindow(window);

    // Another window of the same program that can take the focus away.
    QWidget decoy;
    decoy.setWindowTitle(QStringLiteral("decoy"));
    decoy.resize(300, 200);
    decoy.move(100, 100);
    decoy.show();

    printLine(QStringLiteral("listening %1 window %2 decoy %3")
                  .arg(app.serverPath())
                  .arg(window->winId())
                  .arg(decoy.winId()));

    QString last;
    QStringList shot;
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        WebView* view = tabs->currentWebView();
        // The progress is back at 0 once the page that gave the title finished.
        const bool loaded = view != nullptr && view->currentProgress() == 0 && !view->title().isEmpty();
        const QString url = view != nullptr ? QString::fromUtf8(view->url().toEncoded()) : QString();
        const QString line = QStringLiteral("state tabs=%1 current=%2 loaded=%3 active=%4 url=%5 title=%6")
                                 .arg(tabs->count())
                                 .arg(tabs->currentIndex())
                                 .arg(loaded ? 1 : 0)
                                 .arg(QApplication::activeWindow() == window ? 1 : 0)
                                 .arg(url, view != nullptr ? view->title() : QString());
        if (line == last)
            return;
        last = line;
        printLine(line);
        const QString scheme = view != nullptr ? view->url().scheme() : QString();
        if (loaded && !shot.contains(scheme)) {
            shot << scheme;
            const QString folder = QString::fromLocal8Bit(qgetenv("DV_ARTIFACTS"));
            QDir().mkpath(folder);
            window->grab().save(folder + QStringLiteral("/single_instance_") + scheme + QStringLiteral(".png"), "PNG");
        }
    });
    report.start(50);
    const int quitMs = qEnvironmentVariableIntValue("DV_PROBE_QUIT_MS");
    if (quitMs > 0) {
        const auto trace = [](QObject* object, const char* what) {
            QObject::connect(object, &QObject::destroyed, [what] { printLine(QStringLiteral("destroyed ") + QLatin1String(what)); });
        };
        trace(BrowserApplication::sharedDownloadManager(), "downloads");
        trace(BrowserApplication::sharedNetworkAccessManager(), "network");
        trace(BrowserApplication::sharedBookmarksManager(), "bookmarks");
        trace(BrowserApplication::sharedLanguageManager(), "languages");
        trace(BrowserApplication::sharedHistoryManager(), "history");
        trace(window, "window");
        // Destroyed after its destructor wrote the pending save (3000 ms after
        // loading, so not yet): the number of engine files then.
        QObject::connect(ToolbarSearch::openSearchManager(), &QObject::destroyed, [] {
            const QDir folder(BrowserApplication::dataLocationFile(QStringLiteral("searchengines")));
            printLine(QStringLiteral("destroyed search-engines %1")
                          .arg(folder.entryList(QStringList{QStringLiteral("*.xml")}, QDir::Files).size()));
        });
        QObject::connect(window, &QObject::destroyed, [] {
            BrowserApplication::instance()->saveSession();
            QSettings settings;
            printLine(QStringLiteral("session-written %1").arg(settings.contains(QStringLiteral("sessions/lastSession")) ? 1 : 0));
        });
        QTimer::singleShot(quitMs, [] { QCoreApplication::exit(0); });
    }
    // The application object deletes the window it lists.
    return QApplication::exec();
}
