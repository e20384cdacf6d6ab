// libDVSheet.so's four functions, the only names it exports (DVSheet.map).

#include <iostream>
#include <string>

#include "AddInModule.h"
#include "SheetAddin.h"
#include "SheetClassRegistry.h"

// The C linkage keeps the names unmangled, so a look-up by plain name finds them, and the
// attribute keeps them visible in a build that hides symbols by default.
#define DVSHEET_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// What the loader's attach did elsewhere: the module exists before any call.
// Nothing here can fail.
__attribute__((constructor)) void makeModule()
{
    CAddInModule::Instance();
}

// Hands rc back unchanged, so the line on stderr never alters what the caller gets. A success, or
// a failure without a text, prints nothing.
sheetapp::ResultCode reported(sheetapp::ResultCode rc, const std::string& error)
{
    if (sheetapp::Failed(rc) && !error.empty())
        std::cerr << "DVSheet: " << error << "\n";
    return rc;
}

} // namespace

DVSHEET_EXPORT sheetapp::ResultCode DllCanUnloadNow()
{
    return CAddInModule::Instance().CanUnloadNow();
}

DVSHEET_EXPORT sheetapp::ResultCode DllGetClassObject(const char* classId, sheetapp::InterfaceId id, void** out)
{
    return CAddInModule::Instance().GetClassObject(classId, id, out);
}

DVSHEET_EXPORT sheetapp::ResultCode DllRegisterServer()
{
    std::string error;
    const auto rc = CAddInModule::Instance().RegisterServer(sheetapp::ClassRegistry::DefaultFile(),
                                                            CAddInModule::ModulePath(), &error);
    return reported(rc, error);
}

DVSHEET_EXPORT sheetapp::ResultCode DllUnregisterServer()
{
    std::string error;
    // error is passed by reference and UnregisterServer has returned before the body of reported
    // runs, so the text it reads is the final one.
    return reported(CAddInModule::Instance().UnregisterServer(sheetapp::ClassRegistry::DefaultFile(), &error), error);
}
