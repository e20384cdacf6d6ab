/*
 * Runs Qt's file dialog with sizes and dates written in the Chinese locale. The four getters pass
 * their arguments to Run with a Kind; Run sets the mode and the starting place, lays a proxy model
 * over the dialog's file list, executes the dialog and returns the chosen paths. The proxy
 * rewrites just the display text of two columns and leaves the rest to the model below. A
 * cancelled dialog gives an empty list, or an empty string from the getters of a single path.
 */
#include "ChineseFileDialog.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QStringList>

namespace {

// Columns as QFileSystemModel numbers them: name 0, size 1, type 2, date 3.
constexpr int SIZE_COLUMN = 1;
constexpr int DATE_COLUMN = 3;

class ChineseFileList final : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole && (index.column() == SIZE_COLUMN || index.column() == DATE_COLUMN)) {
            const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
            const QModelIndex source = mapToSource(index);
            // With another kind of source model the cast gives null, and the cell falls through to
            // the model's own text.
            if (files != nullptr && source.isValid()) {
                const QLocale chinese(QLocale::Chinese, QLocale::China);
                if (index.column() == DATE_COLUMN)
                    return chinese.toString(files->lastModified(source), QLocale::ShortFormat);
                // A folder has no size to show, as in Qt's own list.
                return files->isDir(source) ? QString() : chinese.formattedDataSize(files->size(source));
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

namespace ChineseFileDialog {

// The dialog is the proxy's parent, so the proxy is deleted with it.
void Apply(QFileDialog& dialog) { dialog.setProxyModel(new ChineseFileList(&dialog)); }

namespace {

enum class Kind
{
    Save,
    Open,
    OpenMany,
    Folder
};

QStringList Run(QWidget* parent, const QString& caption, const QString& path, const QString& filter, Kind kind)
{
    QFileDialog dialog(parent, caption, QString(), filter);
    switch (kind) {
    case Kind::Save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        break;
    case Kind::Open:
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    case Kind::OpenMany:
        dialog.setFileMode(QFileDialog::ExistingFiles);
        break;
    case Kind::Folder:
        dialog.setFileMode(QFileDialog::Directory);
        // Without this option, Directory mode lists files as well.
        dialog.setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    const QFileInfo info(path);
    // An existing folder becomes the starting place as it is. Any other path is split:
    // "/data/a.csv" opens "/data" with "a.csv" as the chosen name, even when no such file exists
    // yet, as in a save. An empty path leaves the dialog's default folder.
    if (!path.isEmpty() && info.isDir()) {
        dialog.setDirectory(path);
    } else if (!path.isEmpty()) {
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    Apply(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return QStringList();
    return dialog.selectedFiles();
}

} // namespace

QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filter)
{
    // value(0) gives an empty string when the list is empty, where indexing would be out of range.
    return Run(parent, caption, path, filter, Kind::Save).value(0);
}

QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& path, const QString& filter)
{
    return Run(parent, caption, path, filter, Kind::Open).value(0);
}

QStringList GetOpenFileNames(QWidget* parent, const QString& caption, const QString& path, const QString& filter)
{
    return Run(parent, caption, path, filter, Kind::OpenMany);
}

QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& path)
{
    return Run(parent, caption, path, QString(), Kind::Folder).value(0);
}

} // namespace ChineseFileDialog
