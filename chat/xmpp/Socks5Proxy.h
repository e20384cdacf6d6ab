#pragma once
// A transport through a SOCKS5 proxy (RFC 1928, user and password by RFC
// 1929): a TCP tunnel, or with open(1) a UDP relay (UDP ASSOCIATE). Each
// reply of the proxy is read to its full length before it is judged; a
// refusal, a malformed reply or credentials that cannot be encoded close the
// control connection, so the user sees disconnected() and never connected().
// GUI thread only.
//
// The byte work (address encoding and parsing, reply lengths, the datagram
// header) is in free functions that touch no socket.

#include "ISocket.h"
#include "ProxyInfo.h"

#include <QHostAddress>

class PureSocket;

// Longest address field: type, length byte, 255 name bytes, port.
constexpr int SOCKS5_MAX_ADDRESS = 1 + 1 + 255 + 2;

// Writes type and address (0x01 + 4 bytes or 0x04 + 16 bytes); the bytes
// written, 0 for an address that is neither IPv4 nor IPv6.
// REQUIRES: `out` holds 17 bytes.
int socks5WriteHostAddress(char* out, const QHostAddress& address);
// Address and port of an address value; 0 when the address cannot be written.
// REQUIRES: `out` holds 19 bytes.
int socks5WriteAddressPort(char* out, const QHostAddress& address, quint16 port);
// An IP text as socks5WriteHostAddress writes it, any other host as 0x03, a
// length byte and its UTF-8 bytes; then the port. The bytes written, or 0
// for an empty host or a name longer than 255 bytes.
// REQUIRES: `out` holds SOCKS5_MAX_ADDRESS bytes.
int socks5WriteAddress(char* out, const QString& host, quint16 port);
// Reads type 0x01 (7 bytes with the port) or 0x04 (19 bytes); the position
// behind the port, or -1 for a short input or any other type. `address` and
// `port` are filled when given.
int socks5ReadAddress(const char* bytes, int length, QHostAddress* address, quint16* port);
// The payload's offset in a relayed datagram (reserved 2 bytes, fragment 0,
// address, port), or -1: shorter than its header, a fragment, or an address
// socks5ReadAddress does not take. `from` and `port` are filled when given.
int socks5DatagramPayload(const char* datagram, int length, QHostAddress* from, quint16* port);

class Socks5Proxy final : public QObject, public ISocket
{
    Q_OBJECT
    Q_INTERFACES(ISocket)

public:
    enum State { Idle = 0, Greeting = 1, Authenticating = 2, Connecting = 3, Associating = 4, Established = 5 };

    // Every proxy reply is read through this buffer; datagrams are read
    // into it too, and sent from one of OUT_DATAGRAM_SIZE.
    static constexpr int REPLY_BUFFER_SIZE = 2048;
    static constexpr int OUT_DATAGRAM_SIZE = 4096;

    explicit Socks5Proxy(const ProxyInfo& proxy, QObject* parent = nullptr);
    ~Socks5Proxy() override;
    Q_DISABLE_COPY_MOVE(Socks5Proxy)

    ISocket* newSocket() const override;
    QObject* object() override { return this; }
    QHostAddress localAddress() const override;
    bool open(int type) override;
    void connectToHost(const QString& host, int port) override;
    int read(char* buffer, int max) override;
    int write(const char* data, int length) override;
    void close() override;

    State state() const { return m_state; }
    const ProxyInfo& proxyInfo() const { return m_proxy; }

    // How long the reply expected in `state` is, judged from the `length`
    // bytes there so far: a number above `length` asks for more bytes (it
    // may grow as the header shows more), `length` itself means complete,
    // -1 a reply that is already wrong (version, refusal, address type).
    static int replyLength(State state, const char* bytes, int length);

    // Each takes one whole reply of its state; true moves the state on
    // (and, for the method reply, sends the sub-negotiation). false leaves
    // the state; the caller closes. They touch no socket but to write.
    bool handleMethodReply(const char* bytes, int length);
    bool handleAuthReply(const char* bytes, int length);
    bool handleConnectReply(const char* bytes, int length);
    bool handleUdpReply(const char* bytes, int length);

    // One relayed datagram's payload, at most `max` bytes (the rest of a
    // longer one is dropped); 0 when none waits, -1 for a datagram dropped
    // as malformed or a fragment.
    int readDatagram(char* buffer, int max);
    // Sends `data` to the target through the relay; the payload bytes sent,
    // or -1 (no target, too long, send failed).
    int writeDatagram(const char* data, int length);

    // Lets a fuzz target put the handlers in a state without a proxy.
    void TEST_setState(State state, bool datagramMode);

signals:
    void connected();
    void disconnected();
    void readyRead();
    void readyWrite();

private slots:
    void slotConnected();
    void slotReadyRead();

private:
    bool datagramMode() const { return m_datagram != nullptr || m_testDatagramMode; }
    bool advance();
    void establish();
    void fail(const char* why);

    PureSocket* m_control = nullptr;   // owned
    PureSocket* m_datagram = nullptr;  // owned; only in datagram mode
    ProxyInfo m_proxy;
    QString m_targetHost;
    int m_targetPort = 0;
    State m_state = Idle;
    char m_reply[REPLY_BUFFER_SIZE];
    int m_replyLength = 0;
    QHostAddress m_relayAddress;
    quint16 m_relayPort = 0;
    bool m_testDatagramMode = false;
};
