#pragma once
// Base of every widget that shows one security: the shown security under the
// widget's lock, and the hook by which its data changes are announced.
// Threads: GUI thread only.

#include <mutex>

#include "CellText.h"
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
    // A tool tip with the whole text of a cell its paint cut.
    bool event(QEvent* event) override;

    // The cells the last paint cut (CellText::Draw).
    CellText::Tips m_cellTips;
    std::mutex m_securityMutex;
    DVSecurity* m_security = nullptr;  // guarded by m_securityMutex for writes
};
