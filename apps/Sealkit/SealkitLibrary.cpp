// libsealkit.so: the whole of cryptolib behind the C interface of sealkit.h.
// Only the calls marked SEALKIT_API are exported (the project hides every
// other symbol); the library's OpenSSL context is made on first use and freed
// when the library unloads.

#include "sealkit.h"
