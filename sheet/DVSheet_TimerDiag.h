#pragma once
// The synchronisation's clock: a timer on the application thread that sends
// SYNDBMLOOP_FRESH to the master every 2,000 ms, so each refresh pass, and
// every call it makes into the spreadsheet, runs on that thread. A pass that
// takes longer than the period delays the next tick; ticks never queue up.
//
// Threads: create, use and delete on the application thread (a thread with a
// Qt event loop).

#include <QObject>
#include <QTimer>

class ELThread;

class DVSheet_TimerDiag final : public QObject
{
    Q_OBJECT
public:
    static constexpr int TIMER_ID = 100;
    static constexpr int PERIOD_MS = 2000;

    // The master must outlive the timer. The timer starts at once.
    explicit DVSheet_TimerDiag(ELThread* master, QObject* parent = nullptr);
    ~DVSheet_TimerDiag() override;

    bool IsActive() const { return m_timer.isActive(); }
    // Tests shorten the period.
    void TEST_SetPeriod(int milliseconds) { m_timer.setInterval(milliseconds); }

private:
    void onTimer();

    ELThread* const m_master;
    QTimer m_timer;
};
