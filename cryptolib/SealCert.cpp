// The codec context, names and string values, and the certificate object:
// X.509 certificates decoded by OpenSSL, their parts turned into the
// library's records on first use.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "SealCertInternal.h"
#include "SealInternal.h"
#include "SealPkcInternal.h"
#include "sealkit.h"

namespace {

// Ties a library attribute code to its OpenSSL NID, its label in DN text and its length limit. An
// attribute without a row can still travel in a record by its OID, but NameText leaves it out and
// CheckEntry sets no limit for it.
struct AttributeName
{
    unsigned char code;
    int nid;
    const char* shortName;
    int maximum; // characters; 0: no limit
};
const AttributeName ATTRIBUTES[] = {
    {SEALKIT_ATTR_C, NID_countryName, "c", 2},
    {SEALKIT_ATTR_L, NID_localityName, "l", 128},
    {SEALKIT_ATTR_SP, NID_stateOrProvinceName, "sp", 128},
    {SEALKIT_ATTR_O, NID_organizationName, "o", 64},
    {SEALKIT_ATTR_OU, NID_organizationalUnitName, "ou", 64},
    {SEALKIT_ATTR_CN, NID_commonName, "cn", 64},
    {SEALKIT_ATTR_EMAIL, NID_pkcs9_emailAddress, "email", 128},
};

// Linear search of the table. EntryToRecord turns a null result into code 0, and the attribute is
// then identified by its OID bytes alone.
const AttributeName* AttributeByNid(int nid)
{
    for (const AttributeName& a : ATTRIBUTES)
        if (a.nid == nid)
            return &a;
    return nullptr;
}
const AttributeName* AttributeByCode(int code)
{
    for (const AttributeName& a : ATTRIBUTES)
        if (a.code == code)
            return &a;
    return nullptr;
}

// The numbers are ASN.1 universal tags of string types whose contents are handled as plain bytes.
// The gap between the two ranges skips 23 and 24, UTCTime and GeneralizedTime. UTF8String,
// UniversalString and BMPString are left out because callers treat them separately.
bool IsByteStringType(int type)
{
    return (type >= 18 && type <= 22) || (type >= 25 && type <= 27);
}

// Bounds the joined DN text in NameText, while the limit below bounds one converted value in
// ValueText.
constexpr std::size_t DN_TEXT_LIMIT = 1008;
constexpr int DN_WIDE_LIMIT = 256;

} // namespace

namespace SealCert {

// The pool aligns its spans to 4 bytes; the records hold pointers.
void* Alloc(SKCodecCtx* context, std::size_t size)
{
    constexpr std::uintptr_t ALIGN = alignof(std::max_align_t);
    // Asks for ALIGN extra bytes so that rounding the address up cannot push the block past its
    // end.
    void* raw = context ? osMemAllocZ(context->pool, size + ALIGN) : nullptr;
    if (!raw)
        return nullptr;
    // Rounds up to the next multiple of ALIGN. With ALIGN 16, a span at 0x1004 gives 0x1010: 12
    // bytes are skipped, and of the size + 16 reserved bytes 4 remain after the block. The raw
    // address is not kept, so a block cannot be handed back singly; it lasts as long as the pool.
    return reinterpret_cast<void*>((reinterpret_cast<std::uintptr_t>(raw) + ALIGN - 1) & ~(ALIGN - 1));
}

// Copies into the context's pool with 4 bytes of room after the data, as wide as the largest
// string unit. Null means the allocation failed; an empty input still gives a non-null pointer,
// and callers rely on that difference.
unsigned char* CopyBytes(SKCodecCtx* context, const void* data, std::size_t size)
{
    auto* copy = static_cast<unsigned char*>(Alloc(context, size + 4));
    if (copy && size)
        std::memcpy(copy, data, size);
    return copy;
}

// Takes over the object whatever the outcome: on success asn1DestroyContext frees it, and if the
// list cannot grow it is freed here. A caller must therefore not free or use the object after
// false.
bool OwnItem(SKCodecCtx* context, void* object, const ASN1_ITEM* item)
{
    try {
        context->owned.push_back({object, item, nullptr});
        return true;
    } catch (const std::bad_alloc&) {
        ASN1_item_free(static_cast<ASN1_VALUE*>(object), item);
        return false;
    }
}

// The counterpart of OwnItem for objects without an ASN1_ITEM, released through a function
// pointer. The null item field is what tells asn1DestroyContext to call release, so release must
// not be null.
bool OwnObject(SKCodecCtx* context, void* object, void (*release)(void*))
{
    try {
        context->owned.push_back({object, nullptr, release});
        return true;
    } catch (const std::bad_alloc&) {
        release(object);
        return false;
    }
}

// Decodes one complete DER value and leaves it owned by the context, so the caller gets a borrowed
// pointer. The output is written on success alone.
int DecodeItem(SKCodecCtx* context, const unsigned char* der, int length, const ASN1_ITEM* item, void** out)
{
    if (!context)
        return SK_ERR_ASN1_NOMEM;
    if (!der || length <= 0)
        return SK_ERR_ASN1_TRUNCATED;
    // Drops errors left in OpenSSL's queue by earlier calls, so that a failure below is not mixed
    // up with them.
    ERR_clear_error();
    const unsigned char* at = der;
    ASN1_VALUE* value = ASN1_item_d2i(nullptr, &at, length, item);
    if (!value)
        return SealPkc::CodecError();
    // OpenSSL stops after one value and moves the cursor there. If 12 bytes are given and the
    // value takes 10, the cursor is 2 short of the end and the input is refused.
    if (at != der + length) {
        ASN1_item_free(value, item);
        return SK_ERR_ASN1_TRAILING;
    }
    if (!OwnItem(context, value, item))
        return SK_ERR_NOMEM;
    *out = value;
    return 0;
}

// Encodes through a temporary OpenSSL buffer and hands out a pool copy, so the result lives as
// long as the context and is not freed by the caller. The scratch argument is an upper bound on
// the encoded size, not a buffer; a larger encoding answers SK_ERR_ASN1_TOO_BIG.
int EncodeItem(SKCodecCtx* context, const void* value, const ASN1_ITEM* item, std::size_t scratch,
               const unsigned char** der, int* length)
{
    if (!context || !der || !length)
        return SK_ERR_ASN1_NOMEM;
    unsigned char* bytes = nullptr;
    const int size = ASN1_item_i2d(static_cast<const ASN1_VALUE*>(value), &bytes, item);
    ERR_clear_error();
    if (size <= 0)
        return SK_ERR_STRUCTURE;
    int rc = 0;
    if (static_cast<std::size_t>(size) > scratch) {
        rc = SK_ERR_ASN1_TOO_BIG;
    } else if (unsigned char* copy = CopyBytes(context, bytes, static_cast<std::size_t>(size))) {
        *der = copy;
        *length = size;
    } else {
        rc = SK_ERR_ASN1_NOMEM;
    }
    OPENSSL_free(bytes);
    return rc;
}

// Gives a view into the object, not a copy. Whatever stores this pointer, such as an SKNameEntry,
// must not outlive the object.
void OidBytes(const ASN1_OBJECT* object, const unsigned char** data, int* length)
{
    *data = OBJ_get0_data(object);
    *length = static_cast<int>(OBJ_length(object));
}

// Puts a tag and length in front of bare OID content bytes and lets OpenSSL parse the result, so
// malformed content comes back as null. The caller releases the object with ASN1_OBJECT_free.
ASN1_OBJECT* OidFromBytes(const unsigned char* data, int length)
{
    if (!data || length <= 0 || length > 0xFFFF)
        return nullptr;
    std::string der{'\x06'};
    // Lengths below 128 fit in the single length byte. Longer ones use 0x82 and two bytes, high
    // byte first: 300 becomes 82 01 2C. The limit of 0xFFFF above keeps the length within those
    // two bytes.
    if (length < 128) {
        der.push_back(static_cast<char>(length));
    } else {
        der += {'\x82', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
    }
    der.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    const auto* at = reinterpret_cast<const unsigned char*>(der.data());
    ASN1_OBJECT* object = d2i_ASN1_OBJECT(nullptr, &at, static_cast<long>(der.size()));
    ERR_clear_error();
    return object;
}

// Byte strings keep their bytes, BMPString becomes host-order units,
// UniversalString keeps its 4-byte units whole. A NUL inside a byte or BMP
// value is refused rather than cut there.
int StringToValue(SKCodecCtx* context, const ASN1_STRING* string, SKStringValue* value)
{
    const int type = ASN1_STRING_type(string);
    const unsigned char* data = ASN1_STRING_get0_data(string);
    const int length = ASN1_STRING_length(string);
    const std::size_t size = static_cast<std::size_t>(length);
    unsigned char* copy = nullptr;
    if (type == V_ASN1_UTF8STRING || IsByteStringType(type)) {
        if (std::memchr(data, 0, size))
            return SK_ERR_STRUCTURE;
        // The validator is skipped for an empty value, which is accepted here; CheckEntry is where
        // empty UTF-8 is refused.
        if (type == V_ASN1_UTF8STRING && length > 0 &&
            osValidateUTF8(reinterpret_cast<const char*>(data), length, nullptr) != 0)
            return SK_ERR_STRUCTURE;
        copy = CopyBytes(context, data, size);
    } else if (type == V_ASN1_UNIVERSALSTRING) {
        if (size % 4)
            return SK_ERR_STRUCTURE;
        copy = CopyBytes(context, data, size);
    } else if (type == V_ASN1_BMPSTRING) {
        if (size % 2)
            return SK_ERR_STRUCTURE;
        copy = CopyBytes(context, data, size);
        if (copy) {
            auto* units = reinterpret_cast<uint16_t*>(copy);
            for (std::size_t i = 0; i < size / 2; ++i) {
                // Joins two big-endian bytes into one host-order unit: 00 41 becomes 0x0041. The
                // units are written over the pool copy while the source is read from the string,
                // so the write cannot disturb bytes still to be read. Alloc's alignment is what
                // permits the uint16_t access.
                units[i] = static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
                if (!units[i])
                    return SK_ERR_STRUCTURE;
            }
        }
    } else {
        return SK_ERR_STRUCTURE;
    }
    if (!copy)
        return SK_ERR_NOMEM;
    value->type = type;
    value->length = length;
    value->data = copy;
    return 0;
}

// The inverse of StringToValue, and it also completes the caller's value: a type of 0 becomes
// PrintableString and a missing length is measured. Callers read the type and length back
// afterwards. On success the new string belongs to the caller.
int ValueToString(SKStringValue& value, ASN1_STRING** out)
{
    if (value.type == 0)
        value.type = V_ASN1_PRINTABLESTRING;
    const int type = value.type;
    if (type != V_ASN1_UTF8STRING && !IsByteStringType(type) && type != V_ASN1_UNIVERSALSTRING &&
        type != V_ASN1_BMPSTRING)
        return SK_ERR_STRUCTURE;
    if (value.length < 0 || (!value.data && value.length))
        return SK_ERR_STRUCTURE;
    // A zero length with data present means a terminated string to be measured. For BMPString the
    // count runs to the first zero unit and is stored in bytes: units 0x41, 0x42, 0 give n = 2 and
    // length 4. A zero length with null data stays an empty value.
    if (value.length == 0 && value.data) {
        if (type == V_ASN1_BMPSTRING) {
            const auto* units = static_cast<const uint16_t*>(value.data);
            int n = 0;
            while (units[n])
                ++n;
            value.length = 2 * n;
        } else {
            value.length = static_cast<int>(std::strlen(static_cast<const char*>(value.data)));
        }
    }
    // Lengths are in bytes, so a BMPString needs whole 2-byte units and a UniversalString whole
    // 4-byte units. The test comes after the measuring above so that a measured length is checked
    // too.
    if ((type == V_ASN1_BMPSTRING && value.length % 2) || (type == V_ASN1_UNIVERSALSTRING && value.length % 4))
        return SK_ERR_STRUCTURE;
    if (type == V_ASN1_UTF8STRING && value.length &&
        osValidateUTF8(static_cast<const char*>(value.data), value.length, nullptr) != 0)
        return SK_ERR_STRUCTURE;
    ASN1_STRING* string = ASN1_STRING_type_new(type);
    if (!string)
        return SK_ERR_ASN1_NOMEM;
    bool ok = true;
    if (type == V_ASN1_BMPSTRING) {
        const auto* units = static_cast<const uint16_t*>(value.data);
        std::string bytes;
        // Writes the high byte first, as BMPString requires, whatever the host's byte order; this
        // undoes the conversion in StringToValue.
        for (int i = 0; i < value.length / 2; ++i)
            bytes += {static_cast<char>(units[i] >> 8), static_cast<char>(units[i] & 0xFF)};
        ok = ASN1_STRING_set(string, bytes.data(), static_cast<int>(bytes.size()));
    } else {
        ok = ASN1_STRING_set(string, value.data, value.length);
    }
    if (!ok) {
        ASN1_STRING_free(string);
        return SK_ERR_ASN1_NOMEM;
    }
    *out = string;
    return 0;
}

// The value is copied into the pool, but the OID bytes stay inside the X509_NAME_ENTRY. A record
// is therefore valid only while both the context and the source name exist.
int EntryToRecord(SKCodecCtx* context, const X509_NAME_ENTRY* entry, SKNameEntry* out)
{
    const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
    const AttributeName* known = AttributeByNid(OBJ_obj2nid(object));
    out->code = known ? known->code : 0;
    OidBytes(object, &out->oid, &out->oidLength);
    return StringToValue(context, X509_NAME_ENTRY_get_data(entry), &out->value);
}

// One attribute per RDN: a second one in the same set is refused.
int NameToRecord(SKCodecCtx* context, const X509_NAME* name, SKName** out)
{
    const int count = X509_NAME_entry_count(name);
    auto* record = AllocArray<SKName>(context, 1);
    auto* entries = AllocArray<SKNameEntry>(context, static_cast<std::size_t>(count));
    if (!record || !entries)
        return SK_ERR_NOMEM;
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        // OpenSSL numbers the RDNs from 0 and stores that number in each entry. With one attribute
        // per RDN the number equals the entry's index; if the first RDN holds two attributes,
        // entry 1 carries set 0 instead of 1 and the name is refused.
        if (X509_NAME_ENTRY_set(entry) != i)
            return SK_ERR_STRUCTURE;
        if (const int rc = EntryToRecord(context, entry, &entries[i]))
            return rc;
    }
    record->count = count;
    record->entries = entries;
    *out = record;
    return 0;
}

// Builds one OpenSSL entry. A known code decides the attribute type and the record's OID bytes are
// then ignored; they are used for codes the table lacks. On success the caller owns the entry.
int RecordToEntry(const SKNameEntry& entry, X509_NAME_ENTRY** out)
{
    const AttributeName* known = AttributeByCode(entry.code);
    ASN1_OBJECT* object = known ? OBJ_nid2obj(known->nid) : OidFromBytes(entry.oid, entry.oidLength);
    if (!object)
        return SK_ERR_STRUCTURE;
    // A working copy, because ValueToString may fill in the type and length and the record is
    // const. The resolved type in this copy is the one given to OpenSSL below.
    SKStringValue value = entry.value;
    if (entry.code == SEALKIT_ATTR_EMAIL)
        value.type = V_ASN1_IA5STRING;
    ASN1_STRING* string = nullptr;
    int rc = ValueToString(value, &string);
    X509_NAME_ENTRY* made = nullptr;
    if (rc == 0) {
        made = X509_NAME_ENTRY_create_by_OBJ(nullptr, object, value.type, ASN1_STRING_get0_data(string),
                                             ASN1_STRING_length(string));
        rc = made ? 0 : SK_ERR_ASN1_NOMEM;
    }
    // OpenSSL has copied both the object and the string bytes into the entry, so they are released
    // on success and failure alike. Both free calls accept null, and freeing a built-in object
    // from OBJ_nid2obj has no effect.
    ASN1_STRING_free(string);
    ASN1_OBJECT_free(object);
    ERR_clear_error();
    *out = made;
    return rc;
}

// Builds the whole name or nothing: a failing entry frees what was made so far and leaves the
// output unset. A count of 0 is valid and gives an empty name.
int RecordToName(const SKName* name, X509_NAME** out)
{
    if (!name || name->count < 0 || (name->count && !name->entries))
        return SK_ERR_STRUCTURE;
    X509_NAME* made = X509_NAME_new();
    if (!made)
        return SK_ERR_ASN1_NOMEM;
    for (int i = 0; i < name->count; ++i) {
        X509_NAME_ENTRY* entry = nullptr;
        int rc = RecordToEntry(name->entries[i], &entry);
        // Position -1 appends and set 0 starts a new RDN, which keeps the record's order and the
        // rule of one attribute per RDN. OpenSSL adds a duplicate, so the local entry is freed
        // below in either case.
        if (rc == 0 && !X509_NAME_add_entry(made, entry, -1, 0))
            rc = SK_ERR_ASN1_NOMEM;
        X509_NAME_ENTRY_free(entry);
        if (rc) {
            X509_NAME_free(made);
            return rc;
        }
    }
    *out = made;
    return 0;
}

} // namespace SealCert

namespace {

using SealCert::Alloc;
using SealCert::AllocArray;
using SealCert::CopyBytes;

// A value as text of the system's multibyte code page, into text.
int ValueText(const SKStringValue& value, std::string& text)
{
    char buffer[DN_WIDE_LIMIT + 1];
    // Capacity going into the conversion and byte count coming out. The text is later taken by
    // this count, so branches that skip the conversion must set it to 0.
    int size = DN_WIDE_LIMIT;
    int rc = 0;
    if (value.type == V_ASN1_BMPSTRING) {
        rc = osWCSToMBS(static_cast<const unsigned short*>(value.data), value.length, buffer, &size);
    } else if (value.type == V_ASN1_UTF8STRING) {
        rc = value.length ? osUTF8SToMBS(static_cast<const char*>(value.data), value.length, buffer, &size) : 0;
        if (!value.length)
            size = 0;
    } else if (value.type == V_ASN1_UNIVERSALSTRING) {
        std::u16string wide;
        const auto* bytes = static_cast<const unsigned char*>(value.data);
        for (int i = 0; i + 3 < value.length; i += 4) {
            uint32_t c = static_cast<uint32_t>(bytes[i]) << 24 | static_cast<uint32_t>(bytes[i + 1]) << 16 |
                         static_cast<uint32_t>(bytes[i + 2]) << 8 | bytes[i + 3];
            // Values above 0x10FFFF and lone surrogates are not characters; they become the
            // replacement character U+FFFD and do not fail the whole name.
            if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
                c = 0xFFFD;
            // Characters beyond 16 bits become a surrogate pair. For U+1F600, subtracting 0x10000
            // leaves 0xF600; its upper part 0x3D gives 0xD83D and its low ten bits 0x200 give
            // 0xDE00.
            if (c >= 0x10000) {
                c -= 0x10000;
                wide += static_cast<char16_t>(0xD800 + (c >> 10));
                wide += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
            } else {
                wide += static_cast<char16_t>(c);
            }
        }
        if (wide.empty())
            size = 0;
        else
            rc = osWCSToMBS(reinterpret_cast<const unsigned short*>(wide.data()), static_cast<int>(wide.size() * 2),
                            buffer, &size);
    } else {
        // Byte string types are passed through without conversion. The text ends at the first NUL
        // or at the stated length, whichever comes first, and null data gives empty text.
        const auto* bytes = static_cast<const char*>(value.data);
        text.assign(bytes ? bytes : "", bytes ? strnlen(bytes, static_cast<std::size_t>(value.length)) : 0);
        return 0;
    }
    // A value whose text passes 256 bytes answers the conversion's -1002.
    if (rc)
        return rc;
    text.assign(buffer, static_cast<std::size_t>(size));
    return 0;
}

// Joins the attributes as label=value pairs, last entry first. A name stored as C=US, O=Example,
// CN=Test reads "cn=Test,o=Example,c=US". Entries whose code is not in the table are left out.
int NameText(SKCodecCtx* context, const SKName* name, SKBlob* out)
{
    if (!name || !out || (name->count && !name->entries))
        return SK_ERR_STRUCTURE;
    std::string text;
    for (int i = name->count - 1; i >= 0; --i) {
        const SKNameEntry& entry = name->entries[i];
        const AttributeName* known = AttributeByCode(entry.code);
        if (!known)
            continue;
        std::string value;
        if (const int rc = ValueText(entry.value, value))
            return rc;
        // Stops at the first value that would bring the text to the limit, keeping what is already
        // there and answering success. Because the loop runs backwards, the entries dropped are
        // those at the front of the record. The label, '=' and ',' of the new pair are not part of
        // the sum.
        if (text.size() + value.size() >= DN_TEXT_LIMIT)
            break;
        text += known->shortName;
        text += '=';
        text += value;
        text += ',';
    }
    // Each pair was added with a comma after it, so the last one is removed. The text is still
    // empty if no entry was usable, and pop_back must not run on an empty string.
    if (!text.empty())
        text.pop_back();
    unsigned char* copy = CopyBytes(context, text.data(), text.size());
    if (!copy)
        return SK_ERR_ASN1_NOMEM;
    out->data = copy;
    out->length = static_cast<int>(text.size());
    return 0;
}

// Tests for the PrintableString character set. strchr also matches the terminating NUL of its
// list, so a zero byte would pass here; PrintableText rejects zero before calling.
bool IsPrintable(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr(" '()+,-./:=?", c) != nullptr;
}

bool PrintableText(const unsigned char* data, int length)
{
    for (int i = 0; i < length; ++i)
        if (!data[i] || !IsPrintable(data[i]))
            return false;
    return true;
}

// One '@' between a local part and a domain of the characters mail allows.
bool EmailText(const unsigned char* data, int length)
{
    int at = -1;
    for (int i = 0; i < length; ++i) {
        const unsigned char c = data[i];
        if (c == '@') {
            if (at >= 0)
                return false;
            at = i;
        } else if (c <= 0x20 || c >= 0x7F || std::strchr("()<>[]:;,\\\"", c)) {
            return false;
        }
    }
    // The '@' must have something on both sides. In "a@b" it is at 1 with length 3 and passes;
    // "@b" has it at 0 and "a@" at length - 1, so both fail. Without an '@' the position is still
    // -1.
    return at > 0 && at < length - 1;
}

// Applies the type and length rules for one attribute. Limits count characters, so the byte length
// is divided by the unit size: a common name of 64 BMP units is 128 bytes and passes, while 65
// units are refused. Types outside the switch are refused, which leaves IA5String to e-mail
// addresses.
int CheckEntry(const SKNameEntry& entry)
{
    const SKStringValue& v = entry.value;
    const auto* bytes = static_cast<const unsigned char*>(v.data);
    if (v.length < 0 || (v.length && !bytes))
        return SK_ERR_STRUCTURE;
    // A country must be exactly two printable characters. A value that passes goes on to the
    // general checks below, whereas an e-mail address is decided completely in the next step.
    if (entry.code == SEALKIT_ATTR_C && (v.type != V_ASN1_PRINTABLESTRING || v.length != 2 || !PrintableText(bytes, 2)))
        return SK_ERR_STRUCTURE;
    if (entry.code == SEALKIT_ATTR_EMAIL)
        return v.type == V_ASN1_IA5STRING && v.length >= 1 && v.length <= 128 && EmailText(bytes, v.length)
                   ? 0
                   : SK_ERR_STRUCTURE;
    const AttributeName* known = AttributeByCode(entry.code);
    // Attributes without a table row get the largest int as their limit, so their type and form
    // are still checked but not their length.
    const int maximum = known ? known->maximum : 0x7FFFFFFF;
    switch (v.type) {
    case V_ASN1_UTF8STRING: {
        if (v.length == 0)
            return SK_ERR_STRUCTURE;
        int characters = 0;
        if (const int rc = osValidateUTF8(static_cast<const char*>(v.data), v.length, &characters))
            return rc;
        return characters <= maximum ? 0 : SK_ERR_STRUCTURE;
    }
    case V_ASN1_PRINTABLESTRING:
        return v.length > 0 && v.length <= maximum && PrintableText(bytes, v.length) ? 0 : SK_ERR_STRUCTURE;
    case V_ASN1_T61STRING: return v.length > 0 && v.length <= maximum ? 0 : SK_ERR_STRUCTURE;
    case V_ASN1_UNIVERSALSTRING:
        return v.length > 0 && v.length % 4 == 0 && v.length / 4 <= maximum ? 0 : SK_ERR_STRUCTURE;
    case V_ASN1_BMPSTRING:
        return v.length > 0 && v.length % 2 == 0 && v.length / 2 <= maximum ? 0 : SK_ERR_STRUCTURE;
    default: return SK_ERR_STRUCTURE;
    }
}

// struct tm counts years from 1900 and months from 0, while the record holds calendar numbers:
// tm_year 124 and tm_mon 0 become 2024 and 1.
SKTime TimeRecord(const struct tm& t)
{
    return SKTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

} // namespace

namespace SealCert {

// The signed part's DER as the certificate carries it: the first element of
// the outer SEQUENCE, read from the kept copy.
bool TbsBytes(const unsigned char* der, int length, const unsigned char** tbs, int* tbsLength)
{
    // Reads one SEQUENCE header at the given offset and reports where its content starts and how
    // long it is. A length byte with the top bit set says how many length bytes follow: 30 82 03
    // 10 gives 0x0310, or 784, with the content 4 bytes further on. One to three such bytes are
    // accepted, so the indefinite form 0x80 is refused, as is content running past the buffer.
    auto header = [&](int at, int* contentAt, int* contentLength) {
        if (at + 2 > length || der[at] != 0x30)
            return false;
        int n = der[at + 1];
        int pos = at + 2;
        if (n & 0x80) {
            const int bytes = n & 0x7F;
            if (bytes < 1 || bytes > 3 || pos + bytes > length)
                return false;
            n = 0;
            for (int i = 0; i < bytes; ++i)
                n = n << 8 | der[pos++];
        }
        if (n > length - pos)
            return false;
        *contentAt = pos;
        *contentLength = n;
        return true;
    };
    // The signature covers the inner element with its own header, so the span starts at the outer
    // content and not at the inner content. With 4-byte headers and an inner length of 500,
    // outerAt is 4, innerAt is 8, and the span is 8 + 500 - 4 = 504 bytes.
    int outerAt = 0, outerLength = 0, innerAt = 0, innerLength = 0;
    if (!header(0, &outerAt, &outerLength) || !header(outerAt, &innerAt, &innerLength))
        return false;
    *tbs = der + outerAt;
    *tbsLength = innerAt + innerLength - outerAt;
    return true;
}

// Maps a signature algorithm to the hash it uses. VerifySigned has a 20-byte digest buffer, enough
// for SHA-1, the longest hash listed; a row with a longer hash needs that buffer enlarged as well.
struct SignatureHash
{
    int nid;
    int hashId;
};
const SignatureHash SIGNATURE_HASHES[] = {
    {NID_md5WithRSAEncryption, SEALKIT_HASH_MD5}, {NID_md5WithRSA, SEALKIT_HASH_MD5},
    {NID_sha1WithRSAEncryption, SEALKIT_HASH_SHA1}, {NID_sha1WithRSA, SEALKIT_HASH_SHA1},
    {NID_md2WithRSAEncryption, SEALKIT_HASH_MD2}, {NID_md4WithRSAEncryption, SEALKIT_HASH_MD4},
};

// Answers 0 for an algorithm that is not listed, which VerifySigned reports as SK_ERR_ALGORITHM. A
// hash id used in the table must therefore not be 0.
int SignatureHashId(int nid)
{
    for (const SignatureHash& s : SIGNATURE_HASHES)
        if (s.nid == nid)
            return s.hashId;
    return 0;
}

// True for an explicit ASN.1 NULL. Parameters left out altogether have a different type in OpenSSL
// and give false.
bool NullParameter(const X509_ALGOR* algorithm)
{
    int type = 0;
    const void* value = nullptr;
    X509_ALGOR_get0(nullptr, &type, &value, algorithm);
    return type == V_ASN1_NULL;
}

int AsnTime(const ASN1_TIME* time, SKTime* out)
{
    struct tm t = {};
    // The null test has to come first, because ASN1_TIME_to_tm takes a null time to mean the
    // current time and would succeed.
    if (!time || !ASN1_TIME_to_tm(time, &t)) {
        ERR_clear_error();
        return SK_ERR_ASN1_VALUE;
    }
    *out = TimeRecord(t);
    return 0;
}

int IntegerContent(SKCodecCtx* context, const ASN1_INTEGER* integer, SKBlob* out)
{
    // The INTEGER's content octets, sign byte included.
    unsigned char* der = nullptr;
    const int size = i2d_ASN1_INTEGER(integer, &der);
    const unsigned char* at = der;
    long contentLength = 0;
    int tag = 0, cls = 0;
    // Encodes the number and steps over the tag and length, which moves the cursor to the content.
    // Serial 128 encodes as 02 02 00 80, so the result is 00 80, the leading zero marking it as
    // positive. Bit 0x80 in the answer is OpenSSL's error mark, also used here when the encoding
    // itself failed.
    const int info = size > 0 ? ASN1_get_object(&at, &contentLength, &tag, &cls, size) : 0x80;
    // The cursor points into the temporary encoding, so the copy must be made before that buffer
    // is freed.
    unsigned char* copy = info & 0x80 ? nullptr : CopyBytes(context, at, static_cast<std::size_t>(contentLength));
    OPENSSL_free(der);
    ERR_clear_error();
    if (!copy)
        return SK_ERR_NOMEM;
    *out = SKBlob{static_cast<int>(contentLength), copy};
    return 0;
}

// Checks a signature over the first element of a signed structure with the issuer's key. Algorithm
// and parameters are tested before the key is fetched, so an unsupported algorithm is reported
// without decoding it. The issuer is not const because certGetPKCContext may decode and cache its
// key. The final answer is pkcVerify's own.
int VerifySigned(const unsigned char* der, int length, const X509_ALGOR* algorithm, const ASN1_BIT_STRING* signature,
                 SKCert* issuer)
{
    if (!NullParameter(algorithm))
        return SK_ERR_STRUCTURE;
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    const int hashId = SignatureHashId(OBJ_obj2nid(object));
    if (!hashId)
        return SK_ERR_ALGORITHM;
    SKPkcCtx* pkc = nullptr;
    if (const int rc = certGetPKCContext(issuer, &pkc))
        return rc;
    const unsigned char* tbs = nullptr;
    int tbsLength = 0;
    if (!TbsBytes(der, length, &tbs, &tbsLength))
        return SK_ERR_ASN1_VALUE;
    unsigned char digest[20];
    int digestLength = 0;
    if (const int rc = hashAlgData(hashId, tbs, tbsLength, digest, &digestLength))
        return rc;
    return pkcVerify(pkc, hashId, digest, digestLength, ASN1_STRING_get0_data(signature),
                     ASN1_STRING_length(signature));
}

} // namespace SealCert

// Holds one certificate and the parts decoded from it so far. A bit in flags says that the
// matching part is filled in and may be returned without decoding. Names, texts and DER copies
// live in the codec's pool, while x509 and pkc are owned separately and released by certDestroy.
struct SKCert
{
    unsigned flags;
    SKCodecCtx* codec;
    unsigned char* der;
    int derLength;
    X509* x509;
    SKName* names[2]; // issuer, subject
    SKBlob texts[2];
    SKBlob nameDers[2];
    SKTime notBefore;
    SKTime notAfter;
    // Has no bit in flags; a non-null data pointer marks it as filled.
    SKBlob serial;
    SKBlob spki;
    SKPkcCtx* pkc;
    SKExtensionList* extensions;
    unsigned char md5[16];
    unsigned char sha1[20];
};

namespace SealCert {
int BuildExtensionList(SKCodecCtx* context, const X509* certificate, SKExtensionList** out);
}

namespace {

// Fills the record, text and DER of one name, 0 for the issuer and 1 for the subject. The results
// stay in locals until every step has succeeded, so a failure leaves the cached fields and the
// flag untouched and a later call tries again. Pool memory used by a failed try is released with
// the context.
int DecodeName(SKCert* cert, int which)
{
    const unsigned flag = which == 0 ? SEALKIT_CERT_ISSUER : SEALKIT_CERT_SUBJECT;
    if (cert->flags & flag)
        return 0;
    const X509_NAME* name = which == 0 ? X509_get_issuer_name(cert->x509) : X509_get_subject_name(cert->x509);
    SKName* record = nullptr;
    if (const int rc = SealCert::NameToRecord(cert->codec, name, &record))
        return rc;
    SKBlob text{};
    if (const int rc = NameText(cert->codec, record, &text))
        return rc;
    const unsigned char* der = nullptr;
    std::size_t derLength = 0;
    if (!X509_NAME_get0_der(const_cast<X509_NAME*>(name), &der, &derLength))
        return SK_ERR_ASN1_NOMEM;
    unsigned char* derCopy = CopyBytes(cert->codec, der, derLength);
    if (!derCopy)
        return SK_ERR_NOMEM;
    cert->names[which] = record;
    cert->texts[which] = text;
    cert->nameDers[which] = SKBlob{static_cast<int>(derLength), derCopy};
    cert->flags |= flag;
    return 0;
}

int DecodeValidity(SKCert* cert)
{
    if (cert->flags & SEALKIT_CERT_VALIDITY)
        return 0;
    // Both dates are converted before either is stored, so a bad second date does not leave half a
    // validity period behind.
    struct tm before = {}, after = {};
    if (!ASN1_TIME_to_tm(X509_get0_notBefore(cert->x509), &before) ||
        !ASN1_TIME_to_tm(X509_get0_notAfter(cert->x509), &after)) {
        ERR_clear_error();
        return SK_ERR_ASN1_VALUE;
    }
    cert->notBefore = TimeRecord(before);
    cert->notAfter = TimeRecord(after);
    cert->flags |= SEALKIT_CERT_VALIDITY;
    return 0;
}

// Caches the full SubjectPublicKeyInfo, algorithm and key bits together. certGetPublicKeyDER
// returns the key bits without the algorithm.
int DecodePublicKey(SKCert* cert)
{
    if (cert->flags & SEALKIT_CERT_PUBLIC_KEY)
        return 0;
    unsigned char* der = nullptr;
    const int size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert->x509), &der);
    if (size <= 0)
        return SK_ERR_ASN1_NOMEM;
    unsigned char* copy = CopyBytes(cert->codec, der, static_cast<std::size_t>(size));
    OPENSSL_free(der);
    if (!copy)
        return SK_ERR_NOMEM;
    cert->spki = SKBlob{size, copy};
    cert->flags |= SEALKIT_CERT_PUBLIC_KEY;
    return 0;
}

// Creates the RSA context from the certificate's key bits. The public key info is decoded first,
// so success here leaves both parts cached. Only an rsaEncryption key with an explicit NULL
// parameter is accepted; other algorithms answer SK_ERR_ALGORITHM once the parameter test has
// passed.
int DecodePkc(SKCert* cert)
{
    if (cert->flags & SEALKIT_CERT_PKC)
        return 0;
    if (const int rc = DecodePublicKey(cert))
        return rc;
    const unsigned char* key = nullptr;
    int keyLength = 0;
    X509_ALGOR* algorithm = nullptr;
    ASN1_OBJECT* object = nullptr;
    if (!X509_PUBKEY_get0_param(&object, &key, &keyLength, &algorithm, X509_get_X509_PUBKEY(cert->x509)))
        return SK_ERR_STRUCTURE;
    if (!SealCert::NullParameter(algorithm))
        return SK_ERR_STRUCTURE;
    if (OBJ_obj2nid(object) != NID_rsaEncryption)
        return SK_ERR_ALGORITHM;
    SKPkcCtx* pkc = nullptr;
    int rc = pkcCreate(SEALKIT_PKC_RSA, &pkc);
    if (rc == 0)
        rc = pkcCtrl(pkc, 5, keyLength, const_cast<unsigned char*>(key), nullptr, nullptr);
    if (rc) {
        pkcDestroy(pkc);
        return rc;
    }
    // From here the certificate owns the context and certDestroy releases it. Before this point a
    // failure must destroy it locally.
    cert->pkc = pkc;
    cert->flags |= SEALKIT_CERT_PKC;
    return 0;
}

int DecodeExtensions(SKCert* cert)
{
    if (cert->flags & SEALKIT_CERT_EXTENSIONS)
        return 0;
    if (const int rc = SealCert::BuildExtensionList(cert->codec, cert->x509, &cert->extensions))
        return rc;
    cert->flags |= SEALKIT_CERT_EXTENSIONS;
    return 0;
}

// Hashes the complete certificate DER from the kept copy. The flag selects both the algorithm and
// the destination: the MD5 flag picks the 16-byte field, and another flag is treated as SHA-1 with
// its 20-byte field.
int DecodeThumbprint(SKCert* cert, unsigned flag)
{
    if (cert->flags & flag)
        return 0;
    const bool md5 = flag == SEALKIT_CERT_MD5;
    int length = 0;
    if (const int rc = hashAlgData(md5 ? SEALKIT_HASH_MD5 : SEALKIT_HASH_SHA1, cert->der, cert->derLength,
                                   md5 ? cert->md5 : cert->sha1, &length))
        return rc;
    cert->flags |= flag;
    return 0;
}

// Getters call this before touching the certificate, since x509 stays null until certDecode has
// parsed something.
bool Decoded(const SKCert* cert) { return cert && cert->x509; }

} // namespace

extern "C" {

// The output is cleared first, so a caller sees null after a failure. The pool's own out-of-memory
// code is translated to this module's; other codes pass through.
int asn1CreateContext(SKCodecCtx** context)
{
    if (!context)
        return SK_ERR_NOMEM;
    *context = nullptr;
    auto* made = new (std::nothrow) SKCodecCtx;
    if (!made)
        return SK_ERR_NOMEM;
    if (const int rc = osCreateMemPool(&made->pool)) {
        delete made;
        return rc == SK_ERR_NOMEM_UTIL ? SK_ERR_NOMEM : rc;
    }
    *context = made;
    return 0;
}

void asn1DestroyContext(SKCodecCtx* context)
{
    if (!context)
        return;
    // Objects are released in reverse order of registration, so a later object may refer to an
    // earlier one. The pool goes last because the list is still in use until then and pool memory
    // backs the records handed out.
    for (auto it = context->owned.rbegin(); it != context->owned.rend(); ++it) {
        if (it->item)
            ASN1_item_free(static_cast<ASN1_VALUE*>(it->object), it->item);
        else
            it->release(it->object);
    }
    osDestroyMemPool(context->pool);
    delete context;
}

int certCreate(SKCert** certificate)
{
    if (!certificate)
        return SK_ERR_NOMEM;
    *certificate = nullptr;
    // The braces zero the whole object. Empty flags and null pointers are what the decoders take
    // as not decoded yet and what certDestroy relies on for a certificate that was never decoded.
    auto* made = new (std::nothrow) SKCert{};
    if (!made)
        return SK_ERR_NOMEM;
    if (const int rc = asn1CreateContext(&made->codec)) {
        delete made;
        return rc;
    }
    *certificate = made;
    return 0;
}

// Ends the life of whatever the getters returned by pointer: names, blobs, times, the key context
// and the OpenSSL names. Name records hold OID pointers into x509, so none of them may be used
// after this call.
void certDestroy(SKCert* certificate)
{
    if (!certificate)
        return;
    pkcDestroy(certificate->pkc);
    X509_free(certificate->x509);
    asn1DestroyContext(certificate->codec);
    delete certificate;
}

// Parses the DER once per object; a second call after a successful parse is refused. The bits in
// flags choose which parts to decode at once, and getters decode the remaining ones on demand.
int certDecode(SKCert* certificate, const unsigned char* der, int length, int flags)
{
    if (!certificate || certificate->x509)
        return SK_ERR_STRUCTURE;
    if (!der || length <= 0)
        return SK_ERR_ASN1_TRUNCATED;
    unsigned char* copy = CopyBytes(certificate->codec, der, static_cast<std::size_t>(length));
    if (!copy)
        return SK_ERR_NOMEM;
    // The X509 is created beforehand so that it is tied to the library's own OpenSSL context;
    // d2i_X509 then fills this object instead of making one in the default context.
    X509* x509 = X509_new_ex(SealInternal::LibraryContext(), nullptr);
    if (!x509)
        return SK_ERR_NOMEM;
    ERR_clear_error();
    const unsigned char* at = copy;
    if (!d2i_X509(&x509, &at, length)) {
        X509_free(x509);
        return SealPkc::CodecError();
    }
    if (at != copy + length) {
        X509_free(x509);
        return SK_ERR_ASN1_TRAILING;
    }
    // The certificate counts as decoded from this point. If a requested part fails below, its
    // error is returned but the parsed certificate stays, so other getters still work and a later
    // call can try that part again.
    certificate->x509 = x509;
    certificate->der = copy;
    certificate->derLength = length;
    const unsigned f = static_cast<unsigned>(flags);
    int rc = 0;
    // Parts are decoded in a fixed order, and the first error stops the ones after it.
    if (!rc && (f & SEALKIT_CERT_ISSUER))
        rc = DecodeName(certificate, 0);
    if (!rc && (f & SEALKIT_CERT_SUBJECT))
        rc = DecodeName(certificate, 1);
    if (!rc && (f & SEALKIT_CERT_VALIDITY))
        rc = DecodeValidity(certificate);
    if (!rc && (f & SEALKIT_CERT_PUBLIC_KEY))
        rc = DecodePublicKey(certificate);
    if (!rc && (f & SEALKIT_CERT_PKC))
        rc = DecodePkc(certificate);
    if (!rc && (f & SEALKIT_CERT_EXTENSIONS))
        rc = DecodeExtensions(certificate);
    if (!rc && (f & SEALKIT_CERT_MD5))
        rc = DecodeThumbprint(certificate, SEALKIT_CERT_MD5);
    if (!rc && (f & SEALKIT_CERT_SHA1))
        rc = DecodeThumbprint(certificate, SEALKIT_CERT_SHA1);
    return rc;
}

// Gives the encoded number, which is one less than the usual name: a v3 certificate answers 2.
int certGetVersion(SKCert* certificate, int* version)
{
    if (!Decoded(certificate) || !version)
        return SK_ERR_STRUCTURE;
    *version = static_cast<int>(X509_get_version(certificate->x509));
    return 0;
}

int certGetSerialNumber(SKCert* certificate, SKBlob* serial)
{
    if (!Decoded(certificate) || !serial)
        return SK_ERR_STRUCTURE;
    // Converted on the first call and kept. A failed conversion leaves the pointer null, so the
    // next call tries again.
    if (!certificate->serial.data)
        if (const int rc = SealCert::IntegerContent(certificate->codec, X509_get0_serialNumber(certificate->x509),
                                                    &certificate->serial))
            return rc;
    *serial = certificate->serial;
    return 0;
}

int certGetIssuer(SKCert* certificate, SKName** name)
{
    if (!Decoded(certificate) || !name)
        return SK_ERR_STRUCTURE;
    if (const int rc = DecodeName(certificate, 0))
        return rc;
    *name = certificate->names[0];
    return 0;
}

int certGetSubject(SKCert* certificate, SKName** name)
{
    if (!Decoded(certificate) || !name)
        return SK_ERR_STRUCTURE;
    if (const int rc = DecodeName(certificate, 1))
        return rc;
    *name = certificate->names[1];
    return 0;
}

// Lends the name held inside the certificate. It must not be freed, and it ends with the
// certificate.
int certGetIssuerPKIName(SKCert* certificate, X509_NAME** name)
{
    if (!Decoded(certificate) || !name)
        return SK_ERR_STRUCTURE;
    *name = X509_get_issuer_name(certificate->x509);
    return 0;
}

int certGetSubjectPKIName(SKCert* certificate, X509_NAME** name)
{
    if (!Decoded(certificate) || !name)
        return SK_ERR_STRUCTURE;
    *name = X509_get_subject_name(certificate->x509);
    return 0;
}

int certGetIssuerDN(SKCert* certificate, SKBlob* text)
{
    if (!Decoded(certificate) || !text)
        return SK_ERR_STRUCTURE;
    if (const int rc = DecodeName(certificate, 0))
        return rc;
    *text = certificate->texts[0];
    return 0;
}

int certGetSubjectDN(SKCert* certificate, SKBlob* text)
{
    if (!Decoded(certificate) || !text)
        return SK_ERR_STRUCTURE;
    if (const int rc = DecodeName(certificate, 1))
        return rc;
    *text = certificate->texts[1];
    return 0;
}

// Reads OpenSSL's encoding directly and does not go through DecodeName. It therefore also works
// for names that NameToRecord refuses, such as an RDN with two attributes, and certIsIssuedBy
// depends on that.
int certGetIssuerDER(SKCert* certificate, SKBlob* der)
{
    if (!Decoded(certificate) || !der)
        return SK_ERR_STRUCTURE;
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    if (!X509_NAME_get0_der(X509_get_issuer_name(certificate->x509), &bytes, &size))
        return SK_ERR_ASN1_NOMEM;
    *der = SKBlob{static_cast<int>(size), bytes};
    return 0;
}

int certGetSubjectDER(SKCert* certificate, SKBlob* der)
{
    if (!Decoded(certificate) || !der)
        return SK_ERR_STRUCTURE;
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    if (!X509_NAME_get0_der(X509_get_subject_name(certificate->x509), &bytes, &size))
        return SK_ERR_ASN1_NOMEM;
    *der = SKBlob{static_cast<int>(size), bytes};
    return 0;
}

// Either output may be null if the caller wants just one date. The pointers lead into the
// certificate object itself, so changing a time through them changes the cached value.
int certGetValidDuration(SKCert* certificate, SKTime** notBefore, SKTime** notAfter)
{
    if (!Decoded(certificate))
        return SK_ERR_STRUCTURE;
    if (const int rc = DecodeValidity(certificate))
        return rc;
    if (notBefore)
        *notBefore = &certificate->notBefore;
    if (notAfter)
        *notAfter = &certificate->notAfter;
    return 0;
}

int certGetSubjectPublicKeyInfoDER(SKCert* certificate, SKBlob* der)
{
    if (!Decoded(certificate) || !der)
        return SK_ERR_STRUCTURE;
    if (const int rc = DecodePublicKey(certificate))
        return rc;
    *der = certificate->spki;
    return 0;
}

// Returns the content of the key's BIT STRING, for RSA the encoded modulus and exponent, as a view
// into the X509. Nothing is copied or cached.
int certGetPublicKeyDER(SKCert* certificate, SKBlob* der)
{
    if (!Decoded(certificate) || !der)
        return SK_ERR_STRUCTURE;
    const unsigned char* key = nullptr;
    int keyLength = 0;
    if (!X509_PUBKEY_get0_param(nullptr, &key, &keyLength, nullptr, X509_get_X509_PUBKEY(certificate->x509)))
        return SK_ERR_STRUCTURE;
    *der = SKBlob{keyLength, key};
    return 0;
}

// Repeated calls return the same context, which stays owned by the certificate and must not be
// destroyed by the caller.
int certGetPKCContext(SKCert* certificate, SKPkcCtx** context)
{
    if (!Decoded(certificate) || !context)
        return SK_ERR_STRUCTURE;
    if (const int rc = DecodePkc(certificate))
        return rc;
    *context = certificate->pkc;
    return 0;
}

int certGetExtesions(SKCert* certificate, SKExtensionList** extensions)
{
    if (!Decoded(certificate) || !extensions)
        return SK_ERR_STRUCTURE;
    if (const int rc = DecodeExtensions(certificate))
        return rc;
    *extensions = certificate->extensions;
    return 0;
}

int certGetCertDER(SKCert* certificate, SKBlob* der)
{
    if (!Decoded(certificate) || !der)
        return SK_ERR_STRUCTURE;
    *der = SKBlob{certificate->derLength, certificate->der};
    return 0;
}

// The blob points at the array inside the certificate, so it stays valid until certDestroy.
int certGetThumbPrintMD5(SKCert* certificate, SKBlob* digest)
{
    if (!Decoded(certificate) || !digest)
        return SK_ERR_STRUCTURE;
    if (const int rc = DecodeThumbprint(certificate, SEALKIT_CERT_MD5))
        return rc;
    *digest = SKBlob{16, certificate->md5};
    return 0;
}

int certGetThumbPrintSHA1(SKCert* certificate, SKBlob* digest)
{
    if (!Decoded(certificate) || !digest)
        return SK_ERR_STRUCTURE;
    if (const int rc = DecodeThumbprint(certificate, SEALKIT_CERT_SHA1))
        return rc;
    *digest = SKBlob{20, certificate->sha1};
    return 0;
}

// Checks the name link and then the signature. The validity dates and extensions are not
// consulted, so a caller who needs them must look separately.
int certIsIssuedBy(SKCert* certificate, SKCert* issuer)
{
    if (!Decoded(certificate) || !Decoded(issuer))
        return SK_ERR_STRUCTURE;
    SKBlob issuerName{}, subjectName{};
    if (const int rc = certGetIssuerDER(certificate, &issuerName))
        return rc;
    if (const int rc = certGetSubjectDER(issuer, &subjectName))
        return rc;
    // Names are compared byte for byte in their DER form. The same text stored as PrintableString
    // in one and UTF8String in the other does not match and gives SK_ERR_ISSUER. This test comes
    // first because it needs neither a hash nor the issuer's key.
    if (issuerName.length != subjectName.length ||
        std::memcmp(issuerName.data, subjectName.data, static_cast<std::size_t>(issuerName.length)) != 0)
        return SK_ERR_ISSUER;
    const ASN1_BIT_STRING* signature = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    X509_get0_signature(&signature, &algorithm, certificate->x509);
    return SealCert::VerifySigned(certificate->der, certificate->derLength, algorithm, signature, issuer);
}

// Stops at the first entry that breaks a rule and returns its error. A name without entries
// passes.
int certCheckCERTName(const SKName* name)
{
    if (!name || name->count < 0 || (name->count && !name->entries))
        return SK_ERR_STRUCTURE;
    for (int i = 0; i < name->count; ++i)
        if (const int rc = CheckEntry(name->entries[i]))
            return rc;
    return 0;
}

// The new name belongs to the context, so the caller must not free it. If it cannot be registered,
// OwnItem has already freed it.
int certCERTNameToPKIName(SKCodecCtx* context, const SKName* name, X509_NAME** out)
{
    if (!context || !out)
        return SK_ERR_ASN1_NOMEM;
    X509_NAME* made = nullptr;
    if (const int rc = SealCert::RecordToName(name, &made))
        return rc;
    if (!SealCert::OwnItem(context, made, ASN1_ITEM_rptr(X509_NAME)))
        return SK_ERR_ASN1_NOMEM;
    *out = made;
    return 0;
}

// The record's OID pointers lead into the given name, which must be kept alive as long as the
// record is used.
int certPKINameToCERTName(SKCodecCtx* context, const X509_NAME* name, SKName** out)
{
    if (!context || !name || !out)
        return SK_ERR_NOMEM;
    return SealCert::NameToRecord(context, name, out);
}

int certCERTNameToDN(SKCodecCtx* context, const SKName* name, SKBlob* text)
{
    if (!context)
        return SK_ERR_ASN1_NOMEM;
    return NameText(context, name, text);
}

// Encodes one string value as DER. The caller's value is updated on the way: a type of 0 becomes
// PrintableString and a zero length with data present is replaced by the measured one. Both are
// needed below for the tag and the size limit.
int certEncodeCharData(SKCodecCtx* context, SKStringValue* value, const unsigned char** der, int* length)
{
    if (!context || !value)
        return SK_ERR_STRUCTURE;
    ASN1_STRING* string = nullptr;
    if (const int rc = SealCert::ValueToString(*value, &string))
        return rc;
    ASN1_TYPE* any = ASN1_TYPE_new();
    if (!any) {
        ASN1_STRING_free(string);
        return SK_ERR_ASN1_NOMEM;
    }
    // Hands the string over to the ASN1_TYPE, so freeing that also frees the string, and it must
    // not be freed on its own from here on.
    ASN1_TYPE_set(any, value->type, string);
    // The value's tag and length take at most 8 bytes beside it.
    const int rc = SealCert::EncodeItem(context, any, ASN1_ITEM_rptr(ASN1_ANY),
                                        static_cast<std::size_t>(value->length) + 8, der, length);
    ASN1_TYPE_free(any);
    // A bad value has already been reported by ValueToString, so a structure error at this stage
    // comes from the encoding step and is returned as SK_ERR_ASN1_NOMEM.
    return rc == SK_ERR_STRUCTURE ? SK_ERR_ASN1_NOMEM : rc;
}

int certDecodeCharData(SKCodecCtx* context, const unsigned char* der, int length, SKStringValue* value)
{
    if (!value)
        return SK_ERR_STRUCTURE;
    void* decoded = nullptr;
    if (const int rc = SealCert::DecodeItem(context, der, length, ASN1_ITEM_rptr(ASN1_ANY), &decoded))
        return rc;
    const auto* any = static_cast<const ASN1_TYPE*>(decoded);
    const int type = ASN1_TYPE_get(any);
    // Screens the type before the union is read as a string: BOOLEAN, NULL and OBJECT store
    // something else there, and the constructed types hold a whole encoding. Remaining types that
    // are not text, such as INTEGER, are refused by StringToValue.
    if (type == V_ASN1_SEQUENCE || type == V_ASN1_SET || type == V_ASN1_OBJECT || type == V_ASN1_NULL ||
        type == V_ASN1_BOOLEAN || type == V_ASN1_OTHER || !any->value.asn1_string)
        return SK_ERR_STRUCTURE;
    return SealCert::StringToValue(context, any->value.asn1_string, value);
}

int certPKCCtxToPKISubjectPublicKeyInfo(SKCodecCtx* context, SKPkcCtx* pkc, X509_PUBKEY** out)
{
    if (!context || !pkc || !out)
        return SK_ERR_NOMEM;
    int id = 0;
    if (pkcCtrl(pkc, 0, 0, &id, nullptr, nullptr) != 0 || id != SEALKIT_PKC_RSA)
        return SK_ERR_ALGORITHM;
    int size = 0;
    // The first call asks for the size alone and the second fills a buffer of that size, updating
    // it to the length used for the key.
    if (const int rc = pkcCtrl(pkc, 1, 0, nullptr, &size, nullptr))
        return rc;
    // The buffer comes from OpenSSL's allocator because X509_PUBKEY takes it over and frees it
    // with OPENSSL_free. Asking for at least one byte avoids a zero-size request, which returns
    // null and would look like a lack of memory.
    auto* der = static_cast<unsigned char*>(OPENSSL_malloc(static_cast<std::size_t>(size > 0 ? size : 1)));
    if (!der)
        return SK_ERR_NOMEM;
    if (const int rc = pkcCtrl(pkc, 1, 0, der, &size, nullptr)) {
        OPENSSL_free(der);
        return rc;
    }
    X509_PUBKEY* made = X509_PUBKEY_new();
    // On success the key structure owns the buffer, so it is freed here only when this call, or
    // the allocation before it, has failed.
    if (!made || !X509_PUBKEY_set0_param(made, OBJ_nid2obj(NID_rsaEncryption), V_ASN1_NULL, nullptr, der, size)) {
        OPENSSL_free(der);
        X509_PUBKEY_free(made);
        return SK_ERR_NOMEM;
    }
    if (!SealCert::OwnItem(context, made, ASN1_ITEM_rptr(X509_PUBKEY)))
        return SK_ERR_NOMEM;
    *out = made;
    return 0;
}

} // extern "C"
