// The exports of libsealkit.so: exactly the library's calls, pki_null and
// the OID records, each record's bytes as openssl encodes the OID; and a C
// program built from the public header alone loads it and digests "abc".

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "SealTestSupport.h"
#include "sealkit.h"

namespace SealkitExports_test {

namespace {

// The calls by family: frame 3, rand 2, hash 10, hmac 7, conv 9, pkc 7, cert 45, the codec context's
// pair, crl 10, pem 6, pkcs7 7, pkcs10 1, pkcs12 2, dev 4 and the token context, os 48.
const char* const CALLS[] = {
    "sealkitInit", "sealkitEnd", "sealkitFree", "randSeed", "randBytes",
    "hashCreate", "hashDestroy", "hashCopy", "hashInit", "hashUpdate", "hashFinal", "hashData", "hashAlgData", "hashCtrl", "hashAlgCtrl",
    "hmacCreate", "hmacDestroy", "hmacInit", "hmacUpdate", "hmacFinal", "hmacData", "hmacAlgData",
    "convCreate", "convDestroy", "convInit", "convUpdate", "convFinal", "convData", "convCtrl", "convAlgCtrl", "convBytesToKey",
    "pkcCreate", "pkcDestroy", "pkcEncrypt", "pkcDecrypt", "pkcSign", "pkcVerify", "pkcCtrl",
    "certCreate", "certDestroy", "certDecode", "certGetVersion", "certGetSerialNumber", "certGetIssuer", "certGetSubject",
    "certGetIssuerPKIName", "certGetSubjectPKIName", "certGetIssuerDN", "certGetSubjectDN", "certGetIssuerDER",
    "certGetSubjectDER", "certGetValidDuration", "certGetSubjectPublicKeyInfoDER", "certGetPublicKeyDER",
    "certGetPKCContext", "certGetExtesions", "certGetCertDER", "certGetThumbPrintMD5", "certGetThumbPrintSHA1",
    "certIsIssuedBy", "certCheckCERTName", "certCERTNameToPKIName", "certPKINameToCERTName", "certCERTNameToDN",
    "certEncodeCharData", "certDecodeCharData", "certPKCCtxToPKISubjectPublicKeyInfo",
    "certDecodeGeneralNames", "certEncodeGeneralNames", "certDecodeExtBasicConstraints", "certEncodeExtBasicConstraints",
    "certDecodeExtKeyUsage", "certEncodeExtKeyUsage", "certDecodeExtExtKeyUsage", "certEncodeExtExtKeyUsage",
    "certDecodeExtCRLDistPoints", "certEncodeExtCRLDistPoints", "certDecodeExtAuthorityInfoAccess",
    "certEncodeExtAuthorityInfoAccess", "certDecodeExtSubjectKeyIdentifier", "certEncodeExtSubjectKeyIdentifier",
    "certDecodeExtAuthorityKeyIdentifier", "certEncodeExtAuthorityKeyIdentifier",
    "asn1CreateContext", "asn1DestroyContext",
    "crlCreate", "crlDestroy", "crlDecode", "crlGetIssuer", "crlGetIssuerDER", "crlGetThisUpdate", "crlGetNextUpdate",
    "crlGetRevokeCerts", "crlIsIssuedBy", "crlCheckCertStatus",
    "pemEncodeCert", "pemDecodeCert", "pemEncodeCertRequest", "pemDecodeCertRequest", "pemEncodeRSAPrivateKey",
    "pemDecodeRSAPrivateKey",
    "pkcs7ImportCert", "pkcs7DecodeSignedDataCertificate", "pkcs7GetSignerInfoCount", "pkcs7GetSignerInfo",
    "pkcs7GetauthenticatedAttributeCount", "pkcs7GetauthenticatedAttribute", "pkcs7CompareCertByIssuerAndSerialNumber",
    "pkcs10Create", "pkcs12ExportKey", "pkcs12ImportKey",
    "devOpen", "devCommand", "devClose", "devCreatePKCContext", "tokenCreatePKCContext",
    "osBinToHex", "osHexToBin", "osBase64Encode", "osBase64Decode", "osValidateUTF8", "osUTF8SToWCS", "osWCSToUTF8S", "osMBSToWCS", "osWCSToMBS", "osUTF8SToMBS", "osMBSToUTF8S",
    "osCreateMemPool", "osDestroyMemPool", "osMemSetDefBlkSize", "osMemGetDefBlkSize", "osMemAlloc", "osMemAllocZ", "osMemReset",
    "osCreatePack", "osDestroyPack", "osPackSetBinVal", "osPackSetStrVal", "osPackSetIntVal", "osPackGetBinVal", "osPackGetIntVal", "osPackGetStrVal", "osPackGetValCount", "osPackGetValName", "osPackDelVal", "osPackEncode", "osPackDecode",
    "osNow", "osValidateTime", "osCmpTime", "osAddTime", "osAddMonth", "osConvertTime", "osGetTime",
    "osCreateLock", "osDestroyLock", "osLock", "osTryLock", "osUnlock", "osCreateEvent", "osDestroyEvent", "osWaitEvent", "osSetEvent", "osResetEvent",
};

// The name is the symbol without its pkioid_ prefix, and the dotted form is the text handed to
// openssl. The table's order carries meaning, because the records are matched with openssl's
// output by position.
struct OidName
{
    const char* name;
    const char* dotted;
};

// Each name's standard OID (PKCS #1, #3, #5, #7, #9, #12, X.500, RFC 5280, OIW, X9.57).
const OidName OIDS[] = {
    {"bagtypes", "1.2.840.113549.1.12.10.1"},
    {"certBag", "1.2.840.113549.1.12.10.1.3"},
    {"certTypes", "1.2.840.113549.1.9.22"},
    {"crlBag", "1.2.840.113549.1.12.10.1.4"},
    {"crlTypes", "1.2.840.113549.1.9.23"},
    {"data", "1.2.840.113549.1.7.1"},
    {"dhKeyAgreement", "1.2.840.113549.1.3.1"},
    {"dhpublicnumber", "1.2.840.10046.2.1"},
    {"digestedData", "1.2.840.113549.1.7.5"},
    {"emailAddress", "1.2.840.113549.1.9.1"},
    {"encryptedData", "1.2.840.113549.1.7.6"},
    {"envelopedData", "1.2.840.113549.1.7.3"},
    {"holdInstruction", "2.2.840.10040.2"},
    {"id_ad", "1.3.6.1.5.5.7.48"},
    {"id_ad_caIssuers", "1.3.6.1.5.5.7.48.2"},
    {"id_ad_ocsp", "1.3.6.1.5.5.7.48.1"},
    {"id_at", "2.5.4"},
    {"id_at_commonName", "2.5.4.3"},
    {"id_at_countryName", "2.5.4.6"},
    {"id_at_dnQualifier", "2.5.4.46"},
    {"id_at_generationQualifier", "2.5.4.44"},
    {"id_at_givenName", "2.5.4.42"},
    {"id_at_initials", "2.5.4.43"},
    {"id_at_localityName", "2.5.4.7"},
    {"id_at_name", "2.5.4.41"},
    {"id_at_organizationName", "2.5.4.10"},
    {"id_at_organizationalUnitName", "2.5.4.11"},
    {"id_at_stateOrProvinceName", "2.5.4.8"},
    {"id_at_surname", "2.5.4.4"},
    {"id_at_title", "2.5.4.12"},
    {"id_ce", "2.5.29"},
    {"id_ce_authorityKeyIdentifier", "2.5.29.35"},
    {"id_ce_basicConstraints", "2.5.29.19"},
    {"id_ce_cRLDistributionPoints", "2.5.29.31"},
    {"id_ce_cRLNumber", "2.5.29.20"},
    {"id_ce_certificateIssuer", "2.5.29.29"},
    {"id_ce_certificatePolicies", "2.5.29.32"},
    {"id_ce_deltaCRLIndicator", "2.5.29.27"},
    {"id_ce_extKeyUsage", "2.5.29.37"},
    {"id_ce_instructionCode", "2.5.29.23"},
    {"id_ce_invalidityDate", "2.5.29.24"},
    {"id_ce_issuerAltName", "2.5.29.18"},
    {"id_ce_issuingDistributionPoint", "2.5.29.28"},
    {"id_ce_keyUsage", "2.5.29.15"},
    {"id_ce_nameConstraints", "2.5.29.30"},
    {"id_ce_policyConstraints", "2.5.29.36"},
    {"id_ce_policyMappings", "2.5.29.33"},
    {"id_ce_privateKeyUsagePeriod", "2.5.29.16"},
    {"id_ce_reasonCode", "2.5.29.21"},
    {"id_ce_subjectAltName", "2.5.29.17"},
    {"id_ce_subjectDirectoryAttributes", "2.5.29.9"},
    {"id_ce_subjectKeyIdentifier", "2.5.29.14"},
    {"id_dsa", "1.2.840.10040.4.1"},
    {"id_dsa_with_sha1", "1.2.840.10040.4.3"},
    {"id_holdinstruction_callissuer", "2.2.840.10040.2.2"},
    {"id_holdinstruction_none", "2.2.840.10040.2.1"},
    {"id_holdinstruction_reject", "2.2.840.10040.2.3"},
    {"id_kp", "1.3.6.1.5.5.7.3"},
    {"id_kp_clientAuth", "1.3.6.1.5.5.7.3.2"},
    {"id_kp_codeSigning", "1.3.6.1.5.5.7.3.3"},
    {"id_kp_emailProtection", "1.3.6.1.5.5.7.3.4"},
    {"id_kp_ipsecEndSystem", "1.3.6.1.5.5.7.3.5"},
    {"id_kp_ipsecTunnel", "1.3.6.1.5.5.7.3.6"},
    {"id_kp_ipsecUser", "1.3.6.1.5.5.7.3.7"},
    {"id_kp_serverAuth", "1.3.6.1.5.5.7.3.1"},
    {"id_kp_timeStamping", "1.3.6.1.5.5.7.3.8"},
    {"id_pe", "1.3.6.1.5.5.7.1"},
    {"id_pe_authorityInfoAccess", "1.3.6.1.5.5.7.1.1"},
    {"id_pkix", "1.3.6.1.5.5.7"},
    {"id_qt", "1.3.6.1.5.5.7.2"},
    {"id_qt_cps", "1.3.6.1.5.5.7.2.1"},
    {"id_qt_unotice", "1.3.6.1.5.5.7.2.2"},
    {"id_sha1", "1.3.14.3.2.26"},
    {"keyBag", "1.2.840.113549.1.12.10.1.1"},
    {"md2", "1.2.840.113549.2.2"},
    {"md2WithRSAEncryption", "1.2.840.113549.1.1.2"},
    {"md4", "1.2.840.113549.2.4"},
    {"md4WithRSAEncryption", "1.2.840.113549.1.1.3"},
    {"md5", "1.2.840.113549.2.5"},
    {"md5WithRSA", "1.3.14.3.2.3"},
    {"md5WithRSAEncryption", "1.2.840.113549.1.1.4"},
    {"pbeWithMD2AndDES_CBC", "1.2.840.113549.1.5.1"},
    {"pbeWithMD2AndRC2_CBC", "1.2.840.113549.1.5.4"},
    {"pbeWithMD5AndDES_CBC", "1.2.840.113549.1.5.3"},
    {"pbeWithMD5AndRC2_CBC", "1.2.840.113549.1.5.6"},
    {"pbeWithSHA1AndDES_CBC", "1.2.840.113549.1.5.10"},
    {"pbeWithSHA1AndRC2_CBC", "1.2.840.113549.1.5.11"},
    {"pbeWithSHAAnd128BitRC2_CBC", "1.2.840.113549.1.12.1.5"},
    {"pbeWithSHAAnd128BitRC4", "1.2.840.113549.1.12.1.1"},
    {"pbeWithSHAAnd2_KeyTripleDES_CBC", "1.2.840.113549.1.12.1.4"},
    {"pbeWithSHAAnd3_KeyTripleDES_CBC", "1.2.840.113549.1.12.1.3"},
    {"pbeWithSHAAnd40BitRC4", "1.2.840.113549.1.12.1.2"},
    {"pbewithSHAAnd40BitRC2_CBC", "1.2.840.113549.1.12.1.6"},
    {"pkcs", "1.2.840.113549.1"},
    {"pkcs8ShroudedKeyBag", "1.2.840.113549.1.12.10.1.2"},
    {"pkcs_1", "1.2.840.113549.1.1"},
    {"pkcs_12", "1.2.840.113549.1.12"},
    {"pkcs_12PbeIds", "1.2.840.113549.1.12.1"},
    {"pkcs_3", "1.2.840.113549.1.3"},
    {"pkcs_5", "1.2.840.113549.1.5"},
    {"pkcs_7", "1.2.840.113549.1.7"},
    {"pkcs_9", "1.2.840.113549.1.9"},
    {"pkcs_9_at_contentType", "1.2.840.113549.1.9.3"},
    {"pkcs_9_at_counterSignature", "1.2.840.113549.1.9.6"},
    {"pkcs_9_at_friendlyName", "1.2.840.113549.1.9.20"},
    {"pkcs_9_at_localKeyId", "1.2.840.113549.1.9.21"},
    {"pkcs_9_at_messageDigest", "1.2.840.113549.1.9.4"},
    {"pkcs_9_at_signingTime", "1.2.840.113549.1.9.5"},
    {"rsaEncryption", "1.2.840.113549.1.1.1"},
    {"rsadsi", "1.2.840.113549"},
    {"safeContentsBag", "1.2.840.113549.1.12.10.1.6"},
    {"sdsiCertificate", "1.2.840.113549.1.9.22.2"},
    {"secretBag", "1.2.840.113549.1.12.10.1.5"},
    {"sha1WithRSA", "1.3.14.3.2.29"},
    {"sha1WithRSAEncryption", "1.2.840.113549.1.1.5"},
    {"signedAndEnvelopedData", "1.2.840.113549.1.7.4"},
    {"signedData", "1.2.840.113549.1.7.2"},
    {"x509Certificate", "1.2.840.113549.1.9.22.1"},
};

// nm lists the dynamic symbols the library itself defines, leaving out those it imports. The
// result is a set, so the order of the listing has no effect on the comparison.
std::set<std::string> ExportedNames()
{
    const std::string listing = [] {
        const TestSupport::CommandResult r = TestSupport::RunCommand({"nm", "-D", "--defined-only", DV_SEALKIT_LIBRARY});
        // EXPECT is used because a fatal ASSERT returns without a value, which a function
        // returning a string does not allow.
        EXPECT_EQ(r.exitCode, 0);
        return r.output;
    }();
    std::set<std::string> names;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, kind, name;
        // Only lines with an address, a kind and a name are taken. The kind is read to reach the
        // name but not compared, so functions and data records count alike.
        if (fields >> address >> kind >> name)
            names.insert(name);
    }
    return names;
}

TEST(SealkitExports, ExactlyTheCallsAndRecords)
{
    std::set<std::string> expected(std::begin(CALLS), std::end(CALLS));
    // A set drops duplicates, so the sum of 164 also shows that no call is listed twice. The terms
    // follow the families in the comment above the table, with 5 for the four dev calls and the
    // token context, so a new call needs both its table entry and its number here.
    EXPECT_EQ(expected.size(), 3u + 2 + 10 + 7 + 9 + 7 + 45 + 2 + 10 + 6 + 7 + 1 + 2 + 5 + 48);
    expected.insert("pki_null");
    // The records share one prefix in the library, which keeps short names such as data or md5
    // from clashing with other symbols.
    for (const OidName& oid : OIDS)
        expected.insert(std::string("pkioid_") + oid.name);
    // This second count finds an OID name entered twice, or one that equals another expected
    // symbol: 164 calls, pki_null and 118 records.
    EXPECT_EQ(expected.size(), 164u + 1 + 118);
    const std::set<std::string> exported = ExportedNames();
    // The sets are compared in both directions, one name at a time, so a failure names the symbol
    // concerned. The second loop makes an accidental export fail the test as well.
    for (const std::string& name : expected)
        EXPECT_TRUE(exported.count(name)) << "missing " << name;
    for (const std::string& name : exported)
        EXPECT_TRUE(expected.count(name)) << "extra " << name;
}

// Content bytes of each OID in a DER SEQUENCE, in order.
std::vector<std::string> ContentsOfSequence(const std::string& der)
{
    // The contents keep the order in which they stand in the sequence, since the caller matches
    // them with its table by index.
    std::vector<std::string> contents;
    auto length = [&](std::size_t& at) {
        // Reads one DER length and moves the position past it. Access through at() throws on input
        // that ends too early instead of reading beyond it.
        std::size_t n = static_cast<unsigned char>(der.at(at++));
        // Below 0x80 the byte is the length itself. Otherwise its low seven bits tell how many
        // length bytes follow, highest first: 82 04 D2 means two bytes and a length of 1234. A
        // sequence of this many OIDs needs the long form.
        if (n & 0x80) {
            const std::size_t bytes = n & 0x7F;
            n = 0;
            for (std::size_t i = 0; i < bytes; ++i)
                n = n << 8 | static_cast<unsigned char>(der.at(at++));
        }
        return n;
    };
    std::size_t at = 0;
    // 0x30 is the DER tag of a SEQUENCE, the one outer element openssl is asked to build.
    EXPECT_EQ(der.at(at++), 0x30);
    const std::size_t end = length(at) + at;
    EXPECT_EQ(end, der.size());
    while (at < end) {
        // 0x06 is the tag of an OBJECT IDENTIFIER; no other type is expected among the elements.
        EXPECT_EQ(der.at(at++), 0x06);
        const std::size_t n = length(at);
        contents.push_back(der.substr(at, n));
        at += n;
    }
    return contents;
}

// openssl acts as an independent encoder here: the dotted forms go into a configuration, come back
// as DER, and are compared byte by byte with the records found in the loaded library.
TEST(SealkitExports, OidRecordsHoldWhatOpensslEncodes)
{
    TestSupport::TempDir dir;
    // The first line asks for a sequence whose elements are the entries of the section named oids.
    std::string config = "asn1 = SEQUENCE:oids\n[oids]\n";
    int field = 0;
    // Each entry gets its own number, because a repeated key in a section would not stand for a
    // separate element. The elements come out in the order of the entries, so element i belongs to
    // OIDS[i].
    for (const OidName& oid : OIDS)
        config += "f" + std::to_string(field++) + " = OID:" + oid.dotted + "\n";
    TestSupport::WriteFile(dir.file("oids.cnf"), config);
    // With -genconf, asn1parse builds the structure from the configuration instead of reading one;
    // -out writes the DER, and -noout suppresses the printed listing.
    SealTest::Openssl({"asn1parse", "-genconf", dir.file("oids.cnf"), "-out", dir.file("oids.der"), "-noout"});
    const std::vector<std::string> contents = ContentsOfSequence(TestSupport::ReadFile(dir.file("oids.der")));
    // This has to be fatal: the loop below indexes the contents by the table's positions and would
    // run past the end of a shorter list.
    ASSERT_EQ(contents.size(), std::size(OIDS));

    // RTLD_NOW resolves the library's functions at once, so an unresolved one fails here and not
    // at a later call. RTLD_LOCAL keeps its symbols out of the global scope, so they are looked up
    // through the handle.
    void* library = dlopen(DV_SEALKIT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (std::size_t i = 0; i < std::size(OIDS); ++i) {
        const std::string symbol = std::string("pkioid_") + OIDS[i].name;
        // The symbol is a data object, so the address dlsym returns is that of the record itself
        // and needs no call to obtain it.
        const auto* record = static_cast<const SKOid*>(dlsym(library, symbol.c_str()));
        ASSERT_NE(record, nullptr) << symbol;
        // The comparison goes by the record's length and not by a terminator, so both a wrong
        // length and a wrong byte are noticed.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->data), static_cast<std::size_t>(record->length)),
                  contents[i])
            << symbol << " " << OIDS[i].dotted;
    }
    const auto* null = static_cast<const SKOid*>(dlsym(library, "pki_null"));
    ASSERT_NE(null, nullptr);
    // Unlike the OID records, this one holds a whole DER element: tag 05 and length 00, the
    // encoding of NULL.
    EXPECT_EQ(SealTest::Hex(null->data, static_cast<std::size_t>(null->length)), "0500");
    // The records lie in the library's own memory, so the handle is closed only after the last one
    // has been read.
    dlclose(library);
}

TEST(SealkitExports, LinksNeitherQtNorTheTerminalsLibraries)
{
    // readelf prints the dynamic section, which names the libraries that the loader must bring in
    // with this one.
    const TestSupport::CommandResult r = TestSupport::RunCommand({"readelf", "-d", DV_SEALKIT_LIBRARY});
    ASSERT_EQ(r.exitCode, 0);
    // libcrypto must appear. This also shows that the listing has content, without which the two
    // searches for unwanted names would pass on empty output.
    EXPECT_NE(r.output.find("libcrypto.so"), std::string::npos);
    EXPECT_EQ(r.output.find("Qt"), std::string::npos) << r.output;
    // The search covers the whole listing and not just the needed libraries, so the word would
    // also be found in a run path. The output is printed on failure to show where it stands.
    EXPECT_EQ(r.output.find("foundation"), std::string::npos) << r.output;
}

// The probe is a separate process that receives the library's path as its argument, so the result
// does not depend on anything this test program has loaded or linked.
TEST(SealkitExports, PlainCProgramLoadsTheLibrary)
{
    const TestSupport::CommandResult r = TestSupport::RunCommand({DV_SEALKIT_PROBE, DV_SEALKIT_LIBRARY});
    EXPECT_EQ(r.exitCode, 0);
    // This is the MD5 digest of "abc" in hexadecimal. The whole output is compared, so one
    // additional line from the probe would fail the test too.
    EXPECT_EQ(r.output, "900150983cd24fb0d6963f7d28e17f72\n");
}

// The built library finds the stand-in drivers beside itself: a token key of
// the store answers through it.
TEST(SealkitExports, TheDriversBesideTheLibraryLoad)
{
    TestSupport::TempDir dir;
    // Makes a fresh RSA key and prints its unencrypted PKCS #8 form as one unbroken run of hex
    // digits. In od, -An drops the offsets and -v keeps repeated lines from being shortened to an
    // asterisk, which would corrupt the key; tr then removes the spaces and line ends.
    const TestSupport::CommandResult key =
        TestSupport::RunCommand({"sh", "-c", "openssl genrsa 1024 2>/dev/null | openssl pkcs8 -topk8 -nocrypt -outform DER | od -An -v -tx1 | tr -d ' \\n'"});
    ASSERT_EQ(key.exitCode, 0);
    // The store line gives the token number 1 and then the key; the calls below ask for that
    // number and for one that has no entry.
    TestSupport::WriteFile(dir.file("store.txt"), "token 1 " + key.output + "\n");
    // The variable is set before the library is loaded and started, so the path is in place
    // whenever the drivers look for it.
    setenv("DV_SEALDRIVERS_STORE", dir.file("store.txt").c_str(), 1);
    void* library = dlopen(DV_SEALKIT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << dlerror();
    // dlsym returns an untyped pointer, so the compiler cannot check these signatures against
    // sealkit.h; a changed declaration there has to be repeated here by hand.
    auto init = reinterpret_cast<int (*)()>(dlsym(library, "sealkitInit"));
    auto end = reinterpret_cast<int (*)()>(dlsym(library, "sealkitEnd"));
    auto token = reinterpret_cast<int (*)(int, int, SKPkcCtx**)>(dlsym(library, "tokenCreatePKCContext"));
    auto destroy = reinterpret_cast<void (*)(SKPkcCtx*)>(dlsym(library, "pkcDestroy"));
    // All four pointers are checked before the first call, since calling through a null one would
    // crash the whole test program.
    ASSERT_TRUE(init && end && token && destroy);
    // The library has to be initialised before a token context is requested; the last call of this
    // test shows the answer without it.
    ASSERT_EQ(init(), 0);
    SKPkcCtx* context = nullptr;
    EXPECT_EQ(token(1, 0, &context), 0);
    SKPkcCtx* none = nullptr;
    // The store has no token 2. The answer is the positive 1, unlike the negative code that
    // follows the shutdown.
    EXPECT_EQ(token(2, 0, &none), 1);
    // The context is given back while the library is still running, before sealkitEnd.
    destroy(context);
    end();
    // The call that succeeded earlier now returns -1220, although the store and the key are
    // unchanged: after sealkitEnd the library refuses to serve.
    EXPECT_EQ(token(1, 0, &context), -1220);
    // The environment belongs to the whole process, so the variable is removed to keep later tests
    // from seeing a path into this test's temporary directory.
    unsetenv("DV_SEALDRIVERS_STORE");
}

} // namespace

} // namespace SealkitExports_test
