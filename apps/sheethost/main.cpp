// sheethost: the spreadsheet application as a host program. Loads the add-in
// registered under a ProgID, connects it, shows the application's window and
// runs a script (a file or the standard input) while the window runs; with
// --hidden it runs offscreen and ends with the script.
//
//   sheethost [--registry FILE] [--addin PROGID] [--hidden] [--calc PIPE] [SCRIPT | -]
//   sheethost --register LIB | --unregister LIB
//
// With --calc the add-in and the script work on the LibreOffice Calc that
// listens on the local pipe PIPE ("soffice --accept=pipe,name=PIPE;urp;"),
// where the host was built with the office's SDK.
//
// Without --addin the host loads the first ProgID its "sheetapp.ini" lists
// under [AddIns] with the value 1 (none: the window runs without an add-in).
// --register and --unregister call the library's own registration and end.

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QStringList>
#include <QTranslator>
#include <QWindow>

#include <dlfcn.h>

#include "ELEnvir.h"
#include "ProgramEntry.h"
#include "SheetAddin.h"
#include "SheetHostScript.h"
#include "SheetHostWindow.h"
#ifdef DV_WITH_CALC
#include "CalcApplication.h"
#endif

namespace {

constexpr const char* USAGE = "usage: sheethost [--registry FILE] [--addin PROGID] [--hidden] [--calc PIPE] [SCRIPT | -]\n"
                              "       sheethost --register LIB | --unregister LIB\n";

// Calls the library's DllRegisterServer or DllUnregisterServer.
int registration(const std::string& named, bool add)
{
    // The file named, not one the loader's search finds under that name: its
    // path is what the registration records.
    char resolved[PATH_MAX];
    if (!::realpath(named.c_str(), resolved)) {
        std::cerr << "sheethost: cannot load " << named << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    const std::string library = resolved;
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

// The first ProgID the host's file lists to load, in the file's order
// (QSettings would give its keys sorted).
std::string listedAddIn(const std::string& registry)
{
    std::ifstream file(registry);
    const std::string section = std::string("[") + sheetapp::LOAD_SECTION + "]";
    bool inSection = false;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == ';' || line[first] == '#')
            continue;
        line = line.substr(first, line.find_last_not_of(" \t") + 1 - first);
        if (line.front() == '[') {
            inSection = line == section;
            continue;
        }
        const auto equals = line.find('=');
        if (!inSection || equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        key.erase(key.find_last_not_of(" \t") + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        if (!key.empty() && value == "1")
            return key;
    }
    return {};
}

// The office's cold start on a fresh profile takes about 1.5 s.
[[maybe_unused]] constexpr int CALC_CONNECT_MS = 20000;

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

#ifdef DV_WITH_CALC
// The add-in's dialogs have no parent: chosen from Calc's menu, they open
// over the Calc window they were chosen in, and stay above it.
class OverOfficeWindow final : public QObject
{
public:
    explicit OverOfficeWindow(sheetapp::Application* office) : m_office(office)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Sent before the window is mapped: the place and the owner count from the start.
        auto* dialog = event->type() == QEvent::Show ? qobject_cast<QDialog*>(object) : nullptr;
        if (dialog == nullptr || dialog->parentWidget() != nullptr || dialog->windowHandle() == nullptr)
            return false;
        const calcapp::OfficeWindow chosen = calcapp::ChosenWindow(m_office);
        if (chosen.id == 0)
            return false;
        // A new foreign window each time: its place on the screen is asked
        // of the X server now (a foreign window's own size reads 0).
        QWindow* office = QWindow::fromWinId(static_cast<WId>(chosen.id));
        if (office == nullptr)
            return false;
        m_owners.emplace_back(office);
        dialog->windowHandle()->setTransientParent(office);
        QRect frame = dialog->frameGeometry();
        frame.moveCenter(QRect(office->mapToGlobal(QPoint(0, 0)), QSize(chosen.width, chosen.height)).center());
        dialog->move(frame.topLeft());
        return false;
    }

private:
    sheetapp::Application* m_office;
    std::vector<std::unique_ptr<QWindow>> m_owners;   // the dialogs' owners, while the host runs
};
#endif

} // namespace

int main(int argc, char** argv)
{
    std::string registry, progId, scriptPath = "-", registerLibrary, calcPipe;
    bool hidden = false, registerAdd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--registry" && i + 1 < argc)
            registry = argv[++i];
        else if (arg == "--addin" && i + 1 < argc)
            progId = argv[++i];
        else if (arg == "--hidden")
            hidden = true;
        else if (arg == "--calc" && i + 1 < argc)
            calcPipe = argv[++i];
        else if ((arg == "--register" || arg == "--unregister") && i + 1 < argc && argc == 3) {
            registerAdd = arg == "--register";
            registerLibrary = argv[++i];
            hidden = true;
        } else if (!arg.empty() && arg[0] != '-')
            scriptPath = arg;
        else if (arg != "-") {
            std::cerr << USAGE;
            return 2;
        }
    }

    if (hidden && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt aborts without a display; the window's user gets one line instead.
    if (!hidden && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::cerr << "sheethost: no display (DISPLAY is not set) for the window; run it in a desktop session, under "
                     "xvfb-run, or with --hidden\n";
        return 1;
    }
    // Qt's fallback runtime folder prints a warning line, and an error must be one line.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const std::string folder = "/tmp/runtime-" + std::to_string(::getuid());
        if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
            qputenv("XDG_RUNTIME_DIR", QByteArray(folder.c_str()));
    }
    g_qtHandler = qInstallMessageHandler(dropOffscreenNoise);
    QApplication app(argc, argv);
    // The script or the window ends the run, not the last box that closes.
    app.setQuitOnLastWindowClosed(false);
    // The font a Chinese desktop gives the spreadsheet application, which the
    // add-in's dialogs take: SimSun, which the install script serves with a CJK face.
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("SimSun"));
    QApplication::setFont(font);
    // The programs' Chinese catalogue and Qt's own (the boxes' buttons), where
    // an installation puts them beside the program.
    QTranslator translators[2];
    const QString catalogues[2] = {QStringLiteral("/DV_ch"), QStringLiteral("/qt_zh_CN")};
    for (int i = 0; i < 2; ++i) {
        if (translators[i].load(QCoreApplication::applicationDirPath() + catalogues[i]))
            QApplication::installTranslator(&translators[i]);
    }
    if (!registerLibrary.empty())
        return registration(registerLibrary, registerAdd);

    if (registry.empty()) {
        // Beside the platform's registry file.
        const QString file = QString::fromStdWString(ELEnvir::RegistryFile());
        const QString path = file.left(file.lastIndexOf(QLatin1Char('/')) + 1)
            + QString::fromLatin1(sheetapp::REGISTRATION_FILE);
        registry = path.toStdString();
    }
    if (progId.empty())
        progId = listedAddIn(registry);
    if (progId.empty() && hidden) {
        std::cerr << USAGE;
        return 2;
    }

    std::ifstream scriptFile;
    if (scriptPath != "-") {
        scriptFile.open(scriptPath);
        if (!scriptFile) {
            std::cerr << "sheethost: cannot read " << scriptPath << "\n";
            return 1;
        }
    }
    // With the window a person answers the boxes, until the script says otherwise.
    sheetapp::Ref<sheetapp::Application> office;
#ifdef DV_WITH_CALC
    std::unique_ptr<OverOfficeWindow> overOffice;
#endif
    if (!calcPipe.empty()) {
#ifdef DV_WITH_CALC
        // The office's end of the pipe may close first at the quit: the
        // bridge then sees a write error, never a signal that ends us.
        std::signal(SIGPIPE, SIG_IGN);
        std::string error;
        // Offscreen the office is headless too; with the window the user sees
        // Calc's, where the office can show any (the pipe is local: its plugins are here).
        const bool shown = !hidden && calcapp::OfficeHasWindows();
        office = calcapp::ConnectApplication(calcPipe, CALC_CONNECT_MS,
                                             shown ? calcapp::BookWindows::Shown : calcapp::BookWindows::Hidden,
                                             &error);
        if (!office) {
            std::cerr << "sheethost: " << error << "\n";
            return 1;
        }
        if (shown)
            overOffice = std::make_unique<OverOfficeWindow>(office.get());
#else
        std::cerr << "sheethost: built without LibreOffice's SDK, no --calc\n";
        return 1;
#endif
    }
    sheethost::SheetHostScript host(std::cout, std::cerr, hidden, office);
    if (!progId.empty() && (!host.Load(registry, progId) || !host.Connect()))
        return 1;

    std::unique_ptr<sheethost::SheetHostWindow> window;
    bool closed = false;
    if (!hidden) {
        window = std::make_unique<sheethost::SheetHostWindow>(sheetapp::Ref<sheetapp::Application>(host.App()));
        // Closed while the script runs, the script stops at its next line.
        QObject::connect(window.get(), &sheethost::SheetHostWindow::closed, &app, [&] {
            closed = true;
            host.StopScript();
            app.exit(0);
        });
        host.SetAfterLine([&window] { window->refresh(); });
        host.SetCellPlacer([&window](const std::wstring& sheet, int row, int column, int* x, int* y) {
            QPoint place;
            if (!window->CellPlace(sheet, row, column, &place))
                return false;
            *x = place.x();
            *y = place.y();
            return true;
        });
        window->show();
    }
    // Nobody to ask at a SIGTERM: the user's unsaved changes are kept beside
    // their files as the host quits.
    ProgramEntry::CloseOnTerminate(&app, [&] {
        if (window)
            window->CloseUnasked();
        else
            host.StopScript();
    });
#ifdef DV_WITH_CALC
    // The user closed the office (or it went): the host has nothing left to
    // host and ends as at its window's close. An office left with only its
    // Start Center is ended after the add-in's disconnection (one that is
    // going or gone already refuses nothing).
    bool endOffice = false;
    calcapp::SetOfficeEndNotice(office.get(), [&](const std::string& why) {
        std::cerr << "sheethost: the office was closed (" << why << "): the host ends\n";
        endOffice = true;
        if (window)
            window->CloseUnasked();
        else
            host.StopScript();
    });
#endif
    const bool ok = scriptPath == "-" ? host.RunDescriptor(STDIN_FILENO) : host.Run(scriptFile);
    // The window stays after the script's end (or its failing line) until it is closed.
    if (window && !closed && !host.QuitAsked())
        app.exec();
    window.reset();
#ifdef DV_WITH_CALC
    if (endOffice) {
        host.Quit();
        calcapp::TerminateOffice(office.get());
    }
#endif
    return ok ? 0 : 1;
}
