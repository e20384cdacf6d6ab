#pragma once
// Binds the cryptographic library (libsealkit.so of the application folder)
// at start-up and forwards the five functions the request signature uses.
// LoadSealkit and UnloadSealkit run on the GUI thread before any trading
// loop starts and after every one has stopped; the forwarders on any thread
// in between (the library guards itself). Unbound, a forwarder returns
// SEALKIT_UNBOUND and does nothing.

#include <string>

struct SKPkcCtx;

constexpr int SEALKIT_UNBOUND = -1999;

// Loads the application folder + AppPathConstants::CryptoLibraryFile,
// resolves the seven functions and calls sealkitInit. False (with a log
// line) when the file does not load, a function is missing or the
// initialisation fails; nothing stays loaded then.
bool LoadSealkit();
// The same for a given file (tests).
bool LoadSealkitFrom(const std::string& path);
// After a successful load only: sealkitEnd, then the library is freed.
void UnloadSealkit();
bool SealkitLoaded();

int SealkitHashAlgData(int id, const void* data, int length, unsigned char* digest, int* digestLength);
int SealkitPkcCreate(int id, SKPkcCtx** context);
int SealkitPkcCtrl(SKPkcCtx* context, int command, int argument, void* buffer, void* fifth, void* sixth);
int SealkitPkcEncrypt(SKPkcCtx* context, const unsigned char* input, int inputLength, unsigned char* output,
                      int* outputLength, int flags);
void SealkitPkcDestroy(SKPkcCtx* context);
