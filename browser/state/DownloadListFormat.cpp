/*
 * Loads and saves the download list as numbered keys in one settings group. Read walks the numbers
 * up from 0 until a url key is missing, so that key alone marks where the list ends. Write numbers
 * the entries afresh and then clears the old ones behind them, or the next Read would run on into
 * stale entries.
 */
#include "DownloadListFormat.h"

#include <QSettings>

namespace DownloadListFormat {

namespace {

QString prefix(int i) { return QStringLiteral("download_%1_").arg(i); }

} // namespace

Stored Read(QSettings& settings)
{
    Stored stored;
    settings.beginGroup(Group());
    stored.size = settings.value(QStringLiteral("size")).toSize();
    stored.policy = settings.value(QStringLiteral("removeDownloadsPolicy"), QStringLiteral("Never")).toString();
    for (int i = 0; settings.contains(prefix(i) + QStringLiteral("url")); ++i) {
        // Tested only once a further url key is found, so exactly 1000 entries are not reported as
        // capped. Skipped entries use up numbers too.
        if (i >= MAX_ENTRIES) {
            stored.capped = true;
            break;
        }
        Entry entry;
        entry.url = settings.value(prefix(i) + QStringLiteral("url")).toUrl();
        entry.location = settings.value(prefix(i) + QStringLiteral("location")).toString();
        entry.done = settings.value(prefix(i) + QStringLiteral("done"), true).toBool();
        if (entry.url.isEmpty() || entry.location.isEmpty()) {
            ++stored.skipped;
            continue;
        }
        stored.entries.append(entry);
    }
    settings.endGroup();
    return stored;
}

bool Write(QSettings& settings, const QString& policy, const QSize& size, const QList<Entry>* entries)
{
    settings.beginGroup(Group());
    settings.setValue(QStringLiteral("removeDownloadsPolicy"), policy);
    settings.setValue(QStringLiteral("size"), size);
    int i = 0;
    if (entries != nullptr) {
        for (const Entry& entry : *entries) {
            settings.setValue(prefix(i) + QStringLiteral("url"), entry.url);
            settings.setValue(prefix(i) + QStringLiteral("location"), entry.location);
            settings.setValue(prefix(i) + QStringLiteral("done"), entry.done);
            ++i;
        }
    }
    // Goes on from the first unused number: writing 2 entries over 5 old ones removes numbers 2, 3
    // and 4. With no list given it starts at 0.
    for (; settings.contains(prefix(i) + QStringLiteral("url")); ++i) {
        settings.remove(prefix(i) + QStringLiteral("url"));
        settings.remove(prefix(i) + QStringLiteral("location"));
        settings.remove(prefix(i) + QStringLiteral("done"));
    }
    settings.endGroup();
    // Pushes the changes to storage first, so that the status below covers write errors.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace DownloadListFormat
