#pragma once
// The index monitor's filler: three fixed requests (two lists of four indices
// and command 0x0004), each numbered with the monitor's counter, and the
// real-time records of the list replies written into the securities. One
// fill at a time (the fill mutex); called from the monitor thread.

#include <cstddef>
#include <cstdint>
#include <list>

#include "DVDataFiller.h"
#include "SecurityID_t.h"

class DVIndexFiller final : public DVDataFiller
{
public:
    enum RequestType : int {
        MAIN_INDICES = 0,   // 999999, 399001, 399300, 399005
        OTHER_INDICES = 1,  // 399002, 399003, 999998, 999997
        COMMAND_4 = 2,      // its reply is read and not used
    };
    static constexpr int TYPE_COUNT = 3;
    static constexpr std::size_t LIST_REQUEST_SIZE = 42;
    static constexpr std::size_t COMMAND_4_REQUEST_SIZE = 12;

    // REQUIRES: transport and pool outlive the filler.
    DVIndexFiller(DVTDXTransport* transport, SecurityPoolAccess* pool);
    ~DVIndexFiller() override;

    // The identifiers the type-0 request asks for, in its order: the main
    // indices that the monitor reports and the real-time monitor leaves out.
    static const std::list<SecurityID_t>& MainIndices();

    // Sends the request of the type numbered requestCounter and reads its
    // reply. A FillerResult: 0 done, 4 the lock timed out (nothing sent) or
    // the connection threw, 5 a list reply that did not decode (nothing
    // stored). A type outside 0-2 sends nothing and gives FILLER_CANCELLED.
    int Fill(int type, unsigned short requestCounter);

private:
    uint8_t m_list0[LIST_REQUEST_SIZE];
    uint8_t m_list1[LIST_REQUEST_SIZE];
    uint8_t m_command4[COMMAND_4_REQUEST_SIZE];
};
