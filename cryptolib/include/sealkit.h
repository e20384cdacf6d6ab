/* Sealkit: the cryptographic library's C interface (libsealkit.so). Plain C;
 * every call returns 0 or a negative code unless it says otherwise, and
 * nothing is thrown. Contexts are used by one thread at a time; locks and
 * events are meant to be shared between threads.
 *
 *   unsigned char md[16]; int n = 0;
 *   if (hashAlgData(SEALKIT_HASH_MD5, "abc", 3, md, &n) == 0) ...
 */
#ifndef SEALKIT_H
#define SEALKIT_H

#include <stddef.h>

#if defined(__GNUC__)
#define SEALKIT_API __attribute__((visibility("default")))
#else
#define SEALKIT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes. */
#define SK_OK 0
#define SK_ERR_NOMEM_UTIL (-1001)
#define SK_ERR_SMALL_UTIL (-1002)
#define SK_ERR_TIME (-1003)
#define SK_ERR_LOCALTIME (-1004)
#define SK_ERR_LOCK (-1005)
#define SK_ERR_LOCK_BUSY (-1006)
#define SK_ERR_HEX (-1007)
#define SK_ERR_BASE64 (-1008)
#define SK_ERR_UTF8 (-1009)
#define SK_ERR_CONVERT (-1010)
#define SK_ERR_PACK_NOT_FOUND (-1011)
#define SK_ERR_PACK_MALFORMED (-1012)
#define SK_ERR_EVENT (-1014)
#define SK_ERR_EVENT_TIMEOUT (-1015)
/* The ASN.1 codec's codes, for DER the library reads or writes. */
#define SK_ERR_ASN1_NOMEM (-1100)     /* codec memory */
#define SK_ERR_ASN1_TRUNCATED (-1101) /* the data ends inside a value */
#define SK_ERR_ASN1_TAG (-1102)       /* a tag other than the structure's */
#define SK_ERR_ASN1_LENGTH (-1103)    /* a length that does not fit its container */
#define SK_ERR_ASN1_VALUE (-1104)     /* a value's content is malformed (not DER) */
#define SK_ERR_ASN1_TRAILING (-1105)  /* bytes after the structure */
#define SK_ERR_ASN1_MISSING (-1106)   /* a required field is absent */
#define SK_ERR_ASN1_TOO_BIG (-1107)   /* beyond a size limit of the library */
#define SK_ERR_ALGORITHM (-1201)
#define SK_ERR_NOMEM (-1202)
#define SK_ERR_UNSUPPORTED (-1203)
#define SK_ERR_NOT_BLOCKS (-1204)
#define SK_ERR_INTEGRITY (-1205)
#define SK_ERR_SMALL (-1207)
#define SK_ERR_RSA_KEYGEN (-1208)
#define SK_ERR_RSA_CHECK (-1209)
#define SK_ERR_RSA_KEY (-1210)
#define SK_ERR_MISMATCH (-1211)
#define SK_ERR_RSA (-1212)
#define SK_ERR_RANDOM (-1213)
#define SK_ERR_DH_VALUE (-1214)
#define SK_ERR_DH_PARAMGEN (-1215)
#define SK_ERR_DH_KEYGEN (-1216)
#define SK_ERR_DH_DERIVE (-1217)
#define SK_ERR_DH_CHECK (-1218)
#define SK_ERR_STRUCTURE (-1251)
#define SK_ERR_ABSENT (-1252)
#define SK_ERR_REVOKED (-1253)
#define SK_ERR_ISSUER (-1254)

/* Hash ids. */
#define SEALKIT_HASH_NONE 0
#define SEALKIT_HASH_MD2 4097
#define SEALKIT_HASH_MD4 4098
#define SEALKIT_HASH_MD5 4099
#define SEALKIT_HASH_SHA0 4100
#define SEALKIT_HASH_SHA1 4101
#define SEALKIT_HASH_RIPEMD160 4102
#define SEALKIT_HASH_MDC2 4103

/* Cipher ids. */
#define SEALKIT_CONV_NONE 0
#define SEALKIT_CONV_BF_CBC 8192
#define SEALKIT_CONV_AES128_CBC 8208
#define SEALKIT_CONV_AES192_CBC 8209
#define SEALKIT_CONV_AES256_CBC 8210
#define SEALKIT_CONV_CAST5_CBC 8224
#define SEALKIT_CONV_DES_CBC 8240
#define SEALKIT_CONV_DES_ECB 8241
#define SEALKIT_CONV_DES_EDE_CBC 8256
#define SEALKIT_CONV_DES_EDE_ECB 8257
#define SEALKIT_CONV_DES_EDE3_CBC 8272
#define SEALKIT_CONV_DES_EDE3_ECB 8273
#define SEALKIT_CONV_RC2_128_CBC 8304
#define SEALKIT_CONV_RC2_64_CBC 8305
#define SEALKIT_CONV_RC2_40_CBC 8306
#define SEALKIT_CONV_RC4_128 8320
#define SEALKIT_CONV_RC4_40 8321
#define SEALKIT_CONV_RC5_32_CBC 8336

/* Public-key algorithm ids. */
#define SEALKIT_PKC_RSA 0x3000
#define SEALKIT_PKC_DH 0x3010

/* pkcEncrypt / pkcDecrypt flags: the low four bits choose the padding. */
#define SEALKIT_PKC_PAD_PKCS1 0x0
#define SEALKIT_PKC_PAD_NONE 0x1
#define SEALKIT_PKC_PUBLIC 0x10

typedef struct SKHashCtx SKHashCtx;
typedef struct SKPkcCtx SKPkcCtx;
typedef struct SKHmacCtx SKHmacCtx;
typedef struct SKConvCtx SKConvCtx;
typedef struct SKMemPool SKMemPool;
typedef struct SKPack SKPack;
typedef struct SKLock SKLock;
typedef struct SKEvent SKEvent;

/* A constant OID record: the DER content bytes of the OID (or of NULL). */
typedef struct SKOid {
    int length;
    const unsigned char* data;
} SKOid;

/* Calendar time: month 1-12, day 1-31, hour 0-23, minute 0-59, second 0-61. */
typedef struct SKTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
} SKTime;

/* Library frame. */
SEALKIT_API int sealkitInit(void);
SEALKIT_API int sealkitEnd(void);
SEALKIT_API void sealkitFree(void* memory);
SEALKIT_API int randSeed(const void* data, int length);
SEALKIT_API int randBytes(void* buffer, int length);

/* Digests. Digest buffers hold at least 20 bytes; out lengths may be null. */
SEALKIT_API int hashCreate(int id, SKHashCtx** context);
SEALKIT_API void hashDestroy(SKHashCtx* context);
SEALKIT_API int hashCopy(SKHashCtx* destination, const SKHashCtx* source);
SEALKIT_API int hashInit(SKHashCtx* context);
SEALKIT_API int hashUpdate(SKHashCtx* context, const void* data, int length);
SEALKIT_API int hashFinal(SKHashCtx* context, unsigned char* digest, int* digestLength);
SEALKIT_API int hashData(SKHashCtx* context, const void* data, int length, unsigned char* digest, int* digestLength);
SEALKIT_API int hashAlgData(int id, const void* data, int length, unsigned char* digest, int* digestLength);
SEALKIT_API int hashCtrl(SKHashCtx* context, int command, int argument, int* value, void* reserved1, void* reserved2);
SEALKIT_API int hashAlgCtrl(int id, int command, int argument, int* value, void* reserved1, void* reserved2);

/* HMAC over the digests above. A null key restarts under the last key. */
SEALKIT_API int hmacCreate(int id, SKHmacCtx** object);
SEALKIT_API void hmacDestroy(SKHmacCtx* object);
SEALKIT_API int hmacInit(SKHmacCtx* object, const void* key, int keyLength);
SEALKIT_API int hmacUpdate(SKHmacCtx* object, const void* data, int length);
SEALKIT_API int hmacFinal(SKHmacCtx* object, unsigned char* mac, int* macLength);
SEALKIT_API int hmacData(SKHmacCtx* object, const void* key, int keyLength, const void* data, int length,
                         unsigned char* mac, int* macLength);
SEALKIT_API int hmacAlgData(int id, const void* key, int keyLength, const void* data, int length, unsigned char* mac,
                            int* macLength);

/* Symmetric ciphers. Direction 1 encrypts, 0 decrypts, -1 keeps the last one.
 * convUpdate's output holds the input length plus one block; convFinal's one block. */
SEALKIT_API int convCreate(int id, SKConvCtx** context);
SEALKIT_API void convDestroy(SKConvCtx* context);
SEALKIT_API int convInit(SKConvCtx* context, const unsigned char* key, const unsigned char* iv, int direction);
SEALKIT_API int convUpdate(SKConvCtx* context, const unsigned char* input, int inputLength, unsigned char* output,
                           int* outputLength);
SEALKIT_API int convFinal(SKConvCtx* context, unsigned char* output, int* outputLength);
SEALKIT_API int convData(SKConvCtx* context, const unsigned char* key, const unsigned char* iv, int direction,
                         const unsigned char* input, int inputLength, unsigned char* output, int* outputLength);
SEALKIT_API int convCtrl(SKConvCtx* context, int command, int argument, int* value, void* reserved1, void* reserved2);
SEALKIT_API int convAlgCtrl(int id, int command, int argument, int* value, void* reserved1, void* reserved2);
SEALKIT_API int convBytesToKey(int hashId, const void* password, int passwordLength, const void* salt, int saltLength,
                               int count, unsigned char* output, int outputLength);

/* Public-key contexts (RSA, Diffie-Hellman).
 * RSA: without SEALKIT_PKC_PUBLIC a key with a private exponent encrypts and
 * decrypts with it (PKCS #1 block type 1 out, type 2 in); else the public key
 * does (type 2 out, type 1 in). Outputs of encrypt, decrypt and sign hold the
 * modulus size in bytes. pkcCtrl commands, with buffer, fifth, sixth:
 *   RSA  1/2/3 export RSAPublicKey / RSAPrivateKey / PrivateKeyInfo DER
 *            (buffer: output or null, fifth: int* capacity in, size out)
 *        4   export EncryptedPrivateKeyInfo (sixth: password record, see below);
 *            argument 0: PBES2 (PBKDF2-HMAC-SHA-256, 100000 rounds, AES-256-CBC),
 *            argument 1: pbeWithSHA1AndDES-CBC, 100 rounds
 *        5/6/7/19 import RSAPublicKey / RSAPrivateKey / PrivateKeyInfo /
 *            SubjectPublicKeyInfo DER of argument bytes; 6, 7 and 8 check the
 *            key when fifth is null
 *        8   import EncryptedPrivateKeyInfo (PBES2, pbeWithMD5AndDES-CBC,
 *            pbeWithSHA1AndDES-CBC; sixth: password record)
 *        9   modulus size in bytes to the int at buffer
 *        10  generate a key of argument bits, e = 65537
 *        11/21 export raw public / private key; 12/20 import them
 *   DH   1/2 export public / private value; 5/6 import them
 *        9 size of p in bytes; 10 generate the key pair
 *        13/14 import / export DHParameter DER; 15 generate parameters of
 *            argument bits with g = 5; 17/18 import / export raw parameters
 *        16 shared secret from the argument bytes of the peer's value at
 *            buffer into fifth (holds the size of p), its length to the int at sixth
 *   0 on any context: the algorithm id to the int at buffer.
 * A password record is a 4-byte length followed by that many bytes. */
SEALKIT_API int pkcCreate(int id, SKPkcCtx** context);
SEALKIT_API void pkcDestroy(SKPkcCtx* context);
SEALKIT_API int pkcEncrypt(SKPkcCtx* context, const unsigned char* input, int inputLength, unsigned char* output,
                           int* outputLength, int flags);
SEALKIT_API int pkcDecrypt(SKPkcCtx* context, const unsigned char* input, int inputLength, unsigned char* output,
                           int* outputLength, int flags);
SEALKIT_API int pkcSign(SKPkcCtx* context, int hashId, const unsigned char* digest, int digestLength,
                        unsigned char* signature, int* signatureLength);
SEALKIT_API int pkcVerify(SKPkcCtx* context, int hashId, const unsigned char* digest, int digestLength,
                          const unsigned char* signature, int signatureLength);
SEALKIT_API int pkcCtrl(SKPkcCtx* context, int command, int argument, void* buffer, void* fifth, void* sixth);

/* Certificates and names. DER coding is OpenSSL's: the codec types below are
 * its own (X509_NAME, X509_PUBKEY, the X509V3 records), declared by tag so
 * that this header needs none of OpenSSL's. A codec context is an arena: the
 * records, texts and OpenSSL objects made in it live until it is destroyed.
 * One thread at a time per context and per certificate. */
typedef struct SKCodecCtx SKCodecCtx;
typedef struct SKCert SKCert;
struct X509_name_st;
struct X509_pubkey_st;
struct asn1_string_st;
struct BASIC_CONSTRAINTS_st;
struct AUTHORITY_KEYID_st;
struct stack_st_ASN1_OBJECT;
struct stack_st_DIST_POINT;
struct stack_st_ACCESS_DESCRIPTION;
struct stack_st_GENERAL_NAME;

typedef struct SKBlob {
    int length;
    const unsigned char* data;
} SKBlob;

/* A string value: the ASN.1 universal tag (12 UTF8String, 18 NumericString,
 * 19 PrintableString, 20 TeletexString, 21 VideotexString, 22 IA5String,
 * 25 GraphicString, 26 VisibleString, 27 GeneralString, 28 UniversalString,
 * 30 BMPString), its length in bytes and its bytes (BMPString: 16-bit units in
 * host order). Decoded values are followed by a zero unit. */
typedef struct SKStringValue {
    int type;
    int length;
    const void* data;
} SKStringValue;

/* Attribute codes of a name entry. */
#define SEALKIT_ATTR_OTHER 0
#define SEALKIT_ATTR_C 1
#define SEALKIT_ATTR_L 2
#define SEALKIT_ATTR_SP 3
#define SEALKIT_ATTR_O 4
#define SEALKIT_ATTR_OU 5
#define SEALKIT_ATTR_CN 6
#define SEALKIT_ATTR_EMAIL 7

/* One attribute per relative distinguished name, in DER order. */
typedef struct SKNameEntry {
    unsigned char code;
    int oidLength;
    const unsigned char* oid; /* the OID's content bytes */
    SKStringValue value;
} SKNameEntry;

typedef struct SKName {
    int count;
    SKNameEntry* entries;
} SKName;

/* Flags of certDecode: the parts decoded at once (else on first use). */
#define SEALKIT_CERT_ISSUER 0x1
#define SEALKIT_CERT_SUBJECT 0x2
#define SEALKIT_CERT_PUBLIC_KEY 0x4
#define SEALKIT_CERT_EXTENSIONS 0x8
#define SEALKIT_CERT_PKC 0x10
#define SEALKIT_CERT_VALIDITY 0x20
#define SEALKIT_CERT_MD5 0x1000
#define SEALKIT_CERT_SHA1 0x2000

/* Extension codes, and one extension of a certificate. record points to the
 * simple record of codes 1-4 and 6-10 (null for 0 and 5). */
#define SEALKIT_EXT_OTHER 0
#define SEALKIT_EXT_AUTHORITY_KEY_ID 1
#define SEALKIT_EXT_SUBJECT_KEY_ID 2
#define SEALKIT_EXT_KEY_USAGE 3
#define SEALKIT_EXT_EXT_KEY_USAGE 4
#define SEALKIT_EXT_PRIVATE_KEY_USAGE_PERIOD 5
#define SEALKIT_EXT_SUBJECT_ALT_NAME 6
#define SEALKIT_EXT_ISSUER_ALT_NAME 7
#define SEALKIT_EXT_BASIC_CONSTRAINTS 8
#define SEALKIT_EXT_CRL_DIST_POINTS 9
#define SEALKIT_EXT_AUTHORITY_INFO_ACCESS 10

typedef struct SKExtension {
    unsigned char code;
    int oidLength;
    const unsigned char* oid;
    int critical;
    int valueLength;
    const unsigned char* value; /* the extension value's DER */
    void* record;
} SKExtension;

typedef struct SKExtensionList {
    int count;
    SKExtension* entries;
} SKExtensionList;

/* A GeneralName: type 1 otherName, 2 rfc822Name, 3 dNSName, 4 x400Address,
 * 5 directoryName, 6 ediPartyName, 7 uniformResourceIdentifier, 8 iPAddress,
 * 9 registeredID. Types 1, 4 and 6 carry no value in this form. */
typedef struct SKGeneralName {
    unsigned char type;
    const char* text;   /* 2, 3, 7: NUL-terminated */
    SKBlob bytes;       /* 8: address bytes, 9: OID content */
    SKName* name;       /* 5 */
} SKGeneralName;

typedef struct SKGeneralNames {
    int count;
    SKGeneralName* entries;
} SKGeneralNames;

typedef struct SKBasicConstraints {
    unsigned char cA;
    int* pathLenConstraint; /* null when absent */
} SKBasicConstraints;

/* Purpose codes 1-8: serverAuth, clientAuth, codeSigning, emailProtection,
 * ipsecEndSystem, ipsecTunnel, ipsecUser, timeStamping; 0 any other. */
typedef struct SKPurpose {
    unsigned char code;
    int oidLength;
    const unsigned char* oid;
} SKPurpose;

typedef struct SKPurposeList {
    int count;
    SKPurpose* entries;
} SKPurposeList;

/* choice 1: fullName, 2: nameRelativeToCRLIssuer (one attribute). */
typedef struct SKDistributionPointName {
    int choice;
    SKGeneralNames* fullName;
    SKNameEntry* relative;
} SKDistributionPointName;

typedef struct SKDistributionPoint {
    SKDistributionPointName* name;
    int* reasons; /* ReasonFlags bit i as 1 << i */
    SKGeneralNames* cRLIssuer;
} SKDistributionPoint;

typedef struct SKDistributionPoints {
    int count;
    SKDistributionPoint* entries;
} SKDistributionPoints;

/* method 1 id-ad-ocsp, 2 id-ad-caIssuers, 0 other. */
typedef struct SKAccessDescription {
    unsigned char method;
    int oidLength;
    const unsigned char* oid;
    SKGeneralName location;
} SKAccessDescription;

typedef struct SKAccessList {
    int count;
    SKAccessDescription* entries;
} SKAccessList;

typedef struct SKKeyIdentifier {
    SKBlob* keyIdentifier;
    SKGeneralNames* authorityCertIssuer;
    SKBlob* authorityCertSerialNumber;
} SKKeyIdentifier;

SEALKIT_API int asn1CreateContext(SKCodecCtx** context);
SEALKIT_API void asn1DestroyContext(SKCodecCtx* context);

SEALKIT_API int certCreate(SKCert** certificate);
SEALKIT_API void certDestroy(SKCert* certificate);
SEALKIT_API int certDecode(SKCert* certificate, const unsigned char* der, int length, int flags);
/* 0 for version 1 (also when the field is absent), 2 for version 3. */
SEALKIT_API int certGetVersion(SKCert* certificate, int* version);
SEALKIT_API int certGetSerialNumber(SKCert* certificate, SKBlob* serial);
SEALKIT_API int certGetIssuer(SKCert* certificate, SKName** name);
SEALKIT_API int certGetSubject(SKCert* certificate, SKName** name);
SEALKIT_API int certGetIssuerPKIName(SKCert* certificate, struct X509_name_st** name);
SEALKIT_API int certGetSubjectPKIName(SKCert* certificate, struct X509_name_st** name);
SEALKIT_API int certGetIssuerDN(SKCert* certificate, SKBlob* text);
SEALKIT_API int certGetSubjectDN(SKCert* certificate, SKBlob* text);
SEALKIT_API int certGetIssuerDER(SKCert* certificate, SKBlob* der);
SEALKIT_API int certGetSubjectDER(SKCert* certificate, SKBlob* der);
SEALKIT_API int certGetValidDuration(SKCert* certificate, SKTime** notBefore, SKTime** notAfter);
SEALKIT_API int certGetSubjectPublicKeyInfoDER(SKCert* certificate, SKBlob* der);
SEALKIT_API int certGetPublicKeyDER(SKCert* certificate, SKBlob* der);
/* The context belongs to the certificate. */
SEALKIT_API int certGetPKCContext(SKCert* certificate, SKPkcCtx** context);
SEALKIT_API int certGetExtesions(SKCert* certificate, SKExtensionList** extensions);
SEALKIT_API int certGetCertDER(SKCert* certificate, SKBlob* der);
SEALKIT_API int certGetThumbPrintMD5(SKCert* certificate, SKBlob* digest);
SEALKIT_API int certGetThumbPrintSHA1(SKCert* certificate, SKBlob* digest);
/* Whether issuer signed certificate: MD2, MD4, MD5 and SHA-1 with RSA only. */
SEALKIT_API int certIsIssuedBy(SKCert* certificate, SKCert* issuer);
SEALKIT_API int certCheckCERTName(const SKName* name);
SEALKIT_API int certCERTNameToPKIName(SKCodecCtx* context, const SKName* name, struct X509_name_st** out);
SEALKIT_API int certPKINameToCERTName(SKCodecCtx* context, const struct X509_name_st* name, SKName** out);
/* The text form "cn=Alice,o=Org,c=CN" (last entry first, in the system's
 * multibyte code page, at most 1008 bytes). */
SEALKIT_API int certCERTNameToDN(SKCodecCtx* context, const SKName* name, SKBlob* text);
SEALKIT_API int certEncodeCharData(SKCodecCtx* context, SKStringValue* value, const unsigned char** der, int* length);
SEALKIT_API int certDecodeCharData(SKCodecCtx* context, const unsigned char* der, int length, SKStringValue* value);
SEALKIT_API int certPKCCtxToPKISubjectPublicKeyInfo(SKCodecCtx* context, SKPkcCtx* pkc, struct X509_pubkey_st** out);

/* Extension values: each decoder gives the simple record, the codec record or
 * both (either out may be null); each encoder encodes the codec record when
 * given, else one built from the simple record. */
SEALKIT_API int certDecodeGeneralNames(SKCodecCtx* context, const unsigned char* der, int length, SKGeneralNames** simple,
                                       struct stack_st_GENERAL_NAME** codec);
SEALKIT_API int certEncodeGeneralNames(SKCodecCtx* context, const SKGeneralNames* simple,
                                       struct stack_st_GENERAL_NAME* codec, const unsigned char** der, int* length);
SEALKIT_API int certDecodeExtBasicConstraints(SKCodecCtx* context, const unsigned char* der, int length,
                                              SKBasicConstraints** simple, struct BASIC_CONSTRAINTS_st** codec);
SEALKIT_API int certEncodeExtBasicConstraints(SKCodecCtx* context, const SKBasicConstraints* simple,
                                              struct BASIC_CONSTRAINTS_st* codec, const unsigned char** der, int* length);
SEALKIT_API int certDecodeExtKeyUsage(SKCodecCtx* context, const unsigned char* der, int length, int** simple,
                                      struct asn1_string_st** codec);
SEALKIT_API int certEncodeExtKeyUsage(SKCodecCtx* context, const int* simple, struct asn1_string_st* codec,
                                      const unsigned char** der, int* length);
SEALKIT_API int certDecodeExtExtKeyUsage(SKCodecCtx* context, const unsigned char* der, int length,
                                         SKPurposeList** simple, struct stack_st_ASN1_OBJECT** codec);
SEALKIT_API int certEncodeExtExtKeyUsage(SKCodecCtx* context, const SKPurposeList* simple,
                                         struct stack_st_ASN1_OBJECT* codec, const unsigned char** der, int* length);
SEALKIT_API int certDecodeExtCRLDistPoints(SKCodecCtx* context, const unsigned char* der, int length,
                                           SKDistributionPoints** simple, struct stack_st_DIST_POINT** codec);
SEALKIT_API int certEncodeExtCRLDistPoints(SKCodecCtx* context, const SKDistributionPoints* simple,
                                           struct stack_st_DIST_POINT* codec, const unsigned char** der, int* length);
SEALKIT_API int certDecodeExtAuthorityInfoAccess(SKCodecCtx* context, const unsigned char* der, int length,
                                                 SKAccessList** simple, struct stack_st_ACCESS_DESCRIPTION** codec);
SEALKIT_API int certEncodeExtAuthorityInfoAccess(SKCodecCtx* context, const SKAccessList* simple,
                                                 struct stack_st_ACCESS_DESCRIPTION* codec, const unsigned char** der,
                                                 int* length);
SEALKIT_API int certDecodeExtSubjectKeyIdentifier(SKCodecCtx* context, const unsigned char* der, int length,
                                                  SKBlob** simple, struct asn1_string_st** codec);
SEALKIT_API int certEncodeExtSubjectKeyIdentifier(SKCodecCtx* context, const SKBlob* simple,
                                                  struct asn1_string_st* codec, const unsigned char** der, int* length);
SEALKIT_API int certDecodeExtAuthorityKeyIdentifier(SKCodecCtx* context, const unsigned char* der, int length,
                                                    SKKeyIdentifier** simple, struct AUTHORITY_KEYID_st** codec);
SEALKIT_API int certEncodeExtAuthorityKeyIdentifier(SKCodecCtx* context, const SKKeyIdentifier* simple,
                                                    struct AUTHORITY_KEYID_st* codec, const unsigned char** der,
                                                    int* length);

/* Revocation lists. Records handed out live until the list is destroyed. */
typedef struct SKCrl SKCrl;
typedef struct SKRevokedCert {
    int serialLength;
    const unsigned char* serial; /* the INTEGER's content octets */
    SKTime revocationDate;
} SKRevokedCert;

SEALKIT_API int crlCreate(SKCrl** crl);
SEALKIT_API void crlDestroy(SKCrl* crl);
SEALKIT_API int crlDecode(SKCrl* crl, const unsigned char* der, int length);
SEALKIT_API int crlGetIssuer(SKCrl* crl, SKName** name);
SEALKIT_API int crlGetIssuerDER(SKCrl* crl, SKBlob* der);
SEALKIT_API int crlGetThisUpdate(SKCrl* crl, SKTime** time);
/* -1252 when the list has no nextUpdate. */
SEALKIT_API int crlGetNextUpdate(SKCrl* crl, SKTime** time);
SEALKIT_API int crlGetRevokeCerts(SKCrl* crl, SKRevokedCert** entries, int* count);
SEALKIT_API int crlIsIssuedBy(SKCrl* crl, SKCert* issuer);
/* -1254 when the certificate's issuer is not the list's, -1253 when revoked. */
SEALKIT_API int crlCheckCertStatus(SKCrl* crl, SKCert* certificate);

/* PEM text forms. Encoders: a null output asks for the text length + 1 (its
 * NUL); a capacity below that gives -1207 and leaves *size as it was; else the
 * text and its NUL are written and *size is the text length. Decoders of
 * certificates and requests size as osBase64Decode does; the private-key
 * decoder follows the library's size rule. Lengths -1: up to the NUL. */
SEALKIT_API int pemEncodeCert(const unsigned char* der, int length, char* output, int* size);
SEALKIT_API int pemDecodeCert(const char* text, int length, unsigned char* output, int* size);
SEALKIT_API int pemEncodeCertRequest(const unsigned char* der, int length, char* output, int* size);
SEALKIT_API int pemDecodeCertRequest(const char* text, int length, unsigned char* output, int* size);
SEALKIT_API int pemEncodeRSAPrivateKey(const unsigned char* der, int length, const char* password,
                                       int passwordLength, char* output, int* size);
SEALKIT_API int pemDecodeRSAPrivateKey(const char* text, int length, const char* password, int passwordLength,
                                       unsigned char* output, int* size);

/* PKCS #7: the certificates of a SignedData, and accessors over the decoded
 * values (OpenSSL's PKCS7 records: d2i_PKCS7, PKCS7_get_signer_info,
 * PKCS7_get_signed_attributes). */
struct stack_st_X509;
struct stack_st_PKCS7_SIGNER_INFO;
struct pkcs7_signer_info_st;
struct stack_st_X509_ATTRIBUTE;
struct x509_attributes_st;
struct pkcs7_issuer_and_serial_st;

/* Certificate handles in a codec context: their byte size and the handles. */
typedef struct SKCertArray {
    int byteSize;
    SKCert** handles;
} SKCertArray;

/* A heap array of the certificates, ended by a null handle: certDestroy each,
 * sealkitFree the array. */
SEALKIT_API int pkcs7ImportCert(const unsigned char* der, int length, SKCert*** certificates);
SEALKIT_API int pkcs7DecodeSignedDataCertificate(SKCodecCtx* context, struct stack_st_X509* certificates,
                                                 SKCertArray* out);
SEALKIT_API int pkcs7GetSignerInfoCount(struct stack_st_PKCS7_SIGNER_INFO* signerInfos, int* count);
SEALKIT_API int pkcs7GetSignerInfo(struct stack_st_PKCS7_SIGNER_INFO* signerInfos, int index,
                                   struct pkcs7_signer_info_st** signerInfo);
SEALKIT_API int pkcs7GetauthenticatedAttributeCount(struct stack_st_X509_ATTRIBUTE* attributes, int* count);
SEALKIT_API int pkcs7GetauthenticatedAttribute(struct stack_st_X509_ATTRIBUTE* attributes, int index,
                                               struct x509_attributes_st** attribute);
/* *differs is 0 when the certificate has that issuer and serial number, else 1. */
SEALKIT_API int pkcs7CompareCertByIssuerAndSerialNumber(SKCert* certificate,
                                                        struct pkcs7_issuer_and_serial_st* issuerAndSerial,
                                                        unsigned char* differs);

/* PKCS #10: a request for subject and the public key, signed by signer with
 * MD2, MD4, MD5 or SHA-1 with RSA. Size rule. */
SEALKIT_API int pkcs10Create(const SKName* subject, SKPkcCtx* publicKey, int hashId, SKPkcCtx* signer,
                             unsigned char* output, int* size);

/* PKCS #12. The password's two-byte form is 0x00 and each byte of the text,
 * then 00 00: it matches other tools (which use UTF-16) for ASCII passwords
 * only. Export: a PrivateKeyInfo and certificates (SKBlob each) under
 * triple DES and an HMAC-SHA-1 MAC. Import: the PrivateKeyInfo and an
 * SKCertList whose entries point into the same output. Size rule for both
 * outputs; both sizes are set when -1207 is returned. */
typedef struct SKCertList {
    int count;
    SKBlob entries[1]; /* count entries, then the certificates' DER */
} SKCertList;
#define SEALKIT_PKCS12_MAX_CERTS 64

SEALKIT_API int pkcs12ExportKey(const unsigned char* key, int keyLength, const char* password, int passwordLength,
                                const SKBlob* certificates, int certificateCount, const char* friendlyName,
                                int friendlyNameLength, unsigned char* output, int* size);
SEALKIT_API int pkcs12ImportKey(const unsigned char* der, int length, const char* password, int passwordLength,
                                unsigned char* key, int* keySize, unsigned char* certificates, int* certificatesSize);

/* Hardware-key back-ends: devices of the service (type 0) and smart-card
 * (type 1) drivers, PKC contexts whose keys the service or token driver holds.
 * A driver status is returned unchanged by the service and token contexts. */
#define SK_ERR_DRIVER_NOT_LOADED (-1220)
#define SK_ERR_DRIVER_ENTRY (-1221)
/* Device and smart-card codes. */
#define SK_ERR_DEV_COMMAND (-1501)   /* no such command for the device */
#define SK_ERR_CARD_LAYOUT (-1502)   /* short read, or a length or header the layout does not allow */
#define SK_ERR_CARD_PASSWORD (-1503) /* wrong password */
#define SK_ERR_DEV_TYPE (-1504)      /* no such device type or reader */
#define SK_ERR_CARD_NO_CERT (-1505)
#define SK_ERR_CARD_KEY (-1506)      /* the card's key is not the given public key's */
#define SK_ERR_CARD_NOT_SELECTED (-1507)
#define SK_ERR_CARD_OUT_OF_FILE (-1508)
#define SK_ERR_CARD_DENIED (-1509)
#define SK_ERR_CARD_ABSENT (-1510)
#define SK_ERR_CARD_ARGUMENT (-1511)
#define SK_ERR_CARD_BLOCKED (-1512)
#define SK_ERR_CARD_FILE_SYSTEM (-1513)
#define SK_ERR_CARD_NO_FILE (-1514)
#define SK_ERR_CARD_OTHER (-1515)

typedef struct SKDevice SKDevice;

SEALKIT_API int devOpen(int type, void* parameter, SKDevice** device);
SEALKIT_API int devCommand(SKDevice* device, int command, void* argument);
SEALKIT_API void devClose(SKDevice* device);
SEALKIT_API int devCreatePKCContext(SKDevice* device, int keyIndex, SKPkcCtx** context);
SEALKIT_API int tokenCreatePKCContext(int first, int second, SKPkcCtx** context);

/* The records of the smart-card commands (devCommand on a type-1 device). */
#define SEALKIT_CARD_TEXT 81
typedef struct SKCardTypes { /* 0: pairs of NUL-terminated texts, then a NUL; sealkitFree it */
    char* text;
} SKCardTypes;
typedef struct SKCardRead { /* 2 */
    const char* cardName;
    char label[SEALKIT_CARD_TEXT];
    char information[SEALKIT_CARD_TEXT];
    SKCert** certificates; /* heap array: certDestroy each, sealkitFree it */
    int count;
} SKCardRead;
typedef struct SKCardLoadKey { /* 3 */
    const char* cardName;
    SKCert* certificate;  /* may be null */
    SKPkcCtx* publicKey;  /* may be null; preferred over the certificate */
    const char* password;
    char information[SEALKIT_CARD_TEXT];
    SKPkcCtx* key;        /* out: an RSA context */
} SKCardLoadKey;
typedef struct SKCardErase { /* 4 */
    const char* cardName;
    const char* password;
} SKCardErase;
typedef struct SKCardWrite { /* 5 */
    const char* cardName;
    const char* label; /* at most 80 bytes, may be empty */
    SKCert** certificates;
    int count;
    SKPkcCtx* key;
    const char* password;
} SKCardWrite;
typedef struct SKCardInfo { /* 6 */
    const char* cardName;
    char information[SEALKIT_CARD_TEXT];
} SKCardInfo;

/* Text coding. A null output asks only for the size; otherwise *size holds the
 * capacity on entry and the produced length on return. Length -1: up to the NUL. */
SEALKIT_API int osBinToHex(const void* data, int length, int upperCase, char* output, int* size);
SEALKIT_API int osHexToBin(const char* text, int length, void* output, int* size);
SEALKIT_API int osBase64Encode(const void* data, int length, int lineBreaks, char* output, int* size);
SEALKIT_API int osBase64Decode(const char* text, int length, void* output, int* size);
SEALKIT_API int osValidateUTF8(const char* text, int length, int* characters);
SEALKIT_API int osUTF8SToWCS(const char* text, int length, unsigned short* output, int* size);
SEALKIT_API int osWCSToUTF8S(const unsigned short* text, int byteLength, char* output, int* size);
SEALKIT_API int osMBSToWCS(const char* text, int length, unsigned short* output, int* size);
SEALKIT_API int osWCSToMBS(const unsigned short* text, int byteLength, char* output, int* size);
SEALKIT_API int osUTF8SToMBS(const char* text, int length, char* output, int* size);
SEALKIT_API int osMBSToUTF8S(const char* text, int length, char* output, int* size);

/* Memory pools: one thread at a time; memory lives until reset or destroy. */
SEALKIT_API int osCreateMemPool(SKMemPool** pool);
SEALKIT_API void osDestroyMemPool(SKMemPool* pool);
SEALKIT_API int osMemSetDefBlkSize(SKMemPool* pool, int size);
SEALKIT_API int osMemGetDefBlkSize(SKMemPool* pool);
SEALKIT_API void* osMemAlloc(SKMemPool* pool, size_t size);
SEALKIT_API void* osMemAllocZ(SKMemPool* pool, size_t size);
SEALKIT_API void osMemReset(SKMemPool* pool);

/* Packs: named values with a byte encoding, newest entry first. */
SEALKIT_API int osCreatePack(SKPack** pack, SKMemPool* pool);
SEALKIT_API void osDestroyPack(SKPack* pack);
SEALKIT_API int osPackSetBinVal(SKPack* pack, const char* name, const void* value, int length, int noCopy);
SEALKIT_API int osPackSetStrVal(SKPack* pack, const char* name, const char* value, int noCopy);
SEALKIT_API int osPackSetIntVal(SKPack* pack, const char* name, int value);
SEALKIT_API int osPackGetBinVal(SKPack* pack, const char* name, const void** value, int* length);
SEALKIT_API int osPackGetIntVal(SKPack* pack, const char* name, int* value);
SEALKIT_API int osPackGetStrVal(SKPack* pack, const char* name, const char** value);
SEALKIT_API int osPackGetValCount(SKPack* pack);
SEALKIT_API int osPackGetValName(SKPack* pack, int index, const char** name);
SEALKIT_API int osPackDelVal(SKPack* pack, const char* name);
SEALKIT_API int osPackEncode(SKPack* pack, const void** data, int* length);
SEALKIT_API int osPackDecode(SKPack* pack, const void* data, int length, int noCopy);

/* Time. osGetTime returns seconds since 1970 or a negative code. */
SEALKIT_API int osNow(SKTime* time);
SEALKIT_API int osValidateTime(const SKTime* time);
SEALKIT_API int osCmpTime(const SKTime* a, const SKTime* b);
SEALKIT_API int osAddTime(SKTime* time, int seconds);
SEALKIT_API int osAddMonth(SKTime* time, int months);
SEALKIT_API int osConvertTime(SKTime* time, int toLocal);
SEALKIT_API int osGetTime(const SKTime* time, int fromUTC);

/* Locks (recursive, owned) and events. A null handle succeeds and does nothing. */
SEALKIT_API int osCreateLock(SKLock** lock);
SEALKIT_API void osDestroyLock(SKLock* lock);
SEALKIT_API int osLock(SKLock* lock);
SEALKIT_API int osTryLock(SKLock* lock);
SEALKIT_API int osUnlock(SKLock* lock);
SEALKIT_API int osCreateEvent(SKEvent** event, int manualReset, int initiallySet);
SEALKIT_API void osDestroyEvent(SKEvent* event);
SEALKIT_API int osWaitEvent(SKEvent* event, unsigned int milliseconds);
SEALKIT_API int osSetEvent(SKEvent* event);
SEALKIT_API int osResetEvent(SKEvent* event);

#define SEALKIT_WAIT_FOREVER 0xFFFFFFFFu

/* DER of NULL, and the OIDs the library knows. */
SEALKIT_API extern const SKOid pki_null;
SEALKIT_API extern const SKOid pkioid_bagtypes;
SEALKIT_API extern const SKOid pkioid_certBag;
SEALKIT_API extern const SKOid pkioid_certTypes;
SEALKIT_API extern const SKOid pkioid_crlBag;
SEALKIT_API extern const SKOid pkioid_crlTypes;
SEALKIT_API extern const SKOid pkioid_data;
SEALKIT_API extern const SKOid pkioid_dhKeyAgreement;
SEALKIT_API extern const SKOid pkioid_dhpublicnumber;
SEALKIT_API extern const SKOid pkioid_digestedData;
SEALKIT_API extern const SKOid pkioid_emailAddress;
SEALKIT_API extern const SKOid pkioid_encryptedData;
SEALKIT_API extern const SKOid pkioid_envelopedData;
SEALKIT_API extern const SKOid pkioid_holdInstruction;
SEALKIT_API extern const SKOid pkioid_id_ad;
SEALKIT_API extern const SKOid pkioid_id_ad_caIssuers;
SEALKIT_API extern const SKOid pkioid_id_ad_ocsp;
SEALKIT_API extern const SKOid pkioid_id_at;
SEALKIT_API extern const SKOid pkioid_id_at_commonName;
SEALKIT_API extern const SKOid pkioid_id_at_countryName;
SEALKIT_API extern const SKOid pkioid_id_at_dnQualifier;
SEALKIT_API extern const SKOid pkioid_id_at_generationQualifier;
SEALKIT_API extern const SKOid pkioid_id_at_givenName;
SEALKIT_API extern const SKOid pkioid_id_at_initials;
SEALKIT_API extern const SKOid pkioid_id_at_localityName;
SEALKIT_API extern const SKOid pkioid_id_at_name;
SEALKIT_API extern const SKOid pkioid_id_at_organizationName;
SEALKIT_API extern const SKOid pkioid_id_at_organizationalUnitName;
SEALKIT_API extern const SKOid pkioid_id_at_stateOrProvinceName;
SEALKIT_API extern const SKOid pkioid_id_at_surname;
SEALKIT_API extern const SKOid pkioid_id_at_title;
SEALKIT_API extern const SKOid pkioid_id_ce;
SEALKIT_API extern const SKOid pkioid_id_ce_authorityKeyIdentifier;
SEALKIT_API extern const SKOid pkioid_id_ce_basicConstraints;
SEALKIT_API extern const SKOid pkioid_id_ce_cRLDistributionPoints;
SEALKIT_API extern const SKOid pkioid_id_ce_cRLNumber;
SEALKIT_API extern const SKOid pkioid_id_ce_certificateIssuer;
SEALKIT_API extern const SKOid pkioid_id_ce_certificatePolicies;
SEALKIT_API extern const SKOid pkioid_id_ce_deltaCRLIndicator;
SEALKIT_API extern const SKOid pkioid_id_ce_extKeyUsage;
SEALKIT_API extern const SKOid pkioid_id_ce_instructionCode;
SEALKIT_API extern const SKOid pkioid_id_ce_invalidityDate;
SEALKIT_API extern const SKOid pkioid_id_ce_issuerAltName;
SEALKIT_API extern const SKOid pkioid_id_ce_issuingDistributionPoint;
SEALKIT_API extern const SKOid pkioid_id_ce_keyUsage;
SEALKIT_API extern const SKOid pkioid_id_ce_nameConstraints;
SEALKIT_API extern const SKOid pkioid_id_ce_policyConstraints;
SEALKIT_API extern const SKOid pkioid_id_ce_policyMappings;
SEALKIT_API extern const SKOid pkioid_id_ce_privateKeyUsagePeriod;
SEALKIT_API extern const SKOid pkioid_id_ce_reasonCode;
SEALKIT_API extern const SKOid pkioid_id_ce_subjectAltName;
SEALKIT_API extern const SKOid pkioid_id_ce_subjectDirectoryAttributes;
SEALKIT_API extern const SKOid pkioid_id_ce_subjectKeyIdentifier;
SEALKIT_API extern const SKOid pkioid_id_dsa;
SEALKIT_API extern const SKOid pkioid_id_dsa_with_sha1;
SEALKIT_API extern const SKOid pkioid_id_holdinstruction_callissuer;
SEALKIT_API extern const SKOid pkioid_id_holdinstruction_none;
SEALKIT_API extern const SKOid pkioid_id_holdinstruction_reject;
SEALKIT_API extern const SKOid pkioid_id_kp;
SEALKIT_API extern const SKOid pkioid_id_kp_clientAuth;
SEALKIT_API extern const SKOid pkioid_id_kp_codeSigning;
SEALKIT_API extern const SKOid pkioid_id_kp_emailProtection;
SEALKIT_API extern const SKOid pkioid_id_kp_ipsecEndSystem;
SEALKIT_API extern const SKOid pkioid_id_kp_ipsecTunnel;
SEALKIT_API extern const SKOid pkioid_id_kp_ipsecUser;
SEALKIT_API extern const SKOid pkioid_id_kp_serverAuth;
SEALKIT_API extern const SKOid pkioid_id_kp_timeStamping;
SEALKIT_API extern const SKOid pkioid_id_pe;
SEALKIT_API extern const SKOid pkioid_id_pe_authorityInfoAccess;
SEALKIT_API extern const SKOid pkioid_id_pkix;
SEALKIT_API extern const SKOid pkioid_id_qt;
SEALKIT_API extern const SKOid pkioid_id_qt_cps;
SEALKIT_API extern const SKOid pkioid_id_qt_unotice;
SEALKIT_API extern const SKOid pkioid_id_sha1;
SEALKIT_API extern const SKOid pkioid_keyBag;
SEALKIT_API extern const SKOid pkioid_md2;
SEALKIT_API extern const SKOid pkioid_md2WithRSAEncryption;
SEALKIT_API extern const SKOid pkioid_md4;
SEALKIT_API extern const SKOid pkioid_md4WithRSAEncryption;
SEALKIT_API extern const SKOid pkioid_md5;
SEALKIT_API extern const SKOid pkioid_md5WithRSA;
SEALKIT_API extern const SKOid pkioid_md5WithRSAEncryption;
SEALKIT_API extern const SKOid pkioid_pbeWithMD2AndDES_CBC;
SEALKIT_API extern const SKOid pkioid_pbeWithMD2AndRC2_CBC;
SEALKIT_API extern const SKOid pkioid_pbeWithMD5AndDES_CBC;
SEALKIT_API extern const SKOid pkioid_pbeWithMD5AndRC2_CBC;
SEALKIT_API extern const SKOid pkioid_pbeWithSHA1AndDES_CBC;
SEALKIT_API extern const SKOid pkioid_pbeWithSHA1AndRC2_CBC;
SEALKIT_API extern const SKOid pkioid_pbeWithSHAAnd128BitRC2_CBC;
SEALKIT_API extern const SKOid pkioid_pbeWithSHAAnd128BitRC4;
SEALKIT_API extern const SKOid pkioid_pbeWithSHAAnd2_KeyTripleDES_CBC;
SEALKIT_API extern const SKOid pkioid_pbeWithSHAAnd3_KeyTripleDES_CBC;
SEALKIT_API extern const SKOid pkioid_pbeWithSHAAnd40BitRC4;
SEALKIT_API extern const SKOid pkioid_pbewithSHAAnd40BitRC2_CBC;
SEALKIT_API extern const SKOid pkioid_pkcs;
SEALKIT_API extern const SKOid pkioid_pkcs8ShroudedKeyBag;
SEALKIT_API extern const SKOid pkioid_pkcs_1;
SEALKIT_API extern const SKOid pkioid_pkcs_12;
SEALKIT_API extern const SKOid pkioid_pkcs_12PbeIds;
SEALKIT_API extern const SKOid pkioid_pkcs_3;
SEALKIT_API extern const SKOid pkioid_pkcs_5;
SEALKIT_API extern const SKOid pkioid_pkcs_7;
SEALKIT_API extern const SKOid pkioid_pkcs_9;
SEALKIT_API extern const SKOid pkioid_pkcs_9_at_contentType;
SEALKIT_API extern const SKOid pkioid_pkcs_9_at_counterSignature;
SEALKIT_API extern const SKOid pkioid_pkcs_9_at_friendlyName;
SEALKIT_API extern const SKOid pkioid_pkcs_9_at_localKeyId;
SEALKIT_API extern const SKOid pkioid_pkcs_9_at_messageDigest;
SEALKIT_API extern const SKOid pkioid_pkcs_9_at_signingTime;
SEALKIT_API extern const SKOid pkioid_rsaEncryption;
SEALKIT_API extern const SKOid pkioid_rsadsi;
SEALKIT_API extern const SKOid pkioid_safeContentsBag;
SEALKIT_API extern const SKOid pkioid_sdsiCertificate;
SEALKIT_API extern const SKOid pkioid_secretBag;
SEALKIT_API extern const SKOid pkioid_sha1WithRSA;
SEALKIT_API extern const SKOid pkioid_sha1WithRSAEncryption;
SEALKIT_API extern const SKOid pkioid_signedAndEnvelopedData;
SEALKIT_API extern const SKOid pkioid_signedData;
SEALKIT_API extern const SKOid pkioid_x509Certificate;

#ifdef __cplusplus
}
#endif

#endif
