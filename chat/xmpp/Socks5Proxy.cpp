/*
 * Runs the SOCKS5 handshake on a control connection and then passes the user's data through a TCP
 * tunnel or a UDP relay. After open() and connectToHost(), m_state goes from Idle to Greeting, to
 * Authenticating if the proxy wants a password, to Connecting or Associating, and to Established.
 * slotReadyRead() gathers one reply in m_reply, its handler moves the state on, and advance()
 * sends the next request. establish() then takes the handshake slots off the control socket and
 * connects the user's signals. Until that point read() and write() return -1.
 */
#include "Socks5Proxy.h"

#include <algorithm>
#include <cstring>

#include <QPointer>
#include <QUdpSocket>

#include "ByteReader.h"
#include "ChatLog.h"
#include "PureSocket.h"

namespace {

constexpr char SOCKS5_VERSION = 0x05;
constexpr char SOCKS5_AUTH_VERSION = 0x01;
constexpr char SOCKS5_METHOD_NONE = 0x00;
constexpr char SOCKS5_METHOD_PASSWORD = 0x02;
constexpr char SOCKS5_CMD_CONNECT = 0x01;
constexpr char SOCKS5_CMD_UDP_ASSOCIATE = 0x03;
constexpr uint8_t SOCKS5_ATYP_IPV4 = 0x01;
constexpr uint8_t SOCKS5_ATYP_DOMAIN = 0x03;
constexpr uint8_t SOCKS5_ATYP_IPV6 = 0x04;
constexpr int SOCKS5_MAX_CREDENTIAL = 255;
// Reserved bytes and fragment number in front of a relayed datagram.
constexpr int SOCKS5_UDP_PREFIX = 3;

// High byte first, as the protocol wants it: port 1080 is 0x0438 and becomes 04 38.
void putSocks5Port(char* out, quint16 port)
{
    out[0] = static_cast<char>(port >> 8);
    out[1] = static_cast<char>(port & 0xFF);
}

} // namespace

int socks5WriteHostAddress(char* out, const QHostAddress& address)
{
    switch (address.protocol()) {
    case QAbstractSocket::IPv4Protocol: {
        const quint32 ip = address.toIPv4Address();
        out[0] = static_cast<char>(SOCKS5_ATYP_IPV4);
        // Highest byte first whatever the host's byte order: 0x01020304 is written as 01 02 03 04.
        for (int i = 0; i < 4; ++i)
            out[1 + i] = static_cast<char>((ip >> (24 - 8 * i)) & 0xFF);
        return 5;
    }
    case QAbstractSocket::IPv6Protocol: {
        const Q_IPV6ADDR ip = address.toIPv6Address();
        out[0] = static_cast<char>(SOCKS5_ATYP_IPV6);
        // Q_IPV6ADDR already holds its bytes in network order, so they are copied as they are.
        std::memcpy(out + 1, ip.c, 16);
        return 17;
    }
    // A null address has neither protocol and ends here.
    default:
        return 0;
    }
}

int socks5WriteAddressPort(char* out, const QHostAddress& address, quint16 port)
{
    // Gives 7 bytes for IPv4 and 19 for IPv6. On 0 nothing has been written, not even the port.
    const int n = socks5WriteHostAddress(out, address);
    if (n == 0)
        return 0;
    putSocks5Port(out + n, port);
    return n + 2;
}

int socks5WriteAddress(char* out, const QString& host, quint16 port)
{
    QHostAddress address;
    // Text that parses as an IP address is sent in binary. Any other host is sent as a name, so
    // the proxy resolves it and no lookup is made here.
    if (address.setAddress(host))
        return socks5WriteAddressPort(out, address, port);
    const QByteArray name = host.toUtf8();
    // A length byte cannot carry more; a name of 0 bytes names nothing.
    if (name.isEmpty() || name.size() > 255)
        return 0;
    out[0] = static_cast<char>(SOCKS5_ATYP_DOMAIN);
    out[1] = static_cast<char>(name.size());
    std::memcpy(out + 2, name.constData(), static_cast<std::size_t>(name.size()));
    putSocks5Port(out + 2 + name.size(), port);
    // Type and length byte, name, port: "example.org" takes 2 + 11 + 2 = 15 bytes, the longest
    // name 259.
    return 2 + name.size() + 2;
}

int socks5ReadAddress(const char* bytes, int length, QHostAddress* address, quint16* port)
{
    if (!bytes || length < 1)
        return -1;
    ByteReader in(bytes, static_cast<std::size_t>(length));
    uint8_t type = 0;
    uint16_t readPort = 0;
    QHostAddress readAddress;
    // The result needs no check, because length is at least 1 here.
    in.ReadU8(type);
    if (type == SOCKS5_ATYP_IPV4) {
        uint32_t ip = 0;
        if (!in.ReadU32BE(ip) || !in.ReadU16BE(readPort))
            return -1;
        readAddress.setAddress(static_cast<quint32>(ip));
    } else if (type == SOCKS5_ATYP_IPV6) {
        Q_IPV6ADDR ip;
        if (!in.ReadBytes(ip.c, 16) || !in.ReadU16BE(readPort))
            return -1;
        readAddress.setAddress(ip);
    } else {
        return -1;
    }
    // Set only once the whole field has been read, so a failed call leaves the caller's variables
    // unchanged.
    if (address)
        *address = readAddress;
    if (port)
        *port = readPort;
    return static_cast<int>(in.Position());
}

int socks5DatagramPayload(const char* datagram, int length, QHostAddress* from, quint16* port)
{
    // The length test must come before byte 2, the fragment number, is read. Any number but 0
    // marks a piece of a larger datagram, and pieces are not reassembled.
    if (!datagram || length < SOCKS5_UDP_PREFIX || datagram[2] != 0)
        return -1;
    const int end = socks5ReadAddress(datagram + SOCKS5_UDP_PREFIX, length - SOCKS5_UDP_PREFIX, from, port);
    // Behind an IPv4 address the payload starts at 3 + 7 = 10, behind an IPv6 address at 3 + 19 =
    // 22.
    return end < 0 ? -1 : SOCKS5_UDP_PREFIX + end;
}

Socks5Proxy::Socks5Proxy(const ProxyInfo& proxy, QObject* parent) : QObject(parent), m_proxy(proxy)
{
    // Lives as long as the proxy, so the other methods use m_control without a null check.
    // m_datagram stays null until open(1), and its presence is what selects datagram mode.
    m_control = new PureSocket(nullptr, this);
}

Socks5Proxy::~Socks5Proxy()
{
    // Their last signals must not reach a half-destroyed proxy.
    if (m_datagram)
        QObject::disconnect(m_datagram, nullptr, this, nullptr);
    QObject::disconnect(m_control, nullptr, this, nullptr);
    // Deleting a child takes it off the parent's list, so the QObject destructor does not delete
    // it a second time.
    delete m_datagram;
    delete m_control;
}

ISocket* Socks5Proxy::newSocket() const
{
    // Has the same proxy settings but no parent and no connection; the caller owns it.
    return new Socks5Proxy(m_proxy);
}

QHostAddress Socks5Proxy::localAddress() const
{
    // The control connection's address, in datagram mode too.
    return m_control->localAddress();
}

bool Socks5Proxy::open(int type)
{
    if (type != 0 && type != 1)
        return false;
    if (type == 1 && !m_datagram) {
        m_datagram = new PureSocket(nullptr, this);
        if (!m_datagram->open(1)) {
            // Back to null, so that datagramMode() does not report a relay and a later open(1)
            // tries again.
            delete m_datagram;
            m_datagram = nullptr;
            return false;
        }
    }
    if (!m_control->open(0))
        return false;
    // slotConnected() sends the greeting only from Idle, and leftover bytes of an earlier reply
    // would be taken for the start of the new one.
    m_state = Idle;
    m_replyLength = 0;
    // Unique connections keep a repeated open() from delivering each signal twice.
    QObject::connect(m_control, &PureSocket::connected, this, &Socks5Proxy::slotConnected, Qt::UniqueConnection);
    QObject::connect(m_control, &PureSocket::disconnected, this, &Socks5Proxy::disconnected, Qt::UniqueConnection);
    QObject::connect(m_control, &PureSocket::readyRead, this, &Socks5Proxy::slotReadyRead, Qt::UniqueConnection);
    return true;
}

void Socks5Proxy::connectToHost(const QString& host, int port)
{
    m_targetHost = host;
    m_targetPort = port;
    // Checked while the port is still an int; the later cast to 16 bits would turn 65536 into 0.
    // The user gets disconnected() before this call returns.
    if (port < 0 || port > 65535) {
        qCDebug(chatLog, "Socks5Proxy: target port %d out of range", port);
        emit disconnected();
        return;
    }
    // The TCP connection goes to the proxy; the target is only stored here and is named later, in
    // advance() or in each datagram.
    m_control->connectToHost(m_proxy.host, m_proxy.port);
}

int Socks5Proxy::read(char* buffer, int max)
{
    // Keeps the user from taking handshake bytes that slotReadyRead() still needs.
    if (m_state != Established)
        return -1;
    if (m_datagram)
        return readDatagram(buffer, max);
    return m_control->read(buffer, max);
}

int Socks5Proxy::write(const char* data, int length)
{
    if (m_state != Established)
        return -1;
    if (m_datagram)
        return writeDatagram(data, length);
    return m_control->write(data, length);
}

void Socks5Proxy::close()
{
    // The relay lasts only as long as the control connection, so the datagram socket is closed
    // first.
    if (m_datagram)
        m_datagram->close();
    m_control->close();
}

int Socks5Proxy::replyLength(State state, const char* bytes, int length)
{
    switch (state) {
    case Greeting:
        // A wrong version is refused on the first byte, without waiting for the second.
        return length >= 1 && bytes[0] != SOCKS5_VERSION ? -1 : 2;
    case Authenticating:
        return length >= 1 && bytes[0] != SOCKS5_AUTH_VERSION ? -1 : 2;
    case Connecting:
    case Associating: {
        // Version, reply code, reserved, address type; a refusal is final.
        if ((length >= 1 && bytes[0] != SOCKS5_VERSION) || (length >= 2 && bytes[1] != 0))
            return -1;
        // The address type in the fourth byte decides the full length. An IPv4 reply asks for 4
        // bytes, then 10; an IPv6 reply for 4, then 22.
        if (length < 4)
            return 4;
        switch (static_cast<uint8_t>(bytes[3])) {
        case SOCKS5_ATYP_IPV4:
            return 4 + 4 + 2;
        case SOCKS5_ATYP_IPV6:
            return 4 + 16 + 2;
        case SOCKS5_ATYP_DOMAIN:
            // The name's length byte must be there first: the answer goes from 4 to 5 and, for an
            // 11-byte name, to 18. The cast keeps lengths above 127 from turning negative.
            return length < 5 ? 5 : 4 + 1 + static_cast<uint8_t>(bytes[4]) + 2;
        default:
            return -1;
        }
    }
    case Idle:
    case Established:
        break;
    }
    return -1;
}

bool Socks5Proxy::handleMethodReply(const char* bytes, int length)
{
    if (length != 2 || bytes[0] != SOCKS5_VERSION) {
        qCDebug(chatLog, "Socks5Proxy: malformed method reply");
        return false;
    }
    if (bytes[1] == SOCKS5_METHOD_NONE) {
        // No password wanted, so the request itself comes next; advance() sends it.
        m_state = datagramMode() ? Associating : Connecting;
        return true;
    }
    if (bytes[1] != SOCKS5_METHOD_PASSWORD) {
        qCDebug(chatLog, "Socks5Proxy: method 0x%02x refused or unknown", static_cast<uint8_t>(bytes[1]));
        return false;
    }
    QByteArray user = m_proxy.user.toUtf8();
    QByteArray pass = m_proxy.pass.toUtf8();
    // Each length has to fit one byte, and it is the UTF-8 bytes that count, not the characters.
    if (user.size() > SOCKS5_MAX_CREDENTIAL || pass.size() > SOCKS5_MAX_CREDENTIAL) {
        qCDebug(chatLog, "Socks5Proxy: user or password longer than %d bytes", SOCKS5_MAX_CREDENTIAL);
        return false;
    }
    QByteArray request;
    // Version and two length bytes make the 3. With the full size reserved the appends do not
    // reallocate, which would leave pieces of the password in freed memory that the fill below
    // does not reach.
    request.reserve(3 + user.size() + pass.size());
    request.append(SOCKS5_AUTH_VERSION);
    request.append(static_cast<char>(user.size()));
    request.append(user);
    request.append(static_cast<char>(pass.size()));
    request.append(pass);
    m_control->write(request.constData(), request.size());
    // The socket keeps its own copy until it is sent.
    request.fill('\0');
    pass.fill('\0');
    m_state = Authenticating;
    return true;
}

bool Socks5Proxy::handleAuthReply(const char* bytes, int length)
{
    // This sub-negotiation has its own version byte, 1 instead of 5. Any status but 0 is a
    // refusal.
    if (length != 2 || bytes[0] != SOCKS5_AUTH_VERSION || bytes[1] != 0) {
        qCDebug(chatLog, "Socks5Proxy: authentication refused");
        return false;
    }
    m_state = datagramMode() ? Associating : Connecting;
    return true;
}

bool Socks5Proxy::handleConnectReply(const char* bytes, int length)
{
    // The reply must be exactly as long as its header says: 10 bytes pass for IPv4, 11 do not. The
    // bound address in it is not used for a tunnel.
    if (length < 2 || replyLength(Connecting, bytes, length) != length) {
        qCDebug(chatLog, "Socks5Proxy: CONNECT refused or malformed");
        return false;
    }
    m_state = Established;
    return true;
}

bool Socks5Proxy::handleUdpReply(const char* bytes, int length)
{
    QHostAddress relay;
    quint16 port = 0;
    // The address starts at byte 3, so a 10-byte reply must yield 7. A relay given by name has a
    // valid length but is refused, since socks5ReadAddress() takes only IP addresses. The members
    // are set after all checks have passed.
    if (length < 3 || replyLength(Associating, bytes, length) != length
        || socks5ReadAddress(bytes + 3, length - 3, &relay, &port) != length - 3) {
        qCDebug(chatLog, "Socks5Proxy: UDP ASSOCIATE refused or malformed");
        return false;
    }
    m_relayAddress = relay;
    m_relayPort = port;
    m_state = Established;
    return true;
}

int Socks5Proxy::readDatagram(char* buffer, int max)
{
    QUdpSocket* udp = m_datagram ? m_datagram->udpSocket() : nullptr;
    if (!udp)
        return -1;
    if (!udp->hasPendingDatagrams())
        return 0;
    char in[REPLY_BUFFER_SIZE];
    // A datagram is taken off the queue whole; what exceeds the buffer is discarded by the socket.
    const qint64 got = udp->readDatagram(in, sizeof in);
    if (got < 0)
        return -1;
    const int size = static_cast<int>(got);
    const int offset = socks5DatagramPayload(in, size, nullptr, nullptr);
    if (offset < 0) {
        qCDebug(chatLog, "Socks5Proxy: relayed datagram of %d bytes dropped (header or fragment)", size);
        return -1;
    }
    // With 110 bytes received and an IPv4 header of 10, 100 remain; a max of 60 copies 60. A
    // negative max counts as 0.
    const int count = std::min(size - offset, std::max(max, 0));
    if (count > 0)
        std::memcpy(buffer, in + offset, static_cast<std::size_t>(count));
    return count;
}

int Socks5Proxy::writeDatagram(const char* data, int length)
{
    if (m_targetHost.isEmpty() || !m_datagram || length < 0)
        return -1;
    char out[OUT_DATAGRAM_SIZE];
    out[0] = out[1] = out[2] = 0;
    const int address = socks5WriteAddress(out + SOCKS5_UDP_PREFIX, m_targetHost, static_cast<quint16>(m_targetPort));
    if (address == 0)
        return -1;
    const int header = SOCKS5_UDP_PREFIX + address;
    // Compared by subtraction, so a huge length cannot overflow the sum. An IPv4 target has a
    // header of 10 bytes and leaves 4086 for the payload.
    if (length > OUT_DATAGRAM_SIZE - header)
        return -1;
    if (length > 0)
        std::memcpy(out + header, data, static_cast<std::size_t>(length));
    const int sent = m_datagram->write(out, header + length);
    // The header is taken off again, so the caller sees its own byte count; an empty payload gives
    // 0. A failed send is below the header size and becomes -1.
    return sent < header ? -1 : sent - header;
}

void Socks5Proxy::TEST_setState(State state, bool datagramMode)
{
    m_state = state;
    // Makes datagramMode() true without a datagram socket, so the handlers choose Associating.
    m_testDatagramMode = datagramMode;
}

void Socks5Proxy::slotConnected()
{
    // Only the first connected() after open() starts a handshake.
    if (m_state != Idle)
        return;
    m_state = Greeting;
    const char greeting[3] = {SOCKS5_VERSION, 0x01,
                              m_proxy.user.isEmpty() ? SOCKS5_METHOD_NONE : SOCKS5_METHOD_PASSWORD};
    m_control->write(greeting, sizeof greeting);
}

void Socks5Proxy::slotReadyRead()
{
    if (m_state == Idle || m_state == Established) {
        fail("reply out of turn");
        return;
    }
    for (;;) {
        const int need = replyLength(m_state, m_reply, m_replyLength);
        if (need < 0) {
            fail("reply refused or malformed");
            return;
        }
        Q_ASSERT(need <= REPLY_BUFFER_SIZE);
        if (need > m_replyLength) {
            // Only what this reply lacks: bytes behind it are the next
            // reply's or, after CONNECT, the tunnel's first.
            const int got = m_control->read(m_reply + m_replyLength, need - m_replyLength);
            // The bytes so far stay in m_reply, and the next readyRead continues behind them.
            if (got < 1)
                return;
            m_replyLength += got;
            continue;
        }
        const int length = m_replyLength;
        // Cleared before the handler runs because the next reply starts at the front of m_reply
        // again. The bytes themselves stay in place for the handler.
        m_replyLength = 0;
        bool handled = false;
        switch (m_state) {
        case Greeting:
            handled = handleMethodReply(m_reply, length);
            break;
        case Authenticating:
            handled = handleAuthReply(m_reply, length);
            break;
        case Connecting:
            handled = handleConnectReply(m_reply, length);
            break;
        case Associating:
            handled = handleUdpReply(m_reply, length);
            break;
        default:
            break;
        }
        if (!handled) {
            fail("proxy reply not accepted");
            return;
        }
        // While this is true the loop goes on with the new state and reads at once, so bytes that
        // have already arrived do not wait for another signal.
        if (!advance())
            return;
    }
}

// Sends what the new state asks for; false once nothing more is to be read
// here (failed, or the session is up and handed to the user).
bool Socks5Proxy::advance()
{
    switch (m_state) {
    case Connecting: {
        char request[3 + SOCKS5_MAX_ADDRESS] = {SOCKS5_VERSION, SOCKS5_CMD_CONNECT, 0};
        const int address = socks5WriteAddress(request + 3, m_targetHost, static_cast<quint16>(m_targetPort));
        if (address == 0) {
            fail("target host empty or longer than 255 bytes");
            return false;
        }
        // The state stays Connecting, which from here on means waiting for the reply.
        m_control->write(request, 3 + address);
        return true;
    }
    case Associating: {
        QUdpSocket* udp = m_datagram ? m_datagram->udpSocket() : nullptr;
        // The relay expects datagrams from the interface that reaches the proxy.
        if (!udp || !udp->bind(m_control->localAddress(), 0)) {
            fail("no local UDP port for the relay");
            return false;
        }
        char request[3 + 19] = {SOCKS5_VERSION, SOCKS5_CMD_UDP_ASSOCIATE, 0};
        // The bind has to come first: port 0 lets the system choose, and only then does
        // localPort() hold the number the proxy must be told. The buffer's 3 + 19 bytes fit an
        // IPv6 address.
        const int address = socks5WriteAddressPort(request + 3, udp->localAddress(), udp->localPort());
        if (address == 0) {
            fail("local UDP address cannot be encoded");
            return false;
        }
        m_control->write(request, 3 + address);
        return true;
    }
    case Established:
        establish();
        return false;
    // Authenticating needs nothing sent, as handleMethodReply() has already written the
    // credentials.
    default:
        return true;
    }
}

void Socks5Proxy::establish()
{
    // With slotReadyRead() still connected, the first tunnel data would count as a reply out of
    // turn and close the connection.
    QObject::disconnect(m_control, nullptr, this, nullptr);
    QObject::connect(m_control, &PureSocket::disconnected, this, &Socks5Proxy::disconnected);
    PureSocket* data = m_control;
    if (m_datagram) {
        // A relay given as 0.0.0.0 (or ::) is on the proxy's own address.
        QHostAddress relay = m_relayAddress;
        if (relay.isNull() || relay == QHostAddress::AnyIPv4 || relay == QHostAddress::AnyIPv6)
            relay = m_control->socket() ? m_control->socket()->peerAddress() : QHostAddress();
        m_datagram->connectToHost(relay.toString(), m_relayPort);
        data = m_datagram;
    }
    // Connected before connected() is emitted, so a slot may write at once and miss no signal.
    QObject::connect(data, &PureSocket::readyRead, this, &Socks5Proxy::readyRead);
    QObject::connect(data, &PureSocket::readyWrite, this, &Socks5Proxy::readyWrite);
    qCDebug(chatLog, "Socks5Proxy: %s open", m_datagram ? "UDP relay" : "tunnel");
    // A slot on connected() may delete this object; the pointer is then null and no member is
    // touched.
    QPointer<Socks5Proxy> self(this);
    emit connected();
    // Bytes the proxy sent behind its reply wait in the control socket.
    if (self && !m_datagram && m_control->socket() && m_control->socket()->bytesAvailable() > 0)
        emit readyRead();
}

void Socks5Proxy::fail(const char* why)
{
    qCDebug(chatLog, "Socks5Proxy: %s; closing", why);
    // The user learns of the failure through the control socket's disconnected(), which open() has
    // forwarded. m_state is left as it was.
    m_control->close();
}
