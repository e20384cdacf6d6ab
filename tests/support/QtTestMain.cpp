// Main of the widget tests: one QApplication for the whole program (the
// platform comes from QT_QPA_PLATFORM, offscreen unless the test runs under
// Xvfb), then every test.

#include <gtest/gtest.h>

#include <QApplication>

#include "TestChannelTag.h"
#include "TestHome.h"
#include "TestWatchdog.h"

// Qt 5.15's offscreen platform never frees its screen, the xcb one leaves a
// D-Bus buffer, and fontconfig keeps patterns Qt's font fallback asked it
// for. Their allocations come from Qt's and D-Bus's own
// frames only (no frame pointers there, so the stacks end); an object our
// code leaks is still reported from our frame.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:QObject::QObject\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n";
}

int main(int argc, char** argv)
{
    TestHome::UseOwnFolders();
    // As the programs: points at 96 dpi, whatever the X server says.
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    TestChannelTag::Apply();
    TestWatchdog::Arm();
    return RUN_ALL_TESTS();
}
