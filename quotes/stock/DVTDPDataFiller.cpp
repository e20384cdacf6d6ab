/*
 * Pages back through a security's ticks of the day, from the newest page to the oldest, and hands
 * the joined list to the base class in one step. Fill holds the fill mutex from start to end
 * because m_request is rewritten for every page. The pages gather in a local list, so an early
 * return leaves the stored ticks as they were.
 */
#include "DVTDPDataFiller.h"

#include <cstring>
#include <list>

#include "DVTDXTransport.h"
#include "FillerRequest.h"
#include "FillerResult.h"
#include "ProgramStatics.h"
#include "SecurityPoolAccess.h"

namespace {

constexpr std::string_view LogTag = "DVTDPDataFiller";

// Bytes 1-2, 12, 14-19 and 20-21 are written by each call.
constexpr uint8_t TICK_TEMPLATE[DVTDPDataFiller::REQUEST_SIZE] = {
    0x0C, 0x00, 0x00, 0x01, 0x01, 0x01, 14, 0x00, 14, 0x00, 0xC5, 0x0F,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, DVTDPDataFiller::PAGE_SIZE, 0x00};

// The start index is a 16-bit field.
constexpr long MAX_START = 0xFFFF;

} // namespace

DVTDPDataFiller::DVTDPDataFiller(DVTDXTransport* transport, SecurityPoolAccess* pool) : DVDataFiller(transport, pool)
{
    std::memcpy(m_request, TICK_TEMPLATE, sizeof(m_request));
}

DVTDPDataFiller::~DVTDPDataFiller() = default;

int DVTDPDataFiller::Fill(const SecurityID_t& id)
{
    ELLOG_DEBUG("Fill TDP data " << id);
    std::lock_guard<std::mutex> fill(m_fillMutex);
    const std::shared_ptr<DVSecurity> security = SecurityToAsk(id, "Tick fill");
    if (!security)
        return FILLER_NO_SECURITY;
    std::memcpy(m_request, TICK_TEMPLATE, sizeof(m_request));
    FillerRequest::PutLe16(m_request + 1, NextRequestNumber());
    // SecurityToAsk has already refused markets without a wire byte, so the conversion has a value
    // to give.
    m_request[12] = StockProtocol::WireMarket(security->GetMarket());
    FillerRequest::PutCode(m_request + 14, security->GetCode());

    std::list<TDPData_t> day;
    // Starts count back from the newest tick, and a page shorter than 180 ends the loop. With 400
    // ticks the starts 0, 180 and 360 bring 180, 180 and 40; with exactly 360 a third, empty page
    // is needed to see the end. The highest start that fits is 65,520.
    for (long start = 0;; start += PAGE_SIZE) {
        if (start > MAX_START) {
            // Older ticks cannot be asked for: keep the newest pages.
            ELLOG_WARN("Tick fill of " << id << "stops at " << day.size()
                                       << " ticks: the start index would pass 65,535");
            break;
        }
        FillerRequest::PutLe16(m_request + 20, static_cast<uint32_t>(start));
        if (const int result = ExchangeLocked(m_request, REQUEST_SIZE, "DVTDPDataFiller::Fill()");
            result != FILLER_DONE)
            return result;
        std::list<TDPData_t> page;
        std::size_t records = 0;
        if (!ParseTDPReply(page, &records))
            return FILLER_BAD_REPLY;
        if (records > static_cast<std::size_t>(PAGE_SIZE)) {
            // A server that ignores the paging sends the whole day each time;
            // asking again would only repeat it.
            ELLOG_INFO("Tick reply of " << records << " records for " << PAGE_SIZE << " asked taken as the whole day of "
                                        << id);
            day.swap(page);
            break;
        }
        const bool last = page.size() < static_cast<std::size_t>(PAGE_SIZE);
        // A later page holds older ticks, so it goes in front of those already joined.
        day.splice(day.begin(), page);
        if (last)
            break;
    }
    StoreTDPData(id, day);
    return FILLER_DONE;
}

DVTSPDataFiller::DVTSPDataFiller(DVTDXTransport* transport, SecurityPoolAccess* pool) : DVDataFiller(transport, pool) {}

DVTSPDataFiller::~DVTSPDataFiller() = default;
