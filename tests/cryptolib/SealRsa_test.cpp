// RSA contexts against the openssl command line: the trading client's signing
// path through the loaded library, the key formats both ways, the padded and
// raw operations, signatures, and the refusals of bad keys and inputs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include "SealTestSupport.h"
#include "sealkit.h"

namespace SealRsa_test {

namespace SealRsaTest {

using SealTest::AsBytes;
using SealTest::Bytes;
using SealTest::FromHex;
using SealTest::Hex;
using SealTest::Openssl;

struct PkcDeleter
{
    void operator()(SKPkcCtx* c) const { pkcDestroy(c); }
};
using Pkc = std::unique_ptr<SKPkcCtx, PkcDeleter>;

// A failed creation is recorded without ending the test, so callers get a Pkc in either case.
Pkc NewRsa()
{
    SKPkcCtx* c = nullptr;
    EXPECT_EQ(pkcCreate(SEALKIT_PKC_RSA, &c), 0);
    return Pkc(c);
}

Bytes Bin(const std::string& path) { return AsBytes(TestSupport::ReadFile(path)); }
void Put(const std::string& path, const Bytes& b) { TestSupport::WriteFile(path, SealTest::AsString(b)); }

// The length and pointer of the data fill the third and fourth arguments of pkcCtrl. In the tests
// below, command 6 takes a pointer to an "unchecked" flag as the fifth, and command 8 takes the
// password record as the sixth. The const_cast is there only because the parameter is not const.
int Import(SKPkcCtx* c, int command, const Bytes& data, void* fifth = nullptr, void* sixth = nullptr)
{
    return pkcCtrl(c, command, static_cast<int>(data.size()), const_cast<uint8_t*>(data.data()), fifth, sixth);
}

// Makes two calls: the first passes a null buffer and learns the size, the second passes a buffer
// of that size. The size is both input and output, so the result is cut to what the second call
// reports. Note that the sixth argument of pkcCtrl comes before the third one in this parameter
// list.
Bytes Export(SKPkcCtx* c, int command, void* sixth = nullptr, int argument = 0)
{
    int size = 0;
    EXPECT_EQ(pkcCtrl(c, command, argument, nullptr, &size, sixth), 0) << command;
    Bytes out(static_cast<std::size_t>(size));
    EXPECT_EQ(pkcCtrl(c, command, argument, out.data(), &size, sixth), 0) << command;
    out.resize(static_cast<std::size_t>(size));
    return out;
}

// Lays out a password as the key commands read it: a 4-byte int length in the host's byte order,
// then the characters with no terminator. "trade" gives 9 bytes, the first four holding 5. The
// length prefix is what lets the record travel as a bare pointer.
Bytes PasswordRecord(const std::string& password)
{
    Bytes record(4);
    const int n = static_cast<int>(password.size());
    std::memcpy(record.data(), &n, 4);
    record.insert(record.end(), password.begin(), password.end());
    return record;
}

// Strips line ends from the back only, so line breaks inside the output stay. An empty string
// comes back empty.
std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// One key pair for the suite, made by openssl, in every form the tests read.
class SealRsaFixture : public ::testing::Test
{
protected:
    // The library must be initialised before any context is made, and s_dir must exist before the
    // first F() call. The 1024-bit key size is what the number 128 rests on throughout the tests:
    // 1024 / 8 bytes for a block, a signature or a ciphertext.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(sealkitInit(), 0);
        s_dir = new TestSupport::TempDir;
        Openssl({"genrsa", "-out", F("key.pem"), "1024"});
        // The -traditional flag asks for the PKCS #1 structure. Without it, newer openssl versions
        // write PKCS #8 here, and the byte comparisons against key.der would fail.
        Openssl({"rsa", "-in", F("key.pem"), "-traditional", "-outform", "DER", "-out", F("key.der")});
        Openssl({"rsa", "-in", F("key.pem"), "-pubout", "-out", F("pub.pem")});
        Openssl({"rsa", "-in", F("key.pem"), "-pubout", "-outform", "DER", "-out", F("spki.der")});
        Openssl({"rsa", "-in", F("key.pem"), "-RSAPublicKey_out", "-outform", "DER", "-out", F("rsapub.der")});
        Openssl({"pkcs8", "-topk8", "-nocrypt", "-in", F("key.pem"), "-outform", "DER", "-out", F("p8.der")});
        s_modulus = Trimmed(Openssl({"rsa", "-in", F("key.pem"), "-noout", "-modulus"}));
    }
    // Deleting a null s_dir does nothing, so this also holds when the setup stopped at its first
    // check. The pointer is cleared so that a later setup starts from a known state.
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
        sealkitEnd();
    }
    static std::string F(const std::string& name) { return s_dir->file(name); }

    // Each call gives a fresh context, so a test can replace or spoil its key without touching
    // another's. Command 6 reads a PKCS #1 private key and checks it on the way in.
    Pkc PrivateKey()
    {
        Pkc c = NewRsa();
        EXPECT_EQ(Import(c.get(), 6, Bin(F("key.der"))), 0);
        return c;
    }
    // Built from the SubjectPublicKeyInfo with command 19, so the context has no private part.
    // Tests use it to show which operations then change their padding or are refused.
    Pkc PublicKey()
    {
        Pkc c = NewRsa();
        EXPECT_EQ(Import(c.get(), 19, Bin(F("spki.der"))), 0);
        return c;
    }

    // Valid only between the suite's setup and teardown; F() dereferences it without a check.
    static TestSupport::TempDir* s_dir;
    // Holds the whole line that openssl prints for the modulus, without its line end, so it can be
    // compared as text with the same command's output for another file.
    static std::string s_modulus;
};
TestSupport::TempDir* SealRsaFixture::s_dir = nullptr;
std::string SealRsaFixture::s_modulus;

// The host's path: a C program loads the library, imports a raw key made by
// the conversion script and signs an MD5 digest; openssl over the same digest
// agrees, also when one CRT value is damaged (the self-check falls back).
TEST_F(SealRsaFixture, TradingClientSigningPathThroughTheLoadedLibrary)
{
    const std::string message = "36001|600000|B|10.50|1000|20261217";
    TestSupport::WriteFile(F("message"), message);
    // Twenty bytes hold the longest digest used here, SHA-1; MD5 fills 16 of them and reports that
    // in mdLength.
    unsigned char md[20];
    int mdLength = 0;
    ASSERT_EQ(hashAlgData(SEALKIT_HASH_MD5, message.data(), static_cast<int>(message.size()), md, &mdLength), 0);
    Put(F("digest"), Bytes(md, md + mdLength));
    // With no digest named, pkeyutl pads the 16 input bytes as they are and adds no DigestInfo
    // around them. The expected value is therefore a signature over the bare digest, unlike the
    // ones that dgst makes in SignaturesBothWays.
    Openssl({"pkeyutl", "-sign", "-inkey", F("key.pem"), "-pkeyopt", "rsa_padding_mode:pkcs1", "-in", F("digest"),
             "-out", F("expected")});
    const std::string expected = Hex(Bin(F("expected")));

    // One round with the intact key and two with a damaged value. Type 1 padding has no random
    // part, so all three rounds must give the same signature and one expected value serves them
    // all.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--damage", "5"}, {"--damage", "7"}}) {
        std::vector<std::string> script{"python3", DV_RSA_RAW_SCRIPT, F("key.der"), F("key.raw")};
        script.insert(script.end(), extra.begin(), extra.end());
        // The script writes key.raw anew in each round. If it failed unnoticed, the probe would
        // read the previous round's key, so the test stops here instead.
        ASSERT_EQ(TestSupport::RunCommand(script).exitCode, 0);
        const TestSupport::CommandResult r =
            TestSupport::RunCommand({DV_SEALKIT_SIGN_PROBE, DV_SEALKIT_LIBRARY, F("key.raw"), F("message")});
        ASSERT_EQ(r.exitCode, 0) << (extra.empty() ? "" : extra[1]);
        EXPECT_EQ(Trimmed(r.output), expected) << (extra.empty() ? "intact" : extra[1]);
    }
}

// Commands 1, 2 and 3 write the public key, the PKCS #1 private key and the unencrypted PKCS #8
// form. Each is first read by openssl and then compared byte for byte with the file that openssl
// made from the same key.
TEST_F(SealRsaFixture, KeysExportedAreReadByOpenssl)
{
    Pkc key = PrivateKey();
    Put(F("out-rsapub.der"), Export(key.get(), 1));
    Put(F("out-rsapriv.der"), Export(key.get(), 2));
    Put(F("out-p8.der"), Export(key.get(), 3));
    EXPECT_EQ(Trimmed(Openssl({"rsa", "-RSAPublicKey_in", "-inform", "DER", "-in", F("out-rsapub.der"), "-noout",
                               "-modulus"})),
              s_modulus);
    EXPECT_NE(Openssl({"rsa", "-inform", "DER", "-in", F("out-rsapriv.der"), "-check", "-noout"}).find("RSA key ok"),
              std::string::npos);
    // Here openssl unwraps our PKCS #8 file and writes the key inside it; a match with key.der
    // shows that the wrapping kept every number of the key.
    Openssl({"pkey", "-inform", "DER", "-in", F("out-p8.der"), "-outform", "DER", "-out", F("again.der")});
    EXPECT_EQ(Bin(F("again.der")), Bin(F("key.der")));
    EXPECT_EQ(Bin(F("out-p8.der")), Bin(F("p8.der")));
    // Our PKCS #1 and PKCS #8 DER are the very bytes openssl writes.
    EXPECT_EQ(Bin(F("out-rsapriv.der")), Bin(F("key.der")));
    EXPECT_EQ(Bin(F("out-rsapub.der")), Bin(F("rsapub.der")));
}

TEST_F(SealRsaFixture, OpensslKeysAreReadByEveryImport)
{
    // The temporary context lives until the end of this full expression, so it is still valid
    // while Export uses it. The public form is the common yardstick because private and public
    // imports alike can produce it.
    const Bytes reference = Export(PrivateKey().get(), 1);
    // Each file is paired with the command that reads its format: 5 for the PKCS #1 public key, 6
    // for the private one, 7 for PKCS #8 and 19 for SubjectPublicKeyInfo.
    const struct
    {
        int command;
        const char* file;
    } imports[] = {{5, "rsapub.der"}, {6, "key.der"}, {7, "p8.der"}, {19, "spki.der"}};
    for (const auto& i : imports) {
        Pkc c = NewRsa();
        ASSERT_EQ(Import(c.get(), i.command, Bin(F(i.file))), 0) << i.command;
        EXPECT_EQ(Export(c.get(), 1), reference) << i.command;
        int size = 0;
        // Command 9 reports the modulus size in bytes, not bits, and returns it through the fourth
        // argument.
        EXPECT_EQ(pkcCtrl(c.get(), 9, 0, &size, nullptr, nullptr), 0);
        EXPECT_EQ(size, 128);
    }
    // The raw forms round-trip.
    Pkc key = PrivateKey();
    // Command 21 writes the raw private record and command 20 reads it. Exporting the result as
    // PKCS #1 and comparing with key.der covers all the key's numbers, the CRT values included.
    const Bytes raw = Export(key.get(), 21);
    Pkc again = NewRsa();
    ASSERT_EQ(Import(again.get(), 20, raw), 0);
    EXPECT_EQ(Export(again.get(), 2), Bin(F("key.der")));
    Pkc pub = NewRsa();
    // Command 11 takes the public record out of a private context and command 12 reads it into an
    // empty one.
    ASSERT_EQ(Import(pub.get(), 12, Export(key.get(), 11)), 0);
    EXPECT_EQ(Export(pub.get(), 1), reference);
}

TEST_F(SealRsaFixture, GeneratedKeysPassOpensslsCheck)
{
    for (const int bits : {1024, 2048}) {
        Pkc c = NewRsa();
        // Command 10 makes a key in the context; the bit count goes in the third argument and the
        // three pointers stay null.
        ASSERT_EQ(pkcCtrl(c.get(), 10, bits, nullptr, nullptr, nullptr), 0);
        const std::string file = F("gen" + std::to_string(bits) + ".der");
        Put(file, Export(c.get(), 2));
        EXPECT_NE(Openssl({"rsa", "-inform", "DER", "-in", file, "-check", "-noout"}).find("RSA key ok"),
                  std::string::npos);
        const std::string text = Openssl({"rsa", "-inform", "DER", "-in", file, "-noout", "-text"});
        // The text is matched without a closing bracket because openssl may print more after the
        // bit count, such as the number of primes.
        EXPECT_NE(text.find("Private-Key: (" + std::to_string(bits) + " bit"), std::string::npos) << text;
        EXPECT_NE(text.find("publicExponent: 65537"), std::string::npos);
        // Our own check accepts what we made, p > q included.
        Pkc checked = NewRsa();
        EXPECT_EQ(Import(checked.get(), 6, Bin(file)), 0);
    }
}

// Three directions are covered: openssl opens our files, we open openssl's files, and we open our
// own. Every path must end in the same unencrypted PKCS #8 bytes.
TEST_F(SealRsaFixture, EncryptedKeysBothWays)
{
    const Bytes password = PasswordRecord("s3cret pass");
    Pkc key = PrivateKey();
    const Bytes plain = Export(key.get(), 3);

    // PBES2 by default, the single-DES form with argument 1; openssl opens both.
    Put(F("enc2.der"), Export(key.get(), 4, const_cast<uint8_t*>(password.data()), 0));
    Put(F("enc1.der"), Export(key.get(), 4, const_cast<uint8_t*>(password.data()), 1));
    Openssl({"pkcs8", "-inform", "DER", "-in", F("enc2.der"), "-passin", "pass:s3cret pass", "-outform", "DER",
             "-out", F("dec2.der")});
    EXPECT_EQ(Bin(F("dec2.der")), Bin(F("key.der")));
    // Single DES sits in openssl's legacy provider. Naming one provider turns off the automatic
    // loading of the default one, so both have to be listed.
    Openssl({"pkcs8", "-provider", "legacy", "-provider", "default", "-inform", "DER", "-in", F("enc1.der"), "-passin",
             "pass:s3cret pass", "-outform", "DER", "-out", F("dec1.der")});
    EXPECT_EQ(Bin(F("dec1.der")), Bin(F("key.der")));
    const std::string pbes2 = Openssl({"asn1parse", "-inform", "DER", "-in", F("enc2.der")});
    // asn1parse prints integers in hex, so 0186A0 is the PBKDF2 iteration count: 1 * 65536 + 34464
    // = 100000.
    for (const char* part : {"PBES2", "PBKDF2", "hmacWithSHA256", "aes-256-cbc", ":0186A0"})
        EXPECT_NE(pbes2.find(part), std::string::npos) << part << "\n" << pbes2;
    const std::string pbes1 = Openssl({"asn1parse", "-inform", "DER", "-in", F("enc1.der")});
    EXPECT_NE(pbes1.find("pbeWithSHA1AndDES-CBC"), std::string::npos) << pbes1;
    // The count is again in hex: 64 stands for 100 iterations.
    EXPECT_NE(pbes1.find("INTEGER           :64"), std::string::npos) << pbes1;

    // openssl's PBES1 files, and our own output, come back with the password.
    Openssl({"pkcs8", "-topk8", "-provider", "legacy", "-provider", "default", "-inform", "DER", "-in", F("p8.der"),
             "-outform", "DER", "-v1", "PBE-SHA1-DES", "-passout", "pass:s3cret pass", "-out", F("ossl-sha1.der")});
    Openssl({"pkcs8", "-topk8", "-provider", "legacy", "-provider", "default", "-inform", "DER", "-in", F("p8.der"),
             "-outform", "DER", "-v1", "PBE-MD5-DES", "-passout", "pass:s3cret pass", "-out", F("ossl-md5.der")});
    for (const char* file : {"ossl-sha1.der", "ossl-md5.der", "enc1.der", "enc2.der"}) {
        Pkc c = NewRsa();
        EXPECT_EQ(Import(c.get(), 8, Bin(F(file)), nullptr, const_cast<uint8_t*>(password.data())), 0) << file;
        EXPECT_EQ(Export(c.get(), 3), plain) << file;
        Pkc wrong = NewRsa();
        // Differs from the right password only in the case of its last letter and keeps the same
        // length, so the refusal comes from the decryption and not from the record's layout.
        const Bytes other = PasswordRecord("s3cret pasS");
        EXPECT_EQ(Import(wrong.get(), 8, Bin(F(file)), nullptr, const_cast<uint8_t*>(other.data())), SK_ERR_INTEGRITY)
            << file;
    }
}

// DER helpers for a hand-made EncryptedPrivateKeyInfo.
Bytes Tlv(uint8_t tag, const Bytes& content)
{
    Bytes out{tag};
    const std::size_t n = content.size();
    // DER wants the shortest length form: one byte below 128, 81 and one byte up to 255, else 82
    // and two bytes. A content of 200 bytes gets 81 C8, one of 634 bytes gets 82 02 7A. Two length
    // bytes reach 65535, so the content must not be longer.
    if (n < 128) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 256) {
        out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
    } else {
        out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
// Joins encoded parts in the order given, so nested Tlv and Cat calls read like the structure they
// build.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The earlier writer's form: SHA-1 applied count + 1 times, the IV from the
// digest's last 8 bytes; built here with libcrypto's DES.
TEST_F(SealRsaFixture, EncryptedKeyInTheEarlierWritersFormOpens)
{
    // A library context of its own keeps the legacy provider out of the default context that the
    // rest of the program uses.
    OSSL_LIB_CTX* lib = OSSL_LIB_CTX_new();
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(lib, "legacy");
    OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(lib, "default");
    ASSERT_TRUE(lib && legacy && deflt);
    const Bytes plain = Bin(F("p8.der"));
    const std::string password = "trade";
    const Bytes salt = FromHex("0102030405060708");
    const int count = 100;
    Bytes d = AsBytes(password);
    d.insert(d.end(), salt.begin(), salt.end());
    unsigned char md[20];
    // The loop runs from 0 to count inclusive, which makes 101 rounds for a count of 100. The
    // first round hashes password and salt, 5 + 8 = 13 bytes; each later one hashes the 20-byte
    // digest before it.
    for (int i = 0; i <= count; ++i) {
        unsigned int n = 0;
        ASSERT_EQ(EVP_Digest(d.data(), d.size(), md, &n, EVP_sha1(), nullptr), 1);
        d.assign(md, md + 20);
    }
    EVP_CIPHER* des = EVP_CIPHER_fetch(lib, "DES-CBC", nullptr);
    ASSERT_NE(des, nullptr);
    EVP_CIPHER_CTX* cc = EVP_CIPHER_CTX_new();
    // CBC padding adds 1 to 8 bytes, so one extra block is enough room; the real size is set after
    // the final call.
    Bytes sealed(plain.size() + 8);
    int n1 = 0, n2 = 0;
    // The key is bytes 0 to 7 of the digest and the IV is bytes 12 to 19. The standard PBES1
    // scheme takes bytes 8 to 15 for the IV, so a reader of that form alone could not open this
    // file.
    ASSERT_EQ(EVP_EncryptInit_ex(cc, des, nullptr, d.data(), d.data() + 12), 1);
    ASSERT_EQ(EVP_EncryptUpdate(cc, sealed.data(), &n1, plain.data(), static_cast<int>(plain.size())), 1);
    ASSERT_EQ(EVP_EncryptFinal_ex(cc, sealed.data() + n1, &n2), 1);
    sealed.resize(static_cast<std::size_t>(n1 + n2));
    EVP_CIPHER_CTX_free(cc);
    EVP_CIPHER_free(des);
    // The cipher was fetched from this context and is freed before its providers are unloaded; the
    // context itself goes last.
    OSSL_PROVIDER_unload(legacy);
    OSSL_PROVIDER_unload(deflt);
    OSSL_LIB_CTX_free(lib);

    const Bytes oid = Tlv(0x06, FromHex("2a864886f70d01050a"));
    // The braces make a one-byte content out of count. That works as a DER INTEGER because 100 is
    // below 128; a larger count would need a leading zero byte or more bytes.
    const Bytes parameters = Tlv(0x30, Cat({Tlv(0x04, salt), Tlv(0x02, {count})}));
    const Bytes der = Tlv(0x30, Cat({Tlv(0x30, Cat({oid, parameters})), Tlv(0x04, sealed)}));
    const Bytes record = PasswordRecord(password);
    Pkc c = NewRsa();
    ASSERT_EQ(Import(c.get(), 8, der, nullptr, const_cast<uint8_t*>(record.data())), 0);
    EXPECT_EQ(Export(c.get(), 3), plain);

    // Without parameters, and under another scheme.
    Pkc bare = NewRsa();
    // The algorithm sequence holds just the OID, so there is no salt or count to derive a key
    // from, and the structure is refused before the password matters.
    EXPECT_EQ(Import(bare.get(), 8, Tlv(0x30, Cat({Tlv(0x30, oid), Tlv(0x04, sealed)})), nullptr,
                     const_cast<uint8_t*>(record.data())),
              SK_ERR_STRUCTURE);
    const Bytes rc2 = Tlv(0x06, FromHex("2a864886f70d01050b"));
    // Only the OID differs from the file that opened above, so the refusal must come from the
    // scheme and not from the parameters or the data.
    EXPECT_EQ(Import(bare.get(), 8, Tlv(0x30, Cat({Tlv(0x30, Cat({rc2, parameters})), Tlv(0x04, sealed)})), nullptr,
                     const_cast<uint8_t*>(record.data())),
              SK_ERR_ALGORITHM);
}

// Signing takes a digest, while openssl's dgst hashes the message file itself. The two agree only
// if pkcSign wraps the digest in the DigestInfo that names its hash.
TEST_F(SealRsaFixture, SignaturesBothWays)
{
    Pkc key = PrivateKey();
    Pkc pub = PublicKey();
    const std::string message = "order 600000 buy 1000";
    TestSupport::WriteFile(F("msg"), message);
    const struct
    {
        int id;
        const char* name;
    } digests[] = {{SEALKIT_HASH_MD5, "-md5"}, {SEALKIT_HASH_SHA1, "-sha1"}};
    for (const auto& d : digests) {
        unsigned char md[20];
        int mdLength = 0;
        ASSERT_EQ(hashAlgData(d.id, message.data(), static_cast<int>(message.size()), md, &mdLength), 0);
        Bytes signature(128);
        int length = 0;
        ASSERT_EQ(pkcSign(key.get(), d.id, md, mdLength, signature.data(), &length), 0);
        EXPECT_EQ(length, 128);
        Put(F("sig"), signature);
        EXPECT_NE(Openssl({"dgst", d.name, "-verify", F("pub.pem"), "-signature", F("sig"), F("msg")})
                      .find("Verified OK"),
                  std::string::npos);

        Openssl({"dgst", d.name, "-sign", F("key.pem"), "-out", F("osig"), F("msg")});
        const Bytes theirs = Bin(F("osig"));
        EXPECT_EQ(pkcVerify(pub.get(), d.id, md, mdLength, theirs.data(), static_cast<int>(theirs.size())), 0);
        // The wrong hash id, a changed digest, a cut signature.
        const int other = d.id == SEALKIT_HASH_MD5 ? SEALKIT_HASH_SHA1 : SEALKIT_HASH_MD5;
        // The signature names one hash and the caller another, which counts as a mismatch even
        // though the digest bytes are the signed ones.
        EXPECT_EQ(pkcVerify(pub.get(), other, md, mdLength, theirs.data(), 128), SK_ERR_MISMATCH);
        md[3] ^= 1;
        EXPECT_EQ(pkcVerify(pub.get(), d.id, md, mdLength, theirs.data(), 128), SK_ERR_MISMATCH);
        EXPECT_EQ(pkcVerify(pub.get(), d.id, md, mdLength, theirs.data(), 127), SK_ERR_MISMATCH);
    }
    unsigned char md[20] = {};
    Bytes signature(128);
    int length = 0;
    // The digest length has to fit the hash id: 20 bytes are refused for MD5, which needs 16.
    EXPECT_EQ(pkcSign(key.get(), SEALKIT_HASH_MD5, md, 20, signature.data(), &length), SK_ERR_MISMATCH);
    // The length is right for this hash, so the refusal concerns the algorithm: it cannot be used
    // for signing here.
    EXPECT_EQ(pkcSign(key.get(), SEALKIT_HASH_RIPEMD160, md, 20, signature.data(), &length), SK_ERR_ALGORITHM);
    // Signing needs the private part, which a context made from the public key lacks.
    EXPECT_EQ(pkcSign(pub.get(), SEALKIT_HASH_MD5, md, 16, signature.data(), &length), SK_ERR_RSA);
}

// A DigestInfo that is not strict DER, or does not fill the block, is refused
// even though its digest bytes match.
TEST_F(SealRsaFixture, VerifyRefusesLooseDigestInfo)
{
    Pkc key = PrivateKey();
    Pkc pub = PublicKey();
    const Bytes md = FromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes oid = Tlv(0x06, FromHex("2a864886f70d0205"));
    const Bytes good = Tlv(0x30, Cat({Tlv(0x30, Cat({oid, FromHex("0500")})), Tlv(0x04, md)}));
    // Same content, but the length 32 is written as 81 20 where the single byte 20 would do. BER
    // allows this and DER does not. The result is 35 bytes long where the strict form has 34.
    const Bytes longLength = Cat({FromHex("3081"), Bytes{static_cast<uint8_t>(good.size() - 2)},
                                  Bytes(good.begin() + 2, good.end())});
    const Bytes trailing = Cat({good, FromHex("00")});
    const Bytes noNull = Tlv(0x30, Cat({Tlv(0x30, oid), Tlv(0x04, md)}));
    // Well formed, with the same 16 digest bytes, but under the OID of another hash; it shows that
    // the OID is looked at and not only the digest.
    const Bytes sha256 = Tlv(0x30, Cat({Tlv(0x30, Cat({Tlv(0x06, FromHex("608648016503040201")), FromHex("0500")})),
                                        Tlv(0x04, md)}));
    const struct
    {
        const char* name;
        Bytes info;
        int expected;
    } cases[] = {{"good", good, 0},
                 {"long length form", longLength, SK_ERR_ASN1_VALUE},
                 {"trailing byte", trailing, SK_ERR_ASN1_TRAILING},
                 {"parameters absent", noNull, SK_ERR_STRUCTURE},
                 {"unlisted digest", sha256, SK_ERR_ALGORITHM}};
    for (const auto& c : cases) {
        Bytes signature(128);
        int length = 0;
        // With the private key and no flags, pkcEncrypt applies type 1 padding to any data. That
        // gives a properly padded signature block around a DigestInfo that pkcSign itself would
        // not write. The "good" case proves that the method works, so the other refusals come from
        // the DigestInfo alone.
        ASSERT_EQ(pkcEncrypt(key.get(), c.info.data(), static_cast<int>(c.info.size()), signature.data(), &length, 0),
                  0);
        EXPECT_EQ(pkcVerify(pub.get(), SEALKIT_HASH_MD5, md.data(), 16, signature.data(), 128), c.expected) << c.name;
    }
}

// Type 2 padding is random, so two ciphertexts of the same data differ and cannot be compared.
// Each side therefore decrypts what the other encrypted. The raw operations have no padding and
// are compared byte for byte.
TEST_F(SealRsaFixture, TypeTwoEncryptionAndRawOperationsMatchOpenssl)
{
    Pkc key = PrivateKey();
    Pkc pub = PublicKey();
    const Bytes secret = AsBytes("session key 0123456789abcdef");
    Bytes out(128);
    int length = 0;
    // Ours to theirs; a public-only context encrypts without the flag.
    ASSERT_EQ(pkcEncrypt(pub.get(), secret.data(), static_cast<int>(secret.size()), out.data(), &length, 0), 0);
    Put(F("ct"), out);
    Openssl({"pkeyutl", "-decrypt", "-inkey", F("key.pem"), "-pkeyopt", "rsa_padding_mode:pkcs1", "-in", F("ct"),
             "-out", F("pt")});
    EXPECT_EQ(Bin(F("pt")), secret);
    // The private context with the flag does the same.
    ASSERT_EQ(pkcEncrypt(key.get(), secret.data(), static_cast<int>(secret.size()), out.data(), &length,
                         SEALKIT_PKC_PUBLIC),
              0);
    Put(F("ct"), out);
    Openssl({"pkeyutl", "-decrypt", "-inkey", F("key.pem"), "-in", F("ct"), "-out", F("pt")});
    EXPECT_EQ(Bin(F("pt")), secret);
    // Theirs to ours.
    Put(F("pt"), secret);
    Openssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", F("pub.pem"), "-in", F("pt"), "-out", F("ct")});
    const Bytes ct = Bin(F("ct"));
    ASSERT_EQ(pkcDecrypt(key.get(), ct.data(), 128, out.data(), &length, 0), 0);
    // The buffer stays 128 bytes long while the unpadded text is shorter, so only the first length
    // bytes are compared.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + length), secret);

    // Raw private and public operations equal padding mode none.
    Bytes block = FromHex("0011223344556677");
    // The block has to fill the modulus size exactly. Its leading zero byte keeps its value below
    // the modulus, as a raw operation requires.
    block.resize(128, 0x5A);
    Put(F("block"), block);
    // The raw private operation is the same computation whether it is called signing or
    // decrypting, so openssl's -decrypt gives the value to compare with.
    ASSERT_EQ(pkcEncrypt(key.get(), block.data(), 128, out.data(), &length, SEALKIT_PKC_PAD_NONE), 0);
    Openssl({"pkeyutl", "-decrypt", "-inkey", F("key.pem"), "-pkeyopt", "rsa_padding_mode:none", "-in", F("block"),
             "-out", F("raw")});
    EXPECT_EQ(out, Bin(F("raw")));
    ASSERT_EQ(pkcEncrypt(pub.get(), block.data(), 128, out.data(), &length, SEALKIT_PKC_PAD_NONE), 0);
    Openssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", F("pub.pem"), "-pkeyopt", "rsa_padding_mode:none", "-in",
             F("block"), "-out", F("raw")});
    EXPECT_EQ(out, Bin(F("raw")));
    // Input and output are the same buffer here. It holds the result of the public operation, so
    // the private one must bring back the original block.
    ASSERT_EQ(pkcDecrypt(key.get(), out.data(), 128, out.data(), &length, SEALKIT_PKC_PAD_NONE), 0);
    EXPECT_EQ(out, block);
}

TEST_F(SealRsaFixture, InputSizesAndFlags)
{
    Pkc key = PrivateKey();
    Pkc pub = PublicKey();
    const Bytes data(128, 0x41);
    Bytes out(128);
    int length = 0;
    // Here k is the modulus size, 128. PKCS #1 padding needs 11 bytes: a zero, the type, at least
    // 8 filler bytes and a closing zero. That leaves 128 - 11 = 117 for data, and 118 is refused.
    // The context picks the type: 2 for a public key, 1 for a private one. Without padding the
    // data must be exactly k bytes long.
    const struct
    {
        const char* name;
        SKPkcCtx* context;
        int size;
        int flags;
        int expected;
    } cases[] = {
        {"type 2, k - 11", pub.get(), 117, 0, 0},
        {"type 2, k - 10", pub.get(), 118, 0, SK_ERR_RSA},
        {"type 1, k - 11", key.get(), 117, 0, 0},
        {"type 1, k - 10", key.get(), 118, 0, SK_ERR_RSA},
        {"none, k - 1", key.get(), 127, SEALKIT_PKC_PAD_NONE, SK_ERR_RSA},
        {"none, k - 1, public", pub.get(), 127, SEALKIT_PKC_PAD_NONE, SK_ERR_RSA},
        {"padding 2", key.get(), 16, 2, SK_ERR_RSA},
        {"empty data", pub.get(), 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pkcEncrypt(c.context, data.data(), c.size, out.data(), &length, c.flags), c.expected) << c.name;
    // A block not below n is refused.
    const Bytes high(128, 0xFF);
    // A block of 128 FF bytes is at least as large as any 1024-bit modulus, so this holds for
    // whichever key the suite generated.
    EXPECT_EQ(pkcEncrypt(key.get(), high.data(), 128, out.data(), &length, SEALKIT_PKC_PAD_NONE), SK_ERR_RSA);
    EXPECT_EQ(pkcDecrypt(key.get(), high.data(), 129, out.data(), &length, 0), SK_ERR_RSA);
    // Type 2 that does not unpad: every failure is the same code.
    Bytes garbage(128, 0x01);
    // The zero keeps the value below the modulus, so the input passes the range check and the
    // failure arises while unpadding.
    garbage[0] = 0;
    EXPECT_EQ(pkcDecrypt(key.get(), garbage.data(), 128, out.data(), &length, 0), SK_ERR_RSA);
    // A context without a key.
    Pkc empty = NewRsa();
    EXPECT_EQ(pkcEncrypt(empty.get(), data.data(), 16, out.data(), &length, 0), SK_ERR_RSA);
}

// Command 0 reports the algorithm id, and a number outside the known commands is refused as
// unsupported. The rest shows how a caller learns the size it needs.
TEST_F(SealRsaFixture, ControlCommandsAndTheSizeRule)
{
    Pkc key = PrivateKey();
    int id = 0;
    EXPECT_EQ(pkcCtrl(key.get(), 0, 0, &id, nullptr, nullptr), 0);
    EXPECT_EQ(id, SEALKIT_PKC_RSA);
    EXPECT_EQ(pkcCtrl(key.get(), 13, 0, nullptr, nullptr, nullptr), SK_ERR_UNSUPPORTED);
    const Bytes full = Export(key.get(), 2);
    // One byte too few on purpose. The call must refuse and replace the size by the one needed, so
    // a caller can allocate and try again.
    int size = static_cast<int>(full.size()) - 1;
    Bytes out(full.size());
    EXPECT_EQ(pkcCtrl(key.get(), 2, 0, out.data(), &size, nullptr), SK_ERR_SMALL);
    EXPECT_EQ(size, static_cast<int>(full.size()));
    // A public key has no private form.
    Pkc pub = PublicKey();
    // The buffer is made far larger than needed, so that the refusal can only come from the
    // missing private part and not from the size.
    size = 4096;
    out.resize(4096);
    EXPECT_EQ(pkcCtrl(pub.get(), 2, 0, out.data(), &size, nullptr), SK_ERR_RSA_KEY);
}

TEST_F(SealRsaFixture, BadKeysAreRefused)
{
    const Bytes der = Bin(F("key.der"));
    Pkc key = PrivateKey();
    const Bytes raw = Export(key.get(), 21);

    // Raw records: shorter than their lengths, empty n, empty CRT values (a
    // key that still signs, without CRT).
    Pkc c = NewRsa();
    EXPECT_EQ(Import(c.get(), 20, Bytes(raw.begin(), raw.end() - 1)), SK_ERR_RSA_KEY);
    EXPECT_EQ(Import(c.get(), 20, Bytes(raw.begin(), raw.begin() + 15)), SK_ERR_RSA_KEY);
    Bytes noN = raw;
    // The record starts with the length of n, so zeroing its first two bytes declares an empty
    // modulus.
    noN[0] = noN[1] = 0;
    EXPECT_EQ(Import(c.get(), 20, noN), SK_ERR_RSA_KEY);
    ASSERT_EQ(TestSupport::RunCommand({"python3", DV_RSA_RAW_SCRIPT, F("key.der"), F("nocrt.raw"), "--drop-crt"}).exitCode, 0);
    // CRT values only speed up the private operation. Without them the key is accepted, and the
    // signature must equal that of the full key because type 1 padding has no random part.
    ASSERT_EQ(Import(c.get(), 20, Bin(F("nocrt.raw"))), 0);
    unsigned char md[16] = {1, 2, 3};
    Bytes a(128), b(128);
    int length = 0;
    ASSERT_EQ(pkcSign(c.get(), SEALKIT_HASH_MD5, md, 16, a.data(), &length), 0);
    ASSERT_EQ(pkcSign(key.get(), SEALKIT_HASH_MD5, md, 16, b.data(), &length), 0);
    EXPECT_EQ(a, b);

    // The import check: a damaged CRT value fails it, and passes unchecked.
    Bytes damaged = der;
    // In PKCS #1 the coefficient comes last and takes at most 2 + 65 = 67 bytes for this key size.
    // The 70th byte from the end therefore lies in the value of the CRT exponent before it, and
    // the DER stays well formed, so that only the arithmetic check can object.
    damaged[damaged.size() - 70] ^= 0x10;
    EXPECT_EQ(Import(c.get(), 6, damaged), SK_ERR_RSA_CHECK);
    int unchecked = 1;
    // A nonzero fifth argument turns the check off, and the same damaged bytes are accepted.
    EXPECT_EQ(Import(c.get(), 6, damaged, &unchecked), 0);

    // PKCS #8: absent parameters, another algorithm.
    Openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", F("ec.pem")});
    Openssl({"pkcs8", "-topk8", "-nocrypt", "-in", F("ec.pem"), "-outform", "DER", "-out", F("ec.der")});
    // The PKCS #8 wrapping is valid, but the key inside is not RSA, so it is refused by its
    // algorithm.
    EXPECT_EQ(Import(c.get(), 7, Bin(F("ec.der"))), SK_ERR_ALGORITHM);
    const Bytes rsaOid = Tlv(0x06, FromHex("2a864886f70d010101"));
    // Has version 0 and a valid key, but the NULL parameters after the OID are left out. The next
    // one has the parameters and version 1 instead, so each departs from the accepted form in a
    // single point.
    const Bytes p8 = Tlv(0x30, Cat({FromHex("020100"), Tlv(0x30, rsaOid), Tlv(0x04, der)}));
    const Bytes p8v1 = Tlv(0x30, Cat({FromHex("020101"), Tlv(0x30, Cat({rsaOid, FromHex("0500")})), Tlv(0x04, der)}));
    EXPECT_EQ(Import(c.get(), 7, p8v1), SK_ERR_STRUCTURE);
    EXPECT_EQ(Import(c.get(), 7, p8), SK_ERR_STRUCTURE);
    // A SubjectPublicKeyInfo of an EC key.
    Openssl({"pkey", "-in", F("ec.pem"), "-pubout", "-outform", "DER", "-out", F("ecpub.der")});
    EXPECT_EQ(Import(c.get(), 19, Bin(F("ecpub.der"))), SK_ERR_ALGORITHM);
    // Cut and padded DER.
    EXPECT_LT(Import(c.get(), 6, Bytes(der.begin(), der.end() - 1)), 0);
    // The key itself is complete; one byte after the outer sequence is enough to refuse the input.
    Bytes padded = der;
    padded.push_back(0);
    EXPECT_EQ(Import(c.get(), 6, padded), SK_ERR_ASN1_TRAILING);
    // A negative modulus.
    EXPECT_EQ(Import(c.get(), 5, FromHex("3006020180020103")), SK_ERR_RSA_KEY);
    // A refused import leaves the context's key as it was.
    Pkc kept = PrivateKey();
    EXPECT_EQ(Import(kept.get(), 6, damaged), SK_ERR_RSA_CHECK);
    // The export must still give the original bytes, which shows that the refused import did not
    // replace even part of the key.
    EXPECT_EQ(Export(kept.get(), 2), der);
}

} // namespace SealRsaTest

} // namespace SealRsa_test
