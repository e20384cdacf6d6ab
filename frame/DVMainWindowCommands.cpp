// The main window's commands: closing and the tray, the quote pages, web
// sites, trading programs, drawers, the client-database views, help, about
// and program errors.

#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSettings>
#include <QUrlQuery>

#include "AppPathConstants.h"
#include "BrowserApplication.h"
#include "BuildStamp.h"
#include "ClientDBSheet.h"
#include "DVAIExcelView.h"
#include "DVAITreeView.h"
#include "DVChatWindowIF.h"
#include "DVDrawerSelDia.h"
#include "DVIPInputDiag.h"
#include "DVMainWindow.h"
#include "DVProcessShowDialog.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "DVTopPageFutures.h"
#include "DVTopPageStock.h"
#include "DVTopTab.h"
#include "DVTradePInputDia.h"
#include "DVWPluginHolder.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "ModuleConstants.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "UserConfig.h"

namespace {

constexpr std::string_view LogTag = "DVMainWindow";

// Settings of the addresses the window opens: group, key and default.
const char* const MainWindowAddressGroup = "terminalAddresses";

// The fallback applies when the key is absent. A value stored as empty counts as set and comes
// back empty.
QString mainWindowSetting(const char* key, const char* fallback)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(MainWindowAddressGroup));
    return settings.value(QLatin1String(key), QLatin1String(fallback)).toString();
}

} // namespace

// Goes through m_dialogs, so a replacement set by SetDialogs receives these boxes too. The window
// is the parent; ErrorSignal_SLOT calls Box directly because it wants none.
void DVMainWindow::box(MainWindowDialogs::BoxKind kind, const QString& title, const QString& text)
{
    m_dialogs->Box(this, kind, title, text);
}

// False until the tab row exists, and false for log, database and web tabs.
bool DVMainWindow::quotePageCurrent() const
{
    QWidget* current = m_tabs != nullptr ? m_tabs->currentWidget() : nullptr;
    return current != nullptr && (current == m_stock || current == m_futures);
}

// Hides the window only while a tray icon is visible, since that icon is the way back.
void DVMainWindow::RunBG_SLOT()
{
    if (m_tray != nullptr && m_tray->isVisible())
        hide();
}

void DVMainWindow::Tray_MessageClicked_SLOT()
{
    if (!isHidden())
        return;
    TrayLogShow_SLOT();
    show();
}

// Desktops differ in whether a click arrives as Trigger or DoubleClick, and a double click may
// deliver both. The isHidden test turns the second one into a no-op.
void DVMainWindow::Tray_IconActivated_STOT(QSystemTrayIcon::ActivationReason reason)
{
    if ((reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) && isHidden())
        show();
}

void DVMainWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F8) {
        RunBG_SLOT();
        event->accept();
        return;
    }
    // An ignored key event travels on to the parent; left accepted, it would end here.
    event->ignore();
}

// A focus event can arrive before buildTopTab has made the tabs, hence the null test.
void DVMainWindow::focusInEvent(QFocusEvent*)
{
    if (m_tabs != nullptr)
        m_tabs->setFocus(Qt::ActiveWindowFocusReason);
}

// Closing has three outcomes. If there is no chat window or logout() returns true, the program
// quits. If logout() returns false and there is a tray icon, the event is accepted, which merely
// hides the window while the program runs on. If it returns false without a tray icon, the window
// stays open.
void DVMainWindow::closeEvent(QCloseEvent* event)
{
    const bool quitting = m_chat == nullptr || m_chat->logout();
    if (quitting) {
        m_dialogs->Quit();
        event->accept();
        return;
    }
    // Without a tray icon nothing could bring a hidden window back.
    if (m_tray == nullptr)
        event->ignore();
    else
        event->accept();
}

// Differs from closeEvent when logout() returns false: the window then stays as it is and is not
// hidden.
void DVMainWindow::ProgramExit_SLOT()
{
    if (m_chat != nullptr && !m_chat->logout())
        return;
    m_dialogs->Quit();
}

void DVMainWindow::StockQuoteShow_SLOT()
{
    // ensureTab puts the page back if its tab is gone, so the index is valid in either case.
    m_tabs->setCurrentIndex(ensureTab(m_stock, tr("Stock")));
    m_stock->SHSZQUOTE_SLOT();
}

void DVMainWindow::FurQuoteShow_SLOT()
{
    m_tabs->setCurrentIndex(ensureTab(m_futures, tr("Futures")));
    m_futures->FURQUOTE_SLOT();
}

void DVMainWindow::F10Info_SLOT()
{
    QWidget* current = m_tabs != nullptr ? m_tabs->currentWidget() : nullptr;
    // The side numbers match those of GetCurSecurityValues; -1 stands for any other tab, where the
    // command does nothing.
    const int side = current == m_stock ? 0 : current == m_futures ? 1 : -1;
    if (side < 0)
        return;
    CurrentSecurity security;
    if (!g_GlobalConfig.GetCurSecurityValues(side, security))
        return;
    SetShowPage(3, SecurityID_t(security.market, security.code));
}

void DVMainWindow::GoogleInfo_SLOT()
{
    CurrentSecurity security;
    // Side 0, the stock side, is read whichever tab is current; the tab itself is tested further
    // down. The kind stays 0 when the security is unknown or there is no pool.
    const bool known = g_GlobalConfig.GetCurSecurityValues(0, security);
    int kind = 0;
    if (known && g_GlobalConfig.GetSecurityPool() != nullptr) {
        if (DVSecurity* shown = g_GlobalConfig.GetSecurityPool()->GetSecurity(SecurityID_t(security.market, security.code)))
            kind = shown->GetKind();
    }
    QUrl address;
    // The security's own page opens only from the stock tab, for Shanghai or Shenzhen, and for a
    // kind between STOCKA and INDEX; the start page opens otherwise. The range test relies on the
    // order of those enumerators, so a kind inserted between them is let in too.
    if (m_tabs->currentWidget() == m_stock && kind >= STOCKA && kind <= INDEX &&
        (security.market == SH || security.market == SZ)) {
        // The page's own address with its query rebuilt, so the code cannot add keys.
        address = QUrl(QString::fromStdString(AppPathConstants::FinanceSecurityPage));
        QUrlQuery query;
        // Code 600000 on market SH gives the query q=SHA:600000&gl=cn; on SZ the prefix is SHE:
        // instead.
        query.addQueryItem(QStringLiteral("q"), (security.market == SH ? QStringLiteral("SHA:") : QStringLiteral("SHE:")) +
                                                    QString::fromStdString(security.code));
        query.addQueryItem(QStringLiteral("gl"), QStringLiteral("cn"));
        address.setQuery(query);
    } else {
        address = QUrl(QString::fromStdString(AppPathConstants::FinanceStartPage));
    }
    openWebPage(address);
}

void DVMainWindow::openWebPage(const QUrl& url)
{
    // The new tab has to come first, because the load goes to the current tab and would otherwise
    // replace the page the user is looking at.
    m_tabs->newTab();
    m_tabs->loadUrl(url, TabWidget::CurrentTab, QString());
}

void DVMainWindow::openSetting(const char* key, const char* fallback)
{
    openWebPage(QUrl(mainWindowSetting(key, fallback)));
}

// The first text is the settings key, so a value stored under terminalAddresses/sse replaces the
// default given here. The five commands below work the same way with their own keys.
void DVMainWindow::Web_SSE_SLOT() { openSetting("sse", "http://www.sse.com.cn/"); }
void DVMainWindow::Web_SZSE_SLOT() { openSetting("szse", "http://www.szse.cn/"); }
void DVMainWindow::Web_CFFEX_SLOT() { openSetting("cffex", "http://www.cffex.com.cn/"); }
void DVMainWindow::Web_SHFE_SLOT() { openSetting("shfe", "http://www.shfe.com.cn/"); }
void DVMainWindow::Web_CZCE_SLOT() { openSetting("czce", "http://www.czce.com.cn/"); }
void DVMainWindow::Web_DCE_SLOT() { openSetting("dce", "http://www.dce.com.cn/"); }

// An unset path, a path that is no regular file, a file without execute permission and a failed
// start all end in the same message. The isFile test is needed besides isExecutable, because a
// directory can carry the execute permission as well. The tests run from left to right, so
// StartProgram sees only a path that passed the others.
void DVMainWindow::startTradeProgram(const wchar_t* key, const QString& failure)
{
    UserConfig* config = g_GlobalConfig.GetUserConfig();
    const QString path = config != nullptr ? QString::fromStdWString(config->GetValue(key)) : QString();
    const QFileInfo program(path);
    if (path.isEmpty() || !program.isFile() || !program.isExecutable() || !m_dialogs->StartProgram(path))
        box(MainWindowDialogs::BoxKind::Critical, tr("error"), failure);
}

void DVMainWindow::StockTrade_SLOT()
{
    startTradeProgram(L"StockTradeP", tr("Stock trade program has not been set correctly!"));
}

void DVMainWindow::FuturesTrade_SLOT()
{
    startTradeProgram(L"FurTradeP", tr("Furtures trade program has not been set correctly!"));
}

void DVMainWindow::TradeSet_SLOT()
{
    UserConfig* config = g_GlobalConfig.GetUserConfig();
    if (config == nullptr)
        return;
    DVTradePInputDia dialog(nullptr);
    dialog.SetStockTradeP(QString::fromStdWString(config->GetValue(L"StockTradeP")));
    dialog.SetFurTradeP(QString::fromStdWString(config->GetValue(L"FurTradeP")));
    // Here 0 from Run means go on, unlike QDialog::Accepted, which is 1. The other dialogs in this
    // file are tested the same way. On any other result the configuration is left untouched.
    if (m_dialogs->Run(dialog) != 0)
        return;
    config->SetValue(L"StockTradeP", dialog.StockTradeP().toStdWString());
    config->SetValue(L"FurTradeP", dialog.FurTradeP().toStdWString());
    // The user's own save: it writes a new file over one that did not read.
    config->SaveByUser();
}

void DVMainWindow::LoadPlugin_SLOT()
{
    const QString file = m_dialogs->OpenFileName(this, tr("Load drawer"), tr("Drawer Files (*.so)"));
    // An empty name means that the user cancelled, so no box follows.
    if (file.isEmpty())
        return;
    DVWPluginHolder* plugins = g_GlobalConfig.GetPluginHolder();
    // A missing plugin holder and a failed load share the error box.
    if (plugins != nullptr && plugins->LoadPlugin(L"开发中", file.toStdWString()))
        box(MainWindowDialogs::BoxKind::Information, tr("Success"), tr("Drawer loaded"));
    else
        box(MainWindowDialogs::BoxKind::Critical, tr("error"), tr("Load drawer failed!"));
}

void DVMainWindow::UnloadPlugin_SLOT()
{
    DVWPluginHolder* plugins = g_GlobalConfig.GetPluginHolder();
    if (plugins == nullptr)
        return;
    // The dialog receives the list as it stands at this moment, before the user chooses.
    DVDrawerSelDia dialog(plugins->LoadedDrawers(), this);
    CenterWidget(this, &dialog, true);
    if (m_dialogs->Run(dialog) != 0)
        return;
    const DrawerKey chosen = dialog.SelectedDrawer();
    // Confirming without a choice leaves the second part of the key empty. This is tested first,
    // so UnloadPlugin is not called with such a key; cancelling has already returned without a
    // box.
    if (chosen.second.isEmpty())
        box(MainWindowDialogs::BoxKind::Information, tr("Unload drawer"), tr("No drawer chosen"));
    else if (plugins->UnloadPlugin(chosen))
        box(MainWindowDialogs::BoxKind::Information, tr("Success"), tr("Drawer unloaded"));
    else
        box(MainWindowDialogs::BoxKind::Critical, tr("error"), tr("Unload drawer failed!"));
}

void DVMainWindow::CLIENTDB_SLOT()
{
    // Created on first use and kept for later calls, until the destructor deletes it. The address
    // is therefore cleared before each run, or the previous entry would still be there.
    if (m_addressDialog == nullptr)
        m_addressDialog = new DVIPInputDiag(this);
    m_addressDialog->ClearAddress();
    CenterWidget(this, m_addressDialog, true);
    if (m_dialogs->Run(*m_addressDialog) != 0 || m_addressDialog->Address().empty())
        return;
    // Pool objects are reused, so the assignment below clears whatever an earlier request left in
    // the fields. After sendSync the request is not touched again here.
    ClientDBRequest* request = PayloadPool<ClientDBRequest>().Acquire();
    *request = ClientDBRequest();
    request->server = m_addressDialog->Address();
    DVProcessShowDialog progress(this);
    progress.SetText(tr("Connect to client database"), tr("Connecting..."));
    CenterWidget(this, &progress, true);
    // Shown with show() and not run as a dialog, because this method has to go on and send the
    // request while the text is on screen.
    progress.show();
    if (sendSync(CDB_ASK_TREE, 0, request)) {
        // The tree is told to refresh before its tab comes to the front.
        emit m_treeView->FreshTree_SIGNAL();
        CDBTabShow_SLOT();
    } else {
        box(MainWindowDialogs::BoxKind::Critical, tr("error"), tr("Get client database structure failed!"));
    }
    progress.hide();
}

void DVMainWindow::CDBTabShow_SLOT()
{
    // With both tabs present nothing happens, not even a change of the current tab. If one is
    // missing, ensureTab adds just that one, and the tree comes to the front.
    if (m_tabs->indexOf(m_treeView) >= 0 && m_tabs->indexOf(m_excelView) >= 0)
        return;
    ensureTab(m_treeView, tr("DBSheet"));
    ensureTab(m_excelView, tr("ExcelViewer"));
    m_tabs->setCurrentWidget(m_treeView);
    m_treeView->show();
    m_excelView->show();
}

// Runs when a sheet is picked in the tree view. It follows the pattern of CLIENTDB_SLOT, with the
// database and sheet names added to the request.
void DVMainWindow::CDB_SheetSelectedIP_SLOT(const QString& server, const QString& database, const QString& sheet)
{
    ClientDBRequest* request = PayloadPool<ClientDBRequest>().Acquire();
    *request = ClientDBRequest();
    request->server = QStrToStr(server);
    request->database = database.toStdWString();
    request->sheet = sheet.toStdWString();
    DVProcessShowDialog progress(this);
    progress.SetText(tr("Get sheet content"), tr("Get sheet content..."));
    CenterWidget(this, &progress, true);
    progress.show();
    // Held from before the request until the view has been told to refresh, so that the answer and
    // its display belong to one request. An early return added between here and UnlockRequest
    // would leave the lock held.
    m_cdbSheet->LockRequest();
    if (sendSync(CDB_ASK_CONTENT, 0, request)) {
        emit m_excelView->FreshView_SIGNAL();
        // A closed viewer tab is added again before it is made current.
        m_tabs->setCurrentIndex(ensureTab(m_excelView, tr("ExcelViewer")));
    } else {
        box(MainWindowDialogs::BoxKind::Critical, tr("error"), tr("Get client database content failed!"));
    }
    m_cdbSheet->UnlockRequest();
    progress.hide();
}

void DVMainWindow::help()
{
    box(MainWindowDialogs::BoxKind::Information, tr("help"),
        tr("Please check the content under the menu detailed info on Drovane's web!"));
    // Opens once Box has returned, so the hint comes before the page.
    openWebPage(BrowserApplication::serviceSite());
}

void DVMainWindow::about()
{
    const QString text = tr("Drovane Version: ") + QString::fromStdString(ModuleConstants::ProgramVersion) +
                         QStringLiteral("\n") + tr("Compile time: ") + QString::fromLatin1(BuildStamp::Text()) + QStringLiteral("\n") +
                         tr("A market terminal for the Chinese stock, bond, fund and futures markets.");
    m_dialogs->About(this, tr("About Application"), text);
}

// The error code is not used; the text is the same for all codes. A window hidden in the tray is
// brought back first, so the user sees which program the message belongs to.
void DVMainWindow::ErrorSignal_SLOT(int)
{
    if (isHidden())
        show();
    // The address in the message comes from the errorReport setting, in the same group as the web
    // site addresses.
    m_dialogs->Box(nullptr, MainWindowDialogs::BoxKind::Critical, tr("Program error!"),
                   tr("Program error, please report this situation to ") +
                       mainWindowSetting("errorReport", "http://www.drovane.cn/") + tr(", thanks!"));
}
