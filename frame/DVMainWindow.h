#pragma once
// The terminal's one main window: a browser frame window whose row of tabs
// holds the two quote pages, the log pages, the client-database views and web
// pages, beside the chat window. The GUI loop makes it build itself in seven
// steps on the GUI thread (Initial_SLOT) and hands it the loops'
// notifications; those methods only emit signals or queue a call, so they run
// on the GUI loop's thread while every slot runs on the GUI thread.
//
//   auto* window = new DVMainWindow(checker, tree, sheet);
//   window->SetChatMainWindow(chat);
//   window->SetMMLoop(mainLoop);   // then the GUI loop sends INIT_RUN_GUI
//
// Threads: constructor, destructor, slots and the entry's operations on the
// GUI thread; the MainWindowAccess notifications on any one thread.

#include <atomic>
#include <memory>

#include <QMap>
#include <QPalette>
#include <QString>
#include <QSystemTrayIcon>

#include <boost/signals2/signal.hpp>

#include "BrowserMainWindow.h"
#include "DVErrorReportMW_I.h"
#include "MainWindowAccess.h"
#include "MainWindowDialogs.h"

class ClientDBSheet;
class ClientDBTree;
class DVADLog;
class DVAIExcelView;
class DVAITreeView;
class DVDownloadProcessDialog;
class DVIPInputDiag;
class DVKBGhost;
class DVReconnectDia;
class DVStatusBar;
class DVTopPageBase;
class DVTopPageFutures;
class DVTopPageStock;
class DVTopTab;
class DVUpdateChecker;
class QActionGroup;
class QSplitter;

class DVMainWindow final : public BrowserMainWindow, public DVErrorReportMW_I, public MainWindowAccess
{
    Q_OBJECT

public:
    static constexpr unsigned INIT_STEPS = 7;
    // The alarm of a lost connection plays this many times.
    static constexpr int ALARM_LOOPS = 100;
    // FILLER_K requests for the reference security before the K update gives up.
    static constexpr int MAX_REFERENCE_FILLS = 3;

    DVMainWindow(DVUpdateChecker* checker, ClientDBTree* tree, ClientDBSheet* sheet);
    ~DVMainWindow() override;
    Q_DISABLE_COPY_MOVE(DVMainWindow)

    // Tests: the dialogs and sounds; set before anything runs. Owned.
    void SetDialogs(std::unique_ptr<MainWindowDialogs> dialogs);
    void SetSoundPlayers(std::unique_ptr<SoundPlayer> alarm, std::unique_ptr<SoundPlayer> sounds);

    void ReportError(int code) override;

    // MainWindowAccess: the entry's operations.
    void SetMMLoop(ELThread* mainLoop) override { m_mainLoop = mainLoop; }
    void SetChatMainWindow(DVChatWindowIF* chatWindow) override { m_chat = chatWindow; }
    void SetReady(bool ready) override { m_ready.store(ready); }
    void DisableDownloads(bool disable) override;
    void ShowStartPages() override;

    // MainWindowAccess: the GUI loop's operations.
    bool IsReady() const override { return m_ready.load(); }
    unsigned InitStepCount() const override { return INIT_STEPS; }
    boost::signals2::connection ConnectInitFinished(std::function<void(bool)> callback) override;
    void EmitInitial() override;
    void CloseProgram() override;
    void EmitConnectionError(int market) override;
    void EmitDataFormatError();
    // The answer to the menu build's QUOTE_GET_K_MODE: kept, and used for nothing.
    void SetKMode(bool on) override
    {
        m_kMode.store(on);
        m_kModeAnswers.fetch_add(1);
    }
    void SetCurrentBlockList(const std::list<SecurityID_t>& ids, int market) override;
    void SetKTotalStep(int steps) override { m_kTotalSteps.store(steps); }
    void SetKOpStep(int steps) override { m_kOpSteps.store(steps); }
    void SetTSPStep(int steps) override { m_tspSteps.store(steps); }
    void KDownloadStep(const RepositoryDownloadStep_t& step) override;
    void TSPDownloadStep() override;
    void KDownloadResult(int result) override;
    void TSPDownloadResult(int result) override;
    void RTNotify(const std::list<SecurityID_t>& ids, int market) override;
    void F10ListNotify(const SecurityID_t& id, int market) override;
    void KNotify(const SecurityID_t& id, int market) override;
    void TSPNotify(const SecurityID_t& id, int market) override;
    void FreshHisTSP(const SecurityID_t& id, int market) override;
    void TDPNotify(const SecurityID_t& id, int market) override;
    void F10ItemNotify(const F10ItemRequest& request) override;
    Logger::WLoggerStream* ADLogStream() override { return nullptr; }
    void SetShowPage(int pageKind, const SecurityID_t& id) override;
    void SetHisTSP(int date, const SecurityID_t& id) override;
    void Notice(const std::wstring& text) override;
    void NewWebPage(const std::wstring& address) override;
    void PlaySound(const std::wstring& fileName) override;
    void AppendLog(const AppendLogRequest& record) override;
    void ResetSdefBlock(int value, const std::wstring& blockName) override;
    void SendAdvice(const AdviceRequest& advice) override;
    void EmitKBSelID(unsigned requestId, unsigned x, unsigned y, int kind) override;

    // The sound file a message names: application folder + "/sounds/" +
    // name, for a bare name ending in ".wav" whose file lies in that folder;
    // else an empty text and the reason.
    static QString SoundPath(const QString& appDir, const QString& name, QString* refusal);

    // For the tests and the desktop checks.
    DVTopPageStock* StockPage() const { return m_stock; }
    DVTopPageFutures* FuturesPage() const { return m_futures; }
    DVTopTab* TopTab() const { return m_tabs; }
    QSplitter* SideSplitter() const { return m_splitter; }
    DVStatusBar* StatusBar() const { return m_statusBar.load(); }
    DVAITreeView* TreeView() const { return m_treeView; }
    DVAIExcelView* ExcelView() const { return m_excelView; }
    DVKBGhost* Ghost(int side) const { return m_ghosts[side == 0 ? 0 : 1]; }
    // The terminal action or menu of the source text ("Exit", "FIS"), or null.
    QAction* TerminalAction(const QString& text) const { return m_actions.value(text); }
    QMenu* TerminalMenu(const QString& title) const { return m_menus.value(title); }
    QSystemTrayIcon* TrayIcon() const { return m_tray; }
    DVADLog* LogPage(const QString& name) const { return m_logPages.value(name); }
    DVDownloadProcessDialog* DownloadDialog() const { return m_downloadDialog; }
    DVReconnectDia* ReconnectDialog() const { return m_reconnectDialog; }
    bool StockUp() const { return m_stockUp; }
    bool FuturesUp() const { return m_futuresUp; }
    int KeptKEndDate() const { return m_keptKEndDate; }
    bool KMode() const { return m_kMode.load(); }
    int KModeAnswers() const { return m_kModeAnswers.load(); }
    QString NormalTitle() const { return m_normalTitle; }
    QString OfflineTitle() const { return m_offlineTitle; }

signals:
    void ErrorSignal_SIGNAL(int code);
    void Initial_SIGNAL();
    void ConnectionError_SIGNAL(int market);
    void DataFormatError_SIGNAL();
    void RTNotify_SIGNAL();
    void KNotify_SIGNAL();
    void TSPNotify_SIGNAL();
    void F10ListNotify_SIGNAL();
    void F10ItemNotify_SIGNAL();
    void FreshHisTSP_SIGNAL();
    void TDPNotify_SIGNAL();
    void RTNotify_FUR_SIGNAL();
    void KNotify_FUR_SIGNAL();
    void TSPNotify_FUR_SIGNAL();
    void F10ListNotify_FUR_SIGNAL();
    void FreshHisTSP_FUR_SIGNAL();
    void TDPNotify_FUR_SIGNAL();
    void KBSelID_SIGNAL(uint requestId, uint x, uint y, int kind);
    void NewWebPage_SIGNAL(const QString& url);
    void AppendLog_SIGNAL(const QString& name, const QString& text);
    void ResetSdefBlock_SIGNAL();
    void ChangeTabWidget_SIGNAL(QWidget* page);
    void SendAdvice_SIGNAL(const QString& recipient, const QString& title, const QString& text);
    void PlaySound_SIGNAL(const QString& path);

public slots:
    void DownloadK_SLOT() override;
    void DownloadTSP_SLOT();
    void CancelDownload_SLOT();
    void TabChanged_SLOT(int index);
    void ErrorSignal_SLOT(int code);
    void help();
    void about();
    void ProgramExit_SLOT();
    void ReConnect_SLOT();
    void EnableBondMenu_SLOT(bool on);
    void CLIENTDB_SLOT();
    void DEV_SLOT() {}
    void TrayLogShow_SLOT() {}
    void CDBTabShow_SLOT();
    void StockQuoteShow_SLOT();
    void FurQuoteShow_SLOT();
    void LoadPlugin_SLOT();
    void UnloadPlugin_SLOT();
    void F10Info_SLOT();
    void GoogleInfo_SLOT();
    void Web_SSE_SLOT();
    void Web_SZSE_SLOT();
    void Web_CFFEX_SLOT();
    void Web_SHFE_SLOT();
    void Web_CZCE_SLOT();
    void Web_DCE_SLOT();
    void StockTrade_SLOT();
    void FuturesTrade_SLOT();
    void TradeSet_SLOT();
    void RunBG_SLOT();
    void Tray_MessageClicked_SLOT();
    void Tray_IconActivated_STOT(QSystemTrayIcon::ActivationReason reason);
    void CDB_SheetSelectedIP_SLOT(const QString& server, const QString& database, const QString& sheet);
    void Initial_SLOT();
    void ConnectionError_SLOT(int market);
    void DataFormatError_SLOT();
    void KBSelID_SLOT(uint requestId, uint x, uint y, int kind);
    void NewWebPage_SLOT(const QString& url);
    void AppendLog_SLOT(const QString& name, const QString& text);
    void ResetSdefBlock_SLOT();
    void ChangeTabWidget_SLOT(QWidget* page);
    void SendAdvice_SLOT(const QString& recipient, const QString& title, const QString& text);
    void PlaySound_SLOT(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Build steps.
    void postStep(int step);
    void buildTopTab();
    void fitMinimumWidth();
    void placeChatWindow();
    static QPalette ownPalette(const QWidget* widget);
    void createActions();
    void buildMenuBar();
    void buildTray();
    void buildBrowserParts();
    void setInitialState();

    QAction* newAction(const QString& source, const QString& text);
    QMenu* newMenu(const QString& source, const QString& text);
    // The side's top page, or null for market 0 and an empty code.
    DVTopPageBase* pageOf(const SecurityID_t& id) const;
    bool quotePageCurrent() const;
    // Adds a terminal page as a tab (anchor, placeholder location bar) when
    // it is not one; returns its index.
    int ensureTab(QWidget* page, const QString& title);
    void openWebPage(const QUrl& url);
    void openSetting(const char* key, const char* fallback);
    void startTradeProgram(const wchar_t* key, const QString& failure);
    bool sendSync(int code, int value, void* payload);
    void postToMain(int code, int value, void* payload);
    void box(MainWindowDialogs::BoxKind kind, const QString& title, const QString& text);
    void setKModeFromRepository(bool repository);
    DVDownloadProcessDialog* prepareDownloadDialog(int total, int op, int kind);
    void onKStep(unsigned endDate, unsigned beginDate);
    void onKResult(int result);
    void onTSPResult(int result);

    DVTopPageStock* m_stock = nullptr;
    DVTopPageFutures* m_futures = nullptr;
    DVTopTab* m_tabs = nullptr;
    QSplitter* m_splitter = nullptr;
    DVChatWindowIF* m_chat = nullptr;
    ELThread* m_mainLoop = nullptr;
    DVUpdateChecker* const m_checker;
    ClientDBTree* const m_cdbTree;
    ClientDBSheet* const m_cdbSheet;
    const std::wstring m_appDir;
    DVKBGhost* m_ghosts[2] = {nullptr, nullptr};
    // Read by the GUI loop's thread once the window is ready.
    std::atomic<DVStatusBar*> m_statusBar{nullptr};
    DVAITreeView* m_treeView = nullptr;
    DVAIExcelView* m_excelView = nullptr;
    DVIPInputDiag* m_addressDialog = nullptr;
    DVReconnectDia* m_reconnectDialog = nullptr;
    DVDownloadProcessDialog* m_downloadDialog = nullptr;
    std::atomic<bool> m_ready{false};
    bool m_stockUp = true;
    bool m_futuresUp = true;
    bool m_downloadsDisabled = false;
    QString m_normalTitle;
    QString m_offlineTitle;
    QString m_noticeTitle;
    std::atomic<bool> m_kMode{false};
    std::atomic<int> m_kModeAnswers{0};
    std::atomic<int> m_kTotalSteps{0};
    std::atomic<int> m_kOpSteps{0};
    std::atomic<int> m_tspSteps{0};
    int m_keptKEndDate = 0;  // GUI thread
    QMap<QString, DVADLog*> m_logPages;
    QMap<QString, QAction*> m_actions;
    QMap<QString, QMenu*> m_menus;
    QActionGroup* m_bondGroups[4] = {nullptr, nullptr, nullptr, nullptr};
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    std::unique_ptr<MainWindowDialogs> m_dialogs;
    std::unique_ptr<SoundPlayer> m_alarm;
    std::unique_ptr<SoundPlayer> m_sounds;
    boost::signals2::signal<void(bool)> m_initFinished;
};
