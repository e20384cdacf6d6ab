// The monitor, notification, block and window-control exports.

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

#include "DVLinkState.h"
#include "InterMessageCodes.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVLink";

// What the terminal's program exports for its keyboard popup (docs/dvlink.md).
using DVLinkHostPopup = int (*)(int x, int y, int kind, int* market, char* code, unsigned int codeSize);
constexpr const char* DVLINK_HOST_POPUP = "Drovane_KeyboardPopup";

// Ties the kind of a block to the markets it may hold: kind 0 takes markets 1 and 2, kind 1 takes
// those above 2. Any other kind fits no market, which makes dvlinkBlockEdit return 2.
bool dvlinkFitsKind(int kind, int market)
{
    return (kind == 0 && (market == 1 || market == 2)) || (kind == 1 && market > 2);
}

// Shared by adding and deleting. Securities that do not fit the kind are skipped silently, so a
// kind 0 call with markets 1, 17 and 2 sends two of them and can still return 0. Only when none is
// left does it fail with 2.
int dvlinkBlockEdit(int kind, const DV_WChar* block, const DV_SecurityID* securities, unsigned int count, bool add)
{
    if (!securities || !block || count == 0)
        return 1;
    DVLinkState::Use use;
    if (!use.Linked())
        return 4;
    std::list<SecurityID_t> ids;
    for (unsigned int i = 0; i < count; ++i)
        if (dvlinkFitsKind(kind, securities[i].market))
            ids.push_back(DVLink_MakeSecurityID(securities[i]));
    if (ids.empty())
        return 2;
    const std::wstring name = DVLinkText::FromUTF16(block);
    if (add) {
        ids.reverse();  // the last given first, as the terminal takes them
        return use.Core()->AddToBlock(name, ids) ? 0 : 5;
    }
    return use.Core()->DelFromBlock(name, ids) ? 0 : 5;
}

// Serves the block query and both pattern queries, which differ only in the message code. The
// second argument is passed on unchanged: a block kind for the first, a market for the other two.
int dvlinkCodeList(uint32_t code, int kind, const DV_WChar* text, DV_SecurityID* out, unsigned int maxCount,
                   unsigned int* gotCount)
{
    if (!text || !out || !gotCount || maxCount == 0)
        return 1;
    DVLinkState::Use use;
    if (!use.Linked())
        return 4;
    std::list<SecurityID_t> ids;
    if (!use.Core()->GetCodeList(code, kind, DVLinkText::FromUTF16(text), ids))
        return 5;
    unsigned int n = 0;
    // Stops at the end of the list or at maxCount, whichever comes first. Entries of the caller's
    // array beyond the count are not touched, so only the first gotCount may be read.
    for (auto it = ids.begin(); it != ids.end() && n < maxCount; ++it, ++n)
        out[n] = DVLink_ToExportSecurityID(*it);
    *gotCount = n;
    return 0;
}

} // namespace

extern "C" {

// Counts how often each security was asked for, so that independent callers can watch the same
// one. Only the first request goes to the terminal: adding X twice sends it once, and it then
// takes two deletions to end the watch.
DVLINK_API int DV_AddMonitor(const DV_SecurityID* securities, unsigned int count)
{
    return DVLinkState::Guarded([&] {
        if (!securities || count == 0)
            return 1;
        DVLinkState::Use use;
        if (!use.Linked())
            return 4;
        std::list<SecurityID_t> send;
        {
            // The block releases the lock before the core is called, so other threads can work on
            // the counts while the request is under way.
            std::lock_guard<std::mutex> lock(DVLinkState::MonitorMutex());
            auto& counts = DVLinkState::MonitorCounts();
            for (unsigned int i = 0; i < count; ++i) {
                const SecurityID_t id = DVLink_MakeSecurityID(securities[i]);
                auto it = counts.find(id);
                if (it == counts.end()) {
                    counts.emplace(id, 1);
                    send.push_back(id);
                } else {
                    ++it->second;
                }
            }
        }
        return use.Core()->AddMonitor(send) ? 0 : 5;
    });
}

// The counterpart of DV_AddMonitor: lowers the counts and tells the terminal only about securities
// nobody watches any more. Securities that were never added are ignored.
DVLINK_API int DV_DelMonitor(const DV_SecurityID* securities, unsigned int count)
{
    return DVLinkState::Guarded([&] {
        if (!securities || count == 0)
            return 1;
        DVLinkState::Use use;
        if (!use.Linked())
            return 4;
        std::list<SecurityID_t> send;
        {
            std::lock_guard<std::mutex> lock(DVLinkState::MonitorMutex());
            auto& counts = DVLinkState::MonitorCounts();
            for (unsigned int i = 0; i < count; ++i) {
                const SecurityID_t id = DVLink_MakeSecurityID(securities[i]);
                auto it = counts.find(id);
                if (it == counts.end())
                    continue;
                // An id listed twice in one call with a count of 1 is still sent once: the first
                // entry brings it to 0 and queues it, the second wraps the unsigned count to
                // 4294967295 and does not.
                if (--it->second == 0)
                    send.push_back(id);
            }
            // Entries go only after the loop but still under the lock, so other threads never see
            // a count that has run out.
            for (const SecurityID_t& id : send)
                counts.erase(id);
        }
        return use.Core()->DelMonitor(send) ? 0 : 5;
    });
}

DVLINK_API int DV_RegiRtFresh(DV_RtFreshCallback callback)
{
    return DVLinkState::Guarded([&] {
        DVLinkState::Use use;
        if (!use.Linked())
            return 4;
        use.Core()->SetRtFreshCallback(callback);
        return 0;
    });
}

// Installs the library's own callback, which raises the flags that DV_IsRtFreshed reads, for
// callers that would rather poll than be called. It goes through the same setter as
// DV_RegiRtFresh. A core is enough here; it need not be linked.
DVLINK_API int DV_RegiInterFun(void)
{
    return DVLinkState::Guarded([] {
        DVLinkState::Use use;
        if (!use.Core())
            return 4;  // nothing to install into yet
        use.Core()->SetRtFreshCallback(&DVLink_IsRtFreshedCallback);
        return 0;
    });
}

// Returns 1 or 0 as an answer, not as one of the error codes. Asking also clears the flag, so
// several updates between two calls are reported once, and two pollers of the same kind take
// updates from each other.
DVLINK_API int DV_IsRtFreshed(int kind)
{
    return DVLinkState::TakeFreshFlag(kind) ? 1 : 0;
}

DVLINK_API int DV_AddToBlock(int kind, const DV_WChar* block, const DV_SecurityID* securities, unsigned int count)
{
    return DVLinkState::Guarded([&] { return dvlinkBlockEdit(kind, block, securities, count, true); });
}

DVLINK_API int DV_DelFromBlock(int kind, const DV_WChar* block, const DV_SecurityID* securities, unsigned int count)
{
    return DVLinkState::Guarded([&] { return dvlinkBlockEdit(kind, block, securities, count, false); });
}

DVLINK_API int DV_GetCodeList_Block(int kind, const DV_WChar* block, DV_SecurityID* out, unsigned int maxCount,
                                    unsigned int* gotCount)
{
    return DVLinkState::Guarded(
        [&] { return dvlinkCodeList(MES_EPIF_GET_CODELIST_BLOCK, kind, block, out, maxCount, gotCount); });
}

DVLINK_API int DV_GetCodeList_RegexCode(int market, const DV_WChar* pattern, DV_SecurityID* out,
                                        unsigned int maxCount, unsigned int* gotCount)
{
    return DVLinkState::Guarded(
        [&] { return dvlinkCodeList(MES_EPIF_GET_CODELIST_CODE, market, pattern, out, maxCount, gotCount); });
}

DVLINK_API int DV_GetCodeList_RegexName(int market, const DV_WChar* pattern, DV_SecurityID* out,
                                        unsigned int maxCount, unsigned int* gotCount)
{
    return DVLinkState::Guarded(
        [&] { return dvlinkCodeList(MES_EPIF_GET_CODELIST_NAME, market, pattern, out, maxCount, gotCount); });
}

DVLINK_API int DV_GetGUIPage(int* page, DV_SecurityID* security)
{
    return DVLinkState::Guarded([&] {
        if (!page || !security)
            return 1;
        DVLinkState::Use use;
        if (!use.Linked())
            return 4;
        // The security is cleared before the request, so on failure it reads as empty, while page
        // keeps the caller's value.
        std::memset(security, 0, sizeof(*security));
        int answer = 0;
        SecurityID_t id;
        if (!use.Core()->GetGUIPage(answer, id))
            return 5;
        *page = answer;
        *security = DVLink_ToExportSecurityID(id);
        return 0;
    });
}

DVLINK_API int DV_SetGUIPage(int page, DV_SecurityID security)
{
    return DVLinkState::Guarded([&] {
        DVLinkState::Use use;
        if (!use.Linked())
            return 4;
        return use.Core()->SetGUIPage(page, DVLink_MakeSecurityID(security)) ? 0 : 5;
    });
}

DVLINK_API int DV_SetHisTSPPage(int day, DV_SecurityID security)
{
    return DVLinkState::Guarded([&] {
        DVLinkState::Use use;
        if (!use.Linked())
            return 4;
        return use.Core()->SetHisTSPPage(day, DVLink_MakeSecurityID(security)) ? 0 : 5;
    });
}

DVLINK_API int DV_SetNotice(const DV_WChar* text)
{
    return DVLinkState::Guarded([&] {
        if (!text)
            return 1;
        DVLinkState::Use use;
        if (!use.Linked())
            return 4;
        return use.Core()->SetNotice(DVLinkText::FromUTF16(text)) ? 0 : 5;
    });
}

DVLINK_API int DV_AppendLog(const DV_WChar* title, const DV_WChar* text)
{
    return DVLinkState::Guarded([&] {
        if (!title || !text)
            return 1;
        // Lengths are in UTF-16 units without the terminator: a title may have up to 2047 and a
        // text up to 16383. The test comes before the link test, so text that is too long gives 2
        // even when nothing is linked.
        if (DVLinkText::Length(title) >= 2048 || DVLinkText::Length(text) > 16383)
            return 2;
        DVLinkState::Use use;
        if (!use.Linked())
            return 4;
        return use.Core()->AppendLog(DVLinkText::FromUTF16(title), DVLinkText::FromUTF16(text)) ? 0 : 5;
    });
}

DVLINK_API int DV_SendAdvice(const DV_WChar* recipient, const DV_WChar* title, const DV_WChar* text)
{
    return DVLinkState::Guarded([&] {
        if (!recipient || !title || !text)
            return 1;
        // The longest accepted inputs are 127 units for the recipient, 511 for the title and 16383
        // for the text. One unit more gives 2 and nothing is sent.
        if (DVLinkText::Length(recipient) >= 128 || DVLinkText::Length(title) >= 512
            || DVLinkText::Length(text) > 16383)
            return 2;
        DVLinkState::Use use;
        if (!use.Linked())
            return 4;
        return use.Core()->SendAdvice(DVLinkText::FromUTF16(recipient), DVLinkText::FromUTF16(title),
                                      DVLinkText::FromUTF16(text))
                   ? 0
                   : 5;
    });
}

DVLINK_API int DV_PlaySound(const DV_WChar* file)
{
    return DVLinkState::Guarded([&] {
        if (!file)
            return 1;
        DVLinkState::Use use;
        if (!use.Linked())
            return 4;
        return use.Core()->PlaySound(DVLinkText::FromUTF16(file)) ? 0 : 5;
    });
}

// Lets the user pick a security in a popup at the given position. Inside the host the popup is
// called directly; elsewhere the request goes through the core. On failure after the link test the
// output is all zero.
DVLINK_API int DV_GetID_KB(int x, int y, int kind, DV_SecurityID* out)
{
    return DVLinkState::Guarded([&] {
        if (!out)
            return 1;
        if (kind != 0 && kind != 1)
            return 2;
        // Held while the popup is open, so DV_UnLink on another thread does not finish until the
        // user is done.
        DVLinkState::Use use;
        if (!use.Linked())
            return 4;
        std::memset(out, 0, sizeof(*out));
        if (DVLinkState::InHost()) {
            // The terminal's own popup, on this (its GUI) thread.
            auto popup = reinterpret_cast<DVLinkHostPopup>(dlsym(RTLD_DEFAULT, DVLINK_HOST_POPUP));
            if (!popup)
                return 5;
            int market = 0;
            // The popup is told the size of this buffer and fills it instead of the caller's
            // record, which therefore stays zero unless the popup reports success with 0.
            char code[6] = {};
            if (popup(x, y, kind, &market, code, sizeof(code)) != 0)
                return 5;
            out->market = market;
            std::memcpy(out->code, code, sizeof(code));
            return 0;
        }
        SecurityID_t id;
        if (!use.Core()->GetIDKB(x, y, kind, id))
            return 5;
        *out = DVLink_ToExportSecurityID(id);
        return 0;
    });
}

} // extern "C"
