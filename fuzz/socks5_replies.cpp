// The SOCKS5 transport's reading of proxy replies, relayed datagrams and
// addresses. The first byte picks the state (and datagram mode and which
// credentials); the rest is what the proxy sends, taken as the transport
// takes it: only as many bytes as the reply's length rule asks for. A
// handler either moves the state on as the protocol does or leaves it; the
// address and datagram readers never point past their input, and an
// address read writes back to the same bytes.

#include <cstring>
#include <string>

#include <QLoggingCategory>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "Socks5Proxy.h"

namespace {

void checkSocks5Address(const char* bytes, int length)
{
    QHostAddress address;
    quint16 port = 0;
    const int end = socks5ReadAddress(bytes, length, &address, &port);
    DVFuzz::Check(end == socks5ReadAddress(bytes, length, nullptr, nullptr));
    if (end < 0)
        return;
    DVFuzz::Check((end == 7 && bytes[0] == 0x01) || (end == 19 && bytes[0] == 0x04));
    DVFuzz::Check(end <= length);
    char again[19];
    DVFuzz::Check(socks5WriteAddressPort(again, address, port) == end);
    DVFuzz::Check(std::memcmp(again, bytes, static_cast<std::size_t>(end)) == 0);
}

} // namespace

DV_FUZZ_TARGET(socks5_replies)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("drovane.chat.debug=false"));
        return true;
    }();
    (void)quiet;
    if (size < 1)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const int length = static_cast<int>(size - 1);
    checkSocks5Address(bytes, length);
    const int payload = socks5DatagramPayload(bytes, length, nullptr, nullptr);
    DVFuzz::Check(payload == -1 || (payload >= 10 && payload <= length && bytes[2] == 0));

    const auto state = static_cast<Socks5Proxy::State>(1 + data[0] % 4);
    const bool datagramMode = (data[0] & 0x10) != 0;
    static const QString longUser(256, QLatin1Char('u'));
    const QString user = (data[0] & 0x20) ? ((data[0] & 0x40) ? longUser : QStringLiteral("user")) : QString();
    Socks5Proxy proxy(ProxyInfo{QStringLiteral("SOCKS5"), QStringLiteral("127.0.0.1"), 1080, user,
                                QStringLiteral("pass")});
    proxy.TEST_setState(state, datagramMode);

    int taken = 0;
    for (;;) {
        const int need = Socks5Proxy::replyLength(state, bytes, taken);
        if (need < 0)
            return 0;
        DVFuzz::Check(need >= taken && need <= Socks5Proxy::REPLY_BUFFER_SIZE);
        if (need == taken)
            break;
        if (need > length)
            return 0;  // the proxy has not sent all of it
        taken = need;
    }
    const Socks5Proxy::State next = datagramMode ? Socks5Proxy::Associating : Socks5Proxy::Connecting;
    bool handled = false;
    switch (state) {
    case Socks5Proxy::Greeting:
        handled = proxy.handleMethodReply(bytes, taken);
        DVFuzz::Check(!handled || proxy.state() == next || proxy.state() == Socks5Proxy::Authenticating);
        DVFuzz::Check(!handled || bytes[1] == 0x00 || (bytes[1] == 0x02 && user.size() <= 255));
        break;
    case Socks5Proxy::Authenticating:
        handled = proxy.handleAuthReply(bytes, taken);
        DVFuzz::Check(!handled || (proxy.state() == next && bytes[1] == 0));
        break;
    case Socks5Proxy::Connecting:
        handled = proxy.handleConnectReply(bytes, taken);
        // A reply the length rule took whole is a success.
        DVFuzz::Check(handled && proxy.state() == Socks5Proxy::Established);
        break;
    case Socks5Proxy::Associating:
        handled = proxy.handleUdpReply(bytes, taken);
        DVFuzz::Check(handled == (bytes[3] == 0x01 || bytes[3] == 0x04));
        break;
    default:
        break;
    }
    if (!handled)
        DVFuzz::Check(proxy.state() == state);
    return 0;
}
