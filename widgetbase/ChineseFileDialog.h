#pragma once
// Qt's own file dialog with the sizes and dates of its file list in
// Chinese, as the rest of the program reads: Qt formats them by the system
// locale, which a user's English (or C) locale variables leave English, and
// which the process cannot change once Qt has read it (libraries read it
// before main). GUI thread only.

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace ChineseFileDialog {

// Gives the dialog's list the Chinese sizes ("278 字节") and dates; before
// the dialog is shown.
void Apply(QFileDialog& dialog);

// QFileDialog::getSaveFileName with that list: a save dialog at the path's
// folder offering its file name; the chosen path, or empty when cancelled.
QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& path,
                        const QString& filter = QString());

// QFileDialog::getOpenFileName with that list: an existing file, starting at
// the path (its folder and name, or a folder); empty when cancelled.
QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& path,
                        const QString& filter = QString());

// QFileDialog::getOpenFileNames with that list: the existing files chosen,
// none when cancelled.
QStringList GetOpenFileNames(QWidget* parent, const QString& caption, const QString& path,
                             const QString& filter = QString());

// QFileDialog::getExistingDirectory with that list: the folder chosen,
// starting at the path; empty when cancelled.
QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& path);

} // namespace ChineseFileDialog
