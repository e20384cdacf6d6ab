// The hardware-key back-ends: the three drivers loaded at sealkitInit from
// the library's own folder, the device calls, and the PKC contexts whose keys
// live in the service or token driver.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>

#include "SealDeviceInternal.h"
#include "SealInternal.h"
#include "SealPkcInternal.h"
#include "sealkit.h"

// Connects three optional driver libraries to the device calls and the PKC contexts. LoadDrivers
// and UnloadDrivers are registered as hooks and fill or empty g_drivers, whose loaded flags are
// tested before a driver is used; an absent driver is answered with -1220. devOpen picks a
// DeviceDescriptor by type and stores it in the device, and devCommand and devClose go through
// that table. Key work goes through two PkcDescriptor tables: service contexts borrow an open
// device and a key index, while token contexts hold a handle made by the token driver.
struct SKDevice
{
    const struct DeviceDescriptor* descriptor;
    void* handle; // the service driver's device handle
};

// One table per device kind. A null command entry means the kind takes no commands, which
// devCommand answers with -1501; open and close are called without such a test and must be set.
struct DeviceDescriptor
{
    int type;
    int (*open)(SKDevice** device, void* parameter);
    int (*command)(SKDevice* device, int command, void* argument);
    void (*close)(SKDevice* device);
};

namespace {

struct CspDriver
{
    bool loaded = false;
    Sealcsp_Init_t init = nullptr;
    Sealcsp_End_t end = nullptr;
    Sealcsp_Crypt_t publicRaw = nullptr;
    Sealcsp_Crypt_t privateRaw = nullptr;
    Sealcsp_Crypt_t publicEncrypt = nullptr;
    Sealcsp_Crypt_t publicDecrypt = nullptr;
    Sealcsp_Crypt_t privateEncrypt = nullptr;
    Sealcsp_Crypt_t privateDecrypt = nullptr;
    Sealcsp_GetRSAPublicKey_t getPublicKey = nullptr;
};

struct TokenDriver
{
    bool loaded = false;
    SealtokenInit_t init = nullptr;
    SealtokenEnd_t end = nullptr;
    tokenCreateContext_t createContext = nullptr;
    tokenDestroyContext_t destroyContext = nullptr;
    tokenCrypt_t encrypt = nullptr;
    tokenCrypt_t decrypt = nullptr;
    tokenSign_t sign = nullptr;
    tokenVerify_t verify = nullptr;
    tokenCtrl_t ctrl = nullptr;
};

struct Drivers
{
    void* cspLibrary = nullptr;
    void* cardLibrary = nullptr;
    void* tokenLibrary = nullptr;
    CspDriver csp;
    SealDevice::CardDriver card;
    TokenDriver token;
};
Drivers g_drivers;
// A code changes only on a load attempt. UnloadDrivers leaves it alone, so LastLoadCodes still
// tells what the last attempt answered.
SealDevice::LoadCodes g_loadCodes{-1220, -1220, -1220};

// A driver file, or the folder it is in, that others could replace is not
// loaded: whatever it holds would run inside every process using the library.
bool SafeToLoad(const std::string& path)
{
    struct stat file {}, folder {};
    // The slash is kept: /opt/kit/libSealcsp.so gives /opt/kit/. A path without a slash gives an
    // empty folder name, on which stat fails, so the file is refused.
    const std::string directory = path.substr(0, path.rfind('/') + 1);
    if (stat(path.c_str(), &file) != 0 || stat(directory.c_str(), &folder) != 0)
        return false;
    const mode_t writable = S_IWGRP | S_IWOTH;
    // Mode 0755 passes for the file or the folder, while 0775 is refused for its group write bit.
    return S_ISREG(file.st_mode) && !(file.st_mode & writable) && !(folder.st_mode & writable);
}

// dlopen of the driver beside the library, and its entry points in order.
int LoadLibrary(const char* fileName, void** library, const std::vector<const char*>& names,
                const std::vector<void**>& slots)
{
    *library = nullptr;
    const std::string path = SealInternal::LibraryFilePath(fileName);
    if (SealInternal::LibraryFolder().empty() || !SafeToLoad(path))
        return -1220;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return -1220;
    // names and slots run in step and need the same length and order. Nothing checks a function's
    // type, so a swapped pair would call the wrong entry point.
    for (std::size_t i = 0; i < names.size(); ++i) {
        *slots[i] = dlsym(handle, names[i]);
        // A driver counts only when complete. One missing symbol clears every slot before the
        // library is closed, so no pointer into unloaded code stays behind; -1221 tells this case
        // from a file that did not load.
        if (!*slots[i]) {
            for (void** slot : slots)
                *slot = nullptr;
            dlclose(handle);
            return -1221;
        }
    }
    *library = handle;
    return 0;
}

// Views a typed function pointer as the void* that dlsym's result goes into, so one loader serves
// every signature.
template <typename T>
void** Slot(T& pointer)
{
    return reinterpret_cast<void**>(&pointer);
}

void LoadDrivers()
{
    CspDriver& c = g_drivers.csp;
    // A loaded driver is left alone, so calling this again retries only those that failed.
    if (!c.loaded) {
        c = CspDriver{};
        if ((g_loadCodes.service = LoadLibrary("libSealcsp.so", &g_drivers.cspLibrary,
                        {"Sealcsp_Init", "Sealcsp_End", "Sealcsp_RSAPublicRaw", "Sealcsp_RSAPrivateRaw",
                         "Sealcsp_RSAPublicKeyPkcs1Encrypt", "Sealcsp_RSAPublicKeyPkcs1Decrypt",
                         "Sealcsp_RSAPrivateKeyPkcs1Encrypt", "Sealcsp_RSAPrivateKeyPkcs1Decrypt",
                         "Sealcsp_GetRSAPublicKey"},
                        {Slot(c.init), Slot(c.end), Slot(c.publicRaw), Slot(c.privateRaw), Slot(c.publicEncrypt),
                         Slot(c.publicDecrypt), Slot(c.privateEncrypt), Slot(c.privateDecrypt),
                         Slot(c.getPublicKey)})) == 0)
            c.loaded = true;
    }
    SealDevice::CardDriver& s = g_drivers.card;
    if (!s.loaded) {
        s = SealDevice::CardDriver{};
        if ((g_loadCodes.card = LoadLibrary("libSealcard.so", &g_drivers.cardLibrary,
                        {"SC_EnumCardTypes", "SC_SetOption", "SC_GetOption", "SC_SetOptionsUI", "SC_Open", "SC_Close",
                         "SC_CreateFileSystem", "SC_SelectFile", "SC_VerifyPwd", "SC_ChangePwd", "SC_ReadFile",
                         "SC_WriteFile", "SC_ClearAll"},
                        {Slot(s.enumCardTypes), Slot(s.setOption), Slot(s.getOption), Slot(s.setOptionsUI),
                         Slot(s.open), Slot(s.close), Slot(s.createFileSystem), Slot(s.selectFile), Slot(s.verifyPwd),
                         Slot(s.changePwd), Slot(s.readFile), Slot(s.writeFile), Slot(s.clearAll)})) == 0)
            s.loaded = true;
    }
    TokenDriver& t = g_drivers.token;
    if (!t.loaded) {
        t = TokenDriver{};
        if ((g_loadCodes.token = LoadLibrary("libSealtoken.so", &g_drivers.tokenLibrary,
                        {"SealtokenInit", "SealtokenEnd", "tokenCreateContext", "tokenDestroyContext",
                         "tokenAsynEncrypt", "tokenAsynDecrypt", "tokenSign", "tokenVerify", "tokenCtrl"},
                        {Slot(t.init), Slot(t.end), Slot(t.createContext), Slot(t.destroyContext), Slot(t.encrypt),
                         Slot(t.decrypt), Slot(t.sign), Slot(t.verify), Slot(t.ctrl)})) == 0) {
            // The token driver must also pass its own init before it counts as loaded. A failing
            // status becomes the load code, and the library is closed and its table emptied, so
            // the token calls answer -1220.
            if ((g_loadCodes.token = t.init()) == 0) {
                t.loaded = true;
            } else {
                dlclose(g_drivers.tokenLibrary);
                g_drivers.tokenLibrary = nullptr;
                t = TokenDriver{};
            }
        }
    }
}

void UnloadDrivers()
{
    // The driver's end has to run before dlclose removes its code. Emptying g_drivers afterwards
    // turns the loaded flags off, so devices and contexts still open stop calling into the
    // drivers.
    if (g_drivers.token.loaded) {
        g_drivers.token.end();
        dlclose(g_drivers.tokenLibrary);
    }
    if (g_drivers.card.loaded)
        dlclose(g_drivers.cardLibrary);
    if (g_drivers.csp.loaded)
        dlclose(g_drivers.cspLibrary);
    g_drivers = Drivers{};
}

// Runs during static initialisation and only registers the two functions; no driver is loaded
// here.
const bool g_hooksSet = [] {
    SealInternal::SetDriverHooks(SealInternal::DriverHooks{LoadDrivers, UnloadDrivers});
    return true;
}();

// --- Devices ----------------------------------------------------------------

int OpenService(SKDevice** device, void* parameter);
void CloseService(SKDevice* device);
int OpenCard(SKDevice** device, void* parameter);
int CardDeviceCommand(SKDevice*, int command, void* argument) { return SealDevice::CardCommand(command, argument); }
void CloseCard(SKDevice* device) { std::free(device); }

const DeviceDescriptor SERVICE_DEVICE = {0, OpenService, nullptr, CloseService};
const DeviceDescriptor CARD_DEVICE = {1, OpenCard, CardDeviceCommand, CloseCard};

int OpenService(SKDevice** device, void* parameter)
{
    if (!g_drivers.csp.loaded)
        return -1220;
    auto* made = static_cast<SKDevice*>(std::calloc(1, sizeof(SKDevice)));
    if (!made)
        return SK_ERR_NOMEM;
    made->descriptor = &SERVICE_DEVICE;
    // The driver stores its handle in the new device. On failure the device is freed and the
    // driver's status passed up unchanged, while the caller's pointer stays null as devOpen set
    // it.
    if (const int status = g_drivers.csp.init(&made->handle, 0, parameter)) {
        std::free(made);
        return status;
    }
    *device = made;
    return 0;
}

void CloseService(SKDevice* device)
{
    // After an unload the driver can no longer be called, so only the device's own memory is
    // freed.
    if (g_drivers.csp.loaded)
        g_drivers.csp.end(&device->handle);
    std::free(device);
}

int OpenCard(SKDevice** device, void*)
{
    if (!g_drivers.card.loaded)
        return -1220;
    auto* made = static_cast<SKDevice*>(std::calloc(1, sizeof(SKDevice)));
    if (!made)
        return SK_ERR_NOMEM;
    made->descriptor = &CARD_DEVICE;
    *device = made;
    return 0;
}

// --- Service PKC contexts ---------------------------------------------------

constexpr std::size_t WORK_AREA = 1928;
constexpr std::size_t PRIVATE_WORK = 516;
constexpr std::size_t VERIFY_SCRATCH = 1024;

// Borrows the device: SERVICE_DESCRIPTOR has no destroy entry, so ending a context does not close
// the device, and the device must stay open for as long as the context is used.
struct ServiceState
{
    SKDevice* device;
    int keyIndex;
};

int ServiceCall(void* state, Sealcsp_Crypt_t call, bool isPublic, const unsigned char* input, int length,
                unsigned char* output, int* outputLength)
{
    const ServiceState& s = *static_cast<ServiceState*>(state);
    // Tested here because the callers pick their function pointer without looking at loaded; while
    // the driver is absent that pointer is null and must not be reached.
    if (!g_drivers.csp.loaded || !s.device)
        return -1220;
    unsigned char work[WORK_AREA] = {};
    // Public calls get the start of the zeroed 1928-byte area and private calls a pointer 516
    // bytes in, which leaves them 1412 bytes.
    return call(s.device->handle, s.keyIndex, isPublic ? work : work + PRIVATE_WORK, input, length, output,
                outputLength);
}

// Serves only command 1, the public key export. The driver gives bare modulus and exponent, so a
// temporary software RSA context takes them in raw form (command 12) and its own command 1 writes
// the result, which gives the caller the same form as a software key.
int ServiceControl(void* state, int command, int argument, void* buffer, void* fifth, void* sixth)
{
    (void)argument;
    (void)sixth;
    if (command != 1)
        return SK_ERR_UNSUPPORTED;
    const ServiceState& s = *static_cast<ServiceState*>(state);
    if (!g_drivers.csp.loaded || !s.device)
        return -1220;
    SealcspPublicKey record{};
    if (const int status = g_drivers.csp.getPublicKey(s.device->handle, s.keyIndex, &record))
        return status;
    // The raw public form: 2-byte lengths of n and e, then their bytes.
    unsigned char raw[4 + 256 + 256] = {0x01, 0x00, 0x01, 0x00};
    // The header bytes 01 00 01 00 state both lengths as 256, so modulus and exponent take 256
    // bytes each and raw holds 516 bytes in all.
    std::memcpy(raw + 4, record.modulus, 256);
    std::memcpy(raw + 4 + 256, record.exponent, 256);
    SKPkcCtx* software = nullptr;
    int rc = pkcCreate(SEALKIT_PKC_RSA, &software);
    if (rc == 0)
        rc = pkcCtrl(software, 12, static_cast<int>(sizeof raw), raw, nullptr, nullptr);
    if (rc == 0)
        rc = pkcCtrl(software, 1, 0, buffer, fifth, nullptr);
    pkcDestroy(software);
    return rc;
}

int ServiceEncrypt(void* state, const unsigned char* input, int length, unsigned char* output, int* outputLength,
                   int flags)
{
    const bool isPublic = (flags & SEALKIT_PKC_PUBLIC) != 0;
    const CspDriver& c = g_drivers.csp;
    // Any of the low four flag bits selects the raw operation; with all four clear the PKCS#1
    // entry points are used. A low nibble of 3 is raw, 0 is padded.
    const Sealcsp_Crypt_t call = (flags & 0xF) ? (isPublic ? c.publicRaw : c.privateRaw)
                                               : (isPublic ? c.publicEncrypt : c.privateEncrypt);
    return ServiceCall(state, call, isPublic, input, length, output, outputLength);
}

int ServiceDecrypt(void* state, const unsigned char* input, int length, unsigned char* output, int* outputLength,
                   int flags)
{
    const bool isPublic = (flags & SEALKIT_PKC_PUBLIC) != 0;
    const CspDriver& c = g_drivers.csp;
    // The raw choices are the same two entry points as in ServiceEncrypt, since RSA without
    // padding is one modular exponentiation in both directions. Only the PKCS#1 choices differ.
    const Sealcsp_Crypt_t call = (flags & 0xF) ? (isPublic ? c.publicRaw : c.privateRaw)
                                               : (isPublic ? c.publicDecrypt : c.privateDecrypt);
    return ServiceCall(state, call, isPublic, input, length, output, outputLength);
}

int ServiceSign(void* state, int hashId, const unsigned char* digest, int length, unsigned char* signature,
                int* signatureLength)
{
    try {
        SealPkc::SecretBytes der;
        // The signature is made by wrapping the digest in a DigestInfo and running that through
        // the private-key PKCS#1 call; ServiceVerify undoes it with the public key and compares.
        if (const int rc = SealPkc::EncodeDigestInfo(hashId, digest, length, der))
            return rc;
        return ServiceCall(state, g_drivers.csp.privateEncrypt, false, der.data(), static_cast<int>(der.size()),
                           signature, signatureLength);
    } catch (const std::bad_alloc&) {
        return SK_ERR_NOMEM;
    }
}

int ServiceVerify(void* state, int hashId, const unsigned char* digest, int length, const unsigned char* signature,
                  int signatureLength)
{
    unsigned char block[VERIFY_SCRATCH] = {};
    // A signature over 1024 bytes is answered as a mismatch before the driver is called.
    if (signatureLength < 0 || static_cast<std::size_t>(signatureLength) > sizeof block)
        return SK_ERR_MISMATCH;
    int blockLength = 0;
    if (const int status = ServiceCall(state, g_drivers.csp.publicDecrypt, true, signature, signatureLength, block,
                                       &blockLength))
        return status;
    // This length comes from the driver and decides how much of block is read next, so it is
    // bounded first.
    if (blockLength < 0 || static_cast<std::size_t>(blockLength) > sizeof block)
        return SK_ERR_MISMATCH;
    return SealPkc::CheckDigestInfo(block, blockLength, hashId, digest, length);
}

const SealPkc::PkcDescriptor SERVICE_DESCRIPTOR = {
    SEALKIT_PKC_RSA, sizeof(ServiceState), nullptr, nullptr, ServiceControl, ServiceEncrypt, ServiceDecrypt,
    ServiceSign, ServiceVerify};

// --- Token PKC contexts -----------------------------------------------------

void* TokenHandle(void* state) { return *static_cast<void**>(state); }

void TokenDestroy(void* state)
{
    // The handle is null after a failed createContext, and the driver may already be unloaded; in
    // both cases the driver is not called.
    if (g_drivers.token.loaded && TokenHandle(state))
        g_drivers.token.destroyContext(TokenHandle(state));
}

int TokenControl(void* state, int command, int argument, void* buffer, void* fifth, void* sixth)
{
    // The driver takes the same arguments as the PKC calls, so this and the four functions below
    // add only the handle and the -1220 answer.
    return g_drivers.token.loaded ? g_drivers.token.ctrl(TokenHandle(state), command, argument, buffer, fifth, sixth)
                                  : -1220;
}
int TokenEncrypt(void* state, const unsigned char* in, int n, unsigned char* out, int* outLength, int flags)
{
    return g_drivers.token.loaded ? g_drivers.token.encrypt(TokenHandle(state), in, n, out, outLength, flags) : -1220;
}
int TokenDecrypt(void* state, const unsigned char* in, int n, unsigned char* out, int* outLength, int flags)
{
    return g_drivers.token.loaded ? g_drivers.token.decrypt(TokenHandle(state), in, n, out, outLength, flags) : -1220;
}
int TokenSign(void* state, int hashId, const unsigned char* digest, int n, unsigned char* sig, int* sigLength)
{
    return g_drivers.token.loaded ? g_drivers.token.sign(TokenHandle(state), hashId, digest, n, sig, sigLength) : -1220;
}
int TokenVerify(void* state, int hashId, const unsigned char* digest, int n, const unsigned char* sig, int sigLength)
{
    return g_drivers.token.loaded ? g_drivers.token.verify(TokenHandle(state), hashId, digest, n, sig, sigLength)
                                  : -1220;
}

const SealPkc::PkcDescriptor TOKEN_DESCRIPTOR = {
    SEALKIT_PKC_RSA, sizeof(void*), nullptr, TokenDestroy, TokenControl, TokenEncrypt, TokenDecrypt, TokenSign,
    TokenVerify};

} // namespace

namespace SealDevice {

// Points into g_drivers, so a pointer kept across UnloadDrivers sees its entries turn null; ask
// again for each use.
const CardDriver* Card() { return g_drivers.card.loaded ? &g_drivers.card : nullptr; }

LoadCodes LastLoadCodes() { return g_loadCodes; }

} // namespace SealDevice

extern "C" {

int devOpen(int type, void* parameter, SKDevice** device)
{
    (void)g_hooksSet;
    if (!device)
        return SK_ERR_NOMEM;
    *device = nullptr;
    if (type == 0)
        return SERVICE_DEVICE.open(device, parameter);
    if (type == 1)
        return CARD_DEVICE.open(device, parameter);
    return -1504;
}

int devCommand(SKDevice* device, int command, void* argument)
{
    if (!device || !device->descriptor->command)
        return -1501;
    return device->descriptor->command(device, command, argument);
}

void devClose(SKDevice* device)
{
    if (device)
        device->descriptor->close(device);
}

int devCreatePKCContext(SKDevice* device, int keyIndex, SKPkcCtx** context)
{
    if (!context)
        return SK_ERR_NOMEM;
    *context = nullptr;
    // Only a service device has a driver handle the key calls can use.
    if (!device || device->descriptor != &SERVICE_DEVICE)
        return -1504;
    if (const int rc = SealPkc::CreateContext(&SERVICE_DESCRIPTOR, context))
        return rc;
    // Device and key index are filled in before the caller can use the context. The index is
    // passed on as given, so only the driver can refuse it.
    auto* state = static_cast<ServiceState*>(SealPkc::ContextState(*context));
    state->device = device;
    state->keyIndex = keyIndex;
    return 0;
}

int tokenCreatePKCContext(int first, int second, SKPkcCtx** context)
{
    if (!context)
        return SK_ERR_NOMEM;
    *context = nullptr;
    if (!g_drivers.token.loaded)
        return -1220;
    SKPkcCtx* made = nullptr;
    if (const int rc = SealPkc::CreateContext(&TOKEN_DESCRIPTOR, &made))
        return rc;
    // The driver writes its handle straight into the context's one-pointer state. On failure that
    // pointer is nulled before pkcDestroy, so TokenDestroy does not give the driver a context it
    // failed to create.
    if (const int status = g_drivers.token.createContext(first, second, static_cast<void**>(SealPkc::ContextState(made)))) {
        *static_cast<void**>(SealPkc::ContextState(made)) = nullptr;
        pkcDestroy(made);
        return status;
    }
    *context = made;
    return 0;
}

} // extern "C"
