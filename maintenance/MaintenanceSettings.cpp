/*
 * Turns configuration texts into values for the time query and the crash report. A bad port text
 * falls back to a default and surplus servers are cut off, so callers need no checks of their own
 * for these. Reading the crash report settings can also write: a password found in clear is
 * replaced in the user settings by its protected form.
 */
#include "MaintenanceSettings.h"

#include <cstdlib>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "GlobalConfigHolder.h"
#include "ModuleConstants.h"
#include "NtpProtocol.h"
#include "ProgramStatics.h"
#include "Protect.h"
#include "UserConfig.h"

namespace {

constexpr std::string_view LogTag = "MaintenanceSettings";

constexpr uint16_t SMTP_PORT = 25;

// A port text of 1 to 65535, digits only; 0 otherwise.
uint16_t parsePortText(const std::string& text)
{
    // Five digits at most keep strtol far from overflow, and the digit test shuts out the signs
    // and blanks it would accept. So "65536" and "-1" both give 0, while "00080" gives 80.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const long port = std::strtol(text.c_str(), nullptr, 10);
    return port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

// Wide copies of the password die wiped too.
void wipeWide(std::wstring& text)
{
    // Growing to the full capacity needs no new allocation and brings the unused tail into the
    // wipe. explicit_bzero is not optimised away, as a plain memset before clear could be.
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

} // namespace

namespace MaintenanceSettings {

std::vector<std::string> TimeServers(const GlobalConfigHolder& config)
{
    std::vector<std::string> servers = config.GetTimeServers();
    if (servers.empty())
        return std::vector<std::string>(ModuleConstants::TimeServerList.begin(), ModuleConstants::TimeServerList.end());
    if (servers.size() > MAX_TIME_SERVERS) {
        ELLOG_WARN("time_servers names " << servers.size() << " servers: the first " << MAX_TIME_SERVERS
                                         << " are asked");
        servers.resize(MAX_TIME_SERVERS);
    }
    return servers;
}

uint16_t NtpPort()
{
    const char* text = std::getenv("DV_NTP_PORT");
    // An unset, empty or malformed variable ends as 0 here, which selects the standard port.
    const uint16_t port = text != nullptr ? parsePortText(text) : 0;
    return port != 0 ? port : Ntp::NTP_PORT;
}

CrashReportSettings ReadCrashReport(const GlobalConfigHolder& config, UserConfig& user, const std::wstring& appDir)
{
    CrashReportSettings settings;
    settings.host = config.GetConfigText(AppPathConstants::CrashReportHostEntry);
    const std::string port = config.GetConfigText(AppPathConstants::CrashReportPortEntry);
    // A missing entry takes 25 silently; only a text that is present but unusable reaches the
    // warning.
    settings.port = port.empty() ? SMTP_PORT : parsePortText(port);
    if (settings.port == 0) {
        ELLOG_WARN("The crash report's port \"" << port << "\" is no port: 25 is used");
        settings.port = SMTP_PORT;
    }
    settings.sender = config.GetConfigText(AppPathConstants::CrashReportSenderEntry);
    settings.recipient = config.GetConfigText(AppPathConstants::CrashReportRecipientEntry);
    settings.user = config.GetConfigText(AppPathConstants::CrashReportUserEntry);

    std::wstring storedWide = user.GetValue(AppPathConstants::CrashReportPasswordKey);
    std::string stored = CodePage::WideToUTF8(storedWide);
    wipeWide(storedWide);
    if (stored.empty() || Protect::IsProtected(stored)) {
        settings.protectedPassword = stored;
        return settings;
    }
    std::string protectedForm;
    if (!Protect::Protect(stored, protectedForm)) {
        ELLOG_ERROR("The crash report's password is in clear and could not be protected: it is not used");
        Protect::Wipe(stored);
        return settings;
    }
    Protect::Wipe(stored);
    // The clear text is wiped by now. A failed save is only logged, and this run still gets the
    // protected form.
    user.SetValue(AppPathConstants::CrashReportPasswordKey, CodePage::UTF8ToWide(protectedForm));
    if (user.Save(appDir))
        ELLOG_WARN("The crash report's password was in clear: it is kept protected now");
    else
        ELLOG_ERROR("The user settings were not saved with the protected crash report password");
    settings.protectedPassword = protectedForm;
    return settings;
}

} // namespace MaintenanceSettings
