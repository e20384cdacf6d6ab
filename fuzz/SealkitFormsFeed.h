/*
 * Picks one reader by kind, runs it on the input and, on success, checks that sizes, counts and
 * pointers in the result stay within what the input or the buffers can hold. Readers that fill a
 * caller's buffer are called twice, first for the size and then for the data, and the two answers
 * are compared. The reader's code ends in rc, which is checked once at the end.
 */
#pragma once
// Feeds one input to the cryptographic library's readers of whole files and
// texts, chosen by its first byte: revocation lists, PKCS #7, PKCS #12, PEM
// texts and the smart card's certificate list and key file. Aborts when a
// call answers a code that is not a library code or a success that does not
// hold. Shared by the fuzz target and the library's bad-input test.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SealDeviceInternal.h"
#include "sealkit.h"

namespace SealkitFormsFeed {

inline bool FormsCode(int rc)
{
    // The ranges of SealkitDerFeed::LibraryCode plus -1501 to -1515; -1500 still fails.
    return rc == 0 || (rc <= -1001 && rc >= -1015) || (rc <= -1100 && rc >= -1122) ||
           (rc <= -1201 && rc >= -1254) || (rc <= -1501 && rc >= -1515);
}

inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr int FORMS_KINDS = 8;

// data holds only the bytes after the selector, in a buffer of exactly that size.
inline void FeedForms(int kind, const unsigned char* data, int length)
{
    int rc = 0;
    switch (kind % FORMS_KINDS) {
    case 0: {
        SKCrl* crl = nullptr;
        Check(crlCreate(&crl) == 0);
        rc = crlDecode(crl, data, length);
        if (rc == 0) {
            SKRevokedCert* entries = nullptr;
            // Starts at -1 so that a success which leaves count unset fails the check below.
            int count = -1;
            Check(crlGetRevokeCerts(crl, &entries, &count) == 0 && count >= 0 && (count == 0 || entries));
            for (int i = 0; i < count; ++i)
                Check(entries[i].serialLength > 0 && entries[i].serial);
            SKBlob issuer{};
            // The issuer is only a part of the list, so it must be strictly shorter than the
            // input.
            Check(crlGetIssuerDER(crl, &issuer) == 0 && issuer.length > 0 && issuer.length < length);
            SKTime* next = nullptr;
            // A revocation list may carry no next update, so a refusal is fine here.
            Check(FormsCode(crlGetNextUpdate(crl, &next)));
        }
        crlDestroy(crl);
        break;
    }
    case 1: {
        SKCert** certs = nullptr;
        rc = pkcs7ImportCert(data, length, &certs);
        // Code and pointer must agree: a refusal leaves no array that would need freeing.
        Check(rc == 0 ? certs != nullptr : certs == nullptr);
        if (rc == 0) {
            // A null pointer ends the array. The certificates go first, since the loop still reads
            // the array that holds them.
            for (SKCert** c = certs; *c; ++c) {
                SKBlob der{};
                Check(certGetCertDER(*c, &der) == 0 && der.length > 0 && der.length <= length);
                certDestroy(*c);
            }
            sealkitFree(certs);
        }
        break;
    }
    case 2: {
        int keySize = 0, listSize = 0;
        // Null buffers ask for the sizes alone; the second call fills buffers made from them and
        // must report the same sizes.
        rc = pkcs12ImportKey(data, length, "password", -1, nullptr, &keySize, nullptr, &listSize);
        if (rc == 0) {
            Check(keySize >= 0 && keySize <= length && listSize >= 8);
            std::vector<unsigned char> key(static_cast<std::size_t>(keySize) + 1), list(static_cast<std::size_t>(listSize));
            int k = keySize, l = listSize;
            Check(pkcs12ImportKey(data, length, "password", -1, key.data(), &k, list.data(), &l) == 0);
            Check(k == keySize && l == listSize);
            const auto* certs = reinterpret_cast<const SKCertList*>(list.data());
            Check(certs->count >= 0 && certs->count <= SEALKIT_PKCS12_MAX_CERTS);
            // Entries point into the list buffer itself: in a list of 100 bytes, one that starts
            // at 90 may hold at most 10.
            for (int i = 0; i < certs->count; ++i)
                Check(certs->entries[i].data >= list.data() &&
                      certs->entries[i].data + certs->entries[i].length <= list.data() + list.size());
        }
        break;
    }
    case 3:
    case 4: {
        int size = 0;
        auto decode = kind % FORMS_KINDS == 3 ? pemDecodeCert : pemDecodeCertRequest;
        rc = decode(reinterpret_cast<const char*>(data), length, nullptr, &size);
        if (rc == 0) {
            // Base64 turns four characters into three bytes, so the decoded data cannot outgrow
            // the text.
            Check(size >= 0 && size <= length);
            std::vector<unsigned char> der(static_cast<std::size_t>(size) + 1);
            int got = size;
            // The size query may answer more than is then written; for the private key of kind 5
            // both must be equal.
            Check(decode(reinterpret_cast<const char*>(data), length, der.data(), &got) == 0 && got <= size);
        }
        break;
    }
    case 5: {
        int size = 0;
        rc = pemDecodeRSAPrivateKey(reinterpret_cast<const char*>(data), length, "P", 1, nullptr, &size);
        if (rc == 0) {
            Check(size >= 0 && size <= length);
            std::vector<unsigned char> der(static_cast<std::size_t>(size) + 1);
            int got = size;
            Check(pemDecodeRSAPrivateKey(reinterpret_cast<const char*>(data), length, "P", 1, der.data(), &got) == 0 &&
                  got == size);
        }
        break;
    }
    case 6: {
        // The first byte is passed apart from the rest, so an empty input has nothing to give the
        // reader.
        if (length < 1)
            return;
        std::vector<SealDevice::FileSpan> spans;
        std::string label;
        const std::size_t size = static_cast<std::size_t>(length) - 1;
        rc = SealDevice::ReadCertificateList(data[0], data + 1, size, spans, &label);
        Check(label.size() <= 80);
        // The offset is checked first, then length against what remains, so no sum can overflow:
        // with size 120 and offset 100, length may reach 20.
        if (rc == 0)
            for (const SealDevice::FileSpan& p : spans)
                Check(p.length > 0 && p.length <= 4096 && p.offset <= size && p.length <= size - p.offset);
        break;
    }
    case 7: {
        SealForms::SecretBytes block, plain;
        rc = SealDevice::ReadKeyBlock(data, static_cast<std::size_t>(length), block);
        if (rc == 0) {
            Check(block.size() <= 4096);
            // This code replaces the 0 of the read, so the last check sees it; plain is bounded
            // only when opening succeeds.
            rc = SealDevice::OpenKeyBlock(block, "pin", plain);
            Check(rc != 0 || plain.size() <= 2048);
        }
        break;
    }
    // Only a negative kind can land here, with rc still 0.
    default: break;
    }
    Check(FormsCode(rc));
}

} // namespace SealkitFormsFeed
