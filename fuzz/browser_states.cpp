// The saved tab state and window state (one input read both ways): a record
// either is refused or re-encodes to a record of the same length that reads
// back the same.

#include <cstdlib>

#include "BrowserStateFormat.h"
#include "FuzzTarget.h"

DV_FUZZ_TARGET(browser_states)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (const auto tabs = BrowserState::DecodeTabState(bytes)) {
        if (tabs.value->addresses.size() > bytes.size() / 4 ||
            tabs.value->addresses.size() > static_cast<int>(BrowserState::MAX_SAVED_TABS))
            std::abort();
        if (BrowserState::EncodeTabState(*tabs.value) != bytes)
            std::abort();
    }
    if (const auto window = BrowserState::DecodeWindowState(bytes)) {
        const QByteArray again = BrowserState::EncodeWindowState(*window.value);
        if (again.size() != bytes.size())
            std::abort();
        const auto twice = BrowserState::DecodeWindowState(again);
        if (!twice || BrowserState::EncodeWindowState(*twice.value) != again)
            std::abort();
        // The embedded tab state goes through its own reader.
        (void)BrowserState::DecodeTabState(window.value->tabState);
    }
    return 0;
}
