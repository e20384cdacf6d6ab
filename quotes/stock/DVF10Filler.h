#pragma once
// A security's F10 (company information): the list of its titled items and
// the text of one item, stored in the security. Called on the stock quote
// loop's thread and on the bond information thread; the fill mutex
// serialises them, and the request and work buffers are used only under it.

#include <cstdint>
#include <list>
#include <string>

#include "DVSecurityFiller.h"
#include "F10ItemRequest.h"

class DVF10Filler final : public DVSecurityFiller
{
public:
    static constexpr std::size_t LIST_REQUEST_SIZE = 24;
    static constexpr std::size_t ITEM_REQUEST_SIZE = 114;

    DVF10Filler(DVTDXTransport* transport, SecurityPoolAccess* pool);
    ~DVF10Filler() override;

    // FillerResults: 0 stored (a list cut short keeps its whole items), 2 no
    // security (or one of a market without a wire byte; nothing sent), 4
    // connection failure, 5 a reply that did not decode (nothing stored; the
    // item's text unchanged).
    int FillList(const SecurityID_t& id);
    int FillItem(const F10ItemRequest& request);

private:
    // Decode the reply in the buffer, as many bytes as were received.
    bool ParseListReply(std::list<F10Item>& items, std::size_t length);
    bool ParseItemReply(std::wstring& text, std::size_t length);
    // Counter, market and code into the request; then lock, send, receive.
    int exchange(uint8_t* request, std::size_t length, const std::shared_ptr<DVSecurity>& security,
                 const char* who);

    uint8_t m_listRequest[LIST_REQUEST_SIZE];
    uint8_t m_itemRequest[ITEM_REQUEST_SIZE];
};
