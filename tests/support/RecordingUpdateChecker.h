#pragma once
// The update checker's recording double: every call recorded in order, the
// announced texts kept, DownloadFinished answered as the test set it, or by
// the checker's own check against a test key (after an optional look at the
// files in place), RunUpdater counted. A
// ScopedUpdateChecker registers one with g_GlobalConfig while it lives.
// Any thread.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "DVUpdateChecker.h"
#include "GlobalConfigHolder.h"

namespace TestSupport {

class RecordingUpdateChecker final : public DVUpdateChecker
{
public:
    explicit RecordingUpdateChecker(const std::wstring& appDir) : DVUpdateChecker(appDir) {}
    // DownloadFinished is the checker's own, against this signing key.
    RecordingUpdateChecker(const std::wstring& appDir, const std::string& signingKeyPem)
        : DVUpdateChecker(appDir, signingKeyPem), m_verify(true)
    {
    }

    void GetUpdateInfo(std::string& address, std::string& host, std::string& digest) const override
    {
        record("GetUpdateInfo");
        DVUpdateChecker::GetUpdateInfo(address, host, digest);
    }
    bool DownloadFinished(bool ok) override
    {
        record(ok ? "DownloadFinished true" : "DownloadFinished false");
        std::function<void(bool)> look;
        bool accept = false;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            look = m_onDownloadFinished;
            accept = m_accept;
        }
        if (look)
            look(ok);
        return m_verify ? DVUpdateChecker::DownloadFinished(ok) : accept;
    }
    void RunUpdater() override
    {
        record("RunUpdater");
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_runUpdater;
    }
    std::string BuiltinVersion() const override { return DVUpdateChecker::BuiltinVersion(); }
    void SetUpdateInfo(const std::string& address, const std::string& version, const std::string& digest) override
    {
        record("SetUpdateInfo");
        DVUpdateChecker::SetUpdateInfo(address, version, digest);
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_address = address;
        m_version = version;
        m_digest = digest;
    }
    void StartDownload() override { record("StartDownload"); }

    // DownloadFinished's answer, and what it calls first (on the caller's thread).
    void SetAccept(bool accept)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_accept = accept;
    }
    void SetOnDownloadFinished(std::function<void(bool)> look)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_onDownloadFinished = std::move(look);
    }

    std::vector<std::string> Calls() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    int Count(const std::string& call) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const std::string& c : m_calls)
            n += c == call ? 1 : 0;
        return n;
    }
    int RunUpdaterCount() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_runUpdater;
    }
    // The three texts of the last SetUpdateInfo.
    std::string Address() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_address;
    }
    std::string Version() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_version;
    }
    std::string Digest() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_digest;
    }

private:
    void record(const std::string& call) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
    }

    mutable std::mutex m_mutex;
    mutable std::vector<std::string> m_calls;  // guarded by m_mutex, as the rest
    std::string m_address;
    std::string m_version;
    std::string m_digest;
    bool m_accept = false;
    const bool m_verify = false;
    std::function<void(bool)> m_onDownloadFinished;
    int m_runUpdater = 0;
};

// Registers the checker while it lives; the one registered before comes back.
class ScopedUpdateChecker
{
public:
    explicit ScopedUpdateChecker(DVUpdateChecker* checker) : m_before(g_GlobalConfig.GetUpdateChecker())
    {
        g_GlobalConfig.SetUpdateChecker(checker);
    }
    ~ScopedUpdateChecker() { g_GlobalConfig.SetUpdateChecker(m_before); }
    ScopedUpdateChecker(const ScopedUpdateChecker&) = delete;
    ScopedUpdateChecker& operator=(const ScopedUpdateChecker&) = delete;

private:
    DVUpdateChecker* m_before;
};

} // namespace TestSupport
