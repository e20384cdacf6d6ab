#pragma once
// Stands in for the application frame's main window: a browser frame window
// that loads the drawer plug-ins and their stored choices, and whose tab row
// holds the "Stock" page (the stock market's securities) and the "Futures"
// page beside web pages; it builds itself in seven empty steps and closing it
// ends the event loop. The GUI loop's operations
// queue their work to the GUI thread or store atomics.

#include <atomic>


#include <boost/signals2/signal.hpp>

#include "BrowserMainWindow.h"
#include "MainWindowAccess.h"

class ClientDBSheet;
class ClientDBTree;
class DVGeneralInfoHolder;
class DVUpdateChecker;
class QListWidget;

class DVMainWindow final : public BrowserMainWindow, public MainWindowAccess
{
public:
    static constexpr unsigned INIT_STEPS = 7;

    // The holder is read when the window builds itself; not owned.
    DVMainWindow(DVUpdateChecker* checker, ClientDBTree* tree, ClientDBSheet* sheet, DVGeneralInfoHolder* stocks);
    ~DVMainWindow() override;

    void SetMMLoop(ELThread* mainLoop) override { m_mainLoop = mainLoop; }
    void SetChatMainWindow(DVChatWindowIF* chatWindow) override { m_chat = chatWindow; }
    void SetReady(bool ready) override { m_ready = ready; }
    void DisableDownloads(bool) override {}
    void ShowStartPages() override {}
    void DownloadK_SLOT() override {}

    bool IsReady() const override { return m_ready.load(); }
    unsigned InitStepCount() const override { return INIT_STEPS; }
    boost::signals2::connection ConnectInitFinished(std::function<void(bool)> callback) override;
    void EmitInitial() override;
    void CloseProgram() override;
    void EmitConnectionError(int) override {}
    void SetKMode(bool) override {}
    void SetCurrentBlockList(const std::list<SecurityID_t>&, int) override {}
    void SetKTotalStep(int) override {}
    void SetKOpStep(int) override {}
    void SetTSPStep(int) override {}
    void KDownloadStep(const RepositoryDownloadStep_t&) override {}
    void TSPDownloadStep() override {}
    void KDownloadResult(int) override {}
    void TSPDownloadResult(int) override {}
    void RTNotify(const std::list<SecurityID_t>&, int) override {}
    void F10ListNotify(const SecurityID_t&, int) override {}
    void KNotify(const SecurityID_t&, int) override {}
    void TSPNotify(const SecurityID_t&, int) override {}
    void FreshHisTSP(const SecurityID_t&, int) override {}
    void TDPNotify(const SecurityID_t&, int) override {}
    void F10ItemNotify(const F10ItemRequest&) override {}
    Logger::WLoggerStream* ADLogStream() override { return nullptr; }
    void SetShowPage(int, const SecurityID_t&) override {}
    void SetHisTSP(int, const SecurityID_t&) override {}
    void Notice(const std::wstring&) override {}
    void NewWebPage(const std::wstring&) override {}
    void PlaySound(const std::wstring&) override {}
    void AppendLog(const AppendLogRequest&) override {}
    void ResetSdefBlock(int, const std::wstring&) override {}
    void SendAdvice(const AdviceRequest&) override {}
    void EmitKBSelID(unsigned, unsigned, unsigned, int) override {}

protected:
    // The terminal asks nothing here: its own closing comes with its menus.
    void closeEvent(QCloseEvent* event) override;

private:
    void initial();

    DVGeneralInfoHolder* const m_stocks;
    QListWidget* m_list;
    QListWidget* m_futures;
    ELThread* m_mainLoop = nullptr;
    DVChatWindowIF* m_chat = nullptr;
    std::atomic<bool> m_ready{false};
    boost::signals2::signal<void(bool)> m_initFinished;
};
