// Run by PayloadPools_test: takes GUI loop payloads, gives some back (one
// twice), hands the pool a payload of its own and returns from main with the
// rest still in use, as a program does whose last messages were never
// consumed. On standard output: "deleted <n>" for each watched payload as the
// pools free it after main. The address-sanitizer build also checks that
// nothing leaks.

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include <unistd.h>

#include "PayloadPools.h"

namespace {

constexpr int WATCHED = 6;
const void* g_watched[WATCHED] = {};

void report(std::string_view text)
{
    // Plain write: what runs after main must not depend on stdio.
    if (::write(STDOUT_FILENO, text.data(), text.size()) < 0)
        std::abort();
}

void release(void* p)
{
    if (p != nullptr) {
        for (int i = 0; i < WATCHED; ++i) {
            if (g_watched[i] == p) {
                const char line[] = {'d', 'e', 'l', 'e', 't', 'e', 'd', ' ', static_cast<char>('0' + i), '\n'};
                report(std::string_view(line, sizeof(line)));
            }
        }
    }
    std::free(p);
}

// Long enough to live on the heap, so a lost record would leak its texts.
const std::wstring LONG_TEXT(200, L'行');

} // namespace

// Allocation through malloc, so that the deletions of the watched payloads are seen.
void* operator new(std::size_t size)
{
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    release(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}

int main()
{
    auto& logs = PayloadPool<AppendLogRequest>();
    auto& advice = PayloadPool<AdviceRequest>();

    AppendLogRequest* kept = logs.Acquire();
    AppendLogRequest* returned = logs.Acquire();
    AppendLogRequest* twice = logs.Acquire();
    for (AppendLogRequest* r : {kept, returned, twice})
        *r = AppendLogRequest{LONG_TEXT, LONG_TEXT};
    logs.Release(returned);
    logs.Release(twice);
    logs.Release(twice);

    AdviceRequest* sent = advice.Acquire();
    *sent = AdviceRequest{L"", LONG_TEXT, LONG_TEXT};
    AdviceRequest* other = advice.Acquire();
    *other = AdviceRequest{L"用户", LONG_TEXT, LONG_TEXT};
    advice.Release(other);
    // Adopted: the pool deletes it at its end.
    auto* foreign = new AdviceRequest{LONG_TEXT, LONG_TEXT, LONG_TEXT};
    advice.Release(foreign);

    const void* watched[WATCHED] = {kept, returned, twice, sent, other, foreign};
    for (int i = 0; i < WATCHED; ++i)
        g_watched[i] = watched[i];
    return 0;
}
