#pragma once
// What an add-in library gives the spreadsheet host: two C functions of the
// module, a class factory per ProgID, and a connection object that the host
// calls at five moments. The host finds the library by ProgID in its
// registration file ("sheetapp.ini", section [Addins], "<ProgID>=<Name>" for
// "lib<Name>.so"). Nothing is thrown across these functions.

#include "SheetComponent.h"
#include "SheetVariant.h"

#include <cstdint>

namespace sheetapp {

enum class ConnectMode : std::int32_t { AfterStartup = 0, Startup = 1, External = 2, CommandLine = 3 };
enum class DisconnectMode : std::int32_t { HostShutdown = 0, UserClosed = 1 };

// The connection object (InterfaceId::AddinConnection), made by the factory.
// Application thread only.
class AddinConnection : public Dispatch
{
public:
    // application: the host's Application as dispatch; the add-in keeps what
    // references it wants and gives them back in OnDisconnection.
    virtual ResultCode OnConnection(Dispatch* application, ConnectMode mode, Dispatch* addin, const Variant& custom) = 0;
    virtual ResultCode OnDisconnection(DisconnectMode mode, const Variant& custom) = 0;
    virtual ResultCode OnAddInsUpdate(const Variant& custom) = 0;
    virtual ResultCode OnStartupComplete(const Variant& custom) = 0;
    virtual ResultCode OnBeginShutdown(const Variant& custom) = 0;
};

} // namespace sheetapp

// The module's functions, looked up by these names. Two forms: a library
// listed by name in the host's "sheetapp.ini" answers by ProgID; a library
// that registers its classes (SheetClassRegistry.h) answers by class id and
// exports the four functions below.
extern "C" {
// Puts a factory of the class registered as progId, asked for interface id, into *out.
typedef sheetapp::ResultCode (*SheetModuleGetClassObjectFn)(const char* progId, sheetapp::InterfaceId id, void** out);
// RESULT_OK when no object of the module is alive and no factory is locked
// (the library may go), RESULT_FALSE otherwise.
typedef sheetapp::ResultCode (*SheetModuleCanUnloadNowFn)();
// Puts a factory of the class whose id is the text classId, asked for
// interface id, into *out (nullptr first): RESULT_NULL_POINTER without out,
// RESULT_CLASS_NOT_AVAILABLE for a class the module does not have.
typedef sheetapp::ResultCode (*DllGetClassObjectFn)(const char* classId, sheetapp::InterfaceId id, void** out);
// DllCanUnloadNow, DllRegisterServer, DllUnregisterServer.
typedef sheetapp::ResultCode (*DllModuleFn)();
}

namespace sheetapp {
constexpr const char* MODULE_GET_CLASS_OBJECT = "SheetModule_GetClassObject";
constexpr const char* MODULE_CAN_UNLOAD_NOW = "SheetModule_CanUnloadNow";
constexpr const char* REGISTRATION_FILE = "sheetapp.ini";
constexpr const char* REGISTRATION_SECTION = "Addins";
constexpr const char* DLL_GET_CLASS_OBJECT = "DllGetClassObject";
constexpr const char* DLL_CAN_UNLOAD_NOW = "DllCanUnloadNow";
constexpr const char* DLL_REGISTER_SERVER = "DllRegisterServer";
constexpr const char* DLL_UNREGISTER_SERVER = "DllUnregisterServer";
// The host's own list of the ProgIDs it loads, in "sheetapp.ini":
// "[AddIns]" with "<ProgID>=1" (0 or anything else: not loaded).
constexpr const char* LOAD_SECTION = "AddIns";
} // namespace sheetapp
