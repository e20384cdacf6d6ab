// PKCS #7, #10 and #12 against the openssl command line: certificates out of
// SignedData and a signed message's signer, requests openssl verifies, and
// PKCS #12 files both ways (ours read by openssl, openssl's, the PKITS files
// and the vectors' files read by us).

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "SealPkiSupport.h"

namespace SealPkcs_test {

namespace SealPkcsTest {

using SealPki::Bytes;
using SealPki::Pki;
using SealTest::AsBytes;
using SealTest::AsString;

class SealPkcs : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(sealkitInit(), 0); }
    static void TearDownTestSuite() { sealkitEnd(); }
};

// The output of a shell line run in the PKI's folder.
std::string Shell(const std::string& line)
{
    const TestSupport::CommandResult r =
        TestSupport::RunCommand({"sh", "-c", "cd \"$0\" && " + line, Pki::instance().file("")});
    EXPECT_EQ(r.exitCode, 0) << line;
    return r.output;
}

struct PkcDeleter
{
    void operator()(SKPkcCtx* c) const { pkcDestroy(c); }
};
using Pkc = std::unique_ptr<SKPkcCtx, PkcDeleter>;

// A key of the PKI as PKCS #8 PrivateKeyInfo DER.
Bytes PrivateKeyInfo(const std::string& name)
{
    return AsBytes(Pki::instance().run({"pkcs8", "-topk8", "-nocrypt", "-in", name + ".key", "-outform", "DER"}));
}

// An RSA context holding a key of the PKI (PrivateKeyInfo import).
Pkc KeyContext(const std::string& name)
{
    const Bytes info = PrivateKeyInfo(name);
    SKPkcCtx* c = nullptr;
    EXPECT_EQ(pkcCreate(SEALKIT_PKC_RSA, &c), 0);
    EXPECT_EQ(pkcCtrl(c, 7, static_cast<int>(info.size()), const_cast<uint8_t*>(info.data()), nullptr, nullptr), 0);
    return Pkc(c);
}

std::vector<Bytes> ImportedCerts(const Bytes& der, int* rc)
{
    SKCert** certs = nullptr;
    *rc = pkcs7ImportCert(der.data(), static_cast<int>(der.size()), &certs);
    std::vector<Bytes> out;
    if (*rc)
        return out;
    for (SKCert** c = certs; *c; ++c) {
        SKBlob blob{};
        EXPECT_EQ(certGetCertDER(*c, &blob), 0);
        out.emplace_back(blob.data, blob.data + blob.length);
        certDestroy(*c);
    }
    sealkitFree(certs);
    return out;
}

TEST_F(SealPkcs, Pkcs7CertificatesOutOfSignedData)
{
    const Pki& pki = Pki::instance();
    int rc = -1;
    const Bytes chain = AsBytes(pki.run({"crl2pkcs7", "-nocrl", "-certfile", "good.crt", "-certfile", "ca.crt",
                                         "-outform", "DER"}));
    EXPECT_EQ(ImportedCerts(chain, &rc), (std::vector<Bytes>{pki.der("good.der"), pki.der("ca.der")}));
    EXPECT_EQ(rc, 0);

    const Bytes amazon = SealPki::ReadBytes(std::string(SealPki::VECTORS) + "/pkcs7/amazon-roots.p7b");
    const std::vector<Bytes> roots = ImportedCerts(amazon, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(roots.size(), 2u);
    const std::string shown = Shell("openssl pkcs7 -inform DER -in " + std::string(SealPki::VECTORS) +
                                    "/pkcs7/amazon-roots.p7b -print_certs -outform PEM | openssl x509 -outform DER");
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots[0], AsBytes(shown));

    // A data ContentInfo, a truncated and a padded SignedData.
    const Bytes data = SealTest::FromHex("300f06092a864886f70d010701a0020400");
    EXPECT_EQ(ImportedCerts(data, &rc).size(), 0u);
    EXPECT_EQ(rc, SK_ERR_STRUCTURE);
    Bytes cut(chain.begin(), chain.end() - 3);
    ImportedCerts(cut, &rc);
    EXPECT_LT(rc, 0);
    Bytes padded = chain;
    padded.push_back(0);
    ImportedCerts(padded, &rc);
    EXPECT_EQ(rc, SK_ERR_ASN1_TRAILING);
    // A SignedData without certificates.
    const Bytes bare = AsBytes(pki.run({"crl2pkcs7", "-in", "ca.crl.pem", "-outform", "DER"}));
    ImportedCerts(bare, &rc);
    EXPECT_EQ(rc, SK_ERR_STRUCTURE);
}

TEST_F(SealPkcs, SignedMessageSignerAndAttributes)
{
    const Pki& pki = Pki::instance();
    TestSupport::WriteFile(pki.file("msg.txt"), "a message to sign\n");
    const Bytes message = AsBytes(pki.run({"cms", "-sign", "-in", "msg.txt", "-signer", "good.crt", "-inkey",
                                           "good.key", "-nodetach", "-outform", "DER"}));
    int rc = -1;
    EXPECT_EQ(ImportedCerts(message, &rc), std::vector<Bytes>{pki.der("good.der")});
    EXPECT_EQ(rc, 0);

    const unsigned char* at = message.data();
    PKCS7* p7 = d2i_PKCS7(nullptr, &at, static_cast<long>(message.size()));
    ASSERT_TRUE(p7);
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7);
    int count = -1;
    ASSERT_EQ(pkcs7GetSignerInfoCount(infos, &count), 0);
    EXPECT_EQ(count, 1);
    PKCS7_SIGNER_INFO* info = nullptr;
    EXPECT_EQ(pkcs7GetSignerInfo(infos, 1, &info), SK_ERR_STRUCTURE);
    EXPECT_EQ(pkcs7GetSignerInfo(infos, -1, &info), SK_ERR_STRUCTURE);
    EXPECT_EQ(pkcs7GetSignerInfoCount(nullptr, &count), SK_ERR_STRUCTURE);
    ASSERT_EQ(pkcs7GetSignerInfo(infos, 0, &info), 0);
    STACK_OF(X509_ATTRIBUTE)* attributes = PKCS7_get_signed_attributes(info);
    int attributeCount = -1;
    ASSERT_EQ(pkcs7GetauthenticatedAttributeCount(attributes, &attributeCount), 0);
    std::vector<int> nids;
    for (int i = 0; i < attributeCount; ++i) {
        X509_ATTRIBUTE* attribute = nullptr;
        ASSERT_EQ(pkcs7GetauthenticatedAttribute(attributes, i, &attribute), 0);
        nids.push_back(OBJ_obj2nid(X509_ATTRIBUTE_get0_object(attribute)));
    }
    X509_ATTRIBUTE* none = nullptr;
    EXPECT_EQ(pkcs7GetauthenticatedAttribute(attributes, attributeCount, &none), SK_ERR_STRUCTURE);
    TestSupport::WriteFile(pki.file("msg.p7s"), AsString(message));
    const std::string listing = pki.run({"cms", "-cmsout", "-print", "-inform", "DER", "-in", "msg.p7s"});
    // The attributes openssl lists for its signer, in the same order.
    std::vector<int> listed;
    for (std::size_t p = listing.find("signedAttrs:"), q = 0;
         p != std::string::npos && (q = listing.find("object: ", p)) != std::string::npos &&
         q < listing.find("signatureAlgorithm:", p);
         p = q + 1) {
        const std::size_t open = listing.find('(', q), close = listing.find(')', q);
        listed.push_back(OBJ_txt2nid(listing.substr(open + 1, close - open - 1).c_str()));
    }
    EXPECT_EQ(nids, listed) << listing;
    EXPECT_NE(std::find(nids.begin(), nids.end(), NID_pkcs9_contentType), nids.end());
    EXPECT_NE(std::find(nids.begin(), nids.end(), NID_pkcs9_messageDigest), nids.end());

    SealPki::Cert signer = SealPki::DecodeCert(pki.der("good.der"));
    SealPki::Cert other = SealPki::DecodeCert(pki.der("revoked.der"));
    unsigned char differs = 9;
    ASSERT_EQ(pkcs7CompareCertByIssuerAndSerialNumber(signer.get(), info->issuer_and_serial, &differs), 0);
    EXPECT_EQ(differs, 0);
    ASSERT_EQ(pkcs7CompareCertByIssuerAndSerialNumber(other.get(), info->issuer_and_serial, &differs), 0);
    EXPECT_EQ(differs, 1);

    // Serial 128 (00 80) against -128 (80), same issuer: another serial.
    pki.run({"x509", "-req", "-in", "good.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-set_serial", "128", "-days",
             "30", "-outform", "DER", "-out", "p7serial128.der"});
    SealPki::Cert plus = SealPki::DecodeCert(pki.der("p7serial128.der"));
    ASN1_INTEGER* saved = info->issuer_and_serial->serial;
    ASN1_INTEGER* minus = ASN1_INTEGER_new();
    ASN1_INTEGER_set(minus, -128);
    info->issuer_and_serial->serial = minus;
    ASSERT_EQ(pkcs7CompareCertByIssuerAndSerialNumber(plus.get(), info->issuer_and_serial, &differs), 0);
    EXPECT_EQ(differs, 1);
    ASN1_INTEGER_set(minus, 128);
    ASSERT_EQ(pkcs7CompareCertByIssuerAndSerialNumber(plus.get(), info->issuer_and_serial, &differs), 0);
    EXPECT_EQ(differs, 0);
    info->issuer_and_serial->serial = saved;
    ASN1_INTEGER_free(minus);
    PKCS7_free(p7);
}

SKNameEntry Entry(unsigned char code, int type, const std::string& text)
{
    SKNameEntry e{};
    e.code = code;
    e.value.type = type;
    e.value.length = static_cast<int>(text.size());
    e.value.data = text.data();
    return e;
}

Bytes Request(const SKName& name, int hashId, SKPkcCtx* key, int* rc)
{
    int size = 0;
    *rc = pkcs10Create(&name, key, hashId, key, nullptr, &size);
    if (*rc)
        return {};
    Bytes der(static_cast<std::size_t>(size));
    *rc = pkcs10Create(&name, key, hashId, key, der.data(), &size);
    der.resize(static_cast<std::size_t>(size));
    return der;
}

TEST_F(SealPkcs, Pkcs10RequestsOpensslVerifies)
{
    const Pki& pki = Pki::instance();
    Pkc key = KeyContext("good");
    const std::string country = "CN", org = "Drovane Tests", cn = "request.test", mail = "req@example.test";
    SKNameEntry entries[] = {Entry(SEALKIT_ATTR_C, 19, country), Entry(SEALKIT_ATTR_O, 12, org),
                             Entry(SEALKIT_ATTR_CN, 12, cn), Entry(SEALKIT_ATTR_EMAIL, 22, mail)};
    const SKName name{4, entries};
    for (int hashId : {SEALKIT_HASH_SHA1, SEALKIT_HASH_MD5}) {
        int rc = -1;
        const Bytes der = Request(name, hashId, key.get(), &rc);
        ASSERT_EQ(rc, 0);
        TestSupport::WriteFile(pki.file("ours.csr"), AsString(der));
        const TestSupport::CommandResult verified = TestSupport::RunCommand(
            {"sh", "-c", "cd \"$0\" && openssl req -inform DER -in ours.csr -verify -noout -subject -text 2>&1",
             pki.file("")});
        EXPECT_EQ(verified.exitCode, 0) << verified.output;
        EXPECT_NE(verified.output.find("self-signature verify OK"), std::string::npos) << verified.output;
        EXPECT_NE(verified.output.find("subject=C = CN, O = Drovane Tests, CN = request.test, emailAddress = "
                                       "req@example.test"),
                  std::string::npos)
            << verified.output;
        EXPECT_NE(verified.output.find(hashId == SEALKIT_HASH_SHA1 ? "sha1WithRSAEncryption" : "md5WithRSAEncryption"),
                  std::string::npos);
        // The key in the request is the signer's.
        EXPECT_EQ(pki.run({"req", "-inform", "DER", "-in", "ours.csr", "-pubkey", "-noout"}),
                  pki.run({"pkey", "-in", "good.key", "-pubout"}));
    }
    int rc = 0;
    Request(name, SEALKIT_HASH_RIPEMD160, key.get(), &rc);
    EXPECT_EQ(rc, SK_ERR_ALGORITHM);
    // A 129-character email fails the name check before any signing: the
    // signer here holds no key at all.
    const std::string longMail = std::string(120, 'm') + "@ex.test";
    ASSERT_EQ(longMail.size(), 128u);
    SKNameEntry tooLong[] = {Entry(SEALKIT_ATTR_CN, 12, cn), Entry(SEALKIT_ATTR_EMAIL, 22, longMail + "x")};
    SKPkcCtx* empty = nullptr;
    ASSERT_EQ(pkcCreate(SEALKIT_PKC_RSA, &empty), 0);
    int size = 0;
    const SKName longName{2, tooLong};
    EXPECT_EQ(pkcs10Create(&longName, key.get(), SEALKIT_HASH_SHA1, empty, nullptr, &size), SK_ERR_STRUCTURE);
    tooLong[1] = Entry(SEALKIT_ATTR_EMAIL, 22, longMail);
    EXPECT_NE(pkcs10Create(&longName, key.get(), SEALKIT_HASH_SHA1, empty, nullptr, &size), SK_ERR_STRUCTURE);
    Request(longName, SEALKIT_HASH_SHA1, key.get(), &rc);
    EXPECT_EQ(rc, 0);
    pkcDestroy(empty);
}

struct Imported
{
    int rc = -1;
    Bytes key;
    std::vector<Bytes> certs;
    int keySize = -1, listSize = -1;
};

Imported Import(const Bytes& pfx, const char* password)
{
    Imported out;
    out.rc = pkcs12ImportKey(pfx.data(), static_cast<int>(pfx.size()), password, -1, nullptr, &out.keySize, nullptr,
                             &out.listSize);
    if (out.rc)
        return out;
    out.key.resize(static_cast<std::size_t>(out.keySize));
    std::vector<unsigned char> list(static_cast<std::size_t>(out.listSize));
    int keySize = out.keySize, listSize = out.listSize;
    out.rc = pkcs12ImportKey(pfx.data(), static_cast<int>(pfx.size()), password, -1, out.key.data(), &keySize,
                             list.data(), &listSize);
    EXPECT_EQ(keySize, out.keySize);
    EXPECT_EQ(listSize, out.listSize);
    if (out.rc)
        return out;
    const auto* certs = reinterpret_cast<const SKCertList*>(list.data());
    std::size_t total = offsetof(SKCertList, entries) + sizeof(SKBlob) * static_cast<std::size_t>(certs->count);
    for (int i = 0; i < certs->count; ++i) {
        const SKBlob& e = certs->entries[i];
        EXPECT_TRUE(e.data >= list.data() && e.data + e.length <= list.data() + list.size());
        out.certs.emplace_back(e.data, e.data + e.length);
        total += static_cast<std::size_t>(e.length);
    }
    EXPECT_EQ(total, list.size());
    return out;
}

Bytes Export(const Bytes& key, const std::vector<Bytes>& certs, const char* password, const char* name)
{
    std::vector<SKBlob> blobs;
    for (const Bytes& c : certs)
        blobs.push_back(SKBlob{static_cast<int>(c.size()), c.data()});
    int size = 0;
    EXPECT_EQ(pkcs12ExportKey(key.data(), static_cast<int>(key.size()), password, -1, blobs.data(),
                              static_cast<int>(blobs.size()), name, -1, nullptr, &size),
              0);
    Bytes out(static_cast<std::size_t>(size));
    EXPECT_EQ(pkcs12ExportKey(key.data(), static_cast<int>(key.size()), password, -1, blobs.data(),
                              static_cast<int>(blobs.size()), name, -1, out.data(), &size),
              0);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

// Certificates of a PEM listing, in order, as DER.
std::vector<Bytes> PemCerts(const std::string& text)
{
    std::vector<Bytes> out;
    for (std::size_t at = text.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
         at = text.find("-----BEGIN CERTIFICATE-----", at + 1)) {
        const std::size_t end = text.find("-----END CERTIFICATE-----", at);
        const std::string one = text.substr(at, end + 26 - at);
        int size = 0;
        EXPECT_EQ(pemDecodeCert(one.c_str(), -1, nullptr, &size), 0);
        Bytes der(static_cast<std::size_t>(size));
        EXPECT_EQ(pemDecodeCert(one.c_str(), -1, der.data(), &size), 0);
        der.resize(static_cast<std::size_t>(size));
        out.push_back(der);
    }
    return out;
}

TEST_F(SealPkcs, Pkcs12ExportOpensslReads)
{
    const Pki& pki = Pki::instance();
    const Bytes key = PrivateKeyInfo("good");
    const std::vector<Bytes> certs{pki.der("good.der"), pki.der("ca.der")};
    const Bytes pfx = Export(key, certs, "P", "drovane key");
    TestSupport::WriteFile(pki.file("ours.p12"), AsString(pfx));
    const std::string info = Shell("openssl pkcs12 -info -nodes -passin pass:P -in ours.p12 2>&1");
    EXPECT_NE(info.find("MAC: sha1, Iteration 2000"), std::string::npos) << info;
    EXPECT_NE(info.find("Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2000"), std::string::npos)
        << info;
    EXPECT_NE(info.find("friendlyName: drovane key"), std::string::npos) << info;
    EXPECT_NE(info.find("localKeyID: 00 11 22 33"), std::string::npos) << info;
    EXPECT_EQ(PemCerts(info), certs);
    EXPECT_EQ(AsBytes(Shell("openssl pkcs12 -nodes -nocerts -passin pass:P -in ours.p12 | openssl pkcs8 -topk8 -nocrypt -outform DER")),
              key);
    EXPECT_EQ(Shell("openssl asn1parse -inform DER -in ours.p12 | head -2 | tail -1 | tr -s ' '"),
              " 4:d=1 hl=2 l= 1 prim: INTEGER :03\n");

    const Imported back = Import(pfx, "P");
    ASSERT_EQ(back.rc, 0);
    EXPECT_EQ(back.key, key);
    EXPECT_EQ(back.certs, certs);
    EXPECT_EQ(Import(pfx, "Q").rc, SK_ERR_INTEGRITY);
    Bytes tampered = pfx;
    tampered[tampered.size() / 2] ^= 1;
    EXPECT_LT(Import(tampered, "P").rc, 0);

    // Too small: -1207 with both sizes.
    int keySize = 4, listSize = 4;
    unsigned char small[4];
    EXPECT_EQ(pkcs12ImportKey(pfx.data(), static_cast<int>(pfx.size()), "P", -1, small, &keySize, small, &listSize),
              SK_ERR_SMALL);
    EXPECT_EQ(keySize, back.keySize);
    EXPECT_EQ(listSize, back.listSize);
}

TEST_F(SealPkcs, Pkcs12KeepsTheFirst64Certificates)
{
    const Pki& pki = Pki::instance();
    const Bytes key = PrivateKeyInfo("good");
    std::vector<Bytes> certs;
    for (int i = 0; i < 70; ++i)
        certs.push_back(pki.der(i % 2 ? "ca.der" : "good.der"));
    certs[0] = pki.der("revoked.der");
    const Imported back = Import(Export(key, certs, "seventy", "many"), "seventy");
    ASSERT_EQ(back.rc, 0);
    EXPECT_EQ(back.certs, std::vector<Bytes>(certs.begin(), certs.begin() + 64));
}

// The bags of a PFX of ours, as OpenSSL decodes them.
STACK_OF(PKCS12_SAFEBAG)* BagsOf(const Bytes& pfx)
{
    const unsigned char* at = pfx.data();
    PKCS12* p12 = d2i_PKCS12(nullptr, &at, static_cast<long>(pfx.size()));
    EXPECT_TRUE(p12);
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
    STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(sk_PKCS7_value(safes, 0));
    sk_PKCS7_pop_free(safes, PKCS7_free);
    PKCS12_free(p12);
    return bags;
}

// Two key bags in one file without MacData: no MAC test, and the second key wins.
TEST_F(SealPkcs, Pkcs12WithoutMacDataAndASecondKeyBag)
{
    const Bytes first = PrivateKeyInfo("good"), second = PrivateKeyInfo("revoked");
    const Pki& pki = Pki::instance();
    STACK_OF(PKCS12_SAFEBAG)* bags = BagsOf(Export(first, {pki.der("good.der")}, "P", "one"));
    STACK_OF(PKCS12_SAFEBAG)* more = BagsOf(Export(second, {pki.der("revoked.der")}, "P", "two"));
    ASSERT_TRUE(bags && more);
    ASSERT_EQ(sk_PKCS12_SAFEBAG_num(more), 2);
    sk_PKCS12_SAFEBAG_push(bags, sk_PKCS12_SAFEBAG_shift(more));
    STACK_OF(PKCS7)* safes = sk_PKCS7_new_null();
    sk_PKCS7_push(safes, PKCS12_pack_p7data(bags));
    PKCS12* p12 = PKCS12_add_safes(safes, 0);
    ASSERT_TRUE(p12);
    unsigned char* out = nullptr;
    const int n = i2d_PKCS12(p12, &out);
    const Bytes pfx(out, out + n);
    OPENSSL_free(out);
    PKCS12_free(p12);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    sk_PKCS12_SAFEBAG_pop_free(more, PKCS12_SAFEBAG_free);
    const Imported got = Import(pfx, "P");
    ASSERT_EQ(got.rc, 0);
    EXPECT_EQ(got.key, second);
    EXPECT_EQ(got.certs, std::vector<Bytes>{pki.der("good.der")});
    // Without MacData a wrong password fails at the key bag's padding, or
    // (rarely) opens it to bytes that are not the key.
    const Imported wrong = Import(pfx, "Q");
    EXPECT_TRUE(wrong.rc == SK_ERR_INTEGRITY || (wrong.rc == 0 && wrong.key != second)) << wrong.rc;
}

TEST_F(SealPkcs, Pkcs12ImportsOpensslsFiles)
{
    const Pki& pki = Pki::instance();
    const Bytes key = PrivateKeyInfo("good");
    const std::vector<Bytes> certs{pki.der("good.der"), pki.der("ca.der")};
    struct Case
    {
        std::string options;
        int rc;
    };
    const Case cases[] = {
        {"-keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1", 0},
        {"-legacy", 0},
        {"-keypbe PBE-SHA1-2DES -certpbe PBE-SHA1-RC2-128 -macalg sha1 -legacy", 0},
        {"-keypbe PBE-SHA1-RC4-128 -certpbe PBE-SHA1-RC4-40 -macalg sha1 -legacy", 0},
        {"-keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -nomac", 0},
        {"-keypbe PBE-SHA1-3DES -certpbe NONE -macalg sha1", 0},
        {"-keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha256", SK_ERR_STRUCTURE},
        {"-macalg sha1", SK_ERR_ALGORITHM}, // PBES2 with AES-256
        {"", SK_ERR_STRUCTURE},             // openssl's own default MAC, HMAC-SHA-256
    };
    for (const Case& c : cases) {
        Shell("openssl pkcs12 -export -in good.crt -inkey good.key -certfile ca.crt -name theirs -passout pass:P " +
              c.options + " -out theirs.p12");
        const Imported got = Import(pki.der("theirs.p12"), "P");
        EXPECT_EQ(got.rc, c.rc) << c.options;
        if (c.rc == 0) {
            EXPECT_EQ(got.key, key) << c.options;
            EXPECT_EQ(got.certs, certs) << c.options;
        }
    }
}

TEST_F(SealPkcs, Pkcs12PkitsFilesImport)
{
    const std::vector<std::string> files =
        SealPki::Files(std::string(SealPki::VECTORS) + "/x509/PKITS_data/pkcs12", ".p12");
    ASSERT_EQ(files.size(), 405u);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Imported got = Import(SealPki::ReadBytes(files[i]), "password");
        ASSERT_EQ(got.rc, 0) << files[i];
        EXPECT_GT(got.key.size(), 100u) << files[i];
        ASSERT_FALSE(got.certs.empty()) << files[i];
        // Every 25th file beside openssl's reading of it.
        if (i % 25 == 0) {
            const std::string shown =
                Shell("openssl pkcs12 -legacy -nodes -passin pass:password -in " + files[i] + " 2>/dev/null");
            EXPECT_EQ(PemCerts(shown), got.certs) << files[i];
            EXPECT_EQ(AsBytes(Shell("openssl pkcs12 -legacy -nodes -nocerts -passin pass:password -in " + files[i] +
                                    " 2>/dev/null | openssl pkcs8 -topk8 -nocrypt -outform DER")),
                      got.key)
                << files[i];
        }
    }
}

TEST_F(SealPkcs, Pkcs12VectorFilesImportOrFailWithTheirCode)
{
    // The "-pwd" files take "password", the others "cryptography". The
    // "-no-pwd" files were written with no password at all, which the
    // two-byte form of an empty text (00 00) does not meet: -1205.
    struct Case
    {
        const char* file;
        int rc;
    };
    const Case cases[] = {
        {"cert-aes256cbc-no-key.p12", SK_ERR_ALGORITHM}, // PBES2
        {"cert-key-aes256cbc.p12", SK_ERR_ALGORITHM},
        {"no-cert-key-aes256cbc.p12", SK_ERR_ALGORITHM},
        {"cert-none-key-none.p12", SK_ERR_STRUCTURE}, // a plain keyBag
        {"cert-rc2-key-3des.p12", 0},
        {"no-password.p12", SK_ERR_INTEGRITY},
        {"name-1-pwd.p12", 0}, {"name-2-3-pwd.p12", 0}, {"name-2-pwd.p12", 0}, {"name-3-pwd.p12", 0},
        {"name-all-pwd.p12", 0}, {"name-unicode-pwd.p12", 0}, {"no-name-pwd.p12", 0},
        {"no-cert-name-2-pwd.p12", 0}, {"no-cert-name-3-pwd.p12", 0}, {"no-cert-name-all-pwd.p12", 0},
        {"no-cert-name-unicode-pwd.p12", 0}, {"no-cert-no-name-pwd.p12", 0},
        {"name-1-no-pwd.p12", SK_ERR_INTEGRITY}, {"name-2-3-no-pwd.p12", SK_ERR_INTEGRITY},
        {"name-2-no-pwd.p12", SK_ERR_INTEGRITY}, {"name-3-no-pwd.p12", SK_ERR_INTEGRITY},
        {"name-all-no-pwd.p12", SK_ERR_INTEGRITY}, {"name-unicode-no-pwd.p12", SK_ERR_INTEGRITY},
        {"no-name-no-pwd.p12", SK_ERR_INTEGRITY}, {"no-cert-name-2-no-pwd.p12", SK_ERR_INTEGRITY},
        {"no-cert-name-3-no-pwd.p12", SK_ERR_INTEGRITY}, {"no-cert-name-all-no-pwd.p12", SK_ERR_INTEGRITY},
        {"no-cert-name-unicode-no-pwd.p12", SK_ERR_INTEGRITY}, {"no-cert-no-name-no-pwd.p12", SK_ERR_INTEGRITY},
    };
    const std::string folder = std::string(SealPki::VECTORS) + "/pkcs12/";
    EXPECT_EQ(SealPki::Files(folder, ".p12").size(), std::size(cases));
    for (const Case& c : cases) {
        const std::string name = c.file;
        const bool pwd = name.size() > 8 && name.compare(name.size() - 8, 8, "-pwd.p12") == 0 &&
                         name.find("no-pwd") == std::string::npos;
        const char* password = pwd ? "password" : name.find("no-pwd") != std::string::npos ? "" : "cryptography";
        const Imported got = Import(SealPki::ReadBytes(folder + name), password);
        EXPECT_EQ(got.rc, c.rc) << name;
        if (got.rc == 0) {
            const std::string pass = std::string("pass:") + password;
            EXPECT_EQ(PemCerts(Shell("openssl pkcs12 -legacy -nodes -passin " + pass + " -in " + folder + name +
                                     " 2>/dev/null")),
                      got.certs)
                << name;
            if (!got.key.empty()) {
                EXPECT_EQ(AsBytes(Shell("openssl pkcs12 -legacy -nodes -nocerts -passin " + pass + " -in " + folder +
                                        name + " 2>/dev/null | openssl pkcs8 -topk8 -nocrypt -outform DER")),
                          got.key)
                    << name;
            }
        }
    }
}

} // namespace SealPkcsTest

} // namespace SealPkcs_test
