/*
 * Fetches an announced updater over https, checks it, puts it in place and starts it on request.
 * SetUpdateInfo stores a notice, StartDownload fetches the program under a temporary name, and
 * finishDownload adds its signature, verifies both, renames them into place and writes the version
 * file last. HasNewerUpdater and RunUpdater verify the signature again from the files on disk, and
 * RecoverSetAsideFiles repairs a replacement that was cut short. The notice is guarded by m_mutex;
 * the stop flag and the pointer to the running signature download are guarded by m_signatureMutex.
 */
#include "DVUpdateChecker.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "AppPathConstants.h"
#include "AtomicFile.h"
#include "CodePage.h"
#include "ELCrypto.h"
#include "GlobalConfigHolder.h"
#include "HttpDownloader.h"
#include "ProgramStatics.h"
#include "UpdaterSigningKey.h"

extern char** environ;

namespace {

constexpr std::string_view LogTag = "DVUpdateChecker";
constexpr std::string_view HTTPS_SCHEME = "https://";
// Beside the final names until the pair is verified.
constexpr char DOWNLOAD_SUFFIX[] = ".download";
constexpr std::size_t MAX_VERSION_FILE_BYTES = 4096;
constexpr mode_t UPDATER_FOLDER_MODE = 0755;
constexpr mode_t UPDATER_MODE = 0755;
// Also the mode of the version file, see writeVersionFile.
constexpr mode_t SIGNATURE_MODE = 0644;

std::string utf8Path(const std::wstring& path)
{
    return CodePage::WideToUTF8(path);
}

// Letters, digits, hyphen and dot only. An address with a user name before an @ or a bracketed
// IPv6 host is therefore refused by SplitUpdateAddress.
bool hostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A version is kept as one word of the version file.
bool usableVersion(const std::string& version)
{
    // A blank inside would be lost on reading back: "V2 beta" would return from VersionFileWord as
    // "V2". Control characters and bytes from 0x7f up are refused as well.
    if (version.empty() || version.size() > DVUpdateChecker::MAX_VERSION_BYTES)
        return false;
    for (const char c : version)
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f)
            return false;
    return true;
}

// The whole of an open regular file of at most `limit` bytes; false for a
// larger one or a read error.
bool readWhole(int fd, std::size_t limit, std::string& bytes)
{
    struct stat info {};
    // The size is checked before the reserve below, so an oversized file costs no memory. The
    // regular-file test comes first because st_size means little for other kinds.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > limit)
        return false;
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char block[64 * 1024];
    for (;;) {
        // pread takes its position from what has been collected so far, so the result does not
        // depend on the descriptor's own offset, which stays unchanged.
        const ssize_t n = ::pread(fd, block, sizeof block, static_cast<off_t>(bytes.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // The file may have grown since fstat, so the limit is applied again to what is really
        // read.
        if (bytes.size() + static_cast<std::size_t>(n) > limit)
            return false;
        bytes.append(block, static_cast<std::size_t>(n));
    }
}

bool readFileBounded(const std::string& path, std::size_t limit, std::string& bytes)
{
    // With O_NOFOLLOW a symbolic link as the last part of the path makes the open fail, so a link
    // is treated like an unreadable file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool ok = readWhole(fd, limit, bytes);
    ::close(fd);
    return ok;
}

std::string md5Text(const std::string& bytes)
{
    char* text = nullptr;
    int length = 0;
    // The digest call takes an int length, hence the bound. An empty result stands for failure,
    // and verifyFiles tests for it.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)
        || ELDigestBuffer(bytes.data(), static_cast<int>(bytes.size()), &text, &length) != 0)
        return std::string();
    std::string digest(text, static_cast<std::size_t>(length));
    std::free(text);
    return digest;
}

// The user's own, and writable by nobody else: what may be started.
bool startableOwner(const struct stat& info)
{
    // Mode 0755 passes; 0775 does not, because its group write bit is set.
    return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool renameFile(const std::string& from, const std::string& to)
{
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return true;
    ELLOG_ERROR("Cannot rename " << from << " to " << to << ": " << std::strerror(errno));
    return false;
}

// An executable copy of the bytes in memory that nothing can change any
// more (all four seals); -1 when one cannot be made. Close-on-exec: the
// program started from it is a binary, which needs no descriptor.
int sealedCopy(const std::string& bytes)
{
    // Without MFD_ALLOW_SEALING the kernel would refuse the seals added at the end.
    const int fd = ::memfd_create("Updrift", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than offered, so the loop goes on from what was accepted.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    // The seals come after the last write, since F_SEAL_WRITE refuses further ones. F_SEAL_SEAL
    // then fixes the set of seals itself. Mode 0500 gives the owner read and execute, which the
    // start needs.
    if (::fchmod(fd, 0500) != 0
        || ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

struct DVUpdateChecker::SigningKey
{
    explicit SigningKey(const std::string& pem)
    {
        // The BIO reads straight from pem without copying it, so it must not outlive that string;
        // it is freed within this constructor.
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        if (bio != nullptr) {
            key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
            BIO_free(bio);
        }
        // A key of another type is dropped, because verifySignature passes no digest name and
        // expects a signature of fixed length. The null key left behind makes every later
        // verification fail.
        if (key != nullptr && EVP_PKEY_get_base_id(key) != EVP_PKEY_ED25519) {
            EVP_PKEY_free(key);
            key = nullptr;
        }
        if (key == nullptr)
            ELLOG_ERROR("The updater signing key does not load: no updater will be accepted");
    }
    ~SigningKey() { EVP_PKEY_free(key); }
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    EVP_PKEY* key = nullptr;
};

DVUpdateChecker::DVUpdateChecker(const std::wstring& appDir) : DVUpdateChecker(appDir, UPDATER_SIGNING_KEY_PEM) {}

// The path parts are joined as they are, without a separator in between, so the constants must
// bring their own slashes. RunUpdater relies on this when it cuts the first character off the
// program file's name.
DVUpdateChecker::DVUpdateChecker(const std::wstring& appDir, const std::string& signingKeyPem)
    : m_updaterPath(appDir + AppPathConstants::UpdriftFolder + AppPathConstants::UpdriftProgramFile),
      m_versionPath(appDir + AppPathConstants::UpdriftFolder + AppPathConstants::UpdriftVersionFile),
      m_key(std::make_unique<SigningKey>(signingKeyPem))
{
}

DVUpdateChecker::~DVUpdateChecker()
{
    // The finish slot captures this, so the download has to end while the members it uses still
    // exist.
    StopDownload();
}

bool DVUpdateChecker::HasSigningKey() const
{
    return m_key->key != nullptr;
}

bool DVUpdateChecker::SplitUpdateAddress(const std::string& address, std::string& host, unsigned& port,
                                         std::string& path)
{
    // The comparison is exact, so a scheme written in capitals is refused too.
    if (address.compare(0, HTTPS_SCHEME.size(), HTTPS_SCHEME) != 0)
        return false;
    const std::string rest = address.substr(HTTPS_SCHEME.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    const std::string authority = rest.substr(0, slash);
    // Without a colon the position is npos, and substr then takes the whole authority as the name.
    const std::size_t colon = authority.find(':');
    const std::string name = authority.substr(0, colon);
    if (name.empty())
        return false;
    for (const char c : name)
        if (!hostCharacter(c))
            return false;
    unsigned number = HTTPS_PORT;
    if (colon != std::string::npos) {
        const std::string digits = authority.substr(colon + 1);
        // Five digits at most keep the sum below 100000, so it cannot overflow before the range
        // check. "8443" builds up as 8, 84, 844, 8443, while "70000" gets through the loop and
        // fails at 65535.
        if (digits.empty() || digits.size() > 5)
            return false;
        number = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return false;
            number = number * 10 + static_cast<unsigned>(c - '0');
        }
        if (number == 0 || number > 65535)
            return false;
    }
    const std::string rawPath = rest.substr(slash);
    // Blanks and control characters would break the request line the path goes into; other bytes
    // outside ASCII must arrive percent-encoded.
    for (const char c : rawPath)
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f)
            return false;
    // The outputs are written only once everything has passed. A refused address thus leaves the
    // caller's path empty, which StartDownload takes as nothing to fetch.
    host = name;
    port = number;
    path = rawPath;
    return true;
}

void DVUpdateChecker::GetUpdateInfo(std::string& address, std::string& host, std::string& digest) const
{
    // All three values are read under one lock, so they belong to the same notice.
    const std::lock_guard<std::mutex> lock(m_mutex);
    address = m_announced.address;
    host = m_announced.host;
    digest = m_announced.digest;
}

void DVUpdateChecker::SetUpdateInfo(const std::string& address, const std::string& version, const std::string& digest)
{
    // The notice is built in full outside the lock and then replaces the old one as a whole. For
    // an authority of "host:8443", hostName gets "host" and port 8443, while host keeps
    // "host:8443".
    Announcement announced;
    announced.address = address;
    announced.version = version;
    announced.digest = digest;
    // An address we would not fetch leaves nothing to fetch: never the host
    // and path of an earlier notice beside this notice's digest.
    if (SplitUpdateAddress(address, announced.hostName, announced.port, announced.path))
        announced.host = address.substr(HTTPS_SCHEME.size(), address.find('/', HTTPS_SCHEME.size()) - HTTPS_SCHEME.size());
    else
        // Not the address itself: an unusable one may carry a password.
        ELLOG_WARN("Update address not used: an https address with a host and a path is needed");
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_announced = std::move(announced);
}

DVUpdateChecker::Announcement DVUpdateChecker::announcement() const
{
    // Returns a copy, so a caller can work through a long download with one notice while
    // SetUpdateInfo stores the next.
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_announced;
}

std::string DVUpdateChecker::BuiltinVersion() const
{
    return ProgramVersion();
}

std::string DVUpdateChecker::FileDigest(const std::wstring& path)
{
    // The C interface takes code page 936; a name that has no such form
    // cannot be read, and so has no digest.
    const std::string gbkPath = CodePage::WideToGBK(path);
    if (gbkPath.empty() || gbkPath.size() > 1023)
        return std::string();
    char* text = nullptr;
    int length = 0;
    if (ELDigestFile(gbkPath.c_str(), &text, &length) != 0)
        return std::string();
    std::string digest(text, static_cast<std::size_t>(length));
    std::free(text);
    return digest;
}

bool DVUpdateChecker::verifySignature(const std::string& bytes, const std::string& signature) const
{
    if (m_key->key == nullptr)
        return false;
    // A signature of the wrong length is turned away before OpenSSL sees it.
    if (signature.size() != SIGNATURE_BYTES)
        return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr)
        return false;
    // The digest argument is null because Ed25519 does its own hashing and takes the message in
    // one call. EVP_DigestVerify may return 0 or a negative value on failure, so only exactly 1
    // counts.
    const bool ok = EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, m_key->key) == 1
                    && EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()),
                                        signature.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                        bytes.size())
                           == 1;
    EVP_MD_CTX_free(context);
    return ok;
}

// Both checks are needed: the digest ties the file to this notice, the signature ties it to the
// key. The version is tested first because it costs no file access and is later written to the
// version file.
bool DVUpdateChecker::verifyFiles(const std::wstring& updater, const std::wstring& signature,
                                  const std::string& digest, const std::string& version) const
{
    const std::string updaterName = utf8Path(updater);
    if (!usableVersion(version)) {
        ELLOG_ERROR("Updater " << updaterName << " not accepted: no usable version announced");
        return false;
    }
    // One read serves both checks, so both see the same bytes.
    std::string bytes;
    if (!readFileBounded(updaterName, MAX_UPDATER_BYTES, bytes)) {
        ELLOG_ERROR("Updater " << updaterName << " not accepted: not a readable file of at most "
                               << MAX_UPDATER_BYTES << " bytes");
        return false;
    }
    const std::string computed = md5Text(bytes);
    // The test for empty matters: a failed digest would otherwise equal an empty announced one.
    // The comparison is exact, including the case of the letters.
    if (computed.empty() || computed != digest) {
        ELLOG_ERROR("Updater " << updaterName << " not accepted: its digest " << computed
                               << " is not the announced " << digest);
        return false;
    }
    std::string signatureBytes;
    // The limit rejects a longer file, the size test a shorter one.
    if (!readFileBounded(utf8Path(signature), SIGNATURE_BYTES, signatureBytes)
        || signatureBytes.size() != SIGNATURE_BYTES) {
        ELLOG_ERROR("Updater " << updaterName << " not accepted: no signature of " << SIGNATURE_BYTES
                               << " bytes beside it");
        return false;
    }
    if (!verifySignature(bytes, signatureBytes)) {
        ELLOG_ERROR("Updater " << updaterName << " not accepted: its signature does not verify");
        return false;
    }
    return true;
}

bool DVUpdateChecker::writeVersionFile(const std::string& version) const
{
    AtomicFile file(utf8Path(m_versionPath));
    file.SetMode(SIGNATURE_MODE);
    std::error_code ec;
    // The chain stops at the first step that fails, and ec then holds that step's reason for the
    // log.
    if (!file.Open(ec) || !file.Write(version.data(), version.size(), ec) || !file.Commit(ec)) {
        ELLOG_ERROR("The updater's version file " << utf8Path(m_versionPath) << " is not written: " << ec.message());
        return false;
    }
    return true;
}

// Unlike finishDownload, which checks the .download files, this checks the pair already under its
// final names. The version file is written only after that check, so a failed one leaves the
// earlier version standing.
bool DVUpdateChecker::DownloadFinished(bool ok)
{
    const Announcement announced = announcement();
    if (!ok) {
        ELLOG_ERROR("Updater download failed; the version file stays as it was");
        return false;
    }
    if (!verifyFiles(m_updaterPath, SignaturePath(), announced.digest, announced.version))
        return false;
    if (!writeVersionFile(announced.version))
        return false;
    ELLOG_INFO("Updater " << announced.version << " verified and in place");
    return true;
}

std::string DVUpdateChecker::VersionFileWord(const std::string& text)
{
    static constexpr char BLANKS[] = " \t\r\n";
    const std::size_t begin = text.find_first_not_of(BLANKS);
    if (begin == std::string::npos)
        return std::string();
    // For "  V2.4.3\r\n" the word begins at 2 and the next blank is at 8, so six characters are
    // taken. With no blank after the word, npos minus begin is still large enough to reach the end
    // of the text.
    return text.substr(begin, text.find_first_of(BLANKS, begin) - begin);
}

bool DVUpdateChecker::HasNewerUpdater() const
{
    std::string text;
    if (!readFileBounded(utf8Path(m_versionPath), MAX_VERSION_FILE_BYTES, text))
        return false;
    const std::string version = VersionFileWord(text);
    if (version.empty())
        return false;
    // Byte order, as versions always compared: "V2.4.10" is not above "V2.4.3".
    if (!(version > ProgramVersion()))
        return false;
    // The version file alone does not decide. The pair beside it is read and verified on each call
    // that gets this far; the announced digest plays no part.
    std::string bytes;
    std::string signature;
    if (!readFileBounded(utf8Path(m_updaterPath), MAX_UPDATER_BYTES, bytes)
        || !readFileBounded(utf8Path(SignaturePath()), SIGNATURE_BYTES, signature)
        || !verifySignature(bytes, signature)) {
        ELLOG_WARN("Updater version " << version << " announced by its version file, but no signed updater beside it");
        return false;
    }
    return true;
}

// Repairs what placePair leaves when it is interrupted. If it stopped after the new signature was
// placed but before the updater was, the earlier updater matches only the signature ending in
// ".old", and that one is put back.
void DVUpdateChecker::RecoverSetAsideFiles()
{
    const std::string updater = utf8Path(m_updaterPath);
    const std::string signature = utf8Path(SignaturePath());
    const std::string folder = updater.substr(0, updater.rfind('/'));
    // The signature lies in the same folder as the updater, so the same prefix length is cut from
    // both paths.
    const std::string updaterName = updater.substr(folder.size() + 1);
    const std::string signatureName = signature.substr(folder.size() + 1);
    std::vector<std::string> updaters;    // the one in place first (may be missing), then those aside
    std::vector<std::string> signatures;
    updaters.push_back(updater);
    signatures.push_back(signature);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // A prefix test: any name that goes on after ".old" counts as set aside too.
        if (name.rfind(signatureName + ".old", 0) == 0)
            signatures.push_back(folder + "/" + name);
        else if (name.rfind(updaterName + ".old", 0) == 0)
            updaters.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    // Nothing is set aside, so the files in place are left alone without being verified.
    if (updaters.size() == 1 && signatures.size() == 1)
        return;
    // The first pair that verifies, the files in place preferred.
    std::string keptUpdater;
    std::string keptSignature;
    for (const std::string& u : updaters) {
        std::string bytes;
        // Once a pair is found, the remaining updaters are skipped. A missing updater in place
        // simply fails to read, and the search moves on to those set aside.
        if (!keptUpdater.empty() || !readFileBounded(u, MAX_UPDATER_BYTES, bytes))
            continue;
        for (const std::string& g : signatures) {
            std::string sig;
            if (readFileBounded(g, SIGNATURE_BYTES, sig) && verifySignature(bytes, sig)) {
                keptUpdater = u;
                keptSignature = g;
                break;
            }
        }
    }
    const auto putBack = [](const std::string& from, const std::string& to) {
        if (from != to && renameFile(from, to))
            ELLOG_WARN("Updater file " << from << " set aside by an unfinished update is back as " << to);
    };
    if (!keptUpdater.empty()) {
        putBack(keptUpdater, updater);
        putBack(keptSignature, signature);
    }
    // Index 0 is the file in place and is passed over. A file that was just put back no longer
    // exists under its old name, so its unlink fails and nothing is logged.
    for (const std::vector<std::string>* files : {&updaters, &signatures})
        for (std::size_t i = 1; i < files->size(); ++i)
            if (::unlink((*files)[i].c_str()) == 0)
                ELLOG_WARN("Updater file " << (*files)[i] << " set aside by an unfinished update is removed");
}

void DVUpdateChecker::RunUpdater()
{
    const std::string updaterName = utf8Path(m_updaterPath);
    const std::string folderName = utf8Path(m_updaterPath.substr(0, m_updaterPath.rfind(L'/')));
    // openat below needs a name relative to the folder, so the leading slash is cut off.
    const std::string fileName = utf8Path(AppPathConstants::UpdriftProgramFile.substr(1));
    const std::string signatureName = fileName + CodePage::WideToUTF8(SIGNATURE_SUFFIX);

    // Everything is checked through descriptors opened once, so that what
    // is started is what was checked.
    const int folder = ::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    // The folder counts as much as the file: whoever can write to it can replace the files in it.
    if (folder < 0 || ::fstat(folder, &info) != 0 || !startableOwner(info)) {
        ELLOG_ERROR("The updater is not started: its folder " << folderName
                                                             << " is missing, not the user's or writable by others");
        if (folder >= 0)
            ::close(folder);
        return;
    }
    // Opened relative to the folder descriptor just checked, so a folder renamed or replaced in
    // the meantime makes no difference.
    const int file = ::openat(folder, fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int signatureFile = ::openat(folder, signatureName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ::close(folder);
    std::string bytes;
    std::string signature;
    const char* refusal = nullptr;
    // The first reason that applies is kept, and every path still reaches the two closes below.
    // The order matters: the owner test uses the info that fstat filled here, and the signature
    // test uses the bytes read just before it.
    if (file < 0 || ::fstat(file, &info) != 0 || !S_ISREG(info.st_mode))
        refusal = "it is missing or not a file";
    else if (!startableOwner(info))
        refusal = "it is not the user's or writable by others";
    else if (!readWhole(file, MAX_UPDATER_BYTES, bytes))
        refusal = "it cannot be read";
    else if (signatureFile < 0 || !readWhole(signatureFile, SIGNATURE_BYTES, signature)
             || !verifySignature(bytes, signature))
        refusal = "its signature does not verify";
    if (signatureFile >= 0)
        ::close(signatureFile);
    if (file >= 0)
        ::close(file);
    // An optional hook that runs after the checks have passed and before the copy is made; a
    // change it makes to the file does not reach the bytes already read.
    if (refusal == nullptr && m_afterCheck)
        m_afterCheck();
    // What runs is the bytes checked, from a sealed copy in memory: the file
    // itself may change between the check and the start.
    const int sealed = refusal == nullptr ? sealedCopy(bytes) : -1;
    if (refusal == nullptr && sealed < 0)
        refusal = "no sealed copy of it can be made";
    if (refusal != nullptr) {
        ELLOG_ERROR("The updater " << updaterName << " is not started: " << refusal);
        return;
    }
    const int program = sealed;

    // A detached grandchild: the terminal does not wait for it and leaves
    // no zombie. Only async-signal-safe calls after fork. A close-on-exec
    // pipe tells the start: the exec closes it (end of file), a failed
    // fork or fexecve writes its errno into it.
    std::string argv0 = updaterName;
    // The argument list is built before the fork, because allocating memory afterwards would not
    // be async-signal-safe. argv[0] names the updater's path on disk, though the program itself
    // runs from the copy in memory.
    char* const argv[] = {argv0.data(), nullptr};
    int startPipe[2];
    if (::pipe2(startPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(program);
        ELLOG_ERROR("The updater " << updaterName << " is not started: " << std::strerror(error));
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(startPipe[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0)
            ::fexecve(program, argv, environ);
        // Two failures meet here: the child whose second fork returned -1, and the grandchild
        // whose fexecve came back at all. A successful fexecve does not return.
        if (grandchild <= 0) {
            const int error = errno;
            ssize_t written;
            do {
                written = ::write(startPipe[1], &error, sizeof error);
            } while (written < 0 && errno == EINTR);
            ::_exit(127);
        }
        ::_exit(0);
    }
    // Saved at once, since the closes that follow may change errno. The parent must close its own
    // write end as well, or the read below would never see the end of the pipe.
    const int forkError = errno;
    ::close(startPipe[1]);
    ::close(program);
    if (child < 0) {
        ::close(startPipe[0]);
        ELLOG_ERROR("The updater " << updaterName << " is not started: " << std::strerror(forkError));
        return;
    }
    int status = 0;
    // Collects the first child, which exits right after its fork, so this wait is short. The loop
    // repeats only when a signal interrupts it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Blocks until the grandchild has exec'd or failed; both end the wait.
    int startError = 0;
    std::size_t got = 0;
    while (got < sizeof startError) {
        const ssize_t n = ::read(startPipe[0], reinterpret_cast<char*>(&startError) + got, sizeof startError - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(startPipe[0]);
    // No bytes at all means the pipe was closed without an error being written. Anything else is a
    // failed start, and startError is used only if it arrived complete.
    if (got != 0) {
        ELLOG_ERROR("The updater " << updaterName << " is not started: it cannot be executed ("
                                   << (got == sizeof startError ? std::strerror(startError) : "no reason given")
                                   << ")");
        return;
    }
    // A child that ended otherwise may never have forked the grandchild.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ELLOG_ERROR("The updater " << updaterName << " is not started: its starting process ended abnormally");
        return;
    }
    ELLOG_INFO("The updater " << updaterName << " started");
}

boost::signals2::connection DVUpdateChecker::ConnectDownloadEnded(const std::function<void(bool)>& slot)
{
    return m_downloadEnded.connect(slot);
}

void DVUpdateChecker::StartDownload()
{
    if (m_downloader && m_downloader->IsRunning()) {
        ELLOG_WARN("An updater download runs already; the new request is ignored");
        return;
    }
    const Announcement announced = announcement();
    // The path is filled only by an address that SplitUpdateAddress accepted, so an empty one
    // covers both no notice and an unusable one.
    if (announced.path.empty()) {
        ELLOG_WARN("No updater download: no https address announced");
        return;
    }
    StopDownload();  // joins the thread of a download that ended
    {
        // Cleared after StopDownload, which sets the flag when an earlier downloader exists.
        // Otherwise finishDownload would take the new download for a stopped one.
        const std::lock_guard<std::mutex> lock(m_signatureMutex);
        m_stopping = false;
    }
    const std::string folder = utf8Path(m_updaterPath.substr(0, m_updaterPath.rfind(L'/')));
    // An existing folder is the usual case and no error. Only the last folder of the path is made;
    // its parent has to exist.
    if (::mkdir(folder.c_str(), UPDATER_FOLDER_MODE) != 0 && errno != EEXIST) {
        ELLOG_ERROR("No updater download: the folder " << folder << " cannot be made: " << std::strerror(errno));
        return;
    }
    m_downloader = std::make_unique<HttpDownloader>(announced.hostName, announced.path, HttpDownloader::Scheme::Https,
                                                    announced.port);
    // The slot holds its own copy of the notice, so the signature and the checks belong to the
    // address being fetched even if another notice arrives meanwhile. It is connected before the
    // start so that no result is missed.
    m_downloader->ConnectFinished([this, announced](bool ok) { finishDownload(ok, announced); });
    ELLOG_INFO("Updater " << announced.version << " download from " << announced.address);
    m_downloader->StartDownloadToFile(m_updaterPath + L".download");
}

void DVUpdateChecker::finishDownload(bool ok, const Announcement& announced)
{
    const std::wstring updaterPart = m_updaterPath + L".download";
    const std::wstring signaturePart = SignaturePath() + L".download";
    if (ok) {
        HttpDownloader signature(announced.hostName, announced.path + CodePage::WideToUTF8(SIGNATURE_SUFFIX),
                                 HttpDownloader::Scheme::Https, announced.port);
        bool stopping = false;
        {
            // The flag is read and the pointer published under one lock. StopDownload therefore
            // either finds the download to stop, or has set the flag before it begins.
            const std::lock_guard<std::mutex> lock(m_signatureMutex);
            stopping = m_stopping;
            if (!stopping)
                m_signatureDownloader = &signature;
        }
        ok = !stopping && signature.DownloadToFile(signaturePart);
        // The pointer is cleared under the lock before the local downloader goes out of scope, so
        // StopDownload cannot reach one that is gone. A stop that came during the transfer also
        // turns a complete one into a failure.
        const std::lock_guard<std::mutex> lock(m_signatureMutex);
        m_signatureDownloader = nullptr;
        ok = ok && !m_stopping;
    }
    bool accepted = ok && verifyFiles(updaterPart, signaturePart, announced.digest, announced.version);
    // The modes are set while the files still have their temporary names, so the updater is
    // executable from the moment it appears under its final one. The version file follows only
    // when both renames succeeded.
    if (accepted) {
        ::chmod(utf8Path(updaterPart).c_str(), UPDATER_MODE);
        ::chmod(utf8Path(signaturePart).c_str(), SIGNATURE_MODE);
        accepted = placePair(utf8Path(updaterPart), utf8Path(signaturePart)) && writeVersionFile(announced.version);
    }
    if (!accepted) {
        ::unlink(utf8Path(updaterPart).c_str());
        ::unlink(utf8Path(signaturePart).c_str());
        ELLOG_ERROR("Updater " << announced.version << " from " << announced.address
                               << " not taken; the earlier updater stays");
    } else {
        ELLOG_INFO("Updater " << announced.version << " downloaded, verified and in place");
    }
    // Sent for success and failure alike, and with m_signatureMutex released, so a listener does
    // not run under that lock.
    m_downloadEnded(accepted);
}

bool DVUpdateChecker::placePair(const std::string& updaterPart, const std::string& signaturePart)
{
    // The pair is replaced as one or not at all: the earlier signature waits
    // aside until the updater is in place, and comes back when it is not.
    const std::string signature = utf8Path(SignaturePath());
    const std::string aside = signature + ".old";
    struct stat info {};
    const bool hadSignature = ::lstat(signature.c_str(), &info) == 0;
    if (hadSignature && !renameFile(signature, aside))
        return false;
    // Undoes the signature step. An earlier signature is moved back over the new one; if there was
    // none, the new one is removed so that it does not stay beside an updater it does not belong
    // to.
    const auto restore = [&] {
        if (hadSignature)
            renameFile(aside, signature);
        else
            ::unlink(signature.c_str());
    };
    if (!renameFile(signaturePart, signature)) {
        restore();
        return false;
    }
    if (!renameFile(updaterPart, utf8Path(m_updaterPath))) {
        restore();
        return false;
    }
    // The earlier signature goes only when both new files are in place. Until then it is what
    // restore, or RecoverSetAsideFiles after an interruption, falls back on.
    if (hadSignature)
        ::unlink(aside.c_str());
    return true;
}

void DVUpdateChecker::StopDownload()
{
    if (!m_downloader)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_signatureMutex);
        // Flag and pointer are handled under the same lock as in finishDownload, so the signature
        // download cannot end its life between the test and the Stop.
        m_stopping = true;
        if (m_signatureDownloader != nullptr)
            m_signatureDownloader->Stop();
    }
    // The lock is released by now. finishDownload takes the same mutex, so waiting for the
    // download's thread with it held could block both sides.
    m_downloader->Stop();
    m_downloader.reset();
}
