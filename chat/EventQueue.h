#pragma once
// The chat and system events that wait for the user, highest priority first
// (among equals the one queued last first). The queue owns its events and
// releases each as it leaves. Addresses compare by node and domain; an event
// without a valid address matches none. One queue per process
// (instance(), destroyed with the application object); tests make their own.
// GUI thread only.

#include <QHash>
#include <QList>
#include <QObject>

#include "Jid.h"

class INode;

class EventQueue final : public QObject
{
    Q_OBJECT

public:
    static EventQueue* instance();

    explicit EventQueue(QObject* parent = nullptr);
    ~EventQueue() override;
    Q_DISABLE_COPY_MOVE(EventQueue)

    // Takes ownership; a null event is ignored.
    void addEvent(INode* event);
    int count() const { return m_events.size(); }
    // REQUIRES: count() > 0.
    INode* first() const;
    bool contains(const Jid& jid) const { return indexOf(jid, 0) >= 0; }
    // Position of the first event of jid at or after from; -1 when none.
    int indexOf(const Jid& jid, int from) const;
    // A system event (or one without address) leaves the queue, queueEmpty
    // follows when it was its address's last, then it is activated and
    // released; a chat event stays and chatEventActivated asks for its chat
    // window. False for a position outside the queue.
    bool activateEvent(int index);
    bool activateNextEvent(const Jid& jid);
    // Activates and releases the chat events of jid in the order they
    // came, keeping its system events; queueEmpty(jid) when none of them is
    // left (also when there were none).
    void removeEvents(const Jid& jid);
    // Releases every event; no signal.
    void clear();

public slots:
    bool activateNextEvent();

signals:
    void queueEmpty(const Jid& jid);
    void chatEventActivated(const Jid& jid);

private:
    static const Jid* addressOf(INode* event);

    QList<INode*> m_events;
    QHash<INode*, quint64> m_arrival;  // each queued event's arrival number
    quint64 m_arrivals = 0;
};
