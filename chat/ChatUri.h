#pragma once
// Taking an xmpp: URI apart:
//   "xmpp:" address "?" action (";" key ["=" value])*
// The address and the values are percent-encoded UTF-8; the action and the
// keys are plain UTF-8. A repeated key keeps its last value. Plain function
// of its argument: any thread.
//
//   const ParsedXmppUri parsed = parseXmppUri("xmpp:bob@example.test?message;body=hi%21");
//   if (parsed.error == XmppUriError::None)
//       handler->handleUri(parsed.uri);   // action "message", params {"body": "hi!"}

#include <QByteArray>
#include <QString>

#include "XmppUri.h"

enum class XmppUriError
{
    None,
    TooLong,         // more than MAX_XMPP_URI_BYTES
    NotXmpp,         // no "xmpp:" at the start
    NoQuery,         // no "?" after the scheme
    BadEncoding,     // a "%" without two hexadecimal digits, or bytes that are no UTF-8
    BadAddress,      // the address does not parse
    EmptyAction,
};

struct ParsedXmppUri
{
    XmppUriError error = XmppUriError::None;
    XmppUri uri;  // filled only without error
};

// Longest URI taken; a URI is one user's click or one command line, far below.
inline constexpr int MAX_XMPP_URI_BYTES = 64 * 1024;

ParsedXmppUri parseXmppUri(const QByteArray& uri);

// For log lines: "no \"?\" after the address", ...
QString xmppUriErrorText(XmppUriError error);
