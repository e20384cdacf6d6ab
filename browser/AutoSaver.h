#pragma once
// Collects bursts of changes and saves once they settle: the owner (the
// parent, which must be given) calls changeOccurred() after each change and
// has a slot named save(), called 3000 ms after the last change, or at once
// when a change comes more than 15,000 ms after the first unsaved one.
// GUI thread only (the owner's thread).

#include <functional>
#include <memory>

#include <QObject>

class AutoSaver final : public QObject
{
    Q_OBJECT

public:
    static constexpr int AUTOSAVE_IN_MS = 3000;
    static constexpr int MAXWAIT_MS = 15000;

    // Time and the one-shot timer, injectable so tests need not wait.
    class Clock
    {
    public:
        virtual ~Clock() = default;
        virtual qint64 nowMs() const = 0;
        // (Re)starts the single timer; fire is called once when it runs out.
        virtual void start(int ms, std::function<void()> fire) = 0;
        virtual void stop() = 0;
        virtual bool isActive() const = 0;
    };

    // REQUIRES: parent. The clock defaults to the real one.
    explicit AutoSaver(QObject* parent, std::unique_ptr<Clock> clock = nullptr);
    ~AutoSaver() override;

    // Saves now when a save is pending.
    void saveIfNeccessary();
    bool isPending() const { return m_firstChange >= 0; }

public slots:
    void changeOccurred();

private:
    std::unique_ptr<Clock> m_clock;
    qint64 m_firstChange = -1;  // -1: nothing pending
};
