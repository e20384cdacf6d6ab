#pragma once
// Debian's trayer on the test's X server for one suite: a system tray at the
// screen's top right while it runs, none again after it, so the tests behind
// find the server as they would alone. GUI thread only.
//
//   static void SetUpTestSuite() { TrayerSession::Start(); }
//   static void TearDownTestSuite() { TrayerSession::Stop(); }
//   void SetUp() override { ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()); }

#include <QProcess>
#include <QSystemTrayIcon>

#include "WidgetTestSupport.h"

namespace TrayerSession {

inline QProcess*& Process()
{
    static QProcess* trayer = nullptr;
    return trayer;
}

// Starts trayer and waits until Qt sees a tray (false when none came).
inline bool Start()
{
    Process() = new QProcess;
    Process()->start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"),
                                               QStringLiteral("--align"), QStringLiteral("right"),
                                               QStringLiteral("--width"), QStringLiteral("10")});
    return Process()->waitForStarted(20000) &&
        WidgetTestSupport::WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 30000);
}

// Ends it by its own PID and waits until the tray is gone.
inline void Stop()
{
    QProcess* trayer = Process();
    if (trayer == nullptr)
        return;
    trayer->terminate();
    if (!trayer->waitForFinished(10000)) {
        trayer->kill();
        trayer->waitForFinished(10000);
    }
    delete trayer;
    Process() = nullptr;
    WidgetTestSupport::WaitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 20000);
}

} // namespace TrayerSession
