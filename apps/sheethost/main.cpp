// sheethost: the spreadsheet application as a host program. Loads the add-in
// registered under a ProgID, connects it, and runs a script (a file or the
// standard input) offscreen.
//
//   sheethost [--registry FILE] --addin PROGID [SCRIPT | -]

#include <fstream>
#include <iostream>
#include <string>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>

#include "ELEnvir.h"
#include "SheetAddin.h"
#include "SheetHostScript.h"

namespace {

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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's fallback runtime folder prints a warning line, and an error must be one line.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const std::string folder = "/tmp/runtime-" + std::to_string(::getuid());
        if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
            qputenv("XDG_RUNTIME_DIR", QByteArray(folder.c_str()));
    }
    g_qtHandler = qInstallMessageHandler(dropOffscreenNoise);
    QApplication app(argc, argv);

    std::string registry, progId, scriptPath = "-";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--registry" && i + 1 < argc)
            registry = argv[++i];
        else if (arg == "--addin" && i + 1 < argc)
            progId = argv[++i];
        else if (!arg.empty() && arg[0] != '-')
            scriptPath = arg;
        else if (arg != "-") {
            std::cerr << "usage: sheethost [--registry FILE] --addin PROGID [SCRIPT | -]\n";
            return 2;
        }
    }
    if (progId.empty()) {
        std::cerr << "usage: sheethost [--registry FILE] --addin PROGID [SCRIPT | -]\n";
        return 2;
    }
    if (registry.empty()) {
        // Beside the platform's registry file.
        const QString file = QString::fromStdWString(ELEnvir::RegistryFile());
        const QString path = file.left(file.lastIndexOf(QLatin1Char('/')) + 1)
            + QString::fromLatin1(sheetapp::REGISTRATION_FILE);
        registry = path.toStdString();
    }

    sheethost::SheetHostScript host(std::cout, std::cerr);
    if (!host.Load(registry, progId) || !host.Connect())
        return 1;
    bool ok = false;
    if (scriptPath == "-") {
        ok = host.RunDescriptor(STDIN_FILENO);
    } else {
        std::ifstream script(scriptPath);
        if (!script) {
            std::cerr << "sheethost: cannot read " << scriptPath << "\n";
            return 1;
        }
        ok = host.Run(script);
    }
    return ok ? 0 : 1;
}
