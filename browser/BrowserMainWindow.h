#pragma once
// The browser frame window: the navigation tool bar (back, forward,
// stop/reload, the location bars and the search field), the browser's
// actions and menus, the window state that sessions keep, and the window's
// keys, mouse buttons and closing. The constructor builds nothing: the owner
// assigns the tab widget, then calls buildMenus and buildNavigationToolBar
// (setUpPlain does all three for a window of its own). GUI thread only.

#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QUrl>

class AutoSaver;
class BookmarksMenuBarMenu;
class BookmarksToolBar;
class HistoryMenu;
class QAction;
class QMenu;
class QMessageBox;
class QShortcut;
class QSplitter;
class QToolBar;
class QWebFrame;
class TabWidget;
class ToolbarSearch;
class UserAgentMenu;
class WebView;

class BrowserMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit BrowserMainWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~BrowserMainWindow() override;

    // The window's tabs; not owned here (a child the owner places).
    TabWidget* tabs() const { return m_tabWidget; }
    void setTabWidget(TabWidget* tabs) { m_tabWidget = tabs; }
    // The owner's connections of the tab widget to this window: the title,
    // load progress, geometry and print requests.
    void connectTabWidget();
    WebView* currentWebView() const;
    ToolbarSearch* toolbarSearch() const { return m_toolbarSearch; }
    // "Configure Search Engines...", which opens the engine dialog.
    QAction* searchManagerAction() const { return action("searchEngines"); }
    QAction* showMenuBarAction() const { return m_viewMenuBar; }
    // The box that tells the damaged files of this start, while it is open.
    QMessageBox* damageNotice() const;
    AutoSaver* autoSaver() const { return m_autoSaver; }
    QToolBar* navigationBar() const { return m_navigationBar; }
    QSplitter* navigationSplitter() const { return m_navigationSplitter; }
    QAction* stopReloadAction() const { return m_stopReload; }
    BookmarksToolBar* bookmarksToolBar() const { return m_bookmarksToolbar; }
    void setBookmarksToolBar(BookmarksToolBar* bar) { m_bookmarksToolbar = bar; }
    // Makes the bookmarks bar (hidden) on a row of its own below the others.
    void addBookmarksToolBar();

    // A window of its own: its tab widget, menus, navigation bar, the
    // bookmarks bar (hidden) and one empty web tab.
    void setUpPlain();

    // REQUIRES: the tab widget is assigned. Builds the actions and menus.
    void buildMenus();
    // REQUIRES: buildMenus ran. Returns the navigation tool bar.
    QToolBar* buildNavigationToolBar();

    static BrowserMainWindow* parentWindow(QWidget* widget);

    QByteArray saveState(bool withTabs = true) const;
    // A damaged, truncated or unknown state is refused: false, nothing changed.
    bool restoreState(const QByteArray& state);

    // The named actions, for the owner's own menus and for tests.
    QAction* action(const char* name) const;
    QMenu* menu(const char* name) const;

public slots:
    void goHome();
    void privacyChanged(bool isPrivate);
    void zoomTextOnlyChanged(bool textOnly);

protected slots:
    void save();
    void lastTabClosed();
    void loadProgress(int progress);
    void updateStatusbar(const QString& string);
    void updateWindowTitle(const QString& title = QString());
    void preferences();
    void fileNew();
    void fileOpen();
    void filePrintPreview();
    void filePrint();
    void privateBrowsing();
    void fileSaveAs();
    void editFind();
    void editFindNext();
    void editFindPrevious();
    void showBookmarksDialog();
    void addBookmark();
    void addBookmarkFolder();
    void zoomIn();
    void zoomNormal();
    void zoomOut();
    void viewMenuBar();
    void viewToolbar();
    void viewBookmarksBar();
    void viewStatusbar();
    void viewPageSource();
    void viewFullScreen(bool enable);
    void viewTextEncoding(QAction* action);
    void webSearch();
    void clearPrivateData();
    void toggleInspector(bool enable);
    void aboutApplication();
    void downloadManager();
    void selectLineEdit();
    void aboutToShowBackMenu();
    void aboutToShowForwardMenu();
    void aboutToShowViewMenu();
    void aboutToShowWindowMenu();
    void aboutToShowTextEncodingMenu();
    void openActionUrl(QAction* action);
    void showSearchDialog();
    void showWindow();
    void swapFocus();
    void printRequested(QWebFrame* frame);
    void geometryChangeRequested(const QRect& geometry);

protected:
    // The owner's own commands keep their keys: each key sequence one of
    // these actions holds is taken off the browser's actions, which would
    // otherwise make the key ambiguous and do nothing at all.
    void yieldShortcuts(const QList<QAction*>& owners);

    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Once up, the window tells what damaged files cost (DamagedFilesNotice).
    void showEvent(QShowEvent* event) override;
    // A language change gives the menus and actions their texts again.
    void changeEvent(QEvent* event) override;

private:
    // Titles of the browser's menus and texts of their actions, through the
    // catalogue: the plain window shows the menus, and the terminal shows
    // some of the actions (the engine menu, the page's context menu).
    void retranslateMenus();
    QAction* addAction(QMenu* menu, const char* name);
    void updateStopReloadActionText(bool loading);
    // Web shortcuts act only while a web tab is current; a terminal page gets
    // those keys itself.
    void updateWebShortcuts();
    void scheduleDamageNotice();
    void tellDamagedFiles();

    QMenu* m_fileMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    HistoryMenu* m_historyMenu = nullptr;
    BookmarksMenuBarMenu* m_bookmarksMenu = nullptr;
    QMenu* m_windowMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QMenu* m_textEncodingMenu = nullptr;
    UserAgentMenu* m_userAgentMenu = nullptr;
    QAction* m_viewMenuBar = nullptr;
    QAction* m_viewToolbar = nullptr;
    QAction* m_viewBookmarkBar = nullptr;
    QAction* m_viewStatusbar = nullptr;
    QAction* m_stop = nullptr;
    QAction* m_reload = nullptr;
    QAction* m_historyBack = nullptr;
    QAction* m_historyForward = nullptr;
    QAction* m_privateBrowsing = nullptr;
    QAction* m_zoomTextOnly = nullptr;
    QAction* m_fullScreen = nullptr;
    QAction* m_home = nullptr;
    QAction* m_showAllBookmarks = nullptr;
    QAction* m_webSearch = nullptr;
    QAction* m_openLocation = nullptr;
    QShortcut* m_slashShortcut = nullptr;
    QList<QAction*> m_webOnlyActions;

    QToolBar* m_navigationBar = nullptr;
    QMenu* m_historyBackMenu = nullptr;
    QMenu* m_historyForwardMenu = nullptr;
    QAction* m_stopReload = nullptr;
    QIcon m_reloadIcon;
    QIcon m_stopIcon;
    QSplitter* m_navigationSplitter = nullptr;
    ToolbarSearch* m_toolbarSearch = nullptr;
    BookmarksToolBar* m_bookmarksToolbar = nullptr;
    TabWidget* m_tabWidget = nullptr;
    AutoSaver* m_autoSaver;
    bool m_menuBarVisible = true;
    bool m_statusBarVisible = true;
    QPointer<QMessageBox> m_damageNotice;
    bool m_damageNoticeDue = false;
};
