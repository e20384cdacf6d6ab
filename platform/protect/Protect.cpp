#include "Protect.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "AtomicFile.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "Protect";

constexpr std::size_t KEY_SIZE = 32;
constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = 16;
constexpr std::size_t PREFIX_SIZE = sizeof(Protect::PREFIX) - 1;
constexpr mode_t FOLDER_MODE = 0700;
constexpr mode_t KEY_MODE = 0600;
constexpr char KEY_FILE[] = "/key";

using Key = std::array<unsigned char, KEY_SIZE>;

// A copy of the key that wipes itself.
struct KeyCopy
{
    Key bytes{};
    ~KeyCopy() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct KeyFolderSetting
{
    std::mutex mutex;            // also held while a key is read or made
    std::string folderOverride;  // guarded by mutex
};

KeyFolderSetting& keyFolderSetting()
{
    static KeyFolderSetting setting;
    return setting;
}

std::string errnoText(int error) { return std::generic_category().message(error); }

std::string defaultConfigFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.config";
    const passwd* entry = ::getpwuid(::geteuid());
    if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
        return std::string(entry->pw_dir) + "/.config";
    return std::string();
}

std::string defaultKeyFolder()
{
    const std::string config = defaultConfigFolder();
    return config.empty() ? std::string() : config + "/Drovane/protect";
}

// The folder must be the user's own; group and other access to it are taken
// away when it has any.
bool checkKeyFolder(const std::string& folder)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        ELLOG_ERROR("The key folder " << folder << " is no folder");
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        ELLOG_ERROR("The key folder " << folder << " belongs to another user");
        return false;
    }
    if ((info.st_mode & 077) != 0) {
        ELLOG_WARN("The key folder " << folder << " was open to other users; closed now");
        if (::chmod(folder.c_str(), FOLDER_MODE) != 0) {
            ELLOG_ERROR("Could not close the key folder " << folder << ": " << errnoText(errno));
            return false;
        }
    }
    return true;
}

// Makes the folder and any missing parent with mode 0700.
bool makeKeyFolder(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), FOLDER_MODE) != 0 && errno != EEXIST) {
            ELLOG_ERROR("Could not create the key folder " << part << ": " << errnoText(errno));
            return false;
        }
        if (slash == std::string::npos)
            break;
    }
    return checkKeyFolder(folder);
}

enum class ReadResult
{
    Read,
    Missing,
    Failed,
};

ReadResult readKeyFile(const std::string& path, Key& key)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return ReadResult::Missing;
        ELLOG_ERROR("Could not open the key file " << path << ": " << errnoText(errno));
        return ReadResult::Failed;
    }
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
        || info.st_size != static_cast<off_t>(KEY_SIZE)) {
        ELLOG_ERROR("The key file " << path << " is not a key of this user");
        return ReadResult::Failed;
    }
    if ((info.st_mode & 077) != 0) {
        ELLOG_WARN("The key file " << path << " was open to other users; closed now");
        if (::fchmod(fd, KEY_MODE) != 0) {
            ELLOG_ERROR("Could not close the key file " << path << ": " << errnoText(errno));
            return ReadResult::Failed;
        }
    }
    std::size_t done = 0;
    while (done < key.size()) {
        const ssize_t n = ::read(fd, key.data() + done, key.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ELLOG_ERROR("Could not read the key file " << path);
            OPENSSL_cleanse(key.data(), key.size());
            return ReadResult::Failed;
        }
        done += static_cast<std::size_t>(n);
    }
    return ReadResult::Read;
}

// A new key goes to a temporary file first and is renamed into place only
// where no key is yet: of two processes making one at once, the loser reads
// the winner's, so nothing is ever protected under a key that is then lost.
bool createKeyFile(const std::string& path, Key& key)
{
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        ELLOG_ERROR("No random bytes for a new key");
        return false;
    }
    AtomicFile file(path);
    file.SetMode(KEY_MODE);
    std::error_code ec;
    if (file.Open(ec) && file.Write(key.data(), key.size(), ec) && file.Commit(ec, false)) {
        ELLOG_INFO("Made a new key in " << path);
        return true;
    }
    OPENSSL_cleanse(key.data(), key.size());
    if (ec == std::errc::file_exists)
        return readKeyFile(path, key) == ReadResult::Read;
    ELLOG_ERROR("Could not write the key file " << path << ": " << ec.message());
    return false;
}

// The key of the current folder, read or (create) made. Read at each call,
// never kept: a key file removed meanwhile must not go on protecting texts
// that no later run could read.
bool currentKey(bool create, KeyCopy& out)
{
    KeyFolderSetting& setting = keyFolderSetting();
    std::lock_guard<std::mutex> lock(setting.mutex);
    const std::string folder = setting.folderOverride.empty() ? defaultKeyFolder() : setting.folderOverride;
    if (folder.empty()) {
        ELLOG_ERROR("No folder for the key: neither XDG_CONFIG_HOME nor HOME is set");
        return false;
    }
    const std::string path = folder + KEY_FILE;
    ReadResult result = readKeyFile(path, out.bytes);
    if (result == ReadResult::Missing && create)
        result = makeKeyFolder(folder) && createKeyFile(path, out.bytes) ? ReadResult::Read : ReadResult::Failed;
    else if (result == ReadResult::Missing)
        ELLOG_WARN("No key in " << folder << " to unprotect with");
    else if (result == ReadResult::Read && !checkKeyFolder(folder))
        result = ReadResult::Failed;
    if (result != ReadResult::Read)
        OPENSSL_cleanse(out.bytes.data(), out.bytes.size());
    return result == ReadResult::Read;
}

struct ContextFree
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

const unsigned char* prefixBytes() { return reinterpret_cast<const unsigned char*>(Protect::PREFIX); }

constexpr char BASE64_DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const unsigned char* data, std::size_t size)
{
    std::string text;
    text.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t n = size - i < 3 ? size - i : 3;
        uint32_t group = static_cast<uint32_t>(data[i]) << 16;
        if (n > 1)
            group |= static_cast<uint32_t>(data[i + 1]) << 8;
        if (n > 2)
            group |= data[i + 2];
        text.push_back(BASE64_DIGITS[(group >> 18) & 63]);
        text.push_back(BASE64_DIGITS[(group >> 12) & 63]);
        text.push_back(n > 1 ? BASE64_DIGITS[(group >> 6) & 63] : '=');
        text.push_back(n > 2 ? BASE64_DIGITS[group & 63] : '=');
    }
    return text;
}

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Only the canonical form decodes: padded to whole groups, '=' only at the
// end, no bits set past the last byte, nothing else in the text. So one
// stored text stands for one byte string, and any change of it is seen.
bool base64Decode(std::string_view text, std::string& out)
{
    out.clear();
    if (text.size() % 4 != 0)
        return false;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        if (last && text[i + 3] == '=')
            padding = text[i + 2] == '=' ? 2 : 1;
        uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            if (j >= 4 - static_cast<std::size_t>(padding)) {
                group <<= 6;
                continue;
            }
            const int value = base64Value(text[i + j]);
            if (value < 0)
                return false;
            group = (group << 6) | static_cast<uint32_t>(value);
        }
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0))
            return false;
        out.push_back(static_cast<char>((group >> 16) & 0xFF));
        if (padding < 2)
            out.push_back(static_cast<char>((group >> 8) & 0xFF));
        if (padding < 1)
            out.push_back(static_cast<char>(group & 0xFF));
    }
    return true;
}

} // namespace

bool Protect::IsProtected(const std::string& text) { return text.compare(0, PREFIX_SIZE, PREFIX) == 0; }

bool Protect::Protect(const std::string& clear, std::string& stored)
{
    stored.clear();
    if (clear.size() > MAX_CLEAR_SIZE) {
        ELLOG_ERROR("A text of " << clear.size() << " bytes is too long to protect");
        return false;
    }
    KeyCopy key;
    if (!currentKey(true, key))
        return false;
    std::string sealed(NONCE_SIZE + clear.size() + TAG_SIZE, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(sealed.data());
    int length = 0;
    int finalLength = 0;
    const Context ctx(EVP_CIPHER_CTX_new());
    const bool ok = ctx && RAND_bytes(bytes, static_cast<int>(NONCE_SIZE)) == 1
                    && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), bytes) == 1
                    && EVP_EncryptUpdate(ctx.get(), nullptr, &length, prefixBytes(), static_cast<int>(PREFIX_SIZE)) == 1
                    && EVP_EncryptUpdate(ctx.get(), bytes + NONCE_SIZE, &length,
                                         reinterpret_cast<const unsigned char*>(clear.data()),
                                         static_cast<int>(clear.size())) == 1
                    && EVP_EncryptFinal_ex(ctx.get(), bytes + NONCE_SIZE + length, &finalLength) == 1
                    && static_cast<std::size_t>(length + finalLength) == clear.size()
                    && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG_SIZE),
                                           bytes + NONCE_SIZE + clear.size()) == 1;
    if (!ok) {
        ELLOG_ERROR("Could not encrypt a text to protect");
        return false;
    }
    stored = PREFIX + base64Encode(bytes, sealed.size());
    return true;
}

bool Protect::Unprotect(const std::string& stored, std::string& clear)
{
    Wipe(clear);
    // Checked before anything is decoded, so a huge text costs nothing.
    if (!IsProtected(stored) || stored.size() - PREFIX_SIZE > (MAX_CLEAR_SIZE + NONCE_SIZE + TAG_SIZE) / 3 * 4 + 4)
        return false;
    std::string sealed;
    if (!base64Decode(std::string_view(stored).substr(PREFIX_SIZE), sealed) || sealed.size() < NONCE_SIZE + TAG_SIZE)
        return false;
    const std::size_t clearSize = sealed.size() - NONCE_SIZE - TAG_SIZE;
    if (clearSize > MAX_CLEAR_SIZE)
        return false;
    KeyCopy key;
    if (!currentKey(false, key))
        return false;
    auto* bytes = reinterpret_cast<unsigned char*>(sealed.data());
    clear.assign(clearSize, '\0');
    int length = 0;
    int finalLength = 0;
    const Context ctx(EVP_CIPHER_CTX_new());
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), bytes) == 1
                    && EVP_DecryptUpdate(ctx.get(), nullptr, &length, prefixBytes(), static_cast<int>(PREFIX_SIZE)) == 1
                    && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(clear.data()), &length,
                                         bytes + NONCE_SIZE, static_cast<int>(clearSize)) == 1
                    && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG_SIZE),
                                           bytes + NONCE_SIZE + clearSize) == 1
                    && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(clear.data()) + length,
                                           &finalLength) == 1
                    && static_cast<std::size_t>(length + finalLength) == clearSize;
    if (!ok) {
        // Decrypted bytes that failed the tag are not the secret, but not to keep either.
        Wipe(clear);
        return false;
    }
    return true;
}

void Protect::Wipe(std::string& text)
{
    // Within the capacity, so nothing is moved and every byte it held is reached.
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

std::string Protect::KeyFolder()
{
    KeyFolderSetting& setting = keyFolderSetting();
    std::lock_guard<std::mutex> lock(setting.mutex);
    return setting.folderOverride.empty() ? defaultKeyFolder() : setting.folderOverride;
}

void Protect::SetKeyFolder(const std::string& folder)
{
    KeyFolderSetting& setting = keyFolderSetting();
    std::lock_guard<std::mutex> lock(setting.mutex);
    setting.folderOverride = folder;
}
