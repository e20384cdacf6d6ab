#include "EventQueue.h"

#include <algorithm>

#include <QCoreApplication>

#include "ChatMetaTypes.h"
#include "INode.h"

namespace {

EventQueue* g_eventQueue = nullptr;

void destroyEventQueue()
{
    delete g_eventQueue;
    g_eventQueue = nullptr;
}

} // namespace

EventQueue* EventQueue::instance()
{
    if (g_eventQueue == nullptr) {
        g_eventQueue = new EventQueue;
        // Released with the application object, while the events' own
        // objects and Qt are still there.
        qAddPostRoutine(destroyEventQueue);
    }
    return g_eventQueue;
}

EventQueue::EventQueue(QObject* parent) : QObject(parent)
{
    registerChatMetaTypes();
}

EventQueue::~EventQueue()
{
    clear();
}

const Jid* EventQueue::addressOf(INode* event)
{
    const Jid* jid = event->jid();
    return jid != nullptr && jid->isValid() ? jid : nullptr;
}

void EventQueue::addEvent(INode* event)
{
    if (event == nullptr)
        return;
    const int priority = event->sortPriority();
    int lo = 0;
    int hi = m_events.size() - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (priority < m_events.at(mid)->sortPriority())
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    m_events.insert(lo, event);
    m_arrival.insert(event, ++m_arrivals);
}

INode* EventQueue::first() const
{
    Q_ASSERT(!m_events.isEmpty());
    return m_events.isEmpty() ? nullptr : m_events.first();
}

int EventQueue::indexOf(const Jid& jid, int from) const
{
    if (!jid.isValid())
        return -1;
    for (int i = qMax(from, 0); i < m_events.size(); ++i) {
        const Jid* address = addressOf(m_events.at(i));
        if (address != nullptr && address->equals(jid, false))
            return i;
    }
    return -1;
}

bool EventQueue::activateEvent(int index)
{
    if (index < 0 || index >= m_events.size())
        return false;
    INode* event = m_events.at(index);
    const Jid* address = addressOf(event);
    if (address == nullptr || event->isLeaf()) {
        m_events.removeAt(index);
        m_arrival.remove(event);
        if (address != nullptr) {
            // A copy: the event is still alive, but a slot may do anything.
            // The whole queue is asked, not only the events behind index: an
            // event of the address may wait before it.
            const Jid jid = *address;
            if (!contains(jid))
                emit queueEmpty(jid);
        }
        event->activate();
        event->release();
    } else {
        emit chatEventActivated(Jid(*address));
    }
    return true;
}

bool EventQueue::activateNextEvent()
{
    return activateEvent(0);
}

bool EventQueue::activateNextEvent(const Jid& jid)
{
    const int index = indexOf(jid, 0);
    return index >= 0 && activateEvent(index);
}

void EventQueue::removeEvents(const Jid& address)
{
    // A copy: the caller may pass the address of an event released below.
    const Jid jid = address;
    bool kept = false;
    // Taken out first, then handed over oldest first: the queue holds equal
    // priorities newest first, a chat window shows them as they came.
    QList<INode*> taken;
    int i = indexOf(jid, 0);
    while (i >= 0) {
        INode* event = m_events.at(i);
        if (event->isLeaf()) {
            kept = true;
            i = indexOf(jid, i + 1);
            continue;
        }
        m_events.removeAt(i);
        taken << event;
        i = indexOf(jid, i);
    }
    std::stable_sort(taken.begin(), taken.end(),
                     [this](INode* a, INode* b) { return m_arrival.value(a) < m_arrival.value(b); });
    for (INode* event : qAsConst(taken)) {
        m_arrival.remove(event);
        event->activate();
        event->release();
    }
    if (!kept)
        emit queueEmpty(jid);
}

void EventQueue::clear()
{
    // Taken out first: a node's release must not find itself in the queue.
    const QList<INode*> events = m_events;
    m_events.clear();
    m_arrival.clear();
    for (INode* event : events)
        event->release();
}
