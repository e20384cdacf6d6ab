// Parsing a chat address from outside text (a roster item, a stanza's "from",
// a typed address): any bytes give either a valid address in prepared form
// or an empty one, and what a valid address prints parses back to itself.

#include <cstdlib>

#include <QString>

#include "FuzzTarget.h"
#include "Jid.h"

DV_FUZZ_TARGET(jid)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    Jid jid;
    const bool ok = jid.setJid(text);
    if (ok != jid.isValid())
        std::abort();
    if (!ok) {
        if (!jid.node().isEmpty() || !jid.domain().isEmpty() || !jid.resource().isEmpty() || !jid.toString(true).isEmpty())
            std::abort();
        return 0;
    }
    // Prepared forms are stable, and the separators never end up in the wrong part.
    if (nodeprep(jid.node()) != jid.node() || nameprep(jid.domain()) != jid.domain() ||
        resourceprep(jid.resource()) != jid.resource())
        std::abort();
    if (jid.node().contains(QLatin1Char('@')) || jid.node().contains(QLatin1Char('/')) ||
        jid.domain().contains(QLatin1Char('@')) || jid.domain().contains(QLatin1Char('/')))
        std::abort();
    const Jid bare(jid.toString(false));
    if (!bare.equals(jid, false) || !bare.resource().isEmpty())
        std::abort();
    // The first "@" splits, so a resource with "@" behind a domain alone reads
    // back as a node holding "/" and fails; every other address comes back whole.
    const Jid full(jid.toString(true));
    if (jid.node().isEmpty() && jid.resource().contains(QLatin1Char('@'))) {
        if (full.isValid())
            std::abort();
    } else if (!full.equals(jid, true)) {
        std::abort();
    }
    if (!text.startsWith(userDisplayName(text)))
        std::abort();
    return 0;
}
