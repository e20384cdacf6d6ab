/*
 * Turns a list of securities into quote requests and applies each reply before the next request
 * goes out. Fill drops identifiers the wire cannot express and cuts the rest into batches;
 * fillBatch picks the request form, exchanges it and has the reply applied. Both request buffers
 * are members patched in place, so they may only be built while the fill mutex is held.
 */
#include "DVRTDataFiller.h"

#include <algorithm>
#include <cstring>

#include "DVTDXTransport.h"
#include "FillerRequest.h"
#include "FillerResult.h"
#include "ProgramStatics.h"
#include "StockProtocol.h"

namespace {

constexpr std::string_view LogTag = "DVRTDataFiller";

constexpr uint8_t SINGLE_TEMPLATE[DVRTDataFiller::SINGLE_REQUEST_SIZE] = {
    0x0C, 0x00, 0x00, 0x29, 0x00, 0x02, 0x0B, 0x00, 0x0B, 0x00, 0x31, 0x05, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t BATCH_HEAD[22] = {0x0C, 0x00, 0x00, 0x0A, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x3E,
                                    0x05, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr std::size_t BATCH_ENTRIES = StockProtocol::Request::LIST_FIRST_RT_BATCH;
constexpr std::size_t RT_ENTRY_SIZE = StockProtocol::Request::LIST_ENTRY_SIZE;

// The wire's market byte and six code bytes (a shorter code is zero-padded).
void putEntry(uint8_t* at, const SecurityID_t& id)
{
    // Every market other than SZ becomes 1, so the caller must have filtered out the rest, as Fill
    // does.
    at[0] = id.market == SZ ? 0 : 1;
    std::memset(at + 1, 0, StockProtocol::CODE_LENGTH);
    std::memcpy(at + 1, id.code.data(), std::min(id.code.size(), StockProtocol::CODE_LENGTH));
}

} // namespace

DVRTDataFiller::DVRTDataFiller(DVTDXTransport* transport, SecurityPoolAccess* pool) : DVDataFiller(transport, pool)
{
    // The fixed bytes are copied once; later builds overwrite only the request number, lengths,
    // count and entries.
    std::memcpy(m_single, SINGLE_TEMPLATE, sizeof(m_single));
    std::memset(m_batch, 0, sizeof(m_batch));
    std::memcpy(m_batch, BATCH_HEAD, sizeof(BATCH_HEAD));
}

DVRTDataFiller::~DVRTDataFiller() = default;

void DVRTDataFiller::BuildSingleRequest(const SecurityID_t& id)
{
    FillerRequest::PutLe16(m_single + 1, NextRequestNumber());
    putEntry(m_single + 14, id);
}

void DVRTDataFiller::BuildBatchRequest(const std::list<SecurityID_t>& ids, int length)
{
    FillerRequest::PutLe16(m_batch + 1, NextRequestNumber());
    // Both length fields leave out the first 10 bytes, as in the single template, where 21 bytes
    // give 0x0B (11).
    FillerRequest::PutLe16(m_batch + 6, static_cast<std::size_t>(length) - 10);
    FillerRequest::PutLe16(m_batch + 8, static_cast<std::size_t>(length) - 10);
    FillerRequest::PutLe16(m_batch + 20, ids.size());
    // Clears the entries an earlier, longer batch left in the buffer.
    std::memset(m_batch + BATCH_ENTRIES, 0, sizeof(m_batch) - BATCH_ENTRIES);
    uint8_t* entry = m_batch + BATCH_ENTRIES;
    for (const SecurityID_t& id : ids) {
        putEntry(entry, id);
        entry += RT_ENTRY_SIZE;
    }
}

int DVRTDataFiller::Fill(const std::list<SecurityID_t>& ids)
{
    ELLOG_DEBUG("Fill real time data " << ids);
    // Held for the whole list, so a second caller waits until all batches here are finished or one
    // fails.
    std::lock_guard<std::mutex> fill(m_fillMutex);
    std::list<SecurityID_t> batch;
    for (const SecurityID_t& id : ids) {
        // Only the two exchanges have a market byte on the wire.
        if (id.market != SZ && id.market != SH) {
            ELLOG_WARN("Real-time fill skips " << id << "of a market without a wire byte");
            continue;
        }
        batch.push_back(id);
        if (batch.size() == BATCH_SIZE) {
            if (const int result = fillBatch(batch); result != FILLER_DONE)
                return result;
            batch.clear();
        }
    }
    // The remainder: 200 valid identifiers go as 80, 80 and 40, while 81 end in a single request.
    // It is empty after an exact multiple of 80.
    return batch.empty() ? FILLER_DONE : fillBatch(batch);
}

int DVRTDataFiller::fillBatch(const std::list<SecurityID_t>& batch)
{
    const uint8_t* request = m_single;
    int length = static_cast<int>(SINGLE_REQUEST_SIZE);
    if (batch.size() == 1) {
        BuildSingleRequest(batch.front());
    } else {
        length = static_cast<int>(BATCH_ENTRIES + RT_ENTRY_SIZE * batch.size());
        BuildBatchRequest(batch, length);
        request = m_batch;
    }
    if (const int result = ExchangeLocked(request, length, "DVRTDataFiller::Fill()"); result != FILLER_DONE)
        return result;
    return ApplyRTReply();
}
