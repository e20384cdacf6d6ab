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
