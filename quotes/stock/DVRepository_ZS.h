#pragma once
// The stock side's local quote repository: loads stored day and time-share
// files into the pool's securities, keeps the user's edits (the "_ED"
// folders) and makes up, with random numbers, the market detail that stored
// time-share points lack (current record, ticks, per-minute snapshots). The
// terminal's stock quote loop and the simulator build it; the downloads join
// it with the quote loop.
//
// Threads: any. The edit maps are guarded by one mutex, so the simulator's
// listener (which loads securities on demand) and its window (which edits)
// may call at once; the securities guard their own data.

#include <list>
#include <map>
#include <mutex>
#include <string>

#include "QuoteRecords.h"
#include "SecurityID_t.h"

class DVTDXTransport;
class SecurityPoolAccess;
class StockInfoSource;
class StockQuoteConfig;

// Edited day bars of securities, by date (yyyymmdd).
using KEditMap = std::map<SecurityID_t, std::map<unsigned, DayData_t>>;
// Edited time-share points of securities, one per minute of the day.
using TSPEditMap = std::map<SecurityID_t, std::list<TSPData_t>>;

class DVRepository_ZS final
{
public:
    // The connection may be null (the simulator has none). None of the
    // arguments is owned; all outlive the repository.
    DVRepository_ZS(const std::wstring& appDir, DVTDXTransport* transport, SecurityPoolAccess* pool,
                    StockInfoSource* info, StockQuoteConfig* config);
    DVRepository_ZS(const DVRepository_ZS&) = delete;
    DVRepository_ZS& operator=(const DVRepository_ZS&) = delete;

    const std::wstring& GetRoot() const { return m_root; }
    // The stocks' last K and time-share update dates of the configuration.
    int GetKLUDate() const;
    int GetTSPLUDate() const;

    // The day file into the security: whole (SetKData, ready) or its last two
    // records (PrependKData); the stored edits overlay it. False when the pool
    // gives no security or the file cannot be read.
    bool LoadDayFile(const SecurityID_t& id, bool lastTwoOnly);
    // The edited points when there are, else the stored ".tsp" file.
    bool ReadTSPFile(const SecurityID_t& id);

    void InitEditedK();
    void InitEditedTSP();
    void ApplyEditedK(const KEditMap& edits);
    void ApplyEditedTSP(const TSPEditMap& edits);
    bool ApplyEditedKToSecurity(const SecurityID_t& id);
    void SaveEditedK(const SecurityID_t& id);
    void SaveEditedTSP(const SecurityID_t& id);
    void SaveAllEditedK();
    void SaveAllEditedTSP();
    void RecoverEditedK(const SecurityID_t& id);
    void RecoverEditedTSP(const SecurityID_t& id);
    void RecoverAllEditedK();
    void RecoverAllEditedTSP();

    // The current record from the time-share points.
    void FreshFromCurrentData(const SecurityID_t& id);
    // Ticks and one raw group per point from the time-share points.
    void FreshTSP(const SecurityID_t& id);
    // One snapshot group per raw group and the final current record.
    void FreshCurrent(const SecurityID_t& id);

    // Copies of the edit maps.
    KEditMap GetEditedK() const;
    TSPEditMap GetEditedTSP() const;

private:
    void LoadEditedKFolder(const std::wstring& folder, int market);
    void LoadEditedTSPFolder(const std::wstring& folder, int market);
    bool EditedTSPOf(const SecurityID_t& id, std::list<TSPData_t>& points) const;
    int TradeDate() const;

    const std::wstring m_root;
    DVTDXTransport* const m_transport;
    SecurityPoolAccess* const m_pool;
    StockInfoSource* const m_info;
    StockQuoteConfig* const m_config;

    mutable std::mutex m_editMutex;
    KEditMap m_editedK;      // guarded by m_editMutex
    TSPEditMap m_editedTSP;  // guarded by m_editMutex
};
