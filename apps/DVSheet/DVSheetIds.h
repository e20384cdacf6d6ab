#pragma once
// The add-in's identifiers: its one class, the ProgIDs it is registered
// under, and its type library. The registration, the module and the host's
// look-up all use these values.

namespace DVSheetIds {

// Class ids are compared as these texts, letter for letter.
constexpr const char* CONNECT_CLASS_ID = "{79FCAE4A-C173-4E08-A30A-4775B4C9A94A}";
constexpr const char* CONNECT_CLASS_NAME = "Connect Class";
constexpr const char* PROG_ID = "DV_Sheet.Connect.1";
constexpr const char* VERSION_INDEPENDENT_PROG_ID = "DV_Sheet.Connect";
constexpr const char* THREADING_MODEL = "Apartment";

constexpr const char* TYPE_LIBRARY_ID = "{006CB219-B95C-4588-9549-03828544623F}";
constexpr const char* TYPE_LIBRARY_VERSION = "1.0";
constexpr const char* TYPE_LIBRARY_HELP = "DV_Sheet 1.0 Type Library";

} // namespace DVSheetIds
