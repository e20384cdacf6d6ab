/* The stock trading client's signing path from a plain C program that knows
 * only the public header: load the library, import a raw private key with
 * pkcCtrl command 20, MD5 the message and encrypt the digest with the
 * private key (PKCS #1 block type 1). Prints the signature in hex.
 *   usage: sealkit_sign_probe library key.raw message */
#include <dlfcn.h>
#include <stdio.h>

#include "sealkit.h"

static int readFile(const char* path, unsigned char* buffer, int capacity)
{
    FILE* file = fopen(path, "rb");
    int length;
    if (!file)
        return -1;
    length = (int)fread(buffer, 1, (size_t)capacity, file);
    fclose(file);
    return length;
}

int main(int argc, char** argv)
{
    static unsigned char key[8192];
    static unsigned char message[65536];
    unsigned char digest[20];
    unsigned char signature[1024];
    int keyLength, messageLength, digestLength = 0, signatureLength = 0, i, rc;
    void* library;
    SKPkcCtx* context = NULL;
    __typeof__(&sealkitInit) init;
    __typeof__(&sealkitEnd) end;
    __typeof__(&hashAlgData) digestData;
    __typeof__(&pkcCreate) create;
    __typeof__(&pkcCtrl) control;
    __typeof__(&pkcEncrypt) encrypt;
    __typeof__(&pkcDestroy) destroy;

    if (argc != 4)
        return 2;
    keyLength = readFile(argv[2], key, (int)sizeof key);
    messageLength = readFile(argv[3], message, (int)sizeof message);
    if (keyLength < 0 || messageLength < 0)
        return 2;
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    *(void**)&init = dlsym(library, "sealkitInit");
    *(void**)&end = dlsym(library, "sealkitEnd");
    *(void**)&digestData = dlsym(library, "hashAlgData");
    *(void**)&create = dlsym(library, "pkcCreate");
    *(void**)&control = dlsym(library, "pkcCtrl");
    *(void**)&encrypt = dlsym(library, "pkcEncrypt");
    *(void**)&destroy = dlsym(library, "pkcDestroy");
    if (!init || !end || !digestData || !create || !control || !encrypt || !destroy)
        return 4;
    if (init() != SK_OK)
        return 5;
    rc = create(SEALKIT_PKC_RSA, &context);
    if (rc == SK_OK)
        rc = control(context, 20, keyLength, key, NULL, NULL);
    if (rc == SK_OK)
        rc = digestData(SEALKIT_HASH_MD5, message, messageLength, digest, &digestLength);
    if (rc == SK_OK)
        rc = encrypt(context, digest, digestLength, signature, &signatureLength, 0);
    destroy(context);
    end();
    dlclose(library);
    if (rc != SK_OK) {
        fprintf(stderr, "code %d\n", rc);
        return 6;
    }
    for (i = 0; i < signatureLength; ++i)
        printf("%02x", signature[i]);
    printf("\n");
    return 0;
}
