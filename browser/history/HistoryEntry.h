#pragma once
// One visit of the browser's history: the address text (normalised by the
// manager), the page title (empty until the page reports one) and the local
// time of the visit. A value type; any thread.

#include <functional>

#include <QDateTime>
#include <QMetaType>
#include <QString>

class HistoryEntry final
{
public:
    HistoryEntry() = default;
    HistoryEntry(const QString& url, const QDateTime& dateTime, const QString& title = QString())
        : url(url), title(title), dateTime(dateTime)
    {
    }

    bool operator==(const HistoryEntry& other) const
    {
        return other.title == title && other.url == url && other.dateTime == dateTime;
    }
    bool operator!=(const HistoryEntry& other) const { return !(*this == other); }
    // Newest first: a orders before b when a's visit is later.
    bool operator<(const HistoryEntry& other) const { return dateTime > other.dateTime; }

    // The same visit (address and time), whatever its title.
    bool sameVisit(const HistoryEntry& other) const { return other.url == url && other.dateTime == dateTime; }

    QString url;
    QString title;
    QDateTime dateTime;
};

Q_DECLARE_METATYPE(HistoryEntry)

// The current local time; the history's models and manager take one so tests
// can move the clock. An empty function means the system clock.
using HistoryClock = std::function<QDateTime()>;
