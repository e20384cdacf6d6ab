// Diffie-Hellman contexts against the openssl command line: generated
// parameters pass its check, its key pairs on them give our shared secret,
// and bad parameters and peer values are refused.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "SealTestSupport.h"
#include "sealkit.h"

namespace SealDh_test {

namespace SealDhTest {

using SealTest::AsBytes;
using SealTest::Bytes;
using SealTest::FromHex;
using SealTest::Hex;
using SealTest::Openssl;

// Drives the library's Diffie-Hellman contexts through numbered pkcCtrl commands and compares the
// results with the openssl command line. Small helpers wrap those commands: one exports a value,
// one imports a value and one derives a secret, while further helpers normalise openssl's output
// for comparison. The tests generate 512-bit parameters, move them between contexts as DER or in a
// raw form, then import or generate private values before deriving. The raw form is a two-byte
// length of p, a two-byte length of g, then p and g.
struct DhDeleter
{
    // unique_ptr calls this only for a non-null pointer, so a context that was not created never
    // reaches pkcDestroy.
    void operator()(SKPkcCtx* c) const { pkcDestroy(c); }
};
using Dh = std::unique_ptr<SKPkcCtx, DhDeleter>;

Dh NewDh()
{
    SKPkcCtx* c = nullptr;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function returning Dh.
    EXPECT_EQ(pkcCreate(SEALKIT_PKC_DH, &c), 0);
    return Dh(c);
}

Bytes DhExport(SKPkcCtx* c, int command)
{
    int size = 0;
    // With a null buffer the call reports the size needed; the second call fills a buffer of that
    // size.
    EXPECT_EQ(pkcCtrl(c, command, 0, nullptr, &size, nullptr), 0) << command;
    Bytes out(static_cast<std::size_t>(size));
    EXPECT_EQ(pkcCtrl(c, command, 0, out.data(), &size, nullptr), 0) << command;
    return out;
}

// A null fifth argument leaves parameter checking on; pointing it at a nonzero int lets unsuitable
// parameters through.
int DhImport(SKPkcCtx* c, int command, const Bytes& data, void* fifth = nullptr)
{
    return pkcCtrl(c, command, static_cast<int>(data.size()), const_cast<uint8_t*>(data.data()), fifth, nullptr);
}

Bytes Derive(SKPkcCtx* c, const Bytes& peer, int* rc)
{
    // The call is given no capacity, so the buffer must exceed any secret derived here; a 512-bit
    // p gives at most 64 bytes.
    Bytes out(1024);
    int length = 0;
    *rc = pkcCtrl(c, 16, static_cast<int>(peer.size()), const_cast<uint8_t*>(peer.data()), out.data(), &length);
    out.resize(*rc == 0 ? static_cast<std::size_t>(length) : 0);
    return out;
}

// Drops leading zero bytes so that padded and minimal encodings of one number compare equal: 00 00
// 17 becomes 17. An all-zero input becomes empty.
Bytes StripZeros(Bytes b)
{
    std::size_t i = 0;
    while (i < b.size() && b[i] == 0)
        ++i;
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(i), b.end());
}

// The hex bytes under a label of `openssl pkey -text` ("private-key:").
Bytes TextValue(const std::string& text, const std::string& label)
{
    std::istringstream lines(text);
    std::string line, hex;
    bool in = false;
    while (std::getline(lines, line)) {
        if (line.rfind(label, 0) == 0) {
            in = true;
            continue;
        }
        // The value's lines are indented, so the first empty or unindented line after the label
        // ends it. Without this stop, hex letters in the following text would be collected too.
        if (in && (line.empty() || line[0] != ' '))
            break;
        if (in)
            for (char ch : line)
                if (std::isxdigit(static_cast<unsigned char>(ch)))
                    hex.push_back(ch);
    }
    return FromHex(hex);
}

class SealDhFixture : public ::testing::Test
{
protected:
    // A failed ASSERT here skips the test body. Contexts are locals of that body, so they are
    // destroyed before TearDown calls sealkitEnd.
    void SetUp() override { ASSERT_EQ(sealkitInit(), 0); }
    void TearDown() override { sealkitEnd(); }
    TestSupport::TempDir m_dir;
    std::string F(const std::string& name) const { return m_dir.file(name); }
};

TEST_F(SealDhFixture, GeneratedParametersAndOpensslKeysAgree)
{
    Dh a = NewDh();
    ASSERT_EQ(pkcCtrl(a.get(), 15, 512, nullptr, nullptr, nullptr), 0);
    const Bytes params = DhExport(a.get(), 14);
    TestSupport::WriteFile(F("dh.der"), SealTest::AsString(params));
    // openssl reports the check on standard error and fails on a finding.
    const TestSupport::CommandResult check =
        TestSupport::RunCommand({"sh", "-c", "openssl dhparam -inform DER -in '" + F("dh.der") + "' -check -noout 2>&1"});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_NE(check.output.find("DH parameters appear to be ok"), std::string::npos) << check.output;
    const Bytes raw = DhExport(a.get(), 18);
    ASSERT_GE(raw.size(), 4u);
    // The length is big-endian: 00 40 gives 64, the bytes of a 512-bit p.
    const std::size_t pSize = static_cast<std::size_t>(raw[0]) << 8 | raw[1];
    EXPECT_EQ(pSize, 64u);
    EXPECT_EQ(Bytes(raw.begin() + 4 + static_cast<std::ptrdiff_t>(pSize), raw.end()), Bytes{5});
    // p mod 10 from its bytes.
    unsigned mod = 0;
    // Reducing at each byte keeps the value small: bytes 01 0D (269) give 1, then (256 + 13) % 10
    // = 9.
    for (std::size_t i = 0; i < pSize; ++i)
        mod = (mod * 256 + raw[4 + i]) % 10;
    // For a safe prime with p mod 10 = 3, 5 is not a square modulo p, so it generates the whole
    // group.
    EXPECT_EQ(mod, 3u);
    int size = 0;
    EXPECT_EQ(pkcCtrl(a.get(), 9, 0, &size, nullptr, nullptr), 0);
    EXPECT_EQ(size, 64);

    // Two key pairs that openssl makes on them.
    Openssl({"dhparam", "-inform", "DER", "-in", F("dh.der"), "-out", F("dh.pem")});
    Openssl({"genpkey", "-paramfile", F("dh.pem"), "-out", F("a.pem")});
    Openssl({"genpkey", "-paramfile", F("dh.pem"), "-out", F("b.pem")});
    Openssl({"pkey", "-in", F("b.pem"), "-pubout", "-out", F("bpub.pem")});
    Openssl({"pkeyutl", "-derive", "-inkey", F("a.pem"), "-peerkey", F("bpub.pem"), "-out", F("secret")});
    const Bytes privateA = TextValue(Openssl({"pkey", "-in", F("a.pem"), "-noout", "-text"}), "private-key:");
    const Bytes publicB = TextValue(Openssl({"pkey", "-in", F("b.pem"), "-noout", "-text"}), "public-key:");
    ASSERT_FALSE(privateA.empty());
    ASSERT_FALSE(publicB.empty());

    Dh ours = NewDh();
    ASSERT_EQ(DhImport(ours.get(), 13, params), 0);
    ASSERT_EQ(DhImport(ours.get(), 6, privateA), 0);
    int rc = 0;
    // Deriving needs only the parameters and the private value; no public value has been computed
    // in this context yet.
    const Bytes secret = Derive(ours.get(), publicB, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(Hex(secret), Hex(StripZeros(SealTest::AsBytes(TestSupport::ReadFile(F("secret"))))));
    // Our secret must itself come without leading zeros, which the stripped comparison above would
    // not show.
    EXPECT_EQ(secret, StripZeros(secret));

    // A present private value stays; key generation computes its public value,
    // which openssl's text shows for A.
    ASSERT_EQ(pkcCtrl(ours.get(), 10, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(StripZeros(DhExport(ours.get(), 2)), StripZeros(privateA));
    EXPECT_EQ(StripZeros(DhExport(ours.get(), 1)),
              StripZeros(TextValue(Openssl({"pkey", "-in", F("a.pem"), "-noout", "-text"}), "public-key:")));
}

TEST_F(SealDhFixture, OwnKeyPairsAgreeAndPeerValuesAreChecked)
{
    Dh a = NewDh();
    ASSERT_EQ(pkcCtrl(a.get(), 15, 512, nullptr, nullptr, nullptr), 0);
    Dh b = NewDh();
    // Both contexts must share p and g, or their secrets would not agree; each then generates its
    // own private value.
    ASSERT_EQ(DhImport(b.get(), 17, DhExport(a.get(), 18)), 0);
    ASSERT_EQ(pkcCtrl(a.get(), 10, 0, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(pkcCtrl(b.get(), 10, 0, nullptr, nullptr, nullptr), 0);
    int rc = 0;
    const Bytes ab = Derive(a.get(), DhExport(b.get(), 1), &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ab, Derive(b.get(), DhExport(a.get(), 1), &rc));
    EXPECT_EQ(DhExport(a.get(), 14), DhExport(b.get(), 14));

    // 0, 1, p - 1 and p as the peer's value.
    const Bytes raw = DhExport(a.get(), 18);
    Bytes p(raw.begin() + 4, raw.begin() + 4 + 64);
    Bytes pMinusOne = p;
    // An odd last byte is at least 1, so the subtraction never borrows from the byte before: 17
    // becomes 16.
    pMinusOne.back() = static_cast<uint8_t>(pMinusOne.back() - 1); // p is odd
    // These values fix the secret whatever the private value is: 0 and p give 0, 1 gives 1, and p
    // - 1 gives 1 or p - 1.
    for (const Bytes& bad : {Bytes{0}, Bytes{1}, pMinusOne, p}) {
        Derive(a.get(), bad, &rc);
        EXPECT_EQ(rc, SK_ERR_DH_DERIVE) << Hex(bad);
    }
    // Without a private value.
    Dh fresh = NewDh();
    ASSERT_EQ(DhImport(fresh.get(), 17, raw), 0);
    // The peer value is one that a accepted above, so the refusal comes from the missing private
    // value.
    Derive(fresh.get(), DhExport(b.get(), 1), &rc);
    EXPECT_EQ(rc, SK_ERR_DH_DERIVE);
    int size = 0;
    EXPECT_EQ(pkcCtrl(fresh.get(), 1, 0, nullptr, &size, nullptr), SK_ERR_DH_VALUE);
}

TEST_F(SealDhFixture, UnsuitableParametersAreRefusedWhenChecked)
{
    // p = 23 (safe, 23 mod 24 = 23): 2 is unfit, 5 fits (23 mod 10 = 3); 21 is not prime.
    const struct
    {
        const char* name;
        Bytes raw;
        // Input too short for its layout expects SK_ERR_DH_VALUE; well-formed but unsuitable
        // numbers expect SK_ERR_STRUCTURE. In 000100011702 both lengths are 1, p is 0x17 = 23 and
        // g is 2, which is unfit because 5 * 5 = 25 = 2 modulo 23. In the fourth case p is 13, a
        // prime, but (13 - 1) / 2 = 6 is not.
        int expected;
    } cases[] = {
        {"safe prime, g 5", FromHex("000100011705"), 0},
        {"safe prime, g 2 unfit", FromHex("000100011702"), SK_ERR_STRUCTURE},
        {"p not prime", FromHex("000100011505"), SK_ERR_STRUCTURE},
        {"(p - 1) / 2 not prime", FromHex("000100010d05"), SK_ERR_STRUCTURE},
        {"cut short", FromHex("0001000117"), SK_ERR_DH_VALUE},
        {"lengths only", FromHex("0000"), SK_ERR_DH_VALUE},
    };
    for (const auto& c : cases) {
        // A new context for each case keeps one import's outcome from affecting the next.
        Dh dh = NewDh();
        EXPECT_EQ(DhImport(dh.get(), 17, c.raw), c.expected) << c.name;
    }
    // Unchecked, the findings do not refuse the import.
    Dh dh = NewDh();
    int unchecked = 1;
    EXPECT_EQ(DhImport(dh.get(), 17, FromHex("000100011505"), &unchecked), 0);
    // DER with privateValueLength round-trips; a truncated one is the codec's code.
    const Bytes der = FromHex("3009020117020105020103");
    ASSERT_EQ(DhImport(dh.get(), 13, der, &unchecked), 0);
    EXPECT_EQ(DhExport(dh.get(), 14), der);
    // Without its last byte the sequence still claims 9 bytes but has 8. The code must lie
    // strictly between -1123 and 0.
    EXPECT_LT(DhImport(dh.get(), 13, Bytes(der.begin(), der.end() - 1)), 0);
    EXPECT_GT(DhImport(dh.get(), 13, Bytes(der.begin(), der.end() - 1)), -1123);
    // The family's other calls are absent; command 0 answers the id.
    unsigned char block[8] = {};
    int length = 0;
    EXPECT_EQ(pkcEncrypt(dh.get(), block, 8, block, &length, 0), SK_ERR_UNSUPPORTED);
    EXPECT_EQ(pkcSign(dh.get(), SEALKIT_HASH_MD5, block, 8, block, &length), SK_ERR_UNSUPPORTED);
    int id = 0;
    EXPECT_EQ(pkcCtrl(dh.get(), 0, 0, &id, nullptr, nullptr), 0);
    EXPECT_EQ(id, SEALKIT_PKC_DH);
    // Starts null so that the last check shows a refused algorithm leaves no context behind to
    // destroy.
    SKPkcCtx* none = nullptr;
    EXPECT_EQ(pkcCreate(0x3020, &none), SK_ERR_ALGORITHM);
    EXPECT_EQ(none, nullptr);
}

} // namespace SealDhTest

} // namespace SealDh_test
