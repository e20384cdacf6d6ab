#include "DVSheet_TimerDiag.h"

#include "ELThread.h"
#include "MessageCodes.h"

DVSheet_TimerDiag::DVSheet_TimerDiag(ELThread* master, QObject* parent) : QObject(parent), m_master(master)
{
    m_timer.setInterval(PERIOD_MS);
    // A coarse timer may drift by 5 %, which a 2 s refresh does not mind.
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DVSheet_TimerDiag::onTimer);
    m_timer.start();
}

DVSheet_TimerDiag::~DVSheet_TimerDiag() { m_timer.stop(); }

void DVSheet_TimerDiag::onTimer() { m_master->SendMessage(SYNDBMLOOP_FRESH, 0, nullptr); }
