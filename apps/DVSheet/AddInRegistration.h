#pragma once
// The add-in's keys in the classes file (SheetClassRegistry.h): its two
// ProgIDs, its class with the library's path and threading model, and its
// type library. Registering twice leaves the same keys (the class key and its
// "Programmable" key are deleted before they are written again);
// unregistering removes all of them and never the "CLSID" key itself.
//
// Threads: one at a time per file (the file is read, changed and written).

#include <string>

#include "SheetComponent.h"

namespace AddInRegistration {

// RESULT_BAD_VALUE for a module path that is not absolute or cannot be
// stored; RESULT_IO_ERROR when the file cannot be read or written; the reason
// in *error.
sheetapp::ResultCode Register(const std::string& classesFile, const std::string& modulePath, std::string* error);
sheetapp::ResultCode Unregister(const std::string& classesFile, std::string* error);

} // namespace AddInRegistration
