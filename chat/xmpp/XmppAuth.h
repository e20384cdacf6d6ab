#pragma once
// SASL (DIGEST-MD5 before PLAIN), then resource binding and, when the
// restarted stream offers it, session creation. GUI thread.

#include <memory>

#include "JabberAuth.h"
#include "Jid.h"

class SaslMech;
class QStringList;

class XmppAuth final : public JabberAuth
{
public:
    explicit XmppAuth(XmppStream* stream);
    ~XmppAuth() override;

    // Chooses the mechanism and sends "auth"; false, sending nothing, when
    // neither DIGEST-MD5 nor PLAIN is offered.
    bool start(const QStringList& mechanisms);
    int handleStanza(const QDomDocument& document) override;

    // Tests only: the mechanism of the exchange, or null.
    SaslMech* TEST_mechanism() const { return m_mechanism.get(); }

private:
    int handleSasl(const QDomElement& element);
    int handleFeatures(const QDomElement& features);

    Jid m_jid;
    std::unique_ptr<SaslMech> m_mechanism;
    QString m_id;
    bool m_sessionOffered = false;
};
