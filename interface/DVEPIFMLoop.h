#pragma once
// The interface loop: owns the master end of the interface channel, its
// decoder and its coder; answers other programs' requests from the security
// model and reference data (filling what is missing through the quote loops
// by synchronous sends through the main loop) and pushes the real-time
// notices: one stock push per batch, at most one futures push per 500 ms.
//
// A request the full queue (20) refuses is answered, from this loop's
// thread, with its reply code and value all ones (trading: the failure
// "服务器过载！"), not left to the client's time-out.
//
// Threads: its own thread handles posted messages; PROGRAM_EXIT comes by
// synchronous send; the push timer's thread runs OnFurNotifyTimer.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "ELThread.h"
#include "Watchdog.h"

class DVRelay_EPIFCoder;
class DVRelay_EPIFDecoder;
class DVRelay_Master;

class DVEPIFMLoop final : public ELThread
{
public:
    static constexpr int QUEUE_LIMIT = 20;
    static constexpr unsigned FUR_PUSH_MS = 500;

    // mainLoop receives every post and synchronous send of this loop.
    explicit DVEPIFMLoop(ELThread* mainLoop);
    // REQUIRES: stopped. Deletes the decoder, the coder, then the master.
    ~DVEPIFMLoop() override;

    static int GetInitStepCount() { return 1; }

    void Run() override;
    bool HandleMessage(ELThreadMessage& message) override;
    void OnFurNotifyTimer();

    DVRelay_Master& Master() { return *m_master; }
    DVRelay_EPIFCoder& Coder() { return *m_coder; }

    // The reply code that answers a request code; 0 for none.
    static uint64_t ReplyCodeOf(int requestCode);

protected:
    void OnQueueRefused(const ELThreadMessage& message) override;
    void OnPumpPass() override;

private:
    void answerMarketData(const ELThreadMessage& message);
    void answerTrading(const ELThreadMessage& message);

    ELThread* m_mainLoop;
    Watchdog m_pushTimer;
    boost::signals2::connection m_pushConnection;
    std::atomic<bool> m_furPending{false};
    std::mutex m_furMutex;
    std::unique_ptr<DVRelay_Master> m_master;
    std::unique_ptr<DVRelay_EPIFCoder> m_coder;
    std::unique_ptr<DVRelay_EPIFDecoder> m_decoder;

    struct Refused
    {
        unsigned client;
        uint64_t reply;
    };
    std::mutex m_refusedMutex;
    std::vector<Refused> m_refused;  // guarded by m_refusedMutex
};
