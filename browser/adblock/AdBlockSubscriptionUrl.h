#pragma once
// The URL that describes an ad-block subscription, as saved in the settings
// and as carried by subscribe links: scheme "abp", path "subscribe", and the
// query items "location" (the list's URL), "title", "enabled" (present only
// as "false") and "lastUpdate" (ISO date, present only when valid). QtCore
// only, so the fuzz build has it. Any thread.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

struct AdBlockSubscriptionUrl
{
    // False for a URL of another scheme or path: nothing else is set then.
    bool valid = false;
    QString title;
    // The list's URL in encoded form.
    QByteArray location;
    // Only the exact text "false" disables.
    bool enabled = true;
    QDateTime lastUpdate;

    static AdBlockSubscriptionUrl parse(const QUrl& url);
    // The items in the order above; enabled and lastUpdate only when they
    // differ from a new list's.
    QUrl toUrl() const;
};
