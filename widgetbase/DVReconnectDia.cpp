#include "DVReconnectDia.h"

#include <QGridLayout>

namespace {
constexpr int COUNTDOWN_SECONDS = 60;
} // namespace

DVReconnectDia::DVReconnectDia(QWidget* parent) : DVECDiag(parent)
{
    m_label = new QLabel(this);
    m_reconnect = new QPushButton(tr("Reconnect"), this);
    m_quit = new QPushButton(tr("Cancel/Quit"), this);
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_label, 0, 0, 1, 3);
    layout->addWidget(m_reconnect, 1, 1);
    layout->addWidget(m_quit, 1, 2);
    setWindowTitle(tr("Reconnect"));

    // Emitted on the timer's thread; the slot runs queued on the GUI thread.
    m_timer.Connect([this] {
        ++m_ticksQueued;
        emit TimeCount_SIGNAL();
    });
    connect(this, &DVReconnectDia::TimeCount_SIGNAL, this, &DVReconnectDia::TimeCount_SLOT);
    connect(m_reconnect, &QPushButton::clicked, this, &DVReconnectDia::Sure_SLOT);
    connect(m_quit, &QPushButton::clicked, this, &DVReconnectDia::Cancel_SLOT);
}

DVReconnectDia::~DVReconnectDia()
{
    m_timer.Stop();
}

void DVReconnectDia::showEvent(QShowEvent* event)
{
    DVECDiag::showEvent(event);
    stopTimer();
    m_count = COUNTDOWN_SECONDS;
    m_timer.SetTimeout(1);
    m_timer.Start();
    TimeCount_SLOT();
}

void DVReconnectDia::TimeCount_SLOT()
{
    // A tick from the timer (a direct call has no sender).
    if (sender() == this) {
        if (m_staleTicks > 0) {
            --m_staleTicks;
            return;
        }
        --m_ticksQueued;
    }
    --m_count;
    if (m_count > 0)
        m_label->setText(tr("Will reconnect after ") + QString::number(m_count) + tr(" second..."));
    else
        Sure_SLOT();
}

void DVReconnectDia::Sure_SLOT()
{
    m_exitCode = 0;
    stopTimer();
    hide();
}

void DVReconnectDia::Cancel_SLOT()
{
    m_exitCode = 1;
    stopTimer();
    hide();
}

void DVReconnectDia::reject()
{
    stopTimer();
    DVECDiag::reject();
}

void DVReconnectDia::stopTimer()
{
    m_timer.Stop();
    // Posted in order: the stale ones arrive before any tick of a new run.
    m_staleTicks += m_ticksQueued.exchange(0);
}
