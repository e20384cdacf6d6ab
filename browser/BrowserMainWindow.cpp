/*
 * Builds a browser window around a tab widget, ties its tool bar to the current page, and turns
 * its size, bars and tabs into bytes and back. Setup has a fixed order: the tab widget first, then
 * the menus, then the navigation bar, which uses the actions and the location bars the earlier
 * steps provide. Reports from the tabs arrive as signals, while history menus and keys act on the
 * current view or trigger existing actions. Closing goes through the application's permission and
 * a question about open tabs. Notices of damaged files wait until the window is visible and then
 * gather in one box.
 */
#include "BrowserMainWindow.h"

#include <QDialog>
#include <QUrl>
#include <string_view>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QWebFrame>
#include <QWebHistory>
#include <QtDebug>

#include "AutoSaver.h"
#include "BookmarksManager.h"
#include "BookmarksToolBar.h"
#include "BrowserApplication.h"
#include "BrowserStateFormat.h"
#include "DamagedFilesNotice.h"
#include "ProgramStatics.h"
#include "TabBar.h"
#include "TabWidget.h"
#include "ToolbarSearch.h"
#include "WebView.h"

namespace {
constexpr std::string_view LogTag = "BrowserMainWindow";
}

BrowserMainWindow::BrowserMainWindow(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), m_autoSaver(new AutoSaver(this))
{
    // Covers notices that come while the window is already up. For a hidden window
    // scheduleDamageNotice returns at once, and showEvent asks again later.
    connect(DamagedFilesNotice::instance(), &DamagedFilesNotice::added, this,
            &BrowserMainWindow::scheduleDamageNotice);
}

// Children are deleted in the QWidget destructor, when this class's own members are already gone,
// so a signal delivered to one of its slots then would work on destroyed members. The tab widget
// is null when no owner ever assigned one.
BrowserMainWindow::~BrowserMainWindow()
{
    // The tab widget, a child, still reports while the base class deletes it.
    if (m_tabWidget != nullptr)
        disconnect(m_tabWidget, nullptr, this, nullptr);
}

void BrowserMainWindow::setUpPlain()
{
    // A second call, or a window whose owner has assigned a tab widget, is left as it is.
    if (m_tabWidget != nullptr)
        return;
    m_tabWidget = new TabWidget(this);
    setCentralWidget(m_tabWidget);
    connectTabWidget();
    // Without a timeout the text stays until another message replaces or clears it, unlike
    // updateStatusbar, whose text goes after two seconds.
    connect(m_tabWidget, &TabWidget::showStatusBarMessage, statusBar(),
            [this](const QString& text) { statusBar()->showMessage(text); });
    // Connected here and not in connectTabWidget, so an owner that only calls the latter does not
    // get a window that closes with its last tab.
    connect(m_tabWidget, &TabWidget::lastTabClosed, this, &BrowserMainWindow::lastTabClosed);
    buildMenus();
    buildNavigationToolBar();
    addBookmarksToolBar();
    // The first tab comes last, so that what it reports finds the bars and the stop/reload button
    // in place.
    m_tabWidget->newTab();
}

void BrowserMainWindow::connectTabWidget()
{
    connect(m_tabWidget, &TabWidget::setCurrentTitle, this, &BrowserMainWindow::updateWindowTitle);
    connect(m_tabWidget, &TabWidget::loadProgress, this, &BrowserMainWindow::loadProgress);
    connect(m_tabWidget, &TabWidget::geometryChangeRequested, this, &BrowserMainWindow::geometryChangeRequested);
    connect(m_tabWidget, &TabWidget::printRequested, this, &BrowserMainWindow::printRequested);
}

void BrowserMainWindow::addBookmarksToolBar()
{
    // Also keeps a bar the owner gave through setBookmarksToolBar.
    if (m_bookmarksToolbar != nullptr)
        return;
    BookmarksManager* bookmarks = BrowserApplication::sharedBookmarksManager();
    // Without a BrowserApplication there is no bookmarks manager, and the bar is made with a null
    // model.
    m_bookmarksToolbar = new BookmarksToolBar(bookmarks != nullptr ? bookmarks->bookmarksModel() : nullptr, this);
    addToolBarBreak();
    addToolBar(m_bookmarksToolbar);
    m_bookmarksToolbar->hide();
}

WebView* BrowserMainWindow::currentWebView() const
{
    return m_tabWidget != nullptr ? m_tabWidget->currentWebView() : nullptr;
}

// Finds the action by its object name among all descendants of the window, so renaming an object
// breaks callers without a compile error. Null when no action has that name.
QAction* BrowserMainWindow::action(const char* name) const
{
    return findChild<QAction*>(QLatin1String(name));
}

QMenu* BrowserMainWindow::menu(const char* name) const
{
    return findChild<QMenu*>(QLatin1String(name));
}

QToolBar* BrowserMainWindow::buildNavigationToolBar()
{
    QPalette grey = palette();
    grey.setColor(QPalette::Window, Qt::gray);
    setUnifiedTitleAndToolBarOnMac(true);
    m_navigationBar = new QToolBar(this);
    m_navigationBar->setPalette(grey);
    // QMainWindow::saveState and restoreState match tool bars by object name. A changed name would
    // make layouts saved earlier lose this bar's place.
    m_navigationBar->setObjectName(QStringLiteral("NavigationToolBar"));
    // Its entry in the window's tool-bar menu, beside the bookmarks bar's.
    m_navigationBar->setWindowTitle(tr("Navigation"));
    addToolBar(m_navigationBar);

    m_historyBack->setIcon(style()->standardIcon(QStyle::SP_ArrowBack, nullptr, this));
    m_historyBackMenu = new QMenu(this);
    m_historyBack->setMenu(m_historyBackMenu);
    // The menu is filled each time it opens, so it shows the history of the view that is current
    // at that moment.
    connect(m_historyBackMenu, &QMenu::aboutToShow, this, &BrowserMainWindow::aboutToShowBackMenu);
    connect(m_historyBackMenu, &QMenu::triggered, this, &BrowserMainWindow::openActionUrl);
    m_navigationBar->addAction(m_historyBack);

    m_historyForward->setIcon(style()->standardIcon(QStyle::SP_ArrowForward, nullptr, this));
    m_historyForwardMenu = new QMenu(this);
    m_historyForward->setMenu(m_historyForwardMenu);
    connect(m_historyForwardMenu, &QMenu::aboutToShow, this, &BrowserMainWindow::aboutToShowForwardMenu);
    connect(m_historyForwardMenu, &QMenu::triggered, this, &BrowserMainWindow::openActionUrl);
    m_navigationBar->addAction(m_historyForward);

    // One button serves two actions: loadProgress swaps its icon, its texts and the action it
    // triggers.
    m_stopReload = new QAction(this);
    m_stopReload->setObjectName(QStringLiteral("stopReload"));
    m_stopReload->setIcon(m_reloadIcon);
    m_navigationBar->addAction(m_stopReload);

    m_navigationSplitter = new QSplitter(m_navigationBar);
    // The splitter becomes the parent of the location bars, so they sit in the navigation bar
    // although the tab widget provides them.
    m_navigationSplitter->addWidget(m_tabWidget->lineEditStack());
    m_toolbarSearch = new ToolbarSearch(m_navigationBar);
    m_navigationSplitter->addWidget(m_toolbarSearch);
    connect(m_toolbarSearch, &ToolbarSearch::search, m_tabWidget,
            [this](const QUrl& url, TabWidget::OpenUrlIn in) { m_tabWidget->loadUrl(url, in); });
    m_navigationSplitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    m_tabWidget->lineEditStack()->setMinimumWidth(120);
    // With the minimum width above, this keeps the splitter handle from squeezing the location
    // bars away. The search field may still be collapsed.
    m_navigationSplitter->setCollapsible(0, false);
    m_navigationBar->addWidget(m_navigationSplitter);
    // Only the shares count: the splitter keeps them as it grows. Its width
    // is not known yet, and shares of a small one are raised to the fields'
    // minimum widths, which changes them.
    const int width = 1000;
    // Gives 800 and 200, four parts for the location bars to one for the search field.
    m_navigationSplitter->setSizes({static_cast<int>(width * 0.8), static_cast<int>(width * 0.2)});
    return m_navigationBar;
}

void BrowserMainWindow::loadProgress(int progress)
{
    // Progress may be reported before the navigation bar is built, for instance when the owner
    // connects the tabs first.
    if (m_stopReload == nullptr)
        return;
    // Both ends count as idle: 1 to 99 show Stop, while 0 and 100 show Reload.
    const bool loading = progress > 0 && progress < 100;
    // Both targets are taken off before one is connected. Otherwise reports of 10, 50 and 90 would
    // leave three connections to Stop, and one click would trigger it three times.
    disconnect(m_stopReload, &QAction::triggered, m_reload, &QAction::trigger);
    disconnect(m_stopReload, &QAction::triggered, m_stop, &QAction::trigger);
    m_stopReload->setIcon(loading ? m_stopIcon : m_reloadIcon);
    connect(m_stopReload, &QAction::triggered, loading ? m_stop : m_reload, &QAction::trigger);
    updateStopReloadActionText(loading);
}

void BrowserMainWindow::updateStopReloadActionText(bool loading)
{
    m_stopReload->setToolTip(loading ? tr("Stop loading the current page") : tr("Reload the current page"));
    m_stopReload->setIconText(loading ? tr("Stop") : tr("Reload"));
}

void BrowserMainWindow::aboutToShowBackMenu()
{
    m_historyBackMenu->clear();
    WebView* view = currentWebView();
    if (view == nullptr)
        return;
    // The whole history count serves as the limit, so no item behind the current one is cut off.
    const QList<QWebHistoryItem> items = view->history()->backItems(view->history()->count());
    // Data -n names the n-th item behind the current one.
    for (int i = items.size() - 1; i >= 0; --i) {
        auto* entry = new QAction(this);
        // Qt lists the oldest item first and the loop runs backwards, so the nearest page is on
        // top. With three items, index 2 gets -1, index 1 gets -2 and index 0 gets -3.
        entry->setData(-(items.size() - i));
        entry->setIcon(BrowserApplication::iconForUrl(items.at(i).url()));
        entry->setText(items.at(i).title());
        m_historyBackMenu->addAction(entry);
    }
}

void BrowserMainWindow::aboutToShowForwardMenu()
{
    m_historyForwardMenu->clear();
    WebView* view = currentWebView();
    if (view == nullptr)
        return;
    const QList<QWebHistoryItem> items = view->history()->forwardItems(view->history()->count());
    for (int i = 0; i < items.size(); ++i) {
        auto* entry = new QAction(this);
        // The nearest page comes first here already: index 0 gets 1, one step forward.
        entry->setData(i + 1);
        entry->setIcon(BrowserApplication::iconForUrl(items.at(i).url()));
        entry->setText(items.at(i).title());
        m_historyForwardMenu->addAction(entry);
    }
}

// Serves both history menus: the sign of the entry's number gives the direction, its size the
// number of steps from the current item.
void BrowserMainWindow::openActionUrl(QAction* action)
{
    const int offset = action->data().toInt();
    WebView* view = currentWebView();
    // An action without a number in its data reads as 0 and goes nowhere.
    if (offset == 0 || view == nullptr)
        return;
    QWebHistory* history = view->history();
    const int target = history->currentItemIndex() + offset;
    // The history may have changed since the menu was filled. With 5 items and the current one at
    // index 3, an offset of -2 goes to item 1, while +2 gives 5 and is dropped.
    if (target < 0 || target >= history->count())
        return;
    history->goToItem(history->itemAt(target));
}

QByteArray BrowserMainWindow::saveState(bool withTabs) const
{
    BrowserState::WindowState state;
    // A maximized or full-screen window stores the size it would return to, not that of the
    // screen.
    state.size = isMaximized() || isFullScreen() ? normalGeometry().size() : size();
    // isHidden tells whether the bar itself was hidden. isVisible would also be false for a shown
    // bar in a window that is not on screen.
    state.toolBarShown = m_navigationBar != nullptr && !m_navigationBar->isHidden();
    state.bookmarksBarShown = m_bookmarksToolbar != nullptr && !m_bookmarksToolbar->isHidden();
    state.statusBarShown = !statusBar()->isHidden();
    if (withTabs && m_tabWidget != nullptr)
        state.tabState = m_tabWidget->saveState();
    if (m_navigationSplitter != nullptr)
        state.splitterState = m_navigationSplitter->saveState();
    state.tabBarAlwaysShown = m_tabWidget == nullptr || m_tabWidget->tabBar()->showTabBarWhenOneTab();
    state.toolBarArea = m_navigationBar != nullptr ? toolBarArea(m_navigationBar) : Qt::TopToolBarArea;
    state.bookmarksBarArea = m_bookmarksToolbar != nullptr ? toolBarArea(m_bookmarksToolbar) : Qt::TopToolBarArea;
    state.maximized = isMaximized();
    state.fullScreen = isFullScreen();
    state.menuBarVisible = !menuBar()->isHidden();
    state.menuBarFlag = m_menuBarVisible;
    state.statusBarFlag = m_statusBarVisible;
    // The 0 is Qt's layout version and must equal the one in restoreState, or Qt refuses the
    // layout.
    state.layout = QMainWindow::saveState(0);
    return BrowserState::EncodeWindowState(state);
}

bool BrowserMainWindow::restoreState(const QByteArray& bytes)
{
    // Everything is decoded before the first change, so refused bytes leave the window untouched.
    const auto decoded = BrowserState::DecodeWindowState(bytes);
    if (!decoded) {
        ELLOG_WARN("Window state refused: " << decoded.error.toStdString());
        return false;
    }
    const BrowserState::WindowState& state = *decoded.value;
    if (state.size.isValid())
        resize(state.size);
    if (state.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    if (state.fullScreen) {
        setWindowState(windowState() | Qt::WindowFullScreen);
        if (m_fullScreen != nullptr)
            m_fullScreen->setChecked(true);
    }
    // The stored flag decides, not menuBarVisible: a menu bar hidden at the time of saving while
    // its flag was on comes back shown.
    menuBar()->setVisible(state.menuBarFlag);
    m_menuBarVisible = state.menuBarFlag;
    m_statusBarVisible = state.statusBarFlag;
    statusBar()->setVisible(state.statusBarShown);
    if (m_navigationSplitter != nullptr)
        m_navigationSplitter->restoreState(state.splitterState);
    if (m_tabWidget != nullptr) {
        m_tabWidget->restoreState(state.tabState);
        m_tabWidget->tabBar()->setShowTabBarWhenOneTab(state.tabBarAlwaysShown);
    }
    // A state without a Qt layout falls back on the separate fields for each bar. Otherwise the
    // layout carries both visibility and place.
    if (state.layout.isEmpty()) {
        if (m_navigationBar != nullptr)
            m_navigationBar->setVisible(state.toolBarShown);
        if (m_bookmarksToolbar != nullptr)
            m_bookmarksToolbar->setVisible(state.bookmarksBarShown);
        const auto place = [this](QToolBar* bar, qint32 area) {
            // The area is a number from stored bytes, so it is cast only when it is exactly left,
            // right or bottom. Top needs no move, since the bars built here start there.
            if (bar != nullptr && area != Qt::TopToolBarArea && area != Qt::NoToolBarArea &&
                (area == Qt::LeftToolBarArea || area == Qt::RightToolBarArea || area == Qt::BottomToolBarArea))
                addToolBar(static_cast<Qt::ToolBarArea>(area), bar);
        };
        place(m_navigationBar, state.toolBarArea);
        place(m_bookmarksToolbar, state.bookmarksBarArea);
    } else {
        QMainWindow::restoreState(state.layout, 0);
    }
    return true;
}

void BrowserMainWindow::save()
{
    if (BrowserApplication* app = BrowserApplication::instance())
        app->saveSession();
    QSettings settings;
    settings.beginGroup(QStringLiteral("BrowserMainWindow"));
    // Saved without tabs, so the default holds the size and bars but no pages. It is written even
    // when there is no application object to save a session.
    settings.setValue(QStringLiteral("defaultState"), saveState(false));
}

void BrowserMainWindow::closeEvent(QCloseEvent* event)
{
    BrowserApplication* app = BrowserApplication::instance();
    // Permission comes before the question about tabs, so a refused close asks nothing here.
    if (app != nullptr && !app->allowQuit(this)) {
        event->ignore();
        // The close may come from lastTabClosed, with no tab left. Since the window stays, it gets
        // a new one.
        if (m_tabWidget != nullptr && m_tabWidget->count() == 0)
            m_tabWidget->newTab();
        return;
    }
    if (m_tabWidget != nullptr && m_tabWidget->count() > 1) {
        QSettings settings;
        settings.beginGroup(QStringLiteral("tabs"));
        if (settings.value(QStringLiteral("confirmClosingMultipleTabs"), true).toBool()) {
            // With 0 the alert lasts until the window becomes active.
            QApplication::alert(this, 0);
            const int answer = QMessageBox::warning(
                this, QString(),
                tr("Are you sure you want to close the window?  There are %1 tabs open").arg(m_tabWidget->count()),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer == QMessageBox::No) {
                event->ignore();
                return;
            }
        }
    }
    // The last bar changes are not lost with the window.
    m_autoSaver->saveIfNeccessary();
    event->accept();
}

void BrowserMainWindow::keyPressEvent(QKeyEvent* event)
{
    QAction* target = nullptr;
    switch (event->key()) {
    case Qt::Key_HomePage:
        target = m_home;
        break;
    case Qt::Key_Favorites:
        target = m_showAllBookmarks;
        break;
    case Qt::Key_Search:
        target = m_webSearch;
        break;
    case Qt::Key_OpenUrl:
        target = m_openLocation;
        break;
    default:
        break;
    }
    // The target is null for other keys and for actions not built yet; both go on to the base
    // class. A disabled action does nothing when triggered, but its key still counts as handled.
    if (target != nullptr) {
        target->trigger();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BrowserMainWindow::mousePressEvent(QMouseEvent* event)
{
    // The extra mouse buttons act as back and forward. Qt passes a press up to the window only
    // when the widget under the pointer did not take it.
    if (event->button() == Qt::XButton1 && m_historyBack != nullptr) {
        m_historyBack->activate(QAction::Trigger);
        return;
    }
    if (event->button() == Qt::XButton2 && m_historyForward != nullptr) {
        m_historyForward->activate(QAction::Trigger);
        return;
    }
    QWidget::mousePressEvent(event);
}

// Null again once the box is closed, because the box deletes itself and the guarded pointer
// follows.
QMessageBox* BrowserMainWindow::damageNotice() const
{
    return m_damageNotice;
}

void BrowserMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    scheduleDamageNotice();
}

// From the event loop: the readers of one start report together, and the
// box comes up over a window already drawn.
void BrowserMainWindow::scheduleDamageNotice()
{
    // One pending call is enough for several notices. A hidden window schedules nothing.
    if (m_damageNoticeDue || !isVisible())
        return;
    m_damageNoticeDue = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before telling, so that a notice added from then on can schedule another call.
        m_damageNoticeDue = false;
        tellDamagedFiles();
    });
}

void BrowserMainWindow::tellDamagedFiles()
{
    DamagedFilesNotice* notice = DamagedFilesNotice::instance();
    // Checked again because the window may have been hidden since the call was scheduled. The
    // notice is then not taken and waits for the next show.
    if (!isVisible() || notice->pending().isEmpty())
        return;
    const QString text = notice->take();
    // A box still open gets the new text below the old, so the user never faces a pile of boxes
    // from this window.
    if (m_damageNotice != nullptr) {
        m_damageNotice->setText(m_damageNotice->text() + QStringLiteral("\n\n") + text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, DamagedFilesNotice::title(), text, QMessageBox::Ok, this);
    // File names are not markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Shown and not executed, so the start goes on while the box is open.
    box->show();
    m_damageNotice = box;
}

void BrowserMainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateMenus();
}

// The widget itself counts as a candidate, then its parents in turn. A null or unattached widget
// gets a warning and the application's current window, or null without an application.
BrowserMainWindow* BrowserMainWindow::parentWindow(QWidget* widget)
{
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* window = qobject_cast<BrowserMainWindow*>(w))
            return window;
    }
    qWarning() << "BrowserMainWindow::"
               << "BrowserMainWindow::parentWindow"
               << " used with a widget none of whose parents is a main window.";
    BrowserApplication* app = BrowserApplication::instance();
    return app != nullptr ? app->currentMainWindow() : nullptr;
}

void BrowserMainWindow::updateWindowTitle(const QString&) {}

void BrowserMainWindow::geometryChangeRequested(const QRect& geometry)
{
    setGeometry(geometry);
}

void BrowserMainWindow::printRequested(QWebFrame* frame)
{
    if (frame == nullptr)
        return;
    // Screen resolution makes the printer measure in the screen's dots per inch. The dialog writes
    // the user's choices into this same object, which the frame then prints to.
    QPrinter printer(QPrinter::ScreenResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(tr("Print Document"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    frame->print(&printer);
}

void BrowserMainWindow::updateStatusbar(const QString& string)
{
    statusBar()->showMessage(string, 2000);
}

// The close goes through closeEvent, which may still refuse it and then opens a new tab. With the
// setting absent, the window closes.
void BrowserMainWindow::lastTabClosed()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("tabs"));
    if (settings.value(QStringLiteral("quitAsLastTabClosed"), true).toBool())
        close();
    else if (m_tabWidget != nullptr)
        m_tabWidget->makeNewTab(true);
}
