/*
 * Reads replies on the loop's own thread and stores their records with the security they name. Run
 * receives one package into m_data and m_chunks, and HandleReply picks the decoder by the reply's
 * type and runs it over each chunk. The decoders share one list, code and running state per reply,
 * so chunks must be decoded in arrival order. Storing comes first, then waking the filler, then
 * the message to the main loop, so whoever is woken finds the data in place. The last K period
 * outlives a reply, in m_kPeriod.
 */
#include "DVFurFillerLoop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "ByteReader.h"
#include "CodePage.h"
#include "DVFutuGenInfoHolder.h"
#include "DVFutures.h"
#include "DVKDataFiller_Fur.h"
#include "DVTDPDataFiller_Fur.h"
#include "DVTSPDataFiller_Fur.h"
#include "DVZoruTransport.h"
#include "ELException.h"
#include "FuturesProtocol.h"
#include "FuturesQuoteConfig.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "SecurityPoolAccess.h"

namespace {

constexpr std::string_view LogTag = "DVFurFillerLoop";

using namespace FuturesProtocol;

constexpr unsigned IDLE_SLEEP_MS = 10;
// Each head is the sum of the fields its decoder reads before the records: for K, period 1 +
// skipped 1 + code 6 + skipped 2 + count 4 = 14. A first TSP chunk needs 14 + 16 = 30 bytes.
constexpr std::size_t K_HEAD = 14;
constexpr std::size_t TSP_HEAD = 14;
constexpr std::size_t TSP_SUMMARY = 16;
constexpr std::size_t HISTSP_HEAD = 14;
constexpr std::size_t TDP_HEAD = 13;
constexpr std::size_t TDP_ALL_HEAD = 14;
constexpr std::size_t SHORT_CODE_FIELD = 6;  // K, past-day and tick replies
constexpr std::size_t TSP_CODE_FIELD = 12;
constexpr std::size_t F10_CODE_FIELD = 8;
const wchar_t* const F10_TITLE = L"合约信息";

// Prices come in thousandths.
double price(uint32_t thousandths) { return thousandths / 1000.0; }
// The signed overload serves the time-share prices, which are read as signed words: -1500 gives
// -1.5.
double price(int32_t thousandths) { return thousandths / 1000.0; }

// A float of the wire: not above 0 (NaN included) counts as 0.
float positive(float value) { return value > 0 ? value : 0.0f; }

// A float of the wire as a whole number: truncated, saturated at 32 bits.
int32_t whole(float value)
{
    // Written as a negation because every comparison with NaN is false: `value <= 0` would let NaN
    // through to the cast.
    if (!(value > 0))
        return 0;
    // The literal rounds to 2147483648 as a float. The next float below it is 2147483520, which
    // fits, so the cast below cannot overflow.
    if (value >= 2147483647.0f)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

int32_t saturatedSum(int32_t a, int32_t b)
{
    // Added in 64 bits, so 2147483000 + 1000 ends at 2147483647 instead of wrapping. Only the
    // upper end is clamped: the caller adds values from whole() to a total that starts at 0, so
    // neither is negative.
    const int64_t sum = static_cast<int64_t>(a) + b;
    return sum > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(sum);
}

// Minute offset of the bars of a period: a minute bar's time is its end.
int minuteOffset(int period)
{
    // Takes the period number ParseKChunk has set, not the byte of the wire: wire byte 4 is period
    // 2 and gives -5.
    switch (period) {
    case 1: return -1;
    case 2: return -5;
    case 3: return -60;
    default: return 0;
    }
}

bool readText(ByteReader& in, std::size_t at, std::size_t width, std::string& out)
{
    // `at` counts from the reader's present position. ParseKChunk passes 1 after reading the
    // period byte, which puts the code at offset 2 of the chunk.
    return in.Skip(at) && in.ReadFixedText(width, out);
}

} // namespace

DVFurFillerLoop::DVFurFillerLoop(DVZoruTransport* connection, ELThread* mainLoop, SecurityPoolAccess* pool,
                                 const DVFutuGenInfoHolder* holder, const FuturesQuoteConfig* config)
    : m_connection(connection),
      m_mainLoop(mainLoop),
      m_pool(pool),
      m_holder(holder),
      m_config(config),
      m_data(REPLY_DATA_SIZE)
{
}

DVFurFillerLoop::~DVFurFillerLoop() = default;

// Plain stores without a lock, read later by the loop's thread. A null filler is allowed: its
// replies are stored and posted, but wake nobody.
void DVFurFillerLoop::SetFillers(DVKDataFiller_Fur* k, DVTSPDataFiller_Fur* tsp, DVTDPDataFiller_Fur* tdp)
{
    m_kFiller = k;
    m_tspFiller = tsp;
    m_tdpFiller = tdp;
}

void DVFurFillerLoop::Run()
{
    while (!StopRequested()) {
        try {
            if (m_connection->WaitReadable() <= 0) {
                ThreadSleep(IDLE_SLEEP_MS);
                continue;
            }
            uint8_t type = 0;
            const int length = m_connection->ReceivePackage(m_data.data(), m_data.size(), m_chunks, type);
            // A package without data is dropped whole: no filler is woken and no message posted.
            if (length <= 0)
                continue;
            HandleReply(type, m_data.data(), static_cast<std::size_t>(length), m_chunks);
        } catch (ELException& e) {
            // Also reached when the F10 item request fails inside HandleReply. The stop request
            // ends the while loop, so nothing more is read from the closed connection.
            m_connection->Disconnect();
            ELLOG_ERROR(e);
            RequestStop(true);
        }
    }
    ELThread::Run();
}

SecurityID_t DVFurFillerLoop::idOf(const std::string& code) const
{
    // Without a holder every code yields a default-built id, which is still looked up and posted.
    return m_holder ? m_holder->FindSecurityID(code) : SecurityID_t();
}

void DVFurFillerLoop::postNotify(int code, int value, const SecurityID_t& id)
{
    // The payload is released here only when there is no main loop to post to; once posted, it is
    // not touched again.
    SecurityID_t* payload = PayloadPool<SecurityID_t>().Acquire();
    *payload = id;
    if (m_mainLoop)
        m_mainLoop->PostMessage(code, value, payload);
    else
        PayloadPool<SecurityID_t>().Release(payload);
}

void DVFurFillerLoop::HandleReply(uint8_t type, const uint8_t* data, std::size_t length,
                                  const std::vector<FuturesChunk>& chunks)
{
    std::string code;
    int skipped = 0;
    // Captures the code by reference, so it must be called after the chunks are decoded; earlier
    // it would look up an empty code.
    const auto security = [&] { return m_pool ? m_pool->GetSecurity(idOf(code)) : nullptr; };
    switch (type) {
    case TYPE_K: {
        ELLOG_DEBUG("Receive K package");
        std::list<DayData_t> bars;
        for (const FuturesChunk& c : chunks)
            skipped += !ParseKChunk(c.data, c.length, bars, code, m_kPeriod);
        // Reversed once, after all chunks: bars 1, 2 and 3, 4 of two chunks become 4, 3, 2, 1.
        // Reversing chunk by chunk would give 2, 1, 4, 3.
        bars.reverse();
        const auto s = security();
        // The cast of a null pointer is null, so an unknown security and one that is no DVFutures
        // are both passed over here.
        if (auto* futures = dynamic_cast<DVFutures*>(s.get()))
            futures->AddKData(bars, m_kPeriod, true);
        // Woken even when no security took the bars; otherwise the waiting fill would sit until
        // its time-out.
        if (m_kFiller)
            m_kFiller->NotifyReply();
        postNotify(FUR_FILLER_K_NOTIFY, m_kPeriod, idOf(code));
        break;
    }
    case TYPE_TSP: {
        ELLOG_DEBUG("Receive TSP package");
        std::list<TSPData_t> points;
        TSPSummary summary;
        SeriesState state;
        for (const FuturesChunk& c : chunks)
            skipped += !ParseTSPChunk(c.data, c.length, points, summary, code, state);
        const auto s = security();
        if (auto* futures = dynamic_cast<DVFutures*>(s.get()))
            futures->SetTSPData(points);
        if (m_tspFiller)
            m_tspFiller->NotifyReply();
        postNotify(FUR_FILLER_TSP_NOTIFY, 0, idOf(code));
        break;
    }
    case TYPE_HISTSP: {
        ELLOG_DEBUG("Receive TSP his package");
        std::list<TSPData_t> points;
        SeriesState state;
        int day = 0;
        for (const FuturesChunk& c : chunks)
            skipped += !ParseHisTSPChunk(c.data, c.length, day, points, code, state);
        if (const auto s = security())
            s->AddHistoryTSP(day, points);
        if (m_tspFiller)
            m_tspFiller->NotifyReply();
        postNotify(FUR_FILLER_HISTSP_NOTIFY, 0, idOf(code));
        break;
    }
    case TYPE_TDP:
    case TYPE_TDP_ALL: {
        const bool wholeDay = type == TYPE_TDP_ALL;
        ELLOG_DEBUG((wholeDay ? "Receive TDP all package" : "Receive TDP package"));
        std::list<TDPData_t> ticks;
        SeriesState state;
        for (const FuturesChunk& c : chunks) {
            // Each chunk is decoded into a list of its own so that its ticks are shifted exactly
            // once. Shifting the collected list would move the ticks of earlier chunks again.
            std::list<TDPData_t> packet;
            if (!ParseTDPChunk(c.data, c.length, packet, wholeDay, code, state)) {
                ++skipped;
                continue;
            }
            // The market comes from the code this chunk has just set, so the shift has to follow
            // the decoding.
            ShiftTickHours(packet, m_config ? m_config->GetMarketHourShift(idOf(code).market) : 0);
            ticks.splice(ticks.end(), packet);
        }
        const auto s = security();
        if (wholeDay) {
            if (auto* futures = dynamic_cast<DVFutures*>(s.get())) {
                // The ticks are set before the minute bars are built. Whole-day ticks go to a
                // DVFutures only, while those of the other type go to whatever security was found.
                futures->SetTDPData(ticks);
                futures->BuildMinuteKData();
            }
        } else if (s) {
            s->SetTDPData(ticks);
        }
        if (m_tdpFiller)
            m_tdpFiller->NotifyReply();
        postNotify(FUR_FILLER_TDP_NOTIFY, 0, idOf(code));
        break;
    }
    case TYPE_F10_LIST: {
        ELLOG_DEBUG("Receive F10 list package");
        for (const FuturesChunk& c : chunks)
            skipped += !ParseF10ListChunk(c.data, c.length, code);
        // Passes the assembled reply, not a chunk, because the descriptor's offset counts from the
        // start of the whole data. The notification waits for the item reply.
        sendF10Item(idOf(code), code, data, length);
        break;
    }
    case TYPE_F10_ITEM: {
        ELLOG_DEBUG("Receive F10 item package");
        std::wstring text;
        for (const FuturesChunk& c : chunks)
            skipped += !ParseF10ItemChunk(c.data, c.length, text, code);
        if (const auto s = security()) {
            F10Item item;
            item.title = F10_TITLE;
            s->SetF10List({item});
            s->SetF10Text(item, text);
        }
        postNotify(FUR_FILLER_F10_NOTIFY, 0, idOf(code));
        break;
    }
    case TYPE_NO_DATA:
    case TYPE_NO_DATA_2: ELLOG_DEBUG("Receive no data package"); break;
    case TYPE_FILE: break;
    default: ELLOG_DEBUG("Receive unknow package flag is " << static_cast<int>(type)); break;
    }
    if (skipped > 0)
        ELLOG_WARN(skipped << " chunks of a reply of type " << static_cast<int>(type)
                           << " were shorter than their head and left out");
}

void DVFurFillerLoop::sendF10Item(const SecurityID_t& id, const std::string& code, const uint8_t* data,
                                  std::size_t length)
{
    // The descriptor is the list reply's; without it no stale bytes go out.
    if (length < F10_DESCRIPTOR_OFFSET + F10_DESCRIPTOR_SIZE) {
        // The reply must reach 89 + 88 = 177 bytes. m_data is reused, so bytes past `length` may
        // belong to an earlier reply.
        ELLOG_WARN("F10 list reply of " << length << " bytes has no item descriptor; no item asked for");
        return;
    }
    // Zeroed first, so the part of the code field that a short code leaves over does not carry
    // stack contents.
    uint8_t request[F10_ITEM_REQUEST_SIZE] = {};
    PutRequestHeader(request, TYPE_F10_ITEM, F10_ITEM_REQUEST_SIZE - HEADER_SIZE);
    uint8_t* body = request + HEADER_SIZE;
    body[0] = MarketByte(id.market);
    PutCode(body + 1, F10_CODE_FIELD, code);  // the code was read within these 8 bytes
    body[9] = 1;
    // Fills body bytes 10 to 97, behind the market byte, the 8 bytes of code and the 1.
    std::memcpy(body + 10, data + F10_DESCRIPTOR_OFFSET, F10_DESCRIPTOR_SIZE);
    m_connection->Send(request, sizeof(request));
}

bool DVFurFillerLoop::ParseKChunk(const uint8_t* chunk, std::size_t length, std::list<DayData_t>& bars,
                                  std::string& code, int& period)
{
    if (length < K_HEAD)
        return false;
    ByteReader in(chunk, length);
    uint8_t periodCode = 0;
    uint32_t count = 0;
    std::string text;
    if (!in.ReadU8(periodCode) || !readText(in, 1, SHORT_CODE_FIELD, text) || !in.Skip(2) || !in.ReadU32(count))
        return false;
    // Nothing is written to the outputs before this point, which keeps them untouched on failure.
    // Byte 7 becomes period 3 with an offset of -60 minutes, byte 8 becomes period 0 with none.
    switch (periodCode) {
    case 1: period = 1; break;
    case 4: period = 2; break;
    case 7: period = 3; break;
    case 8: period = 0; break;
    default: break;  // the period of the previous K reply
    }
    code = text;
    const int offset = minuteOffset(period);
    // Bounded by both the count and the bytes present: a count of 100 with 70 bytes left gives two
    // bars. Has covers all eight 4-byte fields, so the single reads need no check.
    for (uint32_t read = 0; read < count && in.Has(K_RECORD_SIZE); ++read) {
        uint32_t word = 0, close = 0, open = 0, high = 0, low = 0, settlement = 0;
        float volume = 0, amount = 0;
        in.ReadU32(word);
        in.ReadU32(close);
        in.ReadU32(open);
        in.ReadU32(high);
        in.ReadU32(low);
        in.ReadF32(volume);
        in.ReadF32(amount);
        in.ReadU32(settlement);
        DayData_t bar;
        // Keeps the packed word as received; only the separate date and time fields below take the
        // offset.
        bar.date = static_cast<int32_t>(word);
        DecodePackedTime(word, bar.tradeDate, bar.year, bar.month, bar.day, bar.hour, bar.minute, offset);
        bar.close = price(close);
        bar.open = price(open);
        bar.high = price(high);
        bar.low = price(low);
        // A negative or NaN volume becomes 0 here, and so drops a minute bar at the test below.
        bar.volume = positive(volume);
        bar.amount = positive(amount);
        bar.refPrice = price(settlement);
        // A minute without trade is no bar; a day bar always is.
        if (period == 0 || bar.volume > 0)
            bars.push_back(bar);
    }
    return true;
}

bool DVFurFillerLoop::ParseTSPChunk(const uint8_t* chunk, std::size_t length, std::list<TSPData_t>& points,
                                    TSPSummary& summary, std::string& code, SeriesState& state)
{
    // An empty list marks the reply's first packet, so callers must pass the same list for all
    // chunks of a reply.
    const bool withSummary = points.empty();
    if (length < TSP_HEAD + (withSummary ? TSP_SUMMARY : 0))
        return false;
    ByteReader in(chunk, length);
    std::string text;
    if (!readText(in, 2, TSP_CODE_FIELD, text))
        return false;
    if (withSummary) {
        // Read into a local, so a failed read leaves the caller's summary as it was.
        TSPSummary s;
        if (!in.ReadF32(s.first) || !in.ReadF32(s.second) || !in.ReadI32(s.price) || !in.ReadF32(s.third))
            return false;
        summary = s;
    }
    code = text;
    // This head has no count: records are taken while 24 whole bytes remain, and a shorter rest is
    // ignored.
    while (in.Has(TSP_RECORD_SIZE)) {
        int32_t last = 0, p1 = 0, p2 = 0, p3 = 0;
        float total = 0, second = 0;
        in.ReadI32(last);
        in.ReadF32(total);
        in.ReadF32(second);
        in.ReadI32(p1);
        in.ReadI32(p2);
        in.ReadI32(p3);
        TSPData_t point;
        point.price = price(last);
        point.totalVolume = whole(total);
        point.openInterest = whole(second);
        point.unused32 = price(p1);
        point.askPrice = price(p2);
        point.bidPrice = price(p3);
        // The wire gives running totals, so the volume is the step from the previous one. With 100
        // traded at an average of 10 and a new total of 150 at price 13, the volume is 50 and the
        // average (10 * 100 + 50 * 13) / 150 = 11. Without a rise the average carries over.
        if (point.totalVolume != 0 && point.totalVolume > state.previousTotal) {
            point.volume = point.totalVolume - state.previousTotal;
            state.average = (state.average * state.previousTotal + static_cast<double>(point.volume) * point.price)
                            / point.totalVolume;
        }
        // A zero total is skipped as a base: after 100 and 0, a total of 120 still gives a volume
        // of 20. A lower total above zero does become the base.
        if (point.totalVolume != 0)
            state.previousTotal = point.totalVolume;
        point.average = state.average;
        points.push_back(point);
    }
    return true;
}

bool DVFurFillerLoop::ParseHisTSPChunk(const uint8_t* chunk, std::size_t length, int& day,
                                       std::list<TSPData_t>& points, std::string& code, SeriesState& state)
{
    if (length < HISTSP_HEAD)
        return false;
    ByteReader in(chunk, length);
    std::string text;
    int32_t date = 0;
    if (!readText(in, 2, SHORT_CODE_FIELD, text) || !in.Skip(2) || !in.ReadI32(date))
        return false;
    code = text;
    day = date;
    while (in.Has(HISTSP_RECORD_SIZE)) {
        uint32_t last = 0;
        float volume = 0, second = 0;
        in.ReadU32(last);
        in.ReadF32(volume);
        in.ReadF32(second);
        TSPData_t point;
        point.price = price(last);
        point.volume = whole(volume);
        point.openInterest = whole(second);
        // The reverse of ParseTSPChunk: the wire gives each point's own volume and the total is
        // summed up. Volumes of 10 at 100 and 30 at 104 give a total of 40 and an average of (1000
        // + 3120) / 40 = 103.
        point.totalVolume = saturatedSum(state.previousTotal, point.volume);
        // Avoids dividing by zero before the first trade; until then the average stays 0.
        if (point.totalVolume != 0)
            state.average = (state.average * state.previousTotal + static_cast<double>(point.volume) * point.price)
                            / point.totalVolume;
        state.previousTotal = point.totalVolume;
        point.average = state.average;
        points.push_back(point);
    }
    return true;
}

bool DVFurFillerLoop::ParseTDPChunk(const uint8_t* chunk, std::size_t length, std::list<TDPData_t>& ticks,
                                    bool wholeDay, std::string& code, SeriesState& state)
{
    // A whole-day chunk has one more byte ahead of the code, which moves the code from offset 1 to
    // 2 and the head from 13 to 14 bytes.
    const std::size_t lead = wholeDay ? 1 : 0;
    if (length < (wholeDay ? TDP_ALL_HEAD : TDP_HEAD))
        return false;
    ByteReader in(chunk, length);
    std::string text;
    uint32_t count = 0;
    if (!readText(in, 1 + lead, SHORT_CODE_FIELD, text) || !in.Skip(2) || !in.ReadU32(count))
        return false;
    code = text;
    int32_t previousSecond = 0;  // per packet
    for (uint32_t read = 0; read < count && in.Has(TDP_RECORD_SIZE); ++read) {
        uint32_t word = 0, last = 0, tail = 0;
        float total = 0, second = 0;
        in.ReadU32(word);
        in.ReadU32(last);
        in.ReadF32(total);
        in.ReadF32(second);
        in.ReadU32(tail);
        TDPData_t tick;
        DecodePackedTime(word, tick.tradeDate, tick.year, tick.month, tick.day, tick.hour, tick.minute, 0);
        tick.time = static_cast<uint16_t>(tick.hour * 60 + tick.minute);
        tick.price = price(last);
        tick.totalVolume = whole(total);
        tick.openInterest = whole(second);
        tick.unused56 = static_cast<int32_t>(tail);
        // The base moves only upwards here, unlike in ParseTSPChunk: totals of 100, 90 and 120
        // give the third tick a volume of 20, not 30.
        if (tick.totalVolume != 0 && tick.totalVolume > state.previousTotal) {
            tick.volume = tick.totalVolume - state.previousTotal;
            state.previousTotal = tick.totalVolume;
        }
        // A tick with no open interest leaves the base alone, so 500, 0, 520 gives the last tick a
        // change of 20.
        if (tick.openInterest != 0) {
            tick.openInterestChange = tick.openInterest - previousSecond;
            previousSecond = tick.openInterest;
        }
        ticks.push_back(tick);
    }
    return true;
}

void DVFurFillerLoop::ShiftTickHours(std::list<TDPData_t>& ticks, int hours)
{
    for (TDPData_t& tick : ticks) {
        // The remainder of a negative number is negative in C++, hence the added 24: hour 1 moved
        // by -3 is -2 and becomes 22, and hour 20 moved by 7 becomes 3.
        tick.hour = ((tick.hour + hours) % 24 + 24) % 24;
        tick.time = static_cast<uint16_t>(tick.hour * 60 + tick.minute);
    }
}

bool DVFurFillerLoop::ParseF10ListChunk(const uint8_t* chunk, std::size_t length, std::string& code)
{
    ByteReader in(chunk, length);
    std::string text;
    // Needs no head constant: the read itself fails when fewer than 1 + 8 bytes are there.
    if (!readText(in, 1, F10_CODE_FIELD, text))
        return false;
    code = text;
    return true;
}

bool DVFurFillerLoop::ParseF10ItemChunk(const uint8_t* chunk, std::size_t length, std::wstring& text,
                                        std::string& code)
{
    ByteReader in(chunk, length);
    std::string field;
    if (!readText(in, 1, F10_CODE_FIELD, field))
        return false;
    code = field;
    text.clear();
    // A chunk that has its code but ends at or before offset 98 is a valid item with empty text.
    if (length <= F10_TEXT_OFFSET)
        return true;
    const char* start = reinterpret_cast<const char*>(chunk) + F10_TEXT_OFFSET;
    const std::size_t size = length - F10_TEXT_OFFSET;
    // The search is limited to the chunk because the text may lack a closing zero; it then runs to
    // the chunk's end.
    const void* zero = std::memchr(start, 0, size);
    text = CodePage::GBKToWide(
        std::string_view(start, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : size));
    // Cut after the conversion, so the limit counts wide characters and cannot split a two-byte
    // GBK character.
    if (text.size() > MAX_F10_TEXT)
        text.resize(MAX_F10_TEXT);
    return true;
}
