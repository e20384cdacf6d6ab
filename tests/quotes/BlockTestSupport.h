#pragma once
// What the block filler and block manager tests share: predefined blocks and
// code lists of a few categories, a pool that knows their codes, user-defined
// blocks in a temporary file, and a scripted server that answers the block
// request with a page and the real-time monitor's requests with quotes whose
// prices a test sets. The monitor runs only when a test starts it.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CodePage.h"
#include "DVBlockInfoParser.h"
#include "DVGeneralInfoHolder.h"
#include "DVRTDataFiller.h"
#include "DVRTMonitor.h"
#include "DVSelfDefBlockHolder.h"
#include "DVTDXTransport.h"
#include "ELThread.h"
#include "QuoteTestSupport.h"
#include "ScriptedServer.h"
#include "TestSupport.h"

namespace BlockTest {

// Categories 8 (国债), 9 (企债), 10 (分离交易债) and 11 (可转债) of both
// exchanges, whose prefixes run against code order so that the member
// order shows the category order.
inline const char* const PREDEFINED_XML = R"(<?xml version="1.0" encoding="UTF-8"?>
<板块>
  <上证板块>
    <国债 prefix="010"/>
    <企债 prefix="112"/>
    <分离交易债 prefix="111"/>
    <可转债 prefix="113;114"/>
  </上证板块>
  <深证板块>
    <企债 prefix="121"/>
    <分离交易债 prefix="120"/>
    <可转债 prefix="125"/>
  </深证板块>
</板块>
)";

inline std::string Code(const std::string& prefix, int n)
{
    std::string digits = std::to_string(n);
    return prefix + std::string(6 - prefix.size() - digits.size(), '0') + digits;
}

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline std::list<SecurityID_t> Ids(std::initializer_list<SecurityID_t> ids) { return ids; }

class Rig
{
    // First, so the server thread never finds them gone.
    std::mutex m_mutex;
    std::map<std::string, std::pair<int32_t, int32_t>> m_prices;  // guarded by m_mutex
    std::vector<SecurityID_t> m_page;                             // guarded by m_mutex
    bool m_brokenPage = false;                                    // guarded by m_mutex

public:
    static constexpr int MONITOR_PERIOD_MS = 50;
    // Known to the pool, in no block.
    inline static const SecurityID_t OUTSIDER{SH, "600001"};

    Rig()
        : server([this](const std::string& request) { return answer(request); }),
          transport(&owner, &config),
          holder(L"/nonexistent"),
          rtFiller(&transport, &pool),
          monitor(&rtFiller, &pool, {}, MONITOR_PERIOD_MS)
    {
        TestSupport::WriteFile(dir.file("predefined.xml"), PREDEFINED_XML);
        parser = std::make_unique<DVBlockInfoParser>(CodePage::UTF8ToWide(dir.file("predefined.xml")));
        selfDef = std::make_unique<DVSelfDefBlockHolder>(CodePage::UTF8ToWide(dir.file("sdef.xml")));
        std::list<GeneralInfo> sh;
        std::list<GeneralInfo> sz;
        const auto add = [&](std::list<GeneralInfo>& list, int market, const std::string& prefix, int count,
                             int kind) {
            for (int i = 1; i <= count; ++i) {
                GeneralInfo info = QuoteTest::Info(market, Code(prefix, i), kind, L"n" + QuoteTest::Wide(prefix));
                list.push_back(info);
                pool.Know(info);
            }
        };
        add(sh, SH, "010", 25, GOVBOND);
        add(sh, SH, "113", 2, CONVERBOND);
        add(sh, SH, "112", 2, CORPBOND);
        add(sh, SH, "111", 1, DIVIDBOND);
        add(sz, SZ, "125", 2, CONVERBOND);
        add(sz, SZ, "121", 1, CORPBOND);
        add(sz, SZ, "120", 1, DIVIDBOND);
        pool.Know(QuoteTest::Info(SH, OUTSIDER.code, STOCKA));
        // Listed but unknown to the pool.
        sh.push_back(QuoteTest::Info(SH, "114001", CONVERBOND));
        holder.AppendSHCodeList(sh);
        holder.AppendSZCodeList(sz);
        holder.BuildIndex1();
        holder.BuildIndex2();
        transport.SetPort(server.Port());
        connected = transport.ConnectLocal();
    }
    ~Rig() { monitor.Stop(); }

    // The last price, in hundredths, that the server gives the code; 1000 unset.
    void SetPrice(const std::string& code, int32_t last, int32_t prevCloseOffset = -10)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_prices[code] = {last, prevCloseOffset};
    }
    // The page the block request is answered with; a failing page (empty
    // reply body) when `broken`.
    void SetPage(std::vector<SecurityID_t> page, bool broken = false)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_page = std::move(page);
        m_brokenPage = broken;
    }
    // The block requests (command 0x053D) so far.
    std::vector<std::string> BlockRequests() const
    {
        std::vector<std::string> found;
        for (const auto& r : server.Requests())
            if (IsBlockRequest(r.bytes))
                found.push_back(r.bytes);
        return found;
    }
    static bool IsBlockRequest(const std::string& r)
    {
        return r.size() > 11 && static_cast<uint8_t>(r[10]) == 0x3D && static_cast<uint8_t>(r[11]) == 0x05;
    }
    // The monitored counts once the monitor merged everything asked so far.
    std::map<SecurityID_t, int> MonitoredAfterMerge()
    {
        const SecurityID_t sentinel = OUTSIDER;
        monitor.Add({sentinel});
        WaitFor([&] { return monitor.TEST_Monitored().count(sentinel) != 0; });
        monitor.Del({sentinel});
        WaitFor([&] { return monitor.TEST_Monitored().count(sentinel) == 0; });
        return monitor.TEST_Monitored();
    }

    TestSupport::TempDir dir;
    QuoteTest::ScriptedServer server;
    ELThread owner;
    QuoteTest::TestQuoteConfig config;
    DVTDXTransport transport;
    QuoteTest::TestSecurityPool pool;
    DVGeneralInfoHolder holder;
    std::unique_ptr<DVBlockInfoParser> parser;
    std::unique_ptr<DVSelfDefBlockHolder> selfDef;
    DVRTDataFiller rtFiller;
    DVRTMonitor monitor;
    bool connected = false;

private:
    QuoteTest::WireQuote quote(const SecurityID_t& id)
    {
        QuoteTest::WireQuote q{id.market, id.code, 1000};
        const auto price = m_prices.find(id.code);
        if (price != m_prices.end()) {
            q.last = price->second.first;
            q.prevCloseOffset = price->second.second;
        }
        return q;
    }
    std::string answer(const std::string& request)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<QuoteTest::WireQuote> quotes;
        if (IsBlockRequest(request)) {
            if (m_brokenPage)
                return QuoteTest::ReplyPacket(QuoteTest::Bytes({0xB1, 0xCB, 0x05, 0x00}));
            for (const SecurityID_t& id : m_page)
                quotes.push_back(quote(id));
        } else {
            for (const auto& [market, code] : QuoteTest::RequestedIds(request))
                quotes.push_back(quote(SecurityID_t(market, code)));
        }
        return QuoteTest::RealTimeReply(quotes);
    }
};

} // namespace BlockTest
