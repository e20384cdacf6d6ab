// Certificates and names against OpenSSL: every Mozilla root and PKITS
// certificate decodes or fails for a reason the test finds on its own; the
// parts agree with `openssl x509`; signatures of certificates the test signs;
// name records, their text form and their checks.

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "SealTestSupport.h"
#include "sealkit.h"

namespace SealCert_test {

namespace SealCertTest {

using SealTest::AsBytes;
using SealTest::Bytes;
using SealTest::FromHex;
using SealTest::Hex;
using SealTest::Openssl;

// Both folders lie outside the source tree and have to be installed. A folder that cannot be
// opened gives an empty file list, which the size checks in the corpus tests turn into a failure.
const char* const VECTORS = "/usr/lib/python3/dist-packages/cryptography_vectors/x509";
const char* const MOZILLA = "/usr/share/ca-certificates/mozilla";

struct CertDeleter
{
    void operator()(SKCert* c) const { certDestroy(c); }
};
using Cert = std::unique_ptr<SKCert, CertDeleter>;
struct CodecDeleter
{
    void operator()(SKCodecCtx* c) const { asn1DestroyContext(c); }
};
using Codec = std::unique_ptr<SKCodecCtx, CodecDeleter>;

// Returns an owned codec context. The check is an EXPECT because gtest's ASSERT macros work only
// in functions that return void; on failure the test goes on and is marked failed.
Codec NewCodec()
{
    SKCodecCtx* c = nullptr;
    EXPECT_EQ(asn1CreateContext(&c), 0);
    return Codec(c);
}

// DER of a PEM or DER file.
Bytes CertDer(const std::string& path)
{
    const std::string bytes = TestSupport::ReadFile(path);
    // The PEM header is searched for in the whole text, since explanatory lines may stand before
    // it. Without a header the bytes are taken as DER and returned unchanged, whatever they hold.
    if (bytes.find("-----BEGIN") == std::string::npos)
        return AsBytes(bytes);
    // The BIO reads the string's own memory without a copy, so bytes must live until the BIO is
    // freed. Text that OpenSSL cannot parse leaves x null and the result empty.
    BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
    X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    Bytes der;
    if (x) {
        unsigned char* out = nullptr;
        const int n = i2d_X509(x, &out);
        der.assign(out, out + n);
        OPENSSL_free(out);
        X509_free(x);
    }
    return der;
}

// Gives back the certificate even when decoding fails, so that callers judge rc themselves and the
// handle is still destroyed. flags choose the parts that are decoded at once; an error in a part
// left out shows only when that part is asked for.
Cert Decode(const Bytes& der, int flags, int* rc)
{
    SKCert* c = nullptr;
    EXPECT_EQ(certCreate(&c), 0);
    *rc = certDecode(c, der.data(), static_cast<int>(der.size()), flags);
    return Cert(c);
}

// Lists the entries of one folder, without descending, whose name ends in the suffix and has at
// least one character before it.
std::vector<std::string> Files(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                files.push_back(folder + "/" + name);
        }
        closedir(dir);
    }
    // readdir gives no fixed order; sorting keeps the log and its examples the same from run to
    // run.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> AllCertificateFiles()
{
    std::vector<std::string> files = Files(MOZILLA, ".crt");
    for (const std::string& f : Files(std::string(VECTORS) + "/PKITS_data/certs", ".crt"))
        files.push_back(f);
    return files;
}

// The caller frees the result, which is null for bytes OpenSSL rejects. d2i_X509 moves the pointer
// it is given past what it read, so it gets the copy at.
X509* ParseX509(const Bytes& der)
{
    const unsigned char* at = der.data();
    return d2i_X509(nullptr, &at, static_cast<long>(der.size()));
}

bool ValidUtf8(const unsigned char* p, int n)
{
    return n == 0 || osValidateUTF8(reinterpret_cast<const char*>(p), n, nullptr) == 0;
}

// Why a name cannot become a name record, found from OpenSSL's own reading.
std::string NameReason(const X509_NAME* name)
{
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
        // The set number is the index of the RDN an entry belongs to, so it equals the entry's own
        // index only while each RDN holds one attribute. For C, O, CN+OU the sets are 0, 1, 2, 2,
        // and entry 3 with set 2 is the first to differ.
        if (X509_NAME_ENTRY_set(e) != i)
            return "two-attribute RDN";
        const ASN1_STRING* v = X509_NAME_ENTRY_get_data(e);
        const int type = ASN1_STRING_type(v);
        const unsigned char* p = ASN1_STRING_get0_data(v);
        const int n = ASN1_STRING_length(v);
        // These are ASN.1 string tags. In the kinds gathered here a zero byte is a NUL character;
        // 28 and 30 hold four-byte and two-byte characters, where a single zero byte is normal, so
        // they are checked separately below.
        const bool bytes = type == 12 || (type >= 18 && type <= 22) || (type >= 25 && type <= 27);
        if (!bytes && type != 28 && type != 30)
            return "value of string type " + std::to_string(type);
        if (bytes && std::memchr(p, 0, static_cast<std::size_t>(n)))
            return "NUL inside a value";
        if (type == 12 && !ValidUtf8(p, n))
            return "bad UTF-8";
        // A NUL here is a whole unit of zero: 4E 00 is a character, 00 00 is a NUL. The bound k +
        // 1 < n keeps a value of odd length from being read past its end; its width is judged
        // afterwards.
        if (type == 30)
            for (int k = 0; k + 1 < n; k += 2)
                if (!p[k] && !p[k + 1])
                    return "NUL inside a value";
        if ((type == 30 && n % 2) || (type == 28 && n % 4))
            return "value of broken width";
    }
    return "";
}

// Finds the first general name that makes the list one to refuse. Only the three text kinds and
// directory names can give a reason; the other kinds pass. A null stack has the count -1 in
// OpenSSL, so it gives none.
std::string GeneralNamesReason(const GENERAL_NAMES* names)
{
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        int type = 0;
        void* value = GENERAL_NAME_get0_value(sk_GENERAL_NAME_value(names, i), &type);
        if (type == GEN_EMAIL || type == GEN_DNS || type == GEN_URI) {
            const auto* t = static_cast<const ASN1_STRING*>(value);
            if (std::memchr(ASN1_STRING_get0_data(t), 0, static_cast<std::size_t>(ASN1_STRING_length(t))))
                return "NUL inside a general name";
        }
        if (type == GEN_DIRNAME) {
            const std::string r = NameReason(static_cast<const X509_NAME*>(value));
            if (!r.empty())
                return r + " (directory name)";
        }
    }
    return "";
}

// Gives the reason an extension has to be refused, or an empty string. The value of an extension
// outside the known list is not looked at, so broken DER there is no reason to fail.
std::string ExtensionReason(const X509_EXTENSION* ext)
{
    const int nid = OBJ_obj2nid(X509_EXTENSION_get_object(const_cast<X509_EXTENSION*>(ext)));
    const int known[] = {NID_authority_key_identifier, NID_subject_key_identifier, NID_key_usage, NID_ext_key_usage,
                         NID_subject_alt_name, NID_issuer_alt_name, NID_basic_constraints,
                         NID_crl_distribution_points, NID_info_access};
    if (std::find(std::begin(known), std::end(known), nid) == std::end(known))
        return "";
    void* value = X509V3_EXT_d2i(const_cast<X509_EXTENSION*>(ext));
    if (!value)
        return "extension value not DER";
    std::string reason;
    // The method holds the template of the value's type, so that one ASN1_item_free at the end
    // releases whichever structure was parsed.
    const X509V3_EXT_METHOD* method = X509V3_EXT_get(const_cast<X509_EXTENSION*>(ext));
    if (nid == NID_subject_alt_name || nid == NID_issuer_alt_name) {
        reason = GeneralNamesReason(static_cast<GENERAL_NAMES*>(value));
    } else if (nid == NID_authority_key_identifier) {
        const auto* aki = static_cast<AUTHORITY_KEYID*>(value);
        if (aki->issuer)
            reason = GeneralNamesReason(aki->issuer);
    } else if (nid == NID_crl_distribution_points) {
        const auto* points = static_cast<CRL_DIST_POINTS*>(value);
        for (int i = 0; reason.empty() && i < sk_DIST_POINT_num(points); ++i) {
            const DIST_POINT* d = sk_DIST_POINT_value(points, i);
            // Type 0 is a full name, a list of general names; type 1 is a name relative to the CRL
            // issuer, a single RDN, which has to hold exactly one attribute.
            if (d->distpoint && d->distpoint->type == 0)
                reason = GeneralNamesReason(d->distpoint->name.fullname);
            if (d->distpoint && d->distpoint->type == 1 && sk_X509_NAME_ENTRY_num(d->distpoint->name.relativename) != 1)
                reason = "two-attribute RDN (distribution point)";
            if (reason.empty() && d->CRLissuer)
                reason = GeneralNamesReason(d->CRLissuer);
        }
    } else if (nid == NID_info_access) {
        const auto* access = static_cast<AUTHORITY_INFO_ACCESS*>(value);
        for (int i = 0; reason.empty() && i < sk_ACCESS_DESCRIPTION_num(access); ++i) {
            // A location is a single name, so it is put in a list of one to reuse the check.
            // sk_GENERAL_NAME_free releases only the list; the name still belongs to value and is
            // freed with it.
            GENERAL_NAMES* one = sk_GENERAL_NAME_new_null();
            sk_GENERAL_NAME_push(one, sk_ACCESS_DESCRIPTION_value(access, i)->location);
            reason = GeneralNamesReason(one);
            sk_GENERAL_NAME_free(one);
        }
    } else if (nid == NID_basic_constraints) {
        const auto* bc = static_cast<BASIC_CONSTRAINTS*>(value);
        if (bc->pathlen && ASN1_INTEGER_get(bc->pathlen) < 0)
            reason = "negative pathLenConstraint";
    }
    ASN1_item_free(static_cast<ASN1_VALUE*>(value), ASN1_ITEM_ptr(method->it));
    return reason;
}

// What certDecode must answer for one certificate. The default, an empty reason with code 0, means
// success. Code 1 is a marker and not an answer: the test then takes any value from -1122 to
// -1100.
struct Expectation
{
    std::string reason; // empty: decodes
    int code = 0;       // 1: any codec code
};

// Predicts the answer from the certificate as OpenSSL reads it. The first reason found decides, in
// the order names, key, extensions, so a certificate with an unsupported key and a bad extension
// is expected to fail with the key's code.
Expectation Expect(const X509* x)
{
    for (const X509_NAME* name : {X509_get_issuer_name(x), X509_get_subject_name(x)}) {
        const std::string r = NameReason(name);
        if (!r.empty())
            return {r, SK_ERR_STRUCTURE};
    }
    const unsigned char* key = nullptr;
    int keyLength = 0;
    X509_ALGOR* algorithm = nullptr;
    ASN1_OBJECT* object = nullptr;
    X509_PUBKEY_get0_param(&object, &key, &keyLength, &algorithm, X509_get_X509_PUBKEY(x));
    int ptype = 0;
    const void* pvalue = nullptr;
    X509_ALGOR_get0(nullptr, &ptype, &pvalue, algorithm);
    // The parameters are looked at before the algorithm. An elliptic curve key carries its curve
    // there, so it gives SK_ERR_STRUCTURE; only a foreign algorithm with NULL parameters gets as
    // far as SK_ERR_ALGORITHM.
    if (ptype != V_ASN1_NULL)
        return {"non-RSA key (parameters not NULL)", SK_ERR_STRUCTURE};
    if (OBJ_obj2nid(object) != NID_rsaEncryption)
        return {"non-RSA key", SK_ERR_ALGORITHM};
    const STACK_OF(X509_EXTENSION)* exts = X509_get0_extensions(x);
    for (int i = 0; i < sk_X509_EXTENSION_num(exts); ++i) {
        const std::string r = ExtensionReason(sk_X509_EXTENSION_value(exts, i));
        if (r == "extension value not DER")
            return {r, 1};
        if (!r.empty())
            return {r, SK_ERR_STRUCTURE};
    }
    return {};
}

// Every certificate decodes with all flags, or fails with the code its
// reason gives; the table of reasons goes to the log.
TEST(SealCertCorpus, EveryCertificateDecodesOrFailsForItsReason)
{
    const std::vector<std::string> files = AllCertificateFiles();
    // A floor on the corpus: with the folders missing the loop below would otherwise pass having
    // checked nothing.
    ASSERT_GT(files.size(), 500u);
    std::map<std::string, std::vector<std::string>> table;
    for (const std::string& f : files) {
        const Bytes der = CertDer(f);
        X509* x = ParseX509(der);
        ASSERT_NE(x, nullptr) << f;
        const Expectation expected = Expect(x);
        X509_free(x);
        int rc = 0;
        Cert c = Decode(der, 0xFFFF, &rc);
        if (expected.code == 1)
            EXPECT_TRUE(rc <= -1100 && rc >= -1122) << f << " " << rc;
        else
            EXPECT_EQ(rc, expected.code) << f << ": " << expected.reason;
        table[expected.reason.empty() ? "decodes" : expected.reason + " (" + std::to_string(rc) + ")"].push_back(
            f.substr(f.rfind('/') + 1));
    }
    for (const auto& [reason, names] : table) {
        std::cout << "  " << reason << ": " << names.size();
        for (std::size_t i = 0; i < names.size() && i < 4; ++i)
            std::cout << (i ? ", " : " e.g. ") << names[i];
        std::cout << "\n";
    }
    EXPECT_GT(table["decodes"].size(), 450u);
}

// Takes the text after the first "key=" up to the end of its line. A missing key gives an empty
// string, and a last line without a newline is taken whole.
std::string OpensslValue(const std::string& text, const std::string& key)
{
    const std::size_t at = text.find(key + "=");
    if (at == std::string::npos)
        return "";
    const std::size_t end = text.find('\n', at);
    return text.substr(at + key.size() + 1, end - at - key.size() - 1);
}

// Follows openssl's date layout, in which a one-digit day is padded with a space, as in "Jan  5
// 08:00:00 2030 GMT". month must be 1 to 12, since month - 1 indexes the table.
std::string TimeText(const SKTime& t)
{
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%s %2d %02d:%02d:%02d %d GMT", MONTHS[t.month - 1], t.day, t.hour, t.minute,
                  t.second, t.year);
    return text;
}

std::string FingerprintText(const SKBlob& b)
{
    std::string text;
    for (int i = 0; i < b.length; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", i ? ":" : "", b.data[i]);
        text += hex;
    }
    return text;
}

// openssl's RFC 2253 text (UTF-8, msb not escaped) in the library's form:
// the listed attributes under their short names, in the system code page.
std::string MappedSubject(const std::string& rfc2253)
{
    static const std::map<std::string, std::string> SHORT = {{"C", "c"},   {"L", "l"},   {"ST", "sp"},
                                                             {"O", "o"},   {"OU", "ou"}, {"CN", "cn"},
                                                             {"emailAddress", "email"}};
    std::vector<std::string> parts;
    std::string part;
    // First cut at the commas that are not escaped, keeping the backslash pairs for the second
    // pass. "O=A\, B,C=CN" gives the parts "O=A\, B" and "C=CN", and in the end "o=A, B,c=CN".
    for (std::size_t i = 0; i < rfc2253.size(); ++i) {
        if (rfc2253[i] == '\\' && i + 1 < rfc2253.size()) {
            part += rfc2253[i];
            part += rfc2253[++i];
        } else if (rfc2253[i] == ',') {
            parts.push_back(part);
            part.clear();
        } else {
            part += rfc2253[i];
        }
    }
    parts.push_back(part);
    std::string out;
    for (const std::string& p : parts) {
        // An attribute outside the table is dropped from the text. For a part without '=' the find
        // gives npos, substr takes the whole part, and the test after it skips the part.
        const std::size_t eq = p.find('=');
        const auto key = SHORT.find(p.substr(0, eq));
        if (eq == std::string::npos || key == SHORT.end())
            continue;
        std::string value;
        const std::string raw = p.substr(eq + 1);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // A backslash is followed either by two hex digits, which stand for one byte, or by a
            // character taken as it is. The hex form is tried first because its digits would
            // otherwise pass as plain characters.
            if (raw[i] == '\\' && i + 2 < raw.size() + 0 && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
                value += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else if (raw[i] == '\\' && i + 1 < raw.size()) {
                value += raw[++i];
            } else {
                value += raw[i];
            }
        }
        if (!value.empty()) {
            // The bytes are still UTF-8 here. size goes in as the capacity and comes back as the
            // length written; when the conversion fails, the UTF-8 value stays.
            char gbk[1024];
            int size = sizeof gbk;
            if (osUTF8SToMBS(value.data(), static_cast<int>(value.size()), gbk, &size) == 0)
                value.assign(gbk, static_cast<std::size_t>(size));
        }
        out += (out.empty() ? "" : ",") + key->second + "=" + value;
    }
    return out;
}

// openssl's magnitude ("-01") as the INTEGER's content octets ("FF").
std::string SerialContent(const std::string& opensslHex)
{
    // BN_hex2bn allocates n because it is null. For "-01" the INTEGER encodes as 02 01 FF, and
    // dropping the tag and length octets leaves FF. Dropping exactly two holds for contents of up
    // to 127 octets, whose length fits in one octet.
    BIGNUM* n = nullptr;
    BN_hex2bn(&n, opensslHex.c_str());
    ASN1_INTEGER* integer = BN_to_ASN1_INTEGER(n, nullptr);
    unsigned char* der = nullptr;
    const int size = i2d_ASN1_INTEGER(integer, &der);
    std::string hex = Hex(der + 2, static_cast<std::size_t>(size - 2));
    OPENSSL_free(der);
    ASN1_INTEGER_free(integer);
    BN_free(n);
    std::transform(hex.begin(), hex.end(), hex.begin(), ::toupper);
    return hex;
}

// Runs the commands a few at a time: each openssl start is slow on a busy machine.
std::vector<std::string> RunAll(const std::vector<std::vector<std::string>>& commands)
{
    // Sized before the threads start, so that each worker writes only to its own slots and the
    // vector never moves. Output i belongs to command i whatever order the commands finish in.
    std::vector<std::string> outputs(commands.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 6; ++w)
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < commands.size(); i = next++)
                outputs[i] = TestSupport::RunCommand(commands[i]).output;
        });
    for (std::thread& t : workers)
        t.join();
    return outputs;
}

TEST(SealCertCorpus, PartsAgreeWithOpensslX509)
{
    TestSupport::TempDir dir;
    std::vector<std::string> files;
    std::vector<std::vector<std::string>> commands;
    // One openssl process hashes all the copies, while the x509 part starts one process for each
    // file. With -r it prints a line for each file in the order of its arguments, the digest
    // first.
    std::vector<std::string> sha1Command{"openssl", "dgst", "-sha1", "-r"};
    for (const std::string& f : AllCertificateFiles()) {
        const Bytes der = CertDer(f);
        int rc = 0;
        // The comma makes the decode fill rc before rc is tested; the certificate itself is
        // dropped at once. Skipping here keeps files, commands and the SHA-1 lines in step, since
        // nothing is added to any of them.
        if (Decode(der, 0xFFFF, &rc), rc != 0)
            continue;
        const std::string copy = dir.file(std::to_string(files.size()) + ".der");
        TestSupport::WriteFile(copy, SealTest::AsString(der));
        files.push_back(f);
        commands.push_back({"openssl", "x509", "-inform", "DER", "-in", copy, "-noout", "-serial", "-dates", "-subject",
                            "-nameopt", "RFC2253,-esc_msb", "-fingerprint", "-md5"});
        sha1Command.push_back(copy);
    }
    ASSERT_GT(files.size(), 450u);
    const std::vector<std::string> outputs = RunAll(commands);
    std::istringstream sha1Lines(TestSupport::RunCommand(sha1Command).output);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& f = files[i];
        const std::string& text = outputs[i];
        std::string sha1Line;
        std::getline(sha1Lines, sha1Line);
        int rc = 0;
        Cert c = Decode(CertDer(f), 0xFFFF, &rc);
        SKBlob serial{}, dn{}, m{}, s{};
        SKTime* notBefore = nullptr;
        SKTime* notAfter = nullptr;
        ASSERT_EQ(certGetSerialNumber(c.get(), &serial), 0);
        ASSERT_EQ(certGetSubjectDN(c.get(), &dn), 0);
        ASSERT_EQ(certGetThumbPrintMD5(c.get(), &m), 0);
        ASSERT_EQ(certGetThumbPrintSHA1(c.get(), &s), 0);
        ASSERT_EQ(certGetValidDuration(c.get(), &notBefore, &notAfter), 0);
        std::string serialHex = Hex(serial.data, static_cast<std::size_t>(serial.length));
        std::transform(serialHex.begin(), serialHex.end(), serialHex.begin(), ::toupper);
        EXPECT_EQ(serialHex, SerialContent(OpensslValue(text, "serial"))) << f;
        EXPECT_EQ(TimeText(*notBefore), OpensslValue(text, "notBefore")) << f;
        EXPECT_EQ(TimeText(*notAfter), OpensslValue(text, "notAfter")) << f;
        EXPECT_EQ(FingerprintText(m), OpensslValue(text, "md5 Fingerprint")) << f;
        EXPECT_EQ(Hex(s.data, 20), sha1Line.substr(0, 40)) << f;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(dn.data), static_cast<std::size_t>(dn.length)),
                  MappedSubject(OpensslValue(text, "subject")))
            << f;
    }
}

// Certificates the test makes with openssl in its own folder.
class SealCertMade : public ::testing::Test
{
protected:
    // gtest builds a new fixture, and so a new folder, for each test; nothing carries over from
    // one to the next.
    std::string F(const std::string& name) const { return m_dir.file(name); }
    // A request config with the string mask and extension sections given.
    void Config(const std::string& mask, const std::string& extra = "")
    {
        // SelfSigned passes this file to openssl, so it has to be written first. extra lands
        // inside the [dn] section unless it opens a section of its own.
        TestSupport::WriteFile(F("req.cnf"), "[req]\ndistinguished_name = dn\nstring_mask = " + mask +
                                                 "\n[dn]\n" + extra);
    }
    // Leaves name.key and name.der in the folder, where later commands can sign with them, and
    // overwrites those of an earlier call with the same name. -utf8 makes openssl read the subject
    // as UTF-8.
    Bytes SelfSigned(const std::string& name, const std::string& subject, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args{"req", "-x509", "-newkey", "rsa:1024", "-nodes", "-keyout", F(name + ".key"),
                                      "-config", F("req.cnf"), "-utf8", "-subj", subject, "-days", "30", "-sha1",
                                      "-outform", "DER", "-out", F(name + ".der")};
        args.insert(args.end(), extra.begin(), extra.end());
        Openssl(args);
        return AsBytes(TestSupport::ReadFile(F(name + ".der")));
    }
    Cert Load(const Bytes& der, int flags = 0)
    {
        int rc = 0;
        Cert c = Decode(der, flags, &rc);
        EXPECT_EQ(rc, 0);
        return c;
    }
    static std::string Text(const SKBlob& b) { return std::string(reinterpret_cast<const char*>(b.data), static_cast<std::size_t>(b.length)); }
    static std::string Gbk(const std::string& utf8)
    {
        char out[256];
        int size = sizeof out;
        EXPECT_EQ(osUTF8SToMBS(utf8.data(), static_cast<int>(utf8.size()), out, &size), 0);
        return std::string(out, static_cast<std::size_t>(size));
    }
    TestSupport::TempDir m_dir;
};

TEST_F(SealCertMade, IssuedByHoldsForSha1AndMd5AndFailsForTheRest)
{
    Config("default");
    const Bytes ca = SelfSigned("ca", "/C=CN/O=Org/CN=Test CA");
    SelfSigned("other", "/C=CN/O=Org/CN=Other CA");
    Openssl({"req", "-new", "-newkey", "rsa:1024", "-nodes", "-keyout", F("leaf.key"), "-config", F("req.cnf"), "-subj",
             "/C=CN/O=Org/CN=Alice", "-out", F("leaf.csr")});
    // Signs the same request with the given CA and digest, each digest to its own file. The fixed
    // serial gives the tampering below a byte sequence to search for.
    auto sign = [&](const std::string& digest, const std::string& caName) {
        Openssl({"x509", "-req", "-in", F("leaf.csr"), "-CA", F(caName + ".der"), "-CAform", "DER", "-CAkey",
                 F(caName + ".key"), "-set_serial", "0x5A5A01", "-" + digest, "-days", "30", "-outform", "DER", "-out",
                 F("leaf-" + digest + ".der")});
        return AsBytes(TestSupport::ReadFile(F("leaf-" + digest + ".der")));
    };
    Cert issuer = Load(ca);
    EXPECT_EQ(certIsIssuedBy(issuer.get(), issuer.get()), 0);
    for (const char* digest : {"sha1", "md5"}) {
        Cert leaf = Load(sign(digest, "ca"));
        EXPECT_EQ(certIsIssuedBy(leaf.get(), issuer.get()), 0) << digest;
        EXPECT_EQ(certIsIssuedBy(issuer.get(), leaf.get()), SK_ERR_ISSUER) << digest;
    }
    // A flipped bit in the signed serial.
    Bytes tampered = sign("sha1", "ca");
    const Bytes serial = FromHex("02035a5a01");
    auto at = std::search(tampered.begin(), tampered.end(), serial.begin(), serial.end());
    ASSERT_NE(at, tampered.end());
    // The match starts at the tag, so at[4] is the serial's last byte: 01 becomes 03. The lengths
    // stay as they were and the certificate still decodes, but the signature no longer fits these
    // bytes, hence SK_ERR_MISMATCH.
    at[4] ^= 0x02;
    Cert bad = Load(tampered);
    EXPECT_EQ(certIsIssuedBy(bad.get(), issuer.get()), SK_ERR_MISMATCH);
    // Another CA, and a digest beyond the table's four.
    Cert other = Load(AsBytes(TestSupport::ReadFile(F("other.der"))));
    Cert leaf = Load(sign("sha1", "ca"));
    EXPECT_EQ(certIsIssuedBy(leaf.get(), other.get()), SK_ERR_ISSUER);
    Cert modern = Load(sign("sha256", "ca"));
    EXPECT_EQ(certIsIssuedBy(modern.get(), issuer.get()), SK_ERR_ALGORITHM);
}

TEST_F(SealCertMade, NameRecordsAndTheirTextForm)
{
    // cnType is the string type expected of the last attribute, or 0 for the case that has no
    // common name. The same non-ASCII name becomes type 12 under the utf8only mask and type 30
    // under default.
    const struct
    {
        const char* mask;
        std::string subject;
        int cnType;
        std::string text;
    } cases[] = {
        {"default", "/C=CN/O=Org/CN=Alice", 19, "cn=Alice,o=Org,c=CN"},
        {"utf8only", "/C=CN/O=Org/CN=\xE5\xBC\xA0\xE4\xB8\x89", 12, "cn=" + Gbk("\xE5\xBC\xA0\xE4\xB8\x89") + ",o=Org,c=CN"},
        {"default", "/C=CN/O=Org/CN=\xE5\xBC\xA0\xE4\xB8\x89", 30, "cn=" + Gbk("\xE5\xBC\xA0\xE4\xB8\x89") + ",o=Org,c=CN"},
        {"default", "/C=CN/O=Org/serialNumber=42/CN=Alice", 19, "cn=Alice,o=Org,c=CN"},
        {"default", "/serialNumber=42", 0, ""},
    };
    for (const auto& c : cases) {
        Config(c.mask);
        Cert cert = Load(SelfSigned("n", c.subject), SEALKIT_CERT_SUBJECT | SEALKIT_CERT_ISSUER);
        SKName* name = nullptr;
        ASSERT_EQ(certGetSubject(cert.get(), &name), 0) << c.subject;
        SKBlob dn{};
        ASSERT_EQ(certGetSubjectDN(cert.get(), &dn), 0);
        EXPECT_EQ(Text(dn), c.text) << c.subject;
        // The record keeps the certificate's order, in which the common name comes last, while the
        // text form runs the other way round and begins with it.
        const SKNameEntry& last = name->entries[name->count - 1];
        if (c.cnType) {
            EXPECT_EQ(last.code, SEALKIT_ATTR_CN);
            EXPECT_EQ(last.value.type, c.cnType) << c.subject;
        } else {
            EXPECT_EQ(last.code, 0);
            EXPECT_EQ(Hex(last.oid, static_cast<std::size_t>(last.oidLength)), "550405");
        }
        if (c.cnType == 30) {
            // Host-order units of U+5F20 U+4E09.
            const auto* units = static_cast<const unsigned short*>(last.value.data);
            EXPECT_EQ(last.value.length, 4);
            EXPECT_EQ(units[0], 0x5F20);
            EXPECT_EQ(units[1], 0x4E09);
        }
        // The record encodes back to the certificate's own Name DER.
        Codec codec = NewCodec();
        X509_NAME* again = nullptr;
        ASSERT_EQ(certCERTNameToPKIName(codec.get(), name, &again), 0);
        unsigned char* der = nullptr;
        const int size = i2d_X509_NAME(again, &der);
        SKBlob own{};
        ASSERT_EQ(certGetSubjectDER(cert.get(), &own), 0);
        EXPECT_EQ(Hex(der, static_cast<std::size_t>(size)), Hex(own.data, static_cast<std::size_t>(own.length)))
            << c.subject;
        OPENSSL_free(der);
        // Without extensions openssl writes version 1: the field is absent.
        int version = -1;
        EXPECT_EQ(certGetVersion(cert.get(), &version), 0);
        EXPECT_EQ(version, 0);
    }
    // Two attributes in one RDN.
    Config("default");
    // With -multivalue-rdn the plus sign puts both attributes in one RDN. Asking for the subject
    // makes certDecode fail; with flags 0 the certificate loads, and the same error comes from
    // certGetSubject.
    const Bytes multi = SelfSigned("m", "/C=CN/O=Org/CN=Alice+OU=Desk", {"-multivalue-rdn"});
    int rc = 0;
    Cert refused = Decode(multi, SEALKIT_CERT_SUBJECT, &rc);
    EXPECT_EQ(rc, SK_ERR_STRUCTURE);
    Cert lazy = Load(multi);
    SKName* name = nullptr;
    EXPECT_EQ(certGetSubject(lazy.get(), &name), SK_ERR_STRUCTURE);
    // The public key as a context, and back as a SubjectPublicKeyInfo.
    SKPkcCtx* pkc = nullptr;
    // The refused subject does not spoil the certificate: its key can still be read.
    ASSERT_EQ(certGetPKCContext(lazy.get(), &pkc), 0);
    Codec codec = NewCodec();
    X509_PUBKEY* spki = nullptr;
    ASSERT_EQ(certPKCCtxToPKISubjectPublicKeyInfo(codec.get(), pkc, &spki), 0);
    unsigned char* der = nullptr;
    const int size = i2d_X509_PUBKEY(spki, &der);
    SKBlob own{};
    ASSERT_EQ(certGetSubjectPublicKeyInfoDER(lazy.get(), &own), 0);
    EXPECT_EQ(Hex(der, static_cast<std::size_t>(size)), Hex(own.data, static_cast<std::size_t>(own.length)));
    OPENSSL_free(der);
}

TEST(SealCertNames, CheckRulesAndCharData)
{
    // Builds an entry that points to text without copying it, so the strings behind the long cases
    // have to outlive the table. The codes are those NameSlashes uses: 1 is the country, 2 the
    // locality, 4 the organisation, 6 the common name, 7 the email address.
    auto entry = [](unsigned char code, int type, const char* text) {
        SKNameEntry e{};
        e.code = code;
        e.value = SKStringValue{type, static_cast<int>(std::strlen(text)), text};
        return e;
    };
    static const unsigned short BMP[] = {0x5F20, 0x4E09};
    SKNameEntry bmp{};
    bmp.code = SEALKIT_ATTR_CN;
    bmp.value = SKStringValue{30, 4, BMP};
    SKNameEntry odd = bmp;
    odd.value.length = 3;
    const std::string longCn(65, 'a'), cn64(64, 'a'), long300(300, 'x');
    const std::string email129 = std::string(120, 'a') + "@abc.com1";
    // The allowed string types depend on the attribute: an email has to be type 22, yet an
    // organisation of type 22 is refused. The broken UTF-8 sequence announces three bytes and has
    // two, and it gets a code of its own. An unlisted attribute passes even with 300 characters.
    const struct
    {
        const char* name;
        SKNameEntry entry;
        int expected;
    } cases[] = {
        {"country CN", entry(1, 19, "CN"), 0},
        {"country of three letters", entry(1, 19, "CHN"), SK_ERR_STRUCTURE},
        {"country as UTF8String", entry(1, 12, "CN"), SK_ERR_STRUCTURE},
        {"email", entry(7, 22, "alice@example.com"), 0},
        {"email of 129 characters", entry(7, 22, email129.c_str()), SK_ERR_STRUCTURE},
        {"email without @", entry(7, 22, "alice.example.com"), SK_ERR_STRUCTURE},
        {"email as PrintableString", entry(7, 19, "alice@example.com"), SK_ERR_STRUCTURE},
        {"common name of 64", entry(6, 19, cn64.c_str()), 0},
        {"common name of 65", entry(6, 19, longCn.c_str()), SK_ERR_STRUCTURE},
        {"printable with @", entry(6, 19, "a@b"), SK_ERR_STRUCTURE},
        {"empty organisation", entry(4, 19, ""), SK_ERR_STRUCTURE},
        {"UTF-8 organisation", entry(4, 12, "\xE7\xBB\x84\xE7\xBB\x87"), 0},
        {"bad UTF-8", entry(4, 12, "\xE7\xBB"), SK_ERR_UTF8},
        {"teletex locality", entry(2, 20, "Shanghai"), 0},
        {"IA5 organisation", entry(4, 22, "Org"), SK_ERR_STRUCTURE},
        {"BMP common name", bmp, 0},
        {"BMP of odd length", odd, SK_ERR_STRUCTURE},
        {"unlisted attribute, long", entry(0, 19, long300.c_str()), 0},
    };
    for (const auto& c : cases) {
        SKName name{1, const_cast<SKNameEntry*>(&c.entry)};
        EXPECT_EQ(certCheckCERTName(&name), c.expected) << c.name;
    }

    // BMPString: big-endian in DER, host units in the record, both ways.
    Codec codec = NewCodec();
    SKStringValue value{30, 0, BMP};
    static const unsigned short TERMINATED[] = {0x5F20, 0x4E09, 0};
    // The length is still 0, so certEncodeCharData finds the end by the zero unit and writes the
    // byte length, 4, back into value. The units come out as 1e 04 and four bytes, the high byte
    // of each first.
    value.data = TERMINATED;
    const unsigned char* der = nullptr;
    int length = 0;
    ASSERT_EQ(certEncodeCharData(codec.get(), &value, &der, &length), 0);
    EXPECT_EQ(Hex(der, static_cast<std::size_t>(length)), "1e045f204e09");
    EXPECT_EQ(value.length, 4);
    SKStringValue back{};
    ASSERT_EQ(certDecodeCharData(codec.get(), der, length, &back), 0);
    EXPECT_EQ(back.type, 30);
    EXPECT_EQ(back.length, 4);
    EXPECT_EQ(static_cast<const unsigned short*>(back.data)[1], 0x4E09);
    // Type 0 is PrintableString; a NUL inside a value is refused, not cut.
    SKStringValue plain{0, 0, "Org"};
    ASSERT_EQ(certEncodeCharData(codec.get(), &plain, &der, &length), 0);
    EXPECT_EQ(Hex(der, static_cast<std::size_t>(length)), "13034f7267");
    EXPECT_EQ(plain.type, 19);
    // Three refusals: a zero byte between two letters; an INTEGER, tag 02, which is no string; and
    // a header that announces four bytes with none behind it, which is a codec error and not one
    // of structure.
    EXPECT_EQ(certDecodeCharData(codec.get(), FromHex("13034f0067").data(), 5, &back), SK_ERR_STRUCTURE);
    EXPECT_EQ(certDecodeCharData(codec.get(), FromHex("0201ff").data(), 3, &back), SK_ERR_STRUCTURE);
    EXPECT_EQ(certDecodeCharData(codec.get(), FromHex("1304").data(), 2, &back), SK_ERR_ASN1_TRUNCATED);
}

// The first distribution point has a relative name, reasons and a CRL issuer, the second only a
// full name, so the optional parts are seen both present and absent. The plain section uses a
// registered ID where the test's command line uses an otherName, since the simple form can carry
// the former but not the latter.
const char* const EXTENSION_CONFIG = R"([req]
distinguished_name = dn
string_mask = default
[dn]
[dir_sect]
C = CN
O = Org
CN = Directory
[crl_rdn]
CN = CRL1
[crldp1]
relativename = crl_rdn
reasons = keyCompromise, CACompromise
CRLissuer = dirName:dir_sect
[crldp2]
fullname = URI:http://crl.example.com/ca.crl
[v3]
crlDistributionPoints = crldp1, crldp2
[plain]
basicConstraints = CA:FALSE
subjectAltName = DNS:example.com,email:a@example.com,URI:http://example.com/,IP:127.0.0.1,dirName:dir_sect,RID:1.2.3.4
)";

std::string ColonHex(const unsigned char* data, int length)
{
    std::string text;
    for (int i = 0; i < length; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", i ? ":" : "", data[i]);
        text += hex;
    }
    return text;
}

// Gives the slash form in which openssl prints a directory name. code is an index into SHORT, so
// it must be 0 to 7, and the value's bytes are copied as they are, which suits the one-byte string
// types only.
std::string NameSlashes(const SKName* name)
{
    static const char* const SHORT[] = {"", "C", "L", "ST", "O", "OU", "CN", "emailAddress"};
    std::string text;
    for (int i = 0; i < name->count; ++i)
        text += std::string("/") + SHORT[name->entries[i].code] + "=" +
                std::string(static_cast<const char*>(name->entries[i].value.data),
                            static_cast<std::size_t>(name->entries[i].value.length));
    return text;
}

// A general name as `openssl x509 -text` prints it.
std::string GeneralNameText(const SKGeneralName& n)
{
    // The type is the ASN.1 context tag of the name plus one: dNSName has tag 2 and type 3,
    // iPAddress tag 7 and type 8. A kind not listed gives an empty text.
    switch (n.type) {
    case 2: return std::string("email:") + n.text;
    case 3: return std::string("DNS:") + n.text;
    case 7: return std::string("URI:") + n.text;
    case 8: {
        std::string ip;
        for (int i = 0; i < n.bytes.length; ++i)
            ip += (i ? "." : "") + std::to_string(n.bytes.data[i]);
        return "IP Address:" + ip;
    }
    case 5: return "DirName:" + NameSlashes(n.name);
    default: return "";
    }
}

// Decodes one extension into its two results, the simple form and the codec record, and encodes
// each back to compare it with the certificate's own bytes. encode works from whichever of the two
// is not null. simpleExpected is the answer expected for the simple form, so a value it cannot
// carry is tested too. Inside this template Codec is a type parameter and hides the alias of that
// name.
template <typename Simple, typename Codec>
void ExpectRoundTrip(SKCodecCtx* codec, const SKExtension& e,
                     int (*decode)(SKCodecCtx*, const unsigned char*, int, Simple**, Codec**),
                     int (*encode)(SKCodecCtx*, const Simple*, Codec*, const unsigned char**, int*), int simpleExpected)
{
    Simple* simple = nullptr;
    Codec* record = nullptr;
    ASSERT_EQ(decode(codec, e.value, e.valueLength, &simple, &record), 0) << int(e.code);
    const unsigned char* der = nullptr;
    int length = 0;
    const std::string original = Hex(e.value, static_cast<std::size_t>(e.valueLength));
    ASSERT_EQ(encode(codec, simple, nullptr, &der, &length), simpleExpected) << int(e.code);
    if (simpleExpected == 0) {
        EXPECT_EQ(Hex(der, static_cast<std::size_t>(length)), original) << "simple form of " << int(e.code);
    }
    ASSERT_EQ(encode(codec, nullptr, record, &der, &length), 0) << int(e.code);
    EXPECT_EQ(Hex(der, static_cast<std::size_t>(length)), original) << "codec record of " << int(e.code);
}

TEST_F(SealCertMade, ExtensionsMatchOpensslTextAndEncodeBack)
{
    TestSupport::WriteFile(F("req.cnf"), EXTENSION_CONFIG);
    const Bytes der = SelfSigned(
        "ext", "/C=CN/O=Org/CN=Ext",
        {"-extensions", "v3", "-addext", "keyUsage=digitalSignature,keyCertSign", "-addext",
         "extendedKeyUsage=serverAuth,clientAuth,1.2.3.4.5", "-addext",
         "subjectAltName=DNS:example.com,email:a@example.com,URI:http://example.com/,IP:127.0.0.1,dirName:dir_sect,"
         "otherName:1.2.3.4;UTF8:hello",
         "-addext",
         "authorityInfoAccess=OCSP;URI:http://ocsp.example.com/,caIssuers;URI:http://ca.example.com/ca.crt,"
         "1.2.3.9;URI:http://other.example.com/",
         "-addext", "subjectKeyIdentifier=hash", "-addext", "authorityKeyIdentifier=keyid:always,issuer:always",
         "-addext", "basicConstraints=critical,CA:TRUE,pathlen:3", "-addext",
         "2.5.29.16=DER:30:22:80:0F:32:30:32:36:30:31:30:31:30:30:30:30:30:30:5A:81:0F:32:30:32:37:30:31:30:31:30:30:"
         "30:30:30:30:5A"});
    const std::string text = Openssl({"x509", "-inform", "DER", "-in", F("ext.der"), "-noout", "-text"});
    auto shows = [&](const std::string& part) { EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text; };
    Cert cert = Load(der, 0xFFFF);
    int version = 0;
    ASSERT_EQ(certGetVersion(cert.get(), &version), 0);
    EXPECT_EQ(version, 2);
    SKExtensionList* list = nullptr;
    ASSERT_EQ(certGetExtesions(cert.get(), &list), 0);
    std::vector<int> codes;
    for (int i = 0; i < list->count; ++i)
        codes.push_back(list->entries[i].code);
    // The list keeps the certificate's order: the v3 section gives 9, the CRL distribution points,
    // then each -addext adds its own in turn, from 3 for the key usage to 5 for the private key
    // usage period.
    EXPECT_EQ(codes, (std::vector<int>{9, 3, 4, 6, 10, 2, 1, 8, 5}));
    Codec codec = NewCodec();
    for (int i = 0; i < list->count; ++i) {
        const SKExtension& e = list->entries[i];
        switch (e.code) {
        case SEALKIT_EXT_KEY_USAGE:
            EXPECT_EQ(*static_cast<int*>(e.record), 0x21);
            shows("Digital Signature, Certificate Sign");
            ExpectRoundTrip(codec.get(), e, certDecodeExtKeyUsage, certEncodeExtKeyUsage, 0);
            break;
        case SEALKIT_EXT_EXT_KEY_USAGE: {
            const auto* p = static_cast<SKPurposeList*>(e.record);
            ASSERT_EQ(p->count, 3);
            // A purpose the library lists has its own code; the other one has code 0 and its OID
            // content. 2a030405 is 1.2.3.4.5, since 0x2a is 1 * 40 + 2.
            EXPECT_EQ(p->entries[0].code, 1);
            EXPECT_EQ(p->entries[1].code, 2);
            EXPECT_EQ(p->entries[2].code, 0);
            EXPECT_EQ(Hex(p->entries[2].oid, static_cast<std::size_t>(p->entries[2].oidLength)), "2a030405");
            shows("TLS Web Server Authentication, TLS Web Client Authentication, 1.2.3.4.5");
            ExpectRoundTrip(codec.get(), e, certDecodeExtExtKeyUsage, certEncodeExtExtKeyUsage, 0);
            break;
        }
        case SEALKIT_EXT_SUBJECT_ALT_NAME: {
            const auto* n = static_cast<SKGeneralNames*>(e.record);
            ASSERT_EQ(n->count, 6);
            std::string joined;
            for (int k = 0; k < 5; ++k)
                joined += (k ? ", " : "") + GeneralNameText(n->entries[k]);
            shows(joined);
            EXPECT_EQ(n->entries[5].type, 1);
            // The otherName has no simple value: only the codec record gives it back.
            ExpectRoundTrip(codec.get(), e, certDecodeGeneralNames, certEncodeGeneralNames, SK_ERR_STRUCTURE);
            break;
        }
        case SEALKIT_EXT_CRL_DIST_POINTS: {
            const auto* d = static_cast<SKDistributionPoints*>(e.record);
            ASSERT_EQ(d->count, 2);
            ASSERT_NE(d->entries[0].name, nullptr);
            EXPECT_EQ(d->entries[0].name->choice, 2);
            EXPECT_EQ(d->entries[0].name->relative->code, SEALKIT_ATTR_CN);
            ASSERT_NE(d->entries[0].reasons, nullptr);
            // keyCompromise is bit 1 and CACompromise bit 2: 0x02 | 0x04 = 0x06.
            EXPECT_EQ(*d->entries[0].reasons, 0x6);
            ASSERT_NE(d->entries[0].cRLIssuer, nullptr);
            EXPECT_EQ(NameSlashes(d->entries[0].cRLIssuer->entries[0].name), "/C=CN/O=Org/CN=Directory");
            // Written out in full because openssl prints this directory name with commas and
            // spaces, unlike the slash form it uses in the subjectAltName.
            shows("CRL Issuer:\n                  DirName:C = CN, O = Org, CN = Directory");
            EXPECT_EQ(d->entries[1].name->choice, 1);
            EXPECT_EQ(d->entries[1].reasons, nullptr);
            shows("Full Name:\n                  " + GeneralNameText(d->entries[1].name->fullName->entries[0]));
            ExpectRoundTrip(codec.get(), e, certDecodeExtCRLDistPoints, certEncodeExtCRLDistPoints, 0);
            break;
        }
        case SEALKIT_EXT_AUTHORITY_INFO_ACCESS: {
            const auto* a = static_cast<SKAccessList*>(e.record);
            ASSERT_EQ(a->count, 3);
            const char* const labels[] = {"OCSP - ", "CA Issuers - ", "1.2.3.9 - "};
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(a->entries[k].method, k < 2 ? k + 1 : 0);
                shows(labels[k] + GeneralNameText(a->entries[k].location));
            }
            ExpectRoundTrip(codec.get(), e, certDecodeExtAuthorityInfoAccess, certEncodeExtAuthorityInfoAccess, 0);
            break;
        }
        case SEALKIT_EXT_SUBJECT_KEY_ID: {
            const auto* k = static_cast<SKBlob*>(e.record);
            shows("X509v3 Subject Key Identifier: \n                " + ColonHex(k->data, k->length));
            ExpectRoundTrip(codec.get(), e, certDecodeExtSubjectKeyIdentifier, certEncodeExtSubjectKeyIdentifier, 0);
            break;
        }
        case SEALKIT_EXT_AUTHORITY_KEY_ID: {
            const auto* k = static_cast<SKKeyIdentifier*>(e.record);
            ASSERT_TRUE(k->keyIdentifier && k->authorityCertIssuer && k->authorityCertSerialNumber);
            shows("keyid:" + ColonHex(k->keyIdentifier->data, k->keyIdentifier->length));
            shows(GeneralNameText(k->authorityCertIssuer->entries[0]));
            shows("serial:" + ColonHex(k->authorityCertSerialNumber->data, k->authorityCertSerialNumber->length));
            ExpectRoundTrip(codec.get(), e, certDecodeExtAuthorityKeyIdentifier, certEncodeExtAuthorityKeyIdentifier, 0);
            break;
        }
        case SEALKIT_EXT_BASIC_CONSTRAINTS: {
            const auto* b = static_cast<SKBasicConstraints*>(e.record);
            EXPECT_EQ(e.critical, 1);
            EXPECT_EQ(b->cA, 1);
            ASSERT_NE(b->pathLenConstraint, nullptr);
            shows("CA:TRUE, pathlen:" + std::to_string(*b->pathLenConstraint));
            ExpectRoundTrip(codec.get(), e, certDecodeExtBasicConstraints, certEncodeExtBasicConstraints, 0);
            break;
        }
        case SEALKIT_EXT_PRIVATE_KEY_USAGE_PERIOD:
            // This extension is listed with its raw value but no decoded record. The value is 36
            // bytes: a header of 2 and two fields of 2 + 15.
            EXPECT_EQ(e.record, nullptr);
            EXPECT_EQ(e.valueLength, 36);
            break;
        default: ADD_FAILURE() << int(e.code);
        }
    }

    // Without pathLen; a subjectAltName the simple form carries whole.
    const Bytes plain = SelfSigned("plain", "/C=CN/O=Org/CN=Plain", {"-extensions", "plain"});
    Cert second = Load(plain, 0xFFFF);
    ASSERT_EQ(certGetExtesions(second.get(), &list), 0);
    int seen = 0;
    for (int i = 0; i < list->count; ++i) {
        const SKExtension& e = list->entries[i];
        if (e.code == SEALKIT_EXT_BASIC_CONSTRAINTS) {
            const auto* b = static_cast<SKBasicConstraints*>(e.record);
            EXPECT_EQ(b->cA, 0);
            // An absent pathLen is a null pointer, which keeps it apart from a limit of 0.
            EXPECT_EQ(b->pathLenConstraint, nullptr);
            ExpectRoundTrip(codec.get(), e, certDecodeExtBasicConstraints, certEncodeExtBasicConstraints, 0);
            ++seen;
        } else if (e.code == SEALKIT_EXT_SUBJECT_ALT_NAME) {
            const auto* names = static_cast<SKGeneralNames*>(e.record);
            ASSERT_EQ(names->count, 6);
            EXPECT_EQ(names->entries[5].type, 9);
            // Type 9 is the registered ID, held as OID content: 2a 03 04 is 1.2.3.4.
            EXPECT_EQ(Hex(names->entries[5].bytes.data, 3), "2a0304");
            ExpectRoundTrip(codec.get(), e, certDecodeGeneralNames, certEncodeGeneralNames, 0);
            ++seen;
        }
    }
    // Without this count a missing extension would simply never reach its checks.
    EXPECT_EQ(seen, 2);
}

TEST(SealCertExtensions, UsageBitsAndScratchLimits)
{
    Codec codec = NewCodec();
    // A DER BIT STRING begins with the number of unused bits, and bit 0 is the highest bit of the
    // first byte. 0x21 has bits 0 and 5: 80 + 04 = 84 with 2 bits unused. 0x100 has only bit 8,
    // the top of a second byte, so 7 are unused. 0 leaves no data byte at all.
    const struct
    {
        int bits;
        const char* der;
    } usages[] = {{0x21, "03020284"}, {0, "030100"}, {0x80, "03020001"}, {0x100, "0303070080"}};
    for (const auto& u : usages) {
        const unsigned char* der = nullptr;
        int length = 0;
        ASSERT_EQ(certEncodeExtKeyUsage(codec.get(), &u.bits, nullptr, &der, &length), 0);
        EXPECT_EQ(Hex(der, static_cast<std::size_t>(length)), u.der) << u.bits;
        int* back = nullptr;
        ASSERT_EQ(certDecodeExtKeyUsage(codec.get(), der, length, &back, nullptr), 0);
        EXPECT_EQ(*back, u.bits);
    }
    // A key identifier beyond its 32-byte scratch; a purpose of code 0 without an OID.
    unsigned char id[40] = {};
    const SKBlob longId{40, id};
    const unsigned char* der = nullptr;
    int length = 0;
    EXPECT_EQ(certEncodeExtSubjectKeyIdentifier(codec.get(), &longId, nullptr, &der, &length), SK_ERR_ASN1_TOO_BIG);
    SKPurpose bare{};
    const SKPurposeList purposes{1, &bare};
    EXPECT_EQ(certEncodeExtExtKeyUsage(codec.get(), &purposes, nullptr, &der, &length), SK_ERR_STRUCTURE);
    // The same rule for an access method: code 0 without an OID names nothing, so the entry is
    // refused although its location is filled in.
    SKAccessDescription access{};
    access.location.type = 3;
    access.location.text = "x";
    const SKAccessList accesses{1, &access};
    EXPECT_EQ(certEncodeExtAuthorityInfoAccess(codec.get(), &accesses, nullptr, &der, &length), SK_ERR_STRUCTURE);
    // A dNSName with a NUL inside is refused, not cut.
    EXPECT_EQ(certDecodeGeneralNames(codec.get(), FromHex("30058203610062").data(), 7, nullptr, nullptr), 0);
    // The same bytes were accepted just above, where neither result was asked for; the refusal
    // comes with the simple form. 82 03 61 00 62 is a dNSName of "a", NUL, "b".
    SKGeneralNames* names = nullptr;
    EXPECT_EQ(certDecodeGeneralNames(codec.get(), FromHex("30058203610062").data(), 7, &names, nullptr),
              SK_ERR_STRUCTURE);
}

TEST(SealCertExtensions, VectorCertificates)
{
    const std::string x509 = VECTORS;
    auto load = [](const std::string& path, int* rc) { return Decode(CertDer(path), 0, rc); };
    // Answers null when the list fails or holds no subjectAltName, so the callers check before
    // they read an entry.
    auto sanOf = [](SKCert* c) -> const SKGeneralNames* {
        SKExtensionList* list = nullptr;
        EXPECT_EQ(certGetExtesions(c, &list), 0);
        for (int i = 0; list && i < list->count; ++i)
            if (list->entries[i].code == SEALKIT_EXT_SUBJECT_ALT_NAME)
                return static_cast<const SKGeneralNames*>(list->entries[i].record);
        return nullptr;
    };
    int rc = 0;
    Cert edi = load(x509 + "/san_edipartyname.der", &rc);
    ASSERT_EQ(rc, 0);
    // Its partyName is a primitive [1]: OpenSSL's codec refuses the value, so
    // the list fails with a codec code rather than dropping the name.
    SKExtensionList* list = nullptr;
    rc = certGetExtesions(edi.get(), &list);
    EXPECT_TRUE(rc <= -1100 && rc >= -1122) << rc;
    Codec codec = NewCodec();
    SKGeneralNames* names = nullptr;
    // Here the partyName is constructed, a1 0a around a PrintableString, and this kind of name
    // decodes. 16 is the whole input: 2 bytes of header and 0x0e = 14 of content.
    EXPECT_EQ(certDecodeGeneralNames(codec.get(), FromHex("300ea50ca10a13086564695061727479").data(), 16, &names,
                                     nullptr),
              0);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->entries[0].type, 6);
    Cert x400 = load(x509 + "/san_x400address.der", &rc);
    ASSERT_EQ(rc, 0);
    const SKGeneralNames* x400Names = sanOf(x400.get());
    ASSERT_NE(x400Names, nullptr);
    EXPECT_EQ(x400Names->entries[0].type, 4);
    Cert utf8 = load(x509 + "/utf8-dnsname.pem", &rc);
    ASSERT_EQ(rc, 0);
    const SKGeneralNames* utf8Names = sanOf(utf8.get());
    ASSERT_NE(utf8Names, nullptr);
    EXPECT_EQ(utf8Names->entries[0].type, 3);
    EXPECT_NE(utf8Names->entries[0].text, nullptr);
    Cert big = load(x509 + "/bigoid.pem", &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(certGetExtesions(big.get(), &list), 0);
    Cert v1 = load(x509 + "/v1_cert.pem", &rc);
    ASSERT_EQ(rc, 0);
    int version = -1;
    EXPECT_EQ(certGetVersion(v1.get(), &version), 0);
    EXPECT_EQ(version, 0);
    // A version 1 certificate has no extensions: the call succeeds with an empty list, not a null
    // one.
    ASSERT_EQ(certGetExtesions(v1.get(), &list), 0);
    EXPECT_EQ(list->count, 0);
}

} // namespace SealCertTest

} // namespace SealCert_test
