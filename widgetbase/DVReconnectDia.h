#pragma once
// The question after a lost quote connection: reconnect or quit, with a
// countdown that reconnects by itself about 59 seconds after the dialog is
// shown. Exit code 0 reconnect, 1 quit (also Esc and the close button).
//
// Threads: GUI thread only. The one-second ticks come from the dialog's own
// Watchdog thread as queued calls; it runs only while the dialog is shown.

#include <atomic>

#include <QLabel>
#include <QPushButton>

#include "DVECDiag.h"
#include "Watchdog.h"

class DVReconnectDia final : public DVECDiag
{
    Q_OBJECT

public:
    explicit DVReconnectDia(QWidget* parent);
    // Stops the timer before the widgets go.
    ~DVReconnectDia() override;

    // Seconds left, and the countdown text shown.
    int Count() const { return m_count; }
    QString LabelText() const { return m_label->text(); }

signals:
    void TimeCount_SIGNAL();

public slots:
    void TimeCount_SLOT();
    void Sure_SLOT();
    void Cancel_SLOT();
    // Esc and the close button: the countdown stops as with the buttons.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Stops the timer's thread; the ticks it queued and that have not
    // arrived yet are dropped when they do, so a new show counts from 60.
    void stopTimer();

    std::atomic<int> m_ticksQueued{0};  // emitted by the timer, not yet delivered
    int m_staleTicks = 0;               // GUI thread: ticks of a stopped run still to come
    int m_count = 0;
    Watchdog m_timer;
    QLabel* m_label = nullptr;
    QPushButton* m_reconnect = nullptr;
    QPushButton* m_quit = nullptr;
};
