/*
 * Stands in for the main window and turns the operations called on it into text lines a test can
 * compare. Most overrides format their arguments and pass them to keep(), which counts the call
 * and, unless CountOnly is on, stores the line and the calling thread under a mutex. The setup
 * calls are accepted without a trace. A test reads copies through Calls() and LastThread(), fires
 * the build-finished signal itself, and learns of the window's end through a WindowFate that it
 * owns.
 */
#pragma once
// A main window double for the GUI loop: every operation the loop calls is
// kept as one line of text with its arguments and the calling thread; the
// build-finished signal is fired by the test. Any thread.

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "F10ItemRequest.h"
#include "GUILoopRequests.h"
#include "MainWindowAccess.h"
#include "RepositoryRecords.h"

namespace GUILoopTest {

// Tells a test what became of a window it can no longer ask. It is owned outside the window and
// must outlive it.
struct WindowFate
{
    std::atomic<bool> deleted{false};
    std::atomic<bool> calledAfterDeath{false};
    std::mutex mutex;
    std::thread::id deletedOn;  // guarded by mutex
};

// Narrows each wide character to one char, so ASCII texts come through unchanged and others do
// not.
inline std::string text(const std::wstring& wide)
{
    return std::string(wide.begin(), wide.end());
}

// Market and code joined by a colon: market 1 with code "600000" gives "1:600000".
inline std::string idText(const SecurityID_t& id)
{
    return std::to_string(id.market) + ":" + id.code;
}

class RecordingWindow : public MainWindowAccess
{
public:
    explicit RecordingWindow(WindowFate* fate = nullptr) : m_fate(fate) {}
    ~RecordingWindow() override
    {
        if (m_fate == nullptr)
            return;
        std::lock_guard<std::mutex> lock(m_fate->mutex);
        m_fate->deletedOn = std::this_thread::get_id();
        // Set after deletedOn, so whoever sees deleted as true finds the thread already stored.
        m_fate->deleted = true;
    }

    // Only the calls, not their text: for long runs.
    void CountOnly(bool on) { m_countOnly = on; }
    // Returns a copy, so a test can walk the lines while other threads go on adding to them.
    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Counts the kept calls even while CountOnly is on, and Clear() does not reset it, so it can
    // exceed the number of stored lines.
    std::size_t CallCount() const { return m_count.load(); }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }
    // Runs the connected callbacks on the calling thread, before it returns.
    void FireInitFinished(bool ok) { m_initFinished(ok); }
    // The thread of the last stored line; a default id before the first one. Calls made under
    // CountOnly do not change it.
    std::thread::id LastThread() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastThread;
    }

    // These setup calls leave neither a line nor a count, so a test's expected list need not
    // mention them.
    void SetMMLoop(ELThread*) override {}
    void SetChatMainWindow(DVChatWindowIF*) override {}
    void SetReady(bool ready) override { m_ready = ready; }
    void DisableDownloads(bool) override {}
    void ShowStartPages() override {}
    void DownloadK_SLOT() override {}

    bool IsReady() const override { return m_ready.load(); }
    unsigned InitStepCount() const override { return 7; }
    // The returned connection lets the caller disconnect its callback before the window goes.
    boost::signals2::connection ConnectInitFinished(std::function<void(bool)> callback) override
    {
        return m_initFinished.connect(std::move(callback));
    }
    void EmitInitial() override { keep("EmitInitial"); }
    void CloseProgram() override { keep("CloseProgram"); }
    void EmitConnectionError(int market) override { keep("EmitConnectionError", market); }
    void SetKMode(bool on) override { keep("SetKMode", on ? 1 : 0); }
    // The market comes first, then the ids: two ids of market 1 give "SetCurrentBlockList 1
    // 1:600000,1:600001,".
    void SetCurrentBlockList(const std::list<SecurityID_t>& ids, int market) override
    {
        keep("SetCurrentBlockList", market, listText(ids));
    }
    void SetKTotalStep(int steps) override { keep("SetKTotalStep", steps); }
    void SetKOpStep(int steps) override { keep("SetKOpStep", steps); }
    void SetTSPStep(int steps) override { keep("SetTSPStep", steps); }
    void KDownloadStep(const RepositoryDownloadStep_t& step) override
    {
        keep("KDownloadStep", static_cast<int>(step.step), std::to_string(step.firstDate));
    }
    void TSPDownloadStep() override { keep("TSPDownloadStep"); }
    void KDownloadResult(int result) override { keep("KDownloadResult", result); }
    void TSPDownloadResult(int result) override { keep("TSPDownloadResult", result); }
    void RTNotify(const std::list<SecurityID_t>& ids, int market) override { keep("RTNotify", market, listText(ids)); }
    void F10ListNotify(const SecurityID_t& id, int market) override { keep("F10ListNotify", market, idText(id)); }
    void KNotify(const SecurityID_t& id, int market) override { keep("KNotify", market, idText(id)); }
    void TSPNotify(const SecurityID_t& id, int market) override { keep("TSPNotify", market, idText(id)); }
    void FreshHisTSP(const SecurityID_t& id, int market) override { keep("FreshHisTSP", market, idText(id)); }
    void TDPNotify(const SecurityID_t& id, int market) override { keep("TDPNotify", market, idText(id)); }
    // Only the id of the request is kept; the number is a fixed 0.
    void F10ItemNotify(const F10ItemRequest& request) override { keep("F10ItemNotify", 0, idText(request.id)); }
    // Callers get null here, so nothing is logged through this double; the line shows only that
    // the stream was asked for.
    Logger::WLoggerStream* ADLogStream() override
    {
        keep("ADLogStream");
        return nullptr;
    }
    void SetShowPage(int pageKind, const SecurityID_t& id) override { keep("SetShowPage", pageKind, idText(id)); }
    void SetHisTSP(int date, const SecurityID_t& id) override { keep("SetHisTSP", date, idText(id)); }
    void Notice(const std::wstring& t) override { keep("Notice", 0, text(t)); }
    void NewWebPage(const std::wstring& address) override { keep("NewWebPage", 0, text(address)); }
    void PlaySound(const std::wstring& fileName) override { keep("PlaySound", 0, text(fileName)); }
    void AppendLog(const AppendLogRequest& record) override
    {
        keep("AppendLog", 0, text(record.title) + "|" + text(record.text));
    }
    void ResetSdefBlock(int value, const std::wstring& blockName) override
    {
        keep("ResetSdefBlock", value, text(blockName));
    }
    void SendAdvice(const AdviceRequest& advice) override
    {
        keep("SendAdvice", 0, text(advice.recipient) + "|" + text(advice.title) + "|" + text(advice.text));
    }
    // Request 5 at 100, 200 with kind 1 gives "EmitKBSelID 5 100 200 1".
    void EmitKBSelID(unsigned requestId, unsigned x, unsigned y, int kind) override
    {
        keep("EmitKBSelID", static_cast<int>(requestId),
             std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(kind));
    }

private:
    // Each id is followed by a comma, the last one too. An empty list gives an empty string, which
    // keep() leaves out of the line.
    static std::string listText(const std::list<SecurityID_t>& ids)
    {
        std::string out;
        for (const SecurityID_t& id : ids)
            out += idText(id) + ",";
        return out;
    }
    // The line is the name, a space and the number, then the rest if there is any. A call without
    // arguments therefore reads "CloseProgram 0", not just its name.
    void keep(const char* name, int number = 0, const std::string& rest = std::string())
    {
        if (m_fate != nullptr && m_fate->deleted.load())
            m_fate->calledAfterDeath = true;
        // Raised before the line is stored, so another thread may briefly see a count ahead of the
        // lines.
        m_count.fetch_add(1);
        if (m_countOnly)
            return;
        // Formatted before the lock is taken, so callers on other threads wait only for the store
        // itself.
        std::ostringstream line;
        line << name << " " << number;
        if (!rest.empty())
            line << " " << rest;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(line.str());
        m_lastThread = std::this_thread::get_id();
    }

    WindowFate* const m_fate;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_countOnly{false};
    std::atomic<std::size_t> m_count{0};
    boost::signals2::signal<void(bool)> m_initFinished;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;  // guarded by m_mutex
    std::thread::id m_lastThread;      // guarded by m_mutex
};

} // namespace GUILoopTest
