#pragma once
// The spreadsheet application's interfaces (SheetModel.h) over a running
// LibreOffice Calc, reached from this process through a UNO bridge on a local
// named pipe ("soffice --accept=pipe,name=NAME;urp;"). The add-in above them
// is the same as over our own application; only the host chooses which one.
// Threads as in SheetModel.h: any thread calls any object; the office's
// listener calls are queued and handed to the sinks on the application thread
// (the thread that connected) by its Qt event loop.

#include <cstdint>
#include <functional>
#include <string>

#include "SheetModel.h"

namespace calcapp {

// Whether a pipe name is one this library connects to: 1 to 64 of
// [A-Za-z0-9_.-] (it is spliced into the bridge's connection text).
bool IsValidPipeName(const std::string& name);

// Whether the workbooks made or opened through the interfaces get a window
// of the office. A headless office takes hidden ones only.
enum class BookWindows { Hidden, Shown };

// Whether the installed office has a window system plugin: the "nogui"
// packages have none, and a document given a window there aborts the office.
bool OfficeHasWindows();

// Connects to the office on the pipe, trying again until it answers or
// timeoutMs passed; null with the reason in *error.
sheetapp::Ref<sheetapp::Application> ConnectApplication(const std::string& pipeName, int timeoutMs,
                                                        BookWindows windows, std::string* error);

// The X11 window of the office's frame whose menu entry of the add-in was
// chosen last and its size then, for the add-in's dialogs to open over it;
// id 0 before any, in a headless office, or for an application not made here.
struct OfficeWindow {
    std::uint64_t id = 0;
    int width = 0, height = 0;
};
OfficeWindow ChosenWindow(sheetapp::Application* app);

// Runs `ended` once, on the application thread, when the office is gone for
// its user: it was ended (its own Exit), the bridge to it broke (the office
// was killed), or, in an office with windows, its last window with a document
// was closed (only its Start Center would be left). `why` says which, in
// English. Application thread; an application not made here is left alone.
void SetOfficeEndNotice(sheetapp::Application* app, std::function<void(const std::string& why)> ended);
// Ends the office as its Exit does, without its questions (the documents'
// own close listeners still may refuse); false when it refused or is gone.
bool TerminateOffice(sheetapp::Application* app);

} // namespace calcapp
