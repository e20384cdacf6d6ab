#pragma once
// TEMPORARY (lead's compile shim until the update checker lands from its branch).
#include <mutex>
#include <string>
#include "ModuleConstants.h"
class DVUpdateChecker
{
public:
    DVUpdateChecker() = default;
    explicit DVUpdateChecker(const std::wstring&) {}
    virtual ~DVUpdateChecker() = default;
    bool HasNewerUpdater() const { return false; }
    virtual void GetUpdateInfo(std::string& address, std::string& host, std::string& digest)
    { std::lock_guard<std::mutex> l(m_mutex); address = m_address; host.clear(); digest = m_digest; }
    virtual bool DownloadFinished(bool) { return false; }
    virtual void RunUpdater() {}
    virtual std::string BuiltinVersion() { return ModuleConstants::ProgramVersion; }
    virtual void SetUpdateInfo(const std::string& address, const std::string& version, const std::string& digest)
    { std::lock_guard<std::mutex> l(m_mutex); m_address = address; m_version = version; m_digest = digest; }
    virtual void StartDownload() {}
private:
    std::mutex m_mutex;
    std::string m_address, m_version, m_digest;
};
