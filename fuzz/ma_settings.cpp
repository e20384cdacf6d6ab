// The moving-average drawers' settings file reader on fuzzed bytes, for
// both table sizes. A file it takes must be exactly what the writer makes of
// the lines (unless the count was above the table), so nothing is read that
// the file did not say; a refusal must say why.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "AvgLineFile.h"
#include "FuzzTarget.h"

DV_FUZZ_TARGET(ma_settings)
{
    for (std::size_t capacity : {std::size_t{5}, std::size_t{10}}) {
        std::vector<AvgLine> lines;
        QString error;
        if (!AvgLineFile::Decode(data, size, capacity, lines, error)) {
            if (error.isEmpty() || !lines.empty())
                std::abort();
            continue;
        }
        if (lines.size() > capacity)
            std::abort();
        for (const AvgLine& line : lines)
            if (line.days < AvgLineFile::MIN_PERIOD || line.days > AvgLineFile::MAX_PERIOD || !line.color.isValid())
                std::abort();
        uint32_t count = 0;
        std::memcpy(&count, data, 4);
        count = __builtin_bswap32(count);
        const QByteArray again = AvgLineFile::Encode(lines.data(), lines.size());
        if (count <= capacity
            && (static_cast<std::size_t>(again.size()) != size || std::memcmp(again.constData(), data, size) != 0))
            std::abort();
    }
    return 0;
}
