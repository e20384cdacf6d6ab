#pragma once
// The terminal's update checker: what the service announced of a new updater
// (an "https://" address, version, MD5 digest), its background download with
// its signature, the check that makes a downloaded file the updater, and its
// start. A file becomes the updater only when its MD5 equals the announced
// one and its Ed25519 signature (the file + ".sig") verifies against the
// signing key built into the program.
// Threads: the announced texts are under a mutex (the chat thread stores
// them, the system loop's thread reads them); StartDownload and StopDownload
// on one thread at a time; the download's end runs on the downloader's
// thread; the rest on any one thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <boost/signals2/signal.hpp>

#include "ModuleConstants.h"

class HttpDownloader;

class DVUpdateChecker
{
public:
    // The largest updater and signature file read; a signature is exactly
    // SIGNATURE_BYTES.
    static constexpr std::size_t MAX_UPDATER_BYTES = 256 * 1024 * 1024;
    static constexpr std::size_t SIGNATURE_BYTES = 64;
    // The longest version text kept in the version file.
    static constexpr std::size_t MAX_VERSION_BYTES = 64;
    static constexpr unsigned HTTPS_PORT = 443;
    static constexpr const wchar_t* SIGNATURE_SUFFIX = L".sig";

    // appDir: the application folder; the updater is UpdaterPath() under it.
    explicit DVUpdateChecker(const std::wstring& appDir);
    // Test seam: signatures are checked against this key (an Ed25519 public
    // key in PEM) instead of the built-in one. A key that does not load
    // verifies nothing.
    DVUpdateChecker(const std::wstring& appDir, const std::string& signingKeyPem);
    // Stops a running download (StopDownload).
    virtual ~DVUpdateChecker();
    DVUpdateChecker(const DVUpdateChecker&) = delete;
    DVUpdateChecker& operator=(const DVUpdateChecker&) = delete;

    // Whether the updater folder holds a newer updater than the program: its
    // version file's first blank-delimited word is greater, byte by byte,
    // than ProgramVersion(), and the updater beside it is there with a
    // signature that verifies.
    bool HasNewerUpdater() const;

    // What an update stopped half-way (a crash, a lost power) left in the
    // updater folder: the earlier files set aside as "Updrift.old.*" and
    // "Updrift.sig.old*". The pair that verifies among the files in place
    // and those aside is put back in place; every other file aside is
    // removed. Logged. Called once at the start, before HasNewerUpdater.
    void RecoverSetAsideFiles();

    // The announced download address, its host ("name" or "name:port") and
    // the expected digest; empty texts when nothing was announced. Any thread.
    virtual void GetUpdateInfo(std::string& address, std::string& host, std::string& digest) const;
    // Asked once the downloaded updater and its signature are in place
    // (UpdaterPath(), SignaturePath()): true when ok, a version was announced
    // and both check out; the version file then holds the announced version.
    // False leaves the files as they are (the caller restores what it moved)
    // and the version file unchanged; the reason is logged.
    virtual bool DownloadFinished(bool ok);
    // Starts the updater in a detached child, without a shell or arguments,
    // once the file and its folder are the user's and writable by nobody
    // else and the bytes it starts carry a valid signature; a refusal is
    // logged, and so is an exec that fails in the child (no binary program:
    // a script, other bytes). "started" is logged only once the exec took
    // place. Reports nothing back.
    virtual void RunUpdater();
    // The program's own version text.
    virtual std::string BuiltinVersion() const;
    // Stores what the service announced. Only an "https://host[:port]/path"
    // address gives a host and path to download from; any other leaves none,
    // so StartDownload does nothing. Any thread.
    virtual void SetUpdateInfo(const std::string& address, const std::string& version, const std::string& digest);
    // Starts the background download of the stored address: the updater,
    // then its signature, each to a temporary name in the updater folder;
    // only a verified pair replaces the updater and writes the version file.
    // Returns at once; ignored (logged) while a download runs.
    virtual void StartDownload();
    // Ends a running download at once and waits for its thread.
    void StopDownload();
    // Called on the downloader's thread when a background download ended:
    // true when the downloaded updater took the updater's place.
    boost::signals2::connection ConnectDownloadEnded(const std::function<void(bool)>& slot);

    static std::string ProgramVersion() { return ModuleConstants::ProgramVersion; }
    // MD5 of the file as 32 lower-case hexadecimal characters; empty when it
    // cannot be read, which equals no digest.
    static std::string FileDigest(const std::wstring& path);
    // The version a version file's text names: its first blank-delimited
    // word (blanks, tabs and line ends around it skipped); empty when none.
    static std::string VersionFileWord(const std::string& text);
    // Splits an "https://host[:port]/path" address (host of letters, digits,
    // "-" and ".", port 1 to 65535, else HTTPS_PORT; a path of printable
    // characters without blanks); false for any other address.
    static bool SplitUpdateAddress(const std::string& address, std::string& host, unsigned& port, std::string& path);

    // The updater program, its signature beside it, and the version file.
    const std::wstring& UpdaterPath() const { return m_updaterPath; }
    std::wstring SignaturePath() const { return m_updaterPath + SIGNATURE_SUFFIX; }
    const std::wstring& VersionPath() const { return m_versionPath; }
    // Whether the signing key loaded; without one nothing verifies.
    bool HasSigningKey() const;

    // Test seam: called by RunUpdater once the bytes it starts are read and
    // verified, before they are started.
    void TEST_SetAfterCheck(std::function<void()> hook) { m_afterCheck = std::move(hook); }

private:
    // The verified parts renamed over the signature and the updater: both,
    // or the earlier pair as it was (false).
    bool placePair(const std::string& updaterPart, const std::string& signaturePart);
    struct SigningKey;
    struct Announcement
    {
        std::string address;
        std::string host;  // host[:port], as GetUpdateInfo gives it
        std::string hostName;
        unsigned port = HTTPS_PORT;
        std::string path;
        std::string version;
        std::string digest;
    };

    Announcement announcement() const;
    // The whole check of an updater file and its signature file; the reason
    // for a refusal is logged.
    bool verifyFiles(const std::wstring& updater, const std::wstring& signature, const std::string& digest,
                     const std::string& version) const;
    bool verifySignature(const std::string& bytes, const std::string& signature) const;
    bool writeVersionFile(const std::string& version) const;
    // The downloader thread's end of a background download.
    void finishDownload(bool ok, const Announcement& announced);

    const std::wstring m_updaterPath;
    const std::wstring m_versionPath;
    const std::unique_ptr<SigningKey> m_key;

    mutable std::mutex m_mutex;
    Announcement m_announced;  // guarded by m_mutex

    // StartDownload's and StopDownload's thread.
    std::unique_ptr<HttpDownloader> m_downloader;
    // The signature's download runs on the updater downloader's thread.
    std::mutex m_signatureMutex;
    HttpDownloader* m_signatureDownloader = nullptr;  // guarded by m_signatureMutex, as m_stopping
    bool m_stopping = false;
    boost::signals2::signal<void(bool)> m_downloadEnded;
    std::function<void()> m_afterCheck;
};

// The name the rest of the program knows the checker by.
using DVVersionControl = DVUpdateChecker;
