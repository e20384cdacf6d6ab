#pragma once
// All of today's ticks of one stock-side security, 180 a request under one
// request number, the newest page first; the pages are joined oldest first
// and replace the security's tick list. Called on the stock quote loop's
// thread; the connection lock is taken per page, so other users of the
// connection run between pages.

#include <cstdint>

#include "DVDataFiller.h"

class DVTDPDataFiller final : public DVDataFiller
{
public:
    static constexpr std::size_t REQUEST_SIZE = 24;
    static constexpr int PAGE_SIZE = 180;

    DVTDPDataFiller(DVTDXTransport* transport, SecurityPoolAccess* pool);
    ~DVTDPDataFiller() override;

    // A FillerResult: 0 the tick list replaced (also by an empty one), 2 no
    // security (or one of a market without a wire byte), 4 connection failure
    // on any page, 5 a page that did not decode; on 4 and 5 nothing is stored.
    int Fill(const SecurityID_t& id);

private:
    uint8_t m_request[REQUEST_SIZE];
};

// A time-share filler of no operation of its own: today's time-share comes
// with the package filler. Nothing creates it.
class DVTSPDataFiller final : public DVDataFiller
{
public:
    DVTSPDataFiller(DVTDXTransport* transport, SecurityPoolAccess* pool);
    ~DVTSPDataFiller() override;
};
