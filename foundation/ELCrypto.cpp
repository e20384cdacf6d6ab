/*
 * Computes MD5 digests through OpenSSL's EVP interface. Both entry points get a context from
 * newMd5, feed it the data, a file block by block and a buffer at once, and pass it to finish,
 * which alone allocates the text and writes the out arguments. A failure on the way gives -1.
 */
#include "ELCrypto.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "FileSystem.h"

namespace {

constexpr std::size_t READ_BLOCK = 8192;
constexpr int DIGEST_TEXT_LENGTH = 32;

struct ContextFree
{
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

Context newMd5()
{
    Context ctx(EVP_MD_CTX_new());
    // A context that cannot be initialised is dropped, so callers need to test only for null.
    if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        ctx.reset();
    return ctx;
}

// Finishes the digest and hands out its text; false leaves the out arguments alone.
bool finish(EVP_MD_CTX* ctx, char** digest, int* length)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLength = 0;
    if (EVP_DigestFinal_ex(ctx, md, &mdLength) != 1 || mdLength * 2 != DIGEST_TEXT_LENGTH)
        return false;
    // calloc zeroes all 33 bytes, which leaves the terminator in place behind the 32 characters.
    char* text = static_cast<char*>(std::calloc(DIGEST_TEXT_LENGTH + 1, 1));
    if (text == nullptr)
        return false;
    static constexpr char HEX[] = "0123456789abcdef";
    for (unsigned int i = 0; i < mdLength; ++i) {
        // The high four bits come first: the byte 0xA7 becomes "a7".
        text[2 * i] = HEX[md[i] >> 4];
        text[2 * i + 1] = HEX[md[i] & 0x0F];
    }
    *digest = text;
    *length = DIGEST_TEXT_LENGTH;
    return true;
}

} // namespace

extern "C" int ELDigestFile(const char* path, char** digest, int* length)
{
    if (path == nullptr || digest == nullptr || length == nullptr)
        return -1;
    const int fd = ::open(FileSystem::nativePath(std::string(path)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    Context ctx = newMd5();
    unsigned char* block = static_cast<unsigned char*>(std::malloc(READ_BLOCK));
    bool ok = ctx && block != nullptr;
    while (ok) {
        const ssize_t n = ::read(fd, block, READ_BLOCK);
        if (n == 0)
            break;
        if (n < 0) {
            // A digest of part of the file would pass for the digest of the file.
            ok = errno == EINTR;
            // After an interrupted read ok is still true and the loop reads again; another error
            // leaves it false and ends the loop.
            continue;
        }
        ok = EVP_DigestUpdate(ctx.get(), block, static_cast<std::size_t>(n)) == 1;
    }
    if (block != nullptr) {
        // The block held file contents; a plain memset right before free could be optimised away.
        OPENSSL_cleanse(block, READ_BLOCK);
        std::free(block);
    }
    ::close(fd);
    return ok && finish(ctx.get(), digest, length) ? 0 : -1;
}

extern "C" int ELDigestBuffer(const void* data, int length, char** digest, int* digestLength)
{
    if (length < 0 || (data == nullptr && length > 0) || digest == nullptr || digestLength == nullptr)
        return -1;
    Context ctx = newMd5();
    // A length of 0 skips the update, so null data is never read and the result is the digest of
    // empty input.
    if (!ctx || (length > 0 && EVP_DigestUpdate(ctx.get(), data, static_cast<std::size_t>(length)) != 1))
        return -1;
    return finish(ctx.get(), digest, digestLength) ? 0 : -1;
}
