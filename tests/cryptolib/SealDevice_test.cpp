// The hardware-key back-ends and smart-card commands on the stand-in drivers
// of platform/sealdrivers, copied into a folder of the test's own that the
// library takes as its folder: loading and its refusals, service and token
// contexts beside the software RSA and openssl, and cards written and read
// back against a layout built here from the card tables and openssl enc.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "SealDeviceInternal.h"
#include "SealInternal.h"
#include "SealTestSupport.h"
#include "sealkit.h"

namespace SealDevice_test {

namespace SealDeviceTest {

using SealTest::AsBytes;
using SealTest::AsString;
using SealTest::Bytes;
using SealTest::FromHex;
using SealTest::Hex;

void CopyFile(const std::string& from, const std::string& to)
{
    TestSupport::WriteFile(to, TestSupport::ReadFile(from));
    // The mode is set outright so that the umask does not decide it. It matters because the
    // library turns down a driver that others may write, as RefusedDriversStayUnloaded shows with
    // 0775.
    chmod(to.c_str(), 0755);
}

std::string Openssl(const TestSupport::TempDir& dir, const std::string& line)
{
    // The folder is passed as $0 and quoted, so its path needs no escaping. The line itself
    // becomes part of the shell command, which is why callers can use pipes and redirections. A
    // failing command is reported, but its output is still returned.
    const TestSupport::CommandResult r =
        TestSupport::RunCommand({"sh", "-c", "cd \"$0\" && " + line, dir.path()});
    EXPECT_EQ(r.exitCode, 0) << line;
    return r.output;
}

// Keys and certificates made once; each test gets a fresh driver folder and store.
struct Material
{
    TestSupport::TempDir dir;
    Bytes keyInfo, otherInfo, certificate, otherCertificate, thirdCertificate;
    Material()
    {
        for (const char* k : {"key", "other"}) {
            // 1024 bits: a certificate and the key block of a larger key do not fit file 0x2001.
            Openssl(dir, std::string("openssl genrsa -out ") + k + ".pem 1024 2>/dev/null");
            // Self-signed, so key.der holds the public half of key.pem and other.der that of
            // other.pem. The matching of keys to certificates in the card tests rests on these
            // pairs.
            Openssl(dir, std::string("openssl req -x509 -key ") + k + ".pem -subj /CN=" + k +
                             ".card.test -days 30 -outform DER -out " + k + ".der");
        }
        // Signed with key.pem again under another subject; it only has to differ as a certificate,
        // so no third key is generated.
        Openssl(dir, "openssl req -x509 -key key.pem -subj /CN=third.card.test -days 30 -outform DER -out third.der");
        // Unencrypted PKCS #8 in DER is the form that Software loads and that keyRecords writes in
        // hex into the store.
        keyInfo = AsBytes(Openssl(dir, "openssl pkcs8 -topk8 -nocrypt -in key.pem -outform DER"));
        otherInfo = AsBytes(Openssl(dir, "openssl pkcs8 -topk8 -nocrypt -in other.pem -outform DER"));
        certificate = AsBytes(TestSupport::ReadFile(dir.file("key.der")));
        otherCertificate = AsBytes(TestSupport::ReadFile(dir.file("other.der")));
        thirdCertificate = AsBytes(TestSupport::ReadFile(dir.file("third.der")));
    }
    static const Material& instance()
    {
        // Built on the first call and kept until the program ends, so the slow key generation
        // happens once for all tests.
        static const Material m;
        return m;
    }
};

// Gives each test an empty driver folder and a store path of its own. A test then writes the
// store, installs drivers and calls sealkitInit, in that order: install copies into the current
// folder, and the load codes that the tests read are those of the latest sealkitInit.
class SealDevices : public ::testing::Test
{
protected:
    TestSupport::TempDir m_folder;
    std::string m_store;
    // Without a trailing slash, as install adds its own; the library is given the path with one.
    std::string m_drivers;

    void SetUp() override
    {
        m_store = m_folder.file("store.txt");
        // The last argument replaces the path left by the test before, which would otherwise point
        // into a folder already removed.
        setenv(SEALDRIVERS_STORE_ENV, m_store.c_str(), 1);
        useFolder("drivers");
    }
    // A driver once loaded stays mapped: every set of drivers gets a folder of its own.
    void useFolder(const std::string& name)
    {
        m_drivers = m_folder.path() + "/" + name;
        mkdir(m_drivers.c_str(), 0755);
        SealInternal::SetLibraryFolderForTest(m_drivers + "/");
    }
    void TearDown() override
    {
        // The library ends while its folder is still set. The folder and the card salt are then
        // put back, so that the next test does not inherit them; the temporary folder itself goes
        // later, with the fixture.
        sealkitEnd();
        SealInternal::SetLibraryFolderForTest("");
        ::SealDevice::SetCardSaltForTest(nullptr);
    }
    // Copies the chosen drivers under the names the library looks for. cspFile lets a test put
    // another build in the place of the service driver without changing its name.
    void install(bool csp = true, bool card = true, bool token = true, const char* cspFile = DV_SEALCSP)
    {
        if (csp)
            CopyFile(cspFile, m_drivers + "/libSealcsp.so");
        if (card)
            CopyFile(DV_SEALCARD, m_drivers + "/libSealcard.so");
        if (token)
            CopyFile(DV_SEALTOKEN, m_drivers + "/libSealtoken.so");
    }
    // Replaces the whole store, so a test that adds a record has to write the key and reader
    // records with it.
    void store(const std::string& records) { TestSupport::WriteFile(m_store, records); }
    std::string keyRecords() const
    {
        const Material& m = Material::instance();
        // The service driver holds the key under 3 and the token driver the same key under 5, so
        // both can be compared with one software context. The reader named empty answers -1510
        // when read, while r1 takes a card's files.
        return "csp 3 " + Hex(m.keyInfo) + "\ntoken 5 " + Hex(m.keyInfo) + "\nreader r1 1\nreader empty 0\n";
    }
};

// A software RSA context of a PrivateKeyInfo.
SKPkcCtx* Software(const Bytes& info)
{
    SKPkcCtx* c = nullptr;
    EXPECT_EQ(pkcCreate(SEALKIT_PKC_RSA, &c), 0);
    // Command 7 loads the key from a PrivateKeyInfo. The cast is there because the parameter is
    // not const. The caller destroys the context.
    EXPECT_EQ(pkcCtrl(c, 7, static_cast<int>(info.size()), const_cast<uint8_t*>(info.data()), nullptr, nullptr), 0);
    return c;
}

TEST_F(SealDevices, WithoutDriversEverythingElseWorks)
{
    store(keyRecords());
    // Missing drivers do not fail the start; their absence shows in the load codes and when a
    // device is opened.
    ASSERT_EQ(sealkitInit(), 0);
    EXPECT_EQ(::SealDevice::LastLoadCodes().service, -1220);
    SKDevice* device = nullptr;
    EXPECT_EQ(devOpen(0, nullptr, &device), -1220);
    EXPECT_EQ(devOpen(1, nullptr, &device), -1220);
    // 0 and 1 are device kinds whose driver is missing, hence -1220; 2 is no kind at all and gets
    // a code of its own, -1504.
    EXPECT_EQ(devOpen(2, nullptr, &device), -1504);
    SKPkcCtx* token = nullptr;
    EXPECT_EQ(tokenCreatePKCContext(5, 0, &token), -1220);
    EXPECT_EQ(token, nullptr);
    unsigned char random[16];
    EXPECT_EQ(randBytes(random, sizeof random), 0);
}

TEST_F(SealDevices, RefusedDriversStayUnloaded)
{
    store(keyRecords() + "token-init 7\n");
    install(true, true, true, DV_SEALCSP_WITHOUT_PUBLIC_KEY);
    ASSERT_EQ(sealkitInit(), 0);
    const ::SealDevice::LoadCodes codes = ::SealDevice::LastLoadCodes();
    // Three outcomes side by side: -1221 for a driver that is there but refused, 0 for one that
    // loaded, and 7, the value the token-init record put in the store, handed on as it came.
    EXPECT_EQ(codes.service, -1221);
    EXPECT_EQ(codes.card, 0);
    EXPECT_EQ(codes.token, 7);
    SKDevice* device = nullptr;
    // To a caller a refused driver looks the same as an absent one: the call answers -1220, and
    // only the load codes tell the two apart.
    EXPECT_EQ(devOpen(0, nullptr, &device), -1220);
    SKPkcCtx* token = nullptr;
    EXPECT_EQ(tokenCreatePKCContext(5, 0, &token), -1220);
    // The card driver is unaffected by the refusal of the other two.
    ASSERT_EQ(devOpen(1, nullptr, &device), 0);
    devClose(device);
    sealkitEnd();

    // A driver others may write, or in a folder others may write, is not loaded.
    store(keyRecords());
    useFolder("writable-file");
    install();
    // Only this one file becomes writable for its group, so the token is refused while the service
    // driver in the same folder still loads.
    chmod((m_drivers + "/libSealtoken.so").c_str(), 0775);
    ASSERT_EQ(sealkitInit(), 0);
    EXPECT_EQ(::SealDevice::LastLoadCodes().token, -1220);
    EXPECT_EQ(::SealDevice::LastLoadCodes().service, 0);
    sealkitEnd();
    useFolder("writable-folder");
    install();
    // The files keep 0755; the folder alone is enough to refuse all three, since whoever may write
    // a folder can replace the files in it.
    chmod(m_drivers.c_str(), 0777);
    ASSERT_EQ(sealkitInit(), 0);
    EXPECT_EQ(::SealDevice::LastLoadCodes().service, -1220);
    EXPECT_EQ(::SealDevice::LastLoadCodes().card, -1220);
    EXPECT_EQ(::SealDevice::LastLoadCodes().token, -1220);
    chmod(m_drivers.c_str(), 0755);
}

TEST_F(SealDevices, ServiceAndTokenKeysSignAsTheSoftwareKey)
{
    const Material& m = Material::instance();
    store(keyRecords());
    install();
    ASSERT_EQ(sealkitInit(), 0);
    SKDevice* device = nullptr;
    ASSERT_EQ(devOpen(0, nullptr, &device), 0);
    // Command 2 reads a card; on the service device it is answered with -1501.
    EXPECT_EQ(devCommand(device, 2, nullptr), -1501);
    SKPkcCtx* service = nullptr;
    ASSERT_EQ(devCreatePKCContext(device, 3, &service), 0);
    SKPkcCtx* token = nullptr;
    ASSERT_EQ(tokenCreatePKCContext(5, 0, &token), 0);
    SKPkcCtx* missing = nullptr;
    // The store has a token record for 5 and none for 6. The output stays null, so there is
    // nothing to destroy.
    EXPECT_EQ(tokenCreatePKCContext(6, 0, &missing), SEALTOKEN_NO_KEY);
    EXPECT_EQ(missing, nullptr);
    SKPkcCtx* software = Software(m.keyInfo);

    for (SKPkcCtx* c : {service, token}) {
        int id = 0;
        EXPECT_EQ(pkcCtrl(c, 0, 0, &id, nullptr, nullptr), 0);
        EXPECT_EQ(id, SEALKIT_PKC_RSA);
        // The size goes in as the room available and comes out as the length used. Both vectors
        // are cut to it before the comparison, so the unused tail plays no part.
        Bytes ours(600), theirs(600);
        int ourSize = 600, theirSize = 600;
        ASSERT_EQ(pkcCtrl(c, 1, 0, ours.data(), &ourSize, nullptr), 0);
        ASSERT_EQ(pkcCtrl(software, 1, 0, theirs.data(), &theirSize, nullptr), 0);
        ours.resize(static_cast<std::size_t>(ourSize));
        theirs.resize(static_cast<std::size_t>(theirSize));
        EXPECT_EQ(ours, theirs);
    }

    // The signature equals the software one and openssl verifies it.
    const std::string message = "the trading client's request";
    unsigned char digest[20];
    int digestLength = 0;
    ASSERT_EQ(hashAlgData(SEALKIT_HASH_SHA1, message.data(), static_cast<int>(message.size()), digest, &digestLength),
              0);
    // 1024 bits make 128 octets, the size of every signature and raw block in this test.
    Bytes expected(128);
    int expectedLength = 128;
    ASSERT_EQ(pkcSign(software, SEALKIT_HASH_SHA1, digest, 20, expected.data(), &expectedLength), 0);
    for (SKPkcCtx* c : {service, token}) {
        Bytes signature(128);
        int length = 128;
        ASSERT_EQ(pkcSign(c, SEALKIT_HASH_SHA1, digest, 20, signature.data(), &length), 0);
        // PKCS #1 v1.5 signatures contain nothing random, so the same key and digest must give the
        // same octets whichever back-end signs.
        EXPECT_EQ(signature, expected);
        EXPECT_EQ(pkcVerify(c, SEALKIT_HASH_SHA1, digest, 20, signature.data(), length), 0);
        digest[0] ^= 1;
        EXPECT_EQ(pkcVerify(c, SEALKIT_HASH_SHA1, digest, 20, signature.data(), length), SK_ERR_MISMATCH);
        // Undoes the flipped bit, since both contexts of the loop share the digest.
        digest[0] ^= 1;
        // RIPEMD160 digests are 20 octets as well, so the length fits and the refusal can only be
        // about the algorithm.
        EXPECT_EQ(pkcSign(c, SEALKIT_HASH_RIPEMD160, digest, 20, signature.data(), &length), SK_ERR_ALGORITHM);
    }
    const TestSupport::TempDir& dir = m.dir;
    TestSupport::WriteFile(dir.file("message.txt"), message);
    TestSupport::WriteFile(dir.file("message.sig"), AsString(expected));
    Openssl(dir, "openssl pkey -in key.pem -pubout -out key.pub");
    EXPECT_EQ(Openssl(dir, "openssl dgst -sha1 -verify key.pub -signature message.sig message.txt"), "Verified OK\n");

    // Flags: 0x10 alone picks the public key; any padding bits mean none.
    struct Row
    {
        int flags;
        bool deterministic; // else checked by the software private key
    };
    // Flag 0x10 is padded encryption with the public key, which puts random octets in the block:
    // two results never need to agree, so that row is checked only by decrypting it. The other
    // rows are either raw or use the fixed padding of the private key.
    const Row rows[] = {{0x00, true}, {0x01, true}, {0x02, true}, {0x10, false}, {0x11, true}, {0x12, true}};
    Bytes block(128, 0x11);
    // A leading zero octet keeps the number below the 1024-bit modulus, as raw RSA requires.
    block[0] = 0;
    for (const Row& r : rows) {
        const bool raw = (r.flags & 0xF) != 0;
        // A raw operation takes the full 128 octets. With padding, at least 11 octets are lost,
        // leaving room for 117, so 40 fits.
        const int inputLength = raw ? 128 : 40;
        Bytes got(128), want(128);
        int gotLength = 128, wantLength = 128;
        ASSERT_EQ(pkcEncrypt(service, block.data(), inputLength, got.data(), &gotLength, r.flags), 0) << r.flags;
        // The software context: its raw public form is 0x11, its private raw 0x01.
        const int softwareFlags = (r.flags & SEALKIT_PKC_PUBLIC) | (raw ? SEALKIT_PKC_PAD_NONE : 0);
        // For the software context the padding bits are folded to its single raw flag: 0x12 is
        // passed as 0x11 and 0x02 as 0x01, while 0x00 stays as it is.
        if (r.deterministic) {
            ASSERT_EQ(pkcEncrypt(software, block.data(), inputLength, want.data(), &wantLength, softwareFlags), 0);
            EXPECT_EQ(got, want) << r.flags;
        }
        // And back through the service: decrypt with the other key.
        Bytes back(128);
        int backLength = 128;
        // The exclusive or swaps the key and keeps the padding bits: what 0x02 made with the
        // private key is opened with 0x12, and 0x10 is undone by 0x00.
        ASSERT_EQ(pkcDecrypt(service, got.data(), gotLength, back.data(), &backLength, r.flags ^ SEALKIT_PKC_PUBLIC), 0)
            << r.flags;
        back.resize(static_cast<std::size_t>(backLength));
        EXPECT_EQ(back, Bytes(block.begin(), block.begin() + inputLength)) << r.flags;
    }
    pkcDestroy(software);
    pkcDestroy(token);
    // The service context was created from the device, so it is destroyed before the device is
    // closed.
    pkcDestroy(service);
    devClose(device);
}

// --- Cards --------------------------------------------------------------------

std::map<int, Bytes> CardFiles(const std::string& store, const std::string& reader)
{
    // Collects the files of one reader by their id, so that a test can ask for 0x2001 directly. A
    // reader without files gives an empty map, on which at() throws.
    std::map<int, Bytes> files;
    std::istringstream lines(TestSupport::ReadFile(store));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::vector<std::string> r;
        for (std::string w; f >> w;)
            r.push_back(w);
        // A file record has nine words: the id is the third, in hex, and the content the ninth,
        // with "-" for an empty file. Other records in the store are passed over.
        if (r.size() == 9 && r[0] == "cardfile" && r[1] == reader)
            files[std::stoi(r[2], nullptr, 16)] = r[8] == "-" ? Bytes() : FromHex(r[8]);
    }
    return files;
}

// Destroys a certificate with its scope, so that an early return from a failed ASSERT does not
// leak it.
struct CertDeleter
{
    void operator()(SKCert* c) const { certDestroy(c); }
};
using Cert = std::unique_ptr<SKCert, CertDeleter>;
Cert DecodeCert(const Bytes& der)
{
    SKCert* c = nullptr;
    EXPECT_EQ(certCreate(&c), 0);
    EXPECT_EQ(certDecode(c, der.data(), static_cast<int>(der.size()), 0), 0);
    return Cert(c);
}

// Appends a length as three octets, highest first: 29 becomes 00 00 1d. This is the length form
// used throughout the card files.
void Put3(Bytes& out, std::size_t n)
{
    out.push_back(static_cast<uint8_t>(n >> 16));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
}

// Starts each test with all drivers loaded and the card device open. Tests rewrite the store while
// the device stays open and expect the next command to see the change.
class SealCard : public SealDevices
{
protected:
    SKDevice* m_card = nullptr;
    void SetUp() override
    {
        SealDevices::SetUp();
        store(keyRecords());
        install();
        ASSERT_EQ(sealkitInit(), 0);
        ASSERT_EQ(devOpen(1, nullptr, &m_card), 0);
    }
    void TearDown() override
    {
        // The device is closed before the base class ends the library it came from.
        devClose(m_card);
        SealDevices::TearDown();
    }
    int write(const std::vector<const Bytes*>& certs, const char* label, const Bytes& keyInfo, const char* password,
              const char* reader = "r1")
    {
        // Keeps the certificates alive until the command has returned; the record only gets the
        // plain pointers in handles. With no certificates the count is 0, which the command itself
        // has to refuse.
        std::vector<Cert> owned;
        std::vector<SKCert*> handles;
        for (const Bytes* c : certs) {
            owned.push_back(DecodeCert(*c));
            handles.push_back(owned.back().get());
        }
        SKPkcCtx* key = Software(keyInfo);
        SKCardWrite record{reader, label, handles.data(), static_cast<int>(handles.size()), key, password};
        const int rc = devCommand(m_card, 5, &record);
        pkcDestroy(key);
        return rc;
    }
    int read(std::vector<Bytes>* certs, std::string* label, const char* reader = "r1")
    {
        SKCardRead record{};
        record.cardName = reader;
        const int rc = devCommand(m_card, 2, &record);
        // On failure the outputs are not touched, so a caller sees what it passed in.
        if (rc)
            return rc;
        // The command hands over both the certificates and the array holding them. The DER is
        // copied out before each certificate is destroyed, and the array is freed last.
        for (int i = 0; i < record.count; ++i) {
            SKBlob der{};
            EXPECT_EQ(certGetCertDER(record.certificates[i], &der), 0);
            certs->emplace_back(der.data, der.data + der.length);
            certDestroy(record.certificates[i]);
        }
        sealkitFree(record.certificates);
        *label = record.label;
        // The reader is fixed in this text, so a successful read of any reader but r1 would be
        // reported here.
        EXPECT_EQ(std::string(record.information), "SealSoftCard in r1");
        return 0;
    }
    // The key on the card can be checked against a certificate, a context or neither; null leaves
    // a check out. The key is handed out also when the command fails, so that tests can see that
    // it is null.
    int loadKey(const char* password, SKCert* cert, SKPkcCtx* expected, SKPkcCtx** key)
    {
        SKCardLoadKey record{"r1", cert, expected, password, {}, nullptr};
        const int rc = devCommand(m_card, 3, &record);
        *key = record.key;
        return rc;
    }
};

TEST_F(SealCard, WriteAndReadBackOneAndTwoCertificates)
{
    const Material& m = Material::instance();
    const std::string eighty(80, 'L');
    struct Case
    {
        std::vector<const Bytes*> certs;
        std::string label, expectedLabel;
    };
    // An empty label is replaced by the library's own text. Eighty characters is the full width of
    // the label field, 84 octets of file 0x3F01 less the 4 before it, so this case leaves no room
    // for a terminator.
    const Case cases[] = {
        {{&m.certificate}, "", "cert_writen_by_sealkit"},
        {{&m.certificate}, eighty, eighty},
        {{&m.certificate, &m.otherCertificate}, "", "cert_writen_by_sealkit"},
        {{&m.certificate, &m.otherCertificate}, eighty, eighty},
        {{&m.certificate, &m.otherCertificate, &m.thirdCertificate}, "three", "three"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(write(c.certs, c.label.c_str(), m.keyInfo, "pin 1234"), 0) << c.label;
        std::vector<Bytes> got;
        std::string label;
        ASSERT_EQ(read(&got, &label), 0);
        ASSERT_EQ(got.size(), c.certs.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], *c.certs[i]);
        EXPECT_EQ(label, c.expectedLabel);
        const Bytes list = CardFiles(m_store, "r1").at(0x2002);
        // Finds the end of the used part: three octets of head and the label, then three octets of
        // length before each certificate.
        std::size_t used = 3 + c.expectedLabel.size();
        for (const Bytes* cert : c.certs)
            used += 3 + cert->size();
        // The top bit of the first octet marks a list of more than one certificate.
        EXPECT_EQ(list[0], c.certs.size() > 1 ? 0x80 : 0x00);
        if (c.certs.size() > 1) {
            // After the last certificate comes a length of zero, which ends the list.
            EXPECT_EQ(Bytes(list.begin() + static_cast<long>(used), list.begin() + static_cast<long>(used) + 3),
                      Bytes(3, 0));
        }
        // The key loads, belongs to the certificate, and the card information comes back.
        SKPkcCtx* key = nullptr;
        Cert cert = DecodeCert(m.certificate);
        // The key is stored with the first certificate, so it is the first that has to match,
        // however many were written.
        ASSERT_EQ(loadKey("pin 1234", cert.get(), nullptr, &key), 0);
        ASSERT_NE(key, nullptr);
        pkcDestroy(key);
        SKCardInfo info{"r1", {}};
        EXPECT_EQ(devCommand(m_card, 6, &info), 0);
        EXPECT_EQ(std::string(info.information), "SealSoftCard in r1");
        SKCardErase erase{"r1", "pin 1234"};
        // Leaves the card without its files for the next round, and proves that the password it
        // was written with also erases it.
        ASSERT_EQ(devCommand(m_card, 4, &erase), 0);
    }
}

TEST_F(SealCard, FilesEqualTheLayoutBuiltFromTheTables)
{
    const Material& m = Material::instance();
    // The salt is fixed so that the ciphertext can be predicted; without this the file could not
    // be compared octet for octet.
    const Bytes salt = FromHex("0102030405060708");
    ::SealDevice::SetCardSaltForTest(salt.data());
    ASSERT_EQ(write({&m.certificate, &m.otherCertificate}, "my card", m.keyInfo, "pin 1234"), 0);
    const std::map<int, Bytes> files = CardFiles(m_store, "r1");

    Bytes header(84, 0);
    header[0] = 2;
    std::memcpy(header.data() + 4, "my card", 7);
    EXPECT_EQ(files.at(0x3F01), header);

    // Key: EVP_BytesToKey(MD5, password, salt, 2000), 16 bytes.
    unsigned char key[16];
    // The call returns the key length, 16 for two-key triple DES. No IV is asked for, as the salt
    // itself serves as the IV in the openssl command below.
    ASSERT_EQ(EVP_BytesToKey(EVP_des_ede_cbc(), EVP_md5(), salt.data(),
                             reinterpret_cast<const unsigned char*>("pin 1234"), 8, 2000, key, nullptr),
              16);
    SKPkcCtx* software = Software(m.keyInfo);
    Bytes exported(2048);
    int exportedSize = 2048;
    // Command 3 exports the private key in the form that is enciphered on the card. The size works
    // both ways, and the export is cut to it.
    ASSERT_EQ(pkcCtrl(software, 3, 0, exported.data(), &exportedSize, nullptr), 0);
    exported.resize(static_cast<std::size_t>(exportedSize));
    pkcDestroy(software);
    TestSupport::WriteFile(m_folder.file("export.der"), AsString(exported));
    const Bytes cipher = AsBytes(Openssl(m_folder, "openssl enc -des-ede-cbc -K " + Hex(key, 16) + " -iv " +
                                                       Hex(salt) + " -in export.der"));
    Bytes block;
    // 29 is the length of the part that follows: 17 fixed octets, 8 of salt and 4 that end in 07
    // d0, which is 2000, the number of rounds used for the key above.
    Put3(block, 29);
    const Bytes fixed = FromHex("301a06092a864886f70d010503301504" "10");
    block.insert(block.end(), fixed.begin(), fixed.end());
    block.insert(block.end(), salt.begin(), salt.end());
    const Bytes marker = FromHex("020207d0");
    block.insert(block.end(), marker.begin(), marker.end());
    Put3(block, cipher.size());
    block.insert(block.end(), cipher.begin(), cipher.end());
    Bytes keyFile;
    Put3(keyFile, m.certificate.size());
    keyFile.insert(keyFile.end(), m.certificate.begin(), m.certificate.end());
    Put3(keyFile, block.size());
    keyFile.insert(keyFile.end(), block.begin(), block.end());
    // The file has a fixed size of 2048 octets, filled up with zeros. Certificate and key block
    // must fit in it together.
    keyFile.resize(2048, 0);
    EXPECT_EQ(files.at(0x2001), keyFile);

    // The head of the list: the mark for several certificates, then the label's length, 7 for "my
    // card". The label follows without a terminator.
    Bytes list{0x80, 0x00, 7};
    list.insert(list.end(), header.begin() + 4, header.begin() + 11);
    for (const Bytes* c : {&m.certificate, &m.otherCertificate}) {
        Put3(list, c->size());
        list.insert(list.end(), c->begin(), c->end());
    }
    list.insert(list.end(), 3, 0);
    // This file is fixed at 4096 octets, so the zeros after the ending length are filler.
    list.resize(4096, 0);
    EXPECT_EQ(files.at(0x2002), list);

    // openssl opens the card's own ciphertext to a key openssl reads.
    const Bytes onCard(files.at(0x2001).begin() + static_cast<long>(3 + m.certificate.size() + 3 + 35),
                       files.at(0x2001).begin() + static_cast<long>(3 + m.certificate.size() + 3 + 35 + cipher.size()));
    // The ciphertext starts 35 octets into the key block: 3 for a length, 29 of parameters and 3
    // for its own length. In the file it comes after the certificate and two further lengths.
    TestSupport::WriteFile(m_folder.file("card.enc"), AsString(onCard));
    const std::string plain = Openssl(m_folder, "openssl enc -d -des-ede-cbc -K " + Hex(key, 16) + " -iv " +
                                                    Hex(salt) + " -in card.enc -out card.der && openssl pkey -inform "
                                                                "DER -in card.der -noout -text | head -1");
    EXPECT_NE(plain.find("Private-Key: (1024 bit"), std::string::npos) << plain;

    // The master file and the directory carry the password key.
    std::istringstream lines(TestSupport::ReadFile(m_store));
    unsigned char pinKey[16];
    int pinLength = 0;
    // The key that guards the files is a plain MD5 of the password, not the salted 2000-round key
    // that enciphers the private key.
    ASSERT_EQ(hashAlgData(SEALKIT_HASH_MD5, "pin 1234", 8, pinKey, &pinLength), 0);
    int keyed = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find(Hex(pinKey, 16)) != std::string::npos)
            ++keyed;
    // Exactly two lines may carry it, and the two searches below name them: 3f00 and 2000.
    EXPECT_EQ(keyed, 2);
    EXPECT_NE(TestSupport::ReadFile(m_store).find("3f00 1 0000 0 " + Hex(pinKey, 16) + " QZ.SSLCnt.01"),
              std::string::npos);
    EXPECT_NE(TestSupport::ReadFile(m_store).find("2000 1 3f00 0 " + Hex(pinKey, 16) + " CertKey.01"),
              std::string::npos);
}

// Rewrites file 0x2001 of the store in the split form: the key block's first
// part and its ciphertext part each under a 3-byte length.
void SplitKeyBlock(const std::string& store, std::size_t certificateSize)
{
    std::string text = TestSupport::ReadFile(store);
    const std::map<int, Bytes> files = CardFiles(store, "r1");
    const Bytes& old = files.at(0x2001);
    const std::size_t at = 3 + certificateSize; // the 3-byte length of the block
    Bytes split(old.begin(), old.begin() + static_cast<long>(at));
    // Skipping three octets drops the length around the whole block; the two parts keep their own.
    // Everything after moves up by three, and the resize fills the end with zeros so that the file
    // keeps its size.
    split.insert(split.end(), old.begin() + static_cast<long>(at + 3), old.end());
    split.resize(old.size(), 0);
    const std::size_t p = text.find(Hex(old));
    ASSERT_NE(p, std::string::npos);
    // Old and new content have the same length in hex, and the other words of the record stay as
    // they are.
    text.replace(p, Hex(old).size(), Hex(split));
    TestSupport::WriteFile(store, text);
}

TEST_F(SealCard, KeysPasswordsAndRefusals)
{
    const Material& m = Material::instance();
    ASSERT_EQ(write({&m.certificate}, "", m.keyInfo, "pin 1234"), 0);
    SKPkcCtx* key = nullptr;
    const int wrong = loadKey("pin 9999", nullptr, nullptr, &key);
    EXPECT_TRUE(wrong == -1503) << wrong; // the driver refuses the password key first
    EXPECT_EQ(key, nullptr);
    Cert other = DecodeCert(m.otherCertificate);
    // The password is right and the key opens, but it does not belong to this certificate. The key
    // is withheld and not merely reported.
    EXPECT_EQ(loadKey("pin 1234", other.get(), nullptr, &key), -1506);
    EXPECT_EQ(key, nullptr);
    SKPkcCtx* expected = Software(m.keyInfo);
    // The same unsuitable certificate is passed again, now with a matching context, and the load
    // succeeds, so the certificate is not looked at when a context is given.
    ASSERT_EQ(loadKey("pin 1234", other.get(), expected, &key), 0) << "the context is preferred";
    pkcDestroy(key);
    pkcDestroy(expected);

    SplitKeyBlock(m_store, m.certificate.size());
    Cert mine = DecodeCert(m.certificate);
    // Both forms of the key block must load: the one the library writes and the split one made
    // here.
    ASSERT_EQ(loadKey("pin 1234", mine.get(), nullptr, &key), 0);
    pkcDestroy(key);

    // The key block's own password check, past the driver's.
    SealForms::SecretBytes block, plain;
    const Bytes file = CardFiles(m_store, "r1").at(0x2001);
    ASSERT_EQ(::SealDevice::ReadKeyBlock(file.data(), file.size(), block), 0);
    const int rc = ::SealDevice::OpenKeyBlock(block, "pin 9999", plain);
    // A wrong password shows only through the padding of the decrypted data. Now and then random
    // octets end in valid padding, so 0 is accepted as well; the salt is not fixed in this test,
    // so the result can vary between runs.
    EXPECT_TRUE(rc == -1503 || rc == 0) << rc;

    // Writing with no certificate, reading a card with none.
    EXPECT_EQ(write({}, "", m.keyInfo, "pin 1234"), -1505);
    std::string text = TestSupport::ReadFile(m_store);
    const Bytes list = CardFiles(m_store, "r1").at(0x2002);
    Bytes emptied = list;
    emptied[0] = 0;
    // The first certificate's length lies at 3 + 22 = 25, behind the head and the 22 characters of
    // the default label. Zero there ends the list before it has begun.
    std::fill(emptied.begin() + 3 + 22, emptied.begin() + 3 + 22 + 3, 0);
    text.replace(text.find(Hex(list)), Hex(list).size(), Hex(emptied));
    TestSupport::WriteFile(m_store, text);
    std::vector<Bytes> certs;
    std::string label;
    EXPECT_EQ(read(&certs, &label), -1505);

    SKCardErase erase{"r1", "pin 1234"};
    // 7 is no command of the card device, so the record passed with it does not matter.
    EXPECT_EQ(devCommand(m_card, 7, &erase), -1501);
    EXPECT_EQ(read(&certs, &label, "empty"), -1510);
    SKCardErase wrongErase{"r1", "nope"};
    EXPECT_EQ(devCommand(m_card, 4, &wrongErase), -1503);
    // Appended, not written afresh, so that the card's files stay in the store. The password is
    // right this time, and the erase must still report -1515.
    TestSupport::WriteFile(m_store, TestSupport::ReadFile(m_store) + "card-keepfs r1\n");
    EXPECT_EQ(devCommand(m_card, 4, &erase), -1515);
}

TEST_F(SealCard, DriverStatusesMapToTheirCodes)
{
    // Driver status on the left, library code on the right. The last two, 7 and 0x8000, have no
    // code of their own and fall to the general -1515.
    const std::map<int, int> table = {{1, -1504},  {2, -1511},  {3, -1514},  {4, -1507},
                                      {5, -1508},  {6, -1513},  {8, -1509},  {10, -1503},
                                      {11, -1512}, {512, -1510}, {7, -1515}, {0x8000, -1515}};
    const std::string base = keyRecords();
    for (const auto& [status, code] : table) {
        // Each round rewrites the store, so only one failure is set at a time.
        store(base + "card-fail r1 SC_Open " + std::to_string(status) + "\n");
        SKCardInfo info{"r1", {}};
        EXPECT_EQ(devCommand(m_card, 6, &info), code) << status;
    }
    store(base + "card-fail r1 SC_SetOptionsUI 3\n");
    // Status 3 gives -1514 when opening fails but -1515 here, so the table does not apply to this
    // driver call.
    EXPECT_EQ(devCommand(m_card, 1, const_cast<char*>("r1")), -1515);
    store(base);
    EXPECT_EQ(devCommand(m_card, 1, const_cast<char*>("r1")), 0);
    SKCardTypes types{};
    ASSERT_EQ(devCommand(m_card, 0, &types), 0);
    // Two strings, each with its own terminator, and one more null to end the list: 12 + 1 + 36 +
    // 2 = 51 octets. The length is given on both sides, as a string built without it would stop at
    // the first null.
    EXPECT_EQ(std::string(types.text, 12 + 1 + 36 + 2),
              std::string("SealSoftCard\0Software card kept in the store file\0\0", 12 + 1 + 36 + 2));
    sealkitFree(types.text);
    // A card that is not in the store's readers.
    SKCardInfo nowhere{"r9", {}};
    // An unknown reader gives -1504, unlike a known reader without a card, which gives -1510.
    EXPECT_EQ(devCommand(m_card, 6, &nowhere), -1504);
}

TEST_F(SealCard, AWriteThatFailsLeavesNoFileSystem)
{
    const Material& m = Material::instance();
    store(keyRecords() + "card-fail r1 SC_WriteFile 5\n");
    // Status 5 arrives as -1508 here too, as in the table of the test above, although now it comes
    // from a write and not from opening.
    EXPECT_EQ(write({&m.certificate}, "", m.keyInfo, "pin 1234"), -1508);
    // Not one file record may remain, so a card is either written completely or left without
    // files.
    EXPECT_TRUE(CardFiles(m_store, "r1").empty());
}

} // namespace SealDeviceTest

} // namespace SealDevice_test
