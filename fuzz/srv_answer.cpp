// The SRV lookup's reading of a DNS answer message: any bytes give a list,
// never a read outside them, and every record kept names a host.

#include <cstdlib>

#include <QString>

#include "DnsSrv.h"
#include "FuzzTarget.h"

DV_FUZZ_TARGET(srv_answer)
{
    static const QString name = QStringLiteral("_xmpp-client._tcp.example.test");
    const QList<SrvRecord> records = DnsSrv::parseAnswer(data, static_cast<int>(size), name);
    // At least a 12-byte header and 11 bytes per record stand behind each.
    if (!records.isEmpty() && static_cast<std::size_t>(records.size()) * 11 + 12 > size)
        std::abort();
    for (const SrvRecord& record : records)
        if (record.target.isEmpty() || record.port < 0 || record.port > 65535)
            std::abort();
    return 0;
}
