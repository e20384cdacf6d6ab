#pragma once
// The reader of the futures request connection once the engine runs: each
// reply is assembled, decoded by its type into the contract's security,
// the waiting filler is woken and the matching FUR_FILLER_*_NOTIFY posted to
// the main loop; an F10 list reply makes it send the item request itself.
// A connection failure makes it disconnect, log and stop itself; the
// connection's lost signal drives the reconnection.
//
// Threads: Start and Stop from the futures quote loop's thread; the loop's
// own thread reads. The chunk decoders are pure and any thread may call
// them: each returns false, with its outputs untouched, for a chunk shorter
// than its head, reads only whole records within the chunk and the count,
// and codes within their fields.

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "ELThread.h"
#include "QuoteRecords.h"
#include "SecurityID_t.h"

class DVFutuGenInfoHolder;
class DVKDataFiller_Fur;
class DVTDPDataFiller_Fur;
class DVTSPDataFiller_Fur;
class DVZoruTransport;
class FuturesQuoteConfig;
class SecurityPoolAccess;
struct FuturesChunk;

class DVFurFillerLoop final : public ELThread
{
public:
    static constexpr std::size_t K_RECORD_SIZE = 32;
    static constexpr std::size_t TSP_RECORD_SIZE = 24;
    static constexpr std::size_t HISTSP_RECORD_SIZE = 12;
    static constexpr std::size_t TDP_RECORD_SIZE = 20;
    static constexpr std::size_t F10_ITEM_REQUEST_SIZE = 108;
    static constexpr std::size_t F10_DESCRIPTOR_OFFSET = 89;  // in the assembled list reply
    static constexpr std::size_t F10_DESCRIPTOR_SIZE = 88;
    static constexpr std::size_t F10_TEXT_OFFSET = 98;
    static constexpr std::size_t MAX_F10_TEXT = 32767;  // wide characters

    // The first time-share packet's summary: decoded, not used further.
    struct TSPSummary
    {
        float first = 0;
        float second = 0;
        int32_t price = 0;
        float third = 0;
    };
    // The running values of one reply's series, carried from packet to packet.
    struct SeriesState
    {
        int32_t previousTotal = 0;
        double average = 0;
    };

    // None is owned; all outlive the loop. The config gives the markets'
    // hour shifts and may be null (no shift).
    DVFurFillerLoop(DVZoruTransport* connection, ELThread* mainLoop, SecurityPoolAccess* pool,
                    const DVFutuGenInfoHolder* holder, const FuturesQuoteConfig* config);
    ~DVFurFillerLoop() override;

    // The fillers to wake; not owned. REQUIRES: before Start.
    void SetFillers(DVKDataFiller_Fur* k, DVTSPDataFiller_Fur* tsp, DVTDPDataFiller_Fur* tdp);

    void Run() override;

    // One reply as Run hands it on: its assembled data of `length` bytes and
    // the chunks in it. Loop thread (or a test's, while the loop is not
    // started). Throws ELException when the F10 item request fails.
    void HandleReply(uint8_t type, const uint8_t* data, std::size_t length, const std::vector<FuturesChunk>& chunks);

    // K bars, in arrival order; an unknown period byte keeps `period`.
    static bool ParseKChunk(const uint8_t* chunk, std::size_t length, std::list<DayData_t>& bars, std::string& code,
                            int& period);
    // The summary is read when `points` is still empty.
    static bool ParseTSPChunk(const uint8_t* chunk, std::size_t length, std::list<TSPData_t>& points,
                              TSPSummary& summary, std::string& code, SeriesState& state);
    static bool ParseHisTSPChunk(const uint8_t* chunk, std::size_t length, int& day, std::list<TSPData_t>& points,
                                 std::string& code, SeriesState& state);
    // Hours and minutes of day as the exchange gives them; see ShiftTickHours.
    static bool ParseTDPChunk(const uint8_t* chunk, std::size_t length, std::list<TDPData_t>& ticks, bool wholeDay,
                              std::string& code, SeriesState& state);
    static bool ParseF10ListChunk(const uint8_t* chunk, std::size_t length, std::string& code);
    // The chunk's text replaces `text`; at most MAX_F10_TEXT characters.
    static bool ParseF10ItemChunk(const uint8_t* chunk, std::size_t length, std::wstring& text, std::string& code);
    // Moves each tick's hour by `hours` into 0-23 and sets its minute of
    // day; the date stays.
    static void ShiftTickHours(std::list<TDPData_t>& ticks, int hours);

private:
    void postNotify(int code, int value, const SecurityID_t& id);
    SecurityID_t idOf(const std::string& code) const;
    void sendF10Item(const SecurityID_t& id, const std::string& code, const uint8_t* data, std::size_t length);

    DVZoruTransport* const m_connection;
    ELThread* const m_mainLoop;
    SecurityPoolAccess* const m_pool;
    const DVFutuGenInfoHolder* const m_holder;
    const FuturesQuoteConfig* const m_config;
    DVKDataFiller_Fur* m_kFiller = nullptr;    // set before Start
    DVTSPDataFiller_Fur* m_tspFiller = nullptr;
    DVTDPDataFiller_Fur* m_tdpFiller = nullptr;

    // Loop thread only.
    std::vector<uint8_t> m_data;
    std::vector<FuturesChunk> m_chunks;
    int m_kPeriod = 0;  // of the last K reply
};
