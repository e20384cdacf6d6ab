#pragma once
// A simulated stock broker's trading server on a loopback port. It checks
// the greeting and the type-16 digest, hands each login a fresh RSA session
// key under the account's password digest, deciphers, inflates and verifies
// the signature of every later request (a bad one gets the error marker),
// answers the queries from its accounts and keeps orders under contract
// numbers. A buy at or above the current price (a sell at or below) fills at
// that price; otherwise it stays open until cancelled. Every request is
// recorded; faults can be scripted per request type. No Qt; each connection
// has its own thread and every public function may be called from any thread.
//
//   BrokerSim::BrokerSimulator broker(options);   // port 0: a free one
//   broker.AddAccount(account);
//   ... the client logs in to 127.0.0.1:broker.Port() ...
//   auto record = broker.WaitRequests(8);

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BrokerAccounts.h"
#include "BrokerWire.h"

namespace BrokerSim {

// What the client and the server share by configuration ("/trading.cf").
struct SiteConfig
{
    std::string greeting = "DROVANETRD\r\n";  // ten letters and CR LF
    uint8_t keyMask = 0x5A;
    std::map<std::string, std::string> hardware;  // the six texts by key, recorded only
};
// Reads "greeting", "key_mask" and the hardware texts from a "/trading.cf";
// missing entries keep their defaults. False with the reason for a bad value.
bool ReadSiteConfig(const std::string& path, SiteConfig& config, std::string& error);

enum class Fault {
    ErrorMarker,        // the reply carries the error marker and `text`
    NoTag,              // a reply without the table tag
    DropMidReply,       // half of the reply's frame, then the connection closes
    BadKeyBlock,        // type 16: the key block is damaged
    OneShareholderRow,  // type 1541: one row only
    HugeFrameLength,    // a frame head announcing 0xFFFFFFF0 bytes, then close
    InflateOverCap,     // a compressed reply whose size is past 16 MiB
    CutZlib,            // a compressed reply whose stream is cut short
    CellsPastData,      // a table whose row count runs past its bytes
    NoticeFirst,        // a compressed 0x8900 reply before the real one
    SkippableFirst,     // a compressed 0xC401 reply before the real one (taken by a read that keeps them)
    TinyFrameFirst,     // a 4-byte frame before the real one
    CloseAfterGreeting, // type 0 (the greeting): close without a reply
};

struct RecordedRequest
{
    int connection = 0;
    uint16_t type = 0;       // 0: the greeting
    uint32_t counter = 0;
    uint32_t sessionId = 0;
    bool enciphered = false;
    bool signatureOk = false;
    std::string account;
    std::vector<std::pair<std::string, std::string>> body;
    std::string code;
    char side = 0;           // 'B' or 'S' of an order or a withdrawn one, 0 otherwise
    float price = 0;
    uint32_t amount = 0;
    uint8_t mark = 0;
    std::string contract;    // of a withdraw
    std::string answer;      // "ok", "error: ...", "fault: ...", "refused: ..."
};

// A line for the program's log: "request 1570 #3 [12345678] ok"; an order
// and a withdraw add their side, code, price and amount.
std::string Describe(const RecordedRequest& request);

class BrokerSimulator final
{
public:
    // The current price of a security; false when the market has none.
    using PriceSource = std::function<bool(int market, const std::string& code, double& price)>;
    using RequestObserver = std::function<void(const RecordedRequest& request)>;

    struct Options
    {
        std::string address = "127.0.0.1";  // REQUIRES: 127.0.0.0/8
        int port = 0;                        // 0: a free port
        SiteConfig site;
        int keyBits = SESSION_KEY_BITS;
        PriceSource prices;
        // YYYYMMDD and HHMMSS of "now"; 0: the local clock.
        int today = 0;
        int nowTime = 0;
        // Off: Requests() stays empty, for a server that runs for hours.
        bool keepRecord = true;
    };

    // Binds and starts listening; Ok() says whether the bind worked.
    explicit BrokerSimulator(Options options);
    ~BrokerSimulator();
    BrokerSimulator(const BrokerSimulator&) = delete;
    BrokerSimulator& operator=(const BrokerSimulator&) = delete;

    bool Ok() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }
    int Port() const { return m_port; }

    void AddAccount(const BrokerAccount& account);
    // Reads an accounts file and adds its accounts; false with the reason.
    bool LoadAccounts(const std::string& path, std::string& error);
    bool FindAccount(const std::string& id, BrokerAccount& out) const;
    void SetPriceSource(PriceSource prices);

    // The next `times` requests of that type meet the fault.
    void ScriptFault(uint16_t type, Fault fault, const std::string& gbkText = std::string(), int times = 1);
    void ClearFaults();

    std::vector<RecordedRequest> Requests() const;
    // The record once it holds n requests, or when timeoutMs has passed.
    std::vector<RecordedRequest> WaitRequests(std::size_t n, int timeoutMs = 10000) const;
    void ClearRequests();
    // Called on the connection's thread after each request is answered.
    void SetObserver(RequestObserver observer);

private:
    struct Connection;
    struct ScriptedFault
    {
        Fault fault;
        std::string text;
        int times;
    };

    void acceptLoop();
    void serve(const std::shared_ptr<Connection>& connection);
    bool handle(Connection& connection, const std::string& payload);
    bool answerRequest(Connection& connection, const struct BrokerRequest& request, RecordedRequest& record);
    bool takeFault(uint16_t type, ScriptedFault& out);
    void record(const RecordedRequest& request);
    int today() const;
    int nowTime() const;
    bool priceOf(int market, const std::string& code, double& price) const;
    // The current prices of the account's positions, for the queries that
    // value them; taken before the accounts' lock, as priceOf must be.
    std::map<std::pair<int, std::string>, double> positionPrices(const std::string& account) const;

    Options m_options;
    std::string m_error;
    int m_port = 0;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_recorded;
    std::map<std::string, BrokerAccount> m_accounts;       // guarded by m_mutex
    std::map<uint16_t, std::vector<ScriptedFault>> m_faults;  // guarded by m_mutex
    std::vector<RecordedRequest> m_record;                 // guarded by m_mutex
    RequestObserver m_observer;                            // guarded by m_mutex
    PriceSource m_prices;                                  // guarded by m_mutex
    struct Worker
    {
        std::shared_ptr<Connection> connection;
        std::thread thread;
    };
    // Joined once their connection has ended, so a broker that serves many
    // short connections for hours does not keep a thread of each.
    std::vector<Worker> m_workers;                         // guarded by m_mutex
    int m_connectionCount = 0;                             // guarded by m_mutex
    int m_nextContract = 1;                                // guarded by m_mutex
    int m_nextDeal = 1;                                    // guarded by m_mutex
    uint32_t m_nextSession = 0x1001;                       // guarded by m_mutex
};

} // namespace BrokerSim
