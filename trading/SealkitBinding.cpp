/*
 * Opens the cryptographic library at run time, resolves its entry points into one static table and
 * forwards calls through that table. Loading fills a local table and publishes it only after
 * initialisation succeeds, so the forwarders find either every pointer set or every pointer null.
 * Nothing here locks the table, so a load or unload must not overlap a forwarder call.
 */
#include "SealkitBinding.h"

#include <dlfcn.h>


#include "AppPathConstants.h"
#include "CodePage.h"
#include "ELEnvir.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVTHSTrader";

using InitFn = int (*)();
using EndFn = int (*)();
using HashAlgDataFn = int (*)(int, const void*, int, unsigned char*, int*);
using PkcCreateFn = int (*)(int, SKPkcCtx**);
using PkcCtrlFn = int (*)(SKPkcCtx*, int, int, void*, void*, void*);
using PkcEncryptFn = int (*)(SKPkcCtx*, const unsigned char*, int, unsigned char*, int*, int);
using PkcDestroyFn = void (*)(SKPkcCtx*);

// In g_sealkit the handle doubles as the loaded flag: the other pointers are set exactly when it
// is.
struct SealkitFunctions
{
    void* handle = nullptr;
    InitFn init = nullptr;
    EndFn end = nullptr;
    HashAlgDataFn hashAlgData = nullptr;
    PkcCreateFn pkcCreate = nullptr;
    PkcCtrlFn pkcCtrl = nullptr;
    PkcEncryptFn pkcEncrypt = nullptr;
    PkcDestroyFn pkcDestroy = nullptr;
};

// Written only by Load/Unload, which run before and after every user.
SealkitFunctions g_sealkit;

// Fn is deduced from the field passed as `out`, so the cast takes that field's signature. dlsym
// checks names only, so the aliases above must match the library's real signatures.
template <typename Fn>
bool resolveSealkitSymbol(void* handle, const char* name, Fn& out)
{
    out = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!out)
        ELLOG_ERROR("Sealkit function " << name << " missing!");
    return out != nullptr;
}

} // namespace

bool LoadSealkitFrom(const std::string& path)
{
    // A second load succeeds without looking at `path`; another file is bound only after
    // UnloadSealkit.
    if (g_sealkit.handle)
        return true;
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the library's symbols from satisfying references in libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        ELLOG_ERROR("Load " << path << " failed: " << (why ? why : ""));
        return false;
    }
    SealkitFunctions f;
    f.handle = handle;
    // The non-short-circuit & runs each lookup even after a miss, so one failed load logs all the
    // missing names.
    const bool all = resolveSealkitSymbol(handle, "sealkitInit", f.init)
        & resolveSealkitSymbol(handle, "sealkitEnd", f.end) & resolveSealkitSymbol(handle, "pkcCtrl", f.pkcCtrl)
        & resolveSealkitSymbol(handle, "pkcDestroy", f.pkcDestroy)
        & resolveSealkitSymbol(handle, "pkcEncrypt", f.pkcEncrypt)
        & resolveSealkitSymbol(handle, "pkcCreate", f.pkcCreate)
        & resolveSealkitSymbol(handle, "hashAlgData", f.hashAlgData);
    if (!all) {
        dlclose(handle);
        return false;
    }
    const int rc = f.init();
    if (rc != 0) {
        ELLOG_ERROR("sealkitInit failed: " << rc);
        dlclose(handle);
        return false;
    }
    g_sealkit = f;
    return true;
}

bool LoadSealkit()
{
    std::wstring appDir;
    ELEnvir::GetAppDir(appDir);
    return LoadSealkitFrom(CodePage::WideToUTF8(appDir + AppPathConstants::CryptoLibraryFile));
}

void UnloadSealkit()
{
    if (!g_sealkit.handle)
        return;
    // sealkitEnd lives in the library, so it has to run before dlclose unmaps it. Resetting the
    // table afterwards makes later forwarder calls return SEALKIT_UNBOUND instead of jumping into
    // unmapped code.
    g_sealkit.end();
    dlclose(g_sealkit.handle);
    g_sealkit = SealkitFunctions();
}

bool SealkitLoaded() { return g_sealkit.handle != nullptr; }

int SealkitHashAlgData(int id, const void* data, int length, unsigned char* digest, int* digestLength)
{
    return g_sealkit.hashAlgData ? g_sealkit.hashAlgData(id, data, length, digest, digestLength) : SEALKIT_UNBOUND;
}

int SealkitPkcCreate(int id, SKPkcCtx** context)
{
    return g_sealkit.pkcCreate ? g_sealkit.pkcCreate(id, context) : SEALKIT_UNBOUND;
}

int SealkitPkcCtrl(SKPkcCtx* context, int command, int argument, void* buffer, void* fifth, void* sixth)
{
    return g_sealkit.pkcCtrl ? g_sealkit.pkcCtrl(context, command, argument, buffer, fifth, sixth) : SEALKIT_UNBOUND;
}

int SealkitPkcEncrypt(SKPkcCtx* context, const unsigned char* input, int inputLength, unsigned char* output,
                      int* outputLength, int flags)
{
    return g_sealkit.pkcEncrypt ? g_sealkit.pkcEncrypt(context, input, inputLength, output, outputLength, flags)
                                : SEALKIT_UNBOUND;
}

void SealkitPkcDestroy(SKPkcCtx* context)
{
    // With no return value to carry SEALKIT_UNBOUND, an unbound call just does nothing.
    if (g_sealkit.pkcDestroy)
        g_sealkit.pkcDestroy(context);
}
