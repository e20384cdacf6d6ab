/*
 * Declares a tab widget whose pages and location bars are matched by index alone, so an owner that
 * adds a page of its own must add a bar with it. Requests come in through the public slots, the
 * actions and the tab bar; signals go out to the window that shows title, status and progress. Web
 * lookups return null for pages of other kinds, and webViewIndex returns -1.
 */
#pragma once
// The row of tabs of a browser main window: web tabs it makes itself and
// terminal pages their owners add (addTab, then addPlaceholderLineEdit), one
// location bar per tab in a stack, the tab actions, the recently closed web
// tabs, where an address opens, and the saved tab state. GUI thread only.

#include <QByteArray>
#include <QList>
#include <QTabWidget>
#include <QUrl>
#include <QWebPage>

class HistoryCompleter;
class LocationBar;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;
class QWebFrame;
class SearchBar;
class TabBar;
class WebActionMapper;
class WebView;

class TabWidget : public QTabWidget
{
    Q_OBJECT

public:
    // FromUserEvent is not a place but a request to derive one from the last input event;
    // openUrlInForEvent makes that choice.
    enum OpenUrlIn { NewWindow = 0, NewSelectedTab = 1, NewBackgroundTab = 2, CurrentTab = 3, FromUserEvent = 4 };
    Q_ENUM(OpenUrlIn)

    // At most this many closed web tabs can be reopened.
    static constexpr int MAX_RECENTLY_CLOSED = 9;

    explicit TabWidget(QWidget* parent = nullptr);
    ~TabWidget() override;

    QAction* newTabAction() const { return m_newTabAction; }
    QAction* closeTabAction() const { return m_closeTabAction; }
    QAction* bookmarkTabsAction() const { return m_bookmarkTabsAction; }
    QAction* nextTabAction() const { return m_nextTabAction; }
    QAction* previousTabAction() const { return m_previousTabAction; }
    QAction* recentlyClosedTabsAction() const { return m_recentlyClosedTabsAction; }
    QMenu* recentlyClosedTabsMenu() const { return m_recentlyClosedTabsMenu; }
    TabBar* tabBar() const { return m_tabBar; }

    QStackedWidget* lineEditStack() const { return m_lineEdits; }
    LocationBar* lineEdit(int index) const;
    LocationBar* currentLineEdit() const;
    WebView* webView(int index) const;
    WebView* currentWebView() const;
    SearchBar* webViewSearch(int index) const;
    // Returns -1 for null or for a view without a tab here. Do not pass that on to closeTab or
    // reloadTab, which read it as the current tab.
    int webViewIndex(WebView* view) const;

    WebView* makeNewTab(bool makeCurrent = false);
    void addPlaceholderLineEdit();
    void addWebAction(QAction* action, QWebPage::WebAction webAction);
    void clear();
    void retranslate();
    void loadTabSettings();
    QLabel* animationLabel(int index, bool addMovie);

    static QUrl guessUrlFromString(const QString& text);
    static OpenUrlIn openUrlInForEvent(OpenUrlIn defaultPlace);
    // Creates the tab or window when the place asks for one, so calling it has a visible effect
    // even if nothing is loaded afterwards.
    WebView* viewForOpenUrlIn(OpenUrlIn place, WebView* currentView);

    QByteArray saveState() const;
    // A damaged, truncated or unknown state is refused: false, nothing changed.
    bool restoreState(const QByteArray& state);

public slots:
    void loadString(const QString& string, TabWidget::OpenUrlIn tab = CurrentTab);
    void loadUrlFromUser(const QUrl& url, const QString& title = QString());
    void loadUrl(const QUrl& url, TabWidget::OpenUrlIn tab = CurrentTab, const QString& title = QString());
    void createTab(const QByteArray& historyState, TabWidget::OpenUrlIn tab = CurrentTab);
    void newTab();
    void cloneTab(int index = -1);
    void closeTab(int index = -1);
    // Here -1 means do nothing, unlike in the neighbouring slots, where it means the current tab.
    void closeOtherTabs(int index);
    void reloadTab(int index = -1);
    void reloadAllTabs();
    void nextTab();
    void previousTab();
    void bookmarkTabs();

signals:
    void tabsChanged();
    void lastTabClosed();
    // Carries the page title, despite the parameter's name, and is empty for an untitled page.
    void setCurrentTitle(const QString& url);
    void showStatusBarMessage(const QString& message);
    void linkHovered(const QString& link);
    // Follows the current web view only; currentChanged also sends the new view's progress on a
    // switch.
    void loadProgress(int progress);
    void geometryChangeRequested(const QRect& geometry);
    void menuBarVisibilityChangeRequested(bool visible);
    void statusBarVisibilityChangeRequested(bool visible);
    void toolBarVisibilityChangeRequested(bool visible);
    // Passed on from the page of any web tab, in front or not.
    void printRequested(QWebFrame* frame);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void currentChanged(int index);
    void openLastTab();
    void aboutToShowRecentTabsMenu();
    void aboutToShowRecentTriggeredAction(QAction* action);
    void webViewLoadStarted();
    void webViewLoadProgress(int progress);
    void webViewLoadFinished(bool ok);
    void webViewIconChanged();
    void webViewTitleChanged(const QString& title);
    void webViewUrlChanged(const QUrl& url);
    void lineEditReturnPressed();
    void windowCloseRequested();
    void moveTab(int fromIndex, int toIndex);
    void geometryChangeRequestedCheck(const QRect& geometry);
    void menuBarVisibilityChangeRequestedCheck(bool visible);
    void statusBarVisibilityChangeRequestedCheck(bool visible);
    void toolBarVisibilityChangeRequestedCheck(bool visible);
    void historyCleared();

private:
    // The URL serves the menu's text and icon; the tab is rebuilt from the history bytes.
    struct ClosedTab
    {
        QUrl url;
        QByteArray history;
    };

    void connectCurrentView(WebView* view, bool connect);
    static QByteArray historyBytes(WebView* view);

    TabBar* m_tabBar;
    // Holds one bar per tab in tab order. Its current index marks the last web tab shown, which is
    // how currentChanged finds the view to disconnect.
    QStackedWidget* m_lineEdits;
    // Null until the first web tab is made, then shared by the location bars.
    HistoryCompleter* m_lineEditCompleter = nullptr;
    QList<WebActionMapper*> m_actions;
    // Newest first, at most MAX_RECENTLY_CLOSED entries.
    QList<ClosedTab> m_recentlyClosedTabs;
    QMenu* m_recentlyClosedTabsMenu = nullptr;
    QToolButton* m_newTabButton = nullptr;
    // Null until the setting for a single close button is first found on.
    QToolButton* m_closeTabButton = nullptr;
    QAction* m_newTabAction = nullptr;
    QAction* m_closeTabAction = nullptr;
    QAction* m_bookmarkTabsAction = nullptr;
    QAction* m_nextTabAction = nullptr;
    QAction* m_previousTabAction = nullptr;
    QAction* m_recentlyClosedTabsAction = nullptr;
};

