#pragma once
// The browser's preferences: seven pages over the settings store. The
// constructor fills the controls from the engine's defaults, then from the
// store; OK writes every key back and has the browser's services re-read
// them; Cancel writes nothing. Run modally by the browser window that made
// it. GUI thread only.

#include <QDialog>
#include <QFont>

#include "ui_Settings.h"

class SettingsDialog final : public QDialog, public Ui_Settings
{
    Q_OBJECT

public:
    // The parent is the browser window whose current page "Set to current
    // page" takes.
    explicit SettingsDialog(QWidget* parent = nullptr);

    void accept() override;

private slots:
    void loadDefaults();
    void loadFromSettings();
    void saveToSettings();
    void setHomeToCurrentPage();
    void showCookies();
    void showExceptions();
    void chooseDownloadDirectory();
    void chooseDownloadProgram();
    void chooseFont();
    void chooseFixedFont();
    void chooseAcceptLanguage();
    void chooseStyleSheet();
    void editAutoFillUser();

private:
    // Has the services that hold settings read them again, in the order in
    // which they depend on one another.
    static void reReadSettings();
    void showFonts();
    // A cancelled font dialog changes nothing.
    void chooseFontOf(QFont& font, QLabel* label);

    QFont standardFont;
    QFont fixedFont;
    // The stored network-cache switch as loaded: a change needs a restart.
    bool cacheEnabled = false;
    // The download folder as shown when loaded: a new one goes to the
    // running download manager too.
    QString loadedDownloadFolder;
};
