/* A stand-in cryptographic library for the loader's failures: built once
 * without one function and once with an initialisation that fails. */
#if defined(__GNUC__)
#define STUB_API __attribute__((visibility("default")))
#else
#define STUB_API
#endif

STUB_API int sealkitInit(void)
{
#ifdef STUB_FAIL_INIT
    return -1005;
#else
    return 0;
#endif
}
STUB_API int sealkitEnd(void) { return 0; }
STUB_API int pkcCtrl(void* c, int a, int b, void* d, void* e, void* f) { (void)c; (void)a; (void)b; (void)d; (void)e; (void)f; return 0; }
STUB_API void pkcDestroy(void* c) { (void)c; }
STUB_API int pkcEncrypt(void* c, const unsigned char* i, int n, unsigned char* o, int* m, int f) { (void)c; (void)i; (void)n; (void)o; (void)m; (void)f; return 0; }
STUB_API int pkcCreate(int id, void** c) { (void)id; (void)c; return 0; }
#ifndef STUB_MISSING_SYMBOL
STUB_API int hashAlgData(int id, const void* d, int n, unsigned char* o, int* m) { (void)id; (void)d; (void)n; (void)o; (void)m; return 0; }
#endif
