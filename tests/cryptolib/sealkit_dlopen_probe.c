/* A C program that knows only the public header: it loads the library named
 * by its argument, digests "abc" with MD5 and prints the digest in hex. */
#include <dlfcn.h>
#include <stdio.h>

#include "sealkit.h"

int main(int argc, char** argv)
{
    void* library;
    __typeof__(&hashAlgData) digest;
    __typeof__(&sealkitInit) init;
    __typeof__(&sealkitEnd) end;
    unsigned char md[20];
    int length = 0;
    int i;

    if (argc != 2)
        return 2;
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    *(void**)&init = dlsym(library, "sealkitInit");
    *(void**)&digest = dlsym(library, "hashAlgData");
    *(void**)&end = dlsym(library, "sealkitEnd");
    if (!init || !digest || !end)
        return 4;
    if (init() != SK_OK || digest(SEALKIT_HASH_MD5, "abc", 3, md, &length) != SK_OK || end() != SK_OK)
        return 5;
    for (i = 0; i < length; ++i)
        printf("%02x", md[i]);
    printf("\n");
    dlclose(library);
    return 0;
}
