/*
 * Turns one call into one page of a server-sorted block: FillBlock patches a prepared request,
 * exchanges it, and decodes the reply into records for the securities and identifiers for m_list.
 * GetList then copies those identifiers, so it is meant to follow a FillBlock that returned
 * FILLER_DONE. FillBlock, GetList and ResetFirst share the list and the first-request flag, and
 * take m_fillMutex for them.
 */
#include "DVBlockFiller_S.h"

#include <cstring>

#include "DVTDXTransport.h"
#include "FillerResult.h"
#include "StockProtocol.h"

namespace {

using namespace StockProtocol;

// The header declares m_request with a literal 30; this ties the constant to it, so the
// constructor's memcpy of sizeof(m_request) bytes reads exactly the template.
static_assert(Request::SORTED_TABLE_REQUEST_SIZE == 30, "sorted block request");

constexpr std::size_t OPTION_BYTE = 5;
constexpr uint8_t OPTION_FIRST = 1;
constexpr uint8_t OPTION_NEXT = 2;

// Kind, column, rows and order are written into it before each request.
constexpr uint8_t REQUEST_TEMPLATE[Request::SORTED_TABLE_REQUEST_SIZE] = {
    0x0C, 0x01, 0x04, 0x0A, 0x00, OPTION_FIRST, 0x14, 0x00, 0x14, 0x00, 0x3D, 0x05, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// Low byte first: 0x1234 is stored as 0x34, 0x12.
void put16(uint8_t* request, std::size_t offset, unsigned value)
{
    request[offset] = static_cast<uint8_t>(value & 0xFF);
    request[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

} // namespace

DVBlockFiller_S::DVBlockFiller_S(DVTDXTransport* transport, SecurityPoolAccess* pool) : DVDataFiller(transport, pool)
{
    std::memcpy(m_request, REQUEST_TEMPLATE, sizeof(m_request));
}

DVBlockFiller_S::~DVBlockFiller_S() = default;

int DVBlockFiller_S::FillBlock(int blockKind, int sortColumn, int sortOrder, uint16_t firstRow, uint16_t rowCount)
{
    std::lock_guard<std::mutex> lock(m_fillMutex);
    m_list.clear();
    m_request[OPTION_BYTE] = m_first ? OPTION_FIRST : OPTION_NEXT;
    put16(m_request, Request::TABLE_GROUP, static_cast<unsigned>(blockKind) & 0xFF);
    put16(m_request, Request::TABLE_SORT_COLUMN, static_cast<unsigned>(sortColumn) & 0xFF);
    put16(m_request, Request::TABLE_START, firstRow);
    put16(m_request, Request::TABLE_COUNT, rowCount);
    put16(m_request, Request::TABLE_SORT_ORDER, static_cast<unsigned>(sortOrder) & 0xFF);

    const int sent = ExchangeLocked(m_request, static_cast<int>(sizeof(m_request)), "DVBlockFiller_S::FillBlock()");
    if (sent != FILLER_DONE)
        return sent;  // the first request of the block is still to be made
    // Cleared once the exchange succeeded and before decoding, so a reply that does not decode
    // still makes the next request an OPTION_NEXT one.
    m_first = false;

    RTRecordMap records;
    if (!ParseRTReply(records, m_list))
        return FILLER_BAD_REPLY;
    ApplyRTData(records, m_transport->GetTradeDate());
    return FILLER_DONE;
}

void DVBlockFiller_S::GetList(std::list<SecurityID_t>& out)
{
    std::lock_guard<std::mutex> lock(m_fillMutex);
    out = m_list;
}

void DVBlockFiller_S::ResetFirst()
{
    std::lock_guard<std::mutex> lock(m_fillMutex);
    m_first = true;
}
