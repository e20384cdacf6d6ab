// The main window's tray under Xvfb: plain Xvfb has no system tray, so
// "Run BGround" and F8 do nothing; with Debian's trayer in the same server
// the icon appears, a notice shows its balloon, F8 hides the window, a
// double click (also a real one on the icon, through the X server) brings
// it back and "&Quit" ends through the chat logout.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QSystemTrayIcon>

#include "MainWindowRig.h"
#include "XWindowClient.h"

namespace MainWindowTray_test {

namespace mainwindow_tray_test {

using mainwindow_test::Q;
using mainwindow_test::Rig;
using WidgetTestSupport::WaitUntil;

// Counts the tray balloons shown (Qt's own balloon on an X tray).
struct BalloonShows : QObject
{
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->inherits("QBalloonTip")) {
            ++shows;
            shown = static_cast<QWidget*>(watched);
        }
        return false;
    }
    int shows = 0;
    QWidget* shown = nullptr;
};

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
        {
            // A notice from the GUI loop becomes one balloon on the icon.
            BalloonShows balloons;
            qApp->installEventFilter(&balloons);
            std::wstring* text = PayloadPool<std::wstring>().Acquire();
            *text = L"market notice 42";
            rig.gui->PostMessage(DVGUIMLOOP_NOTICE, 0, text);
            EXPECT_TRUE(WaitUntil([&balloons] { return balloons.shown != nullptr; }, 20000));
            WaitUntil([] { return false; }, 300);
            qApp->removeEventFilter(&balloons);
            EXPECT_EQ(balloons.shows, 1);
            EXPECT_EQ(PayloadPool<std::wstring>().InUse(), 0u);
            if (balloons.shown != nullptr) {
                QStringList texts;
                for (QLabel* label : balloons.shown->findChildren<QLabel*>())
                    texts << label->text();
                EXPECT_TRUE(texts.contains(Q("market notice 42"))) << texts.join(Q(" | ")).toStdString();
                EXPECT_TRUE(texts.contains(rig.window->tr("Notice")) || texts.contains(QObject::tr("Notice")))
                    << texts.join(Q(" | ")).toStdString();
                if (const char* artifacts = std::getenv("DV_ARTIFACTS")) {
                    QDir().mkpath(QString::fromUtf8(artifacts));
                    balloons.shown->grab().save(QString::fromUtf8(artifacts) + Q("/drovane_tray_notice.png"));
                }
            }
        }
        pressF8(*rig.window);
        EXPECT_FALSE(rig.window->isVisible());
        // A single click that is not a trigger leaves it hidden; a double click shows it.
        rig.window->Tray_IconActivated_STOT(QSystemTrayIcon::Context);
        EXPECT_FALSE(rig.window->isVisible());
        emit tray->activated(QSystemTrayIcon::DoubleClick);
        EXPECT_TRUE(rig.window->isVisible());
        {
            // The same with a real double click on the icon in trayer.
            pressF8(*rig.window);
            ASSERT_FALSE(rig.window->isVisible());
            QWidget* icon = nullptr;
            ASSERT_TRUE(WaitUntil([&icon] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->inherits("QSystemTrayIconSys") && top->isVisible() && top->width() > 4)
                        icon = top;
                return icon != nullptr;
            }, 20000)) << "the icon is not in the tray";
            std::vector<int> reasons;
            const QMetaObject::Connection seen = QObject::connect(
                tray, &QSystemTrayIcon::activated, [&reasons](QSystemTrayIcon::ActivationReason reason) {
                    reasons.push_back(static_cast<int>(reason));
                });
            XWindowClient::Connection x;
            // Two clicks of one time stamp: xdotool's real ones can fall further
            // apart than the double-click interval on a loaded machine.
            ASSERT_TRUE(x.SendDoubleClick(icon->winId(), icon->width() / 2, icon->height() / 2));
            EXPECT_TRUE(WaitUntil([&] {
                return std::count(reasons.begin(), reasons.end(), int(QSystemTrayIcon::DoubleClick)) == 1;
            }, 20000));
            QObject::disconnect(seen);
            EXPECT_TRUE(rig.window->isVisible());
        }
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
