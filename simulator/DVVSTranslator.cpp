/*
 * Turns a client's byte stream into replies read from the simulated market. OnReceive collects
 * bytes in m_request, FrameRequest finds where the first request ends, ParseRequest picks a reply
 * by the command byte, and a Send method fills m_reply through ReplyWriter and sets m_replyLength,
 * which OnReceive then sends. These steps share the two buffers and the length without a lock, so
 * one request must be finished before the next is parsed.
 */
#include "DVVSTranslator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ByteReader.h"
#include "DVVSDataBase.h"
#include "ELException.h"
#include "ProgramStatics.h"
#include "SocketClient.h"
#include "StockProtocol.h"

namespace {

constexpr std::string_view LogTag = "DVVSTranslator";

using namespace StockProtocol;

// Builds one reply in the cleared buffer from its template; the callers
// check the room before each record.
class ReplyWriter
{
public:
    // Zeroes the whole buffer, so no byte of the previous reply remains, and starts behind the
    // header, which Finish fills in once the body length is known. The writer keeps a raw pointer:
    // the vector must not be resized while it lives.
    ReplyWriter(std::vector<uint8_t>& buffer, const ReplyTemplate& t)
        : m_buffer(buffer.data()), m_size(buffer.size()), m_template(&t)
    {
        std::fill(buffer.begin(), buffer.end(), 0);
        m_position = REPLY_HEADER_SIZE;
        Bytes(t.prefix, t.prefixSize);
    }

    std::size_t Size() const { return m_position; }
    std::size_t Room() const { return m_size - m_position; }

    // Nothing here checks the end of the buffer; a caller must have compared Room with the largest
    // size of its record.
    void Bytes(const void* data, std::size_t n)
    {
        std::memcpy(m_buffer + m_position, data, n);
        m_position += n;
    }
    void U8(uint8_t value) { m_buffer[m_position++] = value; }
    void U16(uint16_t value)
    {
        U8(static_cast<uint8_t>(value & 0xFF));
        U8(static_cast<uint8_t>(value >> 8));
    }
    void F32(float value)
    {
        uint32_t bits = 0;
        // Copies the bit pattern instead of casting the pointer, which would break the aliasing
        // rules; the shifts below then send the low byte first on any host.
        std::memcpy(&bits, &value, sizeof(bits));
        for (int i = 0; i < 4; ++i)
            U8(static_cast<uint8_t>(bits >> (8 * i)));
    }
    // Packed numbers vary in length, so the position moves by what the encoder returns. Values
    // that saturate are only counted here, and Finish logs one line for the whole reply.
    void Number(double value)
    {
        bool clamped = false;
        const int32_t n = RoundHalfAway(value, &clamped);
        if (clamped)
            ++m_clamped;
        m_position += EncodePackedNumber(n, m_buffer + m_position);
    }

    void Clamped() { ++m_clamped; }
    // A figure rounded as Number rounds it, for the differences of rounded
    // figures.
    int64_t Rounded(double value)
    {
        bool clamped = false;
        const int32_t n = RoundHalfAway(value, &clamped);
        if (clamped)
            ++m_clamped;
        // Widened to 64 bits so that the difference of two rounded figures of opposite sign cannot
        // overflow; Number saturates it afterwards if need be.
        return n;
    }
    // Writes the header with the body length; returns the reply length.
    std::size_t Finish()
    {
        if (m_clamped > 0)
            ELLOG_WARN(m_clamped << " numbers of a reply were out of the 32-bit range and saturated");
        ReplyHeader header;
        header.command = m_template->command;
        std::memcpy(header.echo, m_template->echo, 4);
        // Both fields count the bytes behind the header. They are 16 bits wide, so the buffer size
        // has to keep the body below 65536 bytes.
        header.wireLength = header.bodyLength = static_cast<uint16_t>(m_position - REPLY_HEADER_SIZE);
        EncodeReplyHeader(header, m_buffer);
        return m_position;
    }

private:
    uint8_t* m_buffer;
    std::size_t m_size;
    std::size_t m_position = 0;
    std::size_t m_clamped = 0;
    const ReplyTemplate* m_template;
};

// Whole-program tests compare what a client shows with what was served: each
// real-time record goes to this file, as its numbers go on the wire (price
// and the previous close's difference in hundredths) after a line "reply",
// before the reply is sent.
std::FILE* servedRecordFile()
{
    // Opened on the first call and kept for the life of the process, so a later change of the
    // variable has no effect. Null when the variable is unset or empty or the file does not open;
    // callers test for it.
    static std::FILE* const file = [] {
        const char* name = std::getenv("DV_TEST_SERVED_LOG");
        return name != nullptr && name[0] != '\0' ? std::fopen(name, "a") : nullptr;
    }();
    return file;
}

struct TableGroup
{
    uint8_t group;
    const wchar_t* text;
    const char* prefix;
    int market;
};

// A group that is not listed here is not an illegal request: the id list stays empty and the
// client gets a list reply with a count of 0.
constexpr TableGroup TABLE_GROUPS[] = {
    {0, L"收到报价表数据请求: 上海A股", "600", SH},
    {1, L"收到报价表数据请求: 上海B股", "900", SH},
    {2, L"收到报价表数据请求: 深圳A股", "000", SZ},
    {3, L"收到报价表数据请求: 深圳B股", "200", SZ},
    {6, L"收到报价表数据请求: 沪深A股", "000", SZ},
    {7, L"收到报价表数据请求: 沪深B股", "200", SZ},
    {12, L"收到报价表数据请求: 中小板", "002", SZ},
};

} // namespace

// Both buffers get their full size here and keep it: FrameRequest takes m_request.size() as the
// limit of a request, and ReplyWriter takes its room from m_reply.size().
DVVSTranslator::DVVSTranslator(SocketClient* socket, DVVSDataBase* dataBase, std::wostream* log)
    : m_socket(socket),
      m_dataBase(dataBase),
      m_port(QUOTE_PORT),
      m_request(PACKET_BUFFER_SIZE),
      m_reply(PACKET_BUFFER_SIZE),
      m_log(log)
{
}

DVVSTranslator::~DVVSTranslator()
{
    // The slot captures this and the socket outlives the translator, so it has to be disconnected
    // by hand; a plain signals2 connection does not do that when it is destroyed.
    Stop();
    m_receiveConnection.disconnect();
}

void DVVSTranslator::SetLog(std::wostream* log)
{
    // Taking the lock waits for a line being written, so once SetLog(nullptr) returns the old
    // stream is no longer used and may be destroyed.
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_log = log;
}

void DVVSTranslator::SetListenAddress(const std::string& address, int port)
{
    m_bindAddress = address;
    m_port = port;
}

void DVVSTranslator::log(const std::wstring& text)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    if (m_log)
        *m_log << text << std::endl;
}

void DVVSTranslator::log(const std::wstring& text, const SecurityID_t& id)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    if (m_log)
        *m_log << text << L'\n' << id << std::endl;
}

void DVVSTranslator::log(const std::wstring& text, const std::list<SecurityID_t>& ids)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    if (!m_log)
        return;
    *m_log << text << L'\n' << ids.size() << L": \n";
    std::size_t n = 0;
    for (const SecurityID_t& id : ids) {
        *m_log << id;
        if (++n % 8 == 0)
            *m_log << L'\n';
    }
    *m_log << std::endl;
}

void DVVSTranslator::ensureLoaded(const SecurityID_t& id)
{
    // True means that the day file was damaged, not that loading succeeded. The request is
    // answered in either case.
    if (m_dataBase->EnsureLoaded(id))
        log(L"日线文件已损坏，未使用（原文件已另存于旁，详见日志）：", id);
}

void DVVSTranslator::Start()
{
    if (m_started.load())
        return;
    // The address and port reach the socket only here, so a change made while the server is
    // started waits for the next Start that follows a Stop.
    m_socket->SetBindAddress(m_bindAddress);
    m_socket->SetListenPort(m_port);
    // One connection for the object's life: a second would serve each client twice.
    if (!m_receiveConnection.connected())
        m_receiveConnection = m_socket->ConnectReceived([this](const std::string& address) { OnReceive(address); });
    // Set before the socket starts, because OnReceive loops on this flag: a client accepted at
    // once would otherwise be dropped unanswered.
    m_started.store(true);
    m_socket->Start();
    log(L"虚拟服务器启动！");
}

void DVVSTranslator::Stop()
{
    // The exchange lets Stop be called repeatedly, as the destructors do; only the call that finds
    // the flag set closes the socket. Clearing it first also ends the loop in OnReceive after its
    // current step.
    if (!m_started.exchange(false))
        return;
    m_socket->Stop();
    log(L"虚拟服务器关闭！");
}

void DVVSTranslator::OnReceive(const std::string&)
{
    log(L"与客户端建立连接！");
    m_connected.store(true);
    // Counts the bytes at the front of m_request that are not answered yet. With 50 bytes received
    // and a first request of 30, the 20 left are moved to the front and framed again before
    // anything more is received.
    std::size_t have = 0;
    uint8_t* buffer = m_request.data();
    try {
        while (m_started.load()) {
            const std::size_t size = FrameRequest(buffer, have);
            if (size > 0) {
                ParseRequest(buffer, size);
                m_socket->Send(reinterpret_cast<const char*>(m_reply.data()), static_cast<int>(m_replyLength));
                // Requests that came in one segment are answered one by one.
                std::memmove(buffer, buffer + size, have - size);
                have -= size;
                continue;
            }
            // There is room for at least one byte here: FrameRequest rejects a declared size
            // beyond the buffer, so an incomplete request leaves have below m_request.size().
            const int n = m_socket->Receive(reinterpret_cast<char*>(buffer + have),
                                            static_cast<int>(m_request.size() - have), true);
            if (n <= 0) {
                if (have > 0)
                    illegal(__LINE__);  // the client left in the middle of a request
                break;
            }
            have += static_cast<std::size_t>(n);
        }
    } catch (ELException& e) {
        // A malformed request ends this connection only; the lines below run just as after an
        // orderly leave.
        ELLOG_DEBUG(e);
    }
    m_connected.store(false);
    log(L"与客户端连接中断！");
}

std::size_t DVVSTranslator::FrameRequest(const uint8_t* stream, std::size_t have)
{
    if (have < REQUEST_HEADER_SIZE)
        return 0;
    const std::size_t size = DeclaredRequestSize(stream, have);
    // A declared size of 0 would look like an incomplete request for ever, and one beyond the
    // buffer could not be completed, so both have to throw here.
    if (size < REQUEST_HEADER_SIZE || size > m_request.size())
        illegal(__LINE__);
    return have >= size ? size : 0;
}

void DVVSTranslator::illegal(int line)
{
    log(L"非法数据包！");
    throw ELException(__FILE__, line);
}

SecurityID_t DVVSTranslator::readSecurity(const uint8_t* request, std::size_t length)
{
    ByteReader in(request, length);
    uint8_t market = 0;
    char code[CODE_LENGTH];
    if (!in.Skip(Request::SECURITY_MARKET) || !in.ReadU8(market) || !in.Skip(1) || !in.ReadBytes(code, CODE_LENGTH))
        illegal(__LINE__);
    // The code on the wire has no terminating zero, hence the explicit length.
    SecurityID_t id(MarketFromRequestByte(market), std::string(code, CODE_LENGTH));
    if (!IsStockCode(id.code))
        illegal(__LINE__);
    return id;
}

std::list<SecurityID_t> DVVSTranslator::readList(const uint8_t* request, std::size_t length, std::size_t first)
{
    std::list<SecurityID_t> ids;
    ByteReader in(request, length);
    // A request that ends before the list gives an empty list and a reply without records, while a
    // partial entry throws. With six-digit codes an entry takes 7 bytes: 14 bytes give two ids, 15
    // are illegal.
    if (!in.Skip(first))
        return ids;
    while (!in.AtEnd()) {
        uint8_t market = 0;
        char code[CODE_LENGTH];
        if (!in.ReadU8(market) || !in.ReadBytes(code, CODE_LENGTH))
            illegal(__LINE__);  // an entry cut short
        SecurityID_t id(MarketFromRequestByte(market), std::string(code, CODE_LENGTH));
        if (!IsStockCode(id.code))
            illegal(__LINE__);
        ids.push_back(std::move(id));
    }
    // Cut only after the whole list is read, so a bad code beyond the last answered entry still
    // makes the request illegal.
    if (ids.size() > MAX_RT_RECORDS) {
        ELLOG_WARN("Request for " << ids.size() << " securities answered with the first " << MAX_RT_RECORDS);
        ids.resize(MAX_RT_RECORDS);
    }
    return ids;
}

void DVVSTranslator::ParseRequest(const uint8_t* request, std::size_t length)
{
    // Cleared first, so that a request that throws leaves no length of an earlier reply behind.
    m_replyLength = 0;
    ByteReader header(request, length);
    uint8_t command = 0;
    if (length < REQUEST_HEADER_SIZE || !header.Skip(10) || !header.ReadU8(command))
        illegal(__LINE__);
    switch (command) {
    case 4:
        SendCommand4Reply();
        break;
    case 29: {
        const SecurityID_t id = readSecurity(request, length);
        ensureLoaded(id);
        log(L"收到分时数据请求：", id);
        SendTimeShare(id);
        break;
    }
    case 48: {
        const std::list<SecurityID_t> ids{readSecurity(request, length)};
        ensureLoaded(ids.front());
        log(L"收到实时数据请求：", ids);
        SendRealTime(ids);
        break;
    }
    // The two commands differ only in the offset at which their list starts.
    case 49:
    case 62: {
        const std::list<SecurityID_t> ids =
            readList(request, length, command == 49 ? Request::LIST_FIRST_RT_LIST : Request::LIST_FIRST_RT_BATCH);
        for (const SecurityID_t& id : ids)
            ensureLoaded(id);
        log(L"收到实时数据请求：", ids);
        SendRealTime(ids);
        break;
    }
    case 61: {
        ByteReader in(request, length);
        uint8_t group = 0;
        uint16_t start = 0;
        uint16_t rows = 0;
        // The extra 1 is the group byte just read: were the group at offset 12 and the start at
        // 16, 3 bytes would be skipped.
        if (!in.Skip(Request::TABLE_GROUP) || !in.ReadU8(group) || !in.Skip(Request::TABLE_START - Request::TABLE_GROUP - 1)
            || !in.ReadU16(start) || !in.ReadU16(rows))
            illegal(__LINE__);
        int count = rows;
        if (count > static_cast<int>(MAX_RT_RECORDS)) {
            ELLOG_WARN("Quote table of " << count << " rows answered with " << MAX_RT_RECORDS);
            count = static_cast<int>(MAX_RT_RECORDS);
        }
        std::list<SecurityID_t> ids;
        for (const TableGroup& g : TABLE_GROUPS) {
            if (g.group == group) {
                log(g.text);
                m_dataBase->QuoteTable(ids, start, count, g.market, g.prefix);
                break;
            }
        }
        for (const SecurityID_t& id : ids)
            ensureLoaded(id);
        SendRealTime(ids);
        break;
    }
    case 197: {
        const SecurityID_t id = readSecurity(request, length);
        ensureLoaded(id);
        log(L"收到分笔数据请求：", id);
        // A request with the start index and count gets that page; one
        // without them gets the whole day, as before paging.
        ByteReader page(request, length);
        uint16_t start = 0;
        uint16_t count = 0;
        // A request that holds the start but is cut before the count also falls through to the
        // whole day.
        if (page.Skip(Request::TICKS_START) && page.ReadU16(start) && page.ReadU16(count))
            SendTicks(id, start, count);
        else
            SendTicks(id);
        break;
    }
    case 207: {
        const SecurityID_t id = readSecurity(request, length);
        ensureLoaded(id);
        log(L"收到资料数据请求：", id);
        // The reply is the same for every security; the id serves only the loading and the log
        // line.
        SendInfoReply();
        break;
    }
    default:
        illegal(__LINE__);
    }
}

void DVVSTranslator::SendRealTime(const std::list<SecurityID_t>& ids)
{
    const bool one = ids.size() == 1;
    ReplyWriter out(m_reply, one ? RT_ONE_REPLY : RT_LIST_REPLY);
    // The list template's prefix ends with the 16-bit record count. It is patched after the loop,
    // because the loop may stop before the last id.
    const std::size_t countOffset = out.Size() - 2;
    // One clock reading for the whole reply, as RealTimeList takes, but one
    // record at a time: no map of records to build and search.
    const DVVSDataBase::Reading clock = m_dataBase->Now();
    std::FILE* const servedRecords = servedRecordFile();
    if (servedRecords)
        std::fputs("reply\n", servedRecords);
    RTData_t rt;
    uint16_t written = 0;
    for (const SecurityID_t& id : ids) {
        if (out.Room() < RT_RECORD_MAX_SIZE)
            break;
        m_dataBase->RealTimeAt(rt, id, clock);
        const RTStockBlock& s = rt.block.stock;
        const double p = rt.lastPrice;
        // The amount passes through float as it does on the wire, and nine significant digits are
        // enough to tell any two floats apart.
        if (servedRecords)
            std::fprintf(servedRecords, "served %d %.6s %d %d %d %.9g\n", id.market, id.code.c_str(),
                         RoundHalfAway(p * 100), RoundHalfAway((s.prevClose - p) * 100), RoundHalfAway(rt.volume),
                         static_cast<double>(static_cast<float>(s.amount)));
        out.U8(WireMarket(id.market));
        out.Bytes(id.code.data(), CODE_LENGTH);
        out.U16(s.updateCounter);
        // The price goes out in full and the other prices as differences from it, in hundredths: a
        // price of 10.50 with a previous close of 10.30 gives 1050 and then -20. A reader needs
        // the price first to restore the rest.
        out.Number(p * 100);
        out.Number((s.prevClose - p) * 100);
        out.Number((rt.openPrice - p) * 100);
        out.Number((rt.highPrice - p) * 100);
        out.Number((rt.lowPrice - p) * 100);
        out.Number((rt.bidPrice - p) * 100);
        out.Number((rt.askPrice - p) * 100);
        out.Number(rt.volume);
        out.Number(rt.curVolume);
        out.F32(static_cast<float>(s.amount));
        out.Number(rt.sellVolume);
        out.Number(rt.buyVolume);
        out.Number(s.value24 * 100);
        out.Number(s.value32);
        for (int l = 0; l < 5; ++l) {
            out.Number((s.bid[l].price - p) * 100);
            out.Number((s.ask[l].price - p) * 100);
            out.Number(s.bid[l].volume);
            out.Number(s.ask[l].volume);
        }
        const uint8_t gap[3] = {};
        out.Bytes(gap, sizeof(gap));
        for (double value : s.value200)
            out.Number(value * 100);
        // Cut toward zero, unlike the rounded figures above: 1.239 gives 123 and -1.239 gives
        // -123.
        const double rise = std::trunc(s.value224 * 100);
        const double riseLimit = std::numeric_limits<int16_t>::max();
        // Written as a negated comparison so that NaN, for which every comparison is false, is
        // counted too.
        if (!(std::fabs(rise) <= riseLimit))
            out.Clamped();
        // Converting NaN or an out-of-range double to an integer is undefined, so NaN becomes 0
        // and 40000 becomes 32767 before the cast. A negative value goes out in two's complement:
        // -123 as 65413.
        const double riseClamped = std::isnan(rise) ? 0 : std::clamp(rise, -riseLimit, riseLimit);
        out.U16(static_cast<uint16_t>(static_cast<int16_t>(riseClamped)));
        out.U16(s.value232);
        ++written;
    }
    if (servedRecords)
        std::fflush(servedRecords);
    // A single record uses a template without a count, so its prefix must stay as it is. Otherwise
    // the records actually written are stored, low byte first.
    if (!one) {
        m_reply[countOffset] = static_cast<uint8_t>(written & 0xFF);
        m_reply[countOffset + 1] = static_cast<uint8_t>(written >> 8);
    }
    m_replyLength = out.Finish();
}

void DVVSTranslator::SendTimeShare(const SecurityID_t& id)
{
    ReplyWriter out(m_reply, TIMESHARE_REPLY);
    std::list<TSPData_t> points;
    m_dataBase->TimeShareUpTo(points, id, m_dataBase->Now());
    // Differences of the rounded figures: a difference rounded by itself
    // would carry its error into every later point of a price off the grid.
    bool first = true;
    int64_t price = 0;    // hundredths
    int64_t average = 0;  // ten-thousandths
    for (const TSPData_t& point : points) {
        if (out.Room() < POINT_RECORD_MAX_SIZE)
            break;
        const int64_t p = out.Rounded(point.price * 100);
        const int64_t a = out.Rounded(point.average * 10000);
        out.Number(static_cast<double>(p - price));
        // The first average is sent relative to its own price, scaled by 100 to ten-thousandths,
        // and later ones relative to the average before. Price 10.50 and average 10.4875 give 1050
        // and 104875 - 105000 = -125; a next point of 10.52 and 10.49 gives 2 and 25.
        out.Number(static_cast<double>(first ? a - p * 100 : a - average));
        out.Number(point.volume);
        first = false;
        price = p;
        average = a;
    }
    m_replyLength = out.Finish();
}

void DVVSTranslator::SendTicks(const SecurityID_t& id, std::size_t skipNewest, std::size_t count)
{
    ReplyWriter out(m_reply, TICKS_REPLY);
    std::list<TDPData_t> ticks;
    m_dataBase->TicksUpTo(ticks, id, m_dataBase->Now());
    // The minimum keeps the subtraction from wrapping when more is skipped than exists, which
    // leaves an empty page. With 100 ticks, 10 skipped and a count of 20, end is 90, the last 10
    // go, then the first 70, and the ticks at index 70 to 89 remain.
    const std::size_t end = ticks.size() - std::min(skipNewest, ticks.size());
    ticks.erase(std::next(ticks.begin(), static_cast<std::ptrdiff_t>(end)), ticks.end());
    if (ticks.size() > count)
        ticks.erase(ticks.begin(), std::next(ticks.begin(), static_cast<std::ptrdiff_t>(ticks.size() - count)));
    // Starting from 0 makes the first tick of each page carry its full price, so a page can be
    // decoded without the one before it.
    int64_t previous = 0;  // hundredths, rounded as the time-share's
    for (const TDPData_t& tick : ticks) {
        if (out.Room() < TICK_RECORD_MAX_SIZE)
            break;
        const int64_t price = out.Rounded(tick.price * 100);
        out.U16(tick.time);
        out.Number(static_cast<double>(price - previous));
        out.Number(tick.volume);
        out.Number(0);
        out.U8(static_cast<uint8_t>(tick.direction & 0xFF));
        out.U8(0);
        previous = price;
    }
    m_replyLength = out.Finish();
}

void DVVSTranslator::SendInfoReply()
{
    // The template is the whole answer: Finish adds only the header.
    ReplyWriter out(m_reply, F10_LIST_REPLY);
    m_replyLength = out.Finish();
}

void DVVSTranslator::SendCommand4Reply()
{
    ReplyWriter out(m_reply, INDEX_REPLY);
    m_replyLength = out.Finish();
}
