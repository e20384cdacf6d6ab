// The saved session: a record is refused, or yields no more windows than
// whole states it holds, each of them a window state that reads.

#include <cstdlib>

#include "BrowserStateFormat.h"
#include "FuzzTarget.h"

DV_FUZZ_TARGET(browser_session)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const auto session = BrowserState::DecodeSession(bytes);
    if (!session)
        return 0;
    const QList<QByteArray>& windows = session.value->windows;
    // Header 12 bytes, then each state its 4-byte length at least.
    if (windows.size() > (bytes.size() - 12) / 4)
        std::abort();
    if (session.value->declaredCount >= 0 && windows.size() > session.value->declaredCount)
        std::abort();
    for (const QByteArray& window : windows) {
        if (!BrowserState::DecodeWindowState(window))
            std::abort();
    }
    if (session.value->damage.isEmpty() && BrowserState::EncodeSession(windows) != bytes)
        std::abort();
    return 0;
}
