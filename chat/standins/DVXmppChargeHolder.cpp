/*
 * Logs each call as a line of text, and keeps the last stream and an active flag for the getters.
 * State is updated before record() runs, so a callback already sees the new values.
 */
#include "DVXmppChargeHolder.h"

#include "XmlStanza.h"

void DVXmppChargeHolder::SetStream(XmppStream* stream)
{
    // The pointer is stored but not used here; the log line holds only 1 for a stream and 0 for
    // null.
    m_stream = stream;
    record(QStringLiteral("SetStream %1").arg(stream != nullptr ? 1 : 0));
}

void DVXmppChargeHolder::ActivateAll()
{
    m_active = true;
    record(QStringLiteral("ActivateAll"));
}

void DVXmppChargeHolder::DeactivateAll()
{
    m_active = false;
    record(QStringLiteral("DeactivateAll"));
}

bool DVXmppChargeHolder::DealStanza(const XmlStanza& stanza)
{
    record(QStringLiteral("DealStanza ") + stanza.document().documentElement().tagName());
    return false;
}

void DVXmppChargeHolder::KeepActive()
{
    record(QStringLiteral("KeepActive"));
}

void DVXmppChargeHolder::RequestStartupInfo()
{
    record(QStringLiteral("RequestStartupInfo"));
}

void DVXmppChargeHolder::CommitAdvice(const QString& title, const QString& text)
{
    record(QStringLiteral("CommitAdvice ") + title + QLatin1Char('\n') + text);
}

void DVXmppChargeHolder::CheckAdvice(const QString& jid, const QString& beginDate, const QString& endDate)
{
    record(QStringLiteral("CheckAdvice %1 %2 %3").arg(jid, beginDate, endDate));
}

// Appends first, so the callback finds its own line in Calls().
void DVXmppChargeHolder::record(const QString& line)
{
    m_calls << line;
    if (m_onCall)
        m_onCall(line);
}
