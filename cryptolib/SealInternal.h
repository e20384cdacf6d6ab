#pragma once
// What the library's families share: its own OpenSSL context (made on first
// use, freed when the library unloads, so the host's OpenSSL state is never
// touched), the algorithms fetched from it, the library's folder and the
// hooks of the driver back-ends. Any thread.

#include <string>

#include <openssl/evp.h>

struct SKLock;

namespace SealInternal {

// Null when the context or its providers cannot be made.
OSSL_LIB_CTX* LibraryContext();
// Fetched once from the library's context (default and legacy providers);
// null when the provider lacks the algorithm. Owned by the library.
const EVP_MD* Digest(const char* name);
const EVP_CIPHER* Cipher(const char* name);

// The folder of the loaded library file with a trailing '/', and a file name
// appended to it.
std::string LibraryFolder();
std::string LibraryFilePath(const std::string& fileName);
// Test seam: the folder LibraryFolder answers (with its trailing '/'); empty
// for the library's own again.
void SetLibraryFolderForTest(const std::string& folder);

// The driver back-ends' load and unload, run by sealkitInit and sealkitEnd.
struct DriverHooks
{
    void (*load)() = nullptr;
    void (*unload)() = nullptr;
};
void SetDriverHooks(const DriverHooks& hooks);

// The library's locks while it is initialised, else null (locking is skipped).
SKLock* RsaLock();
SKLock* DhLock();

// Wipes memory the compiler may not elide.
void Wipe(void* memory, std::size_t size);

} // namespace SealInternal
