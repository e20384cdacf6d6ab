#include "DVUpdateChecker.h"

#include <string_view>

#include "AppPathConstants.h"
#include "FileSystem.h"
#include "ModuleConstants.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVUpdateChecker";

// The host of an "http://" or "https://" address: up to the first "/"
// behind the scheme; empty for any other address.
std::string updateAddressHost(const std::string& address)
{
    for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (address.compare(0, scheme.size(), scheme) != 0)
            continue;
        const std::string rest = address.substr(scheme.size());
        return rest.substr(0, rest.find('/'));
    }
    return std::string();
}

} // namespace

DVUpdateChecker::DVUpdateChecker(const std::wstring& appDir)
    : m_updaterPath(appDir + AppPathConstants::UpdriftFolder + AppPathConstants::UpdriftProgramFile)
{
}

DVUpdateChecker::~DVUpdateChecker() = default;

void DVUpdateChecker::GetUpdateInfo(std::string& address, std::string& host, std::string& digest) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    address = m_address;
    host = m_host;
    digest = m_digest;
}

bool DVUpdateChecker::DownloadFinished(bool ok)
{
    // No signing key yet, so no download can be shown to be the service's.
    ELLOG_INFO("Downloaded updater " << FileSystem::nativePath(m_updaterPath) << (ok ? " complete" : " incomplete")
                                     << "; not accepted: no key to check it with");
    return false;
}

void DVUpdateChecker::RunUpdater()
{
    ELLOG_INFO("The updater " << FileSystem::nativePath(m_updaterPath) << " is not started: no updater yet");
}

std::string DVUpdateChecker::BuiltinVersion() const
{
    return ModuleConstants::ProgramVersion;
}

void DVUpdateChecker::SetUpdateInfo(const std::string& address, const std::string& version, const std::string& digest)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_address = address;
    m_host = updateAddressHost(address);
    m_version = version;
    m_digest = digest;
}

void DVUpdateChecker::StartDownload()
{
    ELLOG_INFO("No background download of the updater yet");
}
