// Main of the tests without widgets: GoogleTest's own, and the watchdog that
// speaks before CTest's time limit ends a program.

#include <gtest/gtest.h>

#include "TestChannelTag.h"
#include "TestHome.h"
#include "TestWatchdog.h"

int main(int argc, char** argv)
{
    TestHome::UseOwnFolders();
    ::testing::InitGoogleTest(&argc, argv);
    TestChannelTag::Apply();
    TestWatchdog::Arm();
    return RUN_ALL_TESTS();
}
