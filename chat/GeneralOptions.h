#pragma once
// The chat main window's general options, kept in "config.xml" and edited on
// the options dialog's general page. Plain values.

#include <QString>

struct GeneralOptions
{
    QString displayName;    // "display-name"; empty: the user part of the own address
    QString statusMessage;  // "status-message"
    int priority = 0;       // 0..127; 0 is not sent
    bool autostart = true;  // kept in the file only
    bool eventsSound = true;
    bool blinkTrayIcon = true;
    bool windowAnimation = false;  // "window-animation": the outline into the tray
};
