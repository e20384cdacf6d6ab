// The conv family against the openssl command line and EVP, the RC5 vectors,
// the buffering and padding rules, and password-to-key derivation.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <sstream>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include "SealTestSupport.h"
#include "sealkit.h"

namespace SealConv_test {

namespace {

using SealTest::AsBytes;
using SealTest::Bytes;
using SealTest::FromHex;
using SealTest::Hex;

// One table row. The sizes are in bytes and set the lengths of the random key, IV and plaintext.
// An iv of 0 marks a cipher that takes no IV, so no -iv option is written for it.
struct CipherCase
{
    int id;
    const char* command;  // the openssl enc cipher
    int block, key, iv;
};

// Ids 0 and 8336 have no row, as they are checked by other tests. The stream ciphers carry a block
// of 1, so rounding a size down to whole blocks leaves it as it is.
const CipherCase COMMAND_LINE_CIPHERS[] = {
    {8192, "bf-cbc", 8, 16, 8},         {8208, "aes-128-cbc", 16, 16, 16}, {8209, "aes-192-cbc", 16, 24, 16},
    {8210, "aes-256-cbc", 16, 32, 16},  {8224, "cast5-cbc", 8, 16, 8},     {8240, "des-cbc", 8, 8, 8},
    {8241, "des-ecb", 8, 8, 0},         {8256, "des-ede-cbc", 8, 16, 8},   {8257, "des-ede", 8, 16, 0},
    {8272, "des-ede3-cbc", 8, 24, 8},   {8273, "des-ede3", 8, 24, 0},      {8304, "rc2-cbc", 8, 16, 8},
    {8305, "rc2-64-cbc", 8, 8, 8},      {8306, "rc2-40-cbc", 8, 5, 8},     {8320, "rc4", 1, 16, 0},
    {8321, "rc4-40", 1, 5, 0},
};

// One direction through the context calls, the input fed in random spans.
Bytes RunConv(int id, const Bytes& key, const Bytes& iv, int direction, bool padding, const Bytes& input,
              std::mt19937_64* splits = nullptr, int* rc = nullptr)
{
    SKConvCtx* context = nullptr;
    EXPECT_EQ(convCreate(id, &context), 0);
    // Padding is set for both directions, so each call fixes it explicitly and does not lean on
    // the context's default.
    EXPECT_EQ(convCtrl(context, 5, padding ? 1 : 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(convInit(context, key.data(), iv.empty() ? nullptr : iv.data(), direction), 0);
    // The 64 spare bytes leave room for the block that final may add, which is at most 16 bytes
    // for these ciphers.
    Bytes output(input.size() + 64);
    int written = 0;
    std::size_t at = 0;
    // The loop tests at its end, so an empty input still makes one update call with zero bytes
    // before final.
    do {
        const std::size_t piece =
            splits ? std::min(input.size() - at, SealTest::RandomSize(*splits, 40)) : input.size() - at;
        int length = -1;
        EXPECT_EQ(convUpdate(context, input.data() + at, static_cast<int>(piece), output.data() + written, &length),
                  0);
        // The running total is also the write offset, so each span's output lands directly behind
        // the last one however many bytes the context held back.
        written += length;
        at += piece;
    } while (at < input.size());
    int length = -1;
    const int finalRc = convFinal(context, output.data() + written, &length);
    if (rc)
        *rc = finalRc;
    else
        EXPECT_EQ(finalRc, 0);
    convDestroy(context);
    // Final's length counts only if final succeeded. Sixteen DES bytes encrypted with padding give
    // 16 from the updates and 8 from final, 24 in all.
    output.resize(static_cast<std::size_t>(written + (finalRc == 0 ? length : 0)));
    return output;
}

// The openssl output is the reference in both directions: it is compared with the library's
// ciphertext and is also the input for decryption. An error that cancels itself out between the
// library's own two directions would still show.
TEST(SealConv, EveryCommandLineCipherBothWaysEqualsOpensslEnc)
{
    TestSupport::TempDir dir;
    // The fixed seed gives the same keys, sizes and splits on each run, so a failure can be
    // repeated.
    std::mt19937_64 rng(11);
    struct Sample
    {
        // Points into the constant table, so it stays valid while the samples vector grows and
        // moves its elements.
        const CipherCase* cipher;
        bool padding;
        Bytes key, iv, plain;
        std::string cipherFile;
    };
    // Every sample's command in one script: one process start from this
    // program (costly under the sanitizers), the openssl runs behind it.
    std::vector<Sample> samples;
    // With set -e the script stops at the first openssl run that fails and returns its exit code,
    // which the assertion after the script run catches.
    std::string script = "set -e\n";
    for (const CipherCase& c : COMMAND_LINE_CIPHERS) {
        for (bool padding : {true, false}) {
            for (int n = 0; n < 3; ++n) {
                Sample sample{&c, padding, SealTest::RandomBytes(rng, static_cast<std::size_t>(c.key)),
                              SealTest::RandomBytes(rng, static_cast<std::size_t>(c.iv)), {}, {}};
                // The first of the three samples is empty: with padding on a block cipher still
                // yields one whole block, with padding off it yields nothing.
                std::size_t size = n == 0 ? 0 : SealTest::RandomSize(rng, 1000);
                // Without padding a block cipher accepts whole blocks only. A drawn size of 77
                // with block 8 loses 77 % 8 = 5 bytes and becomes 72.
                if (!padding)
                    size -= size % static_cast<std::size_t>(c.block);
                sample.plain = SealTest::RandomBytes(rng, size);
                // The number is the index this sample will get, since it is read before push_back.
                // The names are therefore unique within the directory.
                const std::string plainFile = dir.file("plain" + std::to_string(samples.size()));
                sample.cipherFile = dir.file("cipher" + std::to_string(samples.size()));
                TestSupport::WriteFile(plainFile, SealTest::AsString(sample.plain));
                // Both providers are named because asking for legacy alone would leave out
                // default, which holds AES. A raw -K key involves no password, so openssl writes
                // no salt header and the file holds nothing but ciphertext.
                script += std::string("openssl enc -provider default -provider legacy -") + c.command + " -K " +
                          Hex(sample.key) + (c.iv ? " -iv " + Hex(sample.iv) : "") + (padding ? "" : " -nopad") +
                          " -in " + plainFile + " -out " + sample.cipherFile + "\n";
                samples.push_back(std::move(sample));
            }
        }
    }
    TestSupport::WriteFile(dir.file("enc.sh"), script);
    ASSERT_EQ(TestSupport::RunCommand({"sh", dir.file("enc.sh")}).exitCode, 0);
    for (const Sample& sample : samples) {
        const Bytes expected = AsBytes(TestSupport::ReadFile(sample.cipherFile));
        const std::string what = std::string(sample.cipher->command) + (sample.padding ? "" : " -nopad") +
                                 " size " + std::to_string(sample.plain.size());
        EXPECT_EQ(Hex(RunConv(sample.cipher->id, sample.key, sample.iv, 1, sample.padding, sample.plain, &rng)),
                  Hex(expected))
            << what;
        EXPECT_EQ(Hex(RunConv(sample.cipher->id, sample.key, sample.iv, 0, sample.padding, expected, &rng)),
                  Hex(sample.plain))
            << what;
    }
}

// Needs no outside reference, so it can include the ids the command line test leaves out. The
// result of a single update is the baseline, and random spans must reproduce it when encrypting
// and undo it when decrypting.
TEST(SealConv, RandomSplitsEqualOneCallForEveryId)
{
    std::mt19937_64 rng(12);
    const int ids[] = {0, 8192, 8208, 8209, 8210, 8224, 8240, 8241, 8256, 8257, 8272, 8273,
                       8304, 8305, 8306, 8320, 8321, 8336};
    for (int id : ids) {
        int keyLength = 0, ivLength = 0;
        // Commands 3 and 1 report the key and IV lengths in bytes for an id, without a context.
        ASSERT_EQ(convAlgCtrl(id, 3, 0, &keyLength, nullptr, nullptr), 0);
        ASSERT_EQ(convAlgCtrl(id, 1, 0, &ivLength, nullptr, nullptr), 0);
        for (int sample = 0; sample < 6; ++sample) {
            const Bytes key = SealTest::RandomBytes(rng, static_cast<std::size_t>(keyLength));
            const Bytes iv = SealTest::RandomBytes(rng, static_cast<std::size_t>(ivLength));
            const Bytes plain = SealTest::RandomBytes(rng, SealTest::RandomSize(rng, 300));
            const Bytes whole = RunConv(id, key, iv, 1, true, plain);
            EXPECT_EQ(RunConv(id, key, iv, 1, true, plain, &rng), whole) << id;
            EXPECT_EQ(RunConv(id, key, iv, 0, true, whole, &rng), plain) << id;
        }
    }
}

TEST(SealConv, RC5Vectors)
{
    // RC5-32/12/16, each vector's ciphertext the next one's plaintext; one
    // block with a zero IV is the plain block function.
    struct Vector
    {
        // All three are lower-case hex, the form Hex prints, so results can be compared as
        // strings.
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Vector vectors[] = {
        {"00000000000000000000000000000000", "0000000000000000", "21a5dbee154b8f6d"},
        {"915f4619be41b2516355a50110a9ce91", "21a5dbee154b8f6d", "f7c013ac5b2b8952"},
        {"783348e75aeb0f2fd7b169bb8dc16787", "f7c013ac5b2b8952", "2f42b3b70369fc92"},
        {"dc49db1375a5584f6485b413b5f12baf", "2f42b3b70369fc92", "65c178b284d197cc"},
        {"5269f149d41ba0152497574d7f153125", "65c178b284d197cc", "eb44e415da319824"},
    };
    const Bytes zeroIv(8, 0);
    for (const Vector& v : vectors) {
        // Padding is off so that 8 bytes in give exactly 8 bytes out. With padding on, a second
        // block would follow and the comparison would fail.
        EXPECT_EQ(Hex(RunConv(8336, FromHex(v.key), zeroIv, 1, false, FromHex(v.plain))), v.cipher);
        EXPECT_EQ(Hex(RunConv(8336, FromHex(v.key), zeroIv, 0, false, FromHex(v.cipher))), v.plain);
    }
    // The stored rounds start at 0 and become 12 at key setup; other counts change the cipher.
    SKConvCtx* context = nullptr;
    ASSERT_EQ(convCreate(8336, &context), 0);
    // Starting from -1 shows that the 0 read back was really written by the command.
    int rounds = -1;
    EXPECT_EQ(convCtrl(context, 6, 0, &rounds, nullptr, nullptr), 0);
    EXPECT_EQ(rounds, 0);
    const Bytes key = FromHex(vectors[1].key);
    ASSERT_EQ(convInit(context, key.data(), zeroIv.data(), 1), 0);
    EXPECT_EQ(convCtrl(context, 6, 0, &rounds, nullptr, nullptr), 0);
    EXPECT_EQ(rounds, 12);
    ASSERT_EQ(convCtrl(context, 7, 16, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(convCtrl(context, 5, 0, nullptr, nullptr, nullptr), 0);
    // The key is given again so that its setup runs with the new count. The final inequality also
    // shows that this init keeps the 16 and does not fall back to 12.
    ASSERT_EQ(convInit(context, key.data(), zeroIv.data(), 1), 0);
    const Bytes plain = FromHex(vectors[1].plain);
    unsigned char out[16];
    int length = 0;
    ASSERT_EQ(convUpdate(context, plain.data(), 8, out, &length), 0);
    EXPECT_NE(Hex(out, 8), vectors[1].cipher);
    convDestroy(context);
}

// Fetches a cipher by name, or returns null if the fetch fails. The caller owns the result and
// must release it with EVP_CIPHER_free. Loading legacy explicitly stops OpenSSL from loading
// default by itself, so both are loaded, once per process through the statics.
EVP_CIPHER* LegacyCipher(const char* name)
{
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)standard;
    return EVP_CIPHER_fetch(nullptr, name, nullptr);
}

TEST(SealConv, KeyLengthCommandOnBlowfishEqualsEvpWithThatLength)
{
    std::mt19937_64 rng(13);
    const Bytes key = SealTest::RandomBytes(rng, 32);
    const Bytes iv = SealTest::RandomBytes(rng, 8);
    const Bytes plain = SealTest::RandomBytes(rng, 77);

    EVP_CIPHER* bf = LegacyCipher("BF-CBC");
    ASSERT_NE(bf, nullptr);
    EVP_CIPHER_CTX* evp = EVP_CIPHER_CTX_new();
    // The first init names the cipher alone, because the key length has to be changed before the
    // key is read. The second init then passes a null cipher to keep this one and supplies key and
    // IV.
    ASSERT_EQ(EVP_EncryptInit_ex2(evp, bf, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(EVP_CIPHER_CTX_set_key_length(evp, 32), 1);
    ASSERT_EQ(EVP_EncryptInit_ex2(evp, nullptr, key.data(), iv.data(), nullptr), 1);
    Bytes expected(plain.size() + 8);
    int a = 0, b = 0;
    ASSERT_EQ(EVP_EncryptUpdate(evp, expected.data(), &a, plain.data(), static_cast<int>(plain.size())), 1);
    ASSERT_EQ(EVP_EncryptFinal_ex(evp, expected.data() + a, &b), 1);
    // The 77 bytes come out as 72 from update and 8 from final, 80 in all, which fits the 85 bytes
    // reserved.
    expected.resize(static_cast<std::size_t>(a + b));
    EVP_CIPHER_CTX_free(evp);
    EVP_CIPHER_free(bf);

    SKConvCtx* context = nullptr;
    ASSERT_EQ(convCreate(8192, &context), 0);
    int keyLength = 0;
    // 0 and negative arguments change nothing.
    for (int argument : {0, -5}) {
        EXPECT_EQ(convCtrl(context, 4, argument, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(convCtrl(context, 3, 0, &keyLength, nullptr, nullptr), 0);
        EXPECT_EQ(keyLength, 16);
    }
    // Set before any key is given, so the key setup inside convData reads all 32 bytes where the
    // default would read 16.
    EXPECT_EQ(convCtrl(context, 4, 32, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(convCtrl(context, 3, 0, &keyLength, nullptr, nullptr), 0);
    EXPECT_EQ(keyLength, 32);
    Bytes out(plain.size() + 16);
    int length = 0;
    ASSERT_EQ(convData(context, key.data(), iv.data(), 1, plain.data(), static_cast<int>(plain.size()), out.data(),
                       &length),
              0);
    out.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(Hex(out), Hex(expected));
    convDestroy(context);

    // On AES the key length is fixed: the command answers 0 and changes nothing.
    ASSERT_EQ(convCreate(8208, &context), 0);
    EXPECT_EQ(convCtrl(context, 4, 32, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(convCtrl(context, 3, 0, &keyLength, nullptr, nullptr), 0);
    // The variable still held 32 from the Blowfish part, so reading 16 proves that the query wrote
    // it.
    EXPECT_EQ(keyLength, 16);
    convDestroy(context);
}

TEST(SealConv, RC2EffectiveBitsDecideTheKeyLength)
{
    std::mt19937_64 rng(14);
    const Bytes key = SealTest::RandomBytes(rng, 16);
    const Bytes iv = SealTest::RandomBytes(rng, 8);
    const Bytes plain = SealTest::RandomBytes(rng, 40);
    SKConvCtx* context = nullptr;
    ASSERT_EQ(convCreate(8304, &context), 0);
    // The bits are set before the key arrives, since key setup is where they take effect.
    ASSERT_EQ(convCtrl(context, 7, 40, nullptr, nullptr, nullptr), 0);
    Bytes out(64);
    int length = 0;
    ASSERT_EQ(convData(context, key.data(), iv.data(), 1, plain.data(), 40, out.data(), &length), 0);
    out.resize(static_cast<std::size_t>(length));
    int keyLength = 0;
    EXPECT_EQ(convCtrl(context, 3, 0, &keyLength, nullptr, nullptr), 0);
    // 40 effective bits / 8 = 5 key bytes, in place of the 16 this id starts with. The other
    // eleven bytes of the key passed in play no part.
    EXPECT_EQ(keyLength, 5);
    convDestroy(context);
    // The same as the 40-bit id with the first five key bytes.
    EXPECT_EQ(Hex(out), Hex(RunConv(8306, Bytes(key.begin(), key.begin() + 5), iv, 1, true, plain)));

    // Unset bits become key length x 8 at setup, and stay.
    ASSERT_EQ(convCreate(8305, &context), 0);
    int bits = -1;
    ASSERT_EQ(convInit(context, key.data(), iv.data(), 1), 0);
    EXPECT_EQ(convCtrl(context, 6, 0, &bits, nullptr, nullptr), 0);
    // This id takes an 8-byte key, so the setup stores 8 x 8 = 64.
    EXPECT_EQ(bits, 64);
    // Commands 6 and 7 are RC2's and RC5's only.
    SKConvCtx* aes = nullptr;
    ASSERT_EQ(convCreate(8208, &aes), 0);
    EXPECT_EQ(convCtrl(aes, 6, 0, &bits, nullptr, nullptr), -1203);
    convDestroy(aes);
    convDestroy(context);
}

// One DES context is reused throughout, so each step inherits the padding mode and key left by the
// one before. Moving or removing a step can change what a later one tests.
TEST(SealConv, BufferingAndPaddingRules)
{
    const Bytes key = FromHex("0123456789abcdef");
    const Bytes iv = FromHex("1234567890abcdef");
    const Bytes plain(16, 0x41);
    // 16 bytes with padding on: a whole padding block of eight 0x08.
    const Bytes cipher = RunConv(8240, key, iv, 1, true, plain);
    ASSERT_EQ(cipher.size(), 24u);
    SKConvCtx* context = nullptr;
    ASSERT_EQ(convCreate(8240, &context), 0);
    ASSERT_EQ(convInit(context, key.data(), iv.data(), 0), 0);
    unsigned char out[64];
    int length = -1;
    // Decrypting the 24 bytes in one update writes 16 and keeps the last block.
    ASSERT_EQ(convUpdate(context, cipher.data(), 24, out, &length), 0);
    // With padding on, update cannot know whether more input follows, so it holds back the last
    // whole block for final to check: 24 - 8 = 16.
    EXPECT_EQ(length, 16);
    EXPECT_EQ(Bytes(out, out + 16), plain);
    // Cleared so that the 0x08 bytes seen afterwards can only have come from final.
    std::memset(out + 16, 0, 8);
    ASSERT_EQ(convFinal(context, out + 16, &length), 0);
    // The held block is all padding, 8 - 8 = 0 data bytes, yet final writes the whole deciphered
    // block. A caller needs room for a full block even when the reported length is 0.
    EXPECT_EQ(length, 0);
    EXPECT_EQ(Hex(out + 16, 8), "0808080808080808");

    // A last block ending in 0x00 or in more than the block size is bad padding,
    // and the output block comes back zeroed.
    for (uint8_t last : {uint8_t(0x00), uint8_t(0x09), uint8_t(0xFF)}) {
        Bytes block(8, 0x08);
        block[7] = last;
        ASSERT_EQ(convInit(context, key.data(), iv.data(), 1), 0);
        // Encrypting with padding off keeps the crafted block as the only one. Otherwise a valid
        // padding block would follow it and final would check that instead.
        ASSERT_EQ(convCtrl(context, 5, 0, nullptr, nullptr, nullptr), 0);
        unsigned char encrypted[8];
        ASSERT_EQ(convUpdate(context, block.data(), 8, encrypted, &length), 0);
        ASSERT_EQ(convCtrl(context, 5, 1, nullptr, nullptr, nullptr), 0);
        // The null key keeps the key already set, while the IV is restarted and the direction
        // turned to decryption.
        ASSERT_EQ(convInit(context, nullptr, iv.data(), 0), 0);
        ASSERT_EQ(convUpdate(context, encrypted, 8, out, &length), 0);
        EXPECT_EQ(length, 0);
        // Filled with a value other than zero so that the zeros expected below must have been
        // written by the failing final.
        std::memset(out, 0x77, 8);
        EXPECT_EQ(convFinal(context, out, &length), -1205) << int(last);
        EXPECT_EQ(Hex(out, 8), "0000000000000000");
    }
    // Decrypting final without a whole block held.
    ASSERT_EQ(convInit(context, key.data(), iv.data(), 0), 0);
    // Padding is still on from the loop's last pass. Five of the eight bytes are held, so final
    // has no whole block to decipher and reports -1204, not the -1205 of bad padding.
    ASSERT_EQ(convUpdate(context, cipher.data(), 5, out, &length), 0);
    EXPECT_EQ(convFinal(context, out, &length), -1204);
    // Padding off with held bytes, either direction.
    ASSERT_EQ(convCtrl(context, 5, 0, nullptr, nullptr, nullptr), 0);
    for (int direction : {1, 0}) {
        ASSERT_EQ(convInit(context, key.data(), iv.data(), direction), 0);
        ASSERT_EQ(convUpdate(context, plain.data(), 5, out, &length), 0);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(convFinal(context, out, &length), -1204);
    }
    // With padding off a whole block that arrives in spans is deciphered, not held.
    ASSERT_EQ(convInit(context, key.data(), iv.data(), 0), 0);
    ASSERT_EQ(convUpdate(context, cipher.data(), 5, out, &length), 0);
    // The 5 held bytes and these 3 complete a block, which is written at once because no padding
    // check is waiting for it.
    ASSERT_EQ(convUpdate(context, cipher.data() + 5, 3, out, &length), 0);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(Bytes(out, out + 8), Bytes(plain.begin(), plain.begin() + 8));
    EXPECT_EQ(convFinal(context, out, &length), 0);
    EXPECT_EQ(length, 0);
    // Direction -1 keeps the last init's direction.
    ASSERT_EQ(convCtrl(context, 5, 1, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(convInit(context, key.data(), iv.data(), 0), 0);
    ASSERT_EQ(convInit(context, nullptr, iv.data(), -1), 0);
    ASSERT_EQ(convUpdate(context, cipher.data(), 24, out, &length), 0);
    // The pointer argument is worked out before the call, so out + length uses the 16 from update
    // although final then overwrites length.
    ASSERT_EQ(convFinal(context, out + length, &length), 0);
    EXPECT_EQ(Bytes(out, out + 16), plain);
    convDestroy(context);
    convDestroy(nullptr);
}

// AES deciphers with a different key schedule than it enciphers with, so a context that changes
// direction without a new key has to derive the other schedule from the key it kept.
TEST(SealConv, NullKeyInitInTheOtherDirectionRebuildsTheAesSchedule)
{
    std::mt19937_64 rng(15);
    const Bytes key = SealTest::RandomBytes(rng, 32);
    const Bytes iv = SealTest::RandomBytes(rng, 16);
    const Bytes plain = SealTest::RandomBytes(rng, 100);
    SKConvCtx* context = nullptr;
    ASSERT_EQ(convCreate(8210, &context), 0);
    Bytes cipher(132), back(132);
    int length = 0;
    ASSERT_EQ(convData(context, key.data(), iv.data(), 1, plain.data(), 100, cipher.data(), &length), 0);
    cipher.resize(static_cast<std::size_t>(length));
    // Null key and IV reuse those of the encryption, and the IV must be the original one, not the
    // last cipher block, or the first 16 bytes would differ. The input length is passed by value,
    // so length can also receive the result.
    ASSERT_EQ(convData(context, nullptr, nullptr, 0, cipher.data(), length, back.data(), &length), 0);
    back.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(back, plain);
    convDestroy(context);
}

// Separates two failures: -1201 answers an unknown id, while -1203 answers a command the cipher
// does not have or a call made before a key is set.
TEST(SealConv, IdsAndControls)
{
    SKConvCtx* context = nullptr;
    EXPECT_EQ(convCreate(8193, &context), -1201);
    // A failed create leaves the caller's pointer null, so there is nothing to destroy.
    EXPECT_EQ(context, nullptr);
    int value = 0;
    EXPECT_EQ(convAlgCtrl(8337, 0, 0, &value, nullptr, nullptr), -1201);
    for (int command : {1, 2}) {
        EXPECT_EQ(convAlgCtrl(8208, command, 0, &value, nullptr, nullptr), 0);
        EXPECT_EQ(value, 16);
        EXPECT_EQ(convAlgCtrl(8241, command, 0, &value, nullptr, nullptr), 0);
        EXPECT_EQ(value, 0);
    }
    EXPECT_EQ(convAlgCtrl(8272, 3, 0, &value, nullptr, nullptr), 0);
    EXPECT_EQ(value, 24);
    EXPECT_EQ(convAlgCtrl(8272, 8, 0, &value, nullptr, nullptr), -1203);
    // Id 0 copies.
    ASSERT_EQ(convCreate(0, &context), 0);
    unsigned char out[8];
    int length = 0;
    // Id 0 works without key or IV and adds no padding, so 5 bytes in give 5 bytes out.
    ASSERT_EQ(convData(context, nullptr, nullptr, 1, reinterpret_cast<const unsigned char*>("plain"), 5, out,
                       &length),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "plain");
    EXPECT_EQ(length, 5);
    convDestroy(context);
    // A cipher without a key refuses to cipher.
    ASSERT_EQ(convCreate(8240, &context), 0);
    EXPECT_EQ(convUpdate(context, out, 8, out, &length), -1203);
    convDestroy(context);
}

// The function under test fills one flat buffer, while openssl reports key and IV apart. The 32
// bytes are therefore cut as 24 for the triple DES key and 8 for the IV.
TEST(SealConv, BytesToKey)
{
    TestSupport::TempDir dir;
    const std::string salt = "0102030405060708";
    // The command line's key and IV are one stream of MD5 with count 1.
    const std::string printed =
        SealTest::Openssl({"enc", "-des-ede3-cbc", "-P", "-md", "md5", "-S", salt, "-pass", "pass:secret words"});
    std::string expectedKey, expectedIv;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("key=", 0) == 0)
            expectedKey = line.substr(4);
        if (line.rfind("iv =", 0) == 0)
            expectedIv = line.substr(4);
    }
    const Bytes saltBytes = FromHex(salt);
    unsigned char stream[32];
    // Two 16-byte MD5 results fill the stream: the key takes the first and half of the second, and
    // the IV takes the other half.
    ASSERT_EQ(convBytesToKey(SEALKIT_HASH_MD5, "secret words", 12, saltBytes.data(), 8, 1, stream, 32), 0);
    // The command line prints upper-case hex and Hex gives lower case, so the printed text is
    // folded before comparing.
    auto lower = [](std::string text) {
        for (char& ch : text)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return text;
    };
    // 24 key bytes are 48 hex digits. Stopping here shows the printed text if the output could not
    // be parsed.
    ASSERT_EQ(expectedKey.size(), 48u) << printed;
    EXPECT_EQ(Hex(stream, 24), lower(expectedKey));
    EXPECT_EQ(Hex(stream + 24, 8), lower(expectedIv));

    // Other counts, SHA-1, and no salt: EVP_BytesToKey split as key and IV.
    struct Case
    {
        // Each row names the same hash twice, by the library's id and by the EVP digest, and the
        // two must agree.
        int id;
        const EVP_MD* md;
        int count;
        bool salted;
    };
    // SHA-1 gives 20 bytes a time, so 32 bytes need two results and the last 8 of the 40 are
    // dropped. A count of 0 acts as a single hash in EVP_BytesToKey, and the library must match
    // that.
    const Case cases[] = {{SEALKIT_HASH_MD5, EVP_md5(), 3, true},
                          {SEALKIT_HASH_SHA1, EVP_sha1(), 1, true},
                          {SEALKIT_HASH_SHA1, EVP_sha1(), 1000, false},
                          {SEALKIT_HASH_MD5, EVP_md5(), 0, true}};
    for (const Case& c : cases) {
        unsigned char key[24], iv[8];
        // The cipher is passed just for its sizes, a 24-byte key and an 8-byte IV. The return
        // value is the key length, and 0 would mean failure.
        ASSERT_EQ(EVP_BytesToKey(EVP_des_ede3_cbc(), c.md, c.salted ? saltBytes.data() : nullptr,
                                 reinterpret_cast<const unsigned char*>("pw"), 2, c.count, key, iv),
                  24);
        ASSERT_EQ(convBytesToKey(c.id, "pw", 2, c.salted ? saltBytes.data() : nullptr, c.salted ? 8 : 0, c.count,
                                 stream, 32),
                  0);
        EXPECT_EQ(Hex(stream, 24), Hex(key, 24)) << c.id << " count " << c.count;
        EXPECT_EQ(Hex(stream + 24, 8), Hex(iv, 8)) << c.id << " count " << c.count;
    }
    // Neither the "none" id nor an unknown number names a hash to derive with, and both get the
    // unknown-id code.
    EXPECT_EQ(convBytesToKey(SEALKIT_HASH_NONE, "pw", 2, nullptr, 0, 1, stream, 32), -1201);
    EXPECT_EQ(convBytesToKey(5000, "pw", 2, nullptr, 0, 1, stream, 32), -1201);
}

} // namespace

} // namespace SealConv_test
