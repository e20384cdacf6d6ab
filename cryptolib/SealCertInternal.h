#pragma once
// What the certificate and extension calls share: the codec context (an
// arena over a memory pool that also owns the OpenSSL objects made in it),
// and the conversions between OpenSSL's names and strings and the library's
// records. One thread per context.

#include <cstddef>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include "sealkit.h"

struct SKCodecCtx
{
    struct Owned
    {
        void* object;
        const ASN1_ITEM* item; // freed with ASN1_item_free when set
        void (*release)(void*);
    };
    SKMemPool* pool = nullptr;
    std::vector<Owned> owned;
};

namespace SealCert {

// Zero-filled memory of the context; null when it runs out.
void* Alloc(SKCodecCtx* context, std::size_t size);
template <typename T>
T* AllocArray(SKCodecCtx* context, std::size_t count)
{
    return static_cast<T*>(Alloc(context, sizeof(T) * (count ? count : 1)));
}
// A copy followed by four zero bytes (a NUL for any unit size).
unsigned char* CopyBytes(SKCodecCtx* context, const void* data, std::size_t size);
// The context takes the object; when it cannot, the object is freed and false returned.
bool OwnItem(SKCodecCtx* context, void* object, const ASN1_ITEM* item);
bool OwnObject(SKCodecCtx* context, void* object, void (*release)(void*));

// DER through an ASN.1 item: the whole input must be one value. The result is
// owned by the context.
int DecodeItem(SKCodecCtx* context, const unsigned char* der, int length, const ASN1_ITEM* item, void** out);
// DER of a value into the context's memory, at most scratch bytes.
int EncodeItem(SKCodecCtx* context, const void* value, const ASN1_ITEM* item, std::size_t scratch,
               const unsigned char** der, int* length);

// OID content bytes of an object, and an object (owned by the context) from them.
void OidBytes(const ASN1_OBJECT* object, const unsigned char** data, int* length);
ASN1_OBJECT* OidFromBytes(const unsigned char* data, int length);

int StringToValue(SKCodecCtx* context, const ASN1_STRING* string, SKStringValue* value);
// A new string (the caller's) from a value; its type and length are settled first.
int ValueToString(SKStringValue& value, ASN1_STRING** out);
int NameToRecord(SKCodecCtx* context, const X509_NAME* name, SKName** out);
int EntryToRecord(SKCodecCtx* context, const X509_NAME_ENTRY* entry, SKNameEntry* out);
// A new name (the caller's) from a record.
int RecordToName(const SKName* name, X509_NAME** out);
int RecordToEntry(const SKNameEntry& entry, X509_NAME_ENTRY** out);

// The signed part of a signed structure (the first element of its outer
// SEQUENCE) in the kept DER.
bool TbsBytes(const unsigned char* der, int length, const unsigned char** tbs, int* tbsLength);
bool NullParameter(const X509_ALGOR* algorithm);
// The hash of an RSA signature algorithm of the signature table, else 0.
int SignatureHashId(int nid);
// Whether issuer's key made signature over the signed part of der.
int VerifySigned(const unsigned char* der, int length, const X509_ALGOR* algorithm, const ASN1_BIT_STRING* signature,
                 SKCert* issuer);
int AsnTime(const ASN1_TIME* time, SKTime* out);
// The INTEGER's content octets (sign byte included) in the context's memory.
int IntegerContent(SKCodecCtx* context, const ASN1_INTEGER* integer, SKBlob* out);

} // namespace SealCert
