// The main window's tray under Xvfb: plain Xvfb has no system tray, so
// "Run BGround" and F8 do nothing; with Debian's trayer in the same server
// the icon appears, F8 hides the window, a double click brings it back and
// "&Quit" ends through the chat logout.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QProcess>
#include <QSystemTrayIcon>

#include "MainWindowRig.h"

namespace MainWindowTray_test {

namespace mainwindow_tray_test {

using mainwindow_test::Q;
using mainwindow_test::Rig;
using WidgetTestSupport::WaitUntil;

void pressF8(QWidget& window)
{
    QKeyEvent f8(QEvent::KeyPress, Qt::Key_F8, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &f8);
}

TEST(MainWindowTray, WithoutATrayTheWindowStaysAndWithOneItHidesAndComesBack)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "this Xvfb already has a tray";
    {
        Rig rig;
        rig.Build();
        EXPECT_EQ(rig.window->TrayIcon(), nullptr);
        rig.window->TerminalAction(Q("Run BGround"))->trigger();
        pressF8(*rig.window);
        EXPECT_TRUE(rig.window->isVisible());
    }

    QProcess trayer;
    trayer.start(Q("trayer"), {Q("--edge"), Q("top"), Q("--align"), Q("right"), Q("--width"), Q("10")});
    ASSERT_TRUE(trayer.waitForStarted(20000)) << "trayer did not start";
    ASSERT_TRUE(WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 30000)) << "no tray appeared";
    {
        Rig rig;
        rig.Build();
        QSystemTrayIcon* tray = rig.window->TrayIcon();
        ASSERT_NE(tray, nullptr);
        EXPECT_TRUE(tray->isVisible());
        EXPECT_EQ(tray->toolTip(), Q("Drovane"));
        pressF8(*rig.window);
        EXPECT_FALSE(rig.window->isVisible());
        // A single click that is not a trigger leaves it hidden; a double click shows it.
        rig.window->Tray_IconActivated_STOT(QSystemTrayIcon::Context);
        EXPECT_FALSE(rig.window->isVisible());
        emit tray->activated(QSystemTrayIcon::DoubleClick);
        EXPECT_TRUE(rig.window->isVisible());
        rig.window->TerminalAction(Q("&Quit"))->trigger();
        EXPECT_EQ(rig.chat.logouts, 1);
        EXPECT_EQ(rig.calls.quits, 1);
        // A refused logout with a tray: the window may hide, the program goes on.
        rig.chat.allowLogout = false;
        rig.window->close();
        EXPECT_EQ(rig.calls.quits, 1);
    }
    trayer.terminate();
    trayer.waitForFinished(10000);
}

} // namespace mainwindow_tray_test

} // namespace MainWindowTray_test
