/*
 * Carries out the main window's requests with Qt's own boxes, the program's dialogs and process
 * calls. The modal calls return only after the user has closed the dialog, and events go on being
 * handled meanwhile, so callers can be re-entered.
 */
#include "MainWindowDialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>

#include "ChineseFileDialog.h"
#include "DVDownloadProcessDialog.h"
#include "DVECDiag.h"
#include "DVKBGhost.h"

void MainWindowDialogsImpl::Box(QWidget* parent, BoxKind kind, const QString& title, const QString& text)
{
    if (kind == BoxKind::Critical)
        QMessageBox::critical(parent, title, text, QMessageBox::Ok);
    else
        QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

void MainWindowDialogsImpl::About(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::about(parent, title, text);
}

int MainWindowDialogsImpl::Run(DVECDiag& dialog)
{
    // The result of exec() is ignored; the dialog's own ExitCode() is what callers test.
    dialog.exec();
    return dialog.ExitCode();
}

void MainWindowDialogsImpl::RunDownload(DVDownloadProcessDialog& dialog) { dialog.exec(); }

void MainWindowDialogsImpl::RunQuickSearch(DVKBGhost& ghost) { ghost.exec(); }

QString MainWindowDialogsImpl::OpenFileName(QWidget* parent, const QString& caption, const QString& filter)
{
    return ChineseFileDialog::GetOpenFileName(parent, caption, QStringLiteral("."), filter);
}

// The program runs detached and outlives this one; true says only that it was started.
bool MainWindowDialogsImpl::StartProgram(const QString& path) { return QProcess::startDetached(path, {}); }

void MainWindowDialogsImpl::Quit() { QCoreApplication::quit(); }
