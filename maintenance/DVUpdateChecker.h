#pragma once
// The terminal's update checker: what the service announced of a new updater
// (address, version, digest), the check of a downloaded one and its start;
// for now it accepts no download and starts nothing. The announced texts are
// under a mutex (the GUI thread stores them, the system loop's thread reads
// them); the other operations are the GUI thread's.

#include <mutex>
#include <string>

class DVUpdateChecker
{
public:
    // appDir: the application folder; the updater is UpdaterPath() under it.
    explicit DVUpdateChecker(const std::wstring& appDir);
    virtual ~DVUpdateChecker();
    DVUpdateChecker(const DVUpdateChecker&) = delete;
    DVUpdateChecker& operator=(const DVUpdateChecker&) = delete;

    // Whether the updater folder holds a newer updater than the one running.
    bool HasNewerUpdater() const { return false; }

    // The announced download address, its host and the expected digest;
    // empty texts when nothing was announced. Any thread.
    virtual void GetUpdateInfo(std::string& address, std::string& host, std::string& digest) const;
    // Asked once the downloaded updater and its signature are in place
    // (UpdaterPath(), SignaturePath()): true when ok and they are the
    // announced ones. Nothing is accepted yet.
    virtual bool DownloadFinished(bool ok);
    // Starts the updater; reports nothing back.
    virtual void RunUpdater();
    // The program's own version text.
    virtual std::string BuiltinVersion() const;
    // Stores what the service announced; for an "http://" or "https://"
    // address the host is its part up to the first "/". Any thread.
    virtual void SetUpdateInfo(const std::string& address, const std::string& version, const std::string& digest);
    // Starts the background download of the stored address.
    virtual void StartDownload();

    // The updater program and its signature beside it.
    const std::wstring& UpdaterPath() const { return m_updaterPath; }
    std::wstring SignaturePath() const { return m_updaterPath + SIGNATURE_SUFFIX; }

    static constexpr const wchar_t* SIGNATURE_SUFFIX = L".sig";

private:
    const std::wstring m_updaterPath;
    mutable std::mutex m_mutex;
    std::string m_address;  // guarded by m_mutex, as m_host, m_version, m_digest
    std::string m_host;
    std::string m_version;
    std::string m_digest;
};
