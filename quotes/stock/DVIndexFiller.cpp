/*
 * Sends one of three prepared index requests and applies the records that come back. The
 * constructor builds the requests completely except for the request number, which Fill writes into
 * bytes 1 and 2 just before sending. The two list replies go on to ApplyRTReply; the reply to the
 * third request is only taken off the connection.
 */
#include "DVIndexFiller.h"

#include <cassert>
#include <cstring>

#include "DVTDXTransport.h"
#include "FillerResult.h"
#include "ProgramStatics.h"
#include "StockProtocol.h"

namespace {

constexpr std::string_view LogTag = "DVIndexFiller";

using namespace StockProtocol;

const std::list<SecurityID_t> OTHER_INDEX_LIST = {
    {SZ, "399002"}, {SZ, "399003"}, {SH, "999998"}, {SH, "999997"}};

// A request for the real-time records of four securities (command 0x0531,
// counted reply: byte 4 is 0).
void writeListRequest(uint8_t* out, const std::list<SecurityID_t>& ids)
{
    assert(ids.size() == 4);  // the request buffers hold four entries
    RequestHeader header;
    header.typeBytes[0] = 0x2A;
    header.typeBytes[1] = 0x00;
    header.typeByte = 0x01;
    // Counts from the command on: 2 for the command, 2 for the entry count and 4 times 7 for the
    // entries give 32, ten less than the 42 bytes sent.
    header.length = static_cast<uint16_t>(2 + 2 + ids.size() * Request::LIST_ENTRY_SIZE);
    header.command = CMD_RT_LIST;
    EncodeRequestHeader(header, out);
    out[12] = static_cast<uint8_t>(ids.size());
    out[13] = 0;
    uint8_t* entry = out + Request::LIST_FIRST_RT_LIST;
    for (const SecurityID_t& id : ids) {
        entry[0] = WireMarket(id.market);
        // Copies a fixed number of bytes, so a code must be at least CODE_LENGTH long.
        std::memcpy(entry + 1, id.code.data(), CODE_LENGTH);
        entry += Request::LIST_ENTRY_SIZE;
    }
}

} // namespace

const std::list<SecurityID_t>& DVIndexFiller::MainIndices()
{
    // Built on the first call, so the list is ready whenever another class asks for it.
    static const std::list<SecurityID_t> ids = {{SH, "999999"}, {SZ, "399001"}, {SZ, "399300"}, {SZ, "399005"}};
    return ids;
}

DVIndexFiller::DVIndexFiller(DVTDXTransport* transport, SecurityPoolAccess* pool) : DVDataFiller(transport, pool)
{
    // Ties the buffer size in the header to the layout written here; a fifth index needs both
    // changed.
    static_assert(LIST_REQUEST_SIZE == Request::LIST_FIRST_RT_LIST + 4 * Request::LIST_ENTRY_SIZE);
    writeListRequest(m_list0, MainIndices());
    writeListRequest(m_list1, OTHER_INDEX_LIST);
    RequestHeader header;
    header.typeBytes[0] = 0x28;
    header.typeBytes[1] = 0x00;
    header.typeByte = 0x02;
    header.length = 2;
    header.command = CMD_INDEX;
    EncodeRequestHeader(header, m_command4);
}

DVIndexFiller::~DVIndexFiller() = default;

int DVIndexFiller::Fill(int type, unsigned short requestCounter)
{
    // The number is logged as signed: 40,000 appears as -25,536.
    ELLOG_DEBUG("Fill index type(" << type << ")" << " id(" << static_cast<int16_t>(requestCounter) << ").");
    // Both arrays are in the order of RequestType, which serves as their index.
    uint8_t* const requests[TYPE_COUNT] = {m_list0, m_list1, m_command4};
    const std::size_t sizes[TYPE_COUNT] = {LIST_REQUEST_SIZE, LIST_REQUEST_SIZE, COMMAND_4_REQUEST_SIZE};
    if (type < 0 || type >= TYPE_COUNT) {
        ELLOG_ERROR("Index request type " << type << " does not exist (" << __FILE__ << ":" << __LINE__ << ")");
        return FILLER_CANCELLED;
    }
    std::lock_guard<std::mutex> fill(m_fillMutex);
    // The buffers are members, so the number is written under the mutex, or a second caller could
    // change it before the send.
    uint8_t* const request = requests[type];
    request[1] = static_cast<uint8_t>(requestCounter & 0xFF);
    request[2] = static_cast<uint8_t>(requestCounter >> 8);
    const int exchanged = ExchangeLocked(request, static_cast<int>(sizes[type]), "DVIndexFiller::Fill");
    if (exchanged != FILLER_DONE)
        return exchanged;
    // This reply holds no real-time records, so it must not reach ApplyRTReply.
    if (type == COMMAND_4)
        return FILLER_DONE;
    return ApplyRTReply();
}
