// A word received on the single-instance socket: read as the receiver reads
// it (with and without the reader's limit reached), then the address check.
// Only http and https addresses with a host and existing regular files may
// come out as an address to open.

#include <cstdlib>

#include <QFileInfo>

#include "FuzzTarget.h"
#include "InstanceMessages.h"

namespace {

void checkOne(const QByteArray& bytes, bool cut)
{
    using namespace InstanceMessages;
    const Word word = FirstWord(bytes, cut);
    if (word.kind != Kind::Empty && word.kind != Kind::Refused) {
        if (word.text.isEmpty() || word.text.toUtf8().size() > bytes.size())
            std::abort();
        for (const QChar c : word.text) {
            if (c.isSpace())
                std::abort();
        }
    }
    if (word.kind == Kind::Address && word.text.startsWith(CommandPrefix()))
        std::abort();
    if (word.kind != Kind::Address)
        return;
    const Address address = AddressToOpen(word.text);
    if (!address.url.isValid()) {
        if (address.refusal.isEmpty())
            std::abort();
        return;
    }
    const QString scheme = address.url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (address.url.host().isEmpty())
            std::abort();
    } else if (scheme == QLatin1String("file")) {
        if (!QFileInfo(address.url.toLocalFile()).isFile())
            std::abort();
    } else {
        std::abort();
    }
}

} // namespace

DV_FUZZ_TARGET(instance_messages)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data),
                           static_cast<int>(size < static_cast<std::size_t>(InstanceMessages::MAX_WORD_BYTES)
                                                ? size
                                                : static_cast<std::size_t>(InstanceMessages::MAX_WORD_BYTES)));
    checkOne(bytes, false);
    checkOne(bytes, true);
    return 0;
}
