#pragma once
// The roster's options and their configuration element: one child element
// per key, its text the value. Plain values; GUI thread.

#include <QList>
#include <QRect>
#include <QString>

class QDomDocument;
class QDomElement;

// RosterOptions::authMode.
enum RosterAuthMode {
    AuthAsk = 0,
    AuthAutoAccept = 1,
    AuthAutoDeny = 2,
};

struct RosterOptions
{
    bool autoOpenChat = true;        // "autoopen-chat"
    bool autoOpenMinimized = true;   // "autoopen-minimized"
    bool blinkContact = true;        // "blink-contact"
    bool notifyOnline = true;        // "notify-online"
    bool notifySubscribed = false;   // "notify-subscribed", never read
    bool notifyUnsubscribed = false; // "notify-unsubscribed", never read
    bool viewByJid = false;          // "viewby-jid"
    QString viewMode = QStringLiteral("groups");  // "view-mode"
    bool groupOffline = false;       // "group-offline"
    int authMode = AuthAsk;          // "authmode"
    QRect chatGeometry;              // "geometry" in "chatdialog"
    QList<int> chatSplitter{0};      // "vsplit" in "chatdialog"

    // Every key from config; a missing key or a text that is not a value of
    // the key gives the default above.
    void read(const QDomElement& config);
    // Appends the keys below config in their fixed order.
    void write(QDomDocument& document, QDomElement& config) const;
};

// The texts of a key's value as the element holds them.
QString rosterAuthModeText(int mode);
int rosterAuthModeFromText(const QString& text);
QString rosterViewModeFromText(const QString& text);
