/* The hardware-key driver interface as the cryptographic library calls it:
 * the entry points of libSealcsp.so, libSealcard.so and libSealtoken.so, the
 * records they exchange, the option numbers and the driver statuses the
 * stand-ins in this folder answer. Every entry point returns 0 or a status. */
#ifndef SEALDRIVERS_H
#define SEALDRIVERS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The store file of the stand-ins, named by this environment variable. */
#define SEALDRIVERS_STORE_ENV "DV_SEALDRIVERS_STORE"

/* Cryptographic service. */
typedef struct SealcspPublicKey {
    unsigned char bits[4];          /* modulus bits, big-endian */
    unsigned char modulus[256];     /* big-endian, zero-filled on the left */
    unsigned char exponent[256];
} SealcspPublicKey;

typedef int (*Sealcsp_Init_t)(void** handle, int reserved, const void* parameter);
typedef int (*Sealcsp_End_t)(void** handle);
/* handle, key index, work area, input, length, output (modulus size), out length */
typedef int (*Sealcsp_Crypt_t)(void* handle, int keyIndex, unsigned char* work, const unsigned char* input,
                               int length, unsigned char* output, int* outputLength);
typedef int (*Sealcsp_GetRSAPublicKey_t)(void* handle, int keyIndex, SealcspPublicKey* key);

#define SEALCSP_NO_KEY 1     /* no key at that index */
#define SEALCSP_BAD_LENGTH 2 /* input of the wrong length for the operation */
#define SEALCSP_FAILED 3     /* the RSA operation failed (bad padding included) */
#define SEALCSP_NO_STORE 4   /* the store file cannot be read */

/* Smart card. Option 1 (get): 1 when a card is present, 0 when not.
 * Option 2 (set): resets the card's session; a non-null buffer receives the
 * card information text (at most 80 bytes and a NUL). */
#define SC_OPTION_PRESENT 1
#define SC_OPTION_SESSION 2

/* The description given to SC_CreateFileSystem: a count byte, then per file
 * its id (2 bytes, big-endian), kind (1 directory or master file, 0 file),
 * size (2 bytes, big-endian; 0 for a directory), parent id (2 bytes; 0 for
 * the master file), a name of length byte and bytes, and a key of length
 * byte and bytes (0: not protected). */
#define SC_KIND_FILE 0
#define SC_KIND_DIRECTORY 1

typedef int (*SC_EnumCardTypes_t)(char** names, char** descriptions, int* count);
typedef int (*SC_SetOption_t)(int scope, void* card, int option, void* buffer);
typedef int (*SC_GetOption_t)(int scope, void* card, int option, int* value);
typedef int (*SC_SetOptionsUI_t)(void* argument, int flags);
typedef int (*SC_Open_t)(const char* cardName, void** card);
typedef int (*SC_Close_t)(void* card);
typedef int (*SC_CreateFileSystem_t)(void* card, const unsigned char* description);
typedef int (*SC_SelectFile_t)(void* card, int fileId);
typedef int (*SC_VerifyPwd_t)(void* card, const unsigned char* key, int length);
typedef int (*SC_ChangePwd_t)(void* card, const unsigned char* oldKey, int oldLength, const unsigned char* newKey,
                              int newLength);
typedef int (*SC_ReadFile_t)(void* card, int offset, unsigned char* buffer, int* length);
typedef int (*SC_WriteFile_t)(void* card, int offset, const unsigned char* data, int length);
typedef int (*SC_ClearAll_t)(void* card);

#define SC_NO_READER 1      /* no reader of that name */
#define SC_BAD_ARGUMENT 2
#define SC_NO_FILE 3        /* no such file */
#define SC_NOT_SELECTED 4   /* no file selected, or a directory selected for a read or write */
#define SC_OUT_OF_FILE 5    /* offset or length beyond the file */
#define SC_FILE_SYSTEM 6    /* a file system already exists, or the description is malformed */
#define SC_DENIED 8         /* the password was not verified */
#define SC_WRONG_PASSWORD 10
#define SC_BLOCKED 11       /* three wrong passwords in a row */
#define SC_NO_CARD 512

/* Token. The two values of tokenCreateContext: the key's slot in the store
 * and 0. The PKC calls take the handle and then the generic call's five
 * arguments; they answer library codes (-1203 for an unknown command). */
typedef int (*SealtokenInit_t)(void);
typedef int (*SealtokenEnd_t)(void);
typedef int (*tokenCreateContext_t)(int slot, int reserved, void** handle);
typedef int (*tokenDestroyContext_t)(void* handle);
typedef int (*tokenCrypt_t)(void* handle, const unsigned char* input, int length, unsigned char* output,
                            int* outputLength, int flags);
typedef int (*tokenSign_t)(void* handle, int hashId, const unsigned char* digest, int length,
                           unsigned char* signature, int* signatureLength);
typedef int (*tokenVerify_t)(void* handle, int hashId, const unsigned char* digest, int length,
                             const unsigned char* signature, int signatureLength);
typedef int (*tokenCtrl_t)(void* handle, int command, int argument, void* buffer, void* fifth, void* sixth);

#define SEALTOKEN_NO_STORE 4 /* SealtokenInit: the store file cannot be read */
#define SEALTOKEN_NO_KEY 1   /* tokenCreateContext: no key in that slot */

#ifdef __cplusplus
}
#endif

#endif
