// Taking an xmpp: URI apart (a link clicked in a message, a command line):
// any bytes give either a refusal with nothing filled in, or an address
// that is valid and prepared, a non-empty action, and parameters whose keys
// hold no separator; the same bytes always give the same result.

#include <QByteArray>

#include "ChatUri.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

using DVFuzz::Check;

DV_FUZZ_TARGET(xmpp_uri)
{
    const QByteArray uri(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const ParsedXmppUri parsed = parseXmppUri(uri);
    if (parsed.error != XmppUriError::None) {
        Check(!parsed.uri.jid.isValid() && parsed.uri.action.isEmpty() && parsed.uri.params.isEmpty());
        return 0;
    }
    Check(uri.startsWith("xmpp:") && uri.indexOf('?') > 4);
    Check(parsed.uri.jid.isValid());
    Check(!parsed.uri.action.isEmpty() && !parsed.uri.action.contains(QLatin1Char(';')));
    for (auto it = parsed.uri.params.cbegin(); it != parsed.uri.params.cend(); ++it)
        Check(!it.key().contains(QLatin1Char(';')) && !it.key().contains(QLatin1Char('=')));
    const ParsedXmppUri again = parseXmppUri(uri);
    Check(again.error == XmppUriError::None && again.uri.action == parsed.uri.action &&
          again.uri.params == parsed.uri.params && again.uri.jid.equals(parsed.uri.jid, true));
    return 0;
}
