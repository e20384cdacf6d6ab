#pragma once
// The stock quote requests as the terminal's fillers lay them out, for tests
// that ask a server (the simulator, a scripted one) directly.
// Header-only; any thread.
//
//   const std::vector<uint8_t> reply = harness.Ask(QuoteTest::TimeShareRequest(id));

#include <string>
#include <vector>

#include "QuoteTestSupport.h"
#include "SecurityID_t.h"

namespace QuoteTest {

// The market byte of the wire: 1 Shanghai, 0 Shenzhen.
inline int WireMarket(int market) { return market == SH ? 1 : 0; }

// 0x051D: today's time-share of one security.
inline std::string TimeShareRequest(const SecurityID_t& id)
{
    return Bytes({0x0C, 0x00, 0x08, 0x00, 0x01, 0x01, 0x0E, 0x00, 0x0E, 0x00, 0x1D, 0x05}) + Le16(WireMarket(id.market))
           + id.code + std::string(4, '\0');
}
// 0x0530: the real-time record of one security.
inline std::string OneRecordRequest(const SecurityID_t& id)
{
    return Bytes({0x0C, 0x05, 0x08, 0x00, 0x02, 0x01, 0x0A, 0x00, 0x0A, 0x00, 0x30, 0x05}) + Le16(WireMarket(id.market))
           + id.code;
}
// 0x0531: the real-time records of a list.
inline std::string ListRequest(const std::vector<SecurityID_t>& ids)
{
    const int length = 4 + 7 * static_cast<int>(ids.size());
    std::string r = Bytes({0x0C, 0x07, 0x00, 0x29, 0x00, 0x02}) + Le16(length) + Le16(length) + Bytes({0x31, 0x05})
                    + Le16(static_cast<int>(ids.size()));
    for (const SecurityID_t& id : ids)
        r += static_cast<char>(WireMarket(id.market)) + id.code;
    return r;
}
// 0x053E: the batch form.
inline std::string BatchRequest(const std::vector<SecurityID_t>& ids)
{
    const int length = 12 + 7 * static_cast<int>(ids.size());
    std::string r = Bytes({0x0C, 0x08, 0x00, 0x0A, 0x00, 0x02}) + Le16(length) + Le16(length) + Bytes({0x3E, 0x05})
                    + Bytes({0x05, 0, 0, 0, 0, 0, 0, 0}) + Le16(static_cast<int>(ids.size()));
    for (const SecurityID_t& id : ids)
        r += static_cast<char>(WireMarket(id.market)) + id.code;
    return r;
}
// 0x053D: a window of a ranked table.
inline std::string TableRequest(int group, int start, int count)
{
    return Bytes({0x0C, 0x09, 0x00, 0x00, 0x00, 0x01, 0x0A, 0x00, 0x0A, 0x00, 0x3D, 0x05, group, 0, 0, 0}) + Le16(start)
           + Le16(count);
}
// 0x0FC5: the day's ticks from the start.
inline std::string TickRequest(const SecurityID_t& id)
{
    return Bytes({0x0C, 0x0A, 0x00, 0x01, 0x01, 0x01, 0x0E, 0x00, 0x0E, 0x00, 0xC5, 0x0F, WireMarket(id.market), 0})
           + id.code + Le16(0) + Le16(180);
}
// 0x02CF: the F10 item list.
inline std::string F10Request(const SecurityID_t& id)
{
    return Bytes({0x0C, 0x0B, 0x00, 0x9B, 0x00, 0x01, 0x0E, 0x00, 0x0E, 0x00, 0xCF, 0x02}) + Le16(WireMarket(id.market))
           + id.code + std::string(4, '\0');
}
// 0x0004: the fixed index reply.
inline std::string IndexRequest()
{
    return Bytes({0x0C, 0x0C, 0x00, 0x28, 0x00, 0x02, 0x02, 0x00, 0x02, 0x00, 0x04, 0x00});
}

} // namespace QuoteTest
