#pragma once
// For targets that drive widgets: one offscreen GUI application per
// process, and (in the libFuzzer programs, which include this once) the
// leak reports Qt's platform leaves behind on purpose.

#include <QApplication>

#ifdef DV_FUZZ_LIBFUZZER
// The program's own (the replay test has the widget tests' main): fontconfig
// keeps patterns Qt's font lookups asked it for, and the offscreen platform
// its screen, to the end; their stacks end in those libraries, so a block
// our code leaks is still reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n";
}
#endif

namespace DVFuzz {

// Made once, offscreen. Null when the process already runs a plain core
// application.
inline QApplication* WidgetApplication()
{
    static QApplication* app = [] {
        if (QCoreApplication::instance() != nullptr)
            return qobject_cast<QApplication*>(QCoreApplication::instance());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_widgets";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return app;
}

} // namespace DVFuzz
