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

// The module's functions, looked up by these names.
extern "C" {
// Puts a factory of the class registered as progId, asked for interface id, into *out.
typedef sheetapp::ResultCode (*SheetModuleGetClassObjectFn)(const char* progId, sheetapp::InterfaceId id, void** out);
// RESULT_OK when no object of the module is alive and no factory is locked
// (the library may go), RESULT_FALSE otherwise.
typedef sheetapp::ResultCode (*SheetModuleCanUnloadNowFn)();
}

namespace sheetapp {
constexpr const char* MODULE_GET_CLASS_OBJECT = "SheetModule_GetClassObject";
constexpr const char* MODULE_CAN_UNLOAD_NOW = "SheetModule_CanUnloadNow";
constexpr const char* REGISTRATION_FILE = "sheetapp.ini";
constexpr const char* REGISTRATION_SECTION = "Addins";
} // namespace sheetapp
