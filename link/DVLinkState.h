#pragma once
// What the exports share across one process: the core (created by DV_Link,
// deleted by DV_UnLink once no caller is inside), the in-host flag, the
// subscription counts, the refresh flags and the last trade error, which
// outlive DV_UnLink; and the conversions between the exported records and
// the terminal's. Any thread.

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "DVLink.h"
#include "DVLink_Core.h"
#include "SecurityID_t.h"

namespace DVLinkState {

// Holds the core for one export; DV_UnLink waits until every use ended.
class Use final
{
public:
    Use();
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    DVLink_Core* Core() const { return m_core; }
    bool Linked() const { return m_core && m_core->IsLinked(); }

private:
    DVLink_Core* m_core = nullptr;
};

// The core, created when missing; for DV_Link only.
DVLink_Core* EnsureCore();
// Closes the core, waits for every Use to end, and hands it over for
// deletion; null when there is none.
DVLink_Core* TakeCoreForDeletion();

bool InHost();
void SetInHost(bool inHost);
void SetHostConfig(uint32_t address);

// Subscription counts.
std::mutex& MonitorMutex();
std::map<SecurityID_t, uint32_t>& MonitorCounts();

// Refresh flags: set by DVLink_IsRtFreshedCallback, taken by DV_IsRtFreshed.
void RaiseFreshFlag(int kind);
bool TakeFreshFlag(int kind);

// The last trade error (1,024 UTF-16 units, terminated).
void SetLastTradeError(const std::wstring& text);
std::u16string LastTradeError();

// Runs an export's body; anything thrown becomes 5.
int Guarded(const std::function<int()>& body);

} // namespace DVLinkState

// The refresh callback DV_RegiInterFun installs.
void DVLink_IsRtFreshedCallback(int kind);

SecurityID_t DVLink_MakeSecurityID(const DV_SecurityID& id);
DV_SecurityID DVLink_ToExportSecurityID(const SecurityID_t& id);

namespace DVLinkText {

std::u16string ToUTF16(const std::wstring& text);
std::wstring FromUTF16(const DV_WChar* text);
std::size_t Length(const DV_WChar* text);
// The longest prefix of at most maxBytes that ends on a GBK character.
std::size_t GbkCut(const std::string& text, std::size_t maxBytes);
// A char[size] field: at most size - 1 bytes, terminated (the field zeroed first).
void NarrowField(char* field, std::size_t size, const std::string& text);
// A char16 field from a GBK text: at most size - 1 units, terminated.
void WideFieldFromGbk(DV_WChar* field, std::size_t size, const std::string& text);

} // namespace DVLinkText
