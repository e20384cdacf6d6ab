/*
 * Routes stanzas through a map from bare address to handler. DealStanza finds the handler by
 * sender, then turns errors into a signal, gives message bodies to Deal and lets presences update
 * the handler's state; a false result leaves the stanza to the caller. All handlers send through
 * the one proxy, so SetStream redirects or detaches them together. Startup and keep-alive requests
 * go to the admin handler alone.
 */
#include "DVXmppChargeHolder.h"

#include <QDomElement>

#include "ChatLog.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "Jid.h"
#include "XmlStanza.h"
#include "XmppNamespaces.h"

namespace {

// The first "text" of the stanzas namespace anywhere below the root.
QString errorText(const XmlStanza& stanza)
{
    const QDomNodeList texts = stanza.document().documentElement().elementsByTagNameNS(
        QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas"), QStringLiteral("text"));
    // An error without such a text gives an empty string; DealStanza still emits its signal and
    // consumes the stanza.
    return texts.isEmpty() ? QString() : texts.at(0).toElement().text();
}

QString childText(const XmlStanza& stanza, const QString& tag)
{
    return stanza.element(tag).text();
}

} // namespace

DVXmppChargeHolder::DVXmppChargeHolder()
{
    connect(&m_admin, &DVXmppCharge_Admin::NeedUpdate_SIGNAL, this, &DVXmppChargeHolder::NeedUpdate_SLOT);
    // m_proxy is declared before both handlers and so destroyed after them, which keeps these
    // pointers valid for the handlers' whole life.
    m_admin.SetProxy(&m_proxy);
    m_advice.SetProxy(&m_proxy);
    registerSystemAccounts();
}

DVXmppChargeHolder::~DVXmppChargeHolder() = default;

void DVXmppChargeHolder::registerSystemAccounts()
{
    // Both old addresses are erased before either new one is entered. If the accounts swapped
    // addresses, erasing and entering one account at a time would let the second erase remove the
    // first's new entry.
    if (!m_adminJid.isNull())
        m_handlers.erase(m_adminJid);
    if (!m_adviceJid.isNull())
        m_handlers.erase(m_adviceJid);
    m_admin.GetJid(m_adminJid);
    m_advice.GetJid(m_adviceJid);
    m_handlers[m_adminJid] = &m_admin;
    m_handlers[m_adviceJid] = &m_advice;
}

void DVXmppChargeHolder::SetStream(XmppStream* stream)
{
    if (m_onCall)
        m_onCall(QStringLiteral("SetStream %1").arg(stream != nullptr ? 1 : 0));
    // The addresses are refreshed before the stream is attached. Detaching leaves the entries in
    // place.
    if (stream != nullptr)
        registerSystemAccounts();
    m_proxy.SetStream(stream);
}

void DVXmppChargeHolder::ActivateAll()
{
    if (m_onCall)
        m_onCall(QStringLiteral("ActivateAll"));
    // Includes the handlers added through AddHandler.
    for (auto& [jid, handler] : m_handlers)
        handler->Activate();
}

void DVXmppChargeHolder::DeactivateAll()
{
    if (m_onCall)
        m_onCall(QStringLiteral("DeactivateAll"));
    for (auto& [jid, handler] : m_handlers)
        handler->Deactivate();
}

bool DVXmppChargeHolder::DealStanza(const XmlStanza& stanza)
{
    if (m_onCall)
        m_onCall(QStringLiteral("DealStanza ") + stanza.document().documentElement().tagName());
    const QString from = stanza.from();
    const int slash = from.indexOf(QLatin1Char('/'));
    // "admin@host/desk" is looked up as "admin@host". The rest must match the map's key character
    // for character.
    const auto it = m_handlers.find(slash < 0 ? from : from.left(slash));
    if (it == m_handlers.end())
        return false;
    IXmppCharge* handler = it->second;
    const QString type = stanza.type();
    // Tested before the kind, so an error of any kind is consumed and none of them changes the
    // online flag.
    if (type == QLatin1String("error")) {
        const QString text = errorText(stanza);
        qCDebug(chatLog, "Error stanza from the system account %s: %s", qPrintable(it->first), qPrintable(text));
        emit TransError_SIGNAL(text);
        return true;
    }
    switch (stanza.kind()) {
    case StanzaMessage:
        handler->Deal(childText(stanza, QStringLiteral("body")));
        return true;
    case StanzaPresence:
        break;
    default:
        return false;
    }
    // These must leave before SetOnline: every type but "unavailable" counts as online there, so a
    // "subscribed" would mark the account as present.
    if (type == QLatin1String("subscribe") || type == QLatin1String("subscribed") ||
        type == QLatin1String("unsubscribe") || type == QLatin1String("unsubscribed"))
        return false;
    // For the admin account a change from online to offline is more than a flag: its SetOnline
    // queues the box that ends the program.
    handler->SetOnline(type != QLatin1String("unavailable"));
    // A presence without a status keeps the earlier one; the same goes for show below.
    if (const QString status = childText(stanza, QStringLiteral("status")); !status.isEmpty())
        handler->SetStatus(status);
    if (const QString show = childText(stanza, QStringLiteral("show")); !show.isEmpty())
        handler->SetShow(show);
    return true;
}

void DVXmppChargeHolder::KeepActive()
{
    if (m_onCall)
        m_onCall(QStringLiteral("KeepActive"));
    m_admin.KeepActive();
}

void DVXmppChargeHolder::RequestStartupInfo()
{
    if (m_onCall)
        m_onCall(QStringLiteral("RequestStartupInfo"));
    m_admin.BeginStartup();
}

bool DVXmppChargeHolder::IsAdminOnline() const
{
    return m_admin.IsOnline();
}

void DVXmppChargeHolder::CommitAdvice(const QString& title, const QString& text)
{
    if (m_onCall)
        m_onCall(QStringLiteral("CommitAdvice ") + title + QLatin1Char('\n') + text);
    m_advice.CommitAdvice(title, text);
}

void DVXmppChargeHolder::CheckAdvice(const QString& jid, const QString& beginDate, const QString& endDate)
{
    if (m_onCall)
        m_onCall(QStringLiteral("CheckAdvice %1 %2 %3").arg(jid, beginDate, endDate));
    m_advice.CheckAdvice(jid, beginDate, endDate);
}

void DVXmppChargeHolder::AddHandler(IXmppCharge* handler)
{
    if (handler == nullptr)
        return;
    QString jid;
    // The address is read once, here, so a later change of it is not followed. A handler already
    // entered under it is replaced. The new one must live until it is removed, since the map keeps
    // a plain pointer.
    handler->GetJid(jid);
    handler->SetProxy(&m_proxy);
    m_handlers[jid] = handler;
}

void DVXmppChargeHolder::RemoveHandler(const QString& jid)
{
    // Only the entry goes; the handler is not deleted and keeps its proxy. A built-in account
    // removed this way returns with the next stream.
    m_handlers.erase(jid);
}

bool DVXmppChargeHolder::IsSystemAccount(const QString& address)
{
    const Jid jid(address);
    if (!jid.isValid())
        return false;
    // Asks the configuration rather than the map, so it needs no holder, and accounts added
    // through AddHandler do not count.
    for (const std::string& account : {g_GlobalConfig.GetAdminAccount(), g_GlobalConfig.GetAdviceAccount()})
        if (jid.equals(Jid(StrToQStr(account)), false))
            return true;
    return false;
}

void DVXmppChargeHolder::NeedUpdate_SLOT()
{
    emit NeedUpdate_SIGNAL();
}

void DVXmppChargeHolder::AddService_SLOT(const QString& jid)
{
    emit AddService_SIGNAL(jid);
}
