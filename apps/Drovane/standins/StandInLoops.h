#pragma once
// Loops the terminal does not build for real yet, each named as the class
// that will replace it; they answer the start-up chain with success and give
// every payload back. Threads: as ELThread.

#include "StandInLoop.h"

class DVFutuGenInfoHolder;
class DVSecurityPool;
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

// Stands in for the futures quote loop of quotes/futures/, which has the
// same name and arguments and replaces it once the terminal links
// quotes_futures: finishes the start-up with success and no steps, and
// serves no futures market (every other message only gives its payload back).
class DVFutureQuoteMLoop final : public StandInLoop
{
public:
    DVFutureQuoteMLoop(ELThread* mainLoop, PinyinTable* pinyin, DVSecurityPool* pool, DVFutuGenInfoHolder* info);
    static unsigned GetInitStepCount() { return 0; }

protected:
    bool handleOwn(const ELThreadMessage& message, bool& answer) override;
};

// Stands in for the stock trading connector's loop.
class DVTHSTraderMLoop final : public StandInLoop
{
public:
    DVTHSTraderMLoop() : StandInLoop(nullptr) {}
};

// Stands in for the futures trading connector's loop.
class DVTHostTraderMLoop final : public StandInLoop
{
public:
    DVTHostTraderMLoop() : StandInLoop(nullptr) {}
};
