/*
 * Fetches the next older page of a security's day bars and merges it in. The security's K state is
 * both the number of pages held and the index of the page to ask for, so progress survives between
 * calls without any state here.
 */
#include "DVKDataFiller.h"

#include <cstring>
#include <list>

#include "DVTDXTransport.h"
#include "FillerRequest.h"
#include "FillerResult.h"
#include "ProgramStatics.h"
#include "SecurityPoolAccess.h"

namespace {

constexpr std::string_view LogTag = "DVKDataFiller";

// Day bars (4), one unit, 260 bars; bytes 1-3, 12, 14-19 and 24-25 are
// rewritten by every request.
constexpr uint8_t K_TEMPLATE[DVKDataFiller::REQUEST_SIZE] = {
    0x0C, 0x02, 0x20, 0x00, 0x01, 0x01, 18, 0x00, 18, 0x00, 0x2C, 0x05, 0x01, 0x00,
    '6', '0', '0', '0', '0', '9', 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x01};

// The first-bar index is a 16-bit field.
constexpr int MAX_FIRST_BAR = 0xFFFF;

} // namespace

DVKDataFiller::DVKDataFiller(DVTDXTransport* transport, SecurityPoolAccess* pool) : DVDataFiller(transport, pool)
{
    std::memcpy(m_request, K_TEMPLATE, sizeof(m_request));
}

DVKDataFiller::~DVKDataFiller() = default;

int DVKDataFiller::Fill(const SecurityID_t& id)
{
    ELLOG_DEBUG("Fill K data " << id);
    std::lock_guard<std::mutex> fill(m_fillMutex);
    const std::shared_ptr<DVSecurity> security = SecurityToAsk(id, "K fill");
    if (!security)
        return FILLER_NO_SECURITY;
    if (security->IsKReady(DVSecurity::PERIOD_DAY))
        return FILLER_DONE;

    const int page = security->GetKState();
    // Page 252 starts at bar 65,520 and can still be asked for; page 253 would start at 65,780 and
    // ends the history.
    const long firstBar = static_cast<long>(page) * PAGE_SIZE;
    if (page < 0 || firstBar > MAX_FIRST_BAR) {
        // The server cannot be asked for older bars: the history ends here.
        ELLOG_WARN("K fill of " << id << "stops at page " << page << ": the first-bar index passes 65,535");
        security->SetKReady(true, DVSecurity::PERIOD_DAY);
        return FILLER_DONE;
    }
    FillerRequest::PutLe16(m_request + 1, NextRequestNumber());
    // Byte 3 is 0 for the newest page and 1 for the older ones.
    m_request[3] = page != 0 ? 1 : 0;
    m_request[12] = StockProtocol::WireMarket(security->GetMarket());
    FillerRequest::PutCode(m_request + 14, security->GetCode());
    FillerRequest::PutLe16(m_request + 24, static_cast<uint32_t>(firstBar));
    if (const int result = ExchangeLocked(m_request, REQUEST_SIZE, "DVKDataFiller::Fill()"); result != FILLER_DONE)
        return result;

    std::list<DayData_t> bars;
    // Index replies are parsed differently, hence the flag.
    if (!ParseKReply(bars, security->GetKind() == INDEX))
        return FILLER_BAD_REPLY;
    security->AddKData(bars, DVSecurity::PERIOD_DAY, true);
    // Moved on only after the bars are stored, so a failed exchange or decode asks for the same
    // page next time.
    security->SetKState(page + 1);
    // A short page is the only sign of the end. A history of exactly 520 bars fills two pages and
    // needs a third, empty one before it counts as complete.
    if (bars.size() < static_cast<std::size_t>(PAGE_SIZE))
        security->SetKReady(true, DVSecurity::PERIOD_DAY);
    return FILLER_DONE;
}
