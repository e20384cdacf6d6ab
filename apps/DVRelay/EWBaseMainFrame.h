#pragma once
// Base of the relay's window: the application folder, the master loop the
// window sends to, and the error box a crash brings up.
//
// Threads: GUI thread, except EmitErrorSignal (any thread; from another one
// the box is only queued).

#include <string>

#include <QMainWindow>

class ELThread;

class EWBaseMainFrame : public QMainWindow
{
    Q_OBJECT

public:
    explicit EWBaseMainFrame(const std::wstring& appDir, QWidget* parent = nullptr);
    ~EWBaseMainFrame() override;

    // Not owned; none until set.
    void SetMMLoop(ELThread* loop) { m_mmLoop = loop; }
    void EmitErrorSignal(int code) { emit ErrorSignal_SIGNAL(code); }

    // The critical box "Program error!" with the support address from the
    // settings; the crash box program shows it too. Through
    // ProgramEntry::LogTestBox first.
    static void ShowProgramErrorBox();
    // "Program error, please report this situation to <address>, thanks!".
    static QString ProgramErrorText();

signals:
    void ErrorSignal_SIGNAL(int code);

public slots:
    void ErrorSignal_SLOT(int code);

protected:
    const std::wstring m_appDir;
    ELThread* m_mmLoop = nullptr;
};
