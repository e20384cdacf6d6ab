// The library frame: init and end, the random source's seeded rule, the
// destroy calls' null rule, and the library's folder.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "SealInternal.h"
#include "sealkit.h"

namespace SealFrame_test {

namespace {

bool AllZero(const std::vector<unsigned char>& bytes)
{
    for (unsigned char b : bytes)
        if (b != 0)
            return false;
    return true;
}

TEST(SealFrame, InitEndAndTheRandomSource)
{
    std::vector<unsigned char> buffer(64, 0xAA);
    // Before init: refused with the buffer zeroed, never filled.
    EXPECT_EQ(sealkitEnd(), 0);
    EXPECT_EQ(randBytes(buffer.data(), 64), -1213);
    EXPECT_TRUE(AllZero(buffer));
    EXPECT_EQ(randBytes(buffer.data(), 0), 0);

    EXPECT_EQ(sealkitInit(), 0);
    EXPECT_EQ(sealkitInit(), 0);
    EXPECT_EQ(randBytes(buffer.data(), 64), 0);
    EXPECT_FALSE(AllZero(buffer));
    std::vector<unsigned char> second(64);
    EXPECT_EQ(randBytes(second.data(), 64), 0);
    EXPECT_NE(buffer, second);
    EXPECT_EQ(randSeed("some entropy", 12), 0);

    EXPECT_EQ(sealkitEnd(), 0);
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    EXPECT_EQ(randBytes(buffer.data(), 64), -1213);
    EXPECT_TRUE(AllZero(buffer));
    // Seeded with 32 bytes of estimate, the source works without init.
    const std::vector<unsigned char> seed(20, 0x5A);
    EXPECT_EQ(randSeed(seed.data(), 20), 0);
    EXPECT_EQ(randBytes(buffer.data(), 64), -1213);
    EXPECT_EQ(randSeed(seed.data(), 12), 0);
    EXPECT_EQ(randBytes(buffer.data(), 64), 0);
    EXPECT_FALSE(AllZero(buffer));
    // And the next init and end start the count again.
    EXPECT_EQ(sealkitInit(), 0);
    EXPECT_EQ(sealkitEnd(), 0);
    EXPECT_EQ(randBytes(buffer.data(), 64), -1213);
}

TEST(SealFrame, ManyEndInitCyclesKeepWorking)
{
    unsigned char bytes[16];
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(sealkitInit(), 0);
        ASSERT_NE(SealInternal::RsaLock(), nullptr);
        ASSERT_EQ(randBytes(bytes, sizeof bytes), 0);
        ASSERT_EQ(sealkitEnd(), 0);
    }
    EXPECT_EQ(SealInternal::RsaLock(), nullptr);
}

TEST(SealFrame, CallsWorkWithoutInitAndDestroyAcceptsNull)
{
    unsigned char digest[20];
    int length = 0;
    ASSERT_EQ(sealkitEnd(), 0);
    EXPECT_EQ(hashAlgData(SEALKIT_HASH_MD4, "abc", 3, digest, &length), 0);
    SKConvCtx* conv = nullptr;
    EXPECT_EQ(convCreate(SEALKIT_CONV_RC4_128, &conv), 0);
    convDestroy(conv);
    hashDestroy(nullptr);
    hmacDestroy(nullptr);
    convDestroy(nullptr);
    osDestroyMemPool(nullptr);
    osDestroyPack(nullptr);
    osDestroyLock(nullptr);
    osDestroyEvent(nullptr);
    sealkitFree(nullptr);
}

int g_driverLoads = 0;
int g_driverUnloads = 0;

TEST(SealFrame, DriverHooksRunOncePerInitAndEnd)
{
    ASSERT_EQ(sealkitEnd(), 0);
    SealInternal::SetDriverHooks({[] { ++g_driverLoads; }, [] { ++g_driverUnloads; }});
    EXPECT_EQ(sealkitInit(), 0);
    EXPECT_EQ(sealkitInit(), 0);
    EXPECT_EQ(g_driverLoads, 1);
    EXPECT_EQ(g_driverUnloads, 0);
    EXPECT_EQ(sealkitEnd(), 0);
    EXPECT_EQ(sealkitEnd(), 0);
    EXPECT_EQ(g_driverUnloads, 1);
    SealInternal::SetDriverHooks({});
}

TEST(SealFrame, TheHostsOpenSSLContextIsLeftAlone)
{
    // The library's legacy digests work from its own context...
    unsigned char digest[20];
    int length = 0;
    ASSERT_EQ(hashAlgData(SEALKIT_HASH_MD4, "abc", 3, digest, &length), 0);
    SKConvCtx* rc4 = nullptr;
    ASSERT_EQ(convCreate(SEALKIT_CONV_RC4_40, &rc4), 0);
    convDestroy(rc4);
    // ...while the process's default context still has no legacy provider.
    EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
    EVP_MD* md4 = EVP_MD_fetch(nullptr, "MD4", nullptr);
    EXPECT_EQ(md4, nullptr);
    EVP_MD_free(md4);
    ERR_clear_error();
}

TEST(SealFrame, LibraryFolderIsTheFolderOfTheLoadedFile)
{
    // Linked statically here, so the module is this test program.
    const std::string folder = SealInternal::LibraryFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string path = self;
    EXPECT_EQ(path.substr(0, path.rfind('/') + 1), folder);
    EXPECT_EQ(SealInternal::LibraryFilePath("libSealcard.so"), folder + "libSealcard.so");
}

} // namespace

} // namespace SealFrame_test
