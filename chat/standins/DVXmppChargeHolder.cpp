#include "DVXmppChargeHolder.h"

#include "XmlStanza.h"

void DVXmppChargeHolder::SetStream(XmppStream* stream)
{
    m_stream = stream;
    m_calls << QStringLiteral("SetStream %1").arg(stream != nullptr ? 1 : 0);
}

void DVXmppChargeHolder::ActivateAll()
{
    m_active = true;
    m_calls << QStringLiteral("ActivateAll");
}

void DVXmppChargeHolder::DeactivateAll()
{
    m_active = false;
    m_calls << QStringLiteral("DeactivateAll");
}

bool DVXmppChargeHolder::DealStanza(const XmlStanza& stanza)
{
    m_calls << QStringLiteral("DealStanza ") + stanza.document().documentElement().tagName();
    return false;
}

void DVXmppChargeHolder::KeepActive()
{
    m_calls << QStringLiteral("KeepActive");
}

void DVXmppChargeHolder::RequestStartupInfo()
{
    m_calls << QStringLiteral("RequestStartupInfo");
}

void DVXmppChargeHolder::CommitAdvice(const QString& title, const QString& text)
{
    m_calls << QStringLiteral("CommitAdvice ") + title + QLatin1Char('\n') + text;
}

void DVXmppChargeHolder::CheckAdvice(const QString& jid, const QString& beginDate, const QString& endDate)
{
    m_calls << QStringLiteral("CheckAdvice %1 %2 %3").arg(jid, beginDate, endDate);
}
