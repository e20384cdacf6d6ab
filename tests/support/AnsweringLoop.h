#pragma once
// A loop for tests and benchmarks that stands in for one of the terminal's:
// a pump, every payload given back, PROGRAM_EXIT answered true, and the
// start-up answers a subclass gives. Threads: as ELThread.

#include "ELThread.h"

class AnsweringLoop : public ELThread
{
public:
    // The main loop receives the answers; not owned.
    explicit AnsweringLoop(ELThread* mainLoop);

    void Run() override;
    bool HandleMessage(ELThreadMessage& message) override;

protected:
    // The subclass's own codes; false leaves the message to the default
    // (payload back, true; PROGRAM_EXIT abandons the loop).
    virtual bool handleOwn(const ELThreadMessage& message, bool& answer);
    void post(int code, int value) { m_mainLoop->PostMessage(code, value, nullptr); }

private:
    ELThread* const m_mainLoop;
};
