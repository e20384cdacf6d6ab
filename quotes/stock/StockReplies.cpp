/*
 * Turns the server's reply packets into the records that the stock side works with. Each parser
 * first has bodyOf check the header and narrow a reader to the declared body, then reads fields
 * strictly in wire order, since a packed number has no fixed size and one misread field shifts all
 * that follow. The small read helpers return false when the bytes run out, and the parser then
 * logs and rejects the reply. The parsers keep no state between calls. The compressed flag is not
 * looked at here, so the caller has to unpack a body before handing the packet over.
 */
#include "StockReplies.h"

#include <cctype>
#include <cstring>
#include <string>

#include "ByteReader.h"
#include "CodePage.h"
#include "PinyinTable.h"
#include "ProgramStatics.h"
#include "StockProtocol.h"

namespace {

constexpr std::string_view LogTag = "StockReplies";

using StockProtocol::DecodePackedNumber;

// The reply's body as the header declares it; false when the packet is
// shorter than its header says.
bool bodyOf(const uint8_t* packet, std::size_t length, ByteReader& body, const char* what,
            StockProtocol::ReplyHeader* headerOut = nullptr)
{
    ByteReader in(packet, length);
    StockProtocol::ReplyHeader header;
    if (!StockProtocol::DecodeReplyHeader(in, header)) {
        ELLOG_ERROR(what << " reply shorter than its header: " << length << " bytes");
        return false;
    }
    // Only too few bytes are an error. Bytes beyond the declared body are tolerated and cut off by
    // the narrowed reader below.
    if (header.bodyLength > in.Remaining()) {
        ELLOG_ERROR(what << " reply declares " << header.bodyLength << " body bytes, holds " << in.Remaining());
        return false;
    }
    // The time-share and tick loops run until this reader is at its end, so it must stop at the
    // declared length; otherwise trailing bytes of the buffer would be decoded as records.
    body = ByteReader(in.Current(), header.bodyLength);
    if (headerOut)
        *headerOut = header;
    return true;
}

// Reads one packed number as a price offset from `base` hundredths.
bool readPrice(ByteReader& in, int64_t base, double& price)
{
    int32_t n = 0;
    if (!DecodePackedNumber(in, n))
        return false;
    // The sum is made in 64 bits, so a large base and offset cannot overflow. With base 1234 and a
    // packed -10 the price is 12.24.
    price = static_cast<double>(base + n) / 100.0;
    return true;
}

bool readVolume(ByteReader& in, double& volume)
{
    int32_t n = 0;
    if (!DecodePackedNumber(in, n))
        return false;
    volume = n;
    return true;
}

// Reads one real-time record; on false, rt is partly overwritten and the caller has to drop it.
// The market is both input and output: a market byte other than 0 or 1 leaves it as it was, so
// such a record takes the market of the one before it.
bool readRecord(ByteReader& in, RTData_t& rt, int32_t& market)
{
    uint8_t marketByte = 0;
    char code[StockProtocol::CODE_LENGTH];
    RTStockBlock& s = rt.block.stock;
    int32_t last = 0;
    int32_t ignored = 0;
    float amount = 0;
    if (!in.ReadU8(marketByte) || !in.ReadBytes(code, sizeof(code)) || !in.ReadU16(s.updateCounter)
        || !DecodePackedNumber(in, last))
        return false;
    if (marketByte == 0)
        market = SZ;
    else if (marketByte == 1)
        market = SH;
    rt.market = market;
    rt.code.assign(code, sizeof(code));
    rt.lastPrice = last / 100.0;
    // The four prices are offsets from the last price, not from each other. The two ignored
    // numbers still have to be decoded, because only decoding tells how many bytes they take.
    if (!readPrice(in, last, s.prevClose) || !readPrice(in, last, rt.openPrice) || !readPrice(in, last, rt.highPrice)
        || !readPrice(in, last, rt.lowPrice) || !DecodePackedNumber(in, ignored) || !DecodePackedNumber(in, ignored)
        || !readVolume(in, rt.volume) || !readVolume(in, rt.curVolume) || !in.ReadF32(amount)
        || !readVolume(in, rt.sellVolume) || !readVolume(in, rt.buyVolume))
        return false;
    s.amount = amount;
    int32_t n = 0;
    if (!DecodePackedNumber(in, n))
        return false;
    s.value24 = n / 100.0;
    if (!readVolume(in, s.value32))
        return false;
    // Each level is sent as bid price, ask price, bid volume, ask volume. Its prices are again
    // offsets from the last price, not from the level before: with last 1000, offsets -1 and 2
    // give 9.99 and 10.02.
    for (int level = 0; level < 5; ++level) {
        if (!readPrice(in, last, s.bid[level].price) || !readPrice(in, last, s.ask[level].price)
            || !readVolume(in, s.bid[level].volume) || !readVolume(in, s.ask[level].volume))
            return false;
    }
    if (!in.Skip(3))
        return false;
    for (double& value : s.value200) {
        if (!DecodePackedNumber(in, n))
            return false;
        value = n / 100.0;
    }
    int16_t rise = 0;
    if (!in.ReadI16(rise) || !in.ReadU16(s.value232))
        return false;
    // Integer division, truncating toward zero: 250 gives 2 and -250 gives -2.
    s.value224 = rise / 100;  // whole hundredths only, as the terminal always read it
    rt.bidPrice = s.bid[0].price;
    rt.askPrice = s.ask[0].price;
    return true;
}

// GBK text of a field: up to its first zero, at most maxChars characters;
// a lead byte whose trail byte is not in the text ends it.
std::wstring gbkField(const uint8_t* bytes, std::size_t size, std::size_t maxChars)
{
    std::size_t end = 0;
    std::size_t chars = 0;
    // Steps over whole characters, so that the cut at maxChars or at the field's end cannot split
    // a two-byte one. The bytes B0 A1 41 00 stop at end 3 with two characters; B0 00 stops at once
    // with an empty text.
    while (end < size && bytes[end] != 0 && chars < maxChars) {
        const bool lead = bytes[end] >= 0x81 && bytes[end] <= 0xFE;
        if (!lead) {
            ++end;
        } else if (end + 1 < size && bytes[end + 1] != 0) {
            end += 2;
        } else {
            break;
        }
        ++chars;
    }
    std::wstring text = CodePage::GBKToWide(std::string_view(reinterpret_cast<const char*>(bytes), end));
    // A byte pair the converter does not take may come out as two characters.
    if (text.size() > maxChars)
        text.resize(maxChars);
    return text;
}

// The two texts and the two 32-bit numbers after them make up one list item: 64 + 80 + 4 + 4 = 152
// bytes, which has to stay equal to F10_ITEM_SIZE.
constexpr std::size_t F10_TITLE_SIZE = 64;
constexpr std::size_t F10_FILE_NAME_SIZE = 80;
constexpr std::size_t F10_ITEM_TEXT_OFFSET = 12;

} // namespace

namespace StockReplies {

// Both outputs are emptied first and again when a record fails, so false leaves nothing behind.
// The order list keeps the sequence of the reply and gets an entry for each record, even for an
// identifier that comes twice.
bool ParseRTReply(const uint8_t* packet, std::size_t length, RTRecordMap& records, std::list<SecurityID_t>& order)
{
    records.clear();
    order.clear();
    StockProtocol::ReplyHeader header;
    ByteReader body;
    if (!bodyOf(packet, length, body, "Real-time", &header))
        return false;
    uint16_t count = 1;
    // In the one-record form the body starts with the record itself, so nothing is skipped and the
    // count stays 1. Otherwise two bytes precede the 16-bit count.
    if (header.OneRecordEcho() == 0 && (!body.Skip(2) || !body.ReadU16(count))) {
        ELLOG_ERROR("Real-time reply without a count");
        return false;
    }
    RTData_t rt;
    // Declared outside the loop because readRecord carries it from record to record; Shanghai is
    // the value for a first record with an unknown market byte.
    int32_t market = SH;
    for (uint16_t i = 0; i < count; ++i) {
        if (!readRecord(body, rt, market)) {
            ELLOG_ERROR("Real-time reply record " << i << " of " << count << " does not decode");
            records.clear();
            order.clear();
            return false;
        }
        const SecurityID_t id(rt.market, rt.code);
        records.emplace(id, rt);
        order.push_back(id);
    }
    return true;
}

bool ParseTSPReply(const uint8_t* packet, std::size_t length, bool pastDate, std::list<TSPData_t>& points,
                   float* referencePrice)
{
    points.clear();
    ByteReader body;
    if (!bodyOf(packet, length, body, "Time-share"))
        return false;
    float reference = 0;
    // A past day's reply starts with two bytes and the reference price as a float, six bytes in
    // all; today's starts with four bytes that are skipped. No count is taken from either, so the
    // points run to the end of the body.
    const bool prefixOk = pastDate ? body.Skip(2) && body.ReadF32(reference) : body.Skip(4);
    if (!prefixOk) {
        // A body shorter than its prefix holds no point.
        return true;
    }
    int64_t price = 0;    // hundredths
    int64_t average = 0;  // ten-thousandths
    bool first = true;
    while (!body.AtEnd()) {
        int32_t dp = 0;
        int32_t da = 0;
        int32_t volume = 0;
        if (!DecodePackedNumber(body, dp) || !DecodePackedNumber(body, da) || !DecodePackedNumber(body, volume)) {
            ELLOG_ERROR("Time-share reply point " << points.size() << " does not decode");
            points.clear();
            return false;
        }
        price += dp;
        // The first average is an offset from the first price, scaled from hundredths to
        // ten-thousandths; later ones are offsets from the average before. With price 1000 and da
        // 50 the first is 100050, or 10.0050; a following da of -20 gives 100030, or 10.0030.
        average = first ? price * 100 + da : average + da;
        first = false;
        TSPData_t point;
        point.price = price / 100.0;
        point.average = average / 10000.0;
        // An average of zero or less would be no usable price, so the point's own price stands in
        // for it.
        if (point.average < 0.0001)
            point.average = point.price;
        point.volume = volume;
        points.push_back(point);
    }
    // Only a reply that decodes whole gives its reference price.
    if (pastDate && referencePrice)
        *referencePrice = reference;
    return true;
}

// The ticks hold only records within the trading sessions, while *records counts all that were
// decoded, so the two can differ. On failure the ticks are empty and the count stays 0.
bool ParseTDPReply(const uint8_t* packet, std::size_t length, std::list<TDPData_t>& ticks, std::size_t* records)
{
    ticks.clear();
    std::size_t decoded = 0;
    if (records)
        *records = 0;
    ByteReader body;
    if (!bodyOf(packet, length, body, "Tick"))
        return false;
    // A body too short for its two-byte prefix counts as a reply without ticks, not as an error.
    if (!body.Skip(2))
        return true;
    int64_t price = 0;
    int32_t direction = 2;
    while (!body.AtEnd()) {
        uint16_t minute = 0;
        int32_t dp = 0;
        int32_t volume = 0;
        int32_t further = 0;
        uint8_t dir = 0;
        uint8_t unused = 0;
        if (!body.ReadU16(minute) || !DecodePackedNumber(body, dp) || !DecodePackedNumber(body, volume)
            || !DecodePackedNumber(body, further) || !body.ReadU8(dir) || !body.ReadU8(unused)) {
            ELLOG_ERROR("Tick reply record " << ticks.size() << " does not decode");
            ticks.clear();
            return false;
        }
        ++decoded;
        // Prices are chained from record to record, so the offset must be added even when the
        // session test below drops the record. With offsets 1000, 5 and -2, the third price is
        // 10.03 whether or not the second was kept.
        price += dp;
        // A direction byte above 2 keeps the direction of the record before, which may be one that
        // was dropped; before the first valid byte it is 2.
        if (dir <= 2)
            direction = dir;
        // Minutes since midnight, both ends included: 570 to 690 is 9:30 to 11:30 and 780 to 900
        // is 13:00 to 15:00. A record at 565, or 9:25, is left out.
        if ((minute >= 570 && minute <= 690) || (minute >= 780 && minute <= 900)) {
            TDPData_t tick;
            tick.price = price / 100.0;
            tick.volume = volume;
            tick.time = minute;
            tick.direction = direction;
            ticks.push_back(tick);
        }
    }
    if (records)
        *records = decoded;
    return true;
}

bool ParseKReply(const uint8_t* packet, std::size_t length, bool index, std::list<DayData_t>& bars)
{
    bars.clear();
    ByteReader body;
    if (!bodyOf(packet, length, body, "K"))
        return false;
    uint16_t count = 0;
    if (!body.ReadU16(count)) {
        ELLOG_ERROR("K reply without a count");
        return false;
    }
    int64_t close = 0;  // thousandths, of the bar before
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t date = 0;
        int32_t open = 0;
        int32_t dc = 0;
        int32_t dh = 0;
        int32_t dl = 0;
        int32_t volume = 0;
        float amount = 0;
        // Bars of an index carry four more bytes after the amount. A wrong index flag would shift
        // the reading of the bars from there on.
        if (!body.ReadU32(date) || !DecodePackedNumber(body, open) || !DecodePackedNumber(body, dc)
            || !DecodePackedNumber(body, dh) || !DecodePackedNumber(body, dl) || !DecodePackedNumber(body, volume)
            || !body.ReadF32(amount) || (index && !body.Skip(4))) {
            ELLOG_ERROR("K reply bar " << i << " of " << count << " does not decode");
            bars.clear();
            return false;
        }
        // The open is an offset from the close of the bar before, and close, high and low are
        // offsets from this open, all in thousandths. A first bar with open 10000 and dc 50 gives
        // 10.000 and 10.050; if the next sends open -20, it opens at 10.030.
        const int64_t o = (i == 0 ? 0 : close) + open;
        close = o + dc;
        DayData_t bar;
        bar.date = static_cast<int32_t>(date);
        bar.open = o / 1000.0;
        bar.close = close / 1000.0;
        bar.high = (o + dh) / 1000.0;
        bar.low = (o + dl) / 1000.0;
        bar.volume = volume / 100.0;
        bar.amount = amount;
        bars.push_back(bar);
    }
    return true;
}

bool ParseF10ListReply(const uint8_t* packet, std::size_t length, std::list<F10Item>& items)
{
    items.clear();
    ByteReader body;
    if (!bodyOf(packet, length, body, "F10 list"))
        return false;
    const std::size_t received = StockProtocol::REPLY_HEADER_SIZE + body.Remaining();
    uint16_t count = 0;
    if (!body.ReadU16(count)) {
        ELLOG_ERROR("F10 list reply of " << received << " bytes without its count");
        return false;
    }
    for (uint16_t i = 0; i < count; ++i) {
        // A list cut short is not a failure: the whole items before the cut are kept and the
        // function returns true. For the log, a cut at i = 2 needs 16 + 2 + 3 * 152 = 474 bytes.
        if (body.Remaining() < StockProtocol::F10_ITEM_SIZE) {
            const std::size_t needed = StockProtocol::REPLY_HEADER_SIZE + 2 + StockProtocol::F10_ITEM_SIZE * (i + 1u);
            ELLOG_ERROR(" buffer length wrong! " << "Real buffer length " << received << " expected buffer length "
                                                 << needed);
            break;
        }
        uint8_t title[F10_TITLE_SIZE];
        uint8_t fileName[F10_FILE_NAME_SIZE];
        uint32_t offset = 0;
        uint32_t size = 0;
        // Whole: the room was checked above.
        body.ReadBytes(title, sizeof(title));
        body.ReadBytes(fileName, sizeof(fileName));
        body.ReadU32(offset);
        body.ReadU32(size);
        F10Item item;
        // The character limit equals the byte size, so it cannot take effect before the field
        // ends; only a zero, a broken pair or the field's end stops the text.
        item.title = gbkField(title, sizeof(title), sizeof(title));
        // The name may fill all 80 bytes without a zero, so the length is bounded by the field.
        item.fileName.assign(reinterpret_cast<const char*>(fileName), strnlen(reinterpret_cast<const char*>(fileName),
                                                                              sizeof(fileName)));
        item.index = i;
        item.offset = static_cast<int32_t>(offset);
        item.length = static_cast<int32_t>(size);
        items.push_back(std::move(item));
    }
    return true;
}

bool ParseF10ItemReply(const uint8_t* packet, std::size_t length, std::wstring& text)
{
    ByteReader body;
    if (!bodyOf(packet, length, body, "F10 item"))
        return false;
    if (body.Remaining() < F10_ITEM_TEXT_OFFSET) {
        ELLOG_ERROR("F10 item reply of " << body.Remaining() << " body bytes, under the " << F10_ITEM_TEXT_OFFSET
                                         << " before the text");
        return false;
    }
    body.Skip(F10_ITEM_TEXT_OFFSET);
    // The text ends at its first zero, at the end of the body or at MAX_F10_TEXT characters,
    // whichever comes first. On the failures above, the caller's text is left as it was.
    text = gbkField(body.Current(), body.Remaining(), MAX_F10_TEXT);
    return true;
}

} // namespace StockReplies

namespace {

// A day-file word from a sum of packed numbers; false outside 0 to 2^32 - 1.
bool unsignedWord(int64_t value, uint32_t& word)
{
    // Sums are checked before the cast, which would otherwise wrap a negative price into a huge
    // positive one.
    if (value < 0 || value > static_cast<int64_t>(UINT32_MAX))
        return false;
    word = static_cast<uint32_t>(value);
    return true;
}

bool readCurrentRecord(ByteReader& in, uint32_t tradeDate, const std::function<int(const SecurityID_t&)>& kindOf,
                       SecurityID_t& id, DayFileRecord& record)
{
    uint8_t marketByte = 0;
    char code[StockProtocol::CODE_LENGTH];
    int32_t n[5] = {};
    float amount = 0;
    // A market byte above 1 fails the record, and with it the whole reply, unlike in the real-time
    // records, where the former market is kept.
    if (!in.ReadU8(marketByte) || marketByte > 1 || !in.ReadBytes(code, sizeof(code)))
        return false;
    for (int32_t& value : n)
        if (!DecodePackedNumber(in, value))
            return false;
    if (!in.ReadF32(amount))
        return false;
    id = SecurityID_t(marketByte == 0 ? SZ : SH, std::string(code, sizeof(code)));
    const int64_t close = n[0];
    // Lots are turned into shares at 100 each, in 64 bits: 30000000 lots give 3000000000, too much
    // for a signed 32-bit number but within the record's unsigned word. Without a kindOf function
    // the kind is 0.
    const int64_t volume = StockReplies::IsVolumeInLots(kindOf ? kindOf(id) : 0) ? int64_t{n[4]} * 100 : n[4];
    record = DayFileRecord();
    record.date = tradeDate;
    record.amount = amount;
    // Open, high and low are offsets from the close, which comes first on the wire: close 1000
    // with n[1] = -20 opens at 980. A word out of range rejects the record.
    return unsignedWord(close, record.close) && unsignedWord(close + n[1], record.open)
           && unsignedWord(close + n[2], record.high) && unsignedWord(close + n[3], record.low)
           && unsignedWord(volume, record.volume);
}

} // namespace

namespace StockReplies {

// The second range rests on the order of the kind constants: a kind added between CLOSEFUND and
// ETFFUND would count as traded in lots too.
bool IsVolumeInLots(int kind) { return (kind >= 1 && kind <= 5) || (kind >= CLOSEFUND && kind <= ETFFUND); }

bool ParseCurrentDataReply(const uint8_t* packet, std::size_t length, uint32_t tradeDate,
                           const std::function<int(const SecurityID_t&)>& kindOf, CurrentDataMap& records)
{
    ByteReader body;
    if (!bodyOf(packet, length, body, "Current-data"))
        return false;
    uint16_t count = 0;
    if (!body.ReadU16(count)) {
        ELLOG_ERROR("Current-data reply without a count");
        return false;
    }
    // Records gather here first, so a reply that fails halfway adds nothing to the caller's map.
    CurrentDataMap batch;
    for (uint16_t i = 0; i < count; ++i) {
        SecurityID_t id;
        DayFileRecord record;
        if (!readCurrentRecord(body, tradeDate, kindOf, id, record)) {
            ELLOG_ERROR("Current-data reply record " << i << " of " << count << " does not decode");
            return false;
        }
        batch.emplace(id, record);
    }
    records.insert(batch.begin(), batch.end());  // keeps the records already there
    return true;
}

bool ParseKDownloadReply(const uint8_t* packet, std::size_t length, std::vector<DayFileRecord>& records)
{
    records.clear();
    ByteReader body;
    if (!bodyOf(packet, length, body, "K download"))
        return false;
    if (!body.Skip(K_DOWNLOAD_SKIPPED)) {
        ELLOG_ERROR("K download reply body shorter than its " << K_DOWNLOAD_SKIPPED << " leading bytes");
        return false;
    }
    // Taken before the loop consumes the body. An incomplete last record only gives a warning; the
    // whole records before it are still returned as a success.
    const std::size_t torn = body.Remaining() % RepositoryFiles::DAY_RECORD_SIZE;
    records.reserve(body.Remaining() / RepositoryFiles::DAY_RECORD_SIZE);
    DayFileRecord record;
    while (body.Remaining() >= RepositoryFiles::DAY_RECORD_SIZE && RepositoryFiles::DecodeDayRecord(body, record))
        records.push_back(record);
    if (torn != 0)
        ELLOG_WARN("K download reply ends inside a record: " << torn << " bytes left out");
    return true;
}

} // namespace StockReplies

namespace StockReplies {

namespace {

// Skipped records are logged one by one up to this many a reply, then counted.
constexpr int MAX_SKIPS_LOGGED = 5;

// The ranges are written out so that the answer does not depend on the C locale, and bytes from
// 0x80 up, which may start a GBK pair, are not taken for letters.
bool isAsciiAlnum(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

bool ParseMarketCountReply(const uint8_t* packet, std::size_t length, uint16_t& total)
{
    ByteReader body;
    if (!bodyOf(packet, length, body, "Market count"))
        return false;
    uint16_t value = 0;
    if (!body.ReadU16(value)) {
        ELLOG_ERROR("Market count reply without a count");
        return false;
    }
    // Written only after a full read, so a failed reply leaves the caller's total unchanged.
    total = value;
    return true;
}

// Builds the name and its search initials in one pass over a field of CODE_LIST_NAME_SIZE bytes,
// which needs no closing zero. Letters and digits go into both, lowered in the initials.
void DecodeListName(const uint8_t* bytes, const PinyinTable& pinyin, std::wstring& name, std::string& initials)
{
    name.clear();
    initials.clear();
    std::size_t j = 0;
    while (j < CODE_LIST_NAME_SIZE) {
        const uint8_t c = bytes[j];
        if (c == 0)
            break;
        if (isAsciiAlnum(c)) {
            name += static_cast<wchar_t>(c);
            initials += static_cast<char>(std::tolower(c));
            ++j;
            continue;
        }
        // Kept in the name but left out of the initials, so "*ST" is found as "st".
        if (c == ' ' || c == '*') {
            name += static_cast<wchar_t>(c);
            ++j;
            continue;
        }
        // A two-byte unit: its second byte must be a non-zero byte of the field.
        if (j + 1 >= CODE_LIST_NAME_SIZE || bytes[j + 1] == 0)
            break;
        const char pair[2] = {static_cast<char>(bytes[j]), static_cast<char>(bytes[j + 1])};
        if (c >= 0x80) {
            name += CodePage::GBKToWide(std::string_view(pair, 2));
            initials += pinyin.GetInitialGB(pair);
        } else {
            // Other single-byte characters are also taken in twos, and both bytes go unchanged
            // into name and initials: "-A" adds "-A" to each, without lowering the letter.
            name += static_cast<wchar_t>(static_cast<uint8_t>(pair[0]));
            name += static_cast<wchar_t>(static_cast<uint8_t>(pair[1]));
            initials.append(pair, 2);
        }
        j += 2;
    }
}

bool ParseCodeListReply(const uint8_t* packet, std::size_t length, int market, const PinyinTable& pinyin,
                        std::list<GeneralInfo>& records, uint16_t& count)
{
    ByteReader body;
    if (!bodyOf(packet, length, body, "Code list"))
        return false;
    uint16_t n = 0;
    if (!body.ReadU16(n)) {
        ELLOG_ERROR("Code list reply without a record count");
        return false;
    }
    // The product is formed in 64 bits and compared before any record is read, so a count that the
    // body cannot hold is refused as a whole.
    if (static_cast<uint64_t>(n) * CODE_LIST_RECORD_SIZE > body.Remaining()) {
        ELLOG_ERROR("Code list reply counts " << n << " records, holds " << body.Remaining() / CODE_LIST_RECORD_SIZE);
        return false;
    }
    std::list<GeneralInfo> parsed;
    int skipped = 0;
    for (uint16_t i = 0; i < n; ++i) {
        char code[StockProtocol::CODE_LENGTH];
        uint8_t nameBytes[CODE_LIST_NAME_SIZE];
        GeneralInfo info;
        // The whole records were checked above; a failed read here is our fault.
        if (!body.ReadBytes(code, sizeof(code)) || !body.ReadU16(info.listWord)
            || !body.ReadBytes(nameBytes, sizeof(nameBytes)) || !body.ReadU32(info.volumeBase) || !body.Skip(1)
            || !body.ReadF32(info.listReal) || !body.Skip(4)) {
            ELLOG_ERROR("Code list record " << i << " of " << n << " does not decode");
            return false;
        }
        info.code.assign(code, sizeof(code));
        if (!StockProtocol::IsStockCode(info.code)) {
            if (++skipped <= MAX_SKIPS_LOGGED)
                ELLOG_WARN("Code list record " << i << " skipped: its code is not six digits");
            continue;
        }
        // The records carry no market byte; the caller has to pass the market that it asked for.
        info.market = static_cast<uint32_t>(market);
        DecodeListName(nameBytes, pinyin, info.name, info.spell);
        parsed.push_back(std::move(info));
    }
    if (skipped > MAX_SKIPS_LOGGED)
        ELLOG_WARN("Code list reply: " << skipped << " records skipped in all");
    // Appends to what the caller already has, moving the list nodes without copying. It comes
    // after the loop, so a failed reply leaves the earlier records alone.
    records.splice(records.end(), parsed);
    // The number the server sent, skipped records included, so it can exceed the number of records
    // added.
    count = n;
    return true;
}

bool ParseFileInfoReply(const uint8_t* packet, std::size_t length, uint16_t& units)
{
    ByteReader body;
    if (!bodyOf(packet, length, body, "File information"))
        return false;
    uint16_t value = 0;
    // One leading byte is passed over, then the 16-bit value follows; units is set only when both
    // are there.
    if (!body.Skip(1) || !body.ReadU16(value)) {
        ELLOG_ERROR("File information reply of " << body.Remaining() << " body bytes, needs 3");
        return false;
    }
    units = value;
    return true;
}

bool ParseFileChunkReply(const uint8_t* packet, std::size_t length, const uint8_t*& data, std::size_t& size)
{
    ByteReader body;
    if (!bodyOf(packet, length, body, "File chunk"))
        return false;
    if (!body.Skip(CHUNK_SKIPPED)) {
        ELLOG_ERROR("File chunk reply of " << length << " bytes, needs "
                                            << StockProtocol::REPLY_HEADER_SIZE + CHUNK_SKIPPED);
        return false;
    }
    // Points into the caller's packet, not to a copy, so it holds only as long as that buffer is
    // neither reused nor freed. The size can be 0 when nothing follows the skipped bytes.
    data = body.Current();
    size = body.Remaining();
    return true;
}

} // namespace StockReplies

namespace {

// The identifier of a record's market byte and six code bytes; false, with
// a log line, for one that the holders could not keep.
bool recordID(uint8_t marketByte, const char* code, const char* what, SecurityID_t& id)
{
    const std::string text(code, StockProtocol::CODE_LENGTH);
    // An unusable record is reported and left out by itself; the callers go on with the next one.
    if (marketByte > 1 || !StockProtocol::IsStockCode(text)) {
        ELLOG_WARN(what << " record of market byte " << int(marketByte) << " and code \"" << text << "\" left out");
        return false;
    }
    id = SecurityID_t(marketByte == 0 ? SZ : SH, text);
    return true;
}

bool readFloats(ByteReader& in, double* out, std::size_t n)
{
    // The wire has 32-bit floats and the records hold doubles, so each value is read into a float
    // and then widened.
    for (std::size_t i = 0; i < n; ++i) {
        float f = 0;
        if (!in.ReadF32(f))
            return false;
        out[i] = f;
    }
    return true;
}

// A month as the server sends it, a float; truncated toward zero.
bool reportMonth(float f, uint32_t& month)
{
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too. The bounds keep the cast defined: -0.5 becomes 0 and 202403.0 becomes 202403, while -1
    // and 2^32 are refused.
    if (!(f > -1.0f && f < 4294967296.0f))
        return false;
    month = static_cast<uint32_t>(f);
    return true;
}

} // namespace

namespace StockReplies {

bool ParseBaseFinanceReply(const uint8_t* packet, std::size_t length, BaseFinanceRecords& records)
{
    records.clear();
    ByteReader body;
    if (!bodyOf(packet, length, body, "Base financial data"))
        return false;
    uint16_t count = 0;
    // One check covers all records, which have a fixed size. The reads in the loop ignore their
    // results because of it, so a field added there needs the record size changed as well.
    if (!body.ReadU16(count) || !body.Has(uint64_t(count) * BASE_FINANCE_RECORD_SIZE)) {
        ELLOG_ERROR("Base financial data reply of " << count << " records holds " << body.Remaining() << " bytes");
        return false;
    }
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t market = 0;
        char code[StockProtocol::CODE_LENGTH];
        DBFField_t r;
        float month = 0;
        // Checked whole above, so no read below fails.
        body.ReadU8(market);
        body.ReadBytes(code, sizeof(code));
        // The wire order differs from the order in memory: values[6] comes first, ahead of the
        // integers, then values 0 to 5, then 7 to 29, which makes 30 in all.
        readFloats(body, &r.values[6], 1);
        body.ReadU16(r.short1);
        body.ReadU16(r.short2);
        body.ReadU32(r.integer1);
        body.ReadU32(r.integer2);
        readFloats(body, &r.values[0], 6);
        readFloats(body, &r.values[7], 23);
        body.ReadF32(month);
        SecurityID_t id;
        // The record has been read to its end by now, so leaving it out keeps the reader at the
        // start of the next one.
        if (!recordID(market, code, "Base financial data", id))
            continue;
        if (!reportMonth(month, r.reportMonth)) {
            ELLOG_WARN("Base financial data of " << id << "left out: report month " << month);
            continue;
        }
        records.emplace_back(id, r);
    }
    return true;
}

bool ParseCapitalChangeReply(const uint8_t* packet, std::size_t length, CapitalChangeRecords& records)
{
    records.clear();
    ByteReader body;
    if (!bodyOf(packet, length, body, "Capital change"))
        return false;
    uint16_t securities = 0;
    if (!body.ReadU16(securities)) {
        ELLOG_ERROR("Capital change reply without its count");
        return false;
    }
    CapitalChangeRecords decoded;
    for (uint16_t s = 0; s < securities; ++s) {
        uint8_t market = 0;
        char code[StockProtocol::CODE_LENGTH];
        uint16_t n = 0;
        // The size of each security's block depends on its own count, so the room is checked block
        // by block; the inner reads rely on this check.
        if (!body.ReadU8(market) || !body.ReadBytes(code, sizeof(code)) || !body.ReadU16(n)
            || !body.Has(uint64_t(n) * CAPITAL_CHANGE_RECORD_SIZE)) {
            ELLOG_ERROR("Capital change reply of " << securities << " securities cut short at the " << s + 1
                                                   << "th, " << body.Remaining() << " bytes left");
            return false;
        }
        std::list<GBBQ_t> list;
        for (uint16_t i = 0; i < n; ++i) {
            GBBQ_t g;
            body.ReadU8(g.market);
            body.ReadBytes(g.code, sizeof(g.code));
            body.ReadU8(g.codeEnd);
            body.ReadU32(g.date);
            body.ReadU8(g.category);
            body.ReadBytes(g.values, sizeof(g.values));
            list.push_back(g);
        }
        SecurityID_t id;
        // The identifier comes from the block's heading; the market and code inside each entry are
        // stored as sent, without comparison. A security without entries is dropped with no log
        // line.
        if (n > 0 && recordID(market, code, "Capital change", id))
            decoded.emplace_back(id, std::move(list));
    }
    // Handed over only when the whole reply has decoded; after a failure the caller's list is
    // empty, because it was cleared at the start.
    records = std::move(decoded);
    return true;
}

} // namespace StockReplies
