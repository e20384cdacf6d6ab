/*
 * Plays the broker's side of a stock-trading protocol over loopback TCP, answering from accounts
 * held in memory. One thread accepts connections and gives each a worker, which reads framed
 * payloads in a loop: a greeting first, then requests that are decoded, answered, recorded and
 * replied to. The login information exchange creates the session id and keys, so it has to precede
 * the enciphered requests. One mutex guards the accounts, scripted faults, record, callbacks and
 * worker list, and it is released before a price source or observer is called. A byte left in the
 * stop pipe wakes the waiting threads at destruction.
 */
#include "BrokerSimulator.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "BrokerCrypto.h"
#include "BrokerPackets.h"
#include "CFFileParser.h"
#include "CodePage.h"

namespace BrokerSim {

namespace {

constexpr int LISTEN_BACKLOG = 16;
// Sent as the length in the head by the HugeFrameLength fault, with no payload behind it.
constexpr uint32_t HUGE_LENGTH = 0xFFFFFFF0u;
// Besides sizing text columns, this is how many bytes are read from the shareholder field of an
// order or withdrawal, so changing it also changes what those requests are compared with.
constexpr std::size_t TEXT_WIDTH = 16;
constexpr std::size_t NAME_WIDTH = 24;

// Column ids of the replies and what the simulator means by them (the client
// maps them onto its records; docs/stock-trading.md lists them).
namespace Col {
constexpr uint16_t CODE = 2102, NAME = 2103, STATE = 2105, MARKET = 2108, SHAREHOLDER_OF_ROW = 2106;
constexpr uint16_t SIDE = 2109, SETTLE_AMOUNT = 2110;
constexpr uint16_t BALANCE = 2112, FROZEN = 2113, AVAILABLE = 2114, ASSETS = 2116, MARKET_VALUE = 2191;
constexpr uint16_t AMOUNT = 2117, SELLABLE = 2121, TODAY_BOUGHT = 2118, COST = 2122, VALUE = 2125;
constexpr uint16_t ORDER_AMOUNT = 2126, ORDER_PRICE = 2127, FILLED = 2128, FILL_PRICE = 2129;
constexpr uint16_t DEAL_TIME = 2130, DEAL_MONEY = 2131, FEE = 2132, TAX = 2133, OTHER_FEE = 2134;
constexpr uint16_t CONTRACT = 2135, ORDER_TIME = 2140, NUMBER = 2141, BALANCE_AFTER = 2160, DEAL_DATE = 2161;
constexpr uint16_t HOLDER_NAME = 2167, ORDER_DATE = 2120, DEAL_NUMBER = 2200, CANCELLED = 2201, NOTE = 2262;
} // namespace Col

// The literals here are UTF-8 while reply texts are GBK, so each one goes through wide characters
// on its way out.
std::string gbk(const char* utf8)
{
    return CodePage::WideToGBK(CodePage::UTF8ToWide(utf8));
}

std::string gbkOf(const std::string& utf8)
{
    return CodePage::WideToGBK(CodePage::UTF8ToWide(utf8));
}

// This helper and the two below set one member and leave the rest at their defaults. The one
// chosen has to suit the CELL_ kind declared for the column at the same position in the row.
Cell cellText(const std::string& value)
{
    Cell c;
    c.text = value;
    return c;
}

Cell cellInt(int value)
{
    Cell c;
    c.value = value;
    return c;
}

Cell cellNumber(double value)
{
    Cell c;
    c.number = value;
    return c;
}

// Market 2 is Shanghai and 1 is Shenzhen; another number gives an empty text rather than an error.
std::string marketName(int market)
{
    return market == 2 ? gbk("上海Ａ股") : market == 1 ? gbk("深圳Ａ股") : std::string();
}

std::string sideName(char side)
{
    return side == 'S' ? gbk("卖出") : gbk("买入");
}

std::string stateName(OrderState state)
{
    switch (state) {
    case OrderState::Filled:
        return gbk("已成");
    case OrderState::Cancelled:
        return gbk("已撤");
    default:
        return gbk("未成交");
    }
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into a false
// return instead of a SIGPIPE that would end the process. After false, part of the data may
// already be out, so the frame cannot simply be sent again.
bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Collects exactly n bytes, or returns false when the peer closes, an error occurs or the
// simulator stops; out may then hold a partial read. With n = 0 it succeeds at once with an empty
// string.
bool readExactly(int fd, int stopFd, std::size_t n, std::string& out)
{
    out.clear();
    char buffer[8192];
    while (out.size() < n) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int ready = ::poll(p, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // Stopping takes priority over waiting data. The stop byte is not read from the pipe, so
        // it stays visible to the other threads that poll it.
        if (ready <= 0 || p[1].revents != 0)
            return false;
        // The request is capped at what is still missing, so bytes of the next frame stay in the
        // socket. For n = 10000 the first call asks for 8192 bytes and, if it gets them, the
        // second asks for 1808.
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof(buffer), n - out.size()), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

bool isLoopback(const std::string& address)
{
    in_addr a{};
    return ::inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

} // namespace

// State of one client, held by both the worker list and the worker thread. The accept thread fills
// in fd and number before the worker starts; after that only ended is read across threads, which
// is why it alone is atomic.
struct BrokerSimulator::Connection
{
    int fd = -1;
    int number = 0;
    std::atomic<bool> ended{false};
    bool greeted = false;
    // The account named in the greeting, not yet looked up. It becomes the account below once the
    // login information names the same one and it exists.
    std::string greetingAccount;
    std::string account;
    uint32_t sessionId = 0;
    // Empty until the login information is answered; handle uses that to refuse enciphered
    // requests that come too early.
    std::string keyImage;
    std::string key24 = std::string(24, '\0');
    std::string iv8 = std::string(8, '\0');
    uint8_t checkMark = 0;  // the mark of the last order check without a price
    // Runs from '1' to '9' and starts over, so it never equals the initial checkMark of 0.
    uint8_t nextMark = '1';

    // Wipes the key material when the last holder lets go, which may be the worker thread or the
    // worker list.
    ~Connection()
    {
        Wipe(keyImage);
        Wipe(key24);
        Wipe(iv8);
    }
};

// Works on a copy of config and assigns it back only at the end, so a failure leaves the caller's
// settings untouched. Keys absent from the file keep the values config came in with.
bool ReadSiteConfig(const std::string& path, SiteConfig& config, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    CFFileParser parser;
    // The folder part of the path: "conf/site.txt" gives "conf", and a path without a slash gives
    // an empty string.
    std::string folder = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    if (!parser.Parse(in, folder)) {
        error = path + " does not parse";
        return false;
    }
    SiteConfig read = config;
    std::vector<std::string> values;
    parser.GetValues("greeting", values);
    if (!values.empty()) {
        // Each character must lie between 0x21 and 0x7E, so digits and punctuation pass as well as
        // letters. With the line end added below the greeting is 12 bytes.
        if (values.size() != 1 || values[0].size() != 10 ||
            !std::all_of(values[0].begin(), values[0].end(), [](char c) { return c > ' ' && c < 0x7F; })) {
            error = "greeting must be ten ASCII letters";
            return false;
        }
        read.greeting = values[0] + "\r\n";
    }
    values.clear();
    parser.GetValues("key_mask", values);
    if (!values.empty()) {
        char* end = nullptr;
        // Base 0 lets the file use decimal, hex or octal: "31" and "0x1F" both give 31, while
        // "010" gives 8. The test of *end then rejects trailing characters such as "31x".
        const long mask = std::strtol(values[0].c_str(), &end, 0);
        if (values.size() != 1 || *end != '\0' || mask < 0 || mask > 255) {
            error = "key_mask must be one byte";
            return false;
        }
        read.keyMask = static_cast<uint8_t>(mask);
    }
    // When one of these keys is repeated, the first value is taken; the others are ignored without
    // an error.
    for (const char* key : {"hddinfo", "cpuinfo", "bios_code", "hdd_code", "localip", "bios_date"}) {
        values.clear();
        parser.GetValues(key, values);
        if (!values.empty())
            read.hardware[key] = values[0];
    }
    config = read;
    return true;
}

// Builds one log line from whichever fields are set. Price and amount appear only when there is a
// side, so a buy of 100 at 10.5 adds " price 10.500 amount 100".
std::string Describe(const RecordedRequest& request)
{
    std::string line = request.type == 0 ? std::string("greeting") : "request " + std::to_string(request.type);
    line += " #" + std::to_string(request.counter) + " [" + request.account + "]";
    if (request.enciphered)
        line += request.signatureOk ? " signed" : " signature bad";
    if (request.side != 0)
        line += request.side == 'S' ? " sell" : " buy";
    if (!request.code.empty())
        line += " code " + request.code;
    if (request.side != 0) {
        char figures[64];
        std::snprintf(figures, sizeof(figures), " price %.3f amount %u", static_cast<double>(request.price),
                      request.amount);
        line += figures;
    }
    if (!request.contract.empty())
        line += " contract " + request.contract;
    return line + " " + request.answer;
}

// Problems are reported through m_error rather than thrown. Each early return comes before the
// accept thread starts, so an object that failed to start serves nobody but can still be destroyed
// normally.
BrokerSimulator::BrokerSimulator(Options options) : m_options(std::move(options))
{
    m_prices = m_options.prices;
    if (!isLoopback(m_options.address)) {
        m_error = "the broker simulator listens on loopback addresses only";
        return;
    }
    // The pipe has to exist before the threads do, because the accept loop and every blocking read
    // poll it.
    if (::pipe(m_stopPipe) != 0) {
        m_error = "pipe failed";
        return;
    }
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets a new simulator bind a port whose earlier connections are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_options.port));
    ::inet_pton(AF_INET, m_options.address.c_str(), &address.sin_addr);
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listenFd, LISTEN_BACKLOG) != 0) {
        m_error = "cannot listen on " + m_options.address + ":" + std::to_string(m_options.port) + ": " +
                  std::strerror(errno);
        return;
    }
    // With port 0 the kernel picks a free port, so the real number is known only by asking the
    // bound socket.
    socklen_t length = sizeof(address);
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, since the loop uses the listening socket and the pipe straight away.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

// The order matters: signal, join the accept thread so that no worker can be added, join the
// workers, and only then close the descriptors they were polling.
BrokerSimulator::~BrokerSimulator()
{
    if (m_stopPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_stopPipe[1], &byte, 1);
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    // The list is moved out under the lock and joined without it. A worker may still need m_mutex
    // to finish its request, so joining while holding it would deadlock.
    std::vector<Worker> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        workers.swap(m_workers);
    }
    for (Worker& w : workers)
        w.thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    for (int fd : m_stopPipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

// An account with the same id is replaced as a whole, with its funds, positions and orders.
void BrokerSimulator::AddAccount(const BrokerAccount& account)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accounts[account.id] = account;
}

// The file is read into a separate map without the lock, so a file that fails to load changes
// nothing. Accounts that are not in the file stay as they are.
bool BrokerSimulator::LoadAccounts(const std::string& path, std::string& error)
{
    std::map<std::string, BrokerAccount> accounts;
    if (!ReadAccountsFile(path, accounts, error))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : accounts)
        m_accounts[entry.first] = entry.second;
    return true;
}

// Hands out a copy, a snapshot that later requests do not change. For an unknown id out is left
// alone.
bool BrokerSimulator::FindAccount(const std::string& id, BrokerAccount& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_accounts.find(id);
    if (it == m_accounts.end())
        return false;
    out = it->second;
    return true;
}

void BrokerSimulator::SetPriceSource(PriceSource prices)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_prices = std::move(prices);
}

// Faults queue up per request type and are used in the order they were scripted; type 0 addresses
// the greeting. A times value of 0 or less still applies once, because takeFault counts down after
// handing the fault out.
void BrokerSimulator::ScriptFault(uint16_t type, Fault fault, const std::string& gbkText, int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults[type].push_back({fault, gbkText, times});
}

void BrokerSimulator::ClearFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
}

std::vector<RecordedRequest> BrokerSimulator::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_record;
}

// Waits until the record holds n entries in total since it was last cleared, not n new ones. On a
// timeout it returns what is there, so callers have to check the size. With keepRecord off nothing
// is added, and a wait for more than is already there runs its full time.
std::vector<RecordedRequest> BrokerSimulator::WaitRequests(std::size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_recorded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_record.size() >= n; });
    return m_record;
}

void BrokerSimulator::ClearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_record.clear();
}

void BrokerSimulator::SetObserver(RequestObserver observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observer = std::move(observer);
}

// Copies the front entry out and counts it down. With times = 2 the first call leaves 1, and the
// second reaches 0 and removes the entry, making room for the next fault.
bool BrokerSimulator::takeFault(uint16_t type, ScriptedFault& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_faults.find(type);
    if (it == m_faults.end() || it->second.empty())
        return false;
    out = it->second.front();
    if (--it->second.front().times <= 0)
        it->second.erase(it->second.begin());
    return true;
}

// The observer is copied under the lock and called after it is released, so it may call back into
// methods such as Requests without deadlock. It runs on the worker threads, so calls from several
// connections can overlap.
void BrokerSimulator::record(const RecordedRequest& request)
{
    RequestObserver observer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_options.keepRecord)
            m_record.push_back(request);
        observer = m_observer;
    }
    m_recorded.notify_all();
    if (observer)
        observer(request);
}

int BrokerSimulator::today() const
{
    if (m_options.today != 0)
        return m_options.today;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0. 5 March 2024 becomes 2024 * 10000 + 3 * 100 + 5
    // = 20240305, a form whose numeric order is date order.
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

int BrokerSimulator::nowTime() const
{
    if (m_options.nowTime != 0)
        return m_options.nowTime;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Packs the time as hhmmss without a leading zero: 09:05:07 becomes 90507.
    return local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec;
}

// The held securities are listed under the lock and priced after it is released, because priceOf
// locks the same non-recursive mutex. A security without a usable price is left out of the map,
// and an unknown account gives an empty one.
std::map<std::pair<int, std::string>, double> BrokerSimulator::positionPrices(const std::string& account) const
{
    std::vector<std::pair<int, std::string>> held;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_accounts.find(account);
        if (it != m_accounts.end())
            for (const BrokerPosition& p : it->second.positions)
                held.emplace_back(p.market, p.code);
    }
    std::map<std::pair<int, std::string>, double> prices;
    for (const auto& id : held) {
        double price = 0;
        if (priceOf(id.first, id.second, price))
            prices[id] = price;
    }
    return prices;
}

// True only when a source is set, it reports success and the price is positive and finite; NaN
// already fails the comparison with 0. The source runs on a copy outside the lock, so replacing it
// does not disturb a call in progress. On false, price may still have been written.
bool BrokerSimulator::priceOf(int market, const std::string& code, double& price) const
{
    PriceSource prices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        prices = m_prices;
    }
    return prices && prices(market, code, price) && price > 0 && std::isfinite(price);
}

void BrokerSimulator::acceptLoop()
{
    for (;;) {
        pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        const int ready = ::poll(p, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || p[1].revents != 0)
            return;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // The client may be gone before it is accepted; that costs one round of the loop, not the
        // listener.
        if (fd < 0)
            continue;
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Finished workers are collected when the next connection arrives, or else by the
        // destructor. Joining under the lock works here because a worker takes no lock after
        // setting ended.
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (it->connection->ended) {
                it->thread.join();
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
        connection->number = ++m_connectionCount;
        // The lambda keeps its own shared_ptr, so the Connection lives as long as the worker even
        // once its list entry is gone.
        m_workers.push_back({connection, std::thread([this, connection] { serve(connection); })});
    }
}

// Owns the socket from here on: every way out of the loop leads to the single close below.
void BrokerSimulator::serve(const std::shared_ptr<Connection>& connection)
{
    std::string head;
    std::string payload;
    for (;;) {
        if (!readExactly(connection->fd, m_stopPipe[0], FRAME_HEAD_SIZE, head))
            break;
        uint32_t length = 0;
        std::string error;
        // The length is checked before any payload is read. After a bad head there is no telling
        // where the next frame starts, so the connection ends instead of being resynchronised.
        if (!ParseFrameHead(reinterpret_cast<const uint8_t*>(head.data()), head.size(), MAX_REQUEST_PAYLOAD, length,
                            error)) {
            RecordedRequest bad;
            bad.connection = connection->number;
            bad.answer = "refused: " + error;
            record(bad);
            break;
        }
        if (!readExactly(connection->fd, m_stopPipe[0], length, payload))
            break;
        if (!handle(*connection, payload))
            break;
    }
    ::close(connection->fd);
    // Must stay the last step. Once it is set the accept thread may join this worker while holding
    // m_mutex, so anything after it that takes the mutex would deadlock.
    connection->ended = true;
}

// Returning false closes the connection. A payload that cannot be decoded is recorded and dropped
// without a reply, whereas a request that decodes but is not acceptable gets an error reply from
// answerRequest.
bool BrokerSimulator::handle(Connection& c, const std::string& payload)
{
    RecordedRequest rec;
    rec.connection = c.number;
    std::string error;
    auto sendPayload = [&](const std::string& p) {
        const std::string frame = FrameOf(p);
        return sendAll(c.fd, frame.data(), frame.size());
    };

    if (!c.greeted) {
        rec.type = 0;
        std::string account;
        if (!DecodeGreeting(payload, m_options.site.greeting, account, error)) {
            rec.answer = "refused: " + error;
            record(rec);
            return false;
        }
        rec.account = account;
        c.greeted = true;
        // Whether the account exists is not checked yet; the login information exchange decides
        // that.
        c.greetingAccount = account;
        ScriptedFault fault{};
        // Any fault queued for type 0 is used up here, but only CloseAfterGreeting has an effect.
        if (takeFault(0, fault) && fault.fault == Fault::CloseAfterGreeting) {
            rec.answer = "fault: closed after the greeting";
            record(rec);
            return false;
        }
        rec.answer = "ok";
        record(rec);
        // The client does not read the answer; a bare payload of our own.
        return sendPayload(std::string("DVBROKER-HELLO\r\n"));
    }

    BrokerRequest request;
    // The login information travels in clear because no key exists yet. It is recognised by its
    // type in byte 6 and a zero in byte 7; everything else is taken as an envelope. The size test
    // comes first so that both bytes exist.
    const bool clear = payload.size() >= 8 && static_cast<uint8_t>(payload[7]) == 0 &&
                       static_cast<uint8_t>(payload[6]) == REQ_LOGIN_INFO;
    // True means refuse. The middle branch uses a comma expression to set the error and yield
    // true, and it stands before OpenEnvelope so that no envelope is opened without session keys.
    if (clear ? !DecodeClearRequest(payload, request, error)
              : c.keyImage.empty() ? (error = "enciphered request before the login information", true)
                                   : !OpenEnvelope(payload, c.key24, c.iv8, request, error)) {
        rec.answer = "refused: " + error;
        record(rec);
        return false;
    }
    rec.type = request.type;
    rec.counter = request.Counter();
    rec.sessionId = request.SessionId();
    rec.enciphered = request.enciphered;
    rec.body = request.body;
    // Types 16 and 4096 carry the account in the header only.
    rec.account = request.HasKey("zjzh=") ? request.Value("zjzh=") : request.TextAt(Header::ACCOUNT, 112);
    // Only noted here; answerRequest turns a bad signature into an error reply and the connection
    // stays open.
    if (request.enciphered)
        rec.signatureOk = VerifySignature(request, c.keyImage);
    return answerRequest(c, request, rec);
}

// Goes in stages: gather prices, lock, change the account and build data or a refusal, unlock,
// encode, apply the scripted fault, record, send. A refusal that is not empty replaces data.
bool BrokerSimulator::answerRequest(Connection& c, const BrokerRequest& request, RecordedRequest& rec)
{
    ScriptedFault fault{};
    // The fault is used up by the request's arrival, even when the request turns out to be
    // refused.
    const bool faulted = takeFault(request.type, fault);
    // Without a fault the kind is just a filler that equals ErrorMarker, so kind means something
    // only together with faulted.
    const Fault kind = faulted ? fault.fault : Fault::ErrorMarker;
    uint16_t message = request.type;
    ReplyForm form = ReplyForm::Enciphered;
    std::string data;
    std::string refusal;  // an error marker text (GBK) instead of the answer

    auto sendFrame = [&](const std::string& payload) {
        const std::string frame = FrameOf(payload);
        return sendAll(c.fd, frame.data(), frame.size());
    };
    // Reads message when it is called, so a case that changes the message id has to do so before
    // calling it.
    auto table = [&](const ReplyTable& t) {
        data = ReplyData(c.sessionId, message);
        AppendTable(data, t);
    };

    // The login information is exempt because it has neither a signature nor a session yet. For
    // the rest the signature is judged first, then the session id.
    if (request.type != REQ_LOGIN_INFO && !rec.signatureOk)
        refusal = gbk("请求签名无效！");
    else if (request.type != REQ_LOGIN_INFO && rec.sessionId != c.sessionId)
        refusal = gbk("会话无效！");

    // The market's price before the accounts' lock: the source may take locks of its own.
    double current = 0;
    const bool priced = (request.type == REQ_BUY || request.type == REQ_SELL) &&
                        priceOf(std::atoi(request.Value("scdm=").c_str()), request.TextAt(Header::CODE, 7), current);
    // The positions are valued at the market on every query, as a broker
    // reports them; a security the market does not price keeps its last value.
    std::map<std::pair<int, std::string>, double> marketPrices;
    if (request.type == REQ_FUNDS || request.type == REQ_POSITIONS)
        marketPrices = positionPrices(c.account);
    // Stores the new value in each position and returns the sum, so it needs the lock held. 300
    // shares at 12.50 are worth 3750.
    auto valuePositions = [&](BrokerAccount& a) {
        double sum = 0;
        for (BrokerPosition& p : a.positions) {
            const auto price = marketPrices.find({p.market, p.code});
            if (price != marketPrices.end())
                p.value = p.amount * price->second;
            sum += p.value;
        }
        return sum;
    };

    // Points into m_accounts, so it may be used only while the lock is held.
    BrokerAccount* account = nullptr;
    std::unique_lock<std::mutex> lock(m_mutex);
    {
        // c.account is set only when this exchange succeeds, so the login information has to be
        // looked up by the greeting's account.
        const std::string id = request.type == REQ_LOGIN_INFO ? c.greetingAccount : c.account;
        auto it = m_accounts.find(id);
        if (it != m_accounts.end())
            account = &it->second;
    }

    if (request.type == REQ_LOGIN_INFO) {
        form = ReplyForm::Clear;
        // Built with session id 0 because the real one is not assigned yet; it is written in after
        // the branches. The size covers everything up to the end of the IV block.
        data = ReplyData(0, message, Reply::IV_BLOCK + Reply::IV_BLOCK_SIZE);
        if (!account || rec.account != c.greetingAccount) {
            // A block that no password opens: the client reports the wrong password.
            rec.answer = "refused: unknown account";
        } else {
            c.account = account->id;
            // Taken under the lock, so connections logging in at the same time get different ids.
            c.sessionId = m_nextSession++;
            // Copied because account must not be used once the lock is gone. Key generation and
            // encryption then run without holding up other connections.
            const std::array<uint8_t, 16> digest = account->passwordMd5;
            lock.unlock();
            Wipe(c.keyImage);
            c.keyImage = NewSessionKeyImage(m_options.keyBits);
            std::string iv = RandomBytes(8);
            std::string block = c.keyImage;
            // The digest of the key image goes in front of it before enciphering, so the receiver
            // can tell whether its password opened the block.
            const Md5Bytes check = Md5(block);
            block.insert(0, reinterpret_cast<const char*>(check.data()), check.size());
            std::string ivBlock;
            // The conditions also do the work, left to right: encipher the block in place under
            // the password digest, then encrypt the IV with the new session key. The size is
            // checked because an IV block of another length would change the length of data in the
            // replace below.
            if (c.keyImage.empty() || !KeyBlockEncipher(digest, block) || !PublicEncrypt(c.keyImage, iv, ivBlock) ||
                ivBlock.size() != Reply::IV_BLOCK_SIZE) {
                rec.answer = "refused: session key failed";
            } else {
                // One byte is flipped after enciphering, so frame and lengths stay correct and the
                // damage shows only when the client opens the block. This side still keeps its
                // keys and records "ok".
                if (faulted && kind == Fault::BadKeyBlock)
                    block[100] = static_cast<char>(block[100] ^ 0x55);
                data.replace(Reply::KEY_BLOCK, Reply::KEY_BLOCK_SIZE, block);
                data.replace(Reply::IV_BLOCK, Reply::IV_BLOCK_SIZE, ivBlock);
                const std::string key = KeyFromAccount(c.account, m_options.site.keyMask);
                c.key24 = key + std::string(16, '\0');
                c.iv8 = iv;
                rec.answer = "ok";
            }
            Wipe(iv);
            Wipe(block);
            // Taken again so that both paths reach the common unlock below holding it; unlocking a
            // unique_lock that does not own its mutex throws.
            lock.lock();
        }
        // Bytes 2 to 5 carry the session id. Replacing four bytes with four keeps the offsets
        // behind them valid.
        data.replace(2, 4, std::string(reinterpret_cast<const char*>(&c.sessionId), 4));
    } else if (!refusal.empty() || !account) {
        // A signature or session refusal found earlier keeps its own text; a missing account is
        // reported only when those passed.
        if (refusal.empty())
            refusal = gbk("账号不存在！");
    } else {
        switch (request.type) {
        case REQ_LOGIN: {
            data = ReplyData(c.sessionId, message, Reply::SESSION_TEXT + 16);
            char session[16];
            // Session 26 gives "S0000001A". Only the text is copied over the field, so the length
            // of data does not change.
            std::snprintf(session, sizeof(session), "S%08X", c.sessionId);
            data.replace(Reply::SESSION_TEXT, std::strlen(session), session);
            break;
        }
        case REQ_SHAREHOLDERS: {
            ReplyTable t;
            t.columns = {{Col::MARKET, CELL_TEXT, TEXT_WIDTH}, {Col::HOLDER_NAME, CELL_TEXT, TEXT_WIDTH},
                         {Col::SHAREHOLDER_OF_ROW, CELL_TEXT, TEXT_WIDTH}};
            // Shanghai comes first and both markets get a row, with an empty number where the
            // account has none. The OneShareholderRow fault therefore leaves the Shanghai row.
            for (int market : {2, 1}) {
                const auto it = account->shareholders.find(market);
                t.rows.push_back({cellText(marketName(market)), cellText(account->id),
                                  cellText(it == account->shareholders.end() ? std::string() : it->second)});
            }
            if (faulted && kind == Fault::OneShareholderRow)
                t.rows.resize(1);
            table(t);
            break;
        }
        case REQ_FUND_MOVES: {
            // The table goes out with its columns and no rows.
            ReplyTable t;
            t.columns = {{Col::BALANCE, CELL_DOUBLE, 0}, {Col::NOTE, CELL_TEXT, TEXT_WIDTH}};
            if (request.Value("cmd=") == "cx_flb") {
                // The login sends this one without waiting; the next exchange skips it.
                message = MESSAGE_SKIPPABLE;
                form = ReplyForm::Compressed;
            }
            table(t);
            break;
        }
        case REQ_FUNDS: {
            // The columns follow the order of the funds array: balance, available, frozen, assets,
            // market value. Buying and withdrawing rely on the same indices. A balance of 10000
            // with positions worth 3750 reports assets of 13750.
            ReplyTable t;
            t.columns = {{Col::BALANCE, CELL_DOUBLE, 0},  {Col::AVAILABLE, CELL_DOUBLE, 0},
                         {Col::FROZEN, CELL_DOUBLE, 0},   {Col::ASSETS, CELL_DOUBLE, 0},
                         {Col::MARKET_VALUE, CELL_DOUBLE, 0}};
            // Total assets: the balance (frozen money included) and the
            // positions at the market. The market-value field stays as the
            // accounts file gives it: 0 there leaves the sum to the client.
            account->funds[3] = account->funds[0] + valuePositions(*account);
            t.rows.push_back({cellNumber(account->funds[0]), cellNumber(account->funds[1]), cellNumber(account->funds[2]),
                              cellNumber(account->funds[3]), cellNumber(account->funds[4])});
            form = ReplyForm::Compressed;
            table(t);
            break;
        }
        case REQ_POSITIONS: {
            ReplyTable t;
            t.columns = {{Col::CODE, CELL_TEXT, 8},          {Col::NAME, CELL_TEXT, NAME_WIDTH},
                         {Col::AMOUNT, CELL_INT, 0},         {Col::SELLABLE, CELL_INT, 0},
                         {Col::TODAY_BOUGHT, CELL_INT, 0},   {Col::COST, CELL_DOUBLE, 0},
                         {Col::VALUE, CELL_DOUBLE, 0},       {Col::SHAREHOLDER_OF_ROW, CELL_TEXT, TEXT_WIDTH},
                         {Col::MARKET, CELL_TEXT, TEXT_WIDTH}};
            // Called for its effect on each value, which the rows below read; the sum is not
            // needed here.
            valuePositions(*account);
            for (const BrokerPosition& p : account->positions) {
                const auto holder = account->shareholders.find(p.market);
                // The figure for shares bought today is derived: 500 held with 300 available gives
                // 200.
                t.rows.push_back({cellText(p.code), cellText(gbkOf(p.name)), cellInt(p.amount), cellInt(p.available),
                                  cellInt(p.amount - p.available), cellNumber(p.cost), cellNumber(p.value),
                                  cellText(holder == account->shareholders.end() ? std::string() : holder->second),
                                  cellText(marketName(p.market))});
            }
            form = ReplyForm::Compressed;
            table(t);
            break;
        }
        case REQ_ORDERS: {
            ReplyTable t;
            t.columns = {{Col::ORDER_TIME, CELL_TEXT, 8},      {Col::CONTRACT, CELL_TEXT, TEXT_WIDTH},
                         {Col::CODE, CELL_TEXT, 8},            {Col::NAME, CELL_TEXT, NAME_WIDTH},
                         {Col::SIDE, CELL_TEXT, 8},            {Col::ORDER_PRICE, CELL_DOUBLE, 0},
                         {Col::ORDER_AMOUNT, CELL_INT, 0},     {Col::FILLED, CELL_INT, 0},
                         {Col::FILL_PRICE, CELL_DOUBLE, 0},    {Col::SHAREHOLDER_OF_ROW, CELL_TEXT, TEXT_WIDTH},
                         {Col::MARKET, CELL_TEXT, TEXT_WIDTH}, {Col::STATE, CELL_TEXT, 12},
                         {Col::NOTE, CELL_TEXT, TEXT_WIDTH},   {Col::ORDER_DATE, CELL_INT, 0},
                         {Col::CANCELLED, CELL_TEXT, 4}};
            for (const BrokerOrder& o : account->orders) {
                // Other days are left out, while today's filled and cancelled orders stay listed
                // with their state.
                if (o.date != today())
                    continue;
                char time[16];
                // Splits hhmmss: 90507 gives 9, 905 % 100 = 5 and 7, printed as "09:05:07".
                std::snprintf(time, sizeof(time), "%02d:%02d:%02d", o.time / 10000 % 100, o.time / 100 % 100,
                              o.time % 100);
                const auto holder = account->shareholders.find(o.market);
                // An order carries no name, so it is borrowed from a held position; without one
                // the name column is empty.
                const auto held = std::find_if(account->positions.begin(), account->positions.end(),
                                               [&](const BrokerPosition& p) { return p.code == o.code; });
                const std::string name = held == account->positions.end() ? std::string() : gbkOf(held->name);
                t.rows.push_back({cellText(time), cellText(o.contract), cellText(o.code), cellText(name),
                                  cellText(sideName(o.side)), cellNumber(o.price), cellInt(o.amount), cellInt(o.filled),
                                  cellNumber(o.fillPrice),
                                  cellText(holder == account->shareholders.end() ? std::string() : holder->second),
                                  cellText(marketName(o.market)), cellText(stateName(o.state)), cellText(std::string()),
                                  cellInt(o.date), cellText(o.state == OrderState::Cancelled ? "1" : "0")});
            }
            form = ReplyForm::Compressed;
            table(t);
            break;
        }
        case REQ_DEALS:
        case REQ_SETTLEMENTS: {
            const bool settlements = request.type == REQ_SETTLEMENTS;
            // The two dates lie four bytes apart in the header. If either is 0 the whole range
            // becomes today, even when the other was given.
            int begin = static_cast<int>(request.U32At(Header::DATES));
            int end = static_cast<int>(request.U32At(Header::DATES + 4));
            if (begin == 0 || end == 0) {
                begin = today();
                end = today();
            }
            ReplyTable t;
            // The deal number goes out as text and the settlement number as
            // an int: the client reads both kinds in these columns.
            t.columns = {{Col::NUMBER, settlements ? CELL_INT : CELL_TEXT, 8},
                         {Col::CONTRACT, CELL_TEXT, TEXT_WIDTH},
                         {Col::CODE, CELL_TEXT, 8},
                         {Col::NAME, CELL_TEXT, NAME_WIDTH},
                         {Col::SIDE, CELL_TEXT, 8},
                         {Col::FILLED, CELL_INT, 0},
                         {Col::FILL_PRICE, CELL_DOUBLE, 0},
                         {Col::DEAL_MONEY, CELL_DOUBLE, 0},
                         {Col::MARKET, CELL_TEXT, TEXT_WIDTH},
                         {Col::DEAL_TIME, CELL_INT, 0},
                         {Col::DEAL_DATE, CELL_INT, 0},
                         {Col::STATE, settlements ? CELL_INT : CELL_TEXT, 12}};
            for (const BrokerDeal& d : settlements ? account->settlements : account->deals) {
                // Both ends belong to the range, and yyyymmdd integers compare in date order.
                if (d.date < begin || d.date > end)
                    continue;
                // The first and last cells have to follow the same settlements switch as their
                // columns above.
                Cell first = settlements ? cellInt(d.number) : cellText(std::to_string(d.number));
                Cell last = settlements ? cellInt(d.number) : cellText(gbk("成交"));
                t.rows.push_back({first, cellText(d.contract), cellText(d.code), cellText(gbkOf(d.name)), cellText(sideName(d.side)),
                                  cellInt(d.amount), cellNumber(d.price), cellNumber(d.price * d.amount),
                                  cellText(marketName(d.market)), cellInt(d.time), cellInt(d.date), last});
            }
            form = ReplyForm::Compressed;
            table(t);
            break;
        }
        case REQ_BIND:
        case REQ_FOLLOW_UP:
            // A bare acknowledgement: reply data with no table.
            data = ReplyData(c.sessionId, message);
            break;
        case REQ_ORDER_CHECK: {
            // The skippable id goes only into this data; message keeps the request type, which an
            // error reply would still carry.
            data = ReplyData(c.sessionId, MESSAGE_SKIPPABLE, Reply::ORDER_MARK + 8);
            const uint8_t mark = c.nextMark;
            c.nextMark = static_cast<uint8_t>(c.nextMark == '9' ? '1' : c.nextMark + 1);
            data[Reply::ORDER_MARK] = static_cast<char>(mark);
            // A check with a price gets a mark but does not change the one orders are compared
            // with. If a check without a price got '1' and a later one with a price got '2', the
            // order has to carry '1'.
            if (request.F32At(Header::PRICE) == 0.0f)
                c.checkMark = mark;
            rec.mark = mark;
            rec.code = request.TextAt(Header::CODE, 7);
            form = ReplyForm::Compressed;
            break;
        }
        case REQ_BUY:
        case REQ_SELL: {
            BrokerOrder o;
            o.side = request.type == REQ_BUY ? 'B' : 'S';
            o.code = request.TextAt(Header::CODE, 7);
            // The price arrives as a float, where 10.01 is really about 10.0100002. Rounding to
            // three decimals removes that noise before the price is compared with the market or
            // multiplied.
            o.price = std::round(static_cast<double>(request.F32At(Header::PRICE)) * 1000.0) / 1000.0;
            o.amount = static_cast<int>(request.U32At(Header::AMOUNT));
            o.market = std::atoi(request.Value("scdm=").c_str());
            // Filled in before the checks, so a refused order is recorded with what the client
            // sent.
            rec.code = o.code;
            rec.side = o.side;
            rec.price = request.F32At(Header::PRICE);
            rec.amount = request.U32At(Header::AMOUNT);
            rec.mark = request.ByteAt(Header::MARK);
            const auto holder = account->shareholders.find(o.market);
            auto position = std::find_if(account->positions.begin(), account->positions.end(),
                                         [&](const BrokerPosition& p) { return p.market == o.market && p.code == o.code; });
            // The first check that fails decides the text, and all of them come before the account
            // is touched, so a refusal leaves it unchanged. Writing !(price > 0) rejects NaN too.
            // With 1000 available, a buy of 100 at 10.01 needs 1001 and is refused.
            if (rec.mark != c.checkMark) {
                refusal = gbk("委托未经检查！");
            } else if (holder == account->shareholders.end() ||
                       request.TextAt(Header::SHAREHOLDER, TEXT_WIDTH) != holder->second) {
                refusal = gbk("股东账号不符！");
            } else if (o.code.empty() || o.amount <= 0 || !(o.price > 0)) {
                refusal = gbk("委托参数错误！");
            } else if (o.side == 'B' && o.price * o.amount > account->funds[1]) {
                refusal = gbk("可用资金不足！");
            } else if (o.side == 'S' && (position == account->positions.end() || position->available < o.amount)) {
                refusal = gbk("可用股份不足！");
            }
            if (!refusal.empty())
                break;
            char contract[16];
            // The counter is shared by all accounts and advances only for accepted orders, so
            // contract numbers do not repeat between accounts.
            std::snprintf(contract, sizeof(contract), "%08d", m_nextContract++);
            o.contract = contract;
            o.date = today();
            o.time = nowTime();
            // An order fills completely at the market price when its limit reaches it, or else
            // rests. With the market at 10.00 a buy at 10.05 fills at 10.00, while one at 9.95
            // rests. A security without a price rests too, and later requests do not fill a
            // resting order.
            if (priced && (o.side == 'B' ? o.price >= current : o.price <= current)) {
                o.state = OrderState::Filled;
                o.filled = o.amount;
                o.fillPrice = current;
                const double money = current * o.amount;
                if (o.side == 'B') {
                    // Balance and available money both fall by what was actually paid, not by the
                    // limit price; nothing is frozen.
                    account->funds[0] -= money;
                    account->funds[1] -= money;
                    if (position == account->positions.end()) {
                        BrokerPosition p;
                        p.market = o.market;
                        p.code = o.code;
                        account->positions.push_back(p);
                        // The push may move the vector's storage, which invalidates the old
                        // iterator, so it is fetched again.
                        position = account->positions.end() - 1;
                    }
                    // Average cost weighted by shares, taken before the amount changes. Holding
                    // 100 at 10 and buying 300 at 12 gives (1000 + 3600) / 400 = 11.5.
                    const double held = position->cost * position->amount;
                    position->amount += o.amount;
                    position->cost = (held + money) / position->amount;
                    // Bought today, sellable tomorrow.
                } else {
                    // The average cost stays as it was, and a position sold down to 0 shares
                    // remains in the list.
                    account->funds[0] += money;
                    account->funds[1] += money;
                    position->amount -= o.amount;
                    position->available -= o.amount;
                }
                // Revalued at the fill price after either side, so the stored value fits the new
                // amount.
                position->value = position->amount * current;
                BrokerDeal d;
                d.number = m_nextDeal++;
                d.date = o.date;
                d.time = o.time;
                d.market = o.market;
                d.code = o.code;
                d.name = position->name;
                d.side = o.side;
                d.amount = o.amount;
                d.price = current;
                d.contract = o.contract;
                account->deals.push_back(d);
            } else if (o.side == 'B') {
                // The limit amount moves from available to frozen while the balance stays the
                // same: 100 at 9.95 freezes 995. It is kept in the order so that a withdrawal
                // gives back exactly that sum.
                o.frozenMoney = o.price * o.amount;  // no fee in this simulation
                account->funds[1] -= o.frozenMoney;
                account->funds[2] += o.frozenMoney;
            } else {
                // A resting sell lowers only what is available; the shares are still held and
                // still count in the value.
                o.frozenShares = o.amount;
                position->available -= o.amount;
            }
            // Stored by copy, so state, fill and frozen figures have to be final by now.
            account->orders.push_back(o);
            rec.contract = o.contract;
            ReplyTable t;
            t.columns = {{Col::CONTRACT, CELL_TEXT, TEXT_WIDTH}};
            t.rows.push_back({cellText(o.contract)});
            table(t);
            break;
        }
        case REQ_WITHDRAW: {
            const std::string contract = request.Value("htbh=");
            // Contract and code are first noted as the client sent them, so an unknown contract is
            // still recorded. Once the order is found its own code takes over.
            rec.contract = contract;
            rec.code = request.Value("zqdm=");
            auto order = std::find_if(account->orders.begin(), account->orders.end(),
                                      [&](const BrokerOrder& o) { return o.contract == contract; });
            // The contract number has to appear twice, in the body and in the header's shareholder
            // field, and both must agree.
            if (contract.empty() || request.TextAt(Header::SHAREHOLDER, TEXT_WIDTH) != contract ||
                order == account->orders.end()) {
                refusal = gbk("委托不存在！");
                break;
            }
            rec.code = order->code;
            rec.side = order->side;
            rec.price = static_cast<float>(order->price);
            rec.amount = static_cast<uint32_t>(order->amount);
            // Filled and cancelled orders are turned away, which also keeps a second withdrawal
            // from releasing the same money or shares again.
            if (order->state != OrderState::Open) {
                refusal = gbk("该委托不能撤单！");
                break;
            }
            order->state = OrderState::Cancelled;
            // What the order held back is free again.
            account->funds[1] += order->frozenMoney;
            account->funds[2] -= order->frozenMoney;
            order->frozenMoney = 0;
            // The shares go back to the position of the same market and code. For a buy the
            // position may be missing, and frozenShares is 0 there, so nothing is lost.
            const auto held = std::find_if(account->positions.begin(), account->positions.end(), [&](const BrokerPosition& p) {
                return p.market == order->market && p.code == order->code;
            });
            if (held != account->positions.end())
                held->available += order->frozenShares;
            order->frozenShares = 0;
            data = ReplyData(c.sessionId, message);
            break;
        }
        default:
            refusal = gbk("不支持的请求！");
            break;
        }
    }
    // The account is not used below. Sending can block on a slow client, and other connections
    // should not wait for that.
    lock.unlock();

    // This fault replaces the answer after the request was carried out: a buy or withdrawal has
    // already changed the account although the client is told it failed. It also overrides any
    // refusal found before.
    if (faulted && kind == Fault::ErrorMarker)
        refusal = fault.text.empty() ? gbk("系统繁忙！") : fault.text;
    if (!refusal.empty()) {
        data = ErrorReplyData(c.sessionId, message, refusal);
        // The client gets GBK while the record keeps UTF-8. An answer already set by the login
        // information exchange is not overwritten.
        if (rec.answer.empty())
            rec.answer = "error: " + CodePage::WideToUTF8(CodePage::GBKToWide(refusal));
    }
    if (rec.answer.empty())
        rec.answer = "ok";

    std::string payload = EncodeReply(data, form, c.sessionId, c.key24, c.iv8);
    bool keepOpen = true;
    // Kinds that were applied earlier, such as BadKeyBlock and ErrorMarker, fall through to the
    // default and leave the payload as it is.
    if (faulted) {
        switch (kind) {
        case Fault::NoTag:
            // Encoded like any other reply, but the data is 400 bytes with no table appended.
            payload = EncodeReply(ReplyData(c.sessionId, message, 400), form, c.sessionId, c.key24, c.iv8);
            rec.answer = "fault: no tag";
            break;
        case Fault::DropMidReply: {
            const std::string frame = FrameOf(payload);
            // The head announces the full length, but only half the frame follows before the
            // connection closes, so the client is left waiting in the middle of a read.
            sendAll(c.fd, frame.data(), frame.size() / 2);
            rec.answer = "fault: dropped mid-reply";
            record(rec);
            return false;
        }
        case Fault::HugeFrameLength: {
            // The extra byte is room for snprintf's terminator, which is not sent.
            char head[FRAME_HEAD_SIZE + 1];
            std::snprintf(head, sizeof(head), "\xFD\xFD\xFD\xFD%08x", HUGE_LENGTH);
            sendAll(c.fd, head, FRAME_HEAD_SIZE);
            rec.answer = "fault: huge frame length";
            record(rec);
            return false;
        }
        case Fault::InflateOverCap:
        case Fault::CutZlib: {
            // Both kinds start again from the CompressedClear form, so the size field and the
            // compressed body can be altered directly.
            std::string p = EncodeReply(data, ReplyForm::CompressedClear, c.sessionId, c.key24, c.iv8);
            if (kind == Fault::InflateOverCap) {
                // One byte more than the largest payload allowed, the smallest size that is over
                // the cap. The body itself is left intact.
                const uint32_t size = static_cast<uint32_t>(MAX_FRAME_PAYLOAD + 1);
                std::memcpy(&p[REPLY_PREFIX], &size, 4);
            } else {
                // Keeps the prefix, the four size bytes and half of the compressed body: of 200
                // bytes 100 remain. The frame length is computed afterwards, so only the
                // decompression comes up short.
                p.resize(REPLY_PREFIX + 4 + (p.size() - REPLY_PREFIX - 4) / 2);
            }
            payload = p;
            rec.answer = kind == Fault::InflateOverCap ? "fault: inflate size over the cap" : "fault: cut zlib body";
            break;
        }
        case Fault::CellsPastData: {
            std::string d = data;
            // A reply too short to hold a row count is sent unchanged. Otherwise the count claims
            // 1000 rows while the cells stay as they were.
            if (d.size() >= Reply::ROW_COUNT + 4) {
                const uint32_t rows = 1000;
                std::memcpy(&d[Reply::ROW_COUNT], &rows, 4);
            }
            payload = EncodeReply(d, form, c.sessionId, c.key24, c.iv8);
            rec.answer = "fault: cells past the data";
            break;
        }
        // This kind and the next two put an extra frame in front of the real reply, which still
        // follows. If the extra frame cannot be sent, the reply is skipped and the connection
        // closes.
        case Fault::NoticeFirst:
            keepOpen = sendFrame(EncodeReply(ReplyData(c.sessionId, MESSAGE_NOTICE), ReplyForm::Compressed,
                                             c.sessionId, c.key24, c.iv8));
            break;
        case Fault::SkippableFirst:
            keepOpen = sendFrame(EncodeReply(ReplyData(c.sessionId, MESSAGE_SKIPPABLE), ReplyForm::Compressed,
                                             c.sessionId, c.key24, c.iv8));
            break;
        case Fault::TinyFrameFirst:
            keepOpen = sendFrame(std::string(4, '\0'));
            break;
        default:
            break;
        }
    }
    // Recorded before the reply goes out, so a test that has received the answer also finds the
    // request in the record.
    record(rec);
    return keepOpen && sendFrame(payload);
}

} // namespace BrokerSim
