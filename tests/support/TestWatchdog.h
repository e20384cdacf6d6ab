#pragma once
// A test program stopped by CTest's time limit prints nothing; this one says
// which test ran and where it waited. Arm() reads DV_TEST_TIMEOUT (the CTest
// limit in seconds, set by dv_add_test) and, at nine tenths of it, prints the
// running test and the stack of the thread that runs the tests, then ends
// the program. Call it from main, on that thread, after InitGoogleTest.

namespace TestWatchdog {

void Arm();

} // namespace TestWatchdog
