/*
 * Fetches a security's F10 list of items and the text of a single item. FillList and FillItem
 * follow the same path: find the security, complete a request buffer prepared in the constructor,
 * exchange it, decode m_reply, and store the result in the security only when all of that worked.
 * An item request is built from an F10Item, the type that FillList stores. Both hold m_fillMutex
 * throughout, because the request and reply buffers are reused by each call.
 */
#include "DVF10Filler.h"

#include <algorithm>
#include <cstring>

#include "DVTDXTransport.h"
#include "FillerRequest.h"
#include "FillerResult.h"
#include "ProgramStatics.h"
#include "SecurityPoolAccess.h"
#include "StockReplies.h"

namespace {

constexpr std::string_view LogTag = "DVF10Filler";

// Bytes not listed are zero, here and in the item template; exchange and FillItem write the
// variable fields over them.
constexpr uint8_t LIST_TEMPLATE[DVF10Filler::LIST_REQUEST_SIZE] = {
    0x0C, 0x00, 0x00, 0x9B, 0x00, 0x01, 14, 0x00, 14, 0x00, 0xCF, 0x02};
constexpr uint8_t ITEM_TEMPLATE[DVF10Filler::ITEM_REQUEST_SIZE] = {
    0x0C, 0x00, 0x00, 0x9C, 0x00, 0x01, 104, 0x00, 104, 0x00, 0xD0, 0x02};

// The fields lie back to back: the index takes 20 and 21, the file name 22 to 101, the offset 102
// to 105 and the length 106 to 109.
constexpr std::size_t ITEM_INDEX = 20;
constexpr std::size_t ITEM_FILE_NAME = 22;
constexpr std::size_t ITEM_FILE_NAME_SIZE = 80;
constexpr std::size_t ITEM_OFFSET = 102;
constexpr std::size_t ITEM_LENGTH = 106;

} // namespace

DVF10Filler::DVF10Filler(DVTDXTransport* transport, SecurityPoolAccess* pool) : DVSecurityFiller(transport, pool)
{
    std::memcpy(m_listRequest, LIST_TEMPLATE, sizeof(m_listRequest));
    std::memcpy(m_itemRequest, ITEM_TEMPLATE, sizeof(m_itemRequest));
}

DVF10Filler::~DVF10Filler() = default;

// REQUIRES: m_fillMutex held. Writes what both requests have in common: the request number in
// bytes 1 and 2, the market in 12 and the code from 14 on.
int DVF10Filler::exchange(uint8_t* request, std::size_t length, const std::shared_ptr<DVSecurity>& security,
                          const char* who)
{
    FillerRequest::PutLe16(request + 1, NextRequestNumber());
    request[12] = StockProtocol::WireMarket(security->GetMarket());
    request[13] = 0;
    FillerRequest::PutCode(request + 14, security->GetCode());
    // Leaves no bytes of an earlier reply behind a shorter new one.
    std::fill(m_reply.begin(), m_reply.end(), 0);
    return ExchangeLocked(request, static_cast<int>(length), who);
}

// The length is cut to the buffer's size, so the decoder is never told of more bytes than m_reply
// holds.
bool DVF10Filler::ParseListReply(std::list<F10Item>& items, std::size_t length)
{
    return StockReplies::ParseF10ListReply(m_reply.data(), std::min(length, m_reply.size()), items);
}

bool DVF10Filler::ParseItemReply(std::wstring& text, std::size_t length)
{
    return StockReplies::ParseF10ItemReply(m_reply.data(), std::min(length, m_reply.size()), text);
}

int DVF10Filler::FillList(const SecurityID_t& id)
{
    ELLOG_DEBUG("Fill F10 list " << id);
    std::lock_guard<std::mutex> fill(m_fillMutex);
    const std::shared_ptr<DVSecurity> security = SecurityToAsk(id, "F10 list fill");
    if (!security)
        return FILLER_NO_SECURITY;
    if (const int result = exchange(m_listRequest, LIST_REQUEST_SIZE, security, "DVF10Filler::FillList()");
        result != FILLER_DONE)
        return result;
    // Decoded into a local list, so after a bad reply the security keeps the list it had.
    std::list<F10Item> items;
    if (!ParseListReply(items, m_replyLength))
        return FILLER_BAD_REPLY;
    security->SetF10List(items);
    return FILLER_DONE;
}

int DVF10Filler::FillItem(const F10ItemRequest& request)
{
    ELLOG_DEBUG("Fill F10 item " << request.id);
    std::lock_guard<std::mutex> fill(m_fillMutex);
    const std::shared_ptr<DVSecurity> security = SecurityToAsk(request.id, "F10 item fill");
    if (!security)
        return FILLER_NO_SECURITY;
    const F10Item& item = request.item;
    // Only the low 16 bits fit the field: an index of 65537 would go out as 1.
    FillerRequest::PutLe16(m_itemRequest + ITEM_INDEX, static_cast<uint32_t>(item.index) & 0xFFFF);
    // The buffer still holds the previous item's name; without the clearing, a 10-byte name after
    // a 12-byte one would keep its last two bytes. A name of 80 bytes or more is cut to 80 and
    // fills the field with no zero after it.
    std::memset(m_itemRequest + ITEM_FILE_NAME, 0, ITEM_FILE_NAME_SIZE);
    std::memcpy(m_itemRequest + ITEM_FILE_NAME, item.fileName.data(),
                std::min(item.fileName.size(), ITEM_FILE_NAME_SIZE));
    FillerRequest::PutLe32(m_itemRequest + ITEM_OFFSET, static_cast<uint32_t>(item.offset));
    FillerRequest::PutLe32(m_itemRequest + ITEM_LENGTH, static_cast<uint32_t>(item.length));
    if (const int result = exchange(m_itemRequest, ITEM_REQUEST_SIZE, security, "DVF10Filler::FillItem()");
        result != FILLER_DONE)
        return result;
    std::wstring text;
    if (!ParseItemReply(text, m_replyLength))
        return FILLER_BAD_REPLY;
    // The item goes along with the text, so the security is told which entry the text belongs to.
    security->SetF10Text(item, text);
    return FILLER_DONE;
}
