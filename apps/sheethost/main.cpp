// sheethost: the spreadsheet application as a host program. Loads the add-in
// registered under a ProgID, connects it, and runs a script (a file or the
// standard input) offscreen.
//
//   sheethost [--registry FILE] [--addin PROGID] [SCRIPT | -]
//   sheethost --register LIB | --unregister LIB
//
// Without --addin the host loads the first ProgID its "sheetapp.ini" lists
// under [AddIns] with the value 1. --register and --unregister call the
// library's own registration and end.

#include <fstream>
#include <iostream>
#include <string>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QSettings>
#include <QStringList>

#include <dlfcn.h>

#include "ELEnvir.h"
#include "SheetAddin.h"
#include "SheetHostScript.h"

namespace {

constexpr const char* USAGE = "usage: sheethost [--registry FILE] [--addin PROGID] [SCRIPT | -]\n"
                              "       sheethost --register LIB | --unregister LIB\n";

// Calls the library's DllRegisterServer or DllUnregisterServer.
int registration(const std::string& library, bool add)
{
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::cerr << "sheethost: cannot load " << library << ": " << dlerror() << "\n";
        return 1;
    }
    const char* name = add ? sheetapp::DLL_REGISTER_SERVER : sheetapp::DLL_UNREGISTER_SERVER;
    auto call = reinterpret_cast<DllModuleFn>(dlsym(handle, name));
    if (!call) {
        std::cerr << "sheethost: " << library << " has no " << name << "\n";
        dlclose(handle);
        return 1;
    }
    const sheetapp::ResultCode rc = call();
    dlclose(handle);
    if (sheetapp::Failed(rc)) {
        std::cerr << "sheethost: " << name << " of " << library << " failed: " << sheetapp::ResultCodeText(rc) << "\n";
        return 1;
    }
    std::cout << (add ? "registered: " : "unregistered: ") << library << "\n";
    return 0;
}

// The first ProgID the host's file lists to load.
std::string listedAddIn(const std::string& registry)
{
    QSettings settings(QString::fromStdString(registry), QSettings::IniFormat);
    settings.beginGroup(QString::fromLatin1(sheetapp::LOAD_SECTION));
    for (const QString& progId : settings.childKeys())
        if (settings.value(progId).toString() == QLatin1String("1"))
            return progId.toStdString();
    return {};
}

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
    // The font a Chinese desktop gives the spreadsheet application, which the
    // add-in's dialogs take: SimSun, which the install script serves with a CJK face.
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("SimSun"));
    QApplication::setFont(font);

    std::string registry, progId, scriptPath = "-";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--registry" && i + 1 < argc)
            registry = argv[++i];
        else if (arg == "--addin" && i + 1 < argc)
            progId = argv[++i];
        else if ((arg == "--register" || arg == "--unregister") && i + 1 < argc && argc == 3)
            return registration(argv[++i], arg == "--register");
        else if (!arg.empty() && arg[0] != '-')
            scriptPath = arg;
        else if (arg != "-") {
            std::cerr << USAGE;
            return 2;
        }
    }
    if (registry.empty()) {
        // Beside the platform's registry file.
        const QString file = QString::fromStdWString(ELEnvir::RegistryFile());
        const QString path = file.left(file.lastIndexOf(QLatin1Char('/')) + 1)
            + QString::fromLatin1(sheetapp::REGISTRATION_FILE);
        registry = path.toStdString();
    }
    if (progId.empty())
        progId = listedAddIn(registry);
    if (progId.empty()) {
        std::cerr << USAGE;
        return 2;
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
