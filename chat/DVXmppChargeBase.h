#pragma once
// What both system-account handlers keep: the active and online flags, the
// last presence's show and status texts and the proxy (not owned). The
// online flag belongs to one session: a session starts and ends with the
// account not yet seen, so the first "unavailable" of a new session (the
// server's answer while the account is still away) is no loss.

#include <QString>

#include "IXmppCharge.h"

class DVXmppChargeBase : public IXmppCharge
{
public:
    void SetOnline(bool online) override { m_online = online; }
    void SetShow(const QString& show) override { m_show = show; }
    void SetStatus(const QString& status) override { m_status = status; }
    bool IsOnline() const override { return m_online; }
    QString Show() const override { return m_show; }
    QString Status() const override { return m_status; }
    void Activate() override
    {
        m_active = true;
        m_online = false;
    }
    void Deactivate() override
    {
        m_active = false;
        m_online = false;
    }
    void SetProxy(IXmppProxy* proxy) override { m_proxy = proxy; }

    bool IsActive() const { return m_active; }

protected:
    IXmppProxy* proxy() const { return m_proxy; }
    bool m_online = false;

private:
    bool m_active = false;
    IXmppProxy* m_proxy = nullptr;
    QString m_show;
    QString m_status;
};
