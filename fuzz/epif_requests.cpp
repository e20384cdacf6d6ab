// The terminal's interface request decoder: the first byte picks a request
// code (or, past the table, a raw code), the next four the message's value,
// the rest is the body as it lies in the data area. Whatever it posts goes to
// a loop that gives every payload back, so the pools end where they began.

#include <atomic>
#include <cstring>
#include <vector>

#include "DVRelay_EPIFDecoder.h"
#include "ELThread.h"
#include "EPIFPayloadPools.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "InterMessageCodes.h"

namespace {

constexpr uint64_t EPIF_FUZZ_CODES[] = {
    513, 514, 515, 518, 520, 521, 523, 524, 526, 527, 528, 529, 530, 531, 532, 533, 534, 535, 536, 537,
    538, 539, 540, 541, 542, 543, 544, 629, 630, 631, 632, 633, 634, 635, 636, 637, 704, 705, 706, 707,
    708, 709, 710, 711, 712, 713, 714, 715, 716, 717, 718, 719, 516, 561, 0};

class EPIFFuzzSink final : public ELThread
{
public:
    EPIFFuzzSink()
    {
        SetMaxQueueLength(1 << 20);
        Start();
    }
    void Run() override
    {
        ProcessMessages();
        ELThread::Run();
    }
    bool HandleMessage(ELThreadMessage& message) override
    {
        MessageDataPools::GiveBack(message.data);
        return true;
    }
};

} // namespace

DV_FUZZ_TARGET(epif_requests)
{
    // Lives for the process: the thread is stopped by nobody, as a fuzz run ends by exit.
    static EPIFFuzzSink* sink = new EPIFFuzzSink();
    static EPIFRequestDecoder decoder(*sink);
    if (size < 5)
        return 0;
    const std::size_t count = sizeof(EPIF_FUZZ_CODES) / sizeof(EPIF_FUZZ_CODES[0]);
    const uint64_t type = data[0] < count ? EPIF_FUZZ_CODES[data[0]] : 500u + data[0];
    uint32_t value = 0;
    std::memcpy(&value, data + 1, 4);
    // A copy of exactly the body, so a read past it is caught.
    std::vector<uint8_t> area(data + 5, data + size);
    decoder.DecodeBody(type, value, 3, area.empty() ? nullptr : area.data(), area.size());
    if (type == MES_EPIF_THS_LOGIN || type == MES_EPIF_THOST_LOGIN) {
        for (const uint8_t byte : area)
            DVFuzz::Check(byte == 0);
    }
    return 0;
}
