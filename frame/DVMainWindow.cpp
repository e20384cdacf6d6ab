/*
 * Builds the terminal's main window in two stages. The constructor makes the two quote pages,
 * hidden, and wires signals to slots; Initial_SLOT, started through EmitInitial, then makes the
 * views, tabs, menus and browser parts in numbered steps that it reports to the main loop. The
 * order matters, because buildTopTab creates the tab row and the splitter that the browser parts,
 * the initial state and the chat placement work on. The chat window is borrowed: it enters the
 * splitter in buildTopTab if it has no parent by then, otherwise in ShowStartPages, and the
 * destructor lets it go again.
 */
#include "DVMainWindow.h"

#include <functional>

#include <QUrl>
#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QWebFrame>

#include "AdBlockManager.h"
#include "BookmarksManager.h"
#include "BookmarksToolBar.h"
#include "BrowserApplication.h"
#include "DVAIExcelView.h"
#include "DVAITreeView.h"
#include "DVDownloadProcessDialog.h"
#include "DVDrawerConfig.h"
#include "DVFutuGenInfoHolder.h"
#include "DVGeneralInfoHolder.h"
#include "DVIPInputDiag.h"
#include "DVKBGhost.h"
#include "DVStatusBar.h"
#include "DVTopPageFutures.h"
#include "DVTopPageStock.h"
#include "DVTopTab.h"
#include "DVTopTabBarStyle.h"
#include "DVWPluginHolder.h"
#include "ELThread.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "ProgramStatics.h"
#include "TabAnchorButton.h"
#include "TabWidget.h"
#include "DVChatWindowIF.h"

namespace {

constexpr std::string_view LogTag = "DVMainWindow";

} // namespace

DVMainWindow::DVMainWindow(DVUpdateChecker* checker, ClientDBTree* tree, ClientDBSheet* sheet)
    : BrowserMainWindow(nullptr, Qt::WindowFlags()),
      m_checker(checker),
      m_cdbTree(tree),
      m_cdbSheet(sheet),
      m_appDir(g_GlobalConfig.GetAppDir()),
      m_noticeTitle(QObject::tr("Notice")),
      m_dialogs(std::make_unique<MainWindowDialogsImpl>()),
      m_alarm(std::make_unique<SoundEffectPlayer>()),
      m_sounds(std::make_unique<SoundEffectPlayer>())
{
    // These connections name no type, so Qt decides at each emit: an emit from the GUI loop's
    // thread is queued to the GUI thread, one from the GUI thread itself runs the slot at once.
    connect(this, &DVMainWindow::ErrorSignal_SIGNAL, this, &DVMainWindow::ErrorSignal_SLOT);
    m_stock = new DVTopPageStock(this);
    m_futures = new DVTopPageFutures(this);
    // A child widget is shown together with its window unless it was hidden explicitly. The pages
    // belong to no tab yet and would otherwise lie loose over the window.
    m_stock->hide();
    m_futures->hide();

    connect(this, &DVMainWindow::Initial_SIGNAL, this, &DVMainWindow::Initial_SLOT);
    connect(this, &DVMainWindow::ConnectionError_SIGNAL, this, &DVMainWindow::ConnectionError_SLOT);
    connect(this, &DVMainWindow::DataFormatError_SIGNAL, this, &DVMainWindow::DataFormatError_SLOT);
    connect(this, &DVMainWindow::KBSelID_SIGNAL, this, &DVMainWindow::KBSelID_SLOT);
    // Market notifications come in pairs: the plain signal goes to the stock page, the one with
    // FUR in its name to the futures page. F10ItemNotify has no such twin and reaches the stock
    // page alone.
    connect(this, &DVMainWindow::RTNotify_SIGNAL, m_stock, &DVTopPageStock::RTNotify_SLOT);
    connect(this, &DVMainWindow::KNotify_SIGNAL, m_stock, &DVTopPageBase::KNotify_SLOT);
    connect(this, &DVMainWindow::TSPNotify_SIGNAL, m_stock, &DVTopPageBase::TSPNotify_SLOT);
    connect(this, &DVMainWindow::F10ListNotify_SIGNAL, m_stock, &DVTopPageBase::F10ListNotify_SLOT);
    connect(this, &DVMainWindow::F10ItemNotify_SIGNAL, m_stock, &DVTopPageBase::F10ItemNotify_SLOT);
    connect(this, &DVMainWindow::FreshHisTSP_SIGNAL, m_stock, &DVTopPageBase::FreshHisTSP_SLOT);
    connect(this, &DVMainWindow::TDPNotify_SIGNAL, m_stock, &DVTopPageBase::TDPNotify_SLOT);
    connect(this, &DVMainWindow::RTNotify_FUR_SIGNAL, m_futures, &DVTopPageFutures::RTNotify_SLOT);
    connect(this, &DVMainWindow::KNotify_FUR_SIGNAL, m_futures, &DVTopPageBase::KNotify_SLOT);
    connect(this, &DVMainWindow::TSPNotify_FUR_SIGNAL, m_futures, &DVTopPageBase::TSPNotify_SLOT);
    connect(this, &DVMainWindow::F10ListNotify_FUR_SIGNAL, m_futures, &DVTopPageBase::F10ListNotify_SLOT);
    connect(this, &DVMainWindow::FreshHisTSP_FUR_SIGNAL, m_futures, &DVTopPageBase::FreshHisTSP_SLOT);
    connect(this, &DVMainWindow::TDPNotify_FUR_SIGNAL, m_futures, &DVTopPageBase::TDPNotify_SLOT);
    connect(this, &DVMainWindow::ChangeTabWidget_SIGNAL, this, &DVMainWindow::ChangeTabWidget_SLOT);
    connect(m_stock, &DVTopPageStock::EnableBondMenu_SIGNAL, this, &DVMainWindow::EnableBondMenu_SLOT);
    connect(this, &DVMainWindow::ResetSdefBlock_SIGNAL, this, &DVMainWindow::ResetSdefBlock_SLOT);
    connect(this, &DVMainWindow::SendAdvice_SIGNAL, this, &DVMainWindow::SendAdvice_SLOT);
    connect(this, &DVMainWindow::PlaySound_SIGNAL, this, &DVMainWindow::PlaySound_SLOT);

    setFocusPolicy(Qt::StrongFocus);
    QPalette palette = this->palette();
    // Child widgets inherit this black unless they set their own colours, which is why
    // placeChatWindow gives the chat window a palette of its own.
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
}

DVMainWindow::~DVMainWindow()
{
    ELLOG_DEBUG("DVMainWindow begin to clear up pages!");
    delete m_addressDialog;
    m_addressDialog = nullptr;
    // The chat window is lent, not owned: the entry deletes it later.
    if (m_chat != nullptr && m_chat->Widget()->parent() != nullptr) {
        // Qt deletes remaining children in the base-class destructor, after this body. A chat
        // window still attached then would be deleted here and once more by its owner.
        m_chat->Widget()->hide();
        m_chat->Widget()->setParent(nullptr);
    }
}

// The previous object is destroyed and the new one must not be null, since the commands call
// through m_dialogs without a check.
void DVMainWindow::SetDialogs(std::unique_ptr<MainWindowDialogs> dialogs) { m_dialogs = std::move(dialogs); }

void DVMainWindow::SetSoundPlayers(std::unique_ptr<SoundPlayer> alarm, std::unique_ptr<SoundPlayer> sounds)
{
    m_alarm = std::move(alarm);
    m_sounds = std::move(sounds);
}

// The box is raised in ErrorSignal_SLOT, so a caller on another thread touches no widget here.
void DVMainWindow::ReportError(int code) { emit ErrorSignal_SIGNAL(code); }

// The callback runs inside Initial_SLOT, on the GUI thread, as its last act; it has to be
// connected before EmitInitial to be called at all. It stays connected until the returned
// connection is used to disconnect it.
boost::signals2::connection DVMainWindow::ConnectInitFinished(std::function<void(bool)> callback)
{
    return m_initFinished.connect(std::move(callback));
}

void DVMainWindow::EmitInitial() { emit Initial_SIGNAL(); }

// Sent before the work of the step it names, so a listener learns what is under way. The numbers
// run from 1 to INIT_STEPS; a step added to Initial_SLOT has to raise that constant too. Without a
// main loop the window still builds, unreported.
void DVMainWindow::postStep(int step)
{
    if (m_mainLoop != nullptr)
        m_mainLoop->PostMessage(INIT_GUI_STEP, step, nullptr);
}

// Meant to run once: a second run would make another set of views, ghosts and tabs.
void DVMainWindow::Initial_SLOT()
{
    // The stored choices name drawers, so the drawers come first.
    if (DVWPluginHolder* plugins = g_GlobalConfig.GetPluginHolder())
        plugins->LoadAllPlugins();
    if (DVDrawerConfig* drawers = g_GlobalConfig.GetDrawerConfig())
        drawers->Load();

    postStep(1);
    m_stock->CreateQuoteListPage();
    m_futures->CreateQuoteListPage();
    m_stock->CreateBondPage();

    postStep(2);
    // The casts give the braced list one element type; from two different pointer types the loop
    // could not deduce it.
    for (DVTopPageBase* page : {static_cast<DVTopPageBase*>(m_stock), static_cast<DVTopPageBase*>(m_futures)}) {
        page->CreateTSPPage();
        page->CreateF10Page();
        page->CreateDetailPages();
    }

    postStep(3);
    // Both database views stay hidden and outside the tab row until CDBTabShow_SLOT adds them.
    m_treeView = new DVAITreeView(m_cdbTree, true, this);
    m_treeView->hide();
    m_excelView = new DVAIExcelView(m_cdbSheet, this);
    m_excelView->hide();
    connect(m_treeView, &DVAITreeView::SheetSelectedIP_SIGNAL, this, &DVMainWindow::CDB_SheetSelectedIP_SLOT);
    auto* statusBar = new DVStatusBar(g_GlobalConfig.GetSecurityPool(), m_mainLoop, this);
    setStatusBar(statusBar);
    // Published after the bar is fully constructed, because another thread reads this pointer and
    // must see either null or a finished object.
    m_statusBar.store(statusBar);

    postStep(4);
    // Index 0 is the stock side and 1 the futures side, here as in SetPageWidget and Ghost().
    m_ghosts[0] = new DVKBGhost(m_appDir, g_GlobalConfig.GetGeneralInfoHolder(), this);
    m_stock->SetKBGhost(m_ghosts[0]);
    g_GlobalConfig.SetPageWidget(0, m_ghosts[0]);
    m_ghosts[1] = new DVKBGhost(m_appDir, g_GlobalConfig.GetFutuGenInfoHolder(), this);
    m_futures->SetKBGhost(m_ghosts[1]);
    g_GlobalConfig.SetPageWidget(1, m_ghosts[1]);

    postStep(5);
    createActions();
    // Has to come before steps 6 and 7: buildBrowserParts connects to m_tabs and setInitialState
    // asks it for the current index.
    buildTopTab();

    postStep(6);
    buildMenuBar();
    buildTray();
    buildBrowserParts();

    postStep(7);
    setInitialState();
    m_initFinished(true);
}

// Finds or adds, so the show commands can call it freely: a page whose tab was removed gets a new
// one, a page still present keeps its place and its title, and the title passed in is then
// ignored.
int DVMainWindow::ensureTab(QWidget* page, const QString& title)
{
    const int existing = m_tabs->indexOf(page);
    if (existing >= 0)
        return existing;
    const int index = m_tabs->addTab(page, title);
    m_tabs->addPlaceholderLineEdit();
    m_tabs->SetTabButton(index, QTabBar::RightSide, new TabAnchorButton(m_tabs));
    return index;
}

void DVMainWindow::buildTopTab()
{
    m_tabs = new DVTopTab(this);
    m_tabs->setPalette(QPalette());
    // Focus given to the window goes on to the tab row.
    setFocusProxy(m_tabs);
    setTabWidget(m_tabs);

    m_stock->setMinimumSize(610, 440);
    m_stock->BuildLayout();
    ensureTab(m_stock, tr("Stock"));
    m_futures->setMinimumSize(610, 440);
    m_futures->BuildLayout();
    ensureTab(m_futures, tr("Futures"));
    m_tabs->setMinimumSize(610, 440);

    m_splitter = new QSplitter(this);
    m_splitter->setOrientation(Qt::Horizontal);
    m_splitter->setFrameStyle(0);
    // This one pixel is counted by fitMinimumWidth.
    m_splitter->setHandleWidth(1);
    QPalette splitterPalette = m_splitter->palette();
    splitterPalette.setColor(QPalette::Window, QColor(128, 0, 0, 255));
    m_splitter->setPalette(splitterPalette);
    m_splitter->setContentsMargins(0, 0, 0, 0);
    m_splitter->setAutoFillBackground(false);
    // Dragging the handle can shrink a pane to its minimum width but cannot fold it away.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_tabs);
    // While the start-up dialog holds the chat window it stays there; the
    // start pages take it in then.
    if (m_chat != nullptr && m_chat->Widget()->parentWidget() == nullptr)
        placeChatWindow();
    m_splitter->setStretchFactor(0, 1);
    setCentralWidget(m_splitter);
    // Called after the panes are in, since it adds up what the splitter holds at that moment.
    fitMinimumWidth();
    m_tabs->setFocus(Qt::ActiveWindowFocusReason);
}

QPalette DVMainWindow::ownPalette(const QWidget* widget)
{
    return StandardPalette(widget);
}

// Needs m_chat and m_splitter to be set, which both callers check. The tabs must already be in the
// splitter: the chat window then becomes pane 1, the index used for the handle and the stretch
// factors below.
void DVMainWindow::placeChatWindow()
{
    QWidget* chat = m_chat->Widget();
    chat->setMinimumSize(230, 440);
    // Its own colours, not the window's black.
    chat->setPalette(ownPalette(chat));
    chat->setAutoFillBackground(true);
    chat->setParent(this);
    chat->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    m_chat->reclaimLoginPane();
    // Adding reparents the chat window into the splitter, and Qt drops the window type when it
    // does so. The chat window ends as an ordinary pane despite the window flags set above, and it
    // may be left hidden, so ShowStartPages shows it.
    m_splitter->addWidget(chat);
    // The handle shows the splitter's dark red only when it fills itself.
    m_splitter->handle(1)->setAutoFillBackground(true);
    // Extra width goes to the tabs: a window made 100 pixels wider gives them all 100 and leaves
    // the chat pane as it was.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    fitMinimumWidth();
}

void DVMainWindow::fitMinimumWidth()
{
    // 610 + 1 + 230 is more than 840: at 840 the handle would cover the
    // tabs' last column. Counted from the minimums, since the chat window
    // may still be hidden here.
    int needed = 0;
    // Takes the larger of a pane's set minimum and its hint, plus one handle for each pane after
    // the first. With the tabs alone at 610 the floor of 840 wins; with a chat pane of 230 the sum
    // is 841, unless a hint asks for more.
    for (int i = 0; i < m_splitter->count(); ++i) {
        const QWidget* pane = m_splitter->widget(i);
        needed += std::max(pane->minimumWidth(), pane->minimumSizeHint().width()) + (i > 0 ? m_splitter->handleWidth() : 0);
    }
    setMinimumWidth(std::max(840, needed));
}

void DVMainWindow::buildBrowserParts()
{
    buildMenus();
    QToolBar* navigation = buildNavigationToolBar();
    // The terminal's menus keep their keys (back, forward, open, print, the
    // bookmark commands); the browser's other keys work in a web tab.
    QList<QAction*> terminalActions;
    // A std::function rather than auto, because the lambda calls itself for submenus and needs a
    // name whose type is already known. An action that opens a submenu is collected as well as the
    // submenu's own actions.
    std::function<void(const QList<QAction*>&)> collect = [&](const QList<QAction*>& actions) {
        for (QAction* a : actions) {
            terminalActions.append(a);
            if (a->menu() != nullptr)
                collect(a->menu()->actions());
        }
    };
    collect(menuBar()->actions());
    yieldShortcuts(terminalActions);
    if (QAction* privateBrowsing = action("privateBrowsing"))
        privateBrowsing->setChecked(BrowserApplication::instance() != nullptr &&
                                    BrowserApplication::instance()->privateBrowsing());

    BookmarksManager* bookmarks = BrowserApplication::sharedBookmarksManager();
    auto* bookmarksBar = new BookmarksToolBar(bookmarks != nullptr ? bookmarks->bookmarksModel() : nullptr, this);
    bookmarksBar->setObjectName(QStringLiteral("BookmarksToolbar"));
    // openUrl is overloaded, so qOverload picks the signal. The form without a target goes to
    // loadUrlFromUser, the form that says where to open goes to loadUrl.
    connect(bookmarksBar, qOverload<const QUrl&, const QString&>(&BookmarksToolBar::openUrl), m_tabs,
            &TabWidget::loadUrlFromUser);
    connect(bookmarksBar, qOverload<const QUrl&, TabWidget::OpenUrlIn, const QString&>(&BookmarksToolBar::openUrl),
            m_tabs, &TabWidget::loadUrl);
    // Starts a new row, so the bookmarks bar does not share a line with the navigation bar.
    addToolBarBreak();
    addToolBar(bookmarksBar);
    setBookmarksToolBar(bookmarksBar);
    // Hidden at first; shown or hidden by the user (the tool-bar menu), it
    // stays so across runs.
    const QString shownKey = QStringLiteral("BrowserMainWindow/bookmarksBarShown");
    const QVariant shown = QSettings().value(shownKey);
    // An invalid value means that the user has never switched the bar, which then keeps its
    // starting state.
    if (shown.isValid())
        bookmarksBar->setVisible(shown.toBool());
    // triggered fires when the user picks the action, whereas toggled would also fire when code
    // shows or hides the bar and would store that as the user's choice.
    connect(bookmarksBar->toggleViewAction(), &QAction::triggered, this,
            [shownKey](bool visible) { QSettings().setValue(shownKey, visible); });
    bookmarksBar->setStyle(m_tabs->TabBarStyle());
    if (navigation != nullptr)
        navigation->setStyle(m_tabs->TabBarStyle());

    connect(m_tabs, &TabWidget::setCurrentTitle, this, [this](const QString& title) { updateWindowTitle(title); });
    connect(m_tabs, &TabWidget::loadProgress, this, &DVMainWindow::loadProgress);
    // Connected after the quote pages were added, so adding them did not run the slot;
    // setInitialState calls it once by hand instead.
    connect(m_tabs, &QTabWidget::currentChanged, this, &DVMainWindow::TabChanged_SLOT);
    connect(m_tabs, &TabWidget::geometryChangeRequested, this, &DVMainWindow::geometryChangeRequested);
    connect(m_tabs, &TabWidget::printRequested, this, &DVMainWindow::printRequested);
    // Wired here and not in the constructor, after the tab row exists. Qt does not keep a signal
    // that has no connection, so an emit before this point is lost, not delayed.
    connect(this, &DVMainWindow::NewWebPage_SIGNAL, this, &DVMainWindow::NewWebPage_SLOT);
    connect(this, &DVMainWindow::AppendLog_SIGNAL, this, &DVMainWindow::AppendLog_SLOT);

    // Off for a new user; the user's own switch survives a restart.
    AdBlockManager::instance()->setDefaultEnabled(false);
    // Both bars start disabled, as the tabs added so far are the two quote pages and not web
    // pages.
    if (navigation != nullptr)
        navigation->setEnabled(false);
    bookmarksBar->setEnabled(false);
}

void DVMainWindow::setInitialState()
{
    m_normalTitle = tr("Drovane");
    m_offlineTitle = tr("Drovane(offline)");
    setWindowTitle(m_normalTitle);
    setMinimumHeight(580);
    TabChanged_SLOT(m_tabs->currentIndex());
    // Applies a choice made before the actions existed: DisableDownloads could then do no more
    // than store the flag.
    DisableDownloads(m_downloadsDisabled);
}

// Call it after the window has built itself. The quote lists appear even without a chat window.
void DVMainWindow::ShowStartPages()
{
    m_stock->ShowQuoteList();
    m_futures->ShowQuoteList();
    if (m_chat == nullptr)
        return;
    // Takes the chat window from whichever parent still holds it. On a repeated call the splitter
    // is already its parent and nothing moves.
    if (m_splitter != nullptr && m_chat->Widget()->parentWidget() != m_splitter)
        placeChatWindow();
    m_chat->Widget()->show();
}

// May be called at any time: the flag is kept, and actions not yet made are skipped until
// setInitialState calls this again.
void DVMainWindow::DisableDownloads(bool disable)
{
    m_downloadsDisabled = disable;
    for (const char* name : {"DownloadK", "DownloadTSP"})
        if (QAction* download = TerminalAction(QLatin1String(name)))
            download->setEnabled(!disable);
}
