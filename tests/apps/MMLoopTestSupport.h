#pragma once
// Doubles for the main message loop's tests: a factory of recording loops,
// a start-up dialog that counts what reaches it, and the in-use count of
// every payload pool the loops carry.

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "MMLoopFactory.h"
#include "PayloadPools.h"
#include "RecordingLoop.h"
#include "StartupDialogAccess.h"
#include "StockPayloadPools.h"

namespace MMLoopTest {

inline std::size_t PoolsInUse()
{
    return PayloadPool<SecurityID_t>().InUse() + PayloadPool<std::list<SecurityID_t>>().InUse() +
           PayloadPool<std::wstring>().InUse() + BlockParPool().InUse() + F10ItemRequestPool().InUse() +
           RepositoryKParPool().InUse() + RepositoryDownloadStepPool().InUse();
}

class RecordingFactory final : public MMLoopFactory
{
public:
    std::unique_ptr<ELThread> CreateLoop(Loop which, ELThread* mainLoop, const MMLoopObjects&) override
    {
        auto loop = std::make_unique<RecordingLoop>();
        loops[which] = loop.get();
        order.push_back(which);
        mainLoops.push_back(mainLoop);
        return loop;
    }
    unsigned InitStepCount(Loop which) const override { return steps[which]; }
    void SetQuoteMode(bool localHost) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        quoteModes.push_back(localHost);
    }

    std::array<RecordingLoop*, LOOP_COUNT> loops{};
    std::vector<Loop> order;
    std::vector<ELThread*> mainLoops;
    // system, quote, futures quote, client database, GUI, interface, traders
    std::array<unsigned, LOOP_COUNT> steps{4, 25, 2, 0, 7, 1, 0, 0};
    std::mutex mutex;
    std::vector<bool> quoteModes;  // guarded by mutex
};

class RecordingDialog final : public StartupDialogAccess
{
public:
    void SetMMLoop(ELThread*) override {}
    void SetAutoConnect(bool) override {}
    void EmitSetTotalStep(unsigned total) override
    {
        totalSteps.store(total);
        totalCalls.fetch_add(1);
    }
    void EmitStepIncrease() override { stepCalls.fetch_add(1); }
    void EmitDiaHide() override { hideCalls.fetch_add(1); }
    void DisconnectChat() override {}
    bool IsKavoOnly() const override { return false; }
    bool IsDialogVisible() const override { return visible.load(); }

    std::atomic<bool> visible{true};
    std::atomic<unsigned> totalSteps{0};
    std::atomic<int> totalCalls{0};
    std::atomic<int> stepCalls{0};
    std::atomic<int> hideCalls{0};
};

} // namespace MMLoopTest
