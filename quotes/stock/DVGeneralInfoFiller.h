#pragma once
// The start-up fill of the Shenzhen and Shanghai code lists of the stock
// information holder from the stock quote server: per market a count, then
// list pages until the count is reached, then the two file-information
// requests the server expects before the relation archive. The whole exchange
// runs under one hold of the connection lock. Progress goes to the main loop
// as INIT_CODELIST_STEP 1 to 3. Called on the stock quote loop's thread.

#include <cstdint>
#include <list>

#include "DVFillerAtStart.h"
#include "GeneralInfo.h"

class DVBlockInfoParser;
class DVGeneralInfoHolder;
class PinyinTable;

class DVGeneralInfoFiller final : public DVFillerAtStart
{
public:
    static constexpr std::size_t COUNT_REQUEST_SIZE = 18;
    static constexpr std::size_t LIST_REQUEST_SIZE = 16;
    static constexpr std::size_t META_REQUEST_SIZE = 52;
    // The first start-up request number, unless the loop hands in another.
    static constexpr uint16_t FIRST_REQUEST = 0x1808;
    static constexpr int STEP_COUNT = 3;

    // REQUIRES: every pointer is not null and outlives the filler; none is owned.
    DVGeneralInfoFiller(ELThread* mainLoop, PinyinTable* pinyin, DVTDXTransport* transport,
                        DVGeneralInfoHolder* holder, DVBlockInfoParser* blocks);
    ~DVGeneralInfoFiller() override;

    int GetStepCount() const override { return STEP_COUNT; }
    void PostAllSteps() override;

    // A FillerResult: 0 both lists filled and indexed, 4 the lock or the
    // connection failed, 5 a reply did not decode or a list reply brought no
    // records before its market's total. The holder's lists are emptied
    // first; on failure they keep what arrived, unindexed, and no further
    // step is posted. Requests are numbered from GetRequestCounter().
    int Fill();

    // Appends the records of the list reply in the buffer, of market 1
    // (Shenzhen) or 2 (Shanghai), with their kinds; false when it does not
    // decode. `count` is the reply's record count.
    bool ParseCodeList(int market, std::list<GeneralInfo>& records, uint16_t& count);

private:
    // Sends the request and receives its reply into the buffer; throws
    // ELException as the connection does. The caller holds the lock.
    void exchange(const uint8_t* request, std::size_t length);
    // Both requests of one market; false for a reply that does not decode
    // or a page without records before the total.
    bool fillMarket(int market, uint16_t& number);

    PinyinTable* const m_pinyin;
    DVGeneralInfoHolder* const m_holder;
    DVBlockInfoParser* const m_blocks;
    uint8_t m_countRequest[COUNT_REQUEST_SIZE] = {};
    uint8_t m_metaRequest[META_REQUEST_SIZE] = {};
    uint8_t m_listRequest[2][LIST_REQUEST_SIZE] = {};  // Shenzhen, Shanghai
};
