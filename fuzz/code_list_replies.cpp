// The start-up code-list decoders on arbitrary packets: the first byte picks
// the list reply (Shenzhen or Shanghai) or the market count; the rest is the
// packet as Receive leaves it. An accepted list holds at most its count of
// records, each of six digits with a name and initials within eight bytes,
// and decodes the same from the packet cut to its declared body.

#include <cstring>
#include <list>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "GeneralInfo.h"
#include "PinyinTable.h"
#include "StockProtocol.h"
#include "StockReplies.h"
#include "StockReplyCut.h"

namespace {

using DVFuzz::Check;

// Equal as decoded, the float bit for bit: a NaN from the wire must decode
// the same again, though it equals nothing.
bool sameReplyRecords(const std::list<GeneralInfo>& a, const std::list<GeneralInfo>& b)
{
    if (a.size() != b.size())
        return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x->code != y->code || x->market != y->market || x->name != y->name || x->spell != y->spell
            || x->listWord != y->listWord || x->volumeBase != y->volumeBase
            || std::memcmp(&x->listReal, &y->listReal, sizeof(x->listReal)) != 0)
            return false;
    }
    return true;
}

void codeList(const uint8_t* packet, std::size_t length, int market)
{
    // Not started: every Chinese character has initial 0, as before the
    // builder ends.
    static const PinyinTable pinyin;
    std::list<GeneralInfo> records;
    uint16_t count = 0;
    if (!StockReplies::ParseCodeListReply(packet, length, market, pinyin, records, count)) {
        Check(records.empty());
        return;
    }
    Check(records.size() <= count);
    for (const GeneralInfo& info : records) {
        Check(StockProtocol::IsStockCode(info.code) && info.market == static_cast<uint32_t>(market));
        Check(info.name.size() <= StockReplies::CODE_LIST_NAME_SIZE
              && info.spell.size() <= StockReplies::CODE_LIST_NAME_SIZE);
        Check(info.name.find(L'\0') == std::wstring::npos);
    }
    std::vector<uint8_t> cut;
    uint16_t bodyLength = 0;
    Check(DVFuzz::CutReplyToBody(packet, length, cut, bodyLength));
    std::list<GeneralInfo> again;
    uint16_t countAgain = 0;
    Check(StockReplies::ParseCodeListReply(cut.data(), cut.size(), market, pinyin, again, countAgain));
    Check(sameReplyRecords(again, records) && countAgain == count);
}

void marketCount(const uint8_t* packet, std::size_t length)
{
    uint16_t total = 0x5A5A;
    if (!StockReplies::ParseMarketCountReply(packet, length, total))
        Check(total == 0x5A5A);
}

} // namespace

DV_FUZZ_TARGET(code_list_replies)
{
    if (size < 1)
        return 0;
    const uint8_t* packet = data + 1;
    const std::size_t length = size - 1;
    switch (data[0] % 3) {
    case 0: codeList(packet, length, SZ); break;
    case 1: codeList(packet, length, SH); break;
    case 2: marketCount(packet, length); break;
    }
    return 0;
}
