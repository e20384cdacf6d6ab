// The chat window's way into the tray on a 1280 x 800 Xvfb screen: plain
// Xvfb has no tray, so the area is the work area's bottom-right corner; with
// Debian's trayer in the same server it is the tray icon. The window ends
// hidden whether the outline runs or not; the setting comes from
// "config.xml".

#include <gtest/gtest.h>

#include <iostream>

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QRubberBand>
#include <QScreen>
#include <QSystemTrayIcon>

#include "ChatConfig.h"
#include "TrayAnimation.h"
#include "TrayerSession.h"
#include "WidgetTestSupport.h"

namespace TrayAnimation_test {

namespace {

using WidgetTestSupport::WaitUntil;

QRubberBand* Outline()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QStringLiteral("trayAnimationOutline"))
            return qobject_cast<QRubberBand*>(top);
    return nullptr;
}

// Qt's window of the tray icon; null before it exists.
QWidget* IconWindow()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QSystemTrayIconSys"))
            return top;
    return nullptr;
}

// Where the X server shows the window, as xwininfo reports it.
QRect ServerPlace(QWidget* window)
{
    if (window == nullptr)
        return QRect();
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window->winId())});
    if (!info.waitForFinished(20000))
        return QRect();
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    const auto value = [&text](const char* label) {
        const QRegularExpression line(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(label)));
        const QRegularExpressionMatch m = line.match(text);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
}

struct OutlineRun
{
    bool started = false;
    QRect from;
    QRect to;      // where it was when its animation ended
    bool gone = false;
};

// Hides a shown window through animateWindowToTray and follows the outline,
// if one starts, to its end.
OutlineRun GoToTray(QWidget& window)
{
    OutlineRun run;
    window.show();
    EXPECT_TRUE(WaitUntil([&window] { return window.isVisible(); }));
    animateWindowToTray(&window);
    EXPECT_FALSE(window.isVisible()) << "the window is hidden at once";
    QRubberBand* outline = Outline();
    if (outline == nullptr)
        return run;
    run.started = true;
    run.from = outline->geometry();
    QPointer<QRubberBand> alive(outline);
    auto* move = outline->findChild<QPropertyAnimation*>();
    EXPECT_NE(move, nullptr);
    if (move != nullptr) {
        EXPECT_EQ(move->duration(), TRAY_ANIMATION_MS);
        QObject::connect(move, &QPropertyAnimation::finished, [&run, outline] { run.to = outline->geometry(); });
    }
    run.gone = WaitUntil([&alive] { return alive.isNull(); });
    EXPECT_FALSE(window.isVisible());
    return run;
}

TEST(TrayAnimationWithoutTray, TheAreaIsTheWorkAreasCornerAndTheWindowHides)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "this Xvfb already has a tray";
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1280, 800));
    EXPECT_EQ(trayArea(), QRect(1130, 770, 150, 30));

    animateWindowToTray(nullptr);
    QWidget window;
    window.setGeometry(200, 150, 300, 400);

    setWindowAnimationEnabled(false);
    EXPECT_FALSE(isWindowAnimationEnabled());
    OutlineRun off = GoToTray(window);
    EXPECT_FALSE(off.started) << "nothing is drawn with the animation off";

    setWindowAnimationEnabled(true);
    EXPECT_TRUE(isWindowAnimationEnabled());
    OutlineRun on = GoToTray(window);
    EXPECT_TRUE(on.started);
    EXPECT_EQ(on.from, window.frameGeometry());
    EXPECT_EQ(on.to, QRect(1130, 770, 150, 30));
    EXPECT_TRUE(on.gone) << "the outline deletes itself";

    // A hidden window stays hidden and draws nothing.
    animateWindowToTray(&window);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(Outline(), nullptr);
    setWindowAnimationEnabled(false);
}

TEST(TrayAnimationSetting, ReadFromTheChatConfigurationDefaultOff)
{
    const struct
    {
        const char* xml;
        bool expected;
    } rows[] = {
        {"<parloconf/>", false},
        {"<parloconf><window-animation>true</window-animation></parloconf>", true},
        {"<parloconf><window-animation>false</window-animation></parloconf>", false},
        {"<parloconf><window-animation>1</window-animation></parloconf>", false},
        {"<parloconf><window-animation>TRUE</window-animation></parloconf>", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.xml);
        const ChatConfigRead read = readChatConfig(QByteArray(row.xml));
        ASSERT_EQ(read.status, ChatConfigStatus::Ok);
        EXPECT_EQ(read.config.options.windowAnimation, row.expected);
        // Written back, read again the same.
        const QByteArray written = chatConfigDocument(read.config.options, QRect(1, 2, 30, 40), nullptr).toByteArray();
        EXPECT_EQ(readChatConfig(written).config.options.windowAnimation, row.expected);
    }
}

// Debian's trayer on the X server while the suite runs; later tests find the
// server without a tray again.
class TrayAnimationWithTray : public ::testing::Test
{
public:
    static void SetUpTestSuite() { TrayerSession::Start(); }
    static void TearDownTestSuite() { TrayerSession::Stop(); }

protected:
    void SetUp() override { ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "trayer gave no tray"; }
};

TEST_F(TrayAnimationWithTray, TheAreaIsTheIconAndTheOutlineEndsOnIt)
{
    QWidget window;
    window.setGeometry(200, 150, 300, 400);
    QPixmap picture(16, 16);
    picture.fill(Qt::darkGreen);
    auto* icon = new QSystemTrayIcon(QIcon(picture), &window);
    icon->show();
    // Qt's icon window, once trayer has embedded it and placed it where the
    // X server has it (Qt learns the place a moment after the embedding).
    QRect where;
    ASSERT_TRUE(WaitUntil([icon, &where] {
        where = ServerPlace(IconWindow());
        return where.width() > 4 && where.height() > 4 && icon->geometry() == where;
    }, 20000)) << "the icon is not in the tray";
    std::cout << "tray icon at " << where.x() << "," << where.y() << " " << where.width() << " x " << where.height()
              << std::endl;
    EXPECT_EQ(trayArea(), where);
    EXPECT_NE(trayArea(), QRect(1130, 770, 150, 30));

    setWindowAnimationEnabled(true);
    OutlineRun on = GoToTray(window);
    setWindowAnimationEnabled(false);
    EXPECT_TRUE(on.started);
    EXPECT_EQ(on.to, where);
    EXPECT_TRUE(on.gone);

    // A hidden icon is no place to go: the corner again.
    icon->hide();
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(trayArea(), QRect(work.x() + work.width() - 150, work.y() + work.height() - 30, 150, 30));
}

} // namespace

} // namespace TrayAnimation_test
