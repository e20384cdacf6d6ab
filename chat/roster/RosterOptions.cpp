/*
 * Translates the roster's options to and from their XML configuration element. Both directions
 * must use the same key names, and the text functions for the two modes turn unknown input into
 * "ask" and "groups", so a damaged configuration still gives usable options. The two subscription
 * notices are the exception to the round trip: they are written but come back as false.
 */
#include "RosterOptions.h"

#include <QDomDocument>
#include <QDomElement>

#include "ChatSettings.h"
#include "ChatSupport.h"

namespace {

const char CHAT_DIALOG_KEY[] = "chatdialog";

} // namespace

// A number outside the enumeration is written as "ask", matching what rosterAuthModeFromText makes
// of an unknown text.
QString rosterAuthModeText(int mode)
{
    if (mode == AuthAutoAccept)
        return QStringLiteral("auto-accept");
    if (mode == AuthAutoDeny)
        return QStringLiteral("auto-deny");
    return QStringLiteral("ask");
}

int rosterAuthModeFromText(const QString& text)
{
    // Unknown texts ask: nobody gets the user's presence unasked.
    if (text == QLatin1String("auto-accept"))
        return AuthAutoAccept;
    if (text == QLatin1String("auto-deny"))
        return AuthAutoDeny;
    return AuthAsk;
}

// The comparison is exact, so "Domain" also ends as "groups".
QString rosterViewModeFromText(const QString& text)
{
    if (text == QLatin1String("online-offline") || text == QLatin1String("domain"))
        return text;
    return QStringLiteral("groups");
}

void RosterOptions::read(const QDomElement& config)
{
    autoOpenChat = readChildBool(config, "autoopen-chat", true);
    autoOpenMinimized = readChildBool(config, "autoopen-minimized", true);
    blinkContact = readChildBool(config, "blink-contact", true);
    notifyOnline = readChildBool(config, "notify-online", true);
    // Both are reset whatever the element holds, so reading into options already in use leaves no
    // old value behind.
    notifySubscribed = false;
    notifyUnsubscribed = false;
    viewByJid = readChildBool(config, "viewby-jid", false);
    viewMode = rosterViewModeFromText(readChildText(config, "view-mode", QString()));
    groupOffline = readChildBool(config, "group-offline", false);
    authMode = rosterAuthModeFromText(readChildText(config, "authmode", QString()));
    // Without the element this is a null QDomElement, and the two reads below fall back to their
    // defaults.
    const QDomElement dialog = config.firstChildElement(QString::fromLatin1(CHAT_DIALOG_KEY));
    chatGeometry = readChildRect(dialog, "geometry", QRect());
    // A missing element splits into one empty part: [0].
    chatSplitter = toIntList(readChildText(dialog, "vsplit", QString()).split(QLatin1Char(','), Qt::KeepEmptyParts));
}

void RosterOptions::write(QDomDocument& document, QDomElement& config) const
{
    writeChildBool(&document, &config, "autoopen-chat", autoOpenChat);
    writeChildBool(&document, &config, "autoopen-minimized", autoOpenMinimized);
    writeChildBool(&document, &config, "blink-contact", blinkContact);
    writeChildBool(&document, &config, "notify-online", notifyOnline);
    writeChildBool(&document, &config, "notify-subscribed", notifySubscribed);
    writeChildBool(&document, &config, "notify-unsubscribed", notifyUnsubscribed);
    writeChildBool(&document, &config, "viewby-jid", viewByJid);
    writeChildText(&document, &config, "view-mode", viewMode);
    writeChildBool(&document, &config, "group-offline", groupOffline);
    writeChildText(&document, &config, "authmode", rosterAuthModeText(authMode));
    // A new element is appended on each call while read takes the first one it finds, so config
    // should not already hold a "chatdialog".
    QDomElement dialog = document.createElement(QString::fromLatin1(CHAT_DIALOG_KEY));
    config.appendChild(dialog);
    writeChildRect(&document, &dialog, "geometry", chatGeometry);
    // The sizes are joined by commas, so 200 and 100 become "200,100", the form that read splits
    // again.
    writeChildText(&document, &dialog, "vsplit", toStringList(chatSplitter).join(QLatin1Char(',')));
}
