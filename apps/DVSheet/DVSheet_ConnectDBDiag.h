#pragma once
// The notice "连接数据库..." (template 209) shown while a synchronous fetch
// blocks the application thread. Without a system menu; made, shown with
// ShowPainted, then hidden and destroyed by the caller once the fetch is
// back. GUI (application) thread only.

#include <QDialog>

class QLabel;

class DVSheet_ConnectDBDiag final : public QDialog
{
    Q_OBJECT

public:
    explicit DVSheet_ConnectDBDiag(QWidget* parent);

    // Shows the window and has it drawn on the screen before returning, so
    // the user sees why the application waits while the fetch blocks it.
    // Runs the events the window system needs (timers and posted events
    // too, never user input): call it holding no lock that a timer's work
    // on this thread takes.
    void ShowPainted();

    QLabel* Notice() const { return m_notice; }

private:
    QLabel* m_notice = nullptr;
};

// Shows the notice for the length of a scope: made and drawn on entry,
// hidden and destroyed on exit.
class ConnectDBNotice final
{
public:
    ConnectDBNotice();
    ~ConnectDBNotice();
    ConnectDBNotice(const ConnectDBNotice&) = delete;
    ConnectDBNotice& operator=(const ConnectDBNotice&) = delete;

private:
    DVSheet_ConnectDBDiag m_window;
};
