#pragma once
// The stock side's local quote repository: loads stored day and time-share
// files into the pool's securities, keeps the user's edits (the "_ED"
// folders) and makes up, with random numbers, the market detail that stored
// time-share points lack (current record, ticks, per-minute snapshots); and
// downloads day bars and today's time-share from the quote server into the
// files, each kind on a thread of its own. The terminal's stock quote loop and
// the simulator build it (the simulator without a connection: its downloads
// fail with FILLER_CONNECTION_FAILED).
//
// Threads: the loading and the edits from any thread (the edit maps are
// guarded by one mutex, so the simulator's listener and its window may call at
// once; the securities guard their own data). The download operations from
// the owner's thread (the quote loop); the callbacks run on the download
// threads.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "DVDataFiller.h"
#include "ELThread.h"
#include "FillerResult.h"
#include "QuoteRecords.h"
#include "RepositoryRecords.h"
#include "SecurityID_t.h"
#include "StockReplies.h"

class DVTDXTransport;
class SecurityPoolAccess;
class StockInfoSource;
class StockQuoteConfig;

// Edited day bars of securities, by date (yyyymmdd).
using KEditMap = std::map<SecurityID_t, std::map<unsigned, DayData_t>>;
// Edited time-share points of securities, one per minute of the day.
using TSPEditMap = std::map<SecurityID_t, std::list<TSPData_t>>;

class DVRepository_ZS final : public DVDataFiller
{
public:
    using KStepCallback = std::function<void(const RepositoryDownloadStep_t&)>;
    using TSPStepCallback = std::function<void(int)>;
    using ResultCallback = std::function<void(FillerResult)>;
    using DateInterval = std::pair<unsigned, unsigned>;  // first and last date, both included

    static constexpr unsigned FIRST_DATE = 19901201;
    // Dates are cut as plain numbers: 40000 units are four calendar years.
    static constexpr unsigned MAX_INTERVAL = 40000;
    static constexpr std::size_t CURRENT_DATA_BATCH = 120;
    static constexpr std::size_t CURRENT_DATA_HEAD = 14;
    static constexpr std::size_t K_REQUEST_SIZE = 30;
    static constexpr std::size_t TSP_REQUEST_SIZE = 24;

    // The connection may be null (the simulator has none): the repository
    // then stands on one of its own that never connects. The holder and the
    // configuration may be null. Nothing is owned; all outlive the repository.
    // REQUIRES: pool is not null.
    DVRepository_ZS(const std::wstring& appDir, DVTDXTransport* transport, SecurityPoolAccess* pool,
                    StockInfoSource* info, StockQuoteConfig* config);
    // Cancels both downloads and waits for their threads.
    ~DVRepository_ZS() override;

    // Download parameters. Refused (false, logged) while a download of the
    // kind runs. A date of 0 is the default: the first trading date, the
    // holder's trading date.
    bool SetKPar(const RepositoryKPar_t& par);
    bool SetTSPPar(const std::list<SecurityID_t>& ids);
    // Intervals times securities; first brings the stored dates into the
    // range a download of them covers (up to the connection's trading date).
    int GetKTotalStep();
    int GetKOpStep() const;
    int GetTSPStep() const;

    // Starts the download thread; false (logged) while that download runs.
    bool StartKDownload();
    bool StartTSPDownload();
    // Sets the cancel flag and waits for the thread, which reports its result
    // first; returns at once when nothing runs.
    void CancelKDownload();
    void CancelTSPDownload();
    bool IsKDownloadCancelled() const { return m_kCancel.load(); }
    bool IsTSPDownloadCancelled() const { return m_tspCancel.load(); }
    bool IsKDownloadRunning() const { return m_kRunning.load(); }
    bool IsTSPDownloadRunning() const { return m_tspRunning.load(); }

    // Replace a callback (an empty one drops it). The four are called under
    // one mutex on the download threads: a callback must not call these.
    void ConnectKStep(KStepCallback callback);
    void ConnectKResult(ResultCallback callback);
    void ConnectTSPStep(TSPStepCallback callback);
    void ConnectTSPResult(ResultCallback callback);

    // Inclusive consecutive intervals of at most MAX_INTERVAL + 1 units; none
    // when begin is after end. A single day left at the end joins the last
    // interval, so the count is that of whole intervals.
    static std::vector<DateInterval> SplitDateRange(unsigned begin, unsigned end);

    const std::wstring& GetRoot() const { return m_root; }
    // The stocks' last K and time-share update dates of the configuration.
    int GetKLUDate() const;
    int GetTSPLUDate() const;

    // The day file into the security: whole (SetKData, ready) or its last two
    // records (PrependKData); the stored edits overlay it. False when the pool
    // gives no security or the file cannot be read. A damaged file (bars that
    // are no day bars, empty, a folder) is kept beside and logged
    // (DamagedFile.h) and left out; `damaged`, when given, then turns true.
    bool LoadDayFile(const SecurityID_t& id, bool lastTwoOnly, bool* damaged = nullptr);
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
    DVRepository_ZS(const std::wstring& appDir, DVTDXTransport* transport, std::unique_ptr<DVTDXTransport> own,
                    SecurityPoolAccess* pool, StockInfoSource* info, StockQuoteConfig* config);

    void KDownloadRun();
    void TSPDownloadRun();
    // Sends the current-data requests of the list; with `parse`, their records
    // into `records`. A FillerResult.
    int FreshCurrentData(const std::list<SecurityID_t>& ids, bool parse, StockReplies::CurrentDataMap& records);
    int SendCurrentData(std::size_t count, bool parse, StockReplies::CurrentDataMap& records);
    bool ParseCurrentData(StockReplies::CurrentDataMap& records);
    FillerResult DownloadK(const SecurityID_t& id, const DayFileRecord* current, unsigned first, unsigned last);
    void finishK(FillerResult result);
    void finishTSP(FillerResult result);
    void reportKStep(const RepositoryDownloadStep_t& step);
    void reportTSPStep(int step);
    // The begin and end dates a download with this trading date covers.
    static void normalise(unsigned tradeDate, unsigned& begin, unsigned& end);
    // Only six-digit codes of the two exchanges have files and wire bytes.
    static bool isDownloadable(const SecurityID_t& id);
    uint8_t nextRequestByte() { return static_cast<uint8_t>(m_requestNumber.fetch_add(1) & 0xFF); }

    void LoadEditedKFolder(const std::wstring& folder, int market);
    void LoadEditedTSPFolder(const std::wstring& folder, int market);
    bool EditedTSPOf(const SecurityID_t& id, std::list<TSPData_t>& points) const;
    int TradeDate() const;

    // Constant after construction.
    const std::unique_ptr<DVTDXTransport> m_ownTransport;  // when none was given
    const std::wstring m_root;
    StockInfoSource* const m_info;
    StockQuoteConfig* const m_config;

    std::atomic<uint32_t> m_requestNumber{1};  // low byte into byte 1 of the requests

    mutable std::mutex m_parMutex;
    std::list<SecurityID_t> m_kList;    // guarded by m_parMutex
    unsigned m_beginDate = FIRST_DATE;  // guarded by m_parMutex
    unsigned m_endDate = 0;             // guarded by m_parMutex
    std::list<SecurityID_t> m_tspList;  // guarded by m_parMutex

    std::atomic<bool> m_kCancel{false};
    std::atomic<bool> m_tspCancel{false};
    std::atomic<bool> m_kRunning{false};
    std::atomic<bool> m_tspRunning{false};

    std::mutex m_callbackMutex;
    KStepCallback m_kStepCallback;      // guarded by m_callbackMutex
    ResultCallback m_kResultCallback;   // guarded by m_callbackMutex
    TSPStepCallback m_tspStepCallback;  // guarded by m_callbackMutex
    ResultCallback m_tspResultCallback; // guarded by m_callbackMutex

    // K download thread only: its own receive buffer and requests.
    std::vector<uint8_t> m_kReply;
    std::size_t m_kReplyLength = 0;
    uint8_t m_currentRequest[1024];
    uint8_t m_kRequest[K_REQUEST_SIZE];
    unsigned m_kTradeDate = 0;
    // Time-share download thread only.
    std::vector<uint8_t> m_tspReply;
    std::size_t m_tspReplyLength = 0;
    uint8_t m_tspRequest[TSP_REQUEST_SIZE];

    mutable std::mutex m_editMutex;
    KEditMap m_editedK;      // guarded by m_editMutex
    TSPEditMap m_editedTSP;  // guarded by m_editMutex

    // Last: their bodies use the members above.
    ELThread m_kThread;
    ELThread m_tspThread;
};
