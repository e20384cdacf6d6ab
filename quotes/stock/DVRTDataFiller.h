#pragma once
// Real-time quotes of a list of stock-side securities: 80 identifiers a
// request (one identifier goes as the single request, more as the batch
// request), each reply decoded and applied to the securities before the next
// batch is sent. The quote loop fills one security on request and the
// real-time monitor its subscribed set; the fill mutex runs them one after
// the other.

#include <cstdint>
#include <list>

#include "DVDataFiller.h"

class DVRTDataFiller final : public DVDataFiller
{
public:
    static constexpr std::size_t BATCH_SIZE = 80;
    static constexpr std::size_t SINGLE_REQUEST_SIZE = 21;

    DVRTDataFiller(DVTDXTransport* transport, SecurityPoolAccess* pool);
    ~DVRTDataFiller() override;

    // A FillerResult: 0 done (also for an empty list), 4 connection failure,
    // 5 a reply that did not decode. A failing batch ends the fill; the
    // batches before it stay applied.
    int Fill(const std::list<SecurityID_t>& ids);

private:
    // Write the identifiers and the next request number into the request.
    void BuildSingleRequest(const SecurityID_t& id);
    void BuildBatchRequest(const std::list<SecurityID_t>& ids, int length);
    int fillBatch(const std::list<SecurityID_t>& batch);

    uint8_t m_single[SINGLE_REQUEST_SIZE];
    uint8_t m_batch[592];
};
