#pragma once
// The demo market's folder for the tests of the futures server: written
// once per test program by scripts/make_demo_data.py (a few seconds) into a
// temporary folder, removed when the program ends. Any thread.
//
//   const std::string& demo = FuturesTest::DemoFolder();
//   ASSERT_FALSE(demo.empty()) << FuturesTest::DemoFolderError();
//   load demo + "/futures" ...

#include <string>

namespace FuturesTest {

// The folder; empty when the script failed.
const std::string& DemoFolder();
// Why the folder is empty: the script's output.
const std::string& DemoFolderError();

} // namespace FuturesTest
