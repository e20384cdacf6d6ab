// Crashes on purpose, for CrashHandler_test:
//   CrashHandler_child <report> <marker> segv|abort   installs the handler and crashes on a loop thread
//   CrashHandler_child --crash-box <marker>            what the handler starts: notes that it ran

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "CrashHandler.h"
#include "ELThread.h"

extern "C" __attribute__((noinline, no_sanitize("address", "undefined"))) void CrashTest_RaiseOnLoop(int how)
{
    if (how == SIGABRT)
        std::abort();
    // A real fault at a known address: volatile, so no compiler turns it into a trap.
    volatile uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 1;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--crash-box") == 0) {
        FILE* marker = std::fopen(argv[2], "a");
        if (marker == nullptr)
            return 1;
        std::fputs("box\n", marker);
        std::fclose(marker);
        return 0;
    }
    if (argc != 4)
        return 2;
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 2;
    self[length] = '\0';
    CrashHandler::Options options;
    options.reportPath = argv[1];
    options.boxProgram = self;
    options.boxArguments = {"--crash-box", argv[2]};
    if (!CrashHandler::Install(options))
        return 3;
    const int how = std::strcmp(argv[3], "abort") == 0 ? SIGABRT : SIGSEGV;
    ELThread loop([how] { CrashTest_RaiseOnLoop(how); });
    loop.Start();
    loop.Join();
    return 4;  // not reached
}
