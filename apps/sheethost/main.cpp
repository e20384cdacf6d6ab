// sheethost: the spreadsheet application as a host program. Loads the add-in
// registered under a ProgID, connects it, shows the application's window and
// runs a script (a file or the standard input) while the window runs; with
// --hidden it runs offscreen and ends with the script.
//
//   sheethost [--registry FILE] [--addin PROGID] [--hidden] [SCRIPT | -]

#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>

#include "ELEnvir.h"
#include "ProgramEntry.h"
#include "SheetAddin.h"
#include "SheetHostScript.h"
#include "SheetHostWindow.h"
#include "SheetScriptPump.h"

namespace {

const char* const USAGE = "usage: sheethost [--registry FILE] [--addin PROGID] [--hidden] [SCRIPT | -]\n";

QtMessageHandler g_qtHandler = nullptr;

// The offscreen platform warns at every box it shows; a script's output
// keeps to its own lines.
void dropOffscreenNoise(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    if (g_qtHandler)
        g_qtHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    std::string registry, progId, scriptPath = "-";
    bool hidden = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--registry" && i + 1 < argc)
            registry = argv[++i];
        else if (arg == "--addin" && i + 1 < argc)
            progId = argv[++i];
        else if (arg == "--hidden")
            hidden = true;
        else if (!arg.empty() && arg[0] != '-')
            scriptPath = arg;
        else if (arg != "-") {
            std::cerr << USAGE;
            return 2;
        }
    }

    if (hidden && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's fallback runtime folder prints a warning line, and an error must be one line.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const std::string folder = "/tmp/runtime-" + std::to_string(::getuid());
        if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
            qputenv("XDG_RUNTIME_DIR", QByteArray(folder.c_str()));
    }
    if (!hidden)
        ProgramEntry::UseDesktopDpi();
    g_qtHandler = qInstallMessageHandler(dropOffscreenNoise);
    QApplication app(argc, argv);
    // The script or the window ends the run, not the last box that closes.
    app.setQuitOnLastWindowClosed(false);
    if (!hidden)
        ProgramEntry::UseChineseSystemFont();

    if (registry.empty()) {
        // Beside the platform's registry file.
        const QString file = QString::fromStdWString(ELEnvir::RegistryFile());
        const QString path = file.left(file.lastIndexOf(QLatin1Char('/')) + 1)
            + QString::fromLatin1(sheetapp::REGISTRATION_FILE);
        registry = path.toStdString();
    }

    int scriptFd = 0;
    if (scriptPath != "-") {
        scriptFd = ::open(scriptPath.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (scriptFd < 0 || ::fstat(scriptFd, &info) != 0 || S_ISDIR(info.st_mode)) {
            std::cerr << "sheethost: cannot read " << scriptPath << "\n";
            return 1;
        }
    }

    sheethost::SheetHostScript host(std::cout, std::cerr, hidden);
    if (!progId.empty() && (!host.Load(registry, progId) || !host.Connect()))
        return 1;

    int status = 0;   // 1 once a line failed
    std::unique_ptr<sheethost::SheetHostWindow> window;
    if (!hidden) {
        window = std::make_unique<sheethost::SheetHostWindow>(sheetapp::Ref<sheetapp::Application>(host.App()));
        QObject::connect(window.get(), &sheethost::SheetHostWindow::closed, &app, [&] { app.exit(status); });
        window->show();
    }
    sheethost::SheetScriptPump pump(scriptFd, [&](const std::string& line, int number, bool* quit) {
        const bool ok = host.RunLine(line, number, quit);
        if (window)
            window->refresh();
        return ok;
    }, &sheethost::SheetHostScript::RunsInModalWindow);
    QObject::connect(&pump, &sheethost::SheetScriptPump::finished, &app, [&](bool ok, bool quit) {
        if (!ok)
            status = 1;
        // Hidden, the script's end is the run's; a window stays until it is
        // closed or the script says quit.
        if (!window || quit)
            app.exit(status);
    });
    ProgramEntry::CloseOnTerminate(&app, [&] {
        if (window)
            window->close();
        else
            app.exit(status);
    });
    pump.start();
    const int code = app.exec();
    pump.stop();
    window.reset();
    if (scriptFd > 0)
        ::close(scriptFd);
    return code;
}
