#pragma once
// The terminal's loops: the system loop, the stock and futures quote loops,
// the client-database, GUI and interface loops and both trading loops. The stock quote
// loop's port is 7709, or DV_LOCAL_QUOTE_PORT when set (tests). The loop
// pointers it keeps are the MMLoop's; they live as long as it does.

#include "GlobalTraderAccountAccess.h"
#include "MMLoopFactory.h"

class DVGUIMLoop;
class DVQuoteMLoop;

class MMLoopFactoryImpl final : public MMLoopFactory
{
public:
    std::unique_ptr<ELThread> CreateLoop(Loop which, ELThread* mainLoop, const MMLoopObjects& objects) override;
    unsigned InitStepCount(Loop which) const override;
    unsigned LocalInitStepCount(Loop which) const override;
    void SetQuoteMode(bool localHost) override;

    // The GUI loop once created, else null.
    DVGUIMLoop* GUILoop() const { return m_guiLoop; }

private:
    // What the interface loop reads of the trading accounts; outlives the loops.
    GlobalTraderAccountAccess m_traderAccounts;
    DVQuoteMLoop* m_quoteLoop = nullptr;
    DVGUIMLoop* m_guiLoop = nullptr;
};
