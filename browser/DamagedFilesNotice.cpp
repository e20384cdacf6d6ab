/*
 * Collects one paragraph per damaged browser file and holds it until a window asks for the text. A
 * reader calls keepBeside, which gets the copy's path from DamagedFile and hands it to add; add
 * queues the paragraph and emits the signal on which a window calls take. The queue is emptied by
 * take, while the set of noted paths lasts as long as the process.
 */
#include "DamagedFilesNotice.h"

#include <QFileInfo>

#include "DamagedFile.h"

DamagedFilesNotice* DamagedFilesNotice::instance()
{
    static DamagedFilesNotice notice;
    return &notice;
}

QString DamagedFilesNotice::keepBeside(File file, const QString& path, const std::string& what,
                                       const std::string& reason)
{
    const QString copy = QString::fromStdString(DamagedFile::KeepBeside(path.toStdString(), what, reason));
    instance()->add(file, path, copy);
    return copy;
}

void DamagedFilesNotice::add(File file, const QString& path, const QString& copy)
{
    // The path is compared as spelled, and it stays in the set after take, so a file already told
    // does not come back.
    if (m_noted.contains(path))
        return;
    m_noted.insert(path);
    m_pending << line(file, path, copy);
    // Emitted after the paragraph is queued, so a directly connected slot that calls take finds
    // it.
    emit added();
}

QString DamagedFilesNotice::pending() const
{
    return m_pending.join(QStringLiteral("\n\n"));
}

QString DamagedFilesNotice::take()
{
    const QString text = pending();
    m_pending.clear();
    return text;
}

QString DamagedFilesNotice::title()
{
    return tr("Damaged browser files");
}

QString DamagedFilesNotice::line(File file, const QString& path, const QString& copy)
{
    const QString name = QFileInfo(path).fileName();
    QString lost;
    switch (file) {
    case File::Cookies:
        lost = tr("The browser's cookie file %1 is damaged and cannot be read: the sites' cookies (their logins "
                  "among them) were not loaded this time.");
        break;
    case File::History:
        lost = tr("The browser's history file %1 is damaged: its visits were not all loaded this time.");
        break;
    case File::Settings:
        lost = tr("The browser's settings file %1 is damaged and cannot be read: its settings (fonts, scripts, "
                  "pop-up windows and others) were not loaded this time; the defaults apply.");
        break;
    case File::SavedLogins:
        lost = tr("The browser's saved logins file %1 is damaged or does not unprotect: the saved user names and "
                  "passwords of the sites were not loaded this time.");
        break;
    }
    const QString kept =
        copy.isEmpty() ? tr("The file is left where it is.") : tr("The damaged file was kept as %1.").arg(copy);
    // The two-argument arg fills both places in one pass, so a "%2" inside a file name is not
    // taken for a place to fill.
    return tr("%1 %2", "what was lost, then where the damaged file is").arg(lost.arg(name), kept);
}
