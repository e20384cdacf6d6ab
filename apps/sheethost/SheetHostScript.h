#pragma once
// The spreadsheet host's engine: finds an add-in by ProgID in the registration
// file, loads its library, connects it to an application, and runs a script
// of one command per line. Application thread only.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "BoxAnswers.h"
#include "SheetAddin.h"
#include "SheetModel.h"

namespace sheethost {

class SheetHostScript final
{
public:
    // out: the script's output (dumps, the menu, answered boxes, answers);
    // err: error lines. REQUIRES: the application object exists.
    // answerBoxes: boxes and modal dialogs are answered from the start (no
    // answers yet: closed); else only from the first "answer boxes" on, so a
    // window's user answers their own.
    SheetHostScript(std::ostream& out, std::ostream& err, bool answerBoxes = true);
    ~SheetHostScript();
    SheetHostScript(const SheetHostScript&) = delete;
    SheetHostScript& operator=(const SheetHostScript&) = delete;

    // Looks progId up in registryFile and loads the library; false after one
    // error line.
    bool Load(const std::string& registryFile, const std::string& progId);
    // Takes the factory and the connection object, calls OnConnection,
    // OnAddInsUpdate and OnStartupComplete.
    bool Connect();
    // Runs the script's lines; false at the first failing command (its line is
    // reported). "quit" ends it.
    bool Run(std::istream& script);
    // One line of a script (number: its 1-based place, for the error line);
    // *quit after "quit", which has then quit.
    bool RunLine(const std::string& line, int number, bool* quit);
    // True for a line meant for the modal window that an earlier line opened
    // (it runs inside that window's loop; other lines wait for the earlier one).
    static bool RunsInModalWindow(const std::string& line);
    // OnBeginShutdown, OnDisconnection, the final release, then the unload
    // question; prints "unload: yes" or "unload: no".
    void Quit();

    sheetapp::Application* App() const { return m_app.get(); }

private:
    bool runLine(const std::vector<std::string>& words, bool* quit);
    bool disconnect(sheetapp::DisconnectMode mode);
    void settle();
    void answerBoxesFromNowOn();

    // The add-in's library, closed after every member is gone: a box's text
    // or an object kept here may still point into its code or static data.
    struct LoadedLibrary {
        void* handle = nullptr;
        ~LoadedLibrary();
    };

    std::ostream& m_out;
    std::ostream& m_err;
    LoadedLibrary m_library;
    sheetapp::Ref<sheetapp::Application> m_app;
    std::string m_progId;
    SheetModuleGetClassObjectFn m_getClassObject = nullptr;
    SheetModuleCanUnloadNowFn m_canUnloadNow = nullptr;
    sheetapp::Ref<sheetapp::AddinConnection> m_connection;
    bool m_quit = false;
    // The add-in's message boxes, answered as the script said ("answer
    // boxes ..."); each one printed. Made at the first "answer boxes" when
    // a person is there to answer.
    std::unique_ptr<BoxAnswers> m_boxes;
};

// Splits a line into words: blanks part them, "..." keeps blanks, \" and \\ inside.
// False for an unclosed quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words);

} // namespace sheethost
