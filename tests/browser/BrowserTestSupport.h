#pragma once
// Helpers of the browser frame's tests: fixture pages as file addresses,
// waiting for a page, and a window set up as the terminal's (a tab widget
// with the two terminal pages, menus and navigation bar). The tests' main
// makes the BrowserApplication with settings and data in a temporary folder.
// GUI thread only.

#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>

#include "BrowserMainWindow.h"
#include "TabWidget.h"

class QMenu;
class WebView;

namespace BrowserTestSupport {

// file:// address of tests/fixtures/browser/<name>, with an optional query.
QUrl FixtureUrl(const QString& name, const QString& query = QString());

// Loads the address into the view and waits until the page has loaded.
bool LoadAndWait(WebView* view, const QUrl& url);
// Waits until the view's page has loaded (once more).
bool WaitForLoad(WebView* view);

// The terminal's window: "Stock" and "Futures" pages added by the owner,
// then the menus and the navigation bar; shown and active.
struct TerminalWindow
{
    TerminalWindow();
    ~TerminalWindow();
    BrowserMainWindow* window;
    TabWidget* tabs;
    // Children of the tab widget while in the row.
    QPointer<QLabel> stock;
    QPointer<QLabel> futures;
};

// What the shared network manager reports finished while it lives, one
// entry a report: the reply's path and the page marks its request carried
// (attributes 1100 and 1101). Not by the reply's address: a freed reply's
// address comes back for the next one.
struct SharedReplies
{
    struct Seen
    {
        QString path;
        QVariant page;
        QVariant navigation;
    };

    SharedReplies();
    ~SharedReplies();
    SharedReplies(const SharedReplies&) = delete;
    SharedReplies& operator=(const SharedReplies&) = delete;

    // The first report of the path, or none.
    const Seen* find(const QString& path) const;
    int count(const QString& path) const;

    std::vector<Seen> seen;
    QMetaObject::Connection connection;
};

// The menu as a line: action texts, "|" for separators, "[title]" for
// submenus, joined by spaces.
QString MenuShape(const QMenu* menu);

// A home of a new user while it lives: HOME a folder of its own with
// nothing in it (no desktop or download folder) and no XDG folders named;
// both put back afterwards.
class FreshHome
{
public:
    FreshHome();
    ~FreshHome();
    FreshHome(const FreshHome&) = delete;
    FreshHome& operator=(const FreshHome&) = delete;
    QString path() const;

private:
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_dirsFile;
    std::string m_dirsBefore;
    QByteArray m_homeBefore;
};

} // namespace BrowserTestSupport
