// PKCS #7 certificates and accessors over OpenSSL's decoded SignedData, and
// PKCS #10 requests signed through a PKC context.

#include <cstdlib>
#include <cstring>
#include <vector>

#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "SealCertInternal.h"
#include "SealInternal.h"
#include "SealPkcInternal.h"
#include "sealkit.h"

namespace {

// Limit in bytes on both the unsigned request body and the finished request; each is measured on
// its own and a longer one gives SK_ERR_ASN1_TOO_BIG.
constexpr std::size_t REQUEST_SCRATCH = 2048;
// Size in bytes of the signature buffer, so a signer's modulus may have at most 1024 * 8 = 8192
// bits.
constexpr int SIGNATURE_SCRATCH = 1024;

struct RequestHash
{
    int hashId;
    int nid;
};
// The first row of the signature table for each hash.
const RequestHash REQUEST_HASHES[] = {
    {SEALKIT_HASH_MD5, NID_md5WithRSAEncryption},
    {SEALKIT_HASH_SHA1, NID_sha1WithRSAEncryption},
    {SEALKIT_HASH_MD2, NID_md2WithRSAEncryption},
    {SEALKIT_HASH_MD4, NID_md4WithRSAEncryption},
};

// These deleters let unique_ptr release the C objects on each early return.
struct Pkcs7Free
{
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};
struct ReqFree
{
    void operator()(X509_REQ* r) const { X509_REQ_free(r); }
};
struct CodecFree
{
    void operator()(SKCodecCtx* c) const { asn1DestroyContext(c); }
};

} // namespace

extern "C" {

// Re-encodes each OpenSSL certificate as DER and has certDecode parse that into a new SKCert. The
// result is all or nothing: out is written only after every certificate has decoded. The
// certificates then belong to the caller, while the array that lists them comes from context.
int pkcs7DecodeSignedDataCertificate(SKCodecCtx* context, struct stack_st_X509* certificates, SKCertArray* out)
{
    if (!context || !out)
        return SK_ERR_ASN1_NOMEM;
    if (!certificates)
        return SK_ERR_STRUCTURE;
    const int count = sk_X509_num(certificates);
    SKCert** handles = SealCert::AllocArray<SKCert*>(context, static_cast<std::size_t>(count));
    if (!handles)
        return SK_ERR_NOMEM;
    int rc = 0;
    int made = 0;
    for (; made < count && rc == 0; ++made) {
        unsigned char* der = nullptr;
        const int size = i2d_X509(sk_X509_value(certificates, made), &der);
        if (size <= 0) {
            ERR_clear_error();
            rc = SK_ERR_ASN1_VALUE;
            break;
        }
        rc = certCreate(&handles[made]);
        if (rc == 0)
            rc = certDecode(handles[made], der, size, 0);
        OPENSSL_free(der);
    }
    // One bad certificate fails the whole set, so those already made are destroyed too, and the
    // slots are cleared so that the array keeps no pointer to a destroyed certificate.
    if (rc) {
        for (int i = 0; i < count; ++i) {
            certDestroy(handles[i]);
            handles[i] = nullptr;
        }
        return rc;
    }
    // The size is in bytes, not entries: three certificates with 8-byte pointers give 24.
    // pkcs7ImportCert divides by the pointer size to get the count back.
    out->byteSize = static_cast<int>(sizeof(SKCert*)) * count;
    out->handles = handles;
    return 0;
}

int pkcs7ImportCert(const unsigned char* der, int length, SKCert*** certificates)
{
    if (!certificates)
        return SK_ERR_STRUCTURE;
    *certificates = nullptr;
    // The result is already null here, so a failure from this point on leaves the caller a null
    // list instead of an old pointer.
    if (!der || length <= 0)
        return SK_ERR_ASN1_TRUNCATED;
    ERR_clear_error();
    const unsigned char* at = der;
    std::unique_ptr<PKCS7, Pkcs7Free> p7(d2i_PKCS7(nullptr, &at, length));
    if (!p7)
        return SealPkc::CodecError();
    // d2i_PKCS7 moves at to the end of the structure it read; bytes left after it are refused, not
    // ignored.
    if (at != der + length)
        return SK_ERR_ASN1_TRAILING;
    if (!PKCS7_type_is_signed(p7.get()) || !p7->d.sign)
        return SK_ERR_STRUCTURE;
    // Signed data without a certificates field is an error here, not an empty list.
    if (!p7->d.sign->cert)
        return SK_ERR_STRUCTURE;
    SKCodecCtx* made = nullptr;
    if (const int rc = asn1CreateContext(&made))
        return rc;
    std::unique_ptr<SKCodecCtx, CodecFree> codec(made);
    SKCertArray array{};
    if (const int rc = pkcs7DecodeSignedDataCertificate(codec.get(), p7->d.sign->cert, &array))
        return rc;
    const std::size_t count = static_cast<std::size_t>(array.byteSize) / sizeof(SKCert*);
    // The decoded array goes away with the codec at return, so the handles move to a heap array
    // that the caller must free. The extra zeroed slot ends the list: two certificates give two
    // handles and a null.
    auto** handles = static_cast<SKCert**>(std::calloc(count + 1, sizeof(SKCert*)));
    if (!handles) {
        // The certificates are objects of their own, so they have to be destroyed one by one when
        // there is no list to hand them over in.
        for (std::size_t i = 0; i < count; ++i)
            certDestroy(array.handles[i]);
        return SK_ERR_NOMEM;
    }
    for (std::size_t i = 0; i < count; ++i)
        handles[i] = array.handles[i];
    *certificates = handles;
    return 0;
}

int pkcs7GetSignerInfoCount(struct stack_st_PKCS7_SIGNER_INFO* signerInfos, int* count)
{
    if (!signerInfos || !count)
        return SK_ERR_STRUCTURE;
    *count = sk_PKCS7_SIGNER_INFO_num(signerInfos);
    return 0;
}

// Valid indexes run from 0 to the count less one: with three signers, index 3 is refused. The
// stack keeps ownership, so the pointer handed back must not be freed and lasts only as long as
// the stack's element.
int pkcs7GetSignerInfo(struct stack_st_PKCS7_SIGNER_INFO* signerInfos, int index, PKCS7_SIGNER_INFO** signerInfo)
{
    if (!signerInfos || !signerInfo || index < 0 || index >= sk_PKCS7_SIGNER_INFO_num(signerInfos))
        return SK_ERR_STRUCTURE;
    *signerInfo = sk_PKCS7_SIGNER_INFO_value(signerInfos, index);
    return 0;
}

int pkcs7GetauthenticatedAttributeCount(struct stack_st_X509_ATTRIBUTE* attributes, int* count)
{
    if (!attributes || !count)
        return SK_ERR_STRUCTURE;
    *count = sk_X509_ATTRIBUTE_num(attributes);
    return 0;
}

// Like pkcs7GetSignerInfo, this lends out the stack's own element after a range check.
int pkcs7GetauthenticatedAttribute(struct stack_st_X509_ATTRIBUTE* attributes, int index, X509_ATTRIBUTE** attribute)
{
    if (!attributes || !attribute || index < 0 || index >= sk_X509_ATTRIBUTE_num(attributes))
        return SK_ERR_STRUCTURE;
    *attribute = sk_X509_ATTRIBUTE_value(attributes, index);
    return 0;
}

// The answer goes into differs: 0 when issuer and serial number both match, 1 when either does
// not. The return value reports errors only, and on an error differs is not written, so check it
// first.
int pkcs7CompareCertByIssuerAndSerialNumber(SKCert* certificate, PKCS7_ISSUER_AND_SERIAL* issuerAndSerial,
                                            unsigned char* differs)
{
    if (!issuerAndSerial || !differs || !issuerAndSerial->issuer || !issuerAndSerial->serial)
        return SK_ERR_STRUCTURE;
    SKBlob issuer{}, serial{};
    if (const int rc = certGetIssuerDER(certificate, &issuer))
        return rc;
    if (const int rc = certGetSerialNumber(certificate, &serial))
        return rc;
    unsigned char* nameDer = nullptr;
    const int nameLength = i2d_X509_NAME(issuerAndSerial->issuer, &nameDer);
    if (nameLength <= 0) {
        ERR_clear_error();
        return SK_ERR_ASN1_VALUE;
    }
    SKCodecCtx* made = nullptr;
    int rc = asn1CreateContext(&made);
    std::unique_ptr<SKCodecCtx, CodecFree> codec(made);
    SKBlob given{};
    if (rc == 0)
        rc = SealCert::IntegerContent(codec.get(), issuerAndSerial->serial, &given);
    if (rc == 0) {
        // Both parts are compared byte for byte in encoded form, so two names that differ only in
        // letter case or string type count as different. The lengths are compared first, which
        // keeps memcmp inside both buffers.
        const bool sameName = nameLength == issuer.length &&
                              std::memcmp(nameDer, issuer.data, static_cast<std::size_t>(nameLength)) == 0;
        const bool sameSerial = given.length == serial.length &&
                                std::memcmp(given.data, serial.data, static_cast<std::size_t>(given.length)) == 0;
        *differs = sameName && sameSerial ? 0 : 1;
    }
    OPENSSL_free(nameDer);
    return rc;
}

// Fills in subject and key, encodes and hashes that body, signs the digest, then attaches
// algorithm and signature and encodes the whole. The signer must hold the private half of
// publicKey, or the request will not verify under the key it carries.
int pkcs10Create(const SKName* subject, SKPkcCtx* publicKey, int hashId, SKPkcCtx* signer, unsigned char* output,
                 int* size)
{
    if (!size || !publicKey || !signer)
        return SK_ERR_STRUCTURE;
    if (const int rc = certCheckCERTName(subject))
        return rc;
    // Zero is OpenSSL's undefined NID, so it can mark a hash that the table does not list.
    int nid = 0;
    for (const RequestHash& h : REQUEST_HASHES)
        if (h.hashId == hashId)
            nid = h.nid;
    if (!nid)
        return SK_ERR_ALGORITHM;
    SKCodecCtx* made = nullptr;
    if (const int rc = asn1CreateContext(&made))
        return rc;
    std::unique_ptr<SKCodecCtx, CodecFree> codec(made);
    X509_NAME* name = nullptr;
    if (const int rc = certCERTNameToPKIName(codec.get(), subject, &name))
        return rc;
    X509_PUBKEY* spki = nullptr;
    if (const int rc = certPKCCtxToPKISubjectPublicKeyInfo(codec.get(), publicKey, &spki))
        return rc;
    std::unique_ptr<X509_REQ, ReqFree> request(X509_REQ_new_ex(SealInternal::LibraryContext(), nullptr));
    if (!request || !X509_REQ_set_version(request.get(), 0) || !X509_REQ_set_subject_name(request.get(), name))
        return SK_ERR_ASN1_NOMEM;
    // The key goes in as its SubjectPublicKeyInfo DER, unchanged.
    unsigned char* spkiDer = nullptr;
    // X509_REQ_set_pubkey wants an EVP_PKEY, so the key info is encoded and read back as one. The
    // request takes its own reference, which is why key is freed whether or not the call worked.
    const int spkiLength = i2d_X509_PUBKEY(spki, &spkiDer);
    EVP_PKEY* key = nullptr;
    if (spkiLength > 0) {
        const unsigned char* at = spkiDer;
        key = d2i_PUBKEY_ex(nullptr, &at, spkiLength, SealInternal::LibraryContext(), nullptr);
    }
    OPENSSL_free(spkiDer);
    const bool keySet = key && X509_REQ_set_pubkey(request.get(), key);
    EVP_PKEY_free(key);
    if (!keySet) {
        ERR_clear_error();
        return SK_ERR_ASN1_VALUE;
    }
    unsigned char* info = nullptr;
    // This call encodes the body afresh instead of reusing a cached encoding. These are the bytes
    // the signature covers, so version, subject and key must not change after this point.
    const int infoLength = i2d_re_X509_REQ_tbs(request.get(), &info);
    if (infoLength <= 0) {
        ERR_clear_error();
        return SK_ERR_ASN1_NOMEM;
    }
    if (static_cast<std::size_t>(infoLength) > REQUEST_SCRATCH) {
        OPENSSL_free(info);
        return SK_ERR_ASN1_TOO_BIG;
    }
    // Twenty bytes fit the longest digest REQUEST_HASHES admits, SHA-1; a longer hash added there
    // needs a larger buffer here.
    unsigned char digest[20];
    int digestLength = 0;
    int rc = hashAlgData(hashId, info, infoLength, digest, &digestLength);
    OPENSSL_free(info);
    if (rc)
        return rc;
    int modulus = 0;
    // Command 9 reports the modulus size in bytes. The check must come before pkcSign, because RSA
    // signing writes a full modulus length without reading the capacity passed in signatureLength.
    if (pkcCtrl(signer, 9, 0, &modulus, nullptr, nullptr) != 0 || modulus > SIGNATURE_SCRATCH)
        return SK_ERR_ALGORITHM;
    std::vector<unsigned char> signature(SIGNATURE_SCRATCH);
    int signatureLength = SIGNATURE_SCRATCH;
    if ((rc = pkcSign(signer, hashId, digest, digestLength, signature.data(), &signatureLength)))
        return rc;
    X509_ALGOR* algorithm = X509_ALGOR_new();
    ASN1_BIT_STRING* bits = ASN1_BIT_STRING_new();
    if (!algorithm || !bits || !X509_ALGOR_set0(algorithm, OBJ_nid2obj(nid), V_ASN1_NULL, nullptr) ||
        !ASN1_BIT_STRING_set(bits, signature.data(), signatureLength)) {
        X509_ALGOR_free(algorithm);
        ASN1_BIT_STRING_free(bits);
        return SK_ERR_ASN1_NOMEM;
    }
    // Every bit of the signature counts: no unused bits are guessed from trailing zeros.
    bits->flags = (bits->flags & ~0x07L) | ASN1_STRING_FLAG_BITS_LEFT;
    // The request copies the algorithm, so the local one is freed on success and failure alike.
    const bool set = X509_REQ_set1_signature_algo(request.get(), algorithm);
    X509_ALGOR_free(algorithm);
    if (!set) {
        ASN1_BIT_STRING_free(bits);
        return SK_ERR_ASN1_NOMEM;
    }
    // The request takes over bits here; freeing it afterwards would free it twice.
    X509_REQ_set0_signature(request.get(), bits);
    unsigned char* der = nullptr;
    const int derLength = i2d_X509_REQ(request.get(), &der);
    if (derLength <= 0) {
        ERR_clear_error();
        return SK_ERR_ASN1_NOMEM;
    }
    rc = static_cast<std::size_t>(derLength) > REQUEST_SCRATCH
             ? SK_ERR_ASN1_TOO_BIG
             : SealPkc::WriteSized(der, static_cast<std::size_t>(derLength), output, size);
    OPENSSL_free(der);
    return rc;
}

} // extern "C"
