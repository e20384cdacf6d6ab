// The XMPP stream's parser on the server's bytes, cut into chunks the input
// itself chooses: any bytes end in elements or a stopped parse, never an
// opened file (no DTD, no external entity), and a stopped parse stays stopped.

#include <cstdint>
#include <string>

#include <QByteArray>
#include <QDomDocument>

#include "FuzzTarget.h"
#include "StreamParser.h"
#include "XmlTraps.h"

namespace StreamParserFuzz {

struct Counter final : StreamParser::Receiver
{
    int headers = 0;
    int elements = 0;
    bool refuseHeader = false;
    bool handleStreamHeader(const QDomDocument& document) override
    {
        DVFuzz::Check(!document.documentElement().isNull());
        ++headers;
        return !refuseHeader;
    }
    bool processElement(const QDomDocument& document) override
    {
        DVFuzz::Check(!document.documentElement().isNull());
        DVFuzz::Check(!DVFuzz::HasLeak(document.toString(-1).toStdString()));
        ++elements;
        return true;
    }
    bool handleStreamEnd() override { return true; }
};

} // namespace StreamParserFuzz

DV_FUZZ_TARGET(stream_parser)
{
    using namespace StreamParserFuzz;
    if (size < 1)
        return 0;
    DVFuzz::ScratchFolder& scratch = DVFuzz::ScratchFolder::Instance();
    scratch.Clear();
    const DVFuzz::XmlTraps traps(scratch);
    Counter counter;
    counter.refuseHeader = (data[0] & 0x80) != 0;
    StreamParser parser(&counter, 4096);
    // The first byte seeds the chunk sizes (1 to 64 bytes).
    uint32_t seed = data[0] | 1u;
    std::size_t at = 1;
    bool running = true;
    while (at < size) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t length = std::min<std::size_t>(1 + (seed >> 16) % 64, size - at);
        const bool accepted = parser.feed(QByteArray(reinterpret_cast<const char*>(data + at), int(length)));
        DVFuzz::Check(running || !accepted);
        running = running && accepted;
        at += length;
    }
    const QString reason = parser.stopReason();
    DVFuzz::Check(reason.isEmpty() || reason == QLatin1String("restricted-xml") ||
                  reason == QLatin1String("policy-violation"));
    DVFuzz::Check(counter.headers <= 1);
    DVFuzz::Check(!traps.Opened());
    return 0;
}
