/*
 * Runs a row of browser tabs in which each web page has a location bar at the same index of a
 * parallel stack, so adding, closing and moving must change both. makeNewTab builds the pair and
 * wires the view's signals to slots that find their tab again through sender() and webViewIndex.
 * Addresses go from loadString through guessUrlFromString to loadUrl, where viewForOpenUrlIn picks
 * or creates the view. Switching tabs runs currentChanged, which moves status and progress signals
 * to the new view. Closed web tabs leave serialized history behind, which createTab reads back, as
 * it does for saved sessions.
 */
#include "TabWidget.h"

#include <QCompleter>
#include <QLineEdit>
#include <QUrl>
#include <QWebPage>
#include <QWebView>
#include <string_view>

#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMovie>
#include <QPainter>
#include <QSettings>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QWebFrame>
#include <QWebHistory>

#include "AddBookmarkDialog.h"
#include "BookmarkNode.h"
#include "BookmarksManager.h"
#include "BrowserApplication.h"
#include "BrowserMainWindow.h"
#include "HistoryCompleter.h"
#include "HistoryCompletionModel.h"
#include "HistoryManager.h"
#include "LocationBar.h"
#include "OpenSearchEngine.h"
#include "OpenSearchManager.h"
#include "SearchBar.h"
#include "BrowserStateFormat.h"
#include "ProgramStatics.h"
#include "TabBar.h"
#include "ToolbarSearch.h"
#include "WebActionMapper.h"
#include "WebPage.h"
#include "WebView.h"
#include "WebViewWithSearch.h"

namespace {
constexpr std::string_view LogTag = "TabWidget";
}

namespace {

// The tab icons ship with the shell's resources; until then a drawn sign.
QIcon iconOr(const QString& resource, const QString& sign)
{
    QIcon icon(resource);
    // An icon whose file could not be read has no sizes to offer, which is how a missing resource
    // shows here.
    if (!icon.availableSizes().isEmpty())
        return icon;
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    // The colour is fixed when the sign is drawn, so a later palette change does not recolour it.
    painter.setPen(QApplication::palette().color(QPalette::WindowText));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, sign);
    return QIcon(pixmap);
}

} // namespace

TabWidget::TabWidget(QWidget* parent) : QTabWidget(parent), m_tabBar(new TabBar(this))
{
    setElideMode(Qt::ElideRight);

    auto* reopen = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), this);
    connect(reopen, &QShortcut::activated, this, &TabWidget::openLastTab);
    reopen = new QShortcut(QKeySequence::Undo, this);
    connect(reopen, &QShortcut::activated, this, &TabWidget::openLastTab);

    // A lambda drops the third argument of loadUrl, since the signal carries no title.
    connect(m_tabBar, &TabBar::loadUrl, this, [this](const QUrl& url, OpenUrlIn in) { loadUrl(url, in); });
    connect(m_tabBar, &TabBar::newTab, this, &TabWidget::newTab);
    connect(m_tabBar, qOverload<int>(&TabBar::closeTab), this, &TabWidget::closeTab);
    connect(m_tabBar, qOverload<int>(&TabBar::cloneTab), this, &TabWidget::cloneTab);
    connect(m_tabBar, qOverload<int>(&TabBar::closeOtherTabs), this, &TabWidget::closeOtherTabs);
    connect(m_tabBar, qOverload<int>(&TabBar::reloadTab), this, &TabWidget::reloadTab);
    connect(m_tabBar, &TabBar::reloadAllTabs, this, &TabWidget::reloadAllTabs);
    // The bar has to be in place before the first tab is added, because QTabWidget does not carry
    // existing tabs over to a new bar.
    setTabBar(m_tabBar);
    setDocumentMode(true);
    // Connected after setTabBar, so QTabWidget's own handler has already moved the page when
    // moveTab moves the location bar.
    connect(m_tabBar, &QTabBar::tabMoved, this, &TabWidget::moveTab);

    m_newTabAction = new QAction(iconOr(QStringLiteral(":graphics/addtab.png"), QStringLiteral("+")), QString(), this);
    m_newTabAction->setIconVisibleInMenu(false);
    connect(m_newTabAction, &QAction::triggered, this, &TabWidget::newTab);
    m_closeTabAction =
        new QAction(iconOr(QStringLiteral(":graphics/closetab.png"), QStringLiteral("\u00D7")), QString(), this);
    m_closeTabAction->setIconVisibleInMenu(false);
    // triggered carries a checked flag. Connected directly, false would arrive in closeTab as
    // index 0 and close the first tab; the lambda lets the default of -1 pick the current one.
    connect(m_closeTabAction, &QAction::triggered, this, [this] { closeTab(); });
    m_bookmarkTabsAction = new QAction(this);
    connect(m_bookmarkTabsAction, &QAction::triggered, this, &TabWidget::bookmarkTabs);
    m_nextTabAction = new QAction(this);
    connect(m_nextTabAction, &QAction::triggered, this, &TabWidget::nextTab);
    m_previousTabAction = new QAction(this);
    connect(m_previousTabAction, &QAction::triggered, this, &TabWidget::previousTab);
    m_recentlyClosedTabsMenu = new QMenu(this);
    connect(m_recentlyClosedTabsMenu, &QMenu::aboutToShow, this, &TabWidget::aboutToShowRecentTabsMenu);
    connect(m_recentlyClosedTabsMenu, &QMenu::triggered, this, &TabWidget::aboutToShowRecentTriggeredAction);
    m_recentlyClosedTabsAction = new QAction(this);
    m_recentlyClosedTabsAction->setMenu(m_recentlyClosedTabsMenu);
    // Off until closeTab records something; the code that fills or empties the list also sets this
    // state.
    m_recentlyClosedTabsAction->setEnabled(false);

    m_newTabButton = new QToolButton(this);
    m_newTabButton->setDefaultAction(m_newTabAction);
    m_newTabButton->setAutoRaise(true);
    m_newTabButton->setToolButtonStyle(Qt::ToolButtonIconOnly);

    connect(m_tabBar, &QTabBar::tabCloseRequested, this, &TabWidget::closeTab);
    connect(this, &QTabWidget::currentChanged, this, &TabWidget::currentChanged);

    m_lineEdits = new QStackedWidget(this);
    if (HistoryManager* history = BrowserApplication::sharedHistoryManager())
        connect(history, &HistoryManager::historyCleared, this, &TabWidget::historyCleared);

    // Both calls need the objects made above: retranslate gives the actions their texts and
    // shortcuts, and loadTabSettings puts the new-tab button in its corner.
    retranslate();
    loadTabSettings();
}

TabWidget::~TabWidget()
{
    // The web tabs go while this part is whole: their views report to its
    // slots as they die. Pages of other owners stay in the stack as before.
    disconnect(m_tabBar, nullptr, this, nullptr);
    // Drops the link from this widget's currentChanged signal to its own slot, so the removals
    // below do not switch views and location bars in the middle of destruction.
    disconnect(this, nullptr, this, nullptr);
    // Runs from the end because each removal shifts the later indexes down by one.
    for (int i = count() - 1; i >= 0; --i) {
        if (auto* page = qobject_cast<WebViewWithSearch*>(widget(i))) {
            // removeTab leaves the page alive, so it is deleted by hand.
            removeTab(i);
            delete page;
        }
    }
}

// Runs at construction and again on each language change. setShortcuts replaces the whole list, so
// repeated runs do not pile up shortcuts.
void TabWidget::retranslate()
{
    m_newTabAction->setText(tr("New &Tab"));
    m_newTabAction->setShortcuts(QKeySequence::AddTab);
    m_closeTabAction->setText(tr("&Close Tab"));
    m_closeTabAction->setShortcuts(QKeySequence::Close);
    m_bookmarkTabsAction->setText(tr("Bookmark All Tabs"));
    m_nextTabAction->setText(tr("Show Next Tab"));
    m_nextTabAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_BraceRight), QKeySequence(Qt::CTRL | Qt::Key_PageDown),
                                   QKeySequence(tr("Ctrl-]")), QKeySequence(Qt::CTRL | Qt::Key_Less),
                                   QKeySequence(Qt::CTRL | Qt::Key_Tab)});
    m_previousTabAction->setText(tr("Show Previous Tab"));
    m_previousTabAction->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_BraceLeft), QKeySequence(Qt::CTRL | Qt::Key_PageUp),
         QKeySequence(tr("Ctrl-[")), QKeySequence(Qt::CTRL | Qt::Key_Greater),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)});
    m_recentlyClosedTabsAction->setText(tr("Recently Closed Tabs"));
    m_tabBar->updateViewToolBarAction();
}

void TabWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QTabWidget::changeEvent(event);
}

// Can run again at any time after construction: open views reread their settings, then both
// corners are emptied and filled anew. With no stored values the new-tab button sits on the right
// and the tabs carry their own close buttons.
void TabWidget::loadTabSettings()
{
    for (int i = 0; i < count(); ++i) {
        if (WebView* view = webView(i))
            view->loadSettings();
    }
    QSettings settings;
    settings.beginGroup(QStringLiteral("tabs"));
    const bool rightCorner = settings.value(QStringLiteral("newTabButtonInRightCorner"), true).toBool();
    const bool oneCloseButton = settings.value(QStringLiteral("oneCloseButton"), false).toBool();
    // setCornerWidget hands the old corner widget back without deleting it.
    if (cornerWidget(Qt::TopLeftCorner) == m_newTabButton || cornerWidget(Qt::TopLeftCorner) == m_closeTabButton)
        setCornerWidget(nullptr, Qt::TopLeftCorner);
    if (cornerWidget(Qt::TopRightCorner) == m_newTabButton || cornerWidget(Qt::TopRightCorner) == m_closeTabButton)
        setCornerWidget(nullptr, Qt::TopRightCorner);
    const Qt::Corner newTabCorner = rightCorner ? Qt::TopRightCorner : Qt::TopLeftCorner;
    const Qt::Corner otherCorner = rightCorner ? Qt::TopLeftCorner : Qt::TopRightCorner;
    setCornerWidget(m_newTabButton, newTabCorner);
    // Taking a widget out of a corner hides it, so it has to be shown again after it is put back.
    m_newTabButton->show();
    if (oneCloseButton) {
        // Made on first need and kept afterwards; switching the setting off merely hides it, and
        // switching it on again reuses it.
        if (m_closeTabButton == nullptr) {
            m_closeTabButton = new QToolButton(this);
            m_closeTabButton->setDefaultAction(m_closeTabAction);
            m_closeTabButton->setAutoRaise(true);
            m_closeTabButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
        }
        setCornerWidget(m_closeTabButton, otherCorner);
        m_closeTabButton->show();
    } else if (m_closeTabButton != nullptr) {
        m_closeTabButton->hide();
    }
    // The shared button and the buttons on the tabs exclude each other: one close button in the
    // corner means none on the tabs.
    m_tabBar->setTabsClosable(!oneCloseButton);
}

LocationBar* TabWidget::lineEdit(int index) const
{
    return qobject_cast<LocationBar*>(m_lineEdits->widget(index));
}

// Goes by the stack's own index, not the tab index. The two differ while a tab change is under
// way, and also while a page without a web view is current, because currentChanged then leaves the
// stack alone.
LocationBar* TabWidget::currentLineEdit() const
{
    return lineEdit(m_lineEdits->currentIndex());
}

// Gives null for an index out of range and for a page that is not a web tab, so callers must check
// even when the index is valid.
WebView* TabWidget::webView(int index) const
{
    auto* page = qobject_cast<WebViewWithSearch*>(widget(index));
    return page != nullptr ? page->webView() : nullptr;
}

WebView* TabWidget::currentWebView() const
{
    return webView(currentIndex());
}

SearchBar* TabWidget::webViewSearch(int index) const
{
    auto* page = qobject_cast<WebViewWithSearch*>(widget(index));
    return page != nullptr ? page->searchBar() : nullptr;
}

int TabWidget::webViewIndex(WebView* view) const
{
    for (int i = 0; i < count(); ++i) {
        // The null test matters: webView(i) is null for a page of another kind, so a null view
        // would otherwise match the first such tab. Slots rely on getting -1 when their sender is
        // not a web view.
        if (view != nullptr && webView(i) == view)
            return i;
    }
    return -1;
}

// Keeps the stack in step for a tab that makeNewTab did not build. The bar gets no completer, view
// or connections.
void TabWidget::addPlaceholderLineEdit()
{
    m_lineEdits->addWidget(new LocationBar(nullptr));
}

// makeNewTab registers a page's action with the mappers listed at that moment, so web actions
// should be added before the first web tab is made. A null action is ignored.
void TabWidget::addWebAction(QAction* action, QWebPage::WebAction webAction)
{
    if (action == nullptr)
        return;
    m_actions.append(new WebActionMapper(action, webAction, this));
}

void TabWidget::newTab()
{
    // Making the tab current runs currentChanged, which turns the stack, so currentLineEdit below
    // is already the new tab's bar.
    makeNewTab(true);
    // A new tab waits for an address.
    if (QLineEdit* address = currentLineEdit()) {
        address->selectAll();
        address->setFocus(Qt::ShortcutFocusReason);
    }
}

// The location bar goes into the stack before the page goes into the tab widget, because adding or
// selecting the page can run currentChanged at once, and that slot expects the bar at the same
// index.
WebView* TabWidget::makeNewTab(bool makeCurrent)
{
    auto* locationBar = new LocationBar(nullptr);
    // One completer serves the bars of all web tabs. It belongs to this widget, so closing a tab
    // does not take it away from the others.
    if (m_lineEditCompleter == nullptr) {
        auto* completionModel = new HistoryCompletionModel(this);
        if (HistoryManager* history = BrowserApplication::sharedHistoryManager())
            completionModel->setSourceModel(history->completionModel());
        m_lineEditCompleter = new HistoryCompleter(completionModel, this);
        connect(m_lineEditCompleter, qOverload<const QString&>(&QCompleter::activated), this,
                [this](const QString& text) { loadString(text); });
        if (auto* popup = qobject_cast<QListView*>(m_lineEditCompleter->popup())) {
            popup->setLayoutDirection(Qt::LeftToRight);
            popup->setUniformItemSizes(true);
        }
    }
    locationBar->setCompleter(m_lineEditCompleter);
    connect(locationBar, &QLineEdit::returnPressed, this, &TabWidget::lineEditReturnPressed);
    m_lineEdits->addWidget(locationBar);
    // The stack takes over the bar's size policy, so the layout around it stretches it as it would
    // a single location bar.
    m_lineEdits->setSizePolicy(locationBar->sizePolicy());
    if (QWidget* window = this->window()) {
        if (auto* search = window->findChild<ToolbarSearch*>())
            QWidget::setTabOrder(locationBar, search);
    }

    auto* view = new WebView(nullptr);
    // These connections last as long as the view and serve background tabs too; connectCurrentView
    // adds those meant for the tab in front.
    locationBar->setWebView(view);
    connect(view, &QWebView::loadStarted, this, &TabWidget::webViewLoadStarted);
    connect(view, &QWebView::loadProgress, this, &TabWidget::webViewLoadProgress);
    connect(view, &QWebView::loadFinished, this, &TabWidget::webViewLoadFinished);
    connect(view, &QWebView::iconChanged, this, &TabWidget::webViewIconChanged);
    connect(view, &QWebView::titleChanged, this, &TabWidget::webViewTitleChanged);
    connect(view, &QWebView::urlChanged, this, &TabWidget::webViewUrlChanged);
    connect(view, &WebView::search, this, [this](const QUrl& url, OpenUrlIn in) { loadUrl(url, in); });
    QWebPage* page = view->page();
    connect(page, &QWebPage::windowCloseRequested, this, &TabWidget::windowCloseRequested);
    connect(page, &QWebPage::printRequested, this, &TabWidget::printRequested);
    connect(page, &QWebPage::geometryChangeRequested, this, &TabWidget::geometryChangeRequestedCheck);
    connect(page, &QWebPage::menuBarVisibilityChangeRequested, this,
            &TabWidget::menuBarVisibilityChangeRequestedCheck);
    connect(page, &QWebPage::statusBarVisibilityChangeRequested, this,
            &TabWidget::statusBarVisibilityChangeRequestedCheck);
    connect(page, &QWebPage::toolBarVisibilityChangeRequested, this,
            &TabWidget::toolBarVisibilityChangeRequestedCheck);

    auto* holder = new WebViewWithSearch(view, this);
    addTab(holder, tr("Untitled"));
    if (makeCurrent)
        setCurrentWidget(holder);
    // Each mapper gets this page's version of its action, so one menu action can stand for the
    // same action in several tabs.
    for (WebActionMapper* mapper : qAsConst(m_actions))
        mapper->addChild(page->action(mapper->webAction()));
    // The first tab becomes current inside addTab, before the loop above has run. Running the slot
    // again hands the mappers the page once its actions are registered. It disconnects before it
    // connects, so no signal is doubled.
    if (count() == 1)
        currentChanged(currentIndex());
    emit tabsChanged();
    return view;
}

// Forwards or stops the signals that concern the window as a whole: status text, hovered link and
// progress. The two branches must list the same connections, or a tab in the background would keep
// writing to the window.
void TabWidget::connectCurrentView(WebView* view, bool on)
{
    if (on) {
        connect(view, &QWebView::statusBarMessage, this, &TabWidget::showStatusBarMessage);
        connect(view->page(), &QWebPage::linkHovered, this, &TabWidget::linkHovered);
        connect(view, &QWebView::loadProgress, this, &TabWidget::loadProgress);
    } else {
        disconnect(view, &QWebView::statusBarMessage, this, &TabWidget::showStatusBarMessage);
        disconnect(view->page(), &QWebPage::linkHovered, this, &TabWidget::linkHovered);
        disconnect(view, &QWebView::loadProgress, this, &TabWidget::loadProgress);
    }
}

void TabWidget::currentChanged(int index)
{
    WebView* view = webView(index);
    if (view == nullptr)
        return;
    // The stack still points to the web tab shown last, since its index moves further down. Going
    // from web tab A to a page of another kind and then to web tab B, the middle step returns
    // early and A is disconnected on the way to B.
    if (WebView* previous = webView(m_lineEdits->currentIndex()))
        connectCurrentView(previous, false);
    connectCurrentView(view, true);
    for (WebActionMapper* mapper : qAsConst(m_actions))
        mapper->updateCurrent(view->page());
    emit setCurrentTitle(view->title());
    m_lineEdits->setCurrentIndex(index);
    // The forwarded signals report changes only, so the window is brought up to date with the
    // values the view already has.
    emit loadProgress(view->currentProgress());
    emit showStatusBarMessage(view->lastStatusBarText());
    // On a blank page the focus moves to the address field, but only if the view had it; focus
    // held elsewhere is left there. A loaded page takes the focus itself.
    if (view->url().isEmpty()) {
        if (view->hasFocus() && currentLineEdit() != nullptr)
            currentLineEdit()->setFocus();
    } else {
        view->setFocus();
    }
}

// Serializes the back and forward list with the stream's default version. createTab reads with the
// same default, so a version set on one side must be set on the other.
QByteArray TabWidget::historyBytes(WebView* view)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << *view->history();
    return bytes;
}

// A negative index means the current tab. Blank web tabs and pages of other kinds close without a
// question and without a place in the list of closed tabs.
void TabWidget::closeTab(int index)
{
    if (index < 0)
        index = currentIndex();
    // Checked after the replacement as well, because currentIndex() is -1 when no tab is left.
    if (index < 0 || index >= count())
        return;
    bool hasFocus = false;
    if (WebView* view = webView(index); view != nullptr && !view->url().isEmpty()) {
        if (view->page()->isModified()) {
            QMessageBox box(view);
            box.setWindowFlags(Qt::Sheet);
            box.setWindowTitle(tr("Do you really want to close this page?"));
            box.setInformativeText(tr("You have modified this page and when closing it you would lose the "
                                      "modification.\nDo you really want to close this page?\n"));
            box.setIcon(QMessageBox::Question);
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            // Enter and Escape both keep the tab, so losing the changes takes a deliberate Yes.
            box.setDefaultButton(QMessageBox::No);
            box.setEscapeButton(QMessageBox::No);
            if (box.exec() == QMessageBox::No)
                return;
        }
        // Read now, because the view loses the focus once its tab is removed.
        hasFocus = view->hasFocus();
        m_recentlyClosedTabsAction->setEnabled(true);
        // The newest goes first and the oldest falls off the end: closing a tenth tab drops the
        // first of the nine kept so far.
        m_recentlyClosedTabs.prepend({view->url(), historyBytes(view)});
        while (m_recentlyClosedTabs.size() > MAX_RECENTLY_CLOSED)
            m_recentlyClosedTabs.removeLast();
    }
    // The bar leaves the stack before the page leaves the widget. removeTab can run currentChanged
    // with an index counted after the removal; closing tab 1 of three may select index 1 again,
    // which must then mean the bar of the former tab 2.
    QWidget* lineEdit = m_lineEdits->widget(index);
    if (lineEdit != nullptr) {
        m_lineEdits->removeWidget(lineEdit);
        lineEdit->deleteLater();
    }
    QWidget* page = widget(index);
    removeTab(index);
    // Deletion is deferred because the call may come from the page itself, through
    // windowCloseRequested, and the page must outlive its own signal. Pages of other kinds are
    // taken out but not deleted here.
    if (auto* webPage = qobject_cast<WebViewWithSearch*>(page)) {
        webPage->setParent(nullptr);
        webPage->deleteLater();
    }
    emit tabsChanged();
    // The focus passes to the tab now in front, unless that one has no web view.
    if (hasFocus && currentWebView() != nullptr)
        currentWebView()->setFocus();
    if (count() == 0)
        emit lastTabClosed();
}

// Both loops run downwards so that no pending index shifts. With five tabs and index 2, tabs 4 and
// 3 go first, then 1 and 0. A tab whose closing the user refuses stays, and the loops go on.
// Without the test for -1 the first loop would close all of them.
void TabWidget::closeOtherTabs(int index)
{
    if (index == -1)
        return;
    for (int i = count() - 1; i > index; --i)
        closeTab(i);
    for (int i = index - 1; i >= 0; --i)
        closeTab(i);
}

// Copies the address alone: the new background tab starts without the source's back and forward
// list.
void TabWidget::cloneTab(int index)
{
    if (index < 0)
        index = currentIndex();
    WebView* source = (index >= 0 && index < count()) ? webView(index) : nullptr;
    if (source == nullptr)
        return;
    const QUrl url = source->url();
    makeNewTab(false)->loadUrl(url);
}

void TabWidget::reloadTab(int index)
{
    if (index < 0)
        index = currentIndex();
    if (index < 0 || index >= count())
        return;
    if (WebView* view = webView(index))
        view->reload();
}

void TabWidget::reloadAllTabs()
{
    for (int i = 0; i < count(); ++i) {
        if (WebView* view = webView(i))
            view->reload();
    }
}

void TabWidget::nextTab()
{
    if (count() == 0)
        return;
    // Wraps around: with three tabs, index 2 leads to 3, which is past the end and becomes 0.
    const int next = currentIndex() + 1;
    setCurrentIndex(next >= count() ? 0 : next);
}

void TabWidget::previousTab()
{
    if (count() == 0)
        return;
    // Wraps the other way: from index 0 the result is -1, which becomes the last tab.
    const int previous = currentIndex() - 1;
    setCurrentIndex(previous < 0 ? count() - 1 : previous);
}

// Repeats the tab bar's move in the stack of location bars. The target index counts after the
// removal: moving 0 to 2 in A, B, C gives B, C and then B, C, A.
void TabWidget::moveTab(int fromIndex, int toIndex)
{
    QWidget* lineEdit = m_lineEdits->widget(fromIndex);
    if (lineEdit == nullptr)
        return;
    m_lineEdits->removeWidget(lineEdit);
    m_lineEdits->insertWidget(toIndex, lineEdit);
}

void TabWidget::lineEditReturnPressed()
{
    auto* edit = qobject_cast<QLineEdit*>(sender());
    if (edit == nullptr)
        return;
    // Alt has to be the sole modifier; Alt+Shift+Return loads in the current tab.
    const bool alt = QApplication::keyboardModifiers() == Qt::AltModifier;
    loadString(edit->text(), alt ? NewSelectedTab : CurrentTab);
    // When a new tab was opened, the current bar is no longer this one, and viewForOpenUrlIn has
    // already set the focus.
    if (edit == currentLineEdit() && currentWebView() != nullptr)
        currentWebView()->setFocus();
}

void TabWidget::windowCloseRequested()
{
    auto* page = qobject_cast<WebPage*>(sender());
    if (page == nullptr)
        return;
    const int index = webViewIndex(qobject_cast<WebView*>(page->view()));
    // The test is needed because closeTab takes -1 as the current tab, and a page without a tab
    // here must not close another one.
    if (index >= 0)
        closeTab(index);
}

// Size and bars belong to the whole window, so a page's request is passed on while it is the sole
// tab and dropped once others share the window. The three checks below follow the same rule.
void TabWidget::geometryChangeRequestedCheck(const QRect& geometry)
{
    if (count() == 1)
        emit geometryChangeRequested(geometry);
}

void TabWidget::menuBarVisibilityChangeRequestedCheck(bool visible)
{
    if (count() == 1)
        emit menuBarVisibilityChangeRequested(visible);
}

void TabWidget::statusBarVisibilityChangeRequestedCheck(bool visible)
{
    if (count() == 1)
        emit statusBarVisibilityChangeRequested(visible);
}

void TabWidget::toolBarVisibilityChangeRequestedCheck(bool visible)
{
    if (count() == 1)
        emit toolBarVisibilityChangeRequested(visible);
}

void TabWidget::webViewLoadStarted()
{
    auto* view = qobject_cast<WebView*>(sender());
    const int index = webViewIndex(view);
    if (index != -1)
        animationLabel(index, true);
    // A view with a tab reports while it is in front. One without a tab here reports only when the
    // widget holds no tabs.
    if (index != -1 ? index == currentIndex() : count() == 0)
        emit showStatusBarMessage(tr("Loading..."));
}

void TabWidget::webViewLoadProgress(int progress)
{
    auto* view = qobject_cast<WebView*>(sender());
    const int index = webViewIndex(view);
    if (index == -1 || index != currentIndex())
        return;
    // Bytes become units of 1024 with two decimals: 1536 bytes at 40 percent read "Loading 40%
    // (1.50 kB)...".
    const double kiloBytes = static_cast<double>(view->page()->totalBytes()) / 1024.0;
    emit showStatusBarMessage(
        tr("Loading %1% (%2 %3)...").arg(progress).arg(kiloBytes, 0, 'f', 2).arg(QStringLiteral("kB")));
}

void TabWidget::webViewLoadFinished(bool ok)
{
    auto* view = qobject_cast<WebView*>(sender());
    const int index = webViewIndex(view);
    if (index != -1) {
        if (QLabel* label = animationLabel(index, true)) {
            if (QMovie* movie = label->movie())
                movie->stop();
        }
        // Called directly, yet sender() still names the view because this slot is running for that
        // view's signal. The call replaces the stopped movie with the page's icon.
        webViewIconChanged();
        // The engine may report the title before it reports the visit (a page
        // from its cache): the title then went to an older visit, or to none.
        if (ok && !view->title().isEmpty()) {
            if (HistoryManager* history = BrowserApplication::sharedHistoryManager())
                history->updateHistoryEntry(view->url(), view->title());
        }
    }
    if (index != -1 ? index == currentIndex() : count() == 0)
        emit showStatusBarMessage(ok ? tr("Finished loading") : tr("Failed to load"));
}

// Finds its tab through sender(), so it works only while a signal from a web view is being
// handled. An icon that arrives during loading also ends the animation.
void TabWidget::webViewIconChanged()
{
    auto* view = qobject_cast<WebView*>(sender());
    const int index = webViewIndex(view);
    if (index == -1)
        return;
    const QIcon icon = BrowserApplication::iconForUrl(view->url());
    QLabel* label = animationLabel(index, false);
    if (QMovie* movie = label->movie()) {
        // The label lets go of the movie before it is deleted. setMovie also clears what the label
        // shows, so the pixmap is set last.
        label->setMovie(nullptr);
        delete movie;
    }
    label->setPixmap(icon.pixmap(16, 16));
}

void TabWidget::webViewTitleChanged(const QString& title)
{
    auto* view = qobject_cast<WebView*>(sender());
    const int index = webViewIndex(view);
    if (index == -1)
        return;
    // An untitled page shows its address, never with its password.
    QString text = title.isEmpty() ? QString::fromUtf8(view->url().toEncoded(QUrl::RemovePassword)) : title;
    // The bar reads a single "&" as a mnemonic.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    setTabText(index, text);
    setTabToolTip(index, text);
    // The window and the history get the title as it came, not the tab's text: ampersands are
    // single there, and an untitled page gives an empty string.
    if (index == currentIndex())
        emit setCurrentTitle(title);
    if (HistoryManager* history = BrowserApplication::sharedHistoryManager())
        history->updateHistoryEntry(view->url(), title);
}

void TabWidget::webViewUrlChanged(const QUrl& url)
{
    auto* view = qobject_cast<WebView*>(sender());
    const int index = webViewIndex(view);
    if (index == -1)
        return;
    // The bar keeps this data with the tab when it is moved.
    m_tabBar->setTabData(index, url);
    emit tabsChanged();
}

// Returns the small label on the tab's free side, making it on first use. With addMovie it also
// starts the loading animation unless one is already attached. The result is null only for index
// -1.
QLabel* TabWidget::animationLabel(int index, bool addMovie)
{
    if (index == -1)
        return nullptr;
    const QTabBar::ButtonPosition side = m_tabBar->freeSide();
    auto* label = qobject_cast<QLabel*>(m_tabBar->tabButton(index, side));
    if (label == nullptr) {
        label = new QLabel(this);
        // The bar sizes a button when it is set, before the icon or the
        // movie's frame arrives: a fixed size keeps the icon inside its tab.
        label->setFixedSize(16, 16);
        label->setAlignment(Qt::AlignCenter);
    }
    if (addMovie && label->movie() == nullptr) {
        // The label owns the movie, which therefore ends with it; webViewIconChanged removes it
        // earlier. A speed of 50 plays at half pace.
        auto* movie = new QMovie(QStringLiteral(":graphics/loading.gif"), QByteArray(), label);
        movie->setSpeed(50);
        label->setMovie(movie);
        movie->start();
    }
    // The bar hides a button that is replaced. Taking the label out first keeps it from being
    // hidden as its own predecessor when it is set again.
    m_tabBar->setTabButton(index, side, nullptr);
    m_tabBar->setTabButton(index, side, label);
    return label;
}

void TabWidget::openLastTab()
{
    if (m_recentlyClosedTabs.isEmpty())
        return;
    // The front of the list is the tab closed last, so repeated calls walk back in time, and each
    // entry is used up.
    const ClosedTab tab = m_recentlyClosedTabs.takeFirst();
    createTab(tab.history, NewBackgroundTab);
    m_recentlyClosedTabsAction->setEnabled(!m_recentlyClosedTabs.isEmpty());
}

void TabWidget::aboutToShowRecentTabsMenu()
{
    // Rebuilt at each opening. clear() deletes the old actions, which belong to the menu.
    m_recentlyClosedTabsMenu->clear();
    for (const ClosedTab& tab : qAsConst(m_recentlyClosedTabs)) {
        QAction* action = new QAction(m_recentlyClosedTabsMenu);
        // The action carries the history itself, so reopening needs no index into the list.
        action->setData(tab.history);
        action->setIcon(BrowserApplication::iconForUrl(tab.url));
        action->setText(tab.url.toString());
        m_recentlyClosedTabsMenu->addAction(action);
    }
}

// Unlike openLastTab, this leaves the entry in the list, so it can be chosen again.
void TabWidget::aboutToShowRecentTriggeredAction(QAction* action)
{
    createTab(action->data().toByteArray(), NewBackgroundTab);
}

// The closed tabs hold visited addresses and their histories, so they go when the history goes.
void TabWidget::historyCleared()
{
    m_recentlyClosedTabs.clear();
    m_recentlyClosedTabsAction->setEnabled(false);
}

void TabWidget::clear()
{
    m_recentlyClosedTabs.clear();
    m_recentlyClosedTabsAction->setEnabled(false);
    for (int i = 0; i < m_lineEdits->count(); ++i) {
        if (LocationBar* edit = lineEdit(i))
            edit->setText(edit->text());
    }
    for (int i = 0; i < count(); ++i) {
        if (SearchBar* search = webViewSearch(i))
            search->clear();
    }
}

void TabWidget::bookmarkTabs()
{
    AddBookmarkDialog dialog(nullptr, BrowserApplication::sharedBookmarksManager());
    dialog.setFolder(true);
    dialog.setTitle(tr("Saved Tabs"));
    dialog.exec();
    BookmarkNode* folder = dialog.addedNode();
    // Without a folder node from the dialog there is nowhere to put the tabs, and nothing is
    // added.
    if (folder == nullptr)
        return;
    for (int i = 0; i < count(); ++i) {
        WebView* view = webView(i);
        if (view == nullptr)
            continue;
        auto* node = new BookmarkNode(BookmarkNode::Bookmark);
        node->url = QString::fromUtf8(view->url().toEncoded());
        node->title = view->title();
        BrowserApplication::sharedBookmarksManager()->addBookmark(folder, node);
    }
}

void TabWidget::loadString(const QString& string, OpenUrlIn tab)
{
    if (string.isEmpty())
        return;
    loadUrl(guessUrlFromString(string), tab);
}

QUrl TabWidget::guessUrlFromString(const QString& text)
{
    OpenSearchManager* engines = ToolbarSearch::openSearchManager();
    if (engines != nullptr) {
        const QUrl keyword = engines->keywordSearchUrl(text);
        if (keyword.isValid())
            return keyword;
    }
    QUrl url = QUrl::fromUserInput(text);
    if (url.scheme() == QLatin1String("about") && url.path() == QLatin1String("home"))
        url = BrowserApplication::serviceSite();
    if (!url.scheme().isEmpty() && (!url.host().isEmpty() || !url.path().isEmpty()))
        return url;
    QSettings settings;
    settings.beginGroup(QStringLiteral("urlloading"));
    const QString trimmed = text.trimmed();
    if (settings.value(QStringLiteral("searchEngineFallback"), false).toBool()) {
        OpenSearchEngine* engine = engines != nullptr ? engines->currentEngine() : nullptr;
        // Without a current engine the result is an invalid URL, which loadUrl ignores.
        return engine != nullptr ? engine->searchUrl(trimmed) : QUrl();
    }
    return QUrl::fromEncoded(QByteArrayLiteral("http://") + trimmed.toUtf8(), QUrl::TolerantMode);
}

void TabWidget::loadUrlFromUser(const QUrl& url, const QString& title)
{
    loadUrl(url, openUrlInForEvent(CurrentTab), title);
}

void TabWidget::loadUrl(const QUrl& url, OpenUrlIn tab, const QString& title)
{
    // One detour at most: openUrlInForEvent answers with CurrentTab or a new tab or window, so the
    // second call does not come back here.
    if (tab == FromUserEvent) {
        loadUrlFromUser(url, title);
        return;
    }
    // Tested before a view is chosen, so a bad address does not leave an empty new tab or window
    // behind.
    if (!url.isValid())
        return;
    WebView* view = viewForOpenUrlIn(tab, currentWebView());
    if (view == nullptr)
        return;
    const int index = webViewIndex(view);
    // The address appears before the page answers. For a view in a new window the index is -1, and
    // the bars here stay as they are.
    if (index != -1) {
        if (LocationBar* edit = lineEdit(index))
            edit->setText(LocationBar::addressText(url));
    }
    view->loadUrl(url, title);
}

// Ctrl or a middle click asks for a new place, and Alt with either asks for a new window.
// Otherwise selectNewTabs decides and Shift reverses it: with the setting off, Ctrl opens in the
// background and Ctrl+Shift in front. Anything else gives defaultPlace.
TabWidget::OpenUrlIn TabWidget::openUrlInForEvent(OpenUrlIn defaultPlace)
{
    BrowserApplication* app = BrowserApplication::instance();
    if (app == nullptr)
        return defaultPlace;
    const Qt::KeyboardModifiers modifiers = app->eventKeyboardModifiers();
    const Qt::MouseButtons buttons = app->eventMouseButtons();
    OpenUrlIn place = defaultPlace;
    if ((modifiers & Qt::ControlModifier) || buttons == Qt::MiddleButton) {
        if (modifiers & Qt::AltModifier) {
            place = NewWindow;
        } else {
            QSettings settings;
            settings.beginGroup(QStringLiteral("tabs"));
            const bool select = settings.value(QStringLiteral("selectNewTabs"), false).toBool();
            if (modifiers & Qt::ShiftModifier)
                place = select ? NewBackgroundTab : NewSelectedTab;
            else
                place = select ? NewSelectedTab : NewBackgroundTab;
        }
    }
    // The stored event state is used up here, so a later load without a click does not inherit
    // these keys.
    app->setEventKeyboardModifiers(Qt::NoModifier);
    app->setEventMouseButtons(Qt::NoButton);
    return place;
}

// May return null: the current tab may have no web view, or no window could be made. Callers must
// check.
WebView* TabWidget::viewForOpenUrlIn(OpenUrlIn place, WebView* currentView)
{
    WebView* view = nullptr;
    switch (place) {
    case NewWindow: {
        BrowserApplication* app = BrowserApplication::instance();
        BrowserMainWindow* window = app != nullptr ? app->newMainWindow() : nullptr;
        view = window != nullptr ? window->currentWebView() : nullptr;
        break;
    }
    case NewSelectedTab:
        view = makeNewTab(true);
        break;
    case NewBackgroundTab:
        // Returns at once to skip setFocus below; a background tab must not take the focus from
        // the tab in front.
        return makeNewTab(false);
    default:
        view = currentView;
        break;
    }
    if (view != nullptr)
        view->setFocus();
    return view;
}

QByteArray TabWidget::saveState() const
{
    BrowserState::TabState state;
    for (int i = 0; i < count(); ++i) {
        WebView* view = webView(i);
        if (view == nullptr) {
            // Pages without a web view still get an empty entry, so positions in both lists match
            // the tab indexes and currentIndex keeps its meaning.
            state.addresses.append(QString());
            state.histories.append(QByteArray());
            continue;
        }
        state.addresses.append(QString::fromUtf8(view->url().toEncoded()));
        state.histories.append(view->history()->count() > 0 ? historyBytes(view) : QByteArray());
    }
    state.currentIndex = currentIndex();
    return BrowserState::EncodeTabState(state);
}

bool TabWidget::restoreState(const QByteArray& bytes)
{
    // The whole state is decoded before the first tab is touched, which lets a refusal leave the
    // window as it was.
    const auto decoded = BrowserState::DecodeTabState(bytes);
    if (!decoded) {
        ELLOG_WARN("Tab state refused: " << decoded.error.toStdString());
        return false;
    }
    const BrowserState::TabState& state = *decoded.value;
    for (int i = 0; i < state.addresses.size(); ++i) {
        const QUrl url = QUrl::fromEncoded(state.addresses.at(i).toUtf8());
        WebView* current = currentWebView();
        // The first saved tab fills a blank current tab instead of adding one: three addresses
        // restored into a fresh window with one blank tab give three tabs, not four.
        const OpenUrlIn place =
            (i == 0 && current != nullptr && current->url().isEmpty()) ? CurrentTab : NewBackgroundTab;
        const QByteArray history = state.histories.value(i);
        // The history wins over the address because it contains the visited pages as well. value()
        // gives empty bytes if the list is shorter, and the address is used then.
        if (history.isEmpty()) {
            // A null address (a terminal page when saved) gives an empty web tab.
            WebView* view = viewForOpenUrlIn(place, current);
            if (view != nullptr && !url.isEmpty())
                view->loadUrl(url);
        } else {
            createTab(history, place);
        }
    }
    // Once the tabs are there, so a state restored into a fresh window names
    // the same current tab again.
    if (state.currentIndex >= 0 && state.currentIndex < count())
        setCurrentIndex(state.currentIndex);
    return true;
}

// Reads saved history into the chosen view. This replaces the view's own list and goes to the
// entry that was current, so no separate load is needed.
void TabWidget::createTab(const QByteArray& historyState, OpenUrlIn tab)
{
    WebView* view = viewForOpenUrlIn(tab, currentWebView());
    if (view == nullptr)
        return;
    QDataStream in(historyState);
    in >> *view->history();
}
