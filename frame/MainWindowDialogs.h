#pragma once
// What the main window asks of the user and of the desktop: message boxes,
// its modal dialogs, a file choice, starting a program, quitting.
// MainWindowDialogsImpl does it for real; tests give a scripted double that
// records each call. GUI thread only. The sound players: SoundPlayer.h.

#include <QString>

#include "SoundPlayer.h"

class DVDownloadProcessDialog;
class DVECDiag;
class DVKBGhost;
class QWidget;

class MainWindowDialogs
{
public:
    enum class BoxKind { Information, Critical };

    virtual ~MainWindowDialogs() = default;

    // A box with an OK button.
    virtual void Box(QWidget* parent, BoxKind kind, const QString& title, const QString& text) = 0;
    virtual void About(QWidget* parent, const QString& title, const QString& text) = 0;
    // Runs the dialog modally and returns its exit code (0 confirmed).
    virtual int Run(DVECDiag& dialog) = 0;
    // Runs the download dialog modally; its Result() tells how it ended.
    virtual void RunDownload(DVDownloadProcessDialog& dialog) = 0;
    // Runs the quick search modally; its Selected() is the choice.
    virtual void RunQuickSearch(DVKBGhost& ghost) = 0;
    // An empty text when nothing was chosen.
    virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& filter) = 0;
    // Starts the program with no arguments and no shell.
    virtual bool StartProgram(const QString& path) = 0;
    virtual void Quit() = 0;
};

class MainWindowDialogsImpl final : public MainWindowDialogs
{
public:
    void Box(QWidget* parent, BoxKind kind, const QString& title, const QString& text) override;
    void About(QWidget* parent, const QString& title, const QString& text) override;
    int Run(DVECDiag& dialog) override;
    void RunDownload(DVDownloadProcessDialog& dialog) override;
    void RunQuickSearch(DVKBGhost& ghost) override;
    QString OpenFileName(QWidget* parent, const QString& caption, const QString& filter) override;
    bool StartProgram(const QString& path) override;
    void Quit() override;
};
