#pragma once
// The chat main window tests' rig: one application folder with the chat's
// data folder (a default account pointing at the program's prosody), the
// chat domain "example.test" (tag "_example") and the system-account
// holder; the prosody accounts, mutually subscribed once; a plain stream
// for the other side (bob's probe); a stream authenticated on a transport
// without a network for what no server sends; waiting on events; boxes
// answered from the event loop. GUI thread only.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include "BoxAnswers.h"
#include "ChatPeers.h"
#include "DVXmppChargeHolder.h"
#include "GlobalConfigHolder.h"
#include "Jid.h"
#include "ScriptedTransport.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "XmlStanza.h"
#include "XmppStream.h"
#include "XmppStreamHandler.h"

namespace ParloWindowRig {

using TestSupport::ChatPeers;

constexpr const char* DOMAIN = "example.test";
constexpr const char* ALICE_PASSWORD = "alice-密码-Tq4";
constexpr const char* BOB_PASSWORD = "bob-pass-Wm2";
constexpr const char* CAROL_PASSWORD = "carol-pass-Jd8";

// Runs events until the condition holds; false after timeoutMs.
inline bool RunUntil(const std::function<bool()>& done, int timeoutMs = 15000)
{
    return WidgetTestSupport::WaitUntil(done, timeoutMs);
}

inline ChatPeers& Peers()
{
    return ChatPeers::Shared();
}

inline int ProsodyPort()
{
    return Peers().prosody(ChatPeers::ProsodyMode::TlsRequired).c2sPort;
}

// The chat folder's default account: prosody on 127.0.0.1:port, resource
// "Drovane", reconnecting.
inline void WriteDefaultAccount(const QString& messager, int port)
{
    TestSupport::WriteFile(messager.toStdString() + "/defaults/account.xml",
                           "<account dnssrv=\"false\" usetls=\"true\" reconn=\"true\">"
                           "<resource>Drovane</resource><use-host>true</use-host>"
                           "<manual-host>127.0.0.1</manual-host><manual-port>" +
                               std::to_string(port) + "</manual-port></account>");
}

// The process's chat setting-up, once: the test CA before the first TLS
// session, the domain, the holder, the application folder with
// "messager/defaults/account.xml" (prosody on 127.0.0.1, resource "Drovane").
struct Folder
{
    TestSupport::TempDir app;
    DVXmppChargeHolder holder;
    std::string soundLog() const { return app.file("sounds.log"); }
    QString messager() const { return QString::fromStdString(app.path()) + QStringLiteral("/messager"); }
};

inline Folder& TestFolder()
{
    static Folder* folder = [] {
        g_GlobalConfig.SetTlsCaFile(Peers().pki("ca.crt"));
        // Never deleted: the global configuration keeps the holder to the
        // end. The folder itself goes when the program ends.
        auto* f = new Folder;
        static const std::string path = f->app.path();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        });
        g_GlobalConfig.SetAppDir(QString::fromStdString(f->app.path()).toStdWString());
        // Sounds are recorded there, not played (read at the first sound).
        qputenv("DV_TEST_SOUND_LOG", QByteArray::fromStdString(f->app.file("sounds.log")));
        g_GlobalConfig.SelectDomain(DOMAIN);
        g_GlobalConfig.SetXmppChargeHolder(&f->holder);
        QDir().mkpath(f->messager() + QStringLiteral("/defaults"));
        WriteDefaultAccount(f->messager(), ProsodyPort());
        return f;
    }();
    return *folder;
}

// What a plain stream told its handler.
class Recorder final : public XmppStreamHandler
{
public:
    int useTls(bool, bool) override { return 1; }
    int authMethod(const QStringList&) override { return 0; }
    void streamAuthenticated() override { ++authenticated; }
    void streamClosed(const QString& why) override
    {
        ++closed;
        reason = why;
    }
    void stanzaReceived(const XmlStanza& stanza) override { stanzas.push_back(stanza); }

    int authenticated = 0;
    int closed = 0;
    QString reason;
    std::vector<XmlStanza> stanzas;
};

// One side of a session driven by the test: a stream logged in to prosody
// (the program's, or the one on `port`), on example.test unless another of
// its hosts is named (sys.example.test: a system account).
class Peer
{
public:
    Peer(const QString& node, const QString& password, const QString& resource = QStringLiteral("probe"),
         int port = 0, const QString& domain = QString::fromLatin1(DOMAIN))
        : m_stream(&m_handler)
    {
        TestFolder();
        m_stream.connectToServer(Jid(node + QLatin1Char('@') + domain + QLatin1Char('/') + resource), password,
                                 nullptr, false, QStringLiteral("127.0.0.1"), port != 0 ? port : ProsodyPort());
        RunUntil([this] { return m_handler.authenticated > 0 || m_handler.closed > 0; }, 20000);
        // Interested and available: the server delivers subscription
        // stanzas only to resources that asked for the roster, and presences
        // only to those that sent their first presence.
        if (ready()) {
            send(QStringLiteral("<iq type='get' id='roster'><query xmlns='jabber:iq:roster'/></iq>"));
            send(QStringLiteral("<presence/>"));
        }
    }
    ~Peer()
    {
        if (m_handler.closed == 0) {
            m_stream.logout();
            RunUntil([this] { return m_handler.closed > 0; });
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool ready() const { return m_handler.authenticated > 0 && m_handler.closed == 0; }
    XmppStream& stream() { return m_stream; }
    const Jid& jid() const { return m_stream.jid(); }

    void send(const QString& xml)
    {
        QDomDocument document;
        document.setContent(xml);
        m_stream.sendStanza(XmlStanza(document));
    }
    // The first stanza from now on (after `from` received ones) that matches.
    XmlStanza waitFor(const std::function<bool(const XmlStanza&)>& match, std::size_t from, int timeoutMs = 15000)
    {
        XmlStanza found;
        RunUntil(
            [&] {
                for (std::size_t i = from; i < m_handler.stanzas.size(); ++i)
                    if (match(m_handler.stanzas[i])) {
                        found = m_handler.stanzas[i];
                        return true;
                    }
                return m_handler.closed > 0;
            },
            timeoutMs);
        return found;
    }
    std::size_t received() const { return m_handler.stanzas.size(); }
    const std::vector<XmlStanza>& stanzas() const { return m_handler.stanzas; }

private:
    Recorder m_handler;
    XmppStream m_stream;
};

inline bool IsPresenceFrom(const XmlStanza& s, const QString& bare, const QString& type)
{
    return s.kind() == StanzaPresence && Jid(s.from()).toString(false) == bare && s.type() == type;
}

// asker subscribes to granter's presence, granter grants it; false when a
// step did not arrive. Both must be ready.
inline bool Subscribe(Peer& asker, Peer& granter)
{
    const QString to = granter.jid().toString(false);
    const QString from = asker.jid().toString(false);
    std::size_t mark = granter.received();
    asker.send(QStringLiteral("<presence to='%1' type='subscribe'/>").arg(to));
    if (granter.waitFor([&](const XmlStanza& s) { return IsPresenceFrom(s, from, QStringLiteral("subscribe")); }, mark)
            .isNull())
        return false;
    mark = asker.received();
    granter.send(QStringLiteral("<presence to='%1' type='subscribed'/>").arg(from));
    return !asker.waitFor([&](const XmlStanza& s) { return IsPresenceFrom(s, to, QStringLiteral("subscribed")); }, mark)
                .isNull();
}

// The accounts, once, alice and bob in each other's roster with a mutual
// subscription; false when prosody did not start or the handshake failed.
inline bool AccountsReady()
{
    static const bool ready = [] {
        TestFolder();
        ChatPeers& peers = Peers();
        bool ok = true;
        for (const auto& [user, password] : {std::pair{"alice_example", ALICE_PASSWORD},
                                            std::pair{"bob_example", BOB_PASSWORD},
                                            std::pair{"carol_example", CAROL_PASSWORD}})
            ok = peers.prosodyRegister(user, DOMAIN, password, ChatPeers::ProsodyMode::TlsRequired) && ok;
        if (!ok)
            return false;
        Peer alice(QStringLiteral("alice_example"), QString::fromUtf8(ALICE_PASSWORD), QStringLiteral("setup"));
        Peer bob(QStringLiteral("bob_example"), QString::fromUtf8(BOB_PASSWORD), QStringLiteral("setup"));
        if (!alice.ready() || !bob.ready())
            return false;
        return Subscribe(alice, bob) && Subscribe(bob, alice);
    }();
    return ready;
}

// A stream authenticated as alice_example@example.test/desk on a transport
// without a network; the test delivers what the server would send and reads
// what the stream wrote. The window the stream is handed to owns it.
class ScriptedSession
{
public:
    static constexpr const char* HEADER =
        "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
        "xmlns:stream='http://etherx.jabber.org/streams' id='w1' from='example.test' version='1.0'>";

    ScriptedSession() : m_transport(new ScriptedTransport), m_stream(new XmppStream(&m_handler))
    {
        m_stream->setAllowUnencrypted(true);
        m_stream->connectToServer(Jid(QStringLiteral("alice_example@example.test/desk")), QStringLiteral("pw-7"),
                                  m_transport, false, QStringLiteral("server.test"), 5222);
        m_transport->deliver(QByteArray(HEADER) +
                             "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                             "<mechanism>PLAIN</mechanism></mechanisms></stream:features>");
        m_transport->deliver("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
        m_transport->deliver(QByteArray(HEADER) +
                             "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>");
        m_transport->deliver("<iq type='result' id='bind_1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
                             "<jid>alice_example@example.test/desk</jid></bind></iq>");
        m_mark = m_transport->written().size();
    }

    bool ready() const { return m_handler.authenticated == 1 && m_handler.closed == 0; }
    // Handed over to a window (which deletes it); the session's own pointer.
    XmppStream* stream() const { return m_stream; }
    ScriptedTransport* transport() const { return m_transport; }
    void deliver(const QString& xml) { m_transport->deliver(xml.toUtf8()); }
    // What the stream wrote since the last call (or since the login).
    QString take()
    {
        const QByteArray all = m_transport->written();
        const QString fresh = QString::fromUtf8(all.mid(m_mark));
        m_mark = all.size();
        return fresh;
    }

private:
    Recorder m_handler;
    ScriptedTransport* m_transport;  // owned by the stream
    XmppStream* m_stream;            // owned by the window once handed over
    int m_mark = 0;
};

// Answers every message box that opens while it lives with one button
// (QMessageBox::Yes, No, Ok), keeping their texts.
using ::BoxAnswers;

} // namespace ParloWindowRig
