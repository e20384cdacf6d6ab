#pragma once
// Every test program works in a home of its own: HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME and XDG_STATE_HOME point into one folder made
// for the process (and removed when it ends), so nothing a test, Qt or a
// program the test starts writes lands in the user's real home. A variable
// already pointing outside the real home (set by CTest or by the test) is
// kept. A test program started by another makes its folder inside its
// parent's (DV_TEST_HOME_PARENT), so a child killed before its exit leaves
// nothing once the parent ends. Call it first thing in main, before any Qt
// object.

namespace TestHome {

void UseOwnFolders();

} // namespace TestHome
