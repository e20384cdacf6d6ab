// Revocation lists: OpenSSL decodes the list; issuer, times and entries are
// converted once into the list's own codec memory.

#include <cstring>
#include <cstdlib>
#include <new>

#include <openssl/err.h>
#include <openssl/x509.h>

#include "SealCertInternal.h"
#include "SealInternal.h"
#include "sealkit.h"

// Decodes a DER revocation list once and answers questions about it from converted records.
// crlDecode keeps a copy of the input and has OpenSSL parse that copy, then DecodeCrlParts turns
// issuer, times and entries into records in the list's codec context. The getters hand out
// pointers into the object and that context, so what they return lasts only until the next decode
// or crlDestroy. crlIsIssuedBy checks the issuer's name and the signature, while
// crlCheckCertStatus looks a certificate's serial up in the entries; both need a decoded list.
struct SKCrl
{
    SKCodecCtx* codec;
    unsigned char* der;
    int derLength;
    X509_CRL* crl;
    SKName* issuer;
    SKBlob issuerDer;
    SKTime thisUpdate;
    SKTime nextUpdate;
    bool hasNextUpdate;
    SKRevokedCert* revoked;
    int revokedCount;
};

namespace {

// The pointer is set only after a full parse, so a new object, or one whose last parse failed,
// gets SK_ERR_STRUCTURE from the getters and checks.
bool CrlDecoded(const SKCrl* crl) { return crl && crl->crl; }

void ReleaseCrl(void* object) { X509_CRL_free(static_cast<X509_CRL*>(object)); }

int DecodeCrlParts(SKCrl* crl)
{
    const X509_NAME* issuer = X509_CRL_get_issuer(crl->crl);
    if (const int rc = SealCert::NameToRecord(crl->codec, issuer, &crl->issuer))
        return rc;
    // These bytes belong to the X509_NAME, so they are copied; issuerDer is later compared byte
    // for byte with certificate names.
    const unsigned char* der = nullptr;
    std::size_t derLength = 0;
    if (!X509_NAME_get0_der(const_cast<X509_NAME*>(issuer), &der, &derLength))
        return SK_ERR_ASN1_NOMEM;
    unsigned char* copy = SealCert::CopyBytes(crl->codec, der, derLength);
    if (!copy)
        return SK_ERR_NOMEM;
    crl->issuerDer = SKBlob{static_cast<int>(derLength), copy};
    if (const int rc = SealCert::AsnTime(X509_CRL_get0_lastUpdate(crl->crl), &crl->thisUpdate))
        return rc;
    // The next update is optional in a list. The flag is set only after the time converts, and
    // crlGetNextUpdate answers SK_ERR_ABSENT while it is false.
    if (const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl->crl)) {
        if (const int rc = SealCert::AsnTime(next, &crl->nextUpdate))
            return rc;
        crl->hasNextUpdate = true;
    }
    const STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl->crl);
    // OpenSSL gives a null stack for a list without entries, which counts as zero and leaves
    // revoked null.
    const int count = revoked ? sk_X509_REVOKED_num(revoked) : 0;
    if (count > 0) {
        crl->revoked = SealCert::AllocArray<SKRevokedCert>(crl->codec, static_cast<std::size_t>(count));
        if (!crl->revoked)
            return SK_ERR_NOMEM;
        for (int i = 0; i < count; ++i) {
            const X509_REVOKED* entry = sk_X509_REVOKED_value(revoked, i);
            SKBlob serial{};
            if (const int rc =
                    SealCert::IntegerContent(crl->codec, X509_REVOKED_get0_serialNumber(entry), &serial))
                return rc;
            crl->revoked[i].serialLength = serial.length;
            crl->revoked[i].serial = serial.data;
            if (const int rc = SealCert::AsnTime(X509_REVOKED_get0_revocationDate(entry),
                                                 &crl->revoked[i].revocationDate))
                return rc;
        }
    }
    // Set last, once every entry is filled, so the count never covers a half-converted array.
    crl->revokedCount = count;
    return 0;
}

// Back to the state of a new object, keeping an empty codec context.
int ResetCrl(SKCrl* crl)
{
    // The new context is made before the old one goes, so a failure here leaves the object as it
    // was. The converted records live in the old context, so all pointers to them are zeroed with
    // the struct.
    SKCodecCtx* fresh = nullptr;
    if (const int rc = asn1CreateContext(&fresh))
        return rc;
    asn1DestroyContext(crl->codec);
    std::memset(static_cast<void*>(crl), 0, sizeof *crl);
    crl->codec = fresh;
    return 0;
}

} // namespace

extern "C" {

int crlCreate(SKCrl** crl)
{
    if (!crl)
        return SK_ERR_NOMEM;
    *crl = nullptr;
    auto* made = static_cast<SKCrl*>(std::calloc(1, sizeof(SKCrl)));
    if (!made)
        return SK_ERR_NOMEM;
    if (const int rc = asn1CreateContext(&made->codec)) {
        std::free(made);
        return rc;
    }
    *crl = made;
    return 0;
}

void crlDestroy(SKCrl* crl)
{
    if (!crl)
        return;
    asn1DestroyContext(crl->codec);
    SealInternal::Wipe(crl, sizeof *crl);
    std::free(crl);
}

int crlDecode(SKCrl* crl, const unsigned char* der, int length)
{
    if (!crl || !crl->codec || (!der && length) || length < 0)
        return SK_ERR_STRUCTURE;
    // A second decode starts from nothing, so no record of the first survives.
    if (crl->crl || crl->der)
        if (const int rc = ResetCrl(crl))
            return rc;
    // The copy is kept because crlIsIssuedBy later verifies the signature over these bytes, when
    // the caller's buffer may be gone.
    crl->der = SealCert::CopyBytes(crl->codec, der, static_cast<std::size_t>(length));
    if (!crl->der)
        return SK_ERR_NOMEM;
    crl->derLength = length;
    X509_CRL* made = X509_CRL_new_ex(SealInternal::LibraryContext(), nullptr);
    if (!made)
        return SK_ERR_ASN1_NOMEM;
    const unsigned char* at = crl->der;
    if (!d2i_X509_CRL(&made, &at, length)) {
        ERR_clear_error();
        X509_CRL_free(made);
        return length == 0 ? SK_ERR_ASN1_TRUNCATED : SK_ERR_ASN1_VALUE;
    }
    // d2i moves the pointer past what it parsed. Bytes left over, say 5 after a 300-byte list
    // passed with length 305, refuse the whole input.
    if (at != crl->der + length) {
        X509_CRL_free(made);
        return SK_ERR_ASN1_TRAILING;
    }
    // From here the codec context holds the parsed object and frees it through ReleaseCrl, so no
    // later path may free it directly.
    if (!SealCert::OwnObject(crl->codec, made, ReleaseCrl))
        return SK_ERR_ASN1_NOMEM;
    crl->crl = made;
    if (const int rc = DecodeCrlParts(crl)) {
        ResetCrl(crl);
        return rc;
    }
    return 0;
}

int crlGetIssuer(SKCrl* crl, SKName** name)
{
    if (!CrlDecoded(crl) || !name)
        return SK_ERR_STRUCTURE;
    *name = crl->issuer;
    return 0;
}

int crlGetIssuerDER(SKCrl* crl, SKBlob* der)
{
    if (!CrlDecoded(crl) || !der)
        return SK_ERR_STRUCTURE;
    *der = crl->issuerDer;
    return 0;
}

int crlGetThisUpdate(SKCrl* crl, SKTime** time)
{
    if (!CrlDecoded(crl) || !time)
        return SK_ERR_STRUCTURE;
    *time = &crl->thisUpdate;
    return 0;
}

int crlGetNextUpdate(SKCrl* crl, SKTime** time)
{
    if (!CrlDecoded(crl) || !time)
        return SK_ERR_STRUCTURE;
    if (!crl->hasNextUpdate)
        return SK_ERR_ABSENT;
    *time = &crl->nextUpdate;
    return 0;
}

int crlGetRevokeCerts(SKCrl* crl, SKRevokedCert** entries, int* count)
{
    if (!CrlDecoded(crl) || !entries || !count)
        return SK_ERR_STRUCTURE;
    *entries = crl->revoked;
    *count = crl->revokedCount;
    return 0;
}

int crlIsIssuedBy(SKCrl* crl, SKCert* issuer)
{
    if (!CrlDecoded(crl))
        return SK_ERR_STRUCTURE;
    SKBlob subject{};
    if (const int rc = certGetSubjectDER(issuer, &subject))
        return rc;
    // Names are matched on their encoded bytes, with lengths first so that memcmp stays inside
    // both. The signature check follows only for a matching name.
    if (subject.length != crl->issuerDer.length ||
        std::memcmp(subject.data, crl->issuerDer.data, static_cast<std::size_t>(subject.length)) != 0)
        return SK_ERR_ISSUER;
    const ASN1_BIT_STRING* signature = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    X509_CRL_get0_signature(crl->crl, &signature, &algorithm);
    return SealCert::VerifySigned(crl->der, crl->derLength, algorithm, signature, issuer);
}

int crlCheckCertStatus(SKCrl* crl, SKCert* certificate)
{
    if (!CrlDecoded(crl))
        return SK_ERR_STRUCTURE;
    // Serials are unique only within one issuer: another CA's certificate is
    // never judged by this list.
    SKBlob issuer{};
    if (const int rc = certGetIssuerDER(certificate, &issuer))
        return rc;
    if (issuer.length != crl->issuerDer.length ||
        std::memcmp(issuer.data, crl->issuerDer.data, static_cast<std::size_t>(issuer.length)) != 0)
        return SK_ERR_ISSUER;
    SKBlob serial{};
    if (const int rc = certGetSerialNumber(certificate, &serial))
        return rc;
    // Serials compare as content bytes of equal length, so 01 02 does not match 01 02 03. A result
    // of 0 means that no entry matched; checking the list's signature is left to crlIsIssuedBy.
    for (int i = 0; i < crl->revokedCount; ++i) {
        const SKRevokedCert& entry = crl->revoked[i];
        if (entry.serialLength == serial.length &&
            std::memcmp(entry.serial, serial.data, static_cast<std::size_t>(serial.length)) == 0)
            return SK_ERR_REVOKED;
    }
    return 0;
}

} // extern "C"
