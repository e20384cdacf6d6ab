#pragma once
// The maintenance services' settings as the entry reads them, on the GUI
// thread, before the loops run: the time servers and the crash report's mail
// settings of "/drovane.cf", and the report's password from the user settings,
// where it lives only protected.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CrashReport.h"

class GlobalConfigHolder;
class UserConfig;

namespace MaintenanceSettings {

// The time list holds four servers; more are logged and left out.
constexpr std::size_t MAX_TIME_SERVERS = 4;

// The time servers in the file's order, at most MAX_TIME_SERVERS; the
// built-in ModuleConstants::TimeServerList when the file names none.
std::vector<std::string> TimeServers(const GlobalConfigHolder& config);
// The time servers' port: DV_NTP_PORT when it holds one (servers of a test
// on loopback), else 123.
uint16_t NtpPort();
// The report's settings. A password stored in clear is stored protected from
// now on (the settings saved under appDir); one that cannot be protected is
// not handed on. A port that is no number of 1 to 65535 is logged and 25.
CrashReportSettings ReadCrashReport(const GlobalConfigHolder& config, UserConfig& user, const std::wstring& appDir);

} // namespace MaintenanceSettings
