#pragma once
// What the entry and the GUI loop reach of the terminal's main window. The
// GUI loop's operations only emit Qt signals whose slots run on the GUI
// thread, or store plain values, so they may be called from the GUI loop's
// thread; none of them releases a payload. IsReady and SetReady are atomic.
// The entry's operations (SetMMLoop to DownloadK_SLOT): GUI thread only.
// Deleted through this interface, on the GUI thread.

#include <functional>
#include <list>
#include <string>

#include <boost/signals2/connection.hpp>

#include "Logger.h"
#include "SecurityID_t.h"

class DVChatWindowIF;
class ELThread;
struct AdviceRequest;
struct AppendLogRequest;
struct F10ItemRequest;
struct RepositoryDownloadStep_t;

class MainWindowAccess
{
public:
    virtual ~MainWindowAccess();

    // Used by the entry.
    virtual void SetMMLoop(ELThread* mainLoop) = 0;
    virtual void SetChatMainWindow(DVChatWindowIF* chatWindow) = 0;
    // Until set, the GUI loop drops notifications.
    virtual void SetReady(bool ready) = 0;
    // True disables the K-line and tick download actions.
    virtual void DisableDownloads(bool disable) = 0;
    virtual void ShowStartPages() = 0;
    virtual void DownloadK_SLOT() = 0;

    // Used by the GUI loop.
    virtual bool IsReady() const = 0;
    // The number of INIT_GUI_STEP messages of the window's build.
    virtual unsigned InitStepCount() const = 0;
    // The callback runs on the GUI thread when the window has built itself.
    virtual boost::signals2::connection ConnectInitFinished(std::function<void(bool)> callback) = 0;
    // The window builds itself on the GUI thread.
    virtual void EmitInitial() = 0;
    virtual void CloseProgram() = 0;
    // market: 0 stock, 1 futures.
    virtual void EmitConnectionError(int market) = 0;
    virtual void SetKMode(bool on) = 0;
    virtual void SetCurrentBlockList(const std::list<SecurityID_t>& ids, int market) = 0;
    virtual void SetKTotalStep(int steps) = 0;
    virtual void SetKOpStep(int steps) = 0;
    virtual void SetTSPStep(int steps) = 0;
    virtual void KDownloadStep(const RepositoryDownloadStep_t& step) = 0;
    virtual void TSPDownloadStep() = 0;
    virtual void KDownloadResult(int result) = 0;
    virtual void TSPDownloadResult(int result) = 0;
    virtual void RTNotify(const std::list<SecurityID_t>& ids, int market) = 0;
    virtual void F10ListNotify(const SecurityID_t& id, int market) = 0;
    virtual void KNotify(const SecurityID_t& id, int market) = 0;
    virtual void TSPNotify(const SecurityID_t& id, int market) = 0;
    virtual void FreshHisTSP(const SecurityID_t& id, int market) = 0;
    virtual void TDPNotify(const SecurityID_t& id, int market) = 0;
    virtual void F10ItemNotify(const F10ItemRequest& request) = 0;
    // The interface log page's stream; null when the window keeps none.
    virtual Logger::WLoggerStream* ADLogStream() = 0;
    virtual void SetShowPage(int pageKind, const SecurityID_t& id) = 0;
    virtual void SetHisTSP(int date, const SecurityID_t& id) = 0;
    virtual void Notice(const std::wstring& text) = 0;
    virtual void NewWebPage(const std::wstring& address) = 0;
    virtual void PlaySound(const std::wstring& fileName) = 0;
    virtual void AppendLog(const AppendLogRequest& record) = 0;
    virtual void ResetSdefBlock(int value, const std::wstring& blockName) = 0;
    virtual void SendAdvice(const AdviceRequest& advice) = 0;
    virtual void EmitKBSelID(unsigned requestId, unsigned x, unsigned y, int kind) = 0;
};
