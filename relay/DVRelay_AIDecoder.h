#pragma once
// Turns the add-ins' messages on the relay channel into the relay's add-in
// tree, its fetched sheet and loop messages to the master loop. Table
// answers are taken only for the open exchange (DVRelay_AIExchange) and
// read bounded; anything else is dropped with a log line, and a failed read
// leaves the fetched sheet empty.
//
// Threads: Decode and OnAvailableChange on the channel master's thread.

#include <cstdint>
#include <set>
#include <string>

#include "DVRelay_MaDecoder.h"

class ClientDBSheet;
class ClientDBTree;
class DVRelay_AICoder;
class ELThread;
struct RelaySharedBlock;

class DVRelay_AIDecoder final : public DVRelay_MaDecoder
{
public:
    // None owned; all must outlive the decoder.
    DVRelay_AIDecoder(DVRelay_Master* master, ClientDBTree* tree, ClientDBSheet* sheet, ELThread* masterLoop,
                      DVRelay_AICoder* coder);

    void OnAvailableChange(unsigned id, bool available) override;
    void Decode(const DVAI_InterMessage_t& message, unsigned id) override;

    // The readers of a table answer, whatever another process wrote into the
    // block. A list: one row of names into a sorted set (duplicates go);
    // false with the reason. Content: copied into the sheet under the
    // message's names; false, the sheet left empty (no names, no cells), also
    // for texts not packed one after the other in row order.
    static bool ReadNames(const RelaySharedBlock& block, std::set<std::wstring>& names, std::string& error);
    static bool ReadContent(const DVAI_InterMessage_t& message, const RelaySharedBlock& block, ClientDBSheet& sheet);

private:
    void decodeList(const DVAI_InterMessage_t& message, unsigned id);
    void decodeContent(const DVAI_InterMessage_t& message, unsigned id);

    ClientDBTree* const m_tree;
    ClientDBSheet* const m_sheet;
    ELThread* const m_masterLoop;
    DVRelay_AICoder* const m_coder;
};
