/*
 * Finds the place on the screen where the tray is and runs an outline towards it while the window
 * itself disappears. animateWindowToTray() asks trayArea() for the target, which tries the
 * application's own icons, then those below the top-level windows, then a corner of the primary
 * screen.
 */
#include "TrayAnimation.h"

#include <QApplication>
#include <QPropertyAnimation>
#include <QRubberBand>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

// One flag for the whole process, without a lock.
bool windowAnimation = false;

// The first usable icon wins. Hidden icons and empty geometries are skipped; without a match the
// null rectangle makes isValid() false for the callers.
QRect visibleIconGeometry(const QList<QSystemTrayIcon*>& icons)
{
    for (QSystemTrayIcon* icon : icons) {
        const QRect geometry = icon->geometry();
        if (icon->isVisible() && !geometry.isEmpty())
            return geometry;
    }
    return QRect();
}

} // namespace

void setWindowAnimationEnabled(bool enabled)
{
    windowAnimation = enabled;
}

bool isWindowAnimationEnabled()
{
    return windowAnimation;
}

QRect trayArea()
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // Icons belong to a window (the chat window's, the terminal's) or to the application.
        QRect icon = visibleIconGeometry(qApp->findChildren<QSystemTrayIcon*>(QString(), Qt::FindDirectChildrenOnly));
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (icon.isValid())
                break;
            icon = visibleIconGeometry(top->findChildren<QSystemTrayIcon*>());
        }
        if (icon.isValid())
            return icon;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return QRect();
    const QRect work = screen->availableGeometry();
    // A work area of 1920 by 1040 at (0, 0) gives x = 1770 and y = 1010.
    return QRect(work.x() + work.width() - TRAY_AREA_WIDTH, work.y() + work.height() - TRAY_AREA_HEIGHT,
                 TRAY_AREA_WIDTH, TRAY_AREA_HEIGHT);
}

void animateWindowToTray(QWidget* window)
{
    if (window == nullptr)
        return;
    if (isWindowAnimationEnabled() && window->isVisible()) {
        const QRect to = trayArea();
        if (to.isValid()) {
            // A top-level rubber band is the outline alone, also without a compositor.
            auto* outline = new QRubberBand(QRubberBand::Rectangle);
            outline->setObjectName(QStringLiteral("trayAnimationOutline"));
            outline->setAttribute(Qt::WA_TransparentForMouseEvents);
            outline->setGeometry(window->frameGeometry());
            // A child of the outline, so deleting the outline at the end takes the animation with
            // it.
            auto* move = new QPropertyAnimation(outline, "geometry", outline);
            move->setDuration(TRAY_ANIMATION_MS);
            move->setStartValue(window->frameGeometry());
            move->setEndValue(to);
            QObject::connect(move, &QPropertyAnimation::finished, outline, &QObject::deleteLater);
            outline->show();
            move->start();
        }
    }
    // Comes after the frame geometry was read; the outline has no parent and stays visible.
    window->hide();
}
