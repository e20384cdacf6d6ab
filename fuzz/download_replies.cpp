// The repository downloads' reply decoders on arbitrary packets. The first
// byte picks the decoder (0 current data, else K download); the rest is the
// packet as Receive leaves it. A failed decode adds nothing; a good one holds
// no more records than the body can, every current-data record is of the
// trading date with its prices inside the record's words, and the packet cut
// to its declared body decodes the same.

#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "StockProtocol.h"
#include "StockReplies.h"
#include "StockReplyCut.h"

namespace {

using DVFuzz::Check;
using DVFuzz::CutReplyToBody;
using StockProtocol::REPLY_HEADER_SIZE;

constexpr uint32_t DOWNLOAD_TRADE_DATE = 20240307;

int kindOf(const SecurityID_t& id) { return id.code[0] == '6' ? STOCKA : INDEX; }

bool sameRecord(const DayFileRecord& a, const DayFileRecord& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

void currentData(const uint8_t* packet, std::size_t length)
{
    const SecurityID_t earlier(SZ, "000001");
    StockReplies::CurrentDataMap records;
    records[earlier].date = 1;  // from an earlier batch
    const bool ok = StockReplies::ParseCurrentDataReply(packet, length, DOWNLOAD_TRADE_DATE, kindOf, records);
    Check(records.count(earlier) == 1 && records.at(earlier).date == 1);
    if (!ok) {
        Check(records.size() == 1);
        return;
    }
    std::vector<uint8_t> cut;
    uint16_t bodyLength = 0;
    Check(CutReplyToBody(packet, length, cut, bodyLength));
    Check((records.size() - 1) * 16 <= bodyLength);
    StockReplies::CurrentDataMap again;
    again[earlier].date = 1;
    Check(StockReplies::ParseCurrentDataReply(cut.data(), cut.size(), DOWNLOAD_TRADE_DATE, kindOf, again));
    Check(again.size() == records.size());
    for (const auto& [id, record] : records) {
        Check(id.market == SH || id.market == SZ);
        Check(again.count(id) == 1 && sameRecord(again.at(id), record));
        if (!(id == earlier))
            Check(record.date == DOWNLOAD_TRADE_DATE && record.reserved == 0);
    }
}

void kDownload(const uint8_t* packet, std::size_t length)
{
    std::vector<DayFileRecord> records(1);
    const bool ok = StockReplies::ParseKDownloadReply(packet, length, records);
    if (!ok) {
        Check(records.empty());
        return;
    }
    std::vector<uint8_t> cut;
    uint16_t bodyLength = 0;
    Check(CutReplyToBody(packet, length, cut, bodyLength));
    Check(bodyLength >= StockReplies::K_DOWNLOAD_SKIPPED);
    Check(records.size() == (bodyLength - StockReplies::K_DOWNLOAD_SKIPPED) / 32u);
    std::vector<DayFileRecord> again;
    Check(StockReplies::ParseKDownloadReply(cut.data(), cut.size(), again));
    Check(again.size() == records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        Check(sameRecord(again[i], records[i]));
}

} // namespace

DV_FUZZ_TARGET(download_replies)
{
    if (size < 1)
        return 0;
    if (data[0] == 0)
        currentData(data + 1, size - 1);
    else
        kDownload(data + 1, size - 1);
    return 0;
}
