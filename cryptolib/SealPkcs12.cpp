// PKCS #12: the exporter writes one unencrypted SafeContents holding a triple
// DES shrouded key bag and the certificate bags under an HMAC-SHA-1 MAC; the
// importer reads the password-based ciphers of the PKCS #12 table. The DER is
// written and read here by a small definite-length coder, every length
// checked against what holds it.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "SealFormsInternal.h"
#include "sealkit.h"

namespace {

using SealForms::SecretBytes;
using Der = std::string;

// OID content bytes.
const Der OID_DATA("\x2A\x86\x48\x86\xF7\x0D\x01\x07\x01", 9);
const Der OID_ENCRYPTED_DATA("\x2A\x86\x48\x86\xF7\x0D\x01\x07\x06", 9);
const Der OID_SHROUDED_KEY_BAG("\x2A\x86\x48\x86\xF7\x0D\x01\x0C\x0A\x01\x02", 11);
const Der OID_CERT_BAG("\x2A\x86\x48\x86\xF7\x0D\x01\x0C\x0A\x01\x03", 11);
const Der OID_X509_CERTIFICATE("\x2A\x86\x48\x86\xF7\x0D\x01\x09\x16\x01", 10);
const Der OID_FRIENDLY_NAME("\x2A\x86\x48\x86\xF7\x0D\x01\x09\x14", 9);
const Der OID_LOCAL_KEY_ID("\x2A\x86\x48\x86\xF7\x0D\x01\x09\x15", 9);
const Der OID_SHA1("\x2B\x0E\x03\x02\x1A", 5);
// Shared start of the password-based cipher OIDs. One more byte, the last arc, picks the row of
// PBE_CIPHERS, so a matching OID is 10 bytes long.
const Der OID_PBE_PREFIX("\x2A\x86\x48\x86\xF7\x0D\x01\x0C\x01", 9);

// Used for all three derivations of an export and written into the file twice, beside the key salt
// and beside the MAC salt, so that a reader can repeat them.
constexpr int EXPORT_ITERATIONS = 2000;
// A file's own iteration count is bounded so that a crafted file cannot hold
// the caller for hours.
constexpr long MAX_ITERATIONS = 10000000;
// Written on the key bag and on the last certificate bag, which is how a reader pairs the two.
const unsigned char LOCAL_KEY_ID[4] = {0x00, 0x11, 0x22, 0x33};

enum : unsigned char {
    TAG_INTEGER = 0x02,
    TAG_OCTETS = 0x04,
    TAG_NULL = 0x05,
    TAG_OID = 0x06,
    TAG_BMP = 0x1E,
    TAG_SEQUENCE = 0x30,
    TAG_SET = 0x31,
    // Constructed, for an explicit wrapper that holds a whole TLV; TAG_IMPLICIT0 is the primitive
    // form, whose content is the bytes themselves.
    TAG_CONTEXT0 = 0xA0,
    TAG_IMPLICIT0 = 0x80,
};

// Writing.
Der Tlv(unsigned char tag, const Der& content)
{
    Der out(1, static_cast<char>(tag));
    const std::size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<char>(n));
    } else {
        Der bytes;
        for (std::size_t v = n; v; v >>= 8)
            bytes.insert(bytes.begin(), static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(0x80 | bytes.size()));
        out += bytes;
    }
    return out + content;
}
Der Bytes(const unsigned char* data, std::size_t size) { return Der(reinterpret_cast<const char*>(data), size); }
Der SmallInteger(int value)
{
    Der content;
    // The value must not be negative, because the shift would then never reach zero.
    for (int v = value; v; v >>= 8)
        content.insert(content.begin(), static_cast<char>(v & 0xFF));
    // DER integers are signed, so a leading byte with its top bit set needs a zero before it: 128
    // becomes 00 80, while 2000 stays 07 D0. Zero itself still needs one byte.
    if (content.empty() || (static_cast<unsigned char>(content[0]) & 0x80))
        content.insert(content.begin(), '\0');
    return Tlv(TAG_INTEGER, content);
}
// SET OF in DER order.
Der SetOf(std::vector<Der> items)
{
    // std::string compares its characters as unsigned bytes, which is the order DER asks for.
    // Since the length byte comes early, it often decides: the local key id attribute starts 30 13
    // and sorts after an empty friendly name (30 0F) but before one of three characters (30 15).
    std::sort(items.begin(), items.end());
    Der content;
    for (const Der& d : items)
        content += d;
    return Tlv(TAG_SET, content);
}

// Reading: one TLV of single-byte tag and definite length inside a span.
struct Span
{
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// On success the input moves past the element and content covers its value; on failure both stay
// as they were. For 30 82 01 2C the header is 4 bytes and the content 300, so the input advances
// by 304.
int Next(Span& in, unsigned char* tag, Span* content)
{
    if (in.size < 2)
        return SK_ERR_ASN1_TRUNCATED;
    const unsigned char t = in.data[0];
    // All five low bits set announce a tag number that goes on in further bytes, which this reader
    // does not take.
    if ((t & 0x1F) == 0x1F)
        return SK_ERR_ASN1_TAG;
    std::size_t at = 2, length = in.data[1];
    if (length & 0x80) {
        const std::size_t bytes = length & 0x7F;
        // A count of zero is the indefinite form. Four bytes at most also keep the shifted length
        // within a 32-bit size_t.
        if (bytes == 0 || bytes > 4)
            return SK_ERR_ASN1_LENGTH;
        if (in.size - 2 < bytes)
            return SK_ERR_ASN1_TRUNCATED;
        length = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            length = length << 8 | in.data[at++];
    }
    // Compared by subtraction, because adding at and length could wrap; at never exceeds the size
    // here.
    if (length > in.size - at)
        return SK_ERR_ASN1_LENGTH;
    *tag = t;
    content->data = in.data + at;
    content->size = length;
    in.data += at + length;
    in.size -= at + length;
    return 0;
}

// A wrong tag is noticed only after the input has moved on, so a caller can't retry the same
// element with another tag.
int Expect(Span& in, unsigned char tag, Span* content)
{
    unsigned char got = 0;
    if (const int rc = Next(in, &got, content))
        return rc;
    return got == tag ? 0 : SK_ERR_ASN1_TAG;
}

bool Is(const Span& s, const Der& bytes)
{
    // The sizes are compared first, which keeps memcmp inside both buffers.
    return s.size == bytes.size() && std::memcmp(s.data, bytes.data(), s.size) == 0;
}

int ReadCount(const Span& integer, long* value)
{
    // At most four bytes with the top bit clear means a largest value of 0x7FFFFFFF, which fits a
    // 32-bit long. Zero passes here, so callers check the lower bound themselves.
    if (integer.size == 0 || integer.size > 4 || (integer.data[0] & 0x80))
        return SK_ERR_STRUCTURE;
    long v = 0;
    for (std::size_t i = 0; i < integer.size; ++i)
        v = v << 8 | integer.data[i];
    *value = v;
    return 0;
}

// Password to its two-byte form: 00 and each byte, then 00 00.
int TwoBytePassword(const char* password, int length, SecretBytes& out)
{
    length = SealForms::TextLength(password, length);
    if (length < 0 || (!password && length))
        return SK_ERR_STRUCTURE;
    // Callers convert the password before entering their own try block, so the allocation failure
    // is handled here.
    try {
        out.assign(static_cast<std::size_t>(length) * 2 + 2, 0);
    } catch (const std::bad_alloc&) {
        return SK_ERR_NOMEM;
    }
    // The buffer is already zero, so only the odd positions are filled: "ab" becomes 00 61 00 62
    // 00 00. An empty password still gives the two closing zeros.
    for (int i = 0; i < length; ++i)
        out[static_cast<std::size_t>(i) * 2 + 1] = static_cast<unsigned char>(password[i]);
    return 0;
}

// PKCS #12 key derivation (64-byte blocks). *zeroLead tells whether a block of
// I started with a zero byte after an addition.
int DeriveKey(int hashId, unsigned char id, long iterations, const unsigned char* salt, std::size_t saltSize,
              const SecretBytes& password, std::size_t n, SecretBytes& out, bool* zeroLead = nullptr)
{
    const EVP_MD* md = nullptr;
    std::size_t u = 0;
    if (hashId == SEALKIT_HASH_SHA1) {
        md = SealInternal::Digest("SHA1");
        u = 20;
    } else if (hashId == SEALKIT_HASH_MD5) {
        md = SealInternal::Digest("MD5");
        u = 16;
    }
    if (!md)
        return SK_ERR_ALGORITHM;
    if (iterations < 1)
        return SK_ERR_STRUCTURE;
    constexpr std::size_t v = 64;
    // Repeats the data up to a whole number of 64-byte blocks: an 8-byte salt fills one block, and
    // a 40-character password, 82 bytes in its two-byte form, fills two. Empty data adds nothing.
    auto repeated = [&](const unsigned char* data, std::size_t size, SecretBytes& into) {
        const std::size_t total = size ? v * ((size + v - 1) / v) : 0;
        for (std::size_t i = 0; i < total; ++i)
            into.push_back(data[i % size]);
    };
    try {
        SecretBytes I;
        repeated(salt, saltSize, I);
        repeated(password.data(), password.size(), I);
        // The diversifier is one full block of the id byte and goes in front of the salt and
        // password in each round's first hash.
        SecretBytes d(v, id);
        out.clear();
        SecretBytes A(u), B(v);
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        if (!ctx)
            return SK_ERR_NOMEM;
        if (zeroLead)
            *zeroLead = false;
        int rc = 0;
        while (out.size() < n && rc == 0) {
            unsigned int len = 0;
            if (!EVP_DigestInit_ex(ctx, md, nullptr) || !EVP_DigestUpdate(ctx, d.data(), v) ||
                !EVP_DigestUpdate(ctx, I.data(), I.size()) || !EVP_DigestFinal_ex(ctx, A.data(), &len)) {
                rc = SK_ERR_LOCK;
                break;
            }
            // The hash above counts as the first iteration, so 2000 iterations mean 1999 more
            // here.
            for (long r = 1; r < iterations; ++r)
                if (!EVP_DigestInit_ex(ctx, md, nullptr) || !EVP_DigestUpdate(ctx, A.data(), u) ||
                    !EVP_DigestFinal_ex(ctx, A.data(), &len)) {
                    // This break leaves only the inner loop; the code in rc ends the outer one,
                    // and the final resize then discards what was appended.
                    rc = SK_ERR_LOCK;
                    break;
                }
            // Whole digests are appended and cut to n at the end: a 24-byte key takes two SHA-1
            // rounds, 40 bytes, of which 16 are dropped.
            out.insert(out.end(), A.begin(), A.end());
            // Leaving here skips the update of I, which only a further round would use. Requests
            // of up to one digest therefore never set zeroLead.
            if (out.size() >= n)
                break;
            // The digest is repeated to fill a block: with SHA-1, three full copies and the first
            // 4 bytes of a fourth.
            for (std::size_t i = 0; i < v; ++i)
                B[i] = A[i % u];
            for (std::size_t j = 0; j < I.size(); j += v) {
                unsigned carry = 1;
                for (std::size_t k = v; k-- > 0;) {
                    const unsigned sum = I[j + k] + B[k] + carry;
                    I[j + k] = static_cast<unsigned char>(sum);
                    carry = sum >> 8;
                }
                // Only reported; the derived bytes are right either way. The exporter uses it to
                // draw another salt.
                if (zeroLead && I[j] == 0)
                    *zeroLead = true;
            }
        }
        EVP_MD_CTX_free(ctx);
        out.resize(rc == 0 ? n : 0);
        return rc;
    } catch (const std::bad_alloc&) {
        return SK_ERR_NOMEM;
    }
}

// The mac buffer must hold 20 bytes. The length hmacAlgData reports is not passed on.
int HmacSha1(const SecretBytes& key, const unsigned char* data, std::size_t size, unsigned char mac[20])
{
    int length = 0;
    return hmacAlgData(SEALKIT_HASH_SHA1, key.data(), static_cast<int>(key.size()), data, static_cast<int>(size), mac,
                       &length);
}

struct PbeCipher
{
    unsigned char last; // the OID's last arc under 1.2.840.113549.1.12.1
    int cipherId;
    // Both lengths are in bytes and are the amounts asked of DeriveKey.
    std::size_t keyLength;
    // Zero marks a stream cipher: no IV is derived, and CipherAll is handed a null one.
    std::size_t ivLength;
};
// Rows are found by their last arc, not by position. The exporter writes arc 3, so that row has to
// stay in step with the cipher and the key and IV sizes used there.
const PbeCipher PBE_CIPHERS[] = {
    {1, SEALKIT_CONV_RC4_128, 16, 0},     {2, SEALKIT_CONV_RC4_40, 5, 0},
    {3, SEALKIT_CONV_DES_EDE3_CBC, 24, 8}, {4, SEALKIT_CONV_DES_EDE_CBC, 16, 8},
    {5, SEALKIT_CONV_RC2_128_CBC, 16, 8}, {6, SEALKIT_CONV_RC2_40_CBC, 5, 8},
};

// An AlgorithmIdentifier of the table with its PBEParameter, and the data to
// decrypt with it.
int PbeDecrypt(Span algorithm, const Span& cipherText, const SecretBytes& password, SecretBytes& plain)
{
    Span oid, parameters, salt, count;
    if (const int rc = Expect(algorithm, TAG_OID, &oid))
        return rc;
    const PbeCipher* cipher = nullptr;
    // The size test comes first, so the byte after the prefix can be read in the loop.
    if (oid.size == OID_PBE_PREFIX.size() + 1 && std::memcmp(oid.data, OID_PBE_PREFIX.data(), OID_PBE_PREFIX.size()) == 0)
        for (const PbeCipher& c : PBE_CIPHERS)
            if (c.last == oid.data[OID_PBE_PREFIX.size()])
                cipher = &c;
    if (!cipher)
        return SK_ERR_ALGORITHM;
    // Without this, missing parameters would be reported by Expect as truncated input rather than
    // as a bad structure.
    if (algorithm.size == 0)
        return SK_ERR_STRUCTURE;
    if (const int rc = Expect(algorithm, TAG_SEQUENCE, &parameters))
        return rc == SK_ERR_ASN1_TAG ? SK_ERR_STRUCTURE : rc;
    if (Expect(parameters, TAG_OCTETS, &salt) || Expect(parameters, TAG_INTEGER, &count))
        return SK_ERR_STRUCTURE;
    long iterations = 0;
    if (const int rc = ReadCount(count, &iterations))
        return rc;
    // Checked before any derivation, since the count directly sets how long DeriveKey runs.
    if (iterations < 1 || iterations > MAX_ITERATIONS)
        return SK_ERR_STRUCTURE;
    SecretBytes key, iv;
    if (const int rc = DeriveKey(SEALKIT_HASH_SHA1, 1, iterations, salt.data, salt.size, password, cipher->keyLength, key))
        return rc;
    // The IV comes from the same salt, password and count as the key; only the id differs.
    if (cipher->ivLength)
        if (const int rc =
                DeriveKey(SEALKIT_HASH_SHA1, 2, iterations, salt.data, salt.size, password, cipher->ivLength, iv))
            return rc;
    // Bounds the size before it is cast to int below.
    if (cipherText.size > 0x7FFFFFF0)
        return SK_ERR_ASN1_TOO_BIG;
    return SealForms::CipherAll(cipher->cipherId, key.data(), iv.empty() ? nullptr : iv.data(), 0, cipherText.data,
                                static_cast<int>(cipherText.size), plain);
}

struct Found
{
    // Empty until a shrouded key bag has been decrypted.
    SecretBytes key;
    bool haveKey = false;
    std::vector<Der> certificates; // copies: a decrypted content is wiped when read
};

// Adds to found rather than replacing it, because one file may spread its bags over several
// contents. The certificates are copied, so the span need only live through the call.
int ReadSafeContents(Span contents, const SecretBytes& password, Found& found)
{
    Span bags;
    if (const int rc = Expect(contents, TAG_SEQUENCE, &bags))
        return rc;
    if (contents.size)
        return SK_ERR_ASN1_TRAILING;
    while (bags.size) {
        Span bag, bagId, wrapped;
        if (const int rc = Expect(bags, TAG_SEQUENCE, &bag))
            return rc;
        if (const int rc = Expect(bag, TAG_OID, &bagId))
            return rc;
        // What follows the value in a bag, its attributes, is not read: friendly names and key ids
        // play no part in an import.
        if (Expect(bag, TAG_CONTEXT0, &wrapped))
            return SK_ERR_STRUCTURE;
        if (Is(bagId, OID_CERT_BAG)) {
            Span certBag, certId, certWrapped, certValue;
            if (Expect(wrapped, TAG_SEQUENCE, &certBag) || Expect(certBag, TAG_OID, &certId) ||
                Expect(certBag, TAG_CONTEXT0, &certWrapped))
                return SK_ERR_STRUCTURE;
            // Certificates of another type are passed over without an error, whereas an unknown
            // bag type ends the import.
            if (!Is(certId, OID_X509_CERTIFICATE))
                continue;
            if (Expect(certWrapped, TAG_OCTETS, &certValue))
                return SK_ERR_STRUCTURE;
            // Certificates beyond the limit are left out and the import still succeeds.
            if (found.certificates.size() < SEALKIT_PKCS12_MAX_CERTS)
                found.certificates.emplace_back(reinterpret_cast<const char*>(certValue.data), certValue.size);
        } else if (Is(bagId, OID_SHROUDED_KEY_BAG)) {
            Span info, algorithm, encrypted;
            if (const int rc = Expect(wrapped, TAG_SEQUENCE, &info))
                return rc;
            if (Expect(info, TAG_SEQUENCE, &algorithm) || Expect(info, TAG_OCTETS, &encrypted))
                return SK_ERR_STRUCTURE;
            SecretBytes plain;
            if (const int rc = PbeDecrypt(algorithm, encrypted, password, plain))
                return rc;
            // With several key bags the last one wins, as the swap replaces an earlier key.
            found.key.swap(plain);
            found.haveKey = true;
        } else {
            return SK_ERR_STRUCTURE;
        }
    }
    return 0;
}

// Walks the content infos in file order, and the first failure ends the walk. Plain contents are
// read in place, encrypted ones from a temporary buffer.
int ReadAuthenticatedSafe(Span safe, const SecretBytes& password, Found& found)
{
    Span infos;
    if (const int rc = Expect(safe, TAG_SEQUENCE, &infos))
        return rc;
    if (safe.size)
        return SK_ERR_ASN1_TRAILING;
    while (infos.size) {
        Span info, type, wrapped;
        if (const int rc = Expect(infos, TAG_SEQUENCE, &info))
            return rc;
        if (const int rc = Expect(info, TAG_OID, &type))
            return rc;
        if (info.size == 0)
            continue; // no content
        if (Expect(info, TAG_CONTEXT0, &wrapped))
            return SK_ERR_STRUCTURE;
        if (Is(type, OID_DATA)) {
            Span octets;
            if (Expect(wrapped, TAG_OCTETS, &octets))
                return SK_ERR_STRUCTURE;
            if (const int rc = ReadSafeContents(octets, password, found))
                return rc;
        } else if (Is(type, OID_ENCRYPTED_DATA)) {
            Span data, version, content, contentType, algorithm, encrypted;
            if (Expect(wrapped, TAG_SEQUENCE, &data) || Expect(data, TAG_INTEGER, &version) ||
                Expect(data, TAG_SEQUENCE, &content) || Expect(content, TAG_OID, &contentType) ||
                Expect(content, TAG_SEQUENCE, &algorithm) || Expect(content, TAG_IMPLICIT0, &encrypted))
                return SK_ERR_STRUCTURE;
            SecretBytes plain;
            // A content that does not open ends the import with its code:
            // never success with only what came before it.
            if (const int rc = PbeDecrypt(algorithm, encrypted, password, plain))
                return rc;
            // The spans taken inside point into plain, which goes away at the end of this branch.
            if (const int rc = ReadSafeContents(Span{plain.data(), plain.size()}, password, found))
                return rc;
        } else {
            return SK_ERR_STRUCTURE;
        }
    }
    return 0;
}

int CheckMac(Span mac, const Span& authSafe, const SecretBytes& password)
{
    Span digestInfo, algorithm, oid, digest, salt, count;
    if (const int rc = Expect(mac, TAG_SEQUENCE, &digestInfo))
        return rc;
    if (Expect(digestInfo, TAG_SEQUENCE, &algorithm) || Expect(algorithm, TAG_OID, &oid) ||
        Expect(digestInfo, TAG_OCTETS, &digest) || Expect(mac, TAG_OCTETS, &salt))
        return SK_ERR_STRUCTURE;
    // The count is optional in the format and stands for 1 when it is left out.
    long iterations = 1;
    if (mac.size) {
        if (Expect(mac, TAG_INTEGER, &count))
            return SK_ERR_STRUCTURE;
        if (const int rc = ReadCount(count, &iterations))
            return rc;
    }
    if (!Is(oid, OID_SHA1) || iterations < 1 || iterations > MAX_ITERATIONS)
        return SK_ERR_STRUCTURE;
    // A digest of another length can't match a SHA-1 MAC, and refusing it here keeps the 20-byte
    // comparison inside the span.
    if (digest.size != 20)
        return SK_ERR_INTEGRITY;
    SecretBytes key;
    if (const int rc = DeriveKey(SEALKIT_HASH_SHA1, 3, iterations, salt.data, salt.size, password, 20, key))
        return rc;
    unsigned char computed[20];
    // The MAC covers the content of the octet string, without its tag and length bytes; the
    // exporter computes it over the same range.
    if (const int rc = HmacSha1(key, authSafe.data, authSafe.size, computed))
        return rc;
    // CRYPTO_memcmp takes the same time wherever the first difference lies. A wrong password shows
    // up here, as SK_ERR_INTEGRITY.
    return CRYPTO_memcmp(computed, digest.data, 20) == 0 ? 0 : SK_ERR_INTEGRITY;
}

int Random(unsigned char* data, int size) { return randBytes(data, size); }

// The value must already be a complete TLV; it becomes the only member of the attribute's set.
Der Attribute(const Der& oid, const Der& value) { return Tlv(TAG_SEQUENCE, Tlv(TAG_OID, oid) + SetOf({value})); }

} // namespace

extern "C" {

// Both size pointers are required, while either output may be null to ask for its size. Each size
// is overwritten with the amount needed, so it has to be set to the capacity again before every
// call.
int pkcs12ImportKey(const unsigned char* der, int length, const char* password, int passwordLength,
                    unsigned char* key, int* keySize, unsigned char* certificates, int* certificatesSize)
{
    if (!keySize || !certificatesSize)
        return SK_ERR_STRUCTURE;
    if (!der || length <= 0)
        return SK_ERR_ASN1_TRUNCATED;
    SecretBytes pass;
    if (const int rc = TwoBytePassword(password, passwordLength, pass))
        return rc;
    try {
        Span input{der, static_cast<std::size_t>(length)}, pfx, version, authSafe, type, wrapped, octets;
        if (const int rc = Expect(input, TAG_SEQUENCE, &pfx))
            return rc;
        if (input.size)
            return SK_ERR_ASN1_TRAILING;
        if (const int rc = Expect(pfx, TAG_INTEGER, &version))
            return rc;
        if (const int rc = Expect(pfx, TAG_SEQUENCE, &authSafe))
            return rc;
        if (Expect(authSafe, TAG_OID, &type) || Expect(authSafe, TAG_CONTEXT0, &wrapped) ||
            Expect(wrapped, TAG_OCTETS, &octets))
            return SK_ERR_STRUCTURE;
        // The MAC is optional in the format. When there is one, it must match before any bag is
        // parsed or decrypted.
        if (pfx.size) {
            Span mac;
            if (const int rc = Expect(pfx, TAG_SEQUENCE, &mac))
                return rc;
            if (const int rc = CheckMac(mac, octets, pass))
                return rc;
        }
        // Nothing may follow the MAC; a file without one has already been read to its end.
        if (pfx.size)
            return SK_ERR_ASN1_TRAILING;
        Found found;
        if (const int rc = ReadAuthenticatedSafe(octets, pass, found))
            return rc;
        // The list: count, the entries, then the DERs; entries point into the output.
        const std::size_t head = offsetof(SKCertList, entries) + sizeof(SKBlob) * found.certificates.size();
        std::size_t total = head;
            for (const Der& c : found.certificates)
            total += c.size();
        // Sizes are reported as int, so the total is bounded before the cast.
        if (total > 0x7FFFFFFF)
            return SK_ERR_ASN1_TOO_BIG;
        // The code is kept rather than returned at once, so that a short key buffer still lets the
        // caller learn the size of the list. A file without a key gives size 0 and no error.
        int keyRc = SealPkc::WriteSized(found.key.data(), found.key.size(), key, keySize);
        int listRc = 0;
        const int needed = static_cast<int>(total);
        if (!certificates) {
            *certificatesSize = needed;
        } else if (*certificatesSize < needed) {
            *certificatesSize = needed;
            listRc = SK_ERR_SMALL;
        } else {
            // The buffer must be aligned for SKCertList. The entries hold absolute addresses into
            // it, so the list can't be moved or copied elsewhere as plain bytes.
            auto* list = reinterpret_cast<SKCertList*>(certificates);
            list->count = static_cast<int>(found.certificates.size());
            // The certificate bytes start right after the last entry and follow each other without
            // gaps, which is the layout total was summed for.
            std::size_t at = head;
            for (std::size_t i = 0; i < found.certificates.size(); ++i) {
                const Der& c = found.certificates[i];
                std::memcpy(certificates + at, c.data(), c.size());
                list->entries[i].length = static_cast<int>(c.size());
                list->entries[i].data = certificates + at;
                at += c.size();
            }
            *certificatesSize = needed;
        }
        // When both buffers are short, the key's code is the one returned.
        return keyRc ? keyRc : listRc;
    } catch (const std::bad_alloc&) {
        return SK_ERR_NOMEM;
    }
}

int pkcs12ExportKey(const unsigned char* key, int keyLength, const char* password, int passwordLength,
                    const SKBlob* certificates, int certificateCount, const char* friendlyName,
                    int friendlyNameLength, unsigned char* output, int* size)
{
    if (!size || !key || keyLength <= 0 || certificateCount < 0 || (certificateCount && !certificates))
        return SK_ERR_STRUCTURE;
    // All certificates are checked before any work is done, so the loop that writes the bags can
    // use lengths and pointers as they are.
    for (int i = 0; i < certificateCount; ++i)
        if (certificates[i].length <= 0 || !certificates[i].data)
            return SK_ERR_STRUCTURE;
    SecretBytes pass;
    if (const int rc = TwoBytePassword(password, passwordLength, pass))
        return rc;
    try {
        // Key bag.
        unsigned char salt[8];
        SecretBytes cipherKey, iv;
        for (bool zeroLead = true; zeroLead;) {
            if (const int rc = Random(salt, sizeof salt))
                return rc;
            if (const int rc = DeriveKey(SEALKIT_HASH_SHA1, 1, EXPORT_ITERATIONS, salt, sizeof salt, pass, 24,
                                         cipherKey, &zeroLead))
                return rc;
        }
        if (const int rc = DeriveKey(SEALKIT_HASH_SHA1, 2, EXPORT_ITERATIONS, salt, sizeof salt, pass, 8, iv))
            return rc;
        SecretBytes encrypted;
        // The key bytes are encrypted as given; nothing here parses them.
        if (const int rc = SealForms::CipherAll(SEALKIT_CONV_DES_EDE3_CBC, cipherKey.data(), iv.data(), 1, key,
                                                keyLength, encrypted))
            return rc;
        // Arc 3 names the cipher used just above, and the salt and count are what PbeDecrypt needs
        // to derive the same key and IV.
        const Der algorithm =
            Tlv(TAG_SEQUENCE, Tlv(TAG_OID, OID_PBE_PREFIX + '\x03') +
                                  Tlv(TAG_SEQUENCE, Tlv(TAG_OCTETS, Bytes(salt, sizeof salt)) +
                                                        SmallInteger(EXPORT_ITERATIONS)));
        const Der keyInfo =
            Tlv(TAG_SEQUENCE, algorithm + Tlv(TAG_OCTETS, Bytes(encrypted.data(), encrypted.size())));

        // Attributes.
        Der name;
        const int nameLength = SealForms::TextLength(friendlyName, friendlyNameLength);
        if (nameLength > 0) {
            int units = 0;
            // The first call only asks for the number of units, which sizes the buffer for the
            // second.
            if (osMBSToWCS(friendlyName, nameLength, nullptr, &units))
                return SK_ERR_STRUCTURE;
            std::vector<unsigned short> wide(static_cast<std::size_t>(units) + 1);
            if (osMBSToWCS(friendlyName, nameLength, wide.data(), &units))
                return SK_ERR_STRUCTURE;
            // A BMPString stores each unit with its high byte first: the letter A becomes 00 41.
            for (int i = 0; i < units; ++i) {
                name.push_back(static_cast<char>(wide[static_cast<std::size_t>(i)] >> 8));
                name.push_back(static_cast<char>(wide[static_cast<std::size_t>(i)] & 0xFF));
            }
        }
        // The attribute is written even without a name, then holding an empty string.
        const Der friendly = Attribute(OID_FRIENDLY_NAME, Tlv(TAG_BMP, name));
        const Der localKeyId = Attribute(OID_LOCAL_KEY_ID, Tlv(TAG_OCTETS, Bytes(LOCAL_KEY_ID, 4)));

        Der bags = Tlv(TAG_SEQUENCE, Tlv(TAG_OID, OID_SHROUDED_KEY_BAG) + Tlv(TAG_CONTEXT0, keyInfo) +
                                         SetOf({friendly, localKeyId}));
        for (int i = 0; i < certificateCount; ++i) {
            const Der certBag =
                Tlv(TAG_SEQUENCE,
                    Tlv(TAG_OID, OID_X509_CERTIFICATE) +
                        Tlv(TAG_CONTEXT0, Tlv(TAG_OCTETS, Bytes(certificates[i].data,
                                                                static_cast<std::size_t>(certificates[i].length)))));
            std::vector<Der> attributes{friendly};
            // The key's id goes on the last certificate only, so the caller has to pass the
            // certificate that belongs to the key at the end of the array.
            if (i == certificateCount - 1)
                attributes.push_back(localKeyId);
            bags += Tlv(TAG_SEQUENCE, Tlv(TAG_OID, OID_CERT_BAG) + Tlv(TAG_CONTEXT0, certBag) + SetOf(attributes));
        }
        const Der safeContents = Tlv(TAG_SEQUENCE, bags);
        // The certificates share a single plain content with the key bag; of the bags' contents
        // only the key is encrypted.
        const Der authSafe = Tlv(
            TAG_SEQUENCE,
            Tlv(TAG_SEQUENCE, Tlv(TAG_OID, OID_DATA) + Tlv(TAG_CONTEXT0, Tlv(TAG_OCTETS, safeContents))));

        // MAC.
        unsigned char macSalt[20];
        if (const int rc = Random(macSalt, sizeof macSalt))
            return rc;
        SecretBytes macKey;
        if (const int rc =
                DeriveKey(SEALKIT_HASH_SHA1, 3, EXPORT_ITERATIONS, macSalt, sizeof macSalt, pass, 20, macKey))
            return rc;
        unsigned char mac[20];
        // Computed before authSafe is wrapped in its octet string, because the reader checks the
        // MAC over the unwrapped bytes.
        if (const int rc = HmacSha1(macKey, reinterpret_cast<const unsigned char*>(authSafe.data()),
                                    authSafe.size(), mac))
            return rc;
        const Der macData =
            Tlv(TAG_SEQUENCE,
                Tlv(TAG_SEQUENCE, Tlv(TAG_SEQUENCE, Tlv(TAG_OID, OID_SHA1) + Tlv(TAG_NULL, Der())) +
                                      Tlv(TAG_OCTETS, Bytes(mac, sizeof mac))) +
                    Tlv(TAG_OCTETS, Bytes(macSalt, sizeof macSalt)) + SmallInteger(EXPORT_ITERATIONS));
        const Der pfx = Tlv(TAG_SEQUENCE, SmallInteger(3) +
                                              Tlv(TAG_SEQUENCE, Tlv(TAG_OID, OID_DATA) +
                                                                    Tlv(TAG_CONTEXT0, Tlv(TAG_OCTETS, authSafe))) +
                                              macData);
        // Checked here so that an oversized file gives the ASN.1 code; WriteSized would answer
        // SK_ERR_NOMEM.
        if (pfx.size() > 0x7FFFFFFF)
            return SK_ERR_ASN1_TOO_BIG;
        // A size query does the full work, and the call that follows draws new salts, so its bytes
        // differ. The salts have fixed sizes and don't change the length.
        return SealPkc::WriteSized(reinterpret_cast<const unsigned char*>(pfx.data()), pfx.size(), output, size);
    } catch (const std::bad_alloc&) {
        return SK_ERR_NOMEM;
    }
}

} // extern "C"
