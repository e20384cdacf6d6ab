// Run by ProgramStatics_test: opens a log folder, leaves a program payload in
// use, account data in the configuration holder and a payload that logs when
// it is deleted, and returns. What the static objects do after main is what
// the test reads: the log folder, and on standard output the deletions in
// their order.

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include <unistd.h>

#include "CodePage.h"
#include "GlobalConfigHolder.h"
#include "PayloadPools.h"

namespace {

constexpr std::string_view LogTag = "ExitChild";

const void* g_watched = nullptr;

void report(std::string_view text)
{
    // Plain write: what runs after main must not depend on stdio.
    if (::write(STDOUT_FILENO, text.data(), text.size()) < 0)
        std::abort();
}

struct LoudPayload
{
    ~LoudPayload()
    {
        ELLOG_INFO("A payload in use deleted by its pool at exit");
        report("loud pool\n");
    }
};

// Built during main, so destroyed before the program's own statics.
MessageDataPool<LoudPayload>& loudPool()
{
    static MessageDataPool<LoudPayload> pool;
    return pool;
}

} // namespace

class DVSTraderAccountData
{
public:
    ~DVSTraderAccountData()
    {
        ELLOG_INFO("Stock account data deleted by the holder at exit");
        report("holder\n");
    }
};

// Allocation through malloc, so that the deletion of the watched payload is seen.
void* operator new(std::size_t size)
{
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

namespace {
void release(void* p)
{
    if (p != nullptr && p == g_watched)
        report("program pool\n");
    std::free(p);
}
} // namespace

void operator delete(void* p) noexcept
{
    release(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    g_Logger.SetLogDir(CodePage::UTF8ToWide(argv[1]));
    ELLOG_INFO("Child main runs");

    std::wstring* text = PayloadPool<std::wstring>().Acquire();
    text->assign(L"still in use at exit");
    g_watched = text;

    g_GlobalConfig.StockAccounts().EnableCreation();
    g_GlobalConfig.GetSTraderAccount("127.0.0.1", "10001");

    loudPool().Acquire();
    return 0;
}
