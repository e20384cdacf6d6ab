/*
 * Takes a window off the screen by hiding it, without deleting it.
 */
#include "TrayAnimation.h"

#include <QWidget>

void animateWindowToTray(QWidget* window)
{
    if (window != nullptr)
        window->hide();
}
