// The shared stock reply decoders on arbitrary packets. The first byte picks
// the decoder (real-time, today's time-share, a past day's time-share, ticks,
// F10 list, a stock's day bars, an index's day bars); the rest is the packet
// as Receive leaves it. A failed decode
// leaves every output empty; a good one agrees with its counts and gives the
// same result when the packet is cut to the body its header declares, so no
// decoder reads past that body.

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "ByteReader.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "StockProtocol.h"
#include "StockReplies.h"
#include "StockReplyCut.h"

namespace {

using DVFuzz::Check;
using DVFuzz::CutReplyToBody;
using StockProtocol::REPLY_HEADER_SIZE;

using DVFuzz::SameBits;

// Compares two decodes of one packet field by field, not as raw memory, so padding cannot make
// equal records differ.
bool sameRecord(const RTData_t& a, const RTData_t& b)
{
    const RTStockBlock& s = a.block.stock;
    const RTStockBlock& t = b.block.stock;
    bool same = a.market == b.market && a.code == b.code && SameBits(a.lastPrice, b.lastPrice)
                && SameBits(a.openPrice, b.openPrice) && SameBits(a.highPrice, b.highPrice)
                && SameBits(a.lowPrice, b.lowPrice) && SameBits(a.volume, b.volume)
                && SameBits(a.curVolume, b.curVolume) && SameBits(a.buyVolume, b.buyVolume)
                && SameBits(a.sellVolume, b.sellVolume) && SameBits(s.prevClose, t.prevClose)
                && SameBits(s.amount, t.amount) && s.updateCounter == t.updateCounter && s.value232 == t.value232
                && SameBits(s.value224, t.value224);
    for (int l = 0; l < 5; ++l)
        same = same && SameBits(s.bid[l].price, t.bid[l].price) && SameBits(s.ask[l].volume, t.ask[l].volume);
    return same;
}

// Reads a little-endian 16-bit number at an offset counted from the start of the body, so bytes 34
// 12 give 0x1234. It checks no bounds: the caller must first know that the body holds offset + 2
// bytes.
uint16_t bodyU16(const uint8_t* packet, std::size_t offset)
{
    return static_cast<uint16_t>(packet[REPLY_HEADER_SIZE + offset] | (packet[REPLY_HEADER_SIZE + offset + 1] << 8));
}

// Decodes into containers that already hold an entry, so a failure that forgets to clear them
// shows up, as does a success that adds to them. The packet cut to its body is then decoded into
// fresh containers and compared.
void realTime(const uint8_t* packet, std::size_t length)
{
    RTRecordMap records;
    std::list<SecurityID_t> order;
    records.emplace(SecurityID_t(SH, "999999"), RTData_t());  // left over from a previous reply
    order.push_back(SecurityID_t(SH, "999999"));
    const bool ok = StockReplies::ParseRTReply(packet, length, records, order);
    if (!ok) {
        Check(records.empty() && order.empty());
        return;
    }
    std::vector<uint8_t> cut;
    uint16_t bodyLength = 0;
    Check(CutReplyToBody(packet, length, cut, bodyLength));
    // A zero in this header byte marks a reply that carries its own record count at body offset 2;
    // any other value means exactly one record.
    const bool counted = packet[8] == 0;
    // A counted body too short to hold the count field, under 4 bytes, is expected to give no
    // records.
    const std::size_t count = counted ? (bodyLength >= 4 ? bodyU16(packet, 2) : 0) : 1;
    Check(order.size() == count);
    // The order list keeps repeats while the map holds one record per identifier: A, B, A gives an
    // order of 3 and 2 records.
    const std::set<SecurityID_t> distinct(order.begin(), order.end());
    Check(records.size() == distinct.size());
    for (const SecurityID_t& id : order)
        Check(records.count(id) == 1);

    RTRecordMap again;
    std::list<SecurityID_t> againOrder;
    Check(StockReplies::ParseRTReply(cut.data(), cut.size(), again, againOrder));
    // With equal map sizes, finding each key of the first map in the second proves that the key
    // sets match.
    Check(againOrder == order && again.size() == records.size());
    for (const auto& [id, record] : records)
        Check(again.count(id) == 1 && sameRecord(again.at(id), record));
}

// Covers both kinds of time-share reply; pastDate must be the same in both decodes, since it is
// part of how the packet is read.
void timeShare(const uint8_t* packet, std::size_t length, bool pastDate)
{
    // One leftover point, which a failed decode has to remove.
    std::list<TSPData_t> points(1);
    float reference = -1.5f;  // a value no reply is expected to carry
    const bool ok = StockReplies::ParseTSPReply(packet, length, pastDate, points, &reference);
    if (!ok) {
        Check(points.empty());
        // Unlike the list, the reference value is not cleared on failure but must keep what the
        // caller put there.
        Check(reference == -1.5f);
        return;
    }
    std::vector<uint8_t> cut;
    uint16_t bodyLength = 0;
    Check(CutReplyToBody(packet, length, cut, bodyLength));
    // A point takes at least 3 bytes, so a 10-byte body can give no more than 3 points.
    Check(points.size() <= bodyLength / 3u);
    std::list<TSPData_t> again;
    float againReference = -1.5f;
    Check(StockReplies::ParseTSPReply(cut.data(), cut.size(), pastDate, again, &againReference));
    // The reference is compared as bytes because arbitrary input may yield a NaN, which would not
    // equal itself under ==.
    Check(again.size() == points.size() && std::memcmp(&reference, &againReference, sizeof(float)) == 0);
    auto a = again.begin();
    for (const TSPData_t& point : points) {
        Check(SameBits(point.price, a->price) && SameBits(point.average, a->average) && point.volume == a->volume);
        ++a;
    }
}

// Checks the limits each tick must keep, then that the cut packet gives the same ticks in the same
// order.
void ticks(const uint8_t* packet, std::size_t length)
{
    std::list<TDPData_t> out(1);
    const bool ok = StockReplies::ParseTDPReply(packet, length, out);
    if (!ok) {
        Check(out.empty());
        return;
    }
    std::vector<uint8_t> cut;
    uint16_t bodyLength = 0;
    Check(CutReplyToBody(packet, length, cut, bodyLength));
    // At least 7 bytes stand behind each tick: a 20-byte body allows 2.
    Check(out.size() <= bodyLength / 7u);
    for (const TDPData_t& tick : out) {
        // Both ranges include their ends, so 690 and 780 pass while 691 to 779 fail.
        Check((tick.time >= 570 && tick.time <= 690) || (tick.time >= 780 && tick.time <= 900));
        Check(tick.direction >= 0 && tick.direction <= 2);
    }
    std::list<TDPData_t> again;
    Check(StockReplies::ParseTDPReply(cut.data(), cut.size(), again));
    Check(again.size() == out.size());
    auto a = again.begin();
    for (const TDPData_t& tick : out) {
        Check(SameBits(tick.price, a->price) && tick.volume == a->volume && tick.time == a->time
              && tick.direction == a->direction);
        ++a;
    }
}

// Differs from the other counted lists in that a count larger than the body is no failure: the
// list is just shorter.
void f10List(const uint8_t* packet, std::size_t length)
{
    std::list<F10Item> items(1);
    const bool ok = StockReplies::ParseF10ListReply(packet, length, items);
    if (!ok) {
        Check(items.empty());
        return;
    }
    std::vector<uint8_t> cut;
    uint16_t bodyLength = 0;
    Check(CutReplyToBody(packet, length, cut, bodyLength));
    // A count beyond the body keeps the whole items before the short one.
    Check(bodyLength >= 2);
    // The subtraction is unsigned and would wrap for a body under 2 bytes, which the check above
    // rules out. If the count says 5 and the body has room for 3 whole items, 3 are expected.
    const std::size_t whole = (bodyLength - 2u) / StockProtocol::F10_ITEM_SIZE;
    Check(items.size() == std::min<std::size_t>(bodyU16(packet, 0), whole));
    int32_t index = 0;
    for (const F10Item& item : items) {
        // Indexes run from 0 without gaps, in list order.
        Check(item.index == index++);
        // The texts must end before any NUL, so padding from a fixed-width field may not reach the
        // caller.
        Check(item.fileName.size() <= 80 && item.fileName.find('\0') == std::string::npos);
        Check(item.title.size() <= 64 && item.title.find(L'\0') == std::wstring::npos);
    }
    std::list<F10Item> again;
    Check(StockReplies::ParseF10ListReply(cut.data(), cut.size(), again));
    Check(again.size() == items.size());
    auto a = again.begin();
    for (const F10Item& item : items) {
        Check(item.title == a->title && item.fileName == a->fileName && item.offset == a->offset
              && item.length == a->length);
        ++a;
    }
}

// The index flag changes the size of a bar, so both decodes must get the same one.
void dayBars(const uint8_t* packet, std::size_t length, bool index)
{
    std::list<DayData_t> bars(1);
    const bool ok = StockReplies::ParseKReply(packet, length, index, bars);
    if (!ok) {
        Check(bars.empty());
        return;
    }
    std::vector<uint8_t> cut;
    uint16_t bodyLength = 0;
    Check(CutReplyToBody(packet, length, cut, bodyLength));
    // A bar takes a date, five numbers of a byte at least and the amount,
    // and an index's four bytes more.
    Check(bodyLength >= 2 && bars.size() == bodyU16(packet, 0));
    // The 2 is the count field. Ten index bars need at least 2 + 10 * 17 = 172 bytes, ten stock
    // bars 132.
    Check(2 + bars.size() * (index ? 17u : 13u) <= bodyLength);
    std::list<DayData_t> again;
    Check(StockReplies::ParseKReply(cut.data(), cut.size(), index, again));
    Check(again.size() == bars.size());
    // The second list is walked in step with the first; the equal sizes checked above keep this
    // iterator from passing its end.
    auto a = again.begin();
    for (const DayData_t& bar : bars) {
        Check(bar.date == a->date && SameBits(bar.open, a->open) && SameBits(bar.close, a->close)
              && SameBits(bar.high, a->high) && SameBits(bar.low, a->low) && SameBits(bar.volume, a->volume)
              && SameBits(bar.amount, a->amount));
        // These fields are not filled from a day-bar reply and must come out as zero.
        Check(bar.refPrice == 0 && bar.tradeDate == 0 && bar.hour == 0 && bar.minute == 0);
        ++a;
    }
}

} // namespace

// Hands the packet to one checker, which decodes it, cuts it to its declared body and decodes it
// again. A one-byte input is still useful: it tests a packet of length 0.
DV_FUZZ_TARGET(stock_replies)
{
    if (size < 1)
        return 0;
    const uint8_t* packet = data + 1;
    const std::size_t length = size - 1;
    // The remainder gives every first byte a decoder: 9 leads to case 2, a past day's time-share.
    switch (data[0] % 7) {
    case 0: realTime(packet, length); break;
    case 1: timeShare(packet, length, false); break;
    case 2: timeShare(packet, length, true); break;
    case 3: ticks(packet, length); break;
    case 4: f10List(packet, length); break;
    case 5: dayBars(packet, length, false); break;
    case 6: dayBars(packet, length, true); break;
    }
    return 0;
}
