// The chat stack from the command line: logs in to an XMPP server as a user
// would, prints each login step and the outcome, and can send a message and
// print what arrives. A tool for tests and for trying the stack by hand:
//
//   chat_login_probe --jid alice@example.test/probe --password-env PW --ca ca.crt
//       --host 127.0.0.1 --port 5222 [--srv --resolver 127.0.0.1:5353]
//       [--proxy socks5://user:pass@127.0.0.1:1080 | http://user:pass@127.0.0.1:8888]
//       [--legacy | --register] [--allow-unencrypted]
//       [--to bob@example.test --message 你好] [--reply 收到] [--wait-messages N] [--timeout-ms MS]
//
// Lines out: "step <key>", "authenticated <full address>", "sent", "message
// <from> <body>", "closed <reason>". Exit 0 when authenticated (and every
// awaited message came), else 1.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTimer>
#include <QUrl>

#include "DnsSrv.h"
#include "GlobalConfigHolder.h"
#include "HttpsProxy.h"
#include "Jid.h"
#include "ProxyInfo.h"
#include "Socks5Proxy.h"
#include "XmlStanza.h"
#include "XmppStream.h"
#include "XmppStreamHandler.h"

namespace {

void Say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class Probe final : public XmppStreamHandler
{
public:
    int method = 0;
    QString to;
    QString message;
    QString reply;
    int awaited = 0;
    XmppStream* stream = nullptr;
    bool authenticated = false;
    int received = 0;

    int useTls(bool, bool) override { return 1; }
    int authMethod(const QStringList&) override { return method; }
    void streamStatus(const QString& step) override { Say(QStringLiteral("step ") + step); }
    void streamAuthenticated() override
    {
        authenticated = true;
        Say(QStringLiteral("authenticated ") + stream->jid().toString(true));
        if (!to.isEmpty()) {
            XmlStanza chat(StanzaMessage);
            chat.setTo(to);
            chat.setType(QStringLiteral("chat"));
            chat.addTextElement(QStringLiteral("body"), message);
            stream->sendStanza(chat);
            Say(QStringLiteral("sent"));
        }
        // Presence, so the server hands this resource its messages.
        stream->sendStanza(XmlStanza(StanzaPresence));
        finishIfDone();
    }
    void stanzaReceived(const XmlStanza& stanza) override
    {
        if (stanza.kind() != StanzaMessage)
            return;
        const QString body = stanza.element(QStringLiteral("body")).text();
        if (body.isEmpty())
            return;
        ++received;
        Say(QStringLiteral("message ") + stanza.from() + QLatin1Char(' ') + body);
        if (!reply.isEmpty()) {
            XmlStanza answer(StanzaMessage);
            answer.setTo(stanza.from());
            answer.setType(QStringLiteral("chat"));
            answer.addTextElement(QStringLiteral("body"), reply);
            stream->sendStanza(answer);
            Say(QStringLiteral("sent"));
        }
        finishIfDone();
    }
    void streamClosed(const QString& reason) override
    {
        Say(QStringLiteral("closed ") + reason);
        QCoreApplication::exit(authenticated && received >= awaited ? 0 : 1);
    }

private:
    void finishIfDone()
    {
        if (received >= awaited)
            stream->logout();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Logs in to an XMPP server through the chat stack."));
    options.addHelpOption();
    const QCommandLineOption jid(QStringLiteral("jid"), QStringLiteral("The account's address."), QStringLiteral("jid"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("The password."),
                                      QStringLiteral("password"));
    const QCommandLineOption passwordEnv(QStringLiteral("password-env"),
                                         QStringLiteral("The variable that holds the password."), QStringLiteral("name"));
    const QCommandLineOption ca(QStringLiteral("ca"), QStringLiteral("A CA file trusted beside the system's."),
                                QStringLiteral("file"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("The server's host."), QStringLiteral("host"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("The server's port."), QStringLiteral("port"));
    const QCommandLineOption srv(QStringLiteral("srv"), QStringLiteral("Ask the domain's SRV records first."));
    const QCommandLineOption resolver(QStringLiteral("resolver"), QStringLiteral("The DNS server for SRV, IP:PORT."),
                                      QStringLiteral("address"));
    const QCommandLineOption proxy(QStringLiteral("proxy"), QStringLiteral("socks5://… or http://…"),
                                   QStringLiteral("url"));
    const QCommandLineOption legacy(QStringLiteral("legacy"), QStringLiteral("Legacy iq authentication."));
    const QCommandLineOption registration(QStringLiteral("register"), QStringLiteral("Register the account."));
    const QCommandLineOption clear(QStringLiteral("allow-unencrypted"),
                                   QStringLiteral("Authenticate without TLS when the server offers none."));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("Send a message to this address."),
                                QStringLiteral("jid"));
    const QCommandLineOption message(QStringLiteral("message"), QStringLiteral("The message's text."),
                                     QStringLiteral("text"));
    const QCommandLineOption reply(QStringLiteral("reply"), QStringLiteral("Answer each message with this text."),
                                   QStringLiteral("text"));
    const QCommandLineOption wait(QStringLiteral("wait-messages"), QStringLiteral("Messages to wait for."),
                                  QStringLiteral("count"));
    const QCommandLineOption timeout(QStringLiteral("timeout-ms"), QStringLiteral("Give up after this long."),
                                     QStringLiteral("ms"), QStringLiteral("30000"));
    options.addOptions({jid, password, passwordEnv, ca, host, port, srv, resolver, proxy, legacy, registration, clear,
                        to, message, reply, wait, timeout});
    options.process(app);

    const Jid account(options.value(jid));
    if (!account.isValid()) {
        Say(QStringLiteral("closed bad-jid"));
        return 2;
    }
    QString secret = options.value(password);
    if (options.isSet(passwordEnv))
        secret = QString::fromLocal8Bit(std::getenv(options.value(passwordEnv).toLocal8Bit().constData()));
    if (options.isSet(ca))
        g_GlobalConfig.SetTlsCaFile(options.value(ca).toStdString());
    if (options.isSet(resolver)) {
        const QString value = options.value(resolver);
        const int colon = value.lastIndexOf(QLatin1Char(':'));
        DnsSrv::TEST_SetNameserver(QHostAddress(value.left(colon)), value.mid(colon + 1).toInt());
    }
    ISocket* transport = nullptr;
    if (options.isSet(proxy)) {
        const QUrl url(options.value(proxy));
        const ProxyInfo info {url.scheme() == QLatin1String("socks5") ? QStringLiteral("SOCKS5") : QStringLiteral("HTTPS"),
                              url.host(), url.port(), url.userName(), url.password()};
        if (info.name == QLatin1String("SOCKS5"))
            transport = new Socks5Proxy(info);
        else
            transport = new HttpsProxy(info);
    }

    Probe probe;
    probe.method = options.isSet(registration) ? 2 : options.isSet(legacy) ? 1 : 0;
    probe.to = options.value(to);
    probe.message = options.value(message);
    probe.reply = options.value(reply);
    probe.awaited = options.value(wait).toInt();
    XmppStream stream(&probe);
    probe.stream = &stream;
    stream.setAllowUnencrypted(options.isSet(clear));
    stream.connectToServer(account, secret, transport, options.isSet(srv), options.value(host),
                           options.value(port).toInt());
    QTimer::singleShot(options.value(timeout).toInt(), &app, [&] {
        Say(QStringLiteral("timeout"));
        QCoreApplication::exit(1);
    });
    return app.exec();
}
