/*
 * Names each protocol namespace once, so that code building elements and code matching them
 * compare the same strings.
 */
#pragma once
// The XML namespaces of the client's side of XMPP.

#include <QString>

namespace XmppNamespaces {

// Bound to the "stream" prefix in the stream header, where CLIENT is the default namespace.
inline const QString STREAMS = QStringLiteral("http://etherx.jabber.org/streams");
inline const QString CLIENT = QStringLiteral("jabber:client");
inline const QString TLS = QStringLiteral("urn:ietf:params:xml:ns:xmpp-tls");
inline const QString SASL = QStringLiteral("urn:ietf:params:xml:ns:xmpp-sasl");
// Marks the condition inside a stream error, from which XmppStream takes its close reason.
inline const QString STREAM_ERRORS = QStringLiteral("urn:ietf:params:xml:ns:xmpp-streams");
inline const QString BIND = QStringLiteral("urn:ietf:params:xml:ns:xmpp-bind");
inline const QString SESSION = QStringLiteral("urn:ietf:params:xml:ns:xmpp-session");
inline const QString IQ_AUTH = QStringLiteral("jabber:iq:auth");
inline const QString IQ_REGISTER = QStringLiteral("jabber:iq:register");
inline const QString IQ_ROSTER = QStringLiteral("jabber:iq:roster");
// User Nickname (XEP-0172).
inline const QString NICK = QStringLiteral("http://jabber.org/protocol/nick");

} // namespace XmppNamespaces
