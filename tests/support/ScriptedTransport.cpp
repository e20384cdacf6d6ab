/*
 * Plays a socket with two byte arrays: deliver() queues bytes that read() takes from the front,
 * and write() appends to a record.
 */
#include "ScriptedTransport.h"

#include <algorithm>
#include <cstring>

bool ScriptedTransport::open(int type)
{
    m_open = type == 0;
    return m_open;
}

void ScriptedTransport::connectToHost(const QString&, int)
{
    if (m_open)
        emit connected();
}

int ScriptedTransport::read(char* buffer, int max)
{
    if (m_failReads)
        return -1;
    const int n = std::min(max, int(m_incoming.size()));
    if (n > 0)
        std::memcpy(buffer, m_incoming.constData(), std::size_t(n));
    m_incoming.remove(0, n);
    return n;
}

int ScriptedTransport::write(const char* data, int length)
{
    if (!m_open || length < 0)
        return -1;
    m_written.append(data, length);
    return length;
}

void ScriptedTransport::close()
{
    if (!m_open)
        return;
    // Cleared before the signal, so a slot that calls close() again returns early and
    // disconnected() is not repeated.
    m_open = false;
    emit disconnected();
}

void ScriptedTransport::deliver(const QByteArray& bytes)
{
    m_incoming.append(bytes);
    emit readyRead();
}
