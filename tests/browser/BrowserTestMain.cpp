// Main of the browser frame's widget tests: one BrowserApplication, with
// settings, data and cache in a temporary folder, then every test.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QTemporaryDir>

#include "BrowserApplication.h"
#include "TestChannelTag.h"
#include "TestHome.h"
#include "TestWatchdog.h"

// The offscreen and xcb platforms keep their screen and bus buffers; see
// QtTestMain.cpp.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:libdbus-1.so\n"
           "leak:libQt5WebKit.so\n"
           "leak:libicuuc.so\n"
           "leak:libfontconfig.so\n";
}

// Settings, data, cache and the single-instance socket of the tests live in
// a folder of their own, so test programs side by side never meet.
int main(int argc, char** argv)
{
    TestHome::UseOwnFolders();
    QTemporaryDir home;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = home.path() + QLatin1Char('/') + QLatin1String(variable);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(variable, path.toLocal8Bit());
    }
    // The desktop folder (where downloads go by default) is the tests' too.
    const QString desktop = home.path() + QStringLiteral("/Desktop");
    QDir().mkpath(desktop);
    QFile dirs(home.path() + QStringLiteral("/XDG_CONFIG_HOME/user-dirs.dirs"));
    if (dirs.open(QIODevice::WriteOnly))
        dirs.write("XDG_DESKTOP_DIR=\"" + desktop.toLocal8Bit() + "\"\n");
    dirs.close();
    int result = 0;
    {
        BrowserApplication app(argc, argv);
        // Each test closes its windows; that must not end the loops of the next.
        app.setQuitOnLastWindowClosed(false);
        // A page that asks for the network gets a dead local port: nothing
        // leaves 127.0.0.1 whatever a damaged address says.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9));
        ::testing::InitGoogleTest(&argc, argv);
        TestChannelTag::Apply();
        TestWatchdog::Arm();
        result = RUN_ALL_TESTS();
    }
    return result;
}
