// The hash and hmac families against published vectors and against the
// openssl command line, fed in random splits.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

#include "SealTestSupport.h"
#include "sealkit.h"

namespace SealHash_test {

namespace {

using SealTest::AsBytes;
using SealTest::Bytes;
using SealTest::FromHex;
using SealTest::Hex;

std::string DigestHex(int id, const Bytes& data)
{
    unsigned char digest[20];
    int length = -1;
    EXPECT_EQ(hashAlgData(id, data.data(), static_cast<int>(data.size()), digest, &length), 0);
    return Hex(digest, static_cast<std::size_t>(length));
}

// Feeds the data in random spans, empty ones included.
std::string DigestInSplits(int id, const Bytes& data, std::mt19937_64& rng)
{
    SKHashCtx* context = nullptr;
    EXPECT_EQ(hashCreate(id, &context), 0);
    EXPECT_EQ(hashInit(context), 0);
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t piece = std::min(data.size() - at, SealTest::RandomSize(rng, 200));
        EXPECT_EQ(hashUpdate(context, data.data() + at, static_cast<int>(piece)), 0);
        at += piece;
    }
    unsigned char digest[20];
    int length = 0;
    EXPECT_EQ(hashFinal(context, digest, &length), 0);
    hashDestroy(context);
    return Hex(digest, static_cast<std::size_t>(length));
}

struct DigestVector
{
    int id;
    std::string input;
    std::string digest;
};

const std::string ALNUM = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::string DIGITS80 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
const std::string TWO_BLOCKS = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

TEST(SealHash, PublishedVectors)
{
    const DigestVector vectors[] = {
        {SEALKIT_HASH_MD2, "", "8350e5a3e24c153df2275c9f80692773"},
        {SEALKIT_HASH_MD2, "a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
        {SEALKIT_HASH_MD2, "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
        {SEALKIT_HASH_MD2, "message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
        {SEALKIT_HASH_MD2, "abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
        {SEALKIT_HASH_MD2, ALNUM, "da33def2a42df13975352846c30338cd"},
        {SEALKIT_HASH_MD2, DIGITS80, "d5976f79d83d3a0dc9806c3c66f3efd8"},
        {SEALKIT_HASH_MD4, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {SEALKIT_HASH_MD4, "a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {SEALKIT_HASH_MD4, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {SEALKIT_HASH_MD4, "message digest", "d9130a8164549fe818874806e1c7014b"},
        {SEALKIT_HASH_MD4, "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {SEALKIT_HASH_MD4, ALNUM, "043f8582f241db351ce627e153e7f0e4"},
        {SEALKIT_HASH_MD4, DIGITS80, "e33b4ddc9c38f2199c3e7b164fcc0536"},
        {SEALKIT_HASH_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {SEALKIT_HASH_MD5, "a", "0cc175b9c0f1b6a831c399e269772661"},
        {SEALKIT_HASH_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {SEALKIT_HASH_MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {SEALKIT_HASH_MD5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {SEALKIT_HASH_MD5, ALNUM, "d174ab98d277d9f5a5611c2c9f419d9f"},
        {SEALKIT_HASH_MD5, DIGITS80, "57edf4a22be3c955ac49da2e2107b67a"},
        {SEALKIT_HASH_SHA0, "abc", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
        {SEALKIT_HASH_SHA0, TWO_BLOCKS, "d2516ee1acfa5baf33dfc1c471e438449ef134c8"},
        {SEALKIT_HASH_SHA0, std::string(1000000, 'a'), "3232affa48628a26653b5aaa44541fd90d690603"},
        {SEALKIT_HASH_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {SEALKIT_HASH_SHA1, TWO_BLOCKS, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {SEALKIT_HASH_SHA1, std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {SEALKIT_HASH_RIPEMD160, "", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {SEALKIT_HASH_RIPEMD160, "a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {SEALKIT_HASH_RIPEMD160, "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {SEALKIT_HASH_RIPEMD160, "message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {SEALKIT_HASH_RIPEMD160, "abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {SEALKIT_HASH_RIPEMD160, TWO_BLOCKS, "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {SEALKIT_HASH_RIPEMD160, ALNUM, "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {SEALKIT_HASH_RIPEMD160, DIGITS80, "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
        {SEALKIT_HASH_RIPEMD160, std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
        // Pad type 1: the empty input leaves the two initial values.
        {SEALKIT_HASH_MDC2, "", "52525252525252522525252525252525"},
        {SEALKIT_HASH_MDC2, "Now is the time for all ", "42e50cd224baceba760bdd2bd409281a"},
        {SEALKIT_HASH_MDC2, "The quick brown fox jumps over the lazy dog", "000ed54e093d61679aefbeae05bfe33a"},
        {SEALKIT_HASH_MDC2, "The quick brown fox jumps over the lazy cog", "775f59f8e51aec29c57ac6ab850d58e8"},
    };
    std::mt19937_64 rng(1);
    for (const DigestVector& v : vectors) {
        EXPECT_EQ(DigestHex(v.id, AsBytes(v.input)), v.digest) << v.id << " " << v.input.substr(0, 30);
        EXPECT_EQ(DigestInSplits(v.id, AsBytes(v.input), rng), v.digest) << v.id;
    }
}

TEST(SealHash, RandomInputsInSplitsEqualOpensslDgst)
{
    TestSupport::TempDir dir;
    std::mt19937_64 rng(2);
    const std::pair<int, const char*> algorithms[] = {{SEALKIT_HASH_MD4, "-md4"},
                                                      {SEALKIT_HASH_MD5, "-md5"},
                                                      {SEALKIT_HASH_SHA1, "-sha1"},
                                                      {SEALKIT_HASH_RIPEMD160, "-ripemd160"}};
    constexpr int INPUTS = 24;
    std::vector<Bytes> inputs;
    std::vector<std::string> files;
    for (int i = 0; i < INPUTS; ++i) {
        // The block edges and the empty input among the random lengths.
        const std::size_t size = i < 4 ? std::size_t(i == 0 ? 0 : 63 + i) : SealTest::RandomSize(rng, 10000);
        inputs.push_back(SealTest::RandomBytes(rng, size));
        files.push_back(dir.file("in" + std::to_string(i)));
        TestSupport::WriteFile(files.back(), SealTest::AsString(inputs.back()));
    }
    for (const auto& [id, option] : algorithms) {
        std::vector<std::string> arguments{"dgst", "-provider", "default", "-provider", "legacy", option, "-r"};
        arguments.insert(arguments.end(), files.begin(), files.end());
        std::istringstream lines(SealTest::Openssl(arguments));
        for (int i = 0; i < INPUTS; ++i) {
            std::string expected, name;
            lines >> expected >> name;
            EXPECT_EQ(DigestInSplits(id, inputs[i], rng), expected) << option << " input " << i;
        }
    }
}

TEST(SealHash, ContextRules)
{
    unsigned char digest[20];
    std::memset(digest, 0xEE, sizeof digest);
    int length = -1;
    // Id 0 writes nothing and reports a length of 0.
    EXPECT_EQ(hashAlgData(SEALKIT_HASH_NONE, "abc", 3, digest, &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(digest[0], 0xEE);

    SKHashCtx* md5 = nullptr;
    SKHashCtx* sha1 = nullptr;
    ASSERT_EQ(hashCreate(SEALKIT_HASH_MD5, &md5), 0);
    ASSERT_EQ(hashCreate(SEALKIT_HASH_SHA1, &sha1), 0);
    // Never initialised: refused, not digested from stale bytes.
    EXPECT_EQ(hashUpdate(md5, "a", 1), -1005);
    EXPECT_EQ(hashFinal(md5, digest, &length), -1005);
    // A null out length: only the digest is written.
    ASSERT_EQ(hashInit(md5), 0);
    ASSERT_EQ(hashUpdate(md5, "abc", 3), 0);
    EXPECT_EQ(hashFinal(md5, digest, nullptr), 0);
    EXPECT_EQ(Hex(digest, 16), "900150983cd24fb0d6963f7d28e17f72");

    // A copy across ids is refused and leaves the destination as it was.
    ASSERT_EQ(hashInit(sha1), 0);
    ASSERT_EQ(hashUpdate(sha1, "ab", 2), 0);
    ASSERT_EQ(hashInit(md5), 0);
    ASSERT_EQ(hashUpdate(md5, "zz", 2), 0);
    EXPECT_EQ(hashCopy(sha1, md5), -1201);
    ASSERT_EQ(hashUpdate(sha1, "c", 1), 0);
    ASSERT_EQ(hashFinal(sha1, digest, &length), 0);
    EXPECT_EQ(Hex(digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");

    // A copy of the same id carries the running state.
    SKHashCtx* copy = nullptr;
    ASSERT_EQ(hashCreate(SEALKIT_HASH_MD5, &copy), 0);
    ASSERT_EQ(hashInit(md5), 0);
    ASSERT_EQ(hashUpdate(md5, "ab", 2), 0);
    ASSERT_EQ(hashCopy(copy, md5), 0);
    ASSERT_EQ(hashUpdate(copy, "c", 1), 0);
    ASSERT_EQ(hashFinal(copy, digest, &length), 0);
    EXPECT_EQ(Hex(digest, 16), "900150983cd24fb0d6963f7d28e17f72");

    int value = 0;
    EXPECT_EQ(hashCtrl(md5, 0, 0, &value, nullptr, nullptr), 0);
    EXPECT_EQ(value, SEALKIT_HASH_MD5);
    EXPECT_EQ(hashCtrl(md5, 3, 0, &value, nullptr, nullptr), -1203);
    hashDestroy(md5);
    hashDestroy(sha1);
    hashDestroy(copy);
    hashDestroy(nullptr);

    struct Sizes
    {
        int id, digest, block;
    };
    const Sizes sizes[] = {{0, 0, 0}, {4097, 16, 16}, {4098, 16, 64}, {4099, 16, 64},
                           {4100, 20, 64}, {4101, 20, 64}, {4102, 20, 64}, {4103, 16, 8}};
    for (const Sizes& s : sizes) {
        int digestSize = -1, blockSize = -1, id = -1;
        EXPECT_EQ(hashAlgCtrl(s.id, 0, 0, &id, nullptr, nullptr), 0);
        EXPECT_EQ(hashAlgCtrl(s.id, 1, 0, &digestSize, nullptr, nullptr), 0);
        EXPECT_EQ(hashAlgCtrl(s.id, 2, 0, &blockSize, nullptr, nullptr), 0);
        EXPECT_EQ(id, s.id);
        EXPECT_EQ(digestSize, s.digest) << s.id;
        EXPECT_EQ(blockSize, s.block) << s.id;
    }
    SKHashCtx* none = nullptr;
    EXPECT_EQ(hashCreate(4104, &none), -1201);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(hashAlgCtrl(1, 0, 0, &value, nullptr, nullptr), -1201);
}

std::string MacHex(int id, const Bytes& key, const Bytes& data)
{
    unsigned char mac[20];
    int length = 0;
    // A null key means "the last key", so an empty one is passed as a real pointer.
    const uint8_t empty = 0;
    EXPECT_EQ(hmacAlgData(id, key.empty() ? &empty : key.data(), static_cast<int>(key.size()), data.data(),
                          static_cast<int>(data.size()), mac, &length),
              0);
    return Hex(mac, static_cast<std::size_t>(length));
}

TEST(SealHmac, RFC2202)
{
    struct MacVector
    {
        Bytes key;
        Bytes data;
        const char* md5;
        const char* sha1;  // the SHA-1 cases use the longer keys of the same pattern
        Bytes sha1Key;
    };
    Bytes counting;
    for (int i = 1; i <= 25; ++i)
        counting.push_back(static_cast<uint8_t>(i));
    const MacVector vectors[] = {
        {Bytes(16, 0x0b), AsBytes("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d",
         "b617318655057264e28bc0b6fb378c8ef146be00", Bytes(20, 0x0b)},
        {AsBytes("Jefe"), AsBytes("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738",
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79", AsBytes("Jefe")},
        {Bytes(16, 0xaa), Bytes(50, 0xdd), "56be34521d144c88dbb8c733f0e8b3f6",
         "125d7342b9ac11cd91a39af48aa17b4f63f175d3", Bytes(20, 0xaa)},
        {counting, Bytes(50, 0xcd), "697eaf0aca3a3aea3a75164746ffaa79", "4c9007f4026250c6bc8414f9bf50c86c2d7235da",
         counting},
        {Bytes(16, 0x0c), AsBytes("Test With Truncation"), "56461ef2342edc00f9bab995690efd4c",
         "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04", Bytes(20, 0x0c)},
        {Bytes(80, 0xaa), AsBytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd", "aa4ae5e15272d00e95705637ce8a3b55ed402112", Bytes(80, 0xaa)},
        {Bytes(80, 0xaa), AsBytes("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "6f630fad67cda0ee1fb1f562db3aa53e", "e8e99d0f45237d786d6bbaa7965c7808bbff1a91", Bytes(80, 0xaa)},
    };
    for (const MacVector& v : vectors) {
        EXPECT_EQ(MacHex(SEALKIT_HASH_MD5, v.key, v.data), v.md5);
        EXPECT_EQ(MacHex(SEALKIT_HASH_SHA1, v.sha1Key, v.data), v.sha1);
    }
}

TEST(SealHmac, KeysAroundTheBlockSizeEqualOpenssl)
{
    TestSupport::TempDir dir;
    std::mt19937_64 rng(3);
    const Bytes data = SealTest::RandomBytes(rng, 300);
    TestSupport::WriteFile(dir.file("data"), SealTest::AsString(data));
    const std::pair<int, const char*> algorithms[] = {{SEALKIT_HASH_MD4, "-md4"},
                                                      {SEALKIT_HASH_MD5, "-md5"},
                                                      {SEALKIT_HASH_SHA1, "-sha1"},
                                                      {SEALKIT_HASH_RIPEMD160, "-ripemd160"}};
    struct Case
    {
        int id;
        const char* option;
        Bytes key;
    };
    std::vector<Case> cases;
    // One script, one process start from this program, one output line a case.
    std::string script = "set -e\n";
    for (const auto& [id, option] : algorithms) {
        for (std::size_t keyLength : {std::size_t(0), std::size_t(64), std::size_t(65)}) {
            Case c{id, option, SealTest::RandomBytes(rng, keyLength)};
            // The command line takes no empty key; a block of zeros pads to the same inner key.
            const std::string hexKey = c.key.empty() ? std::string(128, '0') : Hex(c.key);
            script += std::string("openssl dgst -provider default -provider legacy ") + option +
                      " -r -mac HMAC -macopt hexkey:" + hexKey + " " + dir.file("data") + "\n";
            cases.push_back(std::move(c));
        }
    }
    TestSupport::WriteFile(dir.file("mac.sh"), script);
    const TestSupport::CommandResult result = TestSupport::RunCommand({"sh", dir.file("mac.sh")});
    ASSERT_EQ(result.exitCode, 0);
    std::istringstream lines(result.output);
    for (const Case& c : cases) {
        std::string expected, name;
        lines >> expected >> name;
        EXPECT_EQ(MacHex(c.id, c.key, data), expected) << c.option << " key " << c.key.size();
    }
}

// RFC 2104 written out over plain digests, with the padded key cut to the block.
std::string ReferenceMac(int id, int block, const Bytes& key, const Bytes& data)
{
    Bytes padded(64, 0);
    if (static_cast<int>(key.size()) > block) {
        unsigned char digest[20];
        int length = 0;
        EXPECT_EQ(hashAlgData(id, key.data(), static_cast<int>(key.size()), digest, &length), 0);
        std::memcpy(padded.data(), digest, static_cast<std::size_t>(length));
    } else {
        std::copy(key.begin(), key.end(), padded.begin());
    }
    Bytes inner, outer;
    for (int i = 0; i < block; ++i) {
        inner.push_back(padded[i] ^ 0x36);
        outer.push_back(padded[i] ^ 0x5C);
    }
    inner.insert(inner.end(), data.begin(), data.end());
    unsigned char digest[20];
    int length = 0;
    EXPECT_EQ(hashAlgData(id, inner.data(), static_cast<int>(inner.size()), digest, &length), 0);
    outer.insert(outer.end(), digest, digest + length);
    EXPECT_EQ(hashAlgData(id, outer.data(), static_cast<int>(outer.size()), digest, &length), 0);
    return Hex(digest, static_cast<std::size_t>(length));
}

TEST(SealHmac, ShortBlockDigestsUseOnlyTheirBlockOfThePaddedKey)
{
    const Bytes data = AsBytes("sixteen byte blocks and eight byte blocks");
    struct Case
    {
        int id, block;
        std::size_t keyLength;
    };
    // Keys below, at and above each block size (the last ones digested first).
    const Case cases[] = {{SEALKIT_HASH_MD2, 16, 5},  {SEALKIT_HASH_MD2, 16, 16}, {SEALKIT_HASH_MD2, 16, 17},
                          {SEALKIT_HASH_MDC2, 8, 5}, {SEALKIT_HASH_MDC2, 8, 8},  {SEALKIT_HASH_MDC2, 8, 12},
                          {SEALKIT_HASH_SHA0, 64, 65}};
    for (const Case& c : cases) {
        Bytes key;
        for (std::size_t i = 0; i < c.keyLength; ++i)
            key.push_back(static_cast<uint8_t>(0x41 + i));
        EXPECT_EQ(MacHex(c.id, key, data), ReferenceMac(c.id, c.block, key, data)) << c.id << " " << c.keyLength;
    }
}

TEST(SealHmac, NullKeyRestartsUnderTheLastKey)
{
    SKHmacCtx* mac = nullptr;
    ASSERT_EQ(hmacCreate(SEALKIT_HASH_SHA1, &mac), 0);
    unsigned char first[20], second[20];
    int length = 0;
    ASSERT_EQ(hmacData(mac, "Jefe", 4, "garbage", 7, first, &length), 0);
    ASSERT_EQ(hmacInit(mac, nullptr, 0), 0);
    ASSERT_EQ(hmacUpdate(mac, "what do ya want ", 16), 0);
    ASSERT_EQ(hmacUpdate(mac, "for nothing?", 12), 0);
    ASSERT_EQ(hmacFinal(mac, second, nullptr), 0);
    EXPECT_EQ(Hex(second, 20), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    hmacDestroy(mac);
    hmacDestroy(nullptr);
    EXPECT_EQ(hmacCreate(77, &mac), -1201);
    EXPECT_EQ(mac, nullptr);
}

} // namespace

} // namespace SealHash_test
