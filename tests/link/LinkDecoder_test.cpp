// The reply decoder on bad input: random and mutated bodies for every reply
// code never crash, and every message sent under the segment lock hands it
// back exactly once; the registration messages hand back nothing.

#include <gtest/gtest.h>

#include <random>

#include "DVLink_AtDecoder.h"
#include "EPIFArchive.h"
#include "InterMessageCodes.h"
#include "LinkSinkDouble.h"
#include "RecordArchive.h"

namespace LinkDecoder_test {

namespace LinkDecoderTest {

std::vector<uint32_t> replyCodes()
{
    std::vector<uint32_t> codes = {MES_GEN_UNREGIST_CONFIRM, MES_GEN_MASTER_QUIT, 0, 516, 600};
    for (uint32_t c = MES_EPIF_NAME; c <= MES_EPIF_FURSTIME; ++c)
        codes.push_back(c);
    for (uint32_t c = MES_EPIF_THS_HANDLE; c <= MES_EPIF_THS_JGD; ++c)
        codes.push_back(c);
    for (uint32_t c = MES_EPIF_THOST_MAXORDERVOLUME; c <= MES_EPIF_THOST_RESULT; ++c)
        codes.push_back(c);
    return codes;
}

struct Block
{
    Block() : bytes(new uint8_t[RELAY_SEGMENT_BYTES]())
    {
        block()->dataCapacity = RelaySharedBlock::DATA_CAPACITY;
        block()->SetEnd();
    }
    RelaySharedBlock* block() { return reinterpret_cast<RelaySharedBlock*>(bytes.get()); }
    std::unique_ptr<uint8_t[]> bytes;
};

// Shapes of body: random bytes; a good header then random bytes; a good
// header, class information and a random count; a good body cut or flipped.
std::vector<uint8_t> makeBody(std::mt19937& random, const std::vector<uint8_t>& good)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 160);
    std::vector<uint8_t> body;
    switch (random() % 4) {
    case 0:
        body.resize(static_cast<std::size_t>(length(random)));
        break;
    case 1:
    case 2: {
        std::vector<uint8_t> header(64);
        EPIFOArchive out(header.data(), header.size());
        if (random() % 2 == 1) {
            out.U8(0);
            out.U8(0);
            out.U32(static_cast<uint32_t>(random() % 2 == 0 ? random() : random() % 8));
        }
        header.resize(out.Size());
        body = header;
        body.resize(body.size() + static_cast<std::size_t>(length(random)));
        for (std::size_t i = header.size(); i < body.size(); ++i)
            body[i] = static_cast<uint8_t>(byte(random));
        return body;
    }
    default:
        body = good;
        if (!body.empty()) {
            body.resize(random() % (body.size() + 1));
            for (int flips = random() % 4; flips > 0 && !body.empty(); --flips)
                body[random() % body.size()] = static_cast<uint8_t>(byte(random));
        }
        return body;
    }
    for (uint8_t& b : body)
        b = static_cast<uint8_t>(byte(random));
    return body;
}

// A body the decoder reads whole for most codes: a security, then a vector
// of K bars (the decoder takes what it needs of it).
std::vector<uint8_t> goodBody()
{
    std::vector<uint8_t> bytes(4096);
    EPIFOArchive out(bytes.data(), bytes.size());
    SaveObject(out, SecurityID_t(1, "000001"));
    SaveVector(out, std::vector<DayData_t>(3));
    bytes.resize(out.Size());
    return bytes;
}

TEST(LinkDecoder, RandomAndMutatedBodiesOfEveryReplyCodeHandTheLockBackOnce)
{
    const int perCode = std::getenv("DV_LINK_DECODE_ROUNDS") ? std::atoi(std::getenv("DV_LINK_DECODE_ROUNDS")) : 100000;
    Block shared;
    RelaySharedBlock* block = shared.block();
    // A small area: a random text length then fails at once instead of
    // reading megabytes of zeros, which is right but slow.
    block->dataCapacity = 2048;
    LinkSinkDouble::CountingSink sink;
    std::mt19937 random(20231215);
    const std::vector<uint8_t> good = goodBody();
    const uint64_t values[] = {0, 1, 480, ~uint64_t{0}, uint64_t{1} << 40};
    for (uint32_t code : replyCodes()) {
        int underLock = 0;
        for (int i = 0; i < perCode; ++i) {
            const std::vector<uint8_t> body = makeBody(random, good);
            if (!body.empty())
                std::memcpy(block->Area(), body.data(), body.size());
            DVAI_InterMessage_t message;
            message.type = code;
            message.value = values[random() % 5];
            if (DVLink_AtDecoder::DecodeWith(message, block, sink))
                ++underLock;
            if (!body.empty())
                std::memset(block->Area(), 0, body.size());
        }
        const bool withoutLock = code == MES_GEN_UNREGIST_CONFIRM || code == MES_GEN_MASTER_QUIT;
        EXPECT_EQ(underLock, withoutLock ? 0 : perCode) << code;
    }
    EXPECT_GT(sink.total, 0);
    // Accepted bodies reached the sink for the codes that have one.
    EXPECT_GT(sink.calls["refused"], 0);
    EXPECT_GT(sink.calls["notify"], 0);
}

TEST(LinkDecoder, GoodBodiesReachTheirOperationAndHighWordsAreDropped)
{
    Block shared;
    RelaySharedBlock* block = shared.block();
    LinkSinkDouble::CountingSink sink;
    EPIFOArchive out(block->Area(), block->AreaSize());
    SaveObject(out, SecurityID_t(1, "000001"));
    out.WideText(L"平安银行");
    DVAI_InterMessage_t message;
    message.type = MES_EPIF_NAME;
    EXPECT_TRUE(DVLink_AtDecoder::DecodeWith(message, block, sink));
    EXPECT_EQ(sink.calls["name"], 1);
    message.type = (uint64_t{1} << 32) | MES_EPIF_NAME;
    EXPECT_TRUE(DVLink_AtDecoder::DecodeWith(message, block, sink));
    EXPECT_EQ(sink.calls["name"], 1);
    // A trade failure hands on its text and no payload; one without a
    // readable text still fails.
    std::memset(block->Area(), 0, 4096);
    message.type = MES_EPIF_THS_HANDLE;
    message.value = ~uint64_t{0};
    EXPECT_TRUE(DVLink_AtDecoder::DecodeWith(message, block, sink));
    EXPECT_EQ(sink.calls["refused"], 1);
    EPIFOArchive error(block->Area(), block->AreaSize());
    error.WideText(L"无效句柄！");
    EXPECT_TRUE(DVLink_AtDecoder::DecodeWith(message, block, sink));
    EXPECT_EQ(sink.calls["thshandle"], 1);
}

} // namespace LinkDecoderTest

} // namespace LinkDecoder_test
