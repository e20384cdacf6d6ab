// One pushed real-time chunk of the futures monitor, raw or compressed: a
// notice gives at most a time, a record chunk only whole records of the
// bytes it inflated to, and nothing inflates past the cap.

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "DVRTMonitor_Future.h"
#include "FuturesProtocol.h"
#include "FuzzTarget.h"

DV_FUZZ_TARGET(futures_rt_chunk)
{
    std::vector<uint8_t> scratch;
    const FuturesRTChunk chunk = DVRTMonitor_Future::DecodeRTChunk(data, size, scratch);
    if (scratch.size() > DVRTMonitor_Future::MAX_INFLATE_SIZE)
        std::abort();
    const std::size_t room = std::max(size, scratch.size());
    if (chunk.records.size() * sizeof(FuturesProtocol::FuturesRTRecord) > room)
        std::abort();
    if (chunk.notice && !chunk.records.empty())
        std::abort();
    for (const RTData_t& record : chunk.records)
        if (record.code.empty() || record.code.size() > 7)
            std::abort();
    return 0;
}
