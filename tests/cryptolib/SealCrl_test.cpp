// Revocation lists against the openssl command line: the test CA's own list,
// who issued it and whom it revokes, serials that differ only by a sign
// byte, and every PKITS and custom list of the X.509 vectors.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "SealPkiSupport.h"

namespace SealCrl_test {

namespace SealCrlTest {

using SealPki::Bytes;
using SealPki::Pki;

// Ties a list to a scope, so that a failed ASSERT, which returns from the test at once, still
// destroys it. unique_ptr does not call the deleter for a null pointer.
struct CrlDeleter
{
    void operator()(SKCrl* c) const { crlDestroy(c); }
};
using Crl = std::unique_ptr<SKCrl, CrlDeleter>;

// Creates a list, decodes into it and hands over ownership whatever the outcome. The decoder's
// answer travels only through rc, so a caller must look at rc before reading the list: the pointer
// is set after a refused decode too.
Crl Decode(const Bytes& der, int* rc)
{
    SKCrl* c = nullptr;
    EXPECT_EQ(crlCreate(&c), 0);
    *rc = crlDecode(c, der.data(), static_cast<int>(der.size()));
    return Crl(c);
}

// As openssl prints a time: "Dec  7 21:52:34 2026 GMT".
std::string OpensslTime(const SKTime& t)
{
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    // The month counts from 1, so 12 picks index 11, "Dec". %2d pads a one-digit day with a space
    // as openssl does, which puts two spaces in "Dec  7"; the strings are compared whole, so the
    // padding matters.
    std::snprintf(text, sizeof text, "%s %2d %02d:%02d:%02d %d GMT", MONTHS[(t.month - 1) % 12], t.day, t.hour,
                  t.minute, t.second, t.year);
    return text;
}

// Two digits per octet with leading zeros kept, so the octets 00 80 give "0080" and stay distinct
// from 80, which gives "80". The sign-byte comparisons depend on that.
std::string UpperHex(const unsigned char* data, int length)
{
    std::string text;
    char two[3];
    for (int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02X", data[i]);
        text += two;
    }
    return text;
}

// The INTEGER content octets of a serial as openssl prints it (hex, "-" for
// a negative one).
std::string ContentOctets(const std::string& shown)
{
    BIGNUM* bn = nullptr;
    // BN_hex2bn allocates the number because bn is null, and returns 0 when it can read no digits.
    // The "?" put in front then makes a text that no output of UpperHex can equal, so the
    // comparison fails visibly.
    if (!BN_hex2bn(&bn, shown.c_str()))
        return "?" + shown;
    ASN1_INTEGER* integer = BN_to_ASN1_INTEGER(bn, nullptr);
    unsigned char* der = nullptr;
    const int n = i2d_ASN1_INTEGER(integer, &der);
    // The DER is a tag octet, one length octet and the content, which holds for content below 128
    // octets. Shown as "-80", the serial is -128, encoded 02 01 80, and gives "80"; shown as "80"
    // it is 128, encoded 02 02 00 80, and gives "0080".
    std::string content = n > 2 ? UpperHex(der + 2, n - 2) : "?";
    OPENSSL_free(der);
    ASN1_INTEGER_free(integer);
    BN_free(bn);
    return content;
}

// What `openssl crl -noout -text` shows of a list: the update lines, and each
// revoked serial (colons removed) with its date.
struct ShownList
{
    std::string lastUpdate, nextUpdate;
    // Content octets of the serial first, date second, in the order of the list. The comparison
    // goes by position, so the order must not be changed.
    std::vector<std::pair<std::string, std::string>> revoked;
};

// Reads the text line by line and keeps only the lines with a known label. A revocation date has
// no serial of its own: it belongs to the serial line last seen, so the serial has to be stored
// first.
ShownList Shown(const std::string& text)
{
    ShownList shown;
    std::istringstream lines(text);
    // Looks for the label anywhere in the line, so indentation does not matter, and takes the rest
    // of the line as the value. The value is left alone when the label is not there.
    auto after = [](const std::string& line, const std::string& key, std::string* value) {
        const std::size_t at = line.find(key);
        if (at == std::string::npos)
            return false;
        *value = line.substr(at + key.size());
        return true;
    };
    // For a list without a next update openssl prints NONE, which is stored as an empty string,
    // the same as Ours leaves for a list without one.
    for (std::string line, value; std::getline(lines, line);) {
        if (after(line, "Last Update: ", &value))
            shown.lastUpdate = value;
        else if (after(line, "Next Update: ", &value))
            shown.nextUpdate = value == "NONE" ? "" : value;
        else if (after(line, "Serial Number: ", &value)) {
            std::string serial;
            for (char c : value)
                if (c != ':')
                    serial += c;
            shown.revoked.push_back({ContentOctets(serial), ""});
        } else if (after(line, "Revocation Date: ", &value) && !shown.revoked.empty())
            shown.revoked.back().second = value;
    }
    return shown;
}

// Our entries in the same form.
ShownList Ours(SKCrl* crl)
{
    ShownList ours;
    SKTime* t = nullptr;
    EXPECT_EQ(crlGetThisUpdate(crl, &t), 0);
    ours.lastUpdate = OpensslTime(*t);
    // Whatever the reason for a non-zero answer, nextUpdate stays empty, so a list for which
    // openssl shows a date then fails the comparison.
    if (crlGetNextUpdate(crl, &t) == 0)
        ours.nextUpdate = OpensslTime(*t);
    SKRevokedCert* entries = nullptr;
    // Starting at -1 means that a call which fails without setting the count leaves the loop below
    // with nothing to do.
    int count = -1;
    EXPECT_EQ(crlGetRevokeCerts(crl, &entries, &count), 0);
    for (int i = 0; i < count; ++i) {
        const SKRevokedCert& e = entries[i];
        ours.revoked.push_back({UpperHex(e.serial, e.serialLength), OpensslTime(e.revocationDate)});
    }
    return ours;
}

void ExpectSameAsOpenssl(SKCrl* crl, const std::string& opensslText, const std::string& what)
{
    const ShownList shown = Shown(opensslText), ours = Ours(crl);
    EXPECT_EQ(ours.lastUpdate, shown.lastUpdate) << what;
    EXPECT_EQ(ours.nextUpdate, shown.nextUpdate) << what;
    // The loop indexes both vectors by the same i, so the sizes must agree first. This ASSERT
    // leaves only the helper; the calling test goes on.
    ASSERT_EQ(ours.revoked.size(), shown.revoked.size()) << what;
    for (std::size_t i = 0; i < ours.revoked.size(); ++i) {
        EXPECT_EQ(ours.revoked[i].first, shown.revoked[i].first) << what << " entry " << i;
        EXPECT_EQ(ours.revoked[i].second, shown.revoked[i].second) << what << " entry " << i;
    }
}

TEST(SealCrl, TheTestCasListReadsAsOpensslShowsIt)
{
    const Pki& pki = Pki::instance();
    int rc = -1;
    Crl crl = Decode(pki.der("ca.crl"), &rc);
    ASSERT_EQ(rc, 0);
    ExpectSameAsOpenssl(crl.get(), pki.run({"crl", "-inform", "DER", "-in", "ca.crl", "-noout", "-text"}), "ca.crl");
    SKRevokedCert* entries = nullptr;
    int count = 0;
    ASSERT_EQ(crlGetRevokeCerts(crl.get(), &entries, &count), 0);
    // Fatal because the next line reads entry 0.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(UpperHex(entries[0].serial, entries[0].serialLength), "01");

    SKName* issuer = nullptr;
    ASSERT_EQ(crlGetIssuer(crl.get(), &issuer), 0);
    ASSERT_EQ(issuer->count, 2);
    EXPECT_EQ(issuer->entries[1].code, SEALKIT_ATTR_CN);
    // The value is a pointer with a length, so the string is built from both and no terminator is
    // relied on.
    EXPECT_EQ(std::string(static_cast<const char*>(issuer->entries[1].value.data), issuer->entries[1].value.length),
              "Test CA");
    SKBlob issuerDer{}, caSubject{};
    ASSERT_EQ(crlGetIssuerDER(crl.get(), &issuerDer), 0);
    SealPki::Cert ca = SealPki::DecodeCert(pki.der("ca.der"));
    ASSERT_EQ(certGetSubjectDER(ca.get(), &caSubject), 0);
    // Compares the encoded names octet for octet, which is stricter than comparing attributes: a
    // different string type or order would show here.
    EXPECT_EQ(Bytes(issuerDer.data, issuerDer.data + issuerDer.length),
              Bytes(caSubject.data, caSubject.data + caSubject.length));
}

TEST(SealCrl, IssuerSignatureAndRevocationStatus)
{
    const Pki& pki = Pki::instance();
    int rc = -1;
    Crl crl = Decode(pki.der("ca.crl"), &rc);
    ASSERT_EQ(rc, 0);
    SealPki::Cert ca = SealPki::DecodeCert(pki.der("ca.der"));
    SealPki::Cert other = SealPki::DecodeCert(pki.der("other.der"));
    SealPki::Cert revoked = SealPki::DecodeCert(pki.der("revoked.der"));
    SealPki::Cert good = SealPki::DecodeCert(pki.der("good.der"));
    SealPki::Cert stranger = SealPki::DecodeCert(pki.der("stranger.der"));
    EXPECT_EQ(crlIsIssuedBy(crl.get(), ca.get()), 0);
    EXPECT_EQ(crlIsIssuedBy(crl.get(), other.get()), SK_ERR_ISSUER);
    // Status 0 means not revoked by this list. The three answers below differ in the certificate
    // alone, since the list is the same each time.
    EXPECT_EQ(crlCheckCertStatus(crl.get(), revoked.get()), SK_ERR_REVOKED);
    EXPECT_EQ(crlCheckCertStatus(crl.get(), good.get()), 0);
    // Serial 01 as well, from another CA: not this list's to judge.
    EXPECT_EQ(crlCheckCertStatus(crl.get(), stranger.get()), SK_ERR_ISSUER);

    // One flipped signature bit: the subject still matches, the signature's
    // block no longer opens.
    Bytes der = pki.der("ca.crl");
    // The signature is the last field of a list, so the fifth octet from the end is signature
    // value and no tag or length changes. The list therefore still decodes, and only the check
    // with the CA's key can notice.
    der[der.size() - 5] ^= 0x10;
    Crl tampered = Decode(der, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(crlIsIssuedBy(tampered.get(), ca.get()), SK_ERR_RSA);
}

// A list the test signs with the CA's key, revoking serial -128 (content
// octets 80); the CA's certificate of serial 128 (00 80) is not revoked,
// one of serial -128 is.
TEST(SealCrl, ASignByteMoreIsAnotherSerial)
{
    const Pki& pki = Pki::instance();
    // Both certificates come from the same request and the same CA, so the serial is what sets
    // them apart for the list. They land in serial128.der and serial-128.der.
    for (const char* serial : {"128", "-128"})
        pki.run({"x509", "-req", "-in", "good.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-set_serial", serial,
                 "-days", "30", "-outform", "DER", "-out", std::string("serial") + serial + ".der"});
    X509* ca = nullptr;
    EVP_PKEY* key = nullptr;
    {
        FILE* f = std::fopen(pki.file("ca.crt").c_str(), "r");
        ca = PEM_read_X509(f, nullptr, nullptr, nullptr);
        std::fclose(f);
        f = std::fopen(pki.file("ca.key").c_str(), "r");
        key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
        std::fclose(f);
    }
    ASSERT_TRUE(ca && key);
    X509_CRL* made = X509_CRL_new();
    X509_CRL_set_issuer_name(made, X509_get_subject_name(ca));
    // A fixed time keeps the list independent of the clock. It serves as last update and as
    // revocation date; no next update is set, which the SK_ERR_ABSENT check below relies on.
    ASN1_TIME* now = ASN1_TIME_set(nullptr, 1800000000);
    X509_CRL_set1_lastUpdate(made, now);
    X509_REVOKED* entry = X509_REVOKED_new();
    BIGNUM* minus = nullptr;
    BN_dec2bn(&minus, "-128");
    ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(minus, nullptr);
    X509_REVOKED_set_serialNumber(entry, serial);
    X509_REVOKED_set_revocationDate(entry, now);
    // From here the list owns the entry, so the entry is not among the objects freed below;
    // X509_CRL_free releases it. The serial and the time were copied by their setters and do need
    // freeing.
    X509_CRL_add0_revoked(made, entry);
    // Signing comes after every field is set, because the signature covers their encoding. The
    // call returns the signature's size, or 0 on failure.
    ASSERT_GT(X509_CRL_sign(made, key, EVP_sha1()), 0);
    unsigned char* out = nullptr;
    const int n = i2d_X509_CRL(made, &out);
    const Bytes der(out, out + n);
    OPENSSL_free(out);
    ASN1_INTEGER_free(serial);
    BN_free(minus);
    ASN1_TIME_free(now);
    X509_CRL_free(made);
    EVP_PKEY_free(key);
    X509_free(ca);

    int rc = -1;
    Crl crl = Decode(der, &rc);
    ASSERT_EQ(rc, 0);
    SKRevokedCert* entries = nullptr;
    int count = 0;
    ASSERT_EQ(crlGetRevokeCerts(crl.get(), &entries, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(UpperHex(entries[0].serial, entries[0].serialLength), "80");
    // A missing output pointer is answered before the question of the field itself: null gives
    // SK_ERR_STRUCTURE, a proper pointer SK_ERR_ABSENT.
    EXPECT_EQ(crlGetNextUpdate(crl.get(), nullptr), SK_ERR_STRUCTURE);
    SKTime* next = nullptr;
    EXPECT_EQ(crlGetNextUpdate(crl.get(), &next), SK_ERR_ABSENT);
    SealPki::Cert plus = SealPki::DecodeCert(pki.der("serial128.der"));
    SealPki::Cert negative = SealPki::DecodeCert(pki.der("serial-128.der"));
    SKBlob blob{};
    ASSERT_EQ(certGetSerialNumber(plus.get(), &blob), 0);
    // 128 needs a leading 00, since 80 alone has its top bit set and reads as -128. A comparison
    // that dropped leading zeros would take this certificate for the revoked one.
    EXPECT_EQ(UpperHex(blob.data, blob.length), "0080");
    EXPECT_EQ(crlCheckCertStatus(crl.get(), plus.get()), 0);
    EXPECT_EQ(crlCheckCertStatus(crl.get(), negative.get()), SK_ERR_REVOKED);
    SealPki::Cert caCert = SealPki::DecodeCert(pki.der("ca.der"));
    EXPECT_EQ(crlIsIssuedBy(crl.get(), caCert.get()), 0);
}

// DER of a list file, PEM or DER.
Bytes ListDer(const std::string& path)
{
    const std::string bytes = TestSupport::ReadFile(path);
    // The form is judged by content and not by file name; bytes without a PEM header are passed on
    // unchanged, as the decoder takes DER only.
    if (bytes.find("-----BEGIN") == std::string::npos)
        return SealTest::AsBytes(bytes);
    const TestSupport::CommandResult r = TestSupport::RunCommand({"openssl", "crl", "-in", path, "-outform", "DER"});
    EXPECT_EQ(r.exitCode, 0) << path;
    return SealTest::AsBytes(r.output);
}

TEST(SealCrl, EveryPkitsListDecodesAsOpensslShowsIt)
{
    const std::vector<std::string> files =
        SealPki::Files(std::string(SealPki::VECTORS) + "/x509/PKITS_data/crls", ".crl");
    // An empty or incomplete folder would otherwise let the loop pass with little or nothing
    // checked.
    ASSERT_EQ(files.size(), 173u);
    for (const std::string& f : files) {
        int rc = -1;
        Crl crl = Decode(SealPki::ReadBytes(f), &rc);
        ASSERT_EQ(rc, 0) << f;
        const TestSupport::CommandResult shown =
            TestSupport::RunCommand({"openssl", "crl", "-inform", "DER", "-in", f, "-noout", "-text"});
        ASSERT_EQ(shown.exitCode, 0) << f;
        ExpectSameAsOpenssl(crl.get(), shown.output, f);
    }
}

// The custom lists: each decodes (and then reads as openssl shows it) or
// fails with the code given here.
TEST(SealCrl, CustomListsDecodeOrFailWithTheirCode)
{
    // The codes are those of decoding alone. A list with a bad signature or an odd version is
    // therefore expected to give 0, as nothing here checks it against an issuer.
    const std::map<std::string, int> expected = {
        {"crl_all_reasons.pem", 0},
        {"crl_almost_10k.pem", 0},
        {"crl_bad_version.pem", 0},
        {"crl_delta_crl_indicator.pem", 0},
        {"crl_dup_entry_ext.pem", 0},
        {"crl_empty.pem", 0},
        {"crl_empty_no_sequence.der", 0},
        {"crl_ian_aia_aki.pem", 0},
        {"crl_idp_fullname_indirect_crl.pem", 0},
        {"crl_idp_fullname_only.pem", 0},
        {"crl_idp_fullname_only_aa.pem", 0},
        {"crl_idp_fullname_only_user.pem", 0},
        {"crl_idp_only_ca.pem", 0},
        {"crl_idp_reasons_only.pem", 0},
        {"crl_idp_relative_user_all_reasons.pem", 0},
        {"crl_idp_relativename_only.pem", 0},
        {"crl_inval_cert_issuer_entry_ext.pem", 0},
        {"crl_invalid_time.der", SK_ERR_ASN1_VALUE}, // a thisUpdate that is no time
        {"crl_md2_unknown_crit_entry_ext.pem", 0},
        {"crl_no_next_update.pem", 0},
        {"crl_unrecognized_extension.der", 0},
        {"crl_unsupported_reason.pem", 0},
        {"invalid_signature_crl.pem", 0},
        {"valid_signature_crl.pem", 0},
    };
    const std::string folder = std::string(SealPki::VECTORS) + "/x509/custom/";
    std::map<std::string, int> seen;
    for (const auto& [name, code] : expected) {
        const Bytes der = ListDer(folder + name);
        int rc = 1;
        Crl crl = Decode(der, &rc);
        seen[name] = rc;
        // There is nothing to compare for a refused list; its code is already in seen.
        if (rc != 0)
            continue;
        // openssl reads the original file, not the converted octets, so it must be told the form,
        // here by the last four characters of the name. The size test comes first so that substr
        // never starts before the name.
        const TestSupport::CommandResult shown = TestSupport::RunCommand(
            {"openssl", "crl", "-inform", name.size() > 4 && name.substr(name.size() - 4) == ".der" ? "DER" : "PEM",
             "-in", folder + name, "-noout", "-text"});
        ASSERT_EQ(shown.exitCode, 0) << name;
        ExpectSameAsOpenssl(crl.get(), shown.output, name);
        SKRevokedCert* entries = nullptr;
        int count = -1;
        ASSERT_EQ(crlGetRevokeCerts(crl.get(), &entries, &count), 0);
        SKTime* next = nullptr;
        if (name == "crl_empty.pem") {
            EXPECT_EQ(count, 0);
        } else if (name == "crl_no_next_update.pem") {
            EXPECT_EQ(crlGetNextUpdate(crl.get(), &next), SK_ERR_ABSENT);
        } else if (name == "crl_almost_10k.pem") {
            EXPECT_GT(count, 9000);
        }
    }
    // Comparing the whole maps at the end means a wrong code does not stop the loop, and the
    // failure shows every code together.
    EXPECT_EQ(seen, expected);
}

TEST(SealCrl, CallsBeforeADecodeAndAfterAFailedOne)
{
    SKCrl* crl = nullptr;
    ASSERT_EQ(crlCreate(&crl), 0);
    SKName* name = nullptr;
    SKBlob blob{};
    // A handle that was created but never filled answers with an error and not with an empty name.
    EXPECT_EQ(crlGetIssuer(crl, &name), SK_ERR_STRUCTURE);
    EXPECT_EQ(crlGetIssuerDER(crl, &blob), SK_ERR_STRUCTURE);
    const Bytes good = Pki::instance().der("ca.crl");
    ASSERT_EQ(crlDecode(crl, good.data(), static_cast<int>(good.size())), 0);
    // A refused second decode leaves nothing of the first behind.
    Bytes trailing = good;
    // One zero octet after the outer SEQUENCE: the list itself is intact, so the refusal is about
    // the extra octet.
    trailing.push_back(0);
    EXPECT_EQ(crlDecode(crl, trailing.data(), static_cast<int>(trailing.size())), SK_ERR_ASN1_TRAILING);
    EXPECT_EQ(crlGetIssuer(crl, &name), SK_ERR_STRUCTURE);
    // One octet short, so the outer length promises more than the buffer holds.
    EXPECT_NE(crlDecode(crl, good.data(), static_cast<int>(good.size()) - 1), 0);
    EXPECT_NE(crlDecode(crl, nullptr, 0), 0);
    // The same handle takes a good list again after three refusals, so a failed decode does not
    // spoil it for later use.
    ASSERT_EQ(crlDecode(crl, good.data(), static_cast<int>(good.size())), 0);
    EXPECT_EQ(crlGetIssuer(crl, &name), 0);
    crlDestroy(crl);
    // Destroying null is allowed, as with free.
    crlDestroy(nullptr);
}

} // namespace SealCrlTest

} // namespace SealCrl_test
