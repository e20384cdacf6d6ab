/*
 * Answers a quote client's requests from the loaded demo data as the market stands at a settable
 * clock. A frame goes to State::answer, which decodes it, checks the login on the request port and
 * hands it to the code for its kind; Step advances the clock and pushes quotes to the subscribed
 * connections. Quotes, charts and ticks all build on daySoFar, which works out a contract's day up
 * to the clock, so replies at one clock agree. State is shared with the server's responders: its
 * market data stays fixed, its clock is atomic, and a mutex guards logins, keys and subscriptions.
 */
#include "FuturesDemoMarket.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "ClientRequest.h"
#include "CodePage.h"
#include "FuturesBlockEncoder.h"
#include "FuturesRTPush.h"

namespace FuturesServer {

namespace {

// At five seconds a step this is 12, the twelfths the helpers below speak of.
constexpr int STEPS_PER_MINUTE = 60 / FuturesDemoMarket::STEP_SECONDS;
// Server time is minutes since midnight UTC; the exchanges keep UTC+8.
constexpr int EXCHANGE_UTC_OFFSET = 480;

constexpr uint8_t PERIOD_DAY = 8;
constexpr uint8_t PERIOD_1 = 1;
constexpr uint8_t PERIOD_5 = 4;
constexpr uint8_t PERIOD_60 = 7;
// Bars sent for one K request: five years of days fit.
constexpr std::size_t MAX_K_BARS = 2000;
constexpr uint8_t DEFAULT_RECENT_TICKS = 30;
// Records per packet: well inside a client's 32,758-byte packet.
constexpr std::size_t RECORDS_PER_PACKET = 1000;
constexpr std::size_t RT_RECORDS_PER_CHUNK = 64;
// A monitor reads a reply into 32,768 bytes: a push larger than this goes
// as several replies.
constexpr std::size_t RT_REPLY_DATA = 30000;
// Smaller chunks go raw: a compressed one could end below the 20 bytes a
// first packet needs.
constexpr std::size_t COMPRESS_FROM = 256;
// Keys from a step 1 that no step 2 follows would pile up; past this many the oldest is dropped,
// and its login has to start again.
constexpr std::size_t MAX_ISSUED_KEYS = 1024;

constexpr std::size_t LOGIN_REPLY_BODY = 128;
constexpr std::size_t LOGIN_KEY_AT = 118;  // body offset: packet bytes 128-131
constexpr std::size_t EMPTY_LIST_BODY = 10;
constexpr std::size_t F10_LIST_SIZE = 177;
// The descriptor fills the list reply to its end: 89 + 88 = 177.
constexpr std::size_t F10_DESCRIPTOR_AT = 89;
constexpr std::size_t F10_TEXT_AT = 98;

// --- bytes -------------------------------------------------------------

void appendU16(std::string& out, uint16_t v)
{
    // Low byte first: 0x1234 goes out as 34 12. appendU32 keeps the same order.
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void appendU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void appendF32(std::string& out, float f)
{
    // Copies the float's bit pattern; a cast would turn 1.5 into the integer 1.
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    appendU32(out, bits);
}

// The code in a zeroed field of `width` bytes, cut when longer.
void appendCode(std::string& out, const std::string& code, std::size_t width)
{
    std::string field = code.substr(0, width);
    field.resize(width, '\0');
    out += field;
}

// One packet per chunk, each announcing them all; a larger chunk goes
// compressed when that is shorter (the client drops the last byte it
// decompresses, so one more goes in).
FuturesReply replyOf(uint8_t type, const std::vector<std::string>& chunks, bool compress, std::string name)
{
    FuturesReply reply;
    reply.name = std::move(name);
    for (const std::string& chunk : chunks) {
        std::string body = chunk;
        if (compress && chunk.size() >= COMPRESS_FROM) {
            std::string packed = CompressBlock(chunk + '\0');
            if (packed.size() < body.size())
                body = std::move(packed);
        }
        reply.packets.push_back(FuturesPacket(type, static_cast<uint16_t>(chunks.size()), body));
    }
    return reply;
}

// A reply without packets that asks for the connection to be ended; the name carries the reason.
FuturesReply closing(std::string name)
{
    FuturesReply reply;
    reply.name = std::move(name);
    reply.endConnection = true;
    return reply;
}

// Records in packets of RECORDS_PER_PACKET, each behind its own head (at
// least one packet, so an empty answer still wakes the client's filler).
template <typename Head>
std::vector<std::string> recordPackets(const std::vector<std::string>& records, Head head)
{
    // 2,500 records give packets of 1,000, 1,000 and 500, and none give a single packet with a
    // head that counts 0. `head` gets the packet's own record count and whether it is the first.
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < records.size() || chunks.empty(); at += RECORDS_PER_PACKET) {
        const std::size_t n = std::min(RECORDS_PER_PACKET, records.size() - std::min(at, records.size()));
        std::string chunk = head(static_cast<uint32_t>(n), chunks.empty());
        for (std::size_t i = 0; i < n; ++i)
            chunk += records[at + i];
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

std::string minuteText(int minute)
{
    char text[8];
    // The hour wraps, so a clock past midnight, say minute 1,500, reads 01:00.
    std::snprintf(text, sizeof text, "%02d:%02d", minute / 60 % 24, minute % 60);
    return text;
}

std::string clockText(const DemoClock& c)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", c.minute / 60 % 24, c.minute % 60, c.seconds);
    return text;
}

// --- the market at a clock ----------------------------------------------

int32_t onTick(double value, uint32_t tick)
{
    // Half a tick rounds away from zero: with tick 20, 3,510 becomes 3,520 and 3,509 becomes
    // 3,500. The tick must not be 0, which loading ensures.
    return static_cast<int32_t>(std::llround(value / tick) * static_cast<long long>(tick));
}

// The day's limits against the previous settlement, on the tick, as the
// exchanges round them: the up limit down, the down limit up.
void limits(const DemoContract& c, int32_t& up, int32_t& down)
{
    // 64 bits because the products outgrow 32. With a settlement of 3,515,000, 7 percent and tick
    // 1,000, the exact limits 3,761,050 and 3,268,950 become 3,761,000 and 3,269,000, both inside
    // the allowed range.
    const int64_t ref = c.PreviousSettlement();
    const int64_t tick = c.tick;
    up = static_cast<int32_t>(ref * (100 + c.limitPercent) / (100 * tick) * tick);
    down = static_cast<int32_t>((ref * (100 - c.limitPercent) + 100 * tick - 1) / (100 * tick) * tick);
}

// How far the day has come for a contract: the minutes begun, the last of
// them `steps` twelfths done.
struct Progress
{
    // A count, so begun - 1 is the index of the latest minute. `steps` can be below its full value
    // only while that minute is running.
    std::size_t begun = 0;
    int steps = STEPS_PER_MINUTE;
    bool over = false;  // after the last session
};

// `minutes` must ascend. If the day opens with 09:00-10:15 and goes on at 10:30, 08:59 gives 0
// begun, 09:00:00 gives 1 with one step done, and 10:20 gives 75 complete ones. A clock past the
// last trading minute means the day is over, and running past midnight does not start a new one.
Progress progressAt(const std::vector<int>& minutes, const DemoClock& clock)
{
    Progress p;
    if (minutes.empty())
        return p;
    if (clock.minute >= MINUTES_PER_DAY || clock.minute > minutes.back()) {
        p.begun = minutes.size();
        p.over = true;
        return p;
    }
    p.begun = static_cast<std::size_t>(std::upper_bound(minutes.begin(), minutes.end(), clock.minute) - minutes.begin());
    // In a break the last begun minute is not the clock's, so it keeps the full steps set by
    // default. At second 55 the sum is 11 + 1 = 12, so a minute is complete in its own last step.
    if (p.begun > 0 && minutes[p.begun - 1] == clock.minute)
        p.steps = std::clamp(clock.seconds / FuturesDemoMarket::STEP_SECONDS + 1, 1, STEPS_PER_MINUTE);
    return p;
}

// Minute j of the file with `steps` twelfths of it done: price, volume and
// open interest on their way from the minute before.
DemoMinute minuteAt(const DemoContract& c, std::size_t j, int steps)
{
    const DemoMinute& cur = c.minutes[j];
    // A finished minute is the file's record unchanged, with its own average, ask and bid; only a
    // running one is worked out.
    if (steps >= STEPS_PER_MINUTE)
        return cur;
    DemoMinute prev;
    if (j > 0) {
        prev = c.minutes[j - 1];
    } else {
        // The default volume of 0 stays, so the first minute's lots grow from nothing while its
        // price holds still.
        prev.price = cur.price;  // the first trade is the day's open
        prev.openInterest = c.PreviousOpenInterest();
    }
    const double part = static_cast<double>(steps) / STEPS_PER_MINUTE;
    DemoMinute m;
    // Halfway from 3,500,000 to 3,506,000 with tick 1,000 this gives 3,503,000. Values between
    // ticks are rounded so that no price appears that could not trade.
    m.price = onTick(prev.price + (cur.price - prev.price) * part, c.tick);
    // Rounded down to whole lots: 5 of 12 steps through a minute of 10 lots shows 4.
    m.volume = std::floor(prev.volume + (cur.volume - prev.volume) * part);
    // Open interest moves only with lots traded: it follows the minute's
    // volume so far, so a step without a trade leaves it where it was.
    const float traded = cur.volume - prev.volume;
    m.openInterest = traded > 0 ? std::round(prev.openInterest + (cur.openInterest - prev.openInterest)
                                                                     * ((m.volume - prev.volume) / traded))
                                : prev.openInterest;
    // The volume-weighted average carried forward: 100 lots at 3,500,000 and then 20 more at
    // 3,506,000 give 3,501,000. With no volume yet the price takes its place, which avoids a
    // division by 0.
    m.average = m.volume > 0 ? static_cast<int32_t>(std::llround(
                                   (static_cast<double>(prev.average) * prev.volume
                                    + static_cast<double>(m.price) * (m.volume - prev.volume))
                                   / m.volume))
                             : m.price;
    int32_t up = 0, down = 0;
    limits(c, up, down);
    // One tick either side of the price, held within the day's limits: at the up limit the ask
    // equals the price.
    m.ask = std::min(m.price + static_cast<int32_t>(c.tick), up);
    m.bid = std::max(m.price - static_cast<int32_t>(c.tick), down);
    return m;
}

// The contract's day so far.
struct DaySoFar
{
    // A snapshot for one clock, built by daySoFar. High, low and Now() mean something only when
    // Traded() is true; Now() on an untraded day would read the back of an empty vector.
    Progress progress;
    std::vector<DemoMinute> minutes;  // those begun, the last as far as it is
    uint32_t high = 0;
    uint32_t low = 0;

    bool Traded() const { return !minutes.empty(); }
    const DemoMinute& Now() const { return minutes.back(); }
};

// Rebuilds the day from the file's minutes on each call and keeps nothing, so moving the clock
// back works as well as moving it on. `trading` must be this contract's own list: its length
// equals that of c.minutes, which keeps index j in range for both.
DaySoFar daySoFar(const DemoContract& c, const std::vector<int>& trading, const DemoClock& clock)
{
    DaySoFar d;
    d.progress = progressAt(trading, clock);
    for (std::size_t j = 0; j < d.progress.begun; ++j)
        d.minutes.push_back(j + 1 == d.progress.begun ? minuteAt(c, j, d.progress.steps) : c.minutes[j]);
    // Taken from the minutes' prices as shown so far, so a running minute can still move the high
    // or the low.
    for (std::size_t j = 0; j < d.minutes.size(); ++j) {
        const uint32_t p = static_cast<uint32_t>(d.minutes[j].price);
        d.high = j == 0 ? p : std::max(d.high, p);
        d.low = j == 0 ? p : std::min(d.low, p);
    }
    return d;
}

DemoClock stepBefore(const DemoClock& clock)
{
    // The seconds are borrowed from the minute: 09:01:00 less five seconds is 32,460 - 5 = 32,455,
    // or 09:00:55. Midnight stays at 0.
    const int total = std::max(0, clock.minute * 60 + clock.seconds - FuturesDemoMarket::STEP_SECONDS);
    return {total / 60, total % 60};
}

// The time-share file's record of a minute.
std::string minuteRecord(const DemoMinute& m)
{
    // The field order must match readMinutes, which reads the same 24 bytes from the file.
    std::string r;
    appendU32(r, static_cast<uint32_t>(m.price));
    appendF32(r, m.volume);
    appendF32(r, m.openInterest);
    appendU32(r, static_cast<uint32_t>(m.average));
    appendU32(r, static_cast<uint32_t>(m.ask));
    appendU32(r, static_cast<uint32_t>(m.bid));
    return r;
}

std::string dayRecord(const DemoDayBar& b)
{
    // The 32 bytes that readDays takes from a day file. The K answer uses them for minute bars
    // too, with the settlement left 0.
    std::string r;
    appendU32(r, b.packed);
    appendU32(r, b.close);
    appendU32(r, b.open);
    appendU32(r, b.high);
    appendU32(r, b.low);
    appendF32(r, b.volume);
    appendF32(r, b.openInterest);
    appendU32(r, b.settlement);
    return r;
}

// --- texts ---------------------------------------------------------------

const wchar_t* exchangeName(int market)
{
    switch (market) {
    case 5: return L"上海期货交易所";
    case 6: return L"大连商品交易所";
    case 7: return L"郑州商品交易所";
    case 8: return L"中国金融期货交易所";
    default: return L"其他交易所";
    }
}

// Widens byte by byte, which is right only for ASCII. Contract names are not ASCII and go through
// CodePage::GBKToWide instead.
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring sessionsText(const DemoContract& c)
{
    std::wstring text;
    for (const DemoSession& s : c.sessions)
        text += (text.empty() ? L"" : L" ") + wide(minuteText(s.start) + "-" + minuteText(s.start + s.minutes));
    return text;
}

std::string f10Text(const DemoContract& c)
{
    // The text is put together in wide characters and converted once at the end, so the name from
    // code page 936 and the literals go out in the same encoding.
    const std::wstring text = L"合约：" + CodePage::GBKToWide(c.name) + L"（" + wide(c.code) + L"）\r\n"
                              + L"交易所：" + exchangeName(c.market) + L"\r\n" + L"最小变动价位：" + wide(c.tickText)
                              + L"\r\n" + L"涨跌停板幅度：上一交易日结算价的±" + std::to_wstring(c.limitPercent)
                              + L"%\r\n" + L"交易时间：" + sessionsText(c) + L"\r\n";
    return CodePage::WideToGBK(text);
}

std::string f10Descriptor(const DemoContract& c)
{
    // 3 + 2 + 8 bytes, then zeros up to 88. The result must be the same on each call for a
    // contract, because f10 compares the client's copy with a fresh one.
    std::string d = "F10";
    appendU16(d, c.number);
    appendCode(d, c.code, 8);
    d.resize(F10_DESCRIPTOR_SIZE, '\0');
    return d;
}

std::string periodName(uint8_t period)
{
    switch (period) {
    case PERIOD_DAY: return "day";
    case PERIOD_1: return "1 minute";
    case PERIOD_5: return "5 minutes";
    case PERIOD_60: return "60 minutes";
    default: return "period " + std::to_string(period);
    }
}

} // namespace

// Everything the answers use, shared with the server's responders.
struct FuturesDemoMarket::State
{
    // Seed 0 asks for a random seed; any other value makes the sequence of login keys repeatable.
    explicit State(FuturesDemoData d, uint32_t seed) : data(std::move(d)), random(seed ? seed : std::random_device()())
    {
        // One entry a contract in the same order, so an index into data.contracts also fits
        // `trading`.
        for (const DemoContract& c : data.contracts)
            trading.push_back(c.TradingMinutes());
        const char* path = std::getenv("DV_TEST_FUR_SERVED_LOG");
        // Opened for appending, so earlier runs' lines stay. If the open fails `served` is null
        // and push writes no log.
        if (path != nullptr && path[0] != '\0')
            served = std::fopen(path, "a");
    }
    ~State()
    {
        if (served)
            std::fclose(served);
    }

    // Constant after construction.
    const FuturesDemoData data;
    std::vector<std::vector<int>> trading;  // per contract, its trading minutes
    // Minute and second share one atomic, so a reader cannot pair the new minute with the old
    // second.
    std::atomic<int> clock{0};              // minute * 60 + seconds

    std::mutex mutex;
    std::mt19937 random;                               // guarded by mutex
    std::deque<std::array<uint8_t, LOGIN_KEY_SIZE>> keys;  // guarded by mutex: issued, not yet used
    std::set<int> loggedIn;                            // guarded by mutex: request connections
    std::map<int, std::vector<std::size_t>> subscribed;  // guarded by mutex: monitor connection -> contracts
    LogSink log;                                       // guarded by mutex

    std::mutex servedMutex;
    std::FILE* served = nullptr;  // guarded by servedMutex

    DemoClock now() const
    {
        const int c = clock.load();
        return {c / 60, c % 60};
    }

    // Copies the sink under the lock and calls it after, so a slow sink holds nobody up. The mutex
    // is not recursive: a caller must not hold it.
    void tell(const std::string& line)
    {
        LogSink sink;
        {
            std::lock_guard<std::mutex> lock(mutex);
            sink = log;
        }
        if (sink)
            sink(line);
    }

    // Gives null for an unknown code and then leaves `index` alone, so callers test the pointer
    // before they use the index.
    const DemoContract* find(const std::string& code, std::size_t* index = nullptr) const
    {
        for (std::size_t i = 0; i < data.contracts.size(); ++i) {
            if (data.contracts[i].code == code) {
                if (index)
                    *index = i;
                return &data.contracts[i];
            }
        }
        return nullptr;
    }

    FuturesReply answer(const LoggedFrame& frame);
    FuturesReply login(const LoggedFrame& frame, const ClientRequest& r);
    FuturesReply contractList(const ClientRequest& r) const;
    FuturesReply k(const ClientRequest& r) const;
    FuturesReply timeShare(const ClientRequest& r) const;
    FuturesReply pastDay(const ClientRequest& r) const;
    FuturesReply ticks(const ClientRequest& r, bool wholeDay) const;
    FuturesReply f10(const ClientRequest& r) const;
    FuturesReply subscribe(int connection, const ClientRequest& r);
    FuturesReply push(const std::vector<std::size_t>& contracts);
};

// The one way in for a request, called by the server's responders and by Answer. A frame that does
// not decode, or a request-port frame before the login, ends the connection; an unknown contract
// does not, it gets an empty answer.
FuturesReply FuturesDemoMarket::State::answer(const LoggedFrame& frame)
{
    ClientRequest r;
    std::string error;
    const std::string where = std::string(PortName(frame.port)) + " #" + std::to_string(frame.connection) + ": ";
    if (!DecodeClientRequest(frame.port, frame.bytes, r, error)) {
        tell(where + error + "; connection closed");
        return closing("closed: " + error);
    }
    // Step 2 is what logs a request connection in, and a keep-alive may come before it; other
    // kinds on this port have to wait, login step 3 included. The login and monitor ports are not
    // checked here.
    if (frame.port == FuturesPort::Request && r.kind != RequestKind::LoginStep2 && r.kind != RequestKind::KeepAlive) {
        bool in = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            in = loggedIn.count(frame.connection) > 0;
        }
        if (!in) {
            tell(where + RequestKindName(r.kind) + " before the login; connection closed");
            return closing("closed: not logged in");
        }
    }
    switch (r.kind) {
    case RequestKind::LoginStep1:
    case RequestKind::LoginStep2: return login(frame, r);
    case RequestKind::LoginStep3:
    case RequestKind::MonitorOpen:
        return replyOf(r.type, {std::string(4, '\0')}, false, RequestKindName(r.kind) + std::string(" reply"));
    // Echoes the file name in a field of 16 bytes, zero-filled or cut.
    case RequestKind::File: {
        std::string body = r.fileName;
        body.resize(16, '\0');
        return replyOf(r.type, {body}, false, "file " + r.fileName);
    }
    case RequestKind::ContractList: return contractList(r);
    case RequestKind::ListStep5: {
        std::string body(12, '\0');
        body[0] = static_cast<char>(r.group);
        return replyOf(r.type, {body}, false, "fifth step reply");
    }
    case RequestKind::InfoText: {
        std::set<int> markets;
        for (const DemoContract& c : data.contracts)
            markets.insert(c.market);
        // The first contract's trade date stands for the whole market in this text.
        const int date = data.contracts.empty() ? 0 : data.contracts.front().TradeDate();
        char day[16];
        std::snprintf(day, sizeof day, "%04d-%02d-%02d", date / 10000, date / 100 % 100, date % 100);
        const std::wstring text = L"演示期货行情：" + std::to_wstring(markets.size()) + L"个交易所，"
                                  + std::to_wstring(data.contracts.size()) + L"个合约，交易日" + wide(day);
        return replyOf(r.type, {std::string(4, '\0') + CodePage::WideToGBK(text)}, false, "information text");
    }
    case RequestKind::F10List:
    case RequestKind::F10Item: return f10(r);
    case RequestKind::K: return k(r);
    case RequestKind::TimeShare: return timeShare(r);
    case RequestKind::PastDay: return pastDay(r);
    case RequestKind::RecentTicks: return ticks(r, false);
    case RequestKind::DayTicks: return ticks(r, true);
    // Neither packets nor an end of the connection: the client gets nothing back and stays
    // connected.
    case RequestKind::KeepAlive: {
        FuturesReply none;
        none.name = "kept alive";
        return none;
    }
    case RequestKind::Subscription: return subscribe(frame.connection, r);
    }
    return closing("closed: unknown request");
}

// Checks steps 1 and 2 against the account and takes the first fault found. Step 1 compares name
// and password and issues a key; step 2 also wants the words, the two values and a key from step
// 1. The password is hashed before the mutex is taken, so other connections do not wait for it.
FuturesReply FuturesDemoMarket::State::login(const LoggedFrame& frame, const ClientRequest& r)
{
    const DemoAccount& a = data.account;
    const bool second = r.kind == RequestKind::LoginStep2;
    std::string fault;
    if (r.name != a.name)
        fault = "unknown account";
    else if (!a.PasswordMatches(r.password))
        fault = "wrong password";
    else if (second && r.words != a.words)
        fault = "wrong login words";
    else if (second && (r.value1 != a.value1 || r.value2 != a.value2))
        fault = "wrong login values";
    std::unique_lock<std::mutex> lock(mutex);
    if (fault.empty() && second) {
        // A key serves one login: it is erased when it is found, and a second step 2 with the same
        // bytes is refused. A step 2 that failed an earlier check does not get here and leaves the
        // key usable.
        const auto key = std::find(keys.begin(), keys.end(), r.key);
        if (key == keys.end())
            fault = "a login key this server did not give";
        else
            keys.erase(key);
    }
    if (!fault.empty()) {
        // As in tell, the sink runs without the lock; calling tell itself before the unlock would
        // deadlock. The message names the account but leaves the password out.
        const LogSink sink = log;
        lock.unlock();
        if (sink)
            sink(std::string(PortName(frame.port)) + " #" + std::to_string(frame.connection) + ": "
                 + RequestKindName(r.kind) + " of account \"" + r.name + "\" refused: " + fault
                 + "; connection closed");
        return closing("refused: " + fault);
    }
    // The lock is still held, so the key's removal and the login happen as one step for other
    // threads.
    if (second) {
        loggedIn.insert(frame.connection);
        return replyOf(r.type, {std::string(8, '\0')}, false, "login step 2 reply: logged in");
    }
    std::array<uint8_t, LOGIN_KEY_SIZE> key{};
    // One 32-bit draw fills the four key bytes, lowest first.
    const uint32_t bits = static_cast<uint32_t>(random());
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(bits >> (8 * i));
    // The key is not tied to a connection, because step 2 may arrive on a different one from step
    // 1.
    keys.push_back(key);
    if (keys.size() > MAX_ISSUED_KEYS)
        keys.pop_front();
    std::string body(LOGIN_REPLY_BODY, '\0');
    std::memcpy(&body[LOGIN_KEY_AT], key.data(), key.size());
    return replyOf(r.type, {body}, false, "login step 1 reply");
}

FuturesReply FuturesDemoMarket::State::contractList(const ClientRequest& r) const
{
    // The client keeps a record from whichever group's reply it comes in:
    // the whole list answers group 0, the other groups get none.
    if (r.group != 0)
        return replyOf(r.type, {std::string(EMPTY_LIST_BODY, '\0')}, false, "contract list: none in this group");
    std::vector<std::string> records;
    for (const DemoContract& c : data.contracts)
        records.push_back(c.record);
    // Records go out without a head, so recordPackets does not fit here. A full packet holds 1,000
    // * 32 = 32,000 bytes before compression.
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < records.size(); at += RECORDS_PER_PACKET) {
        std::string chunk;
        for (std::size_t i = at; i < std::min(records.size(), at + RECORDS_PER_PACKET); ++i)
            chunk += records[i];
        chunks.push_back(std::move(chunk));
    }
    if (chunks.empty())
        chunks.push_back(std::string(EMPTY_LIST_BODY, '\0'));
    return replyOf(r.type, chunks, true, "contract list: " + std::to_string(records.size()) + " contracts");
}

// Builds the bars the clock allows, drops those the client already holds, keeps the newest and
// sends them oldest first. An unknown code or period gives a single packet with no bars.
FuturesReply FuturesDemoMarket::State::k(const ClientRequest& r) const
{
    std::size_t index = 0;
    const DemoContract* c = find(r.code, &index);
    // Bars oldest first, each with the packed time the client compares
    // `oldest` with: a day's date, a minute bar's start.
    std::vector<std::pair<uint32_t, std::string>> bars;
    if (c) {
        const DaySoFar day = daySoFar(*c, trading[index], now());
        if (r.period == PERIOD_DAY) {
            // The last day bar is left out, because it is the trade date's and would show how the
            // day ends before the clock gets there.
            for (std::size_t i = 0; i + 1 < c->days.size(); ++i)
                bars.emplace_back(c->days[i].packed, dayRecord(c->days[i]));
            // Once the day is over the file's bar is used, settlement included. During the day a
            // bar is built from the minutes so far, and before the open the trade date has no bar.
            if (day.progress.over) {
                bars.emplace_back(c->days.back().packed, dayRecord(c->days.back()));
            } else if (day.Traded()) {
                DemoDayBar today;
                today.packed = c->days.back().packed;
                today.open = static_cast<uint32_t>(day.minutes.front().price);
                today.high = day.high;
                today.low = day.low;
                today.close = static_cast<uint32_t>(day.Now().price);
                today.volume = day.Now().volume;
                today.openInterest = day.Now().openInterest;
                bars.emplace_back(today.packed, dayRecord(today));  // settled only after the close
            }
        } else if (r.period == PERIOD_1 || r.period == PERIOD_5 || r.period == PERIOD_60) {
            const int n = r.period == PERIOD_1 ? 1 : r.period == PERIOD_5 ? 5 : 60;
            const int date = c->TradeDate();
            const std::vector<int>& minutes = trading[index];
            DemoDayBar bar;
            int start = -1;
            float before = 0;  // cumulative volume before the bar
            const auto flush = [&] {
                // Skips the state before the first bar and bars without a trade. A 5-minute bar
                // starting at 545 (09:05) is labelled 09:10 in its record but sorted and filtered
                // by 09:05.
                if (start >= 0 && bar.volume > 0) {
                    const int end = start + n;
                    bar.packed = PackFuturesTime(date, end / 60, end % 60);  // a minute bar's time is its end
                    bars.emplace_back(PackFuturesTime(date, start / 60, start % 60), dayRecord(bar));
                }
            };
            for (std::size_t j = 0; j < day.minutes.size(); ++j) {
                const DemoMinute& m = day.minutes[j];
                // A minute runs from the price before it to its own, so a bar opens where the last
                // one closed and its range covers the move between them. The day's first minute
                // has only its own price.
                const uint32_t from = static_cast<uint32_t>(j > 0 ? day.minutes[j - 1].price : m.price);
                const uint32_t to = static_cast<uint32_t>(m.price);
                // Buckets follow the clock, not a count of trading minutes: for 60 minutes both
                // 10:14 (614) and 10:30 (630) fall in the bucket of 600, so one bar can span a
                // break.
                const int bucket = minutes[j] / n * n;
                if (bucket != start) {
                    flush();
                    start = bucket;
                    bar = DemoDayBar();
                    bar.open = from;
                    bar.high = std::max(from, to);
                    bar.low = std::min(from, to);
                    // The minutes' volume is cumulative, so the total before the bar is taken off
                    // to leave the bar's own.
                    before = j > 0 ? day.minutes[j - 1].volume : 0;
                }
                bar.high = std::max({bar.high, from, to});
                bar.low = std::min({bar.low, from, to});
                bar.close = to;
                bar.volume = m.volume - before;
                bar.openInterest = m.openInterest;
            }
            // The loop writes a bar only when the next one begins, so the last bar, which may
            // still be running, is written here.
            flush();
        }
    }
    // Paging backwards: the bar at `oldest` is dropped as well, since the client has it. This
    // comes before the cut to MAX_K_BARS, so that the cut keeps the bars just older than `oldest`.
    if (r.oldest != 0)
        bars.erase(std::remove_if(bars.begin(), bars.end(), [&](const auto& b) { return b.first >= r.oldest; }),
                   bars.end());
    if (bars.size() > MAX_K_BARS)
        bars.erase(bars.begin(), bars.end() - MAX_K_BARS);
    std::vector<std::string> records;
    for (auto& b : bars)
        records.push_back(std::move(b.second));
    // 1 + 1 + 6 + 2 + 4 = 14 bytes. `count` is this packet's own number of bars, not the total of
    // the reply.
    const auto head = [&](uint32_t count, bool) {
        std::string h(1, static_cast<char>(r.period));
        h.push_back('\0');
        appendCode(h, r.code, MAX_CODE_LENGTH);
        h.append(2, '\0');
        appendU32(h, count);
        return h;
    };
    return replyOf(r.type, recordPackets(records, head), true,
                   "K " + periodName(r.period) + " of " + r.code + ": " + std::to_string(records.size()) + " bars");
}


// Sends a record for each minute begun, the last one as far as it has come. For an unknown code
// the client still gets one packet, whose summary is zeros.
FuturesReply FuturesDemoMarket::State::timeShare(const ClientRequest& r) const
{
    std::size_t index = 0;
    const DemoContract* c = find(r.code, &index);
    std::vector<std::string> records;
    if (c)
        for (const DemoMinute& m : daySoFar(*c, trading[index], now()).minutes)
            records.push_back(minuteRecord(m));
    // The first packet's summary: what a reader could use before the first
    // point (the previous close and open interest, the previous settlement).
    const auto head = [&](uint32_t, bool first) {
        // The first packet's head is 2 + 12 + 16 = 30 bytes, the later ones' 14.
        std::string h(2, '\0');
        appendCode(h, r.code, 12);
        if (first) {
            // This price goes out as a float in whole units, 3,515,000 as 3515.0, while the
            // settlement two fields on stays in thousandths.
            appendF32(h, c ? c->PreviousClose() / 1000.0f : 0.0f);
            appendF32(h, c ? c->PreviousOpenInterest() : 0.0f);
            appendU32(h, c ? c->PreviousSettlement() : 0);
            appendF32(h, 0.0f);
        }
        return h;
    };
    return replyOf(r.type, recordPackets(records, head), false,
                   "time-share of " + r.code + ": " + std::to_string(records.size()) + " minutes");
}

// Serves the trade date only, again up to the clock; another day or an unknown code gets a head
// without records.
FuturesReply FuturesDemoMarket::State::pastDay(const ClientRequest& r) const
{
    std::size_t index = 0;
    const DemoContract* c = find(r.code, &index);
    std::vector<std::string> records;
    // The files hold one day's minutes, the trade date's.
    if (c && static_cast<int>(r.day) == c->TradeDate()) {
        // These records carry each minute's own volume: cumulative totals of 100, 130 and 190 go
        // out as 100, 30 and 60.
        float before = 0;
        for (const DemoMinute& m : daySoFar(*c, trading[index], now()).minutes) {
            std::string record;
            appendU32(record, static_cast<uint32_t>(m.price));
            appendF32(record, m.volume - before);
            appendF32(record, m.openInterest);
            records.push_back(std::move(record));
            before = m.volume;
        }
    }
    const auto head = [&](uint32_t, bool) {
        std::string h(2, '\0');
        appendCode(h, r.code, MAX_CODE_LENGTH);
        h.append(2, '\0');
        appendU32(h, r.day);
        return h;
    };
    return replyOf(r.type, recordPackets(records, head), false,
                   "past-day time-share of " + r.code + " on " + std::to_string(r.day) + ": "
                       + std::to_string(records.size()) + " minutes");
}

// Answers both tick requests with one record a begun minute; they differ in how many are wanted
// and in the head's length.
FuturesReply FuturesDemoMarket::State::ticks(const ClientRequest& r, bool wholeDay) const
{
    std::size_t index = 0;
    const DemoContract* c = find(r.code, &index);
    std::vector<std::string> records;
    if (c) {
        const DaySoFar day = daySoFar(*c, trading[index], now());
        // A count of 0 means the default. The loop starts at the size less the smaller of the two
        // numbers, so 30 wanted of 10 begun gives all 10 and the subtraction cannot go below 0.
        const std::size_t wanted = wholeDay ? day.minutes.size() : (r.count ? r.count : DEFAULT_RECENT_TICKS);
        const int date = c->TradeDate();
        // One tick a minute, at the minute's price and totals.
        for (std::size_t j = day.minutes.size() - std::min(wanted, day.minutes.size()); j < day.minutes.size(); ++j) {
            const DemoMinute& m = day.minutes[j];
            const int minute = trading[index][j];
            std::string record;
            // The time is the minute's start, unlike a minute bar of the K reply, which is
            // labelled with its end.
            appendU32(record, PackFuturesTime(date, minute / 60, minute % 60));
            appendU32(record, static_cast<uint32_t>(m.price));
            appendF32(record, m.volume);
            appendF32(record, m.openInterest);
            appendU32(record, 0);
            records.push_back(std::move(record));
        }
    }
    const auto head = [&](uint32_t count, bool) {
        // The recent-tick head is one byte shorter: 13 bytes against 14 for the whole day.
        std::string h(wholeDay ? 2 : 1, '\0');
        appendCode(h, r.code, MAX_CODE_LENGTH);
        h.append(2, '\0');
        appendU32(h, count);
        return h;
    };
    return replyOf(r.type, recordPackets(records, head), false,
                   std::string(wholeDay ? "whole-day" : "recent") + " ticks of " + r.code + ": "
                       + std::to_string(records.size()));
}

// Answers the list with at most one descriptor and the item with the text that the descriptor
// stands for. Both replies begin with a zero byte and the code in 8 bytes.
FuturesReply FuturesDemoMarket::State::f10(const ClientRequest& r) const
{
    const DemoContract* c = find(r.code);
    std::string chunk(1, '\0');
    appendCode(chunk, r.code, 8);
    if (r.kind == RequestKind::F10List) {
        chunk.resize(F10_LIST_SIZE, '\0');
        if (c)
            chunk.replace(F10_DESCRIPTOR_AT, F10_DESCRIPTOR_SIZE, f10Descriptor(*c));
        return replyOf(r.type, {chunk}, false, "F10 list of " + r.code + (c ? ": one item" : ": none"));
    }
    // The item the list described, or no text.
    const bool known = c && r.descriptor == f10Descriptor(*c);
    // Zeros up to offset 98, where the text starts; an unknown code or a descriptor that differs
    // in any byte gets the reply without text.
    chunk.resize(F10_TEXT_AT, '\0');
    if (known)
        chunk += f10Text(*c);
    return replyOf(r.type, {chunk}, false, "F10 item of " + r.code + (known ? "" : ": no text"));
}

// Turns the client's ids into contract indexes, keeping its order and dropping repeats, then
// answers at once with the current quotes instead of waiting for the next Step.
FuturesReply FuturesDemoMarket::State::subscribe(int connection, const ClientRequest& r)
{
    std::vector<std::size_t> contracts;
    for (const ContractId& id : r.ids) {
        for (std::size_t i = 0; i < data.contracts.size(); ++i) {
            const DemoContract& c = data.contracts[i];
            // An id this server does not hold is left out.
            if ((c.serverMarket & 0xFF) == id.market && c.number == id.number
                && std::find(contracts.begin(), contracts.end(), i) == contracts.end())
                contracts.push_back(i);
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Replaces the connection's earlier subscription; nothing is added to it. An empty list is
        // stored too, and then Step sends that connection the time alone.
        subscribed[connection] = contracts;
    }
    return push(contracts);
}

// Builds the quotes of the given contracts at one reading of the clock, so a Step in between
// cannot mix two times in one reply. It must be called without `mutex` for long pushes not to
// block logins; it takes only servedMutex.
FuturesReply FuturesDemoMarket::State::push(const std::vector<std::size_t>& contracts)
{
    const DemoClock clock = now();
    const DemoClock before = stepBefore(clock);
    std::vector<RTRecordValues> values;
    std::vector<const DemoContract*> shown;
    for (const std::size_t i : contracts) {
        const DemoContract& c = data.contracts[i];
        const DaySoFar day = daySoFar(c, trading[i], clock);
        if (!day.Traded())
            continue;  // before the open: nothing
        // The state one step earlier, needed for the lots traded since then; it is worked out anew
        // because no earlier push is remembered.
        const DaySoFar earlier = daySoFar(c, trading[i], before);
        const DemoMinute& m = day.Now();
        // The queue sizes move with the clock and differ from contract to
        // contract: the contract's place in the list shifts its mark.
        const int mark = static_cast<int>(day.progress.begun) * 37 + day.progress.steps * 11 + static_cast<int>(i) * 17;
        RTRecordValues v;
        v.code = c.code;
        // The settlement is the day's average so far until the close; the
        // second reference is the previous day's.
        v.refPrice = static_cast<uint32_t>(m.average);
        v.refPrice2 = c.PreviousSettlement();
        v.open = static_cast<uint32_t>(day.minutes.front().price);
        v.high = day.high;
        v.low = day.low;
        v.last = static_cast<uint32_t>(m.price);
        v.volume = m.volume;
        v.openInterest = m.openInterest;
        // In the day's first step there is no earlier state, so the whole volume counts as
        // current. In a break or after the close the two totals are equal and this is 0.
        v.curVolume = std::max(0.0f, m.volume - (earlier.Traded() ? earlier.Now().volume : 0.0f));
        v.bid = static_cast<uint32_t>(m.bid);
        v.ask = static_cast<uint32_t>(m.ask);
        // Both sizes lie in 1 to 60. With 10 minutes begun, 3 steps and contract 2 the mark is 370
        // + 33 + 34 = 437, which gives a bid size of 18 and an ask size of 3.
        v.bidVolume = static_cast<float>(1 + mark % 60);
        v.askVolume = static_cast<float>(1 + (mark * 7 + 3) % 60);
        values.push_back(v);
        shown.push_back(&c);
    }
    {
        // Pushes can run on several threads; the lock keeps the lines of one reply together in the
        // log.
        std::lock_guard<std::mutex> lock(servedMutex);
        if (served) {
            // A desktop test compares what the terminal shows with this.
            std::fputs("reply\n", served);
            for (std::size_t i = 0; i < values.size(); ++i) {
                const RTRecordValues& v = values[i];
                // Nine significant digits are enough to read a float back exactly. The field order
                // is what a reader of this log depends on.
                std::fprintf(served, "served-fur %d %s %u %u %u %u %.9g %.9g %u %.9g %u %.9g %u %u\n",
                             shown[i]->market, v.code.c_str(), v.last, v.open, v.high, v.low,
                             static_cast<double>(v.volume), static_cast<double>(v.openInterest), v.bid,
                             static_cast<double>(v.bidVolume), v.ask, static_cast<double>(v.askVolume), v.refPrice,
                             v.refPrice2);
            }
            std::fflush(served);
        }
    }
    // The time first, then the records; a reply stays within what a
    // monitor reads at once.
    const int local = clock.minute % MINUTES_PER_DAY;
    // Adding a day before the remainder keeps early hours positive: 09:00 (540) gives 60, and
    // 02:00 (120) gives 1,080, which is 18:00 UTC of the day before.
    std::vector<std::vector<std::string>> replies{{ServerTimeChunk(static_cast<uint16_t>(
        (local - EXCHANGE_UTC_OFFSET + MINUTES_PER_DAY) % MINUTES_PER_DAY))}};
    // The time chunk takes part of the first reply's room, so the count starts with it.
    std::size_t size = replies.back().back().size();
    for (std::size_t at = 0; at < values.size(); at += RT_RECORDS_PER_CHUNK) {
        std::string records;
        for (std::size_t i = at; i < std::min(values.size(), at + RT_RECORDS_PER_CHUNK); ++i)
            records += RTRecord(values[i]);
        std::string chunk = ZlibChunk(records);
        // The limit applies to the compressed chunks. One that does not fit opens a new reply and
        // is never split; replies after the first carry no time chunk.
        if (size + chunk.size() > RT_REPLY_DATA) {
            replies.emplace_back();
            size = 0;
        }
        size += chunk.size();
        replies.back().push_back(std::move(chunk));
    }
    FuturesReply reply;
    reply.name = "quotes at " + clockText(clock) + ": " + std::to_string(values.size()) + " contracts";
    for (const auto& chunks : replies) {
        const FuturesReply part = RTReply(chunks);
        // Joins the replies' packets in order into one FuturesReply, so the caller sends a single
        // object however many replies there are.
        reply.packets.insert(reply.packets.end(), part.packets.begin(), part.packets.end());
    }
    return reply;
}

FuturesDemoMarket::FuturesDemoMarket(FuturesDemoData data, uint32_t keySeed)
    : m_state(std::make_shared<State>(std::move(data), keySeed))
{
}

FuturesDemoMarket::~FuturesDemoMarket() = default;

// Takes effect for later messages; a thread that has already copied the old sink may still call it
// once after this returns.
void FuturesDemoMarket::SetLog(LogSink sink)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->log = std::move(sink);
}

void FuturesDemoMarket::SetClock(int minute, int seconds)
{
    // Rounded down to a step: with five-second steps 37 becomes 35, and 75 is first held to 59 and
    // then becomes 55. The minute has no upper bound, so 1,440 or more means the day is over.
    const int s = std::clamp(seconds, 0, 59) / STEP_SECONDS * STEP_SECONDS;
    m_state->clock.store(std::max(0, minute) * 60 + s);
}

DemoClock FuturesDemoMarket::Clock() const { return m_state->now(); }

void FuturesDemoMarket::Step()
{
    // The clock moves even when no server is attached, so a caller can step the market and use
    // Answer or PushFor on its own.
    m_state->clock.fetch_add(STEP_SECONDS);
    if (!m_server)
        return;
    // Works on a copy because ConnectionEnded takes the same mutex and changes the map being
    // walked; sending under the lock would also hold up the responders.
    std::map<int, std::vector<std::size_t>> subscribed;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        subscribed = m_state->subscribed;
    }
    for (const auto& [connection, contracts] : subscribed) {
        if (!m_server->PushTo(connection, m_state->push(contracts)))
            ConnectionEnded(connection);
    }
}

// Connects the market to a server. `server` is kept as a plain pointer, so it must outlive any
// later Step.
void FuturesDemoMarket::Serve(FuturesQuoteServer& server)
{
    // The callbacks hold the state and not this object, so a request that arrives after the market
    // is destroyed still finds its data.
    const std::shared_ptr<State> state = m_state;
    // Registers all 256 types, so a type the port does not take also reaches `answer`, which
    // closes the connection with a reason.
    for (int type = 0; type <= 0xFF; ++type)
        server.SetResponder(static_cast<uint8_t>(type), std::string(),
                            [state](const LoggedFrame& frame) { return state->answer(frame); });
    // Forgets a connection when the server reports its end, so that neither the login nor the
    // subscription outlives it.
    server.SetConnectionEndObserver([state](FuturesPort, int connection) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->loggedIn.erase(connection);
        state->subscribed.erase(connection);
    });
    m_server = &server;
}

// The same path as a served request, with the same effects: it can log a connection in, use up a
// key or store a subscription.
FuturesReply FuturesDemoMarket::Answer(const LoggedFrame& request) { return m_state->answer(request); }

FuturesReply FuturesDemoMarket::PushFor(int connection)
{
    std::vector<std::size_t> contracts;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        const auto found = m_state->subscribed.find(connection);
        // A connection that never subscribed gets a reply with no packets, while one subscribed to
        // nothing this server holds still gets the time.
        if (found == m_state->subscribed.end())
            return FuturesReply();
        contracts = found->second;
    }
    return m_state->push(contracts);
}

// May be called for a connection that is already gone; erasing an absent entry does nothing.
// Issued keys stay, as they belong to no connection.
void FuturesDemoMarket::ConnectionEnded(int connection)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->loggedIn.erase(connection);
    m_state->subscribed.erase(connection);
}

// Decodes the frame again to give one line of text, and changes no state. A login shows its
// account name but not its password, and a frame that does not decode is told by type, size and
// reason.
std::string FuturesDemoMarket::Describe(const LoggedFrame& frame)
{
    ClientRequest r;
    std::string error;
    if (!DecodeClientRequest(frame.port, frame.bytes, r, error))
        return "type " + std::to_string(frame.Type()) + ", " + std::to_string(frame.bytes.size()) + " bytes: " + error;
    std::string text = RequestKindName(r.kind);
    switch (r.kind) {
    case RequestKind::LoginStep1:
    case RequestKind::LoginStep2: text += " of account \"" + r.name + "\""; break;
    case RequestKind::File: text += " " + r.fileName; break;
    case RequestKind::ContractList: text += ", group " + std::to_string(r.group); break;
    case RequestKind::K:
        text += " " + periodName(r.period) + " of " + r.code;
        // Takes the time word apart as PackFuturesTime built it: the hour from bit 6 up, the
        // minute in the low 6 bits. 09:05 is stored as 9 * 64 + 5 = 581 below the date.
        if (r.oldest != 0)
            text += " before " + std::to_string(UnpackFuturesDate(r.oldest)) + " " + minuteText(((r.oldest >> 6) & 0x1F) * 60 + (r.oldest & 0x3F));
        break;
    case RequestKind::PastDay: text += " of " + r.code + " on " + std::to_string(r.day); break;
    case RequestKind::RecentTicks: text += " (" + std::to_string(r.count) + ") of " + r.code; break;
    case RequestKind::F10List:
    case RequestKind::F10Item:
    case RequestKind::TimeShare:
    case RequestKind::DayTicks: text += " of " + r.code; break;
    case RequestKind::Subscription: text += " of " + std::to_string(r.ids.size()) + " contracts"; break;
    case RequestKind::LoginStep3:
    case RequestKind::ListStep5:
    case RequestKind::InfoText:
    case RequestKind::KeepAlive:
    case RequestKind::MonitorOpen: break;
    }
    return text;
}

} // namespace FuturesServer
