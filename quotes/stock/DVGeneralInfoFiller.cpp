/*
 * Fetches both stock code lists and files them, page by page, in the shared information holder.
 * Fill takes the connection lock once and runs fillMarket for Shenzhen, then Shanghai; each
 * request goes through exchange into the one reply buffer, which has to be parsed before the next
 * exchange overwrites it. ParseCodeList adds the security kinds, and the holder's indexes are
 * built only when both lists are complete. One running request number threads through all the
 * requests and is published for the next filler only on success.
 */
#include "DVGeneralInfoFiller.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "DVBlockInfoParser.h"
#include "DVGeneralInfoHolder.h"
#include "DVTDXTransport.h"
#include "ELException.h"
#include "ELThread.h"
#include "FillerRequest.h"
#include "FillerResult.h"
#include "MessageCodes.h"
#include "PinyinTable.h"
#include "ProgramStatics.h"
#include "StockProtocol.h"
#include "StockReplies.h"

namespace {

constexpr std::string_view LogTag = "DVGeneralInfoFiller";

using StockProtocol::StartupRequestHeader;

// The date the server expects in every count request.
constexpr uint32_t COUNT_REQUEST_DATE = 20081129;
// The names start right after the 12-byte request header and leave 40 bytes of the 52-byte request
// for them.
constexpr std::size_t META_NAME_OFFSET = 12;
// The file-name fields of the two file-information requests.
constexpr char META_NAMES_1[] = "block.dat\0mrvt.zip";
constexpr char META_NAMES_2[] = "zhb.zip\0t\0mrvt.zip";

// Row of m_listRequest: 0 for Shenzhen, 1 for Shanghai.
int marketIndex(int market) { return market == SH ? 1 : 0; }

void putStartupHeader(uint8_t* at, std::size_t size, uint16_t number, uint8_t type, uint16_t bodyLength,
                      uint16_t command, uint16_t field)
{
    // Both lengths count from the command on. The count request has 8: two bytes of command, two
    // of market, four of date; a list request has 6, with a two-byte start index in place of the
    // date.
    StartupRequestHeader header;
    header.counter = number;
    header.bytes3[0] = type;
    header.bytes3[1] = 0x00;
    header.bytes3[2] = 0x01;
    header.length1 = bodyLength;
    header.length2 = bodyLength;
    header.command[0] = static_cast<uint8_t>(command & 0xFF);
    header.command[1] = static_cast<uint8_t>(command >> 8);
    // The field named count carries the wire market in both requests built here.
    header.count = field;
    const std::size_t written = header.Serialize(at, size);
    assert(written == StartupRequestHeader::SIZE);
    (void)written;
}

void putMetaRequest(uint8_t* at, uint16_t number, bool second)
{
    // One buffer serves both file-information requests, so it is cleared each time; the names fill
    // only 18 of their 40 bytes and the rest must be zero.
    std::memset(at, 0, DVGeneralInfoFiller::META_REQUEST_SIZE);
    StockProtocol::RequestHeader header;
    header.number = number;
    header.typeBytes[0] = second ? 0x79 : 0x77;
    // Two command bytes and the 40 bytes of names.
    header.length = 42;
    header.command = StockProtocol::CMD_FILE_INFO;
    StockProtocol::EncodeRequestHeader(header, at);
    // sizeof counts past the zeros between the names, where a string length would stop at the
    // first of them. The dropped final terminator is already there from the clearing.
    if (second)
        std::memcpy(at + META_NAME_OFFSET, META_NAMES_2, sizeof(META_NAMES_2) - 1);
    else
        std::memcpy(at + META_NAME_OFFSET, META_NAMES_1, sizeof(META_NAMES_1) - 1);
}

} // namespace

DVGeneralInfoFiller::DVGeneralInfoFiller(ELThread* mainLoop, PinyinTable* pinyin, DVTDXTransport* transport,
                                         DVGeneralInfoHolder* holder, DVBlockInfoParser* blocks)
    : DVFillerAtStart(mainLoop, transport), m_pinyin(pinyin), m_holder(holder), m_blocks(blocks)
{
    assert(mainLoop && pinyin && holder && blocks);
    m_startupCounter = FIRST_REQUEST;
}

DVGeneralInfoFiller::~DVGeneralInfoFiller() = default;

void DVGeneralInfoFiller::PostAllSteps()
{
    for (int step = 1; step <= GetStepCount(); ++step)
        m_mainLoop->PostMessage(INIT_CODELIST_STEP, step, nullptr);
}

// Throws on a failed send or receive; Fill catches it and releases the lock.
void DVGeneralInfoFiller::exchange(const uint8_t* request, std::size_t length)
{
    m_transport->Send(request, static_cast<int>(length));
    ReceiveReply();
}

// Decodes into a list of its own, so a reply that fails part way adds nothing to records. The
// splice then moves the nodes without copying them.
bool DVGeneralInfoFiller::ParseCodeList(int market, std::list<GeneralInfo>& records, uint16_t& count)
{
    std::list<GeneralInfo> parsed;
    if (!StockReplies::ParseCodeListReply(m_reply.data(), m_replyLength, market, *m_pinyin, parsed, count))
        return false;
    for (GeneralInfo& info : parsed)
        info.kind = static_cast<uint32_t>(m_blocks->GetKindByCode(market, info.code));
    records.splice(records.end(), parsed);
    return true;
}

// Uses number for the count request and one more for each page, and leaves it at the next unused
// one. Starting at 0x1808 with three pages, the count takes 0x1808, the pages 0x1809 to 0x180B,
// and the next market starts at 0x180C.
bool DVGeneralInfoFiller::fillMarket(int market, uint16_t& number)
{
    const uint16_t wireMarket = StockProtocol::WireMarket(market);
    const bool sh = market == SH;
    putStartupHeader(m_countRequest, sizeof(m_countRequest), number, sh ? 0x6C : 0x6B, 8,
                     StockProtocol::CMD_MARKET_COUNT, wireMarket);
    FillerRequest::PutLe32(m_countRequest + StartupRequestHeader::SIZE, COUNT_REQUEST_DATE);
    exchange(m_countRequest, COUNT_REQUEST_SIZE);
    uint16_t total = 0;
    if (!StockReplies::ParseMarketCountReply(m_reply.data(), m_replyLength, total))
        return false;

    uint8_t* request = m_listRequest[marketIndex(market)];
    // Wider than the 16-bit total on purpose: a last page may run past the total, and a 16-bit sum
    // could wrap and keep the loop going. A total of zero asks for no page.
    uint32_t received = 0;
    ++number;
    while (received < total) {
        // The start index is a 16-bit field: it cannot reach past 65,535.
        putStartupHeader(request, LIST_REQUEST_SIZE, number, sh ? 0x6E : 0x6D, 6, StockProtocol::CMD_CODE_LIST,
                         wireMarket);
        FillerRequest::PutLe16(request + StartupRequestHeader::SIZE, received);
        exchange(request, LIST_REQUEST_SIZE);
        std::list<GeneralInfo> records;
        uint16_t count = 0;
        if (!ParseCodeList(market, records, count))
            return false;
        if (count == 0) {
            // Asking again would bring the same empty page without end.
            ELLOG_ERROR((sh ? "SH" : "SZ") << " code list reply without records at " << received << " of "
                                           << total);
            return false;
        }
        // The next page starts where the reply's own record count ends.
        received += count;
        if (sh)
            m_holder->AppendSHCodeList(records);
        else
            m_holder->AppendSZCodeList(records);
        ++number;
    }
    return true;
}

int DVGeneralInfoFiller::Fill()
{
    // Emptied before the lock is tried, so a lock that times out also leaves the holder without
    // lists.
    m_holder->ClearCodeLists();
    std::memset(m_listRequest, 0, sizeof(m_listRequest));
    std::fill(m_reply.begin(), m_reply.end(), 0);
    m_replyLength = 0;
    if (!m_transport->Lock(__FILE__, __LINE__))
        return FILLER_CONNECTION_FAILED;
    // A local copy: a failed fill leaves m_startupCounter as it was, and a repeated fill starts
    // from the same number.
    uint16_t number = m_startupCounter;
    try {
        if (!fillMarket(SZ, number)) {
            // The lock has no guard object, so each way out has to release it itself.
            m_transport->Unlock(__FILE__, __LINE__);
            return FILLER_BAD_REPLY;
        }
        m_mainLoop->PostMessage(INIT_CODELIST_STEP, 1, nullptr);
        ELLOG_INFO("SZ code list filled from net!");
        if (!fillMarket(SH, number)) {
            m_transport->Unlock(__FILE__, __LINE__);
            return FILLER_BAD_REPLY;
        }
        m_mainLoop->PostMessage(INIT_CODELIST_STEP, 2, nullptr);
        ELLOG_INFO("SH code list filled from net!");
        putMetaRequest(m_metaRequest, number, false);
        // The replies to the two file-information requests are received but not decoded; only a
        // failing exchange matters.
        exchange(m_metaRequest, META_REQUEST_SIZE);
        putMetaRequest(m_metaRequest, static_cast<uint16_t>(number + 1), true);
        exchange(m_metaRequest, META_REQUEST_SIZE);
        m_mainLoop->PostMessage(INIT_CODELIST_STEP, 3, nullptr);
    } catch (ELException& e) {
        m_transport->Unlock(__FILE__, __LINE__);
        // A body the transport could not decode counts as a bad reply, anything else as a lost
        // connection.
        const bool badBody = DVTDXTransport::IsFormatError(e);
        ELLOG_ERROR("In function DVGeneralInfoFiller::Fill()" << std::endl << e);
        return badBody ? FILLER_BAD_REPLY : FILLER_CONNECTION_FAILED;
    }
    // Indexing needs no connection, so other users of the transport get it back first.
    m_transport->Unlock(__FILE__, __LINE__);
    m_holder->BuildIndex1();
    m_holder->BuildIndex2();
    // One past the second file-information request, so no number repeats.
    m_startupCounter = static_cast<uint16_t>(number + 2);
    return FILLER_DONE;
}
