// Main of the tests without widgets: GoogleTest's own, and the watchdog that
// speaks before CTest's time limit ends a program.

#include <gtest/gtest.h>

#include "TestWatchdog.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TestWatchdog::Arm();
    return RUN_ALL_TESTS();
}
