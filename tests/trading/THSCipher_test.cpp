/*
 * Checks DES, the MD5 and MD2 digests, the key made from a text, and the RSA private operations
 * against published vectors and against what the openssl program gives for the same input. The RSA
 * tests share one generated key, written out as a fixed-layout image that the functions under test
 * read. MD2 and the signature go through a library bound at run time, and that binding is global
 * to the program: the loader test takes it away and has to put it back. The functions do not
 * report success alike, it being 0, 1 or false.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "SealTestSupport.h"
#include "SealkitBinding.h"
#include "THSCipher.h"
#include "TestSupport.h"

namespace THSCipher_test {
namespace {

using SealTest::AsBytes;
using SealTest::Bytes;
using SealTest::FromHex;
using SealTest::Hex;
using SealTest::Openssl;

// The signature and MD2 need the built library; loaded once for the program.
class SealkitOnce
{
public:
    // The static runs the load on the first call and keeps the answer, so later calls neither load
    // again nor notice an unload. A test that unloads the library must therefore load it again
    // itself.
    static bool Loaded()
    {
        static const bool loaded = LoadSealkitFrom(DV_SEALKIT_LIBRARY);
        return loaded;
    }
};

// Each argument is 16 hex digits, 8 bytes, and the three make the 24-byte key. A zero K2 and K3
// give single DES, because the middle decipher and the last encipher under the same key cancel
// out.
Bytes key24(const std::string& k1, const std::string& k2, const std::string& k3)
{
    Bytes k = FromHex(k1 + k2 + k3);
    EXPECT_EQ(k.size(), 24u);
    return k;
}

// Works in place on its own copy of data, so input and output are the same buffer. The length must
// be a multiple of 8, as nothing is padded; decipher is 0 to encipher and 1 to decipher.
Bytes des3Cbc(const Bytes& key, const Bytes& iv, Bytes data, int decipher)
{
    const int length = static_cast<int>(data.size());
    EXPECT_EQ(Des3CbcCrypt(data.data(), data.data(), &length, key.data(), iv.data(), decipher), 0);
    return data;
}

TEST(THSCipherDes, PublishedVectors)
{
    struct Row
    {
        const char* name;
        Bytes key;
        const char* iv;
        std::string plain;
        const char* cipher;
        // Set where the published value covers one block: the comparison then takes the first 16
        // hex digits, 8 bytes, of the output.
        bool firstBlockOnly;
    };
    const Row rows[] = {
        // The FIPS 81 CBC example: single DES is K2 = K3 = 0.
        {"des-cbc", key24("0123456789abcdef", "0000000000000000", "0000000000000000"), "1234567890abcdef",
         "Now is the time for all ", "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6", false},
        // SP 800-67's three-key example; under a zero IV the first CBC block is the ECB block.
        {"tdea", key24("0123456789ABCDEF", "23456789ABCDEF01", "456789ABCDEF0123"), "0000000000000000",
         "The qufck brown fox jump", "a826fd8ce53b855f", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes out = des3Cbc(row.key, FromHex(row.iv), AsBytes(row.plain), 0);
        const std::string hex = Hex(out);
        EXPECT_EQ(row.firstBlockOnly ? hex.substr(0, 16) : hex, row.cipher);
        EXPECT_EQ(des3Cbc(row.key, FromHex(row.iv), out, 1), AsBytes(row.plain));
    }
    uint8_t block[8];
    DesCryptBlock(FromHex("0123456789ABCDEF").data(), block, FromHex("133457799BBCDFF1").data(), 0);
    EXPECT_EQ(Hex(block, 8), "85e813540f0ab405");
}

TEST(THSCipherDes, AgreesWithOpensslCommandLine)
{
    TestSupport::TempDir dir;
    std::mt19937_64 rng(61);
    // 200 bytes are 25 whole blocks, which -nopad requires of the openssl runs below.
    const Bytes data = SealTest::RandomBytes(rng, 200);
    TestSupport::WriteFile(dir.file("plain"), SealTest::AsString(data));
    const Bytes key = SealTest::RandomBytes(rng, 24);
    const Bytes iv = SealTest::RandomBytes(rng, 8);
    const std::string expected3 = Openssl({"enc", "-des-ede3-cbc", "-nopad", "-K", Hex(key), "-iv", Hex(iv), "-in",
                                           dir.file("plain")});
    EXPECT_EQ(SealTest::AsString(des3Cbc(key, iv, data, 0)), expected3);
    // Key bytes 8-23 zero, as the session leaves them: plain DES-CBC under bytes 0-7.
    Bytes singleKey(key.begin(), key.begin() + 8);
    singleKey.resize(24, 0);
    // OpenSSL 3 keeps single DES in the legacy provider. The default provider has to be named as
    // well, because naming one explicitly stops it from being loaded by itself.
    const std::string expected1 = Openssl({"enc", "-des-cbc", "-provider", "legacy", "-provider", "default",
                                           "-nopad", "-K", Hex(Bytes(key.begin(), key.begin() + 8)), "-iv", Hex(iv),
                                           "-in", dir.file("plain")});
    EXPECT_EQ(SealTest::AsString(des3Cbc(singleKey, iv, data, 0)), expected1);
}

TEST(THSCipherDes, LengthsAndChaining)
{
    const Bytes key = FromHex("0123456789abcdeffedcba98765432100123456789abcdef");
    const Bytes iv = FromHex("0102030405060708");
    // 12 is not a multiple of 8: the call returns -1 and must leave the buffer as it was. Length 0
    // is accepted as nothing to do.
    Bytes twelve(12, 0x5a);
    const Bytes before = twelve;
    int length = 12;
    EXPECT_EQ(Des3CbcCrypt(twelve.data(), twelve.data(), &length, key.data(), iv.data(), 0), -1);
    EXPECT_EQ(twelve, before);
    length = 0;
    EXPECT_EQ(Des3CbcCrypt(twelve.data(), twelve.data(), &length, key.data(), iv.data(), 0), 0);
    // No chaining carried from one call to the next, and the IV is left alone.
    const Bytes data(32, 0x11);
    Bytes ivCopy = iv;
    EXPECT_EQ(des3Cbc(key, ivCopy, data, 0), des3Cbc(key, ivCopy, data, 0));
    EXPECT_EQ(ivCopy, iv);

    // ECB buffer: enciphering 13 bytes writes 16; deciphering 13 writes 8 and keeps 13.
    const Bytes k8 = FromHex("133457799BBCDFF1");
    // Filled with 0xEE so that bytes 13 to 15 are not zero beforehand. The tail block expected
    // below is 9 to 13 and three zeros, so the match shows that the function pads with zeros and
    // not with what lay in the buffer.
    Bytes buffer(16, 0xEE);
    for (int i = 0; i < 13; ++i)
        buffer[i] = static_cast<uint8_t>(i + 1);
    length = 13;
    DesCryptBuffer(buffer.data(), buffer.data(), &length, k8.data(), 0);
    EXPECT_EQ(length, 16);
    Bytes tailBlock(8, 0);
    for (int i = 0; i < 5; ++i)
        tailBlock[i] = static_cast<uint8_t>(9 + i);
    uint8_t expectedTail[8];
    DesCryptBlock(tailBlock.data(), expectedTail, k8.data(), 0);
    EXPECT_EQ(Hex(buffer.data() + 8, 8), Hex(expectedTail, 8));
    Bytes cut(13, 0x33);
    // Only one whole block fits in 13 bytes. The other five are copied across undeciphered: out
    // starts as 0x77 and must end with cut's 0x33.
    Bytes out(13, 0x77);
    length = 13;
    DesCryptBuffer(cut.data(), out.data(), &length, k8.data(), 1);
    EXPECT_EQ(length, 13);
    uint8_t first[8];
    DesCryptBlock(cut.data(), first, k8.data(), 1);
    EXPECT_EQ(Hex(out.data(), 8), Hex(first, 8));
    EXPECT_EQ(Hex(out.data() + 8, 5), Hex(cut.data() + 8, 5));
}

TEST(THSCipherDigest, PublishedVectors)
{
    ASSERT_TRUE(SealkitOnce::Loaded());
    struct Row
    {
        int algorithm;
        const char* text;
        const char* digest;
    };
    const Row rows[] = {
        {THS_DIGEST_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {THS_DIGEST_MD5, "a", "0cc175b9c0f1b6a831c399e269772661"},
        {THS_DIGEST_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {THS_DIGEST_MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {THS_DIGEST_MD2, "", "8350e5a3e24c153df2275c9f80692773"},
        {THS_DIGEST_MD2, "a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
        {THS_DIGEST_MD2, "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
        {THS_DIGEST_MD2, "message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.algorithm) + " " + row.text);
        uint8_t out[16] = {};
        int outLength = 0;
        // Returns 0 on success, while Md5Digest below returns 1.
        EXPECT_EQ(DigestData(out, &outLength, reinterpret_cast<const uint8_t*>(row.text),
                             static_cast<int>(std::strlen(row.text)), row.algorithm),
                  0);
        EXPECT_EQ(outLength, 16);
        EXPECT_EQ(Hex(out, 16), row.digest);
    }
    uint8_t md5[16];
    EXPECT_EQ(Md5Digest(reinterpret_cast<const uint8_t*>("abc"), 3, md5), 1);
    EXPECT_EQ(Hex(md5, 16), "900150983cd24fb0d6963f7d28e17f72");
    // An algorithm number that is not supported must change nothing: the 0xA5 bytes and the length
    // 99 are there to be found again.
    uint8_t untouched[16];
    std::memset(untouched, 0xA5, sizeof untouched);
    int length = 99;
    EXPECT_EQ(DigestData(untouched, &length, reinterpret_cast<const uint8_t*>("abc"), 3, 4),
              THS_DIGEST_ALGORITHM_ERROR);
    EXPECT_EQ(length, 99);
    for (uint8_t b : untouched)
        EXPECT_EQ(b, 0xA5);
}

// Traced for "12345" with mask 0x80: 0x31|0x80 = b1, then (0x32|0x80)^0x31 = 83, and so on to the
// sixth byte, (0x00|0x80)^0x35 = b5. The XOR uses the previous text byte without the mask. Text
// past the eighth byte is ignored, so the last row equals the first.
TEST(THSCipherKey, MakeKeyFromText)
{
    struct Row
    {
        std::string text;
        uint8_t mask;
        const char* key;
    };
    // k0 = t0|M, ki = (ti|M) ^ t(i-1); missing bytes are zero.
    const Row rows[] = {
        {"12345678", 0x00, "310301070103010f"},
        {"12345", 0x00, "3103010701350000"},
        {"12345", 0x80, "b183818781b58080"},
        {"", 0x5a, "5a5a5a5a5a5a5a5a"},
        {"1234567890", 0x00, "310301070103010f"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text + " mask " + std::to_string(row.mask));
        uint8_t key[8];
        MakeKeyFromText(key, row.text, row.mask);
        EXPECT_EQ(Hex(key, 8), row.key);
    }
}

// A 512-bit key from `openssl genrsa`, as the session key image.
class THSCipherRsa : public ::testing::Test
{
protected:
    // Makes the key once for the fixture, because the tests need it in two forms: the PEM file for
    // openssl and the image for the code under test.
    static void SetUpTestSuite()
    {
        s_dir = new TestSupport::TempDir;
        Openssl({"genrsa", "-out", s_dir->file("key.pem"), "512"});
        BIO* bio = BIO_new_file(s_dir->file("key.pem").c_str(), "r");
        ASSERT_NE(bio, nullptr);
        EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        ASSERT_NE(pkey, nullptr);
        s_image.assign(THSSessionKey::SIZE, 0);
        s_image[0] = 0x00;
        s_image[1] = 0x02;  // 512 bits, little-endian
        struct Field
        {
            const char* name;
            int offset;
            int width;
        };
        const Field fields[] = {
            {OSSL_PKEY_PARAM_RSA_N, THSSessionKey::N_OFFSET, 256},
            {OSSL_PKEY_PARAM_RSA_E, THSSessionKey::E_OFFSET, 256},
            {OSSL_PKEY_PARAM_RSA_D, THSSessionKey::D_OFFSET, 256},
            {OSSL_PKEY_PARAM_RSA_FACTOR1, THSSessionKey::P_OFFSET, 128},
            {OSSL_PKEY_PARAM_RSA_FACTOR2, THSSessionKey::Q_OFFSET, 128},
            {OSSL_PKEY_PARAM_RSA_EXPONENT1, THSSessionKey::DP_OFFSET, 128},
            {OSSL_PKEY_PARAM_RSA_EXPONENT2, THSSessionKey::DQ_OFFSET, 128},
            {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, THSSessionKey::QINV_OFFSET, 128},
        };
        for (const Field& f : fields) {
            BIGNUM* bn = nullptr;
            ASSERT_EQ(EVP_PKEY_get_bn_param(pkey, f.name, &bn), 1) << f.name;
            // Writes the number big-endian, with leading zeros up to the field's width. The 64
            // bytes of a 512-bit n thus end up at 192 to 255 of its 256-byte field, where s_n is
            // taken from.
            ASSERT_EQ(BN_bn2binpad(bn, s_image.data() + f.offset, f.width), f.width);
            if (std::string(f.name) == OSSL_PKEY_PARAM_RSA_N)
                s_n = Bytes(s_image.begin() + f.offset + 192, s_image.begin() + f.offset + 256);
            BN_free(bn);
        }
        EVP_PKEY_free(pkey);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    static std::string file(const std::string& name) { return s_dir->file(name); }
    // The public operation, so the tests can make blocks of any shape.
    static Bytes rawPublic(const Bytes& block)
    {
        // Without padding openssl wants a block of exactly the modulus size, 64 bytes, and a value
        // below n. The blocks passed in start with a zero byte, which keeps them below.
        TestSupport::WriteFile(file("raw.in"), SealTest::AsString(block));
        Openssl({"pkeyutl", "-encrypt", "-inkey", file("key.pem"), "-pkeyopt", "rsa_padding_mode:none", "-in",
                 file("raw.in"), "-out", file("raw.out")});
        return AsBytes(TestSupport::ReadFile(file("raw.out")));
    }

    static TestSupport::TempDir* s_dir;
    static Bytes s_image;
    static Bytes s_n;
};
TestSupport::TempDir* THSCipherRsa::s_dir = nullptr;
Bytes THSCipherRsa::s_image;
Bytes THSCipherRsa::s_n;

TEST_F(THSCipherRsa, DecryptsOpensslPkcs1Output)
{
    // 8 bytes, none, and 53, the most a 64-byte block carries after the 11 bytes PKCS #1 needs: 0,
    // 2, eight of padding and a zero.
    for (const std::string& message : {std::string("12345678"), std::string(""), std::string(53, 'x')}) {
        SCOPED_TRACE(message.size());
        TestSupport::WriteFile(file("msg"), message);
        Openssl({"pkeyutl", "-encrypt", "-inkey", file("key.pem"), "-in", file("msg"), "-out", file("msg.enc")});
        const Bytes cipher = AsBytes(TestSupport::ReadFile(file("msg.enc")));
        ASSERT_EQ(cipher.size(), 64u);
        uint8_t out[256];
        int outLength = -1;
        int error = 0;
        ASSERT_EQ(RsaPrivateDecrypt(cipher.data(), 64, out, &outLength, s_image.data(), &error), 1) << error;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), outLength), message);
    }
}

TEST_F(THSCipherRsa, RawBlockEqualsPaddingNone)
{
    std::mt19937_64 rng(7);
    Bytes block = SealTest::RandomBytes(rng, 64);
    block[0] = 0x01;  // below n
    TestSupport::WriteFile(file("block"), SealTest::AsString(block));
    const std::string expected = Openssl({"pkeyutl", "-decrypt", "-inkey", file("key.pem"), "-pkeyopt",
                                          "rsa_padding_mode:none", "-in", file("block")});
    uint8_t out[256];
    int outLength = 0;
    // Gives the raw result with no padding taken off, and returns 0 on success where
    // RsaPrivateDecrypt returns 1.
    ASSERT_EQ(RsaPrivateBlock(out, &outLength, block.data(), 64, s_image.data()), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), outLength), expected);
}

TEST_F(THSCipherRsa, BadBlocksFailWithTheirCodes)
{
    // Lays out 0, type, padding bytes, then zeros: the first of them is the separator and the rest
    // the message, so its length is 61 - padding, 41 for 20. With zero false the block is filled
    // with 0x5c to the end and has no separator.
    const auto pkcs = [](uint8_t type, int padding, int messageLength, bool zero) {
        Bytes b(64, 0);
        b[1] = type;
        for (int i = 0; i < padding; ++i)
            b[2 + i] = 0x5c;
        if (!zero)
            for (int i = 2 + padding; i < 64; ++i)
                b[i] = 0x5c;
        else
            (void)messageLength;
        return b;
    };
    Bytes nPlusNothing = s_n;
    struct Row
    {
        const char* name;
        Bytes input;
        // True for blocks that must come out of the private operation in the given shape, so they
        // go through the public one first. The last two rows are refused for their value or size
        // and go in as they are.
        bool encipherFirst;
        int code;
    };
    const Row rows[] = {
        {"block type 1", pkcs(1, 20, 41, true), true, THS_RSA_DATA_ERROR},
        {"no zero after the padding", pkcs(2, 62, 0, false), true, THS_RSA_DATA_ERROR},
        {"seven padding bytes", pkcs(2, 7, 54, true), true, THS_RSA_DATA_ERROR},
        {"input equal to n", nPlusNothing, false, THS_RSA_DATA_ERROR},
        {"65 bytes", Bytes(65, 0), false, THS_RSA_LENGTH_ERROR},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes input = row.encipherFirst ? rawPublic(row.input) : row.input;
        uint8_t out[256];
        int outLength = -7;
        int error = 0;
        EXPECT_EQ(RsaPrivateDecrypt(input.data(), static_cast<int>(input.size()), out, &outLength, s_image.data(),
                                    &error),
                  0);
        EXPECT_EQ(error, row.code);
        EXPECT_EQ(outLength, -7);
    }
    // Eight padding bytes is the least that passes.
    Bytes eight = pkcs(2, 8, 53, true);
    const Bytes cipher = rawPublic(eight);
    uint8_t out[256];
    int outLength = 0;
    EXPECT_EQ(RsaPrivateDecrypt(cipher.data(), 64, out, &outLength, s_image.data()), 1);
    EXPECT_EQ(outLength, 53);
}

TEST_F(THSCipherRsa, SignatureEqualsOpensslSignOverTheDigest)
{
    ASSERT_TRUE(SealkitOnce::Loaded());
    const std::string request(304, 'r');
    uint8_t digest[16];
    ASSERT_EQ(Md5Digest(reinterpret_cast<const uint8_t*>(request.data()), 304, digest), 1);
    TestSupport::WriteFile(file("digest"), std::string(reinterpret_cast<char*>(digest), 16));
    // pkeyutl -sign pads and signs the 16 digest bytes as they are, so the expected signature is
    // over the bare MD5 digest, without the DigestInfo prefix of PKCS #1.
    const std::string expected = Openssl({"pkeyutl", "-sign", "-inkey", file("key.pem"), "-in", file("digest")});
    uint8_t signature[256] = {};
    int length = 0;
    EXPECT_FALSE(SignWithSessionKey(reinterpret_cast<const uint8_t*>(request.data()), 304, signature, &length,
                                    s_image.data()));
    EXPECT_EQ(length, 64);
    EXPECT_EQ(Hex(signature, 64), Hex(AsBytes(expected)));

    // A key image without numbers cannot sign: true, the caller's failure.
    Bytes broken(THSSessionKey::SIZE, 0);
    broken[1] = 0x02;
    EXPECT_TRUE(SignWithSessionKey(reinterpret_cast<const uint8_t*>(request.data()), 304, signature, &length,
                                   broken.data()));
}

TEST(THSCipherBlob, LayoutFollowsTheImage)
{
    Bytes image(THSSessionKey::SIZE);
    // Steps of 7 give a pattern that repeats only after 256 bytes, so a copy shifted by a few
    // bytes does not match.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7);
    Bytes blob(THSSessionKey::SIZE, 0xEE);
    int length = 0;
    BuildSealkitKeyBlob(image.data(), blob.data(), &length);
    EXPECT_EQ(length, 1424);
    // Eight big-endian 16-bit widths, 256 three times and 128 five times, as in the RSA fixture's
    // field list. With them the length is 16 + 3 * 256 + 5 * 128 = 1424. The numbers follow, taken
    // from the image after its 2-byte size.
    EXPECT_EQ(Hex(blob.data(), 16), "01000100010000800080008000800080");
    EXPECT_TRUE(std::equal(blob.begin() + 16, blob.end(), image.begin() + 2));
}

TEST(THSCipherLoader, LoadsTheLibraryAndRefusesBadOnes)
{
    struct Row
    {
        const char* name;
        std::string path;
    };
    const Row bad[] = {
        {"missing file", "/nonexistent/libsealkit.so"},
        {"missing symbol", DV_SEALKIT_STUB_MISSING},
        {"failing init", DV_SEALKIT_STUB_FAIL_INIT},
    };
    // Unloaded first so that a failed load cannot be hidden by a binding that was already there.
    // The earlier state is put back at the end, because SealkitOnce keeps its answer and would not
    // load again.
    const bool wasLoaded = SealkitLoaded();
    if (wasLoaded)
        UnloadSealkit();
    for (const Row& row : bad) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(LoadSealkitFrom(row.path));
        EXPECT_FALSE(SealkitLoaded());
        int n = 16;
        uint8_t d[16];
        EXPECT_EQ(SealkitHashAlgData(0x1003, "a", 1, d, &n), SEALKIT_UNBOUND);
    }
    // Unbound, MD2 fails as a value and the signature as true.
    uint8_t out[16];
    int outLength = 0;
    EXPECT_EQ(DigestData(out, &outLength, reinterpret_cast<const uint8_t*>("a"), 1, THS_DIGEST_MD2), -1);
    ASSERT_TRUE(LoadSealkitFrom(DV_SEALKIT_LIBRARY));
    EXPECT_TRUE(SealkitLoaded());
    int n = 16;
    uint8_t d[16];
    // 0x1003 gives the same digest here as MD5 of "abc" in the published rows. The good library
    // also has to load after the failed attempts.
    EXPECT_EQ(SealkitHashAlgData(0x1003, "abc", 3, d, &n), 0);
    EXPECT_EQ(Hex(d, 16), "900150983cd24fb0d6963f7d28e17f72");
    UnloadSealkit();
    EXPECT_FALSE(SealkitLoaded());
    if (wasLoaded) {
        EXPECT_TRUE(LoadSealkitFrom(DV_SEALKIT_LIBRARY));
    }
}

TEST(THSCipherWipe, SecretsAreZeroed)
{
    std::string password = "secret-pass";
    // The string form leaves the string empty; the pointer form keeps the size and is checked by
    // its bytes being zero.
    WipeSecret(password);
    EXPECT_TRUE(password.empty());
    uint8_t key[24];
    std::memset(key, 0x42, sizeof key);
    WipeSecret(key, sizeof key);
    for (uint8_t b : key)
        EXPECT_EQ(b, 0);
}

} // namespace
} // namespace THSCipher_test
