// The start-up fillers' reply decoders on arbitrary packets. The first byte
// picks the decoder (0 file information, 1 file chunk, 2 base financial
// data, else capital changes); the rest is the packet as Receive leaves it.
// A failed decode leaves its outputs empty; a good one holds no more than
// the body can, only identifiers the holders can keep, and the packet cut to
// its declared body decodes the same.

#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "StockProtocol.h"
#include "StockReplies.h"
#include "StockReplyCut.h"

namespace {

using DVFuzz::Check;
using DVFuzz::CutReplyToBody;

bool keepable(const SecurityID_t& id)
{
    return (id.market == SZ || id.market == SH) && StockProtocol::IsStockCode(id.code);
}

void fileInfo(const uint8_t* packet, std::size_t length)
{
    uint16_t units = 7;
    if (!StockReplies::ParseFileInfoReply(packet, length, units)) {
        Check(units == 7);
        return;
    }
    std::vector<uint8_t> cut;
    uint16_t bodyLength = 0;
    Check(CutReplyToBody(packet, length, cut, bodyLength) && bodyLength >= 3);
    uint16_t again = 0;
    Check(StockReplies::ParseFileInfoReply(cut.data(), cut.size(), again) && again == units);
}

void fileChunk(const uint8_t* packet, std::size_t length)
{
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    if (!StockReplies::ParseFileChunkReply(packet, length, data, size))
        return;
    std::vector<uint8_t> cut;
    uint16_t bodyLength = 0;
    Check(CutReplyToBody(packet, length, cut, bodyLength));
    Check(size + StockReplies::CHUNK_SKIPPED == bodyLength);
    Check(data == packet + StockProtocol::REPLY_HEADER_SIZE + StockReplies::CHUNK_SKIPPED);
}

void baseFinance(const uint8_t* packet, std::size_t length)
{
    StockReplies::BaseFinanceRecords records(1);
    if (!StockReplies::ParseBaseFinanceReply(packet, length, records)) {
        Check(records.empty());
        return;
    }
    std::vector<uint8_t> cut;
    uint16_t bodyLength = 0;
    Check(CutReplyToBody(packet, length, cut, bodyLength));
    Check(2 + records.size() * StockReplies::BASE_FINANCE_RECORD_SIZE <= bodyLength);
    StockReplies::BaseFinanceRecords again;
    Check(StockReplies::ParseBaseFinanceReply(cut.data(), cut.size(), again) && again.size() == records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        Check(keepable(records[i].first) && records[i].first == again[i].first);
        Check(std::memcmp(&records[i].second, &again[i].second, sizeof(DBFField_t)) == 0);
    }
}

void capitalChanges(const uint8_t* packet, std::size_t length)
{
    StockReplies::CapitalChangeRecords records(1);
    if (!StockReplies::ParseCapitalChangeReply(packet, length, records)) {
        Check(records.empty());
        return;
    }
    std::vector<uint8_t> cut;
    uint16_t bodyLength = 0;
    Check(CutReplyToBody(packet, length, cut, bodyLength));
    std::size_t bytes = 2;
    for (const auto& [id, list] : records) {
        Check(keepable(id) && !list.empty());
        bytes += 9 + list.size() * StockReplies::CAPITAL_CHANGE_RECORD_SIZE;
    }
    Check(bytes <= bodyLength);
    StockReplies::CapitalChangeRecords again;
    Check(StockReplies::ParseCapitalChangeReply(cut.data(), cut.size(), again) && again.size() == records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        Check(again[i].first == records[i].first && again[i].second.size() == records[i].second.size());
}

} // namespace

DV_FUZZ_TARGET(startup_replies)
{
    if (size < 1)
        return 0;
    switch (data[0]) {
    case 0: fileInfo(data + 1, size - 1); break;
    case 1: fileChunk(data + 1, size - 1); break;
    case 2: baseFinance(data + 1, size - 1); break;
    default: capitalChanges(data + 1, size - 1); break;
    }
    return 0;
}
