#pragma once
// Loops the terminal does not build for real yet, each named as the class
// that will replace it; they answer the start-up chain with success and give
// every payload back. Threads: as ELThread.

#include "StandInLoop.h"

class DVUpdateChecker;
class PinyinTable;

// Stands in for the maintenance services' system loop: reports its four
// steps, fills the pinyin table, asks no time server and checks no update.
class DVSystemMLoop final : public StandInLoop
{
public:
    DVSystemMLoop(PinyinTable* pinyin, DVUpdateChecker* updateChecker, ELThread* mainLoop);
    static unsigned InitStepCount() { return 4; }

protected:
    bool handleOwn(const ELThreadMessage& message, bool& answer) override;

private:
    PinyinTable* const m_pinyin;
};
