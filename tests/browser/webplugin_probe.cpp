// Builds the application object as the terminal's entry does, with plug-ins
// on, and loads one page that embeds the type "application/x-dv-stub" and
// reads navigator.plugins; prints
//   home <HOME after the application object was built>
//   plugins <count>
// once the page has loaded and ends with 0 (1 when the page never loads).
// Settings, data and the instance socket go where the caller's XDG_*
// variables point.

#include <cstdio>

#include <QTimer>
#include <QWebFrame>
#include <QWebSettings>
#include <QWebView>

#include "BrowserApplication.h"

int main(int argc, char** argv)
{
    BrowserApplication app(argc, argv);
    if (app.handedOver() || !app.isListening())
        return 2;
    std::printf("home %s\n", qgetenv("HOME").constData());
    QWebSettings::globalSettings()->setAttribute(QWebSettings::PluginsEnabled, true);
    QWebView view;
    bool printed = false;
    // The page may finish before the loop runs: its end is left to the loop.
    QObject::connect(&view, &QWebView::loadFinished, [&view, &printed] {
        if (printed)
            return;
        printed = true;
        const int count = view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("navigator.plugins.length")).toInt();
        std::printf("plugins %d\n", count);
        std::fflush(stdout);
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });
    view.setHtml(QStringLiteral("<html><body><embed type=\"application/x-dv-stub\" width=\"20\" height=\"20\">"
                                "<script>document.title = String(navigator.plugins.length);</script></body></html>"));
    return app.exec();
}
