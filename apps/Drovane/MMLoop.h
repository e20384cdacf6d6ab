#pragma once
// The hub of the terminal's threads: owns the eight subsystem loops, starts
// and stops seven of them (the client-database loop only handles what is
// sent to it), routes every internal message to the loop that owns its code
// in the mode it came in, drives the start-up chain while the start-up
// dialog is set and carries out PROGRAM_EXIT.
//
// Threads: PostMessage and SendMessage from any thread. The router takes no
// lock, so a sent message is routed, and handled by its owner, on the
// sender's thread; the start-up state is atomic and the dialog pointer is
// used under a lock of its own. Construction, Start, Stop,
// ClearStartupDialog and destruction: the owner's (GUI) thread.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ELThread.h"
#include "MMLoopFactory.h"

class MMLoop final : public ELThread
{
public:
    enum StartupState : int32_t {
        STATE_READY = 0,
        STATE_NOT_FINISHED = 1,
        STATE_NETWORK_ERROR = 2,
        STATE_GUI_ERROR = 4,
        STATE_EPIF_ERROR = 5
    };

    // Where a code goes.
    enum Destination {
        TO_NONE,  // not routed: nothing happens, the answer is true
        TO_SELF,  // handled by the main loop itself
        TO_QUOTE,
        TO_FUTURE_QUOTE,
        TO_BLOCK_OWNER,  // the stock or the futures quote loop, by the block kind
        TO_GUI,
        TO_GUI_AND_EPIF,  // real-time notifications
        TO_CLIENTDB,
        TO_EPIF,
        TO_SYSTEM,
        TO_STRADER,
        TO_FTRADER
    };
    static Destination RouteOf(int code);

    // Block kinds from this one on belong to the futures quote loop.
    static constexpr int FUTURES_BLOCK_KIND = 0xFF21;

    // Creates the eight loops through the factory, in its order.
    MMLoop(const MMLoopObjects& objects, MMLoopFactory& factory);
    // REQUIRES: the loop was stopped (which stopped its loops). Deletes the
    // loops in reverse order of creation.
    ~MMLoop() override;
    MMLoop(const MMLoop&) = delete;
    MMLoop& operator=(const MMLoop&) = delete;

    // Read by the entry after the start-up dialog closed.
    int GetState() const { return m_state.load(); }
    bool IsAutoFillK() const { return m_autoFillK.load(); }
    bool IsLocalHost() const { return m_localHost.load(); }
    // The start-up steps of the system, both quote, interface and GUI loops,
    // for the server chosen by the last INIT_RUN (the local one skips some).
    unsigned GetTotalSteps() const;

    // The entry forgets the dialog here before it deletes it; from then on
    // no start-up message reaches it. Any thread.
    void ClearStartupDialog();

    bool Start() override;
    // Starts the seven loops, pumps until stopped, stops them.
    void Run() override;
    bool HandleMessage(ELThreadMessage& message) override;

    ELThread* TEST_Loop(MMLoopFactory::Loop which) const { return m_loops[which].get(); }

private:
    bool route(ELThreadMessage& message);
    // With DV_TEST_MESSAGE_LOG naming a file, the start-up and connection
    // messages are appended to it as "name<TAB>value<TAB>posted|sent", a sent
    // one followed by "name<TAB>answer<TAB>0|1": the whole-program tests read it.
    void trace(const std::string& line);
    bool forward(MMLoopFactory::Loop to, const ELThreadMessage& message);
    bool forward(MMLoopFactory::Loop to, int code, int value, void* data, bool sync);
    bool notifyRealTime(const ELThreadMessage& message);
    bool handleOwn(const ELThreadMessage& message);
    bool finishQuote(const ELThreadMessage& message, bool futures);
    bool programExit();
    // Starts <application directory>/Drovane; false, with a level-3 line
    // saying why, when it could not be started.
    bool restartProgram();
    // Sets the state, hides and forgets the dialog when it is set and visible.
    void failStartup(int32_t state);
    bool dialogSet() const;

    const MMLoopObjects m_objects;
    MMLoopFactory& m_factory;
    // Built in the constructor, deleted in the destructor; constant between.
    std::array<std::unique_ptr<ELThread>, MMLoopFactory::LOOP_COUNT> m_loops;

    std::atomic<bool> m_autoFillK{false};
    std::atomic<bool> m_localHost{false};
    std::atomic<bool> m_quoteFinished{false};
    std::atomic<bool> m_furQuoteFinished{false};
    std::atomic<bool> m_quoteOk{false};
    std::atomic<bool> m_furQuoteOk{false};
    std::atomic<bool> m_guiRunSent{false};
    std::atomic<int32_t> m_state{STATE_NOT_FINISHED};

    // A message sent from another thread waits until Run has started the
    // loops: a SIGTERM at start-up sends PROGRAM_EXIT while they start.
    void awaitLoopsStarted();
    std::atomic<bool> m_startCalled{false};
    std::thread::id m_runThread;  // written by Run before m_loopsStarted
    bool m_loopsStarted = false;  // guarded by m_startMutex
    std::mutex m_startMutex;
    std::condition_variable m_startedCondition;

    mutable std::mutex m_dialogMutex;
    StartupDialogAccess* m_dialog;  // guarded by m_dialogMutex; null once start-up ended
    std::FILE* m_trace = nullptr;  // set in the constructor only
    std::mutex m_traceMutex;
};
