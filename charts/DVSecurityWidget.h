#pragma once
// Base of every widget that shows one security: the shown security under the
// widget's lock, and the hook by which its data changes are announced.
// Threads: GUI thread only.

#include <mutex>

#include "DVDynPage.h"

class DVSecurity;
struct SecurityID_t;

class DVSecurityWidget : public DVDynPage
{
    Q_OBJECT

public:
    explicit DVSecurityWidget(QWidget* parent);
    ~DVSecurityWidget() override;

    // The security is not owned (the pool keeps it); null shows none.
    virtual void SetSecurity(DVSecurity* security);
    // Data of the security changed; kind as the notifier defines it.
    virtual void Notify(const SecurityID_t& id, int kind) = 0;

    // Read without the lock: GUI thread only.
    DVSecurity* Security() const { return m_security; }

protected:
    std::mutex m_securityMutex;
    DVSecurity* m_security = nullptr;  // guarded by m_securityMutex for writes
};
