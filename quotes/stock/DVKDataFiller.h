#pragma once
// Day bars of one stock-side security, a page of at most 260 a call: the
// newest page first, each later call the next older one, merged into the
// security's pending day list and published at once. The security keeps the
// pages it holds (its K state) and whether its history is complete (the
// day's ready flag), so repeated calls walk back until a short page.
// Called on the stock quote loop's thread; the fill mutex serialises calls.

#include <cstdint>

#include "DVDataFiller.h"

class DVKDataFiller final : public DVDataFiller
{
public:
    static constexpr std::size_t REQUEST_SIZE = 28;
    static constexpr int PAGE_SIZE = 260;

    DVKDataFiller(DVTDXTransport* transport, SecurityPoolAccess* pool);
    ~DVKDataFiller() override;

    // A FillerResult: 0 a page stored or the history already complete, 2 no
    // security (or one of a market without a wire byte), 4 connection
    // failure, 5 a reply that did not decode (nothing stored, K state kept).
    int Fill(const SecurityID_t& id);

private:
    uint8_t m_request[REQUEST_SIZE];
};
