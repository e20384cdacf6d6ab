/*
 * Turns one input into a call of one decoder and keeps its answer in rc. A success leads to
 * further calls that query, convert or encode what was decoded, so a half-built result shows up
 * there. A refusal is a normal outcome: each kind releases the certificate or key object it
 * created, and all meet at one check of rc before the codec context is destroyed.
 */
#pragma once
// Feeds one input to the cryptographic library's decoders of DER and key
// records, chosen by its first byte; aborts when a call answers a code that
// is not a library code or a success that does not hold. Shared by the fuzz
// target and the library's bad-input test.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sealkit.h"

namespace SealkitDerFeed {

inline bool LibraryCode(int rc)
{
    // Zero or one of three closed ranges; -1016, -1099 and any positive value fall outside and end
    // the run.
    return rc == 0 || (rc <= -1001 && rc >= -1015) || (rc <= -1100 && rc >= -1122) || (rc <= -1201 && rc >= -1254);
}

inline void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// The kinds of input, by the first byte modulo KINDS.
constexpr int KINDS = 16;

// data holds only the bytes after the selector, in a buffer of exactly that
// size, so a sanitizer sees any read past it.
inline void Feed(int kind, const unsigned char* data, int length)
{
    // Made for every kind, though only 0 and 9 to 15 use it.
    SKCodecCtx* codec = nullptr;
    Require(asn1CreateContext(&codec) == 0);
    int rc = 0;
    switch (kind % KINDS) {
    case 0: {
        SKCert* cert = nullptr;
        Require(certCreate(&cert) == 0);
        rc = certDecode(cert, data, length, 0xFFFF);
        if (rc == 0) {
            SKBlob der{};
            // An accepted certificate must span the whole input, so extra bytes after it may not
            // be passed over.
            Require(certGetCertDER(cert, &der) == 0 && der.length == length);
            SKName* name = nullptr;
            Require(certGetSubject(cert, &name) == 0);
            X509_name_st* pki = nullptr;
            Require(LibraryCode(certCERTNameToPKIName(codec, name, &pki)));
            SKBlob text{};
            Require(certCERTNameToDN(codec, name, &text) == 0 && text.length < 1008);
            // The certificate is tried as its own issuer; a refusal is fine if its code is a known
            // one.
            Require(LibraryCode(certIsIssuedBy(cert, cert)));
        }
        certDestroy(cert);
        break;
    }
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: {
        static const int COMMANDS[] = {5, 6, 7, 19, 20, 12};
        SKPkcCtx* pkc = nullptr;
        Require(pkcCreate(SEALKIT_PKC_RSA, &pkc) == 0);
        int unchecked = 1;
        // Remainders 1 to 6 index the table from 0: kind 20 gives remainder 4, so entry 3, command
        // 19.
        rc = pkcCtrl(pkc, COMMANDS[kind % KINDS - 1], length, const_cast<unsigned char*>(data), &unchecked, nullptr);
        if (rc == 0) {
            int size = 0;
            Require(pkcCtrl(pkc, 1, 0, nullptr, &size, nullptr) == 0 && size > 0);
            int k = 0;
            Require(pkcCtrl(pkc, 9, 0, &k, nullptr, nullptr) == 0);
            // One byte more than k, so the buffer is not empty even for k = 0.
            std::vector<unsigned char> block(static_cast<std::size_t>(k) + 1, 0);
            int out = 0;
            // The same buffer is input and output. One byte is encrypted when k exceeds 11,
            // otherwise none: k = 64 passes 1, k = 11 passes 0.
            Require(LibraryCode(pkcEncrypt(pkc, block.data(), k > 11 ? 1 : 0, block.data(), &out, SEALKIT_PKC_PUBLIC)));
        }
        pkcDestroy(pkc);
        break;
    }
    case 7:
    case 8: {
        SKPkcCtx* dh = nullptr;
        Require(pkcCreate(SEALKIT_PKC_DH, &dh) == 0);
        int unchecked = 1;
        rc = pkcCtrl(dh, kind % KINDS == 7 ? 13 : 17, length, const_cast<unsigned char*>(data), &unchecked, nullptr);
        if (rc == 0) {
            int size = 0;
            // The size query may fail, but then it must have left size at 0.
            Require(pkcCtrl(dh, 14, 0, nullptr, &size, nullptr) == 0 || size == 0);
        }
        pkcDestroy(dh);
        break;
    }
    // Decodes with no place for the result; kind 10 makes the same call with one and encodes what
    // it got.
    case 9: rc = certDecodeGeneralNames(codec, data, length, nullptr, nullptr); break;
    case 10: {
        SKGeneralNames* names = nullptr;
        rc = certDecodeGeneralNames(codec, data, length, &names, nullptr);
        if (rc == 0) {
            const unsigned char* der = nullptr;
            int size = 0;
            Require(LibraryCode(certEncodeGeneralNames(codec, names, nullptr, &der, &size)));
        }
        break;
    }
    case 11: {
        SKDistributionPoints* points = nullptr;
        rc = certDecodeExtCRLDistPoints(codec, data, length, &points, nullptr);
        if (rc == 0) {
            const unsigned char* der = nullptr;
            int size = 0;
            Require(LibraryCode(certEncodeExtCRLDistPoints(codec, points, nullptr, &der, &size)));
        }
        break;
    }
    case 12: {
        SKAccessList* access = nullptr;
        rc = certDecodeExtAuthorityInfoAccess(codec, data, length, &access, nullptr);
        break;
    }
    case 13: {
        SKKeyIdentifier* key = nullptr;
        rc = certDecodeExtAuthorityKeyIdentifier(codec, data, length, &key, nullptr);
        break;
    }
    case 14: {
        SKBasicConstraints* basic = nullptr;
        rc = certDecodeExtBasicConstraints(codec, data, length, &basic, nullptr);
        if (rc == 0) {
            int* usage = nullptr;
            // These two get bytes already accepted as basic constraints; they may refuse them, but
            // only with a known code.
            Require(LibraryCode(certDecodeExtKeyUsage(codec, data, length, &usage, nullptr)));
            SKPurposeList* purposes = nullptr;
            Require(LibraryCode(certDecodeExtExtKeyUsage(codec, data, length, &purposes, nullptr)));
        }
        break;
    }
    // Remainder 15, and the negative remainders that a negative kind gives.
    default: {
        SKStringValue value{};
        rc = certDecodeCharData(codec, data, length, &value);
        if (rc == 0)
            Require(value.length >= 0 && (value.length == 0 || value.data));
        break;
    }
    }
    Require(LibraryCode(rc));
    asn1DestroyContext(codec);
}

} // namespace SealkitDerFeed
