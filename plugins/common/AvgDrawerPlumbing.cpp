/*
 * Moves the moving-average lines between the settings file, the core's line table and the dialog.
 * The core holds the master copy: loading goes through it to the dialog, an accepted dialog is
 * read back into it, and saving writes what it holds.
 */
#include "AvgDrawerPlumbing.h"

#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QWidget>
#include <QtGlobal>

#include "AvgLineFile.h"

namespace AvgDrawerPlumbing {

QString Author()
{
    return QStringLiteral("Drovane");
}

QString SettingsPath(const QString& folder, const char* file)
{
    return QDir(folder).filePath(QString::fromLatin1(file));
}

void LoadConfig(const QString& path, AvgDrawerCore& core, AvgConfigDia& dialog)
{
    std::vector<AvgLine> lines;
    QString error;
    if (!AvgLineFile::Read(path, core.Capacity(), lines, error)) {
        if (QFileInfo::exists(path))
            qWarning("moving-average settings %s not read: %s", qUtf8Printable(path), qUtf8Printable(error));
        return;
    }
    core.SetLines(static_cast<int>(lines.size()), lines.data());
    dialog.SetLines(static_cast<unsigned>(core.LineCount()), core.Lines());
}

void RunDialog(AvgDrawerCore& core, AvgConfigDia& dialog, QWidget* chart)
{
    // Refilled before each run, so edits cancelled last time do not show again.
    dialog.SetLines(static_cast<unsigned>(core.LineCount()), core.Lines());
    dialog.exec();
    if (!dialog.Accepted())
        return;
    // Sized for the whole table because GetLines writes every row; the dialog must not have more
    // rows than the core has slots.
    std::vector<AvgLine> rows(core.Capacity());
    dialog.GetLines(rows.data());
    core.SetLines(dialog.LineCount(), rows.data());
    if (chart)
        chart->update();
}

void Save(const QString& path, const AvgDrawerCore& core)
{
    if (!AvgLineFile::Write(path, core.Lines(), static_cast<std::size_t>(core.LineCount())))
        qWarning("moving-average settings %s not written", qUtf8Printable(path));
}

} // namespace AvgDrawerPlumbing
