#pragma once
// The modal progress window of the repository downloads: a step label, a bar
// showing the step count modulo its maximum, and Cancel. The download's
// thread reports through the Emit functions; every report reaches the dialog
// as a queued call on the GUI thread, in order. The modal run ends when the
// end is reported; Result() is then what the download reported.
//
// Threads: the Emit functions from any thread; the rest on the GUI thread.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class DVDownloadProcessDialog final : public QDialog
{
    Q_OBJECT

public:
    // stepLimit: the step whose arrival changes nothing on screen. kind: 0 a
    // K-line download, 1 a tick download, kept for the caller.
    DVDownloadProcessDialog(int stepLimit, int maximum, int kind, QWidget* parent);
    ~DVDownloadProcessDialog() override;

    void EmitIncrease(ulong begin, ulong end);
    void EmitIncreaseOP();
    void EmitDownloadFinish(int result);

    // Stores both, resets and sets the bar's maximum (0 or less: the bar
    // stays at 0).
    void SetRange(int stepLimit, int maximum);
    // Bar and step count 0, result 0, Cancel enabled; the label keeps the
    // last step until the next one arrives.
    void Reset();
    void SetKind(int kind) { m_kind = kind; }
    int Kind() const { return m_kind; }
    int Result() const { return m_result; }

    // What the window shows, for its callers' checks.
    QString LabelText() const;
    int BarValue() const;
    bool CancelEnabled() const;

signals:
    void Increase_SIGNAL(ulong ulBeginDate, ulong ulEndDate);
    void Increase_SIGNAL_OP();
    void DownloadFinish_SIGNAL(int rdr);
    void CancelDownload_SIGNAL();

public slots:
    void Increase_SLOT(ulong ulBeginDate, ulong ulEndDate);
    void Increase_SLOT_OP();
    void DownloadFinish_SLOT(int rdr);
    void Cancel_SLOT();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // One step: false when it is the step limit's, which shows nothing.
    bool countStep();

    int m_result = 0;
    int m_stepLimit = 0;
    int m_maximum = 0;
    QLabel* m_label = nullptr;
    QPushButton* m_cancel = nullptr;
    int m_stepCount = 0;
    QProgressBar* m_bar = nullptr;
    int m_kind = 0;
};
