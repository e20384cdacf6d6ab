// The browser window's actions, menus and command slots.

#include "AdBlockManager.h"
#include "AddBookmarkDialog.h"
#include "BookmarksDialog.h"
#include "BookmarksManager.h"
#include "BookmarksMenu.h"
#include "BookmarksModel.h"
#include "BrowserMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QStringList>
#include <QStyle>
#include <QTextCodec>
#include <QToolBar>
#include <QUrl>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include <algorithm>
#include <utility>

#include "AboutDialog.h"
#include "AutoSaver.h"
#include "BrowserApplication.h"
#include "DownloadManager.h"
#include "ClearPrivateData.h"
#include "HistoryMenu.h"
#include "LanguageManager.h"
#include "LocationBar.h"
#include "OpenSearchDialog.h"
#include "SearchBar.h"
#include "ChineseFileDialog.h"
#include "SettingsDialog.h"
#include "SourceViewer.h"
#include "TabBar.h"
#include "TabWidget.h"
#include "UserAgentMenu.h"
#include "WebView.h"

namespace {

// "KDE_SESSION_VERSION" as an integer; unset and unreadable read as 0.
int kdeSessionVersion()
{
    return qEnvironmentVariableIntValue("KDE_SESSION_VERSION");
}

} // namespace

// Creates an action owned by the menu and known only by its object name; it has no text yet.
// retranslateMenus later finds it by that name among the menu's direct children, so a name changed
// here must be changed in the table there too, or the entry stays blank.
QAction* BrowserMainWindow::addAction(QMenu* menu, const char* name)
{
    auto* action = new QAction(menu);
    action->setObjectName(QLatin1String(name));
    menu->addAction(action);
    return action;
}

// Builds each menu in turn, then the list of page-only actions, and sets the texts last. It uses
// m_tabWidget and m_autoSaver from the start, so both must exist before the call. Actions get
// names rather than texts here, which lets a language change relabel them without building
// anything again.
void BrowserMainWindow::buildMenus()
{
    // viewFullScreen restores the menu bar from this flag when full screen ends, and viewMenuBar
    // keeps it up to date, so it must match the bar's initial shown state.
    m_menuBarVisible = true;
    // Made before the window is shown, so they show with it.
    menuBar();
    statusBar();
    BrowserApplication* app = BrowserApplication::instance();

    // File
    m_fileMenu = new QMenu(this);
    m_fileMenu->setObjectName(QStringLiteral("fileMenu"));
    QAction* a = addAction(m_fileMenu, "fileNew");
    a->setShortcut(QKeySequence(QKeySequence::New));
    connect(a, &QAction::triggered, this, &BrowserMainWindow::fileNew);
    // Actions fetched from the tab widget or its tab bar are only placed in the menus here.
    // retranslateMenus has no entries for them, so their texts have to come from their owner.
    m_fileMenu->addAction(m_tabWidget->newTabAction());
    a = addAction(m_fileMenu, "fileOpen");
    a->setShortcut(QKeySequence(QKeySequence::Open));
    connect(a, &QAction::triggered, this, &BrowserMainWindow::fileOpen);
    // Kept in a member, unlike the plain entries around it that are reached through the reused
    // local pointer.
    m_openLocation = addAction(m_fileMenu, "openLocation");
    m_openLocation->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_L), QKeySequence(Qt::ALT | Qt::Key_O),
                                  QKeySequence(Qt::ALT | Qt::Key_D)});
    connect(m_openLocation, &QAction::triggered, this, &BrowserMainWindow::selectLineEdit);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_tabWidget->closeTabAction());
    m_fileMenu->addSeparator();
    a = addAction(m_fileMenu, "saveAs");
    a->setShortcut(QKeySequence(QKeySequence::Save));
    connect(a, &QAction::triggered, this, &BrowserMainWindow::fileSaveAs);
    m_fileMenu->addSeparator();
    a = addAction(m_fileMenu, "importBookmarks");
    connect(a, &QAction::triggered, this, [] {
        // The manager is fetched when the action fires, not when the menu is built, and a null
        // result makes the click do nothing.
        if (BookmarksManager* bookmarks = BrowserApplication::sharedBookmarksManager())
            bookmarks->importBookmarks();
    });
    a = addAction(m_fileMenu, "exportBookmarks");
    connect(a, &QAction::triggered, this, [] {
        if (BookmarksManager* bookmarks = BrowserApplication::sharedBookmarksManager())
            bookmarks->exportBookmarks();
    });
    m_fileMenu->addSeparator();
    a = addAction(m_fileMenu, "printPreview");
    connect(a, &QAction::triggered, this, &BrowserMainWindow::filePrintPreview);
    a = addAction(m_fileMenu, "print");
    a->setShortcut(QKeySequence(QKeySequence::Print));
    connect(a, &QAction::triggered, this, &BrowserMainWindow::filePrint);
    m_fileMenu->addSeparator();
    m_privateBrowsing = addAction(m_fileMenu, "privateBrowsing");
    // A checkable action flips its own mark before triggered is emitted. privateBrowsing()
    // therefore has to put the mark back when the user declines.
    m_privateBrowsing->setCheckable(true);
    connect(m_privateBrowsing, &QAction::triggered, this, &BrowserMainWindow::privateBrowsing);
    m_fileMenu->addSeparator();
    a = addAction(m_fileMenu, "closeWindow");
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    connect(a, &QAction::triggered, this, &QWidget::close);
    a = addAction(m_fileMenu, "quit");
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Under a KDE session, Quit closes just this window; elsewhere it asks the application to
    // quit. With no application object and no KDE session the action stays unconnected.
    if (kdeSessionVersion() != 0)
        connect(a, &QAction::triggered, this, &QWidget::close);
    else if (app != nullptr)
        connect(a, &QAction::triggered, app, &BrowserApplication::quitBrowser);

    // Edit
    m_editMenu = new QMenu(this);
    m_editMenu->setObjectName(QStringLiteral("editMenu"));
    // Each row ties an object name to a platform shortcut set and a page action. The name must
    // match the one in retranslateMenus, since that is where the text comes from.
    const struct
    {
        const char* name;
        QKeySequence::StandardKey key;
        QWebPage::WebAction webAction;
    } editActions[] = {{"undo", QKeySequence::Undo, QWebPage::Undo},
                       {"redo", QKeySequence::Redo, QWebPage::Redo},
                       {"cut", QKeySequence::Cut, QWebPage::Cut},
                       {"copy", QKeySequence::Copy, QWebPage::Copy},
                       {"paste", QKeySequence::Paste, QWebPage::Paste},
                       {"selectAll", QKeySequence::SelectAll, QWebPage::SelectAll}};
    for (const auto& edit : editActions) {
        a = addAction(m_editMenu, edit.name);
        // The plural setter installs all the platform's bindings for the standard key, not just
        // the primary one.
        a->setShortcuts(edit.key);
        // No slot of this window is connected for these: the tab widget is given the action
        // together with the page action it stands for.
        m_tabWidget->addWebAction(a, edit.webAction);
        // Splits undo and redo from the clipboard entries. The separator after the loop then
        // divides select all from the find group.
        if (edit.webAction == QWebPage::Redo)
            m_editMenu->addSeparator();
    }
    m_editMenu->addSeparator();
    a = addAction(m_editMenu, "find");
    a->setShortcuts(QKeySequence::Find);
    connect(a, &QAction::triggered, this, &BrowserMainWindow::editFind);
    // The three find actions join m_webOnlyActions, so updateWebShortcuts turns them on for a web
    // tab and off for other tabs.
    m_webOnlyActions.append(a);
    a = addAction(m_editMenu, "findNext");
    a->setShortcuts(QKeySequence::FindNext);
    connect(a, &QAction::triggered, this, &BrowserMainWindow::editFindNext);
    m_webOnlyActions.append(a);
    a = addAction(m_editMenu, "findPrevious");
    a->setShortcuts(QKeySequence::FindPrevious);
    connect(a, &QAction::triggered, this, &BrowserMainWindow::editFindPrevious);
    m_webOnlyActions.append(a);
    // A bare slash opens the find bar. This is a QShortcut and not an action, so it cannot go into
    // m_webOnlyActions and updateWebShortcuts switches it separately.
    m_slashShortcut = new QShortcut(QKeySequence(Qt::Key_Slash), this);
    m_slashShortcut->setContext(Qt::WindowShortcut);
    connect(m_slashShortcut, &QShortcut::activated, this, &BrowserMainWindow::editFind);

    // View
    m_viewMenu = new QMenu(this);
    m_viewMenu->setObjectName(QStringLiteral("viewMenu"));
    // The show and hide texts depend on what is visible at that moment, so they are worked out
    // again each time the menu opens.
    connect(m_viewMenu, &QMenu::aboutToShow, this, &BrowserMainWindow::aboutToShowViewMenu);
    m_viewMenuBar = addAction(m_viewMenu, "viewMenuBar");
    m_viewMenuBar->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    connect(m_viewMenuBar, &QAction::triggered, this, &BrowserMainWindow::viewMenuBar);
    m_viewToolbar = addAction(m_viewMenu, "viewToolbar");
    connect(m_viewToolbar, &QAction::triggered, this, &BrowserMainWindow::viewToolbar);
    m_viewBookmarkBar = addAction(m_viewMenu, "viewBookmarksBar");
    connect(m_viewBookmarkBar, &QAction::triggered, this, &BrowserMainWindow::viewBookmarksBar);
    QAction* viewTabBar = m_tabWidget->tabBar()->viewTabBarAction();
    m_viewMenu->addAction(viewTabBar);
    // The bar's action is not checkable, so it never toggles: its trigger
    // is the change.
    connect(viewTabBar, &QAction::triggered, m_autoSaver, &AutoSaver::changeOccurred);
    m_viewStatusbar = addAction(m_viewMenu, "viewStatusbar");
    connect(m_viewStatusbar, &QAction::triggered, this, &BrowserMainWindow::viewStatusbar);
    m_viewMenu->addSeparator();
    m_stop = addAction(m_viewMenu, "stop");
    // Escape and F5 are keys a terminal program may want itself, which is why stop and reload are
    // put on the page-only list further down.
    m_stop->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Period), QKeySequence(Qt::Key_Escape)});
    m_tabWidget->addWebAction(m_stop, QWebPage::Stop);
    m_reload = addAction(m_viewMenu, "reload");
    m_reload->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::Key_F5)});
    m_tabWidget->addWebAction(m_reload, QWebPage::Reload);
    a = addAction(m_viewMenu, "zoomIn");
    // On many keyboards plus is the shifted equals key, so accepting Ctrl with equals lets the
    // user zoom in without holding Shift. The underscore on zoomOut covers the opposite case,
    // minus typed with Shift held.
    a->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    connect(a, &QAction::triggered, this, &BrowserMainWindow::zoomIn);
    a = addAction(m_viewMenu, "zoomNormal");
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    connect(a, &QAction::triggered, this, &BrowserMainWindow::zoomNormal);
    a = addAction(m_viewMenu, "zoomOut");
    a->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Minus), QKeySequence(Qt::CTRL | Qt::Key_Underscore)});
    connect(a, &QAction::triggered, this, &BrowserMainWindow::zoomOut);
    m_zoomTextOnly = addAction(m_viewMenu, "zoomTextOnly");
    m_zoomTextOnly->setCheckable(true);
    if (app != nullptr) {
        // The action and the application update each other: toggled sets the application's value,
        // and its change signal comes back to zoomTextOnlyChanged. The circle ends there, because
        // setChecked with the value already set emits no toggled.
        connect(m_zoomTextOnly, &QAction::toggled, app, &BrowserApplication::setZoomTextOnly);
        connect(app, &BrowserApplication::zoomTextOnlyChanged, this, &BrowserMainWindow::zoomTextOnlyChanged);
    }
    m_fullScreen = addAction(m_viewMenu, "fullScreen");
    m_fullScreen->setCheckable(true);
    m_fullScreen->setShortcut(QKeySequence(Qt::Key_F11));
    // Uses triggered, which carries the new check state as the enable argument and fires on user
    // activation, not when code calls setChecked.
    connect(m_fullScreen, &QAction::triggered, this, &BrowserMainWindow::viewFullScreen);
    m_viewMenu->addSeparator();
    a = addAction(m_viewMenu, "pageSource");
    connect(a, &QAction::triggered, this, &BrowserMainWindow::viewPageSource);
    m_viewMenu->addSeparator();
    a = addAction(m_viewMenu, "textEncoding");
    m_textEncodingMenu = new QMenu(m_viewMenu);
    m_textEncodingMenu->setObjectName(QStringLiteral("textEncodingMenu"));
    a->setMenu(m_textEncodingMenu);
    // The encoding entries are rebuilt at each opening. One connection on the menu's own triggered
    // signal therefore serves them all, and none has to be connected singly.
    connect(m_textEncodingMenu, &QMenu::aboutToShow, this, &BrowserMainWindow::aboutToShowTextEncodingMenu);
    connect(m_textEncodingMenu, &QMenu::triggered, this, &BrowserMainWindow::viewTextEncoding);
    m_stopIcon = style()->standardIcon(QStyle::SP_BrowserStop, nullptr, this);
    m_reloadIcon = style()->standardIcon(QStyle::SP_BrowserReload, nullptr, this);

    // History
    m_historyMenu = new HistoryMenu(this);
    m_historyMenu->setObjectName(QStringLiteral("historyMenu"));
    // The tab widget is the context object of this connection, so the lambda is disconnected when
    // the tab widget is destroyed and cannot run on a dead pointer.
    connect(m_historyMenu, &HistoryMenu::openUrl, m_tabWidget,
            [this](const QUrl& url, const QString& title) { m_tabWidget->loadUrlFromUser(url, title); });
    // Back, forward, home and restore are children of the window, not of the history menu.
    // retranslateMenus reaches them because it searches the window itself after the menus.
    m_historyBack = new QAction(this);
    m_historyBack->setObjectName(QStringLiteral("back"));
    m_historyBack->setShortcuts(QKeySequence::Back);
    // The icon is kept for other places that show this action, such as a toolbar, while the menu
    // entry stays plain text.
    m_historyBack->setIconVisibleInMenu(false);
    m_tabWidget->addWebAction(m_historyBack, QWebPage::Back);
    m_historyForward = new QAction(this);
    m_historyForward->setObjectName(QStringLiteral("forward"));
    m_historyForward->setShortcuts(QKeySequence::Forward);
    m_historyForward->setIconVisibleInMenu(false);
    m_tabWidget->addWebAction(m_historyForward, QWebPage::Forward);
    m_home = new QAction(this);
    m_home->setObjectName(QStringLiteral("home"));
    m_home->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    connect(m_home, &QAction::triggered, this, &BrowserMainWindow::goHome);
    auto* restore = new QAction(this);
    restore->setObjectName(QStringLiteral("restoreLastSession"));
    if (app != nullptr) {
        connect(restore, &QAction::triggered, app, &BrowserApplication::restoreLastSession);
        // The enabled state is read once, while the menus are being built; nothing in these
        // functions refreshes it later.
        restore->setEnabled(app->canRestoreSession());
    } else {
        restore->setEnabled(false);
    }
    // The list order is the order handed to the menu. The recently closed entry comes from the tab
    // widget, the others were made just above.
    m_historyMenu->setInitialActions(
        {m_historyBack, m_historyForward, m_home, m_tabWidget->recentlyClosedTabsAction(), restore});

    // Bookmarks
    m_bookmarksMenu = new BookmarksMenuBarMenu(this);
    m_bookmarksMenu->setObjectName(QStringLiteral("bookmarksMenu"));
    // The openUrl signal is overloaded, so each connection must name its signature. This one goes
    // through loadUrlFromUser; the next carries an explicit target, such as a new tab, and passes
    // it on to loadUrl.
    connect(m_bookmarksMenu, qOverload<const QUrl&, const QString&>(&BookmarksMenuBarMenu::openUrl), m_tabWidget,
            [this](const QUrl& url, const QString& title) { m_tabWidget->loadUrlFromUser(url, title); });
    connect(m_bookmarksMenu,
            qOverload<const QUrl&, TabWidget::OpenUrlIn, const QString&>(&BookmarksMenuBarMenu::openUrl), m_tabWidget,
            [this](const QUrl& url, TabWidget::OpenUrlIn in, const QString& title) {
                m_tabWidget->loadUrl(url, in, title);
            });
    m_showAllBookmarks = new QAction(QIcon::fromTheme(QStringLiteral("user-bookmarks")), QString(), this);
    m_showAllBookmarks->setObjectName(QStringLiteral("showAllBookmarks"));
    m_showAllBookmarks->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    connect(m_showAllBookmarks, &QAction::triggered, this, &BrowserMainWindow::showBookmarksDialog);
    auto* addBookmarkAction = new QAction(QIcon(QStringLiteral(":addbookmark.png")), QString(), this);
    addBookmarkAction->setObjectName(QStringLiteral("addBookmark"));
    addBookmarkAction->setIconVisibleInMenu(false);
    addBookmarkAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(addBookmarkAction, &QAction::triggered, this, &BrowserMainWindow::addBookmark);
    auto* addFolder = new QAction(QIcon::fromTheme(QStringLiteral("folder-new")), QString(), this);
    addFolder->setObjectName(QStringLiteral("addFolder"));
    connect(addFolder, &QAction::triggered, this, &BrowserMainWindow::addBookmarkFolder);
    m_bookmarksMenu->setInitialActions(
        {m_showAllBookmarks, addBookmarkAction, m_tabWidget->bookmarkTabsAction(), addFolder});

    // Window
    m_windowMenu = new QMenu(this);
    m_windowMenu->setObjectName(QStringLiteral("windowMenu"));
    connect(m_windowMenu, &QMenu::aboutToShow, this, &BrowserMainWindow::aboutToShowWindowMenu);
    // Fills the menu once by hand, so that it already has its entries before aboutToShow is first
    // emitted.
    aboutToShowWindowMenu();

    // Tools
    m_toolsMenu = new QMenu(this);
    m_toolsMenu->setObjectName(QStringLiteral("toolsMenu"));
    m_webSearch = addAction(m_toolsMenu, "webSearch");
    connect(m_webSearch, &QAction::triggered, this, &BrowserMainWindow::webSearch);
    a = addAction(m_toolsMenu, "clearPrivateData");
    connect(a, &QAction::triggered, this, &BrowserMainWindow::clearPrivateData);
    a = addAction(m_toolsMenu, "webInspector");
    a->setCheckable(true);
    {
        // The scope ends the settings object as soon as the stored value is read. Only the check
        // mark is restored here; toggleInspector is what applies and stores the attribute.
        QSettings settings;
        settings.beginGroup(QStringLiteral("websettings"));
        a->setChecked(settings.value(QStringLiteral("enableInspector"), false).toBool());
    }
    // Connected to triggered rather than toggled, so setting the mark from code does not run the
    // slot and its reload question.
    connect(a, &QAction::triggered, this, &BrowserMainWindow::toggleInspector);
    a = addAction(m_toolsMenu, "searchEngines");
    // On macOS, Qt may move entries into the application menu by guessing from their text, and
    // words such as "Configure" count as preferences. NoRole keeps this entry in the Tools menu.
    a->setMenuRole(QAction::NoRole);
    connect(a, &QAction::triggered, this, &BrowserMainWindow::showSearchDialog);
    m_userAgentMenu = new UserAgentMenu(m_toolsMenu);
    m_toolsMenu->addMenu(m_userAgentMenu);
    a = addAction(m_toolsMenu, "adBlocking");
    connect(a, &QAction::triggered, AdBlockManager::instance(), &AdBlockManager::showDialog);
    m_toolsMenu->addSeparator();
    a = addAction(m_toolsMenu, "preferences");
    // States the role outright, so on macOS this entry goes to the application menu's preferences
    // place whatever its translated text says.
    a->setMenuRole(QAction::PreferencesRole);
    connect(a, &QAction::triggered, this, &BrowserMainWindow::preferences);

    // Help
    m_helpMenu = new QMenu(this);
    m_helpMenu->setObjectName(QStringLiteral("helpMenu"));
    auto* language = new QAction(m_helpMenu);
    language->setObjectName(QStringLiteral("switchLanguage"));
    if (LanguageManager* languages = BrowserApplication::sharedLanguageManager())
        connect(language, &QAction::triggered, languages, &LanguageManager::chooseNewLanguage);
    m_helpMenu->addSeparator();
    a = addAction(m_helpMenu, "aboutQt");
    connect(a, &QAction::triggered, qApp, &QApplication::aboutQt);
    a = addAction(m_helpMenu, "aboutApplication");
    connect(a, &QAction::triggered, this, &BrowserMainWindow::aboutApplication);

    // The page's keys: live while a web tab is current, even though the
    // menus are never shown (the terminal shows its own), and off on the
    // terminal's pages, whose keys they would take.
    m_webOnlyActions.append({m_stop, m_reload, m_historyBack, m_historyForward, action("zoomIn"),
                             action("zoomNormal"), action("zoomOut")});
    // A shortcut works only when its action belongs to a widget that can receive it. Adding these
    // to the window itself makes them independent of whether a menu is attached anywhere.
    QWidget::addActions(m_webOnlyActions);
    if (m_tabWidget != nullptr)
        connect(m_tabWidget, &QTabWidget::currentChanged, this, &BrowserMainWindow::updateWebShortcuts);
    // currentChanged reports only later tab changes, so the state for the tab that is current now
    // has to be set by hand.
    updateWebShortcuts();
    // Must come last: it sets titles through every menu pointer and looks up actions by name, so
    // all of them have to exist by now.
    retranslateMenus();
}

// Sets all titles and texts again in the current language. Titles go through the menu pointers,
// action texts through object names. It can be called repeatedly, since it replaces texts and
// creates nothing.
void BrowserMainWindow::retranslateMenus()
{
    // m_fileMenu is the first menu buildMenus creates, so null means the menus are not built yet
    // and there is nothing to label.
    if (m_fileMenu == nullptr)
        return;
    const std::pair<QMenu*, QString> menus[] = {
        {m_fileMenu, tr("&File")},       {m_editMenu, tr("&Edit")},     {m_viewMenu, tr("&View")},
        {m_historyMenu, tr("Hi&story")}, {m_bookmarksMenu, tr("&Bookmarks")}, {m_windowMenu, tr("&Window")},
        {m_toolsMenu, tr("&Tools")},     {m_helpMenu, tr("&Help")},
    };
    for (const auto& menu : menus)
        menu.first->setTitle(menu.second);
    // The user agent menu sits inside Tools and is not in the table above, because that table also
    // supplies the parents searched for actions below.
    m_userAgentMenu->setTitle(tr("User Agent"));
    // The first member is the object name given in buildMenus, the second the visible text. An
    // entry whose name is not found is skipped silently, so a misspelt name shows up only as a
    // blank menu item.
    const std::pair<const char*, QString> actions[] = {
        {"fileNew", tr("&New Window")},
        {"fileOpen", tr("&Open File...")},
        {"openLocation", tr("Open &Location...")},
        {"saveAs", tr("&Save As...")},
        {"importBookmarks", tr("&Import Bookmarks...")},
        {"exportBookmarks", tr("&Export Bookmarks...")},
        {"printPreview", tr("P&rint Preview...")},
        {"print", tr("&Print...")},
        {"privateBrowsing", tr("Private &Browsing...")},
        {"closeWindow", tr("Close Window")},
        {"quit", tr("&Quit")},
        {"undo", tr("&Undo")},
        {"redo", tr("&Redo")},
        {"cut", tr("Cu&t")},
        {"copy", tr("&Copy")},
        {"paste", tr("&Paste")},
        {"selectAll", tr("Select &All")},
        {"find", tr("&Find")},
        {"findNext", tr("Find Nex&t")},
        {"findPrevious", tr("Find P&revious")},
        {"viewMenuBar", tr("Show Menu Bar")},
        {"stop", tr("Stop")},
        {"reload", tr("Reload Page")},
        {"zoomIn", tr("Zoom &In")},
        {"zoomNormal", tr("Zoom &Normal")},
        {"zoomOut", tr("Zoom &Out")},
        {"zoomTextOnly", tr("Zoom &Text Only")},
        {"fullScreen", tr("&Full Screen")},
        {"pageSource", tr("Page S&ource")},
        {"textEncoding", tr("Text Encoding")},
        {"back", tr("Back")},
        {"forward", tr("Forward")},
        {"home", tr("Home")},
        {"restoreLastSession", tr("Restore Last Session")},
        {"showAllBookmarks", tr("Show All Bookmarks...")},
        {"addBookmark", tr("Add Bookmark...")},
        {"addFolder", tr("Add Folder...")},
        {"webSearch", tr("Web &Search")},
        {"clearPrivateData", tr("&Clear Private Data")},
        {"webInspector", tr("Enable Web &Inspector")},
        {"searchEngines", tr("Configure Search Engines...")},
        {"adBlocking", tr("&Ad Blocking...")},
        {"preferences", tr("Options...")},
        {"switchLanguage", tr("Switch Application Language...")},
        {"aboutQt", tr("About &Qt")},
        {"aboutApplication", tr("&About...")},
    };
    // Only the browser's own actions: the owner's menus may use the same
    // names for theirs.
    QList<QObject*> owners;
    for (const auto& menu : menus)
        owners.append(menu.first);
    // The window goes last, for the actions it owns directly. "home", for example, is not an
    // action the File or Edit menu owns, so the search runs on through the menus and ends at the
    // window.
    owners.append(this);
    for (const auto& entry : actions) {
        for (QObject* owner : qAsConst(owners)) {
            // Searching direct children only keeps the lookup from descending from the window into
            // menus and other widgets, where another action may carry the same name.
            if (auto* a = owner->findChild<QAction*>(QLatin1String(entry.first), Qt::FindDirectChildrenOnly)) {
                a->setText(entry.second);
                // The first owner with a match wins, so a name should be used once among the eight
                // menus and the window.
                break;
            }
        }
    }
    // The toolbar, bookmarks bar and status bar entries have no row in the table, since their
    // texts switch between show and hide. They are set here instead.
    aboutToShowViewMenu();
}

// Called at the end of buildMenus and at each tab change. The list mixes two kinds of action:
// those this function switches both ways, and four whose enabled state also depends on the page.
void BrowserMainWindow::updateWebShortcuts()
{
    // The mappers give stop and reload the page's state when a web tab is
    // current; on a terminal page these keys belong to the page.
    const bool web = currentWebView() != nullptr;
    for (QAction* a : qAsConst(m_webOnlyActions)) {
        if (!web)
            a->setEnabled(false);
        else if (a != m_stop && a != m_reload && a != m_historyBack && a != m_historyForward)
            a->setEnabled(true);
    }
    if (m_slashShortcut != nullptr)
        m_slashShortcut->setEnabled(web);
}

// Gives the owners' key sequences priority by taking them away from every other action below this
// window. Qt treats a key claimed by two active actions as ambiguous and triggers neither, so
// duplicates must go. The pointers in the list must not be null.
void BrowserMainWindow::yieldShortcuts(const QList<QAction*>& owners)
{
    QList<QKeySequence> taken;
    for (QAction* owner : owners)
        taken.append(owner->shortcuts());
    // The search is recursive, so it also covers actions owned by the menus and by other children
    // of the window.
    for (QAction* a : findChildren<QAction*>()) {
        if (owners.contains(a) || a->shortcuts().isEmpty())
            continue;
        QList<QKeySequence> keys = a->shortcuts();
        const int before = keys.size();
        // Only the clashing keys go. If an owner claims F5, reload drops from Ctrl+R and F5 to
        // Ctrl+R alone. remove_if merely moves the kept keys to the front; erase then cuts off the
        // leftover tail.
        keys.erase(std::remove_if(keys.begin(), keys.end(), [&](const QKeySequence& key) { return taken.contains(key); }),
                   keys.end());
        // Writes back only on a real change, which spares untouched actions a needless shortcut
        // registration and changed signal.
        if (keys.size() != before)
            a->setShortcuts(keys);
    }
}

// Loads the configured home address into the current tab, replacing what is there, and falls back
// to about:home when none is stored. fileNew calls this on a new window as well.
void BrowserMainWindow::goHome()
{
    if (m_tabWidget == nullptr)
        return;
    QSettings settings;
    settings.beginGroup(QStringLiteral("MainWindow"));
    m_tabWidget->loadString(settings.value(QStringLiteral("home"), QStringLiteral("about:home")).toString(),
                            TabWidget::CurrentTab);
}

// Brings this window in line with the application's private mode. setChecked does not emit
// triggered, so updating the mark cannot start privateBrowsing() again.
void BrowserMainWindow::privacyChanged(bool isPrivate)
{
    if (m_privateBrowsing != nullptr)
        m_privateBrowsing->setChecked(isPrivate);
    // Leaving private mode clears the tab widget, so pages opened privately do not stay in the
    // window. Entering it leaves the tabs as they are.
    if (!isPrivate && m_tabWidget != nullptr)
        m_tabWidget->clear();
}

void BrowserMainWindow::zoomTextOnlyChanged(bool textOnly)
{
    if (m_zoomTextOnly != nullptr)
        m_zoomTextOnly->setChecked(textOnly);
}

// exec blocks until the dialog is closed, so it can live on the stack.
void BrowserMainWindow::preferences()
{
    SettingsDialog dialog(this);
    dialog.exec();
}

void BrowserMainWindow::fileNew()
{
    BrowserApplication* app = BrowserApplication::instance();
    if (app == nullptr)
        return;
    BrowserMainWindow* window = app->newMainWindow();
    QSettings settings;
    settings.beginGroup(QStringLiteral("MainWindow"));
    // Only the value 0, also the default when nothing is stored, loads the home page. With another
    // value the new window stays as newMainWindow returned it.
    if (settings.value(QStringLiteral("startupBehavior"), 0).toInt() == 0)
        window->goHome();
}

void BrowserMainWindow::fileOpen()
{
    const QString file = ChineseFileDialog::GetOpenFileName(
        this, tr("Open Web Resource"), QString(),
        tr("Web Resources (*.html *.htm *.svg *.png *.gif *.svgz);;All files (*.*)"));
    // An empty name means the user cancelled the dialog.
    if (file.isEmpty() || m_tabWidget == nullptr)
        return;
    // fromLocalFile turns the path into a proper file URL, so characters with a meaning in URLs,
    // such as a hash sign, remain part of the name.
    m_tabWidget->loadUrl(QUrl::fromLocalFile(file), TabWidget::CurrentTab);
}

void BrowserMainWindow::filePrintPreview()
{
    WebView* view = currentWebView();
    if (view == nullptr)
        return;
    QPrintPreviewDialog dialog(this);
    // The preview asks for a paint whenever it needs the pages again, for instance after a change
    // of paper or margins, and the view prints to the preview's printer each time.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, view, &QWebView::print);
    dialog.exec();
}

void BrowserMainWindow::filePrint()
{
    // Passes the main frame to printRequested, so the menu entry shares that function with
    // whatever else asks for a frame to be printed.
    if (WebView* view = currentWebView())
        printRequested(view->page()->mainFrame());
}

// Toggles private mode for the whole application, not just this window. Turning it off happens at
// once; turning it on needs a confirmation that lists the consequences.
void BrowserMainWindow::privateBrowsing()
{
    BrowserApplication* app = BrowserApplication::instance();
    if (app == nullptr)
        return;
    if (app->privateBrowsing()) {
        app->setPrivateBrowsing(false);
        return;
    }
    const QStringList items = {tr("Webpages are not added to the history."),
                               tr("Items are automatically removed from the Downloads window."),
                               tr("New cookies are not stored, current cookies can't be accessed."),
                               tr("Site icons won't be stored."),
                               tr("Session won't be saved."),
                               tr("Searches are not added to the pop-up menu in the search box."),
                               tr("No new network cache is written to disk.")};
    // The template supplies the outermost list tags and the join supplies those between items, so
    // two items A and B become one list with two entries. The four texts are passed in a single
    // arg call, so a percent sign with a digit inside one of them is not taken for a placeholder.
    const QString text =
        QStringLiteral("<b>%1</b><p>%2</p><ul><li>%3</li></ul><p>%4</p>")
            .arg(tr("Are you sure you want to turn on private browsing?"),
                 tr("When private browsing is turned on, some actions concerning your privacy will be disabled:"),
                 items.join(QStringLiteral("</li><li>")),
                 tr("Until you close the window, you can still click the Back and Forward buttons to return to the "
                    "webpages you have opened."));
    const auto answer = QMessageBox::question(this, tr("Private Browsing"), text,
                                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    if (answer == QMessageBox::Ok)
        app->setPrivateBrowsing(true);
    else
        m_privateBrowsing->setChecked(false);
}

// Hands the page's address to the download manager instead of writing out what the view holds, so
// changes scripts made to the page are not part of the request.
void BrowserMainWindow::fileSaveAs()
{
    WebView* view = currentWebView();
    DownloadManager* downloads = BrowserApplication::sharedDownloadManager();
    if (view != nullptr && downloads != nullptr)
        downloads->download(view->url(), true);
}

// Also reached through the slash shortcut. Each tab may have its own search bar; a tab for which
// webViewSearch returns null ignores the command, and the next two slots work the same way.
void BrowserMainWindow::editFind()
{
    if (m_tabWidget == nullptr)
        return;
    if (SearchBar* search = m_tabWidget->webViewSearch(m_tabWidget->currentIndex()))
        search->showFind();
}

void BrowserMainWindow::editFindNext()
{
    if (m_tabWidget == nullptr)
        return;
    if (SearchBar* search = m_tabWidget->webViewSearch(m_tabWidget->currentIndex()))
        search->findNext();
}

void BrowserMainWindow::editFindPrevious()
{
    if (m_tabWidget == nullptr)
        return;
    if (SearchBar* search = m_tabWidget->webViewSearch(m_tabWidget->currentIndex()))
        search->findPrevious();
}

void BrowserMainWindow::showBookmarksDialog()
{
    // The dialog is shown without blocking, so it must outlive this function. It lives on the heap
    // and deletes itself when closed; each call makes a new one.
    auto* dialog = new BookmarksDialog(this, BrowserApplication::sharedBookmarksManager());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (m_tabWidget != nullptr)
        connect(dialog, &BookmarksDialog::openUrl, m_tabWidget,
                [this](const QUrl& url, TabWidget::OpenUrlIn in, const QString& title) {
                    m_tabWidget->loadUrl(url, in, title);
                });
    dialog->show();
}

// Opens the add dialog filled in from the current page. Without a page or a bookmarks manager the
// command does nothing.
void BrowserMainWindow::addBookmark()
{
    WebView* view = currentWebView();
    BookmarksManager* bookmarks = BrowserApplication::sharedBookmarksManager();
    if (view == nullptr || bookmarks == nullptr)
        return;
    AddBookmarkDialog dialog(nullptr, bookmarks);
    // The encoded form of a URL is pure ASCII, so the Latin-1 conversion loses nothing and
    // non-ASCII characters stay percent-encoded.
    dialog.setUrl(QString::fromLatin1(view->url().toEncoded()));
    dialog.setTitle(view->title());
    // Preselects the folder that bookmarks() returns, translated into a model index as the dialog
    // expects.
    dialog.setCurrentIndex(bookmarks->bookmarksModel()->index(bookmarks->bookmarks()));
    dialog.exec();
}

void BrowserMainWindow::addBookmarkFolder()
{
    BookmarksManager* bookmarks = BrowserApplication::sharedBookmarksManager();
    if (bookmarks == nullptr)
        return;
    AddBookmarkDialog dialog(nullptr, bookmarks);
    dialog.setCurrentIndex(bookmarks->bookmarksModel()->index(bookmarks->bookmarks()));
    // Uses the same dialog as addBookmark, switched to folder mode, so no address or title is
    // filled in and no open page is needed.
    dialog.setFolder(true);
    dialog.exec();
}

void BrowserMainWindow::zoomIn()
{
    if (WebView* view = currentWebView())
        view->zoomIn();
}

void BrowserMainWindow::zoomNormal()
{
    if (WebView* view = currentWebView())
        view->resetZoom();
}

void BrowserMainWindow::zoomOut()
{
    if (WebView* view = currentWebView())
        view->zoomOut();
}

void BrowserMainWindow::viewMenuBar()
{
    // isHidden reports the bar's own state, while isVisible is also false whenever the window is
    // not on screen. Hidden therefore becomes shown and shown becomes hidden, regardless of the
    // window's state.
    menuBar()->setVisible(menuBar()->isHidden());
    // Remembers the user's choice for viewFullScreen, which hides the bar without touching this
    // flag.
    m_menuBarVisible = !menuBar()->isHidden();
    m_autoSaver->changeOccurred();
}

void BrowserMainWindow::viewToolbar()
{
    if (m_navigationBar == nullptr)
        return;
    if (m_navigationBar->isVisible())
        m_navigationBar->close();
    else
        m_navigationBar->show();
    // Tells the auto saver that the window's state has changed; the other bar commands end the
    // same way.
    m_autoSaver->changeOccurred();
}

void BrowserMainWindow::viewBookmarksBar()
{
    if (m_bookmarksToolbar == nullptr)
        return;
    m_bookmarksToolbar->setVisible(!m_bookmarksToolbar->isVisible());
    m_autoSaver->changeOccurred();
}

void BrowserMainWindow::viewStatusbar()
{
    if (statusBar()->isVisible())
        statusBar()->close();
    else
        statusBar()->show();
    // Stored for the return from full screen, as with the menu bar. viewFullScreen hides the
    // status bar directly and leaves this value alone.
    m_statusBarVisible = statusBar()->isVisible();
    m_autoSaver->changeOccurred();
}

void BrowserMainWindow::viewPageSource()
{
    WebView* view = currentWebView();
    if (view == nullptr)
        return;
    // toHtml serialises the document as it is now, so the text can differ from what the server
    // sent if scripts have changed the page. The viewer has no parent and is its own window, so
    // only the delete-on-close attribute below frees it.
    auto* viewer = new SourceViewer(view->page()->mainFrame()->toHtml(), view->title(), view->url(), nullptr);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
}

// Enters or leaves full screen. Only the bars are hidden, not the remembered choices, so a menu
// bar the user had switched off earlier stays off on return.
void BrowserMainWindow::viewFullScreen(bool enable)
{
    if (enable) {
        // Adds the one flag and keeps the rest. A maximised window becomes maximised plus full
        // screen, and clearing the flag later leaves it maximised again.
        setWindowState(windowState() | Qt::WindowFullScreen);
        menuBar()->hide();
        statusBar()->hide();
    } else {
        setWindowState(windowState() & ~Qt::WindowFullScreen);
        menuBar()->setVisible(m_menuBarVisible);
        statusBar()->setVisible(m_statusBarVisible);
    }
}

void BrowserMainWindow::viewTextEncoding(QAction* action)
{
    if (action == nullptr)
        return;
    // Reads the entry's data, not its text, because the text of the default entry is translated.
    // The setting is global and so serves every page without an encoding of its own.
    QWebSettings::globalSettings()->setDefaultTextEncoding(action->data().toString());
}

void BrowserMainWindow::webSearch()
{
    if (m_toolbarSearch == nullptr)
        return;
    // Selecting the old search text means the next typed character replaces it.
    m_toolbarSearch->selectAll();
    m_toolbarSearch->setFocus();
}

void BrowserMainWindow::clearPrivateData()
{
    ClearPrivateData dialog(nullptr);
    dialog.exec();
}

// Switches the developer tools for the whole application and stores the choice, which buildMenus
// reads back for the check mark.
void BrowserMainWindow::toggleInspector(bool enable)
{
    QWebSettings::globalSettings()->setAttribute(QWebSettings::DeveloperExtrasEnabled, enable);
    if (enable) {
        const int answer = QMessageBox::question(
            this, tr("Web Inspector"),
            tr("The web inspector will only work correctly for pages that were loaded after enabling.\n"
               "Do you want to reload all pages?"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes && m_tabWidget != nullptr)
            m_tabWidget->reloadAllTabs();
    }
    // Saved whatever the answer to the reload question was: declining leaves open pages as they
    // are but keeps the inspector enabled.
    QSettings settings;
    settings.beginGroup(QStringLiteral("websettings"));
    settings.setValue(QStringLiteral("enableInspector"), enable);
}

void BrowserMainWindow::aboutApplication()
{
    auto* about = new AboutDialog(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->show();
}

void BrowserMainWindow::downloadManager()
{
    if (DownloadManager* downloads = BrowserApplication::sharedDownloadManager())
        downloads->show();
}

void BrowserMainWindow::selectLineEdit()
{
    // A hidden address field cannot take the focus, so a hidden toolbar is shown first. The auto
    // saver is not notified here, unlike in viewToolbar.
    if (m_navigationBar != nullptr && m_navigationBar->isHidden())
        m_navigationBar->show();
    LocationBar* edit = m_tabWidget != nullptr ? m_tabWidget->currentLineEdit() : nullptr;
    if (edit == nullptr)
        return;
    edit->selectAll();
    edit->setFocus();
}

// Runs before the menu opens and also from retranslateMenus. It uses the actions unchecked, so
// buildMenus must have created them first.
void BrowserMainWindow::aboutToShowViewMenu()
{
    // isVisible is false for every child while the window is not on screen, so texts set during
    // construction say "Show". They are corrected when the menu next opens.
    const bool toolbar = m_navigationBar != nullptr && m_navigationBar->isVisible();
    m_viewToolbar->setText(toolbar ? tr("Hide Toolbar") : tr("Show Toolbar"));
    const bool bookmarks = m_bookmarksToolbar != nullptr && m_bookmarksToolbar->isVisible();
    m_viewBookmarkBar->setText(bookmarks ? tr("Hide Bookmarks Bar") : tr("Show Bookmarks Bar"));
    m_viewStatusbar->setText(statusBar()->isVisible() ? tr("Hide Status Bar") : tr("Show Status Bar"));
}

// Rebuilds the list of encodings at each opening and marks the one in the global settings, so a
// change made elsewhere shows up too.
void BrowserMainWindow::aboutToShowTextEncodingMenu()
{
    // The entries were created by the menu and belong to it, so clearing also deletes them and
    // repeated openings do not pile up actions.
    m_textEncodingMenu->clear();
    QStringList codecs;
    for (int mib : QTextCodec::availableMibs()) {
        if (QTextCodec* codec = QTextCodec::codecForMib(mib))
            codecs.append(QString::fromLatin1(codec->name()));
    }
    // Sorting must come before the search below, because match is a position that the loop
    // compares with i.
    codecs.sort();
    const QString current = QWebSettings::globalSettings()->defaultTextEncoding();
    // With sorted codecs A, B, C and B as the current one, match is 1 and only the second entry is
    // checked. If the name is not in the list, match is -1 and the default entry is checked
    // instead.
    const int match = codecs.indexOf(current);
    QAction* entry = m_textEncodingMenu->addAction(tr("Default"));
    entry->setData(QString());
    entry->setCheckable(true);
    entry->setChecked(match == -1);
    m_textEncodingMenu->addSeparator();
    for (int i = 0; i < codecs.size(); ++i) {
        entry = m_textEncodingMenu->addAction(codecs.at(i));
        entry->setData(codecs.at(i));
        entry->setCheckable(true);
        entry->setChecked(i == match);
    }
}

// Rebuilds the menu from scratch, because windows open and close and their titles change between
// two openings.
void BrowserMainWindow::aboutToShowWindowMenu()
{
    m_windowMenu->clear();
    if (m_tabWidget != nullptr) {
        m_windowMenu->addAction(m_tabWidget->nextTabAction());
        m_windowMenu->addAction(m_tabWidget->previousTabAction());
    }
    m_windowMenu->addSeparator();
    QAction* downloads = m_windowMenu->addAction(QIcon::fromTheme(QStringLiteral("emblem-downloads")),
                                                 tr("Downloads"), this, &BrowserMainWindow::downloadManager);
    // The key itself goes through translation, with the second text as a hint for translators, so
    // a language may choose another shortcut.
    downloads->setShortcut(QKeySequence(tr("Ctrl+Y", "Download Manager")));
    m_windowMenu->addSeparator();
    BrowserApplication* app = BrowserApplication::instance();
    // Without an application object there is no window list, and the menu ends after the downloads
    // entry.
    if (app == nullptr)
        return;
    const QList<BrowserMainWindow*> windows = app->mainWindowList();
    for (int i = 0; i < windows.size(); ++i) {
        // A plain window keeps an empty title: its entry still says which.
        QString title = windows.at(i)->windowTitle();
        if (title.isEmpty())
            title = tr("Window %1").arg(i + 1);
        QAction* entry = m_windowMenu->addAction(title, this, &BrowserMainWindow::showWindow);
        // Stores the position, not a pointer, because the window may be gone by the time the entry
        // is clicked. showWindow looks the position up in a fresh list.
        entry->setData(i);
        entry->setCheckable(true);
        entry->setChecked(windows.at(i) == this);
    }
}

void BrowserMainWindow::showSearchDialog()
{
    OpenSearchDialog dialog(this);
    dialog.exec();
}

// Works only as the slot of a window menu entry, since it learns which window is meant from the
// action that sent the signal. Called directly, sender() gives null and nothing happens.
void BrowserMainWindow::showWindow()
{
    auto* entry = qobject_cast<QAction*>(sender());
    BrowserApplication* app = BrowserApplication::instance();
    if (entry == nullptr || app == nullptr)
        return;
    bool ok = false;
    const int index = entry->data().toInt(&ok);
    const QList<BrowserMainWindow*> windows = app->mainWindowList();
    // The list is fetched anew and may be shorter than when the menu was filled, so the stored
    // index is checked against its present size. Data that is not a number is refused as well.
    if (!ok || index < 0 || index >= windows.size())
        return;
    BrowserMainWindow* window = windows.at(index);
    window->activateWindow();
    window->raise();
    // Moves the keyboard focus into the page, so the user can go on typing or scrolling there. A
    // window whose current tab is not a web page skips this step.
    if (WebView* view = window->currentWebView())
        view->setFocus();
}

// Moves the focus between the page and the address field. If it is on neither, for example in the
// search box, it goes to the page first.
void BrowserMainWindow::swapFocus()
{
    WebView* view = currentWebView();
    if (view == nullptr)
        return;
    if (view->hasFocus()) {
        if (LocationBar* edit = m_tabWidget->currentLineEdit()) {
            edit->setFocus();
            edit->selectAll();
        }
    } else {
        view->setFocus();
    }
}
