// The main window's actions, its ten menus and the tray.

#include <QAction>
#include <QApplication>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QUrl>

#include "BookmarksManager.h"
#include "BookmarksMenu.h"
#include "BrowserApplication.h"
#include "DVMainWindow.h"
#include "DVTopPageStock.h"
#include "DVTopTab.h"
#include "HistoryMenu.h"
#include "MessageCodes.h"
#include "TabWidget.h"

namespace {

// Checkable bond actions: the group, the source text, the page's slot, ticked at start.
struct MainWindowBondAction
{
    // Index into m_bondGroups, whose groups each allow one ticked action. A change of value
    // between rows also places a separator in the FIS menu.
    int group;
    // Untranslated text, used as the lookup key for the action; the shown text comes from
    // bondTexts.
    const char* text;
    // Called on m_stock, not on the window.
    void (DVTopPageStock::*slot)();
    // Groups 1 to 3 each start with one ticked row, while group 0 starts with none.
    bool ticked;
};

// Row order matters twice: createActions pairs rows with bondTexts by position, and buildMenuBar
// expects the rows of a group to stand together, starting with group 0.
const MainWindowBondAction MainWindowBondActions[] = {
    {0, "GovBond", &DVTopPageStock::GOVBOND_SLOT, false},
    {0, "CorBond", &DVTopPageStock::CORBOND_SLOT, false},
    {0, "DivBond", &DVTopPageStock::DIVBOND_SLOT, false},
    {0, "AllBond", &DVTopPageStock::ALLBOND_SLOT, false},
    {1, "SingleIR", &DVTopPageStock::IRSBond_SLOT, true},
    {1, "IRR", &DVTopPageStock::IRRBond_SLOT, false},
    {2, "NoFilter", &DVTopPageStock::NOFTBond_SLOT, true},
    {2, "BPFilter", &DVTopPageStock::BPFTBond_SLOT, false},
    {2, "SPFilter", &DVTopPageStock::SPFTBond_SLOT, false},
    {2, "BSPFilter", &DVTopPageStock::BSPFTBond_SLOT, false},
    {3, "SortBSP", &DVTopPageStock::SortBSellBond_SLOT, true},
    {3, "SortBBP", &DVTopPageStock::SortBBuyBond_SLOT, false},
};

// Plain terminal actions and their slots on the window.
struct MainWindowCommand
{
    const char* text;
    void (DVMainWindow::*slot)();
};

// Rows are paired by position with the texts array in createActions, so a row added, removed or
// moved here needs the same change there.
const MainWindowCommand MainWindowCommands[] = {
    {"Run BGround", &DVMainWindow::RunBG_SLOT},
    {"DownloadK", &DVMainWindow::DownloadK_SLOT},
    {"DownloadTSP", &DVMainWindow::DownloadTSP_SLOT},
    {"Exit", &DVMainWindow::ProgramExit_SLOT},
    {"Stock", &DVMainWindow::StockQuoteShow_SLOT},
    {"Futures", &DVMainWindow::FurQuoteShow_SLOT},
    {"ClientDB", &DVMainWindow::CLIENTDB_SLOT},
    {"Load drawer", &DVMainWindow::LoadPlugin_SLOT},
    {"Unload drawer", &DVMainWindow::UnloadPlugin_SLOT},
    {"F10", &DVMainWindow::F10Info_SLOT},
    {"GoogleInfo", &DVMainWindow::GoogleInfo_SLOT},
    {"WebSSE", &DVMainWindow::Web_SSE_SLOT},
    {"WebSZSE", &DVMainWindow::Web_SZSE_SLOT},
    {"WebCFFEX", &DVMainWindow::Web_CFFEX_SLOT},
    {"WebSHFE", &DVMainWindow::Web_SHFE_SLOT},
    {"WebCZCE", &DVMainWindow::Web_CZCE_SLOT},
    {"WebDCE", &DVMainWindow::Web_DCE_SLOT},
    {"StockTrade", &DVMainWindow::StockTrade_SLOT},
    {"FurTrade", &DVMainWindow::FuturesTrade_SLOT},
    {"Setting...", &DVMainWindow::TradeSet_SLOT},
    {"help", &DVMainWindow::help},
    {"about...", &DVMainWindow::about},
};

} // namespace

// Registers the action under its source text, so that lookups work in whatever language the shown
// text is. The source must therefore be unique among the actions. The window is the parent and
// owns it.
QAction* DVMainWindow::newAction(const QString& source, const QString& text)
{
    auto* created = new QAction(text, this);
    created->setObjectName(QStringLiteral("terminal:") + source);
    m_actions.insert(source, created);
    return created;
}

// The menu joins the bar at once, so the order of calls is the order on screen. Like actions,
// menus are keyed by source text, not by the translated title.
QMenu* DVMainWindow::newMenu(const QString& source, const QString& text)
{
    QMenu* created = menuBar()->addMenu(text);
    created->setObjectName(QStringLiteral("terminal:") + source);
    m_menus.insert(source, created);
    return created;
}

// Has to run before buildMenuBar and buildTray, which look these actions up by source text. The
// stock page must already exist, as the bond actions connect to it.
void DVMainWindow::createActions()
{
    // tr() sees each source text once, here, so the catalogue has them all.
    const QString texts[] = {
        tr("Run BGround"), tr("DownloadK"), tr("DownloadTSP"), tr("Exit"), tr("Stock"), tr("Futures"),
        tr("ClientDB"), tr("Load drawer"), tr("Unload drawer"), tr("F10"), tr("GoogleInfo"), tr("WebSSE"),
        tr("WebSZSE"), tr("WebCFFEX"), tr("WebSHFE"), tr("WebCZCE"), tr("WebDCE"), tr("StockTrade"),
        tr("FurTrade"), tr("Setting..."), tr("help"), tr("about..."),
    };
    // Row n takes texts[n]: row 0, "Run BGround", gets the first entry. A table longer than the
    // array would read past its end, and a differing order would put labels on the wrong commands.
    int i = 0;
    for (const MainWindowCommand& command : MainWindowCommands) {
        QAction* created = newAction(QLatin1String(command.text), texts[i++]);
        connect(created, &QAction::triggered, this, command.slot);
    }

    const QString bondTexts[] = {tr("GovBond"),  tr("CorBond"),  tr("DivBond"),   tr("AllBond"),
                                 tr("SingleIR"), tr("IRR"),      tr("NoFilter"),  tr("BPFilter"),
                                 tr("SPFilter"), tr("BSPFilter"), tr("SortBSP"),  tr("SortBBP")};
    // The loop variable is a reference to the pointer, so the assignment fills the member array.
    // The groups must exist before the actions below join them.
    for (QActionGroup*& group : m_bondGroups) {
        group = new QActionGroup(this);
        group->setExclusive(true);
    }
    i = 0;
    for (const MainWindowBondAction& bond : MainWindowBondActions) {
        QAction* created = newAction(QLatin1String(bond.text), bondTexts[i++]);
        created->setCheckable(true);
        // setChecked does not emit triggered, so the starting ticks do not call the page's slots.
        // The same holds for the unticking in EnableBondMenu_SLOT.
        created->setChecked(bond.ticked);
        m_bondGroups[bond.group]->addAction(created);
        connect(created, &QAction::triggered, m_stock, bond.slot);
    }
    connect(newAction(QStringLiteral("Find"), tr("Find")), &QAction::triggered, m_stock,
            &DVTopPageStock::FindBond_SLOT);
    connect(newAction(QStringLiteral("Print interest"), tr("Print interest")), &QAction::triggered, m_stock,
            &DVTopPageStock::PrintBondIn_SLOT);

    // Restore and Quit are not put in the menu bar; buildTray picks them up for the tray menu.
    // Quit shares its slot with Exit.
    QAction* restore = newAction(QStringLiteral("&Restore"), tr("&Restore"));
    connect(restore, &QAction::triggered, this, &QWidget::show);
    QAction* quit = newAction(QStringLiteral("&Quit"), tr("&Quit"));
    connect(quit, &QAction::triggered, this, &DVMainWindow::ProgramExit_SLOT);
}

// Fills the bar from left to right. Terminal entries are taken from createActions, while the
// browser entries are made here and need the tab widget to exist.
void DVMainWindow::buildMenuBar()
{
    // The source text must match the one given to newAction exactly, including any ampersand or
    // dots.
    auto add = [this](QMenu* menu, const char* source) { menu->addAction(TerminalAction(QLatin1String(source))); };
    // The window's black would hide the menu texts.
    menuBar()->setPalette(ownPalette(menuBar()));
    menuBar()->setAutoFillBackground(true);

    QMenu* system = newMenu(QStringLiteral("System(&S)"), tr("System(&S)"));
    add(system, "Run BGround");
    add(system, "DownloadK");
    add(system, "DownloadTSP");
    system->addSeparator();
    add(system, "Exit");

    QMenu* market = newMenu(QStringLiteral("Market(&M)"), tr("Market(&M)"));
    add(market, "Stock");
    add(market, "Futures");
    add(market, "ClientDB");

    QMenu* fis = newMenu(QStringLiteral("FIS"), tr("FIS"));
    // Starts at the first row's group, so no separator leads the menu. Separators then fall before
    // SingleIR, NoFilter and SortBSP, where the group number changes.
    int group = 0;
    for (const MainWindowBondAction& bond : MainWindowBondActions) {
        if (bond.group != group) {
            fis->addSeparator();
            group = bond.group;
        }
        add(fis, bond.text);
    }
    fis->addSeparator();
    add(fis, "Find");
    add(fis, "Print interest");
    // The menu starts with no bond kind chosen, so the entries that depend on one are off. This
    // has to follow createActions, which makes the groups it touches.
    EnableBondMenu_SLOT(false);

    QMenu* drawer = newMenu(QStringLiteral("Drawer(&D)"), tr("Drawer(&D)"));
    add(drawer, "Load drawer");
    add(drawer, "Unload drawer");

    QMenu* info = newMenu(QStringLiteral("Info(&I)"), tr("Info(&I)"));
    add(info, "F10");
    add(info, "GoogleInfo");
    info->addSeparator();
    for (const char* site : {"WebSSE", "WebSZSE", "WebCFFEX", "WebSHFE", "WebCZCE", "WebDCE"})
        add(info, site);

    QMenu* trade = newMenu(QStringLiteral("Trade(&T)"), tr("Trade(&T)"));
    add(trade, "StockTrade");
    add(trade, "FurTrade");
    add(trade, "Setting...");

    QMenu* web = newMenu(QStringLiteral("WebB(&W)"), tr("WebB(&W)"));
    web->addAction(m_tabs->newTabAction());
    QAction* open = newAction(QStringLiteral("&Open File..."), tr("&Open File..."));
    // A standard key brings every binding the platform defines for it, hence setShortcuts and not
    // setShortcut.
    open->setShortcuts(QKeySequence::Open);
    connect(open, &QAction::triggered, this, &DVMainWindow::fileOpen);
    web->addAction(open);
    web->addSeparator();
    BookmarksManager* bookmarks = BrowserApplication::sharedBookmarksManager();
    QAction* import = newAction(QStringLiteral("&Import Bookmarks..."), tr("&Import Bookmarks..."));
    QAction* exportBookmarks = newAction(QStringLiteral("&Export Bookmarks..."), tr("&Export Bookmarks..."));
    // Both entries are added to the menu either way; only their connections depend on the manager.
    if (bookmarks != nullptr) {
        connect(import, &QAction::triggered, bookmarks, &BookmarksManager::importBookmarks);
        connect(exportBookmarks, &QAction::triggered, bookmarks, &BookmarksManager::exportBookmarks);
    }
    web->addAction(import);
    web->addAction(exportBookmarks);
    web->addSeparator();
    QAction* preview = newAction(QStringLiteral("P&rint Preview..."), tr("P&rint Preview..."));
    connect(preview, &QAction::triggered, this, &DVMainWindow::filePrintPreview);
    web->addAction(preview);
    QAction* print = newAction(QStringLiteral("&Print..."), tr("&Print..."));
    print->setShortcuts(QKeySequence::Print);
    connect(print, &QAction::triggered, this, &DVMainWindow::filePrint);
    web->addAction(print);
    web->addSeparator();
    QAction* options = newAction(QStringLiteral("Options..."), tr("Options..."));
    connect(options, &QAction::triggered, this, &DVMainWindow::preferences);
    web->addAction(options);

    // HistoryMenu is a class of its own, so newMenu cannot make it. It is named and registered by
    // hand in the same way, which lets TabChanged_SLOT find it by source text.
    auto* history = new HistoryMenu(this);
    history->setTitle(tr("WebHis(&L)"));
    history->setObjectName(QStringLiteral("terminal:WebHis(&L)"));
    m_menus.insert(QStringLiteral("WebHis(&L)"), history);
    connect(history, &HistoryMenu::openUrl, m_tabs, &TabWidget::loadUrlFromUser);
    QAction* back = newAction(QStringLiteral("Back"), tr("Back"));
    back->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    // The tab widget is given the action together with the page action it stands for, so no slot
    // is connected here. Forward is handled likewise.
    m_tabs->addWebAction(back, QWebPage::Back);
    back->setShortcuts(QKeySequence::Back);
    back->setIconVisibleInMenu(false);
    // No entries are added here: aboutToShowWindowMenu runs each time the menu is about to open,
    // and a chosen entry goes to openActionUrl.
    auto* backMenu = new QMenu(this);
    connect(backMenu, &QMenu::aboutToShow, this, &DVMainWindow::aboutToShowWindowMenu);
    connect(backMenu, &QMenu::triggered, this, &DVMainWindow::openActionUrl);
    back->setMenu(backMenu);
    QAction* forward = newAction(QStringLiteral("Forward"), tr("Forward"));
    forward->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    m_tabs->addWebAction(forward, QWebPage::Forward);
    forward->setShortcuts(QKeySequence::Forward);
    forward->setIconVisibleInMenu(false);
    QAction* home = newAction(QStringLiteral("Home"), tr("Home"));
    connect(home, &QAction::triggered, this, &DVMainWindow::goHome);
    home->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    history->setInitialActions({back, forward, home, m_tabs->recentlyClosedTabsAction()});
    // Joins the bar only now, after the web menu, because creating the object did not add it as
    // newMenu would.
    menuBar()->addMenu(history);

    // Registered by hand under its source text, like the history menu, for the same lookup.
    auto* favourites = new BookmarksMenuBarMenu(this);
    favourites->setTitle(tr("WebFav(&B)"));
    favourites->setObjectName(QStringLiteral("terminal:WebFav(&B)"));
    m_menus.insert(QStringLiteral("WebFav(&B)"), favourites);
    // openUrl is overloaded, so qOverload must name the signature. The signal without a target
    // goes to loadUrlFromUser; the one that carries an OpenUrlIn goes to loadUrl, which takes the
    // target.
    connect(favourites, qOverload<const QUrl&, const QString&>(&BookmarksMenuBarMenu::openUrl), m_tabs,
            &TabWidget::loadUrlFromUser);
    connect(favourites, qOverload<const QUrl&, TabWidget::OpenUrlIn, const QString&>(&BookmarksMenuBarMenu::openUrl),
            m_tabs, &TabWidget::loadUrl);
    QAction* showAll = newAction(QStringLiteral("Show All Bookmarks..."), tr("Show All Bookmarks..."));
    connect(showAll, &QAction::triggered, this, &DVMainWindow::showBookmarksDialog);
    showAll->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    QAction* addBookmark = newAction(QStringLiteral("Add Bookmark..."), tr("Add Bookmark..."));
    addBookmark->setIcon(QIcon(QStringLiteral(":addbookmark.png")));
    addBookmark->setIconVisibleInMenu(false);
    connect(addBookmark, &QAction::triggered, this, &DVMainWindow::addBookmark);
    addBookmark->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    QAction* addFolder = newAction(QStringLiteral("Add Folder..."), tr("Add Folder..."));
    connect(addFolder, &QAction::triggered, this, &DVMainWindow::addBookmarkFolder);
    favourites->setInitialActions({showAll, addBookmark, m_tabs->bookmarkTabsAction(), addFolder});
    menuBar()->addMenu(favourites);

    // The answer, QUOTE_K_MODE, changes nothing here.
    sendSync(QUOTE_GET_K_MODE, 0, nullptr);

    // Made last so that Help stands at the right end of the bar.
    QMenu* helpMenu = newMenu(QStringLiteral("Help(&H)"), tr("Help(&H)"));
    add(helpMenu, "help");
    add(helpMenu, "about...");
}

// Without a system tray it returns early and leaves m_tray and m_trayMenu as they were, so code
// using them must allow for that. Needs the Restore and Quit actions from createActions.
void DVMainWindow::buildTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_trayMenu = new QMenu(this);
    m_trayMenu->addAction(TerminalAction(QStringLiteral("&Restore")));
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(TerminalAction(QStringLiteral("&Quit")));
    m_tray = new QSystemTrayIcon(this);
    m_tray->setContextMenu(m_trayMenu);
    // Takes the window icon as it is at this moment; a later change of the window icon does not
    // reach the tray.
    m_tray->setIcon(windowIcon());
    m_tray->setToolTip(tr("Drovane"));
    m_tray->show();
    connect(m_tray, &QSystemTrayIcon::messageClicked, this, &DVMainWindow::Tray_MessageClicked_SLOT);
    connect(m_tray, &QSystemTrayIcon::activated, this, &DVMainWindow::Tray_IconActivated_STOT);
}

// Turning on only enables the dependent entries and ticks no bond kind. Turning off disables them
// and also clears the chosen kind. The four kinds themselves are never disabled here, so the user
// can still pick one.
void DVMainWindow::EnableBondMenu_SLOT(bool on)
{
    // These are the FIS entries outside group 0: the interest, filter and sort choices plus the
    // two plain commands. A new dependent entry has to be added to this list too.
    for (const char* name : {"SingleIR", "IRR", "NoFilter", "BPFilter", "SPFilter", "BSPFilter", "SortBSP", "SortBBP",
                             "Find", "Print interest"})
        if (QAction* bond = TerminalAction(QLatin1String(name)))
            bond->setEnabled(on);
    if (on)
        return;
    // Unticking an exclusive group's action needs the group to let go.
    m_bondGroups[0]->setExclusive(false);
    for (const char* name : {"GovBond", "CorBond", "AllBond", "DivBond"})
        if (QAction* kind = TerminalAction(QLatin1String(name)))
            kind->setChecked(false);
    // Exclusive again, so that the next kind picked unticks the one before it.
    m_bondGroups[0]->setExclusive(true);
}

// Ignores the index and asks which page is current, so it can be called with any value. Browser
// controls and terminal entries are switched in opposite directions.
void DVMainWindow::TabChanged_SLOT(int)
{
    // The tab widget may not be set yet when this is called, and the toolbars, actions and menus
    // below are checked for null in the same way.
    if (m_tabs == nullptr)
        return;
    const bool quote = quotePageCurrent();
    if (QToolBar* navigation = navigationBar())
        navigation->setEnabled(!quote);
    if (QToolBar* bookmarks = bookmarksToolBar())
        bookmarks->setEnabled(!quote);
    // Disabling the action also silences its shortcut, so the print key does nothing while the
    // quote page is in front.
    for (const char* name : {"P&rint Preview...", "&Print..."})
        if (QAction* web = TerminalAction(QLatin1String(name)))
            web->setEnabled(!quote);
    // Disabling the menu's own action greys out its title in the bar; the entries inside keep
    // their own state.
    for (const char* name : {"WebHis(&L)", "WebFav(&B)"})
        if (QMenu* menu = TerminalMenu(QLatin1String(name)))
            menu->menuAction()->setEnabled(!quote);
    // The drawer entries depend on two switches: this one for the current page, and the Drawer
    // menu itself, which setKModeFromRepository enables. Both must be on before the user can reach
    // them.
    for (const char* name : {"F10", "Load drawer", "Unload drawer"})
        if (QAction* terminal = TerminalAction(QLatin1String(name)))
            terminal->setEnabled(quote);
}
