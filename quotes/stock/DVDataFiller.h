#pragma once
// Base of the series fillers: decodes the reply in the filler's buffer into
// records and writes them into the securities. A reply that does not decode
// gives false, one level-3 log line and one format-error signal, and leaves
// the outputs empty; the stock quote loop reports the first such signal.
// The signal runs on the filling thread. Used by one thread at a time, as
// its bases.

#include <functional>
#include <list>

#include <boost/signals2/signal.hpp>

#include "DVSecurityFiller.h"
#include "QuoteRecords.h"
#include "StockReplies.h"

class DVDataFiller : public DVSecurityFiller
{
public:
    DVDataFiller(DVTDXTransport* transport, SecurityPoolAccess* pool);
    ~DVDataFiller() override;

    boost::signals2::connection ConnectFormatError(const std::function<void()>& slot);

protected:
    // The base's exchange; a reply whose body did not unpack also raises the
    // format-error signal.
    int ExchangeLocked(const uint8_t* request, int length, const char* who);
    int ExchangeLocked(const uint8_t* request, int length, const char* who, std::vector<uint8_t>& reply,
                       std::size_t& replyLength);

    // Real-time records; each is stamped with the server clock's minute and
    // time text as it is decoded.
    bool ParseRTReply(RTRecordMap& records, std::list<SecurityID_t>& order);
    // Day bars, newest first; `index` when the security is an index (each
    // bar then carries four more bytes).
    bool ParseKReply(std::list<DayData_t>& bars, bool index);
    bool ParseTSPReply(std::list<TSPData_t>& points, bool pastDate, float* referencePrice = nullptr);
    // `records`, when given, receives the records of the reply, those
    // outside the trading minutes included.
    bool ParseTDPReply(std::list<TDPData_t>& ticks, std::size_t* records = nullptr);

    // ParseRTReply, then ApplyRTData with the connection's trade date:
    // FILLER_DONE, or FILLER_BAD_REPLY with nothing applied.
    int ApplyRTReply();

    // Hands every record to its security; the kinds quoted in thousandths
    // (warrants and funds) get their prices divided by 10 first.
    void ApplyRTData(const RTRecordMap& records, int tradeDate);
    void StoreTSPData(const SecurityID_t& id, const std::list<TSPData_t>& points);
    // Tick prices of warrants and funds divided by 10, as ApplyRTData.
    void StoreTDPData(const SecurityID_t& id, const std::list<TDPData_t>& ticks);

    // Warrants (7) and funds (14 to 17): their server prices are ten times
    // the display price.
    static bool IsPriceInTenths(int kind);

    // Runs a decoder; on false or ELException logs, signals and returns false.
    // Also for replies held outside the base's buffer.
    bool decoded(const std::function<bool()>& decode);

private:
    boost::signals2::signal<void()> m_formatError;
};
