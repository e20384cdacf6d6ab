// formservice-fixture --port P --books DIR [switches]: the tests' form service
// on 127.0.0.1 (port 0 takes a free one). Prints "listening on <port>" once it
// accepts, then serves until SIGINT or SIGTERM. SIGHUP reads DIR again and
// serves the new books on the same port, then prints "reloaded".
//   --pieces N       send in N-byte pieces     --pieces-up-to B  only the first B bytes
//   --merge          one send for a long reply --close-after K   close after K reply bytes
//   --stall S        wait S seconds first      --length L, --rows R, --columns C  header overrides
//   --hostile        also serves the hostile names of HostileNames.h
//   --log-requests   prints "content BOOK<TAB>SHEET" for each content request

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <memory>
#include <string>

#include <unistd.h>

#include "CodePage.h"
#include "FormServiceFixture.h"
#include "HostileNames.h"

namespace {

volatile std::sig_atomic_t g_quit = 0;
// The serving thread's request lines and the main thread's own lines.
std::mutex g_printing;
volatile std::sig_atomic_t g_reload = 0;

void onQuit(int) { g_quit = 1; }
void onReload(int) { g_reload = 1; }

int usage()
{
    std::cerr << "usage: formservice-fixture --port P --books DIR [--pieces N] [--pieces-up-to B] [--merge]\n"
                 "       [--close-after K] [--stall S] [--length L] [--rows R] [--columns C] [--hostile]\n"
                 "       [--log-requests]\n";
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
    bool logRequests = false;
    TestSupport::FormServiceFixture::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--merge") {
            options.merge = true;
            continue;
        }
        if (arg == "--hostile") {
            hostile = true;
            continue;
        }
        if (arg == "--log-requests") {
            logRequests = true;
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
    if (port < 0 || port > 65535 || books.empty())
        return usage();
    using TestSupport::FormServiceFixture;
    // A fresh service per load: the running one's books are never changed
    // under its serving thread.
    const auto load = [&](std::string& error) -> std::unique_ptr<FormServiceFixture> {
        auto service = std::make_unique<FormServiceFixture>();
        if (!service->LoadBooks(books, error))
            return nullptr;
        if (hostile)
            TestSupport::AddHostileBooks(*service);
        if (logRequests)
            service->SetRequestObserver([](const std::string& block) {
                std::wstring book, sheet;
                if (!FormServiceFixture::ContentNames(block, &book, &sheet))
                    return;
                std::lock_guard<std::mutex> lock(g_printing);
                std::cout << "content " << CodePage::WideToUTF8(book) << "\t" << CodePage::WideToUTF8(sheet) << std::endl;
            });
        service->SetOptions(options);
        return service;
    };
    std::string error;
    std::unique_ptr<FormServiceFixture> service = load(error);
    if (!service) {
        std::cerr << "formservice-fixture: " << error << "\n";
        return 1;
    }
    if (!service->Start(static_cast<int>(port))) {
        std::cerr << "formservice-fixture: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    std::signal(SIGINT, onQuit);
    std::signal(SIGTERM, onQuit);
    std::signal(SIGHUP, onReload);
    {
        std::lock_guard<std::mutex> lock(g_printing);
        std::cout << "listening on " << service->Port() << std::endl;
    }
    while (g_quit == 0) {
        if (g_reload != 0) {
            g_reload = 0;
            std::unique_ptr<FormServiceFixture> next = load(error);
            if (!next) {
                // The old books stay served.
                std::cout << "reload failed: " << error << std::endl;
                continue;
            }
            const int serving = service->Port();
            service->Stop();
            if (!next->Start(serving)) {
                std::cerr << "formservice-fixture: cannot listen on 127.0.0.1:" << serving << "\n";
                return 1;
            }
            service = std::move(next);
            std::lock_guard<std::mutex> lock(g_printing);
            std::cout << "reloaded" << std::endl;
        }
        ::usleep(20000);
    }
    service->Stop();
    return 0;
}
