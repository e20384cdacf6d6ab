/*
 * Puts off saving with one restartable one-shot timer and the time of the first unsaved change.
 * Each change restarts the timer or, past the maximum wait, saves at once. Both ways end in
 * saveIfNeccessary, which clears the pending state and then calls the parent's save slot by name.
 */
#include "AutoSaver.h"

#include <cassert>

#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>
#include <QtDebug>

namespace {

class RealClock final : public AutoSaver::Clock
{
public:
    RealClock()
    {
        m_elapsed.start();
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_fire)
                m_fire();
        });
    }
    qint64 nowMs() const override { return m_elapsed.elapsed(); }
    void start(int ms, std::function<void()> fire) override
    {
        m_fire = std::move(fire);
        m_timer.start(ms);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QElapsedTimer m_elapsed;
    QTimer m_timer;
    std::function<void()> m_fire;
};

} // namespace

AutoSaver::AutoSaver(QObject* parent, std::unique_ptr<Clock> clock)
    : QObject(parent), m_clock(clock ? std::move(clock) : std::make_unique<RealClock>())
{
    assert(parent != nullptr);
}

AutoSaver::~AutoSaver()
{
    if (isPending()) {
        qWarning() << "AutoSaver: still active when destroyed, changes not saved.";
        if (parent() != nullptr && parent()->metaObject() != nullptr)
            qWarning() << parent() << parent()->metaObject()->className() << "should call saveIfNeccessary";
    }
}

void AutoSaver::changeOccurred()
{
    const qint64 now = m_clock->nowMs();
    if (m_firstChange < 0)
        m_firstChange = now;
    // With a change every 2000 ms from time 0 the timer keeps being restarted; the change at 16000
    // is the first more than 15000 ms after the first one and saves at once.
    if (now - m_firstChange > MAXWAIT_MS) {
        saveIfNeccessary();
        return;
    }
    m_clock->start(AUTOSAVE_IN_MS, [this] { saveIfNeccessary(); });
}

void AutoSaver::saveIfNeccessary()
{
    // A fired one-shot timer is no longer active, so the pending state is
    // the first-change time, not the timer.
    if (!isPending())
        return;
    m_clock->stop();
    // Cleared before the slot runs, so a change reported from inside save() starts a new pending
    // period.
    m_firstChange = -1;
    if (!QMetaObject::invokeMethod(parent(), "save", Qt::DirectConnection))
        qWarning() << "AutoSaver: error invoking slot save() on parent";
}
