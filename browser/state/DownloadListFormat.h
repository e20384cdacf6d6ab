#pragma once
// The download list kept across runs in the settings group
// "downloadmanager": the remove policy's name, the window size and the
// entries "download_<n>_url", "_location" and "_done", numbered from 0
// without gaps. The settings file is outside input: reading stops at
// MAX_ENTRIES and skips entries without an address or a location. Any
// thread; QtCore only.

#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>

class QSettings;

namespace DownloadListFormat {

constexpr int MAX_ENTRIES = 1000;

inline QString Group() { return QStringLiteral("downloadmanager"); }

struct Entry
{
    QUrl url;
    QString location;
    bool done = true;
};

struct Stored
{
    QString policy;  // as stored; the reader's caller maps it
    QSize size;      // invalid when none was stored
    QList<Entry> entries;
    int skipped = 0;      // entries without an address or a location
    bool capped = false;  // more than MAX_ENTRIES numbered entries
};

// Reads the group (the settings' current group must be the top).
Stored Read(QSettings& settings);

// Writes the policy and the size, then the entries (none: every entry key
// written before goes, so the list does not come back), deleting the keys
// of numbers past the last entry. Synced; false when the store reports an
// error.
bool Write(QSettings& settings, const QString& policy, const QSize& size, const QList<Entry>* entries);

} // namespace DownloadListFormat
