// formservice-fixture --port P --books DIR switches: the misbehaving form
// service of the client-database tests, on 127.0.0.1 (port 0 takes a free
// one). It serves only with at least one switch: good replies come from the
// relay program and its sheet hosts (tests/apps/dvrelay/RelayHostsRig.h).
// Prints "listening on <port>" once it accepts, then serves until SIGINT or
// SIGTERM.
//   --pieces N       send in N-byte pieces     --pieces-up-to B  only the first B bytes
//   --merge          one send for a long reply --close-after K   close after K reply bytes
//   --stall S        wait S seconds first      --length L, --rows R, --columns C  header overrides
//   --hostile        also serves the hostile names of HostileNames.h

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <signal.h>
#include <unistd.h>

#include "FormServiceFixture.h"
#include "HostileNames.h"

namespace {

volatile std::sig_atomic_t g_quit = 0;

void onQuit(int) { g_quit = 1; }

int usage()
{
    std::cerr << "usage: formservice-fixture --port P --books DIR [--pieces N] [--pieces-up-to B] [--merge]\n"
                 "       [--close-after K] [--stall S] [--length L] [--rows R] [--columns C] [--hostile]\n"
                 "       (at least one switch: the relay program serves good replies)\n";
    return 2;
}

bool numberOf(const std::string& text, int64_t& value)
{
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0';
}

} // namespace

int main(int argc, char** argv)
{
    int64_t port = -1;
    std::string books;
    bool hostile = false;
    bool misbehaves = false;
    TestSupport::FormServiceFixture::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--merge") {
            options.merge = misbehaves = true;
            continue;
        }
        if (arg == "--hostile") {
            hostile = misbehaves = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        int64_t n = 0;
        if (arg == "--books") {
            books = value;
            continue;
        }
        if (!numberOf(value, n) || n < 0)
            return usage();
        misbehaves = misbehaves || arg != "--port";
        if (arg == "--port")
            port = n;
        else if (arg == "--pieces")
            options.pieces = static_cast<std::size_t>(n);
        else if (arg == "--pieces-up-to")
            options.piecesUpTo = static_cast<std::size_t>(n);
        else if (arg == "--close-after")
            options.closeAfter = n;
        else if (arg == "--stall")
            options.stallSeconds = static_cast<int>(n);
        else if (arg == "--length")
            options.total = n;
        else if (arg == "--rows")
            options.rows = n;
        else if (arg == "--columns")
            options.columns = n;
        else
            return usage();
    }
    if (port < 0 || port > 65535 || books.empty() || !misbehaves)
        return usage();
    TestSupport::FormServiceFixture service;
    std::string error;
    if (!service.LoadBooks(books, error)) {
        std::cerr << "formservice-fixture: " << error << "\n";
        return 1;
    }
    if (hostile)
        TestSupport::AddHostileBooks(service);
    service.SetOptions(options);
    // The quit signals are let in only while the main thread waits (the
    // serving thread inherits the mask), so none is missed.
    sigset_t quit, before;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    sigprocmask(SIG_BLOCK, &quit, &before);
    std::signal(SIGINT, onQuit);
    std::signal(SIGTERM, onQuit);
    if (!service.Start(static_cast<int>(port))) {
        std::cerr << "formservice-fixture: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    std::cout << "listening on " << service.Port() << std::endl;
    while (g_quit == 0)
        sigsuspend(&before);
    service.Stop();
    return 0;
}
