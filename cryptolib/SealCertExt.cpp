// Certificate extensions: the extension list of a certificate and the
// decoder and encoder of each known extension, converting OpenSSL's X509V3
// records to the library's simple records and back.

#include <cstring>

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include "SealCertInternal.h"
#include "sealkit.h"

namespace {

using SealCert::AllocArray;
using SealCert::CopyBytes;

// Pairs a library extension code with OpenSSL's numeric object identifier (NID).
// BuildExtensionList searches by nid and takes the code, so a nid should appear in the table once;
// with duplicates the last row would win.
struct ExtensionKind
{
    unsigned char code;
    int nid;
};
// A row here only gives an extension its code. A parsed record also needs a case in
// BuildExtensionList's switch: the private key usage period has a row but no case, so it is listed
// with its code and raw value alone.
const ExtensionKind EXTENSION_KINDS[] = {
    {SEALKIT_EXT_AUTHORITY_KEY_ID, NID_authority_key_identifier},
    {SEALKIT_EXT_SUBJECT_KEY_ID, NID_subject_key_identifier},
    {SEALKIT_EXT_KEY_USAGE, NID_key_usage},
    {SEALKIT_EXT_EXT_KEY_USAGE, NID_ext_key_usage},
    {SEALKIT_EXT_PRIVATE_KEY_USAGE_PERIOD, NID_private_key_usage_period},
    {SEALKIT_EXT_SUBJECT_ALT_NAME, NID_subject_alt_name},
    {SEALKIT_EXT_ISSUER_ALT_NAME, NID_issuer_alt_name},
    {SEALKIT_EXT_BASIC_CONSTRAINTS, NID_basic_constraints},
    {SEALKIT_EXT_CRL_DIST_POINTS, NID_crl_distribution_points},
    {SEALKIT_EXT_AUTHORITY_INFO_ACCESS, NID_info_access},
};

// The index into this array is the library's purpose code: 1 is server authentication and 8 is
// time stamping. Slot 0 is a filler, since code 0 means "not listed, use the OID". Reordering the
// entries would change the meaning of codes in existing records.
const int PURPOSE_NIDS[] = {0,           NID_server_auth,    NID_client_auth, NID_code_sign, NID_email_protect,
                            NID_ipsecEndSystem, NID_ipsecTunnel, NID_ipsecUser,   NID_time_stamp};
// Must equal the number of entries in PURPOSE_NIDS, filler included, because it bounds both the
// search in PurposesToSimple and the lookup in OidFor.
constexpr int PURPOSE_CODES = 9;

// The scratch sizes the encoders are held to.
constexpr std::size_t SCRATCH_GENERAL_NAMES = 1024;
// For scale, a CA certificate with a path length of 0 encodes to 8 bytes: 2 for the sequence
// header, 3 for the boolean and 3 for the integer.
constexpr std::size_t SCRATCH_BASIC_CONSTRAINTS = 32;
constexpr std::size_t SCRATCH_KEY_USAGE = 32;
// Each of the eight listed purposes takes 10 bytes in DER (an 8-byte OID and its 2-byte header),
// so a list of all eight is 82 bytes with the sequence header.
constexpr std::size_t SCRATCH_EXT_KEY_USAGE = 256;
constexpr std::size_t SCRATCH_CRL_DIST_POINTS = 1024;
constexpr std::size_t SCRATCH_INFO_ACCESS = 1024;
constexpr std::size_t SCRATCH_SUBJECT_KEY_ID = 32;
constexpr std::size_t SCRATCH_AUTHORITY_KEY_ID = 1024;

// Copies the content bytes of any ASN.1 string type, without tag or length. It also serves
// integers, whose content OpenSSL keeps as a big-endian magnitude. Null means that one of the two
// allocations failed, and callers turn it into SK_ERR_NOMEM.
SKBlob* BlobOf(SKCodecCtx* context, const ASN1_STRING* string)
{
    auto* blob = AllocArray<SKBlob>(context, 1);
    // The copy is attempted only once the blob exists, so a single null test below covers both
    // failures. An empty string also needs a non-null result from CopyBytes, or it would be
    // reported as out of memory.
    unsigned char* copy = blob ? CopyBytes(context, ASN1_STRING_get0_data(string),
                                           static_cast<std::size_t>(ASN1_STRING_length(string)))
                               : nullptr;
    if (!copy)
        return nullptr;
    *blob = SKBlob{ASN1_STRING_length(string), copy};
    return blob;
}

// --- general names ----------------------------------------------------------

int GeneralNameToSimple(SKCodecCtx* context, const GENERAL_NAME* name, SKGeneralName* out)
{
    int type = 0;
    void* value = GENERAL_NAME_get0_value(name, &type);
    // Simple types are OpenSSL's numbers plus one, which keeps 0 from naming a choice: GEN_DNS is
    // 2 and becomes 3, GEN_URI is 6 and becomes 7. GeneralNameFromSimple takes the one off again.
    out->type = static_cast<unsigned char>(type + 1);
    switch (type) {
    case GEN_EMAIL:
    case GEN_DNS:
    case GEN_URI: {
        const auto* text = static_cast<const ASN1_STRING*>(value);
        const std::size_t size = static_cast<std::size_t>(ASN1_STRING_length(text));
        // The text is handed out as a plain char pointer without a length, so an embedded zero
        // byte would cut it short: "a.example", a zero and "b" would read as "a.example". Such a
        // name is refused rather than shortened.
        if (std::memchr(ASN1_STRING_get0_data(text), 0, size))
            return SK_ERR_STRUCTURE;
        const unsigned char* copy = CopyBytes(context, ASN1_STRING_get0_data(text), size);
        if (!copy)
            return SK_ERR_NOMEM;
        out->text = reinterpret_cast<const char*>(copy);
        return 0;
    }
    case GEN_DIRNAME: return SealCert::NameToRecord(context, static_cast<const X509_NAME*>(value), &out->name);
    // Addresses stay raw bytes with a length, because zero bytes are ordinary there. The length is
    // not checked against 4 or 16, and a name constraint's address and mask would pass through
    // just the same.
    case GEN_IPADD: {
        const auto* bytes = static_cast<const ASN1_STRING*>(value);
        const unsigned char* copy =
            CopyBytes(context, ASN1_STRING_get0_data(bytes), static_cast<std::size_t>(ASN1_STRING_length(bytes)));
        if (!copy)
            return SK_ERR_NOMEM;
        out->bytes = SKBlob{ASN1_STRING_length(bytes), copy};
        return 0;
    }
    case GEN_RID: SealCert::OidBytes(static_cast<const ASN1_OBJECT*>(value), &out->bytes.data, &out->bytes.length); return 0;
    // The remaining choices, such as otherName, succeed with only the type set. A certificate that
    // contains one can still be listed, but GeneralNameFromSimple refuses to encode such an entry.
    default: return 0;
    }
}

// Converts the entries in order and stops at the first error. The output pointer is set only after
// the last entry has succeeded, so a caller never receives a half-filled list.
int GeneralNamesToSimple(SKCodecCtx* context, const GENERAL_NAMES* names, SKGeneralNames** out)
{
    // OpenSSL returns -1 for the size of a null stack, hence the clamping to 0 below. An empty
    // list still needs a non-null array from AllocArray, since null is taken as out of memory.
    const int count = sk_GENERAL_NAME_num(names);
    auto* record = AllocArray<SKGeneralNames>(context, 1);
    auto* entries = AllocArray<SKGeneralName>(context, static_cast<std::size_t>(count > 0 ? count : 0));
    if (!record || !entries)
        return SK_ERR_NOMEM;
    for (int i = 0; i < count; ++i)
        if (const int rc = GeneralNameToSimple(context, sk_GENERAL_NAME_value(names, i), &entries[i]))
            return rc;
    record->count = count > 0 ? count : 0;
    record->entries = entries;
    *out = record;
    return 0;
}

// A new GENERAL_NAME (the caller's); the choices without a simple value cannot be built.
int GeneralNameFromSimple(const SKGeneralName& simple, GENERAL_NAME** out)
{
    // The name starts without a chosen type. Each branch builds its value separately and attaches
    // it with GENERAL_NAME_set0_value, which takes ownership; from then on freeing the name frees
    // the value too.
    GENERAL_NAME* name = GENERAL_NAME_new();
    if (!name)
        return SK_ERR_ASN1_NOMEM;
    int rc = 0;
    // The case labels carry the same plus one as the decoder, so a record it produced for a
    // supported choice can be passed straight back. Type 0 and the unsupported choices end in the
    // default branch.
    switch (simple.type) {
    case GEN_EMAIL + 1:
    case GEN_DNS + 1:
    case GEN_URI + 1: {
        // The string is allocated before the input is checked, so each failure has to reach the
        // free below, which accepts null. The length -1 makes ASN1_STRING_set measure the text
        // with strlen.
        ASN1_IA5STRING* text = ASN1_IA5STRING_new();
        if (!simple.text)
            rc = SK_ERR_STRUCTURE;
        else if (!text || !ASN1_STRING_set(text, simple.text, -1))
            rc = SK_ERR_ASN1_NOMEM;
        // Exactly one of the two happens: the name takes over the text, or the text is freed here.
        // Doing both would free it twice when the name is released.
        if (rc == 0)
            GENERAL_NAME_set0_value(name, simple.type - 1, text);
        else
            ASN1_IA5STRING_free(text);
        break;
    }
    case GEN_DIRNAME + 1: {
        X509_NAME* dn = nullptr;
        rc = simple.name ? SealCert::RecordToName(simple.name, &dn) : SK_ERR_STRUCTURE;
        if (rc == 0)
            GENERAL_NAME_set0_value(name, GEN_DIRNAME, dn);
        break;
    }
    case GEN_IPADD + 1: {
        ASN1_OCTET_STRING* bytes = ASN1_OCTET_STRING_new();
        // An address must have at least one byte; a missing or empty one is a structure error and
        // not a memory error.
        if (!simple.bytes.data || simple.bytes.length <= 0)
            rc = SK_ERR_STRUCTURE;
        else if (!bytes || !ASN1_OCTET_STRING_set(bytes, simple.bytes.data, simple.bytes.length))
            rc = SK_ERR_ASN1_NOMEM;
        if (rc == 0)
            GENERAL_NAME_set0_value(name, GEN_IPADD, bytes);
        else
            ASN1_OCTET_STRING_free(bytes);
        break;
    }
    case GEN_RID + 1: {
        ASN1_OBJECT* oid = SealCert::OidFromBytes(simple.bytes.data, simple.bytes.length);
        if (oid)
            GENERAL_NAME_set0_value(name, GEN_RID, oid);
        else
            rc = SK_ERR_STRUCTURE;
        break;
    }
    default: rc = SK_ERR_STRUCTURE;
    }
    // Every failed branch arrives here with its value still unattached and already released or
    // never made, so only the outer name is left to free.
    if (rc) {
        GENERAL_NAME_free(name);
        return rc;
    }
    *out = name;
    return 0;
}

// The inverse of GeneralNamesToSimple. The result belongs to the caller. A count above zero needs
// an entries array, while a count of zero yields an empty stack and not an error.
int GeneralNamesFromSimple(const SKGeneralNames* simple, GENERAL_NAMES** out)
{
    if (!simple || simple->count < 0 || (simple->count && !simple->entries))
        return SK_ERR_STRUCTURE;
    GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
    if (!names)
        return SK_ERR_ASN1_NOMEM;
    for (int i = 0; i < simple->count; ++i) {
        GENERAL_NAME* name = nullptr;
        int rc = GeneralNameFromSimple(simple->entries[i], &name);
        // A name belongs to the stack only after a successful push. When the push fails it must be
        // freed separately, because GENERAL_NAMES_free below reaches only the names already in the
        // stack.
        if (rc == 0 && !sk_GENERAL_NAME_push(names, name)) {
            GENERAL_NAME_free(name);
            rc = SK_ERR_ASN1_NOMEM;
        }
        if (rc) {
            GENERAL_NAMES_free(names);
            return rc;
        }
    }
    *out = names;
    return 0;
}

// --- bits -------------------------------------------------------------------

int BitsToInt(const ASN1_BIT_STRING* bits)
{
    int value = 0;
    // ASN.1 numbers bits from the most significant bit of the first byte, and bit i becomes 1 << i
    // here. A key usage with bits 0 and 5 (digitalSignature and keyCertSign) has the content byte
    // 0x84 and gives 1 + 32 = 33. Bits from 16 upwards are ignored.
    for (int i = 0; i < 16; ++i)
        if (ASN1_BIT_STRING_get_bit(bits, i))
            value |= 1 << i;
    return value;
}

// As long as the highest set bit + 1; no bit set: an empty string.
ASN1_BIT_STRING* BitsFromInt(int value)
{
    ASN1_BIT_STRING* bits = ASN1_BIT_STRING_new();
    // Setting a bit lengthens the string as needed: 33 sets bits 0 and 5, leaving one byte, 0x84,
    // with two unused bits when encoded. Bits of the value above 15 are dropped without an error.
    // A failed allocation skips the loop and returns null.
    for (int i = 0; bits && i < 16; ++i)
        if ((value & (1 << i)) && !ASN1_BIT_STRING_set_bit(bits, i, 1)) {
            ASN1_BIT_STRING_free(bits);
            return nullptr;
        }
    return bits;
}

// --- the decode and encode frame ----------------------------------------------

template <typename Codec, typename Simple>
int DecodeFrame(SKCodecCtx* context, const unsigned char* der, int length, const ASN1_ITEM* item, Simple** simple,
                Codec** codec, int (*convert)(SKCodecCtx*, const Codec*, Simple**))
{
    // A missing context is reported as SK_ERR_NOMEM when decoding, but as SK_ERR_ASN1_NOMEM by
    // EncodeFrame. Callers that compare codes see the difference.
    if (!context)
        return SK_ERR_NOMEM;
    void* decoded = nullptr;
    // The item tells DecodeItem which ASN.1 type to parse and has to match the Codec template
    // argument, because the result comes back as an untyped pointer and is cast without a check.
    if (const int rc = SealCert::DecodeItem(context, der, length, item, &decoded))
        return rc;
    auto* value = static_cast<Codec*>(decoded);
    // Both outputs are optional. With simple null the conversion is skipped, along with its
    // stricter checks, so input may decode here that would fail when a record is asked for.
    if (simple)
        if (const int rc = convert(context, value, simple))
            return rc;
    // Reached only if the conversion succeeded, so codec stays untouched on error. It receives the
    // decoded object itself and not a copy.
    if (codec)
        *codec = value;
    return 0;
}

// Encodes from one of two sources. An OpenSSL object takes precedence, and a simple record passed
// along with it is ignored without comparison. The item must describe the Codec type, since it
// steers both the encoding and the release.
template <typename Codec, typename Simple>
int EncodeFrame(SKCodecCtx* context, const Simple* simple, Codec* codec, const ASN1_ITEM* item, std::size_t scratch,
                const unsigned char** der, int* length, int (*build)(const Simple*, Codec**))
{
    if (!context)
        return SK_ERR_ASN1_NOMEM;
    // This object is the caller's and is not freed here, unlike the one built below.
    if (codec)
        return SealCert::EncodeItem(context, codec, item, scratch, der, length);
    // The build functions get a non-null record because of this test, and most of them dereference
    // it without a check of their own.
    if (!simple)
        return SK_ERR_STRUCTURE;
    Codec* built = nullptr;
    if (const int rc = build(simple, &built))
        return rc;
    const int rc = SealCert::EncodeItem(context, built, item, scratch, der, length);
    // The temporary object is released whether or not the encoding worked. Going through the item
    // lets one call free plain strings, structures and stacks with their elements.
    ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(built), item);
    return rc;
}

// --- each extension -----------------------------------------------------------

int NamesToSimple(SKCodecCtx* context, const GENERAL_NAMES* names, SKGeneralNames** out)
{
    return GeneralNamesToSimple(context, names, out);
}

// The path length is held through a pointer so that "no limit" (null) differs from a limit of 0,
// which allows no further intermediate CA below this one.
int BasicToSimple(SKCodecCtx* context, const BASIC_CONSTRAINTS* codec, SKBasicConstraints** out)
{
    auto* record = AllocArray<SKBasicConstraints>(context, 1);
    if (!record)
        return SK_ERR_NOMEM;
    record->cA = codec->ca ? 1 : 0;
    if (codec->pathlen) {
        const long n = ASN1_INTEGER_get(codec->pathlen);
        // OpenSSL returns -1 for an integer that does not fit in a long, so the negative test
        // catches oversized values as well as negative ones. The upper bound keeps the cast to int
        // exact where long is wider: 2147483647 is accepted and 2147483648 is not.
        if (n < 0 || n > 0x7FFFFFFF)
            return SK_ERR_STRUCTURE;
        record->pathLenConstraint = AllocArray<int>(context, 1);
        if (!record->pathLenConstraint)
            return SK_ERR_NOMEM;
        *record->pathLenConstraint = static_cast<int>(n);
    }
    *out = record;
    return 0;
}

int BasicFromSimple(const SKBasicConstraints* simple, BASIC_CONSTRAINTS** out)
{
    BASIC_CONSTRAINTS* made = BASIC_CONSTRAINTS_new();
    if (!made)
        return SK_ERR_ASN1_NOMEM;
    // DER writes a true boolean as 0xFF. False is the default value of this field and is left out
    // of the encoding, so a record with cA 0 and no path length becomes an empty sequence.
    made->ca = simple->cA ? 0xFF : 0;
    if (simple->pathLenConstraint) {
        made->pathlen = ASN1_INTEGER_new();
        // A negative path length and a failed allocation share SK_ERR_STRUCTURE. Freeing the
        // structure also frees the integer, which is already attached to it.
        if (!made->pathlen || *simple->pathLenConstraint < 0 ||
            !ASN1_INTEGER_set(made->pathlen, *simple->pathLenConstraint)) {
            BASIC_CONSTRAINTS_free(made);
            return SK_ERR_STRUCTURE;
        }
    }
    *out = made;
    return 0;
}

// The result is a single int used as a bit mask, with the numbering described in BitsToInt; 0
// means that the extension is present with none of the lowest 16 bits set.
int UsageToSimple(SKCodecCtx* context, const ASN1_BIT_STRING* codec, int** out)
{
    int* value = AllocArray<int>(context, 1);
    if (!value)
        return SK_ERR_NOMEM;
    *value = BitsToInt(codec);
    *out = value;
    return 0;
}

// A null result can only come from a failed allocation, as BitsFromInt accepts every int.
int UsageFromSimple(const int* simple, ASN1_BIT_STRING** out)
{
    *out = BitsFromInt(*simple);
    return *out ? 0 : SK_ERR_ASN1_NOMEM;
}

// Each entry keeps the OID besides the code, so a purpose outside the table is still identifiable
// and can be encoded again from its own bytes.
int PurposesToSimple(SKCodecCtx* context, const EXTENDED_KEY_USAGE* codec, SKPurposeList** out)
{
    const int count = sk_ASN1_OBJECT_num(codec);
    auto* record = AllocArray<SKPurposeList>(context, 1);
    auto* entries = AllocArray<SKPurpose>(context, static_cast<std::size_t>(count > 0 ? count : 0));
    if (!record || !entries)
        return SK_ERR_NOMEM;
    for (int i = 0; i < count; ++i) {
        const ASN1_OBJECT* object = sk_ASN1_OBJECT_value(codec, i);
        const int nid = OBJ_obj2nid(object);
        // Starts at 1 to skip the filler, whose value 0 is also the NID OpenSSL gives to an
        // unknown OID. When nothing matches, the code is not written and must already be 0 from
        // the allocation.
        for (int code = 1; code < PURPOSE_CODES; ++code)
            if (nid == PURPOSE_NIDS[code])
                entries[i].code = static_cast<unsigned char>(code);
        SealCert::OidBytes(object, &entries[i].oid, &entries[i].oidLength);
    }
    record->count = count > 0 ? count : 0;
    record->entries = entries;
    *out = record;
    return 0;
}

// The table's OID for a listed code, else the entry's own (which must be set).
ASN1_OBJECT* OidFor(int code, const int* nids, int codes, const unsigned char* oid, int oidLength)
{
    // OBJ_nid2obj returns an entry of OpenSSL's built-in table, not a new object. ASN1_OBJECT_free
    // ignores such static entries, so callers can free either kind of result in the same way.
    if (code > 0 && code < codes)
        return OBJ_nid2obj(nids[code]);
    return SealCert::OidFromBytes(oid, oidLength);
}

// A listed code decides the OID alone: an entry with code 1 is encoded as server authentication
// whatever its oid field holds. The OID bytes matter only for code 0 or a code of 9 and above.
int PurposesFromSimple(const SKPurposeList* simple, EXTENDED_KEY_USAGE** out)
{
    if (simple->count < 0 || (simple->count && !simple->entries))
        return SK_ERR_STRUCTURE;
    EXTENDED_KEY_USAGE* made = sk_ASN1_OBJECT_new_null();
    if (!made)
        return SK_ERR_ASN1_NOMEM;
    for (int i = 0; i < simple->count; ++i) {
        const SKPurpose& p = simple->entries[i];
        ASN1_OBJECT* object = OidFor(p.code, PURPOSE_NIDS, PURPOSE_CODES, p.oid, p.oidLength);
        // An unusable OID and a failed push both give SK_ERR_STRUCTURE. The object is not in the
        // stack in either case, so it is freed separately from the elements pushed before.
        if (!object || !sk_ASN1_OBJECT_push(made, object)) {
            ASN1_OBJECT_free(object);
            sk_ASN1_OBJECT_pop_free(made, ASN1_OBJECT_free);
            return SK_ERR_STRUCTURE;
        }
    }
    *out = made;
    return 0;
}

// The index is the access method code, as in PURPOSE_NIDS: 1 is OCSP and 2 is the CA issuers'
// location. AccessToSimple writes these numbers out by hand, so a change here must be repeated
// there.
const int ACCESS_NIDS[] = {0, NID_ad_OCSP, NID_ad_ca_issuers};
constexpr int ACCESS_CODES = 3;

int AccessToSimple(SKCodecCtx* context, const AUTHORITY_INFO_ACCESS* codec, SKAccessList** out)
{
    const int count = sk_ACCESS_DESCRIPTION_num(codec);
    auto* record = AllocArray<SKAccessList>(context, 1);
    auto* entries = AllocArray<SKAccessDescription>(context, static_cast<std::size_t>(count > 0 ? count : 0));
    if (!record || !entries)
        return SK_ERR_NOMEM;
    for (int i = 0; i < count; ++i) {
        const ACCESS_DESCRIPTION* d = sk_ACCESS_DESCRIPTION_value(codec, i);
        const int nid = OBJ_obj2nid(d->method);
        // Any other method gets 0, and the OID stored next is then what identifies it.
        entries[i].method = nid == NID_ad_OCSP ? 1 : nid == NID_ad_ca_issuers ? 2 : 0;
        SealCert::OidBytes(d->method, &entries[i].oid, &entries[i].oidLength);
        if (const int rc = GeneralNameToSimple(context, d->location, &entries[i].location))
            return rc;
    }
    record->count = count > 0 ? count : 0;
    record->entries = entries;
    *out = record;
    return 0;
}

// Each round holds up to three objects of its own: the description, the method and the location.
// The pointers are set to null as ownership moves on, so the frees at the end of the round release
// just what was not handed over.
int AccessFromSimple(const SKAccessList* simple, AUTHORITY_INFO_ACCESS** out)
{
    if (simple->count < 0 || (simple->count && !simple->entries))
        return SK_ERR_STRUCTURE;
    AUTHORITY_INFO_ACCESS* made = sk_ACCESS_DESCRIPTION_new_null();
    if (!made)
        return SK_ERR_ASN1_NOMEM;
    for (int i = 0; i < simple->count; ++i) {
        const SKAccessDescription& s = simple->entries[i];
        ACCESS_DESCRIPTION* d = ACCESS_DESCRIPTION_new();
        ASN1_OBJECT* method = OidFor(s.method, ACCESS_NIDS, ACCESS_CODES, s.oid, s.oidLength);
        GENERAL_NAME* location = nullptr;
        // A failed allocation of the description and an unusable method OID both count as a
        // structure error. If building the location fails, location stays null and needs no
        // release.
        int rc = d && method ? GeneralNameFromSimple(s.location, &location) : SK_ERR_STRUCTURE;
        if (rc == 0) {
            // ACCESS_DESCRIPTION_new fills in a default method and an empty location. They have to
            // be released before they are replaced, or they would leak.
            ASN1_OBJECT_free(d->method);
            GENERAL_NAME_free(d->location);
            d->method = method;
            d->location = location;
            // The description owns the method from here on. Without this reset a failed push would
            // free it twice, once below and once through the description.
            method = nullptr;
            if (!sk_ACCESS_DESCRIPTION_push(made, d))
                rc = SK_ERR_ASN1_NOMEM;
            else
                d = nullptr;
        }
        ASN1_OBJECT_free(method);
        ACCESS_DESCRIPTION_free(d);
        if (rc) {
            AUTHORITY_INFO_ACCESS_free(made);
            return rc;
        }
    }
    *out = made;
    return 0;
}

// Each part of a distribution point is optional, and an absent one stays null in the record. This
// relies on AllocArray returning zeroed entries.
int PointsToSimple(SKCodecCtx* context, const CRL_DIST_POINTS* codec, SKDistributionPoints** out)
{
    const int count = sk_DIST_POINT_num(codec);
    auto* record = AllocArray<SKDistributionPoints>(context, 1);
    auto* entries = AllocArray<SKDistributionPoint>(context, static_cast<std::size_t>(count > 0 ? count : 0));
    if (!record || !entries)
        return SK_ERR_NOMEM;
    for (int i = 0; i < count; ++i) {
        const DIST_POINT* point = sk_DIST_POINT_value(codec, i);
        SKDistributionPoint& e = entries[i];
        if (point->distpoint) {
            e.name = AllocArray<SKDistributionPointName>(context, 1);
            if (!e.name)
                return SK_ERR_NOMEM;
            // OpenSSL uses type 0 for a full name and 1 for a name relative to the CRL issuer; the
            // record uses choice 1 and 2, leaving 0 for neither. PointFromSimple maps them back.
            if (point->distpoint->type == 0) {
                e.name->choice = 1;
                if (const int rc = GeneralNamesToSimple(context, point->distpoint->name.fullname, &e.name->fullName))
                    return rc;
            } else {
                const STACK_OF(X509_NAME_ENTRY)* relative = point->distpoint->name.relativename;
                // A relative name is a set that may hold several attributes, but the record has
                // room for one. A set with more is refused rather than reduced to its first
                // attribute, and an empty or null set is refused too.
                if (sk_X509_NAME_ENTRY_num(relative) != 1)
                    return SK_ERR_STRUCTURE;
                e.name->choice = 2;
                e.name->relative = AllocArray<SKNameEntry>(context, 1);
                if (!e.name->relative)
                    return SK_ERR_NOMEM;
                if (const int rc = SealCert::EntryToRecord(context, sk_X509_NAME_ENTRY_value(relative, 0), e.name->relative))
                    return rc;
            }
        }
        // The mask sits behind a pointer so that "no reasons given" (null) can be told from a
        // reasons field with no bit set (0).
        if (point->reasons) {
            e.reasons = AllocArray<int>(context, 1);
            if (!e.reasons)
                return SK_ERR_NOMEM;
            *e.reasons = BitsToInt(point->reasons);
        }
        if (point->CRLissuer)
            if (const int rc = GeneralNamesToSimple(context, point->CRLissuer, &e.cRLIssuer))
                return rc;
    }
    record->count = count > 0 ? count : 0;
    record->entries = entries;
    *out = record;
    return 0;
}

// Fills a point that the caller has made and still owns. On an error it returns with the point
// partly filled and leaves the release to PointsFromSimple.
int PointFromSimple(const SKDistributionPoint& s, DIST_POINT* point)
{
    if (s.name) {
        point->distpoint = DIST_POINT_NAME_new();
        if (!point->distpoint)
            return SK_ERR_ASN1_NOMEM;
        if (s.name->choice == 1 && s.name->fullName) {
            // The type is set before the name is built because it selects the union member that
            // the free function will release if a later step fails.
            point->distpoint->type = 0;
            if (const int rc = GeneralNamesFromSimple(s.name->fullName, &point->distpoint->name.fullname))
                return rc;
        } else if (s.name->choice == 2 && s.name->relative) {
            point->distpoint->type = 1;
            X509_NAME_ENTRY* entry = nullptr;
            if (const int rc = SealCert::RecordToEntry(*s.name->relative, &entry))
                return rc;
            point->distpoint->name.relativename = sk_X509_NAME_ENTRY_new_null();
            // Until the push succeeds the entry belongs to nobody else, so it is freed here. The
            // stack, if it was created, is already attached to the point and goes with it.
            if (!point->distpoint->name.relativename ||
                !sk_X509_NAME_ENTRY_push(point->distpoint->name.relativename, entry)) {
                X509_NAME_ENTRY_free(entry);
                return SK_ERR_ASN1_NOMEM;
            }
        } else {
            // A name that is present must carry the member its choice promises; choice 1 without
            // fullName fails just like an unknown choice.
            return SK_ERR_STRUCTURE;
        }
    }
    if (s.reasons && !(point->reasons = BitsFromInt(*s.reasons)))
        return SK_ERR_ASN1_NOMEM;
    if (s.cRLIssuer)
        if (const int rc = GeneralNamesFromSimple(s.cRLIssuer, &point->CRLissuer))
            return rc;
    return 0;
}

int PointsFromSimple(const SKDistributionPoints* simple, CRL_DIST_POINTS** out)
{
    if (simple->count < 0 || (simple->count && !simple->entries))
        return SK_ERR_STRUCTURE;
    CRL_DIST_POINTS* made = sk_DIST_POINT_new_null();
    if (!made)
        return SK_ERR_ASN1_NOMEM;
    for (int i = 0; i < simple->count; ++i) {
        DIST_POINT* point = DIST_POINT_new();
        int rc = point ? PointFromSimple(simple->entries[i], point) : SK_ERR_ASN1_NOMEM;
        if (rc == 0 && !sk_DIST_POINT_push(made, point))
            rc = SK_ERR_ASN1_NOMEM;
        // A point that failed is never in the stack, whether the filling or the push went wrong,
        // so it is released on its own before the list.
        if (rc) {
            DIST_POINT_free(point);
            CRL_DIST_POINTS_free(made);
            return rc;
        }
    }
    *out = made;
    return 0;
}

int OctetsToSimple(SKCodecCtx* context, const ASN1_OCTET_STRING* codec, SKBlob** out)
{
    *out = BlobOf(context, codec);
    return *out ? 0 : SK_ERR_NOMEM;
}

// Also used by KeyIdFromSimple for the key identifier. A negative length returns the same
// SK_ERR_ASN1_NOMEM as a failed allocation, while a length of 0 is accepted.
int OctetsFromSimple(const SKBlob* simple, ASN1_OCTET_STRING** out)
{
    ASN1_OCTET_STRING* made = ASN1_OCTET_STRING_new();
    if (!made || simple->length < 0 || !ASN1_OCTET_STRING_set(made, simple->data, simple->length)) {
        ASN1_OCTET_STRING_free(made);
        return SK_ERR_ASN1_NOMEM;
    }
    *out = made;
    return 0;
}

// The three parts are converted independently: an issuer without a serial number, or the reverse,
// is passed on as found and not treated as an error.
int KeyIdToSimple(SKCodecCtx* context, const AUTHORITY_KEYID* codec, SKKeyIdentifier** out)
{
    auto* record = AllocArray<SKKeyIdentifier>(context, 1);
    if (!record)
        return SK_ERR_NOMEM;
    if (codec->keyid && !(record->keyIdentifier = BlobOf(context, codec->keyid)))
        return SK_ERR_NOMEM;
    if (codec->issuer)
        if (const int rc = GeneralNamesToSimple(context, codec->issuer, &record->authorityCertIssuer))
            return rc;
    if (codec->serial && !(record->authorityCertSerialNumber = BlobOf(context, codec->serial)))
        return SK_ERR_NOMEM;
    *out = record;
    return 0;
}

// The parts are attached to the structure as they are built, so one free at the end covers a
// failure at any step. Each later step runs only while rc is still 0.
int KeyIdFromSimple(const SKKeyIdentifier* simple, AUTHORITY_KEYID** out)
{
    AUTHORITY_KEYID* made = AUTHORITY_KEYID_new();
    if (!made)
        return SK_ERR_ASN1_NOMEM;
    int rc = 0;
    if (simple->keyIdentifier)
        rc = OctetsFromSimple(simple->keyIdentifier, &made->keyid);
    if (rc == 0 && simple->authorityCertIssuer)
        rc = GeneralNamesFromSimple(simple->authorityCertIssuer, &made->issuer);
    if (rc == 0 && simple->authorityCertSerialNumber) {
        made->serial = ASN1_INTEGER_new();
        const SKBlob& s = *simple->authorityCertSerialNumber;
        // The bytes become the integer's magnitude, most significant byte first, and the number
        // stays positive: 01 00 stands for 256. An empty serial number is refused.
        if (!made->serial || s.length <= 0 || !ASN1_STRING_set(made->serial, s.data, s.length))
            rc = SK_ERR_STRUCTURE;
    }
    if (rc) {
        AUTHORITY_KEYID_free(made);
        return rc;
    }
    *out = made;
    return 0;
}

} // namespace

namespace SealCert {

// Codes 1-4 and 6-10 get their simple record; a decoder's error ends the build.
int BuildExtensionList(SKCodecCtx* context, const X509* certificate, SKExtensionList** out)
{
    // Null when the certificate has no extensions. That is not an error: the caller gets a list
    // with count 0, provided AllocArray returns non-null for zero elements.
    const STACK_OF(X509_EXTENSION)* extensions = X509_get0_extensions(certificate);
    const int count = extensions ? sk_X509_EXTENSION_num(extensions) : 0;
    auto* list = AllocArray<SKExtensionList>(context, 1);
    auto* entries = AllocArray<SKExtension>(context, static_cast<std::size_t>(count));
    if (!list || !entries)
        return SK_ERR_NOMEM;
    for (int i = 0; i < count; ++i) {
        const X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, i);
        SKExtension& e = entries[i];
        // The casts are needed because these OpenSSL accessors take a non-const pointer; the
        // extension is only read.
        const ASN1_OBJECT* object = X509_EXTENSION_get_object(const_cast<X509_EXTENSION*>(extension));
        const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(extension));
        OidBytes(object, &e.oid, &e.oidLength);
        e.critical = X509_EXTENSION_get_critical(extension) > 0 ? 1 : 0;
        e.valueLength = ASN1_STRING_length(data);
        // Points into the certificate's own memory and is not a copy, so the list's raw values are
        // valid only while the certificate lives.
        e.value = ASN1_STRING_get0_data(data);
        const int nid = OBJ_obj2nid(object);
        // The code is written only on a match, so an extension outside the table needs the zeroed
        // entry to read as unknown. It is still listed with its OID, critical flag and raw value.
        for (const ExtensionKind& kind : EXTENSION_KINDS)
            if (kind.nid == nid)
                e.code = kind.code;
        void* record = nullptr;
        int rc = 0;
        // Each decoder is called with a null codec argument, as only the simple record is wanted.
        // The record is stored untyped, so a reader must choose the type to cast to from the
        // entry's code, following the cases below.
        switch (e.code) {
        case SEALKIT_EXT_AUTHORITY_KEY_ID:
            rc = certDecodeExtAuthorityKeyIdentifier(context, e.value, e.valueLength,
                                                     reinterpret_cast<SKKeyIdentifier**>(&record), nullptr);
            break;
        case SEALKIT_EXT_SUBJECT_KEY_ID:
            rc = certDecodeExtSubjectKeyIdentifier(context, e.value, e.valueLength, reinterpret_cast<SKBlob**>(&record),
                                                   nullptr);
            break;
        case SEALKIT_EXT_KEY_USAGE:
            rc = certDecodeExtKeyUsage(context, e.value, e.valueLength, reinterpret_cast<int**>(&record), nullptr);
            break;
        case SEALKIT_EXT_EXT_KEY_USAGE:
            rc = certDecodeExtExtKeyUsage(context, e.value, e.valueLength, reinterpret_cast<SKPurposeList**>(&record),
                                          nullptr);
            break;
        case SEALKIT_EXT_SUBJECT_ALT_NAME:
        case SEALKIT_EXT_ISSUER_ALT_NAME:
            rc = certDecodeGeneralNames(context, e.value, e.valueLength, reinterpret_cast<SKGeneralNames**>(&record),
                                        nullptr);
            break;
        case SEALKIT_EXT_BASIC_CONSTRAINTS:
            rc = certDecodeExtBasicConstraints(context, e.value, e.valueLength,
                                               reinterpret_cast<SKBasicConstraints**>(&record), nullptr);
            break;
        case SEALKIT_EXT_CRL_DIST_POINTS:
            rc = certDecodeExtCRLDistPoints(context, e.value, e.valueLength,
                                            reinterpret_cast<SKDistributionPoints**>(&record), nullptr);
            break;
        case SEALKIT_EXT_AUTHORITY_INFO_ACCESS:
            rc = certDecodeExtAuthorityInfoAccess(context, e.value, e.valueLength,
                                                  reinterpret_cast<SKAccessList**>(&record), nullptr);
            break;
        default: break;
        }
        // One malformed known extension makes the whole list fail, even if it is not critical. The
        // output pointer has not been set at that point.
        if (rc)
            return rc;
        e.record = record;
    }
    list->count = count;
    list->entries = entries;
    *out = list;
    return 0;
}

} // namespace SealCert

extern "C" {

// Subject and issuer alternative names have the same ASN.1 form, so both go through this pair of
// functions, and the caller keeps track of which one it is.
int certDecodeGeneralNames(SKCodecCtx* context, const unsigned char* der, int length, SKGeneralNames** simple,
                           GENERAL_NAMES** codec)
{
    return DecodeFrame<GENERAL_NAMES, SKGeneralNames>(context, der, length, ASN1_ITEM_rptr(GENERAL_NAMES), simple,
                                                      codec, NamesToSimple);
}

int certEncodeGeneralNames(SKCodecCtx* context, const SKGeneralNames* simple, GENERAL_NAMES* codec,
                           const unsigned char** der, int* length)
{
    return EncodeFrame<GENERAL_NAMES, SKGeneralNames>(context, simple, codec, ASN1_ITEM_rptr(GENERAL_NAMES),
                                                      SCRATCH_GENERAL_NAMES, der, length, GeneralNamesFromSimple);
}

int certDecodeExtBasicConstraints(SKCodecCtx* context, const unsigned char* der, int length,
                                  SKBasicConstraints** simple, BASIC_CONSTRAINTS** codec)
{
    return DecodeFrame<BASIC_CONSTRAINTS, SKBasicConstraints>(context, der, length, ASN1_ITEM_rptr(BASIC_CONSTRAINTS),
                                                              simple, codec, BasicToSimple);
}

int certEncodeExtBasicConstraints(SKCodecCtx* context, const SKBasicConstraints* simple, BASIC_CONSTRAINTS* codec,
                                  const unsigned char** der, int* length)
{
    return EncodeFrame<BASIC_CONSTRAINTS, SKBasicConstraints>(context, simple, codec, ASN1_ITEM_rptr(BASIC_CONSTRAINTS),
                                                              SCRATCH_BASIC_CONSTRAINTS, der, length, BasicFromSimple);
}

int certDecodeExtKeyUsage(SKCodecCtx* context, const unsigned char* der, int length, int** simple,
                          ASN1_BIT_STRING** codec)
{
    return DecodeFrame<ASN1_BIT_STRING, int>(context, der, length, ASN1_ITEM_rptr(ASN1_BIT_STRING), simple, codec,
                                             UsageToSimple);
}

// The record is a pointer to the mask, so a mask of 0 can be encoded, whereas a null pointer is an
// error unless codec is given. The mask 33 encodes to four bytes: 03 02 02 84.
int certEncodeExtKeyUsage(SKCodecCtx* context, const int* simple, ASN1_BIT_STRING* codec, const unsigned char** der,
                          int* length)
{
    return EncodeFrame<ASN1_BIT_STRING, int>(context, simple, codec, ASN1_ITEM_rptr(ASN1_BIT_STRING),
                                             SCRATCH_KEY_USAGE, der, length, UsageFromSimple);
}

int certDecodeExtExtKeyUsage(SKCodecCtx* context, const unsigned char* der, int length, SKPurposeList** simple,
                             EXTENDED_KEY_USAGE** codec)
{
    return DecodeFrame<EXTENDED_KEY_USAGE, SKPurposeList>(context, der, length, ASN1_ITEM_rptr(EXTENDED_KEY_USAGE),
                                                          simple, codec, PurposesToSimple);
}

int certEncodeExtExtKeyUsage(SKCodecCtx* context, const SKPurposeList* simple, EXTENDED_KEY_USAGE* codec,
                             const unsigned char** der, int* length)
{
    return EncodeFrame<EXTENDED_KEY_USAGE, SKPurposeList>(context, simple, codec, ASN1_ITEM_rptr(EXTENDED_KEY_USAGE),
                                                          SCRATCH_EXT_KEY_USAGE, der, length, PurposesFromSimple);
}

int certDecodeExtCRLDistPoints(SKCodecCtx* context, const unsigned char* der, int length,
                               SKDistributionPoints** simple, CRL_DIST_POINTS** codec)
{
    return DecodeFrame<CRL_DIST_POINTS, SKDistributionPoints>(context, der, length, ASN1_ITEM_rptr(CRL_DIST_POINTS),
                                                              simple, codec, PointsToSimple);
}

int certEncodeExtCRLDistPoints(SKCodecCtx* context, const SKDistributionPoints* simple, CRL_DIST_POINTS* codec,
                               const unsigned char** der, int* length)
{
    return EncodeFrame<CRL_DIST_POINTS, SKDistributionPoints>(context, simple, codec, ASN1_ITEM_rptr(CRL_DIST_POINTS),
                                                              SCRATCH_CRL_DIST_POINTS, der, length, PointsFromSimple);
}

int certDecodeExtAuthorityInfoAccess(SKCodecCtx* context, const unsigned char* der, int length,
                                     SKAccessList** simple, AUTHORITY_INFO_ACCESS** codec)
{
    return DecodeFrame<AUTHORITY_INFO_ACCESS, SKAccessList>(context, der, length,
                                                            ASN1_ITEM_rptr(AUTHORITY_INFO_ACCESS), simple, codec,
                                                            AccessToSimple);
}

int certEncodeExtAuthorityInfoAccess(SKCodecCtx* context, const SKAccessList* simple, AUTHORITY_INFO_ACCESS* codec,
                                     const unsigned char** der, int* length)
{
    return EncodeFrame<AUTHORITY_INFO_ACCESS, SKAccessList>(context, simple, codec,
                                                            ASN1_ITEM_rptr(AUTHORITY_INFO_ACCESS), SCRATCH_INFO_ACCESS,
                                                            der, length, AccessFromSimple);
}

// The extension's value is itself an octet string inside the extension's outer one. The record
// therefore holds the bare identifier, while the entry's raw value still has the inner tag and
// length in front.
int certDecodeExtSubjectKeyIdentifier(SKCodecCtx* context, const unsigned char* der, int length, SKBlob** simple,
                                      ASN1_OCTET_STRING** codec)
{
    return DecodeFrame<ASN1_OCTET_STRING, SKBlob>(context, der, length, ASN1_ITEM_rptr(ASN1_OCTET_STRING), simple,
                                                  codec, OctetsToSimple);
}

// A 20-byte identifier, the size of a SHA-1 hash, encodes to 22 bytes with its tag and length.
int certEncodeExtSubjectKeyIdentifier(SKCodecCtx* context, const SKBlob* simple, ASN1_OCTET_STRING* codec,
                                      const unsigned char** der, int* length)
{
    return EncodeFrame<ASN1_OCTET_STRING, SKBlob>(context, simple, codec, ASN1_ITEM_rptr(ASN1_OCTET_STRING),
                                                  SCRATCH_SUBJECT_KEY_ID, der, length, OctetsFromSimple);
}

int certDecodeExtAuthorityKeyIdentifier(SKCodecCtx* context, const unsigned char* der, int length,
                                        SKKeyIdentifier** simple, AUTHORITY_KEYID** codec)
{
    return DecodeFrame<AUTHORITY_KEYID, SKKeyIdentifier>(context, der, length, ASN1_ITEM_rptr(AUTHORITY_KEYID), simple,
                                                         codec, KeyIdToSimple);
}

int certEncodeExtAuthorityKeyIdentifier(SKCodecCtx* context, const SKKeyIdentifier* simple, AUTHORITY_KEYID* codec,
                                        const unsigned char** der, int* length)
{
    return EncodeFrame<AUTHORITY_KEYID, SKKeyIdentifier>(context, simple, codec, ASN1_ITEM_rptr(AUTHORITY_KEYID),
                                                         SCRATCH_AUTHORITY_KEY_ID, der, length, KeyIdFromSimple);
}

} // extern "C"
