#pragma once
// The process's crash handler: on SIGSEGV, SIGABRT, SIGFPE, SIGBUS or SIGILL
// it writes a text report (signal, code, address, thread, the log files,
// backtrace; no memory) over the report file, starts the crash box program and waits for
// it, then ends the process by the same signal (or with a given exit code). The handler uses only
// async-signal-safe calls and runs on an alternate stack, so a stack
// overflow is reported too.
//
// Threads: Install once, from the main thread, before other threads start;
// each thread that may crash holds an AltSignalStack (ELThread's do).
//
//   CrashHandler::Options options;
//   options.reportPath = appDir + "/crash.dmp";
//   options.boxProgram = appDir + "/Drovane";
//   options.boxArguments = {"--crash-box"};
//   CrashHandler::Install(options);

#include <string>
#include <vector>

namespace CrashHandler {

struct Options
{
    std::string reportPath;  // overwritten by each crash; none written when empty
    // Started with these arguments after the report is written, waited for;
    // none when empty.
    std::string boxProgram;
    std::vector<std::string> boxArguments;
    // The program's log folder, named by the report with its files (and the
    // folder the next start keeps them in); none named when empty.
    std::string logFolder;
    // The signals handled; all five when empty.
    std::vector<int> handledSignals;
    // When not negative, the process then ends with this exit code instead
    // of by the signal.
    int exitCode = -1;
};

// Replaces any earlier options. False, with a log line, when a handler
// cannot be installed.
bool Install(const Options& options);

} // namespace CrashHandler

// Gives the constructing thread an alternate signal stack for its life,
// unless it has one already (a sanitizer's); restores the old one after.
class AltSignalStack final
{
public:
    AltSignalStack();
    ~AltSignalStack();
    AltSignalStack(const AltSignalStack&) = delete;
    AltSignalStack& operator=(const AltSignalStack&) = delete;

private:
    void* m_memory = nullptr;
};
