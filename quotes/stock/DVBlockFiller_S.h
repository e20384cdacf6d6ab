#pragma once
// The block filler of the blocks the server sorts (kinds below 0x100): one
// request asks for a page of the block sorted by a column, and the reply's
// real-time records go into the securities. The page's identifiers are kept
// in the server's order.
//
// Threads: any, one call at a time under the fill mutex; the block manager
// also serialises its calls with its parameter lock.

#include <cstdint>
#include <list>

#include "DVDataFiller.h"
#include "SecurityID_t.h"

class DVBlockFiller_S final : public DVDataFiller
{
public:
    // REQUIRES: transport and pool outlive the filler.
    DVBlockFiller_S(DVTDXTransport* transport, SecurityPoolAccess* pool);
    ~DVBlockFiller_S() override;

    // A FillerResult: 0 done, 4 the connection lock timed out (nothing sent)
    // or the connection failed, 5 the reply did not decode. The page list is
    // emptied first and holds the reply's identifiers only after 0.
    int FillBlock(int blockKind, int sortColumn, int sortOrder, uint16_t firstRow, uint16_t rowCount);
    void GetList(std::list<SecurityID_t>& out);
    // The next request goes as the first of a block (option byte 1).
    void ResetFirst();

private:
    bool m_first = true;             // guarded by m_fillMutex
    std::list<SecurityID_t> m_list;  // guarded by m_fillMutex
    uint8_t m_request[30];           // guarded by m_fillMutex
};
