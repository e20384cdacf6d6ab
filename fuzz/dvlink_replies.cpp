// The interface library's reply decoder: byte 0 picks the reply code, byte 1
// the header value, the rest is the body in the shared memory. No input may
// crash it, every message but the two registration ones hands the segment
// lock back, and a refused trade reply hands on no payload (the sink checks).

#include <cstring>
#include <memory>

#include "DVLink_AtDecoder.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "InterMessageCodes.h"
#include "LinkSinkDouble.h"

namespace {

RelaySharedBlock& dvlinkFuzzBlock()
{
    static std::unique_ptr<uint8_t[]> bytes(new uint8_t[RELAY_SEGMENT_BYTES]());
    auto* block = reinterpret_cast<RelaySharedBlock*>(bytes.get());
    block->dataCapacity = 4096;  // the body area the input fills
    return *block;
}

uint32_t dvlinkFuzzCode(uint8_t pick)
{
    // 561..583, 638..643, 720..733, and the registration and unknown codes.
    if (pick < 23)
        return MES_EPIF_NAME + pick;
    if (pick < 29)
        return MES_EPIF_THS_HANDLE + (pick - 23);
    if (pick < 43)
        return MES_EPIF_THOST_MAXORDERVOLUME + (pick - 29);
    const uint32_t others[] = {MES_GEN_MASTER_QUIT, MES_GEN_UNREGIST_CONFIRM, 0, 600, 734};
    return others[pick % 5];
}

} // namespace

DV_FUZZ_TARGET(dvlink_replies)
{
    if (size < 2)
        return 0;
    RelaySharedBlock& block = dvlinkFuzzBlock();
    const std::size_t body = std::min<std::size_t>(size - 2, block.AreaSize());
    std::memcpy(block.Area(), data + 2, body);
    DVAI_InterMessage_t message;
    message.type = dvlinkFuzzCode(data[0]);
    const uint64_t values[] = {0, 1, 480, ~uint64_t{0}};
    message.value = values[data[1] % 4];
    LinkSinkDouble::CountingSink sink;
    const bool underLock = DVLink_AtDecoder::DecodeWith(message, &block, sink);
    const bool registration = message.type == MES_GEN_MASTER_QUIT || message.type == MES_GEN_UNREGIST_CONFIRM;
    DVFuzz::Check(underLock != registration);
    DVFuzz::Check(sink.total <= 1);
    std::memset(block.Area(), 0, body);
    return 0;
}
