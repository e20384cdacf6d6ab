#pragma once
// The base financial data and capital changes of every listed stock and fund,
// fetched at start-up in two passes (50 securities a financial-data request,
// 20 a capital-change request) into their holders, which the stock quote
// loop then saves. Each pass posts five INIT_BASEDBF_STEP steps (1-5, then
// 6-10). Called on the stock quote loop's thread; the connection lock is
// held for each request and reply only.

#include <cstdint>

#include "DVFillerAtStart.h"
#include "StockProtocol.h"

class DVBaseFinaHolder;
class DVGBBQHolder;
class DVGeneralInfoHolder;

class DVBaseDBFFiller final : public DVFillerAtStart
{
public:
    static constexpr int STEP_COUNT = 10;
    static constexpr int FINANCE_BATCH = 50;
    static constexpr int CAPITAL_BATCH = 20;
    static constexpr std::size_t SEND_BUFFER_SIZE = 364;

    // REQUIRES: every pointer outlives the filler.
    DVBaseDBFFiller(ELThread* mainLoop, DVTDXTransport* transport, DVGeneralInfoHolder* infoHolder,
                    DVBaseFinaHolder* finaHolder, DVGBBQHolder* gbbqHolder);
    ~DVBaseDBFFiller() override;

    // The financial-data pass, then, when it gave 0, the capital-change pass.
    // A FillerResult: 0, 4 connection failure (lock time-out included), 5 a
    // reply whose counts pass its bytes (the batches before it stay stored).
    // Requests are numbered on from `counter`; GetRequestCounter then gives
    // the number after the last one sent.
    int Fill(uint16_t counter);

    int GetStepCount() const override { return STEP_COUNT; }
    void PostAllSteps() override;

private:
    enum class Pass { Finance, CapitalChanges };
    int runPass(Pass pass);
    int transaction(Pass pass, int entries);

    DVGeneralInfoHolder* const m_infoHolder;
    DVBaseFinaHolder* const m_finaHolder;
    DVGBBQHolder* const m_gbbqHolder;
    StockProtocol::StartupRequestHeader m_header;
    uint8_t m_send[SEND_BUFFER_SIZE] = {};
};
