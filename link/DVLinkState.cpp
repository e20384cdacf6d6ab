/*
 * Holds the state the exports share across threads and converts between their C types and the
 * library's own. A call enters the core through a Use object, which counts it in and out under the
 * holder's mutex. Deletion first turns new calls away, then closes the core and waits for the
 * count to reach zero. Update flags are raised by a callback and taken by polling, and the last
 * trade error sits behind a mutex of its own.
 */
#include "DVLinkState.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>

#include "CodePage.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVLink";

struct DVLinkCoreHolder
{
    std::mutex mutex;
    std::condition_variable idle;
    DVLink_Core* core = nullptr;  // guarded by mutex
    // While set, no new Use gets the core, so the count below can only fall.
    bool closing = false;
    // Number of Use objects that currently hold the core; guarded by the mutex like the rest.
    int inside = 0;
};

// Built on first use, which the language makes thread-safe, so it does not depend on the order in
// which static objects are initialised.
DVLinkCoreHolder& dvlinkHolder()
{
    static DVLinkCoreHolder holder;
    return holder;
}

std::atomic<bool> g_dvlinkInHost{false};
std::atomic<uint32_t> g_dvlinkHostConfig{0};
std::atomic<bool> g_dvlinkStockFresh{false};
std::atomic<bool> g_dvlinkFuturesFresh{false};

struct DVLinkTradeError
{
    std::mutex mutex;
    char16_t text[1024] = {};
};

DVLinkTradeError& dvlinkTradeError()
{
    static DVLinkTradeError error;
    return error;
}

} // namespace

namespace DVLinkState {

Use::Use()
{
    DVLinkCoreHolder& holder = dvlinkHolder();
    std::lock_guard<std::mutex> lock(holder.mutex);
    if (holder.core && !holder.closing) {
        m_core = holder.core;
        ++holder.inside;
    }
}

// Only an object that got the core was counted, so only that one counts down. The last one out
// wakes the thread waiting in TakeCoreForDeletion.
Use::~Use()
{
    if (!m_core)
        return;
    DVLinkCoreHolder& holder = dvlinkHolder();
    std::lock_guard<std::mutex> lock(holder.mutex);
    if (--holder.inside == 0)
        holder.idle.notify_all();
}

// Creating under the lock gives two threads that link at the same moment the same core.
DVLink_Core* EnsureCore()
{
    DVLinkCoreHolder& holder = dvlinkHolder();
    std::lock_guard<std::mutex> lock(holder.mutex);
    if (!holder.core)
        holder.core = new DVLink_Core();
    return holder.core;
}

// Hands ownership to the caller, who has to stop the transport and delete the core. The caller
// must not hold a Use itself, or the wait below would not end.
DVLink_Core* TakeCoreForDeletion()
{
    DVLinkCoreHolder& holder = dvlinkHolder();
    std::unique_lock<std::mutex> lock(holder.mutex);
    DVLink_Core* core = holder.core;
    if (!core)
        return nullptr;
    holder.closing = true;
    // Runs with the holder's mutex locked, so Close must not create a Use on this thread. It has
    // to come before the wait, because calls blocked on a reply would otherwise keep the count
    // above zero.
    core->Close();  // waits inside end with a failure
    holder.idle.wait(lock, [&] { return holder.inside == 0; });
    holder.core = nullptr;
    holder.closing = false;
    g_dvlinkHostConfig.store(0);
    return core;
}

bool InHost()
{
    return g_dvlinkInHost.load();
}

void SetInHost(bool inHost)
{
    g_dvlinkInHost.store(inHost);
}

void SetHostConfig(uint32_t address)
{
    g_dvlinkHostConfig.store(address);
}

std::mutex& MonitorMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Use only with MonitorMutex locked. An entry exists only while its count is at least 1; a missing
// entry means the security is not watched.
std::map<SecurityID_t, uint32_t>& MonitorCounts()
{
    static std::map<SecurityID_t, uint32_t> counts;
    return counts;
}

void RaiseFreshFlag(int kind)
{
    if (kind == 0)
        g_dvlinkStockFresh.store(true);
    else if (kind == 1)
        g_dvlinkFuturesFresh.store(true);
}

// The exchange reads and clears in one step, so an update raised at the same moment is either
// reported now or kept for the next call.
bool TakeFreshFlag(int kind)
{
    if (kind == 0)
        return g_dvlinkStockFresh.exchange(false);
    if (kind == 1)
        return g_dvlinkFuturesFresh.exchange(false);
    return false;
}

void SetLastTradeError(const std::wstring& text)
{
    const std::u16string units = DVLinkText::ToUTF16(text);
    DVLinkTradeError& error = dvlinkTradeError();
    std::lock_guard<std::mutex> lock(error.mutex);
    std::memset(error.text, 0, sizeof(error.text));
    // Keeps the last of the 1024 units zero as terminator. If a text of 1500 units has the first
    // half of a pair at index 1022, the step below cuts it to 1022 units.
    std::size_t n = std::min<std::size_t>(units.size(), 1023);
    if (n > 0 && n < units.size() && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF)
        --n;  // never half a surrogate pair
    std::memcpy(error.text, units.data(), n * sizeof(char16_t));
}

// Returns a copy made under the lock, so a later error cannot change text that a caller is still
// reading.
std::u16string LastTradeError()
{
    DVLinkTradeError& error = dvlinkTradeError();
    std::lock_guard<std::mutex> lock(error.mutex);
    return std::u16string(error.text);
}

// Keeps exceptions from crossing the C interface and turns them into 5. Unwinding also destroys a
// Use in the body, so a failed call does not hold up a later unlink.
int Guarded(const std::function<int()>& body)
{
    try {
        return body();
    } catch (...) {
        return 5;
    }
}

} // namespace DVLinkState

void DVLink_IsRtFreshedCallback(int kind)
{
    DVLinkState::RaiseFreshFlag(kind);
}

// Takes the code at the full width of its field, with any zero bytes at the end, because a field
// that is completely filled has no terminator.
SecurityID_t DVLink_MakeSecurityID(const DV_SecurityID& id)
{
    return SecurityID_t(id.market, std::string(id.code, sizeof(id.code)));
}

// A code shorter than the field is padded with zeros and a longer one is cut at the field's size.
DV_SecurityID DVLink_ToExportSecurityID(const SecurityID_t& id)
{
    DV_SecurityID out;
    std::memset(&out, 0, sizeof(out));
    out.market = id.market;
    std::memcpy(out.code, id.code.data(), std::min(id.code.size(), sizeof(out.code)));
    return out;
}

namespace DVLinkText {

std::u16string ToUTF16(const std::wstring& text)
{
    const std::string bytes = CodePage::WideToUTF16LE(text);
    std::u16string units(bytes.size() / 2, u'\0');
    // Joins the bytes low one first, whatever the byte order of the machine: 0x2D and 0x4E become
    // 0x4E2D. The casts to unsigned keep bytes above 0x7F from spreading their sign.
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return units;
}

// Counts units up to the terminator, so the text must be terminated and not null; the exports test
// for null beforehand.
std::size_t Length(const DV_WChar* text)
{
    std::size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

std::wstring FromUTF16(const DV_WChar* text)
{
    const std::size_t n = Length(text);
    std::string bytes(n * 2, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return CodePage::UTF16LEToWide(bytes);
}

// Gives the longest length within maxBytes that does not split a character. A byte from 0x81 up
// forms a pair with the next one: for the bytes D6 D0 CE C4 and a limit of 3 the result is 2, as
// the second pair would end at 4.
std::size_t GbkCut(const std::string& text, std::size_t maxBytes)
{
    std::size_t whole = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t width = static_cast<uint8_t>(text[i]) >= 0x81 && i + 1 < text.size() ? 2 : 1;
        if (i + width > maxBytes)
            break;
        i += width;
        whole = i;
    }
    return whole;
}

// The size must be at least 1, since one byte is kept for the terminator and size - 1 would wrap
// at 0.
void NarrowField(char* field, std::size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), GbkCut(text, size - 1));
}

// Here the size counts units, not bytes, and must also be at least 1. The cut happens after
// conversion, so it watches for surrogate pairs instead of GBK pairs.
void WideFieldFromGbk(DV_WChar* field, std::size_t size, const std::string& text)
{
    std::memset(field, 0, size * sizeof(DV_WChar));
    const std::u16string units = ToUTF16(CodePage::GBKToWide(text));
    std::size_t n = std::min(units.size(), size - 1);
    if (n > 0 && n < units.size() && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF)
        --n;
    std::memcpy(field, units.data(), n * sizeof(DV_WChar));
}

} // namespace DVLinkText
