#pragma once
// Doubles of the program objects the stock side and the simulator read (the
// security pool, the code lists, the configuration), a raw loopback client,
// and a fixture repository folder laid out with the repository's own file
// functions. Any thread may use the doubles.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "GeneralInfo.h"
#include "QuoteRecords.h"
#include "SecurityPoolAccess.h"
#include "StockInfoSource.h"
#include "StockQuoteConfig.h"

class DVTDXTransport;

namespace QuoteTest {

// Bytes written out one by one, and a 16-bit little-endian number.
std::string Bytes(std::initializer_list<int> bytes);
std::string Le16(int value);

// One request and its reply under the connection's lock; the reply as
// Receive left it. Throws ELException as the connection does.
std::vector<uint8_t> Exchange(DVTDXTransport& transport, const std::string& request);

// The security class of a stock-side general-information record.
std::shared_ptr<DVSecurity> MakeSecurity(const GeneralInfo& info);

// Creates the securities of the known records on first use, null for others.
class TestSecurityPool final : public SecurityPoolAccess
{
public:
    void Know(const GeneralInfo& info);
    // A bond (DVBond) with the record of a bond the holder does not know, as
    // the program's pool gives it; Know alone makes a plain stock of any kind.
    void KnowBond(const GeneralInfo& info);
    std::shared_ptr<DVSecurity> GetSecurity(const SecurityID_t& id) override;
    bool Contains(const SecurityID_t& id) const override;

private:
    mutable std::mutex m_mutex;
    std::map<SecurityID_t, GeneralInfo> m_known;
    std::set<SecurityID_t> m_bonds;
    std::map<SecurityID_t, std::shared_ptr<DVSecurity>> m_held;
};

// One code table in code order (market breaking ties), as the holder's first.
class TestCodeTable final : public StockInfoSource
{
public:
    explicit TestCodeTable(std::vector<GeneralInfo> entries);
    int GetTradeDate() const override { return m_tradeDate.load(); }
    void SetTradeDate(int date) override { m_tradeDate.store(date); }
    bool LoadCodeListsAlt(bool) override { return m_listsLoad.load(); }
    void FindPrefix(const std::string& prefix, std::vector<SecurityID_t>& ids) const override;
    int GetKind(const SecurityID_t& id) const override;

    void SetListsLoad(bool ok) { m_listsLoad.store(ok); }
    const std::vector<GeneralInfo>& Entries() const { return m_entries; }

private:
    std::vector<GeneralInfo> m_entries;
    std::atomic<int> m_tradeDate{0};
    std::atomic<bool> m_listsLoad{true};
};

class TestQuoteConfig final : public StockQuoteConfig
{
public:
    std::list<std::string> GetStockServers() const override;
    void SetCurStockServer(const std::string& host) override;
    bool UseExtendedQuoteLogin() const override { return m_extended.load(); }
    QuoteLogin GetQuoteLogin(bool extended) const override;
    int GetKLUDate_Stock() const override { return m_kDate.load(); }
    int GetTSPLUDate_Stock() const override { return m_tspDate.load(); }

    void SetServers(const std::list<std::string>& servers);
    std::string CurServer() const;
    void SetExtended(bool extended) { m_extended.store(extended); }
    void SetLogin(const QuoteLogin& login);
    void SetDates(int kDate, int tspDate);

private:
    mutable std::mutex m_mutex;
    std::list<std::string> m_servers;
    std::string m_current;
    QuoteLogin m_login;
    bool m_loginSet = false;
    std::atomic<bool> m_extended{true};
    std::atomic<int> m_kDate{0};
    std::atomic<int> m_tspDate{0};
};

// A blocking TCP client of 127.0.0.1 with a time limit on every wait.
class LoopbackClient
{
public:
    LoopbackClient() = default;
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool Connect(int port);
    bool Send(const std::string& bytes);
    void ShutdownWrite();
    // Up to n bytes, waiting at most timeoutMs for each read; fewer at close.
    std::string Read(std::size_t n, int timeoutMs);
    // One reply: the 16-byte header, then the body it declares.
    std::string ReadReply(int timeoutMs);
    // True when the server closed the connection within timeoutMs without
    // sending anything more.
    bool ClosedByPeer(int timeoutMs);

private:
    int m_fd = -1;
};

// The day of the fixture repository and its securities.
struct FixtureSecurity
{
    GeneralInfo info;
    std::vector<DayData_t> days;      // oldest first
    std::list<TSPData_t> points;      // today's minutes from 9:30
};

// A day bar around the close: open 0.05 below, high and low 0.1 either side.
DayData_t MakeDay(int date, double close);
// GeneralInfo of a stock-side security.
GeneralInfo Info(int market, const std::string& code, int kind, const std::wstring& name = L"");
// Writes each security's ".day" and ".tsp" files under appDir + "/vipdoc".
void WriteRepository(const std::wstring& appDir, const std::vector<FixtureSecurity>& securities);
// A deterministic day of points: prices in whole cents, averages in
// ten-thousandths, every third minute without volume.
std::list<TSPData_t> MakePoints(double open, int count, int seed);

std::wstring Wide(const std::string& text);

// A day file of `count` made-up records (rising dates, prices around 10)
// under the temporary folder, for benchmarks; its path.
std::wstring WriteSyntheticDayFile(const std::string& folder, std::size_t count);

} // namespace QuoteTest
