#pragma once
// The spreadsheet host's engine: finds an add-in by ProgID in the registration
// file, loads its library, connects it to an application, and runs a script
// of one command per line. Application thread only.

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "BoxAnswers.h"
#include "SheetAddin.h"
#include "SheetHostFeed.h"
#include "SheetModel.h"

class QWidget;

namespace sheethost {

class SheetHostScript final
{
public:
    // out: the script's output (dumps, the menu, answered boxes, answers);
    // err: error lines. answerBoxes: message boxes are answered from the
    // start (no answers yet: closed); else only from the first "answer
    // boxes" on, so a window's user answers their own. app: the application
    // the add-in gets (null: our own). REQUIRES: the application object exists.
    SheetHostScript(std::ostream& out, std::ostream& err, bool answerBoxes = true,
                    sheetapp::Ref<sheetapp::Application> app = nullptr);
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
    // reported). "quit" ends it. While a command waits in a dialog's modal
    // loop (a click whose handler asks), the following lines run inside that
    // loop, so the dialog verbs reach the dialog; a failing line, "quit" or
    // the script's end there closes the open dialogs first.
    bool Run(std::istream& script);
    // The same over the lines of a descriptor (the standard input), read while
    // the application's events keep running.
    bool RunDescriptor(int fd);
    // OnBeginShutdown, OnDisconnection, the final release, then the unload
    // question; prints "unload: yes" or "unload: no". First the workbooks
    // that still hold their user's unsaved changes are kept (KeepUserChanges).
    void Quit();
    // Saves a copy of each workbook the user changed by hand and did not save
    // beside its file ("行情.unsaved.dvbook"; one never saved in the home
    // folder), one error line each saying where.
    void KeepUserChanges();
    // The running script (or the next one) ends before its next line: the
    // window was closed. Application thread.
    void StopScript();
    // Called after each line that ran (the window shows what it changed).
    void SetAfterLine(std::function<void()> afterLine) { m_afterLine = std::move(afterLine); }
    // Where the window shows a cell (sheet, row, column -> x, y in the
    // window), for "cellat"; none without a window.
    using CellPlacer = std::function<bool(const std::wstring&, int, int, int*, int*)>;
    void SetCellPlacer(CellPlacer placer) { m_cellPlacer = std::move(placer); }
    // Whether the script said "quit".
    bool QuitAsked() const { return m_quitAsked; }

    sheetapp::Application* App() const { return m_app.get(); }

private:
    struct Running
    {
        const QWidget* dialog = nullptr;  // the dialog open when the line began
    };

    bool runFeed(SheetHostFeed& feed);
    // One line: parsed, run, its events settled; false after its error line.
    bool runOne(const SheetHostFeed::Line& line);
    // From the event loop: the next line inside a dialog opened by a running line.
    void scheduleWatch();
    void watchDialogs();
    bool runLine(const std::vector<std::string>& words, bool* quit);
    bool disconnect(sheetapp::DisconnectMode mode);
    void settle();
    bool loadRegistered(const std::string& library);
    void answerBoxesFromNowOn();

    // The add-in's library, closed after every member is gone: a box's text
    // or an object kept here may still point into its code or static data.
    struct LoadedLibrary {
        void* handle = nullptr;
        ~LoadedLibrary();
    };

    std::ostream& m_out;
    std::ostream& m_err;
    const bool m_overOffice;              // the application is the office's
    LoadedLibrary m_library;
    sheetapp::Ref<sheetapp::Application> m_app;
    std::string m_progId;
    SheetModuleGetClassObjectFn m_getClassObject = nullptr;
    SheetModuleCanUnloadNowFn m_canUnloadNow = nullptr;
    std::string m_classesFile;
    std::string m_classId;                          // of a registered class
    DllGetClassObjectFn m_dllGetClassObject = nullptr;
    sheetapp::Ref<sheetapp::AddinConnection> m_connection;
    bool m_quit = false;
    // The add-in's message boxes, answered as the script said ("answer
    // boxes ..."); each one printed. Made at the first "answer boxes" when
    // a person is there to answer.
    std::unique_ptr<BoxAnswers> m_boxes;
    std::function<void()> m_afterLine;
    CellPlacer m_cellPlacer;
    QObject m_watchContext;               // the looks at the dialogs end with the host
    SheetHostFeed* m_feed = nullptr;      // while a script runs
    std::vector<Running> m_running;       // the lines being run, innermost last
    bool m_failed = false;                // a line failed inside a dialog
    bool m_quitAsked = false;             // "quit" came
    bool m_fed = false;                   // the script ended while a dialog was open
    bool m_stopped = false;               // StopScript: no more lines
};

// Splits a line into words: blanks part them, "..." keeps blanks, \" and \\ inside.
// False for an unclosed quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words);

} // namespace sheethost
