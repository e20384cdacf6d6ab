/*
 * Runs the demo data script on the first call of either accessor and keeps the folder's path, or
 * the reason it failed, for later calls.
 */
#include "FuturesDemoFolder.h"

#include <memory>

#include "TestSupport.h"

namespace FuturesTest {

namespace {

struct Made
{
    std::unique_ptr<TestSupport::TempDir> dir;
    std::string folder;
    std::string error;
};

const Made& made()
{
    // The language runs this once even when several threads arrive together; the others wait. The
    // static also owns the TempDir, which therefore lasts until the program's statics are
    // destroyed.
    static const Made once = [] {
        Made m;
        m.dir = std::make_unique<TestSupport::TempDir>();
        const std::string folder = m.dir->file("demo");
        const TestSupport::CommandResult run =
            TestSupport::RunCommand({"python3", DV_SOURCE_DIR "/scripts/make_demo_data.py", folder});
        if (run.exitCode == 0)
            m.folder = folder;
        else
            m.error = "make_demo_data.py ended with " + std::to_string(run.exitCode) + ": " + run.output;
        return m;
    }();
    return once;
}

} // namespace

const std::string& DemoFolder() { return made().folder; }

const std::string& DemoFolderError() { return made().error; }

} // namespace FuturesTest
