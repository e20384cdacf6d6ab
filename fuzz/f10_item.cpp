// The F10 item decoder on arbitrary packets (the packet as Receive leaves
// it). A refused reply leaves the text as it was; an accepted one holds at
// most the text's limit, no zero character, and is the same when the packet
// is cut to the body its header declares.

#include <string>

#include "ByteReader.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "StockProtocol.h"
#include "StockReplies.h"

DV_FUZZ_TARGET(f10_item)
{
    using DVFuzz::Check;
    std::wstring text = L"kept";
    if (!StockReplies::ParseF10ItemReply(data, size, text)) {
        Check(text == L"kept");
        return 0;
    }
    Check(text.size() <= StockReplies::MAX_F10_TEXT);
    Check(text.find(L'\0') == std::wstring::npos);
    ByteReader in(data, size);
    StockProtocol::ReplyHeader header;
    Check(StockProtocol::DecodeReplyHeader(in, header) && header.bodyLength >= 12 && header.bodyLength <= in.Remaining());
    const std::string cut(reinterpret_cast<const char*>(data), StockProtocol::REPLY_HEADER_SIZE + header.bodyLength);
    std::wstring again;
    Check(StockReplies::ParseF10ItemReply(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), again));
    Check(again == text);
    return 0;
}
