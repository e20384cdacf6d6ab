#pragma once
// Base of the start-up fillers (code lists, relation archive, base financial
// data). Their requests are numbered from a start-up counter that the stock
// quote loop hands from one filler to the next, and they report progress as
// INIT_*_STEP messages posted to the main loop.

#include <cstdint>

#include "DVAbstractFiller.h"

class ELThread;

class DVFillerAtStart : public DVAbstractFiller
{
public:
    // REQUIRES: mainLoop and transport outlive the filler.
    DVFillerAtStart(ELThread* mainLoop, DVTDXTransport* transport);
    ~DVFillerAtStart() override;

    // The number of progress steps a fill reports.
    virtual int GetStepCount() const = 0;
    // Posts every step message, 1 to GetStepCount, without doing the work.
    virtual void PostAllSteps() = 0;
    // One more than the number of the last request the last fill sent.
    uint16_t GetRequestCounter() const { return m_startupCounter; }
    // The number the next fill starts from: the loop hands on the counter of
    // the filler that ran before.
    void SetRequestCounter(uint16_t counter) { m_startupCounter = counter; }

protected:
    ELThread* const m_mainLoop;
    uint16_t m_startupCounter = 0;
};
