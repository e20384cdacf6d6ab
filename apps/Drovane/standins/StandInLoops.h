#pragma once
// Loops the terminal does not build for real yet, each named as the class
// that will replace it; they answer the start-up chain with success and give
// every payload back. Threads: as ELThread.

#include "StandInLoop.h"

// Stands in for the futures trading connector's loop.
class DVTHostTraderMLoop final : public StandInLoop
{
public:
    DVTHostTraderMLoop() : StandInLoop(nullptr) {}
};
