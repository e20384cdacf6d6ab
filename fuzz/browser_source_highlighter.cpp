// The page-source line scanner over random lines and states: the first byte
// is the state before the first line (as a signed byte, so the four real
// states and many others come up), the rest is text split into lines at
// "\n", each scanned with the state the one before ended in. Ranges must be
// non-empty, in order, disjoint and inside their line; entities are
// "&name;"; a line ends in one of the four states or in the odd state it
// was given; an unclosed comment, tag or value colours to the line's end.

#include <QRegularExpression>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "SourceScanner.h"

DV_FUZZ_TARGET(browser_source_highlighter)
{
    using namespace SourceScanner;
    if (size == 0)
        return 0;
    int state = static_cast<signed char>(data[0]);
    static const QRegularExpression entity(QStringLiteral("\\A&[a-zA-Z0-9]+;\\z"));
    for (const std::string& bytes : DVFuzz::Split(DVFuzz::Bytes(data + 1, size - 1), "\n")) {
        const QString text = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
        const Line line = ScanLine(text, state);
        int end = 0;
        for (const Range& range : line.ranges) {
            DVFuzz::Check(range.length > 0 && range.start >= end && range.start + range.length <= text.size());
            DVFuzz::Check(range.format >= Entity && range.format <= QuotedValue);
            const QString part = text.mid(range.start, range.length);
            if (range.format == Entity)
                DVFuzz::Check(entity.match(part).hasMatch());
            if (range.format == Comment && range.start > 0)
                DVFuzz::Check(part.startsWith(QLatin1String("<!--")));
            if (range.format == Comment && range.start + range.length < text.size())
                DVFuzz::Check(part.endsWith(QLatin1String("-->")));
            end = range.start + range.length;
        }
        const bool known = line.state >= TEXT && line.state <= IN_QUOTED_VALUE;
        DVFuzz::Check(known || line.state == state);
        if (text.isEmpty())
            DVFuzz::Check(line.state == state && line.ranges.isEmpty());
        else if (line.state == IN_COMMENT || line.state == IN_QUOTED_VALUE)
            DVFuzz::Check(!line.ranges.isEmpty() && end == text.size() &&
                          line.ranges.last().format == (line.state == IN_COMMENT ? Comment : QuotedValue));
        state = line.state;
    }
    return 0;
}
