// A whole client stream against whatever a server may send: behind a canned
// stream header, the input's bytes arrive in chunks it chooses on a scripted
// transport, and the login machine (features, STARTTLS, SASL, legacy and
// registration steps, binding, stanzas) takes them. Whatever comes, the
// handler hears of the close at most once and no outgoing debug line holds
// the password or its Base64.

#include <cstdint>
#include <cstdlib>
#include <string>

#include <QByteArray>
#include <QCoreApplication>
#include <QLoggingCategory>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "ScriptedTransport.h"
#include "Jid.h"
#include "XmlStanza.h"
#include "XmppStream.h"
#include "XmppStreamHandler.h"

namespace XmppStreamFuzz {

const char PASSWORD[] = "fuzz-Pa55word";
const char HEADER[] = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                      "xmlns:stream='http://etherx.jabber.org/streams' id='c2s1' from='example.test' version='1.0'>";

class Handler final : public XmppStreamHandler
{
public:
    int method = 0;
    int closes = 0;
    int tls = 0;
    int useTls(bool, bool) override { return tls; }
    int authMethod(const QStringList&) override { return method; }
    void streamClosed(const QString&) override { ++closes; }
    void stanzaReceived(const XmlStanza&) override {}
};

QtMessageHandler g_previous = nullptr;

void CheckDebug(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("XmppStream out:"))) {
        DVFuzz::Check(!message.contains(QLatin1String(PASSWORD)));
        DVFuzz::Check(!message.contains(QString::fromLatin1(QByteArray(PASSWORD).toBase64())));
        DVFuzz::Check(!message.contains(QString::fromLatin1(QByteArray("\0alice\0", 7).append(PASSWORD).toBase64())));
    }
    Q_UNUSED(type);
    Q_UNUSED(context);
}

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "fuzz_xmpp_stream";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        g_previous = qInstallMessageHandler(&CheckDebug);
        // The copies checked above are off unless the rule turns them on.
        QLoggingCategory::setFilterRules(QStringLiteral("drovane.chat.debug=true"));
        return new QCoreApplication(argc, argv);
    }();
    return *app;
}

} // namespace XmppStreamFuzz

DV_FUZZ_TARGET(xmpp_stream)
{
    using namespace XmppStreamFuzz;
    if (size < 1)
        return 0;
    App();
    Handler handler;
    handler.method = data[0] % 3;
    // Some inputs take the STARTTLS road: the session's bytes then come on the same transport.
    handler.tls = (data[0] >> 2) & 1;
    {
        auto* transport = new ScriptedTransport;
        XmppStream stream(&handler);
        stream.setAllowUnencrypted(true);
        stream.TEST_setFeaturesTimeout(1000000);
        stream.connectToServer(Jid(QStringLiteral("alice@example.test/fuzz")), QString::fromLatin1(PASSWORD),
                               transport, false, QStringLiteral("server.test"), 5222);
        transport->deliver(QByteArray(HEADER));
        uint32_t seed = data[0] | 1u;
        std::size_t at = 1;
        // After STARTTLS the same transport carries the TLS session's bytes.
        while (at < size && handler.closes == 0) {
            seed = seed * 1103515245u + 12345u;
            const std::size_t length = std::min<std::size_t>(1 + (seed >> 16) % 128, size - at);
            transport->deliver(QByteArray(reinterpret_cast<const char*>(data + at), int(length)));
            at += length;
        }
        DVFuzz::Check(handler.closes <= 1);
    }
    // What the stream left for the event loop (a replaced transport).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
