// PEM text forms against the openssl command line: our armour is openssl's
// with CR added, every Mozilla root reads back to openssl's DER, and the
// encrypted RSA key form goes both ways.

#include <gtest/gtest.h>

#include <algorithm>

#include "SealPkiSupport.h"

namespace SealPem_test {

namespace SealPemTest {

using SealPki::Bytes;
using SealPki::Pki;
using SealTest::AsBytes;
using SealTest::AsString;

class SealPem : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(sealkitInit(), 0); }
    static void TearDownTestSuite() { sealkitEnd(); }
};

std::string WithoutCr(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

std::string Encode(int (*encoder)(const unsigned char*, int, char*, int*), const Bytes& der)
{
    int size = 0;
    EXPECT_EQ(encoder(der.data(), static_cast<int>(der.size()), nullptr, &size), 0);
    std::string text(static_cast<std::size_t>(size), '\0');
    EXPECT_EQ(encoder(der.data(), static_cast<int>(der.size()), &text[0], &size), 0);
    EXPECT_EQ(text[static_cast<std::size_t>(size)], '\0');
    text.resize(static_cast<std::size_t>(size));
    return text;
}

Bytes DecodeCert(const std::string& text, int* rc)
{
    int size = 0;
    *rc = pemDecodeCert(text.data(), static_cast<int>(text.size()), nullptr, &size);
    if (*rc)
        return {};
    Bytes der(static_cast<std::size_t>(size));
    *rc = pemDecodeCert(text.data(), static_cast<int>(text.size()), der.data(), &size);
    der.resize(*rc == 0 ? static_cast<std::size_t>(size) : 0);
    return der;
}

TEST_F(SealPem, ArmourIsOpensslsWithCarriageReturns)
{
    const Pki& pki = Pki::instance();
    for (const char* name : {"ca", "good", "revoked"}) {
        const std::string ours = Encode(pemEncodeCert, pki.der(std::string(name) + ".der"));
        EXPECT_EQ(WithoutCr(ours), pki.run({"x509", "-in", std::string(name) + ".crt", "-outform", "PEM"})) << name;
        EXPECT_EQ(std::count(ours.begin(), ours.end(), '\r'), std::count(ours.begin(), ours.end(), '\n'));
    }
    const Bytes request = AsBytes(pki.run({"req", "-in", "good.csr", "-outform", "DER"}));
    EXPECT_EQ(WithoutCr(Encode(pemEncodeCertRequest, request)), pki.run({"req", "-in", "good.csr", "-outform", "PEM"}));
    int size = 0;
    const std::string text = pki.run({"req", "-in", "good.csr", "-outform", "PEM"});
    ASSERT_EQ(pemDecodeCertRequest(text.c_str(), -1, nullptr, &size), 0);
    Bytes der(static_cast<std::size_t>(size));
    ASSERT_EQ(pemDecodeCertRequest(text.c_str(), -1, der.data(), &size), 0);
    der.resize(static_cast<std::size_t>(size));
    EXPECT_EQ(der, request);
}

TEST_F(SealPem, EncoderSizesCountTheNul)
{
    const Bytes der = Pki::instance().der("ca.der");
    const std::string text = Encode(pemEncodeCert, der);
    int size = 0;
    ASSERT_EQ(pemEncodeCert(der.data(), static_cast<int>(der.size()), nullptr, &size), 0);
    EXPECT_EQ(size, static_cast<int>(text.size()) + 1);
    std::string exact(static_cast<std::size_t>(size), 'x');
    int capacity = size;
    ASSERT_EQ(pemEncodeCert(der.data(), static_cast<int>(der.size()), &exact[0], &capacity), 0);
    EXPECT_EQ(capacity, size - 1);
    EXPECT_EQ(exact.substr(0, text.size()), text);
    std::string small(static_cast<std::size_t>(size), 'x');
    capacity = size - 1;
    EXPECT_EQ(pemEncodeCert(der.data(), static_cast<int>(der.size()), &small[0], &capacity), SK_ERR_SMALL);
    EXPECT_EQ(capacity, size - 1);
    EXPECT_EQ(small, std::string(static_cast<std::size_t>(size), 'x'));
}

TEST_F(SealPem, EveryMozillaRootAndOpensslsOutputDecode)
{
    const std::vector<std::string> roots = SealPki::Files("/usr/share/ca-certificates/mozilla", ".crt");
    ASSERT_GT(roots.size(), 100u);
    for (const std::string& f : roots) {
        int rc = -1;
        const Bytes der = DecodeCert(TestSupport::ReadFile(f), &rc);
        ASSERT_EQ(rc, 0) << f;
        const TestSupport::CommandResult reference = TestSupport::RunCommand({"openssl", "x509", "-in", f, "-outform", "DER"});
        ASSERT_EQ(reference.exitCode, 0);
        EXPECT_EQ(der, AsBytes(reference.output)) << f;
    }
}

TEST_F(SealPem, ArmourInTextLfOnlyAndMissingLines)
{
    const Pki& pki = Pki::instance();
    const Bytes der = pki.der("good.der");
    const std::string lf = pki.run({"x509", "-in", "good.crt", "-outform", "PEM"});
    const std::string crlf = Encode(pemEncodeCert, der);
    struct Case
    {
        std::string text;
        int rc;
    };
    const Case cases[] = {
        {lf, 0},
        {crlf, 0},
        {"Subject: good\r\nsome words\n" + crlf + "trailing words\n", 0},
        {"Bag Attributes\n" + lf + "-----BEGIN CERTIFICATE-----\nnot this one\n", 0},
        {lf.substr(lf.find('\n') + 1), SK_ERR_ABSENT},                       // no BEGIN line
        {lf.substr(0, lf.find("-----END")), SK_ERR_STRUCTURE},               // no END line
        {"-----BEGIN CERTIFICATE REQUEST-----\n" + lf.substr(lf.find('\n') + 1), SK_ERR_ABSENT},
        {lf.substr(0, 40) + "*" + lf.substr(41), SK_ERR_BASE64},
    };
    for (const Case& c : cases) {
        int rc = -1;
        const Bytes got = DecodeCert(c.text, &rc);
        EXPECT_EQ(rc, c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(got, der);
        }
    }
}

std::string EncodeKey(const Bytes& der, const char* password)
{
    int size = 0;
    EXPECT_EQ(pemEncodeRSAPrivateKey(der.data(), static_cast<int>(der.size()), password, -1, nullptr, &size), 0);
    std::string text(static_cast<std::size_t>(size), '\0');
    EXPECT_EQ(pemEncodeRSAPrivateKey(der.data(), static_cast<int>(der.size()), password, -1, &text[0], &size), 0);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

int DecodeKey(const std::string& text, const char* password, Bytes* der)
{
    int size = 0;
    int rc = pemDecodeRSAPrivateKey(text.data(), static_cast<int>(text.size()), password, -1, nullptr, &size);
    if (rc)
        return rc;
    der->assign(static_cast<std::size_t>(size), 0);
    rc = pemDecodeRSAPrivateKey(text.data(), static_cast<int>(text.size()), password, -1, der->data(), &size);
    der->resize(rc == 0 ? static_cast<std::size_t>(size) : 0);
    return rc;
}

TEST_F(SealPem, EncryptedKeyGoesBothWaysWithOpenssl)
{
    const Pki& pki = Pki::instance();
    const Bytes keyDer = AsBytes(pki.run({"rsa", "-in", "good.key", "-traditional", "-outform", "DER"}));
    const std::string ours = EncodeKey(keyDer, "P");
    EXPECT_NE(ours.find("\r\nProc-Type: 4,ENCRYPTED\r\nDEK-Info: DES-EDE3-CBC,"), std::string::npos);
    TestSupport::WriteFile(pki.file("ours.key.pem"), ours);
    const std::string checked = pki.run({"rsa", "-in", "ours.key.pem", "-passin", "pass:P", "-check", "-noout"});
    EXPECT_NE(checked.find("RSA key ok"), std::string::npos) << checked;
    EXPECT_EQ(AsBytes(pki.run({"rsa", "-in", "ours.key.pem", "-passin", "pass:P", "-traditional", "-outform", "DER"})),
              keyDer);

    const std::string theirs =
        pki.run({"rsa", "-in", "good.key", "-des3", "-traditional", "-passout", "pass:P"});
    Bytes back;
    ASSERT_EQ(DecodeKey(theirs, "P", &back), 0);
    EXPECT_EQ(back, keyDer);
    ASSERT_EQ(DecodeKey(ours, "P", &back), 0);
    EXPECT_EQ(back, keyDer);

    // A capacity below the plaintext: -1207 and the size.
    int size = 10;
    Bytes small(10);
    EXPECT_EQ(pemDecodeRSAPrivateKey(ours.c_str(), -1, "P", 1, small.data(), &size), SK_ERR_SMALL);
    EXPECT_EQ(size, static_cast<int>(keyDer.size()));

    // A wrong password: bad padding, or (rarely) a plaintext that is not the key.
    const int wrong = DecodeKey(theirs, "Q", &back);
    EXPECT_TRUE(wrong == SK_ERR_INTEGRITY || (wrong == 0 && back != keyDer)) << wrong;
}

TEST_F(SealPem, KeyTextHeadersAreChecked)
{
    const std::string good = EncodeKey(Pki::instance().der("good.der"), "P");
    const std::size_t iv = good.find("CBC,") + 4;
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case
    {
        std::string text;
        int rc;
    };
    const Case cases[] = {
        {good.substr(good.find('\n') + 1), SK_ERR_ABSENT},
        {good.substr(0, good.find("-----END")), SK_ERR_STRUCTURE},
        {replaced("DES-EDE3-CBC,", "DES-CBC,"), SK_ERR_STRUCTURE},
        {replaced("DES-EDE3-CBC,", "AES-128-CBC,"), SK_ERR_STRUCTURE},
        {replaced("Proc-Type: 4,ENCRYPTED\r\n", ""), SK_ERR_STRUCTURE},
        {good.substr(0, iv) + "0123456789ABCDEG" + good.substr(iv + 16), SK_ERR_HEX},
        {good.substr(0, iv + 10), SK_ERR_STRUCTURE},
        {replaced("-----BEGIN RSA PRIVATE KEY-----", "-----BEGIN PRIVATE KEY-----"), SK_ERR_ABSENT},
    };
    for (const Case& c : cases) {
        Bytes der;
        EXPECT_EQ(DecodeKey(c.text, "P", &der), c.rc) << c.text.substr(0, 120);
    }
    // LF-only lines read as well.
    Bytes der;
    EXPECT_EQ(DecodeKey(WithoutCr(good), "P", &der), 0);
    EXPECT_EQ(der, Pki::instance().der("good.der"));
}

} // namespace SealPemTest

} // namespace SealPem_test
