#pragma once
// What a time-share page needs of one stock-side security at once: its
// real-time record, today's time-share and its 20 newest ticks. The
// time-share and the ticks are stored first, the real-time record (its
// minute set to the newest tick's) is applied last, and the two lists are
// stored again over what the record's update added. Called on the stock
// quote loop's thread; the fill mutex serialises calls and GetPackageTime.

#include <cstdint>
#include <ctime>

#include "DVDataFiller.h"

class DVTSPPackageFiller final : public DVDataFiller
{
public:
    static constexpr std::size_t RT_REQUEST_SIZE = 20;
    static constexpr std::size_t TSP_REQUEST_SIZE = 24;
    static constexpr std::size_t TICK_REQUEST_SIZE = 24;
    static constexpr int TICK_COUNT = 20;

    DVTSPPackageFiller(DVTDXTransport* transport, SecurityPoolAccess* pool);
    ~DVTSPPackageFiller() override;

    // A FillerResult: 0 all three steps done, 2 no security (or one of a
    // market without a wire byte), 4 connection failure, 5 a reply that did
    // not decode or a real-time reply without the security's record. A
    // failure ends the fill: what earlier steps stored stays, the real-time
    // record is not applied.
    int Fill(const SecurityID_t& id);
    // The newest tick's minute and the server time of the last fill that
    // received ticks; 0 and a zero time before that.
    void GetPackageTime(uint16_t& minute, std::tm& serverTime);

private:
    // Clears both buffers and sends the request; the reply is then in the buffer.
    int exchange(std::size_t length);

    uint8_t m_request[256];
    uint16_t m_lastTickMinute = 0;  // guarded by m_fillMutex
    std::tm m_lastTickServerTime{};  // guarded by m_fillMutex
};
