// What a drop on the tab bar or a paste of the selection offers: the first
// byte chooses a drop or a paste and whether a URL list comes with it; the
// rest is the URL list's bytes and the text, split at "\n--\n", read back as
// the drop's data would be. Only http and https addresses with a host (and,
// for a drop, existing regular files) may come out, each in a form that
// reads back as the same address.

#include <cstdlib>

#include <QFileInfo>
#include <QMimeData>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "InstanceMessages.h"

DV_FUZZ_TARGET(browser_dropped_addresses)
{
    using namespace InstanceMessages;
    if (size == 0)
        return 0;
    const bool drop = (data[0] & 1) != 0;
    const bool withUrls = (data[0] & 2) != 0;
    const std::vector<std::string> parts = DVFuzz::Split(DVFuzz::Bytes(data + 1, size - 1), "\n--\n");
    QMimeData mime;
    if (withUrls)
        mime.setData(QStringLiteral("text/uri-list"), QByteArray::fromStdString(parts[0]));
    const std::string& text = withUrls ? (parts.size() > 1 ? parts[1] : std::string()) : parts[0];
    mime.setData(QStringLiteral("text/plain"), QByteArray::fromStdString(text));

    const Address address = DroppedAddress(drop ? Offer::Drop : Offer::SelectionPaste, mime.urls(), mime.text());
    if (!address.url.isValid()) {
        DVFuzz::Check(!address.refusal.isEmpty());
        return 0;
    }
    const QString scheme = address.url.scheme();
    if (scheme == QLatin1String("file")) {
        DVFuzz::Check(drop && QFileInfo(address.url.toLocalFile()).isFile());
        return 0;
    }
    DVFuzz::Check(scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    DVFuzz::Check(!address.url.host().isEmpty());
    // What the tab loads is what was checked: the address reads back as itself.
    const QUrl again(address.url.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    DVFuzz::Check(again.isValid() && again == address.url && again.scheme() == scheme &&
                  again.host() == address.url.host());
    const QUrl tolerant = QUrl::fromEncoded(address.url.toEncoded());
    DVFuzz::Check(tolerant.scheme() == scheme && tolerant.host() == address.url.host());
    return 0;
}
