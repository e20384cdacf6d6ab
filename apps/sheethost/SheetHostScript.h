#pragma once
// The spreadsheet host's engine: finds an add-in by ProgID in the registration
// file, loads its library, connects it to an application, and runs a script
// of one command per line. Application thread only.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "SheetAddin.h"
#include "SheetModel.h"

namespace sheethost {

class SheetHostScript final
{
public:
    // out: the script's output (dumps, the menu, answers); err: error lines.
    SheetHostScript(std::ostream& out, std::ostream& err);
    ~SheetHostScript();
    SheetHostScript(const SheetHostScript&) = delete;
    SheetHostScript& operator=(const SheetHostScript&) = delete;

    // Looks progId up in the classes file (SheetClassRegistry.h), then in
    // registryFile, and loads the library; false after one error line.
    bool Load(const std::string& registryFile, const std::string& progId);
    // Another classes file than the platform's.
    void SetClassesFile(const std::string& file) { m_classesFile = file; }
    // Takes the factory and the connection object, calls OnConnection,
    // OnAddInsUpdate and OnStartupComplete.
    bool Connect();
    // Runs the script's lines; false at the first failing command (its line is
    // reported). "quit" ends it.
    bool Run(std::istream& script);
    // OnBeginShutdown, OnDisconnection, the final release, then the unload
    // question; prints "unload: yes" or "unload: no".
    void Quit();

    sheetapp::Application* App() const { return m_app.get(); }

private:
    bool runLine(const std::vector<std::string>& words, bool* quit);
    bool disconnect(sheetapp::DisconnectMode mode);
    void settle();
    bool loadRegistered(const std::string& library);

    std::ostream& m_out;
    std::ostream& m_err;
    sheetapp::Ref<sheetapp::Application> m_app;
    void* m_library = nullptr;
    std::string m_progId;
    SheetModuleGetClassObjectFn m_getClassObject = nullptr;
    SheetModuleCanUnloadNowFn m_canUnloadNow = nullptr;
    std::string m_classesFile;
    std::string m_classId;                          // of a registered class
    DllGetClassObjectFn m_dllGetClassObject = nullptr;
    sheetapp::Ref<sheetapp::AddinConnection> m_connection;
    bool m_quit = false;
};

// Splits a line into words: blanks part them, "..." keeps blanks, \" and \\ inside.
// False for an unclosed quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words);

} // namespace sheethost
